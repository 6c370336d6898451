// The browser's views over the real core and library, scanned from the browse fixtures (made by
// scripts/fixtures/browse_library.sh): the levels of each view with their titles, the actions on rows with
// what the player's main window is sent, the Playlists view and deleting files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "controls/list/uber_list.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_cache.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_view_ops.h"
#include "gen_suite/browser_views.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/media_search.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/podcast_handler.h"
#include "library/library_query.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"
#include "gen_suite/com_object.h"
#include "pluginapi/playlist_editor.h"
#include "real_library_core.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_browser_views_test {
namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
namespace lv = plat::controls;

constexpr std::uint32_t kPodcastRecord = 3;

// The player's main window as the browser sees it: every WMU_BUTTON_ACTION it is sent, in order.
std::vector<std::pair<ui::WPARAM, ui::LPARAM>> g_actions;
ui::LRESULT MainProc(HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == orv::WMU_BUTTON_ACTION) {
    g_actions.emplace_back(wParam, lParam);
    return 1;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

std::function<bool(HWND)> g_step;
bool g_done = false;
std::chrono::steady_clock::time_point g_deadline;

void Tick(HWND, ui::UINT, uintptr_t id, std::uint32_t) {
  HWND dialog = State().dialog;
  if (!dialog) {
    ui::KillTimer(nullptr, id);
    return;
  }
  const bool late = std::chrono::steady_clock::now() > g_deadline;
  if (Nav().showState < 2 && !late) return;
  if (!g_done && !late && !g_step(dialog)) return;
  if (!g_done && late)
    ADD_FAILURE() << "the browser's step never finished (show state " << Nav().showState << ", depth " << Nav().depth
                  << ", title \"" << plat::text::Utf16ToUtf8(ui::GetWindowTextString(dialog)) << "\")";
  g_done = true;
  ui::KillTimer(nullptr, id);
  ui::PostMessage(dialog, ui::WM_COMMAND, 40009, 0);
}

class BrowserViews : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    plat::gdi::ConfigureScreen(240, 320, 16);
    lv::InitCommonControls();
    // Scanned with the podcast handler bound, so that the episodes get their subtype.
    Record(kPodcastRecord).hostCall = RealCoreHostCall;
    PodcastHandlerInit();
    PodcastHandlerOnNotify(orv::EVT_STARTED, nullptr, 0, nullptr, 0);
    music = fs::path(main->home.path()) / "music";
    fs::copy(ORVANTO_FIXTURES "/browse", music, fs::copy_options::recursive);
    const tool::ScanCounts counts = tool::ScanFolders(*core, {plat::text::Utf8ToUtf16(music.string())});
    ASSERT_EQ(counts.stored, 9);
    tool::WaitForLibrary(*core);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = u"OrvBrowserViewsMain";
    ui::RegisterClass(&wc);
    mainWindow = ui::CreateWindowEx(0, u"OrvBrowserViewsMain", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    Record(kBrowserRecord).hwndParent = mainWindow;
    g_actions.clear();
    Nav() = Navigation{};
    MediaBrowserInit();
  }
  void TearDown() override {
    MediaBrowserQuit();
    PodcastHandlerQuit();
    Record(kPodcastRecord).hostCall = nullptr;
    Record(kBrowserRecord).hwndParent = nullptr;
    ui::DestroyWindow(mainWindow);
    ui::UnregisterClass(u"OrvBrowserViewsMain", nullptr);
  }

  // Runs the browser from its start list; each tick after the list shows hands the dialog to `step`
  // until it answers true (or the dialog has closed).
  void Browse(std::function<bool(HWND)> step) {
    Nav() = Navigation{};
    g_step = std::move(step);
    g_done = false;
    g_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ui::SetTimer(nullptr, 0, 10, &Tick);
    RunMediaBrowser(nullptr);
  }

  static HWND List(HWND dialog) { return plat::dialogs::GetDlgItem(dialog, 1000); }

  static std::vector<std::u16string> Rows(HWND dialog) {
    std::vector<std::u16string> rows;
    for (int row = 0; row < orv::UberListGetItemCount(List(dialog)); ++row) rows.push_back(RowLabel(List(dialog), row));
    return rows;
  }

  // Chooses the row that reads `name` with the action (0 opens it as a tap does).
  static bool Choose(HWND dialog, const std::u16string& name, std::int32_t action = 0) {
    for (int row = 0; row < orv::UberListGetItemCount(List(dialog)); ++row) {
      if (RowLabel(List(dialog), row) != name) continue;
      SelectListRow(List(dialog), row);
      ui::SendMessage(dialog, BMSG_NAVIGATE, 0, action);
      return true;
    }
    ADD_FAILURE() << "no row " << plat::text::Utf16ToUtf8(name);
    return false;
  }

  static void Walk(HWND dialog, const std::vector<std::u16string>& path) {
    for (const std::u16string& name : path) Choose(dialog, name);
  }

  std::int32_t PlaylistCount() {
    orv::Playlist* list = core->GetPlaylist();
    return list ? list->GetCount() : -1;
  }

  fs::path music;
  HWND mainWindow = nullptr;
};

