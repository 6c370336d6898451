#pragma once
// printf-style formatting into UTF-16, independent of the C locale and safe against mismatched formats.
//
// Supported: flags - 0 + blank #, width and precision (digits or *), length modifiers hh h l ll I64 I32
// z j t L (h and hh cut the value to 16 and 8 bits as C does; the others only document the argument's
// type, whose own width is used), conversions d i u o x X c C s S f F e E g G p %. Floating-point digits
// are C printf's (correctly rounded) and the decimal point is always '.'. %s and %S both take any string
// argument: UTF-16 text as it is, 8-bit text as UTF-8. A null string prints "(null)". %p prints the
// address as 16 upper-case hexadecimal digits.
//
// A format that does not fit its arguments never reads past them: a missing argument prints
// "%!d(missing)", an argument of the wrong kind "%!d(bad type)", an unknown conversion "%!q(unknown)"
// (using no argument), and a '%' at the end "%!(incomplete)". Extra arguments are ignored.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace plat::text {

// One argument as the formatter sees it. It refers to string arguments without copying them, so it lives
// only as long as the call it is made for.
class FormatArg {
 public:
  enum class Kind { Int, Double, Str16, Str8, Pointer };

  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) FormatArg(T v)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::Int),
        signed_(std::is_signed_v<T>),
        bytes_(sizeof(T)),
        narrowChar_(std::is_same_v<T, char>) {
    if constexpr (std::is_signed_v<T>) {
      bits_ = static_cast<uint64_t>(static_cast<int64_t>(v));
    } else {
      bits_ = static_cast<uint64_t>(v);
    }
  }
  FormatArg(bool v) : kind_(Kind::Int), bytes_(sizeof(int)), bits_(v ? 1 : 0) {}
  template <class T>
  requires std::is_enum_v<T> FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(double v) : kind_(Kind::Double), dbl_(v) {}
  FormatArg(float v) : kind_(Kind::Double), dbl_(v) {}
  FormatArg(long double v) : kind_(Kind::Double), dbl_(static_cast<double>(v)) {}
  FormatArg(const char16_t* s)
      : kind_(Kind::Str16),
        str16_(s),
        len_(s ? std::char_traits<char16_t>::length(s) : 0),
        ptr_(s) {}
  FormatArg(char16_t* s) : FormatArg(static_cast<const char16_t*>(s)) {}
  FormatArg(const std::u16string& s) : kind_(Kind::Str16), str16_(s.data()), len_(s.size()), ptr_(s.data()) {}
  FormatArg(std::u16string_view s) : kind_(Kind::Str16), str16_(s.data()), len_(s.size()), ptr_(s.data()) {}
  FormatArg(const char* s) : kind_(Kind::Str8), str8_(s), len_(s ? std::char_traits<char>::length(s) : 0), ptr_(s) {}
  FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
  FormatArg(const std::string& s) : kind_(Kind::Str8), str8_(s.data()), len_(s.size()), ptr_(s.data()) {}
  FormatArg(std::string_view s) : kind_(Kind::Str8), str8_(s.data()), len_(s.size()), ptr_(s.data()) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), ptr_(p) {}
  FormatArg(std::nullptr_t) : kind_(Kind::Pointer) {}

  Kind kind() const { return kind_; }
  bool isSigned() const { return signed_; }
  size_t bytes() const { return bytes_; }
  bool isNarrowChar() const { return narrowChar_; }
  uint64_t bits() const { return bits_; }
  double real() const { return dbl_; }
  std::u16string_view str16() const { return {str16_, len_}; }
  std::string_view str8() const { return {str8_, len_}; }
  const void* pointer() const { return ptr_; }

 private:
  Kind kind_;
  bool signed_ = false;
  size_t bytes_ = 0;
  bool narrowChar_ = false;
  uint64_t bits_ = 0;
  double dbl_ = 0;
  const char16_t* str16_ = nullptr;
  const char* str8_ = nullptr;
  size_t len_ = 0;
  const void* ptr_ = nullptr;
};

std::u16string VFormat(std::u16string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::u16string Format(std::u16string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VFormat(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return VFormat(fmt, list);
  }
}

// Formats into a caller's buffer of out.size() units: writes at most out.size() - 1 units and a
// terminating 0 (never cutting a surrogate pair), and returns the length the whole text has, so a
// result >= out.size() means the text was cut. An empty buffer receives nothing.
size_t VFormatInto(std::span<char16_t> out, std::u16string_view fmt, std::span<const FormatArg> args);

template <class... A>
size_t FormatInto(std::span<char16_t> out, std::u16string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VFormatInto(out, fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return VFormatInto(out, fmt, list);
  }
}

// The same rules for 8-bit text: the format and the result are UTF-8 (protocol lines, SQL statements).
std::string VFormatUtf8(std::string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::string FormatUtf8(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VFormatUtf8(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return VFormatUtf8(fmt, list);
  }
}

}  // namespace plat::text
