/*
 * Runs a modal property sheet over named entries that the caller owns. RunNameListDialog makes a
 * PageData for each page and hands it over through the page description; the page procedure stores
 * the pointer in its window and finds it there on later messages. The list box is filled from the
 * caller's callback, and a selection copies the entry's name and number to the caller's buffers.
 * Deleting, adding, copying and renaming go through callbacks, after which the list is filled
 * again. A page closes the sheet by posting a button press, and the sheet's answer decides whether
 * the name and number are kept.
 */
#include "controls/name_list_dialog.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/controls_resources.h"
#include "foundation/dialog_init.h"
#include "foundation/foundation_resources.h"
#include "foundation/display_scale.h"
#include "foundation/menu_bar.h"
#include "foundation/shell.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/listbox.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/shell/shell.h"
#include "platform/ui/input.h"
#include "platform/resources/resources.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

// The modes are bits. The Smartphone's single list page has 1 | 2 = 3, so a test with & matches it
// for choosing and for editing, while == kModeEdit matches only the separate edit page. The add
// mode is not combined with the others.
constexpr int kModeChoose = 1, kModeEdit = 2, kModeAdd = 4;
constexpr uint32_t kMenuBarNew = 137;
// A fill callback that never says "no more" still ends here.
constexpr int32_t kMostEntries = 100000;

// Owned by RunNameListDialog through a unique_ptr, so its address stays the same while the vector
// of pages grows. The raw pointer kept in the page window is good until the sheet has returned.
struct PageData {
  int mode = kModeChoose;
  const NameListRequest* request = nullptr;
  char16_t* name = nullptr;  // the page's name buffer
  // The number under which the fill callback knows the entry, not its row in the list box; the two
  // can differ if the list box sorts. It is -1 until an entry has been selected.
  int32_t current = -1;
  int32_t* result = nullptr;
  int32_t localResult = -1;
  bool listHadFocus = false;
  bool ownMenuBar = false;  // the Smartphone soft keys were built for the page
  bool saved = false;       // the add page's name went to the caller already
};

// The sheet's OK or Cancel, pressed once the page's message is done.
void PressSheetButton(ui::HWND page, ui::WPARAM button) {
  ui::PostMessage(ui::GetParent(page), dlg::PSM_PRESSBUTTON, button, 0);
}

std::u16string Text(int id) {
  char16_t buffer[64] = {};
  plat::resources::LoadString(plat::resources::kProgram, static_cast<uint32_t>(id), buffer, 64);
  return buffer;
}

ui::WNDPROC g_listBoxProc = nullptr;  // the list box's own procedure, kept by the first subclass

// Null until WM_INITDIALOG has stored the pointer. Messages can reach the page before that, which
// is why the page procedure tests it.
PageData* DataOf(ui::HWND page) { return reinterpret_cast<PageData*>(ui::GetWindowLongPtr(page, dlg::DWL_USER)); }

// The target must hold kNameListBufferSize characters. A text of 300 characters is cut to 256,
// with the terminator at index 256.
void SetName(PageData& d, std::u16string_view text) {
  const size_t n = std::min(text.size(), kNameListBufferSize - 1);
  std::copy_n(text.begin(), n, d.name);
  d.name[n] = 0;
}

// Rebuilds the list box by asking the callback for entry 0, 1, 2 and so on until it answers false.
// The selection is lost with the old rows, but the name and number in PageData stay, so a caller
// must either select again or report the change.
void Fill(ui::HWND page, PageData& d) {
  ui::HWND list = dlg::GetDlgItem(page, kNameListList);
  // Painting is off while the rows are replaced. Nothing drawn in between reaches the screen, so
  // the list must be invalidated once painting is on again.
  ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
  ui::SendMessage(list, ctl::LB_RESETCONTENT, 0, 0);
  if (d.request->fill != nullptr) {
    std::array<char16_t, kNameListBufferSize> buffer{};
    for (int32_t i = 0; i < kMostEntries; ++i) {
      buffer.fill(0);
      if (!d.request->fill(d.request->context, i, buffer.data())) break;
      // Ends the text even when the callback has used the whole buffer, because the list box reads
      // up to the terminator.
      buffer.back() = 0;
      const ui::LRESULT at = ui::SendMessage(list, ctl::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(buffer.data()));
      // The entry's number is tied to the row the list box chose for it, so it can be read back
      // wherever the row has landed.
      ui::SendMessage(list, ctl::LB_SETITEMDATA, static_cast<ui::WPARAM>(at), i);
    }
  }
  ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
  ui::InvalidateRect(list, nullptr, true);
}

