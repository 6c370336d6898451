// The panel's sample ring, display tick and built-in drawing through the real main window and core.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/vis/vis_panel.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "skin/skin_packages.h"
#include "platform/gdi_test_support.h"
#include "platform/sync/thread.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "app/main_window_fixture.h"
#include "test_paths.h"

namespace app_vis_vis_frame_test {

namespace {

using namespace app_test;
namespace vis = orv::vis;

constexpr ui::RECT kSmall{20, 100, 120, 140};

orv::VisColorBlock Palette() {
  orv::VisColorBlock block;
  for (uint32_t i = 0; i < 24; ++i) block.colors[i] = (10 * i + 5) | (3 * i + 1) << 8 | (250 - 7 * i) << 16;
  return block;
}

// 576 frames of 16-bit stereo: a loud low tone on the left, a quieter higher one on the right.
std::vector<int16_t> TwoTones() {
  std::vector<int16_t> pcm(576 * 2);
  for (int f = 0; f < 576; ++f) {
    pcm[2 * f] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 9 * f / 576.0));
    pcm[2 * f + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 61 * f / 576.0));
  }
  return pcm;
}

class VisFrame : public AppMainWindow {
 protected:
  orv::PlayerCore& Core() { return *orv::GetPlayerCore(); }
  // A panel over the real core with the settings given, laid out at kSmall.
  std::unique_ptr<vis::VisPanel> MakePanel(int32_t visMode, int32_t visSpeed = 10) {
    orv::Settings& s = Core().settings();
    s.visMode = visMode;
    s.visSpeed = visSpeed;
    auto panel = std::make_unique<vis::VisPanel>();
    panel->AttachCore(&Core());
    panel->SetSmallRect(kSmall);
    panel->SetVisColors(Palette());
    return panel;
  }
  void Settle() {
    int rounds = 0;
    Pump([&] { return ++rounds > 10; });
  }
  // The small area's pixels on the screen.
  std::vector<uint32_t> SmallArea() {
    const plat::gdi::RgbImage screen = ui::ScreenImage();
    std::vector<uint32_t> out;
    for (int y = kSmall.top; y < kSmall.bottom; ++y)
      for (int x = kSmall.left; x < kSmall.right; ++x) {
        const uint8_t* p = &screen.rgb[static_cast<size_t>((y * screen.width + x) * 3)];
        out.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      }
    return out;
  }
};

TEST_F(VisFrame, OpenSizesTheRingAndStartsTheTickAtTheFrameInterval) {
  struct Case {
    int32_t visSpeed;
    ui::RECT small;
    int32_t latencyMs;
    int32_t blocks;
    uint32_t intervalMs;  // what the main window's tick runs at afterwards (1000: not started)
  } cases[] = {
      {10, kSmall, 5000, 101, 100},
      {0, kSmall, 5000, 101, 100},  // a stored speed of 0 counts as 10, not as a division by zero
      {-4, kSmall, 5000, 101, 100},
      {30, kSmall, 2000, 121, 33},
      {10, {20, 100, 20, 140}, 5000, 0, 1000},  // an empty small area: no background, no ring, no tick
  };
  for (const Case& c : cases) {
    orv::App().tickIntervalMs = 1000;
    auto panel = MakePanel(vis::VIS_MODE_SPECTRUM, c.visSpeed);
    panel->SetSmallRect(c.small);
    panel->Open(c.latencyMs, 44100);
    Settle();
    EXPECT_EQ(panel->BlockCount(), c.blocks) << c.visSpeed;
    EXPECT_EQ(orv::App().tickIntervalMs.load(), c.intervalMs) << c.visSpeed;
  }
}

