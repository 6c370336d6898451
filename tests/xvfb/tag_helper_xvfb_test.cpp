// The tag helper and the lyrics viewer in the real orvanto window: the playlist screen's row menu rates a
// row ("*****" lands in the library as 99), opens "Media Properties", and "View Lyrics" follows the player
// to the next track.
#include "support/lyrics_mp3.h"
#include "xvfb/player_harness.h"

namespace xvfb_tag_helper_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;

// A row of the playlist screen on the 240x320 screen (below the caption and the select bar, 34 pixels each).
ui::RECT ScreenRow(int row) { return {20, 47 + 34 * row + 8, 160, 47 + 34 * row + 26}; }

// Holds the pen on the middle of a device rectangle longer than the hold time.
std::string HoldOn(unsigned long window, const ui::RECT& r) {
  return "mousemove --window " + std::to_string(window) + " " + std::to_string((r.left + r.right) / 2 * kScale) + " " +
         std::to_string((r.top + r.bottom) / 2 * kScale) + " mousedown 1 sleep 1.5 mouseup 1";
}

class TagHelperXvfb : public PlayerXvfbHarness {
 protected:
  // Two ten-second files with a title and lyrics (the second's many lines long), scanned into the library.
  void MakeLibrary() {
    std::filesystem::create_directories(home_ / "music");
    ASSERT_TRUE(testsupport::WriteLyricsMp3(kFixture, home_ / "music/first.mp3", "First", "one short line"));
    std::string many;
    for (int i = 0; i < 8; ++i) many += "line number " + std::to_string(i) + " of the second song\r\n";
    ASSERT_TRUE(testsupport::WriteLyricsMp3(kFixture, home_ / "music/second.mp3", "Second", many));
    const ToolRun scan = RunTool(home_, "scan '" + (home_ / "music") + "'");
    ASSERT_EQ(scan.status, 0) << scan.err;
  }
  // The row menu of a playlist-screen row, then the item the keys highlight in it, tapped; the frame the
  // item's action shows (empty when the item was not found).
  std::string RowMenuItem(int row, const std::string& shown, const std::string& keys) {
    server_.Xdotool(HoldOn(xwindow_, ScreenRow(row)));
    const std::string menu = NextSteadyFrame(server_.display(), xwindow_, shown);
    std::string hot;
    if (TapItem(xwindow_, menu, keys, &hot).bottom <= 0) return {};
    return NextSteadyFrame(server_.display(), xwindow_, hot);
  }
  void Button(uint32_t action) {
    uintptr_t result = 0;
    for (uint32_t kind : {1u, 2u})
      ui::SendMessageTimeout(window_, orv::WMU_BUTTON_ACTION, action, kind, ui::SMTO_ABORTIFHUNG, 5000, &result);
  }

  ui::HWND window_ = nullptr;
  unsigned long xwindow_ = 0;
};

TEST_F(TagHelperXvfb, TheRowMenuRatesShowsPropertiesAndLyricsThatFollowTheNextTrack) {
  ASSERT_NO_FATAL_FAILURE(MakeLibrary());
  PlayerProcess player(home_.path(), {}, PlayerEnv(), home_ / "err.txt");
  window_ = RunningWindow();
  ASSERT_NE(window_, nullptr) << Err();
  xwindow_ = SdlWindow(server_);
  ASSERT_NE(xwindow_, 0u);
  EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", home_ / "music/first.mp3", home_ / "music/second.mp3"}, PlayerEnv())
                .Wait(20000),
            0);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 2; }));
  const std::string& display = server_.display();
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, ControlRect(u"PLAYLIST")));
  const std::string screen = NextSteadyFrame(display, xwindow_, plain);

  // The plug-ins' items end the row menu: "Media Properties", "Rating..." and, for rows with lyrics, "View
  // Lyrics". "*****" in the rating submenu stores 99 in the second row's library record (read once the
  // player has closed: while it runs, the library's open transaction holds its writes).
  const std::string stars = RowMenuItem(1, screen, "End Up");
  ASSERT_FALSE(stars.empty()) << Err();
  std::string hot;
  ASSERT_GT(TapItem(xwindow_, stars, "Home Down Down Down Down", &hot).bottom, 0);
  const std::string back = NextSteadyFrame(display, xwindow_, hot);

  // "Media Properties" shows the Tags dialog full screen; "Done" (the first soft key) closes it.
  const std::string tags = RowMenuItem(0, back, "End Up Up");
  ASSERT_FALSE(tags.empty()) << Err();
  const ui::RECT caption{0, 0, 240, 24};
  EXPECT_TRUE(Region(tags, caption) != Region(back, caption));
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " F1");
  const std::string closed = NextSteadyFrame(display, xwindow_, tags);
  EXPECT_TRUE(Region(closed, caption) == Region(back, caption));

  // "View Lyrics" for the first row; the second entry starting replaces them with its longer lyrics.
  const std::string lyrics = RowMenuItem(0, closed, "End");
  ASSERT_FALSE(lyrics.empty()) << Err();
  ASSERT_EQ(Ask(window_, 124 | (1 << 16)), 1);  // the second entry becomes current
  Button(1);                                    // and plays
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
  const std::string next = NextSteadyFrame(display, xwindow_, lyrics);
  const ui::RECT changed = ChangedRect(lyrics, next);
  // Eight more lines than the first song's one: the change reaches well down the list.
  EXPECT_GT(changed.bottom, 160) << changed.top << ".." << changed.bottom;
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " F1");
  EXPECT_FALSE(NextSteadyFrame(display, xwindow_, next).empty());
  CloseAndExpectExit(display, xwindow_, window_, player, home_ / "err.txt");
  const std::string rated = RunTool(home_, "query Rating=99").out;
  EXPECT_NE(rated.find("second.mp3"), std::string::npos) << rated;
  EXPECT_EQ(rated.find("first.mp3"), std::string::npos) << rated;
}

}  // namespace

}  // namespace xvfb_tag_helper_xvfb_test
