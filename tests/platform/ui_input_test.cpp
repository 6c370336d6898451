// Injected stylus and key events, through the same entry points the presenter uses, giving exact
// message logs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device.h"
#include "platform/sync/waitable.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"

namespace platform_ui_input_test {

using namespace plat::ui;

namespace {

// Shared by the window procedures and the hook, which are plain callbacks and cannot reach the
// fixture. Lines appear in the order the callbacks run, which is what the tests compare.
std::vector<std::string> logLines;
plat::time::FakeClock* clock = nullptr;
// While true, a stylus press on the child goes through gesture recognition. The test that sets it
// must clear it, since it outlives the fixture.
bool recognizeHold = false;

// Gives the wParam in hex and the lParam as two signed 16-bit halves: wParam 1 and an lParam of
// 0x000A0005 give "down 1 5,10".
std::string Line(const char* name, WPARAM wp, LPARAM lp) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s %lx %d,%d", name, static_cast<unsigned long>(wp), GET_X_LPARAM(lp),
                GET_Y_LPARAM(lp));
  return buffer;
}

// Logs each input message it handles and passes the rest to DefWindowProc. A press takes the
// capture, so moves and the release reach this window even outside its bounds, with coordinates
// still relative to its own corner, until the release gives the capture up.
LRESULT ChildProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_LBUTTONDOWN:
      logLines.push_back(Line("down", wp, lp));
      SetCapture(w);
      if (recognizeHold) {
        // The hold is timed by the clock; another thread moves the fake one along meanwhile.
        std::atomic<bool> done{false};
        std::thread ticker([&] {
          while (!done) {
            clock->Advance(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        });
        SHRGINFO info;
        info.hwndClient = w;
        info.ptDown = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        info.dwFlags = SHRG_NOTIFYPARENT;
        // With SHRG_NOTIFYPARENT a recognized hold reaches ParentProc as WM_NOTIFY before this
        // call returns, so the notify line precedes the gesture line.
        const uint32_t gesture = SHRecognizeGesture(&info);
        done = true;
        // The ticker refers to done on this stack frame, so it must have ended before the block is
        // left; destroying a thread that is still joinable would also end the program.
        ticker.join();
        logLines.push_back("gesture " + std::to_string(gesture));
      }
      return 0;
    case WM_MOUSEMOVE: logLines.push_back(Line("move", wp, lp)); return 0;
    case WM_LBUTTONUP:
      logLines.push_back(Line("up", wp, lp));
      ReleaseCapture();
      return 0;
    case WM_LBUTTONDBLCLK: logLines.push_back(Line("dblclk", wp, lp)); return 0;
    // Bit 30 tells whether the key was down before and bit 31 marks a release, so the shift gives
    // 0 for a first press, 1 for a repeat and 3 for a release.
    case WM_KEYDOWN: logLines.push_back(Line("keydown", wp, 0) + " " + std::to_string(lp >> 30)); return 0;
    case WM_KEYUP: logLines.push_back(Line("keyup", wp, 0) + " " + std::to_string(lp >> 30)); return 0;
    case WM_CHAR: {
      char unit[8];
      std::snprintf(unit, sizeof unit, "%04lx", static_cast<unsigned long>(wp));
      logLines.push_back(std::string("char ") + (wp < 0x80 ? std::string(1, static_cast<char>(wp)) : unit));
      return 0;
    }
    case WM_HOTKEY: logLines.push_back(Line("hotkey", wp, lp)); return 0;
    default: return DefWindowProc(w, m, wp, lp);
  }
}

// Reads every WM_NOTIFY as a gesture notification, so a child here must send no other kind. Moves
// and releases go unlogged, which is why scenarios that end up on the parent show at most its
// "parent down" line.
LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NOTIFY) {
    const auto* note = reinterpret_cast<const NMRGINFO*>(lp);
    logLines.push_back("notify " + std::to_string(note->hdr.code) + " " + std::to_string(note->ptAction.x) + "," +
                       std::to_string(note->ptAction.y));
    return 0;
  }
  if (m == WM_LBUTTONDOWN) logLines.push_back(Line("parent down", wp, lp));
  return DefWindowProc(w, m, wp, lp);
}

