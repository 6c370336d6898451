/*
 * Draws the waveform as bright lines on an 8-bit surface that is kept from frame to frame, so
 * older lines fade, blur, turn or drift under the new ones. FxVisInit builds the surface,
 * FxVisRender updates the palette, prepares and draws one frame, and FxVisQuit stores the frame
 * count and frees everything. Each effect changes the old picture first, then adds its lines and
 * copies the result to the target. The bitmap is twice as high as the picture, and its lower half
 * is scratch space for the geometric operations. Colour comes from the palette alone; pixels hold
 * only brightness indexes.
 */
#include "vis_suite/fx_vis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "vis_suite/drawing.h"
#include "vis_suite/library.h"

namespace vis_suite {

namespace gdi = plat::gdi;
namespace reg = plat::registry;

namespace {

// Samples used per channel, both for the lines and for the loudness test.
constexpr int kPoints = 288;
// 1, 2 or 4: the divisor of the surface size. FxVisInit sets it from the registry, and BlitSurface
// uses it to choose between a plain copy and a stretch.
std::int32_t g_scaleMode = 1;

// A full turn has 1024 steps, and values are 16.16 fixed point. Step 256 is a quarter turn: sine
// 65536, cosine 0.
struct Tables {
  std::array<std::int32_t, 1024> cos{}, sin{};
};
const Tables& Trig() {
  static const Tables tables = [] {
    Tables t;
    for (int i = 0; i < 1024; ++i) {
      const double angle = i * 2 * std::numbers::pi / 1024;
      t.cos[i] = static_cast<std::int32_t>(static_cast<float>(std::cos(angle)) * 65536.0f);
      t.sin[i] = static_cast<std::int32_t>(static_cast<float>(std::sin(angle)) * 65536.0f);
    }
    return t;
  }();
  return tables;
}

// Wraps any step into 0-1023. The remainder of a negative number is negative in C++, hence the
// added turn: -1 becomes 1023.
std::int32_t Angle(std::int32_t a) { return ((a % 1024) + 1024) % 1024; }

std::uint32_t ReadFxDword(const char16_t* name, std::uint32_t defaultValue) {
  // Stored or not, this one always reads as off.
  if (std::u16string_view(name) == u"persist") return 0;
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, kFxSettingsKey, &key) != reg::ERROR_SUCCESS) return defaultValue;
  std::uint32_t value = defaultValue;
  reg::DWORD type = 0, size = sizeof value;
  // A value of another type or size counts as missing, so the caller gets its default and not a
  // partly filled number.
  if (reg::RegQueryValueEx(key, name, &type, &value, &size) != reg::ERROR_SUCCESS || type != reg::REG_DWORD ||
      size != sizeof value)
    value = defaultValue;
  reg::RegCloseKey(key);
  return value;
}

void WriteFxDword(const char16_t* name, std::uint32_t value) {
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kFxSettingsKey, &key) != reg::ERROR_SUCCESS) return;
  reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
  reg::RegCloseKey(key);
}

// One polyline of white (the brightest entry) into the picture, clipped.
void DrawFxLine(const FxPixels& p, std::span<const plat::ui::POINT> points) {
  // Clipping is done pixel by pixel, so effects may pass points that lie outside the picture.
  WalkPolyline(points, [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.Row(y)[x] = 255;
  });
}

void BlitSurface(const FxSurface& s, gdi::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                 std::int32_t height) {
  if (!dc) return;
  // At scale 1 the surface is copied as it is and width and height go unused. Otherwise it is
  // stretched to them. Both copies take only pixels.height rows, which keeps the scratch half off
  // the screen.
  if (g_scaleMode == 1)
    gdi::BitBlt(dc, x, y, s.pixels.width, s.pixels.height, s.dc, 0, 0, gdi::SRCCOPY);
  else
    gdi::StretchBlt(dc, x, y, width, height, s.dc, 0, 0, s.pixels.width, s.pixels.height, gdi::SRCCOPY);
}

