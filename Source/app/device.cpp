// The screen modes, the first start's setup, the activity watcher and the display tick thread.
#include "app/device.h"

#include <algorithm>
#include <array>
#include <memory>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_actions.h"
#include "core/player_core.h"
#include "foundation/associations.h"
#include "foundation/menu_bar.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/state.h"
#include "platform/shell/shell.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace sync = plat::sync;

namespace {

Settings& S() { return GetSettings(); }

// Player events of the skin: does it want the menu bar (19), the task bar above it (12).
constexpr uint32_t kEventWantsMenuBar = 19;
constexpr uint32_t kEventTaskBar = 12;
constexpr uint32_t kMenuBarResource = 168;

// Without a core the answer is 1, which the callers read as yes: menu bar and task bar are then
// wanted.
intptr_t AskSkin(uint32_t event) {
  PlayerCore* core = PeekPlayerCore();
  return core ? core->SendPlayerEvent(event, 0) : 1;
}

// A negative `bottom` keeps the lower edge, so the height changes with the top: a window from 0 to
// 320 moved to 26 becomes 294 high. When the top already fits, `bottom` is ignored, but the window
// is repainted all the same.
void MoveTop(ui::HWND window, int top, int bottom) {
  ui::RECT rect;
  ui::GetWindowRect(window, &rect);
  if (rect.top != top) {
    if (bottom < 0) bottom = rect.bottom;
    ui::SetWindowPos(window, nullptr, rect.left, top, rect.right - rect.left, bottom - top,
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  }
  ui::InvalidateRect(window, nullptr, true);
}

// Brings the menu bar in line with the skin's wish, then applies the task bar mode again, since
// both share the screen's edges. The modes it passes on lack bit 0x1, so SetMainWindowMode does
// not come back here.
void FollowMenuBar(ui::HWND window) {
  AppGlobals& app = App();
  const bool smartphone = plat::device::IsSmartphone();
  if (!app.menuBar) {
    if (smartphone || AskSkin(kEventWantsMenuBar) != 0) {
      SHMENUBARINFO bar;
      bar.hwndParent = window;
      bar.dwFlags = MBF_EQUAL_BUTTONS;
      bar.nToolBarId = kMenuBarResource;
      // Kept only on success; after a failure the handle stays null and the next call tries again.
      if (CreateDialogMenuBar(&bar)) app.menuBar = bar.hwndMB;
    }
  } else if (!smartphone && AskSkin(kEventWantsMenuBar) == 0) {
    ui::DestroyWindow(app.menuBar);
    app.menuBar = nullptr;
  }
  // 0x20 with 0x80 clears the minimised flag without showing the window or taking the foreground.
  if (app.minimized) SetMainWindowMode(0xA0);
  // The setting is 1 while the task bar is hidden, hence mode 4 for it and 2 otherwise.
  SetMainWindowMode(S().taskbar ? 4 : 2);
}

void ShowTaskBar(ui::HWND window, uint32_t mode) {
  AppGlobals& app = App();
  namespace shell = plat::shell;
  shell::SHFullScreen(window, shell::SHFS_SHOWTASKBAR);
  if (app.menuBar) {
    // SW_SHOWNA shows the bar without taking the activation from the player.
    if (!ui::IsWindowVisible(app.menuBar)) ui::ShowWindow(app.menuBar, ui::SW_SHOWNA);
    shell::SHFullScreen(window, shell::SHFS_SHOWSIPBUTTON);
  } else {
    shell::SHFullScreen(window, shell::SHFS_HIDESIPBUTTON);
  }
  int top = 0;
  // If the skin declines, the offset stays 0 and the window lies under the task bar's strip.
  if (AskSkin(kEventTaskBar) != 0) {
    if (plat::device::IsSmartphone()) {
      ui::RECT work;
      ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0);
      top = work.top;
    } else {
      top = plat::device::TaskBarHeight();
    }
  }
  app.topOffset = top;
  MoveTop(window, top, -1);
  // With 0x80 the change is temporary: the stored setting keeps the user's state, which
  // FollowMenuBar reads later.
  if (!(mode & 0x80)) S().taskbar = 0;
}

void HideTaskBar(ui::HWND window, uint32_t mode) {
  AppGlobals& app = App();
  namespace shell = plat::shell;
  // Hides the input panel's button as well; with a menu bar it is brought back below, unless 0x100
  // hides the bar too.
  shell::SHFullScreen(window, shell::SHFS_HIDETASKBAR | shell::SHFS_HIDESIPBUTTON);
  if (app.menuBar) {
    if (!(mode & 0x100)) {
      ui::ShowWindow(app.menuBar, ui::SW_SHOWNA);
      shell::SHFullScreen(window, shell::SHFS_SHOWSIPBUTTON);
    } else {
      ui::ShowWindow(app.menuBar, ui::SW_HIDE);
    }
  }
  // The skin gets the event, but its answer is not used: the offset is 0 either way.
  AskSkin(kEventTaskBar);
  app.topOffset = 0;
  // A smartphone's window is stretched to the full screen height; elsewhere the lower edge stays
  // and the window grows upwards.
  MoveTop(window, 0, plat::device::IsSmartphone() ? plat::device::GetSystemMetrics(plat::device::SM_CYSCREEN) : -1);
  if (!(mode & 0x80)) S().taskbar = 1;
}

// The desktop restored the minimised SDL window: the player comes back as from its tray icon.
void OnPresenterRestored() {
  if (ui::HWND window = App().mainWindow) ui::PostMessage(window, WMU_TRAY_NOTIFY, 1, ui::WM_LBUTTONDBLCLK);
}

}  // namespace

