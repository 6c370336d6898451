/*
 * Does the sums and the pixel work of the visualization on plain buffers. Sound samples go through
 * ComputeFft for the module spectrum and for the analyser, while the oscilloscope plots them
 * directly. The drawing functions take their colours from a 24-entry block that CycleVisColors can
 * recompute for each frame, and write through PutVisPixel, which does the clipping. The
 * oscilloscope and the analyser paint over what is there, so the background has to be laid down
 * first. Only the analyser and the colour cycle carry state from frame to frame.
 */
#include "app/vis/vis_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/equalizer.h"
#include "foundation/hls.h"

namespace orv::vis {

// A transform of 2^9 = 512 points, so the last 64 of the 576 samples do not take part. The results
// are read back from `im`; halving and capping turn 300 into 150 and 510 or more into 255.
void ComputeVisSpectrum(const int8_t* samples, uint8_t* spectrum) {
  int32_t re[1024], im[1024];
  for (int32_t k = 0; k < 1024; ++k) {
    re[k] = k < static_cast<int32_t>(kVisSamples) ? samples[k] * 128 : 0;
    im[k] = 0;
  }
  ComputeFft(re, im, 9, 0);
  for (int32_t k = 0; k < static_cast<int32_t>(kVisSamples); ++k) {
    // A wrapped byte would show a loud band as a quiet one.
    spectrum[k] = k < 512 ? static_cast<uint8_t>(std::min<int64_t>(std::abs(int64_t{im[k]}) / 2, 255)) : 0;
  }
}

uint32_t AdjustColorHls(uint32_t colour, int32_t hueDegrees, int32_t saturationDelta, int32_t lightnessDelta,
                        bool absoluteHue) {
  const uint32_t hls = RgbToHls(colour);
  // Hue fills the upper 16 bits, with 65535 for a full turn; saturation and lightness take a byte
  // each.
  int64_t hue = hls >> 16;
  int32_t saturation = static_cast<int32_t>((hls >> 8) & 0xFF);
  int32_t lightness = static_cast<int32_t>(hls & 0xFF);
  if (saturation != 0 || absoluteHue) {
    const int64_t turn = int64_t{hueDegrees} * 65535 / 360;
    // The double remainder keeps a backward turn positive: from hue 0, -90 degrees is -16383,
    // which becomes 49152. An absolute hue is clamped instead of wrapped.
    hue = absoluteHue ? std::clamp<int64_t>(turn, 0, 65535) : ((hue + turn) % 65535 + 65535) % 65535;
    saturation = std::clamp(saturation + saturationDelta, 0, 255);
  }
  lightness = std::clamp(lightness + lightnessDelta, 0, 255);
  return HlsToRgb(static_cast<uint32_t>(hue) << 16 | static_cast<uint32_t>(saturation) << 8 |
                  static_cast<uint32_t>(lightness));
}

// `source` and `working` must be different blocks: each step starts from the untouched source, so
// rounding does not build up over the frames.
void CycleVisColors(VisCycleState& state, int32_t speed, int32_t fps, const VisColorBlock& source,
                    VisColorBlock& working) {
  if (speed == 0 || fps <= 0) return;
  constexpr int64_t kQuarter = 30000, kHalf = 15000;
  // Four quarters make the whole cycle: keeping the time within one cycle keeps it from overflowing.
  state.elapsed = ((state.elapsed + int64_t{1000 / fps} * speed / 10) % (4 * kQuarter) + 4 * kQuarter) % (4 * kQuarter);
  const int64_t elapsed = state.elapsed;
  const int32_t quarter = static_cast<int32_t>((elapsed / kQuarter) % 4);
  const int64_t t = elapsed % kQuarter;
  // The phase moves one step per call, so after a jump it needs several calls to catch up with the
  // quarter.
  if (state.phase != quarter) state.phase = (state.phase + 1) & 3;
  // Falls from 0 to -255 at mid-quarter and climbs back to 0: -127 at 7500, -255 at 15000, -127 at
  // 22500.
  const int32_t fade = static_cast<int32_t>(t < kHalf ? -t * 255 / kHalf : (t - kQuarter) * 255 / kHalf);
  int32_t hue = 0, saturation = 0;
  bool absolute = false;
  switch (state.phase) {
    case 0:
      hue = static_cast<int32_t>(t * 360 / kQuarter);
      break;
    case 1:
      saturation = fade;
      // The switch to one common hue comes at saturation -255, where the colours are all grey and
      // the jump is invisible. The last phase uses the same moment to switch back to the source
      // hues.
      absolute = t >= kHalf;
      break;
    case 2:
      hue = static_cast<int32_t>(t * 360 / kQuarter);
      saturation = 128;
      absolute = true;
      break;
    default:
      saturation = fade;
      absolute = t < kHalf;
      break;
  }
  state.hue = hue;
  state.saturation = saturation;
  for (int i = 0; i < 24; ++i) working.colors[i] = AdjustColorHls(source.colors[i], hue, saturation, 0, absolute);
}

void PutVisPixel(const VisImage& image, int32_t x, int32_t y, uint32_t colour) {
  // The only bounds check of the drawing code, so callers may pass positions off the image.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p = image.bits + static_cast<std::ptrdiff_t>(y) * image.stride + x * 3;
  // The colour holds red in its low byte while the image stores blue first: 0x0000FF becomes the
  // bytes 0, 0, 255.
  p[0] = static_cast<uint8_t>(colour >> 16);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour);
}

