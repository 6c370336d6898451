#pragma once
// Activation, focus, capture, the stylus, keys, hot keys, the key hook, the caret and the cursor.
//
// Input enters through InjectStylus and InjectKey: the presenter calls them for SDL's mouse and keyboard
// and tests call them directly. A stylus event goes at once to the window under it (or the capture
// window) as a posted mouse message with 16-bit client coordinates. A key event is queued at the end of
// the queue of the thread that handles keys (the hook's thread, else the focus window's); when that
// thread reaches it, the key hook sees it first, then the hot keys, and what is left becomes
// WM_KEYDOWN/WM_KEYUP for the focus window (or the active window when nothing has the focus). Every
// input signals the user-activity event.
#include <cstdint>
#include <string_view>

#include "platform/gdi/types.h"
#include "platform/sync/event.h"
#include "platform/ui/types.h"

namespace plat::ui {

// ---- Virtual keys ------------------------------------------------------------------------------------
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_APPS = 0x5D;
inline constexpr UINT VK_F1 = 0x70;  // left soft key
inline constexpr UINT VK_F2 = 0x71;  // right soft key
inline constexpr UINT VK_F8 = 0x77;  // '*'
inline constexpr UINT VK_F9 = 0x78;  // '#'
// The keyboard's media keys.
inline constexpr UINT VK_MEDIA_NEXT_TRACK = 0xB0;
inline constexpr UINT VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr UINT VK_MEDIA_STOP = 0xB2;
inline constexpr UINT VK_MEDIA_PLAY_PAUSE = 0xB3;
// The punctuation keys, as a US keyboard has them (unshifted, shifted).
inline constexpr UINT VK_OEM_1 = 0xBA;       // ; :
inline constexpr UINT VK_OEM_PLUS = 0xBB;    // = +
inline constexpr UINT VK_OEM_COMMA = 0xBC;   // , <
inline constexpr UINT VK_OEM_MINUS = 0xBD;   // - _
inline constexpr UINT VK_OEM_PERIOD = 0xBE;  // . >
inline constexpr UINT VK_OEM_2 = 0xBF;       // / ?
inline constexpr UINT VK_OEM_3 = 0xC0;       // ` ~
inline constexpr UINT VK_OEM_4 = 0xDB;       // [ {
inline constexpr UINT VK_OEM_5 = 0xDC;       // \ |
inline constexpr UINT VK_OEM_6 = 0xDD;       // ] }
inline constexpr UINT VK_OEM_7 = 0xDE;       // ' "
// Hardware buttons 1-10 of the device.
inline constexpr UINT VK_APP1 = 0xC1;

// ---- Activation, focus and capture -------------------------------------------------------------------

// Sends WM_ACTIVATE (WA_INACTIVE with the new window in lParam) to the previous active window and
// WM_ACTIVATE (WA_ACTIVE with the previous one) to the new one, which also gets the focus.
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM WA_CLICKACTIVE = 2;
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
// WM_KILLFOCUS (wParam: the new focus) to the old window, WM_SETFOCUS (wParam: the old) to the new.
HWND SetFocus(HWND window);
HWND GetFocus();
// The capture window gets every stylus message. Changing or releasing it sends WM_CAPTURECHANGED to
// the window that loses it.
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();

// ---- Stylus ------------------------------------------------------------------------------------------

enum class StylusAction { Down, Move, Up };
// A tap that goes down and up on the OK button of a caption with WS_EX_CAPTIONOKBTN posts the window
// WM_COMMAND (IDOK, 0) instead of stylus messages.
inline constexpr WPARAM IDOK = 1;
// Screen coordinates. A second Down within GetDoubleClickTime, on the same window of a class with
// CS_DBLCLKS and within 4 pixels, comes as WM_LBUTTONDBLCLK.
void InjectStylus(StylusAction action, POINT screen);
uint32_t GetDoubleClickTime();

// The desktop's mouse wheel, which the device never had: over a window of a class named to
// TakeWheelAsDrag, `notches` steps (positive: away from the user) become one stylus drag down the middle
// of that window (up for negative steps) of three small-icon heights a step, at most the window's
// height, as a finger would scroll it. Nothing happens over other windows, nor while the stylus is down
// or a window holds the capture.
void InjectWheel(POINT screen, int notches);
void TakeWheelAsDrag(const char16_t* className);

// Tap-and-hold: called from a WM_LBUTTONDOWN handler, it watches the stylus until it lifts, moves away
// or has been held for the hold time (1000 ms). A hold answers GN_CONTEXTMENU and, with
// SHRG_NOTIFYPARENT, first sends the parent WM_NOTIFY with an NMRGINFO (code GN_CONTEXTMENU, the point
// in screen coordinates). Messages it watches stay in the queue.
inline constexpr uint32_t SHRG_RETURNCMD = 0x1;
inline constexpr uint32_t SHRG_NOTIFYPARENT = 0x2;
inline constexpr UINT GN_CONTEXTMENU = 1000;
inline constexpr uint32_t kHoldTimeMs = 1000;
struct SHRGINFO {
  uint32_t cbSize = sizeof(SHRGINFO);
  HWND hwndClient = nullptr;
  POINT ptDown;  // client coordinates
  uint32_t dwFlags = 0;
};
struct NMHDR {
  HWND hwndFrom = nullptr;
  uintptr_t idFrom = 0;
  UINT code = 0;
};
struct NMRGINFO {
  NMHDR hdr;
  POINT ptAction;  // screen coordinates
  uint32_t dwItemSpec = 0;
};
uint32_t SHRecognizeGesture(const SHRGINFO* info);

// ---- Keys --------------------------------------------------------------------------------------------

// A key event from the keyboard (the presenter) or a test. A down while the key is already down is a
// repeat: bit 30 of lParam is set. Key-ups carry bits 30 and 31. `textApart`: the character the key
// types comes by InjectText (from the desktop's keyboard layout and input method), so the key's
// messages carry kKeyTextApart and TranslateKey makes no WM_CHAR of them.
void InjectKey(UINT vk, bool down, bool textApart = false);
inline constexpr LPARAM kKeyTextApart = LPARAM{1} << 25;
// Text typed on the desktop: each UTF-16 unit (a surrogate pair as two) becomes a WM_CHAR for the
// window that keys go to, in order with the keys around it.
void InjectText(std::u16string_view text);
// The device's hardware button n (from 1) pressed or released, through the device profile's key table.
void InjectHardwareButton(int button, bool down);
// The virtual key of hardware button n in the device profile's key table (by default VK_APP1 + n - 1 for
// buttons 1-5); 0 when the device has no such button.
UINT HardwareButtonKey(int button);

// keybd_event: the event is queued behind everything already waiting; the hook sees it with
// LLKHF_INJECTED and `extraInfo` in dwExtraInfo. KEYEVENTF_SILENT makes no click (there is none anyway).
inline constexpr uint32_t KEYEVENTF_KEYUP = 0x2;
inline constexpr uint32_t KEYEVENTF_SILENT = 0x4;
void keybd_event(uint8_t vk, uint8_t scan, uint32_t flags, uintptr_t extraInfo);

// High bit: down now; bit 0: pressed since the last call (GetAsyncKeyState only).
int16_t GetAsyncKeyState(int vk);
// The state as of the key message being handled.
int16_t GetKeyState(int vk);

// WM_KEYDOWN of a key with a character (letters, digits, space, return, escape, backspace, tab; F8 and F9
// as '*' and '#') posts WM_CHAR behind it, unless its lParam has kKeyTextApart. True when it posted.
bool TranslateKey(const MSG* msg);

// "Is a key message waiting for this window?", safe from any thread.
bool IsKeyMessageWaiting(HWND window);
// The first message in the filter range (both 0: any) that waits for this window, copied and left
// where it is, safe from any thread: posted to it, or a key its thread has not read yet that will reach
// it (as WM_KEYDOWN/WM_KEYUP when it has the focus or is the bar that took the key over, as WM_HOTKEY
// when it registered the key). A key hook may still take such a key.
bool PeekWaitingKey(HWND window, UINT filterMin, UINT filterMax, MSG* msg);

// ---- Hot keys ----------------------------------------------------------------------------------------

inline constexpr UINT MOD_ALT = 0x1;
inline constexpr UINT MOD_CONTROL = 0x2;
inline constexpr UINT MOD_SHIFT = 0x4;
inline constexpr UINT MOD_WIN = 0x8;
inline constexpr UINT MOD_KEYUP = 0x1000;
// WM_HOTKEY(id, modifiers | vk << 16) is posted to the window when the key goes down with the
// modifiers held (MOD_WIN counts as held); with MOD_KEYUP also when it goes up, with 0x1000 in lParam.
bool RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk);
bool UnregisterHotKey(HWND window, int id);

