// orvanto-tool registry set KEY NAME dword:N|sz:TEXT: writes one value through the data folder's
// registry store, so the watches of a running player fire as they would for any other writer.
// orvanto-tool registry get KEY NAME: prints one value in the form set takes (dword:N or sz:TEXT).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "command.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/text/utf.h"

namespace {

namespace reg = plat::registry;

// Reads or writes a single registry value named on the command line. RunRegistry tells the two
// forms apart by their word and argument count, and SplitRoot turns the key's first part into a
// root handle and leaves the remainder as the subkey: "HKCU\Software\X" gives HKEY_CURRENT_USER
// and "Software\X". From there get goes to GetValue, which prints, while set parses its typed text
// and writes directly. The subkey is a view into the argument, so it must not outlive it.
bool SplitRoot(std::string_view key, reg::HKEY* root, std::string_view* rest) {
  const size_t slash = key.find('\\');
  // Without a backslash this is the whole key, so a bare "HKCU" is accepted with an empty subkey.
  // Root names are compared with case.
  const std::string_view head = key.substr(0, slash);
  *rest = slash == std::string_view::npos ? std::string_view() : key.substr(slash + 1);
  if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE") *root = reg::HKEY_LOCAL_MACHINE;
  else if (head == "HKCU" || head == "HKEY_CURRENT_USER") *root = reg::HKEY_CURRENT_USER;
  else if (head == "HKCR" || head == "HKEY_CLASSES_ROOT") *root = reg::HKEY_CLASSES_ROOT;
  else return false;
  return true;
}

// Asks twice: first with no buffer for type and size, then for the data into a buffer chosen from
// them. The shown text is the key as typed, used only in messages.
int GetValue(reg::HKEY root, const std::u16string& key, const std::u16string& name, const std::string& shown) {
  reg::HKEY handle{};
  if (reg::RegOpenKeyEx(root, key.c_str(), &handle) != reg::ERROR_SUCCESS)
    return tool::Fail("registry: no key " + shown);
  reg::DWORD type = 0, size = 0;
  std::string line;
  reg::LONG status = reg::RegQueryValueEx(handle, name.c_str(), &type, nullptr, &size);
  // The size must match exactly because the second call writes straight into a four-byte variable.
  if (status == reg::ERROR_SUCCESS && type == reg::REG_DWORD && size == sizeof(reg::DWORD)) {
    reg::DWORD value = 0;
    status = reg::RegQueryValueEx(handle, name.c_str(), &type, &value, &size);
    line = "dword:" + std::to_string(value);
  } else if (status == reg::ERROR_SUCCESS && (type == reg::REG_SZ || type == reg::REG_EXPAND_SZ)) {
    // The size is in bytes and may or may not include a terminator. For "ab" stored with one it is
    // 6, giving 3 + 1 = 4 units; after the read it is cut to 3 and the trailing zero removed,
    // leaving "ab".
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    status = reg::RegQueryValueEx(handle, name.c_str(), &type, text.data(), &size);
    // The minimum keeps the resize from lengthening the text should the second call report a
    // larger size than the first.
    text.resize(std::min<std::size_t>(size / sizeof(char16_t), text.size()));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    line = "sz:" + plat::text::Utf16ToUtf8(text);
  } else if (status == reg::ERROR_SUCCESS) {
    // Used as a marker for a value of another type or size, so that it gets its own message below.
    status = reg::ERROR_INVALID_PARAMETER;
  }
  // All branches meet here, so the handle is closed once before either failure returns.
  reg::RegCloseKey(handle);
  if (status == reg::ERROR_INVALID_PARAMETER) return tool::Fail("registry: the value is neither a DWORD nor a string");
  if (status != reg::ERROR_SUCCESS) return tool::Fail("registry: no value " + plat::text::Utf16ToUtf8(name) + " under " + shown);
  std::printf("%s\n", line.c_str());
  return 0;
}

int RunRegistry(std::span<char*> args) {
  const bool get = args.size() == 3 && std::string_view(args[0]) == "get";
  if (!get && (args.size() != 4 || std::string_view(args[0]) != "set"))
    return tool::Fail("registry: expected set KEY NAME dword:N|sz:TEXT or get KEY NAME");
  reg::HKEY root{};
  std::string_view subKey;
  if (!SplitRoot(args[1], &root, &subKey)) return tool::Fail("registry: the key must begin with HKLM, HKCU or HKCR");
  const std::u16string key = plat::text::Utf8ToUtf16(subKey);
  const std::u16string name = plat::text::Utf8ToUtf16(args[2]);
  if (get) return GetValue(root, key, name, args[1]);
  const std::string_view value(args[3]);
  reg::HRESULT result = 0;
  if (value.starts_with("dword:")) {
    std::string_view digits = value.substr(6);
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is removed and the base changed: "0x10" is
    // read as 16. A bare "0x" stays decimal and is refused at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) base = 16, digits.remove_prefix(2);
    uint32_t number = 0;
    // The unsigned target refuses a minus sign, and 4294967296 is out of range; trailing
    // characters show as an end short of the text.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
      return tool::Fail("registry: \"" + std::string(value.substr(6)) + "\" is not a 32-bit number");
    result = reg::RegistrySetDWORD(root, key.c_str(), name.c_str(), number);
  } else if (value.starts_with("sz:")) {
    // Everything after the first colon is the text, so "sz:a:b" writes "a:b" and "sz:" writes an
    // empty string.
    result = reg::RegistrySetString(root, key.c_str(), name.c_str(), plat::text::Utf8ToUtf16(value.substr(3)).c_str());
  } else {
    return tool::Fail("registry: the value must be dword:N or sz:TEXT");
  }
  if (result != reg::S_OK) return tool::Fail("registry: the value could not be written");
  return 0;
}

// Registered without kReadOnly, since set writes to the store.
const bool registered = tool::Register(
    {"registry", "set KEY NAME dword:N|sz:TEXT | get KEY NAME",
     "writes or prints one value of the data folder's registry store", &RunRegistry});

}  // namespace
