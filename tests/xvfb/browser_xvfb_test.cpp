// The media browser through the real orvanto window over a scanned library: a walk down to a song that
// plays it and closes the browser; a swipe that enqueues, and one whose popup's Enqueue is clicked; its
// Settings row with the Gestures page setting Swipe Right to "Go Back", after which a swipe goes back
// instead of enqueueing; the search page's box in the real window after the slide into it; every row of
// the start list opened and closed by the keys.
#include <algorithm>
#include <filesystem>
#include <map>

// The harness (and GoogleTest) before the X11 headers of the key map, whose None would name a macro.
#include "xvfb/player_harness.h"
#include "xvfb/keymap.h"
#include "test_paths.h"

namespace xvfb_browser_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;

// The rows are 30 pixels high below a 25-pixel caption; art rows are taller, so rows are found by their
// highlight instead.
constexpr ui::RECT kCaption = {0, 0, 200, 20};
constexpr int kListTop = 26, kListBottom = 290;

class BrowserXvfb : public PlayerXvfbHarness {
 protected:
  // The fixture library scanned into the player's data folder.
  void ScanLibrary() {
    const std::string music = home_ / "music";
    std::filesystem::copy(ORVANTO_FIXTURES "/browse", music, std::filesystem::copy_options::recursive);
    const std::string key = "registry set 'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
    ASSERT_EQ(RunTool(home_, key + "mediaPathWatch 'sz:" + music + "'").status, 0);
    ASSERT_EQ(RunTool(home_, key + "mediaPathExclude sz:/proc").status, 0);
    ASSERT_EQ(RunTool(home_, key + "minimumSizeAudioFile dword:0").status, 0);
    ASSERT_EQ(RunTool(home_, "scan '" + music + "'").status, 0);
    // Rows without pictures: the highlight is found along the list's left margin, which a row's picture
    // (its own or the default one) would cover.
    ASSERT_EQ(RunTool(home_, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' BrowserAlbumArt dword:0").status, 0);
  }
  // The start-list row `name` stored at the first place: the start list shows it second, after Songs
  // (also at 0).
  void PutFirst(const std::string& name) {
    ASSERT_EQ(RunTool(home_, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' "
                             "BrowserItemIndex." + name + " dword:0")
                  .status,
              0);
  }
  // Taps start-list row `index` (rows 30 pixels high) until the caption is no longer `start`'s.
  bool TapStartRow(const std::string& start, int index) {
    const ui::RECT row = {40, 28 + 30 * index, 200, 50 + 30 * index};
    return RetryUntil(
        3, 3000, [&] { server_.Xdotool(Click(xwindow_, row)); },
        [&] { return Region(Frame(server_.display(), xwindow_), kCaption) != Region(start, kCaption); });
  }
  // F1 opens the browser over `plain`; the start list's frame once its rows show.
  std::string OpenBrowser(const std::string& plain) {
    const std::string id = std::to_string(xwindow_);
    const std::string& display = server_.display();
    const auto rows = [&] {
      const std::string frame = Frame(display, xwindow_);
      const std::string pixels = Region(frame, {0, 56, 240, 110});
      return Region(frame, kCaption) != Region(plain, kCaption) &&
             pixels.find_first_not_of(pixels.substr(0, 4)) != std::string::npos;
    };
    if (!RetryUntil(
            3, 5000, [&] { server_.Xdotool("key --window " + id + " F1"); }, rows))
      return {};
    return NextSteadyFrame(display, xwindow_, plain);
  }
  // The highlighted row of a frame: along the left margin only the highlight differs from the list's
  // background, which most of the margin shows.
  static ui::RECT HighlightedRow(const std::string& frame) {
    if (frame.size() != static_cast<size_t>(240 * 320 * kScale * kScale * 4)) return {};
    const auto pixel = [&](int y) { return frame.substr((static_cast<size_t>(y) * kScale * 240 + 3) * kScale * 4, 4); };
    std::map<std::string, int> counts;
    for (int y = kListTop; y < kListBottom; ++y) ++counts[pixel(y)];
    const std::string background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    int top = kListTop;
    while (top < kListBottom && pixel(top) == background) ++top;
    int bottom = top;
    while (bottom < kListBottom && pixel(bottom) != background) ++bottom;
    if (bottom - top < 8) return {};
    return {40, top + 2, 200, bottom - 2};
  }
  // Row `row` of the list that `shown` shows, highlighted by the arrow keys from wherever Down puts the
  // highlight first (the rows of a level are of one height and the lists here do not scroll).
  struct FoundRow {
    ui::RECT rect{};
    std::string frame;  // with the row highlighted
  };
  FoundRow FindRow(const std::string& shown, int row) {
    const std::string id = std::to_string(xwindow_);
    server_.Xdotool("key --window " + id + " Down");
    std::string at = NextSteadyFrame(server_.display(), xwindow_, shown, 30000);
    ui::RECT r = HighlightedRow(at);
    const int height = r.bottom - r.top + 4;
    if (r.bottom <= r.top) return {};
    const int current = (r.top - 2 - kListTop + height / 2) / height;
    std::string keys;
    for (int i = current; i < row; ++i) keys += " Down";
    for (int i = row; i < current; ++i) keys += " Up";
    if (!keys.empty()) {
      server_.Xdotool("key --window " + id + keys);
      at = NextSteadyFrame(server_.display(), xwindow_, at, 30000);
      r = HighlightedRow(at);
    }
    return {r, at};
  }
  // Taps row `row` and waits for the level it opens: its caption and then its rows show; that level's
  // frame, empty when none opened.
  std::string OpenRow(const std::string& shown, int row) {
    const FoundRow found = FindRow(shown, row);
    if (found.rect.bottom <= found.rect.top) return {};
    const std::string& display = server_.display();
    const ui::RECT list = {0, kListTop, 240, kListBottom};
    const auto opened = [&] {
      const std::string frame = Frame(display, xwindow_);
      return Region(frame, kCaption) != Region(shown, kCaption) && Region(frame, list) != Region(found.frame, list);
    };
    if (!RetryUntil(
            2, 8000, [&] { server_.Xdotool(Click(xwindow_, found.rect)); }, opened))
      return {};
    return NextSteadyFrame(display, xwindow_, found.frame);
  }
  // Opens row after row from `shown`; the last level's frame, empty when one did not open.
  std::string Walk(std::string shown, std::initializer_list<int> rows) {
    for (int row : rows)
      if ((shown = OpenRow(shown, row)).empty()) break;
    return shown;
  }
  // Back (Escape) until the browser has closed over `plain`.
  bool CloseBrowser(const std::string& plain) {
    const std::string id = std::to_string(xwindow_);
    return RetryUntil(
        4, 3000, [&] { server_.Xdotool("key --window " + id + " Escape"); },
        [&] { return Region(Frame(server_.display(), xwindow_), kCaption) == Region(plain, kCaption); });
  }
  // The player started with "Search" stored first, and the search page opened from the start list's
  // second row: the frames of the player, the start list and the search page.
  struct SearchFrames {
    std::string plain, start, search;
  };
  void OpenSearchPage(SearchFrames* frames) {
    ASSERT_NO_FATAL_FAILURE(ScanLibrary());
    ASSERT_NO_FATAL_FAILURE(PutFirst("Search"));
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    frames->plain = NextSteadyFrame(server_.display(), xwindow_, {});
    frames->start = OpenBrowser(frames->plain);
    ASSERT_FALSE(frames->start.empty());
    ASSERT_TRUE(TapStartRow(frames->start, 1));
    frames->search = NextSteadyFrame(server_.display(), xwindow_, frames->start, 30000);
  }
  // The player over the library with the browser at Songs and that level's second row found: the frames
  // of the player and of the level, that row, and the level's frame to compare later ones with.
  struct SongsLevel {
    std::string plain, songs, before;
    FoundRow row;
  };
  void OpenSongs(SongsLevel* level) {
    ASSERT_NO_FATAL_FAILURE(StartPlayer());
    const std::string& display = server_.display();
    level->plain = NextSteadyFrame(display, xwindow_, {});
    const std::string start = OpenBrowser(level->plain);
    ASSERT_FALSE(start.empty());
    level->songs = Walk(start, {0});
    ASSERT_FALSE(level->songs.empty());
    level->row = FindRow(level->songs, 1);
    ASSERT_GT(level->row.rect.bottom, level->row.rect.top);
    // A late repaint of the level may still come; none is as good.
    bool repainted = false;
    level->before = NextSteadyFrame(display, xwindow_, level->songs, 3000, &repainted);
  }
  // A stylus stroke from the left edge of `row` to its right.
  void Swipe(const ui::RECT& row) {
    const std::string id = std::to_string(xwindow_), y = std::to_string((row.top + row.bottom) / 2 * kScale);
    const auto at = [&](int x) { return "mousemove --window " + id + " " + std::to_string(x * kScale) + " " + y; };
    server_.Xdotool(at(20) + " mousedown 1 sleep 0.1 " + at(120) + " sleep 0.1 " + at(220) + " mouseup 1");
  }
};

// Browse > Artist > Band > "Live (Band)", then a tap on its second song, Encore (below "Shuffle All" and
// Intro): the browser closes and the player plays Encore from the album's two songs.
TEST_F(BrowserXvfb, TappingASongPlaysItAndClosesTheBrowser) {
  ASSERT_NO_FATAL_FAILURE(ScanLibrary());
  const std::string wav = home_ / "out.wav";
  ASSERT_NO_FATAL_FAILURE(StartPlayer({"ORVANTO_AUDIO=file:" + wav}));
  const std::string& display = server_.display();
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const std::string start = OpenBrowser(plain);
  ASSERT_FALSE(start.empty());
  const std::string songs = Walk(start, {1, 1, 1});
  ASSERT_FALSE(songs.empty());
  const ui::RECT encore = FindRow(songs, 2).rect;
  ASSERT_GT(encore.bottom, encore.top);
  server_.Xdotool(Click(xwindow_, encore));

  // The songs are 0.2 s each: sound is written once the song starts, and when it has ended the file holds
  // that one song, not the album from its first song on.
  double sounded = 0;
  ASSERT_TRUE(WaitFor([&] { return (sounded = SoundSeconds(wav)) > 0 && Ask(window_, kRemoteIsPlaying) == 0; }))
      << Err();
  EXPECT_NEAR(sounded, 0.2, 0.05);
  EXPECT_EQ(Ask(window_, kRemoteEntries), 2);
  // The player's own window shows again.
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), kCaption) == Region(plain, kCaption); }, 30000));
  ClosePlayer();
}

