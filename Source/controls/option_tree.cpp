/*
 * Fills a tree view with option rows, tracks what the user changes and hands the result to the
 * bound objects. The builders insert rows under a shared current parent; each row except a plain
 * heading carries a heap node naming its object, while the row's image or text holds the pending
 * state. OptionTreeNotify turns taps, keys and label edits into toggles, restores and calls to the
 * object's edit hooks. A page calls InitOptionTree, then the builders, and at the end
 * ApplyOptionTree before FreeOptionTree, because freeing clears the nodes that applying reads.
 */
#include "controls/option_tree.h"

#include <algorithm>
#include <array>
#include <string>

#include "controls/option_tree_strings.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/shell/shell.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
using ctl::HTREEITEM;

// Setting: a check written as 0 or 1, or a radio written with its value when it is the one on.
// Check: a check written at its index whether on or off.
enum class NodeKind { Setting, Check, Value };

// Hangs on an item through its lParam; plain group headings have none. The builders fill it by
// position in braces, so the order of the fields matters and a new one belongs at the end.
struct OptionTreeNode {
  NodeKind kind = NodeKind::Setting;
  bool radio = false;
  int32_t index = 0;
  int32_t radioValue = 0;
  // When true, the object is deleted along with the node. Where several rows share one object, at
  // most one may own it, or it would be deleted twice.
  bool owned = false;
  OptionItem* checkObject = nullptr;
  OptionValue* valueObject = nullptr;
};

// Builders insert under this item (null: the root); trees are built one at a time on the UI thread.
HTREEITEM OptionTreeParent = nullptr;
// The system tree view's own procedure, the same for every tree.
ui::WNDPROC OptionTreeBaseProc = nullptr;
// Set while a restore climbs from a radio item to its group.
bool OptionTreeRestoring = false;

ui::LRESULT Send(ui::HWND tree, ui::UINT message, ui::WPARAM wParam, const void* lParam) {
  return ui::SendMessage(tree, message, wParam, reinterpret_cast<ui::LPARAM>(lParam));
}

HTREEITEM Next(ui::HWND tree, ui::WPARAM how, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(Send(tree, ctl::TVM_GETNEXTITEM, how, item));
}

ctl::TVITEM ItemOf(ui::HWND tree, HTREEITEM item, uint32_t mask) {
  ctl::TVITEM tv;
  tv.mask = mask | ctl::TVIF_HANDLE;
  tv.hItem = item;
  Send(tree, ctl::TVM_GETITEM, 0, &tv);
  return tv;
}

// Null for no item, for a plain heading and for a row that Free has been over, so callers test the
// result.
OptionTreeNode* NodeOf(ui::HWND tree, HTREEITEM item) {
  if (item == nullptr) return nullptr;
  return reinterpret_cast<OptionTreeNode*>(ItemOf(tree, item, ctl::TVIF_PARAM).lParam);
}

int ImageOf(ui::HWND tree, HTREEITEM item) { return ItemOf(tree, item, ctl::TVIF_IMAGE).iImage; }

// Both pictures change together, since the tree draws iSelectedImage for the selected row and
// would otherwise show the old state there.
void SetImage(ui::HWND tree, HTREEITEM item, int image) {
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_IMAGE | ctl::TVIF_SELECTEDIMAGE;
  tv.hItem = item;
  tv.iImage = tv.iSelectedImage = image;
  Send(tree, ctl::TVM_SETITEM, 0, &tv);
}

void SetText(ui::HWND tree, HTREEITEM item, const char16_t* text) {
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = const_cast<char16_t*>(text);
  Send(tree, ctl::TVM_SETITEM, 0, &tv);
}

// The item's text, at most kOptionTextCapacity - 1 characters.
std::array<char16_t, kOptionTextCapacity> TextOf(ui::HWND tree, HTREEITEM item) {
  std::array<char16_t, kOptionTextCapacity> text{};
  ctl::TVITEM tv;
  tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text.data();
  // The control is told of 259 of the 260 characters, so the last slot stays free for the
  // terminator.
  tv.cchTextMax = static_cast<int32_t>(text.size() - 1);
  Send(tree, ctl::TVM_GETITEM, 0, &tv);
  text.back() = 0;
  return text;
}

void CopyText(std::u16string_view from, char16_t* to) {
  // A text of 300 characters is cut to 259 and the zero goes in slot 259, so the target needs room
  // for kOptionTextCapacity characters.
  const size_t n = std::min(from.size(), kOptionTextCapacity - 1);
  std::copy_n(from.begin(), n, to);
  to[n] = 0;
}