void FillVisDots(const VisImage& image, const VisColorBlock& colors) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      PutVisPixel(image, x, y, colors.colors[(y & 1) && !(x & 1) ? 1 : 0]);
    }
  }
}

// The buffer must hold twice `height` rows. Only the pixel bytes are copied, so row padding is
// left as it is.
void RestoreVisBackground(const VisImage& image) {
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
  for (int32_t y = 0; y < image.height; ++y) {
    std::memcpy(image.bits + static_cast<std::ptrdiff_t>(y) * image.stride,
                image.bits + static_cast<std::ptrdiff_t>(y + image.height) * image.stride, rowBytes);
  }
}

namespace {

void VerticalRun(const VisImage& image, int32_t x, int32_t from, int32_t to, uint32_t colour) {
  // from toward `to`, excluding `to`
  const int32_t step = to > from ? 1 : -1;
  for (int32_t y = from; y != to; y += step) PutVisPixel(image, x, y, colour);
}

}  // namespace

void DrawOscilloscope(const VisImage& image, int32_t areaHeight, const int8_t* samples, int32_t style,
                      const VisColorBlock& colors) {
  const int32_t half = areaHeight / 2;
  const int32_t w = image.width;
  // `half` and `w` are both divisors below.
  if (half < 1 || w < 1) return;
  int32_t slots[256];
  for (int32_t x = 0; x < w; ++x) {
    const int32_t i = static_cast<int32_t>(int64_t{x} * kVisSamples / w);
    const int32_t s0 = samples[2 * i], s1 = samples[2 * i + 1];
    // Averages the two channels around the middle row: with half 20, two samples of -128 give row
    // 0 and two of 127 give row 39. Above 256 columns, neighbours share a slot and the last one
    // wins, so the slots are filled before any drawing.
    slots[int64_t{x} * 256 / w] = half + ((s1 * half) / 128 + (s0 * half) / 128) / 2;
  }
  int32_t previous = 0;
  for (int32_t x = 0; x < w; ++x) {
    const int32_t y = slots[int64_t{x} * 256 / w];
    // Colours 18 to 22 by distance from the middle: with half 20, row 30 gives 10 * 4 / 20 = 2,
    // colour 20.
    const uint32_t colour = colors.colors[18 + std::min((std::abs(y - half) * 4) / half, 4)];
    if (style == 1) {
      // Joins columns more than one row apart; the run leaves out `y`, which is painted below.
      if (x > 0 && std::abs(y - previous) > 1) VerticalRun(image, x, previous, y, colour);
    } else if (style == 2) {
      VerticalRun(image, x, half, y, colour);
    }
    PutVisPixel(image, x, y, colour);
    previous = y;
  }
}

namespace {

// Scales linearly so that 172 falls on bin 0 and 22050 on 21878 * 512 / 43756 = 256.
int32_t FrequencyBin(int32_t frequency) { return std::clamp((frequency - 172) * 512 / 43756, 0, 256); }

}  // namespace

