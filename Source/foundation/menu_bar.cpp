/*
 * Builds a dialog's soft-key bar from a resource, from a live menu or as an OK/Cancel pair, and
 * can equalize its buttons and redirect the Back key. CreateDialogMenuBar picks the way by the
 * flags. For a menu it hands over to CreateMenuBarFromMenu, which either comes back to it with a
 * resource id or goes straight to ShellCreateMenuBar, then fills the buttons from the menu. Two
 * replacement procedures rely on state stored when they are installed: g_menuBarProc for the bars,
 * g_slots for the dialogs.
 */
#include "foundation/menu_bar.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <mutex>

#include "foundation/foundation_resources.h"
#include "foundation/shell.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/resources/resources.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

std::atomic<ui::WNDPROC> g_menuBarProc{nullptr};  // the bars' own procedure, kept by the first subclass

// Dialogs whose Back key comes to BackKeySubclassProc, with their own procedures.
struct BackKeySlot {
  ui::HWND window = nullptr;
  dlg::DLGPROC replacement = nullptr;
  dlg::DLGPROC own = nullptr;
};
std::mutex g_slotsLock;
std::array<BackKeySlot, kBackKeySlots> g_slots;
// Index of the slot last taken or found, so that a run of messages to one dialog needs no search.
// g_slotsLock guards it together with the table.
size_t g_lastSlot = 0;

// A slot whose window is gone counts as free, even if its WM_DESTROY did not come through
// BackKeySubclassProc.
bool SlotFree(const BackKeySlot& s) { return s.window == nullptr || !ui::IsWindow(s.window); }

void TakeBackKeySlot(ui::HWND dialog) {
  const auto current = reinterpret_cast<dlg::DLGPROC>(ui::GetWindowLongPtr(dialog, dlg::DWL_DLGPROC));
  if (current == &BackKeySubclassProc) return;  // already taken: a second slot would call itself
  std::lock_guard lock(g_slotsLock);
  for (size_t k = 0; k < g_slots.size(); ++k) {
    if (!SlotFree(g_slots[k])) continue;
    // The slot is filled before the procedure is swapped: without a slot BackKeySubclassProc
    // answers 0 and the dialog's own procedure is not called. When no slot is free, the dialog
    // keeps its procedure.
    g_slots[k] = {dialog, &BackKeySubclassProc, current};
    g_lastSlot = k;
    ui::SetWindowLongPtr(dialog, dlg::DWL_DLGPROC, reinterpret_cast<ui::LONG_PTR>(&BackKeySubclassProc));
    return;
  }
}

ui::LRESULT SetButton(ui::HWND bar, ui::WPARAM which, ctl::TBBUTTONINFO& info) {
  return ui::SendMessage(bar, ctl::TB_SETBUTTONINFO, which, reinterpret_cast<ui::LPARAM>(&info));
}

// The popup menu of the bar's button, null when it has none or there is no such button.
ctl::HMENU ButtonMenu(ui::HWND bar, ui::WPARAM which, uint32_t mask) {
  ctl::TBBUTTONINFO info;
  // The popup's handle travels in the button's lParam. With TBIF_BYINDEX in mask, which is a
  // position; without it, a command id.
  info.dwMask = ctl::TBIF_LPARAM | mask;
  if (ui::SendMessage(bar, ctl::TB_GETBUTTONINFO, which, reinterpret_cast<ui::LPARAM>(&info)) < 0) return nullptr;
  return reinterpret_cast<ctl::HMENU>(info.lParam);
}

struct MenuItem {
  uint32_t id = 0;
  ctl::HMENU sub = nullptr;
  char16_t text[100] = {};  // at most 99 characters are copied
  bool separator = false;
  bool checked = false;
};

