/*
 * Runs the player's main window: builds the core when the window is created, routes messages to
 * the core, the skin and the device functions, and takes it all down on close. MainWndProc is the
 * hub, and its handlers share their state through AppGlobals. CreateMainWindow triggers OnCreate,
 * whose posted WMU_STARTUP later starts the timers. Closing has two steps: OnClose stops playback
 * and the tick thread, then OnDestroy shuts the core down before the objects it was built over are
 * freed. During a skin change skinReload makes OnPaint draw plain black.
 */
#include "app/main_window.h"

#include <memory>
#include <utility>

#include "app/address_open.h"
#include "app/app_entry.h"
#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/button_keys.h"
#include "app/command_line.h"
#include "app/copy_data.h"
#include "app/device.h"
#include "app/playlist_screen/playlist_files.h"
#include "app/playlist_screen/playlist_view.h"
#include "app/program_link.h"
#include "core/output/output_writers.h"
#include "core/player_core.h"
#include "decoders/dshow/dshow_decoder.h"
#include "foundation/event_names.h"
#include "foundation/named_events.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/power/power.h"
#include "platform/shell/shell.h"
#include "platform/sync/thread.h"
#include "platform/text/bstr.h"
#include "platform/text/utf.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/system.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "skin/core_image_loader.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_view.h"