std::string Joined(const std::vector<std::u16string>& rows) {
  std::string out;
  for (const std::u16string& row : rows) out += (out.empty() ? "" : "|") + plat::text::Utf16ToUtf8(row);
  return out;
}

TEST_F(BrowserViews, EachViewWalksItsLevelsWithTheirTitles) {
  struct Case {
    std::vector<std::u16string> path;
    const char16_t* title;
    const char* rows;
  };
  const Case cases[] = {
      {{u"Artist"}, u"Artist", "All|Band|Piper|Solo"},
      {{u"Artist", u"Band"}, u"Band", "All|Live|Studio"},
      // "All" of an artist: every album of that artist, titled with the artist and the level's label.
      {{u"Artist", u"Band", u"All"}, u"Band Album", "Shuffle All|Intro|Encore|First|Duet"},
      {{u"Album"}, u"Album", "All|Hills (Piper)|Live (Band)|Live (Solo)|Studio (Band)|Vales (Piper)"},
      // Two albums of one title: the row's album artist limits the next level.
      {{u"Album", u"Live (Band)"}, u"Live", "Shuffle All|Intro|Encore"},
      {{u"Album", u"Live (Solo)"}, u"Live", "Blue"},
      {{u"Genre"}, u"Genre", "Shuffle All|Folk|Jazz|Rock"},
      // A genre of a single artist opens that artist's albums at once.
      {{u"Genre", u"Folk"}, u"Piper", "All|Hills|Vales"},
      // Items by album artist, album and track (Songs alone sorts by title).
      {{u"Genre", u"Shuffle All"}, u"Shuffle All", "Shuffle All|Intro|Encore|First|Duet|Glen|Brook|Blue"},
      {{u"Year"}, u"Year", "Shuffle All|1999|2001|2003|2010|2012"},
      {{u"Year", u"2001"}, u"Live", "Shuffle All|Intro|Encore"},
      {{u"Contributing Artist"}, u"Contributing Artist", "Shuffle All|Band|Guest|Piper|Solo"},
      {{u"Songs"}, u"Song Title", "Shuffle All|Blue|Brook|Duet|Encore|First|Glen|Intro"},
      {{u"Podcasts"}, u"Podcasts", "Add Podcast Feed|The Show"},
      {{u"Podcasts", u"The Show"}, u"The Show", "Shuffle All|Episode One|Episode Two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.path));
    std::u16string title;
    std::vector<std::u16string> rows;
    Browse([&](HWND dialog) {
      Walk(dialog, c.path);
      title = ui::GetWindowTextString(dialog);
      rows = Rows(dialog);
      return true;
    });
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(Joined(rows), c.rows);
  }
}

TEST_F(BrowserViews, WithoutImageAndVideoServicesPodcastsIsTheSeventhRow) {
  PruneBrowseTable(false, false);
  std::vector<std::u16string> start, podcasts;
  Browse([&](HWND dialog) {
    start = Rows(dialog);
    Choose(dialog, u"Podcasts");
    podcasts = Rows(dialog);
    return true;
  });
  ASSERT_GT(start.size(), 6u);
  EXPECT_EQ(start[6], u"Podcasts");
  EXPECT_EQ(Joined(podcasts), "Add Podcast Feed|The Show");
}

constexpr ui::WPARAM Remote(std::uint32_t code, std::uint32_t argument) { return code | (argument << 16); }

TEST_F(BrowserViews, PlayingSetsShuffleByTheRowAndStartsAtItsItem) {
  using Actions = std::vector<std::pair<ui::WPARAM, ui::LPARAM>>;
  const std::pair<ui::WPARAM, ui::LPARAM> stop[] = {{4, 1}, {4, 2}};
  struct Case {
    std::vector<std::u16string> path;
    std::u16string row;
    Actions actions;
    std::int32_t entries;
  };
  const Case cases[] = {
      // "Shuffle All" in an album: shuffle on, from anywhere.
      {{u"Album", u"Live (Band)"}, u"Shuffle All", {{Remote(109, 1), 3}, stop[0], stop[1], {Remote(124, 0xFFFF), 3}}, 2},
      // A song of an album: shuffle off, from that song.
      {{u"Album", u"Live (Band)"}, u"Encore", {{Remote(109, 0), 3}, stop[0], stop[1], {Remote(124, 1), 3}}, 2},
      // Songs leaves shuffle as it is.
      {{u"Songs"}, u"Duet", {stop[0], stop[1], {Remote(124, 2), 3}}, 7},
      // Play on a group row plays the group from its first item.
      {{u"Artist"}, u"Piper", {{Remote(109, 0), 3}, stop[0], stop[1], {Remote(124, 0), 3}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.row));
    g_actions.clear();
    Browse([&](HWND dialog) {
      Walk(dialog, c.path);
      // A tap on an item plays it; on a group row the play command does.
      Choose(dialog, c.row, c.row == u"Piper" ? 1 : 0);
      return true;
    });
    // The dialog closed to play: the launcher presses Play after it.
    const Actions played(g_actions.begin(), g_actions.begin() + std::min(g_actions.size(), c.actions.size()));
    EXPECT_EQ(played, c.actions);
    EXPECT_EQ(PlaylistCount(), c.entries);
  }
}

TEST_F(BrowserViews, EnqueueAddsTheRowOrReplacesLocalContent) {
  struct Case {
    bool localContent;
    std::u16string row;
    std::int32_t before, after;
    const char16_t* message;
  };
  const Case cases[] = {
      {false, u"Encore", 7, 8, u"Encore added."},
      {false, u"Shuffle All", 7, 14, u"All items added."},
      {true, u"Encore", -1, 1, u"Encore added."},  // Local Content is replaced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.row));
    std::int32_t before = -1;
    std::u16string status;
    std::uint32_t overlay = 0;
    Browse([&](HWND dialog) {
      Choose(dialog, u"Songs");
      Choose(dialog, u"Shuffle All", 1);  // fills the player's playlist with every song
      return true;
    });
    if (c.localContent) HostCall(orv::HOSTMSG_SHOW_LOCAL_CONTENT, nullptr, 0, nullptr, 0);
    before = PlaylistCount();
    Browse([&](HWND dialog) {
      Choose(dialog, u"Songs");
      Choose(dialog, c.row, 2);
      status = ui::GetWindowTextString(plat::dialogs::GetDlgItem(dialog, 1002));
      for (int row = 0; row < orv::UberListGetItemCount(List(dialog)); ++row)
        if (RowLabel(List(dialog), row) == c.row) overlay = orv::UberListGetItemState(List(dialog), row, 0xF00);
      return true;
    });
    if (c.before >= 0) {
      EXPECT_EQ(before, c.before);
    }
    EXPECT_EQ(PlaylistCount(), c.after);
    EXPECT_EQ(status, c.message);
    EXPECT_EQ(overlay, c.row == u"Shuffle All" ? 0u : 0x200u);  // the queued mark
  }
}

// Enqueue hands rows over without changing the level: the rows Delete acts on stay as they were, and the
// menu still offers Delete on the row that was enqueued.
TEST_F(BrowserViews, EnqueueKeepsTheRowsDeleteActsOn) {
  // The favourites list stands for a playlist the player knows.
  const std::u16string mix = core->FavoritesPath();
  {
    orv::Playlist list;
    list.Insert(plat::text::Utf8ToUtf16((music / "piper_hills/01_glen.mp3").string()), -1, nullptr, -1);
    ASSERT_EQ(list.Save(mix, plat::files::FileAccess::Private), 1);
  }
  const std::u16string playlist = fs::path(plat::text::Utf16ToUtf8(mix)).stem().u16string();
  const auto deleteOffered = [](HWND dialog) {
    lv::HMENU menu = lv::LoadMenu("gen_suite", 116);
    lv::HMENU rows = lv::GetSubMenu(menu, 0);
    ui::SendMessage(dialog, ui::WM_INITMENUPOPUP, reinterpret_cast<ui::WPARAM>(rows), 0);
    const bool offered = (lv::EnableMenuItem(rows, 40053, lv::MF_BYCOMMAND) & lv::MF_GRAYED) == 0;
    lv::DestroyMenu(menu);
    return offered;
  };
  using Range = std::tuple<std::int32_t, std::int32_t, bool, bool, bool>;
  const auto range = [] {
    const Navigation& nav = Nav();
    return Range(nav.rangeFirst, nav.rangeLast, nav.allRows, nav.showsItems, nav.webList);
  };
  struct Case {
    std::u16string view, row;
  };
  for (const Case& c : {Case{u"Songs", u"Encore"}, Case{u"Playlists", playlist}}) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.view));
    Range before, after;
    bool offeredBefore = false, offeredAfter = false;
    Browse([&](HWND dialog) {
      Choose(dialog, c.view);
      before = range();
      for (int row = 0; row < orv::UberListGetItemCount(List(dialog)); ++row)
        if (RowLabel(List(dialog), row) == c.row) SelectListRow(List(dialog), row);
      offeredBefore = deleteOffered(dialog);
      Choose(dialog, c.row, 2);
      after = range();
      offeredAfter = deleteOffered(dialog);
      return true;
    });
    EXPECT_GE(std::get<0>(before), 0);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(offeredBefore);
    EXPECT_TRUE(offeredAfter);
  }
}