MenuItem ReadItem(ctl::HMENU menu, int position) {
  MenuItem item;
  ctl::MENUITEMINFO info;
  info.fMask = ctl::MIIM_ID | ctl::MIIM_TYPE | ctl::MIIM_STATE | ctl::MIIM_SUBMENU;
  info.dwTypeData = item.text;
  info.cch = static_cast<ui::UINT>(std::size(item.text));
  // A failed read gives an item with id 0, no submenu and both flags false.
  if (!ctl::GetMenuItemInfo(menu, static_cast<ui::UINT>(position), true, &info)) return item;
  item.id = info.wID;
  item.sub = info.hSubMenu;
  item.separator = (info.fType & ctl::MFT_SEPARATOR) != 0;
  item.checked = (info.fState & ctl::MFS_CHECKED) != 0;
  return item;
}

bool HasMenuBarResource(const char* module, uint32_t id) {
  return module != nullptr && (plat::resources::FindResource(module, plat::resources::kTypeRcData, id) ||
                               plat::resources::FindMenuTemplate(module, id));
}

// Page windows of the own property sheet and the sheet itself carry (or sit in a window carrying) its
// mark; they have the sheet's soft keys already.
bool InOwnSheet(ui::HWND window) {
  for (ui::HWND w : {window, ui::GetParent(window)})
    if (w != nullptr && static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_ID)) == dlg::kSheetWindowId) return true;
  return false;
}

// The soft keys of the own property sheet: the sheet's menu as a bar that also takes the Back key.
bool SheetSoftKeys(ui::HWND sheet, const char* module, ctl::HMENU menu) {
  SHMENUBARINFO d;
  d.hwndParent = sheet;
  d.dwFlags = MBF_FROM_MENU | MBF_BACK_KEY;
  // The menu's handle travels in the resource id field; MBF_FROM_MENU tells CreateDialogMenuBar to
  // read it as one.
  d.nToolBarId = reinterpret_cast<uintptr_t>(menu);
  d.hInstRes = module;
  return CreateDialogMenuBar(&d);
}
// The variable exists for its initialiser, which hands SheetSoftKeys to the property sheet code
// during static initialisation.
[[maybe_unused]] const bool g_sheetKeys = (dlg::SetSheetSoftKeys(&SheetSoftKeys), true);

}  // namespace

// Tries the caller's record as it stands, then a copy with cbSize filled in. With sizeFixed the
// first try is left out. The second try's results go back to the caller whether it succeeded or
// not, but cbSize keeps the caller's value.
bool ShellCreateMenuBar(SHMENUBARINFO* description, bool sizeFixed) {
  if (description == nullptr) return false;
  RegisterFoundationResources();
  if (!sizeFixed && ctl::SHCreateMenuBar(description)) return true;
  SHMENUBARINFO copy = *description;
  copy.cbSize = sizeof(SHMENUBARINFO);
  const bool made = ctl::SHCreateMenuBar(&copy);
  const uint32_t size = description->cbSize;
  *description = copy;
  description->cbSize = size;
  return made;
}

void SubclassMenuBar(ui::HWND menuBar) {
  if (IsSmartphone() || CheckOsMajorVersion(5, false) || !ui::IsWindow(menuBar)) return;
  const auto current = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(menuBar, ui::GWL_WNDPROC));
  if (current == &MenuBarSubclassProc) return;
  ui::WNDPROC expected = nullptr;
  // Stored before the swap, because MenuBarSubclassProc falls back to DefWindowProc while this is
  // null. Later bars leave the first value in place, so the bars must share one window procedure.
  g_menuBarProc.compare_exchange_strong(expected, current);
  ui::SetWindowLongPtr(menuBar, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&MenuBarSubclassProc));
  // MenuBarSubclassProc answers this message by equalizing the buttons, so the widths are right at
  // once and not just after the next resize.
  ui::SendMessage(menuBar, ui::WM_SETTINGCHANGE, ui::SETTINGCHANGE_RESET, 0);
}

