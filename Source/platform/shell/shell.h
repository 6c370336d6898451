#pragma once
// The handheld shell's services around the player's windows, drawn and run by our own layer: the input
// panel (there is none: the calls answer as a device without one, with a keyboard), the activation and
// setting-change helpers, the task bar with its tray icons, full screen, and the notification bubble.
//
// The task bar is a topmost window of class "HHTaskBar" over the device profile's task-bar strip (none
// when the profile has no task bar). Its right end holds the tray icons (Shell_NotifyIcon) and, left of
// them, one icon per notification; a tap on a tray icon posts the icon's callback message, a tap on a
// notification's icon shows or hides its bubble. The shell's windows belong to the thread that first
// needs them, which must pump messages as every window's thread does.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/text/guid.h"
#include "platform/ui/input.h"
#include "platform/ui/system.h"
#include "platform/ui/types.h"

namespace plat::shell {

using ui::HWND;
using ui::LPARAM;
using ui::UINT;
using ui::WPARAM;

// ---- Input panel -------------------------------------------------------------------------------------

// The preference a window states for the panel.
enum SipState : int { SIP_UP = 0, SIP_DOWN = 1, SIP_FORCEDOWN = 2, SIP_UNCHANGED = 3, SIP_INPUTDIALOG = 4 };
// Nothing is raised or lowered: true for a live window, false otherwise.
bool SHSipPreference(HWND window, int state);
// The panel's state: never on, nowhere on the screen, the whole work area visible. Setting it is
// accepted and changes nothing. A wrong cbSize fails (ERROR_INVALID_PARAMETER).
bool SipGetInfo(ui::SIPINFO* info);
bool SipSetInfo(const ui::SIPINFO* info);
// SPI_GETSIPINFO and SPI_SETSIPINFO as above; other actions as SystemParametersInfo.
bool SHSipInfo(UINT action, UINT ui, void* pv, UINT winIni);

// The keyboard is always there.
inline constexpr uint32_t KBDI_KEYBOARD_PRESENT = 0x1;
inline constexpr uint32_t KBDI_KEYBOARD_ENABLED = 0x2;
inline constexpr uint32_t KBDI_KEYBOARD_ENTER_ESC = 0x4;
inline constexpr uint32_t KBDI_KEYBOARD_ALPHA_NUM = 0x8;
uint32_t GetKeyboardStatus();

// The shell's extra window classes: "SIPPREF", a hidden child that would make the panel follow a
// dialog's edit fields (with no panel it does nothing). Later calls do nothing.
inline constexpr char16_t kSipPrefClass[] = u"SIPPREF";
bool SHInitExtraControls();

// The keys every device's system holds for its menus: HKLM "System\\GWE\\Menu\\PopFnt" (the popup-menu
// font: "Nm" DejaVu Sans, "Ht" 900 in points with "HtInPts" 1, "Wt" 400, "CS" 0) and HKCU
// "Software\\Microsoft\\Shell" "HasKeyboard" (1 on a Pocket PC, which has the desktop's keyboard; 0 on a
// Smartphone, whose menus are numbered). Each value is written only when missing.
void WriteMenuRegistryDefaults();

// ---- Activation and setting changes ------------------------------------------------------------------

// The shell's activation record (12 bytes on the 32-bit device; sizeof here). Zeroed, with cbSize set,
// before the first call.
struct SHACTIVATEINFO {
  uint32_t cbSize = sizeof(SHACTIVATEINFO);
  HWND hwndLastFocus = nullptr;
  uint32_t fSipUp : 1 = 0;
  uint32_t fSipOnDeactivation : 1 = 0;
  uint32_t fActive : 1 = 0;
  uint32_t fReserved : 29 = 0;
};
// WM_ACTIVATE: leaving, the record keeps the focus window (when it is `window` or inside it) and the
// panel's state; coming back, the panel's state is restored (it stays down) and the focus returns there.
// False for a null record or a wrong cbSize.
bool SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, uint32_t flags);
// WM_SETTINGCHANGE: SPI_SETSIPINFO updates the record's panel state (there is no panel to make room
// for, so the window keeps its size). False for a null record or a wrong cbSize.
bool SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);

// ---- Task bar and full screen ------------------------------------------------------------------------

inline constexpr char16_t kTaskBarClass[] = u"HHTaskBar";
// The task bar window, made (shown) on first use; null when the device profile has no task bar.
HWND TaskBarWindow();

inline constexpr uint32_t SHFS_SHOWTASKBAR = 0x1;
inline constexpr uint32_t SHFS_HIDETASKBAR = 0x2;
inline constexpr uint32_t SHFS_SHOWSIPBUTTON = 0x4;
inline constexpr uint32_t SHFS_HIDESIPBUTTON = 0x8;
// Hiding the task bar leaves the whole screen to the windows; showing it covers the strip again. There
// is no input-panel button. False for a window that does not exist.
bool SHFullScreen(HWND window, uint32_t flags);

// ---- Tray icons --------------------------------------------------------------------------------------

inline constexpr uint32_t NIM_ADD = 0;
inline constexpr uint32_t NIM_MODIFY = 1;
inline constexpr uint32_t NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 0x1;
inline constexpr UINT NIF_ICON = 0x2;
inline constexpr UINT NIF_TIP = 0x4;
// 152 bytes on the 32-bit device; sizeof here.
struct NOTIFYICONDATA {
  uint32_t cbSize = sizeof(NOTIFYICONDATA);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  gdi::HICON hIcon = nullptr;
  char16_t szTip[64] = {};
};
// An icon is known by (hWnd, uID). A tap on it posts hWnd the callback message with wParam uID and lParam
// WM_LBUTTONDOWN, WM_LBUTTONUP or WM_LBUTTONDBLCLK. False for a wrong cbSize, a second add, a modify or
// delete of an icon that is not there, or another message. The icon handle stays the caller's.
bool Shell_NotifyIcon(uint32_t message, const NOTIFYICONDATA* data);

