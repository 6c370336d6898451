// The sample ring, the display tick and the built-in drawing of the visualization panel.
#include "app/vis/vis_panel.h"

namespace orv::vis {

std::int32_t VisPanel::Open(std::int32_t maxLatencyMs, std::int32_t sampleRate) {
  (void)maxLatencyMs, (void)sampleRate;
  return 0;
}

void VisPanel::AddSamples(const void* data, std::int32_t bytes, std::int32_t channels, std::int32_t bitsPerSample,
                          std::int32_t timeStampMs) {
  (void)data, (void)bytes, (void)channels, (void)bitsPerSample, (void)timeStampMs;
}

void VisPanel::ClearSamples() {}

void VisPanel::PrepareBackground() {}

void VisPanel::FreeBackground() {}

void VisPanel::RenderFrame(std::int32_t repaint) { (void)repaint; }

void VisPanel::DrawBuiltin(plat::ui::HWND window, std::int32_t n, const std::int8_t* samples, std::int32_t channels,
                           std::int32_t repaint) {
  (void)window, (void)n, (void)samples, (void)channels, (void)repaint;
}

std::int32_t VisPanel::PaintAlbumArt(plat::gdi::HDC dc, std::int32_t force) {
  (void)dc;
  return force ? 1 : 0;
}

void VisPanel::CycleColors() {}

}  // namespace orv::vis
