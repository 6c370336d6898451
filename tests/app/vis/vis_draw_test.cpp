// The visualization's arithmetic and built-in drawing on a plain 24-bit image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/vis/vis_draw.h"
#include "app/vis/vis_samples.h"

namespace orv::vis::app_vis_vis_draw_test {
namespace {

struct Canvas {
  int32_t width, height;
  std::vector<uint8_t> bytes;
  Canvas(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<std::size_t>(w * 3 * h * 2), 0) {}
  VisImage Image() { return {bytes.data(), width * 3, width, height}; }
  uint32_t At(int32_t x, int32_t y) const {
    const uint8_t* p = &bytes[static_cast<std::size_t>(y * width * 3 + x * 3)];
    return uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
  }
};

VisColorBlock Palette() {
  VisColorBlock block;
  for (uint32_t i = 0; i < 24; ++i) block.colors[i] = (10 * i + 5) | (3 * i + 1) << 8 | (250 - 7 * i) << 16;  // distinct
  return block;
}

std::vector<int8_t> Tone(double cycles, double amplitude) {
  std::vector<int8_t> samples(kVisBuiltinBytes);
  for (int32_t f = 0; f < kVisFrames; ++f) {
    const auto s = static_cast<int8_t>(std::lround(amplitude * std::sin(2 * M_PI * cycles * f / 512.0)));
    samples[2 * f] = samples[2 * f + 1] = s;
  }
  return samples;
}

TEST(VisDraw, SpectrumForModulesSaturates) {
  uint8_t spectrum[kVisSamples];
  std::vector<int8_t> mono(kVisSamples, 0);
  ComputeVisSpectrum(mono.data(), spectrum);
  for (uint8_t v : spectrum) ASSERT_EQ(v, 0);

  // A full-scale tone at bin 32 is far above 255 in the transform: it reads as loud, not wrapped.
  for (int32_t k = 0; k < static_cast<int32_t>(kVisSamples); ++k) {
    mono[k] = static_cast<int8_t>(std::lround(127 * std::sin(2 * M_PI * 32 * k / 512.0)));
  }
  ComputeVisSpectrum(mono.data(), spectrum);
  EXPECT_EQ(spectrum[32], 255);
  EXPECT_LT(spectrum[100], 8);
  for (std::size_t k = 512; k < kVisSamples; ++k) ASSERT_EQ(spectrum[k], 0) << k;

  // A quiet tone stays below the cap and in proportion.
  for (int32_t k = 0; k < static_cast<int32_t>(kVisSamples); ++k) {
    mono[k] = static_cast<int8_t>(std::lround(4 * std::sin(2 * M_PI * 32 * k / 512.0)));
  }
  ComputeVisSpectrum(mono.data(), spectrum);
  EXPECT_GT(spectrum[32], 100);
  EXPECT_LT(spectrum[32], 255);
}

TEST(VisDraw, AdjustColorAndCycle) {
  struct Case {
    uint32_t colour;
    int32_t hue, saturation, lightness;
    bool absolute;
    uint32_t expected;
  } cases[] = {
      {0x0000FF, 0, 0, 0, false, 0x0000FF},      // red stays red
      {0x0000FF, 120, 0, 0, false, 0x00FF00},    // red turned a third: green
      {0x0000FF, -120, 0, 0, false, 0xFF0000},   // the other way: blue
      {0x0000FF, 480, 0, 0, false, 0x00FF00},    // wraps
      {0x808080, 120, 100, 0, false, 0x808080},  // grey keeps hue and saturation
      {0x808080, 240, 255, 0, true, 0xFF0101},   // absolute hue colours a grey
      {0x0000FF, 0, -255, 0, false, 0x808080},   // no saturation left
      {0x0000FF, 0, 0, 300, false, 0xFFFFFF},    // lightness clamps
      {0x0000FF, 0, 0, -300, false, 0x000000},
  };
  for (const Case& c : cases) {
    const uint32_t got = AdjustColorHls(c.colour, c.hue, c.saturation, c.lightness, c.absolute);
    for (int shift : {0, 8, 16}) {
      EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 2)
          << std::hex << c.colour << " " << std::dec << c.hue << " -> " << std::hex << got;
    }
  }

