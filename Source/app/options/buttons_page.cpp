/*
 * Shows the button mapping held in the settings as a two-level list and edits it through a row
 * menu. A row's indent tells its kind: 0 is an action row whose item data is the action id, 1 a
 * button row whose data is the button index or -1. FocusedTarget turns the focused row back into
 * an action and a button, for both the menu and the commands. A command changes the settings at
 * once and RefreshList then brings the rows into line, so applying the page has nothing left to
 * store. The button table must be installed before the list is filled, since the names come with
 * it.
 */
#include "app/options/buttons_page.h"

#include <array>

#include "app/button_keys.h"
#include "app/button_table_state.h"
#include "app/options/options_pages.h"
#include "app/options/option_model.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "core/player_core.h"
#include "core/plugin_commands.h"
#include "foundation/dialog_adapt.h"
#include "foundation/settings.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menus.h"
#include "platform/controls/notify.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/text/format.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

constexpr int kList = 1023;
constexpr int kNotAssigned = -1;
constexpr uint32_t kStrNotAssigned = 1340;
constexpr uint32_t kExtendedStyle = 0x20000040 | ctl::LVS_EX_FULLROWSELECT;
// Ids start below zero, so kActionStrings is indexed by action - kFirstAction: action -2 is entry
// 0 and action 1 is entry 3, text 1303.
constexpr int32_t kFirstAction = -2;
constexpr int32_t kForwardSeconds = 12;
constexpr int32_t kRewindSeconds = 13;

// The player's actions -2 .. 33, by id.
constexpr std::array<uint16_t, 36> kActionStrings = {
    1301, 1300, 1302, 1303, 1304, 1305, 1306, 1307, 1308, 1311, 1312, 1313, 1314, 1315, 1316, 1317, 1322, 1323,
    1324, 1325, 1326, 1309, 1310, 1327, 1328, 1329, 1330, 1331, 1332, 1333, 1334, 1335, 1336, 1339, 1337, 1338};

// Both fonts belong to the page: InitButtons creates them and WM_DESTROY deletes them with this
// record.
struct ButtonsPageState {
  gdi::HFONT normal = nullptr;
  gdi::HFONT bold = nullptr;
};

// Null until InitButtons has stored the record and again after WM_DESTROY, so callers must check.
ButtonsPageState* StateOf(ui::HWND page) {
  return reinterpret_cast<ButtonsPageState*>(ui::GetWindowLongPtr(page, dlg::DWL_USER));
}

ui::HWND List(ui::HWND page) { return dlg::GetDlgItem(page, kList); }

int RowCount(ui::HWND list) { return static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0)); }

struct Row {
  int indent = 0;
  ui::LPARAM data = 0;
};

// A failed read returns indent 0 and data 0, which looks like an action row. Code that walks the
// list therefore compares the index with RowCount first.
Row ReadRow(ui::HWND list, int index) {
  ctl::LVITEM item;
  item.mask = ctl::LVIF_PARAM | ctl::LVIF_INDENT;
  item.iItem = index;
  Row row;
  if (ui::SendMessage(list, ctl::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item))) {
    row.indent = item.iIndent;
    row.data = item.lParam;
  }
  return row;
}