// Takes over the node in every case: the item carries it on success, and on failure it is deleted
// here together with an owned object. A builder that gets null back has nothing left to free.
HTREEITEM Insert(ui::HWND tree, const char16_t* text, int image, bool expanded, OptionTreeNode* node) {
  ctl::TVINSERTSTRUCT insert;
  insert.hParent = OptionTreeParent != nullptr ? OptionTreeParent : ctl::TVI_ROOT;
  insert.hInsertAfter = ctl::TVI_LAST;
  insert.item.mask = ctl::TVIF_IMAGE | ctl::TVIF_SELECTEDIMAGE | ctl::TVIF_STATE | ctl::TVIF_PARAM |
                     (text != nullptr ? ctl::TVIF_TEXT : 0);
  insert.item.pszText = const_cast<char16_t*>(text);
  insert.item.iImage = insert.item.iSelectedImage = image;
  insert.item.state = expanded ? ctl::TVIS_EXPANDED : 0;
  insert.item.stateMask = ctl::TVIS_EXPANDED;
  insert.item.lParam = reinterpret_cast<ui::LPARAM>(node);
  auto item = reinterpret_cast<HTREEITEM>(Send(tree, ctl::TVM_INSERTITEM, 0, &insert));
  if (item == nullptr && node != nullptr) {
    if (node->owned) {
      delete node->checkObject;
      delete node->valueObject;
    }
    delete node;
  }
  return item;
}

// 0 none, the fixed images by their marks, else an icon added to the list; -1 when the icon failed.
int ImageOfMark(ui::HWND tree, uintptr_t mark, int none, int one, int two, int three) {
  if (mark == kOptionMarkNone) return none;
  if (mark == kOptionMarkTriangle && one >= 0) return one;
  if (mark == kOptionMarkSmallRadio && two >= 0) return two;
  if (mark == kOptionMarkArrows) return three;
  return AddOptionTreeIcon(tree, reinterpret_cast<gdi::HICON*>(mark));
}

// Draws the eight pictures into one strip of `size` squares.
gdi::HBITMAP DrawImages(int size) {
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP strip = gdi::CreateCompatibleBitmap(screen, size * 8, size);
  gdi::ReleaseDC(nullptr, screen);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, strip);
  ui::RECT all{0, 0, size * 8, size};
  // Cell 0 gets nothing but this white fill, which makes it the blank picture for rows without a
  // mark.
  gdi::FillRect(dc, &all, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::WHITE_BRUSH)));
  // With a size of 16 the quarter is 4, so the triangle in cell 6, which spans 96 to 112, is drawn
  // from 100 to 108 across and 4 to 12 down.
  const int quarter = size / 4;
  auto square = [&](int i) { return ui::RECT{i * size, 0, (i + 1) * size, size}; };
  auto shrunk = [&](int i) {
    ui::RECT r = square(i);
    return ui::RECT{r.left + quarter, r.top + quarter, r.right - quarter, r.bottom - quarter};
  };
  // The cell numbers match kOptionImageCheckOff to kOptionImageRadioOn. A row's state is read back
  // from its image number, so neither side can be reordered alone.
  const std::array<std::pair<int, uint32_t>, 4> buttons = {{{1, gdi::DFCS_BUTTONCHECK},
                                                           {2, gdi::DFCS_BUTTONCHECK | gdi::DFCS_CHECKED},
                                                           {3, gdi::DFCS_BUTTONRADIO},
                                                           {4, gdi::DFCS_BUTTONRADIO | gdi::DFCS_CHECKED}}};
  for (auto [i, state] : buttons) {
    ui::RECT r = square(i);
    gdi::DrawFrameControl(dc, &r, gdi::DFC_BUTTON, state);
  }
  ui::RECT small = shrunk(5);
  gdi::DrawFrameControl(dc, &small, gdi::DFC_BUTTON, gdi::DFCS_BUTTONRADIO | gdi::DFCS_INACTIVE);
  const ui::RECT t = shrunk(6);
  const ui::POINT triangle[] = {{t.right, t.top}, {t.right, t.bottom}, {t.left, t.bottom}};
  gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_BRUSH));
  gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
  gdi::Polygon(dc, triangle, 3);
  gdi::SelectObject(dc, oldPen);
  gdi::SelectObject(dc, oldBrush);
  const int border = ui::GetSystemMetrics(ui::SM_CXBORDER);
  ui::RECT arrows = square(7);
  // With a size of 16 and a border of 1, the square from 112 to 128 grows to 111 to 129 and is
  // split at 120, so the outer borders of the two buttons fall outside the clip.
  arrows = {arrows.left - border, arrows.top - border, arrows.right + border, arrows.bottom + border};
  const int middle = (arrows.left + arrows.right) / 2;
  ui::RECT left{arrows.left, arrows.top, middle, arrows.bottom};
  ui::RECT right{middle, arrows.top, arrows.right, arrows.bottom};
  // The grown square is clipped to its own cell so that it leaves its neighbours alone.
  gdi::HRGN clip = gdi::CreateRectRgn(7 * size, 0, 8 * size, size);
  gdi::SelectClipRgn(dc, clip);
  gdi::DrawFrameControl(dc, &left, gdi::DFC_SCROLL, gdi::DFCS_SCROLLLEFT);
  gdi::DrawFrameControl(dc, &right, gdi::DFC_SCROLL, gdi::DFCS_SCROLLRIGHT);
  gdi::SelectClipRgn(dc, nullptr);
  gdi::DeleteObject(clip);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return strip;
}

