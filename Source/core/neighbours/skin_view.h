#pragma once
// The skinned main-window view as the core drives it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/types.h"

namespace orv {

class PlayerCore;
class Skin;

// The element kind of a skin's buttons, for GetElementRect.
inline constexpr int32_t kSkinElementButton = 2;

class CoreSkinView {
 public:
  virtual ~CoreSkinView() = default;
  // The core the view reads the player's state from and runs the bound actions on; the core gives
  // itself right after making the view.
  virtual void AttachCore(PlayerCore* core) { (void)core; }
  // The refresh entry: numbered player events; the answer is the view's.
  virtual intptr_t OnEvent(uint32_t event, intptr_t argument) = 0;
  virtual void UpdateEqualizer() = 0;
  virtual void UpdatePlayState() = 0;
  // Track slider and time labels: the length in seconds (negative for a stream that cannot seek) and
  // the position as hours, minutes, seconds.
  virtual void UpdateTime(int32_t lengthSeconds, int32_t hours, int32_t minutes, int32_t seconds) = 0;
  // The effect indicator after the effect choice changed; ignored without a loaded skin.
  virtual void UpdateDsp() = 0;
  // The skin to show from now on; null lets go of the current one.
  virtual void SetSkin(std::shared_ptr<Skin> skin) { (void)skin; }
  // The shuffle and repeat indicators.
  virtual void UpdateShuffleRepeat() {}
  // The volume and mute controls, from the core's state.
  virtual void UpdateVolume() {}
  virtual void UpdateMute() {}
  // The stream's display values: kbit/s, kHz, channel mode (0 none, 1 mono, 2 stereo); 0 shows nothing.
  virtual void SetBitrate(int32_t) {}
  virtual void SetSampleRate(int32_t) {}
  virtual void SetChannels(int32_t) {}
  // Whether the loaded skin places the named element (e.g. "PLAYLISTLIST") in an area.
  virtual bool HasElementArea(std::u16string_view element) {
    (void)element;
    return false;
  }
  // The area of the named element in the view's window (client coordinates); false when the loaded skin
  // does not place it.
  virtual bool GetElementArea(std::u16string_view element, plat::ui::RECT* area) {
    (void)element, (void)area;
    return false;
  }
  // The rectangle (skin coordinates) of the element of that name, of `kind` or of any kind (0); false when
  // the loaded skin has no such element.
  virtual bool GetElementRect(std::u16string_view element, int32_t kind, plat::ui::RECT* rect) {
    (void)element, (void)kind, (void)rect;
    return false;
  }
  // Shows or hides the skin's playlist scroll controls; whether the skin has any.
  virtual bool ShowPlaylistScroll(bool show) {
    (void)show;
    return false;
  }
  // Shows or hides the track-information labels.
  virtual void ShowTrackInfo(bool show) { (void)show; }
  // A colour (0x00BBGGRR) shifted by the skin engine's hue and saturation.
  virtual uint32_t AdjustColour(uint32_t colour, int32_t hue, int32_t saturation) {
    (void)hue, (void)saturation;
    return colour;
  }
  // The loaded skin's package file; empty without one.
  virtual std::u16string GetPackagePath() { return {}; }
  // The skin's playlist scroll bar at (position, range).
  virtual void SetPlaylistScroll(int32_t position, int32_t range) { (void)position, (void)range; }
  // The view's play menu; the chosen command, 0 when none.
  virtual intptr_t ShowPlayMenu() { return 0; }
  // The main window's messages for the skin (taps, WM_PAINT ...); true when the skin took one.
  virtual bool HandleWindowMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                   plat::ui::LPARAM lParam, bool usePaintStruct) {
    (void)window, (void)message, (void)wParam, (void)lParam, (void)usePaintStruct;
    return false;
  }
  // A skin control's notification (WMU_SKIN_*, lParam the element) to the action bound to it; 0.
  virtual intptr_t DispatchControlMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                          plat::ui::LPARAM lParam) {
    (void)window, (void)message, (void)wParam, (void)lParam;
    return 0;
  }
  // A text file of the loaded skin's package (e.g. "PLEDIT.TXT"); nothing without one.
  virtual std::optional<std::u16string> LoadPackageTextFile(std::u16string_view fileName) {
    (void)fileName;
    return std::nullopt;
  }
  // The view's window, null without a skin. Its user-data word is non-zero once it takes button actions;
  // its window word 4 holds the position and word 8 the length, in ms.
  virtual plat::ui::HWND Window() = 0;
};

// Answers 0 to every event.
std::unique_ptr<CoreSkinView> MakeSkinViewStandIn();

}  // namespace orv
