// A visualization plug-in in the real orvanto window: chosen and switched on, it draws in the skin's large
// area while a file plays, a tap there takes it to full screen, where it keeps drawing, and a tap on the
// full screen ends it.
#include <chrono>
#include <filesystem>
#include <thread>

#include "vis_plugin_harness.h"
#include "support/program_folder.h"
#include "test_paths.h"

namespace xvfb_player::xvfb_vis_plugin_xvfb_test {
namespace {

using VisPluginXvfb = VisPluginHarness;

TEST_F(VisPluginXvfb, ThePlugInDrawsInTheLargeAreaATapOnTheListTakesItFullScreenAndATapThereBack) {
  TestDir program;
  ASSERT_TRUE(MakeProgramFolder(program.path(), {"orvanto"}, {ORVANTO_APP_VIS_PLUGINS "/vis_paint.so"}));
  ASSERT_EQ(RunTool(home_, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' PluginFile sz:vis_paint.so").status, 0);
  // The plug-in on, in the large area first; without a built-in mode beside it (visFlags' default less
  // 0x10) the next step takes it full screen, over the whole window (visForceFullscreen as it comes).
  ASSERT_EQ(RunTool(home_, "settings visMode=16 visFullscreen=0 visFlags=4142").status, 0);
  const ui::RECT list = ControlRect(u"PLAYLISTLIST");
  const ui::RECT play = ControlRect(u"PLAY");
  const ui::RECT time = ControlRect(u"TRACKVIEW");
  ASSERT_GT(list.bottom - list.top, 10);
  ASSERT_NO_FATAL_FAILURE(StartPlayer({}, program / "orvanto"));
  ASSERT_NO_FATAL_FAILURE(Play());
  EXPECT_TRUE(Moves(list)) << "the plug-in does not draw in the large area";

  // A tap on the list's area, which the plug-in holds, steps the mode: the plug-in is bound again over
  // the whole window. A tap that a loaded machine delivered before the window took it changed nothing,
  // so it is sent again.
  const std::string button = Pixels(server_.display(), xwindow_, play);
  auto covered = [&] {
    const std::string now = Pixels(server_.display(), SdlWindow(server_), play);
    return !now.empty() && now != button;
  };
  EXPECT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool(Click(xwindow_, list)); }, covered))
      << "the plug-in did not go full screen";
  // It keeps drawing there, not just its first frame.
  EXPECT_TRUE(Moves(play)) << "the plug-in does not draw full screen";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(Moves(play)) << "the plug-in stopped drawing full screen";

  // A tap in full screen gives the window back: the skin shows its button and its running time again.
  // The tap lands where the title is, which does nothing should a repeated tap reach the skin.
  const ui::RECT title = ControlRect(u"SONGTITLE");
  auto uncovered = [&] { return Pixels(server_.display(), SdlWindow(server_), play) == button; };
  EXPECT_TRUE(RetryUntil(3, 3000, [&] { server_.Xdotool(Click(SdlWindow(server_), title)); }, uncovered))
      << "full screen did not end";
  EXPECT_TRUE(Moves(time)) << "the time does not run after full screen";
  ClosePlayer(SdlWindow(server_));
}

// Another program picks the plug-in while a file plays: the area shows it at once, without a restart.
TEST_F(VisPluginXvfb, APlugInChosenByAnotherProgramDrawsAtOnce) {
  TestDir program;
  ASSERT_TRUE(MakeProgramFolder(program.path(), {"orvanto"}, {ORVANTO_APP_VIS_PLUGINS "/vis_paint.so"}));
  // The plug-in mode on; the chosen library (vis_suite.so by default) is not in this program folder, so
  // the list keeps its area.
  ASSERT_EQ(RunTool(home_, "settings visMode=16 visFullscreen=0 visFlags=4142").status, 0);
  const ui::RECT list = ControlRect(u"PLAYLISTLIST");
  ASSERT_GT(list.bottom - list.top, 10);
  ASSERT_NO_FATAL_FAILURE(StartPlayer({}, program / "orvanto"));
  ASSERT_NO_FATAL_FAILURE(Play());
  EXPECT_FALSE(Moves(list)) << "something draws in the large area before a plug-in is chosen";

  const std::u16string file = u"vis_paint.so";
  ui::COPYDATASTRUCT request{orv::COPYDATA_SET_VIS_PLUGIN, static_cast<uint32_t>((file.size() + 1) * 2),
                             const_cast<char16_t*>(file.c_str())};
  uintptr_t result = 0;
  ASSERT_TRUE(ui::SendMessageTimeout(window_, ui::WM_COPYDATA, 0, reinterpret_cast<ui::LPARAM>(&request),
                                     ui::SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(result, 1u);
  EXPECT_TRUE(Moves(list)) << "the chosen plug-in does not draw";
  ClosePlayer();
}

}  // namespace
}  // namespace xvfb_player::xvfb_vis_plugin_xvfb_test
