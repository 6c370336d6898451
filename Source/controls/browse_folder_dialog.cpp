// The folder browser (template 540): a tree of folders read as branches open, New Folder, and a folder's
// name changed in place.
#include <algorithm>

#include "controls/dir_view.h"
#include "controls/file_dialog_host.h"
#include "controls/file_dialogs.h"
#include "foundation/paths.h"
#include "platform/controls/message_box.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;
namespace files = plat::files;

// An item's lParam while its branch has not been read. AddSubfolderNodes replaces it with 0 or 1,
// and NewFolder puts it back to force another read.
constexpr ui::LPARAM kChildrenUnknown = -1;

using BrowseExtra = BrowseTreeState;

// InitDialog copies this into the dialog's own state, so a change affects dialogs opened later,
// not one already showing.
std::u16string g_treeRoot = u"/";

ui::HWND Tree(ui::HWND dialog) { return dlg::GetDlgItem(dialog, IDC_BROWSE_TREE); }

// Returns null when there is no such item. For TVGN_CARET the item plays no part, so callers pass
// null.
ctl::HTREEITEM Next(ui::HWND tree, ctl::HTREEITEM item, ui::WPARAM how) {
  return reinterpret_cast<ctl::HTREEITEM>(
      ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(item)));
}

std::u16string ItemText(ui::HWND tree, ctl::HTREEITEM item) {
  // Zeroed so that a failed request yields an empty name.
  char16_t text[MAX_PATH] = {};
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_TEXT | ctl::TVIF_HANDLE;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  ui::SendMessage(tree, ctl::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
  return text;
}

// The folder an item stands for, with a trailing '/'; empty when it would not fit.
std::u16string TreeItemPath(ui::HWND tree, const BrowseExtra& extra, ctl::HTREEITEM item) {
  std::vector<std::u16string> names;
  std::u16string base = extra.rootFolder;
  // Climbs from the item to the root, collecting names leaf first. The root's label is not used;
  // its folder comes from rootFolder. Under "/" the item music in home collects music, home and
  // yields "/home/music/".
  for (ctl::HTREEITEM at = item; at != nullptr && at != extra.root; at = Next(tree, at, ctl::TVGN_PARENT)) {
    // The network item's label is display text, not a folder name, so its real folder becomes the
    // base and the climb ends.
    if (at == extra.network) {
      base = extra.networkFolder;
      AddBackslash(base);
      break;
    }
    names.push_back(ItemText(tree, at));
  }
  std::u16string path = base;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += *it;
    path += u'/';
  }
  if (path.size() >= MAX_PATH) return {};
  return path;
}

ctl::HTREEITEM InsertFolder(ui::HWND tree, ctl::HTREEITEM parent, const std::u16string& name,
                            std::u16string_view path) {
  ctl::TVINSERTSTRUCT insert;
  insert.hParent = parent;
  insert.hInsertAfter = ctl::TVI_LAST;
  insert.item.mask = ctl::TVIF_TEXT | ctl::TVIF_CHILDREN | ctl::TVIF_PARAM | ctl::TVIF_IMAGE | ctl::TVIF_SELECTEDIMAGE;
  insert.item.iImage = insert.item.iSelectedImage = SmallIconOf(path, true);
  std::u16string text = name;
  insert.item.pszText = text.data();
  // The control asks for the child count through TVN_GETDISPINFO when it needs one, so inserting a
  // folder does not read what lies below it.
  insert.item.cChildren = ctl::I_CHILDRENCALLBACK;
  insert.item.lParam = kChildrenUnknown;
  return reinterpret_cast<ctl::HTREEITEM>(
      ui::SendMessage(tree, ctl::TVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&insert)));
}

// The folders below `path` that are listed: not hidden.
std::vector<std::u16string> Subfolders(const std::u16string& path, bool firstOnly) {
  // With firstOnly the caller learns just whether a subfolder exists, which is enough to decide on
  // an expand button.
  std::vector<files::FindData> found;
  ReadSubfolders(path, false, firstOnly, &found);
  std::vector<std::u16string> out;
  for (const files::FindData& d : found) out.push_back(d.name);
  return out;
}

