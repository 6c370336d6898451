#pragma once
// Window classes and windows: the tree of top-level windows, children and owned windows, their
// rectangles (screen coordinates), visibility, enabled state and window longs.
//
// A window belongs to the thread that created it; its procedure runs only on that thread. Calls that
// read a window may come from any thread, and for a window of another player process (the handle says
// which) FindWindow, IsWindow, GetWindowLong, GetWindowThreadProcessId and SetForegroundWindow travel
// over the window link (platform/ipc/window_link.h). Drawing, input and z-order changes hang off the
// same records later; nothing here paints.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/types.h"

namespace plat::ui {

// ---- Classes -----------------------------------------------------------------------------------------

// Class names compare without regard to case. Fails (0) with ERROR_CLASS_ALREADY_EXISTS for a name in
// use, ERROR_INVALID_PARAMETER without a name or procedure or with negative extra sizes.
ATOM RegisterClass(const WNDCLASS* windowClass);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
bool UnregisterClass(const char16_t* className, void* instance);
bool GetClassInfo(void* instance, const char16_t* className, WNDCLASS* out);
int GetClassName(HWND window, char16_t* buffer, int capacity);

// ---- Creation and destruction ------------------------------------------------------------------------

// Sends WM_NCCREATE (0 fails the creation) and WM_CREATE (-1 fails it) with a CREATESTRUCT whose
// lpCreateParams is `param`. Child positions are relative to the parent; CW_USEDEFAULT reads as 0.
// `menu` is kept as the child id (GWL_ID).
HWND CreateWindowEx(uint32_t exStyle, const char16_t* className, const char16_t* title, uint32_t style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND parent, void* menu, void* instance, void* param);

// Only the owning thread may destroy a window (else ERROR_ACCESS_DENIED). Owned windows go first; then
// WM_DESTROY to the window and its descendants (parents before children), then WM_NCDESTROY (children
// before parents). Its timers stop and the handles are never valid again.
bool DestroyWindow(HWND window);

// True for a live window of this or another live player process.
bool IsWindow(HWND window);

// ---- Procedures --------------------------------------------------------------------------------------

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Window longs ------------------------------------------------------------------------------------

// Negative indices: GWL_WNDPROC (replacing it subclasses the window; the old procedure is returned),
// GWL_STYLE, GWL_EXSTYLE, GWL_USERDATA, GWL_ID. Index >= 0: a 32-bit word at that byte offset of the
// class's extra window bytes (sign-extended). Bad index: 0 with ERROR_INVALID_PARAMETER. The Set forms
// return the previous value.
LONG_PTR GetWindowLong(HWND window, int index);
LONG_PTR SetWindowLong(HWND window, int index, LONG_PTR value);
// As above, but a non-negative index addresses a pointer-sized slot.
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);

// ---- Tree --------------------------------------------------------------------------------------------

// Top-level windows of this process are siblings of each other; children are siblings under their
// parent. First = top of the z-order (the most recently created, until z-order changes move it).
HWND GetWindow(HWND window, UINT command);
// The parent of a child, the owner of a top-level window, else null.
HWND GetParent(HWND window);
// Calls `callback` for each descendant of `parent`, top first, until it returns false.
bool EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);
bool IsChild(HWND parent, HWND window);

// A top-level window of this process or of another live player process, matched by class and (unless
// null) title, both without regard to case. Null with ERROR_FILE_NOT_FOUND when there is none.
HWND FindWindow(const char16_t* className, const char16_t* title);

// Thread id of the owning thread (0 for a bad handle); `processId` (optional) gets the process id.
uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId);
// As GetWindowThreadProcessId, but another process's window that is not told within `timeoutMs` gives 0
// (ERROR_TIMEOUT): for callers that must not wait long on a process that does not answer.
uint32_t GetWindowThreadProcessIdTimeout(HWND window, uint32_t* processId, uint32_t timeoutMs);

// ---- State -------------------------------------------------------------------------------------------

// Returns whether the window was visible before.
bool ShowWindow(HWND window, int command);
// Visible and every ancestor visible.
bool IsWindowVisible(HWND window);
// Returns whether the window was disabled before.
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);

// Positions in screen coordinates for top-level windows, parent-relative for children. A size change
// sends WM_SIZE (SIZE_RESTORED, width and height in lParam).
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags);
bool GetWindowRect(HWND window, RECT* rect);  // screen coordinates
bool GetClientRect(HWND window, RECT* rect);  // {0, 0, width, height}

bool SetWindowText(HWND window, const char16_t* text);
// Copies at most `capacity` - 1 characters and a NUL; returns the number copied.
int GetWindowText(HWND window, char16_t* buffer, int capacity);
std::u16string GetWindowTextString(HWND window);

// The pointer's bit 0 is ignored (callers set it to mean "the foremost owned window"). A window of
// another process is asked through the window link; the owning process records the request.
bool SetForegroundWindow(HWND window);
// The window last made foreground in this process (by either route), if it still exists.
HWND GetForegroundWindow();

}  // namespace plat::ui
