// The browser's settings sheet: the binders of its rows, and the real sheet driven from inside its own
// loop (the battery warning, the stored positions, the reset request, the Reposition page's moves and
// drag mark, the folder browser).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "controls/dialog_script.h"
#include "controls/list/uber_list.h"
#include "controls/option_tree.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_settings.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/start_list.h"
#include "gen_suite_fixture.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/folder_browser.h"

namespace gen_suite::testing::gen_suite_browser_settings_test {
namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;
namespace dlg = plat::dialogs;
using orv::testing::Script;

// As a signed number this is -1. The tests below expect it as the stored position of a row without
// one, and use it as an out-of-range pixel value.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

using BindersTest = GenSuiteTest;

// Each case stores a whole condition word and hands the binder one mask. Reading is "stored & mask
// is not zero", while writing sets or clears every bit of the mask and must leave the other bits
// alone. For example, 0x18C with mask 0x80 switched off becomes 0x10C, so 0x100 and 0x0C survive.
TEST_F(BindersTest, ConditionsReadAnyBitOfTheirMaskAndWriteThemTogether) {
  struct Case {
    std::uint32_t stored, mask;
    bool on;
    bool write;
    std::uint32_t after;
  };
  const Case cases[] = {
      {0x18C, 0x80, true, false, 0x10C},  // USB off
      {0x104, 0x0C, true, true, 0x10C},   // one of the two WiFi bits reads as on; on sets both
      {0x10C, 0x0C, true, false, 0x100},  // off clears both
      {0x000, 0x02, false, true, 0x002}, {0x18C, 0x100, true, false, 0x08C},  // not on battery, cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetPluginDword(u"DownloadPreconditions", c.stored);
    ConditionBinder binder(c.mask);
    EXPECT_EQ(binder.IsChecked(), c.on);
    binder.SetChecked(c.write);
    EXPECT_EQ(StoredDword(u"DownloadPreconditions"), c.after);
  }
  // With the value gone the binder has to fall back to its default, which contains 0x100, so the
  // box reads as ticked without anything stored.
  DeletePluginValue(u"DownloadPreconditions");
  EXPECT_TRUE(ConditionBinder(0x100).IsChecked());  // the default 0x18C
}

// Paddings and heights of the key are pixels: whatever is stored, they stay within the screen's height.
TEST_F(GenSuiteTest, PixelValuesOfTheKeyStayWithinTheScreen) {
  namespace gdi = plat::gdi;
  // The height of 320 set here is the upper limit that the cases expect, so changing it means
  // changing the 0x7FFFFFFF case too.
  gdi::ConfigureScreen(240, 320, 16);
  SetPluginDword(u"BrowserTouch", 1);
  // The stored word is read as signed. 0x80000000 and all ones are negative and end at 0,
  // 0x7FFFFFFF is cut to the screen height of 320, and 6 passes through unchanged.
  struct Case {
    std::uint32_t stored;
    int pixels;
  } cases[] = {{0x80000000u, 0}, {0x7FFFFFFFu, 320}, {kAllOnes, 0}, {6, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetPluginDword(u"BrowserExtraPad", c.stored);
    SetPluginDword(u"BrowserTouchHeight", c.stored);
    EXPECT_EQ(GetPluginPixels(u"BrowserExtraPad", 0), c.pixels);
    // The default of 24 applies only to a missing value. A stored negative gives 0 here, not 24,
    // which shows that it is clamped rather than replaced.
    EXPECT_EQ(GetPluginPixels(u"BrowserTouchHeight", 24), c.pixels);
    // The touch-mode icons: a quarter of the icon's width each side, five twelfths of its height and the
    // extra padding above and below.
    gdi::HIMAGELIST list = CreateBrowserImageList();
    ASSERT_NE(list, nullptr);
    int cx = 0, cy = 0;
    gdi::ImageList_GetIconSize(list, &cx, &cy);
    const int size = ui::GetSystemMetrics(ui::SM_CXSMICON);
    // The division is done in integers before doubling, so the expression must keep this order.
    // For an icon size of 16 and a padding of 6 it gives 16 * 5 / 12 = 6, then 16 + 2 * (6 + 6) =
    // 40.
    EXPECT_EQ(cy, size + 2 * (size * 5 / 12 + c.pixels));
    // The caller owns the list it gets, and a new one is created on each pass.
    gdi::ImageList_Destroy(list);
  }
  DeletePluginValue(u"BrowserExtraPad");
  DeletePluginValue(u"BrowserTouchHeight");
}

// A rate of 256 or less among these cases counts as saving, and 300 does not. Writing the state
// that is already shown keeps the exact rate, so 100 stays 100 and 5000 stays 5000. Only a real
// change replaces it: 300 switched on becomes 256, and 100 switched off becomes 2048.
TEST_F(BindersTest, TheBandwidthSaverWritesOnlyWhenItsStateChanges) {
  struct Case {
    std::uint32_t stored;
    bool on;
    bool write;
    std::uint32_t after;
  };
  const Case cases[] = {
      {256, true, true, 256},  {100, true, true, 100},  // a rate the user set stays
      {300, false, true, 256}, {100, true, false, 2048}, {5000, false, false, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SetPluginDword(u"DownloadMaxKbps", c.stored);
    BandwidthSaverBinder binder;
    EXPECT_EQ(binder.IsChecked(), c.on);
    binder.SetChecked(c.write);
    EXPECT_EQ(StoredDword(u"DownloadMaxKbps"), c.after);
  }
}

TEST_F(BindersTest, NumbersAreChecksWhileNonZeroAndRadiosWhileTheyHoldTheValue) {
  // Nothing is stored at this point in the test, so 600 comes from the constructor's default. The
  // stored value is checked afterwards because the binder is expected to persist that default, not
  // just report it.
  DwordRadioBinder weight(u"BrowserTouchWeight", 600);
  EXPECT_TRUE(weight.IsCheckedAt(600));
  EXPECT_EQ(StoredDword(u"BrowserTouchWeight"), 600u);  // the default written back
  // Clearing a radio row must not write. The rows share one number, so a write for the row that
  // loses the mark could overwrite the value of the row that gains it.
  weight.SetCheckedAt(700, false);
  EXPECT_EQ(StoredDword(u"BrowserTouchWeight"), 600u);
  weight.SetCheckedAt(700, true);
  EXPECT_TRUE(weight.IsCheckedAt(700));
  DwordBinder debug(u"browserDebug", 0);
  EXPECT_FALSE(debug.IsChecked());
  // A tick has no number of its own, so it is stored as 1, although reading accepts whatever is
  // not zero.
  debug.SetChecked(true);
  EXPECT_EQ(StoredDword(u"browserDebug"), 1u);
}

// The sheet over a laid-out start list "A", "B", "C" (and "Settings"), with a folder browser double.
class SheetTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    // The base SetUp comes first, and the host callback is replaced after it, so that requests for
    // a folder browser reach the double while the rest still goes to the usual fake host.
    Record(kBrowserRecord).hostCall = &SheetHostCall;
    // The double is a static object that outlives a single test, so counts and paths from an
    // earlier test have to be wiped here.
    Folder() = {};
    list_ = MakeSuiteList(&parent_);
    // The current start page is not part of the new list, so it is stepped back until there is no
    // previous page. Each test then begins on the first one.
    while (PreviousStartPage()) {
    }
    Layout();
  }
  void TearDown() override {
    // The folder hooks are global and would otherwise still be installed for the next test.
    FeedFolder() = {};
    ui::DestroyWindow(parent_);
    GenSuiteTest::TearDown();
  }

  // Rebuilds the list from its bare rows and lays it out again. Tests call it a second time after
  // positions were stored, because those take effect in LayoutStartList. The rows are always added
  // as A, B, C, so a row's index here stays the same whatever order is displayed.
  void Layout() {
    ui::SendMessage(list_, lv::LVM_DELETEALLITEMS, 0, 0);
    for (const char16_t* text : {u"A", u"B", u"C"}) AddListRow(list_, text, 0);
    LayoutStartList(list_);
  }

  // An empty chosen path makes the browser report failure, as if nothing was picked. The stored
  // path is optional so that a setter that never ran can be told from one that was given an empty
  // folder.
  struct FolderDouble {
    int asked = 0;
    std::u16string shown, chosen;
    std::optional<std::u16string> stored;
  };
  // The host callback is a plain function and the picker is created inside it, so neither has a
  // fixture pointer. This shared object is how the test body configures them and reads back what
  // happened.
  static FolderDouble& Folder() {
    static FolderDouble folder;
    return folder;
  }

  class Picker final : public orv::FolderBrowserService {
   public:
    // No other interface is offered. The output is nulled before failing, so a caller never holds
    // a stale pointer.
    orv::HRESULT QueryInterface(const void*, void** out) override {
      *out = nullptr;
      return orv::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override {
      // The count is copied first because the member no longer exists once the object has deleted
      // itself.
      const std::uint32_t left = --refs_;
      if (left == 0) delete this;
      return left;
    }
    orv::HRESULT Query(std::uint32_t* out) override {
      *out = 1;
      return orv::S_OK;
    }
    orv::HRESULT BrowseForFolder(const orv::FolderBrowseRequest* request) override {
      ++Folder().asked;
      // The path buffer is both input and output, so the folder proposed by the caller has to be
      // recorded before the chosen one is copied over it. On failure the buffer stays untouched.
      Folder().shown = request->path;
      if (Folder().chosen.empty()) return orv::E_FAIL;
      // The size is in bytes and includes the terminator. A path of 20 characters copies 21 * 2 =
      // 42 bytes. The caller's buffer must be large enough, since its capacity is not checked
      // here.
      std::memcpy(request->path, Folder().chosen.c_str(), (Folder().chosen.size() + 1) * 2);
      return orv::S_OK;
    }

   private:
    // Starts at one, the reference handed to whoever asked the host for the object. Their Release
    // brings it to zero and frees it.
    std::uint32_t refs_ = 1;
  };

  static std::int32_t SheetHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out,
                                    std::uint32_t outSize) {
    // The pointer and size tests must stand before the memcmp, which reads 16 bytes from the
    // input. A request that differs in id, size or interface falls through to the common fake.
    if (id == orv::HOSTMSG_CREATE_OBJECT && in && inSize == 16 && out && outSize == sizeof(void*) &&
        std::memcmp(in, orv::kFolderBrowserServiceIid, 16) == 0) {
      // The cast to the interface happens before the pointer loses its type, because the receiver
      // will treat the raw address as a FolderBrowserService.
      void* picker = static_cast<orv::FolderBrowserService*>(new Picker);
      std::memcpy(out, &picker, sizeof picker);
      return 0;
    }
    return FakeHostCall(id, in, inSize, out, outSize);
  }

  // Brings the page to the front by command and only then looks up its window, using the same
  // zero-based index for both ids. The tests use 0 for the Reposition page, 1 and 2 for option
  // trees, and 3 for the gestures.
  static ui::HWND Page(ui::HWND sheet, int index) {
    ui::SendMessage(sheet, ui::WM_COMMAND, dlg::kFirstPageCommand + index, 0);
    return dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + index);
  }
  // Searches depth first: the given item, its subtree, then each later sibling. Passing the root
  // covers the whole tree, while passing a first child limits the search to that branch. A null
  // start returns null, which ends the recursion at leaves.
  static lv::HTREEITEM Find(ui::HWND tree, lv::HTREEITEM from, const std::u16string& text) {
    for (lv::HTREEITEM item = from; item != nullptr;
         item = reinterpret_cast<lv::HTREEITEM>(
             ui::SendMessage(tree, lv::TVM_GETNEXTITEM, lv::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(item)))) {
      char16_t buffer[orv::kOptionTextCapacity] = {};
      lv::TVITEM tv;
      tv.mask = lv::TVIF_HANDLE | lv::TVIF_TEXT;
      tv.hItem = item;
      tv.pszText = buffer;
      // One character less than the buffer, so the zero-filled last element always terminates the
      // text.
      tv.cchTextMax = orv::kOptionTextCapacity - 1;
      ui::SendMessage(tree, lv::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
      if (text == buffer) return item;
      const auto child = reinterpret_cast<lv::HTREEITEM>(
          ui::SendMessage(tree, lv::TVM_GETNEXTITEM, lv::TVGN_CHILD, reinterpret_cast<ui::LPARAM>(item)));
      if (lv::HTREEITEM found = Find(tree, child, text)) return found;
    }
    return nullptr;
  }
  // Toggles the row of that text on the page's tree.
  static void Toggle(ui::HWND page, const char16_t* text) {
    ui::HWND tree = dlg::GetDlgItem(page, kSettingsTreeId);
    const auto root = reinterpret_cast<lv::HTREEITEM>(ui::SendMessage(tree, lv::TVM_GETNEXTITEM, lv::TVGN_ROOT, 0));
    lv::HTREEITEM item = Find(tree, root, text);
    // A failed assertion returns from this helper only. The calling script carries on, so it still
    // reaches the command that closes the sheet.
    ASSERT_NE(item, nullptr) << std::string(text, text + std::char_traits<char16_t>::length(text));
    // The hit flag makes this count as a tap on the row's label.
    orv::ToggleOptionItem(tree, item, lv::TVHT_ONITEMLABEL, false);
  }
  // Reads the rows in their present display order, which lets a test check moves that were never
  // stored.
  static std::vector<std::u16string> ListRows(ui::HWND list) {
    std::vector<std::u16string> rows;
    const int count = static_cast<int>(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char16_t buffer[64] = {};
      lv::LVITEM item;
      item.pszText = buffer;
      item.cchTextMax = 64;
      ui::SendMessage(list, lv::LVM_GETITEMTEXTW, i, reinterpret_cast<ui::LPARAM>(&item));
      rows.emplace_back(buffer);
    }
    return rows;
  }
  // Confirms the sheet, which stores the pages' values and ends its loop. Scripts send this or
  // cancel last, since ShowBrowserSettings does not return before the sheet is closed.
  static void Ok(ui::HWND sheet) { ui::SendMessage(sheet, ui::WM_COMMAND, dlg::IDOK, 0); }

  ui::HWND parent_ = nullptr;
  ui::HWND list_ = nullptr;
};

using Rows = std::vector<std::u16string>;

// The tick is bit 0x100 of the conditions. Starting from 0x18C the toggle clears it, leaving 0x08C
// and one message box; starting from 0x08C it sets the bit again, and no box may appear.
TEST_F(SheetTest, UntickingDontDownloadOnBatteryWarnsOnceAndTickingItSaysNothing) {
  for (const bool startOn : {true, false}) {
    SCOPED_TRACE(startOn);
    SetPluginDword(u"DownloadPreconditions", startOn ? 0x18C : 0x08C);
    // Created inside the loop, so each pass counts its own boxes from zero.
    plat::controls::ScriptedAnswerer boxes;
    std::u16string title;
    // The script has to be queued before the sheet is shown, because the showing call blocks while
    // the sheet runs. Capturing locals by reference is fine for the same reason: they outlive the
    // loop in which the script runs.
    Script({{10, [&](ui::HWND sheet) {
               title.resize(64);
               // Trimmed to the returned length, since the comparison below would also see the
               // trailing zeros.
               title.resize(static_cast<std::size_t>(ui::GetWindowText(sheet, title.data(), 64)));
               Toggle(Page(sheet, 2), u"Don't download on battery");
               Ok(sheet);
             }}});
    ShowBrowserSettings(nullptr);
    EXPECT_EQ(title, u"Browser Settings");
    EXPECT_EQ(StoredDword(u"DownloadPreconditions"), startOn ? 0x08Cu : 0x18Cu);
    const auto asked = boxes.Asked();
    // Must be an assertion that stops the test, because the checks below index the first box.
    ASSERT_EQ(asked.size(), startOn ? 1u : 0u);
    if (startOn) {
      EXPECT_EQ(asked[0].caption, u"Orvanto");
      EXPECT_NE(asked[0].text.find(u"battery power"), std::u16string::npos);
      EXPECT_EQ(asked[0].flags & plat::controls::MB_ICONEXCLAMATION, plat::controls::MB_ICONEXCLAMATION);
    }
  }
}

TEST_F(SheetTest, TheRepositionPageOrdersTheNamesAndMoreLastStoresNoDivider) {
  // Puts the divider row at index 2, and the new layout makes that visible. The sheet therefore
  // opens with A, B, More..., C, Settings.
  SetItemPosition(LoadText(kMoreText), 2);
  Layout();
  Rows shown;
  Script({{10, [&](ui::HWND sheet) {
             ui::HWND page = Page(sheet, 0);
             ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
             shown = ListRows(list);
             // The parameters are the source row and its destination. This move gives A, B, C,
             // Settings, More..., and the next one swaps the first two into B, A, C, Settings,
             // More... The positions checked below are the indices in that final order.
             ui::SendMessage(page, kMoveRow, 2, 4);  // "More..." to the end
             ui::SendMessage(page, kMoveRow, 0, 1);
             Ok(sheet);
           }}});
  ShowBrowserSettings(nullptr);
  EXPECT_EQ(shown, (Rows{u"A", u"B", u"More...", u"C", u"Settings"}));
  // With "More..." at the very end there is nothing to divide off, so no index is stored for it.
  EXPECT_EQ(StoredDword(u"BrowserItemIndexDivider"), kAllOnes);
  EXPECT_EQ(StoredDword(u"BrowserItemIndex.B"), 0u);
  EXPECT_EQ(StoredDword(u"BrowserItemIndex.A"), 1u);
  EXPECT_EQ(StoredDword(u"BrowserItemIndex.C"), 2u);
  EXPECT_EQ(StoredDword(u"BrowserItemIndex.Settings"), 3u);
  Layout();
  bool more = false, settings = false;
  // The view now shows B first, but B was still added as the second row, hence view index 0 maps
  // to row 1.
  EXPECT_EQ(StartRowToViewIndex(0, &more, &settings), 1);  // "B" is the dialog's row 1
  EXPECT_EQ(CurrentStartPage(), 0);
}

// The move alone would store B as 0, C as 1 and A as 2. Every position is expected to be all ones
// instead, which can only hold if the reset comes after the Reposition page has written its order.
TEST_F(SheetTest, ResetRunsAfterThePositionsAreWritten) {
  Script({{10, [&](ui::HWND sheet) {
             ui::SendMessage(Page(sheet, 0), kMoveRow, 0, 2);
             Toggle(Page(sheet, 1), u"Reset all item positions");
             Ok(sheet);
           }}});
  ShowBrowserSettings(nullptr);
  for (const char16_t* name : {u"BrowserItemIndex.A", u"BrowserItemIndex.B", u"BrowserItemIndex.C",
                               u"BrowserItemIndex.Settings", u"BrowserItemIndexDivider"})
    EXPECT_EQ(StoredDword(name), kAllOnes) << std::string(name, name + std::char_traits<char16_t>::length(name));
  // The request works once: the flag must be back at 0, or a later confirmation would wipe the
  // positions again.
  EXPECT_EQ(GetPluginSettings()->resetPositions, 0);
}

TEST_F(SheetTest, KeysMoveTheFocusedRowByTheSelectedArrowColumn) {
  Rows after;
  Script({{10, [&](ui::HWND sheet) {
             ui::HWND page = Page(sheet, 0);
             ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
             lv::LVITEM state;
             // Key handling acts on the focused row, so row 0 gets the focus explicitly before the
             // first key.
             state.stateMask = state.state = lv::LVIS_FOCUSED | lv::LVIS_SELECTED;
             ui::SendMessage(list, lv::LVM_SETITEMSTATE, 0, reinterpret_cast<ui::LPARAM>(&state));
             lv::NMLVKEYDOWN key;
             key.hdr.hwndFrom = list;
             key.hdr.idFrom = kRepositionListId;
             key.hdr.code = lv::LVN_KEYDOWN;
             // Sends the page the notification a list would send for a key press, so the page's
             // own handler is exercised without real keyboard input.
             auto press = [&](ui::UINT vk) {
               key.wVKey = static_cast<std::uint16_t>(vk);
               ui::SendMessage(page, ui::WM_NOTIFY, kRepositionListId, reinterpret_cast<ui::LPARAM>(&key));
             };
             press(ui::VK_RIGHT);   // the up column
             press(ui::VK_RETURN);  // the first row cannot go up
             press(ui::VK_RIGHT);   // the down column
             press(ui::VK_RIGHT);   // stays on the last column
             press(ui::VK_RETURN);
             // The second press moves A again, from index 1 to 2. This works only if the focus
             // follows the moved row; otherwise B or C would move and the final order would
             // differ.
             press(ui::VK_RETURN);
             after = ListRows(list);
             // Cancelling is enough, as the order was already read from the list and nothing
             // stored is checked.
             ui::SendMessage(sheet, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  ShowBrowserSettings(nullptr);
  EXPECT_EQ(after, (Rows{u"B", u"C", u"A", u"Settings", u"More..."}));
}

TEST_F(SheetTest, DraggingMarksTheLandingPlaceAndOntoItselfOrNowhereMovesNothing) {
  Rows afterSelf, afterNowhere, afterDrag;
  std::vector<int> marks;
  Script({{10, [&](ui::HWND sheet) {
             ui::HWND page = Page(sheet, 0);
             ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
             auto rowPoint = [&](int row) {
               ui::RECT rect{};
               // LVM_GETITEMRECT takes the wanted part of the row in the left field and then
               // overwrites the rectangle, so this has to be set before each call.
               rect.left = lv::LVIR_BOUNDS;
               ui::SendMessage(list, lv::LVM_GETITEMRECT, row, reinterpret_cast<ui::LPARAM>(&rect));
               // The vertical middle of the row keeps the point clear of the borders to its
               // neighbours.
               return ui::MAKELPARAM(10, (rect.top + rect.bottom) / 2);
             };
             ui::SendMessage(list, ui::WM_LBUTTONDOWN, 1, rowPoint(1));
             ui::SendMessage(list, ui::WM_MOUSEMOVE, 1, rowPoint(1));
             // The mark exists only during the drag, so it is read between the move and the
             // release. Over its own source row there is none, which reads as -1.
             marks.push_back(RepositionMarkOf(list));
             ui::SendMessage(list, ui::WM_LBUTTONUP, 0, rowPoint(1));
             afterSelf = ListRows(list);

             ui::SendMessage(list, ui::WM_LBUTTONDOWN, 1, rowPoint(0));
             // Row 0 dragged down onto row 3 would land behind it, so the mark is 3 + 1 = 4.
             ui::SendMessage(list, ui::WM_MOUSEMOVE, 1, rowPoint(3));
             marks.push_back(RepositionMarkOf(list));  // below the source: before the row after
             // This point lies on no row. The drop is discarded and the mark goes away, although a
             // valid one was shown a moment before.
             ui::SendMessage(list, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(10, 310));
             marks.push_back(RepositionMarkOf(list));
             afterNowhere = ListRows(list);

             ui::SendMessage(list, ui::WM_LBUTTONDOWN, 1, rowPoint(3));
             ui::SendMessage(list, ui::WM_MOUSEMOVE, 1, rowPoint(1));
             marks.push_back(RepositionMarkOf(list));  // above the source: before that row
             // Settings goes from index 3 to 1, pushing B and C down by one. The two drags before
             // left the order unchanged, so this starts from the original rows.
             ui::SendMessage(list, ui::WM_LBUTTONUP, 0, rowPoint(1));
             afterDrag = ListRows(list);
             ui::SendMessage(sheet, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  ShowBrowserSettings(nullptr);
  const Rows start{u"A", u"B", u"C", u"Settings", u"More..."};
  EXPECT_EQ(marks, (std::vector<int>{-1, 4, -1, 1}));
  EXPECT_EQ(afterSelf, start);
  EXPECT_EQ(afterNowhere, start);
  EXPECT_EQ(afterDrag, (Rows{u"A", u"Settings", u"B", u"C", u"More..."}));
}

TEST_F(SheetTest, TheFolderButtonAsksThePlayersFolderBrowserAndApplyStoresTheFolder) {
  // Both hooks go in before the sheet opens. The getter supplies the folder that the browser is
  // later asked to start from, and the setter records what the sheet hands back.
  FeedFolder().get = [] { return std::u16string(u"/home/me/Podcasts"); };
  FeedFolder().set = [](const std::u16string& folder) { Folder().stored = folder; };
  Folder().chosen = u"/media/card/Podcasts";
  std::u16string edit(260, u'\0');
  Script({{10, [&](ui::HWND sheet) {
             ui::HWND page = Page(sheet, 2);
             ui::SendMessage(page, ui::WM_COMMAND, kFolderButtonId, 0);
             // Reads the edit field after the button command has returned, by which time the
             // picked path must have replaced the original one.
             edit.resize(
                 static_cast<std::size_t>(ui::GetWindowText(dlg::GetDlgItem(page, kFolderEditId), edit.data(), 260)));
             Ok(sheet);
           }}});
  ShowBrowserSettings(nullptr);
  EXPECT_EQ(Folder().asked, 1);
  EXPECT_EQ(Folder().shown, u"/home/me/Podcasts");
  EXPECT_EQ(edit, u"/media/card/Podcasts");
  // The comparison also fails if the setter never ran, since the optional would then be empty.
  EXPECT_EQ(Folder().stored, u"/media/card/Podcasts");
}

// Every box bound to a number, ticked or not through ok, stores 1 or 0; a radio row beside them stores its
// value. Each box shows the stored value when built and when restored.
TEST_F(SheetTest, EachNumberBoxStoresItsTickThroughOk) {
  struct Box {
    int page;
    const char16_t* text;
    const char16_t* name;
  };
  const Box boxes[] = {
      {1, u"Enable touch gestures", u"BrowserTouch"},
      {1, u"Auto-select single-item results", u"BrowserAutoSelect"},
      {1, u"Include untagged items (sorted by folder)", u"includeInferred"},
      {1, u"Enable verbose library status", u"browserDebug"},
      {1, u"Show Dividing Lines", u"BrowserDrawLines"},
      {2, u"Sort by newest", u"PodcastSortRecentItemsFirst"},
      {3, u"Exclude popup menu on menubar", u"BrowserNewPopups"},
  };
  for (const std::uint32_t stored : {0u, 1u}) {
    for (const bool toggle : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "stored " << stored << (toggle ? ", toggled" : ", left"));
      // The values must be in place before the sheet opens, as the rows take their first picture
      // from them.
      for (const Box& box : boxes) SetPluginDword(box.name, stored);
      // Gives the radio group a known start, so that choosing Bold below is a visible change from
      // 600 to 700.
      SetPluginDword(u"BrowserTouchWeight", 600);
      std::vector<int> shown;
      Script({{10, [&](ui::HWND sheet) {
                 for (const Box& box : boxes) {
                   ui::HWND tree = dlg::GetDlgItem(Page(sheet, box.page), kSettingsTreeId);
                   const auto root = reinterpret_cast<lv::HTREEITEM>(
                       ui::SendMessage(tree, lv::TVM_GETNEXTITEM, lv::TVGN_ROOT, 0));
                   lv::HTREEITEM item = Find(tree, root, box.text);
                   // A missing row adds no pictures, so the count falls short of the expected 2 *
                   // 7 = 14 and the comparison after the sheet fails.
                   if (item == nullptr) continue;
                   lv::TVITEM tv;
                   tv.mask = lv::TVIF_HANDLE | lv::TVIF_IMAGE;
                   tv.hItem = item;
                   ui::SendMessage(tree, lv::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
                   shown.push_back(tv.iImage);
                   // Restoring reloads the row from its binder. Nothing has been toggled yet, so
                   // the picture read afterwards must equal the first one.
                   orv::RestoreOptionItem(tree, item);
                   ui::SendMessage(tree, lv::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
                   shown.push_back(tv.iImage);
                   // Toggling comes after both readings, which are meant to show the stored value
                   // and not the new one.
                   if (toggle) orv::ToggleOptionItem(tree, item, lv::TVHT_ONITEMLABEL, false);
                 }
                 if (toggle) Toggle(Page(sheet, 1), u"Bold");
                 Ok(sheet);
               }}});
      ShowBrowserSettings(nullptr);
      const int image = stored ? orv::kOptionImageCheckOn : orv::kOptionImageCheckOff;
      EXPECT_EQ(shown, std::vector<int>(2 * std::size(boxes), image));
      // Stored is only 0 or 1 here, so the subtraction flips it and cannot wrap.
      const std::uint32_t after = toggle ? 1 - stored : stored;
      for (const Box& box : boxes)
        EXPECT_EQ(StoredDword(box.name), after)
            << std::string(box.name, box.name + std::char_traits<char16_t>::length(box.name));
      EXPECT_EQ(StoredDword(u"BrowserTouchWeight"), toggle ? 700u : 600u);
    }
  }
}

TEST_F(SheetTest, TheGesturesPageWritesTheChosenAction) {
  Script({{10, [&](ui::HWND sheet) {
             ui::HWND page = Page(sheet, 3);
             ui::HWND tree = dlg::GetDlgItem(page, kSettingsTreeId);
             const auto root =
                 reinterpret_cast<lv::HTREEITEM>(ui::SendMessage(tree, lv::TVM_GETNEXTITEM, lv::TVGN_ROOT, 0));
             lv::HTREEITEM right = Find(tree, root, u"Swipe Right");
             ASSERT_NE(right, nullptr);
             const auto first = reinterpret_cast<lv::HTREEITEM>(
                 ui::SendMessage(tree, lv::TVM_GETNEXTITEM, lv::TVGN_CHILD, reinterpret_cast<ui::LPARAM>(right)));
             // Starts at the first child of "Swipe Right", so only the actions of that gesture are
             // searched. Starting at the root could hit a row with the same text under another
             // gesture.
             orv::ToggleOptionItem(tree, Find(tree, first, u"Go Back"), lv::TVHT_ONITEMLABEL, false);
             Ok(sheet);
           }}});
  ShowBrowserSettings(nullptr);
  EXPECT_EQ(StoredDword(u"BrowserGestureRight"), 2u);
  // The gestures that were not touched keep their own numbers, so the choice for one does not
  // spill over to the others.
  EXPECT_EQ(StoredDword(u"BrowserGestureLeft"), 1u);
  EXPECT_EQ(StoredDword(u"BrowserGestureIcon"), 5u);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_browser_settings_test
