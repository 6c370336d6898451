// The Options sheet's Library page through the real orvanto window: the watched folders listed and
// scanned by "Scan Now", and the settings as the program keeps them afterwards.
#include <algorithm>
#include <vector>

#include "xvfb/player_harness.h"

namespace xvfb_options_library_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;
namespace ui = plat::ui;

// The Options sheet's Library page on the 240x320 screen: its buttons and a full-screen dialog's caption OK.
constexpr ui::RECT kFoldersButton = {120, 114, 195, 126}, kScanNowButton = {15, 114, 95, 126},
                   kCaptionOk = {205, 5, 225, 20};
// The buttons of a Yes/No box in the middle of the screen.
constexpr ui::RECT kQuestionYes = {80, 188, 100, 192}, kQuestionNo = {140, 188, 160, 192};

class OptionsLibraryXvfb : public PlayerXvfbHarness {
 protected:
  // Options from the skin menu, then its Library tab: the page's frame, empty when it did not show.
  std::string ShowLibraryPage(unsigned long xwindow) {
    const std::string plain = NextSteadyFrame(server_.display(), xwindow, {});
    const std::string opened = OpenMoreItem(xwindow, plain, kMoreOptions);
    if (opened.empty()) return {};
    SheetTabs tabs = OptionsSheetTabs();
    return TapTab(xwindow, tabs, u"Library", opened);
  }
};

// A music folder in the watched list: the Library page's Folders... lists it and Scan Now reads it into
// the library with automatic scanning off; the list is kept across the restart.
TEST_F(OptionsLibraryXvfb, ScanNowReadsTheWatchedFolderIntoTheLibrary) {
  const std::string music = home_ / "Music";
  std::filesystem::create_directories(music);
  constexpr int kFiles = 3;
  for (int i = 0; i < kFiles; ++i) std::filesystem::copy_file(kFixture, music + "/song" + std::to_string(i) + ".mp3");
  // Automatic scanning off (so Scan Now is offered); the fixtures are small and the folder lies under /tmp,
  // which the default exclusions leave out.
  const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
  ASSERT_EQ(RunTool(home_, key + "disableLocalContent dword:1").status, 0);
  ASSERT_EQ(RunTool(home_, key + "minimumSizeAudioFile dword:0").status, 0);
  ASSERT_EQ(RunTool(home_, key + "mediaPathExclude sz:/proc").status, 0);
  ASSERT_EQ(RunTool(home_, key + "mediaPathWatch 'sz:" + music + "'").status, 0);
  {
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    const std::string& display = server_.display();
    const std::string library = ShowLibraryPage(xwindow_);
    ASSERT_FALSE(library.empty());

    // Folders...: the list shows the watched folder in its first row; OK goes back to the page.
    const ui::RECT firstRow = {12, 84, 200, 94}, emptyRow = {12, 110, 200, 120};
    server_.Xdotool(Click(xwindow_, kFoldersButton));
    const std::string monitor = NextSteadyFrame(display, xwindow_, library);
    EXPECT_NE(Region(monitor, firstRow), Region(monitor, emptyRow)) << "the folder is not listed";
    server_.Xdotool(Click(xwindow_, kCaptionOk));
    const std::string back = NextSteadyFrame(display, xwindow_, monitor);

    // Scan Now: the counts move while the folder is read, then hold still; OK, then the sheet's OK.
    server_.Xdotool(Click(xwindow_, kScanNowButton));
    const std::string scanning = NextSteadyFrame(display, xwindow_, back);
    EXPECT_NE(scanning, back) << "no scan dialog";
    const ui::RECT counts = {10, 20, 230, 90};
    std::string last = Region(scanning, counts);
    EXPECT_TRUE(WaitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          const std::string now = Region(Frame(display, xwindow_), counts);
          const bool still = now == last;
          last = now;
          return still;
        },
        30000));
    server_.Xdotool(Click(xwindow_, kCaptionOk));
    const std::string afterScan = NextSteadyFrame(display, xwindow_, scanning);
    server_.Xdotool(Click(xwindow_, kCaptionOk));
    unsigned long shown = xwindow_;
    EXPECT_TRUE(WaitForRegionChange(server_, afterScan, kCaptionOk, &shown)) << "the sheet did not close";
    ClosePlayer(shown);
  }
  const std::string settings = RunTool(home_, "settings").out;
  EXPECT_NE(settings.find("\nmediaPathWatch=" + music + "\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\ndisableLocalContent=1\n"), std::string::npos) << "Scan Now left scanning on";
  // The scan read every file into the library.
  const std::string items = RunTool(home_, "query").out;
  EXPECT_EQ(std::count(items.begin(), items.end(), '\n'), kFiles) << items;
}

