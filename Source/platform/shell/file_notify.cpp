#include "platform/shell/file_notify.h"

namespace plat::shell {

// Nothing watches folders yet.
int32_t SHChangeNotifyRegister(ui::HWND, const SHCHANGENOTIFYENTRY*) { return 0; }
int32_t SHChangeNotifyDeregister(ui::HWND) { return 0; }
void SHChangeNotifyFree(FILECHANGENOTIFY*) {}

}  // namespace plat::shell
