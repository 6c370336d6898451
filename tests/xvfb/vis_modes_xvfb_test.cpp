// The visualization's small area in the real orvanto window: it moves while a file plays, a tap steps the
// modes the settings allow, and the chosen mode is there again after a restart.
#include "xvfb/player_harness.h"

namespace xvfb_vis_modes_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;

class VisModesXvfb : public PlayerXvfbHarness {
 protected:
  // The settings as the tool reads them from the data folder, one NAME=VALUE a line.
  std::string Setting(const std::string& name) {
    const std::string all = RunTool(home_, "settings").out;
    const size_t at = all.find("\n" + name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 2;
    return all.substr(start, all.find('\n', start) - start);
  }
  // Whether the area's pixels differ between any two of a few looks a tick or two apart.
  bool Moves(unsigned long xwindow, const ui::RECT& area) {
    const std::string first = Pixels(server_.display(), xwindow, area);
    return WaitFor([&] { return Pixels(server_.display(), xwindow, area) != first; }, 3000);
  }
  // Plays the fixture from a stopped player in its window.
  void Play(ui::HWND window, unsigned long xwindow) {
    EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", kFixture}, PlayerEnv()).Wait(20000), 0);
    ASSERT_TRUE(WaitFor([&] { return Ask(window, kRemoteEntries) >= 1; }));
    server_.Xdotool("windowfocus --sync " + std::to_string(xwindow) + " " + Click(xwindow, ControlRect(u"PLAY")));
    ASSERT_TRUE(WaitFor([&] { return Ask(window, kRemoteIsPlaying) == 1; })) << Err();
  }
};

TEST_F(VisModesXvfb, TheSmallAreaMovesWhilePlayingTapsStepTheModesAndTheModeSurvivesARestart) {
  const ui::RECT area = ControlRect(u"VISSMALL");
  ASSERT_GT(area.right - area.left, 10);
  // Oscilloscope, spectrum and album art allowed; the stepping starts at the spectrum.
  ASSERT_EQ(RunTool(home_, "settings visFlags=4159 visMode=2").status, 0);
  // No plug-in to step to: the chosen library is not beside the program.
  ASSERT_EQ(RunTool(home_, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' PluginFile sz:vis_none.so").status, 0);
  {
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    Play(window_, xwindow_);
    EXPECT_TRUE(Moves(xwindow_, area)) << "the spectrum did not move";

    // Spectrum -> album art: without an artwork source the area holds still.
    server_.Xdotool(Click(xwindow_, area));
    EXPECT_TRUE(WaitFor([&] {
      const std::string a = Pixels(server_.display(), xwindow_, area);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return a == Pixels(server_.display(), xwindow_, area);
    })) << "the album-art mode kept moving";

    // Album art -> off (the plug-in that would come next is not there) -> oscilloscope: moving again.
    server_.Xdotool(Click(xwindow_, area));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_.Xdotool(Click(xwindow_, area));
    EXPECT_TRUE(Moves(xwindow_, area)) << "the oscilloscope did not move";
    ClosePlayer();
  }
  EXPECT_EQ(Setting("visMode"), "1");

  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  Play(window_, xwindow_);
  EXPECT_TRUE(Moves(xwindow_, area)) << "the oscilloscope did not come back";
  ClosePlayer();
  EXPECT_EQ(Setting("visMode"), "1");
}

}  // namespace

}  // namespace xvfb_vis_modes_xvfb_test
