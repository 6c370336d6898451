// The Options sheet's Plugins page in the real orvanto window: the player runs from a folder of its own
// that holds the test plug-ins beside it; "Configure" on a module's item opens that module's box.
#include <filesystem>

#include "player_harness.h"
#include "support/program_folder.h"
#include "test_paths.h"

namespace xvfb_player::xvfb_options_plugins_xvfb_test {
namespace {

namespace fs = std::filesystem;

// The options test plug-ins, to lie beside the player.
std::vector<std::string> OptionsPlugins() {
  std::vector<std::string> plugins;
  for (const fs::directory_entry& entry : fs::directory_iterator(ORVANTO_APP_OPTIONS_PLUGINS))
    plugins.push_back(entry.path().string());
  return plugins;
}

// The list's second row on the 240x320 screen.
const ui::RECT kSecondItem{20, 71, 160, 79};

class OptionsPluginsXvfb : public PlayerXvfbHarness {};

TEST_F(OptionsPluginsXvfb, ConfigureOnTheSecondModuleOpensItsBox) {
  TestDir program;
  ASSERT_TRUE(MakeProgramFolder(program.path(), {"orvanto"}, OptionsPlugins()));
  const std::string log = home_ / "modules.log";
  ASSERT_NO_FATAL_FAILURE(StartPlayer({"ORVANTO_OPTIONS_TEST_LOG=" + log}, program / "orvanto"));
  const std::string& display = server_.display();
  const std::string sheet = OpenMoreItem(xwindow_, NextSteadyFrame(display, xwindow_, {}), kMoreOptions);
  ASSERT_FALSE(sheet.empty());

  SheetTabs tabs = OptionsSheetTabs(program.path());
  const std::string page = TapTab(xwindow_, tabs, u"Plugins", sheet);
  ASSERT_FALSE(page.empty());
  // A tap on the second item ("Options Extras") opens its menu: "Configure", then "About".
  server_.Xdotool(Click(xwindow_, kSecondItem));
  const std::string menu = NextSteadyFrame(display, xwindow_, page);
  ASSERT_TRUE(menu != page) << "no menu";
  std::string configureHot;
  ASSERT_GT(TapItem(xwindow_, menu, "Down", &configureHot).bottom, 0);
  EXPECT_TRUE(WaitFor([&] { return ReadText(log) == "config:1\n"; })) << ReadText(log);
  const std::string box = NextSteadyFrame(display, xwindow_, configureHot);
  EXPECT_TRUE(box != page) << "no box";
  // The box answers Enter and the page is back; the sheet's OK closes it.
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " Return");
  const std::string after = NextSteadyFrame(display, xwindow_, box);
  EXPECT_TRUE(after != box) << "the box stayed";
  server_.Xdotool(Click(xwindow_, {216, 3, 236, 17}));
  unsigned long shown = xwindow_;
  EXPECT_TRUE(WaitFor([&] {
    shown = SdlWindow(server_);
    const std::string frame = Frame(display, shown);
    return !frame.empty() && frame != after;
  })) << "the sheet stayed";
  ClosePlayer(shown);
}

}  // namespace
}  // namespace xvfb_player::xvfb_options_plugins_xvfb_test
