// A plug-in that reports what the platform shows it. Loaded into a program, it must see that program's
// windows, registry store and per-thread state, not copies of its own.
#include <cstdint>

#include "platform/base/errors.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

// The DWORD value `name` of HKCU\`subKey`; 0xFFFFFFFF when it cannot be read.
PROBE_EXPORT std::uint32_t ProbeReadDword(const char16_t* subKey, const char16_t* name) {
  using namespace plat::registry;
  HKEY key{};
  if (RegOpenKeyEx(HKEY_CURRENT_USER, subKey, &key) != ERROR_SUCCESS) return 0xFFFFFFFF;
  DWORD value = 0xFFFFFFFF;
  DWORD size = sizeof value;
  if (RegQueryValueEx(key, name, nullptr, &value, &size) != ERROR_SUCCESS) value = 0xFFFFFFFF;
  RegCloseKey(key);
  return value;
}

// Sends `message` to the top-level window of class `className`; -1 when there is none.
PROBE_EXPORT plat::ui::LRESULT ProbeSendToWindow(const char16_t* className, plat::ui::UINT message) {
  plat::ui::HWND window = plat::ui::FindWindow(className, nullptr);
  return window != nullptr ? plat::ui::SendMessage(window, message, 0, 0) : -1;
}

PROBE_EXPORT std::uint32_t ProbeLastError() { return plat::GetLastError(); }
