// The Web Guide through the real core: the player fetches our own directory, feed and station documents
// from a loopback server and reads them; the view builds the URLs, lists the answers and hands entries on.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "core/player_core.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/search_box.h"
#include "gen_suite/web_guide.h"
#include "platform/controls/message_box.h"
#include "platform/ipc/named_event.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "pluginapi/host_requests.h"
#include "real_library_core.h"
#include "support/env_guard.h"
#include "support/http_server.h"
#include "web_view_harness.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_web_guide_test {
namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;
using plat::text::Utf8ToUtf16;

// Drives the Web Guide view against a small HTTP server inside the test, which answers from
// fixture documents and records what was asked. The tests choose a row, call WebGuideNavigate and
// then compare the rows, the depth, the requests and the playlist. Navigation, address stacks and
// favourites are shared state outside the fixture, so SetUp puts them into a known condition
// before each test. Early tests check the address building alone, and the last one runs the
// complete browser dialog.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ORVANTO_FIXTURES "/web_guide/") + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The request's path and query ("GET <this> HTTP/1.1").
std::string RequestTarget(const std::string& request) {
  // The target lies between the first two spaces: in "GET /gone.opml HTTP/1.1" it starts at 4 and
  // ends before 14.
  const std::size_t from = request.find(' ') + 1;
  return request.substr(from, request.find(' ', from) - from);
}

TEST(WebGuideUrls, SearchLinesAndTheirText) {
  struct Case {
    std::u16string url;
    // Without a search line there is no prompt at all, while a search line with no text gives an
    // empty prompt. The two must stay distinct.
    std::optional<std::u16string> prompt;
    std::u16string text, substituted;
  };
  // An address may carry further lines after a line break, and placeholders are replaced in its
  // first line only. The text is trimmed, spaces inside become plus signs, and other characters
  // are escaped as UTF-8 bytes, so é turns into %C3%A9.
  const Case cases[] = {
      {u"http://h/s?q=%QUERY%\r\nX-Orvanto-Search: Station name:\r\n", u"Station name:", u"  blue train ",
       u"http://h/s?q=blue+train\r\nX-Orvanto-Search: Station name:\r\n"},
      // Every placeholder of the address; none in the lines after it.
      {u"http://h/%QUERY%/?q=%QUERY%\r\nX-Orvanto-Search: %QUERY%", u"%QUERY%", u"a&b",
       u"http://h/a%26b/?q=a%26b\r\nX-Orvanto-Search: %QUERY%"},
      {u"http://h/s?q=%QUERY%", std::nullopt, u"\u00e9t\u00e9", u"http://h/s?q=%C3%A9t%C3%A9"},
      {u"http://h/plain\r\nX-OPML-Branch: a\r\n", std::nullopt, u"x", u"http://h/plain\r\nX-OPML-Branch: a\r\n"},
      {u"\r\nX-Orvanto-Search: ", u"", u"", u"\r\nX-Orvanto-Search: "},
      // A bare CR and LF in the address never join into a line break around an empty text.
      {u"http://h/s?q=\r%QUERY%\n", std::nullopt, u"  ", u"http://h/s?q="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchPrompt(c.url), c.prompt) << plat::text::Utf16ToUtf8(c.url);
    EXPECT_EQ(SubstituteSearchText(c.url, c.text), c.substituted) << plat::text::Utf16ToUtf8(c.url);
  }
}

TEST(WebGuideUrls, TheRootAddsVersionAndLocaleOnlyWithTheExtraQuery) {
  EXPECT_EQ(WebGuideRootUrl(u"http://h/services/radio/", false, 412, 1033), u"http://h/services/radio/");
  EXPECT_EQ(WebGuideRootUrl(u"http://h/services/radio/", true, 412, 1033), u"http://h/services/radio/?v=412&lcid=1033");
  EnvGuard env;
  // LC_ALL and LC_MESSAGES take precedence over LANG, so they must be gone for the LANG values
  // below to count.
  env.Set("LC_ALL", std::nullopt);
  env.Set("LC_MESSAGES", std::nullopt);
  // A language without a country is enough for a match. Both "C" and an unknown name fall back to
  // 0x409, which is the 1033 used above.
  for (const auto& [lang, id] : {std::pair{"de_DE.UTF-8", 0x407u}, std::pair{"fr", 0x40Cu}, std::pair{"C", 0x409u},
                                 std::pair{"nbx_NO", 0x409u}}) {
    env.Set("LANG", lang);
    EXPECT_EQ(UserLocaleId(), id) << lang;
  }
}

