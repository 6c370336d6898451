/*
 * Reads integers and floating-point numbers from UTF-16 text without consulting the C locale. The
 * four integer functions share one scanner that yields sign, 64-bit magnitude and end position; a
 * second step fits these to the result type and reports overflow. Floating-point text is instead
 * rewritten as ASCII for std::from_chars, with the sign, infinities and NaN handled separately.
 */
#include "platform/text/number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/text/case.h"

namespace plat::text {
namespace {

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  // Larger than any permitted base, so the single test `d >= base` also stops at characters that
  // are no digits.
  return 99;
}

// Sign and magnitude stay apart so that one scan serves signed and unsigned types. A
// default-constructed value stands for "no number" and converts to 0 without overflow.
struct RawInteger {
  uint64_t magnitude = 0;
  bool negative = false;
  bool tooBig = false;  // the digits exceed 64 bits
  size_t end = 0;       // 0 when nothing was read
};

RawInteger ReadInteger(std::u16string_view s, int base) {
  RawInteger r;
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) r.negative = s[i++] == u'-';
  // The prefix counts only when a hexadecimal digit follows it. Otherwise "0xg" is read as the
  // number 0, ending at position 1.
  auto hexPrefix = [&] {
    return i + 2 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') && DigitValue(s[i + 2]) < 16;
  };
  if (base == 0) {
    if (hexPrefix()) {
      base = 16;
      i += 2;
    } else {
      // The leading 0 is not skipped: it is read as an octal digit, so that "0" alone still counts
      // as a number.
      base = (i < s.size() && s[i] == u'0') ? 8 : 10;
    }
  } else if (base == 16 && hexPrefix()) {
    i += 2;
  }
  if (base < 2 || base > 36) return RawInteger{};
  const size_t start = i;
  for (; i < s.size(); ++i) {
    const int d = DigitValue(s[i]);
    if (d >= base) break;
    // Rearranged so that the test itself cannot wrap: in base 10 a magnitude of
    // 1844674407370955161 still takes the digit 5 but not 6. After an overflow the loop goes on,
    // because `end` must lie past all the digits.
    if (r.magnitude > (std::numeric_limits<uint64_t>::max() - d) / base)
      r.tooBig = true;
    else
      r.magnitude = r.magnitude * base + d;
  }
  // Blanks or a sign without digits are not a number, so the sign already stored is dropped too.
  if (i == start) return RawInteger{};
  r.end = i;
  return r;
}

template <class T>
T ToSigned(const RawInteger& r, bool* overflow) {
  using U = std::make_unsigned_t<T>;
  const uint64_t maxPos = static_cast<uint64_t>(std::numeric_limits<T>::max());
  // The negative range reaches one further: for 32 bits "-2147483648" fits, while "2147483648"
  // clamps to 2147483647.
  const uint64_t maxNeg = maxPos + 1;
  bool over = false;
  T v;
  if (r.negative) {
    over = r.tooBig || r.magnitude > maxNeg;
    // The negation is done in the unsigned type, because the minimum has no positive counterpart
    // in T: 0 - 0x80000000 is 0x80000000 again, which converts to the 32-bit minimum.
    v = over ? std::numeric_limits<T>::min() : static_cast<T>(static_cast<U>(0) - static_cast<U>(r.magnitude));
  } else {
    over = r.tooBig || r.magnitude > maxPos;
    v = over ? std::numeric_limits<T>::max() : static_cast<T>(r.magnitude);
  }
  if (overflow) *overflow = over;
  return v;
}

template <class U>
U ToUnsigned(const RawInteger& r, bool* overflow) {
  // The range is checked on the magnitude before the sign is applied, so "-1" wraps to the maximum
  // without counting as overflow.
  const bool over = r.tooBig || r.magnitude > std::numeric_limits<U>::max();
  if (overflow) *overflow = over;
  if (over) return std::numeric_limits<U>::max();
  const U v = static_cast<U>(r.magnitude);
  return r.negative ? static_cast<U>(U{0} - v) : v;
}

// Needs i <= s.size(), as the unsigned subtraction would wrap otherwise.
bool MatchNoCase(std::u16string_view s, size_t i, std::u16string_view word) {
  return s.size() - i >= word.size() && CompareNoCase(s.substr(i, word.size()), word) == 0;
}

}  // namespace

int32_t WcsToL(std::u16string_view s, size_t* end, int base, bool* overflow) {
  const RawInteger r = ReadInteger(s, base);
  if (end) *end = r.end;
  return ToSigned<int32_t>(r, overflow);
}

uint32_t WcsToUL(std::u16string_view s, size_t* end, int base, bool* overflow) {
  const RawInteger r = ReadInteger(s, base);
  if (end) *end = r.end;
  return ToUnsigned<uint32_t>(r, overflow);
}

int64_t WcsToI64(std::u16string_view s, size_t* end, int base, bool* overflow) {
  const RawInteger r = ReadInteger(s, base);
  if (end) *end = r.end;
  return ToSigned<int64_t>(r, overflow);
}