// With one genre left, its single artist and that artist's albums open at once. Back from a song list
// returns to the albums; Back from the albums skips both single-row levels and shows the start list.
TEST_F(BrowserViews, BackSkipsEverySingleRowLevelUpToTheStartList) {
  for (const char* folder : {"band_live", "band_studio", "solo_live"})
    for (const auto& entry : fs::directory_iterator(music / folder))
      if (entry.path().extension() == ".mp3") library->DeleteSource(entry.path().u16string().c_str());
  tool::WaitForLibrary(*core);
  struct Seen {
    std::u16string title;
    std::int32_t depth = -9;
    std::string rows;
  };
  std::vector<Seen> seen;
  Browse([&](HWND dialog) {
    const auto note = [&] { seen.push_back({ui::GetWindowTextString(dialog), Nav().depth, Joined(Rows(dialog))}); };
    Choose(dialog, u"Genre");
    note();
    Choose(dialog, u"Hills");
    note();
    for (int back = 0; back < 2; ++back) {
      ui::SendMessage(dialog, ui::WM_COMMAND, 40015, 0);
      note();
    }
    return true;
  });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].title, u"Piper");
  EXPECT_EQ(seen[0].depth, 3);
  EXPECT_EQ(seen[0].rows, "All|Hills|Vales");
  EXPECT_EQ(seen[1].title, u"Hills");
  EXPECT_EQ(seen[2].title, u"Piper");
  EXPECT_EQ(seen[2].depth, 3);
  EXPECT_EQ(seen[2].rows, "All|Hills|Vales");
  EXPECT_EQ(seen[3].title, u"Browse");
  EXPECT_EQ(seen[3].depth, 0);
  EXPECT_EQ(seen[3].rows.substr(0, 12), "Songs|Artist");
}

