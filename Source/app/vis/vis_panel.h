#pragma once
// The visualization panel: hosts one visualization module (a plug-in's or the video's), keeps a small
// time-stamped ring of down-sampled audio for it, runs the built-in modes in the skin's small rectangle
// and hands the panel over to video. The core owns the one panel and is its only way in.
//
// Locks: the sample lock, then the module lock (both re-entrant). The decode thread adds samples under
// the sample lock alone; the display tick renders under both and lets the module draw under the module
// lock alone; everything else runs on the user-interface thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/vis/vis_samples.h"
#include "core/neighbours/vis_panel.h"
#include "platform/gdi/types.h"
#include "platform/sync/critical_section.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {
class PlayerCore;
class ArtworkImageSource;
}  // namespace orv

namespace orv::vis {

inline constexpr std::int32_t VIS_MODE_OFF = 0;
inline constexpr std::int32_t VIS_MODE_OSCILLOSCOPE = 1;
inline constexpr std::int32_t VIS_MODE_SPECTRUM = 2;
inline constexpr std::int32_t VIS_MODE_ALBUMART = 3;

// visMode's bit for "a plug-in is on"; the low bits hold the mode.
inline constexpr std::int32_t kVisModePluginOn = 0x10;

// visFlags bits.
inline constexpr std::int32_t VIS_FLAG_OSCILLOSCOPE = 0x01;
inline constexpr std::int32_t VIS_FLAG_SPECTRUM = 0x02;
inline constexpr std::int32_t VIS_FLAG_ALBUMART = 0x04;
inline constexpr std::int32_t VIS_FLAG_LARGE_PLUGIN = 0x08;
inline constexpr std::int32_t VIS_FLAG_SMALL_WITH_PLUGIN = 0x10;
inline constexpr std::int32_t VIS_FLAG_FULLSCREEN_PLUGIN = 0x20;
inline constexpr std::int32_t VIS_FLAG_CYCLE_COLORS = 0x40;

// The record an EVT_KEY event carries: a window message the panel window or the main window got.
struct VisKeyRecord {
  plat::ui::HWND window = nullptr;
  plat::ui::UINT message = 0;
  plat::ui::WPARAM wParam = 0;
  plat::ui::LPARAM lParam = 0;
  std::uint32_t tick = 0;
  std::int32_t x = 0;  // low 16 bits of lParam, sign-extended
  std::int32_t y = 0;  // lParam >> 16
};

VisKeyRecord MakeVisKeyRecord(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                              plat::ui::LPARAM lParam);

// Set while video owns the panel; the main window's full-screen requests then keep the menu bar.
extern std::atomic<bool> g_videoOwnsPanel;

// The player's own module while a video decoder owns the picture: it draws nothing (the decoder draws
// its own window).
extern VisModule VideoVisModule;

class VisPanel final : public ::orv::VisPanel {
 public:
  VisPanel();
  ~VisPanel() override;
  VisPanel(const VisPanel&) = delete;
  VisPanel& operator=(const VisPanel&) = delete;

  // The core, once it has made the panel: the settings are read from it.
  void AttachCore(PlayerCore* core) override;

  // --- The core's interface -------------------------------------------------------------------------
  std::int32_t Open(std::int32_t maxLatencyMs, std::int32_t sampleRate) override;
  void Close() override;
  void AddSamples(const void* data, std::int32_t bytes, std::int32_t channels, std::int32_t bitsPerSample,
                  std::int32_t timeStampMs) override;
  void SetFormat(std::int32_t sampleRate, std::int32_t channels) override;
  std::pair<std::int32_t, std::int32_t> Format() const override;
  std::int32_t OnHostMessage(std::uint32_t event, void* in, std::uint32_t inSize, void* out,
                             std::uint32_t outSize) override;
  void SetSmallRect(const plat::ui::RECT& rect) override;
  void SetLargeRect(const plat::ui::RECT& rect) override;
  void SetVisColors(const VisColorBlock& colors) override;
  void SetMediaItem(MediaItemRef item) override;
  void Paint(plat::gdi::HDC dc) override;
  void PaintInto(plat::gdi::HDC dc) override;
  void RenderFrame(intptr_t repaint, std::int32_t, std::uint32_t) override {
    RenderFrame(static_cast<std::int32_t>(repaint));
  }
  void ClearSamples() override;
  void CycleMode(std::int32_t direction) override;
  void ActivateVisModule(std::int32_t on) override;
  void ToggleMode() override;
  void Suspend(std::int32_t on) override;
  void Stop(std::int32_t destroyWindow) override;
  std::int32_t VideoControl(std::int32_t code, void* in, std::uint32_t inSize, void* out,
                            std::uint32_t outSize) override;

  // --- Layout questions -------------------------------------------------------------------------------
  // The main window's client area, less the task bar and the menu bar unless keepBars.
  plat::ui::RECT GetFullscreenRect(bool keepBars) const;
  // A plug-in may draw in the large area while a built-in mode keeps the small one.
  bool CanShowSmallWithPlugin() const;
  // VisModule.playerState's bits (bit 128, full screen, from visFullscreen).
  std::uint32_t GetPlayerStateBits() const;

  // The panel window's procedure.
  static plat::ui::LRESULT VisPanelWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                           plat::ui::LPARAM lParam);

