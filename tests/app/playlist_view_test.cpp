// The playlist list window over a real Playlist: rows, commands, totals, centring, scrolling, the row
// menu, deleting files, and the playlist files menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "app/playlist_screen/playlist_screen.h"
#include "app/playlist_screen/playlist_view.h"
#include "app/playlist_screen/playlist_view_internal.h"
#include "controls/list/uber_list.h"
#include "controls/uber_popup_menu.h"
#include "platform/controls/controls.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "support/test_dir.h"

namespace app_playlist_view_test {

namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;
using orv::Playlist;

// Paths identify the entries, since tests here insert many rows without a title.
std::vector<std::u16string> Paths(const Playlist& playlist) {
  std::vector<std::u16string> out;
  for (int i = 0; i < playlist.GetCount(); ++i) out.push_back(playlist.GetEntryPath(i));
  return out;
}

// Gives each number its own path, 3 becoming "/music/3.mp3", so a test can write an expected order
// as plain row numbers.
std::u16string Name(int i) { return u"/music/" + plat::text::Utf8ToUtf16(std::to_string(i)) + u".mp3"; }

// Puts the list window over a playlist of its own, without a player core. A test calls Open before
// it uses State, Inner or Select, because those go through list_.
class PlaylistListWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed screen size and depth give the pixel comparison and the row counts a known base,
    // whatever an earlier test had set.
    plat::gdi::ConfigureScreen(240, 320, 16);
    lv::InitCommonControls();
    orv::RegisterPlaylistScreenResources();
    orv::LoadPlaylistColorScheme(nullptr, nullptr, 0);
    parent_ = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
  }
  void TearDown() override {
    // The playlist holds the window as a listener, so it is taken off before the window goes.
    // list_ is null in a test that never opened a list.
    if (list_) playlist_.RemoveListener(list_);
    ui::DestroyWindow(parent_);
  }
  // The rows go in before the window exists, so the list has to read them from the playlist;
  // changes made after AddListener reach it as notifications. Passing 0 rows opens the list over
  // whatever the test inserted itself. A flag of 0 makes the embedded list, which the centring and
  // scrolling tests use.
  void Open(int rows, int height = 300, int32_t flag = 1) {
    for (int i = 0; i < rows; ++i) playlist_.Insert(Name(i), -1, nullptr, 1000);
    list_ = orv::CreatePlaylistListWindowIn(parent_, {0, 0, 240, height}, playlist_, flag);
    ASSERT_NE(list_, nullptr);
    playlist_.AddListener(list_);
  }
  // Looked up on each call, so it stays right after a test has destroyed one list and opened
  // another.
  orv::PlaylistViewState& State() { return *orv::ViewOf(list_); }
  ui::HWND Inner() { return State().list; }
  void Select(int row) { orv::SetRowSelected(State(), row, true); }

  Playlist playlist_;
  ui::HWND parent_ = nullptr;
  ui::HWND list_ = nullptr;
};