KBDLLHOOKSTRUCT lastHooked;
// Runs before a key becomes a message. Returning 1 for Q swallows it, so the windows get neither
// keydown nor char; other keys go on down the chain. The code is tested before the key data is
// read through the lParam.
LRESULT HookProc(int code, WPARAM wp, LPARAM lp) {
  const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
  if (code == HC_ACTION && key->vkCode == 'Q') {
    lastHooked = *key;
    logLines.push_back(std::string("hook ") + (wp == WM_KEYDOWN ? "down" : "up"));
    return 1;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

// Empties the queue without blocking. TranslateMessage comes before the dispatch and queues the
// character, which the loop then picks up after its keydown has been handled.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// The meaning of a and b in a Step depends on the operation: a screen point for the stylus, a key
// code, a button number, or milliseconds for Wait. For TextKey a nonzero b means release. Text
// uses only the string.
enum class Op { Down, Move, Up, Key, KeyUp, Wait, PostMinusOne, CancelMode, Button, ButtonUp, TextKey, Text };
struct Step {
  Op op;
  int a = 0, b = 0;
  std::u16string_view text{};
};
struct Scenario {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> log;
};

// Gives each test a visible parent window with one focused child, a keyboard hook and a hot key,
// all running on fake time. The child's corner is at (10,20), so a tap at screen (15,30) reads
// (5,10) in it.
class UiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = &fake_;
    WNDCLASS wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = u"UiInputChild";
    RegisterClass(&wc);
    wc.style = 0;
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"UiInputParent";
    RegisterClass(&wc);
    parent_ = CreateWindowEx(0, u"UiInputParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    child_ = CreateWindowEx(0, u"UiInputChild", u"", WS_CHILD | WS_VISIBLE, 10, 20, 100, 100, parent_,
                            reinterpret_cast<void*>(77), nullptr, nullptr);
    SetFocus(child_);
    hook_ = SetWindowsHookEx(WH_KEYBOARD_LL, HookProc, nullptr, 0);
    // With MOD_KEYUP the hot key reports its release too, as a second WM_HOTKEY. It takes the key,
    // so no keydown is logged for VK_APP1.
    ASSERT_TRUE(RegisterHotKey(child_, 7, MOD_KEYUP, VK_APP1));
    // Messages caused by creating and focusing the windows are handled here, and the log is
    // emptied after them.
    Pump();
    logLines.clear();
  }
  void TearDown() override {
    UnhookWindowsHookEx(hook_);
    DestroyWindow(parent_);
    Pump();
    clock = nullptr;
  }

  // Carries out one step and pumps at once, so each event is fully handled before the next
  // arrives. Tests of input that piles up unread call the Inject functions directly instead.
  void Run(const Step& s) {
    switch (s.op) {
      case Op::Down: InjectStylus(StylusAction::Down, {s.a, s.b}); break;
      case Op::Move: InjectStylus(StylusAction::Move, {s.a, s.b}); break;
      case Op::Up: InjectStylus(StylusAction::Up, {s.a, s.b}); break;
      case Op::Key: InjectKey(static_cast<UINT>(s.a), true); break;
      case Op::KeyUp: InjectKey(static_cast<UINT>(s.a), false); break;
      case Op::Wait: fake_.Advance(static_cast<uint32_t>(s.a)); break;
      case Op::PostMinusOne: PostMessage(child_, WM_LBUTTONDOWN, 0, static_cast<LPARAM>(0xFFFFFFFF)); break;
      case Op::CancelMode: SendMessage(child_, WM_CANCELMODE, 0, 0); break;
      case Op::Button: InjectHardwareButton(s.a, true); break;
      case Op::ButtonUp: InjectHardwareButton(s.a, false); break;
      // The last argument says the character will come separately as text, so the key makes no
      // WM_CHAR and the letter is not typed twice.
      case Op::TextKey: InjectKey(static_cast<UINT>(s.a), s.b == 0, true); break;
      case Op::Text: InjectText(s.text); break;
    }
    Pump();
  }

  plat::time::FakeClock fake_;
  // Declared after fake_ and so destroyed before it: the previous clock is back in place before
  // the fake one goes away.
  plat::time::ScopedTestClock scoped_{fake_};
  HWND parent_ = nullptr;
  HWND child_ = nullptr;
  HHOOK hook_ = nullptr;
};

}  // namespace

