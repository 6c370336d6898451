#pragma once
// The contract between the Today screen (`orvanto-today`) and the item libraries it hosts: the item
// record, the messages both sides exchange, the entry points an item library exports and the registry
// keys that list the items.
//
// An item library is a shared object loaded from the absolute path in its "DLL" value. ELF has no
// ordinals, so its entry points are exported by name (the names below). The library registers its
// resources (dialogs, strings, bitmaps) under its own base name ("orvantotoday" for orvantotoday.so)
// when it is loaded, so the host can run the options dialog before it calls anything else.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/results.h"

namespace plat::modules {
struct ModuleRecord;
}

namespace orv::today {

using ::plat::ui::HWND;
using ::plat::ui::LPARAM;
using ::plat::ui::LRESULT;
using ::plat::ui::UINT;
using ::plat::ui::WPARAM;

inline constexpr std::uint32_t kItemNameChars = 32;  // with the terminator
inline constexpr std::uint32_t kItemPathChars = 260;

// One entry of the Today screen's list. The host fills it from the item's registry key and keeps it
// alive (at a fixed address) for as long as the item's window exists; items rely only on `enabled`,
// `instance` and `height`.
struct TodayListItem {
  char16_t name[kItemNameChars] = {};     // the item's key name under kItemsKey
  std::uint32_t type = 0;                 // "Type"
  std::uint32_t order = 0;                // "Order": items are stacked by ascending order
  std::int32_t height = 0;                // pixels; the item writes it on WM_TODAYCUSTOM_QUERYREFRESHCACHE
  std::uint32_t enabled = 0;              // "Enabled": 0 = the item makes no window
  std::uint32_t options = 0;              // "Options": 1 = the item has an options dialog
  std::uint32_t flags = 0;                // "Flags"
  std::uint32_t selectability = 0;        // "Selectability"
  char16_t dllPath[kItemPathChars] = {};  // "DLL": absolute path of the library
  ::plat::modules::ModuleRecord* instance = nullptr;  // the loaded library
  HWND window = nullptr;                  // the item's window, null when it made none
};

// ---- Messages from an item to the Today window ----------------------------------------------------------

// wParam: a colour index below; answers the COLORREF (0x00BBGGRR) of the Today theme.
inline constexpr UINT TODAYM_GETCOLOR = ::plat::ui::WM_USER + 100;
// lParam: a TodayDrawWatermarkInfo; the Today window paints its background into that DC at the
// rectangle (given in the item window's client coordinates) as it lies under the item. Answers 1.
inline constexpr UINT TODAYM_DRAWWATERMARK = ::plat::ui::WM_USER + 101;
// wParam: the item window (posted). The item takes the selection from whichever item had it.
inline constexpr UINT TODAYM_TOOKSELECTION = ::plat::ui::WM_USER + 102;

inline constexpr std::uint32_t TODAYCOLOR_TEXT = 0x10000004;
// The fill of an item's own controls (built-in buttons, an empty seek bar).
inline constexpr std::uint32_t TODAYCOLOR_CONTROL = 0x10000006;

struct TodayDrawWatermarkInfo {
  ::plat::gdi::HDC hdc = nullptr;
  ::plat::ui::RECT rc;
  HWND hwnd = nullptr;  // the item window the rectangle belongs to
};

// ---- Messages from the Today window to an item ----------------------------------------------------------

// The numbers live with the window layer's messages; repeated here so items need only this header.
// CLEARCACHE: the screen or theme changed; drop cached backgrounds. Answer 0.
// QUERYREFRESHCACHE: lParam = the item's TodayListItem; the item writes its height there and answers
//   1 when it changed (the host then lays the items out again), else 0.
// RECEIVEDSELECTION: wParam = the key that moved the selection here (0 for none). Answer 1 to take it.
// LOSTSELECTION: the selection moved elsewhere.
// USERNAVIGATION: wParam = a virtual key (VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT). Answer 1 when the item
//   used it, 0 to pass the selection on to the neighbouring item in the key's direction.
// ACTION: the Action key (Return) on the selected item.
using ::plat::ui::WM_TODAYCUSTOM_ACTION;
using ::plat::ui::WM_TODAYCUSTOM_CLEARCACHE;
using ::plat::ui::WM_TODAYCUSTOM_LOSTSELECTION;
using ::plat::ui::WM_TODAYCUSTOM_QUERYREFRESHCACHE;
using ::plat::ui::WM_TODAYCUSTOM_RECEIVEDSELECTION;
using ::plat::ui::WM_TODAYCUSTOM_USERNAVIGATION;

// wParam of a WM_SETTINGCHANGE broadcast: the item list changed. The Today window destroys its items,
// frees their libraries and reads the list again.
inline constexpr WPARAM kSettingChangeTodayItems = 0xF2;

// ---- Entry points an item library exports (extern "C", by name) ---------------------------------------

// Creates the item's window as a child of the Today window; null when the item is disabled or fails.
using CreateTodayItemFn = HWND (*)(TodayListItem* item, HWND todayWindow);
// The procedure of the item's options dialog (kOptionsDialogId in the library's resources). The host runs
// it modally when the item's "Options" is 1; WM_INITDIALOG's lParam is the item's TodayListItem.
using TodayOptionsDlgProcFn = std::intptr_t (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Self-registration: writes or removes the item's key under kItemsKey.
using DllRegisterServerFn = ::orv::HRESULT (*)();
using DllUnregisterServerFn = ::orv::HRESULT (*)();

inline constexpr char kCreateTodayItemName[] = "CreateTodayItem";          // ordinal 240 on the device
inline constexpr char kTodayOptionsDlgProcName[] = "TodayOptionsDlgProc";  // ordinal 241 on the device
inline constexpr char kDllRegisterServerName[] = "DllRegisterServer";
inline constexpr char kDllUnregisterServerName[] = "DllUnregisterServer";

inline constexpr std::uint32_t kOptionsDialogId = 500;

// ---- Registry -----------------------------------------------------------------------------------------

// HKLM: one subkey per item, named after the item.
inline constexpr char16_t kItemsKey[] = u"SOFTWARE\\Microsoft\\Today\\Items";
inline constexpr char16_t kValueDll[] = u"DLL";                      // string: absolute library path
inline constexpr char16_t kValueEnabled[] = u"Enabled";              // DWORD
inline constexpr char16_t kValueOrder[] = u"Order";                  // DWORD
inline constexpr char16_t kValueOptions[] = u"Options";              // DWORD, 1 = has an options dialog
inline constexpr char16_t kValueFlags[] = u"Flags";                  // DWORD
inline constexpr char16_t kValueType[] = u"Type";                    // DWORD
inline constexpr char16_t kValueSelectability[] = u"Selectability";  // DWORD

// HKLM: where the player is installed (string "InstlDir" = the program folder).
inline constexpr char16_t kInstallKey[] = u"SOFTWARE\\Apps\\Quillora Orvanto";
inline constexpr char16_t kValueInstallDir[] = u"InstlDir";

}  // namespace orv::today
