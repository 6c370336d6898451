/*
 * Turns injected stylus, key and text events into window messages. An event is stamped with a time
 * and a target thread, put in one shared queue, and later taken by that thread in ProcessRawInput,
 * which applies capture, disabled windows, the keyboard hook, hot keys and focus as they stand at
 * that moment. Input state sits in one InputState under one mutex, which is released before
 * messages are sent or hooks are called, because handlers can call back into these functions. The
 * caret, the wait-cursor count and the activity signal are kept here as well.
 */
#include "platform/ui/input.h"
#include "platform/ui/wheel.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/state.h"
#include "platform/device/device.h"
#include "platform/sync/thread_id.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/internal.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui {
namespace {

// An input event on its way to the thread that handles it.
struct RawInput {
  // Selects the keyboard path; when false, `action`, `point` and `target` describe a stylus event.
  bool key = false;
  UINT vk = 0;
  bool down = false;
  StylusAction action = StylusAction::Down;
  POINT point;
  uint32_t time = 0;
  HWND target = nullptr;  // stylus: the window it goes to
  // 0 when no thread was found to take the event; Queue then signals activity and drops it.
  sync::ThreadId thread = 0;
  bool injected = false;  // keybd_event
  uintptr_t extraInfo = 0;
  bool textApart = false;  // the key's character comes as text
  char16_t text = 0;       // a unit of typed text (key is set, vk 0)
};

struct HotKey {
  HWND window = nullptr;
  int id = 0;
  UINT modifiers = 0;
  UINT vk = 0;
};

// A key that goes to a bar while its owner has the focus.
struct KeyRoute {
  HWND owner = nullptr;
  HWND bar = nullptr;
  UINT vk = 0;
};

struct Caret {
  HWND window = nullptr;
  int width = 0, height = 0;
  POINT pos;
  int hidden = 1;  // a new caret starts hidden
};

struct InputState {
  std::mutex mutex;
  std::deque<RawInput> raw;
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  // A keyboard key's entry changes when its thread delivers the key; a stylus changes the
  // VK_LBUTTON entry already at injection.
  std::array<uint8_t, 256> keys{};          // bit 7: down
  std::array<uint8_t, 256> pressedSince{};  // GetAsyncKeyState's bit 0
  std::vector<HotKey> hotKeys;
  std::vector<KeyRoute> routes;
  HOOKPROC hook = nullptr;
  // The thread that installed the hook. While it is nonzero, new keys are queued to it, whichever
  // window has the focus.
  sync::ThreadId hookThread = 0;
  HWND okPressed = nullptr;  // the window whose caption OK button the stylus went down on
  HWND barWindow = nullptr;  // the window whose own scroll bar the stylus went down on
  bool barCaptured = false;  // ... and the press took the capture for it (a window that held it keeps it)
  int bar = -1;
  // Double clicks: the last button-down.
  HWND lastDownWindow = nullptr;
  uint32_t lastDownTime = 0;
  POINT lastDownPoint;
  // Keeps a third quick tap from counting as a second double click.
  bool lastWasDouble = false;
  Caret caret;
  int waitCursor = 0;
  std::vector<std::u16string> wheelClasses;
  std::vector<std::u16string> wheelScrollClasses;
};

InputState& S() {
  // Not deleted, so threads still running while the process exits find the mutex and the queue
  // intact.
  static InputState* state = new InputState;
  return *state;
}

// A marker value rather than the address of an object: SetWindowsHookEx hands it out and
// UnhookWindowsHookEx compares it.
HookTag* const kHookHandle = reinterpret_cast<HookTag*>(0x4B00);

// The casts keep the low 16 bits, so a client coordinate of -3 travels as 0xFFFD and GET_X_LPARAM
// or GET_Y_LPARAM gives -3 again.
LPARAM PointParam(int32_t x, int32_t y) { return MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)); }

// Climbs only while the window has WS_CHILD, so an owned popup counts as its own top level. Null
// gives null.
HWND TopLevelOf(HWND window) {
  while (window != nullptr && (GetWindowLong(window, GWL_STYLE) & WS_CHILD)) window = GetParent(window);
  return window;
}

struct ActivitySignal {
  std::mutex mutex;
  ipc::NamedEvent event;
};
ActivitySignal& Activity() {
  static ActivitySignal* signal = new ActivitySignal;
  return *signal;
}

void Queue(RawInput input) {
  UserActivityEvent().Set();
  {
    ActivitySignal& activity = Activity();
    std::lock_guard lock(activity.mutex);
    if (activity.event.valid()) activity.event.Set();
  }
  // The activity signals above come first, so input that reaches no window still counts as user
  // activity.
  if (input.thread == 0) return;
  auto queue = detail::QueueOfThread(input.thread);
  if (!queue) return;
  {
    std::lock_guard lock(S().mutex);
    S().raw.push_back(input);
  }
  // Marked after the push, so a thread woken by the mark finds the event already in the deque.
  queue->MarkInput(input.key ? QS_KEY : QS_MOUSEBUTTON);
}