// A swipe right (Enqueue by default) on a song hands it to the empty player and says so in the status line.
TEST_F(BrowserXvfb, SwipeRightOnASongEnqueuesIt) {
  ASSERT_NO_FATAL_FAILURE(ScanLibrary());
  SongsLevel level;
  ASSERT_NO_FATAL_FAILURE(OpenSongs(&level));
  const std::string& display = server_.display();
  Swipe(level.row.rect);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 1; })) << Err();
  // The status line shows below the list while the level stays.
  const ui::RECT status = {0, 280, 240, 320};
  EXPECT_TRUE(
      WaitFor([&] { return Region(Frame(display, xwindow_), status) != Region(level.before, status); }, 30000));
  EXPECT_EQ(Region(Frame(display, xwindow_), kCaption), Region(level.songs, kCaption));
  ASSERT_TRUE(CloseBrowser(level.plain));
  ClosePlayer();
}

// Swipe Right set to "Popup Menu": the swipe opens the row's popup and a click on its "Enqueue" (the second
// of seven items over two separator lines) enqueues the row; nothing of the swipe or the click reaches the
// rows below, so nothing plays.
TEST_F(BrowserXvfb, AClickOnTheSwipesPopupEnqueuesAndPlaysNothing) {
  ASSERT_NO_FATAL_FAILURE(ScanLibrary());
  ASSERT_EQ(RunTool(home_, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' "
                           "BrowserGestureRight dword:1")
                .status,
            0);
  SongsLevel level;
  ASSERT_NO_FATAL_FAILURE(OpenSongs(&level));
  const std::string& display = server_.display();
  Swipe(level.row.rect);
  ASSERT_TRUE(WaitFor(MenuOpen)) << "no popup after the swipe";
  const std::string menu = NextSteadyFrame(display, xwindow_, level.before);
  const ui::RECT shown = ChangedRect(level.before, menu);
  const int item = (shown.bottom - shown.top - 2 - 10) / 7;
  ASSERT_GT(item, 10) << "the popup's place: " << FrameChange(level.before, menu);
  // The popup hangs left of where the swipe ended (x 220).
  const int y = shown.top + 1 + item + item / 2;
  server_.Xdotool(Click(xwindow_, {200, y, 201, y + 1}));
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 1; })) << Err();
  EXPECT_TRUE(WaitFor([] { return !MenuOpen(); }));
  EXPECT_EQ(Ask(window_, kRemoteIsPlaying), 0);
  // The browser still shows the level: the row under the click was not opened.
  EXPECT_EQ(Region(Frame(display, xwindow_), kCaption), Region(level.songs, kCaption));
  ASSERT_TRUE(CloseBrowser(level.plain));
  ClosePlayer();
}