class WebGuideSettings : public GenSuiteTest {};

TEST_F(WebGuideSettings, TheRadioUrlIsWrittenWhenMissingAndALongOneReadsAsTheDefaultAndStays) {
  // With the extra query off, the result is the bare address and can be compared directly with the
  // setting.
  SetPluginDword(u"radioUrlExtra", 0);
  EXPECT_EQ(WebGuideRootUrl(), kDefaultRadioUrl);
  std::u16string stored;
  ASSERT_TRUE(GetPluginString(u"radioUrl", &stored));
  EXPECT_EQ(stored, kDefaultRadioUrl);
  // This makes 139 characters, too long to be used. Reading falls back to the default but must not
  // overwrite what the user stored.
  const std::u16string longUrl = u"http://h/" + std::u16string(130, u'a');
  SetPluginString(u"radioUrl", longUrl);
  EXPECT_EQ(WebGuideRootUrl(), kDefaultRadioUrl);
  ASSERT_TRUE(GetPluginString(u"radioUrl", &stored));
  EXPECT_EQ(stored, longUrl);
  SetPluginString(u"radioUrl", u"http://mine.example/services/radio/");
  EXPECT_EQ(WebGuideRootUrl(), u"http://mine.example/services/radio/");
}

// A guide handler the test puts in front of the player's own reading: it signals the named events.
std::u16string g_signal;
// One-shot like g_signal: the handler resets it on use, so later requests of the same navigation
// are left to the player.
bool g_takeOver = false;
// E_FAIL means that the request is not handled here and the player goes on by itself; 0 claims it.
std::int32_t SteeringHandler(std::uint32_t code, void*, std::uint32_t, void* out, std::uint32_t*) {
  // A probe asks whether a request would be handled, without carrying it out, so it must not use
  // up the one-shot values.
  if (code & orv::HOSTREQ_PROBE) return (code & ~orv::HOSTREQ_PROBE) == orv::HOSTREQ_OPEN_STREAM ? 0 : orv::E_FAIL;
  if (code != orv::HOSTREQ_OPEN_STREAM) return orv::E_FAIL;
  // Once: the level the browser then builds again is read as usual.
  if (!g_signal.empty()) {
    // Opens an event that has to exist already. The browser keeps these events during an
    // expansion, and this handler is called within it.
    plat::ipc::NamedEvent event = plat::ipc::NamedEvent::Open(std::exchange(g_signal, u""));
    event.Set();
  }
  if (!std::exchange(g_takeOver, false)) return orv::E_FAIL;
  // Claims the request but returns a null stream, so there is nothing for the browser to read.
  std::memset(out, 0, sizeof(void*));
  return 0;
}

class WebGuide : public RealLibraryCore {
 protected:
  // The base class comes first because the settings and favourites written below need its core.
  // The address is taken from the running server, and the data usage notice counts as accepted, so
  // no message box stops a test.
  void SetUp() override {
    RealLibraryCore::SetUp();
    Nav() = Navigation{};
    State().urlStack.clear();
    State().selectionStack.clear();
    FavoriteFeeds().clear();
    SaveFavoriteFeeds();  // the browser's init reads them back
    Nav().view = CurrentViewRows().webGuide;
    Nav().depth = 0;
    SetPluginString(u"radioUrl", Utf8ToUtf16(server.Url("/services/radio/")));
    SetPluginDword(u"radioUrlExtra", 0);
    SetPluginDword(u"radioDataUsageWarning", 1);
  }
  void TearDown() override {
    // Done after every test, so the handler cannot remain installed when its test ends early.
    orv::HostCall(orv::HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(&SteeringHandler), sizeof(void*), nullptr, 0);
    g_signal.clear();
    g_takeOver = false;
  }