ui::LRESULT MenuBarSubclassProc(ui::HWND menuBar, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  const ui::WNDPROC previous = g_menuBarProc.load();
  if (previous == nullptr) return ui::DefWindowProc(menuBar, message, wParam, lParam);
  // The bar's own procedure runs first, so the widths are set on top of whatever it did to the
  // buttons.
  const ui::LRESULT result = ui::CallWindowProc(previous, menuBar, message, wParam, lParam);
  const auto* info = reinterpret_cast<const ctl::TBBUTTONINFO*>(lParam);
  // The SetButton call below sends TB_SETBUTTONINFO to this same bar. Its mask has TBIF_SIZE,
  // which keeps it from equalizing again; without that test the procedure would call itself
  // without end.
  const bool equalize = message == ui::WM_SIZE ||
                        (message == ui::WM_SETTINGCHANGE && wParam == ui::SETTINGCHANGE_RESET) ||
                        (message == ctl::TB_SETBUTTONINFO && info != nullptr && !(info->dwMask & ctl::TBIF_SIZE));
  if (!equalize) return result;
  // Each button gets half of what is left after five borders and an icon: a 240 pixel screen with
  // border 1 and icon 32 gives (240 - 5 - 32) / 2 = 101.
  const int width = (ui::GetSystemMetrics(ui::SM_CXSCREEN) - 5 * ui::GetSystemMetrics(ui::SM_CXBORDER) -
                     ui::GetSystemMetrics(ui::SM_CXICON)) /
                    2;
  for (ui::WPARAM index : {0, 1}) {
    ctl::TBBUTTON button;
    if (!ui::SendMessage(menuBar, ctl::TB_GETBUTTON, index, reinterpret_cast<ui::LPARAM>(&button))) continue;
    ctl::TBBUTTONINFO size;
    size.dwMask = ctl::TBIF_SIZE;
    size.cx = static_cast<uint16_t>(std::max(0, width));
    SetButton(menuBar, static_cast<ui::WPARAM>(button.idCommand), size);
  }
  ui::SendMessage(menuBar, ctl::TB_SETDRAWTEXTFLAGS, 1, 1);
  return result;
}

// Refills the destination instead of replacing it, so the handle a bar's button holds stays valid.
// The source must be another menu, as the destination is emptied first.
void CopyMenuItems(ctl::HMENU destination, ctl::HMENU source) {
  while (ctl::GetMenuItemCount(destination) > 0) ctl::DeleteMenu(destination, 0, ctl::MF_BYPOSITION);
  const int count = ctl::GetMenuItemCount(source);
  for (int i = 0; i < count; ++i) {
    const MenuItem item = ReadItem(source, i);
    if (item.separator) {
      ctl::AppendMenu(destination, ctl::MF_SEPARATOR, 0, nullptr);
    } else if (item.sub != nullptr) {
      // Submenus are copied into new popups. Appending the source's own handle would put one popup
      // into two menus, and destroying either menu would destroy it for both.
      ctl::HMENU popup = ctl::CreatePopupMenu();
      CopyMenuItems(popup, item.sub);
      ctl::AppendMenu(destination, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(popup), item.text);
    } else {
      ctl::AppendMenu(destination, ctl::MF_STRING | (item.checked ? ctl::MF_CHECKED : 0), item.id, item.text);
    }
  }
}

