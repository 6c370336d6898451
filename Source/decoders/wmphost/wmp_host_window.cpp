// The window the control lives in: invisible while audio plays, the video surface over the visualization
// panel when a stream shows video (the control draws the pictures in it). Its event sink hands the
// control's events to the decoder.
#include <algorithm>
#include <cstdio>

#include "decoders/wmphost/wmp_host.h"
#include "decoders/wmphost/wmp_host_internal.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/text/guid.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv::wmphost {
namespace {

namespace ui = plat::ui;
namespace reg = plat::registry;

constexpr char16_t kClassName[] = u"OrvantoWmpHost";
constexpr char16_t kPreferencesKey[] = u"SOFTWARE\\Microsoft\\MediaPlayer\\Preferences";
constexpr char16_t kOverlayValue[] = u"VideoOverlayKeyColor";
constexpr char16_t kOldOverlayValue[] = u"OldVideoOverlayKeyColor";
// Doubles as the initial savedOverlayKeyColor, so a restore that was preceded by no successful
// save leaves the registry alone.
constexpr std::uint32_t kNothingSaved = 0xFFFFFFFFu;
constexpr std::uint32_t kFullScreenCheckTimer = 1;
constexpr std::uint32_t kPlacementGraceMs = 1500;

// Set once CreateWindowEx has succeeded and cleared before DestroyWindow, so PublishedControl
// answers null while the window is being built or torn down.
WmpHostWindow* g_window = nullptr;
// The procedure of the control's own window that WmpControlSubclassProc replaced.
ui::WNDPROC g_controlProc = nullptr;

class WmpEventSink final : public plat::media::PlayerEvents {
 public:
  void OpenStateChange(std::int32_t state) override { WmpHostOnOpenState(static_cast<std::uint32_t>(state)); }
  void PlayStateChange(std::int32_t state) override { WmpHostOnPlayState(static_cast<std::uint32_t>(state)); }
  void StatusChange() override { WmpHostShowStatus(); }
  void EndOfStream(std::int32_t result) override { WmpHostOnEndOfStream(result); }
};

// The object travels in lpCreateParams and is kept in the window's user data from WM_CREATE on. A
// message that comes earlier, or after DestroyWmpHostWindow cleared the user data, finds a null
// self and must not reach the object.
ui::LRESULT HostWindowProc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* self = reinterpret_cast<WmpHostWindow*>(ui::GetWindowLongPtr(hwnd, ui::GWL_USERDATA));
  switch (message) {
    case ui::WM_CREATE: {
      const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lParam);
      self = static_cast<WmpHostWindow*>(create->lpCreateParams);
      ui::SetWindowLongPtr(hwnd, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(self));
      // CreateWindowEx has not returned yet, and OnCreate already needs the handle to create the
      // control and to find its child window.
      self->hwnd_ = hwnd;
      return self->OnCreate();
    }
    case ui::WM_DESTROY:
      if (self) self->OnDestroy();
      break;
    // Returning 1 reports the background as erased, so nothing is painted beneath the control's
    // pictures.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_TIMER:
      if (wParam == kFullScreenCheckTimer) {
        // A window timer repeats until it is killed, so this makes it fire once for each time it
        // was armed.
        ui::KillTimer(hwnd, kFullScreenCheckTimer);
        ui::PostMessage(hwnd, ui::WM_USER, 0, 0);
        return 0;
      }
      break;
    case ui::WM_USER:
      if (self) self->OnFullScreenCheck();
      return 0;
    case ui::WM_LBUTTONDOWN:
      if (self) self->OnTap();
      return 0;
    default: break;
  }
  return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// The control's own window: a repaint of its background arms the full-screen check a second later, and a