  // The order of the checks matters: the specific paths come before the general /services/radio/
  // prefix, which would otherwise answer them with the root document. A path outside that prefix,
  // such as /gone.opml, leaves the body empty and gets a 404.
  void Serve(LoopbackHttpServer::Connection& c) {
    const std::string target = RequestTarget(c.request);
    std::string body;
    if (target.starts_with("/services/radio/genres.xml?genre="))
      body = Fixture("stations.xml");
    else if (target == "/services/radio/genres.xml")
      body = Fixture("genres.xml");
    else if (target == "/services/radio/shows.rss")
      body = Fixture("shows.rss");
    else if (target.starts_with("/services/radio/search?"))
      body = Fixture("stations.xml");
    else if (target.starts_with("/services/radio/"))
      body = Fixture("radio.opml");
    if (body.empty()) {
      c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // Fixtures cannot know the server's address, so they hold a mark for it. The search may
    // restart from the front because the inserted text contains no mark. The length is taken
    // afterwards, when the size is final.
    for (std::size_t at = body.find("{HOST}"); at != std::string::npos; at = body.find("{HOST}"))
      body.replace(at, 6, "http://" + server.HostPort());
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body);
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    for (const std::string& request : server.Requests()) targets.push_back(RequestTarget(request));
    return targets;
  }
  // Chooses a row by its text and acts on it: 0 opens it, 1 plays, 2 enqueues and 3 deletes. A
  // missing row is reported, but navigation still runs.
  std::int32_t Open(const std::u16string& row, std::int32_t action = 0) {
    EXPECT_TRUE(view.Choose(row)) << plat::text::Utf16ToUtf8(row);
    return WebGuideNavigate(view.dialog, action);
  }
  // Expects the depth to be 0 beforehand; a successful navigation adds one.
  void OpenRoot() {
    ASSERT_EQ(WebGuideNavigate(view.dialog, 0), 0);
    ASSERT_EQ(Nav().depth, 1);
  }
  std::vector<std::u16string> PlaylistSources() {
    std::vector<std::u16string> sources;
    if (orv::Playlist* list = core->GetPlaylist())
      for (std::int32_t i = 0; i < list->GetCount(); ++i) sources.push_back(list->GetEntry(i)->path);
    return sources;
  }
  std::u16string Url(const std::string& path) { return Utf8ToUtf16(server.Url(path)); }

  // Declared before view, so it is destroyed after it and is still there while the view is taken
  // down.
  LoopbackHttpServer server{[this](LoopbackHttpServer::Connection& c) { Serve(c); }};
  ViewHarness view;
};

// Six rows at positions 0 to 5, in the order of the root document. Favourites therefore begin at
// 6.
const std::vector<std::u16string> kRoot = {u"Stations", u"Genres", u"Shows", u"Find a station", u"Gone", u"Morning"};

TEST_F(WebGuide, TheRootListsTheDirectoryThenTheFavouritesAndAsksForTheVersionOnlyWithTheExtraQuery) {
  FavoriteFeeds() = {{Url("/services/radio/shows.rss"), u"My shows"}};
  EnvGuard env;
  // Fixes the locale, which would otherwise come from the machine running the test; en_US gives
  // the 1033 expected below.
  env.Set("LC_ALL", "en_US.UTF-8");
  for (const std::uint32_t extra : {0u, 1u}) {
    SetPluginDword(u"radioUrlExtra", extra);
    Nav().depth = 0;
    OpenRoot();
    EXPECT_EQ(Targets().back(), extra ? "/services/radio/?v=412&lcid=1033" : "/services/radio/");
    std::vector<std::u16string> rows = kRoot;
    rows.push_back(u"My shows");
    EXPECT_EQ(view.Rows(), rows);
    EXPECT_EQ(view.Title(), u"Loopback Radio");
    EXPECT_TRUE(Nav().webList);
    EXPECT_EQ(Nav().rangeFirst, 6);  // Delete reaches the favourites only
    EXPECT_EQ(Nav().rangeLast, 6);
    EXPECT_EQ(view.Image(0), 6);  // a folder of the guide
  }
  // The golden pictures draw these rows.
  std::ifstream golden(ORVANTO_FIXTURES "/gen_suite/rows-webguide.tsv", std::ios::binary);
  // Ties the picture fixture to the real view: if the rows change, this file and the pictures
  // drawn from it have to follow.
  EXPECT_EQ(view.RowsTsv(server.Url("")), std::string((std::istreambuf_iterator<char>(golden)), {}));
}