uint64_t WcsToUI64(std::u16string_view s, size_t* end, int base, bool* overflow) {
  const RawInteger r = ReadInteger(s, base);
  if (end) *end = r.end;
  return ToUnsigned<uint64_t>(r, overflow);
}

double WcsToD(std::u16string_view s, size_t* end, bool* overflow) {
  // Set up front so that the return for text without a number needs no further work.
  if (end) *end = 0;
  if (overflow) *overflow = false;
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  const double sign = negative ? -1.0 : 1.0;

  if (MatchNoCase(s, i, u"inf")) {
    // The longer word is tried first; "infinit" uses only its first three letters.
    i += MatchNoCase(s, i, u"infinity") ? 8 : 3;
    if (end) *end = i;
    return sign * std::numeric_limits<double>::infinity();
  }
  if (MatchNoCase(s, i, u"nan")) {
    i += 3;
    // An optional "(n-char-sequence)" belongs to the number only when it is closed.
    if (i < s.size() && s[i] == u'(') {
      size_t j = i + 1;
      while (j < s.size() && (DigitValue(s[j]) < 36 || s[j] == u'_')) ++j;
      if (j < s.size() && s[j] == u')') i = j + 1;
    }
    if (end) *end = i;
    // copysign sets the sign bit directly, whereas the sign of a NaN after a multiplication is not
    // dependable.
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }

  // Gather the ASCII form of the number for from_chars; `scale` counts the mantissa's magnitude in
  // digits so that an out-of-range result can be told apart as overflow or underflow.
  bool hex = false;
  // Hexadecimal is chosen only when a digit follows "0x", directly or after a point: "0x.8" is
  // 0.5, but "0xg" is the decimal 0 followed by "xg".
  const int radix = [&] {
    const bool prefix = i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X');
    if (prefix) {
      size_t j = i + 2;
      if (j < s.size() && s[j] == u'.') ++j;
      if (j < s.size() && DigitValue(s[j]) < 16) hex = true;
    }
    return hex ? 16 : 10;
  }();
  // from_chars in hex format expects the digits without "0x".
  if (hex) i += 2;
  std::string text;
  size_t digits = 0;
  long intDigits = 0, leadingFracZeros = 0;
  bool seenNonZero = false;
  for (; i < s.size() && DigitValue(s[i]) < radix; ++i, ++digits) {
    text.push_back(static_cast<char>(s[i]));
    if (s[i] != u'0') seenNonZero = true;
    // Leading zeros add nothing to the magnitude, so counting starts at the first other digit:
    // "007" has one.
    if (seenNonZero) ++intDigits;
  }
  if (i < s.size() && s[i] == u'.') {
    size_t j = i + 1;
    std::string frac;
    for (; j < s.size() && DigitValue(s[j]) < radix; ++j) {
      frac.push_back(static_cast<char>(s[j]));
      if (s[j] != u'0')
        seenNonZero = true;
      else if (!seenNonZero)
        ++leadingFracZeros;
    }
    // A point needs a digit on at least one side: "5." and ".5" are numbers, "." is not.
    if (digits + frac.size() > 0) {
      digits += frac.size();
      text += '.';
      text += frac;
      i = j;
    }
  }
  if (digits == 0) {
    // "0x" without hexadecimal digits is the number 0 followed by 'x'.
    return 0.0;
  }
  long exponent = 0;
  const char16_t expMark = hex ? u'p' : u'e';
  if (i < s.size() && (s[i] == expMark || s[i] == expMark - 32)) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) expNegative = s[j++] == u'-';
    // Without a digit the exponent mark is left unread: "1e+" gives 1 and ends at position 1.
    if (j < s.size() && s[j] >= u'0' && s[j] <= u'9') {
      // All exponent digits are consumed, but the value is capped so that a very long exponent
      // cannot overflow `long`.
      for (; j < s.size() && s[j] >= u'0' && s[j] <= u'9'; ++j)
        exponent = std::min(exponent * 10 + (s[j] - u'0'), 100000000L);
      if (expNegative) exponent = -exponent;
      text += hex ? 'p' : 'e';
      text += std::to_string(exponent);
      i = j;
    }
  }
  if (end) *end = i;
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v,
                                 hex ? std::chars_format::hex : std::chars_format::general);
  // from_chars reports overflow and underflow with the same code and leaves v unchanged, so the
  // size is estimated as a power of ten and its sign decides.
  if (r.ec == std::errc::result_out_of_range) {
    if (overflow) *overflow = true;
    const double digitScale = hex ? 4.0 * 0.30103 : 1.0;  // a hexadecimal digit is 4 bits
    const double expScale = hex ? 0.30103 : 1.0;          // a binary exponent step
    // "1e400" gives 0 + 400, hence infinity; "0.001e-400" has two leading fraction zeros and gives
    // -3 - 400, hence 0.
    const double magnitude =
        (intDigits > 0 ? intDigits - 1 : -(leadingFracZeros + 1)) * digitScale + exponent * expScale;
    v = magnitude > 0 ? HUGE_VAL : 0.0;
  }
  return sign * v;
}

}  // namespace plat::text
