/*
 * Formats text in the manner of printf, with arguments that carry their own type and size. VFormat
 * reads each conversion into a Field, takes arguments strictly in order, and hands the pair to the
 * Format function for that kind, which builds a prefix and a body and leaves the padding to Emit.
 * A conversion that cannot be done leaves a marker such as "%!d(missing)" in the output instead of
 * failing the call. VFormatInto and VFormatUtf8 run VFormat and then copy or convert its result.
 */
#include "platform/text/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/text/utf.h"

namespace plat::text {
namespace {

// Widths and precisions beyond this are taken as this: a stray "%999999999d" must not exhaust memory.
constexpr int kMaxField = 65536;

// One parsed conversion. A width of 0 means no padding, and a precision of -1 means none was
// given, which differs from a precision of 0.
struct Field {
  bool minus = false, zero = false, plus = false, space = false, hash = false;
  int width = 0;
  int precision = -1;
  int cutBytes = 0;  // 2 for h, 1 for hh: the value is cut to that many bytes first
  char16_t conv = 0;
};

void AppendAscii(std::u16string& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

void AppendMarker(std::u16string& out, char16_t conv, std::string_view what) {
  out += u"%!";
  if (conv) out.push_back(conv);
  out.push_back(u'(');
  AppendAscii(out, what);
  out.push_back(u')');
}

// Lays out prefix (sign, 0x) and body in the field: blanks before, zeros between, or blanks after.
void Emit(std::u16string& out, const Field& s, std::u16string_view prefix, std::u16string_view body, bool zeroPad) {
  const size_t len = prefix.size() + body.size();
  // The length is compared before subtracting, as the unsigned difference would wrap for a body
  // wider than the field.
  const size_t pad = s.width > 0 && static_cast<size_t>(s.width) > len ? s.width - len : 0;
  if (s.minus) {
    out += prefix;
    out += body;
    out.append(pad, u' ');
  } else if (zeroPad) {
    out += prefix;
    out.append(pad, u'0');
    out += body;
  } else {
    out.append(pad, u' ');
    out += prefix;
    out += body;
  }
}

// Moves the value's top bit up to bit 63 and shifts back, which copies the sign down: 0xFF with 1
// byte gives -1. bytes must be at least 1.
int64_t SignExtend(uint64_t bits, size_t bytes) {
  if (bytes >= 8) return static_cast<int64_t>(bits);
  const unsigned shift = static_cast<unsigned>(64 - bytes * 8);
  return static_cast<int64_t>(bits << shift) >> shift;
}

uint64_t Truncate(uint64_t bits, size_t bytes) {
  // Shifting a 64-bit value by 64 is undefined, so the full size is handled apart.
  if (bytes >= 8) return bits;
  return bits & ((uint64_t{1} << (bytes * 8)) - 1);
}

void FormatInteger(std::u16string& out, const Field& s, const FormatArg& a) {
  size_t bytes = a.bytes();
  // "%hhd" with 300 (0x12C) keeps the byte 0x2C and prints 44.
  if (s.cutBytes) bytes = s.cutBytes;
  std::u16string prefix;
  uint64_t magnitude;
  const bool isSigned = s.conv == u'd' || s.conv == u'i';
  if (isSigned) {
    int64_t v = SignExtend(a.bits(), bytes);
    if (v < 0) {
      prefix = u"-";
      // Negating v + 1 and adding 1 afterwards as unsigned avoids overflow for the lowest int64_t,
      // which has no positive counterpart.
      magnitude = static_cast<uint64_t>(-(v + 1)) + 1;
    } else {
      if (s.plus)
        prefix = u"+";
      else if (s.space)
        prefix = u" ";
      magnitude = static_cast<uint64_t>(v);
    }
  } else {
    // Cutting to the argument's own size makes "%u" of a 4-byte -1 print 4294967295 rather than a
    // 64-bit number.
    magnitude = Truncate(a.bits(), bytes);
  }
  const int base = s.conv == u'o' ? 8 : (s.conv == u'x' || s.conv == u'X') ? 16 : 10;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string digits(buf, r.ptr);
  if (s.conv == u'X')
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
  // An explicit precision of 0 prints zero as no digits at all.
  if (s.precision == 0 && magnitude == 0) digits.clear();
  if (s.precision > 0 && digits.size() < static_cast<size_t>(s.precision))
    digits.insert(0, s.precision - digits.size(), '0');
  if (s.hash) {
    // Runs after the precision zeros, so "%#.3o" of 8 stays "010", while "%#.0o" of 0 gets its
    // single "0" back.
    if (base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, 1, '0');
    if (base == 16 && magnitude != 0) prefix = s.conv == u'X' ? u"0X" : u"0x";
  }
  std::u16string body;
  AppendAscii(body, digits);
  // A precision switches off zero padding: "%08.3d" of 5 gives five blanks and "005".
  Emit(out, s, prefix, body, s.zero && !s.minus && s.precision < 0);
}

void FormatChar(std::u16string& out, const Field& s, const FormatArg& a) {
  char16_t c = static_cast<char16_t>(a.bits());
  if (a.isNarrowChar() && a.bits() > 0x7F) c = u'\uFFFD';  // a lone byte of a multi-byte sequence
  Emit(out, s, {}, std::u16string_view(&c, 1), false);
}

void FormatString(std::u16string& out, const Field& s, const FormatArg& a) {
  std::u16string text;
  if (a.pointer() == nullptr) {
    text = u"(null)";
  } else if (a.kind() == FormatArg::Kind::Str16) {
    text = a.str16();
  } else {
    text = Utf8ToUtf16(a.str8());
  }
  // Precision counts UTF-16 units, after any conversion from UTF-8.
  if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) {
    size_t n = s.precision;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // keep pairs whole
    text.resize(n);
  }
  Emit(out, s, {}, text, false);
}

void FormatPointer(std::u16string& out, const Field& s, const FormatArg& a) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<uintptr_t>(a.pointer()), 16);
  std::string digits(buf, r.ptr);
  // Pads to the full pointer size, 16 digits where pointers have 8 bytes, with no "0x".
  digits.insert(0, sizeof(void*) * 2 - digits.size(), '0');
  std::transform(digits.begin(), digits.end(), digits.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
  std::u16string body;
  AppendAscii(body, digits);
  Emit(out, s, {}, body, false);
}

std::string ToChars(double v, std::chars_format f, int precision) {
  // The largest double has 309 digits before the point, so 400 beyond the precision leaves room
  // for them, the point and an exponent. The precision must not be negative.
  std::string buf(static_cast<size_t>(precision) + 400, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, f, precision);
  buf.resize(r.ptr - buf.data());
  return buf;
}

// Drops the zeros at the end of the fraction (and a point left alone), as %g does without '#'.
void StripFractionZeros(std::string& d) {
  const size_t point = d.find('.');
  if (point == std::string::npos) return;
  size_t expPos = d.find('e');
  if (expPos == std::string::npos) expPos = d.size();
  // Works backwards from the exponent, or from the end without one: "1.500e+10" becomes "1.5e+10"
  // and "2.000" becomes "2".
  size_t end = expPos;
  while (end > point + 1 && d[end - 1] == '0') --end;
  if (end == point + 1) end = point;
  d.erase(end, expPos - end);
}

void FormatReal(std::u16string& out, const Field& s, double v) {
  const bool upper = s.conv == u'F' || s.conv == u'E' || s.conv == u'G';
  const char16_t lc = static_cast<char16_t>(upper ? s.conv + 32 : s.conv);
  std::u16string prefix;
  // signbit also sees the sign of -0.0, which a comparison with 0 would miss.
  if (std::signbit(v))
    prefix = u"-";
  else if (s.plus)
    prefix = u"+";
  else if (s.space)
    prefix = u" ";
  const double mag = std::fabs(v);
  std::string digits;
  bool finite = std::isfinite(mag);
  if (!finite) {
    digits = std::isnan(mag) ? "nan" : "inf";
  } else if (lc == u'f') {
    digits = ToChars(mag, std::chars_format::fixed, s.precision < 0 ? 6 : s.precision);
    if (s.hash && digits.find('.') == std::string::npos) digits += '.';
  } else if (lc == u'e') {
    digits = ToChars(mag, std::chars_format::scientific, s.precision < 0 ? 6 : s.precision);
    if (s.hash && digits.find('.') == std::string::npos) digits.insert(digits.find('e'), 1, '.');
  } else {
    const int p = s.precision < 0 ? 6 : (s.precision == 0 ? 1 : s.precision);
    // The exponent is read from a trial in e style because rounding can raise it: 999999.9 at 6
    // digits gives 1.00000e+06, so x is 6, not 5, and the result is "1e+06".
    digits = ToChars(mag, std::chars_format::scientific, p - 1);
    const char* e = digits.data() + digits.find('e') + 1;
    // std::from_chars does not accept a leading plus.
    if (*e == '+') ++e;
    int x = 0;
    std::from_chars(e, digits.data() + digits.size(), x);
    // p counts significant digits, so the fraction gets p - 1 - x of them: 0.0001 has x = -4,
    // hence 9 decimals, "0.000100000", which is stripped to "0.0001".
    if (p > x && x >= -4) digits = ToChars(mag, std::chars_format::fixed, p - 1 - x);
    if (!s.hash) {
      StripFractionZeros(digits);
    } else if (digits.find('.') == std::string::npos) {
      const size_t e = digits.find('e');
      digits.insert(e == std::string::npos ? digits.size() : e, 1, '.');
    }
  }
  if (upper)
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  std::u16string body;
  AppendAscii(body, digits);
  // Infinities and NaN are padded with blanks even when the zero flag is set.
  Emit(out, s, prefix, body, finite && s.zero && !s.minus);
}

// Reads digits as a field size, clamped to kMaxField.
int ReadNumber(std::u16string_view fmt, size_t& i) {
  int n = 0;
  while (i < fmt.size() && fmt[i] >= u'0' && fmt[i] <= u'9') {
    // Clamping at each digit keeps n * 10 within int however long the number is. Without digits
    // the result is 0, so "%.f" means precision 0.
    n = std::min(kMaxField, n * 10 + (fmt[i] - u'0'));
    ++i;
  }
  return n;
}

}  // namespace