TEST_F(WebGuide, TheDataUsageNoticeReturnsUntilAcceptedAndDecliningFetchesNothing) {
  SetPluginDword(u"radioDataUsageWarning", 0);
  // Answers No to the first notice and Yes to the second. A third question would show in the count
  // below.
  lv::ScriptedAnswerer answers{lv::IDNO, lv::IDYES};
  ASSERT_EQ(WebGuideNavigate(view.dialog, 0), 0);
  EXPECT_TRUE(view.Rows().empty());
  EXPECT_TRUE(Targets().empty());
  EXPECT_EQ(Nav().depth, 1);  // an empty level that Back leaves
  Nav().depth = 0;
  OpenRoot();
  EXPECT_EQ(view.Rows(), kRoot);
  Nav().depth = 0;
  OpenRoot();
  // Three openings, two questions: the refusal was not remembered, the acceptance was.
  ASSERT_EQ(answers.Asked().size(), 2u);  // not once accepted
  EXPECT_EQ(answers.Asked()[0].caption, u"Orvanto");
  EXPECT_NE(answers.Asked()[0].text.find(u"Continue?"), std::u16string::npos);
  EXPECT_EQ(GetPluginDword(u"radioDataUsageWarning", 0), 1u);
}

TEST_F(WebGuide, FoldersFeedsAndDirectoriesOpenAsLevelsAndARebuildComesBackFromTheStacks) {
  OpenRoot();
  ASSERT_EQ(Open(u"Stations"), 0);  // a branch of the same document
  EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Loopback FM", u"Loopback Talk"}));
  EXPECT_EQ(view.Title(), u"Stations");
  EXPECT_EQ(Nav().depth, 2);
  // A navigation adds one to the depth, so going back takes off two first: 2 becomes 0, and the
  // rebuilt root is 1 again. The action -1 rebuilds a level instead of acting on a chosen row.
  Nav().depth -= 2;  // Back
  ASSERT_EQ(WebGuideNavigate(view.dialog, -1), 0);
  EXPECT_EQ(view.Rows(), kRoot);
  EXPECT_EQ(SelectedListRow(view.list), 0);  // the row that was chosen
  ASSERT_EQ(Open(u"Genres"), 0);
  EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Jazz", u"Rock"}));
  ASSERT_EQ(Open(u"Rock"), 0);
  EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Blue Note Radio", u"Train Radio"}));
  EXPECT_EQ(Nav().depth, 3);
  Nav().depth -= 2;
  ASSERT_EQ(WebGuideNavigate(view.dialog, -1), 0);
  EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Jazz", u"Rock"}));
  // Rock was the second row when it was opened, and its position comes back with the list.
  EXPECT_EQ(SelectedListRow(view.list), 1);
}

TEST_F(WebGuide, AFailedFetchLeavesTheListAndTheLevelAsTheyWere) {
  OpenRoot();
  // A failed fetch still returns 0; what shows it is the unchanged list and depth.
  ASSERT_EQ(Open(u"Gone"), 0);
  EXPECT_EQ(Targets().back(), "/gone.opml");
  EXPECT_EQ(view.Rows(), kRoot);
  EXPECT_EQ(Nav().depth, 1);
}

TEST_F(WebGuide, ASearchAsksWithThePromptAndPutsTheTrimmedEscapedTextInTheAddress) {
  OpenRoot();
  // Static because the timer takes a plain function, and a lambda with captures cannot become one.
  // The tick reaches the current step through this variable instead.
  static std::function<void(HWND)> step;
  // Ticks are ignored until the active window has the prompt control, 1005. The timer is stopped
  // before the step runs, so the step acts once.
  const auto tick = [](HWND, ui::UINT, uintptr_t id, std::uint32_t) {
    HWND search = ui::GetActiveWindow();
    if (!search || !plat::dialogs::GetDlgItem(search, 1005)) return;
    ui::KillTimer(nullptr, id);
    step(search);
  };
  for (const bool ok : {false, true}) {
    step = [ok](HWND search) {
      EXPECT_EQ(ui::GetWindowTextString(plat::dialogs::GetDlgItem(search, 1005)), u"Station name:");
      ui::SetWindowText(plat::dialogs::GetDlgItem(search, 1002), u"  blue train ");
      // Posted, not sent: the callback returns first, and the dialog's own message loop then
      // handles OK, 1, or Cancel, 2.
      ui::PostMessage(search, ui::WM_COMMAND, ok ? 1 : 2, 0);
    };
    const std::size_t asked = Targets().size();
    // Must be set before the row is opened, because that call does not return until the search
    // dialog has closed.
    ui::SetTimer(nullptr, 0, 10, tick);
    ASSERT_EQ(Open(u"Find a station"), 0);
    if (!ok) {
      EXPECT_EQ(Targets().size(), asked);  // cancelled: nothing fetched, nothing changed
      EXPECT_EQ(Nav().depth, 1);
      continue;
    }
    EXPECT_EQ(Targets().back(), "/services/radio/search?q=blue+train");
    EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Blue Note Radio", u"Train Radio"}));
    // The stored text keeps its spaces; trimming happens when the address is built.
    EXPECT_EQ(SearchText(), u"  blue train ");
  }
  // A rebuild asks nothing: the stored text is used again.
  bool asked = false;
  // If the dialog did appear, this cancels it, so the test fails at the check below instead of
  // waiting forever.
  step = [&asked](HWND search) {
    asked = true;
    ui::PostMessage(search, ui::WM_COMMAND, 2, 0);
  };
  ui::SetTimer(nullptr, 0, 10, tick);
  ClearList(view.list);
  // Stands for a return from a deeper level: the rebuild takes the depth back to 2 and must find
  // the search results again.
  Nav().depth = 1;
  ASSERT_EQ(WebGuideNavigate(view.dialog, -1), 0);
  EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Blue Note Radio", u"Train Radio"}));
  EXPECT_FALSE(asked);
}

