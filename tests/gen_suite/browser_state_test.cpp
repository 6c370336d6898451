// The browser's hidden window and shared state: guide entries added, renamed, removed and reloaded, the
// start row they move, icons, the navigation stacks and the browse table pruned by the services present.
#include <gtest/gtest.h>

#include <vector>

#include "gen_suite/browser_state.h"
#include "gen_suite/media_browser.h"
#include "gen_suite_fixture.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite::testing::gen_suite_browser_state_test {
namespace {

namespace ui = plat::ui;

std::vector<std::pair<std::uint32_t, ui::LPARAM>> g_commands;

ui::LRESULT DialogStandIn(HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  if (m == ui::WM_COMMAND) {
    g_commands.emplace_back(static_cast<std::uint32_t>(wp), lp);
    return 0;
  }
  return ui::DefWindowProc(w, m, wp, lp);
}

void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

class BrowserWindowTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    g_commands.clear();
    State().urls.clear();
    State().mainIcons.clear();
    State().currentStartRow = 0;
    PruneBrowseTable(false, false);
    window_ = CreateBrowserWindow();
    ui::WNDCLASS wc;
    wc.lpfnWndProc = DialogStandIn;
    wc.lpszClassName = u"BrowserDialogStandIn";
    ui::RegisterClass(&wc);
    State().dialog =
        ui::CreateWindowEx(0, u"BrowserDialogStandIn", u"", ui::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    ui::DestroyWindow(State().dialog);
    State().dialog = nullptr;
    DestroyBrowserWindow();
    GenSuiteTest::TearDown();
  }
  void Add(const char16_t* name, const char16_t* url) {
    ui::SendMessage(window_, Messages().urlAdd, reinterpret_cast<ui::WPARAM>(name), reinterpret_cast<ui::LPARAM>(url));
  }
  void Remove(const char16_t* url) {
    ui::SendMessage(window_, Messages().urlRemove, 0, reinterpret_cast<ui::LPARAM>(url));
  }
  HWND window_ = nullptr;
};

TEST_F(BrowserWindowTest, FoundByClassAndEntriesKeptByUrl) {
  EXPECT_EQ(ui::FindWindow(u"OrvantoBrowser", nullptr), window_);
  Add(u"Radio", u"http://a");
  Add(u"Talk", u"http://b");
  Add(u"Radio 2", u"http://a");  // the same URL: renamed, the dialog not told
  ASSERT_EQ(State().urls.size(), 2u);
  EXPECT_EQ(State().urls[0].name, u"Radio 2");
  EXPECT_EQ(g_commands, (std::vector<std::pair<std::uint32_t, ui::LPARAM>>{{9999, 0}, {9999, 0}}));

  // The start list names them after its own rows, with their icons.
  const auto rows = BuildStartList();
  ASSERT_EQ(rows.size(), 7u + 2 + 2 + 2);  // Songs, five tag views, Podcasts; Playlists, Web Guide; two entries; Search, Now Playing
  EXPECT_EQ(rows[9].text, u"Radio 2");
  EXPECT_EQ(rows[9].view, State().GuideBaseRow() + 1);
  EXPECT_EQ(rows[9].image, 6);
  EXPECT_EQ(rows.back().text, u"Now Playing");
  EXPECT_EQ(rows.back().view, NowPlayingView());

  // A text message whose words are too small to be pointers comes from no text of this process.
  ui::SendMessage(window_, Messages().urlAdd, 5, 7);
  EXPECT_EQ(State().urls.size(), 2u);
}

TEST_F(BrowserWindowTest, RemovingMovesTheStartRowAndSaysWhetherTheShownEntryWent) {
  Add(u"A", u"http://a");
  Add(u"B", u"http://b");
  Add(u"C", u"http://c");
  const std::int32_t base = State().GuideBaseRow();
  EXPECT_EQ(base, 8);
  State().currentStartRow = base + 2;  // showing B
  g_commands.clear();
  Remove(u"http://b");    // the shown one
  Remove(u"http://c");    // another entry
  Remove(u"http://zzz");  // unknown: nothing
  EXPECT_EQ(g_commands, (std::vector<std::pair<std::uint32_t, ui::LPARAM>>{{9999, 1}, {9999, 0}}));
  EXPECT_EQ(State().currentStartRow, base);
  // At or before the base row the start row stays.
  State().currentStartRow = 3;
  Add(u"D", u"http://d");
  Remove(u"http://a");
  EXPECT_EQ(State().currentStartRow, 3);
}

TEST_F(BrowserWindowTest, ReloadBurstGivesOneReloadAndStartItemCrosses) {
  for (int i = 0; i < 4; ++i) ui::PostMessage(window_, Messages().urlReload, 0, 5);
  ui::PostMessage(window_, Messages().setStartItem, static_cast<ui::WPARAM>(-3), 0);
  Pump();
  EXPECT_EQ(g_commands, (std::vector<std::pair<std::uint32_t, ui::LPARAM>>{{9999, 5}}));
  EXPECT_EQ(State().startItem, -3);
  g_commands.clear();
  ui::PostMessage(window_, Messages().urlReload, 1, 120);
  Pump();
  EXPECT_EQ(g_commands, (std::vector<std::pair<std::uint32_t, ui::LPARAM>>{{9998, 120}}));
  // With the dialog closed a reload does nothing.
  HWND dialog = State().dialog;
  State().dialog = nullptr;
  g_commands.clear();
  ui::PostMessage(window_, Messages().urlReload, 0, 0);
  Pump();
  State().dialog = dialog;
  EXPECT_TRUE(g_commands.empty());
}

TEST(NavigationStacks, CutAtTheDepthAndAnswerOutsideIt) {
  State().urlStack.clear();
  State().selectionStack.clear();
  for (int i = 1; i <= 5; ++i) PushNavigationUrl(i, u"u" + std::u16string(1, char16_t(u'0' + i)));
  PushNavigationUrl(2, u"new");
  EXPECT_EQ(State().urlStack.size(), 3u);
  EXPECT_EQ(GetNavigationUrl(3), u"new");
  EXPECT_EQ(GetNavigationUrl(0), u"");
  EXPECT_EQ(GetNavigationUrl(4), u"");
  PushNavigationSelection(0, 7);
  PushNavigationSelection(9, 8);  // beyond the size: nothing cut
  EXPECT_EQ(GetNavigationSelection(1), 7);
  EXPECT_EQ(GetNavigationSelection(2), 8);
  EXPECT_EQ(GetNavigationSelection(0), -1);
  EXPECT_EQ(GetNavigationSelection(3), -1);
}

TEST_F(GenSuiteTest, BrowseTableFollowsTheServicesPresent) {
  struct Case {
    std::uint32_t images, videos;
    std::size_t rows;
    std::int32_t base;
  };
  for (const Case& c : {Case{0, 0, 7, 8}, Case{1, 0, 8, 9}, Case{0, 1, 8, 9}, Case{1, 1, 9, 10}}) {
    Host().imagesServed = c.images;
    Host().videosServed = c.videos;
    PruneBrowseTable();
    EXPECT_EQ(State().browseTable.size(), c.rows);
    EXPECT_EQ(State().GuideBaseRow(), c.base);
    // Podcasts is always the last row; with neither service it is start-list row 6.
    EXPECT_EQ(State().browseTable.back()[0], orv::TAG_ALBUM);
    std::int32_t podcasts = -1;
    const auto rows = BuildStartList();
    for (const StartRow& row : rows)
      if (row.text == u"Podcasts") podcasts = row.view;
    EXPECT_EQ(podcasts, static_cast<std::int32_t>(c.rows) - 1);
  }
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_browser_state_test