namespace orv {

// The program's icons and tray menu texts (app_resources.rc).
void RegisterAppResources();

namespace ui = plat::ui;
namespace gdi = plat::gdi;

namespace {

// Player events the window passes on to the core's view.
constexpr uint32_t kEventInvalidateElement = 8;
constexpr uint32_t kEventPaint = 9;
// Sent with 1 to hold the core's painting, during a skin swap or a full-screen vis, and with 0 to
// let it go on; each 1 needs its 0 or the skin stays unpainted.
constexpr uint32_t kEventSuspendPainting = 25;
constexpr uint32_t kEventStartupText = 26;
constexpr uint32_t kEventButtonLock = 28;

constexpr char kProgramModule[] = "orvanto";
constexpr ui::UINT kClassStyle = 0x3;  // CS_HREDRAW | CS_VREDRAW
constexpr uint32_t kTrayIconId = 1;
constexpr uint32_t kIconSmall = 109;
constexpr uint32_t kIconLarge = 105;

// What the core is built over in this program; it outlives the core.
struct CoreParts {
  // The environment below refers to factory and link by raw pointer, so both must stay alive for
  // as long as the core can use it.
  std::unique_ptr<CoreFactory> factory = MakeProgramCoreFactory();
  SkinImageLoader images;
  // Empty until OnCreate, because the link is made from the window handle.
  std::unique_ptr<MainWindowLink> link;
  CoreEnvironment environment;
};
// Set in OnCreate and deleted in OnDestroy, after the core is gone and the global pointers into it
// have been cleared.
CoreParts* g_parts = nullptr;

Settings& S() { return GetSettings(); }

gdi::HICON LoadProgramIcon(uint32_t id, int width, int height) {
  return static_cast<gdi::HICON>(gdi::LoadImage(kProgramModule, id, gdi::IMAGE_ICON, width, height, 0));
}

// A null core counts as not playing, so callers may pass what PeekPlayerCore gives them unchecked.
bool IsPlayingUnpaused(PlayerCore* core) { return core && core->IsPlaying() && !core->IsPaused(); }

// Replaces the bitmap the skin is composed in, filled black. The skin is told to let go of the old
// bitmap before it is deleted; a zero or negative size, or a failed creation, leaves no buffer,
// and OnPaint then draws straight to the window.
void CreateBackBuffer(ui::HWND window, int width, int height) {
  AppGlobals& app = App();
  SetSkinOffscreenBitmap(nullptr);
  if (app.backBuffer) gdi::DeleteObject(app.backBuffer);
  app.backBuffer = nullptr;
  if (width <= 0 || height <= 0) return;
  gdi::HDC dc = ui::GetDC(window);
  // Made from the window's DC, not the memory DC: a new memory DC holds a one-bit bitmap, and a
  // bitmap compatible with it would be monochrome.
  app.backBuffer = gdi::CreateCompatibleBitmap(dc, width, height);
  if (app.backBuffer) {
    gdi::HDC memory = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(memory, app.backBuffer);
    const ui::RECT all{0, 0, width, height};
    gdi::FillRect(memory, &all, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
    // The buffer must be out of this DC before others use it, since a bitmap can be selected into
    // only one DC at a time.
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
  }
  ui::ReleaseDC(window, dc);
  SetSkinOffscreenBitmap(app.backBuffer);
}

void DeleteBackBuffer() {
  AppGlobals& app = App();
  SetSkinOffscreenBitmap(nullptr);
  if (app.backBuffer) gdi::DeleteObject(app.backBuffer);
  app.backBuffer = nullptr;
}

// Mouse messages on the icon come back as WMU_TRAY_NOTIFY with the mouse message in lParam, which
// OnTrayNotify reads.
void AddTrayIcon(ui::HWND window) {
  plat::shell::NOTIFYICONDATA data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  data.uFlags = plat::shell::NIF_MESSAGE | plat::shell::NIF_ICON;
  data.uCallbackMessage = WMU_TRAY_NOTIFY;
  data.hIcon = LoadProgramIcon(kIconSmall, 16, 16);
  plat::shell::Shell_NotifyIcon(plat::shell::NIM_ADD, &data);
}

// The window and id together name the icon, so both must match AddTrayIcon. OnClose calls this
// whether or not an icon was added.
void RemoveTrayIcon(ui::HWND window) {
  plat::shell::NOTIFYICONDATA data;
  data.hWnd = window;
  data.uID = kTrayIconId;
  plat::shell::Shell_NotifyIcon(plat::shell::NIM_DELETE, &data);
}

// Runs inside CreateWindowEx, so the core has been set up by the time CreateMainWindow gets its
// handle. The order matters: window handle and back buffer first, then the parts and the
// environment, then the core's start.
LRESULT OnCreate(ui::HWND window) {
  AppGlobals& app = App();
  app.shellActivateInfo[0] = 12;
  app.shellActivateInfo[1] = app.shellActivateInfo[2] = 0;
  ui::SetWindowLong(window, 0, 12);
  app.repaintEvent = plat::sync::CreateEvent(false, false);

  // The window is created with WS_BORDER and loses it here. The old outer rectangle is put back,
  // and the client area is measured only afterwards, so that the back buffer covers the borderless
  // window.
  if (ui::GetWindowLong(window, ui::GWL_STYLE) & ui::WS_BORDER) {
    ui::RECT rect;
    ui::GetWindowRect(window, &rect);
    ui::SetWindowLong(window, ui::GWL_STYLE, ui::GetWindowLong(window, ui::GWL_STYLE) & ~ui::LONG_PTR{ui::WS_BORDER});
    ui::SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     ui::SWP_NOZORDER);
  }
  ui::RECT client;
  ui::GetClientRect(window, &client);
  CreateBackBuffer(window, client.right, client.bottom);
  ui::ShowWindow(window, ui::SW_HIDE);
  app.menuBar = nullptr;
  // Needed before anything below runs: SetStatusTimer, for one, does nothing while mainWindow is
  // null.
  app.mainWindow = window;
  SetProgramHandles(app.instance, window);

  FinishFirstRunSetup();
  ui::SetWaitCursor(true);

  g_parts = new CoreParts;
  g_parts->link = MakeProgramWindowLink(window);
  g_parts->environment.factory = g_parts->factory.get();
  g_parts->environment.mainWindow = g_parts->link.get();
  g_parts->environment.startElsewhere = [window](const std::u16string& path, uint32_t startPaused) {
    return StartAddressElsewhere(window, path, startPaused);
  };
  g_parts->environment.expandElsewhere = [window](const std::u16string& url, int32_t index, uint32_t startPaused,
                                                  bool windowsMedia) {
    return FetchPlaylistElsewhere(window, url, index, startPaused, windowsMedia);
  };
  // The environment, the image loader and the profile report are all in place before the core is
  // first asked for and started.
  SetPlayerCoreEnvironment(&g_parts->environment);
  SetImageLoader(&g_parts->images);
  SetProfileReport([window](const char16_t* text) {
    plat::controls::MessageBox(window, text, u"Profile Output", plat::controls::MB_OK | plat::controls::MB_SETFOREGROUND);
  });
  StartBackgroundSaveReports(window, WMU_SAVE_FAILED);
  if (PlayerCore* core = GetPlayerCore()) core->Start();

  // Posted rather than called, so that OnStartup runs from the message loop, after creation has
  // returned.
  ui::PostMessage(window, WMU_STARTUP, 0, 0);
  SetMainWindowMode(0);
  EnableActivityWatcher(window, true);
  return 0;
}

// Second half of the start, with the timers OnClose later kills. The power timer repeats every 4
// seconds; the keep-awake timer is set only if disableSleep was on at this moment.
void OnStartup(ui::HWND window) {
  if (!plat::device::IsSmartphone() && S().showTodayIcon) AddTrayIcon(window);
  RegisterDeviceEvents(1, window, 0);
  SetStatusTimer(1);
  ui::SetTimer(window, TIMER_STARTUP_POWER, 4000, nullptr);
  if (S().disableSleep) ui::SetTimer(window, TIMER_KEEP_AWAKE, 9000, nullptr);
  ui::SetTimer(window, TIMER_IDLE_TICK, 60000, nullptr);
}

// A wParam of 0 is an ordinary close, which noCloseWhilePlaying turns into a mere save while
// something plays unpaused. Any other value, as Exit sends, closes regardless, and is also passed
// on to SaveState as true.
void OnClose(ui::HWND window, ui::WPARAM wParam) {
  PlayerCore* core = PeekPlayerCore();
  if (wParam == 0 && IsPlayingUnpaused(core) && S().noCloseWhilePlaying) {
    core->SaveState(false);
    S().Save();
    return;
  }
  // Open dialogs end first, as cancelled: the code that opened them goes on with the core and the windows
  // it knows, and the close comes back once the loop below them has it.
  if (ui::ModalLoopDepth() > 0) {
    ui::EndModalLoops();
    ui::PostMessage(window, ui::WM_CLOSE, wParam, 0);
    return;
  }
  // From here on the close is final. Sources of new work go first (tray, phone events, timers),
  // then playback, then the tick thread, and only then is the state saved and the window
  // destroyed.
  AppGlobals& app = App();
  RemoveTrayIcon(window);
  RegisterDeviceEvents(0, window, 0);
  SetStatusTimer(2);
  for (uintptr_t id : {TIMER_STARTUP_POWER, TIMER_KEEP_AWAKE, TIMER_IDLE_TICK, TIMER_WATCHDOG, TIMER_CALL_LOG,
                       TIMER_SLEEP, TIMER_RESUME_AFTER_CALL})
    ui::KillTimer(window, id);
  // Counts as activity, so a display the player had switched off comes back on before it leaves.
  NotifyUserActivity(0);
  app.active = false;
  if (core) core->Stop(1);
  app.tickState = 0;
  // Wakes a waiter on the event, so that it can see the cleared tickState.
  if (app.repaintEvent) app.repaintEvent->Set();
  // No tick thread may render through the core once it shuts down, and none starts again.
  ui::SetWindowLong(window, ui::GWL_USERDATA, MAIN_WINDOW_DESTROYING);
  RestartDisplayTick(true);
  SetMainWindowMode(0x40);
  ui::ShowWindow(window, ui::SW_HIDE);
  if (core) core->SaveState(wParam != 0);
  ui::DestroyWindow(window);
}

// Marks the window as going again because it can also be destroyed without passing through
// OnClose. The core is shut down while its environment, image loader and link still exist; the
// globals pointing at them are cleared next, and g_parts is deleted last.
void OnDestroy(ui::HWND window) {
  AppGlobals& app = App();
  ui::SetWindowLong(window, ui::GWL_USERDATA, MAIN_WINDOW_DESTROYING);
  DeleteBackBuffer();
  // Settings are touched only if they already exist, so that S() is not what brings them up during
  // the teardown.
  if (PeekSettings()) S().RegisterAllButtons(false);
  EnableActivityWatcher(window, false);
  CancelAddressWait();
  if (PlayerCore* core = PeekPlayerCore()) {
    core->Shutdown();
    DestroyPlayerCore();
  }
  // Titles posted but not yet taken carry copies only their taker frees; no core is left to post more.
  ui::MSG waiting;
  while (ui::PeekMessage(&waiting, window, WMU_TITLE_CHANGED, WMU_TITLE_CHANGED, ui::PM_REMOVE))
    plat::text::SysFreeString(reinterpret_cast<plat::text::Bstr>(waiting.lParam));
  SetPlayerCoreEnvironment(nullptr);
  SetImageLoader(nullptr);
  SetProfileReport(nullptr);
  StopBackgroundSaveReports();
  plat::power::StopDesktopPowerWatch();
  delete g_parts;
  g_parts = nullptr;
  if (PeekSettings()) S().Save();
  app.repaintEvent.reset();
  ui::PostQuitMessage(0);
  ResetInstanceEvent();
}

// Tells by window class whether this is the DirectShow video window; null or a failed name query
// gives false.
bool IsVideoWindow(ui::HWND window) {
  char16_t name[64] = {};
  return window && ui::GetClassName(window, name, 64) > 0 && std::u16string_view(name) == kDirectShowVideoClass;
}

// Handles both directions. On activation it takes back the buttons, volume, screen mode and any
// playback it had paused; on deactivation it gives up what the settings say. Without a core both
// ways end early.
void OnActivate(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  AppGlobals& app = App();
  plat::shell::SHACTIVATEINFO info;
  plat::shell::SHHandleWMActivate(window, wParam, lParam, &info, 0);
  PlayerCore* core = PeekPlayerCore();
  const auto other = reinterpret_cast<ui::HWND>(lParam);
  if (ui::LOWORD(wParam) != ui::WA_INACTIVE) {
    if (!core) return;
    SetStatusTimer(1);
    S().RegisterAllButtons(true);
    // Resumes only what the deactivation below paused: a pause the user made leaves
    // pausedOnDeactivation false and stays.
    if (app.pausedOnDeactivation && core->IsPlaying() && core->IsPaused()) core->TogglePause();
    app.active = true;
    app.pausedOnDeactivation = false;
    NotifyUserActivity(0);
    RestartSleepTimer();
    ShowSip(false);
    core->SetVolume(kVolumeFromDevice);
    core->SetPan(kVolumeFromDevice);
    SetMainWindowMode(1);
    // Walks the windows from the top of the z-order down to this one and brings forward the first
    // visible window it owns, such as an open dialog. If there is none, the flag is cleared, so
    // later activations skip the search.
    if (app.restoreForeground) {
      bool found = false;
      for (ui::HWND w = ui::GetWindow(window, ui::GW_HWNDFIRST); w && w != window; w = ui::GetWindow(w, ui::GW_HWNDNEXT)) {
        if (ui::IsWindowVisible(w) && ui::GetWindow(w, ui::GW_OWNER) == window) {
          ui::SetForegroundWindow(w);
          found = true;
          break;
        }
      }
      if (!found) app.restoreForeground = false;
    }
    core->NotifyActivation(true);
    return;
  }
  // Mode 0 stops the timer after one last update, so the display doesn't keep an old state;
  // unpaused playback keeps it ticking in the background.
  if (!core || !core->IsPlaying() || core->IsPaused()) SetStatusTimer(0);
  if (!core) return;
  // A video shown full screen takes the activation: the player is not in the background then, and its
  // buttons stay mapped across it. Dialogs and menus still get the keys themselves.
  if (!IsVideoWindow(other)) S().RegisterAllButtons(S().backgroundUnmap == 0);
  // One of the player's own windows coming forward doesn't count as going to the background, so
  // playback isn't paused for it.
  const bool ownedByUs = other && ui::GetWindow(other, ui::GW_OWNER) == window;
  if (!ownedByUs && S().pauseInBackground) {
    if (IsPlayingUnpaused(core)) {
      app.pausedOnDeactivation = true;
      core->TogglePause();
    } else {
      app.pausedOnDeactivation = false;
    }
  }
  app.active = false;
  NotifyUserActivity(0);
  ui::KillTimer(window, TIMER_SLEEP);
  // WS_CAPTION is made of two bits, so the whole value is compared: a window with just a border
  // doesn't pass. For an owned window with a caption the screen mode is left alone; otherwise
  // 0x82, that is 0x80 | 0x2, shows the task bar without storing the mode.
  if (!(ownedByUs && (ui::GetWindowLong(other, ui::GWL_STYLE) & ui::WS_CAPTION) == ui::WS_CAPTION))
    SetMainWindowMode(0x82);
  core->NotifyActivation(false);
}

// A non-zero wParam is a DC supplied by the sender: the picture goes straight into it, without
// BeginPaint, EndPaint or the repaint signal.
void OnPaint(ui::HWND window, ui::WPARAM wParam) {
  AppGlobals& app = App();
  ui::PAINTSTRUCT paint;
  gdi::HDC dc = wParam ? reinterpret_cast<gdi::HDC>(wParam) : ui::BeginPaint(window, &paint);
  ui::RECT client;
  ui::GetClientRect(window, &client);
  PlayerCore* core = PeekPlayerCore();
  // While a skin is being swapped its elements may not be drawn, so the area is just filled black.
  if (app.skinReload || !core) {
    gdi::FillRect(dc, &client, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
  } else if (app.backBuffer && !wParam) {
    gdi::HDC memory = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(memory, app.backBuffer);
    // The core draws into the buffer and the finished picture is copied in one go, which avoids
    // flicker.
    core->SendPlayerEvent(kEventPaint, reinterpret_cast<intptr_t>(memory));
    gdi::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, gdi::SRCCOPY);
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
  } else {
    core->SendPlayerEvent(kEventPaint, reinterpret_cast<intptr_t>(dc));
  }
  if (!wParam) {
    ui::EndPaint(window, &paint);
    // The flag is set before the event, so a thread woken by the event finds it already set.
    app.repaintFlag.exchange(1);
    if (app.repaintEvent) app.repaintEvent->Set();
  }
}

// Picks the skin that suits the new screen size and resizes the window to it. The loading itself
// is left to the posted WMU_SCREEN_CHANGED; only a changed path, compared without regard to case,
// blacks out the window meanwhile.
void OnSettingChange(ui::HWND window, ui::WPARAM wParam) {
  if (wParam != 0x3002) return;
  AppGlobals& app = App();
  std::u16string path = S().LoadSkinPath();
  const std::u16string before = path;
  const int width = plat::device::GetSystemMetrics(plat::device::SM_CXSCREEN);
  const int height = plat::device::GetSystemMetrics(plat::device::SM_CYSCREEN);
  SelectSkinForScreen(&path, width, height, false);
  PlayerCore* core = PeekPlayerCore();
  if (!plat::text::EqualsNoCase(path, before)) {
    app.skinReload = true;
    if (core) core->SendPlayerEvent(kEventSuspendPainting, 1);
    if (app.visActive && core) {
      // Remembers the vis across the skin change: 1 for a windowed one, 1 + 1 = 2 for full screen.
      // OnApplySkin uses the count to bring it back.
      app.visRestoreCount = 1 + (S().visFullscreen ? 1 : 0);
      core->CycleVisMode(true);
    }
  }
  ui::InvalidateRect(window, nullptr, true);
  ui::MoveWindow(window, 0, 0, width, height, false);
  S().SaveSkinPath(path, true);
  ui::PostMessage(window, WMU_SCREEN_CHANGED, 0, 0);
}

// Puts a loaded skin into use. Painting is suspended around the colour loading, and skinReload is
// cleared before the window is invalidated, or OnPaint would go on filling it black.
void OnApplySkin(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  AppGlobals& app = App();
  PlayerCore* core = PeekPlayerCore();
  app.skinReload = true;
  if (core) {
    core->SendPlayerEvent(kEventSuspendPainting, 1);
    core->LoadClassicSkinColors(wParam != 0);
    core->SendPlayerEvent(kEventSuspendPainting, 0);
  }
  app.skinReload = false;
  SignalNamedEvent(kEventSkinChanged);
  ui::SetWindowLong(window, ui::GWL_USERDATA, MAIN_WINDOW_RUNNING);
  SetMainWindowMode(1);
  ui::SetWaitCursor(false);
  ui::InvalidateRect(window, nullptr, true);
  // One step brings the vis back; with a count of 2 a second step follows, unless the first
  // already left visFullscreen on. The count is then cleared, so that the next skin doesn't repeat
  // it.
  if (app.visRestoreCount && core) {
    core->CycleVisMode(true);
    if (app.visRestoreCount > 1 && !S().visFullscreen) core->CycleVisMode(true);
  }
  app.visRestoreCount = 0;
  if (lParam) {
    if (core) core->SendPlayerEvent(kEventStartupText, lParam);
    // The start-up command line runs as a handed-over one would ("/ENQUEUE", "/VOLUME=", "/COMMAND").
    RunCommandLine(window, reinterpret_cast<const char16_t*>(lParam), true);
  }
}

// Owns the string in lParam and frees it at the end. If more titles wait, each newer one replaces
// and frees the one before, so a burst of titles updates the display once.
void OnTitleChanged(ui::HWND window, ui::LPARAM lParam) {
  if (!lParam) return;
  auto title = reinterpret_cast<plat::text::Bstr>(lParam);
  // Only the newest of the titles that wait counts.
  ui::MSG waiting;
  while (ui::PeekMessage(&waiting, window, WMU_TITLE_CHANGED, WMU_TITLE_CHANGED, ui::PM_REMOVE)) {
    if (!waiting.lParam) continue;
    plat::text::SysFreeString(title);
    title = reinterpret_cast<plat::text::Bstr>(waiting.lParam);
  }
  AppGlobals& app = App();
  const std::u16string_view text(title);
  std::u16string& shown = DisplayTitleBuffer();
  const std::u16string& path = CurrentPathBuffer();
  // A title too long for the buffer is replaced by the end of the current path, from its last
  // separator on: "\Music\a.mp3" gives "\a.mp3". A path without a separator gives an empty title.
  if (text.size() < kTitleBufferChars) {
    shown = std::u16string(text);
  } else {
    size_t cut = path.rfind(u'\\');
    if (cut == std::u16string::npos) cut = path.rfind(u'/');
    shown = cut == std::u16string::npos ? std::u16string() : path.substr(cut);
  }
  if (const size_t sign = shown.find(u'\u00AC'); sign != std::u16string::npos) shown[sign] = u'-';
  if (PlayerCore* core = PeekPlayerCore()) {
    const std::u16string playing = core->GetCurrentFile();
    // The stream-open event is raised only when the file differs from the last one seen, while the
    // title event is raised for each update.
    if (playing != app.lastStreamPath) {
      app.lastStreamPath = playing;
      SignalNamedEvent(kEventStreamOpen);
    }
  }
  SignalNamedEvent(kEventStreamTitle);
  // The count goes up only when the icon is enabled, and just the first such title sends the
  // bubble's show notification, through the same WM_NOTIFY path the shell would use.
  if (!plat::device::IsSmartphone() && S().showNotificationIcon && app.bubbleCount++ == 0) {
    plat::shell::NMSHN notify{};
    notify.hdr.hwndFrom = window;
    notify.hdr.idFrom = 1023;
    notify.hdr.code = plat::shell::SHNN_SHOW;
    ui::SendMessage(window, ui::WM_NOTIFY, 1023, reinterpret_cast<ui::LPARAM>(&notify));
  }
  SetButtonLock(IsButtonLocked());
  plat::text::SysFreeString(title);
}

// Bit 1 of tickState comes from wParam, bit 2 means paused. A negative lParam changes only the
// paused bit: state 1 with wParam 1 becomes 3, with wParam 0 it stays 1. Otherwise lParam is the
// tick interval in milliseconds, both bits are worked out afresh and the tick thread is restarted.
void OnPlayState(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  AppGlobals& app = App();
  if (lParam < 0) {
    app.tickState = (app.tickState & 1) | (wParam ? 2 : 0);
  } else {
    uint32_t state = wParam ? 1 : 0;
    app.tickIntervalMs = static_cast<uint32_t>(lParam);
    if (PlayerCore* core = PeekPlayerCore(); core && core->IsPlaying() && core->IsPaused()) state |= 2;
    app.tickState = state;
    // Once OnClose has marked the window, a late play state must not start a thread that nobody
    // would join.
    if (ui::GetWindowLong(window, ui::GWL_USERDATA) != MAIN_WINDOW_DESTROYING) RestartDisplayTick(false);
  }
  if (app.repaintEvent) app.repaintEvent->Set();
}

// Also serves WMU_REFRESH, whose wParam is a timer id. Hold timers of the buttons are taken out
// first, as their ids are not in the switch.
void OnTimer(ui::HWND window, uintptr_t id) {
  PlayerCore* core = PeekPlayerCore();
  AppGlobals& app = App();
  if (IsButtonHoldTimer(id)) {
    OnButtonHoldTimer(window, id);
    return;
  }
  switch (id) {
    case TIMER_STATUS:
      if (core) core->UpdateDisplay();
      // WMU_DISPLAY_RESTORED only sets the flag; the full repaint, child windows included, waits
      // for this tick, so several such messages cost one repaint.
      if (app.displayRestored) {
        app.displayRestored = false;
        ui::InvalidateRect(window, nullptr, false);
        ui::EnumChildWindows(
            window,
            [](ui::HWND child, ui::LPARAM) {
              ui::InvalidateRect(child, nullptr, true);
              return true;
            },
            0);
      }
      return;
    case TIMER_STARTUP_POWER: {
      PollDisplayState();
      // Read before the dimming below, which may switch the display off. The hold is renewed at
      // the end only if the display was on both before and after.
      const bool wasOff = IsDisplayOff();
      if (core && core->UpdateBacklightHold() == 0) DimDisplay(false, true, false);
      if (app.active) DimDisplay(false, false, true);
      if (!wasOff && !IsDisplayOff() && core) core->UpdateBacklightHold();
      return;
    }
    // A one-shot: it kills itself before posting. TIMER_EOS_REPEAT posts on each tick until
    // something else stops it.
    case TIMER_EOS_ONCE:
      ui::KillTimer(window, TIMER_EOS_ONCE);
      ui::PostMessage(window, WMU_END_OF_STREAM, kEosDecoderError, 0);
      return;
    case TIMER_EOS_REPEAT: ui::PostMessage(window, WMU_END_OF_STREAM, kEosDrainPoll, 0); return;
    case TIMER_LIST_SAVE:
      if (core) core->OnTimer(TIMER_LIST_SAVE);
      return;
    case TIMER_KEEP_AWAKE:
      if (!IsPlayingUnpaused(core)) return;
      // Older systems reset their idle timer only on input: a silent key-up of an unused key.
      if (plat::device::OsVersionMajor() < 4) ui::keybd_event(0x87, 0, ui::KEYEVENTF_KEYUP | ui::KEYEVENTF_SILENT, 0);
      plat::power::SystemIdleTimerReset();
      return;
    case TIMER_IDLE_TICK: return;
    case TIMER_SLEEP: OnSleepTimer(window); return;
    case TIMER_CALL_LOG: OnCallLogTimer(window); return;
    case TIMER_RESUME_AFTER_CALL: OnResumeAfterCallTimer(window); return;
    case TIMER_WATCHDOG: {
      uint32_t wait = 0;
      if (core && core->DoIdleWork(&wait))
        ui::SetTimer(window, TIMER_WATCHDOG, wait + 1, nullptr);
      else
        ui::KillTimer(window, TIMER_WATCHDOG);
      return;
    }
    default:
      // Timers in this range belong to the core. An unknown id outside it is killed, so that it
      // doesn't keep firing for nothing.
      if (id >= kFirstCoreTimer && id <= kLastCoreTimer) {
        if (core) core->OnTimer(static_cast<uint32_t>(id));
      } else {
        ui::KillTimer(window, id);
      }
      return;
  }
}

// Returns the chosen command for RunTrayCommand, or 0 when the menu can't be made or is closed
// without a choice. A command of 0 in the table stands for a separator, so no real item may use
// it.
int ShowTrayMenu(ui::HWND window) {
  namespace ctl = plat::controls;
  const ctl::HMENU menu = ctl::CreatePopupMenu();
  if (!menu) return 0;
  struct Item {
    uint32_t command;
    uint32_t string;
    const char16_t* fallback;
  };
  static constexpr Item kItems[] = {{6, 306, u"Restore"}, {0, 0, nullptr}, {1, 246, u"Play"}, {2, 247, u"Pause"},
                                    {3, 245, u"Stop"},    {0, 0, nullptr}, {4, 307, u"Back"}, {5, 308, u"Next"},
                                    {0, 0, nullptr},      {7, 288, u"Exit"}};
  for (const Item& item : kItems) {
    if (!item.command)
      ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
    else
      ctl::AppendMenu(menu, ctl::MF_STRING, item.command, ProgramString(item.string, item.fallback).c_str());
  }
  ui::RECT work;
  ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0);
  const int chosen = static_cast<int>(ctl::TrackPopupMenuEx(menu, 0x1A8, work.right, work.bottom, window, nullptr));
  ctl::DestroyMenu(menu);
  return chosen;
}

// A press or hotkey counts as activity, a release does not. The button mapping sees the key first;
// a full-screen vis is offered it as well, and its answer replaces the result only when above 0.
LRESULT OnKey(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != ui::WM_KEYUP) {
    NotifyUserActivity(1);
    if (S().unDimOnButtonPress) NotifyUserActivity(0);
    RestartSleepTimer();
  }
  LRESULT result = HandleButtonKeyMessage(window, message, wParam, lParam);
  if (App().fullScreenVis && PeekPlayerCore()) {
    if (const intptr_t answer = OfferKeyToVis(window, message, wParam, lParam); answer > 0) return answer;
  }
  // Without a visible menu bar the two soft keys must trigger its commands themselves. 0x19C93 has
  // 40083 in its low word and 0x19C96 has 40086, both with 1 in the high word, so OnCommand acts
  // at once instead of posting them again.
  if (message == ui::WM_KEYUP && (wParam == ui::VK_F1 || wParam == ui::VK_F2) &&
      !(App().menuBar && ui::IsWindowVisible(App().menuBar)))
    ui::PostMessage(window, ui::WM_COMMAND, wParam == ui::VK_F1 ? 0x19C93 : 0x19C96, 0);
  return result;
}

