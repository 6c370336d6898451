// The classic visualizations drawing into a picture of their own with the host's colours.
#include <gtest/gtest.h>

#include "vis_fixture.h"
#include "vis_suite/classic_vis.h"
#include "vis_suite/library.h"

namespace vis_suite_classic_test {

namespace {

using vistest::Canvas;
namespace gdi = plat::gdi;

constexpr gdi::COLORREF kWhite = gdi::RGB(255, 255, 255);

// Renders `frames` frames of module 6 + `index` over a w x h canvas; the canvas.
std::unique_ptr<Canvas> Draw(int index, int w, int h, int channels, int amplitude, int frames = 1) {
  auto canvas = std::make_unique<Canvas>(w, h);
  orv::VisModule* m = vis_suite::GetVisModule(6 + index);
  static orv::VisColorBlock colors = vistest::TestColors();
  vistest::Bind(m, *canvas, {0, 0, w, h}, &colors, channels);
  vistest::FillSignal(m, amplitude);
  EXPECT_EQ(m->init(m), 0);
  for (int f = 0; f < frames; ++f) EXPECT_EQ(m->render(m), 0);
  m->quit(m);
  return canvas;
}

TEST(ClassicVis, EveryModuleDrawsItsLineOrPrintAndReadsAtMostTwoChannels) {
  for (int index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    const auto stereo = Draw(index, 64, 48, 2, 60, 3);
    EXPECT_LT(stereo->Count(gdi::RGB(0, 0, 0)), 64 * 48);
    // Six channels announced, two held: the same picture as two.
    EXPECT_EQ(Draw(index, 64, 48, 6, 60, 3)->Pixels(), stereo->Pixels());
    // No channels: the background alone.
    const auto none = Draw(index, 64, 48, 0, 60, 3);
    EXPECT_EQ(none->Count(gdi::RGB(0, 0, 0)), 64 * 48);
  }
}

TEST(ClassicVis, VuLevelsOfAConstantAndAnAlternatingWaveform) {
  std::int8_t samples[576];
  const struct {
    int a, b, level;
  } cases[] = {{0x40, 0x40, 0}, {0x00, 0xFF, 127}, {0x00, 0x01, 1}, {0x00, 0x80, 127}};
  for (const auto& c : cases) {
    for (int i = 0; i < 576; ++i) samples[i] = static_cast<std::int8_t>(i % 2 ? c.b : c.a);
    EXPECT_EQ(vis_suite::VuLevel(samples), c.level) << c.a << "/" << c.b;
  }
  // Through the module: level 127 fills the meter column in colour word 1 (17 - 16), level 0 leaves it
  // background.
  Canvas canvas(64, 32);
  orv::VisModule* m = vis_suite::GetVisModule(8);
  orv::VisColorBlock colors = vistest::TestColors();
  vistest::Bind(m, canvas, {0, 0, 64, 32}, &colors, 1);
  for (int i = 0; i < 576; ++i) m->waveformData[0][i] = static_cast<std::int8_t>(i % 2 ? 0xFF : 0x00);
  ASSERT_EQ(m->init(m), 0);
  m->render(m);
  EXPECT_EQ(canvas.At(1, 0), colors.colors[1]);
  EXPECT_EQ(canvas.At(3, 31), colors.colors[1]);
  for (int i = 0; i < 576; ++i) m->waveformData[0][i] = 0x40;
  m->render(m);
  EXPECT_EQ(canvas.At(1, 31), colors.colors[0]);
  m->quit(m);
}

TEST(ClassicVis, NarrowRectanglesKeepTheirPrintAndCurve) {
  // Narrower than 16 pixels: no meter column, the spectral print takes the whole width.
  const auto vu = Draw(2, 10, 20, 2, 60, 2);
  EXPECT_NE(vu->At(0, 19), gdi::RGB(0, 0, 0));
  // Two pixels across: Oscillozoom's box is empty, the curve is still drawn.
  const auto zoom = Draw(3, 2, 20, 1, 60, 2);
  EXPECT_GT(zoom->Count(kWhite), 0);
  // Nothing to draw on: no picture, no fault.
  for (int index = 0; index < 5; ++index) Draw(index, 0, 0, 2, 60, 2);
}

TEST(ClassicVis, BufferedModulesClearOnTheFirstFrameAndBuildOnLaterOnes) {
  Canvas canvas(48, 32);
  gdi::HBRUSH red = gdi::CreateSolidBrush(gdi::RGB(200, 0, 0));
  const plat::ui::RECT all{0, 0, 48, 32};
  gdi::FillRect(canvas.dc(), &all, red);
  gdi::DeleteObject(red);
  orv::VisModule* m = vis_suite::GetVisModule(10);
  orv::VisColorBlock colors = vistest::TestColors();
  vistest::Bind(m, canvas, {0, 0, 48, 32}, &colors, 2);
  vistest::FillSignal(m, 60);
  ASSERT_EQ(m->init(m), 0);
  m->render(m);
  EXPECT_EQ(canvas.Count(gdi::RGB(200, 0, 0)), 0);
  const gdi::COLORREF newest = canvas.At(47, 31);
  m->render(m);
  EXPECT_EQ(canvas.At(46, 31), newest);  // the print moved one pixel left
  m->quit(m);
}

}  // namespace

}  // namespace vis_suite_classic_test