// Reads one branch from disk and marks it as read. A path that is too long gives no names, so the
// item ends up without children.
void AddSubfolderNodes(ui::HWND tree, BrowseExtra& extra, ctl::HTREEITEM item) {
  const std::u16string path = TreeItemPath(tree, extra, item);
  std::vector<std::u16string> names = path.empty() ? std::vector<std::u16string>() : Subfolders(path, false);
  for (const std::u16string& name : names) InsertFolder(tree, item, name, path + name);
  ui::SendMessage(tree, ctl::TVM_SORTCHILDREN, 0, reinterpret_cast<ui::LPARAM>(item));
  // Inserted after the sort, so the network item stays last whatever its label. The empty name
  // added to the list only makes the root count as having children, even if it has no subfolders.
  if (item == extra.root && !extra.networkFolder.empty()) {
    extra.network = InsertFolder(tree, item, FileDialogText(kFdNetwork), extra.networkFolder);
    names.emplace_back();
  }
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_PARAM | ctl::TVIF_CHILDREN;
  tv.hItem = item;
  // Either value differs from kChildrenUnknown, so the next expansion does not add the same
  // folders twice.
  tv.lParam = names.empty() ? 0 : 1;
  tv.cChildren = names.empty() ? 0 : 1;
  ui::SendMessage(tree, ctl::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
}

// Sees only items already in the tree, so the parent's branch must have been read first. Letter
// case is ignored and the first match wins.
ctl::HTREEITEM ChildNamed(ui::HWND tree, ctl::HTREEITEM parent, std::u16string_view name) {
  for (ctl::HTREEITEM c = Next(tree, parent, ctl::TVGN_CHILD); c != nullptr; c = Next(tree, c, ctl::TVGN_NEXT))
    if (plat::text::EqualsNoCase(ItemText(tree, c), name)) return c;
  return nullptr;
}

// The control sends TVN_ITEMEXPANDING before this returns, so an unread branch is filled by the
// time the caller looks for children.
void Expand(ui::HWND tree, ctl::HTREEITEM item) {
  ui::SendMessage(tree, ctl::TVM_EXPAND, ctl::TVE_EXPAND, reinterpret_cast<ui::LPARAM>(item));
}

// Changing the selection raises TVN_SELCHANGED, whose handler writes the item's path to the file
// buffer.
void Select(ui::HWND tree, ctl::HTREEITEM item) {
  ui::SendMessage(tree, ctl::TVM_SELECTITEM, ctl::TVGN_CARET, reinterpret_cast<ui::LPARAM>(item));
}

// Opens the tree down to `path`, as far as its folders exist.
void ExpandTreeToPath(ui::HWND tree, BrowseExtra& extra, std::u16string_view path) {
  // The root is expanded before anything else because reading its branch is what sets
  // extra.network, tested below.
  ctl::HTREEITEM at = extra.root;
  Expand(tree, at);
  Select(tree, at);
  // A path inside the network folder opens below "Network".
  std::u16string network = extra.networkFolder;
  if (extra.network != nullptr && !network.empty() && IsPathAtOrBelow(path, network)) {
    at = extra.network;
    Expand(tree, at);
    Select(tree, at);
    path = path.substr(std::min(path.size(), network.size()));
  } else {
    // Below the root item's folder, by the names under it.
    path = IsPathAtOrBelow(path, extra.rootFolder) ? path.substr(std::min(path.size(), extra.rootFolder.size() - 1))
                                                   : std::u16string_view();
  }
  // With root folder "/mnt/" the path "/mnt/a/b/" has been cut to "/a/b/", and the loop opens a,
  // then b. A path outside the root is empty here, which leaves the root selected.
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == u'/') ++pos;
    // The last name may lack a '/'; find then returns npos and the cap ends the name at the end of
    // the path.
    const size_t end = std::min(path.find(u'/', pos), path.size());
    if (end == pos) break;
    ctl::HTREEITEM child = ChildNamed(tree, at, path.substr(pos, end - pos));
    // A missing folder ends the walk with its deepest existing parent selected.
    if (child == nullptr) break;
    at = child;
    Expand(tree, at);
    Select(tree, at);
    pos = end;
  }
  ui::SendMessage(tree, ctl::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(at));
}

