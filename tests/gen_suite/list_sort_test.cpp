// Sorting the suite's list control by a column: the order of two rows, and a real list sorted by its
// second column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/list/uber_list_state.h"
#include "gen_suite/list_sort.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "gen_suite_fixture.h"

namespace gen_suite::gen_suite_list_sort_test {
namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;

using Texts = std::vector<std::u16string>;

// A row is its first text plus the texts of its extra columns, so column -1 means the first text
// and 0 the first extra one. UberListSortByColumn below counts the list's own columns instead,
// where 0 is the first.
TEST(ListSortTest, ColumnLessOrdersByTextAndPutsRowsWithoutTheColumnFirstWhenAscending) {
  const std::u16string a = u"apple", b = u"Banana", upper = u"APPLE";
  const Texts none, withA{u"apple"}, withB{u"Banana"}, withUpper{u"APPLE"};
  struct Case {
    int column;
    bool ascending;
    ListSortRow x, y;
    bool less;
  };
  // Rows that compare equal must answer false whichever way round they are given, or a sort using
  // this order may misbehave. That is why the pairs differing only in case, and the pairs that
  // both lack the column, appear in both orders.
  const Case cases[] = {
      {-1, true, {&a, &none}, {&b, &none}, true},
      {-1, false, {&a, &none}, {&b, &none}, false},
      {-1, false, {&b, &none}, {&a, &none}, true},
      {-1, true, {&a, &none}, {&upper, &none}, false},  // equal but for case
      {-1, true, {&upper, &none}, {&a, &none}, false},
      {0, true, {&b, &withA}, {&a, &withB}, true},  // by the extra column, not the first
      {0, false, {&b, &withA}, {&a, &withB}, false},
      {0, true, {&a, &withUpper}, {&a, &withA}, false},
      {0, true, {&b, &none}, {&a, &withA}, true},  // only the second row has the column
      {0, false, {&b, &none}, {&a, &withA}, false},
      {0, true, {&a, &withA}, {&b, &none}, false},  // only the first row has it
      {0, false, {&a, &withA}, {&b, &none}, true},
      {0, true, {&a, &none}, {&b, &none}, false},  // neither
      {0, true, {&b, &none}, {&a, &none}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << (c.ascending ? " up " : " down ")
                                    << std::string(c.x.text->begin(), c.x.text->end()));
    EXPECT_EQ(UberListColumnLess({c.column, c.ascending}, c.x, c.y), c.less);
  }
}

class ListSortListTest : public ::testing::Test {
 protected:
  // Two columns, so that rows can have or lack a text in the second. The list is a child of the
  // parent, which is why only the parent is destroyed.
  void SetUp() override { list_ = testing::MakeSuiteList(&parent_, 2); }
  void TearDown() override { ui::DestroyWindow(parent_); }

  // Appends a row by inserting at the current count. A null second text leaves the second column
  // unset, which the sort treats as a row without that column.
  void Add(const char16_t* text, const char16_t* second) {
    lv::LVITEM item;
    item.mask = lv::LVIF_TEXT;
    item.iItem = orv::UberListGetItemCount(list_);
    item.pszText = const_cast<char16_t*>(text);
    const int row = orv::UberListInsertItem(list_, &item);
    if (second) orv::UberListSetItemText(list_, row, 1, second);
  }
  // A column that was never set reads as an empty string, because the buffer starts zeroed.
  Texts Column(int column) const {
    Texts texts;
    for (int i = 0; i < orv::UberListGetItemCount(list_); ++i) {
      char16_t buffer[32] = {};
      orv::UberListGetItemText(list_, i, column, buffer, 32);
      texts.emplace_back(buffer);
    }
    return texts;
  }

  ui::HWND parent_ = nullptr;
  ui::HWND list_ = nullptr;
};

TEST_F(ListSortListTest, SortingBySecondColumnPutsRowsWithoutItFirstAndFocusesNothing) {
  Add(u"c", u"Zulu");
  Add(u"a", nullptr);
  Add(u"b", u"alpha");
  Add(u"d", nullptr);
  Add(u"e", u"Mike");
  // Row "b" gets the focus first, so that the -1 checked after the sort shows the focus was taken
  // away and not merely absent.
  orv::UberListSetItemState(list_, 2, lv::LVIS_FOCUSED | lv::LVIS_SELECTED, lv::LVIS_FOCUSED | lv::LVIS_SELECTED);
  orv::UberListSetAlphabet(list_, u"#AMZ");
  ASSERT_EQ(UberListSortByColumn(list_, 1, true), 1);
  const Texts seconds = Column(1);
  // The two rows without a second text, "a" and "d", come first; their order between themselves is
  // left open.
  EXPECT_EQ(seconds[0], u"");
  EXPECT_EQ(seconds[1], u"");
  EXPECT_EQ(Texts(seconds.begin() + 2, seconds.end()), (Texts{u"alpha", u"Mike", u"Zulu"}));
  EXPECT_EQ(Column(0)[2], u"b");  // the first column moved with its row
  EXPECT_EQ(orv::UberListGetFocus(list_), -1);
  // The alphabet bar counts the rows by the sorted column's first letters.
  const auto& counts = orv::uber_list::Find(list_)->letterCounts;
  // Letters are counted without regard to case, so "alpha" falls under A. The two rows with no
  // text in the sorted column go under #.
  EXPECT_EQ(counts.at(u'A'), 1);
  EXPECT_EQ(counts.at(u'M'), 1);
  EXPECT_EQ(counts.at(u'Z'), 1);
  EXPECT_EQ(counts.at(u'#'), 2);

  ASSERT_EQ(UberListSortByColumn(list_, 0, false), 1);
  EXPECT_EQ(Column(0), (Texts{u"e", u"d", u"c", u"b", u"a"}));
}

TEST_F(ListSortListTest, AColumnOutsideTheListOrAWindowThatIsNoListIsRefused) {
  // The rows go in out of order, so a sort that ran in spite of the refusal would show in the last
  // check.
  Add(u"b", nullptr);
  Add(u"a", nullptr);
  EXPECT_EQ(UberListSortByColumn(list_, 2, true), 0);
  EXPECT_EQ(UberListSortByColumn(list_, -1, true), 0);
  // The parent is a plain window with no list behind it.
  EXPECT_EQ(UberListSortByColumn(parent_, 0, true), 0);
  EXPECT_EQ(Column(0), (Texts{u"b", u"a"}));
}

}  // namespace
}  // namespace gen_suite::gen_suite_list_sort_test
