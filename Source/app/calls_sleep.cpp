// Phone calls, the sleep timer and power resume: playback paused while the phone rings or a call is
// connected and resumed after it, faded out and stopped after a time without input, paused when the
// computer wakes from sleep. Also the registration for the phone's events.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/device.h"
#include "core/player_core.h"
#include "foundation/event_names.h"
#include "foundation/named_events.h"
#include "foundation/settings.h"
#include "platform/debug/debug.h"
#include "platform/device/device.h"
#include "platform/folders/folders.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/state.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace reg = plat::registry;

namespace {

// The re-post mark: only a message carrying it does the work, after everything queued before it.
constexpr ui::WPARAM kRequeued = 35;
constexpr uint32_t kCallBits = 0x20030000;
constexpr uint32_t kRinging = 0x20000;
constexpr uint32_t kCallOnHold = 0x1000;
constexpr uint32_t kPhoneWatchMask = 0x20031000;
constexpr uint32_t kResumeGraceMs = 15000;

constexpr char16_t kPhoneStateKey[] = u"System\\State\\Phone";
constexpr char16_t kCallConnectKey[] = u"SOFTWARE\\Microsoft\\Shell\\Event\\CallConnect\\Orvanto";
constexpr char16_t kIncomingCallKey[] = u"SOFTWARE\\Microsoft\\Shell\\Event\\IncomingCall\\Orvanto";
constexpr char16_t kPowerOnKey[] = u"SOFTWARE\\Microsoft\\Shell\\Events\\PowerOn\\Orvanto";
constexpr char16_t kCompanionName[] = u"orvantowakeup.exe";

reg::HREGNOTIFY g_phoneWatch{};

Settings& S() { return GetSettings(); }

// Moves the volume from `from` to `to` over about a second in steps of about 100 ms. The step count also
// bounds the loop, so a clock that stands still cannot hold the window.
void Fade(PlayerCore* core, int32_t from, int32_t to) {
  const uint32_t start = plat::time::GetTickCount();
  for (uint32_t step = 1;; ++step) {
    const uint32_t elapsed = std::max(plat::time::GetTickCount() - start, step * 100 - 100);
    if (elapsed >= 1000) break;
    core->SetVolume(from + (to - from) * static_cast<int32_t>(elapsed) / 1000);
    plat::sync::Sleep(100);
  }
  core->SetVolume(to);
}

bool Requeue(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (wParam == kRequeued) return false;
  ui::PostMessage(window, message, kRequeued, lParam);
  return true;
}

// Another process that handles the phone silences ours while it holds this event signalled.
bool PhoneHandledElsewhere() {
  // Kept open: the start-up holds it too, so this finds the one the other process sets.
  static plat::ipc::NamedEvent* handler =
      new plat::ipc::NamedEvent(plat::ipc::NamedEvent::Create(u"OrvantoPhoneHandler1", true, false));
  return handler->valid() && handler->Wait(0) == plat::ipc::WAIT_OBJECT_0;
}

bool NewerShell() { return plat::device::OsVersionMajor() >= 4 || plat::device::IsSmartphone(); }

void WriteShellEventKeys() {
  const bool os4 = plat::device::OsVersionMajor() == 4;
  reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, kCallConnectKey, u"class", kMainWindowClass);
  reg::RegistrySetDWORD(reg::HKEY_LOCAL_MACHINE, kCallConnectKey, u"ConnectMsg", WMU_CALL_BEGIN);
  if (os4) reg::RegistrySetDWORD(reg::HKEY_LOCAL_MACHINE, kCallConnectKey, u"DisconnectMsg", WMU_CALL_END);
  reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, kIncomingCallKey, u"class", kMainWindowClass);
  reg::RegistrySetDWORD(reg::HKEY_LOCAL_MACHINE, kIncomingCallKey, u"IncomingBegMsg", WMU_CALL_BEGIN);
  if (os4) reg::RegistrySetDWORD(reg::HKEY_LOCAL_MACHINE, kIncomingCallKey, u"IncomingEndMsg", WMU_CALL_END);
}

}  // namespace

