// The orvanto program as a real process on a private X server: its SDL window clicked and keyed by
// xdotool, its frames read back from the server, its sound from SDL's disk audio driver, and its state
// asked through orvanto-tool remote and the requests other programs send its window.
#include "xvfb/player_harness.h"

namespace xvfb_player_xvfb_test {

namespace {

using namespace xvfb_player;
// Xlib names a type Region too.
using xvfb_player::Region;
namespace ui = plat::ui;
namespace reg = plat::registry;

// Hardware button 1 (F3 on the keyboard, the fixed table's entry 5) set to Play in the stored settings.
void AssignPlayToHardwareButtonOne() {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, orv::kSettingsKey, &key), reg::ERROR_SUCCESS);
  uint8_t commands[80] = {};
  reg::DWORD type = 0, size = sizeof commands;
  ASSERT_EQ(reg::RegQueryValueEx(key, u"buttoncommands", &type, commands, &size), reg::ERROR_SUCCESS);
  ASSERT_EQ(size, sizeof commands);
  constexpr int kHardwareButtonOne = 5, kPlay = 2;
  commands[kHardwareButtonOne * 4] = kPlay;
  EXPECT_EQ(reg::RegSetValueEx(key, u"buttoncommands", reg::REG_BINARY, commands, sizeof commands), reg::ERROR_SUCCESS);
  reg::RegCloseKey(key);
}

class PlayerXvfb : public PlayerXvfbHarness {};

TEST_F(PlayerXvfb, PlaysPausesTakesItsButtonAndClosesLikeTheDesktopAsks) {
  const ui::RECT play = ControlRect(u"PLAY"), trackView = ControlRect(u"TRACKVIEW");
  std::string shownTitle;
  ASSERT_GT(play.right, play.left);
  ASSERT_GT(trackView.right, trackView.left);
  {
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", kFixture}, PlayerEnv()).Wait(20000), 0);
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 1; }));

    const auto clicked = std::chrono::steady_clock::now();
    server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, play));
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
    // The time moves on, and the sound is written as it plays.
    const std::string before = Pixels(server_.display(), xwindow_, trackView);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(WaitFor([&] { return Pixels(server_.display(), xwindow_, trackView) != before; }, 30000))
        << "the time label did not change while playing; " << Situation();
    // A busy machine may let the sound lag, never run ahead of the time since the tap.
    double sounded = 0;
    EXPECT_TRUE(WaitFor([&] { return (sounded = SoundSeconds(home_ / "audio.raw")) >= 1.8; })) << sounded;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    EXPECT_LE(sounded, elapsed + 0.5) << "sound written faster than it plays";

    shownTitle = DisplayTitle(window_);
    server_.Xdotool("key --window " + std::to_string(xwindow_) + " Return");
    EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPaused) == 1; }));
    EXPECT_EQ(Remote(home_, kRemoteIsPaused), "1\n");

    // The desktop's close button: the player saves and ends.
    ClosePlayer();
  }
  EXPECT_NE(ReadText(home_ / "current.dat").find(kFixture), std::string::npos);

  AssignPlayToHardwareButtonOne();
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  // The title it showed while playing (the file's tags by the default title format, and the length) is
  // back, without the length, which only a playing title shows.
  EXPECT_NE(shownTitle.find("Long Rising Tone"), std::string::npos) << shownTitle;
  const std::string stoppedTitle = shownTitle.substr(0, shownTitle.rfind(" <"));
  std::string title;
  EXPECT_TRUE(WaitFor([&] { return (title = DisplayTitle(window_)) == stoppedTitle; })) << title;
  // Looked up again once the restored player has settled: SDL may replace the window it made first.
  xwindow_ = SdlWindow(server_);
  ASSERT_NE(xwindow_, 0u);
  EXPECT_EQ(Ask(window_, kRemoteIsPlaying), 0);
  server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " key --window " + std::to_string(xwindow_) +
                  " F3");
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; }));
  ClosePlayer();
}

TEST_F(PlayerXvfb, TheSkinMenuTurnsShuffleOnAndEscapeClosesIt) {
  const ui::RECT menuButton = ControlRect(u"MENU");
  ASSERT_GT(menuButton.right, menuButton.left);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  EXPECT_EQ(Ask(window_, kRemoteGetShuffle), 0);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});

  server_.Xdotool("windowfocus --sync " + id + " " + Click(xwindow_, menuButton));
  const std::string menu = NextSteadyFrame(display, xwindow_, plain);
  // "Playlist" is the third item above the last one (Exit); its submenu's second item is "Play Shuffled".
  std::string playlistHot, shuffledHot;
  const ui::RECT playlist = TapItem(xwindow_, menu, "End Up Up Up", &playlistHot);
  ASSERT_GT(playlist.bottom, playlist.top);
  const std::string submenu = NextSteadyFrame(display, xwindow_, playlistHot);
  const ui::RECT shuffled = TapItem(xwindow_, submenu, "Home Down", &shuffledHot);
  ASSERT_GT(shuffled.bottom, shuffled.top);
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteGetShuffle) == 1; }));
  EXPECT_EQ(Remote(home_, kRemoteGetShuffle), "1\n");
  // The menus are gone: where they showed, the skin shows as it did before.
  const std::string after = NextSteadyFrame(display, xwindow_, shuffledHot);
  EXPECT_TRUE(Region(after, playlist) == Region(plain, playlist));
  EXPECT_TRUE(Region(after, shuffled) == Region(plain, shuffled));

  server_.Xdotool(Click(xwindow_, menuButton));
  const std::string again = NextSteadyFrame(display, xwindow_, after);
  server_.Xdotool("key --window " + id + " Escape");
  EXPECT_TRUE(NextSteadyFrame(display, xwindow_, again) == after);

  ClosePlayer();
}

// With dimming on, the player's screen goes black a while after the last input while it plays, and a tap
// brings the skin back as it was.
TEST_F(PlayerXvfb, DimmingDarkensTheWindowWhilePlayingAndATapBringsItBack) {
  const ui::RECT play = ControlRect(u"PLAY");
  ASSERT_GT(play.right, play.left);
  // No power supply in a test machine reads as mains power: dimming on it is allowed here.
  ASSERT_EQ(RunTool(home_, "settings enableDimming=1 dimmingTimeout=1 allowDimOnAC=1").status, 0);
  const std::string silence = home_ / "silence.wav";
  ASSERT_TRUE(skinview_test::WriteSilentWave(silence, 120000));
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", silence}, PlayerEnv()).Wait(20000), 0);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 1; }));
  // A tap that a loaded machine delivered before the window took the pointer is tapped again (Play on a
  // playing file keeps it playing).
  const bool playing = RetryUntil(
      3, 5000, [&] { server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, play)); },
      [&] { return Ask(window_, kRemoteIsPlaying) == 1; });
  ASSERT_TRUE(playing) << Err() << " entries " << Ask(window_, kRemoteEntries) << ", paused "
                       << Ask(window_, kRemoteIsPaused);
  const std::string lit = Region(Frame(display, xwindow_), play);

  auto dark = [&] {
    const std::string frame = Frame(display, xwindow_);
    if (frame.empty()) return false;
    for (size_t i = 0; i + 3 < frame.size(); i += 4)
      if (frame[i] || frame[i + 1] || frame[i + 2]) return false;
    return true;
  };
  // The time-out (1 s) and its 5 s of grace, seen by the 4 s policy tick.
  EXPECT_TRUE(WaitFor(dark, 20000)) << "the window did not go dark";
  EXPECT_EQ(Ask(window_, kRemoteIsPlaying), 1);
  server_.Xdotool(Click(xwindow_, play));
  EXPECT_TRUE(WaitFor([&] { return !dark(); }, 30000));
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), play) == lit; }, 30000)) << "the skin is back";
  ClosePlayer();
}

