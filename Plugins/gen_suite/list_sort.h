#pragma once
// Sorting the suite's list control by the text of one column: the suite's build of the control has this
// operation, the player's has not.
#include "controls/list/uber_list.h"

namespace gen_suite {

// The order of two rows by one column (-1 for the first, else an extra column's index), texts compared
// without regard to case; a row without the extra column goes first when ascending, last when not.
struct ListSortKey {
  int column = -1;
  bool ascending = true;
};
struct ListSortRow {
  const std::u16string* text;
  const std::vector<std::u16string>* extra;
};
bool UberListColumnLess(const ListSortKey& key, const ListSortRow& a, const ListSortRow& b);

// 1 when the rows were sorted by `column` (no row focused afterwards, the alphabet bar filed by the
// column's first letters); 0 for a window that is no list, or a column outside the list's columns.
int UberListSortByColumn(orv::HWND list, int column, bool ascending);

}  // namespace gen_suite