// flags must not contain MBF_FROM_MENU: CreateDialogMenuBar would send the call back here with a
// resource id in place of the menu.
ui::HWND CreateMenuBarFromMenu(ui::HWND parent, const char* instance, ctl::HMENU menu, uint32_t flags) {
  // GetMenuItemCount gives -1 on failure; raised to 0, that yields the plain bar with its buttons
  // left as the resource made them.
  const int count = std::max(0, ctl::GetMenuItemCount(menu));
  const bool firstSub = count > 0 && ctl::GetSubMenu(menu, 0) != nullptr;
  const bool secondSub = count > 1 && ctl::GetSubMenu(menu, 1) != nullptr;
  uint32_t resource = kMenuBarPlain;
  if (firstSub) resource = kMenuBarFirstMenu;
  // With a submenu under the second item alone this gives kMenuBarSecondMenu, with one under both
  // kMenuBarBothMenus.
  if (secondSub) resource = firstSub ? kMenuBarBothMenus : kMenuBarSecondMenu;
  SHMENUBARINFO d;
  d.hwndParent = parent;
  d.dwFlags = flags | ctl::SHCMBF_HMENU;
  d.nToolBarId = resource;
  // A module without the chosen resource of its own (most plug-ins) gets the program's.
  d.hInstRes = HasMenuBarResource(instance, resource) ? instance : nullptr;
  if (!CheckOsMajorVersion(5, false)) {
    if (IsSmartphone() && CheckOsMajorVersion(4, true)) d.hInstRes = nullptr;  // the program's own
    if (!CreateDialogMenuBar(&d)) return nullptr;
    ui::ShowWindow(d.hwndMB, ui::SW_SHOW);
    // Item 0 is the first key (command 1 in the resource), every later item the second (command 2).
    std::array<int32_t, 2> actual{1, 2};
    for (int i = 0; i < count; ++i) {
      MenuItem item = ReadItem(menu, i);
      const size_t key = i == 0 ? 0 : 1;
      if (item.sub != nullptr) {
        // The button is asked for by its resource command first, then by the command it carries
        // now, since an earlier item may have renamed it.
        ctl::HMENU own = ButtonMenu(d.hwndMB, key + 1, 0);
        if (own == nullptr) own = ButtonMenu(d.hwndMB, static_cast<ui::WPARAM>(actual[key]), 0);
        if (own != nullptr) CopyMenuItems(own, item.sub);
      }
      ctl::TBBUTTONINFO info;
      // An item without text leaves the button's text from the resource.
      info.dwMask = ctl::TBIF_COMMAND | (item.text[0] != 0 ? ctl::TBIF_TEXT : 0);
      info.idCommand = static_cast<int32_t>(item.id);
      info.pszText = item.text;
      // Buttons are addressed by their current command here. If item 1 turns command 2 into 500,
      // item 2, which shares that key, must address 500. A refused change leaves the old command
      // in force.
      if (SetButton(d.hwndMB, static_cast<ui::WPARAM>(actual[key]), info)) actual[key] = info.idCommand;
    }
    return d.hwndMB;
  }
  if (!ShellCreateMenuBar(&d, true)) return nullptr;
  for (int i = 0; i < count; ++i) {
    MenuItem item = ReadItem(menu, i);
    ctl::TBBUTTONINFO info;
    // On this path buttons are addressed by position, so changing their commands does not affect
    // later lookups.
    info.dwMask = ctl::TBIF_BYINDEX | ctl::TBIF_COMMAND | (item.text[0] != 0 ? ctl::TBIF_TEXT : 0);
    info.idCommand = static_cast<int32_t>(item.id);
    info.pszText = item.text;
    SetButton(d.hwndMB, static_cast<ui::WPARAM>(i), info);
    if (item.sub != nullptr)
      if (ctl::HMENU own = ButtonMenu(d.hwndMB, static_cast<ui::WPARAM>(i), ctl::TBIF_BYINDEX))
        CopyMenuItems(own, item.sub);
  }
  return d.hwndMB;
}

