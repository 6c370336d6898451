#pragma once
// What the core and the main window ask of the visualization panel (the main window's subsystem builds
// the real one, Source/app/vis).
#include <cstdint>
#include <utility>

#include "core/media_item_ref.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

class PlayerCore;

class VisPanel {
 public:
  virtual ~VisPanel() = default;
  // The core that made the panel, once it can answer (the panel reads its settings from it).
  virtual void AttachCore(PlayerCore* core) = 0;

  // --- Decoder host words, on decoder threads ---------------------------------------------------
  virtual std::int32_t Open(std::int32_t latencyMs, std::int32_t sampleRate) = 0;
  virtual void Close() = 0;
  virtual void AddSamples(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                          std::int32_t positionMs) = 0;
  virtual void SetFormat(std::int32_t sampleRate, std::int32_t channels) = 0;
  // The stream's format as the decoders last gave it: the rate in Hz and the channel count.
  virtual std::pair<std::int32_t, std::int32_t> Format() const = 0;

  // --- Events: the bound module hears them when it asked for events; the panel answers its own -----
  virtual std::int32_t OnHostMessage(std::uint32_t event, void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t outSize) = 0;

  // --- Layout and colours (user-interface thread) -------------------------------------------------
  virtual void SetSmallRect(const plat::ui::RECT& rect) = 0;
  virtual void SetLargeRect(const plat::ui::RECT& rect) = 0;
  virtual void SetVisColors(const VisColorBlock& colors) = 0;
  virtual void SetMediaItem(MediaItemRef item) = 0;

  // --- Painting ----------------------------------------------------------------------------------
  // The skin painted into dc (player event 9).
  virtual void Paint(plat::gdi::HDC dc) = 0;
  // Paints the skin under the module's area into dc (HOSTMSG_PAINT_VIS_BACKGROUND).
  virtual void PaintInto(plat::gdi::HDC dc) = 0;
  // The display tick's round; repaint is nonzero when a window was painted since the last round. The
  // core's state bits play no part.
  virtual void RenderFrame(intptr_t repaint, std::int32_t flag, std::uint32_t state) = 0;
  // Forgets the samples kept for drawing (after a seek).
  virtual void ClearSamples() = 0;

  // --- Modes and binding -------------------------------------------------------------------------
  // 1 re-applies the current choice, -1 is the stopped player's tap, any other value steps on.
  virtual void CycleMode(std::int32_t direction) = 0;
  // Binds (1) or unbinds (0) the chosen module (the main window after the user picks another one).
  virtual void ActivateVisModule(std::int32_t on) = 0;
  // Flips visFullscreen and binds again.
  virtual void ToggleMode() = 0;
  // Around a skin change: 1 stops drawing into the skin, 0 resumes.
  virtual void Suspend(std::int32_t on) = 0;
  // Playback stopped or moved on; with destroyWindow the panel window goes and the main window's mode
  // comes back.
  virtual void Stop(std::int32_t destroyWindow) = 0;
  // Decoder host queries 0-3: video takes the panel (0), gives it back (1), the large rectangle (2),
  // the full-screen rectangle (3). 1 when handled.
  virtual std::int32_t VideoControl(std::int32_t code, void* in, std::uint32_t inSize, void* out,
                                    std::uint32_t outSize) = 0;
};

// Stands in until the panel exists: no module, nothing shown.
class NullVisPanel : public VisPanel {
 public:
  void AttachCore(PlayerCore*) override {}
  std::int32_t Open(std::int32_t, std::int32_t) override { return 0; }
  void Close() override {}
  void AddSamples(const void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void SetFormat(std::int32_t, std::int32_t) override {}
  std::pair<std::int32_t, std::int32_t> Format() const override { return {0, 1}; }
  std::int32_t OnHostMessage(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) override { return -1; }
  void SetSmallRect(const plat::ui::RECT&) override {}
  void SetLargeRect(const plat::ui::RECT&) override {}
  void SetVisColors(const VisColorBlock&) override {}
  void SetMediaItem(MediaItemRef item) override { item_ = std::move(item); }
  void Paint(plat::gdi::HDC) override {}
  void PaintInto(plat::gdi::HDC) override {}
  void RenderFrame(intptr_t, std::int32_t, std::uint32_t) override {}
  void ClearSamples() override {}
  void CycleMode(std::int32_t) override {}
  void ActivateVisModule(std::int32_t) override {}
  void ToggleMode() override {}
  void Suspend(std::int32_t) override {}
  void Stop(std::int32_t) override {}
  std::int32_t VideoControl(std::int32_t, void*, std::uint32_t, void*, std::uint32_t) override { return 0; }

 private:
  MediaItemRef item_;
};

}  // namespace orv