ui::LRESULT OptionTreeProc(ui::HWND tree, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    // Stored before the base procedure runs, because NM_CLICK brings no position and
    // OptionTreeNotify hit-tests this one instead. The release stores -1, which unpacks to the
    // point (-1, -1), outside the tree.
    case ui::WM_LBUTTONDOWN: ui::SetWindowLongPtr(tree, ui::GWL_USERDATA, lParam); break;
    case ui::WM_LBUTTONUP: ui::SetWindowLongPtr(tree, ui::GWL_USERDATA, -1); break;
    // The tree would open or close a group on a double click by itself, on top of what
    // ToggleOptionItem did for the click.
    case ui::WM_LBUTTONDBLCLK: return 0;
    // Has the dialog manager leave Enter and the arrows to the tree, so that they arrive as
    // TVN_KEYDOWN.
    case ui::WM_GETDLGCODE: return ui::DLGC_WANTARROWS | ui::DLGC_WANTALLKEYS;
    case ui::WM_CHAR:
      if (wParam == 13) return 0;
      break;
    default: break;
  }
  return ui::CallWindowProc(OptionTreeBaseProc, tree, message, wParam, lParam);
}

// A tree that already has OptionTreeProc is left alone, so InitOptionTree may run again on it. The
// procedure found on the first tree serves all later ones.
void Subclass(ui::HWND tree) {
  const auto own = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(tree, ui::GWL_WNDPROC));
  if (own == &OptionTreeProc) return;
  if (OptionTreeBaseProc == nullptr) OptionTreeBaseProc = own;
  ui::SetWindowLongPtr(tree, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&OptionTreeProc));
}

// A dialog procedure's return value only says that the message was handled; the answer the sender
// gets is read from this slot. That is why OptionTreeNotify returns 1.
void Answer(ui::HWND dialog, ui::LRESULT answer) { ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, answer); }

HTREEITEM Caret(ui::HWND tree) { return Next(tree, ctl::TVGN_CARET, nullptr); }

void RestoreWithAsking(ui::HWND tree, ui::HWND dialog) {
  HTREEITEM item = Caret(tree);
  if (item == nullptr) return;
  const std::u16string text = OptionTreeString(kOptionTreeRestoreQuestion),
                       caption = OptionTreeString(kOptionTreeRestoreCaption);
  if (ctl::MessageBox(dialog, text.c_str(), caption.c_str(), ctl::MB_YESNO | ctl::MB_SETFOREGROUND) == ctl::IDYES)
    RestoreOptionItem(tree, item);
}

void HoldMenu(ui::HWND tree, const ui::NMRGINFO& hold) {
  ctl::TVHITTESTINFO hit;
  hit.pt = hold.ptAction;
  ui::ScreenToClient(tree, &hit.pt);
  Send(tree, ctl::TVM_HITTEST, 0, &hit);
  if (hit.hItem != nullptr && (hit.flags & ctl::TVHT_ONITEM)) {
    ctl::HMENU menu = ctl::CreatePopupMenu();
    ctl::AppendMenu(menu, ctl::MF_STRING, 1, OptionTreeString(kOptionTreeRestoreCommand).c_str());
    // With TPM_RETURNCMD the call returns the chosen command's number, or 0 when the menu is
    // dismissed, so 1 means the restore command.
    const uintptr_t chosen =
        ctl::TrackPopupMenuEx(menu, ctl::TPM_RETURNCMD, hold.ptAction.x, hold.ptAction.y, tree, nullptr);
    ctl::DestroyMenu(menu);
    if (chosen == 1) RestoreOptionItem(tree, hit.hItem);
  }
  // The old shell left the tree thinking the stylus was still down.
  if (plat::device::CurrentProfile().osMajor == 3) ui::SendMessage(tree, ui::WM_LBUTTONUP, 0, -1);
}

