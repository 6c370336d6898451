// The folder tree window: roots, branches read as they open and dropped as they close, the owner told of
// the selected folder, the context menu by a held stylus or F8.
#include "controls/dir_view.h"

#include <algorithm>

#include "controls/controls_resources.h"
#include "foundation/paths.h"
#include "platform/base/errors.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/menus.h"
#include "platform/debug/debug.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace gdi = plat::gdi;
namespace files = plat::files;

// Child, visible, tab stop, buttons, lines; the selected folder shows as selected while the dialog's
// other controls have the focus too.
constexpr uint32_t kTreeStyle = 0x50010003 | ctl::TVS_SHOWSELALWAYS;
// InitDirViewImages takes the small strip at scale 1 and the large one from scale 2 up.
constexpr uint32_t kStripSmall = 105, kStripLarge = 155;
// Item kinds double as picture indexes and run up to 5 (kDirViewNetworkRoot), so a strip with
// fewer than six pictures is refused.
constexpr int kStripImages = 6;

// What a dirview window keeps, in its GWL_USERDATA.
struct DirView {
  // Copies the name, because g_creatingModule is only a view of characters the caller owns.
  explicit DirView(std::string_view resources) : module(resources) {}
  std::string module;
  ui::HWND tree = nullptr;
  // The tree's own procedure, which TreeSubclassProc hands messages on to and WM_DESTROY puts
  // back.
  ui::WNDPROC treeProc = nullptr;
  // Owned here, not by the tree: WM_DESTROY detaches the list from the tree before destroying it.
  gdi::HIMAGELIST images = nullptr;
  gdi::HFONT font = nullptr;  // made when the pictures are smaller than the system's
  ui::POINT lastTap;          // where the stylus last went down on the tree
};

// The resources' module of the dirview this thread is creating, for its WM_NCCREATE.
thread_local std::string_view g_creatingModule;

// Answers null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, so
// callers check the result.
DirView* DirViewOf(ui::HWND window) {
  return window != nullptr ? reinterpret_cast<DirView*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA)) : nullptr;
}

// `how` is a TVGN_ relation to `item`; for TVGN_CARET, the selected item, `item` does not matter
// and callers pass null.
ctl::HTREEITEM Next(ui::HWND tree, ctl::HTREEITEM item, ui::WPARAM how) {
  return reinterpret_cast<ctl::HTREEITEM>(
      ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(item)));
}

struct ItemInfo {
  std::u16string text;
  ui::LPARAM value = 0;
  // The tree's expand-button hint, not a count: this code sets it to 0 or 1, and it can be 1 while
  // no child items exist yet.
  int children = 0;
};