// The windows the start list's rows open, told apart by their captions across the process boundary.
enum class Opened { kLevel, kPlaylistScreen, kSettingsSheet };
bool StartListShows() { return DialogOpen(u"Browse") && !DialogOpen(u"Playlist") && !DialogOpen(u"Browser Settings"); }
std::optional<Opened> WhatOpened() {
  if (DialogOpen(u"Playlist")) return Opened::kPlaylistScreen;
  if (DialogOpen(u"Browser Settings")) return Opened::kSettingsSheet;
  // The browser's caption names the level; a player that went leaves no dialog at all.
  if (!DialogOpen(u"Browse") && ui::FindWindow(plat::dialogs::kDialogClass, nullptr)) return Opened::kLevel;
  return std::nullopt;
}

// Every row of the start list, by the keys (Down to it, Return), opens what it stands for and closes again:
// a level by the first soft key (Back), the playlist screen that Now Playing shows by the second (Done), the
// settings sheet by Escape. After each step the player answers and still holds its two entries. Settings
// is the list's last row. Nothing is fetched: the Web Guide's question whether to reach its service is
// declined.
TEST_F(BrowserXvfb, EveryStartRowOpensAndClosesAndThePlayerKeepsItsList) {
  ASSERT_NO_FATAL_FAILURE(ScanLibrary());
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string music = home_ / "music";
  ASSERT_EQ(PlayerProcess(home_.path(), {"/ENQUEUE", music + "/solo_live/01_blue.mp3", music + "/piper_hills/01_glen.mp3"},
                          PlayerEnv())
                .Wait(20000),
            0);
  ASSERT_TRUE(WaitFor([&] { return Ask(window_, kRemoteEntries) == 2; })) << Situation();

  // F1 opens the browser; its rows come 200 ms after it first shows. Keys are pressed once each: one
  // Back too many would close the browser.
  const std::string before = Frame(display, xwindow_);
  server_.Xdotool("key --window " + id + " F1");
  ASSERT_TRUE(Await("the browser", [] { return DialogOpen(u"Browse"); }, before, 30000));
  ASSERT_TRUE(Await(
      "the start list's rows",
      [&] {
        const std::string rows = Region(Frame(display, xwindow_), {0, 56, 240, 110});
        return rows.find_first_not_of(rows.substr(0, 4)) != std::string::npos;
      },
      before, 30000));
  std::string shown = NextSteadyFrame(display, xwindow_, before);

  // Each row in turn: coming back to the start list selects the row that was opened, so one Down reaches
  // the next.
  const std::map<Opened, std::string> closeKey = {
      {Opened::kLevel, "F1"}, {Opened::kPlaylistScreen, "F2"}, {Opened::kSettingsSheet, "Escape"}};
  std::vector<Opened> walked;
  while (walked.size() < 20 && (walked.empty() || walked.back() != Opened::kSettingsSheet)) {
    SCOPED_TRACE("start row " + std::to_string(walked.size()));
    server_.Xdotool("key --window " + id + " Down");
    const std::string highlighted = NextSteadyFrame(display, xwindow_, shown);
    server_.Xdotool("key --window " + id + " Return");
    std::optional<Opened> opened;
    ASSERT_TRUE(Await(
        "the row's window", [&] { return BoxOpen() || (opened = WhatOpened()).has_value(); }, highlighted, 30000));
    if (!opened) {
      // The Web Guide asks before it reaches its service; declined (Tab to No), it shows an empty level.
      server_.Xdotool("key --window " + id + " Tab Return");
      ASSERT_TRUE(Await(
          "the Web Guide's empty level", [&] { return !BoxOpen() && (opened = WhatOpened()).has_value(); },
          highlighted, 30000));
    }
    walked.push_back(*opened);
    const std::string open = NextSteadyFrame(display, xwindow_, highlighted);
    EXPECT_EQ(Ask(window_, kRemoteEntries), 2) << Situation();
    server_.Xdotool("key --window " + id + " " + closeKey.at(*opened));
    ASSERT_TRUE(Await("the start list again", StartListShows, open, 30000));
    shown = NextSteadyFrame(display, xwindow_, open);
    EXPECT_EQ(Ask(window_, kRemoteEntries), 2) << Situation();
  }
  // The library's views, Podcasts, Playlists, Web Guide and Search, then Now Playing and Settings.
  ASSERT_GE(walked.size(), 12u);
  EXPECT_TRUE(std::all_of(walked.begin(), walked.end() - 2, [](Opened o) { return o == Opened::kLevel; }));
  EXPECT_EQ(walked[walked.size() - 2], Opened::kPlaylistScreen);
  EXPECT_EQ(walked.back(), Opened::kSettingsSheet);

  // Back at the start list closes the browser; the player holds its list to the end.
  server_.Xdotool("key --window " + id + " Escape");
  ASSERT_TRUE(Await("the browser's close", [] { return !DialogOpen(u"Browse"); }, shown, 30000));
  EXPECT_EQ(Ask(window_, kRemoteEntries), 2) << Situation();
  ClosePlayer();
}