  // --- Sample ring, display tick and built-in drawing --------------------------------------------------
  void RenderFrame(std::int32_t repaint);
  void PrepareBackground();
  void FreeBackground();
  void DrawBuiltin(plat::ui::HWND window, std::int32_t n, const std::int8_t* samples, std::int32_t channels,
                   std::int32_t repaint);
  std::int32_t PaintAlbumArt(plat::gdi::HDC dc, std::int32_t force);
  void CycleColors();

  // --- What tests look at --------------------------------------------------------------------------
  std::int32_t Mode() const { return mode_; }
  bool PluginOn() const { return pluginOn_; }
  bool VideoOwnsPanel() const { return videoOwnsPanel_; }
  VisModule* BoundModule() const { return module_; }
  plat::ui::HWND PanelWindow() const { return panelWindow_; }
  std::int32_t BlockCount() const { return ring_.count; }
  std::int32_t FramesPerSecond() const { return fps_; }
  // The stamp of the block the next tick would take at the output position, if one is there.
  std::optional<std::int32_t> DueBlockStamp() const;

 private:
  // Reads the settings the panel keeps a copy of.
  void LoadSettings();
  // Source colours over the working ones, colour-cycle state zeroed.
  void ResetColors();
  // The chosen plug-in's module (or VideoVisModule while video owns the panel) with its library and
  // header version; null when there is none to bind.
  VisModule* FindModule(ModuleInstance* instance, std::int32_t* version);
  // The extras the module asked for through hostFeatures, at binding.
  void FillHostFields(VisModule* module);
  void Unbind();
  // The DC a module draws with: the panel window's, shifted so that the module draws in the main
  // window's client coordinates, else the main window's.
  plat::gdi::HDC ModuleDc(const VisModule& module) const;
  void ReleaseModuleDc(plat::gdi::HDC dc) const;
  void PlacePanelWindow(const VisModule& module);
  void InvalidateRects(bool wholeWindow);
  plat::ui::HWND MainWindow() const;
  void PostToMain(plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam) const;
  // Full screen (menu bar hidden) or the stored mode again; while video owns the panel always the latter.
  void AskWindowMode(bool fullScreen) const;
  void ToggleLargeVis(bool on);
  void FlushLargeVis();
  // Declared before a method's locks, so that it runs after they are released.
  struct LargeVisFlush {
    explicit LargeVisFlush(VisPanel& owner) : panel(owner) {}
    LargeVisFlush(const LargeVisFlush&) = delete;
    LargeVisFlush& operator=(const LargeVisFlush&) = delete;
    ~LargeVisFlush() { panel.FlushLargeVis(); }
    VisPanel& panel;
  };

  // In the order of the panel's state.
  std::atomic<std::int32_t> frameCounter_{0};
  std::int32_t maxLatencyMs_ = 0;
  std::int32_t sampleRate_ = 0;
  std::int32_t channels_ = 1;
  std::int32_t albumArtKey_ = -1;
  bool paintingInto_ = false;

  VisSampleRing ring_;  // blocks, count, block size and the partial fill
  std::int8_t builtinSamples_[kVisBuiltinBytes]{};
  std::int32_t noDataCount_ = 0;

  PlayerCore* core_ = nullptr;
  MediaItemRef item_;
  ArtworkImageSource* artworkSource_ = nullptr;  // a reference held
  plat::gdi::HBITMAP thumbnail_ = nullptr;

  plat::ui::RECT smallRect_{-1, -1, 0, 0};
  plat::ui::RECT largeRect_{-1, -1, 0, 0};

  std::int32_t fps_ = 10;
  std::int32_t cycleSpeed_ = 0;

  std::int32_t mode_ = VIS_MODE_OFF;
  std::int32_t savedMode_ = VIS_MODE_OFF;
  bool pluginOn_ = false;
  bool videoOwnsPanel_ = false;
  bool pluginOnBeforeVideo_ = false;
  bool suspended_ = false;
  std::int32_t pendingLargeVis_ = -1;  // the core's large area to show (1) or hide (0), -1 nothing to do

  VisColorBlock colors_{};        // working copy, what modules see
  VisColorBlock sourceColors_{};  // as SetVisColors delivered them
  std::int32_t cycleTimeMs_ = 0;
  std::int32_t cycleHue_ = 0;
  std::int32_t cycleSaturation_ = 0;
  std::int32_t cyclePhase_ = 0;

  plat::gdi::HBITMAP background_ = nullptr;
  std::int32_t backgroundStride_ = 0;
  std::uint8_t* backgroundBits_ = nullptr;
  bool tickSkinBackground_ = false;  // the skin's answer for the tick being drawn

  char16_t pathBuffer_[4096]{};
  // The display title as the module saw it at binding (the main window's own text may move).
  char16_t title_[520]{};

  ModuleInstance moduleInstance_ = nullptr;
  VisModule* module_ = nullptr;

  plat::ui::HWND panelWindow_ = nullptr;
  ModuleInstance panelWindowLibrary_ = nullptr;

  mutable plat::sync::CriticalSection moduleLock_;
  mutable plat::sync::CriticalSection sampleLock_;
};

}  // namespace orv::vis