// A new name for a folder must stay one name in the same folder.
bool IsOneName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

// Renames the folder on disk first and changes the item only if that worked. The result goes back
// to the control: true accepts the new label, false keeps the old one.
bool EndLabelEdit(ui::HWND dialog, FileDialogState& s, BrowseExtra& extra, const ctl::TVITEM& item) {
  // Cleared ahead of every return, since IDOK would otherwise go on ending an edit instead of
  // accepting the folder.
  s.stateFlags &= ~kStateEditingName;
  DialogInputPanelHint(dialog, 1);
  // The control passes no text when the edit was cancelled.
  if (item.pszText == nullptr) return false;
  ui::HWND tree = Tree(dialog);
  const std::u16string name = item.pszText;
  if (!IsOneName(name)) {
    FileDialogMessage(dialog, kFdBadName, kFdBrowse, ctl::MB_OK | ctl::MB_ICONSTOP);
    return false;
  }
  // The item still carries its old name here, so this is the folder's present path.
  std::u16string from = TreeItemPath(tree, extra, item.hItem);
  if (from.empty()) return false;
  // The trailing '/' has to go so that cutting the last part removes the folder's name:
  // "/home/old/" becomes "/home/old", then "/home", and the new name makes "/home/new".
  RemoveBackslash(from);
  std::u16string folder = from, to;
  RemoveFileSpec(folder);
  if (folder.empty()) folder = u"/";
  // The extra character is the trailing '/' that TreeItemPath adds; a longer result would have no
  // usable path in the tree.
  if (!CombinePath(to, folder, name) || to.size() + 1 >= MAX_PATH) return false;
  if (from == to) return false;
  if (!files::MoveFile(from, to)) return false;
  ctl::TVITEM renamed;
  // The text is set now rather than left to the control, which applies it after the answer; the
  // sort and the path below already need the new name.
  renamed.mask = ctl::TVIF_HANDLE | ctl::TVIF_TEXT;
  renamed.hItem = item.hItem;
  std::u16string text = name;
  renamed.pszText = text.data();
  ui::SendMessage(tree, ctl::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&renamed));
  ui::SendMessage(tree, ctl::TVM_SORTCHILDREN, 0,
                  reinterpret_cast<ui::LPARAM>(Next(tree, item.hItem, ctl::TVGN_PARENT)));
  // The selected item may be the renamed folder or lie below it, so the path in the file buffer is
  // built again.
  if (ctl::HTREEITEM selected = Next(tree, nullptr, ctl::TVGN_CARET))
    SetFileBufferText(s, TreeItemPath(tree, extra, selected));
  return true;
}

