/*
 * Orders the rows of a list by one column and rebuilds the list state that depends on row order or
 * on the sorted text.
 */
#include "gen_suite/list_sort.h"

#include <algorithm>

#include "controls/list/uber_list_state.h"
#include "platform/text/case.h"
#include "platform/ui/paint.h"

namespace gen_suite {

namespace ul = orv::uber_list;

bool UberListColumnLess(const ListSortKey& key, const ListSortRow& a, const ListSortRow& b) {
  const auto before = [&](std::u16string_view x, std::u16string_view y) {
    const int order = plat::text::CompareNoCase(x, y);
    return key.ascending ? order < 0 : order > 0;
  };
  if (key.column < 0) return before(*a.text, *b.text);
  const auto c = static_cast<std::size_t>(key.column);
  const bool aHas = c < a.extra->size(), bHas = c < b.extra->size();
  if (aHas && bHas) return before((*a.extra)[c], (*b.extra)[c]);
  // A row without the column counts as smaller than any row that has it: first when ascending,
  // last when descending. Two such rows are equal, which keeps the order consistent for std::sort.
  if (bHas) return key.ascending;
  if (aHas) return !key.ascending;
  return false;
}

int UberListSortByColumn(orv::HWND list, int column, bool ascending) {
  ul::State* s = ul::Find(list);
  if (!s || column < 0 || column >= s->columnCount) return 0;
  // Column 0 is the row's own text and becomes -1; column 1 becomes index 0 of the sub-texts.
  const ListSortKey key{column - 1, ascending};
  std::sort(s->rows.begin(), s->rows.end(), [&](const ul::Row& a, const ul::Row& b) {
    return UberListColumnLess(key, {&a.text, &a.subTexts}, {&b.text, &b.subTexts});
  });
  ul::ComputeScrollRange(*s);
  // Counts from the previous column are cleared before every row is filed again under its new
  // text.
  for (auto& entry : s->letterCounts) entry.second = 0;
  static const std::u16string kNone;
  for (const ul::Row& row : s->rows) {
    const std::u16string& text = column == 0                                                  ? row.text
                                 : static_cast<std::size_t>(column - 1) < row.subTexts.size() ? row.subTexts[column - 1]
                                                                                              : kNone;
    ul::FileRow(*s, text, +1);
  }
  // The old index would now point at a different row.
  s->focusRow = -1;
  plat::ui::InvalidateRect(list, nullptr, true);
  return 1;
}

}  // namespace gen_suite