// 0 and 0x40 are compared as whole values; the rest are bits that may be combined and are worked
// through in the order below, so 0x4 wins over 0x2 when both are set.
void SetMainWindowMode(uint32_t mode) {
  AppGlobals& app = App();
  if (mode == 0) return InstallBubble();
  if (mode == 0x40) return RemoveBubble();
  // Set before the window test, so the wish is kept even while there is no main window.
  if ((mode & 0x1000) || (mode & 0x82) == 0x82) app.restoreForeground = true;
  const ui::HWND window = app.mainWindow;
  if (!window) return;
  if (mode & 0x1) FollowMenuBar(window);
  if (mode & 0x2) ShowTaskBar(window, mode);
  if (mode & 0x4) HideTaskBar(window, mode);
  if (mode & 0x10) {
    app.minimized = true;
    ui::ShowWindow(window, ui::SW_MINIMIZE);
    // The handler is in place before the minimising, so that a quick restore is not missed.
    ui::SetPresenterRestoredHandler(&OnPresenterRestored);
    ui::MinimizePresenter();
  }
  if (mode & 0x20) {
    app.minimized = false;
    if (!(mode & 0x80)) {
      ui::ShowWindow(window, ui::SW_SHOW);
      ui::SetForegroundWindow(window);
      ui::RestorePresenter();
    }
  }
}

namespace {

// The button actions reach the device integration through here.
class ProgramDeviceLink final : public ButtonDeviceLink {
 public:
  // The orv:: prefix is needed: inside the class the bare name would find the method itself and
  // recurse without end.
  int NotifyUserActivity(uint32_t flag) override { return orv::NotifyUserActivity(flag); }
  void PollDisplayState() override { orv::PollDisplayState(); }
  bool IsDisplayOff() override { return orv::IsDisplayOff(); }
  bool IsDisplayRestored() override { return orv::IsDisplayRestored(); }
  void DimDisplay(int off, int screen, int keys) override { orv::DimDisplay(off != 0, screen != 0, keys != 0); }
  void SetMainWindowMode(uint32_t mode) override { orv::SetMainWindowMode(mode); }
  void RestartSleepTimer() override { orv::RestartSleepTimer(); }
  // OnCallBegin leaves the baseline at 0 when it paused playback that is to resume; -1 means no
  // such call.
  bool IsCallWatched() override { return App().callLogBaseline != -1; }
  void RecordPlayCommand() override {
    // Both clocks are noted because OnPowerResumed measures the gap by each and pauses if either
    // shows 15 seconds.
    App().lastPlayTime = plat::time::GetSystemTime();
    App().lastPlayTick = plat::time::GetTickCount();
  }
};

}  // namespace

void InstallDeviceLink() {
  // Static, because the button code is given a pointer that must outlive this call.
  static ProgramDeviceLink link;
  SetButtonDeviceLink(&link);
}

void FinishFirstRunSetup() {
  RegisterMimeTypes();
  // The MIME types are registered on each call, the associations only until the setting notes that
  // they were applied.
  if (S().setAssociations == 0) {
    S().ApplyDecoderAssociations();
    S().setAssociations = 1;
  }
}

void ResetShellIdleTimer() {}

// ---- Activity watcher -----------------------------------------------------------------------------