void NewFolder(ui::HWND dialog, FileDialogState& s, BrowseExtra& extra) {
  ui::HWND tree = Tree(dialog);
  ctl::HTREEITEM selected = Next(tree, nullptr, ctl::TVGN_CARET);
  // The buffer follows the selection through TVN_SELCHANGED, so this is the selected item's
  // folder, or empty when its path was too long.
  const std::u16string folder = FileBufferText(s);
  if (folder.empty() || selected == nullptr) return;
  std::u16string path;
  bool combined = CombinePath(path, folder, FileDialogText(kFdNewFolder));
  // Tries the plain name, then numbered ones from 2 to 9999, until one is not taken or the path
  // cannot be built.
  for (int n = 2; combined && files::PathExists(path) && n < 10000; ++n)
    combined = CombinePath(path, folder, plat::text::Format(FileDialogText(kFdNewFolderN), n));
  // The folder must still fit with its trailing '/'.
  if (!combined || path.size() + 1 >= MAX_PATH || !files::CreateDirectory(path)) {
    FileDialogMessage(dialog, kFdNewFolderError, kFdBrowse, ctl::MB_OK | ctl::MB_ICONSTOP);
    return;
  }
  AddBackslash(path);
  SetFileBufferText(s, path);
  // The branch is read again, so the tree shows the new folder where it sorts.
  ui::SendMessage(tree, ctl::TVM_EXPAND, ctl::TVE_COLLAPSE | ctl::TVE_COLLAPSERESET,
                  reinterpret_cast<ui::LPARAM>(selected));
  // Puts the item back to its state before the first read. TVIS_EXPANDEDONCE must go too, because
  // the control sends no TVN_ITEMEXPANDING for an item that has it when told to expand by message.
  ctl::TVITEM reset;
  reset.mask = ctl::TVIF_HANDLE | ctl::TVIF_PARAM | ctl::TVIF_CHILDREN | ctl::TVIF_STATE;
  reset.hItem = selected;
  reset.lParam = kChildrenUnknown;
  reset.cChildren = ctl::I_CHILDRENCALLBACK;
  reset.stateMask = ctl::TVIS_EXPANDEDONCE;
  reset.state = 0;
  ui::SendMessage(tree, ctl::TVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&reset));
  // Expanding reads the branch again and leaves the new folder selected, ready for the label edit
  // below.
  ExpandTreeToPath(tree, extra, path);
  // TVM_EDITLABEL needs the tree to have the focus.
  ui::SetFocus(tree);
  if (ctl::HTREEITEM made = Next(tree, nullptr, ctl::TVGN_CARET))
    ui::SendMessage(tree, ctl::TVM_EDITLABEL, 0, reinterpret_cast<ui::LPARAM>(made));
}

// A dialog procedure's return value only says whether the message was handled; the control reads
// its answer from DWL_MSGRESULT. Answer(dialog, 0) is therefore a definite reply, unlike returning
// 0.
intptr_t Answer(ui::HWND dialog, ui::LRESULT value) {
  ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, value);
  return 1;
}