std::u16string GetWakeupCompanionPath() {
  std::u16string folder = plat::folders::TempFolder();
  if (folder.empty()) return {};
  if (folder.back() != u'/') folder += u'/';
  return folder + kCompanionName;
}

bool DeleteWakeupCompanion(const std::u16string& path) {
  // Only a regular file of that name, never what a link points at.
  const std::string native = plat::text::Utf16ToUtf8(path);
  struct stat info{};
  if (native.empty() || ::lstat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::unlink(native.c_str()) == 0;
}

void RegisterDeviceEvents(int mode, ui::HWND window, uint32_t argument) {
  const int os = plat::device::OsVersionMajor();
  AppGlobals& app = App();
  if (mode == 1) {
    if (NewerShell() && os < 5) {
      reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, kPowerOnKey);
      WriteShellEventKeys();
    }
    if (os >= 5) {
      for (const char16_t* key : {kCallConnectKey, kIncomingCallKey, kPowerOnKey})
        reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, key);
      if (g_phoneWatch == reg::HREGNOTIFY{}) {
        const reg::NotifyCondition condition{kPhoneWatchMask};
        reg::RegistryNotifyWindow(reg::HKEY_LOCAL_MACHINE, kPhoneStateKey, u"Status", window, WMU_PHONE_STATUS, 0,
                                  &condition, &g_phoneWatch);
      }
      reg::DWORD status = 0;
      if (reg::RegistryGetDWORD(reg::HKEY_LOCAL_MACHINE, kPhoneStateKey, u"Status", &status) == reg::S_OK) {
        app.phoneStatus = status;
        app.pendingPhoneStatus = 0;
      }
    }
    if (NewerShell()) {
      if (ui::HWND taskBar = ui::FindWindow(u"HHTaskBar", nullptr)) ui::SendMessage(taskBar, ui::WM_SETTINGCHANGE, 0, 0);
    }
    // Older devices: the platform keeps no user notifications, so there are none of ours to clear.
    return;
  }
  if (mode == 0) {
    if (os >= 5 && g_phoneWatch != reg::HREGNOTIFY{}) {
      reg::RegistryCloseNotification(g_phoneWatch);
      g_phoneWatch = {};
    }
    const std::u16string companion = GetWakeupCompanionPath();
    if (!companion.empty() && (os < 4 || S().notificationsCleared < 2)) {
      DeleteWakeupCompanion(companion);
      ++S().notificationsCleared;
    }
    return;
  }
  if (mode == 2 && !NewerShell()) {
    (void)argument;
    RegisterDeviceEvents(0, window, 0);
    RegisterDeviceEvents(1, window, 0);
  }
}

void RestartSleepTimer() {
  AppGlobals& app = App();
  const ui::HWND window = app.mainWindow;
  if (!window) return;
  ui::KillTimer(window, TIMER_SLEEP);
  // A touch during the fade must not leave the faded volume behind.
  if (app.sleepSavedVolume != -1) {
    if (PlayerCore* core = PeekPlayerCore()) core->SetVolume(app.sleepSavedVolume);
  }
  app.sleepSavedVolume = -1;
  if (PeekSettings() && S().enableSleep)
    ui::SetTimer(window, TIMER_SLEEP, static_cast<uint32_t>(std::max(S().sleepTimeout, 0)) * 1000, nullptr);
}

void OnSleepTimer(ui::HWND window) {
  AppGlobals& app = App();
  PlayerCore* core = PeekPlayerCore();
  if (core && core->IsPlaying()) {
    if (app.sleepSavedVolume == -1) app.sleepSavedVolume = core->GetVolume();
    if (core->GetVolume() == 0) {
      core->Stop(0);
      ui::SetTimer(window, TIMER_SLEEP, 5000, nullptr);
      app.stoppedBySleep = true;
      if (S().preSleepWakeup) NotifyUserActivity(0);
    } else {
      core->ChangeVolume(-10);
      ui::SetTimer(window, TIMER_SLEEP, 1000, nullptr);
    }
    return;
  }
  ui::KillTimer(window, TIMER_SLEEP);
  if (app.sleepSavedVolume != -1 && core) core->SetVolume(app.sleepSavedVolume);
  app.sleepSavedVolume = -1;
  if (plat::device::IsSmartphone() || !app.stoppedBySleep) return;
  // The device's power key: here it darkens the player's screen, never suspends the computer.
  DimDisplay(true, true, true);
  app.stoppedBySleep = false;
}