// A list box reports a selection made by the user but not one made with LB_SETCURSEL or lost in a
// refill. This sends the same report by hand, with the control id in the low word and the code in
// the high word. It is sent, not posted, so the page's data are up to date on return.
void SimulateSelectionChange(ui::HWND page) {
  ui::SendMessage(page, ui::WM_COMMAND, ui::MAKELPARAM(kNameListList, ctl::LBN_SELCHANGE),
                  reinterpret_cast<ui::LPARAM>(dlg::GetDlgItem(page, kNameListList)));
}

// For use after the entries have changed. The refilled list has no selection, so the simulated
// change disables the delete button and, outside the add page, empties the name.
void Refill(ui::HWND page, PageData& d) {
  Fill(page, d);
  SimulateSelectionChange(page);
}

// Copies the selected entry's name and number into the page's data and the caller's result.
// Without a selection the list box answers -1 and the number is left as it was.
void SelectionChanged(ui::HWND page, PageData& d, bool doubleTap) {
  ui::HWND list = dlg::GetDlgItem(page, kNameListList);
  const auto selected = static_cast<int32_t>(ui::SendMessage(list, ctl::LB_GETCURSEL, 0, 0));
  ui::HWND remove = dlg::GetDlgItem(page, kNameListDelete);
  if (selected < 0) {
    // On the add page the name holds the proposed text, which must survive a list without a
    // selection.
    if (d.mode != kModeAdd) SetName(d, u"");
    if (remove != nullptr) ui::EnableWindow(remove, false);
    return;
  }
  const auto length = ui::SendMessage(list, ctl::LB_GETTEXTLEN, static_cast<ui::WPARAM>(selected), 0);
  // The length excludes the terminator. LB_GETTEXT writes one as well, and it lands on the zero
  // that the string keeps behind its last character. A failed length of -1 becomes an empty
  // string.
  std::u16string text(static_cast<size_t>(std::max<ui::LRESULT>(length, 0)), u'\0');
  ui::SendMessage(list, ctl::LB_GETTEXT, static_cast<ui::WPARAM>(selected), reinterpret_cast<ui::LPARAM>(text.data()));
  SetName(d, text);
  if (remove != nullptr) ui::EnableWindow(remove, true);
  d.current = static_cast<int32_t>(ui::SendMessage(list, ctl::LB_GETITEMDATA, static_cast<ui::WPARAM>(selected), 0));
  *d.result = d.current;
  // Tapping an existing name on the add page puts it into the edit field, where it can be saved
  // again or altered.
  if (d.mode == kModeAdd) dlg::SetDlgItemText(page, kNameListEdit, d.name);
  // On the choose page a double tap, or a choice made before the list had the focus, is the answer.
  if ((d.mode & kModeChoose) && (doubleTap || !d.listHadFocus)) PressSheetButton(page, dlg::PSBTN_OK);
}