// The library's location typed on the Library page, a folder that holds a library already: after the sheet's
// OK the move asks whether to use that library (Yes) and whether to delete the current one (No); the
// library found there is the player's from then on, and the location survives the restart.
TEST_F(OptionsLibraryXvfb, MovingToAFolderWithALibraryUsesItAfterYes) {
  TestDir other;
  const std::string tracks = other / "Tracks";
  std::filesystem::create_directories(tracks);
  std::filesystem::copy_file(kFixture, tracks + "/found.mp3");
  const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
  ASSERT_EQ(RunTool(other, key + "mediaPathExclude sz:/proc").status, 0);
  ASSERT_EQ(RunTool(other, "scan '" + tracks + "'").status, 0);
  ASSERT_TRUE(std::filesystem::exists(other / "metadata.db"));
  ASSERT_EQ(RunTool(home_, key + "disableLocalContent dword:1").status, 0);
  {
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    const std::string& display = server_.display();
    const std::string id = std::to_string(xwindow_);
    const std::string library = ShowLibraryPage(xwindow_);
    ASSERT_FALSE(library.empty());
    // The location's edit: its text replaced by the other folder.
    std::string erase = "End";
    for (int i = 0; i < 60; ++i) erase += " BackSpace";
    server_.Xdotool(Click(xwindow_, {20, 166, 150, 176}) + " sleep 0.3 key --window " + id + " " + erase +
                    " sleep 0.3 type --window " + id + " --delay 20 '" + other.path() + "'");
    const std::string typed = NextSteadyFrame(display, xwindow_, library);
    server_.Xdotool(Click(xwindow_, kCaptionOk));
    // The first question comes up over the progress window, both in the middle of the screen: Yes, then No
    // to the second.
    const std::string asked = NextSteadyFrame(display, xwindow_, typed, 20000);
    EXPECT_NE(Region(asked, kQuestionYes), Region(typed, kQuestionYes)) << "no question";
    server_.Xdotool(Click(xwindow_, kQuestionYes));
    // The second box comes once the first has gone and the move has gone on.
    std::string second;
    EXPECT_TRUE(WaitFor(
        [&] {
          bool steady = false;
          second = NextSteadyFrame(display, xwindow_, asked, 2000, &steady);
          return second != asked && Region(second, kQuestionNo) != Region(typed, kQuestionNo);
        },
        20000))
        << "no second question";
    server_.Xdotool(Click(xwindow_, kQuestionNo));
    // The sheet and the move's window go; the main window shows again (perhaps in a window SDL made anew).
    unsigned long shown = xwindow_;
    EXPECT_TRUE(WaitForRegionChange(server_, second, kCaptionOk, &shown)) << "the sheet did not close";
    NextSteadyFrame(display, shown, second, 30000);
    // The desktop's close still reaches the player after the move's boxes went on their own thread.
    ClosePlayer(shown);
  }
  const std::string settings = RunTool(home_, "settings").out;
  EXPECT_NE(settings.find("\nmetadataLocation=" + other.path() + "\n"), std::string::npos) << settings;
  // The library found there is the one in use: it holds the file scanned into it.
  const std::string items = RunTool(home_, "query").out;
  EXPECT_NE(items.find("/Tracks/found.mp3"), std::string::npos) << items;
  // The current library was kept where it was.
  EXPECT_TRUE(std::filesystem::exists(home_ / "metadata.db"));
}

}  // namespace

}  // namespace xvfb_options_library_xvfb_test
