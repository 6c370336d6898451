// orvanto-tool state: the player state the publisher keeps under HKCU System\State\Orvanto, one
// name=value line each (numbers in decimal), in the order the publisher names them; nothing when the
// player never published.
#include <string>
#include <vector>

#include "command.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "text_output.h"

namespace {

namespace reg = plat::registry;

// This order is the output order, and a stored value whose name is not listed here is not printed.
constexpr const char16_t* kNames[] = {u"State",          u"Title",         u"FormattedTitle", u"WM/OriginalArtist",
                                      u"WM/AlbumArtist", u"WM/AlbumTitle", u"WM/Genre",       u"WM/TrackNumber",
                                      u"Bitrate",        u"TotalDuration", u"Position",       u"Elapsed"};

// A REG_DWORD of exactly four bytes becomes a decimal number; a value of another type or size is
// read as UTF-16 text.
std::string ValueText(const reg::NamedValue& value) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(value.data[i]); };
  if (value.type == reg::REG_DWORD && value.data.size() == sizeof(reg::DWORD)) {
    reg::DWORD number = 0;
    // The bytes are joined lowest first, so 2C 01 00 00 gives 0x2C + 0x100 = 300.
    for (std::size_t i = 0; i < sizeof number; ++i) number |= static_cast<reg::DWORD>(byte(i)) << (8 * i);
    return std::to_string(number);
  }
  // The division drops an odd last byte: 7 bytes make 3 characters. Zeros at the end, such as a
  // stored terminator, are stripped below so that they don't reach the output.
  std::u16string text(value.data.size() / sizeof(char16_t), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(byte(2 * i) | byte(2 * i + 1) << 8);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return tool::OneLine(plat::text::Utf16ToUtf8(text));
}

int RunState(std::span<char*> args) {
  if (!args.empty()) return tool::Fail("state: takes no arguments");
  reg::HKEY key{};
  // A key that cannot be opened counts as "never published": empty output and success, not an
  // error.
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"System\\State\\Orvanto", &key) != reg::ERROR_SUCCESS)
    return tool::WriteOut("");
  std::vector<reg::NamedValue> values;
  const reg::LONG status = reg::ReadValues(key, &values);
  // Closed before the status is looked at, so the failing path closes the key too.
  reg::RegCloseKey(key);
  if (status != reg::ERROR_SUCCESS) return tool::Fail("state: the published values cannot be read");
  std::string out;
  // Going by name on the outside fixes the order whatever order ReadValues returned; a missing
  // name simply gives no line.
  for (const char16_t* name : kNames) {
    for (const reg::NamedValue& value : values) {
      if (value.name == name) out += plat::text::Utf16ToUtf8(name) + "=" + ValueText(value) + "\n";
    }
  }
  return tool::WriteOut(out);
}

// The initializer registers the command during static initialization; nothing else here refers to
// RunState.
const bool registered =
    tool::Register({"state", "", "prints the player state published for other programs, name=value", &RunState,
                    tool::kReadOnly});

}  // namespace