// The add page's "Save": the entered name is stored through the caller.
void Save(ui::HWND page, PageData& d, bool fromControl) {
  // Takes at most 255 characters and a terminator, which is less than the name buffer holds, so
  // SetName cuts nothing here.
  std::array<char16_t, 256> text{};
  dlg::GetDlgItemText(page, kNameListEdit, text.data(), static_cast<int>(text.size()));
  if (text[0] == 0 || d.request->onSave == nullptr) return;
  // When the caller refuses the name, the page keeps its old one, is not marked as saved and
  // presses no button.
  if (!d.request->onSave(d.request->context, page, text.data())) return;
  SetName(d, text.data());
  d.saved = true;
  // Pressing OK leads to PSN_APPLY, which itself asks for a save if none was made. That request
  // comes with fromControl false, because the sheet is already handling its OK and must not be
  // sent another.
  if (fromControl) PressSheetButton(page, dlg::PSBTN_OK);
}

// Places the list and the buttons for a new page size. On a page without the choose bit the
// buttons keep their x and width and move to the bottom, and the list takes the height left above
// them.
void Layout(ui::HWND page, PageData& d, int width, int height) {
  ui::HWND list = dlg::GetDlgItem(page, kNameListList);
  if ((d.mode & kModeChoose)) {
    ui::MoveWindow(list, 0, 0, width, height, true);
    return;
  }
  InitDisplayScale();
  // Five pixels at 96 dpi, scaled, with 48 added to round to the nearest: at 131 dpi (655 + 48) /
  // 96 gives 7.
  const int margin = (5 * ScreenDpiY + 48) / 96;
  int buttonsTop = height;
  for (int id : {kNameListDelete, kNameListSave, dlg::IDOK, dlg::IDCANCEL}) {
    ui::HWND button = dlg::GetDlgItem(page, id);
    // The page templates need not hold all four buttons; one that is absent takes no room.
    if (button == nullptr) continue;
    // The soft keys offer the same commands. As hidden buttons do not lower buttonsTop, the list
    // may reach down to the bottom margin.
    if (d.ownMenuBar) {
      ui::ShowWindow(button, ui::SW_HIDE);
      continue;
    }
    ui::RECT r;
    ui::GetWindowRect(button, &r);
    ui::POINT corner{r.left, r.top};
    ui::ScreenToClient(page, &corner);
    const int h = r.bottom - r.top;
    ui::MoveWindow(button, corner.x, height - margin - h, r.right - r.left, h, true);
    // The highest button top limits the list. With height 200, margin 5 and a button 20 high, the
    // button starts at 175 and the list ends at 170.
    buttonsTop = std::min(buttonsTop, height - margin - h);
  }
  ui::RECT r;
  ui::GetWindowRect(list, &r);
  ui::POINT corner{r.left, r.top};
  ui::ScreenToClient(page, &corner);
  // The window rectangle is in screen coordinates and MoveWindow wants those of the page, hence
  // the conversion above. A page too short for list and buttons gives the list height 0, not a
  // negative one.
  ui::MoveWindow(list, corner.x, corner.y, r.right - r.left, std::max(0, buttonsTop - margin - corner.y), true);
}