// The lines of every channel (always, or only when loud), then the picture to the target.
template <typename Point>
std::int32_t DrawLinesAndBlit(const FxSurface& s, const orv::VisModule& m, bool always, Point point, gdi::HDC dc,
                              std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  // `point` turns channel count, channel, sample number and sample into a position. With no
  // channels, or a quiet signal when `always` is false, no line is added, but the picture is still
  // copied.
  const int n = ReadableChannels(m);
  if (n > 0 && (always || IsLoud(m, n))) {
    std::array<plat::ui::POINT, kPoints> line;
    for (int ch = 0; ch < n; ++ch) {
      for (int i = 0; i < kPoints; ++i) line[i] = point(n, ch, i, static_cast<std::int64_t>(m.waveformData[ch][i]));
      DrawFxLine(s.pixels, line);
    }
  }
  BlitSurface(s, dc, x, y, width, height);
  return 1;
}

// Turns a point around the picture's centre: x0 runs along the line and d stands off it. At angle
// 0 the result is (w/2 + x0, h/2 - d); at 256 it is (w/2 + d, h/2 + x0). The products are 64-bit
// because the factors are scaled by 65536.
plat::ui::POINT Turned(int w, int h, int angle, std::int64_t x0, std::int64_t d) {
  const std::int64_t c = FxCos(angle), s = FxSin(angle);
  return {static_cast<int>(w / 2 + (c * x0 + s * d) / 65536), static_cast<int>(h / 2 + (x0 * s - c * d) / 65536)};
}

class WarpEffect final : public FxEffect {
 public:
  std::int32_t Render(orv::VisModule* m, gdi::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height) override {
    const FxPixels& p = surface->pixels;
    FadeSurface(p, 5);
    RotoZoom(p, rotationStep, 1.07f);
    BlurSurface(p);
    // The line turns back one step every two frames, so a full turn takes 2048 frames.
    const int w = p.width, h = p.height, a = Angle(-(surface->Frame() / 2));
    return DrawLinesAndBlit(*surface, *m, true, [&](int n, int ch, int i, std::int64_t s) {
      // Gives each channel its own band, measured from the centre. With h = 200 and two channels,
      // silence lies at 100/2 - 100 = -50 and 300/2 - 100 = 50.
      const std::int64_t r = (h / 2 + ch * h + s * (h / 2) / 256) / n - h / 2;
      return Turned(w, h, a, i * w / kPoints - w / 2, r);
    }, dc, x, y, width, height);
  }
};

class XTwirlEffect final : public FxEffect {
 public:
  std::int32_t Render(orv::VisModule* m, gdi::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height) override {
    const FxPixels& p = surface->pixels;
    FadeSurface(p, 1);
    RotoZoom(p, rotationStep, 1.0f);
    BlurSurface(p);
    // Scaling and brightening work against each other and leave an even glow instead of black. A
    // flat area at 130 stays there: the fade gives 129, scaling 123, and adding 7 gives 130 again.
    ScaleBrightness(p);
    BrightenSurface(p, 7);
    const int w = p.width, h = p.height, f = surface->Frame(), reach = std::min({w / 2, h / 2, 100});
    return DrawLinesAndBlit(*surface, *m, false, [&](int, int ch, int i, std::int64_t s) {
      // The second channel is a quarter turn ahead of the first, so the two lines cross at right
      // angles.
      const int a = ch == 0 ? Angle(-(f / 2)) : Angle(256 - f / 2);
      // The line starts at -w/2 and is twice as long as the larger side, so part of it falls
      // outside and is clipped. Samples are -128 to 127, so the swing is at most half of `reach`.
      return Turned(w, h, a, i * 4 * std::max(w / 2, h / 2) / kPoints - w / 2, s * reach / 256);
    }, dc, x, y, width, height);
  }
};