TEST_F(WebGuide, AHandlerSteersTheBrowserThroughTheNamedEvents) {
  ASSERT_EQ(orv::HostCall(orv::HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(&SteeringHandler), sizeof(void*), nullptr, 0), 0);
  struct Case {
    const char16_t* event;
    bool takeOver;
    std::int32_t depth;
    std::vector<std::u16string> rows;
  };
  // All cases start on the Genres page at depth 2 and open Jazz. Without an event that leads to
  // depth 3, staying in place keeps 2, and going back ends at 1 with the root rows.
  const Case cases[] = {
      // Staying in place: the answer replaces the page the browser is on.
      {kStayInPlaceEvent, false, 2, {u"Blue Note Radio", u"Train Radio"}},
      // Going back with the request taken over: one level above the page it was on.
      {kGoingBackEvent, true, 1, kRoot},
      {nullptr, false, 3, {u"Blue Note Radio", u"Train Radio"}},
  };
  for (const Case& c : cases) {
    g_signal.clear();
    g_takeOver = false;
    Nav().depth = 0;
    OpenRoot();
    ASSERT_EQ(Open(u"Genres"), 0);
    ASSERT_EQ(Nav().depth, 2);
    // Set after the first two openings, so that the one-shot values reach the request for Jazz and
    // not an earlier one.
    g_signal = c.event ? c.event : u"";
    g_takeOver = c.takeOver;
    ASSERT_EQ(Open(u"Jazz"), 0);
    EXPECT_EQ(Nav().depth, c.depth);
    EXPECT_EQ(view.Rows(), c.rows);
  }
  // The events live only for one expansion.
  EXPECT_FALSE(plat::ipc::NamedEvent::Open(kGoingBackEvent).valid());
}

TEST_F(WebGuide, EntriesAreEnqueuedOrPlayedFromAFreshReadingOfTheirLevel) {
  OpenRoot();
  ASSERT_EQ(Open(u"Stations"), 0);
  ASSERT_EQ(Open(u"Loopback Talk", 2), 0);
  EXPECT_EQ(PlaylistSources(), (std::vector<std::u16string>{Url("/streams/talk.mp3")}));
  EXPECT_EQ(view.Status(), u"Loopback Talk added.");
  EXPECT_EQ(view.Overlay(1), 0x200u);
  EXPECT_EQ(Nav().depth, 2);
  // In the Web Guide the chosen entry alone plays, from its only position.
  MainWindowActions().clear();
  ASSERT_EQ(Open(u"Loopback FM", 1), 0);
  // Playing replaces the list: the entry enqueued before, talk.mp3, is gone.
  EXPECT_EQ(PlaylistSources(), (std::vector<std::u16string>{Url("/streams/fm.mp3")}));
  EXPECT_TRUE(ViewHarness::GotAction(4, 1));
  EXPECT_TRUE(ViewHarness::GotAction(4, 2));
  EXPECT_TRUE(ViewHarness::GotAction(124, 3));
}

