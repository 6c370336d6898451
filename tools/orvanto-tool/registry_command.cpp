// orvanto-tool registry set KEY NAME dword:N|sz:TEXT: writes one value through the data folder's
// registry store, so the watches of a running player fire as they would for any other writer.
#include <charconv>
#include <string>

#include "command.h"
#include "platform/registry/state.h"
#include "platform/text/utf.h"

namespace {

namespace reg = plat::registry;

bool SplitRoot(std::string_view key, reg::HKEY* root, std::string_view* rest) {
  const size_t slash = key.find('\\');
  const std::string_view head = key.substr(0, slash);
  *rest = slash == std::string_view::npos ? std::string_view() : key.substr(slash + 1);
  if (head == "HKLM" || head == "HKEY_LOCAL_MACHINE") *root = reg::HKEY_LOCAL_MACHINE;
  else if (head == "HKCU" || head == "HKEY_CURRENT_USER") *root = reg::HKEY_CURRENT_USER;
  else if (head == "HKCR" || head == "HKEY_CLASSES_ROOT") *root = reg::HKEY_CLASSES_ROOT;
  else return false;
  return true;
}

int RunRegistry(std::span<char*> args) {
  if (args.size() != 4 || std::string_view(args[0]) != "set")
    return tool::Fail("registry: expected set KEY NAME dword:N|sz:TEXT");
  reg::HKEY root{};
  std::string_view subKey;
  if (!SplitRoot(args[1], &root, &subKey)) return tool::Fail("registry: the key must begin with HKLM, HKCU or HKCR");
  const std::u16string key = plat::text::Utf8ToUtf16(subKey);
  const std::u16string name = plat::text::Utf8ToUtf16(args[2]);
  const std::string_view value(args[3]);
  reg::HRESULT result = 0;
  if (value.starts_with("dword:")) {
    std::string_view digits = value.substr(6);
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) base = 16, digits.remove_prefix(2);
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
      return tool::Fail("registry: \"" + std::string(value.substr(6)) + "\" is not a 32-bit number");
    result = reg::RegistrySetDWORD(root, key.c_str(), name.c_str(), number);
  } else if (value.starts_with("sz:")) {
    result = reg::RegistrySetString(root, key.c_str(), name.c_str(), plat::text::Utf8ToUtf16(value.substr(3)).c_str());
  } else {
    return tool::Fail("registry: the value must be dword:N or sz:TEXT");
  }
  if (result != reg::S_OK) return tool::Fail("registry: the value could not be written");
  return 0;
}

const bool registered = tool::Register(
    {"registry", "set KEY NAME dword:N|sz:TEXT", "writes one value to the data folder's registry store", &RunRegistry});

}  // namespace