LRESULT OnMouse(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // The touch that wakes a switched-off display may be swallowed here, so that it doesn't also
  // press whatever lies under it.
  if (NotifyUserActivity(0) == 1) return 0;
  PlayerCore* core = PeekPlayerCore();
  if (!App().fullScreenVis) {
    if (message == ui::WM_LBUTTONDOWN) ui::SetFocus(window);
    if (core) core->ForwardSkinMessage(window, message, wParam, lParam);
  } else if (message == ui::WM_LBUTTONDOWN && core) {
    // A full-screen vis covers the skin, so a tap steps the vis mode on and no mouse message
    // reaches the skin.
    core->CycleVisMode(true);
  }
  RestartSleepTimer();
  return 0;
}

void OnCommand(ui::HWND window, ui::WPARAM wParam) {
  const uint32_t id = ui::LOWORD(wParam);
  const uint32_t code = ui::HIWORD(wParam);
  PlayerCore* core = PeekPlayerCore();
  switch (id) {
    case 1:
      // Sent with 0, so noCloseWhilePlaying can still keep the player open; command 10 posts 1 and
      // closes it in any case.
      if (code == 1) ui::SendMessage(window, ui::WM_CLOSE, 0, 0);
      return;
    case 10: ui::PostMessage(window, ui::WM_CLOSE, 1, 0); return;
    case 2399: SetButtonLock(false); return;
    case 40083:
      if (code == 0)
        ui::PostMessage(window, ui::WM_COMMAND, (ui::WPARAM{1} << 16) | id, 0);
      else if (core)
        core->OpenMedia();
      return;
    case 40086:
      if (code == 0)
        ui::PostMessage(window, ui::WM_COMMAND, (ui::WPARAM{1} << 16) | id, 0);
      else
        PressSkinControl(u"MENU");
      return;
    case 40092:
      if (core) core->SetRepeat(!core->IsRepeat());
      return;
    case 40093:
      if (core) core->SetShuffle(!core->IsShuffle());
      return;
    case 40094:
      if (core) core->AddUserBookmark();
      return;
    case 40095:
      if (core) core->SetUserBookmark();
      return;
    case 40096:
      if (core) core->AddToFavorites(nullptr);
      return;
    case 40105: PressSkinControl(u"OPEN"); return;
    default: return;
  }
}