// Rereads the bound object into the row, then does the same for everything below it. A heading
// without a node only passes the call on to its children.
void Restore(ui::HWND tree, HTREEITEM item) {
  if (OptionTreeNode* node = NodeOf(tree, item)) {
    switch (node->kind) {
      case NodeKind::Check:
        SetImage(tree, item,
                 node->checkObject->IsCheckedAt(node->index) ? kOptionImageCheckOn : kOptionImageCheckOff);
        break;
      case NodeKind::Value: SetText(tree, item, node->valueObject->RestoreText(node->index).c_str()); break;
      case NodeKind::Setting:
        if (node->radio) {
          SetImage(tree, item,
                   node->checkObject->IsCheckedAt(node->radioValue) ? kOptionImageRadioOn : kOptionImageRadioOff);
          // The flag stops endless recursion: the parent restores its children, this radio among
          // them, and the radio would otherwise call the parent again. At the root there is no
          // parent, so every root row is reloaded, whatever its kind.
          if (!OptionTreeRestoring) {
            // The whole radio group comes back: the parent and all its children.
            OptionTreeRestoring = true;
            if (HTREEITEM parent = Next(tree, ctl::TVGN_PARENT, item)) {
              Restore(tree, parent);
            } else {
              for (HTREEITEM sibling = Next(tree, ctl::TVGN_ROOT, nullptr); sibling != nullptr;
                   sibling = Next(tree, ctl::TVGN_NEXT, sibling))
                Restore(tree, sibling);
            }
            OptionTreeRestoring = false;
          }
        } else {
          SetImage(tree, item, node->checkObject->IsChecked() ? kOptionImageCheckOn : kOptionImageCheckOff);
        }
        break;
    }
  }
  for (HTREEITEM child = Next(tree, ctl::TVGN_CHILD, item); child != nullptr; child = Next(tree, ctl::TVGN_NEXT, child))
    Restore(tree, child);
}

// Handles each row before its children, so a group's value is written ahead of those inside it.
// The children of a group that is off or collapsed are written as well.
void Apply(ui::HWND tree, HTREEITEM first) {
  for (HTREEITEM item = first; item != nullptr; item = Next(tree, ctl::TVGN_NEXT, item)) {
    if (OptionTreeNode* node = NodeOf(tree, item)) {
      const int image = ImageOf(tree, item);
      switch (node->kind) {
        case NodeKind::Setting:
          // The image decides which setter runs. Of three radios with the values 0, 1 and 2 where
          // the last is on, only SetCheckedAt(2, true) is called; a radio that shows off matches
          // none of these lines and cannot overwrite the chosen value.
          if (image == kOptionImageCheckOff) node->checkObject->SetChecked(false);
          if (image == kOptionImageCheckOn) node->checkObject->SetChecked(true);
          if (image == kOptionImageRadioOn) node->checkObject->SetCheckedAt(node->radioValue, true);
          break;
        case NodeKind::Check:
          if (image == kOptionImageCheckOff) node->checkObject->SetCheckedAt(node->index, false);
          if (image == kOptionImageCheckOn) node->checkObject->SetCheckedAt(node->index, true);
          break;
        case NodeKind::Value: {
          const auto text = TextOf(tree, item);
          node->valueObject->StoreText(node->index, text.data());
          break;
        }
      }
    }
    Apply(tree, Next(tree, ctl::TVGN_CHILD, item));
  }
}

void Free(ui::HWND tree, HTREEITEM first) {
  for (HTREEITEM item = first; item != nullptr; item = Next(tree, ctl::TVGN_NEXT, item)) {
    Free(tree, Next(tree, ctl::TVGN_CHILD, item));
    OptionTreeNode* node = NodeOf(tree, item);
    if (node == nullptr) continue;
    if (node->owned) {
      delete node->checkObject;
      delete node->valueObject;
    }
    delete node;
    ctl::TVITEM tv;
    tv.mask = ctl::TVIF_HANDLE | ctl::TVIF_PARAM;
    tv.hItem = item;
    // The row outlives its node, so the pointer is cleared: a later notification finds no node,
    // and a second FreeOptionTree deletes nothing twice.
    tv.lParam = 0;
    Send(tree, ctl::TVM_SETITEM, 0, &tv);
  }
}

}  // namespace