// A stylus that went down on the window's own scroll bar stays with the bar until it lifts.
bool DeliverToScrollBar(HWND target, const RawInput& in) {
  int bar = -1;
  {
    // A new press forgets the old bar; a move or lift uses the remembered bar only if it belongs
    // to this target.
    std::lock_guard lock(S().mutex);
    if (in.action == StylusAction::Down) S().barWindow = nullptr;
    if (S().barWindow == target) bar = S().bar;
  }
  if (in.action == StylusAction::Down) bar = detail::ScrollBarAt(target, in.point);
  const auto hook = detail::ScrollBarHooksNow().stylus;
  RECT strip;
  // Without a bar, a hook or a bar rectangle the event is left to the caller, which goes on to
  // treat it as ordinary stylus input.
  if (bar < 0 || hook == nullptr || !GetScrollBarRect(target, bar, &strip)) return false;
  // Worked out before the lock below, because GetCapture takes the same non-recursive mutex.
  const bool takeCapture = in.action == StylusAction::Down && GetCapture() != target;
  bool release = false;
  {
    std::lock_guard lock(S().mutex);
    S().barWindow = in.action == StylusAction::Up ? nullptr : target;
    S().bar = bar;
    if (in.action == StylusAction::Down) S().barCaptured = takeCapture;
    release = in.action == StylusAction::Up && S().barCaptured;
  }
  if (takeCapture) SetCapture(target);
  POINT client = in.point;
  ScreenToClient(target, &client);
  hook(target, bar, in.action, client, strip);
  // Asked again after the hook has run, since the hook may have moved the capture; releasing
  // blindly would take it from another window.
  if (release && GetCapture() == target) ReleaseCapture();
  return true;
}