// tap goes to the host window. The tap is not passed on, because the control forwards its input to the
// host itself and the host must see it once.
ui::LRESULT WmpControlSubclassProc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  const ui::HWND host = ui::GetParent(hwnd);
  // Setting a timer that is already pending restarts it, so a burst of repaints leads to a single
  // check one second after the last of them.
  if (message == ui::WM_ERASEBKGND && host) ui::SetTimer(host, kFullScreenCheckTimer, 1000, nullptr);
  if (message == ui::WM_LBUTTONDOWN && host) {
    ui::PostMessage(host, message, wParam, lParam);
    return 0;
  }
  return g_controlProc ? ui::CallWindowProc(g_controlProc, hwnd, message, wParam, lParam)
                       : ui::DefWindowProc(hwnd, message, wParam, lParam);
}

bool RegisterWindowClass() {
  // The static runs the registration once and keeps its result, so a failed registration is not
  // tried again.
  static const bool registered = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = HostWindowProc;
    wc.lpszClassName = kClassName;
    return ui::RegisterClass(&wc) != 0;
  }();
  return registered;
}

// A value of another type or size counts as absent, and the caller must then ignore what was
// written to the output.
bool ReadDword(reg::HKEY key, const char16_t* name, std::uint32_t* value) {
  reg::DWORD type = 0, size = sizeof *value;
  return reg::RegQueryValueEx(key, name, &type, value, &size) == 0 && type == reg::REG_DWORD && size == 4;
}

// GetWindowRect answers in screen coordinates, while SetWindowPos places a child window in those
// of its parent. The mapping makes the result comparable with a requested rectangle and usable as
// a default for it; without a parent the screen coordinates stay.
ui::RECT WindowRectInParent(ui::HWND hwnd) {
  ui::RECT r{};
  ui::GetWindowRect(hwnd, &r);
  if (ui::HWND parent = ui::GetParent(hwnd)) {
    ui::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    ui::MapWindowPoints(nullptr, parent, corners, 2);
    r = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  return r;
}

}  // namespace

std::uint32_t SaveOverlayKeyColor() {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kPreferencesKey, &key) != 0) return kNothingSaved;
  std::uint32_t value = 0;
  std::uint32_t saved = kNothingSaved;
  if (ReadDword(key, kOverlayValue, &value)) {
    // The copy is stored before the zero replaces the value, so an interruption between the two
    // writes does not lose the colour.
    reg::RegSetValueEx(key, kOldOverlayValue, reg::REG_DWORD, &value, sizeof value);
    const std::uint32_t zero = 0;
    reg::RegSetValueEx(key, kOverlayValue, reg::REG_DWORD, &zero, sizeof zero);
    saved = value;
  }
  reg::RegCloseKey(key);
  return saved;
}

void RestoreOverlayKeyColor(std::uint32_t saved) {
  if (saved == kNothingSaved) return;
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kPreferencesKey, &key) != 0) return;
  std::uint32_t value = saved, old = 0;
  // A value left by an earlier run that did not end cleanly wins.
  if (ReadDword(key, kOldOverlayValue, &old)) value = old;
  reg::RegDeleteValue(key, kOldOverlayValue);
  reg::RegSetValueEx(key, kOverlayValue, reg::REG_DWORD, &value, sizeof value);
  reg::RegCloseKey(key);
}

// WM_CREATE runs inside CreateWindowEx, so OnCreate has finished by the time the window is
// published. OnCreate also succeeds without a control, so a published window may still have a null
// one. Once a window exists, further calls do nothing.
void CreateWmpHostWindow() {
  if (g_window || !ControlAvailable() || !RegisterWindowClass()) return;
  auto* window = new WmpHostWindow;
  ui::HWND parent = Host().hwndParent;
  // A handle that no longer names a window would make the creation fail; with null the host
  // becomes a hidden top-level window instead.
  if (parent && !ui::IsWindow(parent)) parent = nullptr;
  const std::uint32_t style = parent ? ui::WS_CHILD | ui::WS_VISIBLE : 0;
  if (!ui::CreateWindowEx(ui::WS_EX_TOPMOST, kClassName, u"Orvanto WMP Host", style, 0, 0, 0, 0, parent, nullptr,
                          nullptr, window)) {
    delete window;
    return;
  }
  ui::ShowWindow(window->hwnd_, parent ? ui::SW_SHOWNORMAL : ui::SW_HIDE);
  g_window = window;
}

