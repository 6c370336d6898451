/*
 * Turns a GUID into braced upper-case text and back. Both directions treat Data1, Data2 and Data3
 * as whole numbers, most significant digit first, and Data4 as single bytes with a dash after the
 * second. Parsing checks length and dashes first, so the fixed digit positions it reads afterwards
 * all lie inside the text.
 */
#include "platform/text/guid.h"

#include "platform/text/number.h"

namespace plat::text {
namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

// Keeps leading zeros, since the width is fixed by the caller: 0x1F with 4 digits gives "001F".
void AppendHex(std::u16string& out, uint64_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(v >> (i * 4)) & 0xF]);
}

// Reads `digits` hexadecimal digits at pos; false when any is not one.
bool ReadHex(std::u16string_view s, size_t pos, int digits, uint64_t& v) {
  v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexDigitValue(s[pos + i]);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

std::u16string ToString(const Guid& g) {
  std::u16string out;
  out.reserve(38);
  out.push_back(u'{');
  AppendHex(out, g.Data1, 8);
  out.push_back(u'-');
  AppendHex(out, g.Data2, 4);
  out.push_back(u'-');
  AppendHex(out, g.Data3, 4);
  out.push_back(u'-');
  AppendHex(out, g.Data4[0], 2);
  AppendHex(out, g.Data4[1], 2);
  out.push_back(u'-');
  for (int i = 2; i < 8; ++i) AppendHex(out, g.Data4[i], 2);
  out.push_back(u'}');
  return out;
}

std::optional<Guid> ParseGuid(std::u16string_view s) {
  if (s.size() == 38) {
    if (s.front() != u'{' || s.back() != u'}') return std::nullopt;
    s = s.substr(1, 36);
  }
  if (s.size() != 36 || s[8] != u'-' || s[13] != u'-' || s[18] != u'-' || s[23] != u'-') return std::nullopt;
  Guid g;
  uint64_t v;
  if (!ReadHex(s, 0, 8, v)) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(s, 9, 4, v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 14, 4, v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    // Bytes 0 and 1 start at 19 and 21; the dash at 23 is stepped over, so byte 2 starts at 24 and
    // byte 7 at 34.
    const size_t pos = i < 2 ? 19 + 2 * i : 24 + 2 * (i - 2);
    if (!ReadHex(s, pos, 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

}  // namespace plat::text
