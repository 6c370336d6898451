#pragma once
// What the core asks of the visualization panel (the main window's subsystem builds the real one).
#include <cstdint>
#include <utility>

#include "core/media_item_ref.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

class VisPanel {
 public:
  virtual ~VisPanel() = default;
  // Called on decoder threads.
  virtual std::int32_t Open(std::int32_t latencyMs, std::int32_t sampleRate) = 0;
  virtual void Close() = 0;
  virtual void AddSamples(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                          std::int32_t positionMs) = 0;
  virtual void SetFormat(std::int32_t sampleRate, std::int32_t channels) = 0;
  // Passes a notify event to the bound visualization module when that module asked for events.
  virtual std::int32_t OnHostMessage(std::uint32_t event, void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t outSize) = 0;
  // User-interface thread: the item shown with the visualization, and a repaint (the core passes 0).
  virtual void SetMediaItem(MediaItemRef item) = 0;
  virtual void Paint(intptr_t argument, int flag) = 0;
  // The display tick thread's round: draws the visualization (the flag: everything again).
  virtual void RenderFrame(intptr_t argument, int flag, uint32_t state) { (void)argument, (void)flag, (void)state; }
  // Forgets the samples kept for drawing (after a seek).
  virtual void ClearSamples() {}
  // Playback stopped; with the flag (the user's stop) the panel window goes and the main window's
  // mode comes back.
  virtual void Stop(int32_t) {}
  // Steps the panel's mode: -1 back (stopped), 0 keeps the small view, 1 on.
  virtual void CycleMode(int32_t) {}
  // The skin is about to change: with the flag the panel stops drawing into the skin's window.
  virtual void Suspend(int32_t) {}
  virtual void SetSmallRect(const plat::ui::RECT&) {}
  virtual void SetLargeRect(const plat::ui::RECT&) {}
  virtual void SetVisColors(const VisColorBlock&) {}
  virtual void PaintInto(plat::gdi::HDC) {}
  virtual void ToggleMode() {}
  virtual std::int32_t VideoControl(std::int32_t, void*, std::uint32_t, void*, std::uint32_t) { return 0; }
};

// Stands in until the panel exists: no module, nothing shown.
class NullVisPanel : public VisPanel {
 public:
  std::int32_t Open(std::int32_t, std::int32_t) override { return 0; }
  void Close() override {}
  void AddSamples(const void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void SetFormat(std::int32_t, std::int32_t) override {}
  std::int32_t OnHostMessage(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) override { return -1; }
  void SetMediaItem(MediaItemRef item) override { item_ = std::move(item); }
  void Paint(intptr_t, int) override {}

 private:
  MediaItemRef item_;
};

}  // namespace orv
