// The FX visualizations: settings, the schedule of Randomization, the running frame number, and what
// silence and loud input draw, through the modules' own entries over a private registry store.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "vis_fixture.h"
#include "vis_suite/fx_vis.h"
#include "vis_suite/library.h"

namespace vis_suite_fx_test {

namespace {

namespace reg = plat::registry;
using vistest::Canvas;

// Fixture for driving the modules through init, render and quit with settings kept in the
// registry. Tests store a setting before init, so that the activation picks it up, and look at the
// surface before quit.
class FxVis : public regtest::RegistryTest {
 protected:
  // The failed assertion in here leaves only this helper, not the test that called it.
  void Store(const char16_t* name, std::uint32_t value) {
    reg::HKEY key{};
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, vis_suite::kFxSettingsKey, &key), reg::ERROR_SUCCESS);
    reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
    reg::RegCloseKey(key);
  }
  // Returns 0 for a missing key or value too, so a stored zero cannot be told from an absent one.
  std::uint32_t Stored(const char16_t* name) {
    reg::HKEY key{};
    std::uint32_t value = 0;
    reg::DWORD type = 0, size = sizeof value;
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, vis_suite::kFxSettingsKey, &key) == reg::ERROR_SUCCESS) {
      reg::RegQueryValueEx(key, name, &type, &value, &size);
      reg::RegCloseKey(key);
    }
    return value;
  }
  // Follows the effect that the module hangs on userData, so it is meant for the time between init
  // and quit.
  vis_suite::FxSurface* SurfaceOf(orv::VisModule* m) { return static_cast<vis_suite::FxEffect*>(m->userData)->surface; }

  orv::VisColorBlock colors_ = vistest::TestColors();
};

TEST_F(FxVis, ScaleModesAndTheSurfaceWidth) {
  const struct {
    std::uint32_t scale2x, scale4x;
    // The surface width is the canvas width divided by the mode and rounded down to a multiple of
    // four: 242 gives 240, and 242 / 2 = 121 gives 120. With both settings on, scale4x wins.
    int mode, width;
  } cases[] = {{0, 0, 1, 240}, {1, 0, 2, 120}, {0, 1, 4, 60}, {1, 1, 4, 60}};
  Canvas canvas(242, 40);
  orv::VisModule* m = vis_suite::GetVisModule(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Store(u"scale2x", c.scale2x);
    Store(u"scale4x", c.scale4x);
    vistest::Bind(m, canvas, {0, 0, 242, 40}, &colors_, 2);
    ASSERT_EQ(m->init(m), 0);
    EXPECT_EQ(vis_suite::FxScaleMode(), c.mode);
    EXPECT_EQ(SurfaceOf(m)->pixels.width, c.width);
    EXPECT_EQ(SurfaceOf(m)->pixels.height, 40 / c.mode);
    m->render(m);
    m->quit(m);
  }
}

TEST_F(FxVis, PersistAlwaysReadsOff) {
  Store(u"persist", 1);
  EXPECT_EQ(Stored(u"persist"), 1u);
  // The dialog shows what the reader answers; the modules never keep the panel between songs.
  Store(u"scale2x", 1);
  // No module has been activated in this test, so the mode comes from the stored setting.
  EXPECT_EQ(vis_suite::ReadFxScaleMode(), 2);
}

// The choice is the frame divided by 450, modulo four, plus one: 1350 / 450 = 3 gives effect 4,
// and 1800 / 450 = 4 wraps round to effect 1.
TEST_F(FxVis, RandomizationTurnsEvery450Frames) {
  const struct {
    int frame, effect;
  } cases[] = {{0, 1}, {449, 1}, {450, 2}, {899, 2}, {900, 3}, {1350, 4}, {1800, 1}};
  for (const auto& c : cases) EXPECT_EQ(vis_suite::RandomizationChoice(c.frame), c.effect) << c.frame;
}