TEST_F(VisFrame, TheTickDrawsTheDueBlockThenTheIdlePatternInEachMode) {
  const std::vector<int16_t> tones = TwoTones();
  struct Case {
    int32_t mode;
    const char* golden;  // the due block's frame, then the idle pattern's
    const char* idle;
  } cases[] = {
      {vis::VIS_MODE_SPECTRUM, "vis-analyser-240x320.png", "vis-analyser-idle-240x320.png"},
      {vis::VIS_MODE_OSCILLOSCOPE, "vis-oscilloscope-240x320.png", "vis-oscilloscope-idle-240x320.png"},
  };
  for (const Case& c : cases) {
    auto panel = MakePanel(c.mode);
    panel->Open(5000, 44100);
    Settle();
    const std::vector<uint32_t> before = SmallArea();
    // Stopped, the output position is 0: a block stamped just before it is due.
    panel->AddSamples(tones.data(), static_cast<int32_t>(tones.size() * 2), 2, 16, -50);
    panel->RenderFrame(0);
    EXPECT_NE(SmallArea(), before) << c.golden;
    gdi_test::ExpectMatchesGolden(ui::ScreenImage(), std::string(ORVANTO_FIXTURES "/app/") + c.golden, 0);

    // About a second without a due block keeps the last frame; then the idle pattern moves each tick.
    const std::vector<uint32_t> shown = SmallArea();
    for (int tick = 0; tick < 10; ++tick) panel->RenderFrame(0);
    EXPECT_EQ(SmallArea(), shown) << c.golden;
    panel->RenderFrame(0);
    const std::vector<uint32_t> idle = SmallArea();
    EXPECT_NE(idle, shown) << c.idle;
    gdi_test::ExpectMatchesGolden(ui::ScreenImage(), std::string(ORVANTO_FIXTURES "/app/") + c.idle, 0);
    panel->RenderFrame(0);
    EXPECT_NE(SmallArea(), idle) << c.idle;
  }
}

TEST_F(VisFrame, BadDecoderFormatsStoreNothingAndNeverHang) {
  const std::vector<int16_t> tones = TwoTones();
  std::vector<uint8_t> big(1 << 16, 0x40);
  struct Case {
    int32_t rate, bytes, channels, bits;
  } cases[] = {{44100, 4608, 0, 16}, {44100, 4608, 2, 0}, {44100, 4608, 6, 16}, {44100, 4608, 2, 32},
               {0, 1 << 16, 2, 16},  {1, 1 << 16, 1, 8},  {44100, -1, 2, 16},  {44100, 0, 2, 16}};
  for (const Case& c : cases) {
    auto panel = MakePanel(vis::VIS_MODE_OSCILLOSCOPE);
    panel->Open(5000, c.rate);
    Settle();
    panel->AddSamples(big.data(), c.bytes, c.channels, c.bits, -50);
    const std::vector<uint32_t> before = SmallArea();
    panel->RenderFrame(0);
    // A rate of 1 is odd but sound: a block is stored and drawn; the rest store nothing.
    EXPECT_EQ(SmallArea() != before, c.rate == 1) << c.rate << " " << c.channels << "x" << c.bits;
  }
}

}  // namespace

namespace {

// The decode thread adds samples while the display tick renders and the user-interface thread steps the
// modes, suspends the panel and loads the skin again; every thread is joined and nothing leaks.
TEST_F(VisFrame, DecoderTickAndUserInterfaceRunTogether) {
  auto* panel = dynamic_cast<vis::VisPanel*>(Core().GetVisPanel());
  ASSERT_NE(panel, nullptr) << "the program gives the core the real panel";
  Core().settings().visFlags = 0x3F;
  panel->SetSmallRect(kSmall);
  panel->SetVisColors(Palette());
  panel->Open(2000, 44100);
  Settle();
  ASSERT_GT(panel->BlockCount(), 0);

  const std::vector<int16_t> tones = TwoTones();
  std::atomic<bool> stop{false};
  std::atomic<int> ticks{0}, adds{0};
  plat::sync::Thread decoder, tick;
  ASSERT_TRUE(decoder.Start([&](plat::sync::StopToken) -> uint32_t {
    for (int i = 0; !stop.load(); ++i) {
      // Stamps that run back, as after seeks, keep every block stored and due.
      panel->AddSamples(tones.data(), static_cast<int32_t>(tones.size() * 2), 2, 16, -(i % 997) * 7 - 1);
      panel->AddSamples(tones.data(), 1000, 1, 8, -i);  // short input collects in the spare block
      ++adds;
    }
    return 0;
  }));
  ASSERT_TRUE(tick.Start([&](plat::sync::StopToken) -> uint32_t {
    for (int i = 0; !stop.load(); ++i) {
      panel->RenderFrame(i % 5 == 0 ? 1 : 0);
      ++ticks;
    }
    return 0;
  }));
  for (int round = 0; round < 60; ++round) {
    panel->CycleMode(0);
    if (round % 10 == 3) {
      panel->Suspend(1);
      panel->Suspend(0);
    }
    if (round % 20 == 7) orv::LoadCurrentSkin(false);
    if (round % 15 == 5) panel->ClearSamples();
    int rounds = 0;
    Pump([&] { return ++rounds > 3; });
  }
  stop = true;
  decoder.Join();
  tick.Join();
  EXPECT_GT(ticks.load(), 0);
  EXPECT_GT(adds.load(), 0);
  panel->Close();
}

}  // namespace

}  // namespace app_vis_vis_frame_test