// The list box of a choose page that offers copy or rename: a held stylus asks the page for its menu.
ui::LRESULT NameListTapHoldProc(ui::HWND list, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // The list box handles the message first and its answer is what is returned; the gesture check
  // comes after it. g_listBoxProc must be set before this procedure is installed.
  const ui::LRESULT result = ui::CallWindowProc(g_listBoxProc, list, message, wParam, lParam);
  if (message == ui::WM_LBUTTONDOWN) {
    ui::SHRGINFO gesture;
    gesture.hwndClient = list;
    gesture.ptDown = {ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
    // With this flag a held stylus reaches the page as WM_NOTIFY with GN_CONTEXTMENU, which opens
    // HoldMenu.
    gesture.dwFlags = ui::SHRG_NOTIFYPARENT;
    ui::SHRecognizeGesture(&gesture);
  }
  return result;
}

void AppendText(ctl::HMENU menu, int command, int text) {
  ctl::AppendMenu(menu, ctl::MF_STRING, static_cast<uintptr_t>(command), Text(text).c_str());
}

// The sheet holds the page's soft keys: it ends above them and hands their commands to the page.
ui::HWND BarOwner(ui::HWND page) {
  ui::HWND sheet = ui::GetParent(page);
  return sheet != nullptr ? sheet : page;
}

// The Smartphone's soft keys: the page's actions, as the buttons and the second page offer them elsewhere.
bool MakeSoftKeys(ui::HWND page, const PageData& d) {
  // The commands have the same ids as the page's buttons, so NameListPageProc handles a soft key
  // and a button in the same case. The list page puts its actions in a popup under the second key;
  // the add page needs just two plain keys.
  const uint32_t flags = d.request->flags;
  ctl::HMENU menu = ctl::CreatePopupMenu();
  if (d.mode == kModeAdd) {
    AppendText(menu, dlg::IDOK, 201);
    AppendText(menu, dlg::IDCANCEL, 202);
  } else {
    AppendText(menu, dlg::IDOK, 203);
    ctl::HMENU actions = ctl::CreatePopupMenu();
    if (flags & NAMELIST_OFFER_NEW) AppendText(actions, kNameListNew, 204);
    AppendText(actions, kNameListSave, 205);
    if (flags & NAMELIST_OFFER_COPY) AppendText(actions, kNameListCopy, 206);
    AppendText(actions, kNameListDelete, 207);
    if (flags & NAMELIST_OFFER_RENAME) AppendText(actions, kNameListRename, 208);
    AppendText(actions, dlg::IDCANCEL, 202);
    ctl::AppendMenu(menu, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(actions), Text(209).c_str());
  }
  const bool made = CreateMenuBarFromMenu(BarOwner(page), plat::resources::kProgram.data(), menu, 0) != nullptr;
  // Destroying a menu also destroys its submenus, so the actions popup needs no call of its own.
  ctl::DestroyMenu(menu);
  return made;
}

void InitPage(ui::HWND page, PageData& d) {
  // The shell's part belongs to the sheet around the page; the page's own controls are adapted.
  // A later page leaves the sheet where the first one's soft keys have put it.
  ui::HWND sheet = BarOwner(page);
  // The sheet has one menu bar for its pages. If it is there already, the sheet's shell setup is
  // skipped.
  if (ctl::SHFindMenuBar(sheet) == nullptr) {
    SHINITDLGINFO shell{SHIDIM_FLAGS, sheet,
                        SHIDIF_SIZEDLGFULLSCREEN | (d.mode == kModeAdd ? 0u : SHIDIF_DONEBUTTON) | SHIDF_NO_ADAPT};
    ShellInitDialog(&shell);
  }
  SHINITDLGINFO controls{0, page, 0};
  ShellInitDialog(&controls);
  if (plat::device::IsSmartphone()) {
    // False when the bar could not be made; Layout then leaves the page's buttons visible, so
    // their actions remain within reach.
    d.ownMenuBar = MakeSoftKeys(page, d);
  } else {
    SHMENUBARINFO bar;
    bar.hwndParent = BarOwner(page);
    bar.hInstRes = plat::resources::kProgram.data();
    if (d.mode != kModeAdd && (d.request->flags & NAMELIST_OFFER_NEW)) {
      bar.nToolBarId = kMenuBarNew;
    } else {
      bar.dwFlags = ctl::SHCMBF_EMPTYBAR;
    }
    // Both list pages ask for the same keys; the first one's stay.
    if (ctl::SHFindMenuBar(bar.hwndParent) == nullptr) CreateDialogMenuBar(&bar);
  }
  if ((d.mode & kModeChoose) && (d.request->flags & (NAMELIST_OFFER_COPY | NAMELIST_OFFER_RENAME))) {
    ui::HWND list = dlg::GetDlgItem(page, kNameListList);
    const auto own = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(list, ui::GWL_WNDPROC));
    // Storing the hook as the list box's own procedure would make it call itself without end. One
    // stored procedure serves several lists because list boxes of one class start with the same
    // one.
    if (own != &NameListTapHoldProc) {
      if (g_listBoxProc == nullptr) g_listBoxProc = own;
      ui::SetWindowLongPtr(list, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&NameListTapHoldProc));
    }
  }
}

