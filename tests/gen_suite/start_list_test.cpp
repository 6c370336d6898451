// The start list's stored order, its two pages behind "More...", and the mapping of a shown row back to
// the row the dialog made; through a real list control and the plug-in key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/start_list.h"
#include "gen_suite_fixture.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite::testing::gen_suite_start_list_test {
namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;

// Runs the start list's layout on a real list control and reads the rows back from it. Fill puts
// in the dialog's rows in their plain order and lets LayoutStartList rearrange them; Shown and
// ImageOf then report what the control holds. Stored positions and page changes show only after a
// new layout, so the tests make them first and call Fill afterwards. The page number outlives both
// a layout and a test, which is why SetUp pages back to the start.
class StartListTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    list_ = MakeSuiteList(&parent_);
    // The layout's page survives layouts: every case starts on the first page.
    while (PreviousStartPage()) {
    }
  }
  void TearDown() override {
    ui::DestroyWindow(parent_);
    GenSuiteTest::TearDown();
  }

  // The dialog's rows "R0" ... and a layout of them.
  void Fill(int count) {
    // The last layout left its own order and added rows behind, so the dialog's rows must be put
    // in afresh before the next one.
    ui::SendMessage(list_, lv::LVM_DELETEALLITEMS, 0, 0);
    // The index also serves as the row's image, so a row can be told by its picture as well as its
    // text.
    for (int i = 0; i < count; ++i) AddListRow(list_, u"R" + Number(i), i);
    LayoutStartList(list_);
  }
  static std::u16string Number(int i) {
    std::u16string text;
    for (char c : std::to_string(i)) text += static_cast<char16_t>(c);
    return text;
  }
  std::vector<std::u16string> Shown() const {
    std::vector<std::u16string> rows;
    for (int i = 0; i < orv::UberListGetItemCount(list_); ++i) {
      char16_t buffer[64] = {};
      orv::UberListGetItemText(list_, i, 0, buffer, 64);
      rows.emplace_back(buffer);
    }
    return rows;
  }
  int ImageOf(int row) const {
    lv::LVITEM item;
    item.mask = lv::LVIF_IMAGE;
    item.iItem = row;
    orv::UberListGetItem(list_, &item);
    return item.iImage;
  }

  ui::HWND parent_ = nullptr;
  ui::HWND list_ = nullptr;
};

using Rows = std::vector<std::u16string>;

TEST_F(StartListTest, WithoutStoredPositionsTheDialogsOrderStaysOnOnePageEndingWithSettings) {
  Fill(3);
  EXPECT_EQ(Shown(), (Rows{u"R0", u"R1", u"R2", u"Settings"}));
  EXPECT_EQ(ImageOf(3), kSettingsImage);
  // Both flags start as true, so the check below fails unless the call clears them for an ordinary
  // row.
  bool more = true, settings = true;
  EXPECT_EQ(StartRowToViewIndex(1, &more, &settings), 1);
  EXPECT_FALSE(more || settings);
  EXPECT_EQ(StartRowToViewIndex(3, &more, &settings), -1);
  EXPECT_TRUE(settings);
  // A negative row comes back as it is, which keeps it apart from the -1 given for "Settings" and
  // "More...".
  EXPECT_EQ(StartRowToViewIndex(-5, &more, &settings), -5);
  EXPECT_FALSE(PreviousStartPage());
  EXPECT_EQ(CurrentStartPage(), 0);
}

TEST_F(StartListTest, StoredPositionsReorderAndEqualPositionsKeepTheDialogsOrder) {
  SetItemPosition(u"R2", 0);
  SetItemPosition(u"Settings", 1);
  SetItemPosition(u"R0", 1);
  Fill(4);
  // R2 at 0; R0, R1 (its own index) and Settings all at 1, in the order the list held them; R3 at 3.
  EXPECT_EQ(Shown(), (Rows{u"R2", u"R0", u"R1", u"Settings", u"R3"}));
  bool more = false, settings = false;
  // Shown row 0 is "R2", the dialog's row 2; shown row 2 is "R1", the dialog's row 1.
  EXPECT_EQ(StartRowToViewIndex(0, &more, &settings), 2);
  EXPECT_EQ(StartRowToViewIndex(2, &more, &settings), 1);
  EXPECT_EQ(StartListNamesInOrder(), Shown());
}