namespace {

// Shared by the thread and EnableActivityWatcher. `stop` is atomic as one side writes it while the
// other reads; `wake` is a second handle to the event the thread waits on.
struct ActivityWatcher {
  std::unique_ptr<sync::Thread> thread;
  std::atomic<bool> stop{false};
  plat::ipc::NamedEvent wake;  // the activity event, set once more to end the wait
};
ActivityWatcher g_watcher;

// The stop token goes unused: the thread sleeps on a named event without a timeout, so it is ended
// by the flag and a set of that event.
uint32_t WatchActivity(sync::StopToken) {
  char16_t name[100] = {};
  if (plat::registry::RegistryGetString(plat::registry::HKEY_LOCAL_MACHINE, u"System\\GWE", u"ActivityEvent", name,
                                        100) != plat::registry::S_OK)
    return 0;
  plat::ipc::NamedEvent activity = plat::ipc::NamedEvent::Open(name);
  if (!activity.valid()) return 0;
  while (!g_watcher.stop) {
    if (activity.Wait(plat::ipc::INFINITE) != plat::ipc::WAIT_OBJECT_0) break;
    // Tested again after the wait, or the set that ends the thread would count as user activity.
    if (g_watcher.stop) break;
    NotifyUserActivity(1);
  }
  return 0;
}

}  // namespace

void EnableActivityWatcher(ui::HWND, bool on) {
  if (on) {
    if (g_watcher.thread) return;
    // Comes before the name is read, here and again in the thread.
    ui::PublishActivityEvent();
    char16_t name[100] = {};
    if (plat::registry::RegistryGetString(plat::registry::HKEY_LOCAL_MACHINE, u"System\\GWE", u"ActivityEvent", name,
                                          100) == plat::registry::S_OK)
      g_watcher.wake = plat::ipc::NamedEvent::Open(name);
    // Cleared before the start; left over from an earlier switch-off, it would end the new thread
    // at once.
    g_watcher.stop = false;
    g_watcher.thread = std::make_unique<sync::Thread>();
    g_watcher.thread->Start(WatchActivity);
    return;
  }
  if (!g_watcher.thread) return;
  // The flag must be up before the event is set, so that the woken thread sees it. The join comes
  // before the reset and the close, while the thread may still use the shared state.
  g_watcher.stop = true;
  if (g_watcher.wake.valid()) g_watcher.wake.Set();
  g_watcher.thread->Join();
  g_watcher.thread.reset();
  g_watcher.wake.Close();
}

// ---- Display tick thread --------------------------------------------------------------------------

namespace {

std::unique_ptr<sync::Thread> g_tick;

// Fills up the interval after quick work and rests half of it after slow work, so that heavy
// drawing leaves time for others. With an interval of 100, work of 20 gives 80 less 5, so 75; work
// of 70 reaches the two-thirds limit of 66 and gives 50. The result is at least 5.
uint32_t TickWait(uint32_t workMs, uint32_t intervalMs, bool paused) {
  if (paused) return 60000;
  uint32_t wait;
  if (workMs < intervalMs * 2 / 3) {
    wait = intervalMs - workMs;
    if (wait > 10) wait -= 5;
  } else {
    wait = intervalMs / 2;
  }
  return std::max<uint32_t>(wait, 5);
}

uint32_t DisplayTick(sync::StopToken token) {
  AppGlobals& app = App();
  sync::SetThreadPriority(sync::GetCurrentThreadId(), sync::THREAD_PRIORITY_BELOW_NORMAL);
  app.repaintFlag = 1;
  // The thread holds its own reference, so the event lives as long as it may be waited on.
  const std::shared_ptr<sync::Event> repaint = app.repaintEvent;
  while (!token.StopRequested() && app.tickState.load() != 0) {
    const uint32_t start = plat::time::GetTickCount();
    // Read and cleared in one step: a repaint asked for during the drawing stays set for the next
    // round.
    const int32_t flag = app.repaintFlag.exchange(0);
    if (PlayerCore* core = PeekPlayerCore()) core->RenderVis(flag);
    const uint32_t wait =
        TickWait(plat::time::GetTickCount() - start, app.tickIntervalMs.load(), (app.tickState.load() & 2) != 0);
    ++app.tickRounds;
    // A stop or a repaint ends the wait early, even the minute-long one of a paused tick. Without
    // a repaint event only the first object is passed.
    std::array<sync::Waitable*, 2> objects{&token.StopEvent(), repaint.get()};
    sync::WaitForMultipleObjects(std::span<sync::Waitable* const>(objects.data(), repaint ? 2 : 1), wait);
  }
  return 0;
}

}  // namespace

void RestartDisplayTick(bool stop) {
  // One tick thread at a time: the old one is stopped and joined before the next starts, so none can
  // render through a core that is going away.
  if (g_tick) {
    g_tick->RequestStop();
    g_tick->Join();
    g_tick.reset();
  }
  // A tick state of 0 means no ticking, so then this call just ends the old thread.
  if (stop || App().tickState.load() == 0) return;
  g_tick = std::make_unique<sync::Thread>();
  // Dropped if the start fails, so that a set `g_tick` stands for a thread that can be joined.
  if (!g_tick->Start(DisplayTick)) g_tick.reset();
}

}  // namespace orv