class WaterfallEffect final : public FxEffect {
 public:
  std::int32_t Render(orv::VisModule* m, gdi::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height) override {
    const FxPixels& p = surface->pixels;
    FadeSurface(p, 1);
    // Narrows the old picture to nine tenths and moves it three rows down, which makes the lines
    // flow towards the bottom middle.
    ShrinkAndShift(p, 0.9f, 1.0f, 0, 3);
    BlurSurface(p);
    ScaleBrightness(p);
    BrightenSurface(p, 4);
    const int w = p.width, h = p.height & ~1;
    return DrawLinesAndBlit(*surface, *m, false, [&](int n, int ch, int i, std::int64_t s) {
      // The lines run from top to bottom, with the channels side by side. For w = 200 and two
      // channels, silence is at x = 50 and x = 150.
      return plat::ui::POINT{static_cast<int>((w / 2 + ch * w + s * (w / 2) / 256) / n), i * h / kPoints};
    }, dc, x, y, width, height);
  }
};

class SpiralEffect final : public FxEffect {
 public:
  std::int32_t Render(orv::VisModule* m, gdi::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height) override {
    const FxPixels& p = surface->pixels;
    FadeSurface(p, 1);
    // A zoom below 1 pulls the picture inwards while it turns, so the level lines drawn below wind
    // into the centre.
    RotoZoom(p, 2 * rotationStep, 0.93f);
    BlurSurface(p);
    const int w = p.width & ~1, h = p.height;
    return DrawLinesAndBlit(*surface, *m, true, [&](int n, int ch, int i, std::int64_t s) {
      return plat::ui::POINT{i * w / kPoints, static_cast<int>((h / 2 + ch * h + s * (h / 2) / 256) / n)};
    }, dc, x, y, width, height);
  }
};

FxEffect* Effect(std::int32_t index);

// Runs the effect of the frame's turn on its own surface, lent for the call.
class RandomizationEffect final : public FxEffect {
 public:
  // In this class rotationStep holds the index of the chosen effect, not an angle.
  RandomizationEffect() { rotationStep = 1; }
  void PrepareFrame(orv::VisModule* m) override {
    // Chosen here and reused by Render, so PrepareFrame has to run first in each frame. For frames
    // from 0 on the choice is 1 to 4, never 0, which is this effect itself.
    rotationStep = surface ? RandomizationChoice(surface->Frame()) : 1;
    Lend([&](FxEffect& chosen) { chosen.PrepareFrame(m); });
  }
  std::int32_t Render(orv::VisModule* m, gdi::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                      std::int32_t height) override {
    std::int32_t result = 1;
    Lend([&](FxEffect& chosen) { result = chosen.Render(m, dc, x, y, width, height); });
    return result;
  }

 private:
  template <typename Call>
  void Lend(Call call) {
    FxEffect* chosen = Effect(rotationStep);
    if (!chosen || !surface) return;
    // The chosen effect may have a surface of its own from running as a separate module. It is put
    // back after the call, so neither effect ends up owning the other's surface.
    FxSurface* own = chosen->surface;
    chosen->surface = surface;
    call(*chosen);
    chosen->surface = own;
  }
};

// Randomization, Warp, X Twirl, Waterfall, Spiral: made at the first FX lookup, never freed.
std::array<FxEffect*, 5>& Effects() {
  static std::array<FxEffect*, 5> effects{};
  return effects;
}
FxEffect* Effect(std::int32_t index) { return index >= 0 && index < 5 ? Effects()[index] : nullptr; }

orv::VisModule g_fxSlots[5];
// The module records point into these strings, so they must not change once GetFxVisModule has
// filled them.
std::u16string g_fxNames[5];

FxEffect* EffectOf(const orv::VisModule& m) { return static_cast<FxEffect*>(m.userData); }

// Also takes a half-built surface, as FxVisInit passes one on failure. The DC gets its first
// palette and bitmap back before it is deleted, because GDI objects should not be deleted while
// selected.
void FreeSurface(FxSurface* s) {
  if (s->dc) {
    if (s->firstPalette) gdi::SelectPalette(s->dc, s->firstPalette, false);
    if (s->firstBitmap) gdi::SelectObject(s->dc, s->firstBitmap);
    gdi::DeleteDC(s->dc);
  }
  if (s->palette) gdi::DeleteObject(s->palette);
  if (s->bitmap) gdi::DeleteObject(s->bitmap);
  delete s;
}

}  // namespace

