// The sheet's list views: the report and large-icon lists of the list view's sample, filling the cell.
#include <algorithm>

#include "controls_sheet.h"
#include "platform/controls/list_view_sample.h"
#include "platform/controls/look.h"

namespace tool::sheet {

int PlaceListView(plat::ui::HWND parent, const plat::ui::RECT& cell) {
  // Fewer rows than this would hide the rows and the icons the sample shows: it then needs a panel of its
  // own.
  const int height = std::max(cell.bottom - cell.top, 16 * plat::controls::CurrentLook().lineHeight);
  plat::controls::CreateListViewSample(parent, {cell.left, cell.top, cell.right, cell.top + height});
  return height;
}

}  // namespace tool::sheet
