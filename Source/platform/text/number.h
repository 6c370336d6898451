#pragma once
// Numbers read from UTF-16 text with the C library's rules (wcstol, wcstoul, _wtoi, wcstod), without the
// C locale: leading white space (IsSpace), an optional sign, base 0 (0x -> 16, 0 -> 8, else 10), 8, 10,
// 16 (an optional 0x) or any base 2..36. `end`, when given, receives the position after the last unit
// used, or 0 when no number was read. Values out of range clamp to the type's limits as wcstol does and
// set `overflow` when given. The widths are those of the original platform: long is 32 bits.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat::text {

int32_t WcsToL(std::u16string_view s, size_t* end = nullptr, int base = 10, bool* overflow = nullptr);
// As wcstoul: a minus sign negates the value in the unsigned type ("-1" -> 0xFFFFFFFF).
uint32_t WcsToUL(std::u16string_view s, size_t* end = nullptr, int base = 10, bool* overflow = nullptr);
int64_t WcsToI64(std::u16string_view s, size_t* end = nullptr, int base = 10, bool* overflow = nullptr);
uint64_t WcsToUI64(std::u16string_view s, size_t* end = nullptr, int base = 10, bool* overflow = nullptr);

// Decimal, no end position, clamped: _wtoi and _wtoi64.
inline int32_t WToI(std::u16string_view s) { return WcsToL(s, nullptr, 10); }
inline int64_t WToI64(std::u16string_view s) { return WcsToI64(s, nullptr, 10); }

// As wcstod with '.' as the decimal point: decimal digits with an exponent, hexadecimal "0x1.8p3",
// "inf", "infinity" and "nan" in any case. Overflow gives +-HUGE_VAL, underflow 0, both with `overflow`.
double WcsToD(std::u16string_view s, size_t* end = nullptr, bool* overflow = nullptr);
inline double WToF(std::u16string_view s) { return WcsToD(s); }

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace plat::text
