// "Assign Button": waits for the user to press a hardware button and answers its table entry.
#include "app/app_entry.h"
#include "app/button_keys.h"
#include "app/button_table_state.h"
#include "controls/dialog_pictures.h"
#include "foundation/foundation_resources.h"
#include "foundation/menu_bar.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/window_messages.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;

constexpr uint32_t kAssignButtonTemplate = 534;
constexpr uintptr_t kAnswerTimer = 1;
constexpr uint32_t kAfterPressMs = 1000;
constexpr uint32_t kAfterReleaseMs = 200;

// Lives on RunAssignButtonDialog's stack and is reached through the dialog's DWL_USER slot. A
// result of -1 means that no button was chosen; done ends the modal loop.
struct AssignState {
  int result = -1;
  bool okFromTimer = false;
  bool done = false;
};

// Null until WM_INITDIALOG has stored the pointer. Messages can arrive before that, hence the null
// checks in AssignProc.
AssignState* StateOf(ui::HWND dialog) {
  return reinterpret_cast<AssignState*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
}

// Centres on the parent's client area, or on the whole screen without a parent. In an area 240
// wide starting at x = 0, a dialog 200 wide is placed at (240 - 200) / 2 = 20.
void CenterOnParent(ui::HWND dialog) {
  ui::RECT area{0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  if (ui::HWND parent = ui::GetParent(dialog)) {
    ui::GetClientRect(parent, &area);
    ui::POINT origin{0, 0};
    ui::ClientToScreen(parent, &origin);
    area = {origin.x, origin.y, origin.x + area.right, origin.y + area.bottom};
  }
  ui::RECT box;
  ui::GetWindowRect(dialog, &box);
  const int width = box.right - box.left, height = box.bottom - box.top;
  ui::SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
}

intptr_t AssignProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  AssignState* state = StateOf(dialog);
  switch (message) {
    case ui::WM_INITDIALOG: {
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      CenterOnParent(dialog);
      SHMENUBARINFO bar;
      bar.hwndParent = dialog;
      bar.nToolBarId = kMenuBarPlain;
      CreateDialogMenuBar(&bar);
      SetButtonOwnerWindow(dialog);
      return 1;
    }
    // A dialog procedure's return value only says "handled", so the real answer goes through
    // DWL_MSGRESULT. Asking for all keys keeps arrows and Enter from being used up by dialog
    // navigation.
    case ui::WM_GETDLGCODE: ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, ui::DLGC_WANTALLKEYS); return 1;
    case WMU_BUTTON_ACTION:
      if (!state) return 0;
      // A press (0) stores its table entry and gives the user a second to see it. A release (2)
      // restarts the same timer with 200 ms: a button let go after 300 ms closes the dialog at
      // about 500 ms.
      if (lParam == 0) {
        state->result = static_cast<int>(wParam);
        ui::SetTimer(dialog, kAnswerTimer, kAfterPressMs, nullptr);
      } else if (lParam == 2) {
        ui::SetTimer(dialog, kAnswerTimer, kAfterReleaseMs, nullptr);
      }
      return 1;
    case ui::WM_TIMER:
      if (wParam != kAnswerTimer || !state) return 0;
      ui::KillTimer(dialog, kAnswerTimer);
      // Marks the OK posted next as the timer's own, so that WM_COMMAND keeps the pressed button's
      // entry and does not replace it with 0.
      state->okFromTimer = true;
      ui::PostMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
      return 1;
    case ui::WM_COMMAND: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      if (!state || (id != dlg::IDOK && id != dlg::IDCANCEL)) return 0;
      // The Action key, or the OK soft key, turns into OK: that is entry 0.
      if (id == dlg::IDOK && !state->okFromTimer) state->result = 0;
      ReleaseIdleButtonHook();
      ui::KillTimer(dialog, kAnswerTimer);
      state->done = true;
      return 1;
    }
    default: return 0;
  }
}

bool IsKeyMessage(ui::UINT message) {
  return message == ui::WM_KEYDOWN || message == ui::WM_KEYUP || message == ui::WM_HOTKEY;
}

}  // namespace

// Runs a modeless dialog under its own modal loop, so that key messages can go to the button
// handling before the dialog manager sees them. Returns the chosen table entry, or -1 if the
// dialog could not be made or nothing was pressed.
int RunAssignButtonDialog(ui::HWND parent) {
  InstallHardwareButtonTable();
  RegisterButtonResources();
  RegisterFoundationResources();
  plat::controls::InitCommonControls();
  AssignState state;
  ui::HWND dialog = dlg::CreateDialogParam(plat::resources::kProgram, kAssignButtonTemplate, parent, &AssignProc,
                                           reinterpret_cast<ui::LPARAM>(&state));
  if (!dialog) return -1;
  // EnableWindow reports whether the window was disabled before. That is kept so a parent that was
  // already disabled stays so afterwards.
  const bool parentWasDisabled = parent && ui::EnableWindow(parent, false);
  ui::ShowWindow(dialog, ui::SW_SHOW);
  ui::SetActiveWindow(dialog);
  ui::MSG msg;
  ui::ModalLoop loop;
  while (!state.done && !loop.Ending()) {
    // This inner loop has swallowed WM_QUIT, so it is posted again for the outer message loop to
    // end as well.
    if (!ui::GetMessage(&msg, nullptr, 0, 0)) {
      ui::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    PreTranslateAppMessage(&msg);
    const bool forDialog = msg.hwnd == dialog || (msg.hwnd && ui::IsChild(dialog, msg.hwnd));
    // A key that the button handling takes is dropped here and never reaches IsDialogMessage.
    if (forDialog && IsKeyMessage(msg.message) &&
        HandleButtonKeyMessage(dialog, msg.message, msg.wParam, msg.lParam) != 0)
      continue;
    if (!dlg::IsDialogMessage(dialog, &msg)) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
  }
  // Repeated for the exits that do not pass through WM_COMMAND, such as WM_QUIT.
  ReleaseIdleButtonHook();
  // The parent is enabled before the dialog is destroyed; otherwise the system could not activate
  // it and would turn to another window.
  if (parent) ui::EnableWindow(parent, !parentWasDisabled);
  ui::DestroyWindow(dialog);
  return state.result;
}

void AddButtonDialogPictures() {
  AddDialogPicture("assign-button", [] { RunAssignButtonDialog(nullptr); });
}

}  // namespace orv