bool CreateDialogMenuBar(SHMENUBARINFO* description) {
  if (description == nullptr) return false;
  uint32_t flags = description->dwFlags;
  bool equal = (flags & MBF_EQUAL_BUTTONS) != 0;
  flags &= ~MBF_EQUAL_BUTTONS;
  ui::HWND dialog = description->hwndParent;
  if (flags & MBF_FROM_MENU) {
    ui::HWND bar = CreateMenuBarFromMenu(dialog, description->hInstRes,
                                         reinterpret_cast<ctl::HMENU>(description->nToolBarId), flags & ~MBF_FROM_MENU);
    description->hwndMB = bar;
    if (bar != nullptr && equal) SubclassMenuBar(bar);
    return bar != nullptr;
  }
  if ((flags & ctl::SHCMBF_EMPTYBAR) && InOwnSheet(dialog)) return false;
  const bool back = (flags & MBF_BACK_KEY) != 0;
  flags &= ~MBF_BACK_KEY;
  // The plain bar's two buttons are addressed as IDOK and IDCANCEL and take over from the dialog's
  // own controls with those ids.
  if (flags & MBF_OK_CANCEL) {
    description->nToolBarId = kMenuBarPlain;
    description->dwFlags = flags & ~(MBF_OK_CANCEL | ctl::SHCMBF_EMPTYBAR);
    equal = true;
    if (!ShellCreateMenuBar(description, false)) return false;
    for (int id : {dlg::IDOK, dlg::IDCANCEL}) {
      ctl::TBBUTTONINFO info;
      char16_t text[257] = {};
      if (ui::HWND item = dlg::GetDlgItem(dialog, id)) {
        // The key takes the control's text, and the control is hidden, not destroyed, so code that
        // looks it up by id still finds it.
        const int length = ui::GetWindowText(item, text, static_cast<int>(std::size(text)));
        info.dwMask = ctl::TBIF_COMMAND | (length > 0 ? ctl::TBIF_TEXT : 0);
        info.idCommand = id;
        info.pszText = text;
        SetButton(description->hwndMB, static_cast<ui::WPARAM>(id), info);
        ui::ShowWindow(item, ui::SW_HIDE);
        continue;
      }
      const auto ex = static_cast<uint32_t>(ui::GetWindowLong(dialog, ui::GWL_EXSTYLE));
      // There is no OK control but an OK button in the caption: the caption gives its button up to
      // the soft key, which keeps the resource's text.
      if (id == dlg::IDOK && (ex & ui::WS_EX_CAPTIONOKBTN)) {
        ui::SetWindowLong(dialog, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(ex & ~ui::WS_EX_CAPTIONOKBTN));
        continue;
      }
      // Nothing in the dialog answers to this id, so the key is blanked and shown as
      // indeterminate.
      info.dwMask = ctl::TBIF_STATE | ctl::TBIF_TEXT;
      info.fsState = ctl::TBSTATE_INDETERMINATE;
      info.pszText = text;
      SetButton(description->hwndMB, static_cast<ui::WPARAM>(id), info);
    }
  } else {
    description->dwFlags = flags & ~kOwnMenuBarFlags;
    if (!ShellCreateMenuBar(description, false)) return false;
  }
  if (back) {
    // Both steps are needed: the override has the bar pass the Back key on to the dialog, and the
    // replaced dialog procedure forwards it to the focus window.
    ui::SendMessage(description->hwndMB, ctl::SHCMBM_OVERRIDEKEY, kBackKey, kBackKeyOverride);
    TakeBackKeySlot(dialog);
  }
  if (equal) SubclassMenuBar(description->hwndMB);
  return true;
}

intptr_t BackKeySubclassProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // For WM_HOTKEY the high word of lParam is the key's code. The message still goes on to the
  // dialog's own procedure afterwards.
  if (message == ui::WM_HOTKEY && ui::HIWORD(static_cast<uintptr_t>(lParam)) == kBackKey)
    SendBackToFocusWindow(message, wParam, lParam);
  dlg::DLGPROC own = nullptr;
  {
    std::lock_guard lock(g_slotsLock);
    size_t k = g_lastSlot;
    if (g_slots[k].window != dialog) {
      k = g_slots.size();
      for (size_t i = 0; i < g_slots.size(); ++i)
        if (g_slots[i].window == dialog) k = i;
      // A dialog without a slot has no known procedure to call; 0 reports the message as not
      // handled.
      if (k == g_slots.size()) return 0;
      g_lastSlot = k;
    }
    // The procedure is copied out before WM_DESTROY clears the slot, so the dialog still receives
    // that message. It is called after the lock ends, because it may create another bar, and
    // TakeBackKeySlot takes the same lock.
    own = g_slots[k].own;
    if (message == ui::WM_DESTROY) g_slots[k] = BackKeySlot{};
  }
  return own != nullptr ? own(dialog, message, wParam, lParam) : 0;
}

}  // namespace orv
