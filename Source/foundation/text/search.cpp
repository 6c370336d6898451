#include "foundation/text/search.h"

#include <string>
#include <string_view>

#include "platform/text/case.h"

namespace orv {

namespace text = plat::text;

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

const char16_t* SkipBlanks(const char16_t* p) {
  while (*p && text::IsSpace(*p)) ++p;
  return p;
}

// The terminated text at p, seen no further than `n` units: a view of the whole rest would measure the
// text to its end at every tag, which makes a long one-line file cost the square of its length.
std::u16string_view Head(const char16_t* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i]) ++i;
  return std::u16string_view(p, i);
}

// The attribute at p is called `name`: it begins with it and the name ends there.
bool NamedAt(const char16_t* p, std::u16string_view name) {
  const std::u16string_view rest = Head(p, name.size() + 1);
  if (!text::StartsWithNoCase(rest, name) || rest.size() == name.size()) return false;
  const char16_t after = rest[name.size()];
  return after == u'=' || text::IsSpace(after);
}

}  // namespace

const char16_t* FindSubstringNoCase(const char16_t* haystack, const char16_t* needle) {
  if (!haystack || !needle || !*haystack || !*needle) return nullptr;
  const std::u16string_view hay(haystack);
  const std::u16string_view pin(needle);
  if (pin.size() > hay.size()) return nullptr;
  const char16_t lower = text::ToLower(pin[0]);
  const char16_t upper = text::ToUpper(pin[0]);
  for (size_t i = 0; i + pin.size() <= hay.size(); ++i) {
    if ((hay[i] == lower || hay[i] == upper) && text::CompareNoCaseN(hay.substr(i), pin, pin.size()) == 0) {
      return haystack + i;
    }
  }
  return nullptr;
}

const char* FindSubstringNoCaseA(const char* haystack, const char* needle) {
  if (!haystack || !needle || !*haystack || !*needle) return nullptr;
  const std::string_view hay(haystack);
  const std::string_view pin(needle);
  if (pin.size() > hay.size()) return nullptr;
  const char lower = AsciiLower(pin[0]);
  const char upper = AsciiUpper(pin[0]);
  for (size_t i = 0; i + pin.size() <= hay.size(); ++i) {
    if ((hay[i] == lower || hay[i] == upper) && text::CompareNoCaseNA(hay.substr(i), pin, pin.size()) == 0) {
      return haystack + i;
    }
  }
  return nullptr;
}

const char16_t* AttrValueStart(const char16_t* p) {
  if (!p) return nullptr;
  p = SkipBlanks(p);
  while (*p && *p != u'=' && *p != u'>') ++p;
  if (*p == u'=') ++p;
  p = SkipBlanks(p);
  return (*p && *p != u'>') ? p : nullptr;
}

const char16_t* SkipQuotedValue(const char16_t* p) {
  if (!p || !*p) return p;
  const char16_t delimiter = *p++;
  while (*p && *p != delimiter) {
    if (*p == u'\\' && p[1] == delimiter) ++p;
    ++p;
  }
  return *p ? p + 1 : p;
}

// A '<' inside a tag already walked (in a quoted value, or among words before the '>') starts no tag of
// its own: the search goes on where the walk stopped, so each part of the text is walked once, and a
// long line of '<' inside one value costs its length, not its square.
const char16_t* FindTagAttribute(const char16_t* text, const char16_t* tag, const TagAttributePair* pairs,
                                 int pairCount, const char16_t* wanted) {
  if (!text || !tag || !wanted || (pairCount > 0 && !pairs)) return nullptr;
  const std::u16string_view tagName(tag);
  const std::u16string_view wantedName(wanted);
  const std::u16string_view all(text);
  for (size_t open = all.find(u'<'); open != std::u16string_view::npos;) {
    const char16_t* p = text + open + 1;
    if (!text::StartsWithNoCase(Head(p, tagName.size()), tagName)) {
      open = all.find(u'<', open + 1);
      continue;
    }
    p += tagName.size();
    const char16_t* candidate = nullptr;
    int matched = 0;
    for (;;) {
      p = SkipBlanks(p);
      if (!*p || *p == u'>') break;
      // Without a value here there is none before the tag's end either: the tag ends at its '>'.
      const char16_t* value = AttrValueStart(p);
      if (!value) {
        while (*p && *p != u'>') ++p;
        break;
      }
      if (NamedAt(p, wantedName)) candidate = value;
      for (int i = 0; i < pairCount; ++i) {
        const std::u16string_view prefix(pairs[i].valuePrefix);
        if (NamedAt(p, pairs[i].name) && text::StartsWithNoCase(Head(value + 1, prefix.size()), prefix)) {
          ++matched;
        }
      }
      p = SkipQuotedValue(value);
    }
    if (matched == pairCount) return candidate;
    open = all.find(u'<', static_cast<size_t>(p - text));
  }
  return nullptr;
}

}  // namespace orv
