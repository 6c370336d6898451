/*
 * Starts the player as the single running instance, runs its message loop and shuts it down in
 * order. RunPlayer creates the named instance event first; if that event already exists,
 * WaitForOtherInstance judges from the other window's state and the event whether to go on, and a
 * window found afterwards gets the command line through HandOver. Once the main window is made,
 * RunMessageLoop alternates between queued messages and the core's idle work until WM_QUIT.
 * ResetInstanceEvent reaches RunPlayer's local event through g_instance, which is set just before
 * the window class is registered and cleared before RunPlayer returns.
 */
#include "app/app_entry.h"

#include <cstdio>
#include <memory>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_keys.h"
#include "app/command_line.h"
#include "app/device.h"
#include "app/main_window.h"
#include "app/queue_thread.h"
#include "core/crash_report.h"
#include "core/player_core.h"
#include "foundation/display_scale.h"
#include "foundation/event_names.h"
#include "foundation/named_events.h"
#include "foundation/neighbours/button_table.h"
#include "foundation/settings.h"
#include "platform/base/errors.h"
#include "platform/controls/message_box.h"
#include "platform/debug/debug.h"
#include "platform/ipc/named_event.h"
#include "platform/shell/shell.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "skin/skin_packages.h"

namespace orv {

namespace ui = plat::ui;
using plat::ipc::NamedEvent;

namespace {

constexpr uint32_t kInstanceWaitMs = 60000;
constexpr uint32_t kHandOverTimeoutMs = 10000;
constexpr uint32_t kQueueThreadStopMs = 1000;
constexpr uint32_t kVkCompanion = 0x83;

// Borrowed from RunPlayer's stack, so every exit after it is set must clear it again. While it is
// null, ResetInstanceEvent does nothing.
NamedEvent* g_instance = nullptr;

bool IsQuiet(const std::u16string& commandLine) { return ParseCommandLine(commandLine).Quiet(); }

int Fail(const char* reason) {
  std::fprintf(stderr, "orvanto: %s\n", reason);
  return 1;
}

// Hands the command line to the running player's window; its exit status.
int HandOver(ui::HWND window, const std::u16string& commandLine) {
  // COPYDATASTRUCT wants a non-const pointer, hence the copy. The send is synchronous, so the
  // local text outlives its use by the receiver.
  std::u16string text = commandLine;
  ui::COPYDATASTRUCT data;
  data.dwData = COPYDATA_COMMAND_LINE;
  // Counted in bytes with the terminator included: "/WAKEUP" has 7 characters, so (7 + 1) * 2 =
  // 16.
  data.cbData = static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t));
  data.lpData = text.data();
  uintptr_t result = 0;
  // Only delivery counts: the receiver's answer in result is not looked at. A hung or vanished
  // window ends in status 1 instead of blocking this start.
  if (!ui::IsWindow(window) ||
      !ui::SendMessageTimeout(window, ui::WM_COPYDATA, 0, reinterpret_cast<ui::LPARAM>(&data), ui::SMTO_ABORTIFHUNG,
                              kHandOverTimeoutMs, &result))
    return Fail("the running player did not take the command line");
  // Setting the handle's low bit is the Windows Mobile idiom for bringing forward the foremost
  // window the target owns, such as an open dialog. A quiet command line leaves the foreground
  // alone.
  if (!IsQuiet(commandLine))
    ui::SetForegroundWindow(reinterpret_cast<ui::HWND>(reinterpret_cast<uintptr_t>(window) | 1));
  return 0;
}

// FirstNoRecheck makes RunPlayer skip both of its window searches, and Expired ends the start with
// status 1.
enum class Waited { HandOver, First, FirstNoRecheck, Expired };