TEST_F(StartListTest, TheDividerSplitsTenRowsIntoThreeAndSeven) {
  // The divider's position is the number of rows before it: three stay on the first page, with
  // "More..." as a fourth, and the other seven go to the second.
  SetItemPosition(LoadText(kMoreText), 3);
  Fill(9);  // with "Settings", ten rows
  EXPECT_EQ(Shown(), (Rows{u"R0", u"R1", u"R2", u"More..."}));
  EXPECT_EQ(ImageOf(3), kMoreImage);
  bool more = false, settings = false;
  EXPECT_EQ(StartRowToViewIndex(3, &more, &settings), -1);
  EXPECT_TRUE(more);

  NextStartPage();
  Fill(9);
  EXPECT_EQ(Shown(), (Rows{u"R3", u"R4", u"R5", u"R6", u"R7", u"R8", u"Settings"}));
  // Shown row 0 of page 1 is order 3.
  EXPECT_EQ(StartRowToViewIndex(0, &more, &settings), 3);
  EXPECT_FALSE(more);
  EXPECT_EQ(StartRowToViewIndex(6, &more, &settings), -1);
  EXPECT_TRUE(settings);
  NextStartPage();
  EXPECT_EQ(CurrentStartPage(), 1);  // no page beyond the last

  // Going back must overwrite this row with 3, the place of "More..." on the first page, so the
  // user lands on the entry that led away.
  State().currentStartRow = 0;
  EXPECT_TRUE(PreviousStartPage());
  EXPECT_EQ(State().currentStartRow, 3);
  EXPECT_EQ(CurrentStartPage(), 0);
}

TEST_F(StartListTest, RemovingTheDividerWhilePageTwoShowsBringsThePageBack) {
  SetItemPosition(LoadText(kMoreText), 2);
  Fill(4);
  NextStartPage();
  Fill(4);
  ASSERT_EQ(Shown(), (Rows{u"R2", u"R3", u"Settings"}));
  // A position of -1 takes the divider out. The layout itself must then return to page 0, as there
  // is no second page left to show.
  SetItemPosition(LoadText(kMoreText), -1);
  Fill(4);
  EXPECT_EQ(Shown(), (Rows{u"R0", u"R1", u"R2", u"R3", u"Settings"}));
  EXPECT_EQ(CurrentStartPage(), 0);
}

TEST_F(StartListTest, TheSavedRowIsFoundByTextElseMoreStandsForIt) {
  EXPECT_EQ(FindSavedStartRow(list_), -1);
  SetItemPosition(LoadText(kMoreText), 2);
  Fill(4);
  // Row 1 is "R1". The next Fill deletes the rows and their focus with them, so only the saved
  // text can lead back to it.
  orv::UberListSetItemState(list_, 1, lv::LVIS_FOCUSED | lv::LVIS_SELECTED, lv::LVIS_FOCUSED | lv::LVIS_SELECTED);
  SaveStartRowText(list_);
  Fill(4);
  EXPECT_EQ(FindSavedStartRow(list_), 1);
  // The divider counts sorted rows and doesn't compare positions: with "R1" moved back, "R0" and
  // "R2" fill the two places before it, and "More..." is still row 2.
  SetItemPosition(u"R1", 9);  // now on the second page
  Fill(4);
  EXPECT_EQ(FindSavedStartRow(list_), 2);  // "More..."
}

TEST_F(StartListTest, SwappingMovesTheFirstColumnWithItsImageDataAndState) {
  AddListRow(list_, u"A", 3);
  AddListRow(list_, u"B", 4);
  SetListRowFlags(list_, 1, 0x40);
  orv::UberListSetItemState(list_, 1, 0x100, lv::LVIS_OVERLAYMASK);  // row 0 keeps the focus
  SwapListRows(list_, 0, 1);
  EXPECT_EQ(Shown(), (Rows{u"B", u"A"}));
  EXPECT_EQ(ImageOf(0), 4);
  lv::LVITEM item;
  item.mask = lv::LVIF_PARAM | lv::LVIF_STATE;
  // The wide mask brings back the focus and selection bits too, so the exact match with 0x100
  // below also proves that the focus left row 0.
  item.stateMask = 0xFFFF;
  item.iItem = 0;
  orv::UberListGetItem(list_, &item);
  EXPECT_EQ(item.lParam, 0x40);
  EXPECT_EQ(item.state, 0x100u);
  EXPECT_EQ(orv::UberListGetFocus(list_), 1);
  // Swapping a row with itself, or with a row beyond the end, must leave the list alone.
  SwapListRows(list_, 0, 0);
  SwapListRows(list_, 0, 7);
  EXPECT_EQ(Shown(), (Rows{u"B", u"A"}));
}

TEST_F(StartListTest, ResetSetsEveryPositionValueAndNothingElse) {
  SetItemPosition(u"R1", 4);
  SetItemPosition(LoadText(kMoreText), 2);
  SetPluginDword(u"BrowserTouch", 1);
  ResetItemPositions();
  // This is -1 stored as an unsigned value, the same position that removes the divider. The value
  // is kept and overwritten, not deleted.
  EXPECT_EQ(StoredDword(u"BrowserItemIndex.R1"), 0xFFFFFFFFu);
  EXPECT_EQ(StoredDword(u"BrowserItemIndexDivider"), 0xFFFFFFFFu);
  EXPECT_EQ(StoredDword(u"BrowserTouch"), 1u);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_start_list_test
