/*
 * Defines the vocabulary of the window system: handle and integer types, the structs that messages
 * point to, message ids, style bits, flags and packing helpers. A message carries two
 * pointer-sized values; lParam holds either packed numbers or the address of one of the structs
 * here. MAKELPARAM joins two 16-bit halves, and LOWORD, HIWORD and the signed GET_X_LPARAM and
 * GET_Y_LPARAM take them apart. Nothing here has state, and the constants are inline so that many
 * source files can include them.
 */
#pragma once
// Handles, records and numbers of the window and message system. Message ids and flag values are the
// ones other processes and stored data rely on, so they keep their classic values.
#include <cstdint>

namespace plat::ui {

// Opaque and pointer-sized. The high 32 bits hold the id of the owning process, so a handle found in
// another process still says where the window lives; bit 0 is always clear (callers may set it as a flag).
struct WindowHandleTag;
using HWND = WindowHandleTag*;

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using ATOM = uint16_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t idEvent, uint32_t tick);
using WNDENUMPROC = bool (*)(HWND, LPARAM);

// The zero defaults matter: MapWindowPoints uses an untouched POINT as the origin of the screen.
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

// Right and bottom are exclusive: {0, 0, 10, 5} is 10 wide and 5 high and covers x 0 to 9. Nothing
// here forces left <= right.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};

// The first four fields are the arguments of a WNDPROC, in the same order.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;
  POINT pt;
};

// RegisterClass copies this struct, points lpszClassName at its own copy of the name and clears
// lpszMenuName. The two extra sizes are byte counts and must not be negative.
struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int32_t cbClsExtra = 0;
  int32_t cbWndExtra = 0;
  void* hInstance = nullptr;
  void* hIcon = nullptr;
  void* hCursor = nullptr;
  // With null, the default WM_ERASEBKGND paints nothing and answers 0.
  void* hbrBackground = nullptr;
  const char16_t* lpszMenuName = nullptr;
  const char16_t* lpszClassName = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCT {
  // The last argument of CreateWindowEx, passed through untouched. The struct lives on that call's
  // stack, so a procedure copies whatever it needs after WM_CREATE.
  void* lpCreateParams = nullptr;
  void* hInstance = nullptr;
  // For a WS_CHILD window this value is also stored as its id (GWL_ID).
  void* hMenu = nullptr;
  HWND hwndParent = nullptr;
  // CW_USEDEFAULT and negative sizes have already become 0 here.
  int32_t cy = 0;
  int32_t cx = 0;
  int32_t y = 0;
  int32_t x = 0;
  // The style as the caller gave it: WS_VISIBLE may be set here while the window itself does not
  // have it yet.
  uint32_t style = 0;
  const char16_t* lpszName = nullptr;
  const char16_t* lpszClass = nullptr;
  uint32_t dwExStyle = 0;
};

// lParam of WM_COPYDATA. Across processes the receiver gets its own copy of the bytes.
struct COPYDATASTRUCT {
  uintptr_t dwData = 0;
  uint32_t cbData = 0;
  void* lpData = nullptr;
};

// ---- Messages ----------------------------------------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
// An answer of -1 makes CreateWindowEx destroy the window and return null.
inline constexpr UINT WM_CREATE = 0x0001;
// Sent to parents before their children, while the whole tree still exists.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
// lParam packs the client size, width in the low half; SetWindowPos sends it only when the
// window's outer size changed.
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
// wParam is the device context. An answer of 0 means the background was not erased, which
// BeginPaint reports in fErase.
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_WININICHANGE = 0x001A;
// The same value under two names, so one switch cannot have a case for each.
inline constexpr UINT WM_SETTINGCHANGE = WM_WININICHANGE;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
// Sent after the change has been made; lParam points to a WINDOWPOS.
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_SETICON = 0x0080;
// The first message a window gets; an answer of 0 stops the creation. DefWindowProc answers 1.
inline constexpr UINT WM_NCCREATE = 0x0081;
// Sent to children before their parents; the handle is removed right after it.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
// The key range for message filters runs from 0x0100 to 0x0108; WM_HOTKEY, though listed in
// between, lies outside it.
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT WM_KEYLAST = 0x0108;
inline constexpr UINT WM_IME_COMPOSITION = 0x010F;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Filters for mouse messages cover 0x0200 to 0x020A.
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_MOUSELAST = 0x020A;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_IME_REQUEST = 0x0288;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_USER = 0x0400;
// The Today screen's messages to its items.
inline constexpr UINT WM_TODAYCUSTOM_CLEARCACHE = WM_USER + 242;
// 0x0400 + 243 = 0x04F3, so these ids lie in the range that window classes use for their own
// messages.
inline constexpr UINT WM_TODAYCUSTOM_QUERYREFRESHCACHE = WM_USER + 243;
inline constexpr UINT WM_TODAYCUSTOM_RECEIVEDSELECTION = WM_USER + 244;
inline constexpr UINT WM_TODAYCUSTOM_LOSTSELECTION = WM_USER + 245;
inline constexpr UINT WM_TODAYCUSTOM_USERNAVIGATION = WM_USER + 246;
inline constexpr UINT WM_TODAYCUSTOM_ACTION = WM_USER + 247;
inline constexpr UINT WM_APP = 0x8000;
inline constexpr UINT WM_FILECHANGEINFO = WM_APP + 0x0101;
// RegisterWindowMessage hands out ids from this range.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;
inline constexpr UINT kLastRegisteredMessage = 0xFFFF;
// wParam of WM_SETTINGCHANGE when the screen's size or orientation changed.
inline constexpr WPARAM SETTINGCHANGE_RESET = 0x3002;

