// The visualization library in the real orvanto window: a feedback effect (Warp) and a classic
// visualization (Spectrum) of vis_suite.so draw in the skin's large area while a file plays.
#include <filesystem>
#include <string>

#include "vis_plugin_harness.h"
#include "support/program_folder.h"
#include "test_paths.h"

namespace xvfb_player::xvfb_vis_suite_xvfb_test {
namespace {

using VisSuiteXvfb = VisPluginHarness;

TEST_F(VisSuiteXvfb, EffectsAndClassicVisualizationsDrawInTheLargeArea) {
  TestDir program;
  ASSERT_TRUE(MakeProgramFolder(program.path(), {"orvanto"}, {std::string(ORVANTO_BIN_DIR) + "/vis_suite.so"}));
  const ui::RECT list = ControlRect(u"PLAYLISTLIST");
  ASSERT_GT(list.bottom - list.top, 10);
  for (const char* index : {"2", "7"}) {
    SCOPED_TRACE(index);
    // PluginFile is vis_suite.so by default; the plug-in on, in the large area.
    ASSERT_EQ(RunTool(home_, std::string("registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' PluginIndex dword:") + index).status, 0);
    ASSERT_EQ(RunTool(home_, "settings visMode=16 visFullscreen=0 visForceFullscreen=0 visFlags=4142").status, 0);
    ASSERT_NO_FATAL_FAILURE(StartPlayer({}, program / "orvanto"));
    ASSERT_NO_FATAL_FAILURE(Play());
    EXPECT_TRUE(Moves(list)) << "the visualization does not draw in the large area";
    ClosePlayer();
  }
}

}  // namespace
}  // namespace xvfb_player::xvfb_vis_suite_xvfb_test
