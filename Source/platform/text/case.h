#pragma once
// Case-insensitive comparison and search of UTF-16 text. Case mapping is Unicode's simple mapping (one
// code unit to one code unit) from a compiled-in table; no locale is consulted.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat::text {

inline constexpr size_t npos = static_cast<size_t>(-1);

char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
std::u16string ToUpper(std::u16string_view s);
std::u16string ToLower(std::u16string_view s);

// The key two units are compared by when case is ignored: the lower-case form of the upper-case form, so
// that final and medial sigma, long s and s, micro sign and mu compare equal.
char16_t FoldCase(char16_t c);

// Unicode white space (what iswspace reports): tab to carriage return, blank, U+0085, no-break spaces,
// the U+2000 blanks, line and paragraph separators, ideographic space.
bool IsSpace(char16_t c);
// Unicode punctuation and symbols (general categories P and S, what iswpunct reports): "!", "&", U+00BF,
// U+2014, U+20AC ...; a surrogate unit is neither.
bool IsPunct(char16_t c);

// <0, 0, >0 as wcsicmp: units are compared by FoldCase; a text that is a prefix of the other sorts
// first. Ordering by this result is a strict weak order.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
// As wcsnicmp: only the first n units of each text take part.
int CompareNoCaseN(std::u16string_view a, std::u16string_view b, size_t n);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);

// Position of the first case-insensitive occurrence of needle at or after `from`, or npos. An empty
// needle is never found (the callers treat "nothing to look for" as "not there").
size_t FindNoCase(std::u16string_view haystack, std::u16string_view needle, size_t from = 0);

// Ordering for maps and sets keyed case-insensitively.
struct LessNoCase {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const { return CompareNoCase(a, b) < 0; }
};

// 8-bit twins for protocol text: only ASCII letters fold (what tolower does in the C locale).
int CompareNoCaseA(std::string_view a, std::string_view b);
int CompareNoCaseNA(std::string_view a, std::string_view b, size_t n);
size_t FindNoCaseA(std::string_view haystack, std::string_view needle, size_t from = 0);

}  // namespace plat::text