intptr_t OnNotify(ui::HWND dialog, FileDialogState& s, BrowseExtra& extra, const ui::NMHDR* header) {
  if (IsFocusNotification(header->code)) return Answer(dialog, 1);
  ui::HWND tree = Tree(dialog);
  if (header->hwndFrom != tree) return 0;
  switch (header->code) {
    case ctl::TVN_GETDISPINFO: {
      auto* info = const_cast<ctl::NMTVDISPINFO*>(reinterpret_cast<const ctl::NMTVDISPINFO*>(header));
      if (!(info->item.mask & ctl::TVIF_CHILDREN)) return 0;
      const std::u16string path = TreeItemPath(tree, extra, info->item.hItem);
      // The root gets its expand button without a disk read; for other items one subfolder is
      // enough.
      const bool any = info->item.hItem == extra.root || (!path.empty() && !Subfolders(path, true).empty());
      info->item.cChildren = any ? 1 : 0;
      return 0;
    }
    case ctl::TVN_ITEMEXPANDING: {
      const auto* change = reinterpret_cast<const ctl::NMTREEVIEW*>(header);
      // The low byte holds the action, without flags such as TVE_COLLAPSERESET. The lParam test
      // limits the disk read to a branch's first expansion.
      if ((change->action & 0xFF) == ctl::TVE_EXPAND && change->itemNew.lParam == kChildrenUnknown)
        AddSubfolderNodes(tree, extra, change->itemNew.hItem);
      return Answer(dialog, 0);
    }
    case ctl::TVN_SELCHANGED: {
      const auto* change = reinterpret_cast<const ctl::NMTREEVIEW*>(header);
      const std::u16string path = TreeItemPath(tree, extra, change->itemNew.hItem);
      // When the path cannot be stored the buffer is emptied, so OK asks for a folder instead of
      // accepting the one selected before.
      if (!SetFileBufferText(s, path) && s.request->file != nullptr) s.request->file[0] = 0;
      ui::SendMessage(tree, ctl::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(change->itemNew.hItem));
      return 0;
    }
    case ctl::TVN_BEGINLABELEDIT: {
      const auto* info = reinterpret_cast<const ctl::NMTVDISPINFO*>(header);
      // Neither label is a folder name that could be changed; answering 1 stops the edit.
      if (info->item.hItem == extra.root || info->item.hItem == extra.network) return Answer(dialog, 1);
      // While this is set, OK finishes the edit and leaves the dialog open.
      s.stateFlags |= kStateEditingName;
      DialogInputPanelHint(dialog, 0);
      return Answer(dialog, 0);
    }
    case ctl::TVN_ENDLABELEDIT:
      return Answer(dialog,
                    EndLabelEdit(dialog, s, extra, reinterpret_cast<const ctl::NMTVDISPINFO*>(header)->item) ? 1 : 0);
    case ctl::TVN_KEYDOWN: {
      const auto key = reinterpret_cast<const ctl::NMTVKEYDOWN*>(header)->wVKey;
      if (key != ui::VK_UP && key != ui::VK_DOWN) return 0;
      ctl::HTREEITEM selected = Next(tree, nullptr, ctl::TVGN_CARET);
      // With no visible item further in the key's direction, the arrow moves the focus out of the
      // tree, to the previous control for Up and the next for Down.
      const bool stays =
          Next(tree, selected, key == ui::VK_UP ? ctl::TVGN_PREVIOUSVISIBLE : ctl::TVGN_NEXTVISIBLE) == nullptr;
      // Posted, not sent, so that the tree finishes handling the key before it loses the focus.
      if (stays) ui::PostMessage(dialog, ui::WM_NEXTDLGCTL, key == ui::VK_UP ? 1 : 0, 0);
      return 0;
    }
    default: return 0;
  }
}

void LayOut(ui::HWND dialog) {
  ui::RECT client = UsableClientRect(dialog), tree;
  ui::HWND treeWindow = Tree(dialog);
  ui::GetWindowRect(treeWindow, &tree);
  ui::POINT top{tree.left, tree.top};
  // GetWindowRect gives screen coordinates while MoveWindow wants the dialog's. The tree keeps its
  // top edge and changes only in width and height.
  ui::ScreenToClient(dialog, &top);
  ui::HWND button = dlg::GetDlgItem(dialog, IDC_BROWSE_NEWFOLDER);
  int bottom = client.bottom;
  if (button != nullptr && ui::IsWindowVisible(button)) {
    ui::RECT b;
    ui::GetWindowRect(button, &b);
    const int h = b.bottom - b.top, w = b.right - b.left;
    // Reserves the button's height plus 2 pixels above and below: with a client bottom of 300 and
    // a height of 20, the tree ends at 276 and the button covers 278 to 298.
    bottom -= h + 4;
    ui::MoveWindow(button, client.right - w - 2, bottom + 2, w, h, true);
  }
  // A very small dialog would make the height negative, hence the floor of 0.
  ui::MoveWindow(treeWindow, 0, top.y, client.right, std::max(0, bottom - static_cast<int>(top.y)), true);
}

