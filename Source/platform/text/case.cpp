/*
 * Maps case, classifies, compares and searches text one unit at a time. Units below 0x80 are
 * mapped by arithmetic and the rest by binary search in the included run tables, which must be
 * sorted by first unit. The UTF-16 comparisons and searches rest on CompareFolded, which keys
 * units with FoldCase; the 8-bit ones rest on CompareFoldedA and use no table. Mapping never
 * changes a text's length, so sizes can be checked before folding.
 */
#include "platform/text/case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace plat::text {
namespace {

// Covers first, first + stride and so on up to last; each of these maps by adding offset. The
// stride must not be 0, as Map divides by it.
struct CaseRun {
  uint16_t first;
  uint16_t last;
  int32_t offset;
  uint16_t stride;
};

#include "platform/text/case_table.inc"

struct PunctRange {
  uint16_t first;
  uint16_t last;
};

#include "platform/text/punct_table.inc"

template <size_t N>
char16_t Map(const CaseRun (&runs)[N], char16_t c) {
  // The last run that starts at or before c is the only one that can hold it.
  auto it =
      std::upper_bound(std::begin(runs), std::end(runs), c, [](char16_t v, const CaseRun& r) { return v < r.first; });
  if (it == std::begin(runs)) return c;
  --it;
  // With first 0x100, last 0x12E and stride 2, 0x102 is mapped, while 0x103 leaves a remainder of
  // 1 and comes back unchanged.
  if (c > it->last || (c - it->first) % it->stride != 0) return c;
  return static_cast<char16_t>(c + it->offset);
}

unsigned char FoldA(char c) {
  // Going through unsigned char makes bytes from 0x80 up sort after ASCII, whether or not char is
  // signed.
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

int CompareFolded(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Equal units have equal keys, so the two table searches are spared.
    if (a[i] == b[i]) continue;
    int fa = FoldCase(a[i]);
    int fb = FoldCase(b[i]);
    if (fa != fb) return fa - fb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareFoldedA(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int fa = FoldA(a[i]);
    int fb = FoldA(b[i]);
    if (fa != fb) return fa - fb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return Map(kUpperRuns, c);
}

char16_t ToLower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return Map(kLowerRuns, c);
}

// Final sigma U+03C2 goes up to U+03A3 and down to U+03C3; ToLower alone would leave it as it is.
char16_t FoldCase(char16_t c) { return ToLower(ToUpper(c)); }

std::u16string ToUpper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = ToUpper(c);
  return out;
}

std::u16string ToLower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = ToLower(c);
  return out;
}

bool IsSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsPunct(char16_t c) {
  auto it = std::upper_bound(std::begin(kPunctRanges), std::end(kPunctRanges), c,
                             [](char16_t v, const PunctRange& r) { return v < r.first; });
  // The test against begin comes first because std::prev has nothing to step back to there.
  return it != std::begin(kPunctRanges) && c <= std::prev(it)->last;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) { return CompareFolded(a, b); }

int CompareNoCaseN(std::u16string_view a, std::u16string_view b, size_t n) {
  return CompareFolded(a.substr(0, std::min(n, a.size())), b.substr(0, std::min(n, b.size())));
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && CompareFolded(text.substr(0, prefix.size()), prefix) == 0;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  // The size test must run first, or the subtraction would wrap and substr would throw.
  return text.size() >= suffix.size() && CompareFolded(text.substr(text.size() - suffix.size()), suffix) == 0;
}

size_t FindNoCase(std::u16string_view haystack, std::u16string_view needle, size_t from) {
  // Testing from against the size first keeps the subtraction after it from wrapping.
  if (needle.empty() || from > haystack.size() || needle.size() > haystack.size() - from) return npos;
  const char16_t first = FoldCase(needle[0]);
  // The last start that leaves room for the needle: 5 units and a needle of 2 give 3.
  const size_t last = haystack.size() - needle.size();
  for (size_t i = from; i <= last; ++i) {
    if (FoldCase(haystack[i]) == first && CompareFolded(haystack.substr(i, needle.size()), needle) == 0) return i;
  }
  return npos;
}

int CompareNoCaseA(std::string_view a, std::string_view b) { return CompareFoldedA(a, b); }

int CompareNoCaseNA(std::string_view a, std::string_view b, size_t n) {
  return CompareFoldedA(a.substr(0, std::min(n, a.size())), b.substr(0, std::min(n, b.size())));
}

size_t FindNoCaseA(std::string_view haystack, std::string_view needle, size_t from) {
  if (needle.empty() || from > haystack.size() || needle.size() > haystack.size() - from) return npos;
  const size_t last = haystack.size() - needle.size();
  for (size_t i = from; i <= last; ++i) {
    if (CompareFoldedA(haystack.substr(i, needle.size()), needle) == 0) return i;
  }
  return npos;
}

}  // namespace plat::text