void DestroyWmpHostWindow() {
  WmpHostWindow* window = g_window;
  if (!window) return;
  g_window = nullptr;
  if (window->hwnd_) {
    ui::DestroyWindow(window->hwnd_);
    // While its parent is being destroyed the window outlives this call and gets its WM_DESTROY later:
    // by then it must no longer lead to this object.
    if (ui::IsWindow(window->hwnd_)) ui::SetWindowLongPtr(window->hwnd_, ui::GWL_USERDATA, 0);
  }
  // Normally WM_DESTROY has done this already and the call returns at once because the control is
  // gone. When the destruction was put off, this is the call that disconnects and closes the
  // control before the object is deleted.
  window->OnDestroy();
  RestoreOverlayKeyColor(window->savedOverlayKeyColor);
  delete window;
}

plat::media::MediaPlayerControl* PublishedControl() { return g_window ? g_window->control.get() : nullptr; }

WmpHostWindow* TheHostWindow() { return g_window; }

std::intptr_t WmpHostWindow::OnCreate() {
  shown = 0;
  fullScreenRequested = 0;
  // Backdated by the whole grace period: at tick 10000 this stores 8500, the elapsed 1500 is not
  // below the limit, and VideoRequest asks the control from the start.
  lastPlacementTick = Now() - kPlacementGraceMs;
  savedOverlayKeyColor = SaveOverlayKeyColor();
  control = CreateControl(hwnd_);
  // Without a control the decoder is unusable and every play fails; the player itself goes on.
  if (!control) return 0;
  control->put_stretchToFit(true);
  control->put_uiMode(u"none");
  // The first child of the host is taken for the control's own window. Its previous procedure must
  // be kept, because the replacement passes on whatever it does not handle itself.
  if (ui::HWND own = ui::GetWindow(hwnd_, ui::GW_CHILD)) {
    g_controlProc = reinterpret_cast<ui::WNDPROC>(
        ui::SetWindowLongPtr(own, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&WmpControlSubclassProc)));
  }
  sink = CreateWmpEventSink();
  control->Advise(sink.get());
  return 0;
}

// The sink is disconnected before the close so that closing sends no events to the decoder, and it
// is freed after the control that was given its raw pointer. A second call finds no control and
// does nothing.
void WmpHostWindow::OnDestroy() {
  if (!control) return;
  control->Advise(nullptr);
  control->close();
  control.reset();
  sink.reset();
}

// Reports to the host that the control left full screen by itself. During the grace period
// VideoRequest still answers with the requested mode, so a switch in progress is not reported as
// an exit.
void WmpHostWindow::OnFullScreenCheck() {
  if (!fullScreenRequested || !control || control->get_fullScreen()) return;
  std::uint32_t fs = 0;
  VideoRequest(1, &fs);
  HostQuery(5, &fs, sizeof fs, nullptr, 0);
}

void WmpHostWindow::OnTap() {
  std::uint32_t fs = 0;
  HostQuery(4, nullptr, 0, &fs, sizeof fs);
  std::uint32_t toggled = fs ? 0 : 1;
  HostQuery(5, &toggled, sizeof toggled, nullptr, 0);
}

