#pragma once
// Dialogs: windows made from a template in the DLGTEMPLATE / DLGTEMPLATEEX byte layout, run modally with
// their own message loop (the calling thread's other windows keep being served) or made as modeless
// children of another window, with a dialog procedure, keyboard navigation and the dialog-item helpers.
//
// Dialog units come from the "System" 8-point font: x units are a quarter of its average character width,
// y units an eighth of its height. The controls get the template's font.
//
// Keys, through IsDialogMessage: Tab and Shift+Tab move the focus over the controls with WS_TABSTOP (into
// child dialogs with WS_EX_CONTROLPARENT), the arrows move within a group, Enter sends WM_COMMAND IDOK (or
// the focused push button's id), Escape WM_COMMAND IDCANCEL; a control takes a key for itself by its
// answer to WM_GETDLGCODE.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace plat::dialogs {

using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::UINT;
using ui::WPARAM;

// Answers non-zero when it handled the message; its result then is DWL_MSGRESULT (for WM_INITDIALOG the
// answer itself: non-zero gives the focus to the control in wParam).
using DLGPROC = intptr_t (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Pointer-sized slots of a dialog window (GetWindowLongPtr / SetWindowLongPtr). Replacing DWL_DLGPROC
// replaces the dialog procedure from the next message on.
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_DLGPROC = static_cast<int>(sizeof(void*));
inline constexpr int DWL_USER = 2 * static_cast<int>(sizeof(void*));

inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_CONTROL = 0x400;
inline constexpr uint32_t DS_CENTER = 0x800;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr UINT DM_GETDEFID = ui::WM_USER;
inline constexpr UINT DM_SETDEFID = ui::WM_USER + 1;
inline constexpr uint16_t DC_HASDEFID = 0x534B;

inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;

// The window class of every dialog.
inline constexpr char16_t kDialogClass[] = u"Dialog";

// ---- Templates ---------------------------------------------------------------------------------------

struct TemplateItem {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  std::u16string className;  // a class atom 0x80-0x85 is given as its name
  std::u16string text;
};

struct Template {
  bool extended = false;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string menu;
  std::u16string className;
  std::u16string title;
  uint16_t pointSize = 0;  // with DS_SETFONT
  uint16_t weight = 0;
  std::u16string face;
  std::vector<TemplateItem> items;
};

// Reads a template; nullopt when the bytes end early or hold nonsense.
std::optional<Template> ParseTemplate(std::span<const uint8_t> bytes);
// Byte offset of the style word: 12 in an extended template, else 0.
size_t TemplateStyleOffset(std::span<const uint8_t> bytes);
// The template resource `id` of `module` (resource type 5).
std::optional<std::span<const uint8_t>> FindTemplate(std::string_view module, resources::ResName id);

// ---- Dialog units ------------------------------------------------------------------------------------

// LOWORD: the average character width, HIWORD: the character height of the "System" 8-point font.
uint32_t GetDialogBaseUnits();
// Dialog units to pixels (every field).
bool MapDialogRect(HWND dialog, ui::RECT* rect);

// ---- Running dialogs ---------------------------------------------------------------------------------

// Modal: `owner` (when of this thread) is disabled while the dialog runs. Answers EndDialog's result, -1
// when the template is missing or bad or the window cannot be made. A WM_QUIT that arrives meanwhile is
// posted again and the dialog ends with IDCANCEL. `module` names the module whose controls' resources
// the dialog uses.
intptr_t DialogBoxParam(std::string_view module, resources::ResName id, HWND owner, DLGPROC proc, LPARAM param);
intptr_t DialogBoxIndirectParam(std::string_view module, std::span<const uint8_t> dialogTemplate, HWND owner,
                                DLGPROC proc, LPARAM param);
// Modeless. A template with WS_CHILD makes a child of `parent`; with DS_CONTROL it also gets
// WS_EX_CONTROLPARENT so that the keys of its parent dialog move through its controls. Null on failure.
HWND CreateDialogIndirectParam(std::string_view module, std::span<const uint8_t> dialogTemplate, HWND parent,
                               DLGPROC proc, LPARAM param);
HWND CreateDialogParam(std::string_view module, resources::ResName id, HWND parent, DLGPROC proc, LPARAM param);

// Ends a modal dialog with `result`. From a modeless child dialog (a page in a dialog) it ends the modal
// dialog that holds it; a modeless top-level dialog is hidden (its creator destroys it).
bool EndDialog(HWND dialog, intptr_t result);

// Handles the message if it is for `dialog` or one of its controls (keyboard navigation first, then
// translation and dispatch); false when it is not the dialog's.
bool IsDialogMessage(HWND dialog, ui::MSG* msg);

// The next (or previous) tab stop after `control` in tab order, wrapping; the first one for a null
// control. Null when the dialog has none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
// The next (or previous) control of `control`'s group (WS_GROUP starts one), wrapping within it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);

// ---- Items -------------------------------------------------------------------------------------------

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
// Answers the previous id.
int SetDlgCtrlID(HWND control, int id);
bool SetDlgItemText(HWND dialog, int id, const char16_t* text);
// As GetWindowText of the item; 0 (with an empty buffer) when there is no such item.
UINT GetDlgItemText(HWND dialog, int id, char16_t* buffer, int capacity);
bool CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// What a dialog does with messages its procedure leaves (the dialog class's own procedure).
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace plat::dialogs

namespace plat::dialogs {

// ---- Pages -------------------------------------------------------------------------------------------

// What a dialog made of pages tells a page (WM_NOTIFY with a PSHNOTIFY; the page answers through
// DWL_MSGRESULT), and what a page asks of it.
inline constexpr UINT PSN_FIRST = static_cast<UINT>(0U - 200U);
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;
inline constexpr LRESULT PSNRET_NOERROR = 0;
inline constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

struct PSHNOTIFY {
  ui::NMHDR hdr;
  LPARAM lParam = 0;
};

// wParam: PSBTN_OK or PSBTN_CANCEL.
inline constexpr UINT PSM_PRESSBUTTON = ui::WM_USER + 113;
inline constexpr WPARAM PSBTN_OK = 3;
inline constexpr WPARAM PSBTN_CANCEL = 5;

// Sends `code` to the page: WM_NOTIFY from the page's parent, id 0, with `extra`; the page's answer, 0
// when the page is gone.
LRESULT SendPageNotify(HWND page, UINT code, LPARAM extra);

}  // namespace plat::dialogs