// ---- Keys a bar takes ----------------------------------------------------------------------------------

// While `owner` is the top-level window of the focus (or, without a focus, the active window) and `bar`
// is visible, key `vk` goes to `bar` as WM_KEYDOWN/WM_KEYUP instead of to the focus window; the hook and
// hot keys still come first. `take` false gives the key back. Routes go with either window.
bool RouteKeyToWindow(HWND owner, HWND bar, UINT vk, bool take);

// ---- Key hook ----------------------------------------------------------------------------------------

inline constexpr int WH_KEYBOARD_LL = 20;
inline constexpr int HC_ACTION = 0;
inline constexpr uint32_t LLKHF_INJECTED = 0x10;
inline constexpr uint32_t LLKHF_UP = 0x80;
struct KBDLLHOOKSTRUCT {
  uint32_t vkCode = 0;
  uint32_t scanCode = 0;
  uint32_t flags = 0;
  uint32_t time = 0;
  uintptr_t dwExtraInfo = 0;
};
// code HC_ACTION, wParam WM_KEYDOWN or WM_KEYUP, lParam a KBDLLHOOKSTRUCT*; nonzero consumes the key.
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
using HHOOK = struct HookTag*;
// One hook per process, called on the thread that installed it. Null for another hook kind.
HHOOK SetWindowsHookEx(int kind, HOOKPROC proc, void* instance, uint32_t threadId);
bool UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- Caret and cursor --------------------------------------------------------------------------------

bool CreateCaret(HWND window, gdi::HBITMAP bitmap, int width, int height);
bool DestroyCaret();
// Counted like the device: each HideCaret needs a ShowCaret.
bool ShowCaret(HWND window);
bool HideCaret(HWND window);
bool SetCaretPos(int x, int y);
bool IsCaretVisible();

// The wait cursor and "no cursor": counted; nothing is drawn (there is no pointer on the device screen).
void SetWaitCursor(bool on);
int WaitCursorCount();

// ---- User activity -----------------------------------------------------------------------------------

// Auto-reset; signalled by every stylus and key event.
sync::Event& UserActivityEvent();
// Makes the system's activity event: a named auto-reset event set by every stylus and key event, its
// name written as HKLM "System\GWE" "ActivityEvent". False when it cannot be made or published.
bool PublishActivityEvent();

}  // namespace plat::ui