// The text is copied out of the local buffer on return, so the result stays valid after the item
// is changed or deleted.
ItemInfo InfoOf(ui::HWND tree, ctl::HTREEITEM item) {
  char16_t text[MAX_PATH] = {};
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_TEXT | ctl::TVIF_HANDLE | ctl::TVIF_PARAM | ctl::TVIF_CHILDREN;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  ui::SendMessage(tree, ctl::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
  return {text, tv.lParam, tv.cChildren};
}

// The item's folder without a trailing '/' (the device root is "/"); empty when it does not fit.
std::u16string FolderOf(ui::HWND tree, ctl::HTREEITEM item) {
  // Climbs to the root collecting names innermost first, then joins them in reverse. For "Rock" in
  // "Music" on the device, names is {Rock, Music} and path grows from "/" to "/Music" to
  // "/Music/Rock". A null item leaves path empty.
  std::vector<std::u16string> names;
  std::u16string path;
  for (ctl::HTREEITEM at = item; at != nullptr; at = Next(tree, at, ctl::TVGN_PARENT)) {
    ItemInfo info = InfoOf(tree, at);
    if (Next(tree, at, ctl::TVGN_PARENT) == nullptr) {
      // A network root's text is its whole path, so the children's paths begin with it.
      path = info.value == kDirViewNetworkRoot ? info.text : u"/";
      break;
    }
    names.push_back(std::move(info.text));
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // The device root already ends in '/', so adding another would give "//Music".
    if (path.empty() || path.back() != u'/') path += u'/';
    path += *it;
  }
  // With "/*.*" after it, the folder must still fit the caller's buffer.
  if (path.empty() || path.size() + 4 >= MAX_PATH) return {};
  return path;
}

// Leaves "/" and an empty string as they are, so the device root does not turn into "//".
std::u16string WithSlash(std::u16string folder) {
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder;
}

void SetChildren(ui::HWND tree, ctl::HTREEITEM item, int children) {
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_CHILDREN;
  tv.hItem = item;
  tv.cChildren = children;
  ui::SendMessage(tree, ctl::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
}

// The path is a local string that lives only while SendMessage runs; an owner that wants to keep
// it must copy it.
void TellOwnerFolder(ui::HWND dirView, ui::HWND tree, ctl::HTREEITEM item) {
  const std::u16string folder = FolderOf(tree, item);
  if (folder.empty()) return;
  const std::u16string path = WithSlash(folder);
  ui::SendMessage(ui::GetParent(dirView), WMU_DIRVIEW_FOLDER, 0, reinterpret_cast<ui::LPARAM>(path.c_str()));
}

// Every subfolder of the item's folder, hidden ones too; an empty folder loses its expand button.
void AddDirViewChildren(ui::HWND tree, ctl::HTREEITEM item) {
  // When the read fails the expand button stays, so the user can try the branch again; only a
  // successful read that finds nothing removes it.
  const std::u16string folder = FolderOf(tree, item);
  std::vector<files::FindData> found;
  if (folder.empty() || !ReadSubfolders(folder, true, false, &found)) {
    plat::debug::OutputDebugString(u"FindFirstFile returned invalid handle\r\n");
    return;
  }
  // Each DirViewAddFolder call looks into the new folder to decide on its expand button, so
  // opening a branch costs one more directory search per subfolder. The temporary attribute
  // selects the storage card picture.
  for (const files::FindData& d : found)
    DirViewAddFolder(tree, d.name, item, true, (d.attributes & files::FILE_ATTRIBUTE_TEMPORARY) != 0);
  if (found.empty()) SetChildren(tree, item, 0);
}

// Asks the owner twice at most: first to fill an empty menu, then with the outcome. The owner can
// refuse by answering 0, and then no second message follows.
void ShowContextMenu(ui::HWND dirView, ui::HWND tree, ui::POINT screen) {
  ui::POINT client = screen;
  ui::ScreenToClient(tree, &client);
  ctl::TVHITTESTINFO hit;
  hit.pt = client;
  ui::SendMessage(tree, ctl::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
  // A point beside the items gives a null item, and the owner then gets 0 in place of a path.
  ctl::HTREEITEM item = (hit.flags & ctl::TVHT_ONITEM) ? hit.hItem : nullptr;
  std::u16string path;
  if (item != nullptr) {
    // Selecting comes first, so if the selection changes, TVN_SELCHANGED has already told the
    // owner of the folder by the time it is asked for the menu.
    ui::SendMessage(tree, ctl::TVM_SELECTITEM, ctl::TVGN_CARET, reinterpret_cast<ui::LPARAM>(item));
    const std::u16string folder = FolderOf(tree, item);
    if (!folder.empty()) path = WithSlash(folder);
  }
  ui::HWND owner = ui::GetParent(dirView);
  ctl::HMENU menu = ctl::CreatePopupMenu();
  if (menu == nullptr) return;
  if (ui::SendMessage(owner, WMU_DIRVIEW_MENU, reinterpret_cast<ui::WPARAM>(menu),
                      path.empty() ? 0 : reinterpret_cast<ui::LPARAM>(path.c_str())) == 0) {
    ctl::DestroyMenu(menu);
    return;
  }
  // TPM_RETURNCMD makes the call return the chosen command instead of posting it to dirView; 0
  // means nothing was chosen.
  const auto command = static_cast<ui::UINT>(
      ctl::TrackPopupMenuEx(menu, ctl::TPM_RETURNCMD, screen.x, screen.y, dirView, nullptr));
  // The menu is gone before the owner hears of the choice, so the owner must not keep its handle.
  ctl::DestroyMenu(menu);
  if (command != 0)
    ui::SendMessage(owner, command, reinterpret_cast<ui::WPARAM>(item), 0);
  else
    ui::SendMessage(owner, WMU_DIRVIEW_MENU, reinterpret_cast<ui::WPARAM>(item), 0);
}

// Handles what the tree reports through WM_NOTIFY, along with the DVN_CONTEXTMENU request. The
// expanding and expanded cases work as a pair: one fills a branch, the other empties it. Returning
// 0 from TVN_ITEMEXPANDING lets the expansion go ahead.
ui::LRESULT OnTreeNotify(ui::HWND dirView, DirView& view, const ui::NMHDR* header) {
  ui::HWND tree = view.tree;
  if (header->hwndFrom != tree) return 0;
  switch (header->code) {
    case ctl::TVN_ITEMEXPANDING: {
      const auto* change = reinterpret_cast<const ctl::NMTREEVIEW*>(header);
      ctl::HTREEITEM item = change->itemNew.hItem;
      // Masking with TVE_TOGGLE leaves just the expand and collapse bits, without modifier flags.
      // A branch that already has children is not read again, which would add every folder twice.
      if ((change->action & ctl::TVE_TOGGLE) == ctl::TVE_EXPAND && Next(tree, item, ctl::TVGN_CHILD) == nullptr) {
        ui::SetWaitCursor(true);
        AddDirViewChildren(tree, item);
        ui::SetWaitCursor(false);
      }
      return 0;
    }
    case ctl::TVN_ITEMEXPANDED: {
      const auto* change = reinterpret_cast<const ctl::NMTREEVIEW*>(header);
      if ((change->action & ctl::TVE_TOGGLE) != ctl::TVE_COLLAPSE) return 0;
      // The branch is read again when it next opens, so it shows what changed meanwhile.
      ctl::HTREEITEM item = change->itemNew.hItem;
      // Asks for the first child each time, because the one just deleted can no longer lead to its
      // sibling. Deleting a child takes its whole subtree along.
      while (ctl::HTREEITEM child = Next(tree, item, ctl::TVGN_CHILD))
        ui::SendMessage(tree, ctl::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(child));
      // With its children gone the item would lose its expand button, so cChildren is set back to
      // 1. TVIS_EXPANDEDONCE is in the mask because a tree view sends no TVN_ITEMEXPANDING for an
      // item that carries it, and the branch would then reopen without being read.
      ctl::TVITEM tv;
      tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_CHILDREN | ctl::TVIF_STATE;
      tv.hItem = item;
      tv.cChildren = 1;
      tv.stateMask = ctl::TVIS_EXPANDEDONCE;
      ui::SendMessage(tree, ctl::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
      return 0;
    }
    case ctl::TVN_SELCHANGED: {
      ctl::HTREEITEM item = reinterpret_cast<const ctl::NMTREEVIEW*>(header)->itemNew.hItem;
      // The item is null when the selection has gone altogether; FolderOf then answers empty and
      // the owner is told nothing.
      ui::SendMessage(tree, ctl::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(item));
      TellOwnerFolder(dirView, tree, item);
      return 0;
    }
    // NM_CLICK carries no position, so the hit test uses the point TreeSubclassProc saved at
    // WM_LBUTTONDOWN. Only a tap on the state picture does anything here.
    case ctl::NM_CLICK: {
      ctl::TVHITTESTINFO hit;
      hit.pt = view.lastTap;
      ui::SendMessage(tree, ctl::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
      if (hit.hItem == nullptr || !(hit.flags & ctl::TVHT_ONITEMSTATEICON)) return 0;
      ctl::TVITEM tv;
      tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_STATE;
      tv.hItem = hit.hItem;
      tv.stateMask = ctl::TVIS_STATEIMAGEMASK;
      ui::SendMessage(tree, ctl::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
      // The state picture's index sits in bits 12 to 15. State 0x2000 gives index 2 and becomes 1
      // (0x1000); any other index becomes 2. stateMask is still set from the query, so no other
      // state bits are written.
      tv.state = ctl::INDEXTOSTATEIMAGEMASK(((tv.state & ctl::TVIS_STATEIMAGEMASK) >> 12) == 2 ? 1 : 2);
      ui::SendMessage(tree, ctl::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
      return 0;
    }
    case DVN_CONTEXTMENU:
      ShowContextMenu(dirView, tree, reinterpret_cast<const ui::NMRGINFO*>(header)->ptAction);
      return 0;
    default: return 0;
  }
}

// Sits in front of the tree's own procedure to note taps, turn F8 into a context-menu request and
// let the arrow keys leave the tree at its ends. Messages not answered here go on to treeProc.
ui::LRESULT TreeSubclassProc(ui::HWND tree, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  ui::HWND dirView = ui::GetParent(tree);
  DirView* view = DirViewOf(dirView);
  if (view == nullptr || view->treeProc == nullptr) return ui::DefWindowProc(tree, message, wParam, lParam);
  switch (message) {
    // Claims the keys that the dialog's keyboard handling would otherwise take, so that they reach
    // the WM_KEYDOWN case below.
    case ui::WM_GETDLGCODE: return ui::DLGC_WANTARROWS | ui::DLGC_WANTALLKEYS;
    case ui::WM_LBUTTONDOWN: view->lastTap = {ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)}; break;
    case ui::WM_KEYDOWN:
      if (wParam == ui::VK_F8) {
        ctl::HTREEITEM selected = Next(tree, nullptr, ctl::TVGN_CARET);
        if (selected == nullptr) return 0;
        // TVM_GETITEMRECT reads the item handle from the start of the very rectangle it then
        // fills, hence the cast. The 1 asks for the label alone; an item that is not visible gives
        // 0 and no menu opens.
        ui::RECT r;
        *reinterpret_cast<ctl::HTREEITEM*>(&r) = selected;
        if (!ui::SendMessage(tree, ctl::TVM_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&r))) return 0;
        ui::NMRGINFO info;
        info.hdr.hwndFrom = tree;
        info.hdr.idFrom = IDC_DIRVIEW_TREE;
        info.hdr.code = DVN_CONTEXTMENU;
        // The middle of the label: left 40, right 100, top 20, bottom 36 give (70, 28), which is
        // then turned into screen coordinates as DVN_CONTEXTMENU requires. ShowContextMenu's hit
        // test thus lands on the selected item again.
        info.ptAction = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ui::ClientToScreen(tree, &info.ptAction);
        ui::SendMessage(dirView, ui::WM_NOTIFY, IDC_DIRVIEW_TREE, reinterpret_cast<ui::LPARAM>(&info));
        return 0;
      }
      // When the key leaves the selection where it was, the tree is at its first or last row, and
      // the focus moves on to the previous (1) or next (0) control of the dialog.
      if (wParam == ui::VK_UP || wParam == ui::VK_DOWN) {
        // Moving the selection sends messages to the owner, which may destroy the window and
        // `view` with it. The procedure is therefore copied first, and afterwards `view` is not
        // touched and IsWindow is asked before the tree is used.
        const ui::WNDPROC proc = view->treeProc;
        ctl::HTREEITEM before = Next(tree, nullptr, ctl::TVGN_CARET);
        const ui::LRESULT result = ui::CallWindowProc(proc, tree, message, wParam, lParam);
        if (ui::IsWindow(tree) && Next(tree, nullptr, ctl::TVGN_CARET) == before)
          ui::SendMessage(dirView, ui::WM_NEXTDLGCTL, wParam == ui::VK_UP ? 1 : 0, 0);
        return result;
      }
      break;
    default: break;
  }
  return ui::CallWindowProc(view->treeProc, tree, message, wParam, lParam);
}

// The six pictures at the display's resolution; the tree's font shrinks with pictures smaller than the
// system's small icons, so rows keep their proportions.
bool InitDirViewImages(DirView& view) {
  // Whole steps only: 96 and 144 dpi give 1 (16-pixel pictures), 192 gives 2 (32-pixel ones). The
  // lower bound keeps the size from becoming 0 below 96 dpi.
  const int n = std::max(1, plat::device::Dpi() / 96), m = n;
  const int cx = 16 * n, cy = 16 * m;
  RegisterControlsResources();
  view.images = gdi::LoadImageStrip(view.module, n < 2 ? kStripSmall : kStripLarge, kStripImages, cx, cy,
                                    gdi::RGB(0, 255, 0));
  // A short list stays in view.images, where WM_DESTROY finds and frees it; the false answer makes
  // OnCreate fail.
  if (view.images == nullptr || gdi::ImageList_GetImageCount(view.images) < kStripImages) return false;
  ui::SendMessage(view.tree, ctl::TVM_SETIMAGELIST, ctl::TVSIL_NORMAL, reinterpret_cast<ui::LPARAM>(view.images));
  const int small = ui::GetSystemMetrics(ui::SM_CXSMICON);
  // At 144 dpi with 24-pixel system icons, cx is 16 and the font is scaled: a height of -18
  // becomes -18 * 16 / 24 = -12. System icons more than twice as wide as the pictures leave the
  // font alone.
  if (cx < small && 2 * cx >= small) {
    auto font = reinterpret_cast<gdi::HGDIOBJ>(ui::SendMessage(view.tree, ui::WM_GETFONT, 0, 0));
    if (font == nullptr) font = ctl::LookFont();  // the tree's own when none was set
    gdi::LOGFONT logical;
    if (gdi::GetObject(font, sizeof logical, &logical) == sizeof logical) {
      logical.lfHeight = logical.lfHeight * cx / small;
      // WM_SETFONT does not hand over ownership, so the font is kept in the view for as long as
      // the tree draws with it.
      view.font = gdi::CreateFontIndirect(&logical);
      if (view.font != nullptr) ui::SendMessage(view.tree, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(view.font), 1);
    }
  }
  return true;
}

// Sees only children already in the tree, so the parent must have been expanded first. Case is
// ignored.
ctl::HTREEITEM ChildNamed(ui::HWND tree, ctl::HTREEITEM parent, std::u16string_view name) {
  for (ctl::HTREEITEM c = Next(tree, parent, ctl::TVGN_CHILD); c != nullptr; c = Next(tree, c, ctl::TVGN_NEXT))
    if (plat::text::EqualsNoCase(InfoOf(tree, c).text, name)) return c;
  return nullptr;
}

// Expanding sends TVN_ITEMEXPANDING, through which OnTreeNotify reads the children; on return they
// are there for ChildNamed to search.
void ShowAndSelect(ui::HWND tree, ctl::HTREEITEM item, bool expand) {
  if (expand) ui::SendMessage(tree, ctl::TVM_EXPAND, ctl::TVE_EXPAND, reinterpret_cast<ui::LPARAM>(item));
  ui::SendMessage(tree, ctl::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(item));
  ui::SendMessage(tree, ctl::TVM_SELECTITEM, ctl::TVGN_CARET, reinterpret_cast<ui::LPARAM>(item));
}

// Opens the tree from the root down the components of `path` as far as they exist.
void OpenToPath(ui::HWND tree, ctl::HTREEITEM root, std::u16string_view path) {
  ShowAndSelect(tree, root, true);
  ctl::HTREEITEM at = root;
  // For "/Music/Rock" pos starts at 1 and end is 6, giving "Music"; then 7 and 11 give "Rock", and
  // pos 12 lies past the size 11, which ends the walk.
  size_t pos = path.find_first_not_of(u'/');
  while (pos != std::u16string_view::npos && pos < path.size()) {
    const size_t end = std::min(path.find(u'/', pos), path.size());
    // An empty component, as in "/Music//Rock", ends the walk at the folder reached so far.
    if (end == pos) break;
    ctl::HTREEITEM child = ChildNamed(tree, at, path.substr(pos, end - pos));
    if (child == nullptr) break;
    at = child;
    ShowAndSelect(tree, at, true);
    if (Next(tree, at, ctl::TVGN_CHILD) == nullptr) break;
    pos = end + 1;
  }
  // Scrolls to the top before going to the target, so the last scroll moves down only as far as
  // the target needs.
  ui::SendMessage(tree, ctl::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(root));
  ShowAndSelect(tree, at, false);
}

// Runs inside CreateWindowEx, so the owner receives WMU_DIRVIEW_FOLDER before CreateDirView has
// returned the window's handle. Any -1 makes the creation fail.
ui::LRESULT OnCreate(ui::HWND window, const ui::CREATESTRUCT* create) {
  DirView* view = DirViewOf(window);
  if (view == nullptr) return -1;
  ctl::InitCommonControls();
  ui::RECT client;
  ui::GetClientRect(window, &client);
  // view->tree must be set before folders are opened, because OnTreeNotify ignores notifications
  // from any other window and the branches would stay unread.
  view->tree = ui::CreateWindowEx(0, u"SysTreeView32", u"Tree View Control", kTreeStyle, 0, 0, client.right,
                                  client.bottom, window, reinterpret_cast<void*>(intptr_t{IDC_DIRVIEW_TREE}), nullptr,
                                  nullptr);
  if (view->tree == nullptr) return -1;
  view->treeProc = reinterpret_cast<ui::WNDPROC>(
      ui::SetWindowLongPtr(view->tree, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&TreeSubclassProc)));
  if (!InitDirViewImages(*view)) return -1;
  ctl::HTREEITEM root = DirViewAddFolder(view->tree, u"/", nullptr, true, false);
  if (root == nullptr) return -1;
  // The initialPath given to CreateDirView; null opens just the device root.
  const auto* initial = static_cast<const char16_t*>(create->lpCreateParams);
  OpenToPath(view->tree, root, initial != nullptr ? std::u16string_view(initial) : std::u16string_view());
  if (ctl::HTREEITEM selected = Next(view->tree, nullptr, ctl::TVGN_CARET))
    TellOwnerFolder(window, view->tree, selected);
  return 0;
}

// Owns the DirView from WM_NCCREATE, which allocates it, to WM_NCDESTROY, which deletes it.
// Messages outside that span find a null view.
ui::LRESULT DirViewProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  DirView* view = DirViewOf(window);
  switch (message) {
    case ui::WM_NCCREATE:
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(new DirView(g_creatingModule)));
      return 1;
    case ui::WM_CREATE: return OnCreate(window, reinterpret_cast<const ui::CREATESTRUCT*>(lParam));
    case ui::WM_SIZE:
      if (view != nullptr && view->tree != nullptr) {
        ui::MoveWindow(view->tree, 0, 0, ui::LOWORD(lParam), ui::HIWORD(lParam), true);
        // A dialog lays itself out after the tree opened at its folder: that folder stays in view.
        if (ctl::HTREEITEM selected = Next(view->tree, nullptr, ctl::TVGN_CARET))
          ui::SendMessage(view->tree, ctl::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(selected));
      }
      return 0;
    case ui::WM_NOTIFY:
      return view != nullptr ? OnTreeNotify(window, *view, reinterpret_cast<const ui::NMHDR*>(lParam)) : 0;
    case ui::WM_NEXTDLGCTL:
      // The dialog holding the tree moves the focus.
      return ui::SendMessage(ui::GetParent(window), message, wParam, lParam);
    case ui::WM_DESTROY:
      if (view != nullptr) {
        // A parent gets WM_DESTROY while its children still exist, so the tree can be detached
        // here: it lets go of the pictures before they are destroyed and gets its own procedure
        // back for its remaining messages.
        if (view->tree != nullptr && ui::IsWindow(view->tree)) {
          ui::SendMessage(view->tree, ctl::TVM_SETIMAGELIST, ctl::TVSIL_NORMAL, 0);
          ui::SetWindowLongPtr(view->tree, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(view->treeProc));
        }
        if (view->images != nullptr) gdi::ImageList_Destroy(view->images);
        if (view->font != nullptr) gdi::DeleteObject(view->font);
      }
      return 0;
    case ui::WM_NCDESTROY:
      // The last message the window gets, when the tree is already gone. Clearing the pointer
      // keeps DirViewOf from returning the deleted state.
      delete view;
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
      return 0;
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

// Can be called for each new dirview: a class that is already registered counts as success.
bool RegisterDirView() {
  ui::WNDCLASS wc;
  if (ui::GetClassInfo(nullptr, kDirViewClass, &wc)) return true;
  wc.style = 3;  // redrawn whole when resized either way
  wc.lpfnWndProc = &DirViewProc;
  // A system colour stands in for a brush as its index plus 1, which keeps index 0 apart from a
  // null brush.
  wc.hbrBackground = reinterpret_cast<void*>(static_cast<intptr_t>(gdi::COLOR_WINDOW + 1));
  wc.lpszClassName = kDirViewClass;
  return ui::RegisterClass(&wc) != 0;
}

}  // namespace

// Results are appended: `out` is not cleared first, so callers pass an empty vector.
bool ReadSubfolders(std::u16string_view folder, bool withHidden, bool firstOnly, std::vector<files::FindData>* out) {
  std::u16string pattern;
  if (!CombinePath(pattern, folder, u"*.*")) return false;
  files::FindData d;
  files::FindHandle find = files::FindFirstFile(pattern, &d);
  // "Not found" means the folder was readable but held no match, which is an empty result; any
  // other error is a failure.
  if (!find.IsValid()) return plat::GetLastError() == plat::ERROR_FILE_NOT_FOUND;
  do {
    if (!(d.attributes & files::FILE_ATTRIBUTE_DIRECTORY) || d.name == u"." || d.name == u"..") continue;
    if (!withHidden && (d.attributes & files::FILE_ATTRIBUTE_HIDDEN)) continue;
    out->push_back(d);
    if (firstOnly) break;
  } while (files::FindNextFile(find, &d));
  return true;
}

ctl::HTREEITEM DirViewAddFolder(ui::HWND tree, std::u16string_view name, ctl::HTREEITEM parent, bool folder,
                                bool temporary) {
  // The 1 is not null, so it does not read as a failure, but it is no real item and must not be
  // passed back to the tree.
  if (name == u"." || name == u"..") return reinterpret_cast<ctl::HTREEITEM>(1);
  std::u16string text(name);
  int kind = kDirViewFolder, children = 0;
  if (parent == nullptr) {
    // "/" is the device; any other folder path is a network root, its text the path itself.
    while (text.size() > 1 && text.back() == u'/') text.pop_back();
    // "/net/music/" loses its last '/' and becomes a network root with the text "/net/music". A
    // text of one character or without a leading '/' becomes the device root.
    kind = text.size() > 1 && text.front() == u'/' ? kDirViewNetworkRoot : kDirViewDeviceRoot;
    if (kind == kDirViewDeviceRoot) text = u"/";
    // Roots get an expand button unread; opening one finds out whether it has subfolders.
    children = 1;
  } else {
    kind = temporary ? kDirViewStorageCard : kDirViewFolder;
    const std::u16string parentFolder = FolderOf(tree, parent);
    std::u16string path;
    std::vector<files::FindData> first;
    // Stops at the first subfolder, as one is enough to show the button. Hidden ones count because
    // AddDirViewChildren lists them too. A path too long for FolderOf gets no button, since it
    // could not be opened.
    if (folder && !parentFolder.empty() && CombinePath(path, parentFolder, text) && path.size() + 4 < MAX_PATH)
      children = ReadSubfolders(path, true, true, &first) && !first.empty() ? 1 : 0;
  }
  ctl::TVINSERTSTRUCT insert;
  insert.hParent = parent;
  // Roots keep the order they were added in, while folders are sorted by name.
  insert.hInsertAfter = parent == nullptr ? ctl::TVI_LAST : ctl::TVI_SORT;
  insert.item.mask = ctl::TVIF_TEXT | ctl::TVIF_IMAGE | ctl::TVIF_SELECTEDIMAGE | ctl::TVIF_PARAM | ctl::TVIF_CHILDREN;
  insert.item.pszText = text.data();
  insert.item.iImage = kind;
  // A plain folder changes from picture 0 to 1 while selected; the other kinds keep the same
  // picture.
  insert.item.iSelectedImage = kind == kDirViewFolder ? 1 : kind;
  // Gives the values 1, 2, 4 or 5. FolderOf relies on 5 to tell a network root from the device
  // root.
  insert.item.lParam = kind == kDirViewFolder ? 1 : kind;
  insert.item.cChildren = children;
  return reinterpret_cast<ctl::HTREEITEM>(
      ui::SendMessage(tree, ctl::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&insert)));
}

bool DirViewDeleteItem(ui::HWND tree, ctl::HTREEITEM item, bool useSelection) {
  if (useSelection) item = Next(tree, nullptr, ctl::TVGN_CARET);
  // A tree view takes a null item in TVM_DELETEITEM as all items, so null has to stop here.
  if (item == nullptr) return false;
  return ui::SendMessage(tree, ctl::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(item)) != 0;
}

bool GetDirViewItemPath(ui::HWND tree, ctl::HTREEITEM item, char16_t* out) {
  out[0] = 0;
  const std::u16string folder = FolderOf(tree, item);
  if (folder.empty()) return false;
  const std::u16string path = WithSlash(folder) + u"*.*";
  std::copy(path.begin(), path.end(), out);
  out[path.size()] = 0;
  return true;
}

ui::HWND CreateDirView(const char* module, ui::HWND parent, const ui::RECT& rect, const char16_t* initialPath) {
  if (!RegisterDirView()) return nullptr;
  // Set just before CreateWindowEx, whose WM_NCCREATE copies it; the caller's string need not
  // outlive this call.
  g_creatingModule = module != nullptr ? module : plat::resources::kProgram;
  // WS_EX_CONTROLPARENT lets the dialog's keyboard navigation reach the tree inside this window.
  ui::HWND window = ui::CreateWindowEx(
      ui::WS_EX_CONTROLPARENT, kDirViewClass, u"", ui::WS_CHILD | ui::WS_VISIBLE, rect.left, rect.top,
      rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, const_cast<char16_t*>(initialPath));
  if (window == nullptr) return nullptr;
  ui::ShowWindow(window, ui::SW_SHOW);
  ui::UpdateWindow(window);
  return window;
}

}  // namespace orv