std::optional<uint32_t> PluginDword(const char16_t* name) {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key) != 0)
    return std::nullopt;
  uint32_t value = 0;
  reg::DWORD size = sizeof value;
  const bool read = reg::RegQueryValueEx(key, name, nullptr, &value, &size) == 0;
  reg::RegCloseKey(key);
  return read ? std::optional(value) : std::nullopt;
}

TEST_F(BrowserXvfb, SwipeRightSetToGoBackGoesBack) {
  ASSERT_NO_FATAL_FAILURE(ScanLibrary());
  ASSERT_NO_FATAL_FAILURE(PutFirst("Settings"));
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string id = std::to_string(xwindow_);
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const ui::RECT caption = kCaption;
  const std::string start = OpenBrowser(plain);
  ASSERT_FALSE(start.empty());

  // A tap on the second row, Settings, opens the sheet.
  ASSERT_TRUE(TapStartRow(start, 1));
  const std::string sheet = NextSteadyFrame(display, xwindow_, start);
  SheetTabs tabs{{u"Reposition Items", u"General", u"Subscriptions", u"Gestures"}, 0};
  const std::string gestures = TapTab(xwindow_, tabs, u"Gestures", sheet);
  ASSERT_FALSE(gestures.empty());
  // "Go Back", the second radio under "Swipe Right".
  const ui::RECT goBack = {60, 98, 120, 112};
  server_.Xdotool(Click(xwindow_, goBack));
  const std::string chosen = NextSteadyFrame(display, xwindow_, gestures, 30000);
  ASSERT_NE(chosen, gestures);
  // The caption's OK applies the pages; the browser shows its start list again.
  server_.Xdotool(Click(xwindow_, {214, 2, 236, 20}));
  ASSERT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), caption) == Region(start, caption); }, 30000));
  EXPECT_EQ(PluginDword(u"BrowserGestureRight"), 2u);
  const std::string again = NextSteadyFrame(display, xwindow_, chosen);

  // Artist, the third row now, opens its level.
  ASSERT_TRUE(TapStartRow(start, 2));
  const std::string artists = NextSteadyFrame(display, xwindow_, again);
  const ui::RECT band = FindRow(artists, 2).rect;
  ASSERT_GT(band.bottom, band.top);
  Swipe(band);
  // Back on the start list, and nothing was enqueued.
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), caption) == Region(start, caption); }, 30000));
  EXPECT_EQ(Ask(window_, kRemoteEntries), 0);
  // Back at the start list closes the browser.
  ASSERT_TRUE(CloseBrowser(plain));
  ClosePlayer();
}