// ---- Notifications -----------------------------------------------------------------------------------

inline constexpr uint32_t SHNP_INFORM = 0x1B1;        // a bubble, and an icon in the task bar
inline constexpr uint32_t SHNP_ICONIC = 0;            // only the icon
inline constexpr uint32_t SHNF_STRAIGHTTOTRAY = 0x1;  // not shown when added: a tap on its icon shows it
inline constexpr uint32_t SHNF_CRITICAL = 0x2;
inline constexpr uint32_t SHNF_FORCEMESSAGE = 0x8;
inline constexpr uint32_t SHNF_DISPLAYON = 0x10;
inline constexpr uint32_t SHNF_SILENT = 0x20;
// A duration of 0, or of 0x40000000 seconds and more, never ends.
inline constexpr uint32_t kEndlessDuration = 0x40000000;

struct SOFTKEYCMD {
  WPARAM wpCmd = 0;  // WM_COMMAND posted to the sink
  uint32_t grfFlags = 0;
};
struct SOFTKEYNOTIFY {
  const char16_t* pszTitle = nullptr;
  SOFTKEYCMD skc;
};
// The notification record: 56 bytes on the 32-bit device (sizeof here), 88 with the soft keys of
// SHNOTIFICATIONDATA_SK; cbStruct says which one a caller passes.
struct SHNOTIFICATIONDATA {
  uint32_t cbStruct = sizeof(SHNOTIFICATIONDATA);
  uint32_t dwID = 0;
  uint32_t npPriority = SHNP_INFORM;
  uint32_t csDuration = 0;  // seconds
  gdi::HICON hicon = nullptr;
  uint32_t grfFlags = 0;
  text::Guid clsid;
  HWND hwndSink = nullptr;
  const char16_t* pszHTML = nullptr;
  const char16_t* pszTitle = nullptr;
  LPARAM lParam = 0;
};
inline constexpr int NOTIF_NUM_SOFTKEYS = 2;
struct SHNOTIFICATIONDATA_SK : SHNOTIFICATIONDATA {
  SHNOTIFICATIONDATA_SK() { cbStruct = sizeof(SHNOTIFICATIONDATA_SK); }
  SOFTKEYNOTIFY rgskn[NOTIF_NUM_SOFTKEYS];  // a key without a title is not shown
  const char16_t* pszTodaySK = nullptr;
  const char16_t* pszTodayExec = nullptr;
};

// Update masks: the fields an update takes.
inline constexpr uint32_t SHNUM_PRIORITY = 0x1;
inline constexpr uint32_t SHNUM_DURATION = 0x2;
inline constexpr uint32_t SHNUM_ICON = 0x4;
inline constexpr uint32_t SHNUM_HTML = 0x8;
inline constexpr uint32_t SHNUM_TITLE = 0x10;
inline constexpr uint32_t SHNUM_SOFTKEYS = 0x20;

// What the sink hears: WM_NOTIFY with wParam the notification's id and an NMSHN. The bubble shows the
// HTML as text with its tags taken out: block tags (p, br, tr, table, div) break lines, hr draws a rule,
// a table row's cells stand side by side on one line, links (a href) and buttons (input type=button,
// its name as the link) can be tapped.
inline constexpr UINT SHNN_LINKSEL = static_cast<UINT>(-1000);  // pszLink: the link; the sink may set dwReturn
inline constexpr UINT SHNN_DISMISS = static_cast<UINT>(-1001);  // fTimeout: the duration ran out (else a tap away)
inline constexpr UINT SHNN_SHOW = static_cast<UINT>(-1002);     // pt: the icon the bubble belongs to
// dwReturn after SHNN_LINKSEL: 1 keeps the bubble open; anything else closes it (the notification stays).
inline constexpr uint32_t kLinkKeepsBubble = 1;
struct NMSHN {
  ui::NMHDR hdr;
  LPARAM lParam = 0;  // the notification's
  uint32_t dwReturn = 0;
  union {
    const char16_t* pszLink;
    int32_t fTimeout;
    ui::POINT pt;
  };
  NMSHN() : pt() {}
};

// The results are ERROR_SUCCESS (0) or an error number. Add: a notification of the same class and id is
// replaced; an SHNP_INFORM notification without SHNF_STRAIGHTTOTRAY shows its bubble at once.
uint32_t SHNotificationAdd(const SHNOTIFICATIONDATA* data);
// Takes the fields of `mask` for the notification of data's class and id; a shown bubble follows.
uint32_t SHNotificationUpdate(uint32_t mask, const SHNOTIFICATIONDATA* data);
// Removes it (and its bubble) without telling the sink. Id 0 is ERROR_INVALID_PARAMETER.
uint32_t SHNotificationRemove(const text::Guid* clsid, uint32_t id);
// Copies the notification into `out` (cbStruct says how much); its HTML and title are new copies, freed
// with SHNotificationFreeData. ERROR_NOT_FOUND when there is no such notification.
uint32_t SHNotificationGetData(const text::Guid* clsid, uint32_t id, SHNOTIFICATIONDATA* out);
void SHNotificationFreeData(SHNOTIFICATIONDATA* data);

// The bubble window while one is shown, else null (for tests and pictures).
HWND BubbleWindow();

}  // namespace plat::shell