// For the hot key, 193 is VK_APP1 (0xC1) in the high word of lParam, and 4096 is the MOD_KEYUP bit
// (0x1000) in the low word, set on the release. For the double tap, the second press comes 100 ms
// later and 2 by 1 pixels away; 600 ms is too long. Hardware buttons 6 and 0 have no key here and
// log nothing.
TEST_F(UiInput, ScenariosGiveExactMessageLogs) {
  const std::vector<Scenario> scenarios = {
      {"tap in client coordinates", {{Op::Down, 15, 30}, {Op::Up, 15, 30}}, {"down 1 5,10", "up 0 5,10"}},
      {"tap outside the child goes to the parent",
       {{Op::Down, 200, 300}, {Op::Up, 200, 300}},
       {"parent down 1 200,300"}},
      {"drag keeps the captured window past its edge",
       {{Op::Down, 20, 30}, {Op::Move, 60, 70}, {Op::Move, 200, 250}, {Op::Up, 200, 250}},
       {"down 1 10,10", "move 1 50,50", "move 1 190,230", "up 0 190,230"}},
      {"double tap",
       {{Op::Down, 20, 30}, {Op::Up, 20, 30}, {Op::Wait, 100}, {Op::Down, 22, 31}, {Op::Up, 22, 31}},
       {"down 1 10,10", "up 0 10,10", "dblclk 1 12,11", "up 0 12,11"}},
      {"two taps too far apart in time",
       {{Op::Down, 20, 30}, {Op::Up, 20, 30}, {Op::Wait, 600}, {Op::Down, 20, 30}, {Op::Up, 20, 30}},
       {"down 1 10,10", "up 0 10,10", "down 1 10,10", "up 0 10,10"}},
      {"a posted lParam of 0xFFFFFFFF reads as (-1,-1)", {{Op::PostMinusOne}}, {"down 0 -1,-1"}},
      {"key with its character, repeat and release",
       {{Op::Key, 'A'}, {Op::Key, 'A'}, {Op::KeyUp, 'A'}},
       {"keydown 41 0,0 0", "char a", "keydown 41 0,0 1", "char a", "keyup 41 0,0 3"}},
      {"soft keys and '*' '#'",
       {{Op::Key, VK_F1}, {Op::KeyUp, VK_F1}, {Op::Key, VK_F8}, {Op::KeyUp, VK_F8}, {Op::Key, VK_F9}},
       {"keydown 70 0,0 0", "keyup 70 0,0 3", "keydown 77 0,0 0", "char *", "keyup 77 0,0 3", "keydown 78 0,0 0",
        "char #"}},
      {"punctuation and shifted keys type what a US keyboard types",
       {{Op::Key, VK_OEM_PERIOD}, {Op::Key, VK_SHIFT}, {Op::Key, VK_OEM_MINUS}, {Op::Key, '1'}, {Op::KeyUp, VK_SHIFT},
        {Op::Key, VK_OEM_5}},
       {"keydown be 0,0 0", "char .", "keydown 10 0,0 0", "keydown bd 0,0 0", "char _", "keydown 31 0,0 0", "char !",
        "keyup 10 0,0 3", "keydown dc 0,0 0", "char \\"}},
      {"a key whose character the desktop types as text makes none of its own",
       {{Op::Key, VK_SHIFT}, {Op::TextKey, 'C'}, {Op::Text, 0, 0, u"C"}, {Op::TextKey, 'C', 1}, {Op::KeyUp, VK_SHIFT},
        {Op::TextKey, VK_SPACE}, {Op::Text, 0, 0, u" "}},
       {"keydown 10 0,0 0", "keydown 43 0,0 0", "char C", "keyup 43 0,0 3", "keyup 10 0,0 3", "keydown 20 0,0 0",
        "char  "}},
      {"typed text keeps its place among the keys; an astral character comes as its pair",
       {{Op::Text, 0, 0, u"Caf\u00e9"}, {Op::Key, VK_BACK}, {Op::Text, 0, 0, u"\u65e5\U0001F600"}, {Op::Key, VK_RETURN}},
       {"char C", "char a", "char f", "char 00e9", "keydown 8 0,0 0", "char \b", "char 65e5", "char d83d", "char de00",
        "keydown d 0,0 0", "char \r"}},
      {"the hook consumes a key",
       {{Op::Key, 'Q'}, {Op::KeyUp, 'Q'}, {Op::Key, VK_RETURN}},
       {"hook down", "hook up", "keydown d 0,0 0", "char \r"}},
      {"hot key with its key-up", {{Op::Key, VK_APP1}, {Op::KeyUp, VK_APP1}}, {"hotkey 7 0,193", "hotkey 7 4096,193"}},
      {"WM_CANCELMODE ends the capture: the rest of the drag goes to the parent",
       {{Op::Down, 20, 30}, {Op::CancelMode}, {Op::Move, 200, 250}, {Op::Up, 200, 250}},
       {"down 1 10,10"}},
      {"hardware buttons through the device's key table",
       {{Op::Button, 2}, {Op::ButtonUp, 2}, {Op::Button, 1}, {Op::ButtonUp, 1}, {Op::Button, 6}, {Op::Button, 0}},
       {"keydown c2 0,0 0", "keyup c2 0,0 3", "hotkey 7 0,193", "hotkey 7 4096,193"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    logLines.clear();
    for (const Step& step : s.steps) Run(step);
    EXPECT_EQ(logLines, s.log);
    // Every key up, and the next scenario's first tap is no double tap.
    for (UINT vk : {UINT('A'), VK_F9, VK_RETURN, VK_SPACE, VK_BACK}) InjectKey(vk, false);
    fake_.Advance(5000);
    Pump();
  }
}

// The keys list holds hex codes by button number, counted from 1: button 1 gives 0x86 and button 2
// gives 0xC4. Button 3 has no entry, maps to 0, and pressing it produces no message.
TEST_F(UiInput, HardwareButtonsFollowTheDeviceProfile) {
  plat::device::Profile device = plat::device::ParseProfile("pocketpc:240x320,keys=86/c4").profile;
  plat::device::ScopedProfile scoped(device);
  EXPECT_EQ(HardwareButtonKey(1), 0x86u);
  EXPECT_EQ(HardwareButtonKey(2), 0xC4u);
  EXPECT_EQ(HardwareButtonKey(3), 0u);
  Run({Op::Button, 1});
  Run({Op::ButtonUp, 1});
  Run({Op::Button, 3});
  EXPECT_EQ(logLines, (std::vector<std::string>{"keydown 86 0,0 0", "keyup 86 0,0 3"}));
}

// Key state is recorded even when the hook swallows the key, so Q reads as down until its release.
// keybd_event marks the key as injected and passes its extra value 42 on, while InjectKey looks
// like a real key with neither.
TEST_F(UiInput, TheHookSeesInjectedKeysAndKeepsTheStateOfKeysItTakes) {
  keybd_event('Q', 0, 0, 42);
  Pump();
  EXPECT_EQ(lastHooked.flags, LLKHF_INJECTED);
  EXPECT_EQ(lastHooked.dwExtraInfo, 42u);
  EXPECT_TRUE(GetAsyncKeyState('Q') & 0x8000);
  Run({Op::KeyUp, 'Q'});
  EXPECT_EQ(lastHooked.flags, LLKHF_UP);
  EXPECT_EQ(lastHooked.dwExtraInfo, 0u);
  EXPECT_FALSE(GetAsyncKeyState('Q') & 0x8000);
}

TEST(UiSdlKeys, KeyboardKeysAndMediaKeys) {
  constexpr int32_t kScancodeKey = 1 << 30;  // SDL's keycodes of keys without a character
  const std::pair<int32_t, UINT> keys[] = {
      {'a', 'A'},
      {'7', '7'},
      {'.', VK_OEM_PERIOD},
      {'-', VK_OEM_MINUS},
      {kScancodeKey | 60, 0xC1},  // F3: hardware button 1
      {kScancodeKey | 258, VK_MEDIA_NEXT_TRACK},
      {kScancodeKey | 259, VK_MEDIA_PREV_TRACK},
      {kScancodeKey | 260, VK_MEDIA_STOP},
      {kScancodeKey | 261, VK_MEDIA_PLAY_PAUSE},
      {kScancodeKey | 128, 0},  // volume up stays the desktop's
  };
  for (const auto& [sdl, vk] : keys) EXPECT_EQ(KeyForSdl(sdl), vk) << sdl;
}

TEST_F(UiInput, TheCaptionOkButtonIsTheDialogsOkCommand) {
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_COMMAND) logLines.push_back("command " + std::to_string(wp) + " " + std::to_string(lp));
    return DefWindowProc(w, m, wp, lp);
  };
  wc.lpszClassName = u"UiInputDialog";
  RegisterClass(&wc);
  HWND dialog = CreateWindowEx(WS_EX_CAPTIONOKBTN, u"UiInputDialog", u"Options", WS_CAPTION | WS_VISIBLE, 0, 0, 240,
                               320, nullptr, nullptr, nullptr, nullptr);
  Pump();
  logLines.clear();
  struct Case {
    const char* name;
    POINT down, up;
    bool ok;
  } cases[] = {{"a tap on the button", {200, 10}, {230, 20}, true},
               {"down on the button, up on the title", {200, 10}, {20, 10}, false},
               {"down on the title, up on the button", {20, 10}, {200, 10}, false},
               {"a tap on the title", {20, 10}, {20, 10}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    InjectStylus(StylusAction::Down, c.down);
    InjectStylus(StylusAction::Up, c.up);
    Pump();
    // Command 1 is IDOK, sent with an lParam of 0. It needs both the press and the release on the
    // button.
    EXPECT_EQ(logLines, c.ok ? std::vector<std::string>{"command 1 0"} : std::vector<std::string>{});
    fake_.Advance(5000);
  }
  DestroyWindow(dialog);
  Pump();
}

// The first press is pumped alone, so recognition runs inside ChildProc until the hold completes:
// the notification carries the screen point (30,40), while the child logged (20,20). For the
// second tap the release is already queued when the press is handled, so recognition returns 0.
TEST_F(UiInput, TapAndHoldNotifiesTheParentWithTheScreenPoint) {
  recognizeHold = true;
  Run({Op::Down, 30, 40});
  Run({Op::Up, 30, 40});
  // A quick tap is no gesture.
  fake_.Advance(5000);
  InjectStylus(StylusAction::Down, {31, 41});
  InjectStylus(StylusAction::Up, {31, 41});
  Pump();
  recognizeHold = false;
  EXPECT_EQ(logLines, (std::vector<std::string>{"down 1 20,20", "notify 1000 30,40", "gesture 1000", "up 0 20,20",
                                                "down 1 21,21", "gesture 0", "up 0 21,21"}));
}

TEST_F(UiInput, KeyStateActivityAndWaitingKeysSeenFromAnotherThread) {
  UserActivityEvent().Reset();
  InjectKey(VK_RETURN, true);
  EXPECT_EQ(plat::sync::WaitForSingleObject(UserActivityEvent(), 0), plat::sync::WAIT_OBJECT_0);
  bool waiting = false;
  std::thread other([&] { waiting = IsKeyMessageWaiting(child_); });
  other.join();
  EXPECT_TRUE(waiting);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_RETURN)), 0x0001u);  // pressed since, not yet down
  Pump();
  // GetKeyState follows the messages this thread has read, so it shows the key down once Pump has
  // taken the keydown.
  EXPECT_EQ(static_cast<uint16_t>(GetKeyState(VK_RETURN)), 0x8000u);
  EXPECT_FALSE(IsKeyMessageWaiting(child_));
  InjectKey(VK_RETURN, false);
  Pump();
  InjectStylus(StylusAction::Down, {20, 30});
  // The high bit means down now, the low bit pressed since the last query. Unlike the key above,
  // the stylus reads as down before any pump.
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(VK_LBUTTON)), 0x8001u);
  InjectStylus(StylusAction::Up, {20, 30});
  Pump();
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
}