TEST_F(BrowserViews, NewPlaylistEmptiesThePlaylistAndNamesTheEnqueueGesture) {
  struct Case {
    std::uint32_t right, left, hold, action;
    const char* gesture;
  };
  const Case cases[] = {{4, 1, 0, 4, "Swipe Right"},
                        {2, 4, 0, 4, "Swipe Left"},
                        {2, 2, 0, 4, "Hold Action/Enter"},
                        {2, 1, 0, 3, "Swipe Left"},  // none enqueues: the first that opens the popup
                        {2, 2, 3, 0, "Menu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gesture);
    SetPluginDword(u"BrowserGestureRight", c.right);
    SetPluginDword(u"BrowserGestureLeft", c.left);
    SetPluginDword(u"BrowserGestureHold", c.hold);
    SetPluginDword(u"BrowserGestureAction", c.action);
    std::vector<std::u16string> playlists;
    std::u16string title;
    std::int32_t rows = -1;
    Browse([&](HWND dialog) {
      Choose(dialog, u"Songs");
      Choose(dialog, u"Shuffle All", 2);
      return true;
    });
    Browse([&](HWND dialog) {
      Choose(dialog, u"Playlists");
      playlists = Rows(dialog);
      Choose(dialog, u"New Playlist");
      title = ui::GetWindowTextString(dialog);
      rows = orv::UberListGetItemCount(List(dialog));
      return true;
    });
    ASSERT_GE(playlists.size(), 1u);
    EXPECT_EQ(playlists[0], u"New Playlist");
    EXPECT_EQ(title, u"Now Playing");
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(PlaylistCount(), 0);
    EXPECT_EQ(plat::text::Utf16ToUtf8(Nav().emptyText),
              std::string("Current playlist has been emptied.\n\nUse the Enqueue command (via the ") + c.gesture +
                  " command) to build a list of items to play.");
  }
}

// A level's group query that runs while Left waits for the list is stopped by the library's watchdog
// through the browser's callback: the partial answer is neither shown as a level's result nor cached, and
// Left then goes back. The library's candidate filter holds the query until the callback has stopped it.
std::atomic<HWND> g_leftFor{nullptr};
std::int32_t HoldUntilStopped(orv::MediaItem*, std::int32_t, std::uint32_t* out) {
  if (HWND list = g_leftFor.exchange(nullptr)) ui::PostMessage(list, ui::WM_KEYDOWN, ui::VK_LEFT, 0);
  for (int i = 0; i < 2000 && !QueryInterrupted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  *out = 0;
  return 0;
}
std::int32_t g_holdFilter = 0;
std::int32_t HeldGroupQueries(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_LIBRARY_GROUP_QUERY && in)
    static_cast<orv::MediaItem*>(in)->SetValue(orv::TAG_QUERY_PREFILTER, 0, &g_holdFilter, sizeof g_holdFilter);
  return RealCoreHostCall(id, in, inSize, out, outSize);
}

TEST_F(BrowserViews, LeftWaitingStopsALevelsQueryAndNothingOfItIsKept) {
  g_holdFilter = orv::RegisterQueryFilter(&HoldUntilStopped);
  ASSERT_NE(g_holdFilter, 0);
  std::string stopped, back, again;
  std::size_t cached = 99;
  bool tried = false;
  int waited = 0;
  Browse([&](HWND dialog) {
    if (Nav().depth != 0) return ++waited > 1000;  // Left waits and takes the browser back
    if (tried) {
      back = Joined(Rows(dialog));
      Record(kBrowserRecord).hostCall = RealCoreHostCall;
      Choose(dialog, u"Artist");
      again = Joined(Rows(dialog));
      return true;
    }
    tried = true;
    Record(kBrowserRecord).hostCall = HeldGroupQueries;
    g_leftFor = List(dialog);
    Choose(dialog, u"Artist");
    stopped = Joined(Rows(dialog));
    cached = CachedValueLists();
    EXPECT_TRUE(QueryInterrupted());
    return false;
  });
  Record(kBrowserRecord).hostCall = RealCoreHostCall;
  orv::UnregisterQueryCallback(g_holdFilter);
  EXPECT_EQ(stopped, "");
  EXPECT_EQ(cached, 0u);
  EXPECT_NE(back.find("Artist"), std::string::npos) << back;
  EXPECT_EQ(again, "All|Band|Piper|Solo");
}

// A keystroke for the search box while the search's query runs stops that query through the library's
// watchdog, whether the common tags or one chosen tag are searched; no further query runs after it. The
// candidate filter holds the query until the search was stopped.
std::atomic<HWND> g_keyFor{nullptr};
std::atomic<int> g_searchQueries{0};
std::int32_t HoldUntilSearchStopped(orv::MediaItem*, std::int32_t, std::uint32_t* out) {
  if (HWND box = g_keyFor.exchange(nullptr)) ui::PostMessage(box, ui::WM_KEYDOWN, 'X', 0);
  for (int i = 0; i < 2000 && !MediaSearchCancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  *out = 0;
  return 0;
}
std::int32_t HeldItemQueries(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_LIBRARY_RUN_QUERY && in) {
    ++g_searchQueries;
    static_cast<orv::MediaItem*>(in)->SetValue(orv::TAG_QUERY_PREFILTER, 0, &g_holdFilter, sizeof g_holdFilter);
  }
  return RealCoreHostCall(id, in, inSize, out, outSize);
}

TEST_F(BrowserViews, AKeystrokeStopsARunningSearchInsideItsQuery) {
  g_holdFilter = orv::RegisterQueryFilter(&HoldUntilSearchStopped);
  ASSERT_NE(g_holdFilter, 0);
  HWND box = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetPluginString(u"smatch", u"Band");
  for (const std::uint32_t tag : {0u, 1u}) {
    SCOPED_TRACE(tag);
    SetPluginDword(u"stagType", tag);
    g_keyFor = box;
    g_searchQueries = 0;
    Record(kBrowserRecord).hostCall = HeldItemQueries;
    orv::MediaCollection* found = nullptr;
    MediaSearchRun(&found, box);
    Record(kBrowserRecord).hostCall = RealCoreHostCall;
    EXPECT_TRUE(MediaSearchCancelled());
    EXPECT_EQ(g_searchQueries.load(), 1);
    if (found) found->Release();
    ui::MSG key;
    while (ui::PeekMessage(&key, box, 0, 0, ui::PM_REMOVE)) {
    }
  }
  orv::UnregisterQueryCallback(g_holdFilter);
  ui::DestroyWindow(box);
}

TEST_F(BrowserViews, DeleteAsksFirstAndAGoneFileIsReportedWithTheListUnchanged) {
  const fs::path gone = music / "solo_live" / "01_blue.mp3";
  const fs::path kept = music / "piper_hills" / "01_glen.mp3";
  plat::controls::ScriptedAnswerer answers({lv::IDOK, lv::IDNO, lv::IDYES});
  fs::remove(gone);
  std::vector<std::u16string> before, afterGone, afterNo, afterYes;
  Browse([&](HWND dialog) {
    Choose(dialog, u"Songs");
    before = Rows(dialog);
    Choose(dialog, u"Blue", 3);
    afterGone = Rows(dialog);
    Choose(dialog, u"Glen", 3);  // answered No
    afterNo = Rows(dialog);
    Choose(dialog, u"Glen", 3);  // answered Yes
    afterYes = Rows(dialog);
    return true;
  });
  const std::vector<plat::controls::MessageBoxRequest> asked = answers.Asked();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].text, u"Orvanto could not find the desired file.");
  EXPECT_EQ(asked[1].text, u"Are you sure you want to delete '" + plat::text::Utf8ToUtf16(kept.string()) + u"'?");
  EXPECT_EQ(asked[1].caption, u"Orvanto");
  EXPECT_EQ(asked[1].flags & 0xFF, lv::MB_YESNO | lv::MB_ICONQUESTION);
  EXPECT_EQ(afterGone, before);
  EXPECT_EQ(afterNo, before);
  EXPECT_TRUE(fs::exists(kept) == false);
  std::vector<std::u16string> expected = before;
  std::erase(expected, u"Glen");
  EXPECT_EQ(afterYes, expected);
}


