// links: controls
// Bytes as UTF-16 text: a typed name, a line break, a type pattern, '|' and a default extension. A name to
// be made is one component without the characters a memory card refuses, and the extension rules keep it
// so; the whole text read as a request's filter gives pairs with a pattern each.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/file_dialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const std::size_t split = text.find(u'\n');
  const std::u16string typed = text.substr(0, split);
  std::u16string rest = split == std::u16string::npos ? std::u16string() : text.substr(split + 1);
  const std::size_t bar = rest.find(u'|');
  const std::u16string pattern = rest.substr(0, bar);
  const std::u16string extension = bar == std::u16string::npos ? std::u16string() : rest.substr(bar + 1);
  if (orv::SplitTypePattern(pattern).size() > 64) __builtin_trap();
  const std::optional<std::u16string> name = orv::TrimNewFileName(typed);
  if (name && (name->empty() || name->find_first_of(u"\\/:*?\"<>|") != std::u16string::npos)) __builtin_trap();
  const std::u16string made = orv::ApplyExtensionRules(name.value_or(u"x"), pattern, extension);
  if (made.find(u'/') != std::u16string::npos && pattern.find(u'/') == std::u16string::npos &&
      extension.find(u'/') == std::u16string::npos)
    __builtin_trap();
  // The same bytes as a request's filter: pairs up to an empty text.
  text += u'\0';
  text += u'\0';
  for (const orv::FileFilterEntry& entry : orv::ParseFileFilter(text.c_str()))
    if (entry.pattern.empty()) __builtin_trap();
  return 0;
}