// Inserts a new row at `index` or overwrites the one there. The text is copied because the item
// structure wants a writable pointer.
void WriteRow(ui::HWND list, int index, bool insert, int indent, ui::LPARAM data, const std::u16string& text) {
  std::u16string copy = text;
  ctl::LVITEM item;
  item.mask = ctl::LVIF_TEXT | ctl::LVIF_PARAM | ctl::LVIF_INDENT;
  item.iItem = index;
  item.iIndent = indent;
  item.lParam = data;
  item.pszText = copy.data();
  ui::SendMessage(list, insert ? ctl::LVM_INSERTITEM : ctl::LVM_SETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
}

// The rows an action's buttons give, in index order; one "Not assigned" row when none carries it.
std::vector<std::pair<int, std::u16string>> ButtonRows(int32_t action) {
  std::vector<std::pair<int, std::u16string>> rows;
  const Settings& settings = GetSettings();
  // The search resumes one past the last hit and ends on a negative index. Buttons without a name
  // are skipped, so an action carried just by unnamed buttons also shows "Not assigned".
  for (int i = settings.FindButtonForCommand(action, 0); i >= 0; i = settings.FindButtonForCommand(action, i + 1)) {
    std::u16string name = GetButtonName(i);
    if (!name.empty()) rows.emplace_back(i, std::move(name));
  }
  if (rows.empty()) rows.emplace_back(kNotAssigned, OptionsString(kStrNotAssigned));
  return rows;
}

void FillList(ui::HWND list) {
  std::u16string name;
  int index = 0;
  // Starts at action 1, so -2 to 0 are not listed, and stops at the first id without a name. Ids
  // from 34 up are plug-in commands, so a gap in their ids would hide those after it.
  for (int32_t action = 1; ButtonActionName(action, &name); ++action) {
    WriteRow(list, index++, true, 0, action, name);
    for (const auto& [button, text] : ButtonRows(action)) WriteRow(list, index++, true, 1, button, text);
  }
}

// Rewrites the rows under every action row to the buttons that carry the action now.
void RefreshList(ui::HWND list) {
  ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
  int index = 0;
  while (index < RowCount(list)) {
    const Row action = ReadRow(list, index++);
    if (action.indent != 0) continue;
    const auto rows = ButtonRows(static_cast<int32_t>(action.data));
    for (const auto& [button, text] : rows) {
      // An existing button row is overwritten; reaching the next action row or the end of the list
      // means there are too few, so one is inserted. Going from one button to three overwrites one
      // row and inserts two.
      const bool insert = index >= RowCount(list) || ReadRow(list, index).indent == 0;
      WriteRow(list, index++, insert, 1, button, text);
    }
    // Deletes button rows left over when an action lost buttons. The index stays put because the
    // rows below move up into it.
    while (index < RowCount(list) && ReadRow(list, index).indent != 0)
      ui::SendMessage(list, ctl::LVM_DELETEITEM, static_cast<ui::WPARAM>(index), 0);
  }
  ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
  // Turning redraw back on does not repaint what changed meanwhile, so the whole list is
  // invalidated.
  ui::InvalidateRect(list, nullptr, true);
}

// What the focused row stands for: its action, the target button (or -1) and whether it is the action row.
struct RowTarget {
  // Stays -1 when no row has the focus. FillList stores ids from 1 up, so the menu and the
  // commands can take a negative action as "nothing to act on".
  int32_t action = -1;
  ui::LPARAM target = kNotAssigned;
  bool actionRow = false;
};

RowTarget FocusedTarget(ui::HWND list) {
  RowTarget t;
  const int focused = static_cast<int>(
      ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_FOCUSED));
  if (focused < 0) return t;
  const Row row = ReadRow(list, focused);
  if (row.indent == 0) {
    t.action = static_cast<int32_t>(row.data);
    t.actionRow = true;
    // An action row stands for the first button below it. ButtonRows gives at least one row per
    // action, so the next row is this action's own button or its placeholder.
    if (focused + 1 < RowCount(list)) t.target = ReadRow(list, focused + 1).data;
    return t;
  }
  t.target = row.data;
  // A button row doesn't store its action; the nearest unindented row above it names it.
  for (int i = focused - 1; i >= 0; --i) {
    const Row up = ReadRow(list, i);
    if (up.indent == 0) {
      t.action = static_cast<int32_t>(up.data);
      break;
    }
  }
  return t;
}

void InitButtons(ui::HWND page) {
  // The actions' and buttons' names come with the button table.
  InstallHardwareButtonTable();
  RegisterButtonResources();
  auto* state = new ButtonsPageState;
  ui::SetWindowLongPtr(page, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(state));
  ui::HWND list = List(page);
  // Zeroed first, so that a list reporting no font still yields default fonts. The bold font then
  // differs from the normal one in weight alone.
  gdi::LOGFONT font{};
  if (auto listFont = reinterpret_cast<gdi::HFONT>(ui::SendMessage(list, ui::WM_GETFONT, 0, 0)))
    gdi::GetObject(listFont, sizeof font, &font);
  state->normal = gdi::CreateFontIndirect(&font);
  font.lfWeight = 700;
  state->bold = gdi::CreateFontIndirect(&font);
  CenterOptionsPage(page);
  SubclassListNavigation(list);
  // Enter reaches the list, which tells the page through LVN_KEYDOWN; the sheet never takes it for OK.
  LetListTakeReturn(list);
  FitListColumn(list, true);
  // The image list holds no pictures. A list view indents by the width of its small images, so
  // this sets the step of the button rows: 8 pixels when small icons are 16 wide.
  const int half = ui::GetSystemMetrics(ui::SM_CXSMICON) / 2;
  gdi::HIMAGELIST images = gdi::ImageList_Create(half, half, gdi::ILC_COLOR | gdi::ILC_MASK, 0, 1);
  ui::SendMessage(list, ctl::LVM_SETIMAGELIST, ctl::LVSIL_SMALL, reinterpret_cast<ui::LPARAM>(images));
  ui::SendMessage(list, ctl::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, kExtendedStyle);
  FillList(list);
}

