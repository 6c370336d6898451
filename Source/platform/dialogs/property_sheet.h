#pragma once
// Property sheets: one modal "Properties" dialog that shows one page (a child dialog made from its
// template when first shown) at a time and speaks the page notifications, so page dialog procedures are
// the same on every device. On a Pocket PC the pages are listed as tabs along the sheet's bottom edge; on
// a Smartphone the sheet is full screen and shows no tabs (its pages are reached by command).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/controls/menus.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/tab_strip.h"

namespace plat::dialogs {

inline constexpr uint32_t PSP_DLGINDIRECT = 0x1;  // the page's template is `pResource`

inline constexpr uint32_t PSH_NOAPPLYNOW = 0x80;
inline constexpr uint32_t PSH_USECALLBACK = 0x100;

// Sheet callback messages.
inline constexpr UINT PSCB_INITIALIZED = 1;
inline constexpr UINT PSCB_PRECREATE = 2;  // lParam: the sheet's template bytes (a std::span<uint8_t>*)
inline constexpr UINT PSCB_GETVERSION = 3;
inline constexpr UINT PSCB_GETTITLE = 4;  // lParam: a char16_t buffer of kSheetTitleCapacity
inline constexpr int kSheetTitleCapacity = 128;

// Chooses a page: wParam its index, or lParam its handle when not null. Answers TRUE when it shows.
inline constexpr UINT PSM_SETCURSEL = ui::WM_USER + 101;
// Sent to every page in turn until one answers non-zero; that answer is the result.
inline constexpr UINT PSM_QUERYSIBLINGS = ui::WM_USER + 108;

// The sheet's window id while it runs, and the ids of its pages and their commands.
inline constexpr uint32_t kSheetWindowId = 0xBADC0C0AU;
inline constexpr int kFirstPageWindowId = 31400;
inline constexpr int kFirstPageCommand = 31100;

struct PROPSHEETPAGE;
using PFNPROPSHEETCALLBACK = int (*)(HWND sheet, UINT message, LPARAM lParam);

struct PROPSHEETPAGE {
  uint32_t dwSize = sizeof(PROPSHEETPAGE);
  uint32_t dwFlags = 0;
  const char* hInstance = nullptr;  // module name; null: the sheet's
  resources::ResName pszTemplate = 0u;
  std::span<const uint8_t> pResource;  // with PSP_DLGINDIRECT
  DLGPROC pfnDlgProc = nullptr;
  LPARAM lParam = 0;
};

// A page made by CreatePropertyPage.
struct PropertyPage;
using HPROPSHEETPAGE = PropertyPage*;

struct PROPSHEETHEADER {
  uint32_t dwSize = sizeof(PROPSHEETHEADER);
  uint32_t dwFlags = 0;
  HWND hwndParent = nullptr;
  const char* hInstance = nullptr;  // module name
  const char16_t* pszCaption = nullptr;
  uint32_t nPages = 0;
  uint32_t nStartPage = 0;
  HPROPSHEETPAGE* phpage = nullptr;
  PFNPROPSHEETCALLBACK pfnCallback = nullptr;
};

// A copy of `page`; null unless its size field is sizeof(PROPSHEETPAGE).
HPROPSHEETPAGE CreatePropertyPage(const PROPSHEETPAGE* page);
// False (freeing nothing) for a handle CreatePropertyPage did not give or that is already destroyed.
bool DestroyPropertyPage(HPROPSHEETPAGE page);

// The page's template; with `makeChild` its style becomes a visible control child (WS_CHILD | WS_VISIBLE
// | DS_CONTROL | DS_SETFONT | WS_TABSTOP). The caller's bytes are never changed. Nullopt when missing.
std::optional<std::vector<uint8_t>> LoadDialogTemplate(const char* module, const PROPSHEETPAGE& page, bool makeChild);

// Runs the sheet modally: 1 when confirmed, 2 when cancelled, -1 when it cannot be made. Every page
// handle of the header is destroyed afterwards.
intptr_t RunPropertySheet(const PROPSHEETHEADER* header);

// The soft keys of a sheet on a Smartphone: `menu` holds the first key (command 1, which confirms) and
// the second (a popup of the pages' titles as their commands, or command 2). The program sets the
// function that makes a menu bar of it; without one the sheet has no soft keys. Answers whether it made a
// bar.
using SheetSoftKeysFn = bool (*)(HWND sheet, const char* module, controls::HMENU menu);
void SetSheetSoftKeys(SheetSoftKeysFn make);

// Header flag: a one-page sheet on a Smartphone gets no Cancel key.
inline constexpr uint32_t PSH_NOCANCELKEY = 0x80000000;

// The tab strip along the bottom of a Pocket PC sheet's client area `client` for pages titled `titles`,
// starting at tab `first`: where the sheet draws its tabs and takes taps on them.
TabStripLayout SheetTabStrip(const std::vector<std::u16string>& titles, const ui::RECT& client, int first);

intptr_t PropertySheetDialogProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace plat::dialogs