std::u16string VFormat(std::u16string_view fmt, std::span<const FormatArg> args) {
  std::u16string out;
  out.reserve(fmt.size() + 16);
  size_t next = 0;
  // Gives null once the arguments run out, and the pointer otherwise points into args.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  size_t i = 0;
  while (i < fmt.size()) {
    const char16_t c = fmt[i++];
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    Field s;
    // Flags may come in any order and repeat. A leading 0 is taken here, so "%05d" is the zero
    // flag and a width of 5.
    for (; i < fmt.size(); ++i) {
      const char16_t f = fmt[i];
      if (f == u'-')
        s.minus = true;
      else if (f == u'0')
        s.zero = true;
      else if (f == u'+')
        s.plus = true;
      else if (f == u' ')
        s.space = true;
      else if (f == u'#')
        s.hash = true;
      else
        break;
    }
    // A '*' asks the arguments for the field size; when it cannot be had the conversion is not done.
    bool badStar = false;
    auto starValue = [&]() -> int {
      const FormatArg* a = take();
      if (!a || a->kind() != FormatArg::Kind::Int) {
        badStar = true;
        return 0;
      }
      // Unsigned values are limited before the cast, so that a huge one cannot turn into a
      // negative width.
      const int64_t v = a->isSigned() ? SignExtend(a->bits(), a->bytes())
                                      : static_cast<int64_t>(std::min<uint64_t>(a->bits(), kMaxField));
      return static_cast<int>(std::clamp<int64_t>(v, -kMaxField, kMaxField));
    };
    if (i < fmt.size() && fmt[i] == u'*') {
      ++i;
      const int w = starValue();
      // A negative width from an argument means left alignment in a field of its absolute size.
      if (w < 0) s.minus = true;
      s.width = w < 0 ? -w : w;
    } else {
      s.width = ReadNumber(fmt, i);
    }
    if (i < fmt.size() && fmt[i] == u'.') {
      ++i;
      if (i < fmt.size() && fmt[i] == u'*') {
        ++i;
        const int p = starValue();
        // A negative precision from an argument counts as none given.
        s.precision = p < 0 ? -1 : p;
      } else {
        s.precision = ReadNumber(fmt, i);
      }
    }
    auto at = [&](std::u16string_view m) { return fmt.substr(i, m.size()) == m; };
    // "hh" must be tried before "h". The other size letters are skipped without effect, since the
    // argument knows its size.
    if (at(u"hh"))
      s.cutBytes = 1, i += 2;
    else if (at(u"h"))
      s.cutBytes = 2, i += 1;
    else if (at(u"ll") || at(u"I64") || at(u"I32"))
      i += at(u"ll") ? 2 : 3;
    else if (i < fmt.size() && std::u16string_view(u"lzjtLIw").find(fmt[i]) != std::u16string_view::npos)
      ++i;
    if (i >= fmt.size()) {
      AppendMarker(out, 0, "incomplete");
      break;
    }
    s.conv = fmt[i++];
    if (s.conv == u'%') {
      out.push_back(u'%');
      continue;
    }
    enum { kInt, kChar, kStr, kPtr, kReal, kUnknown } want;
    switch (s.conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'o':
      case u'x':
      case u'X': want = kInt; break;
      case u'c':
      case u'C': want = kChar; break;
      case u's':
      case u'S': want = kStr; break;
      case u'p': want = kPtr; break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G': want = kReal; break;
      default: want = kUnknown; break;
    }
    // No argument is taken for an unknown letter, so the conversions after it keep theirs.
    if (want == kUnknown) {
      AppendMarker(out, s.conv, "unknown");
      continue;
    }
    // Taken even when the star failed, so that later conversions still line up with their
    // arguments.
    const FormatArg* a = take();
    if (badStar) {
      AppendMarker(out, s.conv, "bad width");
      continue;
    }
    if (!a) {
      AppendMarker(out, s.conv, "missing");
      continue;
    }
    using K = FormatArg::Kind;
    const K k = a->kind();
    const bool isStr = k == K::Str16 || k == K::Str8;
    // The letter must suit the argument's kind: "%d" with a string writes "%!d(bad type)". "%s"
    // takes an untyped pointer only when it is null, while "%p" also prints the address of a
    // string.
    if (want == kInt && k == K::Int)
      FormatInteger(out, s, *a);
    else if (want == kChar && k == K::Int)
      FormatChar(out, s, *a);
    else if (want == kStr && (isStr || (k == K::Pointer && !a->pointer())))
      FormatString(out, s, *a);
    else if (want == kPtr && (isStr || k == K::Pointer))
      FormatPointer(out, s, *a);
    else if (want == kReal && k == K::Double)
      FormatReal(out, s, a->real());
    else
      AppendMarker(out, s.conv, "bad type");
  }
  return out;
}

size_t VFormatInto(std::span<char16_t> out, std::u16string_view fmt, std::span<const FormatArg> args) {
  const std::u16string text = VFormat(fmt, args);
  if (out.empty()) return text.size();
  // One unit is kept for the terminator: "hello" into 4 units stores "hel" and returns 5, so a
  // result not below the buffer size tells the caller the text was cut.
  size_t n = std::min(text.size(), out.size() - 1);
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::copy_n(text.data(), n, out.data());
  out[n] = 0;
  return text.size();
}

std::string VFormatUtf8(std::string_view fmt, std::span<const FormatArg> args) {
  // Width and precision are applied between the two conversions and so count UTF-16 units, not
  // bytes: U+00E9 in "%3s" gets two blanks although it takes two bytes.
  return Utf16ToUtf8(VFormat(Utf8ToUtf16(fmt), args));
}

}  // namespace plat::text