// The media class decides alone when it is present, even with a size of 0 by 0. Without it a known
// size means video, then a frame rate, and last the type found from the URL.
std::int32_t WmpHostWindow::GetVideoInfo(std::int32_t* width, std::int32_t* height) {
  *width = *height = 0;
  if (!control) return 0;
  control->requestMediaAccessRights(u"full");
  std::shared_ptr<plat::media::PlayerMedia> media = control->currentMedia();
  if (!media) return 0;
  const std::u16string mediaClass = media->getItemInfo(u"WM/MediaClassPrimaryID");
  *width = media->imageSourceWidth();
  *height = media->imageSourceHeight();
  if (!mediaClass.empty()) return plat::text::EqualsNoCase(mediaClass, plat::media::kVideoMediaClass) ? 1 : 0;
  if (*width == 0 && *height == 0) {
    int rate = 0;
    const std::u16string text = media->getItemInfo(u"FrameRate");
    std::string narrow(text.begin(), text.end());
    // A frame rate without a size still means video, and 320 by 240 stands in for the size. The
    // text "29.97" is read as 29 and passes; "0" does not.
    if (std::sscanf(narrow.c_str(), "%d", &rate) == 1 && rate > 0) {
      *width = 320;
      *height = 240;
      return 1;
    }
  }
  if (*width == 0 || *height == 0) {
    plat::text::Guid major{};
    const std::u16string url = control->get_URL();
    WmpHostGetMediaType(url.c_str(), &major, nullptr);
    return major == kVideoType ? 1 : 0;
  }
  return 1;
}

// The result is 1 only when `out` was filled, which request 1 alone does. Request 2 steps the
// control by one and returns 0.
std::int32_t WmpHostWindow::VideoRequest(std::uint32_t what, std::uint32_t* out) {
  if (what == 1) {
    if (plat::time::TickElapsed(lastPlacementTick, Now()) < kPlacementGraceMs)
      *out = fullScreenRequested;
    else
      *out = control && control->get_fullScreen() ? 1 : 0;
    return 1;
  }
  if (what == 2 && control) control->step(1);
  return 0;
}

void WmpHostWindow::SetVideoModes(std::uint32_t stretch, std::uint32_t fullScreen) {
  stretchMode = stretch;
  fullScreenMode = fullScreen;
}

void WmpHostWindow::PlaceVideo(bool onlyIfChanged, bool show, const ui::RECT* rect, bool fullScreen,
                               const ui::RECT* fullRect) {
  const ui::RECT current = WindowRectInParent(hwnd_);
  const ui::RECT r = rect ? *rect : current;
  const ui::RECT fr = fullRect ? *fullRect : current;
  // Skipping applies to the window move only; the control's stretch, enabled and full-screen
  // settings below are renewed on each call.
  if (!(onlyIfChanged && show == (shown != 0) && r == current)) {
    shown = show ? 1 : 0;
    if (show)
      ui::SetWindowPos(hwnd_, ui::HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       ui::SWP_SHOWWINDOW | ui::SWP_NOACTIVATE);
    else
      ui::SetWindowPos(hwnd_, ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_HIDEWINDOW | ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  }
  if (!control) return;
  std::int32_t vw = 0, vh = 0;
  GetVideoInfo(&vw, &vh);
  const ui::RECT& area = control->get_fullScreen() ? fr : r;
  std::int32_t aw = area.right - area.left, ah = area.bottom - area.top;
  // A picture and an area of opposite orientation are compared as if one were turned: 320 by 240
  // in an area of 240 by 320 counts as an exact fit.
  if ((vh < vw && ah > aw) || (vw < vh && aw > ah)) std::swap(aw, ah);
  if (vw > 0 && vh > 0) {
    // Mode 1 stretches always, mode 3 only to shrink and mode 2 only to enlarge. A 640 by 480
    // picture in a 320 by 240 area is therefore stretched in modes 1 and 3 but not in 2. With an
    // unknown size the earlier setting stays.
    const bool stretch =
        stretchMode == 1 || (stretchMode == 3 && (vw > aw || vh > ah)) || (stretchMode == 2 && (vw < aw || vh < ah));
    control->put_stretchToFit(stretch);
  }
  control->put_enabled(true);
  const bool fs = show && fullScreen;
  control->put_fullScreen(fs);
  // Starts the grace period in which VideoRequest answers with the mode stored on the next line
  // instead of asking the control.
  lastPlacementTick = Now();
  fullScreenRequested = fs ? 1 : 0;
}

std::unique_ptr<plat::media::PlayerEvents> CreateWmpEventSink() { return std::make_unique<WmpEventSink>(); }

}  // namespace orv::wmphost
