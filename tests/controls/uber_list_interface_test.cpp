// The list's window and programming interface, through SendMessage on a real window.
#include <string>

#include "uber_list_fixture.h"

namespace uber_list_test::controls_uber_list_interface_test {
namespace {

// Drives a real list window with list-view messages and the orv::UberList functions, then compares
// the answers, the stored rows and the notifications that reached the parent window. The parent
// collects what it is told in TheParent().notes, so a test clears them between its setup and the
// action it checks. TheParent().answer supplies the parent's reply, by which a change can be
// refused, and onMeasure runs code while a list is still being created. Further checks hand the
// functions a window of another class and read the list's own window words.
TEST_F(UberListTest, RowsColumnsAndFocusFollowTheListViewRules) {
  HWND placeholder = CreateWindowEx(0, u"UberListTestParent", u"", WS_CHILD | WS_VISIBLE, 0, 0, 240, 300, parent_,
                                    nullptr, nullptr, nullptr);
  HWND list = orv::CreateUberList(placeholder, 0);
  ASSERT_NE(list, nullptr);
  // Creating the list consumes the placeholder, so its handle is dead from here on.
  EXPECT_FALSE(IsWindow(placeholder));
  // Before any column: no row can be inserted and the count stays 0.
  EXPECT_EQ(Insert(list, 0, u"early"), -1);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
  LVCOLUMN column;
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);

  // An insertAt of 0 or more selects the insertion and leaves deleteRow unused. A focus of -1
  // means no row, and answer is what the message itself returns.
  struct Case {
    const char* what;
    int insertAt;  // -1: delete `deleteRow` instead
    int deleteRow;
    int focusBefore;
    int focusAfter;
    int answer;
  };
  // Three rows stand before each action, so index 3 appends and 4 is refused with -1. Inserting at
  // or above the focus moves it along with its row: focus 1, insert at 1, focus 2. Deleting
  // answers 1 even for row 7, which removes nothing.
  const Case cases[] = {
      {"append at the count", 3, 0, 1, 1, 3},
      {"insert at the focused row", 1, 0, 1, 2, 1},
      {"insert before the focused row", 0, 0, 2, 3, 0},
      {"insert below the focused row", 3, 0, 1, 1, 3},
      {"insert past the end", 4, 0, 1, 1, -1},
      {"delete the focused row", -1, 1, 1, -1, 1},
      {"delete a row above the focus", -1, 0, 2, 1, 1},
      {"delete an invalid row", -1, 7, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < 3; ++i) Insert(list, i, u"r", 10 + i);
    orv::UberListSetItemState(list, c.focusBefore, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    // Drops what the setup reported, so the single note expected below can come from the deletion
    // alone.
    TheParent().notes.clear();
    const LRESULT answer = c.insertAt >= 0 ? Insert(list, c.insertAt, u"new", 99)
                                           : SendMessage(list, LVM_DELETEITEM, static_cast<WPARAM>(c.deleteRow), 0);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(SendMessage(list, LVM_GETSELECTIONMARK, 0, 0), c.focusAfter);
    // Insertions and the invalid row 7 are left out, as neither removes a row.
    if (c.insertAt < 0 && c.deleteRow < 3) {
      // The removed row's value goes with LVN_DELETEITEM.
      ASSERT_EQ(TheParent().notes.size(), 1u);
      EXPECT_EQ(TheParent().notes[0], (Note{LVN_DELETEITEM, c.deleteRow, 0, 0, 10 + c.deleteRow}));
    }
  }
}

TEST_F(UberListTest, StateChangesReportTheNewStateInBothFieldsAndMayBeRefused) {
  HWND list = MakeList(0);
  Fill(list, 4);
  TheParent().notes.clear();
  LVITEM item;
  item.state = LVIS_FOCUSED | LVIS_SELECTED;
  item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  EXPECT_EQ(SendMessage(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&item)), 1);
  // LVIS_FOCUSED is 1 and LVIS_SELECTED 2, so 3 is both. A parent can't learn the earlier state
  // from these notes. 102 is the value of row 2, as Fill numbers values from 100.
  EXPECT_EQ(TheParent().notes, (std::vector<Note>{{LVN_ITEMCHANGING, 2, 3, 3, 102}, {LVN_ITEMCHANGED, 2, 3, 3, 102}}));
  // Focus is not stored in the row but reported for it.
  EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 2, 3), 3);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 1, 3), 0);

  // LVIS_CUT alone changes nothing and says nothing.
  TheParent().notes.clear();
  item.state = item.stateMask = LVIS_CUT;
  SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_TRUE(TheParent().notes.empty());
  EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 1, 0xFFFF), 0);

  // A refusal undoes the change to that row; LVN_ITEMCHANGED still follows.
  TheParent().answer = [](NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING ? 1 : 0; };
  item.state = item.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
  SendMessage(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, 0, 3), 0);
  EXPECT_EQ(Count(LVN_ITEMCHANGED), 1u);
  // Row 2 was selected until now. The refused change to row 0 has still cleared it and nothing
  // brings it back, so no row is selected.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
}

