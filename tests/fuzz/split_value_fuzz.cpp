// links: gen_suite_code
// Bytes as a registry value split over parts (the first byte says how the rest is cut into parts and
// whether the plain value exists): the split reader never writes past the buffer it is given and gives
// back exactly the parts' bytes in order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gen_suite/plugin_settings.h"

namespace {

using gen_suite::DWORD;
using gen_suite::HKEY;
using gen_suite::LONG;

std::map<std::u16string, std::vector<std::uint8_t>> g_store;

LONG Set(HKEY, const char16_t*, DWORD, const void*, DWORD) { return 5; }
LONG Query(HKEY, const char16_t* name, DWORD* type, void* data, DWORD* size) {
  auto it = g_store.find(name);
  if (it == g_store.end()) return 2;
  if (type) *type = 3;
  if (data) {
    if (*size < it->second.size()) return 234;
    if (!it->second.empty()) std::memcpy(data, it->second.data(), it->second.size());
  }
  *size = static_cast<DWORD>(it->second.size());
  return 0;
}
LONG Remove(HKEY, const char16_t* name) { return g_store.erase(name) ? 0 : 2; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  g_store.clear();
  const std::size_t partBytes = 1 + data[0] % 64;
  const bool plain = data[1] & 1;
  const std::vector<std::uint8_t> given(data + 2, data + size);
  std::vector<std::uint8_t> whole;  // what the stored value holds, in order
  if (plain) {
    g_store[u"v"] = whole = given;
  } else {
    int part = 1;
    for (std::size_t at = 0; at < given.size() && part <= 9; at += partBytes, ++part) {
      const std::size_t n = std::min(partBytes, given.size() - at);
      const auto first = given.begin() + static_cast<std::ptrdiff_t>(at);
      g_store[u"v." + std::u16string(1, char16_t(u'0' + part))] = std::vector<std::uint8_t>(first, first + n);
      whole.insert(whole.end(), first, first + static_cast<std::ptrdiff_t>(n));
    }
  }
  const gen_suite::RegistryCalls calls{Set, Query, Remove};
  DWORD type = 0, needed = 0;
  if (gen_suite::RegQueryValueSplit(HKEY{}, u"v", &type, nullptr, &needed, calls) != 0) return 0;
  // A buffer of exactly the size asked, then one a little short of it.
  for (DWORD capacity : {needed, needed > 3 ? needed - 3 : needed}) {
    auto buffer = std::make_unique<std::uint8_t[]>(capacity ? capacity : 1);
    DWORD got = capacity;
    if (gen_suite::RegQueryValueSplit(HKEY{}, u"v", &type, buffer.get(), &got, calls) != 0) continue;
    if (got > capacity) __builtin_trap();
    if (capacity == needed && (got != needed || (got && std::memcmp(buffer.get(), whole.data(), got) != 0))) __builtin_trap();
  }
  return 0;
}
