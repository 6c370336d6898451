/*
 * Runs the Today window, which hosts item windows created by loaded libraries, and the dialog that
 * enables items. Creating the window loads the enabled items, asks them for their heights and
 * stacks them from the top; a timer repeats the height query. Keys go to the selected item first
 * and move the selection when it does not use them. A Screen object attached to the window holds
 * the items and the selection. An item's window must be gone before its library is freed, and a
 * list change is therefore handled by a posted message.
 */
#include "today/today_screen.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/notify.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/modules.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "today/theme.h"
#include "today/today_items.h"

namespace orv::today {

void RegisterHostResources();

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace ctl = plat::controls;
namespace modules = plat::modules;
using ctl::IDCANCEL;
using ctl::IDOK;

namespace {

constexpr char16_t kClassName[] = u"TodayScreen";
constexpr char kResourceModule[] = "orvanto-today";
constexpr uintptr_t kRefreshTimer = 1;
constexpr uint32_t kMenuBarId = 150;
constexpr int kSettingsCommand = 100;
constexpr uint32_t kItemsDialogId = 160;
constexpr int kItemsList = 1001;
constexpr int kItemsOptions = 1002;
// Posted to itself: the item list changed and the items are reloaded from the message loop.
constexpr UINT kReloadItemsMessage = ui::WM_APP + 1;

// The module is one reference from LoadLibrary, to be given back through FreeItemLibrary once the
// window is gone.
struct LoadedItem {
  std::unique_ptr<TodayListItem> record;  // the item keeps its address for its window's life
  modules::Module module = nullptr;
};

// Created in WM_CREATE and deleted in WM_NCDESTROY. The selection is an index into items, or -1
// for none, so it has to be reset whenever the vector is rebuilt.
struct Screen {
  HWND window = nullptr;
  std::vector<LoadedItem> items;
  int selected = -1;
  // True while a reload message waits in the queue, so that several changes in a row lead to one
  // reload.
  bool reloadPosted = false;
};

// Null before WM_CREATE has stored the pointer and again after WM_NCDESTROY, hence the tests in
// the callers.
Screen* StateOf(HWND window) { return reinterpret_cast<Screen*>(ui::GetWindowLongPtr(window, 0)); }

// Once the library is really unloaded its registered resources would point into freed memory: drop them,
// so that loading it again registers them anew.
void FreeItemLibrary(modules::Module module, std::u16string_view path) {
  modules::FreeLibrary(module);
  // The module is still found when another reference holds it, for example when the options dialog
  // closes for an item that is also on the screen. Its resources must then stay registered.
  if (!modules::GetLoadedModule(path)) plat::resources::ForgetModuleResources(ResourceModuleName(path));
}

void LoadItems(Screen* screen) {
  std::vector<std::string> problems;
  for (const TodayListItem& entry : ReadItemList(&problems)) {
    if (!entry.enabled) continue;
    // The entry dies with the temporary list, so the item gets a heap copy. Moving the LoadedItem
    // into the vector, or growing the vector, leaves that copy's address unchanged.
    LoadedItem item{std::make_unique<TodayListItem>(entry), nullptr};
    item.module = modules::LoadLibrary(item.record->dllPath);
    if (!item.module) {
      problems.push_back("Today item library " + plat::text::Utf16ToUtf8(item.record->dllPath) +
                         " cannot be loaded: " + modules::LastErrorText());
      continue;
    }
    auto create = reinterpret_cast<CreateTodayItemFn>(modules::GetProcAddress(item.module, kCreateTodayItemName));
    // Set before the create call, so the item can already use its module handle while it makes its
    // window.
    item.record->instance = item.module;
    item.record->window = create ? create(item.record.get(), screen->window) : nullptr;
    // Covers both a library without the entry point and one that made no window; the reference
    // taken above is given back.
    if (!item.record->window) {
      FreeItemLibrary(item.module, item.record->dllPath);
      continue;
    }
    screen->items.push_back(std::move(item));
  }
  for (const std::string& problem : problems) std::fprintf(stderr, "orvanto-today: %s\n", problem.c_str());
}

void UnloadItems(Screen* screen) {
  for (LoadedItem& item : screen->items) {
    // The window goes first because its procedure lives in the library. When the Today window
    // itself is being destroyed the item windows are already gone, and IsWindow skips them.
    if (ui::IsWindow(item.record->window)) ui::DestroyWindow(item.record->window);
    FreeItemLibrary(item.module, item.record->dllPath);
  }
  // Cleared after the loop, since FreeItemLibrary still needs each record's path.
  screen->items.clear();
  screen->selected = -1;
}

void Layout(Screen* screen) {
  ui::RECT client;
  ui::GetClientRect(screen->window, &client);
  int y = 0;
  for (const LoadedItem& item : screen->items) {
    // A negative height counts as 0. Heights of 20, -5 and 35 put the items at y = 0, 20 and 20.
    const int height = std::max(0, item.record->height);
    ui::SetWindowPos(item.record->window, nullptr, 0, y, client.right, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    y += height;
  }
  ui::InvalidateRect(screen->window, nullptr, true);
}

// Asks every item for its height; lays the list out again when one changed.
void RefreshHeights(Screen* screen) {
  bool changed = false;
  for (const LoadedItem& item : screen->items) {
    // Remembered first because the item receives its own record and may write a new height into
    // it. Either a nonzero answer or a different height triggers the layout.
    const int before = item.record->height;
    const ui::LRESULT answer = ui::SendMessage(item.record->window, WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0,
                                               reinterpret_cast<LPARAM>(item.record.get()));
    changed = changed || answer != 0 || item.record->height != before;
  }
  if (changed) Layout(screen);
}

// Gives null for -1 and for an index past the end, so callers can pass the selection unchecked.
HWND ItemWindow(const Screen* screen, int index) {
  return index >= 0 && index < static_cast<int>(screen->items.size()) ? screen->items[index].record->window
                                                                       : nullptr;
}

// Gives the selection to item `index` (from key `key`, 0 for a tap); answers whether the item took it.
bool Select(Screen* screen, int index, WPARAM key) {
  // The old item hears of its loss before the new one is asked, and meanwhile nothing is selected.
  // Choosing the item that is already selected skips this and sends it the received message again.
  if (screen->selected != index) {
    if (HWND old = ItemWindow(screen, screen->selected)) ui::SendMessage(old, WM_TODAYCUSTOM_LOSTSELECTION, 0, 0);
    screen->selected = -1;
  }
  HWND target = ItemWindow(screen, index);
  if (!target || !ui::SendMessage(target, WM_TODAYCUSTOM_RECEIVEDSELECTION, key, 0)) return false;
  screen->selected = index;
  return true;
}

// Moves the selection from the current item towards the neighbour in the key's direction, skipping items
// that refuse it. With no taker the current item keeps the selection.
void MoveSelection(Screen* screen, UINT key) {
  const int count = static_cast<int>(screen->items.size());
  const int step = (key == ui::VK_UP || key == ui::VK_LEFT) ? -1 : 1;
  const int from = screen->selected;
  // With three items and no selection, Down starts at 0 and Up at 2. With item 1 selected, Down
  // tries 2 and Up tries 0.
  int index = from < 0 ? (step > 0 ? 0 : count - 1) : from + step;
  for (; index >= 0 && index < count; index += step)
    if (Select(screen, index, key)) return;
  // A failed try has already taken the selection from the current item, so it must be offered
  // again. At the end of the list no try was made, and the item just gets the message once more.
  if (from >= 0) Select(screen, from, key);
}

void HandleKey(Screen* screen, UINT key) {
  switch (key) {
    case ui::VK_UP:
    case ui::VK_DOWN:
    case ui::VK_LEFT:
    case ui::VK_RIGHT:
      if (HWND item = ItemWindow(screen, screen->selected)) {
        // A nonzero answer means the item used the key itself, for instance to move inside its own
        // content.
        if (ui::SendMessage(item, WM_TODAYCUSTOM_USERNAVIGATION, key, 0) != 0) return;
      } else if (key == ui::VK_LEFT || key == ui::VK_RIGHT) {
        // With nothing selected, Left and Right do nothing, while Up and Down fall through and
        // start a selection.
        return;
      }
      MoveSelection(screen, key);
      return;
    case ui::VK_RETURN:
      if (HWND item = ItemWindow(screen, screen->selected)) ui::SendMessage(item, WM_TODAYCUSTOM_ACTION, 0, 0);
      return;
    default:
      return;
  }
}

// Finds the item by its window and ignores a window that is not in the list. The item is still
// asked through Select, with key 0, unless it already has the selection.
void TookSelection(Screen* screen, HWND item) {
  for (int i = 0; i < static_cast<int>(screen->items.size()); ++i) {
    if (screen->items[i].record->window != item) continue;
    if (screen->selected != i) Select(screen, i, 0);
    return;
  }
}

LRESULT DrawWatermark(Screen* screen, const TodayDrawWatermarkInfo* info) {
  if (!info || !info->hdc) return 0;
  // Finds how far down the Today window the item's DC starts. An item placed at y = 40 gets screen
  // row 40 at its own row 0, so the gradient runs on without a seam.
  ui::POINT origin{0, 0};
  if (info->hwnd) ui::MapWindowPoints(info->hwnd, screen->window, &origin, 1);
  ui::RECT client;
  ui::GetClientRect(screen->window, &client);
  // Saving and restoring hands the DC back to the item in the state it came in.
  const int saved = gdi::SaveDC(info->hdc);
  PaintBackground(info->hdc, info->rc, origin.y, client.bottom);
  gdi::RestoreDC(info->hdc, saved);
  return 1;
}

void FitToWorkArea(HWND window) {
  ui::RECT work;
  // The whole screen stands in when the work area cannot be read.
  if (!ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0))
    work = {0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  ui::MoveWindow(window, work.left, work.top, work.right - work.left, work.bottom - work.top, true);
}

LRESULT TodayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Screen* screen = StateOf(window);
  switch (message) {
    case ui::WM_CREATE: {
      screen = new Screen;
      screen->window = window;
      // Stored before the items load, because an item may send messages such as
      // TODAYM_DRAWWATERMARK while it is being created, and those need the state.
      ui::SetWindowLongPtr(window, 0, reinterpret_cast<ui::LONG_PTR>(screen));
      ctl::SHMENUBARINFO bar;
      bar.hwndParent = window;
      bar.nToolBarId = kMenuBarId;
      bar.hInstRes = kResourceModule;
      ctl::SHCreateMenuBar(&bar);
      LoadItems(screen);
      RefreshHeights(screen);
      // RefreshHeights lays out just when something changed; this call places the items even when
      // none reported a change.
      Layout(screen);
      ui::SetTimer(window, kRefreshTimer, kRefreshMs, nullptr);
      return 0;
    }
    case ui::WM_DESTROY:
      if (screen) ui::KillTimer(window, kRefreshTimer);
      return 0;
    case ui::WM_NCDESTROY:
      // The item windows, destroyed with this one, have had their last message: their code may go now.
      if (screen) {
        UnloadItems(screen);
        // Cleared before the delete so that a later message reads null instead of a dangling
        // pointer.
        ui::SetWindowLongPtr(window, 0, 0);
        delete screen;
      }
      return 0;
    case ui::WM_SIZE:
      if (screen) Layout(screen);
      return 0;
    case ui::WM_TIMER:
      if (screen && wParam == kRefreshTimer) RefreshHeights(screen);
      return 0;
    case ui::WM_ERASEBKGND:
      // Claims the erase as done: WM_PAINT fills the whole update rectangle itself, and a separate
      // erase would flicker.
      return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT paint;
      gdi::HDC dc = ui::BeginPaint(window, &paint);
      ui::RECT client;
      ui::GetClientRect(window, &client);
      PaintBackground(dc, paint.rcPaint, 0, client.bottom);
      ui::EndPaint(window, &paint);
      return 0;
    }
    case ui::WM_KEYDOWN:
      if (screen) HandleKey(screen, static_cast<UINT>(wParam));
      return 0;
    case ui::WM_ACTIVATE:
      if ((wParam & 0xFFFF) != 0) ui::SetFocus(window);
      return 0;
    case ui::WM_COMMAND:
      if ((wParam & 0xFFFF) == kSettingsCommand) RunItemsSettings(window);
      return 0;
    case ui::WM_SETTINGCHANGE:
      if (!screen) return 0;
      if (wParam == kSettingChangeTodayItems) {
        // The change is often sent (an item's unregistration broadcasts it), and a send is handled
        // while an item waits in one of its own sends: freeing its library then would unmap the code
        // that waits. From the loop no item code is running.
        if (!screen->reloadPosted) screen->reloadPosted = ui::PostMessage(window, kReloadItemsMessage, 0, 0);
      } else if (wParam == ui::SETTINGCHANGE_RESET) {
        // The window is refitted first, then the items drop their cached data and are measured
        // again. The closing Layout runs even if no height changed.
        FitToWorkArea(window);
        for (const LoadedItem& item : screen->items)
          ui::SendMessage(item.record->window, WM_TODAYCUSTOM_CLEARCACHE, 0, 0);
        RefreshHeights(screen);
        Layout(screen);
      }
      return 0;
    case kReloadItemsMessage:
      if (screen) {
        // Reset before the reload, so a change that arrives while it runs can post another one.
        screen->reloadPosted = false;
        ReloadTodayItems(window);
      }
      return 0;
    case TODAYM_GETCOLOR:
      return static_cast<LRESULT>(ThemeColour(static_cast<std::uint32_t>(wParam)));
    case TODAYM_DRAWWATERMARK:
      return screen ? DrawWatermark(screen, reinterpret_cast<const TodayDrawWatermarkInfo*>(lParam)) : 0;
    case TODAYM_TOOKSELECTION:
      if (screen) TookSelection(screen, reinterpret_cast<HWND>(wParam));
      return 0;
    case ui::WM_CLOSE:
      ui::DestroyWindow(window);
      return 0;
    default:
      return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

// ---- Items settings ---------------------------------------------------------------------------------------

struct ItemsDialogState {
  // The list as read when the dialog opened. Row i of the list view stands for entry i, and the
  // check boxes and the options button depend on that match.
  std::vector<TodayListItem> entries;
};

bool IsChecked(HWND list, int index) {
  const auto state = static_cast<UINT>(
      ui::SendMessage(list, ctl::LVM_GETITEMSTATE, static_cast<WPARAM>(index), ctl::LVIS_STATEIMAGEMASK));
  // State image 2 is the ticked box and 1 the empty one, the same numbers WM_INITDIALOG sets.
  return (state & ctl::LVIS_STATEIMAGEMASK) == ctl::INDEXTOSTATEIMAGEMASK(2);
}

int SelectedRow(HWND list) {
  // Starting at -1 searches from the first row; the answer is -1 when no row is selected.
  return static_cast<int>(ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<WPARAM>(-1), ctl::LVNI_SELECTED));
}

void RunOptions(HWND dialog, TodayListItem* entry) {
  // The same condition that enables the button in UpdateOptionsButton.
  if (entry->options != 1) return;
  modules::Module module = modules::LoadLibrary(entry->dllPath);
  if (!module) return;
  auto proc = reinterpret_cast<TodayOptionsDlgProcFn>(modules::GetProcAddress(module, kTodayOptionsDlgProcName));
  if (proc) {
    // The instance is set for the time of the dialog alone. DialogBoxParam returns after the
    // dialog has closed, so the library holding its procedure stays loaded long enough.
    entry->instance = module;
    plat::dialogs::DialogBoxParam(ResourceModuleName(entry->dllPath), kOptionsDialogId, dialog, proc,
                                  reinterpret_cast<LPARAM>(entry));
    entry->instance = nullptr;
  }
  FreeItemLibrary(module, entry->dllPath);
}

void UpdateOptionsButton(HWND dialog, const ItemsDialogState* state) {
  const int row = SelectedRow(plat::dialogs::GetDlgItem(dialog, kItemsList));
  const bool has = row >= 0 && row < static_cast<int>(state->entries.size()) && state->entries[row].options == 1;
  ui::EnableWindow(plat::dialogs::GetDlgItem(dialog, kItemsOptions), has);
}

std::intptr_t ItemsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<ItemsDialogState*>(ui::GetWindowLongPtr(dialog, plat::dialogs::DWL_USER));
  switch (message) {
    case ui::WM_INITDIALOG: {
      state = reinterpret_cast<ItemsDialogState*>(lParam);
      // Later messages fetch the state from here; until this has run they see null.
      ui::SetWindowLongPtr(dialog, plat::dialogs::DWL_USER, lParam);
      HWND list = plat::dialogs::GetDlgItem(dialog, kItemsList);
      // The first argument is a mask, so other extended styles of the list keep their values.
      ui::SendMessage(list, ctl::LVM_SETEXTENDEDLISTVIEWSTYLE, ctl::LVS_EX_CHECKBOXES | ctl::LVS_EX_FULLROWSELECT,
                      ctl::LVS_EX_CHECKBOXES | ctl::LVS_EX_FULLROWSELECT);
      ui::RECT client;
      ui::GetClientRect(list, &client);
      ctl::LVCOLUMN column;
      column.mask = ctl::LVCF_WIDTH;
      column.cx = client.right;
      ui::SendMessage(list, ctl::LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
      for (size_t i = 0; i < state->entries.size(); ++i) {
        ctl::LVITEM row;
        row.mask = ctl::LVIF_TEXT;
        row.iItem = static_cast<int32_t>(i);
        row.pszText = state->entries[i].name;
        ui::SendMessage(list, ctl::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&row));
        ctl::LVITEM check;
        check.stateMask = ctl::LVIS_STATEIMAGEMASK;
        check.state = ctl::INDEXTOSTATEIMAGEMASK(state->entries[i].enabled ? 2 : 1);
        ui::SendMessage(list, ctl::LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&check));
      }
      if (!state->entries.empty()) {
        ctl::LVITEM select;
        select.stateMask = ctl::LVIS_SELECTED | ctl::LVIS_FOCUSED;
        select.state = select.stateMask;
        ui::SendMessage(list, ctl::LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
      }
      UpdateOptionsButton(dialog, state);
      return 1;
    }
    case ui::WM_NOTIFY:
      // Every notification from the list refreshes the button, which covers each way the selection
      // can move.
      if (state && reinterpret_cast<const ui::NMHDR*>(lParam)->idFrom == kItemsList)
        UpdateOptionsButton(dialog, state);
      return 0;
    case ui::WM_COMMAND:
      switch (wParam & 0xFFFF) {
        case kItemsOptions: {
          const int row = SelectedRow(plat::dialogs::GetDlgItem(dialog, kItemsList));
          if (state && row >= 0 && row < static_cast<int>(state->entries.size()))
            RunOptions(dialog, &state->entries[row]);
          return 1;
        }
        case IDOK: {
          HWND list = plat::dialogs::GetDlgItem(dialog, kItemsList);
          for (size_t i = 0; state && i < state->entries.size(); ++i) {
            const bool checked = IsChecked(list, static_cast<int>(i));
            std::string error;
            // Writes just the entries whose box differs from the value read at opening. A failed
            // write is reported and the remaining rows are still handled.
            if (checked != (state->entries[i].enabled != 0) &&
                !SetItemEnabled(state->entries[i].name, checked, &error))
              std::fprintf(stderr, "orvanto-today: %s\n", error.c_str());
          }
          plat::dialogs::EndDialog(dialog, IDOK);
          return 1;
        }
        case IDCANCEL:
          plat::dialogs::EndDialog(dialog, IDCANCEL);
          return 1;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace

void RegisterTodayResources() {
  // The static initialiser runs the registration once per process; the comma expression turns the
  // void call into a bool.
  static const bool registered = (RegisterHostResources(), true);
  (void)registered;
}

HWND CreateTodayWindow(bool show) {
  RegisterTodayResources();
  ctl::InitCommonControls();
  // Registered once, and a failure is remembered, so later calls return null as well. The extra
  // window bytes hold the Screen pointer that StateOf reads at offset 0.
  static const bool classMade = [] {
    ui::WNDCLASS windowClass;
    windowClass.lpfnWndProc = TodayProc;
    windowClass.cbWndExtra = sizeof(void*);
    windowClass.lpszClassName = kClassName;
    return ui::RegisterClass(&windowClass) != 0;
  }();
  if (!classMade) return nullptr;
  ui::RECT work;
  if (!ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0))
    work = {0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  // WM_CREATE runs inside this call, so the items are loaded when it returns. WS_CLIPCHILDREN
  // keeps the background from painting over them.
  HWND window = ui::CreateWindowEx(0, kClassName, u"Today", ui::WS_POPUP | ui::WS_CLIPCHILDREN | (show ? ui::WS_VISIBLE : 0),
                                   work.left, work.top, work.right - work.left, work.bottom - work.top, nullptr,
                                   nullptr, nullptr, nullptr);
  if (window && show) ui::SetForegroundWindow(window);
  return window;
}

std::vector<HWND> TodayItemWindows(HWND today) {
  // Windows come in layout order, top to bottom; a window without state gives an empty list.
  std::vector<HWND> windows;
  if (const Screen* screen = StateOf(today))
    for (const LoadedItem& item : screen->items) windows.push_back(item.record->window);
  return windows;
}

int TodaySelection(HWND today) {
  const Screen* screen = StateOf(today);
  return screen ? screen->selected : -1;
}

void ReloadTodayItems(HWND today) {
  Screen* screen = StateOf(today);
  if (!screen) return;
  // Destroys the item windows and calls into their libraries, so it must not run while item code
  // is on the stack. The selection is lost and starts at -1 again.
  UnloadItems(screen);
  LoadItems(screen);
  RefreshHeights(screen);
  Layout(screen);
}

void RunItemsSettings(HWND today) {
  ItemsDialogState state{ReadItemList(nullptr)};
  // The dialog is modal, so the state on the stack outlives it. The reload below follows OK and
  // Cancel alike.
  plat::dialogs::DialogBoxParam(kResourceModule, kItemsDialogId, today, ItemsDialogProc,
                                reinterpret_cast<LPARAM>(&state));
  ReloadTodayItems(today);
}

}  // namespace orv::today