// A held entry becomes the current one and offers what may be done with it; empty space offers nothing.
void HoldMenu(ui::HWND page, PageData& d, ui::POINT screen) {
  ui::HWND list = dlg::GetDlgItem(page, kNameListList);
  // A copy, because the menu is later placed at the screen position while the row is found from
  // the list's own coordinates.
  ui::POINT at = screen;
  ui::ScreenToClient(list, &at);
  ui::RECT client;
  ui::GetClientRect(list, &client);
  const auto height = ui::SendMessage(list, ctl::LB_GETITEMHEIGHT, 0, 0);
  if (height <= 0 || at.y < 0 || at.y >= client.bottom || at.x < 0 || at.x >= client.right) return;
  // With row 10 at the top, rows 20 high and the stylus at y = 45, this gives 10 + 2 = 12. The
  // test that follows drops a hold below the last entry.
  const auto row = ui::SendMessage(list, ctl::LB_GETTOPINDEX, 0, 0) + at.y / height;
  if (row >= ui::SendMessage(list, ctl::LB_GETCOUNT, 0, 0)) return;
  const auto index = static_cast<ui::WPARAM>(row);
  // Sends no LBN_SELCHANGE, so name, number and result are set by hand below. Going through
  // SelectionChanged could press OK on a list that has not had the focus, before the menu is seen.
  ui::SendMessage(list, ctl::LB_SETCURSEL, index, 0);
  const auto length = ui::SendMessage(list, ctl::LB_GETTEXTLEN, index, 0);
  std::u16string text(static_cast<size_t>(std::max<ui::LRESULT>(length, 0)), u'\0');
  ui::SendMessage(list, ctl::LB_GETTEXT, index, reinterpret_cast<ui::LPARAM>(text.data()));
  SetName(d, text);
  d.current = static_cast<int32_t>(ui::SendMessage(list, ctl::LB_GETITEMDATA, index, 0));
  *d.result = d.current;
  if (ui::HWND remove = dlg::GetDlgItem(page, kNameListDelete)) ui::EnableWindow(remove, true);

  const uint32_t flags = d.request->flags;
  ctl::HMENU menu = ctl::CreatePopupMenu();
  if (flags & NAMELIST_OFFER_COPY) {
    AppendText(menu, kNameListCopy, 206);
    ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
  }
  if (flags & NAMELIST_OFFER_NEW) AppendText(menu, kNameListNew, 204);
  if (flags & NAMELIST_OFFER_RENAME) AppendText(menu, kNameListRename, 208);
  if (flags & (NAMELIST_OFFER_NEW | NAMELIST_OFFER_RENAME)) ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
  AppendText(menu, kNameListDelete, 207);
  // The command is returned instead of being sent to the page, and 0 means the menu was dismissed.
  // It is then sent on with a high word of 0, which equals BN_CLICKED and so passes the page's
  // test for presses.
  const uintptr_t chosen = ctl::TrackPopupMenuEx(menu, ctl::TPM_RETURNCMD, screen.x, screen.y, page, nullptr);
  ctl::DestroyMenu(menu);
  if (chosen != 0) ui::SendMessage(page, ui::WM_COMMAND, chosen, 0);
}