gdi::HIMAGELIST InitOptionTree(ui::HWND tree) {
  OptionTreeParent = nullptr;
  Subclass(tree);
  // Option texts are long sentences: on a narrow screen they go on over a second line, never cut.
  ui::SendMessage(tree, ctl::TVM_SETEXTENDEDSTYLE, ctl::TVS_EX_WRAPLABELS, ctl::TVS_EX_WRAPLABELS);
  // A list that is kept must already hold the pictures at the kOptionImage positions, since rows
  // store their state as those numbers.
  if (auto list = reinterpret_cast<gdi::HIMAGELIST>(ui::SendMessage(tree, ctl::TVM_GETIMAGELIST, ctl::TVSIL_NORMAL, 0)))
    return list;
  const int size = ui::GetSystemMetrics(ui::SM_CXSMICON);
  // Starts with room for the eight fixed pictures, 0 to 7. The first icon added later gets index
  // 8, so it cannot be mistaken for a check or radio state.
  gdi::HIMAGELIST list =
      gdi::ImageList_Create(size, ui::GetSystemMetrics(ui::SM_CYSMICON), gdi::ILC_COLOR, kOptionImageArrows + 1, 4);
  gdi::HBITMAP strip = DrawImages(size);
  // The list copies the pixels and cuts the strip into cells of its own image width, so the strip
  // can be deleted at once.
  gdi::ImageList_Add(list, strip, nullptr);
  gdi::DeleteObject(strip);
  ui::SendMessage(tree, ctl::TVM_SETIMAGELIST, ctl::TVSIL_NORMAL, reinterpret_cast<ui::LPARAM>(list));
  return list;
}

// On an option tree this belongs after InitOptionTree: with no list yet it makes one without the
// fixed pictures, and InitOptionTree would then keep that one.
int AddOptionTreeIcon(ui::HWND tree, gdi::HICON* icon) {
  if (icon == nullptr || *icon == nullptr) return -1;
  const int cx = ui::GetSystemMetrics(ui::SM_CXSMICON), cy = ui::GetSystemMetrics(ui::SM_CYSMICON);
  auto list = reinterpret_cast<gdi::HIMAGELIST>(ui::SendMessage(tree, ctl::TVM_GETIMAGELIST, ctl::TVSIL_NORMAL, 0));
  if (list == nullptr) {
    list = gdi::ImageList_Create(cx, cy, gdi::ILC_MASK, 1, 4);
    if (list == nullptr) return -1;
    ui::SendMessage(tree, ctl::TVM_SETIMAGELIST, ctl::TVSIL_NORMAL, reinterpret_cast<ui::LPARAM>(list));
  }
  // A failed resize leaves the old icon in the handle, and that one is added instead.
  ResizeIcon(icon, cx, cy);
  gdi::ImageList_SetBkColor(list, gdi::GetSysColor(gdi::COLOR_WINDOW));
  return gdi::ImageList_AddIcon(list, *icon);
}

// Has no node, so there is nothing to apply or restore for it. Only a returned item opens a group:
// after null the parent is unchanged, and EndOptionGroup would close the group around it.
HTREEITEM AddOptionGroup(ui::HWND tree, uintptr_t mark, const char16_t* text) {
  const int image = ImageOfMark(tree, mark, 0, kOptionImageTriangle, -1, kOptionImageArrows);
  HTREEITEM item = Insert(tree, text, image, true, nullptr);
  if (item != nullptr) OptionTreeParent = item;
  return item;
}