orv::VisModule* GetFxVisModule(std::int32_t index) {
  Trig();
  static const bool made = [] {
    Effects() = {new RandomizationEffect, new WarpEffect, new XTwirlEffect, new WaterfallEffect, new SpiralEffect};
    // In the same order as the effects above: the name at position i belongs to effect i.
    constexpr std::uint32_t kNameIds[] = {304, 300, 301, 302, 303};
    for (int i = 0; i < 5; ++i) g_fxNames[i] = LoadText(kNameIds[i]);
    return true;
  }();
  (void)made;
  if (index < 0 || index > 4) return nullptr;
  orv::VisModule& slot = g_fxSlots[index];
  // A set `init` marks a filled slot. Later lookups return the same record untouched, so fields
  // set in it since then survive.
  if (!slot.init) {
    slot = {.description = g_fxNames[index].c_str(),
            .hostFeatures = orv::VIS_FEATURE_WAVEFORM_ONLY | orv::VIS_FEATURE_HOST_CALL,
            .latencyMs = 25,
            .delayMs = 25,
            .spectrumChannels = 0,
            .waveformChannels = 2,
            .config = FxVisConfig,
            .init = FxVisInit,
            .render = FxVisRender,
            .quit = FxVisQuit,
            .userData = Effects()[index]};
  }
  return &slot;
}

std::int32_t FxCos(std::int32_t i) { return Trig().cos[Angle(i)]; }
std::int32_t FxSin(std::int32_t i) { return Trig().sin[Angle(i)]; }

std::int32_t ReadFxScaleMode() {
  // 4x is asked first and wins when both values are set.
  if (ReadFxDword(u"scale4x", 0)) return 4;
  if (ReadFxDword(u"scale2x", 0)) return 2;
  return 1;
}
std::int32_t FxScaleMode() { return g_scaleMode; }

// Each effect runs for 450 frames: 0-449 give 1, 450 gives 2, and 1800 starts again at 1.
std::int32_t RandomizationChoice(std::int32_t frame) { return (frame / 450) % 4 + 1; }

bool IsLoud(const orv::VisModule& m, std::int32_t channels) {
  std::int32_t sum = 0;
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < kPoints; ++i) sum += std::abs(static_cast<int>(m.waveformData[ch][i]));
  // Compares the mean absolute sample with 6.4. For two channels the limit is 36864 / 10 = 3686
  // over 576 samples.
  return sum > channels * 18432 / 10;
}

namespace {
// Hue on a circle of 65536, full saturation, lightness 0x80 of 0xFF.
gdi::COLORREF HueColor(std::uint32_t hue) {
  // h is the position among six sectors of the circle. Hue 0 gives red 255 with green and blue at
  // 1, since the lightness lies slightly above one half.
  const double h = hue / 65536.0 * 6, l = 128 / 255.0;
  const double chroma = (1 - std::abs(2 * l - 1));
  const double x = chroma * (1 - std::abs(std::fmod(h, 2) - 1)), m = l - chroma / 2;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  auto byte = [&](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround((v + m) * 255), 0L, 255L)); };
  return gdi::RGB(byte(r), byte(g), byte(b));
}

// w runs from 0, which gives a, to 256, which gives b.
gdi::COLORREF Blend(gdi::COLORREF a, gdi::COLORREF b, int w) {
  auto mix = [&](int ca, int cb) { return static_cast<std::uint8_t>((ca * (256 - w) + cb * w) >> 8); };
  return gdi::RGB(mix(gdi::GetRValue(a), gdi::GetRValue(b)), mix(gdi::GetGValue(a), gdi::GetGValue(b)),
                  mix(gdi::GetBValue(a), gdi::GetBValue(b)));
}
}  // namespace

void FxPaletteColors(std::int32_t frame, std::span<gdi::COLORREF, 256> out) {
  // The hue moves 30 of 65536 per frame, so the colours come round after about 2185 frames.
  const gdi::COLORREF base = HueColor(static_cast<std::uint32_t>(frame) * 30 % 65536);
  // Entries 0-215 rise from black to the base colour, and 216-255 go on towards white. Entry 216
  // is exactly the base colour; entry 255 has weight 39 * 256 / 40 = 249, just short of white.
  for (int i = 0; i < 216; ++i) out[i] = Blend(gdi::RGB(0, 0, 0), base, i * 256 / 216);
  for (int i = 216; i < 256; ++i) out[i] = Blend(base, gdi::RGB(255, 255, 255), (i - 216) * 256 / 40);
}