  VisColorBlock source = Palette(), working = source;
  source.colors[5] = 0x0000FF;
  VisCycleState state;
  CycleVisColors(state, 0, 10, source, working);  // speed 0: nothing moves
  EXPECT_EQ(state.elapsed, 0);
  EXPECT_NE(working.colors[5], 0x0000FFu);

  // Speed 10 runs in real time: 100 ms a frame at 10 fps; a quarter lasts 30 s and the phase follows it
  // one step at a time.
  state = {};
  for (int i = 0; i < 150; ++i) CycleVisColors(state, 10, 10, source, working);
  EXPECT_EQ(state.elapsed, 15000);
  EXPECT_EQ(state.phase, 0);
  EXPECT_EQ(state.hue, 180);
  EXPECT_NEAR(static_cast<int>(working.colors[5] & 0xFF), 0, 2);  // red turned half way round
  for (int i = 0; i < 150; ++i) CycleVisColors(state, 10, 10, source, working);
  EXPECT_EQ(state.phase, 1);
  EXPECT_EQ(state.saturation, 0);
  for (int i = 0; i < 150; ++i) CycleVisColors(state, 10, 10, source, working);
  EXPECT_EQ(state.saturation, -255);  // faded to grey at the middle of the quarter
  EXPECT_EQ(working.colors[5] & 0xFF, (working.colors[5] >> 8) & 0xFF);
}

TEST(VisDraw, OscilloscopeStyles) {
  const VisColorBlock colors = Palette();
  // Under two pixels of height there is no centre line to draw around.
  for (int32_t height : {0, 1}) {
    Canvas canvas(20, 2);
    const auto tone = Tone(2, 100);
    DrawOscilloscope(canvas.Image(), height, tone.data(), 0, colors);
    for (uint8_t b : canvas.bytes) ASSERT_EQ(b, 0);
  }

  // A constant signal: every column at one row, in the colour of its distance from the centre.
  std::vector<int8_t> flat(kVisBuiltinBytes, 64);
  struct Case {
    int32_t style;
    int32_t firstRow, lastRow;  // rows drawn in a column past the first
  } cases[] = {{0, 30, 30}, {1, 30, 30}, {2, 20, 30}};
  for (const Case& c : cases) {
    Canvas canvas(40, 40);
    DrawOscilloscope(canvas.Image(), 40, flat.data(), c.style, colors);
    const uint32_t colour = colors.colors[18 + (10 * 4) / 20];  // y = 20 + 10
    for (int32_t y = 0; y < 40; ++y) {
      const bool drawn = y >= c.firstRow && y <= c.lastRow;
      EXPECT_EQ(canvas.At(5, y), drawn ? colour : 0u) << "style " << c.style << " row " << y;
    }
    // The line style joins from row 0 in the first column only when a later one jumps.
    EXPECT_EQ(canvas.At(0, 0), 0u);
  }

  // A line scope fills the gap between neighbouring columns that jump.
  std::vector<int8_t> step(kVisBuiltinBytes, -100);
  for (int32_t f = kVisFrames / 2; f < kVisFrames; ++f) step[2 * f] = step[2 * f + 1] = 100;
  Canvas line(40, 40);
  DrawOscilloscope(line.Image(), 40, step.data(), 1, colors);
  int32_t drawn = 0;
  for (int32_t y = 0; y < 40; ++y) drawn += line.At(20, y) != 0 ? 1 : 0;
  EXPECT_GT(drawn, 25);

  // 300 columns share 256 slots: column 0 shows column 1's value.
  std::vector<int8_t> ramp(kVisBuiltinBytes, 0);
  ramp[2 * 1] = ramp[2 * 1 + 1] = 120;  // frame 1 is column 1's (1 * 576 / 300)
  Canvas wide(300, 40);
  DrawOscilloscope(wide.Image(), 40, ramp.data(), 0, colors);
  EXPECT_NE(wide.At(0, 20 + 18), 0u);
  EXPECT_EQ(wide.At(0, 20), 0u);
  EXPECT_NE(wide.At(1, 20 + 18), 0u);
}

TEST(VisDraw, AnalyserBandsAndFallOff) {
  VisAnalyser analyser;
  analyser.Prepare();
  EXPECT_EQ((std::vector<int32_t>(analyser.edges + 1, analyser.edges + 15)),
            (std::vector<int32_t>{243, 344, 486, 688, 973, 1376, 1947, 2754, 3895, 5510, 7793, 11022, 15589, 22050}));
  const int32_t bars[10][2] = {{2, 3},   {4, 6},   {7, 10},  {11, 16},  {17, 24},
                               {25, 35}, {36, 52}, {53, 74}, {75, 107}, {108, 152}};
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(analyser.bands[j + 3].lo, bars[j][0]) << "bar " << j;
    EXPECT_EQ(analyser.bands[j + 3].hi - 1, bars[j][1]) << "bar " << j;
  }

