// The sheet's tree views: an open folder tree with lines, buttons and a focused selection beside a
// disabled one.
#include "controls_sheet.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/tree_view.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"

namespace tool::sheet {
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
  HWND tree = Child(parent, WC_TREEVIEW, u"", style, r);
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

int PlaceTree(HWND parent, const RECT& cell) {
  const uint32_t style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | WS_BORDER;
  // The five rows the trees show and a spare one.
  const int height = 6 * CurrentLook().lineHeight;
  Rows rows(cell);
  HWND focused = MakeTree(parent, rows.Split(height, 0, 2), style);
  HWND disabled = MakeTree(parent, rows.Split(height, 1, 2), style | TVS_SHOWSELALWAYS);
  EnableWindow(disabled, false);
  SetFocus(focused);
  return rows.Used();
}

}  // namespace tool::sheet