void InitDialog(ui::HWND dialog, FileDialogState& s, BrowseExtra& extra) {
  const bool noNewFolder = (s.request->flags & BIF_NONEWFOLDER) != 0;
  if (noNewFolder) ui::ShowWindow(dlg::GetDlgItem(dialog, IDC_BROWSE_NEWFOLDER), ui::SW_HIDE);
  s.menuBar = CreateDialogSoftKeys(dialog, noNewFolder ? 0 : IDC_BROWSE_NEWFOLDER, false);
  ui::HWND tree = Tree(dialog);
  ui::SetWindowLong(
      tree, ui::GWL_STYLE,
      static_cast<ui::LONG_PTR>(static_cast<uint32_t>(ui::GetWindowLong(tree, ui::GWL_STYLE)) & ~ui::WS_BORDER));
  extra.rootFolder = g_treeRoot;
  // The network branch is offered only when the tree starts at "/"; with another root
  // networkFolder is not set here and AddSubfolderNodes adds no such item.
  if (extra.rootFolder == u"/") extra.networkFolder = NetworkFolder();
  ui::SendMessage(tree, ctl::TVM_SETIMAGELIST, ctl::TVSIL_NORMAL, reinterpret_cast<ui::LPARAM>(SystemSmallIcons()));
  // Must be stored before the tree is expanded: TreeItemPath stops its climb at extra.root, and
  // the notifications compare items with it.
  extra.root = InsertFolder(tree, nullptr, u"/", u"/");
  // A copy, because selecting items on the way down overwrites the file buffer.
  const std::u16string start = FileBufferText(s);
  ExpandTreeToPath(tree, extra, start);
  // The walk may have stopped early, so the buffer takes the folder that was actually reached.
  if (ctl::HTREEITEM selected = Next(tree, nullptr, ctl::TVGN_CARET))
    SetFileBufferText(s, TreeItemPath(tree, extra, selected));
  LayOut(dialog);
  ui::SetFocus(tree);
}

}  // namespace

// An empty folder means the whole file system. The trailing '/' is relied on by TreeItemPath,
// which appends names directly, and by ExpandTreeToPath, which cuts the prefix one character
// short.
void SetBrowseTreeRoot(std::u16string_view folder) {
  g_treeRoot = folder.empty() ? u"/" : std::u16string(folder);
  AddBackslash(g_treeRoot);
}

intptr_t BrowseDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  FileDialogState* s = FileDialogStateOf(dialog);
  if (message == ui::WM_INITDIALOG) {
    s = reinterpret_cast<FileDialogState*>(lParam);
    // Stored before InitDialog, because filling the tree sends notifications back through this
    // procedure and they need the state.
    ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
    InitDialog(dialog, *s, s->tree);
    // Zero keeps the dialog manager from moving the focus that InitDialog gave to the tree.
    return 0;
  }
  // Messages can arrive before WM_INITDIALOG, when there is no state yet.
  if (s == nullptr) return 0;
  BrowseExtra* extra = &s->tree;
  switch (message) {
    case ui::WM_SIZE: LayOut(dialog); return 1;
    case ui::WM_NOTIFY: return OnNotify(dialog, *s, *extra, reinterpret_cast<const ui::NMHDR*>(lParam));
    case ui::WM_COMMAND:
      switch (ui::LOWORD(wParam)) {
        case dlg::IDOK:
          if (s->stateFlags & kStateEditingName) {
            // A wParam of 0 saves the text, which leads to TVN_ENDLABELEDIT and so to
            // EndLabelEdit; a second OK then accepts the folder.
            ui::SendMessage(Tree(dialog), ctl::TVM_ENDEDITLABELNOW, 0, 0);
            return 1;
          }
          if (FileBufferText(*s).empty()) {
            FileDialogMessage(dialog, kFdSelectFolder, kFdBrowse, ctl::MB_OK | ctl::MB_ICONEXCLAMATION);
            return 1;
          }
          s->stateFlags |= kStateAccepted;
          s->result = 1;
          return 0;
        case dlg::IDCANCEL: return 0;
        case IDC_BROWSE_NEWFOLDER:
          // The flag is tested here as well, since hiding the button does not by itself keep the
          // command from arriving.
          if (!(s->request->flags & BIF_NONEWFOLDER)) NewFolder(dialog, *s, *extra);
          return 1;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace orv
