// The entry points of orvantotoday.so, by name, and the resources it registers when it is loaded.
#include "orvantotoday/item.h"
#include "orvantotoday/settings.h"
#include "pluginapi/today.h"

namespace orvantotoday {
void RegisterResources();
}

namespace {
// The one global object ties the resources and the item state to the library's life: its
// constructor runs when the library is loaded, its destructor when it is unloaded or the process
// ends.
struct Library {
  Library() { orvantotoday::RegisterResources(); }
  ~Library() { today::FreeItemState(); }
} g_library;
}  // namespace

extern "C" {

// Default visibility and C linkage keep this name exported and unmangled, so it can be looked up
// as written.
__attribute__((visibility("default"))) plat::ui::HWND CreateTodayItem(orv::today::TodayListItem* item,
                                                                      plat::ui::HWND todayWindow) {
  return today::CreateItem(item, todayWindow);
}

__attribute__((visibility("default"))) intptr_t TodayOptionsDlgProc(plat::ui::HWND dialog, plat::ui::UINT message,
                                                                    plat::ui::WPARAM wParam, plat::ui::LPARAM lParam) {
  return today::OptionsDialogProc(dialog, message, wParam, lParam);
}

__attribute__((visibility("default"))) orv::HRESULT DllRegisterServer() { return today::RegisterItem(); }

__attribute__((visibility("default"))) orv::HRESULT DllUnregisterServer() { return today::UnregisterItem(); }

}  // extern "C"