// A starting or dying instance holds the event: wait for it to run or to go.
Waited WaitForOtherInstance(NamedEvent& event, const PlayerStart& start) {
  const auto sleep = [&](uint32_t ms) {
    if (start.sleep)
      start.sleep(ms);
    else
      plat::sync::Sleep(ms);
  };
  // With exact one-second sleeps the looks fall at 0, 1000 and so on up to 60000 ms, 61 in all,
  // before the wait expires.
  const uint32_t begun = plat::time::GetTickCount();
  while (plat::time::TickElapsed(begun, plat::time::GetTickCount()) <= kInstanceWaitMs) {
    const ui::HWND window = ui::FindWindow(kMainWindowClass, nullptr);
    // A zero timeout only polls the event and never blocks.
    const bool signalled = event.Wait(0) == plat::sync::WAIT_OBJECT_0;
    if (window) {
      const ui::LONG_PTR state = ui::GetWindowLong(window, ui::GWL_USERDATA);
      // HandOver is not final. RunPlayer searches for the window again, so if a dying window has
      // gone by then, this process carries on and becomes the player itself.
      if (state == MAIN_WINDOW_RUNNING || (state >= MAIN_WINDOW_DESTROYING && !signalled)) {
        event.Set();
        return Waited::HandOver;
      }
      sleep(1000);
      continue;
    }
    // No window and an unset event mean the place is free. Setting the event claims it: another
    // waiting start that polls after this sees it set and keeps waiting.
    if (!signalled) {
      event.Set();
      return Waited::FirstNoRecheck;
    }
    // Held and set, but no window yet: the other player is still starting (a slow start can take
    // longer than a second). Taking over now would make two players on one data folder.
    sleep(1000);
  }
  return Waited::Expired;
}

// Each round drains the queue, then offers the core idle time. If DoIdleWork returns true, its
// wait value says how long to pause before the next round, 0 meaning none; if it returns false,
// the loop blocks in GetMessage until idle work is wanted again.
void RunMessageLoop(ui::HWND window, int* exitCode) {
  ui::MSG msg;
  for (;;) {
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
      if (msg.message == ui::WM_QUIT) {
        *exitCode = static_cast<int>(msg.wParam);
        return;
      }
      // A dispatch that runs its own loop (a dialog) still gives the core its idle time.
      ui::SetTimer(window, TIMER_WATCHDOG, 1, nullptr);
      PreTranslateAppMessage(&msg);
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
      // The dispatch may have destroyed the window, and its timers with it.
      if (ui::IsWindow(window)) ui::KillTimer(window, TIMER_WATCHDOG);
    }
    // Looked up again each round instead of being kept across dispatches. A null core falls
    // through to the blocking loop.
    PlayerCore* core = PeekPlayerCore();
    uint32_t wait = 0;
    if (core && core->DoIdleWork(&wait)) {
      if (wait == 0) continue;
      const uint32_t begun = plat::time::GetTickCount();
      for (;;) {
        // The remaining time is worked out afresh after a wake-up that was not input: with a wait
        // of 50 ms and 20 already gone, the next wait is 30. With no handles passed, WAIT_OBJECT_0
        // means that input is there.
        const uint32_t elapsed = plat::time::TickElapsed(begun, plat::time::GetTickCount());
        if (elapsed >= wait) break;
        if (ui::MsgWaitForMultipleObjectsEx({}, wait - elapsed, ui::QS_ALLINPUT, ui::MWMO_INPUTAVAILABLE) ==
            plat::sync::WAIT_OBJECT_0)
          break;
      }
      continue;
    }
    for (;;) {
      // GetMessage returns zero only for WM_QUIT, whose wParam is the exit status.
      if (!ui::GetMessage(&msg, nullptr, 0, 0)) {
        *exitCode = static_cast<int>(msg.wParam);
        return;
      }
      PreTranslateAppMessage(&msg);
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
      core = PeekPlayerCore();
      if (core && core->DoIdleWork(nullptr)) break;
    }
  }
}

}  // namespace