TEST(PlaylistTexts, DurationsTotalsAndDimmedText) {
  struct Case {
    int64_t ms;
    const char16_t* text;
  } cases[] = {{0, u"0:00"}, {59'000, u"0:59"}, {3'599'999, u"59:59"}, {3'600'000, u"1:00:00"}, {36'061'000, u"10:01:01"}};
  // Part seconds are dropped, not rounded: 3,599,999 ms is still 59:59. Hours appear from
  // 3,600,000 ms on, and 36,061,000 ms is 10 h, 1 min and 1 s.
  for (const Case& c : cases) EXPECT_EQ(orv::FormatPlaylistDuration(c.ms), c.text) << c.ms;
  orv::RegisterPlaylistScreenResources();
  // A total of 0 leaves the duration out, and any pending entry marks the sum as an estimate.
  EXPECT_EQ(orv::FormatPlaylistTotals(1, 0, 0), u"1 Item");
  EXPECT_EQ(orv::FormatPlaylistTotals(3, 180'000, 1), u"3 Items: 3:00 (est.)");
  EXPECT_EQ(orv::FormatPlaylistTotals(2, 3'600'000, 0), u"2 Items: 1:00:00");
  // 69 % text and 31 % background per channel.
  EXPECT_EQ(orv::DimPlaylistText(0xFFFFFF, 0x000000), 0xAFAFAFu);
  // Channels are mixed separately and truncated: 69 % of 255 is 175 (AF) where only the text has
  // colour, and 31 % of 255 is 79 (4F) where only the background has.
  EXPECT_EQ(orv::DimPlaylistText(0x0000FF, 0x00FF00), 0x004FAFu);
}

TEST(PlaylistTexts, MarqueeRestsThreePaintsAtEachEnd) {
  // A title four steps too long, counted from the first paint: three paints at the start, four steps,
  // three paints at the end, then from the start again (n + 6 = 10 paints a round).
  const int expected[] = {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 0, 0, 0, 0};
  for (int count = 0; count < 14; ++count) EXPECT_EQ(orv::MarqueeShift(count, 4), expected[count]) << count;
  // A title that is no steps too long stays still at any count.
  EXPECT_EQ(orv::MarqueeShift(5, 0), 0);
}

// One insert and one removal bring the count back to 3. The texts are compared with the playlist's
// own names, so the check covers each row and not only the count.
TEST_F(PlaylistListWindow, RowsFollowThePlaylist) {
  Open(3);
  EXPECT_EQ(orv::UberListGetItemCount(Inner()), 3);
  playlist_.Insert(u"/music/new.mp3", 1, nullptr, 1000);
  playlist_.Move(0, 3, 1);
  playlist_.Remove(2);
  ASSERT_EQ(orv::UberListGetItemCount(Inner()), 3);
  for (int i = 0; i < 3; ++i) {
    char16_t text[261] = {};
    orv::UberListGetItemText(Inner(), i, 0, text, 261);
    EXPECT_EQ(std::u16string(text), playlist_.GetEntryDisplayName(i)) << i;
  }
  playlist_.Clear();
  EXPECT_EQ(orv::UberListGetItemCount(Inner()), 0);
}

// Handles what is waiting, paints included, and returns as soon as the queue is empty. Without it
// the screen would still show the state before a change.
void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

// The screen's pixels down to `height`.
std::string ScreenRows(int height) {
  auto surface = plat::gdi::ScreenSurface();
  // Held for the whole copy, so that drawing cannot change the rows halfway through.
  std::lock_guard lock(surface->mutex);
  std::string bytes;
  // Only the visible bytes of each row are taken, 240 * 2 = 480 at 16 bits, so padding between
  // rows cannot cause a difference.
  const size_t row = static_cast<size_t>(surface->width()) * (surface->bpp() / 8);
  for (int y = 0; y < height; ++y) bytes.append(reinterpret_cast<const char*>(surface->Row(y)), row);
  return bytes;
}

// Entries that come and go while the list shows (a folder watcher's work): every row keeps its entry's
// text, the list shows what it would show drawn afresh, and the selected row stays on its entry. The
// steps cross nine to ten rows (the row numbers widen), make the list scroll, and reach rows above the
// ones in view.
TEST_F(PlaylistListWindow, EntriesArrivingAndLeavingKeepRowsTheirEntriesAndTheScreen) {
  // Nine rows is one short of two-digit row numbers, so the first insert already widens them.
  Open(9);
  Select(4);
  // The path is remembered because the row number changes: entry 4 stands on rows 5, 6, 5, 25, 26
  // and 25 after the six steps.
  const std::u16string selected = Name(4);
  struct Step {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"insert mid-list", [&] { playlist_.Insert(u"/music/new-a.mp3", 2, nullptr, 1000); }},
      {"insert at the top", [&] { playlist_.Insert(u"/music/new-b.mp3", 0, nullptr, 1000); }},
      {"remove mid-list", [&] { playlist_.Remove(3); }},
      {"insert past a page",
       [&] {
         for (int i = 0; i < 20; ++i) playlist_.Insert(Name(100 + i), 1, nullptr, 1000);
       }},
      {"insert above the rows in view",
       [&] {
         // The distance is in pixels, five row heights. The pump after it paints the scrolled view
         // before the entry goes in above it.
         orv::UberListScroll(Inner(), 0, 5 * orv::UberListGetRowHeight(Inner()), 1);
         Pump();
         playlist_.Insert(u"/music/new-c.mp3", 0, nullptr, 1000);
       }},
      {"remove above the rows in view", [&] { playlist_.Remove(1); }},
  };
  Pump();
  for (const Step& step : steps) {
    // Names the step in any failure message, since all steps share the checks below.
    SCOPED_TRACE(step.what);
    step.act();
    Pump();
    ASSERT_EQ(orv::UberListGetItemCount(Inner()), playlist_.GetCount());
    for (int i = 0; i < playlist_.GetCount(); ++i) {
      char16_t text[261] = {};
      orv::UberListGetItemText(Inner(), i, 0, text, 261);
      EXPECT_EQ(std::u16string(text), playlist_.GetEntryDisplayName(i)) << i;
    }
    const int row = orv::SelectedRow(State(), -1);
    EXPECT_EQ(playlist_.GetEntryPath(row), selected);
    // The picture left by the step's own repainting is kept, then the whole list is invalidated
    // and drawn again. Any difference means the step left some rows unpainted.
    const std::string shown = ScreenRows(300);
    ui::InvalidateRect(Inner(), nullptr, true);
    Pump();
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 144,000 bytes.
    EXPECT_TRUE(ScreenRows(300) == shown) << "rows drawn before the change still show";
  }
}

// Each case opens a new list, selects at most one row and sends one command. For example, moving
// row 2 of four up gives 0, 2, 1, 3. For the removal, option 1 turns the meaning round and keeps
// only the selected row.
TEST_F(PlaylistListWindow, ListCommands) {
  struct Case {
    int rows;
    int selected;
    int32_t command;
    int32_t option;
    std::vector<int> expected;  // original row numbers in their new order
  } cases[] = {
      {7, 2, orv::PLCMD_REMOVE, 1, {2}},                       // Trim to Selection
      {7, 2, orv::PLCMD_REMOVE, 0, {0, 1, 3, 4, 5, 6}},        // Remove from List
      {4, 0, orv::PLCMD_MOVE_UP, 0, {0, 1, 2, 3}},             // the first row stays
      {4, 3, orv::PLCMD_MOVE_DOWN, 0, {0, 1, 2, 3}},           // the last row stays
      {4, 2, orv::PLCMD_MOVE_UP, 0, {0, 2, 1, 3}},
      {4, 1, orv::PLCMD_MOVE_DOWN, 0, {0, 2, 1, 3}},
      {1, 0, orv::PLCMD_MOVE_DOWN, 0, {0}},
      {3, -1, orv::PLCMD_REMOVE, 0, {0, 1, 2}},                // nothing selected: nothing removed
  };
  for (const Case& c : cases) {
    // Open would overwrite list_, so the previous window is unregistered and destroyed first;
    // otherwise it would stay in the playlist's listeners.
    if (list_) playlist_.RemoveListener(list_), ui::DestroyWindow(list_);
    playlist_.Clear();
    Open(c.rows);
    // A selected value of -1 leaves the list without a selection.
    if (c.selected >= 0) Select(c.selected);
    ui::SendMessage(list_, orv::WMU_PL_EDIT_ENTRY, static_cast<ui::WPARAM>(c.command), c.option);
    std::vector<std::u16string> expected;
    for (int row : c.expected) expected.push_back(Name(row));
    EXPECT_EQ(Paths(playlist_), expected) << "command " << c.command << " on row " << c.selected;
    // The list must follow the command as well as the playlist.
    EXPECT_EQ(orv::UberListGetItemCount(Inner()), playlist_.GetCount());
  }
}

// An entry of unknown length adds nothing to the sum and counts as pending: 90,000 + 90,000 gives
// 180,000 ms with one entry pending. It still counts as an item, hence "3 Items".
TEST_F(PlaylistListWindow, TotalsCountKnownLengthsAndPendingEntries) {
  const std::u16string title = u"Known";
  playlist_.Insert(u"/music/a.mp3", -1, &title, 90'000);
  playlist_.Insert(u"/music/b.mp3", -1, &title, 90'000);
  playlist_.Insert(u"/music/c.mp3", -1, nullptr, orv::kLengthUnknown);
  Open(0);
  State().totalMs = 0;  // the strip on
  // Sending the timer message directly makes the count happen now, without waiting for the real
  // timer.
  ui::SendMessage(list_, ui::WM_TIMER, orv::kTotalsTimer, 0);
  EXPECT_EQ(State().totalMs, 180'000);
  EXPECT_EQ(State().pendingCount, 1);
  EXPECT_EQ(orv::FormatPlaylistTotals(orv::RowCount(State()), State().totalMs, State().pendingCount),
            u"3 Items: 3:00 (est.)");
}

TEST_F(PlaylistListWindow, TheEmbeddedListCentresTheCurrentRow) {
  Open(100, 300, 0);
  const int rowHeight = orv::UberListGetRowHeight(Inner());
  // The height is set to exactly ten rows, because the expected top rows below follow from the
  // page size.
  ui::MoveWindow(list_, 0, 0, 240, rowHeight * 10, true);
  ASSERT_EQ(orv::UberListGetCountPerPage(Inner()), 10);
  // Row 25 is made visible, then row 35: rows 26-35 show, row 30 in the middle.
  ui::SendMessage(list_, orv::WMU_PL_CURRENT_CHANGED, 30, 0);
  EXPECT_EQ(orv::UberListGetTopIndex(Inner()), 26);
  // Five rows past 98 would be row 103, so the list stops at its last row, 99.
  ui::SendMessage(list_, orv::WMU_PL_CURRENT_CHANGED, 98, 0);
  EXPECT_EQ(orv::UberListGetTopIndex(Inner()), 90);  // row 99 is the last one shown
}

// The message carries a position and a range, and the top row is their share of the 90 rows the
// list can scroll (100 rows less a page of 10). So 45 of 90 gives row 45, and equal values give
// row 90.
TEST_F(PlaylistListWindow, ScrollToComputesIn64BitsAndIgnoresAnEmptyRange) {
  Open(100, 300, 0);
  const int rowHeight = orv::UberListGetRowHeight(Inner());
  ui::MoveWindow(list_, 0, 0, 240, rowHeight * 10, true);
  ui::SendMessage(list_, orv::WMU_PL_SCROLL_TO, 45, 90);
  EXPECT_EQ(orv::UberListGetTopIndex(Inner()), 45);
  // A range of 0 would mean a division by zero; the message is ignored and the top row stays at
  // 45.
  ui::SendMessage(list_, orv::WMU_PL_SCROLL_TO, 7, 0);
  EXPECT_EQ(orv::UberListGetTopIndex(Inner()), 45);
  // 90 × 0xFFFFFFFF overflows 32 bits.
  ui::SendMessage(list_, orv::WMU_PL_SCROLL_TO, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(orv::UberListGetTopIndex(Inner()), 90);
}

TEST_F(PlaylistListWindow, TheTotalsTimerRunsOnlyWithTheStripOn) {
  Open(2);
  for (bool strip : {false, true}) {
    // A total of -1 means the strip is off; 0 or more means it is on.
    State().totalMs = strip ? 0 : -1;
    playlist_.Insert(u"/music/more.mp3", -1, nullptr, 1000);
    // KillTimer succeeds only if the timer existed, so the call both answers the question and
    // clears the timer.
    EXPECT_EQ(ui::KillTimer(list_, orv::kTotalsTimer), strip) << strip;
  }
}

// Counts the current-entry changes a playlist announces.
int g_currentChanges = 0;
// The playlist tells its listeners about changes by window message, so a bare window with this
// procedure can count them.
ui::LRESULT CountingProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == orv::WMU_PL_CURRENT_CHANGED) ++g_currentChanges;
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// The first tap makes row 2 current and is announced once. The second finds it current already, so
// the count has to stay at 1.
TEST_F(PlaylistListWindow, TappingTheCurrentRowDoesNotStartItAgain) {
  Open(4);
  ui::WNDCLASS wc;
  wc.lpfnWndProc = &CountingProc;
  wc.lpszClassName = u"PlaylistChangeCounter";
  ui::RegisterClass(&wc);
  // It has no size and is not visible; it is there only to receive messages.
  ui::HWND counter = ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  playlist_.AddListener(counter);
  for (int expected : {1, 1}) {
    ui::SendMessage(list_, orv::WMU_PL_SELECT_ROW, 2, 1);
    ui::SendMessage(list_, orv::WMU_PL_NAVIGATE, 0, orv::PL_NAV_ACTIVATE);
    EXPECT_EQ(playlist_.GetCurrentIndex(), 2);
    EXPECT_EQ(g_currentChanges, expected);
  }
  playlist_.RemoveListener(counter);
  ui::DestroyWindow(counter);
}

struct MenuCapture {
  std::vector<std::u16string> items;
};

// Hook for a menu that has just opened: copies the item texts into the MenuCapture passed as
// context and then closes the menu without choosing. Texts are appended, so a test that opens a
// second menu clears the capture in between.
void CaptureAndClose(ui::HWND menuWindow, lv::HMENU menu, void* context) {
  auto* capture = static_cast<MenuCapture*>(context);
  for (int i = 0; i < lv::GetMenuItemCount(menu); ++i) {
    // Set up again for each item, because cch goes in as the buffer size and comes back as the
    // text's length. The zeroed text leaves a separator as an empty string.
    lv::MENUITEMINFO info;
    char16_t text[128] = {};
    info.fMask = lv::MIIM_TYPE;
    info.dwTypeData = text;
    info.cch = 128;
    lv::GetMenuItemInfo(menu, static_cast<ui::UINT>(i), true, &info);
    capture->items.push_back(text);
  }
  // Posted, so the menu gets the Escape after this hook has returned.
  ui::PostMessage(menuWindow, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
}

TEST_F(PlaylistListWindow, TheRowMenuOffersCreateNewPlaylistForLocalContentEvenOffTheRows) {
  Open(2);
  MenuCapture capture;
  orv::SetUberPopupMenuShownHook(&CaptureAndClose, &capture);
  // Row -1 stands for a tap off the rows.
  ui::SendMessage(list_, orv::WMU_PL_CONTEXT_MENU, static_cast<ui::WPARAM>(-1), 0);
  EXPECT_TRUE(capture.items.empty());  // a plain list offers nothing off the rows
  ui::SendMessage(list_, orv::WMU_PL_CONTEXT_MENU, 0, 0);
  EXPECT_EQ(capture.items, (std::vector<std::u16string>{u"Play", u"", u"Remove from List", u"Trim to Selection", u"",
                                                         u"Playlist Entry", u"Add To Playlist", u"Delete file(s)"}));
  capture.items.clear();
  // The source alone makes the difference: the same tap off the rows now offers one item.
  playlist_.SetSource(std::u16string_view(orv::kLocalContentSource));
  ui::SendMessage(list_, orv::WMU_PL_CONTEXT_MENU, static_cast<ui::WPARAM>(-1), 0);
  EXPECT_EQ(capture.items, std::vector<std::u16string>{u"Create New Playlist"});
  orv::SetUberPopupMenuShownHook(nullptr, nullptr);
}

// Answers the delete question after the playlist has changed under the box: a row goes in at the top.
class MovingAnswerer : public lv::MessageBoxAnswerer {
 public:
  // Installs itself for as long as it lives and keeps the answerer it replaced; the destructor
  // puts that one back, so the scope of the object limits its effect.
  MovingAnswerer(Playlist& playlist, int answer) : playlist_(playlist), answer_(answer) {
    previous_ = lv::SetMessageBoxAnswerer(this);
  }
  ~MovingAnswerer() override { lv::SetMessageBoxAnswerer(previous_); }
  int Answer(const lv::MessageBoxRequest& request) override {
    asked.push_back(request.text);
    // Runs while the command is waiting for its answer, so each row number taken before the
    // question is now one too low.
    playlist_.Insert(u"/music/arrived.mp3", 0, nullptr, 1000);
    return answer_;
  }
  std::vector<std::u16string> asked;

 private:
  Playlist& playlist_;
  int answer_;
  lv::MessageBoxAnswerer* previous_ = nullptr;
};

// The file is chosen while it is on row 0, and the arriving entry pushes it to row 1 before the
// answer. Deleting by the old row number would hit the wrong entry; after Yes only "arrived" and b
// may be left, and b's file must still exist.
TEST_F(PlaylistListWindow, DeleteFilesDeletesTheConfirmedFileAndItsRowEvenWhenRowsMoved) {
  TestDir dir;
  for (const char* name : {"a.mp3", "b.mp3"}) std::ofstream(dir / name) << "x";
  const std::u16string a = dir.u("a.mp3"), b = dir.u("b.mp3");
  // No comes first because it leaves both files in place for the round that answers Yes.
  for (int answer : {lv::IDNO, lv::IDYES}) {
    if (list_) playlist_.RemoveListener(list_), ui::DestroyWindow(list_);
    playlist_.Clear();
    playlist_.Insert(a, -1, nullptr, 1000);
    playlist_.Insert(b, -1, nullptr, 1000);
    Open(0);
    Select(0);
    // Has to exist before the command is sent, as the question is asked during that call.
    MovingAnswerer answerer(playlist_, answer);
    ui::SendMessage(list_, orv::WMU_PL_EDIT_ENTRY, orv::PLCMD_DELETE_FILES, 0);
    ASSERT_EQ(answerer.asked.size(), 1u);
    EXPECT_EQ(answerer.asked[0], u"Are you sure you want to delete '" + a + u"'?");
    EXPECT_TRUE(std::filesystem::exists(dir / "b.mp3"));
    if (answer == lv::IDNO) {
      EXPECT_TRUE(std::filesystem::exists(dir / "a.mp3"));
      EXPECT_EQ(Paths(playlist_), (std::vector<std::u16string>{u"/music/arrived.mp3", a, b}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "a.mp3"));
      EXPECT_EQ(Paths(playlist_), (std::vector<std::u16string>{u"/music/arrived.mp3", b}));
    }
  }
}

// Returns the texts of one menu level and, through ids, their command ids in the same positions,
// separators included. If an item opens a submenu, its handle goes into more, which is null on the
// last level.
std::vector<std::u16string> MenuTexts(lv::HMENU menu, std::vector<uintptr_t>* ids, lv::HMENU* more) {
  std::vector<std::u16string> texts;
  *more = nullptr;
  for (int i = 0; i < lv::GetMenuItemCount(menu); ++i) {
    lv::MENUITEMINFO info;
    char16_t text[128] = {};
    info.fMask = lv::MIIM_TYPE | lv::MIIM_ID | lv::MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 128;
    lv::GetMenuItemInfo(menu, static_cast<ui::UINT>(i), true, &info);
    texts.push_back(text);
    if (info.hSubMenu) *more = info.hSubMenu;
    if (ids) ids->push_back(info.wID);
  }
  return texts;
}

// Follows the chain of submenus and checks three things: how many files each level holds, the
// order of the names over all levels, and that each id leads back to its file. The 30 files split
// into 8, 12 and 10.
TEST(PlaylistFilesMenu, SortsByNameAndNestsMorePlaylistsAsDeepAsNeeded) {
  plat::gdi::ConfigureScreen(240, 320, 16);
  orv::RegisterPlaylistScreenResources();
  // 13 rows fit a 240x320 screen: 8 files on the first level, 12 on each further one.
  ASSERT_EQ(orv::GetMenuRowsThatFit(), 13);
  Playlist files;
  // This entry without a folder and the remote one after it must not appear, which leaves 30 names
  // from 32 entries.
  files.Insert(u"no-folder.m3u", -1, nullptr, 0);
  files.Insert(u"http://host/remote.m3u", -1, nullptr, 0);
  // The files go in backwards and with alternating capitals, so neither insertion order nor a
  // case-sensitive sort would give "List 00" followed by "list 01".
  for (int i = 29; i >= 0; --i) {
    const std::string name = (i % 2 ? "list " : "List ") + std::string(i < 10 ? "0" : "") + std::to_string(i);
    files.Insert(u"/lists/" + plat::text::Utf8ToUtf16(name) + u".m3u8", -1, nullptr, 0);
  }
  lv::HMENU menu = lv::CreatePopupMenu();
  orv::AppendPlaylistFilesMenu(menu, &files, true, true);
  std::vector<size_t> levels;
  std::vector<std::u16string> names;
  lv::HMENU level = menu, more = nullptr;
  bool first = true;
  while (level) {
    std::vector<uintptr_t> ids;
    auto texts = MenuTexts(level, &ids, &more);
    if (first) {
      EXPECT_EQ(texts.front(), u"");  // the separator first
      // The separator is taken out of both vectors, so that only files are counted and texts and
      // ids keep matching.
      texts.erase(texts.begin());
      ids.erase(ids.begin());
      first = false;
    }
    if (more) {
      EXPECT_EQ(texts.back(), u"More Playlists...");
      // The entry that opens the next level is not a file, so it goes too.
      texts.pop_back();
      ids.pop_back();
    }
    levels.push_back(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      // The id holds the index in the unsorted playlist, not the place in the menu. "List 00" is
      // shown first but was inserted last, at index 31, so its id is the base plus 31.
      EXPECT_EQ(files.GetEntryPath(static_cast<int>(ids[i]) - orv::kPlaylistFileMenuBase),
                u"/lists/" + texts[i] + u".m3u8");
    }
    names.insert(names.end(), texts.begin(), texts.end());
    level = more;
  }
  EXPECT_EQ(levels, (std::vector<size_t>{8, 12, 10}));
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.front(), u"List 00");
  EXPECT_EQ(names[1], u"list 01");
  EXPECT_EQ(names.back(), u"list 29");
  // Destroying the top menu also destroys the submenus nested in it.
  lv::DestroyMenu(menu);

  // A screen with room for 5 rows or fewer still lists one file on the first level.
  EXPECT_EQ(orv::FirstLevelPlaylistItems(3), 1);
  // Six rows is the upper edge of the case where only one file fits on the first level.
  EXPECT_EQ(orv::FirstLevelPlaylistItems(6), 1);
}

}  // namespace

}  // namespace app_playlist_view_test