TEST_F(UberListTest, FindGetTextTopIndexAndSortAnswerAsDocumented) {
  HWND list = MakeList(0);
  Fill(list, 100);
  LVFINDINFO find;
  find.flags = LVFI_STRING;
  find.psz = u"row 5";
  EXPECT_EQ(SendMessage(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 5);
  // The start row itself is searched, so starting at 5 finds row 5. Letter case doesn't matter.
  EXPECT_EQ(SendMessage(list, LVM_FINDITEMW, 5, reinterpret_cast<LPARAM>(&find)), 5);
  // Without LVFI_PARTIAL the whole text must match, so "Row 50" further down is no hit.
  EXPECT_EQ(SendMessage(list, LVM_FINDITEMW, 6, reinterpret_cast<LPARAM>(&find)), -1);
  find.flags = LVFI_STRING | LVFI_WRAP;
  EXPECT_EQ(SendMessage(list, LVM_FINDITEMW, 6, reinterpret_cast<LPARAM>(&find)), 5);
  find.flags = LVFI_STRING | LVFI_PARTIAL;
  find.psz = u"ROW 9";
  EXPECT_EQ(SendMessage(list, LVM_FINDITEMW, 10, reinterpret_cast<LPARAM>(&find)), 90);

  // "Row 12345" read through a 4-character buffer: three characters and the terminator.
  LVITEM set;
  set.iSubItem = 0;
  set.pszText = const_cast<char16_t*>(u"Row 1234");
  SendMessage(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&set));
  // The filler shows whether the terminator is really written: without it the string read back
  // would run on into the x.
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  LVITEM get;
  get.pszText = buffer;
  get.cchTextMax = 4;
  EXPECT_EQ(SendMessage(list, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&get)), 4);
  EXPECT_EQ(std::u16string(buffer), u"Row");

  EXPECT_EQ(SendMessage(list, LVM_SCROLL, 0, 95), 1);
  EXPECT_EQ(Offset(list), -95);
  // With rows 30 pixels high, 95 / 30 gives row 3. It begins at 3 * 30 - 95 = -5, so a row cut by
  // the upper edge still counts as the top one.
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 3);
  EXPECT_EQ(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0), 10);
  POINT position;
  SendMessage(list, LVM_GETITEMPOSITION, 3, reinterpret_cast<LPARAM>(&position));
  EXPECT_EQ(position.y, -5);

  // No compare function is passed; the answer is -1 and the rows stay in order.
  EXPECT_EQ(SendMessage(list, LVM_SORTITEMS, 0, 0), -1);
  EXPECT_EQ(Text(list, 1), u"Row 1");
  EXPECT_EQ(Text(list, 2), u"Row 2");
}

TEST_F(UberListTest, NullTextsColumnsBeforeOthersAndWindowsThatAreNoList) {
  HWND list = MakeList(0);
  LVCOLUMN column;
  column.mask = LVCF_WIDTH;
  SendMessage(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  LVITEM item;
  item.mask = LVIF_TEXT;
  item.pszText = nullptr;
  // A null text inserts an empty row.
  ASSERT_EQ(SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  EXPECT_EQ(Text(list, 0), u"");
  item.pszText = const_cast<char16_t*>(u"title");
  SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  item.iSubItem = 1;
  item.pszText = const_cast<char16_t*>(u"/music/a.mp3");
  SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  // Setting column 0 to null keeps the text and answers 1.
  item.iSubItem = 0;
  item.pszText = nullptr;
  EXPECT_EQ(SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)), 1);
  EXPECT_EQ(Text(list, 0), u"title");

  // A column put before column 1 gets empty texts; the path keeps its column, now number 2.
  column.cx = 40;
  EXPECT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)), 1);
  EXPECT_EQ(Text(list, 0, 0), u"title");
  EXPECT_EQ(Text(list, 0, 1), u"");
  EXPECT_EQ(Text(list, 0, 2), u"/music/a.mp3");

  // Another window gets every operation's failure value.
  HWND other = CreateWindowEx(0, u"UberListTestParent", u"", WS_CHILD, 0, 0, 10, 10, parent_, nullptr, nullptr, nullptr);
  LVFINDINFO find;
  find.flags = LVFI_STRING;
  find.psz = u"title";
  // Operations that answer an index fail with -1; the count, the height, the text length and the
  // deletion fail with 0.
  EXPECT_EQ(orv::UberListInsertItem(other, &item), -1);
  EXPECT_EQ(orv::UberListFindItem(other, 0, &find), -1);
  EXPECT_EQ(orv::UberListGetFocus(other), -1);
  EXPECT_EQ(orv::UberListInsertColumn(other, 0, &column), -1);
  EXPECT_EQ(orv::UberListGetItemCount(other), 0);
  EXPECT_EQ(orv::UberListDeleteItem(other, 0), 0);
  EXPECT_EQ(orv::UberListGetRowHeight(other), 0);
  EXPECT_EQ(orv::UberListGetItemText(other, 0, 0, nullptr, 0), 0);
  // The same search succeeds on the list, so the -1 above was due to the window and not to the
  // text.
  EXPECT_EQ(orv::UberListFindItem(list, 0, &find), 0);
}

TEST_F(UberListTest, AMessageSentWhileTheListIsCreatedReachesItsState) {
  // Stays -1 if the callback never runs, which fails the check below.
  int heightDuringCreate = -1;
  TheParent().onMeasure = [&] {
    // MakeList has not returned yet, so the handle has to be found through the parent.
    HWND list = GetWindow(parent_, GW_CHILD);
    heightDuringCreate = orv::UberListGetRowHeight(list);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x55);
  };
  HWND list = MakeList(0, 300, LVS_OWNERDRAWFIXED);
  EXPECT_GT(heightDuringCreate, 0);
  // The style set inside the callback must survive the rest of the creation.
  EXPECT_EQ(SendMessage(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x55);
  // Window word 0 is a pointer-sized slot; the magic follows it.
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(list, sizeof(void*))), orv::kUberListMagic);
}

}  // namespace
}  // namespace uber_list_test::controls_uber_list_interface_test
