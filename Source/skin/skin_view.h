#pragma once
// The player's window onto the current skin: it owns the skin, keeps the values the player last
// reported and writes them into the elements that carry the agreed control names; and, the other way,
// it runs the player action bound to a control whose element notified the window. A control the skin
// lacks is skipped, so a skin shows only the fields it has.
//
// Threads: the core calls the setters on the window's thread and OnEvent under its display lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_factory.h"
#include "core/neighbours/skin_view.h"
#include "platform/gdi/types.h"
#include "platform/power/power.h"
#include "platform/ui/types.h"
#include "skin/skin_element.h"

namespace orv {

class MediaItem;
class PlayerCore;
class Settings;
class Skin;
class SkinLabel;

// Posted to the skin's window with lParam a newly allocated system string of the new title; the receiver
// frees it.
inline constexpr UINT WMU_TITLE_CHANGED = plat::ui::WM_USER + 313;

// Player event 16: a message sent to the element of that name.
struct SkinElementCommand {
  const char16_t* name = nullptr;
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Player event 23: the click action of a control the skin does not have.
struct SkinClickCommand {
  const char16_t* name = nullptr;
  uint32_t unused = 0;
  UINT message = 0;
  WPARAM wParam = 0;
};

// The COUNTBUTTON state BATTERY shows for a power status; a failed query (null) gives 0.
int32_t BatteryState(const plat::power::PowerStatus* status);

// Popup placement flags for a menu opened at (x, y) of the screen: left/centre/right by the screen's middle
// column, top/centre/bottom by its middle row.
uint32_t ChoosePopupAlignment(int32_t x, int32_t y);

class SkinView final : public CoreSkinView {
 public:
  static constexpr size_t kMaxTitle = 259;
  // The control name the binding compares is held to this many characters.
  static constexpr size_t kMaxControlName = 63;
  // The answer BATTERY and CURRENTTIME are refreshed after, in ms.
  static constexpr uint32_t kPeriodicRefreshMs = 60000;

  explicit SkinView(PlayerCore* core = nullptr);
  ~SkinView() override;
  SkinView(const SkinView&) = delete;
  SkinView& operator=(const SkinView&) = delete;

  // --- CoreSkinView ---------------------------------------------------------------------------------
  void AttachCore(PlayerCore* core) override { core_ = core; }
  intptr_t OnEvent(uint32_t event, intptr_t argument) override;
  void UpdateEqualizer() override;
  void UpdatePlayState() override;
  void UpdateTime(int32_t lengthSeconds, int32_t hours, int32_t minutes, int32_t seconds) override;
  void UpdateDsp() override;
  // The current skin is let go of (and the image cache with it) before the new one is taken.
  void SetSkin(std::shared_ptr<Skin> skin) override;
  void UpdateShuffleRepeat() override;
  void UpdateVolume() override;
  void UpdateMute() override;
  void SetBitrate(int32_t kbps) override;
  void SetSampleRate(int32_t khz) override;
  void SetChannels(int32_t channels) override;
  bool HasElementArea(std::u16string_view element) override;
  bool GetElementArea(std::u16string_view element, RECT* area) override;
  bool GetElementRect(std::u16string_view element, int32_t kind, RECT* rect) override;
  uint32_t AdjustColour(uint32_t colour, int32_t hue, int32_t saturation) override;
  std::u16string GetPackagePath() override;
  void SetPlaylistScroll(int32_t position, int32_t range) override;
  HWND Window() override;
  // The play menu (Play or Stop, then the plug-ins' items) at the screen's corner; the chosen command.
  intptr_t ShowPlayMenu() override;
  bool HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool usePaintStruct) override;
  // The main window's skin notifications: the bound player action of the element's control; 0.
  LRESULT DispatchControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM element) override;
  std::optional<std::u16string> LoadPackageTextFile(std::u16string_view fileName) override;

  // --- Setters and queries --------------------------------------------------------------------------
  // A null title repaints the stored one.
  void SetSongTitle(const char16_t* title, int32_t index, int32_t count);
  int32_t GetBitrate() const { return bitrate_; }
  int32_t GetSampleRate() const { return sampleRateKhz_; }
  int32_t GetChannels() const { return channels_; }
  // Whether any of the playlist scroll controls exists.
  bool ShowPlaylistScroll(bool show) override;
  void ShowTrackInfo(bool show) override;
  void ToggleTimeMode();
  // The settings the option pages set through the view.
  bool IsShowingElapsed() const;
  void SetShowingElapsed(bool on);
  bool IsManualPlaylistAdvance() const;
  void SetManualPlaylistAdvance(bool on);
  void RefreshAll();
  void TickMarquees(bool run);
  void Destroy();

  Skin* GetSkin() const { return skin_.get(); }
  const std::u16string& Title() const { return title_; }
  int32_t HeldTrackValue() const { return heldTrackValue_; }
  bool TrackInfoHidden() const { return trackInfoHidden_; }
  const std::vector<int32_t>& TagLabels() const { return tagLabels_; }

 private:
  Settings& settings() const;
  SkinLabel* Label(Skin* skin, std::u16string_view name) const;
  // Through WMU_ELEMENT_SETTEXT (an unchanged text is not redrawn); with `allowGdiText` the label may
  // draw it with the system's font.
  void SetLabelText(std::u16string_view name, std::u16string_view text, bool allowGdiText = false);
  void SetOnOff(Skin* skin, std::u16string_view name, bool on);
  void SetCount(std::u16string_view name, int32_t state);
  void SetSliderValue(Skin* skin, std::u16string_view name, int32_t value, int32_t maximum);
  // The two-step time text of a label: "%c%02d:%02d:%02d", or minutes and seconds when it does not fit.
  void SetTimeLabel(SkinLabel* label, char16_t sign, int32_t hours, int32_t minutes, int32_t seconds);
  void SetSplitTime(char16_t sign, int32_t hours, int32_t minutes, int32_t seconds);
  void UpdateEqualizerIn(Skin* skin);
  void RefreshTrackView();
  void PeriodicRefresh(uint32_t now);
  void ShowTags(MediaItem* item);
  void ShowStatus(const char16_t* text);
  void SetScroll(intptr_t argument);
  intptr_t PaintInto(plat::gdi::HDC dc);
  intptr_t PaintVisSmall(plat::gdi::HDC dc);
  intptr_t SendToElement(const SkinElementCommand* command);
  intptr_t RunClickCommand(const SkinClickCommand* command);
  int32_t PlayState() const;

  // The control table's handlers reach these (skin_binding.cpp).
  friend struct SkinBinding;

  PlayerCore* core_ = nullptr;
  std::shared_ptr<Skin> skin_;
  int32_t posHours_ = 0;
  int32_t posMinutes_ = 0;
  int32_t posSeconds_ = 0;
  int32_t lengthSeconds_ = 0;
  int32_t heldTrackValue_ = -1;
  std::u16string title_;
  int32_t playlistIndex_ = -1;
  int32_t playlistCount_ = -1;
  bool locked_ = false;
  // 0 until a stream reports them: nothing shows while nothing is loaded.
  int32_t bitrate_ = 0;
  int32_t sampleRateKhz_ = 0;
  int32_t channels_ = 0;
  int32_t scrollX_ = 0;
  int32_t scrollY_ = 0;
  bool trackInfoHidden_ = false;
  std::vector<int32_t> tagLabels_;
  uint32_t lastPeriodicRefresh_ = 0;
};

// The core's factory with the real skin view in place of `others`' one.
std::unique_ptr<CoreFactory> WithSkinView(std::unique_ptr<CoreFactory> others);

}  // namespace orv
