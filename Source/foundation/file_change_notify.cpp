#include "foundation/file_change_notify.h"

namespace orv {

// Until folders can be watched: registrations fail and nothing is posted.
int32_t RegisterFileChangeNotify(plat::ui::HWND window, const plat::shell::SHCHANGENOTIFYENTRY* entry) {
  return plat::shell::SHChangeNotifyRegister(window, entry);
}
int32_t UnregisterFileChangeNotify(plat::ui::HWND window) { return plat::shell::SHChangeNotifyDeregister(window); }
void FreeFileChangeNotify(plat::shell::FILECHANGENOTIFY* notify) { plat::shell::SHChangeNotifyFree(notify); }
int32_t PostOwnFileChangeNotify(uint32_t, std::u16string_view, std::u16string_view) { return 0; }

}  // namespace orv
