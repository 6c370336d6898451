#pragma once
// Platform tests and thin wrappers around the handheld shell's functions. On Linux there is no such
// shell: the tests read the device profile, and each wrapper gives the result the player expects when
// the shell function is missing, so callers run unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/gdi/types.h"
#include "platform/shell/shell.h"
#include "platform/ui/types.h"

namespace orv {

// With exact, whether the OS major version is major; otherwise whether it is at least major.
bool CheckOsMajorVersion(int major, bool exact);

// Whether the device is a Smartphone. Both answer from the device profile, which tests may switch.
bool IsSmartphone();
bool IsSmartphoneDevice();

// Height of the shell's task bar: the device profile's (0 unless it names one), the strip above the
// work area.
int GetTaskBarHeight();

// Full-screen flags.
using plat::shell::SHFS_HIDESIPBUTTON;
using plat::shell::SHFS_HIDETASKBAR;
using plat::shell::SHFS_SHOWSIPBUTTON;
using plat::shell::SHFS_SHOWTASKBAR;

// The shell's full screen (SHFullScreen: hides or shows the task bar); then, on a Smartphone with OS 4,
// the tray window (class and title "tray") is hidden for SHFS_HIDETASKBAR and shown for
// SHFS_SHOWTASKBAR. Answers 1.
int ShellFullScreen(plat::ui::HWND window, uint32_t flags);

// The shell's navigation-bar text. There is no shell function to call: on a Smartphone the window's
// own text is set and the tray window (class "tray") is told to redraw it (WM_USER with wParam 4, then
// 8, posted); the result is 1. Elsewhere nothing happens and the result is 0.
int SetNavBarText(plat::ui::HWND window, std::u16string_view text);

// Asks the shell to close other programs until bytes are free. Nothing can be closed on the player's
// behalf here: false.
bool ShellCloseApps(size_t bytes);

// The Back key's hand-over to the focus window: `message` is the WM_HOTKEY the menu bar posted for the
// overridden key (its lParam carries MOD_KEYUP on release); the focus window gets the Back key as a
// backspace press or release, so an edit deletes a character. Other messages send nothing.
void SendBackToFocusWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);

// The shell's notification functions by their ordinals (platform/shell/shell.h), answering ERROR_SUCCESS
// or an error number: 155 adds (an SHNOTIFICATIONDATA*), 156 updates (mask, record), 157 removes (class
// GUID*, id), 173 reads back (class GUID*, id, record) into the record whose leading size word is `count`;
// the count is left as it was (never larger than the caller allowed).
int ShellCallOrdinal155(uintptr_t data);
int ShellCallOrdinal156(uintptr_t mask, uintptr_t data);
int ShellCallOrdinal157(uintptr_t clsid, uintptr_t id);
int ShellCallOrdinal173(uintptr_t clsid, uintptr_t id, uint32_t* count);

// The popup-menu font of HKLM "System\\GWE\\Menu\\PopFnt" (face "Nm", height "Ht", "HtInPts", italic "It",
// weight "Wt", charset "CS"). platform: 0 finds out, 1 Smartphone, 2 other; on other platforms a height in
// points below 1200 becomes 1200 and the weight at least bold. Null when the key is missing.
inline constexpr int kPopupFontFindOut = 0;
inline constexpr int kPopupFontSmartphone = 1;
inline constexpr int kPopupFontOther = 2;
plat::gdi::HFONT CreatePopupMenuFont(int platform);

}  // namespace orv