// With gen_suite beside the program the main menu offers "Browse...": the browser covers the window with
// its start list, a row opens its level and the Back key goes back, then closes it. The first soft key
// (F1, "Now Playing") opens it too.
TEST_F(PlayerXvfb, BrowseOpensTheMediaBrowserAndBackClosesIt) {
  const ui::RECT menuButton = ControlRect(u"MENU");
  ASSERT_GT(menuButton.right, menuButton.left);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});

  server_.Xdotool("windowfocus --sync " + id + " " + Click(xwindow_, menuButton));
  const std::string menu = NextSteadyFrame(display, xwindow_, plain);
  // "Browse..." is the menu's second item.
  server_.Xdotool("key --window " + id + " Home Down");
  const std::string hot = NextSteadyFrame(display, xwindow_, menu);
  const ui::RECT browse = ChangedRect(menu, hot);
  ASSERT_GT(browse.bottom, browse.top);
  server_.Xdotool(Click(xwindow_, browse));
  // The browser fills the screen: its start list's rows reach far down the window (the list is built
  // 200 ms after the dialog first shows).
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const std::string browser = NextSteadyFrame(display, xwindow_, hot);
  const ui::RECT covered = ChangedRect(plain, browser);
  EXPECT_LE(covered.top, 20);
  EXPECT_GE(covered.bottom, 200);
  EXPECT_EQ(Ask(window_, kRemoteIsPlaying), 0);
  // A tap on the first row's text opens its level (empty until its view exists); Back returns to the
  // start list as it was, and Back there closes the browser.
  server_.Xdotool(Click(xwindow_, {100, 36, 200, 46}));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string level = NextSteadyFrame(display, xwindow_, browser);
  EXPECT_FALSE(level == browser);
  server_.Xdotool("key --window " + id + " Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The rows as they were (the list's thin scroll thumb along the right edge may still show).
  const ui::RECT rows = {0, 0, 230, 320};
  EXPECT_TRUE(Region(NextSteadyFrame(display, xwindow_, level), rows) == Region(browser, rows));
  server_.Xdotool("key --window " + id + " Escape");
  EXPECT_TRUE(NextSteadyFrame(display, xwindow_, browser) == plain);

  server_.Xdotool("key --window " + id + " F1");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const std::string again = NextSteadyFrame(display, xwindow_, plain);
  EXPECT_TRUE(Region(again, covered) == Region(browser, covered));
  server_.Xdotool("key --window " + id + " Escape");
  EXPECT_TRUE(NextSteadyFrame(display, xwindow_, again) == plain);
  ClosePlayer();
}

// Options from the skin's main menu ("More..." > "Options..."): a row of the Advanced page ticked and the
// sheet confirmed reaches the registry; after a restart the page shows it and the harness prints it.
TEST_F(PlayerXvfb, OptionsFromTheMenuKeepsAnAdvancedRowAcrossARestart) {
  const ui::RECT menuButton = ControlRect(u"MENU");
  ASSERT_GT(menuButton.right, menuButton.left);
  // "Enqueue when opening items" is the Advanced page's eighth row below the "Playback" heading, below
  // four rows whose labels take two lines; the sheet's caption holds its OK at the right.
  const ui::RECT enqueue{60, 223, 140, 233}, checkBox{18, 221, 38, 235};
  const ui::RECT ok{216, 3, 236, 17};
  EXPECT_NE(RunTool(home_, "settings").out.find("\nenqueueByDefault=0\n"), std::string::npos);
  std::string ticked;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "after the restart");
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    const std::string& display = server_.display();
    const std::string advanced = ShowAdvancedPage(xwindow_, NextSteadyFrame(display, xwindow_, {}));
    ASSERT_FALSE(advanced.empty());
    if (run == 0) {
      server_.Xdotool(Click(xwindow_, enqueue));
      ticked = NextSteadyFrame(display, xwindow_, advanced);
      EXPECT_FALSE(Region(ticked, checkBox) == Region(advanced, checkBox));
    } else {
      EXPECT_TRUE(Region(advanced, checkBox) == Region(ticked, checkBox));
    }
    server_.Xdotool(Click(xwindow_, ok));
    // The sheet goes, and the main window shows again (in a window SDL may have made anew).
    const std::string left = run == 0 ? ticked : advanced;
    unsigned long shown = xwindow_;
    EXPECT_TRUE(WaitFor([&] {
      shown = SdlWindow(server_);
      const std::string frame = Frame(display, shown);
      return !frame.empty() && Region(frame, ok) != Region(left, ok);
    }));
    // Exit from the skin's menu.
    const std::string back = NextSteadyFrame(display, shown, {});
    server_.Xdotool("windowfocus --sync " + std::to_string(shown) + " " + Click(shown, menuButton));
    std::string exitHot;
    TapItem(shown, NextSteadyFrame(display, shown, back), "End", &exitHot);
    EXPECT_EQ(player_->Wait(20000), 0) << Err();
    EXPECT_NE(RunTool(home_, "settings").out.find("\nenqueueByDefault=1\n"), std::string::npos);
  }
}

// After the Options sheet is confirmed on its Advanced page, with nothing on the page tapped, the desktop's
// close still ends the player with status 0.
TEST_F(PlayerXvfb, TheDesktopClosesThePlayerAfterTheOptionsSheet) {
  // The sheet's caption holds its OK at the right.
  const ui::RECT ok{216, 3, 236, 17};
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  ASSERT_FALSE(ShowAdvancedPage(xwindow_, plain).empty());
  server_.Xdotool(Click(xwindow_, ok));
  // The player's own screen is back (in a window SDL may have made anew).
  unsigned long shown = xwindow_;
  std::string seen;
  EXPECT_TRUE(WaitFor(
      [&] {
        shown = SdlWindow(server_);
        return (seen = Frame(display, shown)) == plain;
      },
      30000))
      << "the sheet did not close: against the player's own screen " << FrameChange(plain, seen) << "; "
      << Situation();
  ClosePlayer(shown);
}

// The playlist screen's rows on the 240x320 screen: below the caption and the header's select bar, one
// large-icon height (34 pixels) each.
ui::RECT PlaylistRow(int row) { return {20, 47 + 34 * row + 8, 160, 47 + 34 * row + 26}; }