ui::LRESULT CustomDraw(ui::HWND page, ctl::NMLVCUSTOMDRAW* draw) {
  // The control asks once for the whole list; this answer makes it ask again for each row, where
  // the font is chosen.
  if (draw->nmcd.dwDrawStage == ctl::CDDS_PREPAINT) return ctl::CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage != ctl::CDDS_ITEMPREPAINT) return ctl::CDRF_DODEFAULT;
  const ButtonsPageState* state = StateOf(page);
  if (!state) return ctl::CDRF_DODEFAULT;
  const Row row = ReadRow(List(page), static_cast<int>(draw->nmcd.dwItemSpec));
  gdi::SelectObject(draw->nmcd.hdc, row.indent == 0 ? state->bold : state->normal);
  // Tells the control that the font in its device context was changed.
  return ctl::CDRF_NEWFONT;
}

void OpenRowMenu(ui::HWND page, ui::POINT screen) {
  const auto entries = ButtonRowMenu(page);
  if (entries.empty()) return;
  ctl::HMENU menu = ctl::CreatePopupMenu();
  for (const ButtonRowMenuEntry& e : entries)
    ctl::AppendMenu(menu, ctl::MF_STRING, static_cast<uintptr_t>(e.command), OptionsString(e.textId).c_str());
  // TPM_RETURNCMD returns the chosen entry's id, or 0 when the menu is dismissed. ButtonRowCommand
  // starts at 1, so no command is mistaken for that.
  const uintptr_t chosen =
      ctl::TrackPopupMenuEx(menu, ctl::TPM_RETURNCMD | ctl::TPM_NONOTIFY, screen.x, screen.y, page, nullptr);
  ctl::DestroyMenu(menu);
  if (chosen != 0) RunButtonRowCommand(page, static_cast<ButtonRowCommand>(chosen));
}

void OpenRowMenuAtFocus(ui::HWND page) {
  ui::HWND list = List(page);
  const int focused = static_cast<int>(
      ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_FOCUSED));
  if (focused < 0) return;
  // LVM_GETITEMRECT reads which rectangle is wanted from `left` and then overwrites the structure
  // with the answer.
  ui::RECT bounds{ctl::LVIR_BOUNDS, 0, 0, 0};
  ui::SendMessage(list, ctl::LVM_GETITEMRECT, static_cast<ui::WPARAM>(focused), reinterpret_cast<ui::LPARAM>(&bounds));
  ui::POINT at{bounds.left, bounds.top};
  ui::ClientToScreen(list, &at);
  OpenRowMenu(page, at);
}

intptr_t OnNotify(ui::HWND page, ui::NMHDR* header) {
  if (header->idFrom == static_cast<uintptr_t>(kList)) {
    if (header->code == ctl::NM_CUSTOMDRAW)
      return AnswerNotify(page, CustomDraw(page, reinterpret_cast<ctl::NMLVCUSTOMDRAW*>(header)));
    if (header->code == ui::GN_CONTEXTMENU) {
      OpenRowMenu(page, reinterpret_cast<ui::NMRGINFO*>(header)->ptAction);
      return AnswerNotify(page, 1);
    }
    if (header->code == ctl::LVN_KEYDOWN && reinterpret_cast<ctl::NMLVKEYDOWN*>(header)->wVKey == ui::VK_RETURN) {
      OpenRowMenuAtFocus(page);
      return AnswerNotify(page, 1);
    }
    return 0;
  }
  if (header->code == dlg::PSN_APPLY) {
    if (ConsumePendingOk(page)) return 1;
    return AnswerNotify(page, dlg::PSNRET_NOERROR);
  }
  return 0;
}

void OnSize(ui::HWND page, int width, int height) {
  ui::HWND list = List(page);
  if (!list) return;
  const ui::POINT top = ControlOrigin(page, list);
  // The list takes the full page width and all the height below its own top edge: in a page 268
  // high with the list at 30 it gets 238. The column is fitted afterwards to match the new width.
  ui::SetWindowPos(list, nullptr, 0, top.y, width, height - top.y > 0 ? height - top.y : 0, ui::SWP_NOZORDER);
  FitListColumn(list, false);
}

}  // namespace