// The first click of a double click already opens the menu; a double click that gets through
// restores the window.
void OnTrayNotify(ui::HWND window, ui::LPARAM lParam) {
  if (lParam == ui::WM_LBUTTONDBLCLK) {
    SetMainWindowMode(0x20);
    return;
  }
  if (lParam == ui::WM_LBUTTONDOWN) RunTrayCommand(window, ShowTrayMenu(window));
}

}  // namespace

// The fallback is used when the resource isn't found, so menu items have a text either way.
std::u16string ProgramString(uint32_t id, std::u16string_view fallback) {
  const auto found = plat::resources::LoadString(kProgramModule, id);
  return found ? std::u16string(*found) : std::u16string(fallback);
}

void RunTrayCommand(ui::HWND window, int command) {
  PlayerCore* core = PeekPlayerCore();
  switch (command) {
    // Play starts playback only when nothing is playing; during playback it toggles the pause,
    // exactly as command 2 does.
    case 1:
      if (!core) break;
      if (!core->IsPlaying())
        core->Play(0);
      else
        core->TogglePause();
      break;
    case 2:
      if (core && core->IsPlaying()) core->TogglePause();
      break;
    case 3:
      if (core) core->Stop(1);
      break;
    case 4:
      if (core) core->Previous();
      break;
    case 5:
      if (core) core->Next(1);
      break;
    case 6: SetMainWindowMode(0x20); break;
    case 7: ui::PostMessage(window, ui::WM_CLOSE, 1, 0); break;
    default: break;
  }
}