// Four copies of the fixture under the data folder, enqueued into a running player.
std::vector<std::string> EnqueueFour(const TestDir& home, const std::vector<std::string>& env) {
  std::vector<std::string> paths;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
    paths.push_back(home / name);
    std::filesystem::copy_file(kFixture, paths.back(), std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<std::string> args{"/ENQUEUE"};
  args.insert(args.end(), paths.begin(), paths.end());
  EXPECT_EQ(PlayerProcess(home.path(), args, env).Wait(20000), 0);
  return paths;
}

// The names (a.mp3 ...) in the order the saved playlist holds them.
std::string SavedOrder(const TestDir& home) {
  const std::string saved = ReadText(home / "current.dat");
  std::vector<std::pair<size_t, char>> found;
  for (char c : std::string("abcd"))
    if (size_t at = saved.find(std::string(1, c) + ".mp3"); at != std::string::npos) found.push_back({at, c});
  std::sort(found.begin(), found.end());
  std::string order;
  for (const auto& f : found) order += f.second;
  return order;
}

// Holds the pen on a device point for longer than the hold time.
std::string Hold(unsigned long window, const ui::RECT& r) {
  const std::string x = std::to_string((r.left + r.right) / 2 * kScale),
                    y = std::to_string((r.top + r.bottom) / 2 * kScale);
  return "mousemove --window " + std::to_string(window) + " " + x + " " + y + " mousedown 1 sleep 1.5 mouseup 1";
}

// The playlist screen's list and its soft-key bar on the 240x320 screen.
constexpr ui::RECT kScreenList{0, 40, 240, 290};
constexpr ui::RECT kSoftKeys{0, 294, 240, 320};

// The PLAYLIST button opens the screen: a tap on the third row plays it, holding the first row offers
// "Remove from List", "Edit List" shows the reorder screen where a row dragged by its right edge goes to
// the top, and "Done" twice returns to the player; the new order is the one saved and restored.
TEST_F(PlayerXvfb, ThePlaylistScreenPlaysRemovesAndReordersRows) {
  const ui::RECT button = ControlRect(u"PLAYLIST");
  ASSERT_GT(button.right, button.left);
  {
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    EnqueueFour(home_, PlayerEnv());
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 4; }));
    const std::string& display = server_.display();
    const std::string id = std::to_string(xwindow_);
    const std::string plain = NextSteadyFrame(display, xwindow_, {});

    server_.Xdotool("windowfocus --sync " + id + " " + Click(xwindow_, button));
    const std::string screen = NextSteadyFrame(display, xwindow_, plain);
    server_.Xdotool(Click(xwindow_, PlaylistRow(2)));
    EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
    EXPECT_EQ(Ask(window_, 123), 2);  // the current entry

    server_.Xdotool(Hold(xwindow_, PlaylistRow(0)));
    ASSERT_TRUE(Await("the row menu", MenuOpen, screen));
    NextSteadyFrame(display, xwindow_, screen);  // drawn: its loop takes the keys
    // "Remove from List" is the second item the arrow keys reach.
    server_.Xdotool("key --window " + id + " Home Down Return");
    EXPECT_TRUE(Await("the menu's close", [] { return !MenuOpen(); }, screen));
    EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 3; }));

    const std::string three = NextSteadyFrame(display, xwindow_, screen);
    server_.Xdotool("key --window " + id + " F1");  // Edit List: its soft keys say "Done"
    const std::string editing = NextSteadyIn(kSoftKeys, three);
    // The last row (d) dragged by its right edge above the first.
    const int x = 228 * kScale, from = (47 + 34 * 2 + 17) * kScale, to = (47 + 6) * kScale;
    server_.Xdotool("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(from) +
                    " mousedown 1 sleep 0.2 mousemove --window " + id + " " + std::to_string(x) + " " +
                    std::to_string((from + to) / 2) + " sleep 0.2 mousemove --window " + id + " " + std::to_string(x) +
                    " " + std::to_string(to) + " sleep 0.3 mouseup 1");
    const std::string moved = NextSteadyIn(kScreenList, editing);
    server_.Xdotool("key --window " + id + " F2");  // Done: the normal screen again
    NextSteadyIn(kSoftKeys, moved);
    server_.Xdotool("key --window " + id + " F2");  // Done: the player
    // The equalizer's band of the skin shows again (the title and time above it move while playing).
    const ui::RECT band{0, 175, 240, 230};
    EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), band) == Region(plain, band); }));
    ClosePlayer();
  }
  EXPECT_EQ(SavedOrder(home_), "dbc");
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  EXPECT_EQ(Ask(window_, kRemoteEntries), 3);
  ClosePlayer();
  EXPECT_EQ(SavedOrder(home_), "dbc");
}

// The player started and the skin's control `name` tapped once the frame held still (with `four`, after
// four files were enqueued).
class PlaylistDialogsXvfb : public PlayerXvfb {
 protected:
  void StartAndTap(const char16_t* name, bool four) {
    const ui::RECT control = ControlRect(name);
    ASSERT_GT(control.right, control.left);
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    if (four) {
      EnqueueFour(home_, PlayerEnv());
      ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 4; }));
    }
    const std::string plain = NextSteadyFrame(server_.display(), xwindow_, {});
    server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, control));
    NextSteadyFrame(server_.display(), xwindow_, plain);
  }
  // The OPEN row's Add Folder with the folder "picked" of two files typed and confirmed with Return: the
  // list holds both.
  void AddPickedFolder() {
    const std::string folder = home_ / "picked";
    std::filesystem::create_directories(folder);
    for (const char* name : {"one.mp3", "two.mp3"})
      std::filesystem::copy_file(kFixture, folder + "/" + name, std::filesystem::copy_options::overwrite_existing);
    ASSERT_NO_FATAL_FAILURE(StartAndTap(u"OPEN", false));
    server_.Xdotool("type --delay 10 '" + folder + "'");
    server_.Xdotool("key --delay 100 Return");
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 2; })) << Err();
  }
  // Closes the player; the playlist it saved (files below the data folder are named relative to it).
  std::string CloseAndReadSaved() {
    ClosePlayer();
    return ReadText(home_ / "current.dat");
  }
};

// The OPEN row asks for a folder (the default): the folder typed into Add Folder and confirmed with
// Return becomes the playlist, every media file of it.
TEST_F(PlaylistDialogsXvfb, AddFolderFromTheOpenRowPutsTheFoldersFilesInThePlaylist) {
  ASSERT_NO_FATAL_FAILURE(AddPickedFolder());
  const std::string saved = CloseAndReadSaved();
  EXPECT_NE(saved.find("picked/one.mp3"), std::string::npos) << saved;
  EXPECT_NE(saved.find("picked/two.mp3"), std::string::npos) << saved;
}

// The list Add Folder made is written within about a second: a player killed then comes back with it.
TEST_F(PlaylistDialogsXvfb, AddFolderOutlivesAKill) {
  ASSERT_NO_FATAL_FAILURE(AddPickedFolder());
  std::string saved;
  EXPECT_TRUE(WaitFor([&] { return (saved = ReadText(home_ / "current.dat")).find("picked/two.mp3") != std::string::npos; }))
      << saved;
  player_->Signal(SIGKILL);
  ASSERT_EQ(player_->Wait(10000), 128 + SIGKILL);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 2; })) << Ask(window_, kRemoteEntries);
  saved = CloseAndReadSaved();
  EXPECT_NE(saved.find("picked/one.mp3"), std::string::npos) << saved;
  EXPECT_NE(saved.find("picked/two.mp3"), std::string::npos) << saved;
}

