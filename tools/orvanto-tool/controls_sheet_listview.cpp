// The list view's part of the controls sheet (`orvanto-tool render-controls`): report and large-icon
// lists in their states, the same windows the golden-image test draws.
#include "platform/controls/list_view_sample.h"
#include "platform/ui/types.h"

void PaintListViewSheet(plat::ui::HWND parent, const plat::ui::RECT& area);

void PaintListViewSheet(plat::ui::HWND parent, const plat::ui::RECT& area) {
  plat::controls::CreateListViewSample(parent, area);
}