// On a page 240 wide and 268 high with the tree's top at 24, the tree goes to 0, 24 and gets 240
// by 244. A page shorter than that top gives a height of 0, not a negative one.
void FitOptionTreeToPage(ui::HWND page, ui::HWND tree) {
  ui::RECT client{}, area{};
  ui::GetClientRect(page, &client);
  ui::GetWindowRect(tree, &area);
  ui::POINT top{area.left, area.top};
  ui::ScreenToClient(page, &top);
  ui::SetWindowPos(tree, nullptr, 0, top.y, client.right, std::max(client.bottom - top.y, 0),
                   ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// A root item has no parent, and Insert reads null as the root, so closing the outermost group
// leads back there and a further call does nothing.
void EndOptionGroup(ui::HWND tree) {
  if (OptionTreeParent != nullptr) OptionTreeParent = Next(tree, ctl::TVGN_PARENT, OptionTreeParent);
}

HTREEITEM AddOptionItemRadio(ui::HWND tree, const char16_t* text, int32_t radioValue, OptionItem* object,
                             bool owned) {
  auto* node = new OptionTreeNode{NodeKind::Setting, true, 0, radioValue, owned, object};
  const bool on = object->IsCheckedAt(radioValue);
  return Insert(tree, text, on ? kOptionImageRadioOn : kOptionImageRadioOff, true, node);
}

// Must be a Setting node, not a Check one. SettingAccessor compares the setting with the index it
// is given, so IsCheckedAt(0) is true when the setting is 0, the reverse of a check, and
// SetCheckedAt(0, false) writes nothing. Setting nodes without the radio flag use IsChecked and
// SetChecked instead.
HTREEITEM AddOptionBoundCheck(ui::HWND tree, const char16_t* text, OptionItem* object, bool owned) {
  auto* node = new OptionTreeNode{NodeKind::Setting, false, 0, 0, owned, object};
  return Insert(tree, text, object->IsChecked() ? kOptionImageCheckOn : kOptionImageCheckOff, true, node);
}

HTREEITEM AddOptionItemCheck(ui::HWND tree, const char16_t* text, OptionItem* object, bool owned) {
  auto* node = new OptionTreeNode{NodeKind::Check, false, 0, 0, owned, object};
  return Insert(tree, text, object->IsChecked() ? kOptionImageCheckOn : kOptionImageCheckOff, false, node);
}

HTREEITEM AddOptionBoundCheckGroup(ui::HWND tree, const char16_t* text, OptionItem* object, bool owned) {
  auto* node = new OptionTreeNode{NodeKind::Setting, false, 0, 0, owned, object};
  const bool on = object->IsChecked();
  HTREEITEM item = Insert(tree, text, on ? kOptionImageCheckOn : kOptionImageCheckOff, on, node);
  if (item != nullptr) OptionTreeParent = item;
  return item;
}

// The index goes to the object on loading, restoring and applying, so one object can serve several
// groups.
HTREEITEM AddOptionItemCheckGroup(ui::HWND tree, const char16_t* text, OptionItem* object, int32_t index,
                                  bool owned) {
  auto* node = new OptionTreeNode{NodeKind::Check, false, index, 0, owned, object};
  const bool on = object->IsCheckedAt(index);
  HTREEITEM item = Insert(tree, text, on ? kOptionImageCheckOn : kOptionImageCheckOff, on, node);
  if (item != nullptr) OptionTreeParent = item;
  return item;
}

HTREEITEM AddOptionValueItem(ui::HWND tree, uintptr_t mark, int32_t index, OptionValue* object, bool owned) {
  auto* node = new OptionTreeNode{NodeKind::Value, false, index, 0, owned, nullptr, object};
  const int image = ImageOfMark(tree, mark, 0, -1, kOptionImageSmallRadio, kOptionImageArrows);
  const std::u16string text = object->Text(index);
  HTREEITEM item = Insert(tree, text.c_str(), image, true, node);
  // Label editing is a style of the whole tree, so from here on other rows can ask for an editor
  // too; the TVN_BEGINLABELEDITW case turns them down.
  const auto style = static_cast<uint32_t>(ui::GetWindowLong(tree, ui::GWL_STYLE));
  ui::SetWindowLong(tree, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(style | ctl::TVS_EDITLABELS));
  return item;
}

// The image tells the kind of row: 1 and 2 are checks, 3 and 4 radios, and only for other images
// is the node asked whether it is a value. A check with children goes on to the opening and
// closing at the end.
int ToggleOptionItem(ui::HWND tree, HTREEITEM item, uint32_t hitFlags, bool fromKey) {
  if (item == nullptr) return 0;
  const int image = ImageOf(tree, item);
  const bool hasChildren = Next(tree, ctl::TVGN_CHILD, item) != nullptr;
  if (image == kOptionImageCheckOff || image == kOptionImageCheckOn) {
    SetImage(tree, item, image == kOptionImageCheckOff ? kOptionImageCheckOn : kOptionImageCheckOff);
    if (!hasChildren) return 1;
  } else if (image == kOptionImageRadioOff) {
    HTREEITEM parent = Next(tree, ctl::TVGN_PARENT, item);
    // All radios under the same parent count as one set, so independent sets need separate groups.
    for (HTREEITEM sibling = parent != nullptr ? Next(tree, ctl::TVGN_CHILD, parent) : Next(tree, ctl::TVGN_ROOT, nullptr);
         sibling != nullptr;
         sibling = Next(tree, ctl::TVGN_NEXT, sibling))
      if (ImageOf(tree, sibling) == kOptionImageRadioOn) SetImage(tree, sibling, kOptionImageRadioOff);
    SetImage(tree, item, kOptionImageRadioOn);
    return 1;
  } else if (image == kOptionImageRadioOn) {
    return 1;
  } else if (OptionTreeNode* node = NodeOf(tree, item); node != nullptr && node->kind == NodeKind::Value) {
    // A hit on the icon opens the editor here, while one on the label is left to the tree's own
    // label editing. Enter comes with fromKey and opens it; Space comes as a label hit without
    // fromKey and does not.
    const bool onIcon = (hitFlags & ctl::TVHT_ONITEMICON) && !(hitFlags & ctl::TVHT_ONITEMLABEL);
    if (fromKey || onIcon) Send(tree, ctl::TVM_EDITLABEL, 0, item);
    return 1;
  }
  // Groups and check groups open and close.
  if (plat::device::IsSmartphone() && fromKey) return 0;
  if (hasChildren) {
    const bool expanded = ItemOf(tree, item, ctl::TVIF_STATE).state & ctl::TVIS_EXPANDED;
    Send(tree, ctl::TVM_EXPAND, expanded ? ctl::TVE_COLLAPSE : ctl::TVE_EXPAND, item);
  }
  return 0;
}

intptr_t OptionTreeNotify(ui::HWND tree, ui::HWND dialog, ui::UINT message, ui::WPARAM, ui::LPARAM lParam) {
  if (message != ui::WM_NOTIFY || lParam == 0) return 1;
  const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
  // Comes from the property sheet, not from the tree, so it has to be looked at before the
  // hwndFrom test below.
  if (header->code == dlg::PSN_KILLACTIVE) {
    // An open editor is saved first; the page stays for this attempt.
    if (ui::SendMessage(tree, ctl::TVM_GETEDITCONTROL, 0, 0) != 0) {
      // The 0 keeps the edited text. The tree sends TVN_ENDLABELEDITW back into this function
      // during the call, and that case answers 0, so the 1 that holds the page must be set
      // afterwards.
      ui::SendMessage(tree, ctl::TVM_ENDEDITLABELNOW, 0, 0);
      Answer(dialog, 1);
    }
    return 1;
  }
  if (header->hwndFrom != tree) return 1;
  switch (header->code) {
    case ctl::NM_CLICK: {
      // The press position saved by OptionTreeProc, x in the low word and y in the high one:
      // 0x00280010 is x 16, y 40.
      const auto down = static_cast<uintptr_t>(ui::GetWindowLongPtr(tree, ui::GWL_USERDATA));
      ctl::TVHITTESTINFO hit;
      hit.pt = {ui::GET_X_LPARAM(static_cast<ui::LPARAM>(down)), ui::GET_Y_LPARAM(static_cast<ui::LPARAM>(down))};
      Send(tree, ctl::TVM_HITTEST, 0, &hit);
      if (hit.flags & (ctl::TVHT_ONITEMICON | ctl::TVHT_ONITEMLABEL)) ToggleOptionItem(tree, hit.hItem, hit.flags, false);
      break;
    }
    case ctl::TVN_KEYDOWN: {
      const auto key = reinterpret_cast<const ctl::NMTVKEYDOWN*>(lParam)->wVKey;
      HTREEITEM caret = Caret(tree);
      if (key == ui::VK_SPACE) ToggleOptionItem(tree, caret, ctl::TVHT_ONITEMLABEL, false);
      if (key == ui::VK_RETURN) ToggleOptionItem(tree, caret, ctl::TVHT_ONITEMLABEL, true);
      // With lParam 0, WM_NEXTDLGCTL goes to the previous control for 1 and to the next for 0,
      // which gives the arrow keys a way out of the tree.
      if (key == ui::VK_UP && caret != nullptr && Next(tree, ctl::TVGN_PREVIOUS, caret) == nullptr)
        ui::SendMessage(dialog, ui::WM_NEXTDLGCTL, 1, 0);
      if (key == ui::VK_DOWN && caret != nullptr && Next(tree, ctl::TVGN_NEXT, caret) == nullptr)
        ui::SendMessage(dialog, ui::WM_NEXTDLGCTL, 0, 0);
      if (key == '0') RestoreWithAsking(tree, dialog);
      break;
    }
    case ui::GN_CONTEXTMENU: HoldMenu(tree, *reinterpret_cast<const ui::NMRGINFO*>(lParam)); break;
    case ctl::TVN_BEGINLABELEDITW: {
      // A nonzero answer refuses the editor. It stands for headings, checks and radios, and only
      // the end of this case replaces it with 0.
      Answer(dialog, 1);
      const auto& info = *reinterpret_cast<const ctl::NMTVDISPINFO*>(lParam);
      OptionTreeNode* node = NodeOf(tree, info.item.hItem);
      if (node == nullptr || node->kind != NodeKind::Value) break;
      auto text = TextOf(tree, info.item.hItem);
      if (node->valueObject->BeginEdit(tree, node->index, text.data())) {
        text.back() = 0;
        SetText(tree, info.item.hItem, text.data());
        // Posted, so it runs after this notification has returned; the 1 discards an open edit
        // instead of saving it over the text just set.
        ui::PostMessage(tree, ctl::TVM_ENDEDITLABELNOW, 1, 0);
        break;
      }
      Answer(dialog, 0);
      plat::shell::SHSipPreference(dialog, plat::shell::SIP_UP);
      break;
    }
    case ctl::TVN_ENDLABELEDITW: {
      // The tree never takes the edited text itself: an accepted edit shows the object's text, set below,
      // and a refused one keeps the item as it was.
      Answer(dialog, 0);
      const auto& info = *reinterpret_cast<const ctl::NMTVDISPINFO*>(lParam);
      OptionTreeNode* node = NodeOf(tree, info.item.hItem);
      // A cancelled edit arrives with a null text, so EndEdit is not called for it, but the
      // keyboard is still put down below.
      if (node != nullptr && node->kind == NodeKind::Value && (info.item.mask & ctl::TVIF_TEXT) &&
          info.item.pszText != nullptr) {
        std::array<char16_t, kOptionTextCapacity> text{};
        CopyText(info.item.pszText, text.data());
        // EndEdit may rewrite the buffer. The result stays pending in the row until Apply passes
        // it to StoreText.
        if (node->valueObject->EndEdit(tree, node->index, text.data())) {
          text.back() = 0;
          SetText(tree, info.item.hItem, text.data());
        }
      }
      plat::shell::SHSipPreference(dialog, plat::shell::SIP_DOWN);
      break;
    }
    default: break;
  }
  return 1;
}

void RestoreOptionItem(ui::HWND tree, HTREEITEM item) {
  if (item != nullptr) Restore(tree, item);
}

void ApplyOptionTree(ui::HWND tree) { Apply(tree, Next(tree, ctl::TVGN_ROOT, nullptr)); }

void FreeOptionTree(ui::HWND tree) { Free(tree, Next(tree, ctl::TVGN_ROOT, nullptr)); }

// On success the old icon is destroyed, so it must be one the caller owns, and no other copy of
// its handle may be used afterwards.
bool ResizeIcon(gdi::HICON* icon, int width, int height) {
  if (icon == nullptr || *icon == nullptr || width <= 0 || height <= 0) return false;
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP mask = gdi::CreateBitmap(width, height, 1, 1, nullptr);
  gdi::HBITMAP image = gdi::CreateCompatibleBitmap(screen, width, height);
  gdi::ReleaseDC(nullptr, screen);
  bool drawn = mask != nullptr && image != nullptr;
  if (drawn) {
    gdi::HGDIOBJ old = gdi::SelectObject(dc, mask);
    drawn = gdi::DrawIconEx(dc, 0, 0, *icon, width, height, 0, nullptr, gdi::DI_MASK);
    gdi::SelectObject(dc, image);
    drawn = gdi::DrawIconEx(dc, 0, 0, *icon, width, height, 0, nullptr, gdi::DI_IMAGE) && drawn;
    gdi::SelectObject(dc, old);
  }
  gdi::DeleteDC(dc);
  gdi::HICON made = nullptr;
  if (drawn) {
    gdi::ICONINFO info;
    info.fIcon = true;
    info.hbmMask = mask;
    info.hbmColor = image;
    made = gdi::CreateIconIndirect(&info);
  }
  if (made != nullptr) {
    gdi::DestroyIcon(*icon);
    *icon = made;
  }
  // CreateIconIndirect makes its own copies of both bitmaps, so these are deleted whether or not
  // an icon was made.
  if (mask != nullptr) gdi::DeleteObject(mask);
  if (image != nullptr) gdi::DeleteObject(image);
  return made != nullptr;
}

}  // namespace orv