// Holding a row of the playlist screen offers "Playlist Entry": the path typed over the selected one
// replaces the entry's, and the player keeps it.
TEST_F(PlaylistDialogsXvfb, EditPlaylistEntryFromTheRowMenuChangesTheEntry) {
  ASSERT_NO_FATAL_FAILURE(StartAndTap(u"PLAYLIST", true));
  const std::string id = std::to_string(xwindow_);
  const std::string screen = Frame(server_.display(), xwindow_);
  server_.Xdotool(Hold(xwindow_, PlaylistRow(0)));
  ASSERT_TRUE(Await("the row menu", MenuOpen, screen));
  NextSteadyFrame(server_.display(), xwindow_, screen);  // drawn: its loop takes the keys
  // "Playlist Entry" is the fourth item the arrow keys reach (Play, Remove, Trim, Playlist Entry).
  server_.Xdotool("key --window " + id + " Home Down Down Down Return");
  ASSERT_TRUE(Await("the entry's dialog", [] { return DialogOpen(u"Edit Playlist Entry"); }, screen));
  server_.Xdotool("type --delay 10 '" + (home_ / "edited.mp3") + "'");
  server_.Xdotool("key --delay 100 Return");
  EXPECT_TRUE(Await("the dialog's close", [] { return !DialogOpen(u"Edit Playlist Entry"); }, screen));
  const std::string edited = NextSteadyFrame(server_.display(), xwindow_, {});
  server_.Xdotool("key --window " + id + " F2");  // Done: the player
  NextSteadyFrame(server_.display(), xwindow_, edited);
  const std::string saved = CloseAndReadSaved();
  EXPECT_NE(saved.find("edited.mp3"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("a.mp3"), std::string::npos) << saved;
  EXPECT_NE(saved.find("b.mp3"), std::string::npos) << saved;
}

// The skin's embedded list: holding its first row and choosing "Add To Playlist" > "New Playlist" asks
// for a name in the playlist folder; saved, the new playlist holds that row.
TEST_F(PlayerXvfb, TheEmbeddedListAddsAHeldRowToANewPlaylist) {
  const ui::RECT area = ControlRect(u"PLAYLISTLIST");
  ASSERT_GT(area.bottom, area.top);
  const std::string lists = home_ / "lists";
  std::filesystem::create_directories(lists);
  ASSERT_EQ(RunTool(home_, "settings 'playlistLocation=" + lists + "'").status, 0);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string empty = NextSteadyFrame(display, xwindow_, {});
  EnqueueFour(home_, PlayerEnv());
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 4; }));
  const std::string id = std::to_string(xwindow_);
  const std::string listed = NextSteadyIn(area, empty);

  server_.Xdotool("windowfocus --sync " + id + " " +
                  Hold(xwindow_, {area.left + 20, area.top + 2, area.left + 120, area.top + 14}));
  ASSERT_TRUE(Await("the row menu", MenuOpen, listed));
  const std::string menu = NextSteadyFrame(display, xwindow_, listed);
  // "Add To Playlist" is the fifth item the arrow keys reach; its first item is "New Playlist".
  server_.Xdotool("key --window " + id + " Home Down Down Down Down");
  const std::string fifth = NextSteadyFrame(display, xwindow_, menu);
  server_.Xdotool("key --window " + id + " Right");
  NextSteadyFrame(display, xwindow_, fifth);  // the submenu
  server_.Xdotool("key --window " + id + " Home Return");
  ASSERT_TRUE(Await("the menus' close", [] { return !MenuOpen(); }, fifth));
  NextSteadyFrame(display, xwindow_, listed);  // the name dialog
  server_.Xdotool("key --window " + id + " Return");  // the save dialog's default name
  std::string saved;
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& entry : std::filesystem::directory_iterator(lists))
      if (entry.is_regular_file()) saved = ReadText(entry.path().string());
    return saved.find("a.mp3") != std::string::npos;
  })) << Err();
  EXPECT_EQ(saved.find("b.mp3"), std::string::npos) << saved;
  EXPECT_EQ(Ask(window_, kRemoteEntries), 4);
  ClosePlayer();
}

// The playlist files of a folder, by name, with their contents.
std::map<std::string, std::string> PlaylistFiles(const std::string& folder) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) found[entry.path().filename().string()] = ReadText(entry.path().string());
  return found;
}

// The names of a folder's playlist files, for a failure's message.
std::string Names(const std::map<std::string, std::string>& files) {
  std::string names = "files:";
  for (const auto& [name, text] : files) names += " " + name;
  return names + "\n";
}

// The name-list dialog's rows on the 240x320 screen: below its caption, 16 pixels each.
ui::RECT NameListRow(int row) { return {20, 24 + 16 * row + 3, 120, 24 + 16 * row + 13}; }

// Organize Playlists from the playlist screen's header: holding a row offers Create Copy, New, Rename and
// Delete, and each acts on the playlist folder.
TEST_F(PlaylistDialogsXvfb, OrganizePlaylistsCopiesRenamesAndDeletesInThePlaylistFolder) {
  const std::string lists = home_ / "lists";
  std::filesystem::create_directories(lists);
  WriteText(lists + "/alpha.m3u8", "#EXTM3U\n/media/alpha.mp3\n");
  WriteText(lists + "/beta.m3u8", "#EXTM3U\n/media/beta.mp3\n");
  // The playlist files are found by the scan of the watched folders; the folder is under /tmp, which the
  // default exclusions leave out.
  ASSERT_EQ(RunTool(home_, "settings 'playlistLocation=" + lists + "'").status, 0);
  const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
  ASSERT_EQ(RunTool(home_, key + "mediaPathWatch 'sz:" + lists + "'").status, 0);
  ASSERT_EQ(RunTool(home_, key + "mediaPathExclude sz:/proc").status, 0);
  ASSERT_NO_FATAL_FAILURE(StartAndTap(u"PLAYLIST", false));
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  // The header's chooser; "Organize Playlists" is its last item, below the two playlists.
  const std::string screen = Frame(display, xwindow_);
  server_.Xdotool(Click(xwindow_, {20, 28, 100, 44}));
  const std::string chooser = NextSteadyFrame(display, xwindow_, screen);
  server_.Xdotool(Click(xwindow_, {20, 142, 120, 152}));
  NextSteadyFrame(display, xwindow_, chooser);

  // Each held row's menu: Create Copy, New, Rename, Delete (the arrow keys skip the separators).
  auto holdAndPick = [&](int row, int downs) {
    const std::string before = Frame(display, xwindow_);
    server_.Xdotool(Hold(xwindow_, NameListRow(row)));
    NextSteadyFrame(display, xwindow_, before);
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += " Down";
    const std::string menu = Frame(display, xwindow_);
    server_.Xdotool("key --window " + id + keys + " Return");
    NextSteadyFrame(display, xwindow_, menu);
  };
  using Files = std::map<std::string, std::string>;
  const Files start = PlaylistFiles(lists);

  // Create Copy of alpha, then named "gamma" in the rename dialog that follows.
  holdAndPick(0, 1);
  server_.Xdotool("type --delay 10 gamma");
  server_.Xdotool("key --delay 100 Return");
  Files expected = start;
  expected["gamma.m3u8"] = start.at("alpha.m3u8");
  EXPECT_TRUE(WaitFor([&] { return PlaylistFiles(lists) == expected; }, 30000)) << Names(PlaylistFiles(lists)) << Err();

  // Rename of beta (the second row) to "delta".
  holdAndPick(1, 3);
  server_.Xdotool("type --delay 10 delta");
  server_.Xdotool("key --delay 100 Return");
  expected.erase("beta.m3u8");
  expected["delta.m3u8"] = start.at("beta.m3u8");
  EXPECT_TRUE(WaitFor([&] { return PlaylistFiles(lists) == expected; }, 30000)) << Names(PlaylistFiles(lists)) << Err();

  // Delete of alpha, confirmed.
  holdAndPick(0, 4);
  server_.Xdotool("key --window " + id + " Return");
  expected.erase("alpha.m3u8");
  EXPECT_TRUE(WaitFor([&] { return PlaylistFiles(lists) == expected; }, 30000)) << Names(PlaylistFiles(lists)) << Err();

  // The caption's "ok" closes the dialog, "Done" the screen.
  const std::string left = Frame(display, xwindow_);
  server_.Xdotool(Click(xwindow_, {205, 6, 225, 20}));
  // The screen shows again, in a window SDL may have made anew.
  EXPECT_TRUE(WaitFor([&] {
    xwindow_ = SdlWindow(server_);
    const std::string frame = Frame(display, xwindow_);
    return !frame.empty() && frame != left;
  }));
  const std::string back = NextSteadyFrame(display, xwindow_, left);
  server_.Xdotool(Click(xwindow_, {150, 300, 210, 312}));
  NextSteadyFrame(display, xwindow_, back);
  xwindow_ = SdlWindow(server_);
  CloseAndReadSaved();
}