TEST_F(UiInput, WaitingKeysArePeekedFromAnotherThreadAndStayForTheirThread) {
  InjectKey(VK_LEFT, true);    // not read yet: it goes to the focus window
  InjectKey(VK_APP1, true);  // the fixture's hot key
  struct Seen {
    bool found = false;
    MSG msg;
  };
  // Calls PeekWaitingKey from a new thread that owns none of the windows. The join completes the
  // writes to seen before it is returned.
  const auto peek = [](HWND window, UINT min, UINT max) {
    Seen seen;
    std::thread other([&] { seen.found = PeekWaitingKey(window, min, max, &seen.msg); });
    other.join();
    return seen;
  };
  Seen key = peek(child_, WM_KEYDOWN, WM_KEYDOWN);
  ASSERT_TRUE(key.found);
  EXPECT_EQ(key.msg.wParam, static_cast<WPARAM>(VK_LEFT));
  EXPECT_EQ(key.msg.hwnd, child_);
  const Seen hot = peek(child_, WM_HOTKEY, WM_HOTKEY);
  ASSERT_TRUE(hot.found);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(hot.msg.lParam)), static_cast<UINT>(VK_APP1));
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(hot.msg.lParam)) & MOD_KEYUP, 0u);  // a press
  EXPECT_FALSE(peek(parent_, WM_KEYDOWN, WM_KEYUP).found);
  // What is posted is read before the raw keys, so it is what waits first.
  PostMessage(child_, WM_KEYDOWN, VK_RIGHT, 1);
  key = peek(child_, WM_KEYDOWN, WM_KEYDOWN);
  ASSERT_TRUE(key.found);
  EXPECT_EQ(key.msg.wParam, static_cast<WPARAM>(VK_RIGHT));
  Pump();
  // The posted VK_RIGHT (0x27) comes first, then the raw VK_LEFT (0x25) and the hot key: the peeks
  // removed nothing.
  EXPECT_EQ(logLines, (std::vector<std::string>{"keydown 27 0,0 0", "keydown 25 0,0 0", "hotkey 7 0," + std::to_string(VK_APP1)}));
  EXPECT_FALSE(peek(child_, 0, 0).found);
  EXPECT_FALSE(peek(nullptr, 0, 0).found);
  InjectKey(VK_LEFT, false);
  InjectKey(VK_APP1, false);
  Pump();
}

