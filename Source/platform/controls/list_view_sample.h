#pragma once
// The list view's sample: a report list (header with a sort arrow, a right-aligned column, check boxes,
// a selected row, rows drawn bold by the parent through custom draw) above a large-icon list. The
// golden-image test and the controls sheet of `orvanto-tool` draw it.
#include "platform/ui/types.h"

namespace plat::controls {

// Creates the sample's windows as children of `parent`, filling `area` (parent coordinates), and gives
// the report list the focus. They go when `parent` is destroyed.
void CreateListViewSample(ui::HWND parent, const ui::RECT& area);

}  // namespace plat::controls