intptr_t NameListPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  PageData* d = DataOf(page);
  switch (message) {
    case ui::WM_INITDIALOG: {
      // For a property page lParam points to the page description, whose own lParam is the
      // PageData set in RunNameListDialog.
      d = reinterpret_cast<PageData*>(reinterpret_cast<const dlg::PROPSHEETPAGE*>(lParam)->lParam);
      ui::SetWindowLongPtr(page, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(d));
      InitPage(page, *d);
      Fill(page, *d);
      if (d->mode == kModeAdd) dlg::SetDlgItemText(page, kNameListEdit, d->name);
      ui::HWND list = dlg::GetDlgItem(page, kNameListList);
      if (d->mode == kModeEdit) {
        ui::SendMessage(list, ctl::LB_SELECTSTRING, 0, reinterpret_cast<ui::LPARAM>(d->name));
      } else if ((d->mode & kModeChoose) && d->request->initialText != nullptr) {
        // The list opens on the entry last chosen, without choosing it.
        const auto at = ui::SendMessage(list, ctl::LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                        reinterpret_cast<ui::LPARAM>(d->request->initialText));
        if (at >= 0) ui::SendMessage(list, ctl::LB_SETCURSEL, static_cast<ui::WPARAM>(at), 0);
        // Without this, the change reported below would count as a choice made before the list had
        // the focus, and the dialog would close as it opens. The flag is cleared right after, so
        // the user's own focus and taps decide from then on.
        d->listHadFocus = true;
      }
      SimulateSelectionChange(page);
      d->listHadFocus = false;
      return 1;
    }
    case ui::WM_USER:
      // Fills the list without reporting a change, so the page's name and number stay as they are.
      if (d != nullptr) Fill(page, *d);
      return 1;
    case ui::WM_SIZE:
      if (d != nullptr)
        Layout(page, *d, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 1;
    case ui::WM_COMMAND: {
      if (d == nullptr) return 0;
      const NameListRequest& r = *d->request;
      const int id = ui::LOWORD(wParam);
      const int code = ui::HIWORD(wParam);
      // A button's other news (its focus coming and going) is no press.
      if (id != kNameListList && id != kNameListEdit && code != ctl::BN_CLICKED) return 1;
      switch (id) {
        case kNameListList:
          if (code == ctl::LBN_SETFOCUS) d->listHadFocus = true;
          if (code == ctl::LBN_SELCHANGE || code == ctl::LBN_DBLCLK)
            SelectionChanged(page, *d, code == ctl::LBN_DBLCLK);
          return 1;
        case kNameListSave:
          // On the pages that edit, this button opens a nested add dialog. The request and its
          // buffer can be locals because the call returns only after that dialog has closed. It is
          // given no result pointer, so cancelling it leaves this sheet's number alone.
          if (d->mode & kModeEdit) {
            std::array<char16_t, kNameListBufferSize> entered{};
            NameListRequest add;
            add.flags = r.flags | NAMELIST_ADD_MODE;
            add.owner = page;
            add.initialText = d->name;
            add.addName = entered.data();
            add.context = r.context;
            add.fill = r.fill;
            add.onSave = r.onSave;
            add.addCaption = r.addCaption;
            RunNameListDialog(add);
            // Done whatever the nested dialog answered.
            Refill(page, *d);
          } else if (d->mode == kModeAdd) {
            // A control passes its window handle in lParam, while the PSN_APPLY case below passes
            // 0; Save uses this to tell a press from the sheet's own OK.
            Save(page, *d, lParam != 0);
          }
          return 1;
        case kNameListDelete:
          // The callback is reached only once an entry has been selected, and the list is rebuilt
          // only if it answers true. Copy and rename follow the same pattern; a new entry needs no
          // current one.
          if (r.onDelete != nullptr && d->current >= 0 && r.onDelete(r.context, page, d->current, d->name))
            Refill(page, *d);
          return 1;
        case kNameListNew:
          if (r.onNew != nullptr && r.onNew(r.context, page)) Refill(page, *d);
          return 1;
        case kNameListCopy:
          if (r.onCopy != nullptr && d->current >= 0 && r.onCopy(r.context, page, d->current, d->name))
            Refill(page, *d);
          return 1;
        case kNameListRename:
          if (r.onRename != nullptr && d->current >= 0 && r.onRename(r.context, page, d->current, d->name))
            Refill(page, *d);
          return 1;
        case kNameListEdit:
          if (code == ctl::EN_SETFOCUS) plat::shell::SHSipPreference(page, plat::shell::SIP_UP);
          // Lowered only when the focus went to the list: elsewhere the name may still be typed.
          if (code == ctl::EN_KILLFOCUS && ui::GetFocus() == dlg::GetDlgItem(page, kNameListList))
            plat::shell::SHSipPreference(page, plat::shell::SIP_DOWN);
          return 1;
        case dlg::IDOK: PressSheetButton(page, dlg::PSBTN_OK); return 1;
        case dlg::IDCANCEL: PressSheetButton(page, dlg::PSBTN_CANCEL); return 1;
        default: return 0;
      }
    }
    case ui::WM_NOTIFY: {
      if (d == nullptr) return 0;
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (header->code == ui::GN_CONTEXTMENU) {
        HoldMenu(page, *d, reinterpret_cast<const ui::NMRGINFO*>(lParam)->ptAction);
      } else if (header->code == dlg::PSN_APPLY && d->mode == kModeAdd) {
        // The OK that "Save" pressed stores nothing twice (a second store would find its own file).
        if (!d->saved) ui::SendMessage(page, ui::WM_COMMAND, kNameListSave, 0);
      } else if (header->code == dlg::PSN_RESET) {
        d->current = -1;
        *d->result = -1;
        SetName(*d, u"");
      } else if (header->code == dlg::PSN_SETACTIVE) {
        // Brings in what the other page may have added or deleted meanwhile. Fill reports no
        // selection change, so the name is still there to find the entry by.
        Fill(page, *d);
        // The entry the page stands on stays selected.
        ui::HWND list = dlg::GetDlgItem(page, kNameListList);
        // An empty name skips the search. If the name is gone from the list, the result is
        // negative and nothing is selected.
        const auto at = d->name[0] != 0 ? ui::SendMessage(list, ctl::LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                                          reinterpret_cast<ui::LPARAM>(d->name))
                                        : ctl::LB_ERR;
        if (at >= 0) ui::SendMessage(list, ctl::LB_SETCURSEL, static_cast<ui::WPARAM>(at), 0);
      }
      // A dialog procedure hands its answer to a notification over in this slot, as its return
      // value just says that the message was handled. Zero accepts the activation or the OK.
      ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, 0);
      return 1;
    }
    case ui::WM_INITMENUPOPUP: {
      const bool selected = dlg::SendDlgItemMessage(page, kNameListList, ctl::LB_GETCURSEL, 0, 0) >= 0;
      // Runs as a popup is about to open, so the delete item follows the selection of that moment.
      ctl::EnableMenuItem(reinterpret_cast<ctl::HMENU>(wParam), kNameListDelete,
                          ctl::MF_BYCOMMAND | (selected ? ctl::MF_ENABLED : ctl::MF_GRAYED));
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

namespace {

// The caption of the sheet being made, which the callback hands over. Sheets are made one at a time on the
// thread; a nested sheet is asked before its own pages exist.
thread_local const char16_t* g_sheetCaption = nullptr;

int SheetCallback(ui::HWND sheet, ui::UINT message, ui::LPARAM lParam) {
  switch (message) {
    case dlg::PSCB_INITIALIZED:
      // The pages make their own soft keys.
      if (plat::device::IsSmartphone())
        if (ui::HWND bar = ctl::SHFindMenuBar(sheet)) ui::DestroyWindow(bar);
      return 0;
    case dlg::PSCB_GETVERSION: return 524;
    case dlg::PSCB_GETTITLE: {
      auto* title = reinterpret_cast<char16_t*>(lParam);
      const std::u16string_view caption = g_sheetCaption != nullptr ? g_sheetCaption : u"";
      // Cuts a long caption so that its terminator still fits into the sheet's title buffer; a
      // null caption gives an empty title.
      const size_t n = std::min(caption.size(), static_cast<size_t>(dlg::kSheetTitleCapacity - 1));
      std::copy_n(caption.begin(), n, title);
      title[n] = 0;
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// Builds the pages, runs the sheet and returns its answer. The request and the buffers it points
// to must last for the whole call, since the pages keep pointers to them; the sheet being modal
// ensures that for a caller's locals.
intptr_t RunNameListDialog(const NameListRequest& request) {
  RegisterControlsResources();
  RegisterFoundationResources();
  plat::controls::InitCommonControls();
  int32_t localResult = -1;
  // A caller that gives no result pointer gets a local one, so the pages can write through theirs
  // without a check.
  int32_t* result = request.result != nullptr ? request.result : &localResult;
  *result = -1;
  std::vector<std::unique_ptr<PageData>> data;
  std::vector<dlg::HPROPSHEETPAGE> pages;
  // The description takes the PageData's address before the unique_ptr moves into the vector; the
  // move changes the owner, not the address.
  auto page = [&](int mode, char16_t* name, int templateId) {
    auto d = std::make_unique<PageData>();
    d->mode = mode;
    d->request = &request;
    d->name = name;
    d->result = result;
    dlg::PROPSHEETPAGE description;
    description.hInstance = plat::resources::kProgram.data();
    description.pszTemplate = static_cast<uint32_t>(templateId);
    description.pfnDlgProc = &NameListPageProc;
    description.lParam = reinterpret_cast<ui::LPARAM>(d.get());
    pages.push_back(dlg::CreatePropertyPage(&description));
    data.push_back(std::move(d));
    return data.back().get();
  };
  std::vector<std::unique_ptr<char16_t[]>> scratch;
  // Gives the caller's buffer, or one of the full size when there is none. The spare ones stay in
  // scratch until the function returns, so a page's name can be written to in either case.
  auto buffer = [&](char16_t* given) {
    if (given != nullptr) return given;
    scratch.push_back(std::make_unique<char16_t[]>(kNameListBufferSize));
    return scratch.back().get();
  };

  const char16_t* caption = nullptr;
  if (request.flags & NAMELIST_ADD_MODE) {
    PageData* add = page(kModeAdd, buffer(request.addName), kNameListAddTemplate);
    std::u16string_view initial = request.initialText != nullptr ? request.initialText : u"";
    const size_t n = std::min(initial.size(), kNameListBufferSize - 1);
    std::copy_n(initial.begin(), n, add->name);
    add->name[n] = 0;
    caption = request.addCaption;
  } else {
    const bool phone = plat::device::IsSmartphone();
    // On a Smartphone one page gets both bits and does the work of two; elsewhere a separate edit
    // page follows.
    PageData* choose = page(kModeChoose | (phone ? kModeEdit : 0), buffer(request.listName), kNameListChooseTemplate);
    // Clears what the caller's buffer held before, since a page looks up its entry by this name
    // when it becomes active.
    choose->name[0] = 0;
    if (!phone) {
      PageData* edit = page(kModeEdit, buffer(request.addName), kNameListEditTemplate);
      edit->name[0] = 0;
    }
    caption = request.listCaption;
  }
  dlg::PROPSHEETHEADER header;
  header.dwFlags = dlg::PSH_USECALLBACK;
  header.hwndParent = request.owner;
  header.hInstance = plat::resources::kProgram.data();
  header.nPages = static_cast<uint32_t>(pages.size());
  header.phpage = pages.data();
  header.pfnCallback = &SheetCallback;
  // The edit page can open an add sheet while its own is still running. The outer caption is kept
  // here and put back afterwards, so the nested sheet does not leave its own behind.
  const char16_t* outer = std::exchange(g_sheetCaption, caption);
  const intptr_t answer = dlg::RunPropertySheet(&header);
  g_sheetCaption = outer;
  if (answer != 1) {
    // Cancelled (or never shown): nothing was chosen.
    *result = -1;
    for (auto& d : data) d->name[0] = 0;
  }
  return answer;
}

}  // namespace orv