// A companion plug-in's playlist editor: it answers its labels, records every call and hands out the
// path it was given for a new smart playlist (none: the creation fails).
class FakeEditor final : public ComObject<orv::PlaylistEditor, orv::kIID_PlaylistEditor> {
 public:
  FakeEditor() : ComObject(1) {}
  orv::HRESULT GetLabel(std::int32_t kind, orv::Bstr* label) override {
    static const char16_t* const kLabels[] = {u"", u"New Smart Playlist", u"Edit Smart Playlist", u"Edit Playlist"};
    *label = kind >= 1 && kind <= 3 ? plat::text::SysAllocString(kLabels[kind]) : nullptr;
    return *label ? orv::S_OK : orv::E_FAIL;
  }
  orv::HRESULT CreateSmartPlaylist(void* owner, orv::Bstr* path) override {
    calls.push_back({"create", owner, u"", -1});
    *path = made.empty() ? nullptr : plat::text::SysAllocString(made.c_str());
    return *path ? orv::S_OK : orv::E_FAIL;
  }
  orv::HRESULT EditSmartPlaylist(void* owner, const char16_t* path, std::int32_t* changed) override {
    calls.push_back({"edit smart", owner, path, -1});
    *changed = 0;
    return orv::S_OK;
  }
  orv::HRESULT EditPlaylist(void* owner, orv::MediaCollection* items, std::int32_t* changed) override {
    std::int32_t count = -1;
    if (items) items->GetCount(&count);
    calls.push_back({"edit", owner, u"", count});
    *changed = 1;
    return orv::S_OK;
  }
  std::uint32_t References() {
    AddRef();
    return Release();
  }
  struct Call {
    std::string what;
    void* owner;
    std::u16string path;
    std::int32_t entries;  // of the collection handed over, -1 without one
    friend bool operator==(const Call&, const Call&) = default;
  };
  std::vector<Call> calls;
  std::u16string made;
};