bool ButtonActionName(int32_t action, std::u16string* name) {
  name->clear();
  if (action >= kFirstAction && action < kFirstAction + static_cast<int32_t>(kActionStrings.size())) {
    *name = OptionsString(kActionStrings[static_cast<size_t>(action - kFirstAction)]);
    // These two texts are format strings that take the jump length from the settings, so the names
    // follow the user's values.
    if (action == kForwardSeconds || action == kRewindSeconds) {
      const Settings& settings = GetSettings();
      *name = plat::text::Format(*name, action == kForwardSeconds ? settings.jumpAmount : settings.jumpAmountBack);
    }
    return !name->empty();
  }
  PlayerCore* core = PeekPlayerCore();
  if (!core) return false;
  // The spare zeroed element keeps a text of kMenuTextChars characters terminated.
  std::array<char16_t, kMenuTextChars + 1> text{};
  if (!core->RunCommand(action, kCommandMenu, text.data())) return false;
  *name = text.data();
  return true;
}

std::vector<ButtonRowMenuEntry> ButtonRowMenu(ui::HWND page) {
  const RowTarget t = FocusedTarget(List(page));
  if (t.action < 0) return {};
  std::vector<ButtonRowMenuEntry> entries;
  // Three cases: an unmapped action offers Assign; a mapped one whose row is the placeholder, as
  // when its buttons have no names, offers Add; a real button offers both, with Assign worded
  // differently on an action row than on a button row.
  if (!GetSettings().IsCommandMapped(t.action)) {
    entries.push_back({ButtonRowCommand::Assign, 1341});
  } else if (t.target == kNotAssigned) {
    entries.push_back({ButtonRowCommand::Add, 1341});
  } else {
    entries.push_back({ButtonRowCommand::Assign, t.actionRow ? 1341u : 1342u});
    entries.push_back({ButtonRowCommand::Add, 1344});
  }
  entries.push_back({ButtonRowCommand::Reset, 1343});
  entries.push_back({ButtonRowCommand::Remove, 1345});
  return entries;
}

void RunButtonRowCommand(ui::HWND page, ButtonRowCommand command) {
  ui::HWND list = List(page);
  const RowTarget t = FocusedTarget(list);
  if (t.action < 0) return;
  Settings& settings = GetSettings();
  const int target = static_cast<int>(t.target);
  switch (command) {
    case ButtonRowCommand::Assign:
    case ButtonRowCommand::Add: {
      const int chosen = RunAssignButtonDialog(page);
      ui::SetFocus(list);
      // A negative answer means no button was chosen, and the mapping stays as it is.
      if (chosen < 0) break;
      // Assign moves the action, so the old button is cleared first; clearing it last would undo
      // the choice when the same button is picked again. Add leaves the old button alone.
      if (command == ButtonRowCommand::Assign && target >= 0) settings.SetButtonCommand(target, 0);
      settings.SetButtonCommand(chosen, t.action);
      break;
    }
    case ButtonRowCommand::Reset:
      // The action's buttons are cleared before the defaults are set, since the loop would
      // otherwise clear those too.
      if (target >= 0)
        for (int i = settings.FindButtonForCommand(t.action, 0); i >= 0; i = settings.FindButtonForCommand(t.action, i + 1))
          settings.SetButtonCommand(i, 0);
      settings.SetDefaultButtons(t.action);
      break;
    case ButtonRowCommand::Remove:
      // On an action row this removes the first button listed; on a placeholder it does nothing.
      if (target >= 0) settings.SetButtonCommand(target, 0);
      break;
  }
  RefreshList(list);
}

intptr_t OptionsButtonsPageProc(ui::HWND page, ui::UINT message, ui::WPARAM, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitButtons(page); return 1;
    case ui::WM_NOTIFY: return lParam ? OnNotify(page, reinterpret_cast<ui::NMHDR*>(lParam)) : 0;
    case ui::WM_SIZE:
      OnSize(page, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case ui::WM_DESTROY:
      if (ButtonsPageState* state = StateOf(page)) {
        gdi::DeleteObject(state->normal);
        gdi::DeleteObject(state->bold);
        delete state;
        // Clearing the slot makes StateOf return null, so a later draw falls back to default
        // drawing instead of using deleted fonts.
        ui::SetWindowLongPtr(page, dlg::DWL_USER, 0);
      }
      return 0;
    default: return 0;
  }
}

}  // namespace orv