TEST_F(UiInput, ActivationAndFocusMessages) {
  std::vector<std::string> seen;
  HWND other = CreateWindowEx(0, u"UiInputParent", u"", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_EQ(GetFocus(), other);
  // A popup that must not take activation.
  HWND popup = CreateWindowEx(WS_EX_NOACTIVATE, u"UiInputParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr);
  EXPECT_EQ(GetActiveWindow(), other);
  // (60,60) lies outside the 50 by 50 window and inside the child; the press activates the child's
  // top-level parent, not the child.
  InjectStylus(StylusAction::Down, {60, 60});  // on the child of parent_
  Pump();
  EXPECT_EQ(GetActiveWindow(), parent_);
  InjectStylus(StylusAction::Up, {60, 60});
  // Shown through SetWindowPos: a child (a page a sheet brings up) never becomes the active window, so a
  // window destroyed with its parent cannot leave the thread with none; a top-level window does.
  ShowWindow(child_, SW_HIDE);
  SetWindowPos(child_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  EXPECT_EQ(GetActiveWindow(), parent_);
  ShowWindow(other, SW_HIDE);
  SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  EXPECT_EQ(GetActiveWindow(), other);
  DestroyWindow(popup);
  DestroyWindow(other);
  Pump();
}

TEST_F(UiInput, InputThatArrivesBeforeTheThreadReadsKeepsCaptureAndOrder) {
  // All of it comes in before the window handles the tap that captures the stylus.
  InjectStylus(StylusAction::Down, {15, 30});
  // (200,250) is outside the child, so its window has to be chosen when the event is read, after
  // the press has taken the capture. Chosen on arrival, it would be the parent.
  InjectStylus(StylusAction::Move, {200, 250});
  InjectStylus(StylusAction::Up, {200, 250});
  InjectKey('A', true);
  InjectKey('A', false);
  Pump();
  EXPECT_EQ(logLines, (std::vector<std::string>{"down 1 5,10", "move 1 190,230", "up 0 190,230", "keydown 41 0,0 0",
                                                "char a", "keyup 41 0,0 3"}));
}

// The wheel over a window of a class that takes it: one drag down the window's middle per turn (three
// small-icon heights a step, at most the window's height), delivered even when nothing is read between
// the steps. Over other windows, and while the stylus is down, it does nothing.
TEST_F(UiInput, TheWheelDragsWindowsThatTakeItAndNothingElse) {
  WNDCLASS wc;
  wc.lpfnWndProc = ChildProc;
  wc.lpszClassName = u"UiInputWheelList";
  RegisterClass(&wc);
  // Wheel support is asked for by class; the fixture's child class has not asked, hence the empty
  // log at (60,60).
  TakeWheelAsDrag(wc.lpszClassName);
  HWND list = CreateWindowEx(0, wc.lpszClassName, u"", WS_CHILD | WS_VISIBLE, 120, 20, 100, 200, parent_, nullptr,
                             nullptr, nullptr);
  // Three of these give 48 pixels a step, centred on the middle of the 200-pixel window: one step
  // runs from 124 to 76, two from 52 to 148. Nine steps would be 432, so the drag is cut to 199 to
  // 1. x is half the width, 50.
  ASSERT_EQ(plat::device::GetSystemMetrics(plat::device::SM_CYSMICON), 16);
  struct Case {
    const char* what;
    POINT at;
    int notches;
    std::vector<std::string> log;
  } cases[] = {
      {"towards the user: the rows move up", {130, 30}, -1, {"down 1 50,124", "move 1 50,76", "up 0 50,76"}},
      {"away: down", {210, 200}, 2, {"down 1 50,52", "move 1 50,148", "up 0 50,148"}},
      {"many steps: the window's height", {150, 100}, -9, {"down 1 50,199", "move 1 50,1", "up 0 50,1"}},
      {"a window that does not take it", {60, 60}, -1, {}},
      {"off every window", {300, 400}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logLines.clear();
    InjectWheel(c.at, c.notches);
    Pump();
    EXPECT_EQ(logLines, c.log);
    fake_.Advance(5000);
  }
  // Two turns before the thread reads either: two whole drags.
  logLines.clear();
  InjectWheel({130, 30}, -1);
  InjectWheel({130, 30}, -1);
  Pump();
  EXPECT_EQ(logLines, (std::vector<std::string>{"down 1 50,124", "move 1 50,76", "up 0 50,76", "down 1 50,124",
                                                "move 1 50,76", "up 0 50,76"}));
  // A pen at work on the list keeps the list.
  InjectStylus(StylusAction::Down, {130, 30});
  // Handles the press and then drops its line, so that the log holds just what follows: the wheel
  // adds nothing and the release comes through at (10,10).
  Pump();
  logLines.clear();
  InjectWheel({130, 30}, -1);
  InjectStylus(StylusAction::Up, {130, 30});
  Pump();
  EXPECT_EQ(logLines, std::vector<std::string>{"up 0 10,10"});
  DestroyWindow(list);
}

}  // namespace platform_ui_input_test