void ShowSip(bool show) {
  ui::SIPINFO info;
  // The current record is read first because the set call writes back the whole record, and only
  // the SIPF_ON bit should change.
  if (!plat::shell::SHSipInfo(ui::SPI_GETSIPINFO, 0, &info, 0)) return;
  if (show) {
    info.fdwFlags |= ui::SIPF_ON;
  } else {
    if (!(info.fdwFlags & ui::SIPF_ON)) return;
    info.fdwFlags &= ~ui::SIPF_ON;
  }
  plat::shell::SHSipInfo(ui::SPI_SETSIPINFO, 0, &info, 0);
}

void ResetInstanceEvent() {
  if (g_instance) g_instance->Reset();
}

bool PreTranslateAppMessage(ui::MSG* msg) {
  // The range ends at 0x20A, the wheel message. The blanked message is still dispatched by the
  // callers, but as message 0, which windows ignore.
  if (msg->message >= ui::WM_MOUSEFIRST && msg->message < 0x20B && IsButtonLocked() && PeekSettings() &&
      PeekSettings()->lockScreenWithButtons) {
    msg->message = 0;
    return true;
  }
  // If the release of the same Up or Down key is already queued, the companion key's press and
  // release are posted first and the real release after them, so the window sees it last. A
  // release of some other key was taken out by the same peek and is simply posted back.
  if (App().quickReleaseKeys && msg->message == ui::WM_KEYDOWN && (msg->wParam == ui::VK_UP || msg->wParam == ui::VK_DOWN)) {
    ui::MSG up;
    if (ui::PeekMessage(&up, msg->hwnd, ui::WM_KEYUP, ui::WM_KEYUP, ui::PM_REMOVE)) {
      if (up.wParam == msg->wParam) {
        ui::PostMessage(up.hwnd, ui::WM_KEYDOWN, kVkCompanion, 1);
        // Bits 30 and 31 mark a key that was down and is being released, with a repeat count of 1.
        ui::PostMessage(up.hwnd, ui::WM_KEYUP, kVkCompanion, static_cast<ui::LPARAM>(0xC0000001u));
      }
      ui::PostMessage(up.hwnd, up.message, up.wParam, up.lParam);
    }
  }
  return true;
}

std::u16string FormatCrashReport(const LastMessage* last, const char* exceptionType, const char* what) {
  const LastMessage none;
  if (!last) last = &none;
  std::u16string windowText;
  // The window may be gone by the time of the report, hence the check. The cut at 128 characters
  // leaves room for the other fields in the 1024-byte line, which snprintf truncates if needed.
  if (last->window && ui::IsWindow(last->window)) windowText = ui::GetWindowTextString(last->window).substr(0, 128);
  const std::string second = std::string(exceptionType ? exceptionType : "") + ": " + (what ? what : "");
  char line[1024];
  std::snprintf(line, sizeof line,
                "Exception %X at %X, Sp %x, Pc %X, Lr %X, Psr %X. Last message %lX [%s][%s] %X %lX %lX", 0u, 0u, 0u,
                0u, 0u, 0u, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(last->window)),
                plat::text::Utf16ToUtf8(windowText).c_str(), second.c_str(), last->message,
                static_cast<unsigned long>(last->wParam), static_cast<unsigned long>(last->lParam));
  return plat::text::Utf8ToUtf16(line);
}

int ShowCrashReport(const LastMessage* last, const char* exceptionType, const char* what) {
  const std::u16string report = FormatCrashReport(last, exceptionType, what);
  plat::debug::OutputDebugString(report + u"\n");
  plat::controls::MessageBox(nullptr, report.c_str(), u"Exception", plat::controls::MB_SETFOREGROUND);
  return 1;
}

void InstallCrashReport(bool on) {
  // The core's guards pass only the type and the text, so the report shows an empty last message.
  SetCrashReportHandler(on ? [](const char* type, const char* what) { ShowCrashReport(nullptr, type, what); }
                           : CrashReportHandler{nullptr});
}