// "Search" stored at the first place opens from the second row: the search page shows its search box
// at the bottom of the list's old place, where the start list's last row stood before the slide.
TEST_F(BrowserXvfb, TheSearchPageShowsItsBoxWhereTheStartListEnded) {
  SearchFrames frames;
  ASSERT_NO_FATAL_FAILURE(OpenSearchPage(&frames));
  const std::string &plain = frames.plain, &start = frames.start, &search = frames.search;
  // The box's strip shows the box, not the old page's row that stood there.
  const ui::RECT box = {0, 274, 240, 292};
  EXPECT_TRUE(Region(search, box) != Region(start, box)) << "the start list's pixels stay where the box stands";
  ASSERT_TRUE(CloseBrowser(plain));
  ClosePlayer();
}

// A copy of the fixture song `from` at `to` whose tag names the title `title` (ID3v2.3, UTF-16 texts).
void WriteSong(const std::string& from, const std::string& to, std::u16string_view title) {
  const std::string song = ReadText(from);
  size_t audio = 0;
  if (song.compare(0, 3, "ID3") == 0 && song.size() >= 10)
    audio = 10 + ((song[6] & 0x7F) << 21 | (song[7] & 0x7F) << 14 | (song[8] & 0x7F) << 7 | (song[9] & 0x7F));
  const auto frame = [](const char* id, std::u16string_view text) {
    std::string body = "\x01\xFF\xFE";
    for (char16_t c : text) body += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const auto n = static_cast<uint32_t>(body.size());
    return std::string(id) + std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                                         static_cast<char>(n), 0, 0} + body;
  };
  const std::string frames = frame("TIT2", title) + frame("TPE1", u"Solo") + frame("TALB", u"Night");
  const auto n = static_cast<uint32_t>(frames.size());
  const std::string header{'I', 'D', '3', 3, 0, 0, static_cast<char>(n >> 21 & 0x7F), static_cast<char>(n >> 14 & 0x7F),
                           static_cast<char>(n >> 7 & 0x7F), static_cast<char>(n & 0x7F)};
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  WriteText(to, header + frames + song.substr(std::min(audio, song.size())));
}

