/*
 * Builds a small topmost progress window out of a static control, drives its bar with private
 * messages, and asks yes/no questions through a message box on a second thread.
 * CreateLibraryMoveProgressWindow swaps in LibraryMoveProgressProc and has it add the bar.
 * LibraryMoveProgress then sends it positions, or for -1 and -2 calls ThreadedMessageBox and turns
 * the answer into 1 or 0. The only state kept between calls is the window itself, in which the bar
 * is found again by its id.
 */
#include "app/library_move_progress.h"

#include <algorithm>
#include <string>

#include "app/options/option_model.h"
#include "app/options/options_resources.h"
#include "controls/dialog_pictures.h"
#include "platform/controls/controls.h"
#include "platform/controls/message_box.h"
#include "platform/controls/progress.h"
#include "platform/dialogs/dialogs.h"
#include "platform/sync/thread.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace ctl = plat::controls;

namespace {

constexpr uint32_t kStrProduct = 2;
constexpr int kProgressBarId = 1;
constexpr ui::UINT kCreateBar = ui::WM_USER;
constexpr ui::UINT kSetPosition = ui::WM_USER + 1;

// Lives on the stack of ThreadedMessageBox and is shared with its thread by reference: the text
// pointers are borrowed, and result may be read only after the join.
struct MessageBoxRecord {
  ui::HWND owner;
  const char16_t* text;
  const char16_t* caption;
  uint32_t flags;
  int result;
};

}  // namespace

ui::LRESULT LibraryMoveProgressProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == kCreateBar) {
    ui::RECT area{};
    ui::GetClientRect(window, &area);
    ui::HWND bar = ui::CreateWindowEx(0, ctl::PROGRESS_CLASS, u"", ui::WS_CHILD | ui::WS_VISIBLE | ctl::PBS_SMOOTH, 0,
                                      0, area.right, area.bottom, window,
                                      reinterpret_cast<void*>(static_cast<intptr_t>(kProgressBarId)), nullptr,
                                      nullptr);
    if (bar != nullptr) ui::SendMessage(bar, ctl::PBM_SETRANGE, 0, ui::MAKELPARAM(0, 100));
  } else if (message == kSetPosition) {
    if (ui::HWND bar = plat::dialogs::GetDlgItem(window, kProgressBarId)) {
      ui::SendMessage(bar, ctl::PBM_SETPOS, wParam, 0);
      // Paints the bar at once, so it still moves when the caller sends positions without
      // returning to a message loop.
      ui::UpdateWindow(bar);
    }
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

ui::HWND CreateLibraryMoveProgressWindow(ui::HWND owner) {
  ctl::InitCommonControls();
  const int width = ui::GetSystemMetrics(ui::SM_CXSCREEN) * 75 / 100;
  const int height = 2 * ui::GetSystemMetrics(ui::SM_CYCAPTION);
  const std::u16string title = OptionsString(kStrMovingLibrary);
  ui::HWND window = ui::CreateWindowEx(0, ctl::WC_STATIC, title.c_str(), ui::WS_CAPTION, 0, 0, width, height, owner,
                                       nullptr, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  // The procedure has to be replaced before kCreateBar is sent, or the static control's own would
  // receive it and no bar would be made.
  ui::SetWindowLongPtr(window, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&LibraryMoveProgressProc));
  ui::SendMessage(window, kCreateBar, 0, 0);
  ui::RECT own{};
  if (ui::GetWindowRect(window, &own)) {
    // Without an owner the screen stands in for its client area.
    ui::RECT area{0, 0, ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
    if (owner != nullptr) ui::GetClientRect(owner, &area);
    const int x = std::max((area.right - (own.right - own.left)) / 2, 0);
    // With an area 320 high and a window 52 high, (320 - 52) / 2 is 134 and y becomes 67. A window
    // larger than the area is held at 0.
    const int y = std::max((area.bottom - (own.bottom - own.top)) / 2, 0) / 2;
    ui::SetWindowPos(window, ui::HWND_TOPMOST, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
    ui::UpdateWindow(window);
  }
  return window;
}

int32_t LibraryMoveProgress(int32_t value, ui::HWND window) {
  if (value >= 0) {
    if (ui::IsWindow(window)) ui::SendMessage(window, kSetPosition, static_cast<ui::WPARAM>(value), 0);
    return 0;
  }
  if (value != -1 && value != -2) return 0;
  const std::u16string text = OptionsString(value == -1 ? kStrUseLibraryFound : kStrDeleteCurrentLibrary);
  const std::u16string caption = OptionsString(kStrProduct);
  const int answer =
      ThreadedMessageBox(nullptr, text.c_str(), caption.c_str(), ctl::MB_YESNO | ctl::MB_SETFOREGROUND);
  return answer == ctl::IDYES ? 1 : 0;
}

int ThreadedMessageBox(ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t flags) {
  MessageBoxRecord record{owner, text, caption, flags | ctl::MB_TOPMOST, 0};
  plat::sync::Thread thread;
  const bool started = thread.Start([&record](plat::sync::StopToken) {
    record.result = ctl::MessageBox(record.owner, record.text, record.caption, record.flags);
    return 0u;
  });
  if (!started) return 0;
  // The box may send to this thread's windows while it is up: keep serving those sends.
  plat::sync::Waitable* const objects[] = {&thread};
  // WAIT_OBJECT_0 + 1 means a sent message is waiting, so the loop goes round; the thread's end or
  // a failed wait gives another value and leaves it.
  while (ui::MsgWaitForMultipleObjects(objects, false, plat::sync::INFINITE, ui::QS_SENDMESSAGE) ==
         plat::sync::WAIT_OBJECT_0 + 1) {
    ui::MSG msg;
    // Peeking is what delivers the pending sends; PM_NOREMOVE leaves posted messages in the queue
    // for the caller's own loop.
    ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE);
  }
  thread.Join();
  return record.result;
}

void AddLibraryMovePicture() {
  AddDialogPicture("library-move", [] {
    ui::HWND window = CreateLibraryMoveProgressWindow(nullptr);
    if (window == nullptr) return;
    LibraryMoveProgress(40, window);
    ui::SetActiveWindow(window);
    ui::MSG msg;
    // Runs until a command IDCANCEL arrives or GetMessage returns 0 for WM_QUIT; both ways out
    // destroy the window.
    while (ui::GetMessage(&msg, nullptr, 0, 0)) {
      if (msg.message == ui::WM_COMMAND && msg.wParam == plat::dialogs::IDCANCEL) break;
      ui::DispatchMessage(&msg);
    }
    ui::DestroyWindow(window);
  });
}

}  // namespace orv