// Mode 1 starts the timer, or restarts it if it runs. Mode 0 stops it and sends one last tick for
// a final display update; mode 2 only stops it, as OnClose needs. Other values behave like 0.
void SetStatusTimer(uint32_t mode) {
  const ui::HWND window = App().mainWindow;
  if (!window) return;
  if (mode == 1) {
    ui::SetTimer(window, TIMER_STATUS, static_cast<uint32_t>(S().ScaleBySpeed(1000, 2)), nullptr);
    return;
  }
  ui::KillTimer(window, TIMER_STATUS);
  if (mode != 2) ui::SendMessage(window, ui::WM_TIMER, TIMER_STATUS, 0);
}

ui::LRESULT MainWndProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  AppGlobals& app = App();
  // Looked up for each message and null before OnCreate has made the core and after OnDestroy, so
  // the cases that use it test it first.
  PlayerCore* core = PeekPlayerCore();
  switch (message) {
    case ui::WM_CREATE: return OnCreate(window);
    case WMU_STARTUP: OnStartup(window); return 0;
    case ui::WM_CLOSE: OnClose(window, wParam); return 0;
    case ui::WM_DESTROY: OnDestroy(window); return 0;
    case ui::WM_ACTIVATE: OnActivate(window, wParam, lParam); return 0;
    case ui::WM_PAINT: OnPaint(window, wParam); return 0;
    // Claims the background is erased: OnPaint covers the whole client area, and erasing first
    // would show as a flash.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_SIZE:
      // The new client width is in the low word of lParam and the height in the high word.
      CreateBackBuffer(window, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case ui::WM_SETTINGCHANGE: OnSettingChange(window, wParam); return 0;
    case ui::WM_TIMER: OnTimer(window, wParam); return 0;
    case WMU_REFRESH: OnTimer(window, wParam); return 0;
    case ui::WM_COPYDATA:
      return OnCopyData(window, wParam, reinterpret_cast<const ui::COPYDATASTRUCT*>(lParam));
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP:
    case ui::WM_HOTKEY: return OnKey(window, message, wParam, lParam);
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP: return OnMouse(window, message, wParam, lParam);
    case ui::WM_COMMAND: OnCommand(window, wParam); return 0;
    case ui::WM_INITMENUPOPUP:
      NotifyUserActivity(1);
      if (core) {
        namespace ctl = plat::controls;
        const auto menu = reinterpret_cast<ctl::HMENU>(wParam);
        // The marks are set each time a menu opens, since repeat and shuffle can change in other
        // ways than through this menu.
        ctl::CheckMenuItem(menu, 40092, ctl::MF_BYCOMMAND | (core->IsRepeat() ? ctl::MF_CHECKED : ctl::MF_UNCHECKED));
        ctl::CheckMenuItem(menu, 40093, ctl::MF_BYCOMMAND | (core->IsShuffle() ? ctl::MF_CHECKED : ctl::MF_UNCHECKED));
      }
      return 0;
    case WMU_TRAY_NOTIFY: OnTrayNotify(window, lParam); return 0;
    case ui::WM_NOTIFY: return OnBubbleNotify(window, wParam, reinterpret_cast<plat::shell::NMSHN*>(lParam));
    case WMU_END_OF_STREAM:
      if (core) core->OnEndOfStream(static_cast<uint32_t>(wParam));
      return 0;
    case WMU_SKIN_CLICKED:
    case WMU_SKIN_VALUECHANGING:
    case WMU_SKIN_VALUECHANGED:
    case WMU_SKIN_TOGGLED:
    case WMU_SKIN_LABELCLICKED:
    case WMU_SKIN_PRESSED:
    case WMU_SKIN_CUSTOM_PAINT:
      return core && core->GetSkinView() ? core->GetSkinView()->DispatchControlMessage(window, message, wParam, lParam)
                                         : 0;
    case WMU_SKIN_NOTIFY:
      // Single elements are redrawn only while the window is active.
      if (app.active && core) core->SendPlayerEvent(kEventInvalidateElement, lParam);
      return 0;
    // 0x80 | 0x10: minimise without storing it as the screen mode.
    case WMU_MINIMIZE: SetMainWindowMode(0x90); return 0;
    case WMU_PLAYER_EVENT: return core ? core->SendPlayerEvent(static_cast<uint32_t>(wParam), lParam) : 0;
    case WMU_OPEN: OpenText(window, wParam, reinterpret_cast<const char16_t*>(lParam)); return 0;
    case WMU_APPLY_SKIN: OnApplySkin(window, wParam, lParam); return 0;
    case WMU_PLAY_STATE: OnPlayState(window, wParam, lParam); return 0;
    case WMU_VIS_ACTIVE:
      app.fullScreenVis = wParam != 0 && S().visFullscreen;
      // Only a full-screen vis stops the skin's painting; a windowed one leaves the rest of the
      // skin visible.
      if (core) core->SendPlayerEvent(kEventSuspendPainting, app.fullScreenVis ? 1 : 0);
      app.visActive = static_cast<uint32_t>(wParam);
      return 0;
    case WMU_SCREEN_CHANGED: {
      ui::SetWaitCursor(true);
      const auto thread = plat::sync::GetCurrentThreadId();
      const int priority = plat::sync::GetThreadPriority(thread);
      // The skin is loaded at the lowest priority, so it gives way to the other threads; the old
      // priority must be put back on the way out.
      plat::sync::SetThreadPriority(thread, plat::sync::THREAD_PRIORITY_LOWEST);
      // The wait cursor is cleared here only on failure; after a successful load OnApplySkin
      // clears it.
      if (!LoadCurrentSkin(false)) ui::SetWaitCursor(false);
      plat::sync::SetThreadPriority(thread, priority);
      app.skinReload = false;
      return 0;
    }
    case WMU_BUTTON_LOCK_CHANGED:
      if (core) core->SendPlayerEvent(kEventButtonLock, static_cast<intptr_t>(wParam));
      return 0;
    case WMU_TITLE_CHANGED: OnTitleChanged(window, lParam); return 0;
    case WMU_AUDIO_DEVICE_CHANGED:
      if (core) core->SendHostMessage(HOSTMSG_CHECK_OUTPUT_DEVICE, nullptr, 0, nullptr, 0);
      return 0;
    case WMU_DISPLAY_RESTORED: app.displayRestored = true; return 0;
    case WMU_SAVE_FAILED: TellBackgroundSaveFailures(window); return 0;
    case WMU_CALL_BEGIN: OnCallBegin(window, wParam, lParam); return 0;
    case WMU_CALL_END: OnCallEnd(window, wParam, lParam); return 0;
    case WMU_PHONE_STATUS: OnPhoneStatus(window, static_cast<uint32_t>(wParam)); return 0;
    case WMU_POWER_RESUMED: OnPowerResumed(window, wParam, lParam); return 0;
    case WMU_BUTTON_ACTION: return HandleButtonActionMessage(window, wParam, lParam);
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

// The resources are registered first because the class icon is loaded from them.
ui::ATOM RegisterMainWindowClass(void* instance) {
  RegisterAppResources();
  ui::WNDCLASS wc;
  wc.style = kClassStyle;
  wc.lpfnWndProc = &MainWndProc;
  // OnCreate stores a value at offset 0 of these extra bytes, which would fail without them.
  wc.cbWndExtra = 12;
  wc.hInstance = instance;
  wc.hIcon = LoadProgramIcon(kIconLarge, 32, 32);
  wc.hbrBackground = gdi::GetStockObject(gdi::BLACK_BRUSH);
  wc.lpszClassName = kMainWindowClass;
  return ui::RegisterClass(&wc);
}

// Creates the window hidden, gives it the screen's size and loads its first skin; false when the
// window can't be made. The last parameter is ignored.
bool CreateMainWindow(void* instance, int) {
  gdi::HDC screen = gdi::GetDC(nullptr);
  plat::sync::Sleep(200);
  SelectPowerDriver();
  const ui::HWND window = ui::CreateWindowEx(0, kMainWindowClass, u"Orvanto", ui::WS_BORDER, ui::CW_USEDEFAULT, 0,
                                             ui::CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
  if (window) {
    ui::ShowWindow(window, ui::SW_HIDE);
    const int bigX = plat::device::GetSystemMetrics(plat::device::SM_CXICON);
    const int bigY = plat::device::GetSystemMetrics(plat::device::SM_CYICON);
    const int smallX = plat::device::GetSystemMetrics(plat::device::SM_CXSMICON);
    const int smallY = plat::device::GetSystemMetrics(plat::device::SM_CYSMICON);
    // 1 sets the large icon and 0 the small one; both come from the same resource at the sizes the
    // system reports.
    ui::SendMessage(window, ui::WM_SETICON, 1,
                    reinterpret_cast<ui::LPARAM>(LoadProgramIcon(kIconLarge, bigX, bigY)));
    ui::SendMessage(window, ui::WM_SETICON, 0,
                    reinterpret_cast<ui::LPARAM>(LoadProgramIcon(kIconLarge, smallX, smallY)));
  }
  const int width = gdi::GetDeviceCaps(screen, gdi::HORZRES);
  const int height = gdi::GetDeviceCaps(screen, gdi::VERTRES);
  // The size change sends WM_SIZE, which rebuilds the back buffer to match the screen before a
  // skin is loaded.
  if (window && !plat::device::IsSmartphone()) ui::MoveWindow(window, 0, 0, width, height, false);
  gdi::ReleaseDC(nullptr, screen);
  // Called even when creation failed, with a null window, before that failure is returned.
  StartPowerDriver(window);
  if (!window) return false;

  std::u16string path = S().LoadSkinPath();
  // The path is stored only when the selection reports success, and before LoadCurrentSkin, which
  // is not handed the path.
  if (SelectSkinForScreen(&path, width, height, false)) S().SaveSkinPath(path, true);
  LoadCurrentSkin(true);
  PruneDefaultSkinPackages();
  return true;
}

}  // namespace orv