// The search box takes text the desktop types: "Üb" finds "Über Nacht".
TEST_F(BrowserXvfb, SearchFindsASongFromAccentedLettersTyped) {
  WriteSong(ORVANTO_FIXTURES "/browse/solo_live/01_blue.mp3", home_ / "music/night/01_ueber.mp3", u"\u00DCber Nacht");
  ASSERT_EQ(xvfb_keymap::PutOnKeyboard(server_.display(), {XK_Udiaeresis}), "");  // a layout with the capital U umlaut
  SearchFrames frames;
  ASSERT_NO_FATAL_FAILURE(OpenSearchPage(&frames));
  const std::string& display = server_.display();
  const std::string& search = frames.search;
  server_.Xdotool("type --delay 250 '\xc3\x9c" "b'");
  // What is found shows in the list above the box; one letter alone would search nothing.
  const ui::RECT list = {0, kListTop, 240, 270};
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), list) != Region(search, list); }, 30000))
      << "nothing found";
  ASSERT_TRUE(CloseBrowser(frames.plain));
  ClosePlayer();
}

// Turns of the wheel over a level's rows scroll them as a finger's drag does, and only that: the level
// stays and nothing is played or enqueued; turned back, the first row shows again.
TEST_F(BrowserXvfb, TheWheelScrollsALevelAndOpensNothing) {
  WriteSong(ORVANTO_FIXTURES "/browse/solo_live/01_blue.mp3", home_ / "music/night/01_ueber.mp3", u"\u00DCber Nacht");
  ASSERT_NO_FATAL_FAILURE(ScanLibrary());
  ASSERT_NO_FATAL_FAILURE(StartPlayer());
  const std::string& display = server_.display();
  const std::string plain = NextSteadyFrame(display, xwindow_, {});
  const std::string start = OpenBrowser(plain);
  ASSERT_FALSE(start.empty());
  const std::string songs = Walk(start, {0});
  ASSERT_FALSE(songs.empty());
  const ui::RECT first = {40, kListTop + 4, 200, kListTop + 26};
  const std::string down = TurnWheel(5, 3, songs);
  EXPECT_FALSE(Region(down, first) == Region(songs, first)) << "the rows did not move";
  EXPECT_EQ(Region(down, kCaption), Region(songs, kCaption));
  TurnWheel(4, 3, down);
  EXPECT_TRUE(WaitFor([&] { return Region(Frame(display, xwindow_), first) == Region(songs, first); }))
      << "the first row did not come back";
  EXPECT_EQ(Region(Frame(display, xwindow_), kCaption), Region(songs, kCaption));
  EXPECT_EQ(Ask(window_, kRemoteEntries), 0);
  EXPECT_EQ(Ask(window_, kRemoteIsPlaying), 0);
  ASSERT_TRUE(CloseBrowser(plain));
  ClosePlayer();
}

}  // namespace

}  // namespace xvfb_browser_xvfb_test