void FxEffect::UpdatePalette(const orv::VisColorBlock*, std::int32_t frame) {
  // The first call makes a palette; later ones replace it only on frames divisible by 30, which
  // spares the other frames the cost.
  if (!surface || (surface->palette && frame % 30 != 0)) return;
  std::array<gdi::COLORREF, 256> colors;
  FxPaletteColors(frame, colors);
  std::vector<std::uint8_t> memory(sizeof(gdi::LOGPALETTE) + 256 * sizeof(gdi::PALETTEENTRY));
  auto* logical = reinterpret_cast<gdi::LOGPALETTE*>(memory.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 256;
  for (int i = 0; i < 256; ++i)
    logical->palPalEntry[i] = {gdi::GetRValue(colors[i]), gdi::GetGValue(colors[i]), gdi::GetBValue(colors[i]), 0};
  gdi::HPALETTE made = gdi::CreatePalette(logical);
  if (!made) return;
  gdi::HPALETTE replaced = gdi::SelectPalette(surface->dc, made, false);
  // Only the first palette replaced is the DC's own. FreeSurface needs it to empty the DC again.
  if (!surface->firstPalette) surface->firstPalette = replaced;
  // The old palette is deleted only now, after the new one has taken its place in the DC.
  if (surface->palette) gdi::DeleteObject(surface->palette);
  surface->palette = made;
  gdi::RealizePalette(surface->dc);
}

// ---- Surface operations ---------------------------------------------------------------------------------

void FadeSurface(const FxPixels& p, std::int32_t k) {
  for (int y = 0; y < p.height; ++y)
    for (std::uint8_t *q = p.Row(y), *end = q + p.width; q < end; ++q) *q = static_cast<std::uint8_t>(std::max(*q - k, 0));
}

void BrightenSurface(const FxPixels& p, std::int32_t k) {
  for (int y = 0; y < p.height; ++y)
    for (std::uint8_t *q = p.Row(y), *end = q + p.width; q < end; ++q)
      *q = static_cast<std::uint8_t>(std::min(*q + k, 255));
}

void ScaleBrightness(const FxPixels& p) {
  // Built once. Rounding down means that any value but 0 loses at least 1: 1 becomes 0 and 255
  // becomes 245.
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(246 * i / 256);
    return t;
  }();
  for (int y = 0; y < p.height; ++y)
    for (std::uint8_t *q = p.Row(y), *end = q + p.width; q < end; ++q) *q = table[*q];
}

// Smooths along rows only, with weights 1-2-1. A lone 100 between zeros inside a row becomes 25,
// 50, 25. Pictures narrower than 2 are left alone, as the last pixel needs a left neighbour.
void BlurSurface(const FxPixels& p) {
  if (p.width < 2) return;
  for (int y = 0; y < p.height; ++y) {
    std::uint8_t* row = p.Row(y);
    // Holds the neighbour's value from before the blur. The row is changed in place, so reading
    // row[x - 1] would smear each result into the next.
    int left = row[0];
    for (int x = 0; x < p.width - 1; ++x) {
      const int self = row[x];
      row[x] = static_cast<std::uint8_t>((left + 2 * self + row[x + 1]) >> 2);
      left = self;
    }
    const int last = p.width - 1;
    row[last] = static_cast<std::uint8_t>((row[last - 1] + 2 * row[last] + left) >> 2);
  }
}