void OnCallBegin(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (Requeue(window, WMU_CALL_BEGIN, wParam, lParam)) return;
  if (!S().autoPauseDuringCall) return;
  AppGlobals& app = App();
  NotifyUserActivity(0);
  PlayerCore* core = PeekPlayerCore();
  if (core && core->IsPlaying() && !core->IsPaused()) {
    ui::KillTimer(window, TIMER_RESUME_AFTER_CALL);
    const int32_t volume = core->GetVolume();
    const bool fade = S().autoFadeDuringCall != 0;
    if (fade) Fade(core, volume, 0);
    core->TogglePause();
    if (fade) core->SetVolume(volume);
    app.callLogBaseline = -1;
    // The phone's call log is not on this platform: below OS 4 the end of a call is not watched.
    if (S().autoUnpauseAfterCall && plat::device::OsVersionMajor() >= 4) app.callLogBaseline = 0;
  }
  SignalNamedEvent(kEventCallConnected);
}

void OnCallEnd(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (Requeue(window, WMU_CALL_END, wParam, lParam)) return;
  AppGlobals& app = App();
  if (app.callLogBaseline != -1) {
    app.callLogBaseline = -1;
    if (S().autoUnpauseAfterCall) ui::SetTimer(window, TIMER_RESUME_AFTER_CALL, 2000, nullptr);
  }
  SignalNamedEvent(kEventCallEnded);
}

void OnCallLogTimer(ui::HWND window) {
  // Without the call log there is no entry to wait for.
  ui::KillTimer(window, TIMER_CALL_LOG);
}

void OnResumeAfterCallTimer(ui::HWND window) {
  ui::KillTimer(window, TIMER_RESUME_AFTER_CALL);
  PlayerCore* core = PeekPlayerCore();
  if (!S().autoUnpauseAfterCall || !core || !core->IsPlaying() || !core->IsPaused()) return;
  const int32_t volume = core->GetVolume();
  core->SetVolume(0);
  core->TogglePause();
  Fade(core, 0, volume);
}

void OnPhoneStatus(ui::HWND window, uint32_t status) {
  if (PhoneHandledElsewhere()) return;
  AppGlobals& app = App();
  const uint32_t stored = app.phoneStatus;
  if ((status & kRinging) && !(stored & kRinging) && (status & kCallOnHold) && !(stored & kCallOnHold)) {
    app.phoneStatus = status;
    app.pendingPhoneStatus = 1;
    return;
  }
  if (!(status & kRinging) && (stored & kRinging) && (status & kCallOnHold) && (stored & kCallOnHold)) {
    const uint32_t pending = app.pendingPhoneStatus;
    if (pending) {
      app.pendingPhoneStatus = 0;
      app.phoneStatus = status;
      return;
    }
  }
  app.phoneStatus = status;
  ui::SendMessage(window, (status & kCallBits) ? WMU_CALL_BEGIN : WMU_CALL_END, kRequeued, 0);
}

void OnPowerResumed(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (Requeue(window, WMU_POWER_RESUMED, wParam, lParam)) return;
  AppGlobals& app = App();
  PlayerCore* core = PeekPlayerCore();
  if (S().stopAtSuspend && core && core->IsPlaying() && !core->IsPaused()) {
    const bool byTick = plat::time::GetTickCount() - app.lastPlayTick >= kResumeGraceMs;
    plat::time::FileTime then = 0;
    plat::time::SystemTimeToFileTime(app.lastPlayTime, &then);
    const plat::time::FileTime now = plat::time::GetSystemTimeAsFileTime();
    const bool byClock = now > then && (now - then) / plat::time::kFileTimeTicksPerMs >= kResumeGraceMs;
    if (byTick || byClock) core->TogglePause();
  }
  RegisterDeviceEvents(2, window, static_cast<uint32_t>(lParam));
}

}  // namespace orv