// A player whose home is the data folder (its Documents folder there, and missing at first), with two
// files of UTF-8 names in its playlist and the playlist screen open.
class KeptPlaylistXvfb : public PlaylistDialogsXvfb {
 protected:
  // This process shares the home: the player's windows are found through it.
  void SetUp() override {
    // The font caches stay where they are: made anew, they would slow the start past the harness's wait.
    const char* home = std::getenv("HOME");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    cache_ = cache ? cache : home ? std::string(home) + "/.cache" : std::string();
    PlaylistDialogsXvfb::SetUp();
    for (const std::string& e : HomeEnv()) env_.Set(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1));
  }
  std::vector<std::string> HomeEnv() const {
    std::vector<std::string> env{"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + (home_ / "config")};
    if (!cache_.empty()) env.push_back("XDG_CACHE_HOME=" + cache_);
    return env;
  }
  std::string cache_;
  void StartAndOpenScreen(bool enqueue) {
    const ui::RECT control = ControlRect(u"PLAYLIST");
    ASSERT_GT(control.right, control.left);
    ASSERT_NO_FATAL_FAILURE(StartPlayer(HomeEnv()));
    if (enqueue) {
      std::filesystem::create_directories(home_ / "media");
      std::vector<std::string> args{"/ENQUEUE"};
      for (const std::string& name : names) {
        args.push_back(home_ / ("media/" + name));
        std::filesystem::copy_file(kFixture, args.back(), std::filesystem::copy_options::overwrite_existing);
      }
      std::vector<std::string> env = PlayerEnv();
      for (const std::string& e : HomeEnv()) env.push_back(e);
      ASSERT_EQ(PlayerProcess(home_.path(), args, env).Wait(20000), 0);
      ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 2; }));
    }
    const std::string plain = NextSteadyFrame(server_.display(), xwindow_, {});
    server_.Xdotool("windowfocus --sync " + std::to_string(xwindow_) + " " + Click(xwindow_, control));
    NextSteadyFrame(server_.display(), xwindow_, plain);
  }
  // Opens the header's chooser and picks an item by the arrow keys (Down from the first item, Up from
  // the last), then waits for `done`.
  bool Choose(const std::string& keys, const std::function<bool()>& done) { return ChooseFromHeader(keys, done); }
  const std::vector<std::string> names{"Bj\xc3\xb6rk.mp3", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.mp3"};
};

// "Keep Playlist" in the header's chooser writes the playlist into Documents, made for it, with the names
// in UTF-8 as the file system holds them; the chooser then offers it at once and again after a restart,
// when the player searches the folder it saves playlists in.
TEST_F(KeptPlaylistXvfb, AKeptPlaylistIsOfferedByTheChooserAlsoAfterARestart) {
  ASSERT_FALSE(std::filesystem::exists(home_ / "Documents"));
  ASSERT_NO_FATAL_FAILURE(StartAndOpenScreen(true));
  const std::string kept = home_ / "Documents/Playlist.m3u8";
  // The chooser holds Local Content, Keep Playlist and Organize Playlists: Keep is the second from the end.
  // The file is made empty first, then written whole.
  EXPECT_TRUE(Choose("Up Up", [&] { return ReadText(kept).find(names[1]) != std::string::npos; })) << Err();
  const std::string text = ReadText(kept);
  for (const std::string& name : names) EXPECT_NE(text.find("media/" + name + "\r\n"), std::string::npos) << text;

  // Local Content (empty here), then the kept playlist, the chooser's second item now.
  EXPECT_TRUE(Choose("Down", [&] { return Ask(window_, kRemoteEntries) == 0; })) << Err();
  EXPECT_TRUE(Choose("Down Down", [&] { return Ask(window_, kRemoteEntries) == 2; })) << Err();
  EXPECT_TRUE(Choose("Down", [&] { return Ask(window_, kRemoteEntries) == 0; })) << Err();
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " F2");  // Done: the player
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ClosePlayer();

  ASSERT_NO_FATAL_FAILURE(StartAndOpenScreen(false));
  EXPECT_EQ(Ask(window_, kRemoteEntries), 0);
  EXPECT_TRUE(Choose("Down Down", [&] { return Ask(window_, kRemoteEntries) == 2; })) << Err();
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " F2");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ClosePlayer();
  EXPECT_EQ(ReadText(kept), text);
}

// The entries of a playlist file as written: its lines that are not comments.
std::vector<std::string> ListedPaths(const std::string& text) {
  std::vector<std::string> paths;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') paths.push_back(line);
  }
  return paths;
}

// SIGTERM while the playlist screen and the dialogs over it run loops of their own: the dialogs end as
// cancelled before the player closes, so the playlist files and the saved state stay whole and nothing
// is saved from a list the closing player already freed. The list is kept in "Road Trip.m3u", the name
// typed into the Add page when the signal comes.
TEST_F(KeptPlaylistXvfb, TheEndSignalUnderThePlaylistDialogsLeavesThePlaylistWhole) {
  // Saved earlier by the user with the first file; the chooser opens it (after Local Content and the
  // kept playlist).
  const std::string kept = home_ / "Documents/Playlist.m3u8", road = home_ / "Documents/Road Trip.m3u";
  const std::string written = "#EXTM3U\r\n#EXTINF:10,Road\r\n" + (home_ / ("media/" + names[0])) + "\r\n";
  std::filesystem::create_directories(home_ / "Documents");
  WriteText(road, written);
  ASSERT_NO_FATAL_FAILURE(StartAndOpenScreen(true));
  ASSERT_TRUE(Choose("Up Up", [&] { return ReadText(kept).find(names[1]) != std::string::npos; })) << Err();
  ASSERT_TRUE(Choose("Down Down Down", [&] { return Ask(window_, kRemoteEntries) == 1; })) << Err();
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " F2");  // Done: the player
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ClosePlayer();
  const std::string text = ReadText(kept), roadText = ReadText(road);
  ASSERT_EQ(ListedPaths(roadText), ListedPaths(written));

  const auto organize = [&] {
    const std::string screen = Frame(server_.display(), xwindow_);
    server_.Xdotool(Click(xwindow_, {20, 28, 100, 44}));
    NextSteadyFrame(server_.display(), xwindow_, screen, 30000);
    server_.Xdotool("key --window " + std::to_string(xwindow_) + " --delay 100 Up Return");
    return NextSteadyFrame(server_.display(), xwindow_, screen, 30000);
  };
  // The steps from the open screen to where the signal comes: none (the screen), Organize Playlists
  // (the chooser's last item), and its Add page's name dialog with a name typed.
  const std::vector<std::function<void()>> points = {
      [] {},
      [&] { organize(); },
      [&] {
        const std::string open = organize();
        server_.Xdotool(Click(xwindow_, {130, 276, 220, 286}));  // the "Add / Delete" tab
        const std::string page = NextSteadyFrame(server_.display(), xwindow_, open, 30000);
        server_.Xdotool(Click(xwindow_, {10, 250, 100, 260}));  // "Add..."
        // Told by its caption: the pressed button alone may show first and hold still.
        const ui::RECT caption{0, 0, 240, 20};
        const std::string add = NextSteadyIn(caption, page, 30000);
        server_.Xdotool("type --delay 20 'Road Trip'");
        EXPECT_FALSE(NextSteadyFrame(server_.display(), xwindow_, add, 30000) == add) << "nothing typed";
      },
  };
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NO_FATAL_FAILURE(StartAndOpenScreen(false));
    ASSERT_EQ(Ask(window_, kRemoteEntries), 1);
    points[i]();
    player_->Signal(SIGTERM);
    EXPECT_EQ(player_->Wait(20000), 0) << Err();
    EXPECT_EQ(ReadText(kept), text);
    // As it was, or written whole again from the list the user had.
    const std::string now = ReadText(road);
    if (now != roadText) EXPECT_EQ(ListedPaths(now), ListedPaths(written)) << now;
    const std::string state = ReadText(home_ / "current.dat");
    EXPECT_NE(state.find("media/" + names[0] + "\r\n"), std::string::npos) << state;
  }
}