FakeEditor* g_editor = nullptr;

// The companion plug-in's request handler, registered with the real core.
std::int32_t EditorCompanion(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  if (code & orv::HOSTREQ_PROBE) {
    const std::uint32_t probed = code & ~orv::HOSTREQ_PROBE;
    return probed == 0 || probed == orv::HOSTREQ_CREATE_OBJECT ? 0 : orv::E_FAIL;
  }
  if (code != orv::HOSTREQ_CREATE_OBJECT || !g_editor || !in || inSize != sizeof(orv::IID) || !out || !outSize ||
      *outSize != orv::kHostMsgPointerSize)
    return orv::E_FAIL;
  orv::IID iid;
  std::memcpy(&iid, in, sizeof iid);
  void* answer = nullptr;
  const orv::HRESULT hr = g_editor->QueryInterface(iid, &answer);
  std::memcpy(out, &answer, sizeof answer);
  return hr;
}

// With a companion that offers the playlist editor the Playlists view gets its rows: "+3" after "New
// Playlist", the editor's row on top of an opened playlist (item rows offset by it) and alone in a new
// one; the editor is called with the dialog and the playlist, and released at quit. Without one the rows
// are absent.
TEST_F(BrowserViews, ACompanionsPlaylistEditorAddsItsRowsAndIsCalledForThem) {
  // The favourites list stands for a playlist the player knows.
  const std::u16string mix = core->FavoritesPath();
  {
    orv::Playlist list;
    for (const char* file : {"piper_hills/01_glen.mp3", "band_live/01_intro.mp3"})
      list.Insert(plat::text::Utf8ToUtf16((music / file).string()), -1, nullptr, -1);
    ASSERT_EQ(list.Save(mix, plat::files::FileAccess::Private), 1);
  }
  const std::u16string name = fs::path(plat::text::Utf16ToUtf8(mix)).stem().u16string();
  using Names = std::vector<std::u16string>;
  struct Seen {
    Names playlists, opened, afterEdit, made, fresh;
    std::u16string source3, madeTitle, titleAfterFailure;
    int image3 = -1, selected = -1, freshSelected = -1;
    std::uint32_t flags0 = 0;
    HWND dialog = nullptr;
  };
  auto walk = [&](bool withEditor) {
    Seen seen;
    std::int32_t show = 0;
    std::uint32_t size = 4;
    MediaBrowserOnRequest(orv::HOSTREQ_UI_READY, &show, 4, &show, &size);
    Browse([&](HWND dialog) {
      seen.dialog = dialog;
      Choose(dialog, u"Playlists");
      seen.playlists = Rows(dialog);
      if (withEditor) {
        seen.source3 = ListRowText(List(dialog), 1, 1);
        lv::LVITEM item;
        item.mask = lv::LVIF_IMAGE;
        item.iItem = 1;
        ui::SendMessage(List(dialog), lv::LVM_GETITEMW, 0, reinterpret_cast<ui::LPARAM>(&item));
        seen.image3 = item.iImage;
      }
      Choose(dialog, name);
      seen.opened = Rows(dialog);
      seen.flags0 = ListRowFlags(List(dialog), 0);
      if (withEditor) {
        Choose(dialog, u"Edit Playlist");
        seen.afterEdit = Rows(dialog);
      }
      ui::SendMessage(dialog, ui::WM_COMMAND, 40015, 0);  // back to the playlists
      Choose(dialog, u"New Playlist");
      seen.fresh = Rows(dialog);
      seen.freshSelected = SelectedListRow(List(dialog));
      if (withEditor) {
        Choose(dialog, u"Edit Playlist", 1);
        ui::SendMessage(dialog, ui::WM_COMMAND, 40015, 0);
        g_editor->made = mix;
        Choose(dialog, u"New Smart Playlist");
        seen.made = Rows(dialog);
        seen.madeTitle = ui::GetWindowTextString(dialog);
        seen.selected = SelectedListRow(List(dialog));
      }
      return true;
    });
    return seen;
  };

  const Seen without = walk(false);
  EXPECT_EQ(without.playlists, (Names{u"New Playlist", u"Save Current Playlist...", name}));
  EXPECT_EQ(without.opened, (Names{u"Glen", u"Intro"}));
  EXPECT_EQ(without.flags0 & kRowEditor, 0u);
  EXPECT_EQ(without.fresh, Names{});

  MediaBrowserQuit();
  MediaBrowserInit();
  FakeEditor editor;
  g_editor = &editor;
  ASSERT_GE(AddRequestHandler(orv::HostCall, EditorCompanion), 0);
  const Seen with = walk(true);
  EXPECT_EQ(with.playlists, (Names{u"New Playlist", u"New Smart Playlist", u"Save Current Playlist...", name}));
  EXPECT_EQ(with.source3, u"+3");
  EXPECT_EQ(with.image3, 13);
  EXPECT_EQ(with.opened, (Names{u"Edit Playlist", u"Glen", u"Intro"}));
  EXPECT_EQ(with.flags0 & kRowEditor, kRowEditor);
  EXPECT_EQ(with.afterEdit, with.opened) << "the level is built again after the edit";
  EXPECT_EQ(with.fresh, Names{u"Edit Playlist"});
  EXPECT_EQ(with.freshSelected, 0);
  EXPECT_EQ(with.made, with.opened);
  EXPECT_EQ(with.madeTitle, name);
  const std::vector<FakeEditor::Call> expected = {
      {"edit", with.dialog, u"", 2},  // the opened playlist's two entries
      {"edit", with.dialog, u"", 0},  // the emptied player's playlist
      {"create", with.dialog, u"", -1}};
  EXPECT_EQ(editor.calls, expected);

  // Playing an entry row starts at its entry, past the editor's row.
  g_actions.clear();
  Browse([&](HWND dialog) {
    Choose(dialog, u"Playlists");
    Choose(dialog, name);
    Choose(dialog, u"Intro", 1);
    return true;
  });
  EXPECT_NE(std::find(g_actions.begin(), g_actions.end(), std::pair<ui::WPARAM, ui::LPARAM>{Remote(124, 1), 3}),
            g_actions.end());

  // A creation that fails goes back instead of opening anything.
  editor.made.clear();
  std::u16string title;
  bool chosen = false;
  Browse([&](HWND dialog) {
    // Chosen once only: choosing again on each tick would open the view anew behind every Back.
    if (!chosen) {
      chosen = true;
      Choose(dialog, u"Playlists");
      Choose(dialog, u"New Smart Playlist");
    }
    if (Nav().depth != 0) return false;  // the Back it posted itself is still on its way
    title = ui::GetWindowTextString(dialog);
    return true;
  });
  EXPECT_TRUE(chosen);
  EXPECT_EQ(title, u"Browse");

  EXPECT_GT(editor.References(), 1u);
  MediaBrowserQuit();
  EXPECT_EQ(editor.References(), 1u) << "released at quit";
  RemoveRequestHandler(orv::HostCall, EditorCompanion);
  g_editor = nullptr;
  MediaBrowserInit();
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_browser_views_test
