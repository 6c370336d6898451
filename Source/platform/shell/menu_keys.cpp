// The menu keys the device's system ships with, written once into the registry store.
#include <string>

#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

namespace plat::shell {

namespace {

// Seeds the registry with a menu font and a keyboard flag, filling in just the values that are
// missing, so a setting changed earlier survives the next run. DefaultDword asks HasValue before
// it writes; a key that cannot be opened is skipped.
bool HasValue(registry::HKEY key, const char16_t* name) {
  registry::DWORD size = 0;
  return registry::RegQueryValueEx(key, name, nullptr, nullptr, &size) == registry::ERROR_SUCCESS;
}

void DefaultDword(registry::HKEY key, const char16_t* name, registry::DWORD value) {
  // The value is passed by the address of the parameter, four bytes of REG_DWORD data.
  if (!HasValue(key, name)) registry::RegSetValueEx(key, name, registry::REG_DWORD, &value, sizeof value);
}

}  // namespace

void WriteMenuRegistryDefaults() {
  registry::HKEY key{};
  if (registry::RegCreateKeyEx(registry::HKEY_LOCAL_MACHINE, u"System\\GWE\\Menu\\PopFnt", &key) ==
      registry::ERROR_SUCCESS) {
    if (!HasValue(key, u"Nm")) {
      const std::u16string face = u"DejaVu Sans";
      // The length is in bytes and takes in the closing zero: 11 characters give (11 + 1) * 2 =
      // 24.
      registry::RegSetValueEx(key, u"Nm", registry::REG_SZ, face.c_str(),
                              static_cast<registry::DWORD>((face.size() + 1) * sizeof(char16_t)));
    }
    DefaultDword(key, u"Ht", 900);
    DefaultDword(key, u"HtInPts", 1);
    DefaultDword(key, u"Wt", 400);
    DefaultDword(key, u"CS", 0);
    registry::RegCloseKey(key);
  }
  if (registry::RegCreateKeyEx(registry::HKEY_CURRENT_USER, u"Software\\Microsoft\\Shell", &key) ==
      registry::ERROR_SUCCESS) {
    DefaultDword(key, u"HasKeyboard", device::CurrentProfile().platform == device::Platform::PocketPC ? 1 : 0);
    registry::RegCloseKey(key);
  }
}

}  // namespace plat::shell