// Organize Playlists > Add / Delete > "Add...": the Add Playlist dialog takes the typed name, "Save" writes
// the playlist into the documents folder and leaves the Organize dialog alone on top; "Cancel" and the
// desktop's close button each close it. By keys: Tab to "Add...", space, the name and Return save; Escape
// cancels. Each step is told by the caption the device screen shows.
TEST_F(PlaylistDialogsXvfb, TheAddPlaylistDialogSavesCancelsAndClosesByMouseAndKeys) {
  // The documents folder, named in the desktop's own list of user folders.
  const std::string documents = home_ / "documents";
  std::filesystem::create_directories(documents);
  std::filesystem::create_directories(home_ / "config");
  WriteText(home_ / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documents + "\"\n");
  const ui::RECT control = ControlRect(u"PLAYLIST");
  ASSERT_NO_FATAL_FAILURE(StartPlayer({"XDG_CONFIG_HOME=" + (home_ / "config")}));
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  server_.Xdotool("windowfocus --sync " + id + " " + Click(xwindow_, control));
  const std::string screen = NextSteadyFrame(display, xwindow_, plain);
  // The header's chooser; with no playlist files "Organize Playlists" is its fourth row.
  server_.Xdotool(Click(xwindow_, {20, 28, 100, 44}));
  const std::string chooser = NextSteadyFrame(display, xwindow_, screen);
  server_.Xdotool(Click(xwindow_, {20, 100, 120, 110}));
  const std::string open = NextSteadyFrame(display, xwindow_, chooser);
  server_.Xdotool(Click(xwindow_, {130, 276, 220, 286}));  // the "Add / Delete" tab
  const std::string organize = NextSteadyFrame(display, xwindow_, open);
  const ui::RECT caption{0, 0, 240, 20}, addButton{10, 250, 100, 260};
  // What the caption showed when a wait for it failed.
  std::string looked;
  const auto shows = [&](const std::string& frame) {
    std::string seen;
    if (WaitFor([&] { return Region(seen = Frame(display, xwindow_), caption) == Region(frame, caption); }, 30000))
      return true;
    looked = "the frame, against the one awaited, " + FrameChange(frame, seen) + "; " + Situation();
    return false;
  };
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(documents)) names.insert(entry.path().filename());
    return names;
  };

  server_.Xdotool(Click(xwindow_, addButton));
  const std::string add = NextSteadyFrame(display, xwindow_, organize);
  ASSERT_FALSE(Region(add, caption) == Region(organize, caption));
  server_.Xdotool("type --delay 20 Trip");
  server_.Xdotool(Click(xwindow_, {10, 276, 100, 288}));  // Save
  EXPECT_TRUE(WaitFor([&] { return files() == std::set<std::string>{"Trip.m3u"}; })) << Err();
  EXPECT_TRUE(shows(organize)) << "Save left a dialog over Organize Playlists: " << looked;

  server_.Xdotool(Click(xwindow_, addButton));
  EXPECT_TRUE(shows(add)) << looked;
  server_.Xdotool(Click(xwindow_, {130, 276, 220, 288}));  // Cancel
  EXPECT_TRUE(shows(organize)) << "Cancel left the dialog open: " << looked;
  server_.Xdotool(Click(xwindow_, addButton));
  EXPECT_TRUE(shows(add)) << looked;
  SendDeleteWindow(display, xwindow_);
  EXPECT_TRUE(shows(organize)) << "the close button left the dialog open: " << looked;

  // The keys: the focus goes to "Add..." and the dialog's name field takes what is typed.
  server_.Xdotool("key --window " + id + " --delay 100 Tab space");
  EXPECT_TRUE(shows(add)) << looked;
  server_.Xdotool("type --delay 20 Road");
  server_.Xdotool("key --window " + id + " Return");
  EXPECT_TRUE(WaitFor([&] { return files() == std::set<std::string>{"Road.m3u", "Trip.m3u"}; })) << Err();
  EXPECT_TRUE(shows(organize)) << looked;
  server_.Xdotool("key --window " + id + " --delay 100 Tab space");
  EXPECT_TRUE(shows(add)) << looked;
  server_.Xdotool("key --window " + id + " Escape");
  EXPECT_TRUE(shows(organize)) << "Escape left the dialog open: " << looked;
  EXPECT_EQ(files().size(), 2u);

  // The Organize dialog's caption "ok", then "Done": the player, which closes as usual.
  server_.Xdotool(Click(xwindow_, {205, 6, 225, 20}));
  EXPECT_TRUE(shows(screen)) << looked;
  server_.Xdotool(Click(xwindow_, {150, 300, 210, 312}));
  const ui::RECT band{0, 175, 240, 230};
  std::string seen;
  EXPECT_TRUE(WaitFor([&] { return Region(seen = Frame(display, xwindow_), band) == Region(plain, band); }, 30000))
      << "Done left the playlist screen: against the player's own screen " << FrameChange(plain, seen) << "; "
      << Situation();
  ClosePlayer();
}