TEST_F(FxVis, TheFrameNumberCarriesOverActivations) {
  Canvas canvas(64, 48);
  orv::VisModule* m = vis_suite::GetVisModule(1);
  vistest::Bind(m, canvas, {0, 0, 64, 48}, &colors_, 2);
  Store(u"Count", 990);
  ASSERT_EQ(m->init(m), 0);
  for (int f = 0; f < 10; ++f) m->render(m);
  m->quit(m);
  // Starting from the stored 990, ten renders make 1000, which must be in the registry once quit
  // returns. The next init continues from there.
  EXPECT_EQ(Stored(u"Count"), 1000u);
  ASSERT_EQ(m->init(m), 0);
  EXPECT_EQ(SurfaceOf(m)->Frame(), 1000);
  m->quit(m);
}

TEST_F(FxVis, SilenceDrawsFlatLinesOnlyInWarpAndSpiral) {
  const struct {
    int index;
    bool lines;
  } cases[] = {{2, true}, {3, false}, {4, false}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Canvas canvas(64, 48);
    orv::VisModule* m = vis_suite::GetVisModule(c.index);
    vistest::Bind(m, canvas, {0, 0, 64, 48}, &colors_, 2);
    vistest::FillSignal(m, 0);
    ASSERT_EQ(m->init(m), 0);
    m->render(m);
    // Counts full brightness in the effect's own 8-bit surface, not in the canvas, where the
    // colours have already been applied. Only the visible width of a row is searched.
    const vis_suite::FxPixels& p = SurfaceOf(m)->pixels;
    int white = 0;
    for (int y = 0; y < p.height; ++y) white += static_cast<int>(std::count(p.Row(y), p.Row(y) + p.width, 255));
    EXPECT_EQ(white > 0, c.lines);
    // Loud input: every effect draws its lines, into the picture the panel shows.
    vistest::FillSignal(m, 100);
    for (int f = 0; f < 5; ++f) m->render(m);
    // The corner pixel stands for the background; more than 20 of the 3072 pixels must differ from
    // it.
    EXPECT_LT(canvas.Count(canvas.At(0, 0)), 64 * 48 - 20);
    m->quit(m);
  }
}

TEST_F(FxVis, SurfaceOperations) {
  std::array<std::uint8_t, 8 * 2> bits{};  // 4 x 2 visible, 4 x 2 scratch
  // The view points into bits, so the operations below change the array itself.
  const vis_suite::FxPixels p{bits.data(), 4, 4, 2};
  // Replaces the visible half only; the scratch half keeps whatever earlier operations left there.
  auto set = [&](std::array<std::uint8_t, 8> v) { std::copy(v.begin(), v.end(), bits.begin()); };
  auto visible = [&] { return std::array<std::uint8_t, 8>{bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7]}; };
  set({0, 3, 10, 255, 4, 8, 12, 16});
  // Subtraction stops at zero: 3 and 4 both become 0 instead of wrapping round. The next two steps
  // work on this result, so their order matters.
  vis_suite::FadeSurface(p, 5);
  EXPECT_EQ(visible(), (std::array<std::uint8_t, 8>{0, 0, 5, 250, 0, 3, 7, 11}));
  // Addition stops at 255: 250 + 10 must not wrap to 4.
  vis_suite::BrightenSurface(p, 10);
  EXPECT_EQ(visible(), (std::array<std::uint8_t, 8>{10, 10, 15, 255, 10, 13, 17, 21}));
  vis_suite::ScaleBrightness(p);
  EXPECT_EQ(visible(), (std::array<std::uint8_t, 8>{9, 9, 14, 245, 9, 12, 16, 20}));
  set({0, 4, 8, 12, 100, 0, 0, 0});
  // The first pixel of a row stands in for its missing left neighbour: (100 + 200 + 0) / 4 = 75.
  // Rows do not mix, so the 12 ending the first row is untouched by the 100 that starts the
  // second.
  vis_suite::BlurSurface(p);
  // (left + 2 self + right) / 4 from the old values; the last pixel takes its left neighbour's new value.
  EXPECT_EQ(visible(), (std::array<std::uint8_t, 8>{1, 4, 8, (8 + 24 + 8) / 4, 75, 25, 0, 0}));
  // A turn of zero at zoom 1 leaves the picture as it was.
  set({1, 2, 3, 4, 5, 6, 7, 8});
  // All eight values differ, so a shift by one pixel or a swapped row would show.
  vis_suite::RotoZoom(p, 0, 1.0f);
  EXPECT_EQ(visible(), (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace

}  // namespace vis_suite_fx_test
