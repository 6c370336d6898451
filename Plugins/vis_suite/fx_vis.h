#pragma once
// The FX visualizations (flat indexes 1-5): feedback effects on an 8-bit palette picture whose colour
// ramp drifts around the colour circle. Randomization runs Warp, X Twirl, Waterfall and Spiral in turn.
#include <cstdint>
#include <span>

#include "platform/gdi/types.h"
#include "pluginapi/records.h"

namespace vis_suite {

// The settings key of the FX visualizations (HKCU), read without writing defaults back.
inline constexpr char16_t kFxSettingsKey[] = u"Software\\Quillora\\Orvanto\\Plugins\\vis_cfx";

// The visible pixels of a surface: W x H bytes, rows `stride` apart, the scratch rows right below.
struct FxPixels {
  std::uint8_t* bits = nullptr;
  std::int32_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t* Row(std::int32_t y) const { return bits + static_cast<std::ptrdiff_t>(y) * stride; }
};

struct FxSurface {
  std::int32_t frames = 0;
  std::int32_t countBase = 0;
  plat::gdi::HBITMAP bitmap = nullptr;
  FxPixels pixels;
  plat::gdi::HDC dc = nullptr;
  plat::gdi::HGDIOBJ firstBitmap = nullptr;
  plat::gdi::HPALETTE firstPalette = nullptr;
  plat::gdi::HPALETTE palette = nullptr;  // ours, selected
  std::int32_t Frame() const { return countBase + frames; }
};

class FxEffect {
 public:
  virtual ~FxEffect() = default;
  virtual void UpdatePalette(const orv::VisColorBlock* colors, std::int32_t frame);
  virtual std::int32_t Render(orv::VisModule* module, plat::gdi::HDC dc, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height) = 0;
  virtual void PrepareFrame(orv::VisModule*) {}

  FxSurface* surface = nullptr;
  std::int32_t rotationStep = 4;
};

void FxVisConfig(orv::VisModule* module);
std::int32_t FxVisInit(orv::VisModule* module);
std::int32_t FxVisRender(orv::VisModule* module);
void FxVisQuit(orv::VisModule* module);

// --- The pieces, for tests and the benchmark ---------------------------------------------------------
// 1, 2 or 4 from the stored scale2x and scale4x.
std::int32_t ReadFxScaleMode();
std::int32_t FxScaleMode();
// The effect Randomization runs at frame F: 1 Warp, 2 X Twirl, 3 Waterfall, 4 Spiral.
std::int32_t RandomizationChoice(std::int32_t frame);
// Whether the first 288 samples of the channels are loud enough for the lines that need it.
bool IsLoud(const orv::VisModule& module, std::int32_t channels);
// The 256 entries of the palette of frame F.
void FxPaletteColors(std::int32_t frame, std::span<plat::gdi::COLORREF, 256> out);
// 16.16 cosine and sine of angle index i (0-1023).
std::int32_t FxCos(std::int32_t i);
std::int32_t FxSin(std::int32_t i);

void FadeSurface(const FxPixels& p, std::int32_t k);
void BrightenSurface(const FxPixels& p, std::int32_t k);
void ScaleBrightness(const FxPixels& p);
void BlurSurface(const FxPixels& p);
void RotoZoom(const FxPixels& p, std::int32_t angle, float zoom);
void ShrinkAndShift(const FxPixels& p, float fx, float fy, std::int32_t dx, std::int32_t dy);

}  // namespace vis_suite