// "Delete file(s)" from the row menu of the playlist screen: confirmed, the file and its row go;
// declined, both stay.
TEST_F(PlayerXvfb, DeleteFilesAsksAndDeletesOnlyWhatWasConfirmed) {
  const ui::RECT button = ControlRect(u"PLAYLIST");
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  EnqueueFour(home_, PlayerEnv());
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 4; }));
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(server_.display(), xwindow_, {});
  server_.Xdotool("windowfocus --sync " + id + " " + Click(xwindow_, button));
  const std::string screen = NextSteadyFrame(server_.display(), xwindow_, plain);

  // "Delete file(s)" is the sixth item the arrow keys reach. Declined (No) on the first row.
  server_.Xdotool(Hold(xwindow_, PlaylistRow(0)));
  ASSERT_TRUE(Await("the row menu", MenuOpen, screen));
  // Drawn, the menu's own loop runs and takes the keys; sent sooner, Home reached the list beneath.
  NextSteadyFrame(server_.display(), xwindow_, screen);
  server_.Xdotool("key --window " + id + " Home Down Down Down Down Down Return");
  ASSERT_TRUE(Await("the question", BoxOpen, screen));
  server_.Xdotool("key --window " + id + " Tab Return");
  ASSERT_TRUE(Await("the question's close", [] { return !BoxOpen(); }, screen));
  EXPECT_TRUE(std::filesystem::exists(home_ / "a.mp3"));
  EXPECT_EQ(Ask(window_, kRemoteEntries), 4);

  // Confirmed with Return (Yes) on the second row. The screen may now differ from the first look (the
  // row held before stays marked): the menu is told drawn against the screen as it is now.
  const std::string again = NextSteadyFrame(server_.display(), xwindow_, {});
  server_.Xdotool(Hold(xwindow_, PlaylistRow(1)));
  ASSERT_TRUE(Await("the row menu", MenuOpen, again));
  NextSteadyFrame(server_.display(), xwindow_, again);
  server_.Xdotool("key --window " + id + " Home Down Down Down Down Down Return");
  ASSERT_TRUE(Await("the question", BoxOpen, screen));
  server_.Xdotool("key --window " + id + " Return");
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(home_ / "b.mp3"); })) << Err();
  EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 3; }));
  EXPECT_TRUE(std::filesystem::exists(home_ / "a.mp3"));
  server_.Xdotool("key --window " + id + " F2");
  const ui::RECT band{0, 175, 240, 230};
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(server_.display(), xwindow_), band) == Region(plain, band); }));
  ClosePlayer();
}

// The skin menu's "More..." > "About..." opens the About sheet; on its Copyrights page Down pages
// through the notices until the focus leaves the text, and no key changes what it shows.
TEST_F(PlayerXvfb, AboutPagesThroughTheNoticesWithTheKeys) {
  const ui::RECT menuButton = ControlRect(u"MENU");
  ASSERT_GT(menuButton.right, menuButton.left);
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});

  const std::string version = OpenMoreItem(xwindow_, plain, kMoreAbout);
  ASSERT_FALSE(version.empty());
  // The About sheet's pages, in order.
  SheetTabs tabs{{u"Version", u"Logos", u"Copyrights"}};
  std::string shown = TapTab(xwindow_, tabs, u"Copyrights", version);
  ASSERT_FALSE(shown.empty());
  const ui::RECT text = {0, 30, 225, 295};
  int pages = 0;
  for (std::string next; pages < 60; ++pages) {
    server_.Xdotool("key --window " + id + " Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    next = NextSteadyFrame(display, xwindow_, {});
    if (Region(next, text) == Region(shown, text)) break;
    shown = next;
  }
  EXPECT_GE(pages, 2) << "the notices fit one page";
  EXPECT_LT(pages, 60);
  // The end shows and the focus has left the text: no key changes what it shows.
  server_.Xdotool("key --window " + id + " Down Up a x Delete BackSpace space");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Region(NextSteadyFrame(display, xwindow_, {}), text) == Region(shown, text));
  // Escape closes the sheet over the skin as it was.
  server_.Xdotool("key --window " + id + " Escape");
  EXPECT_TRUE(NextSteadyFrame(display, xwindow_, shown) == plain);
  ClosePlayer();
}

// Save EQF (the equalizer menu's Manage, its last item, then the last item there), closed by Escape, and
// About after it: once each closes the window shows the player as before, with no soft keys or tabs of
// theirs left along the bottom.
TEST_F(PlayerXvfb, ClosingSaveEqfAndThenAboutLeavesThePlayerAsItWas) {
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const auto backToPlain = [&](const char* what) {
    std::string now;
    EXPECT_TRUE(WaitFor([&] { return (now = Frame(display, xwindow_)) == plain; }))
        << "after " << what << " closed: " << FrameChange(plain, now) << ", in (" << ChangedRect(plain, now).left
        << "," << ChangedRect(plain, now).top << ")-(" << ChangedRect(plain, now).right << ","
        << ChangedRect(plain, now).bottom << "); " << Situation();
  };

  const std::string menu = TapControl(xwindow_, u"EQUALIZER", plain);
  ASSERT_NE(menu, plain) << "the equalizer menu did not open";
  std::string hot;
  ASSERT_GT(TapItem(xwindow_, menu, "End", &hot).bottom, 0);
  const std::string manage = NextSteadyFrame(display, xwindow_, hot);
  ASSERT_GT(TapItem(xwindow_, manage, "End", &hot).bottom, 0);
  // The sheet is up once its soft keys show along the bottom.
  NextSteadyIn({0, 294, 240, 320}, hot);
  server_.Xdotool("key --window " + id + " Escape");
  backToPlain("Save EQF");

  const std::string about = OpenMoreItem(xwindow_, plain, kMoreAbout);
  ASSERT_FALSE(about.empty());
  server_.Xdotool("key --window " + id + " Escape");
  backToPlain("About");
  ClosePlayer();
}

// The playlist screen's "Sort By" on the header's right half; "Reverse List Now" is its last item. Once the
// menu has closed, every row it covered shows whole: the frame equals the one that a second opening of
// the menu, closed by Escape, leaves (that close repaints what the menu covered afresh).
TEST_F(PlayerXvfb, ReversingFromTheSortMenuLeavesEveryRowWhole) {
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  std::vector<std::string> args{"/ENQUEUE"};
  for (int i = 1; i <= 15; ++i) {
    args.push_back(home_ / ("e" + std::to_string(100 + i) + ".mp3"));
    std::filesystem::copy_file(kFixture, args.back(), std::filesystem::copy_options::overwrite_existing);
  }
  ASSERT_EQ(PlayerProcess(home_.path(), args, PlayerEnv()).Wait(20000), 0);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 15; }));
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const std::string screen = TapControl(xwindow_, u"PLAYLIST", plain);
  ASSERT_NE(screen, plain) << "the playlist screen did not open";

  const ui::RECT sortBy{130, 28, 230, 44};
  const auto openSortMenu = [&](const std::string& under) {
    server_.Xdotool(Click(xwindow_, sortBy));
    return NextSteadyFrame(display, xwindow_, under);
  };
  const std::string menu = openSortMenu(screen);
  std::string hot;
  ASSERT_GT(TapItem(xwindow_, menu, "Up", &hot).bottom, 0);
  const std::string reversed = NextSteadyFrame(display, xwindow_, hot);

  const std::string again = openSortMenu(reversed);
  server_.Xdotool("key --window " + id + " Escape");
  const std::string fresh = NextSteadyFrame(display, xwindow_, again);
  EXPECT_TRUE(fresh == reversed) << "after Reverse List Now: " << FrameChange(fresh, reversed) << ", in ("
                             << ChangedRect(fresh, reversed).left << "," << ChangedRect(fresh, reversed).top << ")-("
                             << ChangedRect(fresh, reversed).right << "," << ChangedRect(fresh, reversed).bottom
                             << "); " << Situation();
  server_.Xdotool("key --window " + id + " F2");  // Done: the player
  NextSteadyIn(kSoftKeys, fresh);
  ClosePlayer();
  const std::string saved = ReadText(home_ / "current.dat");
  EXPECT_LT(saved.find("e115.mp3"), saved.find("e101.mp3")) << "the list was not reversed: " << saved;
}