void VisAnalyser::Prepare() {
  if (ready) return;
  // Gives 15 edges in equal ratios from 172 to 22050, each about 1.41 times the one before.
  const double exponent = std::log10(22050.0 / 172.0) / 14.0;
  for (int i = 0; i < 15; ++i) {
    // The last edge lands a hair under 22050 in floating point; the rounding guard keeps it whole.
    edges[i] = static_cast<int32_t>(172.0 * std::pow(10.0, i * exponent) + 1e-6);
  }
  edges[0] = 1;
  for (int b = 0; b < 15; ++b) {
    // Bands meet halfway between edges, so one band's `hi` is the next one's `lo`. Band 3 lies
    // around edge 486, between 415 and 587, which gives bins 2 and 3.
    bands[b].lo = b == 0 ? 0 : FrequencyBin((edges[b - 1] + edges[b]) / 2);
    bands[b].hi = b == 14 ? 256 : FrequencyBin((edges[b] + edges[b + 1]) / 2);
  }
  std::memset(level, 0, sizeof level);
  std::memset(peak, 0, sizeof peak);
  std::memset(hold, 0, sizeof hold);
  ready = true;
}

void VisAnalyser::Draw(const VisImage& image, int32_t n, const int8_t* samples, int32_t fps, int32_t style,
                       const VisColorBlock& colors) {
  // From 2048 bytes up the transform has 512 points and reads 1024 samples; below that it has 256
  // points and reads 512, so the buffer must hold at least those.
  const int32_t bits = std::min(n / 4, 512) >= 512 ? 9 : 8;
  const int32_t points = 1 << bits;
  int32_t re[1024], im[1024];
  for (int32_t j = 0; j < points; ++j) {
    re[j] = (samples[2 * j] + samples[2 * j + 1]) * 128;
    im[j] = 0;
  }
  ComputeFft(re, im, bits, 0);
  Prepare();
  // Keeps the divisors below above zero; an fps of -4 would make the first one 0.
  fps = std::max(fps, 1);
  for (int b = 1; b <= 13; ++b) {
    // At 30 fps a bar drops 512 / 8 = 64 a frame. A peak stays put until its hold count reaches
    // 16, then falls faster each frame: 10, 21, 32.
    level[b] = std::max(level[b] - 512 / (fps / 4 + 1), 0);
    if (hold[b] >= fps / 2 + 1) peak[b] = std::max(peak[b] - ((hold[b] - fps / 2) * (512 / (fps / 2 + 1))) / 3, 0);
    hold[b] += 1;
  }
  const int32_t w = image.width, h = image.height;
  // Comes after the decay, so levels go on falling while there is no room to draw.
  if (h < 1) return;
  for (int32_t j = 0; j < 10; ++j) {
    const int b = j + 3;
    // `x1` is already one short and is excluded as well, leaving a blank column between bars: at
    // width 100 the first bar covers columns 0 to 8.
    const int32_t x0 = j * w / 10, x1 = (j + 1) * w / 10 - 1;
    int32_t v = 0;
    for (int32_t bin = bands[b].lo; bin < bands[b].hi && bin < points; ++bin) {
      v = static_cast<int32_t>(std::max<int64_t>(v, std::abs(int64_t{im[bin]})));
    }
    v = std::min(v, 512);
    // A bar rises at once but falls only at the decay rate.
    if (v < level[b]) v = level[b];
    if (v != 0) {
      // At height 40 a level of 256 starts at row 40 - 19 = 21. Full level starts at row 1, which
      // leaves row 0 for the peak mark.
      const int32_t top = std::max(h - ((h - 1) * v) / 512, 0);
      for (int32_t row = top; row < h; ++row) {
        // Style 0 colours by position in the image, style 1 by distance from the bar's top, and
        // the others give the whole bar one colour set by its height.
        const int32_t c = style == 0 ? row * 14 / h : style == 1 ? (row - top) * 14 / h : top * 14 / h;
        const uint32_t colour = colors.colors[3 + std::clamp(c, 0, 13)];
        for (int32_t x = x0; x < x1; ++x) PutVisPixel(image, x, row, colour);
      }
    }
    level[b] = v;
    if (peak[b] < v) {
      peak[b] = v;
      hold[b] = 0;
    }
    if (peak[b] > 0 || v > 0) {
      const int32_t row = h - ((h - 1) * std::max(peak[b], v)) / 512 - 1;
      for (int32_t x = x0; x < x1; ++x) PutVisPixel(image, x, row, colors.colors[23]);
    }
  }
}

// Draw changes this shared object without a lock, so calls from different threads must not
// overlap.
VisAnalyser& ProcessAnalyser() {
  static VisAnalyser analyser;
  return analyser;
}

}  // namespace orv::vis