int RunPlayer(const PlayerStart& start) {
  AppGlobals& app = App();
  app.instance = start.instance;
  app.commandLine = start.commandLine;
  SetProgramCommandLine(app.commandLine);

  // Cleared so that an error left over from earlier calls is not taken for ERROR_ALREADY_EXISTS.
  plat::SetLastError(0);
  NamedEvent instance = NamedEvent::Create(kEventInstance, true, true);
  bool recheck = true;
  if (instance.valid() && instance.error() == plat::ERROR_ALREADY_EXISTS) {
    switch (WaitForOtherInstance(instance, start)) {
      case Waited::Expired: return Fail("another player did not finish starting or stopping within 60 s");
      case Waited::FirstNoRecheck: recheck = false; break;
      case Waited::HandOver:
      case Waited::First: break;
    }
  }
  if (recheck) {
    if (const ui::HWND window = ui::FindWindow(kMainWindowClass, nullptr)) return HandOver(window, app.commandLine);
  }
  // A wake-up is only of use to a player that already runs. With none found, the process ends
  // before any settings or tables are loaded.
  if (app.commandLine.size() > 4 && plat::text::EqualsNoCase(app.commandLine, u"/WAKEUP")) return 0;

  app.lastPlayTime = plat::time::GetSystemTime();
  app.lastPlayTick = plat::time::GetTickCount();
  InstallHardwareButtonTable();
  InstallDeviceLink();
  LoadButtonTable();
  // A skin file becomes the saved skin and is not opened as media. Both copies of the command line
  // are cleared, so the hand-over below would send an empty one.
  if (!app.commandLine.empty() && GetSkinFileKind(app.commandLine) != 0) {
    GetSettings().SaveSkinPath(app.commandLine, true);
    app.commandLine.clear();
    SetProgramCommandLine(app.commandLine);
  }
  // Looks once more, because another player's window may have appeared during the set-up above.
  if (recheck) {
    if (const ui::HWND window = ui::FindWindow(kMainWindowClass, nullptr)) return HandOver(window, app.commandLine);
  }
  NamedEvent phoneHandler = NamedEvent::Create(u"OrvantoPhoneHandler1", true, false);
  const int32_t buttonFlags = GetSettings().buttonFlags;
  app.quickReleaseKeys = (buttonFlags & 1) != 0;
  SignalNamedEvent(kEventInstanceStarted);
  InitDisplayScale();

  if (start.beforeWindow) start.beforeWindow();
  // Set before the window exists, since the window's destroy step resets the event through it.
  g_instance = &instance;
  if (!RegisterMainWindowClass(start.instance)) {
    g_instance = nullptr;
    return Fail("the main window's class could not be registered");
  }
  InstallSkinFileTypes();
  // Installed before the window is made, so that errors during its creation are reported too.
  InstallCrashReport(true);
  if (!CreateMainWindow(start.instance, ui::SW_SHOW)) {
    InstallCrashReport(false);
    g_instance = nullptr;
    return Fail("the main window could not be made");
  }
  auto stop = plat::sync::CreateEvent(false, false);
  std::unique_ptr<MessageQueueThread> queueThread = StartMessageQueueThread(stop);

  int exitCode = 0;
  RunMessageLoop(app.mainWindow, &exitCode);

  // From here the order matters: the queue thread is stopped before the named events are closed,
  // the stopping signal goes out while its event is still open, and g_instance is cleared before
  // the event it points to is closed.
  ClosePowerDriver();
  FreeButtonTable();
  stop->Set();
  // Stop wakes the thread's wait, so it is always joined.
  if (queueThread) queueThread->Stop();
  phoneHandler.Close();
  SignalNamedEvent(kEventInstanceStopping);
  CloseAllNamedEvents();
  InstallCrashReport(false);
  g_instance = nullptr;
  instance.Close();
  return exitCode;
}

}  // namespace orv