// The Options sheet's caption's OK on the 240x320 screen.
constexpr ui::RECT kSheetOk = {205, 5, 225, 20};

// Options from the skin menu: the crossfade bar moved, "Start playing at open" ticked and F3 added to
// "Play/Pause" by pressing it in the assign dialog, then OK. F3 plays at once; after a restart the
// settings hold the values and the General page shows them.
TEST_F(PlayerXvfb, OptionsChangedFromTheMenuActAtOnceAndSurviveARestart) {
  // The crossfade check's label, which tells the bar's position.
  const ui::RECT crossfade = {24, 105, 120, 118};
  std::string general;
  {
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    const std::string& display = server_.display();
    const std::string id = std::to_string(xwindow_);
    EXPECT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", kFixture}, PlayerEnv()).Wait(20000), 0);
    ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 1; }));
    const std::string plain = NextSteadyFrame(display, xwindow_, {});
    const std::string opened = OpenMoreItem(xwindow_, plain, kMoreOptions);
    ASSERT_FALSE(opened.empty());

    // A tap on the bar's right half moves the thumb a page to the right (4.0 s -> 6.0 s).
    server_.Xdotool(Click(xwindow_, {176, 128, 184, 138}));
    general = NextSteadyFrame(display, xwindow_, opened);
    EXPECT_FALSE(Region(general, crossfade) == Region(opened, crossfade));

    // Buttons: Enter on "Play/Pause" opens its menu; "Add" learns the key pressed next.
    SheetTabs tabs = OptionsSheetTabs();
    const std::string buttons = TapTab(xwindow_, tabs, u"Buttons", general);
    ASSERT_FALSE(buttons.empty());
    server_.Xdotool(Click(xwindow_, {60, 28, 140, 40}) + " key --window " + id + " Return");
    const std::string rowMenu = NextSteadyFrame(display, xwindow_, buttons);
    server_.Xdotool(Click(xwindow_, {20, 52, 60, 62}));
    // The assign dialog listens for the next key once it shows.
    const std::string listening = NextSteadyFrame(display, xwindow_, rowMenu);
    server_.Xdotool("key --window " + id + " F3");
    NextSteadyFrame(display, xwindow_, listening);

    // Advanced: "Start playing at open" is the first row under "Playback".
    ASSERT_FALSE(TapTab(xwindow_, tabs, u"Advanced", Frame(display, xwindow_)).empty());
    server_.Xdotool(Click(xwindow_, {22, 46, 34, 56}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string sheet = Frame(display, xwindow_);
    server_.Xdotool(Click(xwindow_, kSheetOk));
    // The sheet goes (the main window may show in a window SDL made anew).
    unsigned long shown = xwindow_;
    EXPECT_TRUE(WaitForRegionChange(server_, sheet, kSheetOk, &shown)) << "the sheet did not close";

    // The key acts at once: F3 plays the playlist's file.
    const std::string keyF3 = "key --window " + std::to_string(shown) + " F3";
    server_.Xdotool(keyF3);
    EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPlaying) == 1; })) << Err();
    server_.Xdotool(keyF3);
    EXPECT_TRUE(WaitFor([&] { return Ask(window_, kRemoteIsPaused) == 1; }));
    ClosePlayer(shown);
  }
  const std::string settings = RunTool(home_, "settings").out;
  EXPECT_NE(settings.find("\ngaplessAdjustment=6000\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("\nplayAtOpen=1\n"), std::string::npos) << settings;
  // Hardware button 1 is the table's entry 5.
  const size_t commands = settings.find("\nbuttonCommands=");
  ASSERT_NE(commands, std::string::npos);
  std::istringstream list(settings.substr(commands + 16, settings.find('\n', commands + 1) - commands - 16));
  std::vector<int> values;
  for (std::string v; std::getline(list, v, ',');) values.push_back(std::stoi(v));
  ASSERT_GT(values.size(), 5u);
  EXPECT_EQ(values[5], 1);

  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string shown = NextSteadyFrame(display, xwindow_, {});
  const std::string opened = OpenMoreItem(xwindow_, shown, kMoreOptions);
  ASSERT_FALSE(opened.empty());
  EXPECT_TRUE(Region(opened, crossfade) == Region(general, crossfade)) << "the General page lost the crossfade";
  server_.Xdotool("key --window " + std::to_string(xwindow_) + " Escape");
  NextSteadyFrame(display, xwindow_, opened);
  ClosePlayer();
}

// A skin chosen on the Skins page: its preview follows the hue and saturation bars, and OK shows the
// main window in it, with nothing of the skin before left in the top-left corner (where the default
// skin's menu button was held): the corner shows what a fresh start in the chosen skin shows.
TEST_F(PlayerXvfb, ASkinChosenOnTheSkinsPageIsPreviewedAndShown) {
  ASSERT_TRUE(classic_skin_test::WriteClassicArchive(home_ / "Blocks.wsz"));
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const std::string opened = OpenMoreItem(xwindow_, plain, kMoreOptions);
  ASSERT_FALSE(opened.empty());
  SheetTabs tabs = OptionsSheetTabs();
  const std::string skins = TapTab(xwindow_, tabs, u"Skins", opened);
  ASSERT_FALSE(skins.empty());
  // The data folder's skin is the dropped list's last entry, below (Default) and the four default packages.
  const ui::RECT preview = {10, 84, 145, 290};
  server_.Xdotool(Click(xwindow_, {60, 33, 200, 45}));
  const std::string dropped = NextSteadyFrame(display, xwindow_, skins);
  server_.Xdotool(Click(xwindow_, {60, 134, 140, 142}));
  const std::string chosen = NextSteadyFrame(display, xwindow_, dropped);
  EXPECT_FALSE(Region(chosen, preview) == Region(skins, preview)) << "no preview of the chosen skin";
  // "Adjust Colors", then a page of hue and one of saturation: each changes the preview.
  server_.Xdotool(Click(xwindow_, {8, 58, 18, 68}));
  const std::string adjusted = NextSteadyFrame(display, xwindow_, chosen);
  server_.Xdotool(Click(xwindow_, {160, 250, 166, 256}));
  const std::string hue = NextSteadyFrame(display, xwindow_, adjusted);
  EXPECT_FALSE(Region(hue, preview) == Region(adjusted, preview)) << "the hue bar left the preview alone";
  server_.Xdotool(Click(xwindow_, {188, 250, 194, 256}));
  const std::string saturation = NextSteadyFrame(display, xwindow_, hue);
  EXPECT_FALSE(Region(saturation, preview) == Region(hue, preview)) << "the saturation bar left the preview alone";

  server_.Xdotool(Click(xwindow_, kSheetOk));
  EXPECT_TRUE(WaitFor([&] {
    const std::string frame = Frame(display, SdlWindow(server_));
    return !frame.empty() && Region(frame, kSheetOk) != Region(saturation, kSheetOk) && frame != plain;
  })) << "the main window kept its skin";
  const unsigned long switchedWindow = SdlWindow(server_);
  const std::string switched = NextSteadyFrame(display, switchedWindow, saturation);
  ClosePlayer(switchedWindow);

  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string fresh = NextSteadyFrame(display, xwindow_, {});
  const ui::RECT corner = {0, 0, 24, 24};
  EXPECT_TRUE(Region(switched, corner) == Region(fresh, corner)) << "a stray fragment in the top-left corner";
  ClosePlayer();
}

}  // namespace

}  // namespace xvfb_player_xvfb_test
