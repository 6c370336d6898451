// A visualization plug-in in the real orvanto window: chosen and switched on, it draws in the skin's large
// area while a file plays, and a tap there takes it to full screen.
#include <filesystem>

#include "player_harness.h"
#include "support/program_folder.h"

namespace xvfb_player {
namespace {

class VisPluginXvfb : public PlayerXvfbHarness {
 protected:
  // Whether the area's pixels differ between any two looks a tick or two apart.
  bool Moves(const ui::RECT& area) {
    const std::string first = Pixels(server_.display(), xwindow_, area);
    return WaitFor([&] { return Pixels(server_.display(), xwindow_, area) != first; }, 3000);
  }
  void Play() {
    EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", kFixture}, PlayerEnv()).Wait(20000), 0);
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) >= 1; }));
    server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, ControlRect(u"PLAY")));
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
  }
};

TEST_F(VisPluginXvfb, ThePlugInDrawsInTheLargeAreaAndATapTakesItFullScreen) {
  TestDir program;
  ASSERT_TRUE(MakeProgramFolder(program.path(), {"orvanto"}, {ORVANTO_APP_VIS_PLUGINS "/vis_paint.so"}));
  ASSERT_EQ(RunTool(home_, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' PluginFile sz:vis_paint.so").status, 0);
  // The plug-in on, in the large area first (visFlags' default lets it go full screen next).
  ASSERT_EQ(RunTool(home_, "settings visMode=16 visFullscreen=0").status, 0);
  const ui::RECT list = ControlRect(u"PLAYLISTLIST");
  const ui::RECT play = ControlRect(u"PLAY");
  ASSERT_GT(list.bottom - list.top, 10);
  ASSERT_NO_FATAL_FAILURE(StartPlayer({}, program / "orvanto"));
  ASSERT_NO_FATAL_FAILURE(Play());
  EXPECT_TRUE(Moves(list)) << "the plug-in does not draw in the large area";
  EXPECT_FALSE(Moves(play)) << "the plug-in draws outside the large area";

  // A tap on the area: the plug-in is bound again over the whole window.
  server_.Xdotool(Click(xwindow_, list));
  EXPECT_TRUE(Moves(play)) << "the plug-in did not go full screen";
  ClosePlayer();
}

}  // namespace
}  // namespace xvfb_player
