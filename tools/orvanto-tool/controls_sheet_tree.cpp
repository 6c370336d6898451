#include "controls_sheet_tree.h"

#include "platform/controls/controls.h"
#include "platform/controls/tree_view.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"

namespace tool {
namespace {

using namespace plat::controls;
using namespace plat::ui;

HTREEITEM Add(HWND tree, HTREEITEM parent, const char16_t* text, uint32_t state) {
  TVINSERTSTRUCT in;
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_STATE;
  in.item.pszText = const_cast<char16_t*>(text);
  in.item.state = in.item.stateMask = state;
  return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
}

// One tree filling `r`: a root with an open and a closed branch.
HWND MakeTree(HWND parent, const RECT& r, uint32_t style) {
  HWND tree = CreateWindowEx(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  HTREEITEM root = Add(tree, TVI_ROOT, u"\\", TVIS_EXPANDED);
  HTREEITEM music = Add(tree, root, u"Music", TVIS_EXPANDED);
  Add(tree, music, u"Albums", 0);
  HTREEITEM podcasts = Add(tree, music, u"Podcasts", 0);
  Add(tree, podcasts, u"Weekly", 0);
  Add(tree, root, u"Storage Card", 0);
  SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(podcasts));
  return tree;
}

}  // namespace

void PaintTreeSheet(HWND parent, const RECT& area) {
  InitCommonControls();
  const uint32_t style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | WS_BORDER;
  const int middle = (area.left + area.right) / 2;
  HWND focused = MakeTree(parent, {area.left, area.top, middle - 2, area.bottom}, style);
  HWND disabled = MakeTree(parent, {middle + 2, area.top, area.right, area.bottom}, style | TVS_SHOWSELALWAYS);
  EnableWindow(disabled, false);
  SetFocus(focused);
}

}  // namespace tool
