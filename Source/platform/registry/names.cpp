// Names: case folding, their byte form in the store, and key paths.
#include "platform/registry/internal.h"
#include "platform/text/case.h"
#include "platform/text/utf16_bytes.h"

namespace plat::registry::detail {

// Folds one UTF-16 unit at a time, so the result has as many units as the input.
std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = plat::text::FoldCase(c);
  return out;
}

std::string ToBytes(std::u16string_view s) { return plat::text::Utf16ToLittleEndianBytes(s); }

std::u16string FromBytes(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  // An odd last byte is dropped: 5 bytes give 2 units. The low byte comes first, so 0x41 0x00
  // becomes 0x0041.
  std::u16string out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
  return out;
}

std::u16string_view View(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

LONG SplitPath(std::u16string_view path, std::vector<std::u16string>* parts) {
  parts->clear();
  if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(u'\\', start);
    std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    // Two separators in a row end here. For A\\B the call fails with A already in the list, so
    // callers must not use the parts after an error.
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > 255) return ERROR_INVALID_PARAMETER;
    parts->emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

}  // namespace plat::registry::detail