// Where input meant for `window` goes while windows are disabled: nowhere when its top-level window is
// disabled (it owns a modal dialog), else the parent of its outermost disabled ancestor, as a disabled
// control's tap belongs to the dialog around it.
HWND EnabledTarget(HWND window) {
  std::vector<HWND> chain;
  // Lists the window and its ancestors up to the top level. For a button in a panel in a dialog,
  // chain[0] is the button, chain[1] the panel and chain[2] the dialog.
  for (HWND w = window; w != nullptr; w = (GetWindowLong(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
    chain.push_back(w);
  if (chain.empty() || !IsWindowEnabled(chain.back())) return nullptr;
  // Searches from the top down, so the outermost disabled window decides. The decrement in the
  // condition makes size - 2 the first index: with the panel at chain[1] disabled, the dialog at
  // chain[2] is returned. A chain of one skips the loop.
  for (size_t i = chain.size() - 1; i-- > 0;)
    if (!IsWindowEnabled(chain[i])) return chain[i + 1];
  return window;
}

void DeliverStylus(const RawInput& in) {
  HWND target = in.target;
  // The capture counts as the thread reads the stylus, not as it arrived: a drag that leaves the window
  // right after the tap that captured it still goes to that window.
  if (HWND capture = GetCapture();
      capture != nullptr && GetWindowThreadProcessId(capture, nullptr) == sync::GetCurrentThreadId()) {
    // A capture counts here only when its window belongs to this thread, and it replaces the
    // target chosen at injection.
    target = capture;
  } else {
    // Read now too: a tap queued before a modal dialog opened reaches its owner no more.
    target = EnabledTarget(target);
  }
  // A queued event keeps its target even if the window is destroyed before the event is read.
  if (target == nullptr || !IsWindow(target)) return;
  if (DeliverToScrollBar(target, in)) return;
  // The caption's OK button: a tap that starts and ends on it is the dialog's OK command.
  {
    std::unique_lock lock(S().mutex);
    if (in.action == StylusAction::Down) S().okPressed = nullptr;
    const bool wasPressed = S().okPressed == target;
    // `wasPressed` keeps the answer read under the lock, so the hit test can run without holding
    // it.
    lock.unlock();
    if (detail::OnCaptionOkButton(target, in.point)) {
      if (in.action == StylusAction::Down) {
        lock.lock();
        S().okPressed = target;
      } else if (in.action == StylusAction::Up && wasPressed) {
        PostMessage(target, WM_COMMAND, IDOK, 0);
      }
      // Any stylus action over the button ends here, moves included, so the window gets no button
      // or move message for it.
      return;
    }
  }
  UINT message = in.action == StylusAction::Down ? WM_LBUTTONDOWN
                 : in.action == StylusAction::Up ? WM_LBUTTONUP
                                                 : WM_MOUSEMOVE;
  if (in.action == StylusAction::Down) {
    // Activation comes before the button message is posted, so the WM_ACTIVATE and focus handlers
    // have run by the time the window reads the tap.
    HWND top = TopLevelOf(target);
    if (top != nullptr && GetActiveWindow() != top && !(GetWindowLong(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
      SetActiveWindow(top);
    }
    bool dbl = false;
    {
      std::lock_guard lock(S().mutex);
      InputState& s = S();
      // The unsigned subtraction holds across the tick wrap: a last press at 0xFFFFFF00 and this
      // one at 0x00000064 are 0x164, or 356 ms, apart, which is within the 500 ms limit.
      dbl = !s.lastWasDouble && s.lastDownWindow == target && in.time - s.lastDownTime <= GetDoubleClickTime() &&
            std::abs(in.point.x - s.lastDownPoint.x) <= 4 && std::abs(in.point.y - s.lastDownPoint.y) <= 4;
      WNDCLASS cls;
      char16_t name[256];
      // Only a class with CS_DBLCLKS gets WM_LBUTTONDBLCLK; for other classes the second tap stays
      // a plain button-down.
      dbl = dbl && GetClassName(target, name, 256) > 0 && GetClassInfo(nullptr, name, &cls) && (cls.style & CS_DBLCLKS);
      s.lastDownWindow = target;
      s.lastDownTime = in.time;
      s.lastDownPoint = in.point;
      // Four quick taps on one spot thus give down, double click, down, double click, because a
      // tap after a double click starts a new pair.
      s.lastWasDouble = dbl;
    }
    if (dbl) message = WM_LBUTTONDBLCLK;
  }
  POINT client = in.point;
  ScreenToClient(target, &client);
  // Posted rather than sent, so ProcessRawInput sees it waiting and holds the next event back
  // until it is read. A wParam of 1 is MK_LBUTTON; a lift carries 0.
  PostMessage(target, message, in.action == StylusAction::Up ? 0 : 1, PointParam(client.x, client.y));
}

UINT HeldModifiers() {
  UINT mods = 0;
  std::lock_guard lock(S().mutex);
  if (S().keys[VK_MENU] & 0x80) mods |= MOD_ALT;
  if (S().keys[VK_CONTROL] & 0x80) mods |= MOD_CONTROL;
  if (S().keys[VK_SHIFT] & 0x80) mods |= MOD_SHIFT;
  return mods;
}

HWND RoutedBar(HWND owner, UINT vk) {
  HWND bar = nullptr;
  {
    std::lock_guard lock(S().mutex);
    // The loop does not stop at a match, so the route added last wins when several bars claim the
    // same key.
    for (const KeyRoute& r : S().routes)
      if (r.owner == owner && r.vk == vk) bar = r.bar;
  }
  // A hidden bar takes no keys; they stay with the owner's focus window.
  return bar != nullptr && IsWindowVisible(bar) ? bar : nullptr;
}

// The hot keys a key press or release goes to (none: it goes to the key's target window).
std::vector<HotKey> HotKeysFor(const RawInput& in) {
  // Read before the lock below, because HeldModifiers takes the same non-recursive mutex.
  const UINT held = HeldModifiers();
  std::vector<HotKey> hits;
  std::lock_guard lock(S().mutex);
  for (const HotKey& h : S().hotKeys) {
    // The held modifiers must equal the registered ones exactly: a hot key for Ctrl+A does not
    // fire on Ctrl+Shift+A. Other bits, such as MOD_KEYUP, take no part in the comparison.
    if (h.vk != in.vk || (h.modifiers & (MOD_ALT | MOD_CONTROL | MOD_SHIFT)) != held) continue;
    // A release goes only to hot keys that asked for it with MOD_KEYUP. Without one, DeliverKey
    // passes it on as a plain WM_KEYUP.
    if (!in.down && !(h.modifiers & MOD_KEYUP)) continue;
    hits.push_back(h);
  }
  return hits;
}

// Packs the modifiers into the low word and the key into the high word. MOD_KEYUP in the low word
// is set from the event itself, so the window can tell a release from a press even though it
// registered for both.
LPARAM HotKeyParam(const HotKey& h, const RawInput& in) {
  const UINT mods = (h.modifiers & ~MOD_KEYUP) | (in.down ? 0 : MOD_KEYUP);
  return PointParam(static_cast<int32_t>(mods), in.vk);
}

// The focus window, else the active one; a menu bar that took the key over from its owner instead. A
// window that owns a modal dialog takes no keys: they go to the active window (the dialog on top).
HWND KeyTarget(UINT vk) {
  HWND target = GetFocus();
  // A different answer from EnabledTarget means that the focus window or an ancestor is disabled.
  // The focus is then passed over, and the active window gets its chance.
  if (target != nullptr && EnabledTarget(target) != target) target = nullptr;
  if (target == nullptr) target = EnabledTarget(GetActiveWindow());
  if (target == nullptr) return nullptr;
  // Routes are registered for the owner, so a focused child is looked up by its top-level window.
  if (HWND bar = RoutedBar(TopLevelOf(target), vk)) target = bar;
  return target;
}

// Typed text goes where keys go; the hook and the hot keys see keys only.
void DeliverText(const RawInput& in) {
  if (HWND target = KeyTarget(0)) PostMessage(target, WM_CHAR, in.text, 1);
}

void DeliverKey(const RawInput& in) {
  if (in.text != 0) return DeliverText(in);
  bool repeat = false;
  {
    std::lock_guard lock(S().mutex);
    // Must be read before the state is overwritten below: a press of a key that is already down is
    // a repeat.
    repeat = in.down && (S().keys[in.vk & 0xFF] & 0x80);
  }
  const UINT message = in.down ? WM_KEYDOWN : WM_KEYUP;
  HOOKPROC hook = nullptr;
  {
    std::lock_guard lock(S().mutex);
    // The hook runs only on the thread that installed it. A key queued to a different thread
    // before that is delivered without it.
    if (S().hookThread == sync::GetCurrentThreadId()) hook = S().hook;
  }
  // The key's state follows the key also when the hook takes it: the hook's owner asks whether a
  // button it took is still held.
  {
    std::lock_guard lock(S().mutex);
    S().keys[in.vk & 0xFF] = in.down ? 0x80 : 0;
  }
  if (hook != nullptr) {
    KBDLLHOOKSTRUCT record{in.vk, 0, (in.down ? 0u : LLKHF_UP) | (in.injected ? LLKHF_INJECTED : 0u), in.time,
                           in.extraInfo};
    // A nonzero answer swallows the key, so neither a hot key nor a window sees it. The call is
    // made without the lock because the hook may ask for key states.
    if (hook(HC_ACTION, message, reinterpret_cast<LPARAM>(&record)) != 0) return;
  }
  const std::vector<HotKey> hits = HotKeysFor(in);
  if (!hits.empty()) {
    for (const HotKey& h : hits) PostMessage(h.window, WM_HOTKEY, static_cast<WPARAM>(h.id), HotKeyParam(h, in));
    // A key that matched a hot key does not go to the focus window as well.
    return;
  }
  HWND target = KeyTarget(in.vk);
  if (target == nullptr) return;
  uint32_t bits = 1;  // repeat count
  // Bit 30 says that the key was down before, bit 31 that it is going up. A first press gives
  // 0x00000001, a repeat 0x40000001 and a release 0xC0000001.
  if (repeat) bits |= 1u << 30;
  if (!in.down) bits |= (1u << 30) | (1u << 31);
  LPARAM lParam = static_cast<LPARAM>(bits);
  // Makes TranslateKey post no character for this key, as its text is injected separately.
  if (in.textApart) lParam |= kKeyTextApart;
  PostMessage(target, message, in.vk, lParam);
}

}  // namespace

namespace detail {

void ProcessRawInput() {
  // Each round copies this thread's oldest event under the lock and delivers it without the lock,
  // since delivery takes the same mutex and can run window handlers. Events of other threads stay
  // in place.
  const sync::ThreadId me = sync::GetCurrentThreadId();
  for (;;) {
    RawInput in;
    {
      std::lock_guard lock(S().mutex);
      auto it = std::find_if(S().raw.begin(), S().raw.end(), [&](const RawInput& r) { return r.thread == me; });
      if (it == S().raw.end()) return;
      in = *it;
    }
    // An event waits (and what came after it) until the thread has read the input messages before it,
    // as on the device: the capture a tap's handler sets decides where the drag after it goes, and a
    // key-up never overtakes the WM_CHAR that TranslateMessage put behind its key-down.
    detail::ThreadQueue& queue = CurrentQueue();
    // A delivered tap posts WM_LBUTTONDOWN, so the next round returns here and the following move
    // stays in the deque. The thread has to read its messages and then call again to get further.
    if (queue.HasPosted(nullptr, WM_KEYFIRST, WM_KEYLAST) || queue.HasPosted(nullptr, WM_MOUSEMOVE, WM_LBUTTONDBLCLK)) {
      return;
    }
    {
      // Only this thread takes its own events, so the first one is still `in`.
      std::lock_guard lock(S().mutex);
      S().raw.erase(std::find_if(S().raw.begin(), S().raw.end(), [&](const RawInput& r) { return r.thread == me; }));
    }
    if (in.key)
      DeliverKey(in);
    else
      DeliverStylus(in);
  }
}

bool RawInputWaiting(sync::ThreadId thread) {
  std::lock_guard lock(S().mutex);
  return std::any_of(S().raw.begin(), S().raw.end(), [&](const RawInput& r) { return r.thread == thread; });
}

void ActivateShown(HWND window) { SetActiveWindow(window); }

// Clears the given windows out of the input state, hot keys and key routes included, without
// sending WM_KILLFOCUS or WM_CAPTURECHANGED. Queued raw events are left alone; DeliverStylus tests
// their target with IsWindow.
void ForgetInputWindows(const std::vector<HWND>& windows) {
  std::lock_guard lock(S().mutex);
  InputState& s = S();
  for (HWND h : windows) {
    if (s.active == h) s.active = nullptr;
    if (s.focus == h) s.focus = nullptr;
    if (s.capture == h) s.capture = nullptr;
    if (s.lastDownWindow == h) s.lastDownWindow = nullptr;
    if (s.okPressed == h) s.okPressed = nullptr;
    if (s.barWindow == h) s.barWindow = nullptr;
    if (s.caret.window == h) s.caret = Caret{};
    std::erase_if(s.hotKeys, [&](const HotKey& k) { return k.window == h; });
    std::erase_if(s.routes, [&](const KeyRoute& r) { return r.owner == h || r.bar == h; });
  }
}

}  // namespace detail

// ---- Activation, focus and capture -------------------------------------------------------------------

HWND SetActiveWindow(HWND window) {
  HWND previous;
  {
    std::lock_guard lock(S().mutex);
    previous = S().active;
    if (previous == window) return previous;
    // Stored before any message goes out, so a WM_ACTIVATE handler that asks for the active window
    // gets the new one, and one that activates the same window again returns at once.
    S().active = window;
  }
  if (previous != nullptr && IsWindow(previous)) {
    SendMessage(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  }
  if (window != nullptr) {
    SendMessage(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    HWND focus = GetFocus();
    // The WM_ACTIVATE handler may already have put the focus on a control inside the window; only
    // if it did not does the window itself get it.
    if (focus == nullptr || TopLevelOf(focus) != window) SetFocus(window);
  }
  return previous;
}

HWND GetActiveWindow() {
  std::lock_guard lock(S().mutex);
  return S().active;
}

HWND SetFocus(HWND window) {
  // Null is accepted and takes the focus away from all windows; only a stale handle is an error.
  if (window != nullptr && !IsWindow(window)) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND previous;
  {
    std::lock_guard lock(S().mutex);
    previous = S().focus;
    if (previous == window) return previous;
    // As with activation, the new focus is in place before WM_KILLFOCUS and WM_SETFOCUS are sent,
    // so handlers see the finished change.
    S().focus = window;
  }
  if (previous != nullptr && IsWindow(previous)) {
    SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  }
  if (window != nullptr) SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  std::lock_guard lock(S().mutex);
  return S().focus;
}

HWND SetCapture(HWND window) {
  HWND previous;
  {
    std::lock_guard lock(S().mutex);
    previous = S().capture;
    S().capture = window;
  }
  // Only a window that loses the capture is told; capturing again for the same window sends
  // nothing.
  if (previous != nullptr && previous != window && IsWindow(previous)) {
    SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  }
  return previous;
}

bool ReleaseCapture() {
  // Goes through SetCapture so that the window losing the capture still gets WM_CAPTURECHANGED,
  // with a null successor.
  SetCapture(nullptr);
  return true;
}

HWND GetCapture() {
  std::lock_guard lock(S().mutex);
  return S().capture;
}

// ---- Stylus ------------------------------------------------------------------------------------------

void InjectStylus(StylusAction action, POINT screen) {
  RawInput in;
  in.action = action;
  in.point = screen;
  in.time = time::GetTickCount();
  {
    std::lock_guard lock(S().mutex);
    // Set at once and not at delivery, so a loop that polls GetAsyncKeyState, as
    // SHRecognizeGesture does, notices the lift while the event is still queued.
    S().keys[VK_LBUTTON] = action == StylusAction::Up ? 0 : 0x80;
    if (action == StylusAction::Down) S().pressedSince[VK_LBUTTON] = 1;
    // The captured window has first claim, and the point is looked up only without one. This
    // mainly settles which thread reads the event; DeliverStylus looks at the capture again.
    in.target = S().capture;
  }
  if (in.target == nullptr) in.target = WindowFromPoint(screen);
  if (in.target != nullptr) in.thread = GetWindowThreadProcessId(in.target, nullptr);
  Queue(in);
}

uint32_t GetDoubleClickTime() { return 500; }

namespace {
// The member pointer chooses the list, so both registrations share one locked insert that ignores
// null and skips names already present.
void AddWheelClass(std::vector<std::u16string> InputState::*list, const char16_t* className) {
  if (className == nullptr) return;
  std::lock_guard lock(S().mutex);
  auto& names = S().*list;
  if (std::find(names.begin(), names.end(), className) == names.end()) names.emplace_back(className);
}
}  // namespace

void TakeWheelAsDrag(const char16_t* className) { AddWheelClass(&InputState::wheelClasses, className); }
void TakeWheelAsScroll(const char16_t* className) { AddWheelClass(&InputState::wheelScrollClasses, className); }

// Chooses by the class of the window under the point: a scroll class gets WM_VSCROLL messages, a
// drag class gets a made-up stylus drag, and other windows ignore the wheel. A class in both lists
// scrolls.
void InjectWheel(POINT screen, int notches) {
  if (notches == 0) return;
  HWND target = WindowFromPoint(screen);
  if (target == nullptr) return;
  char16_t name[256] = {};
  GetClassName(target, name, 256);
  RECT r;
  // Very low windows are skipped, which also keeps height - 2 positive: std::clamp needs a lower
  // bound that is not above the upper one.
  if (!GetWindowRect(target, &r) || r.bottom - r.top < 4) return;
  bool scroll = false;
  {
    std::lock_guard lock(S().mutex);
    const auto named = [&](const std::vector<std::u16string>& names) {
      return std::find(names.begin(), names.end(), std::u16string_view(name)) != names.end();
    };
    scroll = named(S().wheelScrollClasses);
    if (!scroll && !named(S().wheelClasses)) return;
    // A pen at work keeps what it does.
    if (S().capture != nullptr || (S().keys[VK_LBUTTON] & 0x80)) return;
  }
  if (scroll) {
    constexpr WPARAM kLineUp = 0, kLineDown = 1;
    // Positive notches scroll up and negative ones down, one message per line, so 2 notches post
    // twice kWheelLines messages.
    for (int i = 0; i < kWheelLines * std::abs(notches); ++i)
      PostMessage(target, WM_VSCROLL, notches > 0 ? kLineUp : kLineDown, 0);
    return;
  }
  const int height = r.bottom - r.top;
  const int step = 3 * device::GetSystemMetrics(device::SM_CYSMICON);
  // The drag is centred and kept inside the window. With top 0, height 100 and a step of 30, 5
  // notches ask for 150, are cut to 98, and the drag runs from y = 1 to y = 99.
  const int dy = std::clamp(notches * step, -(height - 2), height - 2);
  // Down the middle, clear of the edges where rows are picked up and the bar is dragged.
  const int x = (r.left + r.right) / 2, from = (r.top + r.bottom) / 2 - dy / 2;
  const sync::ThreadId thread = GetWindowThreadProcessId(target, nullptr);
  for (const auto& [action, y] : {std::pair{StylusAction::Down, from}, std::pair{StylusAction::Move, from + dy},
                                  std::pair{StylusAction::Up, from + dy}}) {
    RawInput in;
    in.action = action;
    in.point = {x, y};
    in.time = time::GetTickCount();
    // Target and thread are fixed once for all three events, so down, move and up are addressed to
    // the same window.
    in.target = target;
    in.thread = thread;
    {
      std::lock_guard lock(S().mutex);
      S().keys[VK_LBUTTON] = action == StylusAction::Up ? 0 : 0x80;
    }
    Queue(in);
  }
}

// Blocks the calling thread while the stylus rests near ptDown. It answers GN_CONTEXTMENU once the
// hold time has passed, or 0 as soon as the stylus lifts or strays.
uint32_t SHRecognizeGesture(const SHRGINFO* info) {
  if (info == nullptr || info->hwndClient == nullptr) return 0;
  const uint32_t start = time::GetTickCount();
  for (;;) {
    // The stylus lifted or wandered off: no gesture. What it did stays queued for the window.
    MSG m;
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return 0;
    // Looked at without removing it, because a move of more than 8 pixels on either axis must stay
    // queued for the window. A smaller one is jitter and is removed, or this same peek would find
    // it forever.
    if (PeekMessage(&m, info->hwndClient, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) {
      const int dx = GET_X_LPARAM(m.lParam) - info->ptDown.x, dy = GET_Y_LPARAM(m.lParam) - info->ptDown.y;
      if (std::abs(dx) > 8 || std::abs(dy) > 8) return 0;
      PeekMessage(&m, info->hwndClient, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
      continue;
    }
    const uint32_t held = time::GetTickCount() - start;
    if (held >= kHoldTimeMs) break;
    // Sleeps at most 20 ms at a time, so the button state polled at the top of the loop is checked
    // often even if no message arrives.
    MsgWaitForMultipleObjects({}, false, std::min<uint32_t>(kHoldTimeMs - held, 20), QS_MOUSE);
  }
  if (info->dwFlags & SHRG_NOTIFYPARENT) {
    NMRGINFO note;
    note.hdr.hwndFrom = info->hwndClient;
    note.hdr.idFrom = static_cast<uintptr_t>(GetWindowLong(info->hwndClient, GWL_ID));
    note.hdr.code = GN_CONTEXTMENU;
    note.ptAction = info->ptDown;
    // ptDown is in client coordinates, while the notification carries the point in screen
    // coordinates.
    ClientToScreen(info->hwndClient, &note.ptAction);
    HWND parent = GetParent(info->hwndClient);
    // Sent, not posted: `note` lives on this stack frame and must outlast the parent's handling.
    if (parent != nullptr) SendMessage(parent, WM_NOTIFY, note.hdr.idFrom, reinterpret_cast<LPARAM>(&note));
  }
  return GN_CONTEXTMENU;
}

// ---- Keys --------------------------------------------------------------------------------------------

namespace {

void QueueKey(UINT vk, bool down, bool injected, uintptr_t extraInfo, bool textApart = false, char16_t text = 0) {
  RawInput in;
  in.injected = injected;
  in.extraInfo = extraInfo;
  in.key = true;
  // Cut to 8 bits because it indexes the 256-entry key tables.
  in.vk = vk & 0xFF;
  in.down = down;
  in.textApart = textApart;
  in.text = text;
  in.time = time::GetTickCount();
  HWND target = nullptr;
  {
    std::lock_guard lock(S().mutex);
    // Recorded at injection, so a poll sees the press before it is delivered. Typed text has no
    // key and records nothing.
    if (down && text == 0) S().pressedSince[in.vk] = 1;
    // The thread is chosen in order: the hook's, the focus window's, the active window's, and last
    // that of the first registered hot key, so hot keys still work when no window is active.
    in.thread = S().hookThread;
    if (in.thread == 0) target = S().focus != nullptr ? S().focus : S().active;
    if (in.thread == 0 && target == nullptr && !S().hotKeys.empty()) target = S().hotKeys.front().window;
  }
  if (in.thread == 0 && target != nullptr) in.thread = GetWindowThreadProcessId(target, nullptr);
  Queue(in);
}

}  // namespace

void InjectKey(UINT vk, bool down, bool textApart) { QueueKey(vk, down, false, 0, textApart); }

void InjectText(std::u16string_view text) {
  // Each UTF-16 unit is an event of its own, so a surrogate pair arrives as two WM_CHAR messages.
  // Zero units are dropped because a text of 0 marks an ordinary key in DeliverKey.
  for (char16_t unit : text)
    if (unit != 0) QueueKey(0, true, false, 0, false, unit);
}

UINT HardwareButtonKey(int button) { return device::HardwareButtonKey(button); }

void InjectHardwareButton(int button, bool down) {
  // A button that maps to key 0 has no key and is ignored.
  if (UINT vk = HardwareButtonKey(button)) InjectKey(vk, down);
}

void keybd_event(uint8_t vk, uint8_t /*scan*/, uint32_t flags, uintptr_t extraInfo) {
  QueueKey(vk, (flags & KEYEVENTF_KEYUP) == 0, true, extraInfo);
}

int16_t GetAsyncKeyState(int vk) {
  std::lock_guard lock(S().mutex);
  const size_t k = static_cast<size_t>(vk) & 0xFF;
  int16_t state = (S().keys[k] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
  // Bit 0 reports a press since the last call and is cleared by reading it. A key pressed and
  // released between two polls gives 0x0001 once and then 0.
  if (S().pressedSince[k]) state |= 1;
  S().pressedSince[k] = 0;
  return state;
}

int16_t GetKeyState(int vk) {
  std::lock_guard lock(S().mutex);
  // Leaves the pressed-since mark alone, so calling this does not spoil the next GetAsyncKeyState.
  return (S().keys[static_cast<size_t>(vk) & 0xFF] & 0x80) ? static_cast<int16_t>(0x8000) : 0;
}

// Posts the WM_CHAR that belongs to a WM_KEYDOWN, using a fixed US keyboard layout. Shift is the
// only modifier it looks at, and keys without a character return false.
bool TranslateKey(const MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN || (msg->lParam & kKeyTextApart)) return false;
  const UINT vk = static_cast<UINT>(msg->wParam);
  char16_t ch = 0;
  const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
  struct Punctuation {
    UINT vk;
    char16_t plain, shifted;
  };
  static constexpr Punctuation kPunctuation[] = {
      {VK_OEM_1, u';', u':'},      {VK_OEM_PLUS, u'=', u'+'}, {VK_OEM_COMMA, u',', u'<'}, {VK_OEM_MINUS, u'-', u'_'},
      {VK_OEM_PERIOD, u'.', u'>'}, {VK_OEM_2, u'/', u'?'},    {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},
      {VK_OEM_5, u'\\', u'|'},     {VK_OEM_6, u']', u'}'},    {VK_OEM_7, u'\'', u'"'}};
  // Letter and digit key codes equal their ASCII characters, so only the other case needs work:
  // 'A' without Shift becomes 65 - 65 + 97, 'a', and '2' with Shift takes index 2 of the string,
  // '@'.
  if (vk >= 'A' && vk <= 'Z')
    ch = static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9')
    ch = shift ? u")!@#$%^&*("[vk - '0'] : static_cast<char16_t>(vk);
  else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB)
    ch = static_cast<char16_t>(vk);
  else if (vk == VK_F8)
    ch = u'*';
  else if (vk == VK_F9)
    ch = u'#';
  for (const Punctuation& p : kPunctuation)
    if (p.vk == vk) ch = shift ? p.shifted : p.plain;
  if (ch == 0) return false;
  // The key-down's lParam is passed on, so the character carries the same repeat bits.
  return PostMessage(msg->hwnd, WM_CHAR, ch, msg->lParam);
}

// Works out which key message the window would get, without taking anything from a queue. Posted
// messages come first, then the thread's raw keys, put through the same hot-key and target rules
// as DeliverKey but without calling the hook or changing key states.
bool PeekWaitingKey(HWND window, UINT filterMin, UINT filterMax, MSG* msg) {
  const uint32_t thread = GetWindowThreadProcessId(window, nullptr);
  if (thread == 0) return false;
  // The thread reads what was posted before it takes its next raw key.
  if (auto queue = detail::QueueOfThread(thread); queue && queue->FindPosted(window, filterMin, filterMax, msg))
    return true;
  // A filter of 0 to 0 accepts every message.
  const auto inRange = [&](UINT m) { return (filterMin == 0 && filterMax == 0) || (m >= filterMin && m <= filterMax); };
  // Copied out under the lock because HotKeysFor and KeyTarget, used in the loop below, take the
  // same mutex.
  std::vector<RawInput> keys;
  {
    std::lock_guard lock(S().mutex);
    for (const RawInput& r : S().raw)
      if (r.key && r.thread == thread) keys.push_back(r);
  }
  for (const RawInput& in : keys) {
    MSG found;
    found.time = in.time;
    if (in.text != 0) {
      if (KeyTarget(0) != window || !inRange(WM_CHAR)) continue;
      if (msg != nullptr) *msg = MSG{window, WM_CHAR, in.text, 1, in.time, {}};
      return true;
    }
    const std::vector<HotKey> hits = HotKeysFor(in);
    for (const HotKey& h : hits) {
      if (h.window != window) continue;
      found.hwnd = window;
      found.message = WM_HOTKEY;
      found.wParam = static_cast<WPARAM>(h.id);
      found.lParam = HotKeyParam(h, in);
      if (inRange(found.message)) break;
      // Withdraws a hot key that the filter rejects, so the check after the loop does not report
      // it.
      found.hwnd = nullptr;
    }
    // A key that matches a hot key, even another window's, never becomes a WM_KEYDOWN or WM_KEYUP,
    // so it is not reported as one.
    if (hits.empty() && KeyTarget(in.vk) == window) {
      found.hwnd = window;
      found.message = in.down ? WM_KEYDOWN : WM_KEYUP;
      found.wParam = in.vk;
      found.lParam = in.down ? 1 : static_cast<LPARAM>(1u | (1u << 30) | (1u << 31));
    }
    if (found.hwnd != nullptr && inRange(found.message)) {
      if (msg != nullptr) *msg = found;
      return true;
    }
  }
  return false;
}

// Raw keys are counted for the whole thread, since their window is settled only at delivery;
// posted messages are counted for this window.
bool IsKeyMessageWaiting(HWND window) {
  const uint32_t thread = GetWindowThreadProcessId(window, nullptr);
  if (thread == 0) return false;
  if (detail::RawInputWaiting(thread)) {
    std::lock_guard lock(S().mutex);
    for (const RawInput& r : S().raw) {
      if (r.key && r.thread == thread) return true;
    }
  }
  auto queue = detail::QueueOfThread(thread);
  return queue && queue->HasPosted(window, WM_KEYFIRST, WM_KEYLAST);
}

// ---- Hot keys and the hook ---------------------------------------------------------------------------

bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk) {
  if (!IsWindow(window)) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard lock(S().mutex);
  for (const HotKey& h : S().hotKeys) {
    // MOD_KEYUP only asks for the release as well and does not make a different key, so Ctrl+A
    // with it clashes with Ctrl+A without it, also between two windows.
    const bool sameKey = h.vk == vk && (h.modifiers & ~MOD_KEYUP) == (modifiers & ~MOD_KEYUP);
    if ((h.window == window && h.id == id) || sameKey) {
      plat::SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
      return false;
    }
  }
  S().hotKeys.push_back({window, id, modifiers, vk & 0xFF});
  return true;
}

bool UnregisterHotKey(HWND window, int id) {
  std::lock_guard lock(S().mutex);
  const size_t removed = std::erase_if(S().hotKeys, [&](const HotKey& h) { return h.window == window && h.id == id; });
  if (removed == 0) plat::SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
  return removed != 0;
}

bool RouteKeyToWindow(HWND owner, HWND bar, UINT vk, bool take) {
  if (!IsWindow(owner) || !IsWindow(bar)) {
    plat::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard lock(S().mutex);
  auto& routes = S().routes;
  // Removing first keeps one entry per owner, bar and key. Taking a key again moves its route to
  // the end, where RoutedBar prefers it.
  std::erase_if(routes, [&](const KeyRoute& r) { return r.owner == owner && r.bar == bar && r.vk == (vk & 0xFF); });
  if (take) routes.push_back({owner, bar, vk & 0xFF});
  return true;
}

HHOOK SetWindowsHookEx(int kind, HOOKPROC proc, void* /*instance*/, uint32_t /*threadId*/) {
  std::lock_guard lock(S().mutex);
  // There is room for one hook: a second is refused, not chained, until the first is removed.
  if (kind != WH_KEYBOARD_LL || proc == nullptr || S().hook != nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  S().hook = proc;
  // The calling thread becomes the hook's thread, and new keys queue up there until it processes
  // its input.
  S().hookThread = sync::GetCurrentThreadId();
  return kHookHandle;
}

bool UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard lock(S().mutex);
  if (hook != kHookHandle || S().hook == nullptr) return false;
  S().hook = nullptr;
  // New keys go by focus again, while those already queued stay with the old hook thread.
  S().hookThread = 0;
  return true;
}

// With a single hook there is no next one. A hook that returns this 0 lets DeliverKey carry on
// with the key.
LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

// ---- Caret and cursor --------------------------------------------------------------------------------

bool CreateCaret(HWND window, gdi::HBITMAP, int width, int height) {
  std::lock_guard lock(S().mutex);
  S().caret = Caret{window, width, height, {}, 1};
  return true;
}

bool DestroyCaret() {
  std::lock_guard lock(S().mutex);
  S().caret = Caret{};
  return true;
}

bool ShowCaret(HWND window) {
  std::lock_guard lock(S().mutex);
  Caret& c = S().caret;
  // A null window stands for whichever window has the caret; a window that does not have it is
  // refused.
  if (c.window == nullptr || (window != nullptr && window != c.window)) return false;
  // Hides add up: a new caret hidden twice more stands at 3 and needs three ShowCaret calls. Extra
  // calls stop at 0.
  if (c.hidden > 0) --c.hidden;
  return true;
}

bool HideCaret(HWND window) {
  std::lock_guard lock(S().mutex);
  Caret& c = S().caret;
  if (c.window == nullptr || (window != nullptr && window != c.window)) return false;
  ++c.hidden;
  return true;
}

bool SetCaretPos(int x, int y) {
  std::lock_guard lock(S().mutex);
  S().caret.pos = {x, y};
  // A position set without a caret does not last, because CreateCaret starts again from a default
  // one.
  return S().caret.window != nullptr;
}

bool IsCaretVisible() {
  std::lock_guard lock(S().mutex);
  return S().caret.window != nullptr && S().caret.hidden == 0;
}

void SetWaitCursor(bool on) {
  bool crossed = false;
  {
    std::lock_guard lock(S().mutex);
    const int before = S().waitCursor;
    // An "off" without a matching "on" leaves the count at 0 and does not make it negative.
    S().waitCursor += on ? 1 : (before > 0 ? -1 : 0);
    // Only the steps between 0 and 1 change what is shown: going from 1 to 2 notifies nobody. The
    // call comes after the lock is released, so it may read WaitCursorCount.
    crossed = (before > 0) != (S().waitCursor > 0);
  }
  if (crossed) detail::WaitCursorChanged();
}

int WaitCursorCount() {
  std::lock_guard lock(S().mutex);
  return S().waitCursor;
}

sync::Event& UserActivityEvent() {
  static sync::Event* event = new sync::Event(false, false);
  return *event;
}

// Creates a named event that Queue sets on each input and writes its name to the registry, where
// another process can look it up. A later call keeps the event and writes the name again.
bool PublishActivityEvent() {
  ActivitySignal& activity = Activity();
  // The process id keeps the names of several processes apart: process 1234 gets
  // GWE/Activity/1234.
  const std::u16string name = u"GWE/Activity/" + text::Utf8ToUtf16(std::to_string(::getpid()));
  {
    std::lock_guard lock(activity.mutex);
    if (!activity.event.valid()) {
      activity.event = ipc::NamedEvent::Create(name, false, false);
      // The signal outlives every thread that sets it, but its name goes with the process.
      static const bool closedAtExit = std::atexit([] {
        // Takes the mutex that Queue holds while setting the event, so the close cannot fall in
        // the middle of a Set.
        std::lock_guard lock(Activity().mutex);
        Activity().event.Close();
      }) == 0;
      (void)closedAtExit;
    }
    if (!activity.event.valid()) return false;
  }
  return registry::RegistrySetString(registry::HKEY_LOCAL_MACHINE, u"System\\GWE", u"ActivityEvent", name.c_str()) ==
         registry::S_OK;
}

}  // namespace plat::ui