// Turns and scales around the centre by asking, for each target pixel, which source pixel lands
// there; this leaves no holes when enlarging. The result is built in the scratch half, because the
// source must stay intact until the last pixel is read.
void RotoZoom(const FxPixels& p, std::int32_t angle, float zoom) {
  const int W = p.width, H = p.height;
  if (W <= 0 || H <= 0) return;
  const float c = static_cast<float>(FxCos(angle)) * zoom / 65536.0f;
  const float s = static_cast<float>(FxSin(angle)) * zoom / 65536.0f;
  // Half the size of the box that the turned picture covers, at least 1 but never beyond the
  // picture. At angle 0, zoom 0.5 and W = 200 it is 50, so the middle 100 columns are computed.
  const int halfW = std::min(std::max(static_cast<int>(std::ceil(std::abs(W / 2 * c) + std::abs(H / 2 * s))), 1), W / 2);
  const int halfH = std::min(std::max(static_cast<int>(std::ceil(std::abs(H / 2 * c) + std::abs(W / 2 * s))), 1), H / 2);
  const FxPixels scratch{p.Row(H), p.stride, W, H};
  for (int y = 0; y < H; ++y) {
    // Target pixels without a source keep the old picture when shrinking and turn black otherwise.
    if (zoom < 1)
      std::memcpy(scratch.Row(y), p.Row(y), static_cast<std::size_t>(W));
    else
      std::memset(scratch.Row(y), 0, static_cast<std::size_t>(W));
  }
  const int cx = W / 2, cy = H / 2;
  // Source movement per target pixel in 16.16, so it divides by the zoom: at zoom 2 and angle 0
  // the step is 32768, half a pixel.
  const auto stepX = static_cast<std::int64_t>(FxCos(angle) / zoom), stepY = static_cast<std::int64_t>(FxSin(angle) / zoom);
  // Starts at the box's upper left corner, set back from the centre so that target (cx, cy) reads
  // source (cx, cy).
  std::int64_t rowX = (std::int64_t{cx} << 16) + (-halfW) * stepX - (-halfH) * stepY;
  std::int64_t rowY = (std::int64_t{cy} << 16) + (-halfW) * stepY + (-halfH) * stepX;
  for (int y = cy - halfH; y < cy + halfH; ++y, rowX -= stepY, rowY += stepX) {
    std::uint8_t* out = scratch.Row(y);
    std::int64_t sx = rowX, sy = rowY;
    for (int x = cx - halfW; x < cx + halfW; ++x, sx += stepX, sy += stepY) {
      // The shift rounds down, so positions just left of or above the picture become -1 and fail
      // the test below.
      const std::int64_t px = sx >> 16, py = sy >> 16;
      if (px >= 0 && py >= 0 && px < W && py < H) out[x] = p.Row(static_cast<int>(py))[px];
    }
  }
  // When shrinking, only the box goes back and the border around it keeps its old content.
  // Otherwise the whole picture is replaced.
  if (zoom < 1) {
    for (int y = cy - halfH; y < cy + halfH; ++y)
      std::memcpy(p.Row(y) + cx - halfW, scratch.Row(y) + cx - halfW, static_cast<std::size_t>(2 * halfW));
  } else {
    for (int y = 0; y < H; ++y) std::memcpy(p.Row(y), scratch.Row(y), static_cast<std::size_t>(W));
  }
}

// Scales by picking the nearest earlier pixel, then pastes the result centred plus the shift. The
// two passes are needed because source and target overlap. fx and fy must not exceed 1, since the
// scratch half is no larger than the picture.
void ShrinkAndShift(const FxPixels& p, float fx, float fy, std::int32_t dx, std::int32_t dy) {
  const int W = p.width, H = p.height;
  const int w = static_cast<int>(W * fx), h = static_cast<int>(H * fy);
  if (w <= 0 || h <= 0) return;
  const FxPixels scratch{p.Row(H), p.stride, W, H};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = p.Row(y * H / h);
    std::uint8_t* out = scratch.Row(y);
    for (int x = 0; x < w; ++x) out[x] = in[x * W / w];
  }
  const int left = (W - w) / 2 + dx, top = (H - h) / 2 + dy;
  for (int y = 0; y < h; ++y) {
    const int ty = top + y;
    // With H = 120, fy = 1 and dy = 3, rows 117-119 drop off the bottom, while rows 0-2 are not
    // written and keep their old content.
    if (ty < 0 || ty >= H) continue;
    const int from = std::max(0, -left), to = std::min(w, W - left);
    if (to > from)
      std::memcpy(p.Row(ty) + left + from, scratch.Row(y) + from, static_cast<std::size_t>(to - from));
  }
}