  // At 10 frames a second a full bar without signal falls 170 a frame and is gone in four frames; its
  // peak mark waits six frames, then falls faster each frame.
  const VisColorBlock colors = Palette();
  const std::vector<int8_t> silence(kVisBuiltinBytes, 0);
  Canvas canvas(100, 50);
  analyser.level[5] = analyser.peak[5] = 512;
  const int32_t levels[] = {342, 172, 2, 0, 0, 0, 0, 0};
  const int32_t peaks[] = {512, 512, 512, 512, 512, 512, 484, 428};
  for (int frame = 0; frame < 8; ++frame) {
    analyser.Draw(canvas.Image(), kVisBuiltinBytes, silence.data(), 10, 0, colors);
    EXPECT_EQ(analyser.level[5], levels[frame]) << frame;
    EXPECT_EQ(analyser.peak[5], peaks[frame]) << frame;
  }
  // The peak mark of bar 2 (band 5) sits at its row, across the bar's columns but its gap column.
  const int32_t row = 50 - (49 * 428) / 512 - 1;
  EXPECT_EQ(canvas.At(20, row), colors.colors[23]);
  EXPECT_EQ(canvas.At(28, row), colors.colors[23]);
  EXPECT_EQ(canvas.At(29, row), 0u);

  // A loud tone in bar 5 (bins 25-35) fills it to the top in the gradient; narrow areas draw no bars.
  struct Case {
    int32_t width, style;
  } cases[] = {{100, 0}, {100, 1}, {100, 2}, {9, 0}};
  const auto tone = Tone(60, 120);  // 30 cycles over the 256 points of a 1,152-byte frame
  for (const Case& c : cases) {
    VisAnalyser fresh;
    Canvas area(c.width, 50);
    fresh.Draw(area.Image(), kVisBuiltinBytes, tone.data(), 10, c.style, colors);
    if (c.width < 10) {
      for (uint8_t b : area.bytes) ASSERT_EQ(b, 0);
      continue;
    }
    const int32_t top = 50 - (49 * fresh.level[8]) / 512;
    ASSERT_EQ(fresh.level[8], 512);
    for (int32_t y = top; y < 50; ++y) {
      const int32_t c14 = c.style == 0 ? y * 14 / 50 : c.style == 1 ? (y - top) * 14 / 50 : top * 14 / 50;
      EXPECT_EQ(area.At(50, y), colors.colors[3 + c14]) << "style " << c.style << " row " << y;
    }
    EXPECT_EQ(area.At(59, 45), 0u);  // the gap column
  }
}

TEST(VisDraw, BackgroundDotsAndRestore) {
  const VisColorBlock colors = Palette();
  Canvas canvas(4, 3);
  FillVisDots(canvas.Image(), colors);
  EXPECT_EQ(canvas.At(0, 0), colors.colors[0]);
  EXPECT_EQ(canvas.At(1, 1), colors.colors[0]);
  EXPECT_EQ(canvas.At(0, 1), colors.colors[1]);
  EXPECT_EQ(canvas.At(2, 1), colors.colors[1]);
  EXPECT_EQ(canvas.At(0, 3), 0u);  // the kept half is untouched
  canvas.bytes[static_cast<std::size_t>(4 * 3 * 4)] = 0x55;  // row 4 of the lower half
  RestoreVisBackground(canvas.Image());
  EXPECT_EQ(canvas.bytes[static_cast<std::size_t>(4 * 3 * 1)], 0x55);
  EXPECT_EQ(canvas.At(0, 0), 0u);
}

}  // namespace
}  // namespace orv::vis::app_vis_vis_draw_test
