// The playlist screen on Local Content while albums arrive in the watched folder: the rows show what the
// playlist holds, and a tap plays the row it lands on; the mouse wheel scrolls the rows as a finger
// would, and only scrolls them.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "xvfb/player_harness.h"
#include "test_paths.h"

namespace xvfb_playlist_rows_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;

// The playlist screen's rows, as far down as seven of them reach (the list's scroll bar at the right
// edge included), and one row's middle part.
constexpr ui::RECT kRows{0, 47, 240, 47 + 34 * 7};
ui::RECT Row(int row) { return {20, 47 + 34 * row + 8, 160, 47 + 34 * row + 26}; }

// The display name of entry `index` of the running player's playlist, asked as other programs ask it.
std::string EntryTitle(ui::HWND player, int index) {
  return AnswerText(player, orv::COPYDATA_GET_ENTRY_TITLE | (static_cast<uintptr_t>(index) << 16));
}

class PlaylistRowsXvfb : public PlayerXvfbHarness {
 protected:
  // Tagged albums of the fixture collection in the watched folder, small files counted.
  void Watch(std::initializer_list<const char*> albums) {
    std::filesystem::create_directories(music_);
    Add(albums);
    const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
    ASSERT_EQ(RunTool(home_, key + "mediaPathWatch 'sz:" + music_ + "'").status, 0);
    ASSERT_EQ(RunTool(home_, key + "mediaPathExclude sz:/proc").status, 0);
    ASSERT_EQ(RunTool(home_, key + "minimumSizeAudioFile dword:0").status, 0);
  }
  // Each album is copied beside the folder and then moved in whole, so that no title is read from a file
  // still being written.
  void Add(std::initializer_list<const char*> albums) {
    const std::string staging = home_ / "staging";
    std::filesystem::create_directories(staging);
    for (const char* album : albums) {
      std::filesystem::copy(std::string(ORVANTO_FIXTURES "/browse/") + album, staging + "/" + album,
                            std::filesystem::copy_options::recursive);
      std::filesystem::rename(staging + "/" + album, music_ + "/" + album);
    }
  }
  // The entries' display names once there are `count` and every title is read (no file name shows);
  // empty when that does not come.
  std::vector<std::string> ReadTitles(int count) {
    std::vector<std::string> titles;
    WaitFor(
        [&] {
          titles.clear();
          if (Ask(window_, kRemoteEntries) != count) return false;
          for (int i = 0; i < count; ++i) {
            titles.push_back(EntryTitle(window_, i));
            if (titles.back().empty() || titles.back().find(".mp3") != std::string::npos) return false;
          }
          return true;
        },
        30000);
    if (static_cast<int>(titles.size()) != count) {
      seen_ = std::to_string(Ask(window_, kRemoteEntries)) + " entries:";
      for (const std::string& t : titles) seen_ += " [" + t + "]";
      titles.clear();
    }
    return titles;
  }
  // The playlist screen from the PLAYLIST button, once it shows over `shown`; its frame.
  std::string OpenScreen(const std::string& shown) { return TapControl(xwindow_, u"PLAYLIST", shown); }
  // "Local Content" from the header's chooser (its first item), until the playlist holds `count` entries.
  bool ChooseLocalContent(int count) {
    return ChooseFromHeader("Down", [&] { return Ask(window_, kRemoteEntries) == count; }, 10000);
  }

  // Done on the playlist screen, then the player closes as the desktop closes it.
  void CloseScreenAndPlayer() {
    const std::string screen = Frame(server_.display(), xwindow_);
    RetryUntil(
        3, 5000, [&] { server_.Xdotool("key --window " + std::to_string(xwindow_) + " F2"); },
        [&] { return Region(Frame(server_.display(), xwindow_), kRows) != Region(screen, kRows); });
    ClosePlayer();
  }

  const std::string music_ = home_ / "music";
  std::string seen_;  // what ReadTitles saw when it gave up
};

// Two albums arrive above the rows in view and one between them. Afterwards every row shows what the
// same screen opened afresh shows, and a tap on a row that moved plays that row's entry.
TEST_F(PlaylistRowsXvfb, AlbumsArrivingWhileTheListShowsTakeTheirRowsAndATapPlaysTheRowShown) {
  ASSERT_NO_FATAL_FAILURE(Watch({"piper_hills", "podcast", "solo_live"}));
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const std::string screen = OpenScreen(plain);
  ASSERT_TRUE(ChooseLocalContent(4)) << Err();
  ASSERT_EQ(ReadTitles(4).size(), 4u) << seen_ << Err();
  const std::string before = NextSteadyFrame(display, xwindow_, screen);

  Add({"band_live", "band_studio", "piper_vales"});
  const std::vector<std::string> titles = ReadTitles(9);
  ASSERT_EQ(titles.size(), 9u) << seen_ << Err();
  // Sorted by path: band_live (2), band_studio (2), piper_hills, piper_vales, podcast (2), solo_live.
  EXPECT_NE(titles[3].find("Duet"), std::string::npos) << titles[3];
  EXPECT_NE(titles[5].find("Brook"), std::string::npos) << titles[5];
  const std::string arrived = NextSteadyFrame(display, xwindow_, before);

  // Done, and the screen again: drawn afresh from the playlist.
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " F2");
  const std::string player = NextSteadyFrame(display, xwindow_, arrived);
  const std::string fresh = OpenScreen(player);
  EXPECT_TRUE(Region(arrived, kRows) == Region(fresh, kRows)) << "rows drawn before the albums came still show";

  server_.Xdotool(Click(xwindow_, Row(3)));
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
  EXPECT_EQ(Ask(window_, kRemoteCurrentIndex), 3);
  EXPECT_NE(DisplayTitle(window_).find("Duet"), std::string::npos) << DisplayTitle(window_);
  CloseScreenAndPlayer();
}

// A process of its own (a suite of its own), as the player's answers to a second receiver of this
// process may not come.
class PlaylistWheelXvfb : public PlaylistRowsXvfb {};

// Turns of the wheel over the rows scroll them as a finger's drag does (towards the user: the later rows
// come up) and play nothing; turned back, the first row shows again.
TEST_F(PlaylistWheelXvfb, TheWheelScrollsTheRowsAndPlaysNothing) {
  ASSERT_NO_FATAL_FAILURE(Watch({"band_live", "band_studio", "piper_hills", "piper_vales", "podcast", "solo_live"}));
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  OpenScreen(plain);
  ASSERT_TRUE(ChooseLocalContent(9)) << Err();
  ASSERT_EQ(ReadTitles(9).size(), 9u) << seen_ << Err();
  const std::string top = NextSteadyFrame(display, xwindow_, plain);
  const intptr_t current = Ask(window_, kRemoteCurrentIndex);
  const std::string down = TurnWheel(5, 4, top);
  EXPECT_FALSE(Region(down, Row(0)) == Region(top, Row(0))) << "the rows did not move";
  TurnWheel(4, 4, down);
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), Row(0)) == Region(top, Row(0)); }))
      << "the first row did not come back";
  EXPECT_EQ(Ask(window_, kRemoteIsPlaying), 0);
  EXPECT_EQ(Ask(window_, kRemoteCurrentIndex), current);
  CloseScreenAndPlayer();
}

}  // namespace

}  // namespace xvfb_playlist_rows_xvfb_test