// ---- The module's entries -------------------------------------------------------------------------------

std::int32_t FxVisInit(orv::VisModule* module) {
  g_scaleMode = ReadFxScaleMode();
  FxEffect* effect = EffectOf(*module);
  if (!effect) return -1;
  // A repeated init keeps the live surface and its picture.
  if (effect->surface && effect->surface->bitmap) return 0;
  const int drawW = module->drawRect.right - module->drawRect.left;
  const int drawH = module->drawRect.bottom - module->drawRect.top;
  auto* s = new FxSurface;
  // Continues the count FxVisQuit stored. All five effects share this one value, so the last to
  // quit sets it.
  s->countBase = static_cast<std::int32_t>(ReadFxDword(u"Count", 0));
  // Width is cut to a multiple of 4, so 8-bit rows need no padding; height is doubled for the
  // scratch half. A 242 x 180 area at scale 2 gives 120 x 180, of which 90 rows are visible.
  const int width = (drawW / g_scaleMode) & ~3, height = 2 * drawH / g_scaleMode;
  struct {
    gdi::BITMAPINFOHEADER header;
    std::uint16_t indexes[256];
  } info{};
  info.header.biWidth = width;
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = gdi::BI_RGB;
  info.header.biClrUsed = 256;
  // With DIB_PAL_COLORS the colour table holds palette indexes. Mapping each to itself lets a
  // pixel byte name the palette entry directly, so a new palette recolours the picture without
  // touching it.
  for (std::uint16_t i = 0; i < 256; ++i) info.indexes[i] = i;
  void* bits = nullptr;
  if (width > 0 && height > 1)
    s->bitmap = gdi::CreateDIBSection(module->dc, reinterpret_cast<gdi::BITMAPINFO*>(&info), gdi::DIB_PAL_COLORS, &bits,
                                      nullptr, 0);
  if (!s->bitmap || !bits) {
    FreeSurface(s);
    return -1;
  }
  gdi::DIBSECTION section{};
  gdi::GetObject(s->bitmap, sizeof section, &section);
  // Size and stride are read back from the bitmap; half its height is the picture.
  s->pixels = {static_cast<std::uint8_t*>(bits), section.dsBm.bmWidthBytes, section.dsBm.bmWidth,
               std::abs(section.dsBm.bmHeight) / 2};
  s->dc = gdi::CreateCompatibleDC(module->dc);
  if (!s->dc) {
    FreeSurface(s);
    return -1;
  }
  s->firstBitmap = gdi::SelectObject(s->dc, s->bitmap);
  // The first frame starts from what the panel shows.
  if (module->dc)
    gdi::StretchBlt(s->dc, 0, 0, s->pixels.width, s->pixels.height, module->dc, module->drawRect.left,
                    module->drawRect.top, drawW, drawH, gdi::SRCCOPY);
  effect->surface = s;
  return 0;
}

std::int32_t FxVisRender(orv::VisModule* module) {
  FxEffect* effect = EffectOf(*module);
  if (!effect || !effect->surface || !effect->surface->bitmap) return 0;
  RenderDc dc(*module);
  // Palette and preparation come before drawing, and the counter moves last, so all three steps
  // work on the same frame number.
  effect->UpdatePalette(module->colors, effect->surface->Frame());
  effect->PrepareFrame(module);
  effect->Render(module, dc.get(), module->drawRect.left, module->drawRect.top,
                 module->drawRect.right - module->drawRect.left, module->drawRect.bottom - module->drawRect.top);
  ++effect->surface->frames;
  return 0;
}

void FxVisQuit(orv::VisModule* module) {
  FxEffect* effect = EffectOf(*module);
  if (!effect || !effect->surface) return;
  // The count has to be read before FreeSurface deletes the surface. Clearing the pointer
  // afterwards makes a late render or second quit return early and lets the next init build a new
  // surface.
  WriteFxDword(u"Count", static_cast<std::uint32_t>(effect->surface->Frame()));
  FreeSurface(effect->surface);
  effect->surface = nullptr;
}

}  // namespace vis_suite