TEST_F(WebGuide, EnqueueOnAFolderRowAddsItsEntriesAndStaysOnTheLevel) {
  OpenRoot();
  // Enqueueing a folder reads the feed behind it without entering it, so rows and depth stay those
  // of the root.
  ASSERT_EQ(Open(u"Shows", 2), 0);
  EXPECT_EQ(view.Rows(), kRoot);
  EXPECT_EQ(Nav().depth, 1);
  EXPECT_EQ(view.Status(), u"2 items found. 2 added.");
  EXPECT_EQ(PlaylistSources(), (std::vector<std::u16string>{Url("/shows/one.mp3"), Url("/shows/two.mp3")}));
}

TEST_F(WebGuide, AGuideEntryListsItsPageAndPlaysTheWholePageFromTheChosenEntry) {
  State().urls = {{u"Loopback Shows", Url("/services/radio/shows.rss")}};
  Nav().view = CurrentViewRows().firstGuideEntry;
  ASSERT_EQ(WebGuideNavigate(view.dialog, 0), 0);
  EXPECT_EQ(view.Rows(), (std::vector<std::u16string>{u"Episode One", u"Episode Two"}));
  EXPECT_EQ(view.Title(), u"Loopback Shows");
  ASSERT_EQ(Open(u"Episode Two", 0), 0);
  EXPECT_EQ(PlaylistSources(), (std::vector<std::u16string>{Url("/shows/one.mp3"), Url("/shows/two.mp3")}));
  // The high half of the value carries the position counted from 0, so the second episode gives 1
  // << 16. At position 0 the value is the plain 124 seen in the test above.
  EXPECT_TRUE(ViewHarness::GotAction(124 | (1 << 16), 3));
  State().urls.clear();
}

TEST_F(WebGuide, DeleteAtTheRootRemovesOnlyAFavourite) {
  FavoriteFeeds() = {{Url("/a"), u"Fav A"}, {Url("/b"), u"Fav B"}};
  SaveFavoriteFeeds();
  OpenRoot();
  ASSERT_EQ(Open(u"Stations", 3), 0);  // a row of the directory: nothing
  EXPECT_EQ(FavoriteFeeds().size(), 2u);
  ASSERT_EQ(Open(u"Fav A", 3), 0);
  // Reads the favourites back from the settings, which proves that the deletion was saved and not
  // just made in memory.
  LoadFavoriteFeeds();
  EXPECT_EQ(FavoriteFeeds(), (std::vector<FavoriteFeed>{{Url("/b"), u"Fav B"}}));
  EXPECT_EQ(view.RowOf(u"Fav A"), -1);
  // The remaining favourite moves up to 6, the first position after the directory rows.
  EXPECT_EQ(view.RowOf(u"Fav B"), 6);
  EXPECT_EQ(Nav().depth, 1);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_web_guide_test

namespace gen_suite::testing::gen_suite_web_guide_test {
namespace {

TEST_F(WebGuide, TheBrowserOpensTheGuideFromItsStartListAndBackWalksUpToIt) {
  MediaBrowserInit();
  std::vector<std::vector<std::u16string>> seen;
  std::vector<std::u16string> titles;
  int phase = 0;
  // The callback is a small state machine: each call records what the preceding step produced and
  // then takes the next one, and returning true ends the dialog. Phase 0 records nothing, so the
  // five calls leave four entries: the root, Stations, the root again and the start list.
  RunBrowserDialog([&](HWND dialog) {
    if (phase > 0) {
      seen.push_back(DialogRows(dialog));
      titles.push_back(ui::GetWindowTextString(dialog));
    }
    switch (phase++) {
      case 0: EXPECT_TRUE(ChooseInDialog(dialog, u"Web Guide")); return false;
      case 1: EXPECT_TRUE(ChooseInDialog(dialog, u"Stations")); return false;
      case 2:
      case 3: ui::SendMessage(dialog, ui::WM_COMMAND, 40015, 0); return false;  // Back
      default: return true;
    }
  });
  MediaBrowserQuit();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], kRoot);
  EXPECT_EQ(titles[0], u"Loopback Radio");
  EXPECT_EQ(seen[1], (std::vector<std::u16string>{u"Loopback FM", u"Loopback Talk"}));
  EXPECT_EQ(seen[2], kRoot);
  // The second Back leaves the guide altogether, so the title is the start list's own.
  EXPECT_EQ(titles[3], u"Browse");
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_web_guide_test
