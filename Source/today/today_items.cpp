/*
 * Turns the registry's Today entries into a checked, sorted list, writes the enabled flag back,
 * and runs a library's own registration entry points. Reading goes key by key: the values are
 * fetched, the key is closed, and then the entry is either accepted or turned into a problem line.
 * The editing functions report failure through a false result and a text in *error. No state is
 * kept between calls, so each read shows the registry as it is at that moment.
 */
#include "today/today_items.h"

#include <algorithm>
#include <cstdio>

#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace orv::today {

namespace reg = plat::registry;

namespace {

std::string Narrow(std::u16string_view text) { return plat::text::Utf16ToUtf8(text); }

// Leaves *out untouched when the value is absent, has another type or another size. ReadItemList
// relies on this: the field then keeps the default that TodayListItem gave it.
bool ReadDword(reg::HKEY key, const char16_t* name, std::uint32_t* out) {
  reg::DWORD type = 0;
  reg::DWORD value = 0;
  reg::DWORD size = sizeof value;
  if (reg::RegQueryValueEx(key, name, &type, &value, &size) != reg::ERROR_SUCCESS || type != reg::REG_DWORD ||
      size != sizeof value)
    return false;
  *out = value;
  return true;
}

// A string value of up to kItemPathChars characters; a longer one reads as "too long".
enum class StringRead { Ok, Missing, TooLong };
StringRead ReadPath(reg::HKEY key, const char16_t* name, std::u16string* out) {
  char16_t buffer[kItemPathChars + 1] = {};
  reg::DWORD type = 0;
  // The size offered is one character short of the zeroed buffer, so the last element stays a
  // terminator whatever the registry stores.
  reg::DWORD size = sizeof buffer - sizeof(char16_t);
  const reg::LONG status = reg::RegQueryValueEx(key, name, &type, buffer, &size);
  if (status == reg::ERROR_MORE_DATA) return StringRead::TooLong;
  if (status != reg::ERROR_SUCCESS || type != reg::REG_SZ) return StringRead::Missing;
  out->assign(buffer, size / sizeof(char16_t));
  // The stored size may count a terminator, so the text is cut at the first NUL.
  if (const size_t end = out->find(u'\0'); end != std::u16string::npos) out->resize(end);
  return StringRead::Ok;
}

template <size_t N>
bool CopyInto(char16_t (&target)[N], std::u16string_view text) {
  // The equal case is refused to leave room for the terminator: a target of 4 takes 3 characters.
  // A refused text leaves the target unchanged.
  if (text.size() >= N) return false;
  std::copy(text.begin(), text.end(), target);
  target[text.size()] = u'\0';
  return true;
}

}  // namespace

std::vector<TodayListItem> ReadItemList(std::vector<std::string>* problems) {
  std::vector<TodayListItem> items;
  reg::HKEY root{};
  // Without the items key the list is simply empty, and no problem is reported.
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kItemsKey, &root) != reg::ERROR_SUCCESS) return items;
  std::vector<std::u16string> names;
  reg::ReadSubKeyNames(root, &names);
  for (const std::u16string& name : names) {
    reg::HKEY key{};
    if (reg::RegOpenKeyEx(root, name.c_str(), &key) != reg::ERROR_SUCCESS) continue;
    TodayListItem item;
    std::u16string dll;
    const StringRead dllRead = ReadPath(key, kValueDll, &dll);
    ReadDword(key, kValueEnabled, &item.enabled);
    ReadDword(key, kValueOrder, &item.order);
    ReadDword(key, kValueOptions, &item.options);
    ReadDword(key, kValueFlags, &item.flags);
    ReadDword(key, kValueType, &item.type);
    ReadDword(key, kValueSelectability, &item.selectability);
    reg::RegCloseKey(key);
    // The first test that applies gives the one reason reported. CopyInto does its copying as part
    // of the test, so an entry without a problem has both its name and its path filled in.
    std::string problem;
    if (!CopyInto(item.name, name))
      problem = "the name is longer than " + std::to_string(kItemNameChars - 1) + " characters";
    else if (dllRead == StringRead::Missing)
      problem = "it has no DLL value";
    else if (dllRead == StringRead::TooLong)
      problem = "its DLL path is longer than " + std::to_string(kItemPathChars - 1) + " characters";
    else if (dll.empty() || dll[0] != u'/')
      problem = "its DLL \"" + Narrow(dll) + "\" is not an absolute path";
    else if (!CopyInto(item.dllPath, dll))
      problem = "its DLL path is longer than " + std::to_string(kItemPathChars - 1) + " characters";
    if (!problem.empty()) {
      if (problems) problems->push_back("Today item \"" + Narrow(name) + "\" skipped: " + problem);
      continue;
    }
    items.push_back(item);
  }
  reg::RegCloseKey(root);
  // Names settle equal orders and compare by UTF-16 code unit, so "Zoo" comes before "album".
  std::stable_sort(items.begin(), items.end(), [](const TodayListItem& a, const TodayListItem& b) {
    if (a.order != b.order) return a.order < b.order;
    return std::u16string_view(a.name) < std::u16string_view(b.name);
  });
  return items;
}

bool SetItemEnabled(std::u16string_view name, bool enabled, std::string* error) {
  const std::u16string path = std::u16string(kItemsKey) + u"\\" + std::u16string(name);
  reg::HKEY key{};
  // An empty name or one with a backslash would reach a key other than a direct child of the items
  // key, so both are refused before anything is opened.
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
      reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), &key) != reg::ERROR_SUCCESS) {
    *error = "no Today item named \"" + Narrow(name) + "\"";
    return false;
  }
  const reg::DWORD value = enabled ? 1 : 0;
  const reg::LONG status = reg::RegSetValueEx(key, kValueEnabled, reg::REG_DWORD, &value, sizeof value);
  reg::RegCloseKey(key);
  if (status != reg::ERROR_SUCCESS) {
    *error = "cannot write the Enabled value of \"" + Narrow(name) + "\" (error " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

std::string ResourceModuleName(std::u16string_view dllPath) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole text.
  // "/opt/items/clock.so" becomes "clock"; a file called just ".so" keeps its name because of the
  // size test.
  std::u16string_view file = dllPath.substr(dllPath.find_last_of(u'/') + 1);
  if (file.size() > 3 && file.ends_with(u".so")) file.remove_suffix(3);
  return Narrow(file);
}

bool RunSelfRegistration(std::u16string_view path, bool unregister, std::string* error) {
  if (path.empty() || path[0] != u'/') {
    *error = "\"" + Narrow(path) + "\" is not an absolute path";
    return false;
  }
  plat::modules::Module module = plat::modules::LoadLibrary(path);
  if (!module) {
    *error = "cannot load " + Narrow(path) + ": " + plat::modules::LastErrorText();
    return false;
  }
  // The entry point is looked up and called while the library is loaded; each outcome from here on
  // reaches the FreeLibrary below.
  const char* entry = unregister ? kDllUnregisterServerName : kDllRegisterServerName;
  auto call = reinterpret_cast<DllRegisterServerFn>(plat::modules::GetProcAddress(module, entry));
  bool ok = false;
  if (!call) {
    *error = Narrow(path) + " has no " + entry;
  } else if (const HRESULT result = call(); result < 0) {
    // A negative HRESULT is a failure, while S_OK and S_FALSE both count as success. The unsigned
    // cast prints E_FAIL as 0x80004005; that text and its terminator take 11 of the 16 characters.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(result));
    *error = std::string(entry) + " failed with " + hex;
  } else {
    ok = true;
  }
  plat::modules::FreeLibrary(module);
  return ok;
}

}  // namespace orv::today