// ---- Window styles -----------------------------------------------------------------------------------
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
// Decides what a window's `parent` argument means: with this bit positions count from the parent's
// client area, without it the window is top-level and the argument names its owner.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
// Two bits, one of which is WS_BORDER. Test with (style & WS_CAPTION) == WS_CAPTION; a plain
// non-zero test is also true for a window with only a border.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
// The same bit as WS_POPUP, but in the extended style, so the two words must not be mixed.
inline constexpr uint32_t WS_EX_CAPTIONOKBTN = 0x80000000;
inline constexpr uint32_t WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;

inline constexpr UINT CS_DBLCLKS = 0x0008;

inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000);

// ---- Window longs ------------------------------------------------------------------------------------
inline constexpr int GWL_WNDPROC = -4;
// The named indices are negative because zero and above are byte offsets into the window's extra
// bytes.
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;
inline constexpr int GWL_ID = -12;

// ---- GetWindow ---------------------------------------------------------------------------------------
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
// Sibling lists run from the top of the z-order, so "next" is the window below and "previous" the
// one above.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// ---- ShowWindow --------------------------------------------------------------------------------------
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;

// ---- SetWindowPos ------------------------------------------------------------------------------------
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;
// Markers rather than windows: HWND_TOP to HWND_NOTOPMOST are compared by value before any lookup
// as a sibling.
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// Every top-level window, of this process and of the other player processes. No window handle has
// this value (handles carry the process id in their high bits).
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);

// lParam of WM_WINDOWPOSCHANGED.
struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  // Counted from the parent's client area for a child, from the screen for a top-level window.
  int32_t x = 0;
  int32_t y = 0;
  int32_t cx = 0;
  int32_t cy = 0;
  UINT flags = 0;
};

// ---- Owner draw (WM_DRAWITEM, WM_MEASUREITEM) ------------------------------------------------------
inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_LISTVIEW = 102;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  void* hDC = nullptr;  // a gdi::HDC
  RECT rcItem;
  uintptr_t itemData = 0;
};

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  uintptr_t itemData = 0;
};

// ---- WM_GETDLGCODE answers ---------------------------------------------------------------------------
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
// Same bit as DLGC_WANTALLKEYS, so an answer cannot tell the two apart.
inline constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// ---- PeekMessage -------------------------------------------------------------------------------------
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// ---- Queue status / wake masks -----------------------------------------------------------------------
inline constexpr UINT QS_KEY = 0x0001;
inline constexpr UINT QS_MOUSEMOVE = 0x0002;
inline constexpr UINT QS_MOUSEBUTTON = 0x0004;
inline constexpr UINT QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
inline constexpr UINT QS_POSTMESSAGE = 0x0008;
inline constexpr UINT QS_TIMER = 0x0010;
inline constexpr UINT QS_PAINT = 0x0020;
inline constexpr UINT QS_SENDMESSAGE = 0x0040;
inline constexpr UINT QS_INPUT = QS_MOUSE | QS_KEY;
// The union of the single bits above: 0x01 + 0x02 + 0x04 + 0x08 + 0x10 + 0x20 + 0x40 = 0x7F.
inline constexpr UINT QS_ALLINPUT = 0x007F;

inline constexpr uint32_t MWMO_WAITALL = 0x0001;
inline constexpr uint32_t MWMO_ALERTABLE = 0x0002;
inline constexpr uint32_t MWMO_INPUTAVAILABLE = 0x0004;

// ---- Helpers -----------------------------------------------------------------------------------------
inline constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// The signed coordinates of a mouse message: a posted lParam of 0xFFFFFFFF reads as (-1, -1).
inline constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(v))); }
// The cast through int16_t keeps the sign: 0xFFFB0010 gives y = -5 and x = 16.
inline constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(v))); }
// `hi` is widened to unsigned before the shift, since shifting a promoted int could reach its sign
// bit. (240, 294) packs to 0x012600F0. With a 64-bit LPARAM the upper half stays zero, so (0xFFFF,
// 0xFFFF) is 4294967295 and not -1.
inline constexpr LPARAM MAKELPARAM(uint16_t lo, uint16_t hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
}

}  // namespace plat::ui
