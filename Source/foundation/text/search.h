#pragma once
// Case-insensitive search in terminated texts, and a small attribute finder for tag-shaped text (the
// playlist loader reads <Param Name="Encoding..." Value="..."> from ASX files with it).
#include <cstddef>

namespace orv {

// The first case-insensitive occurrence of needle, or null (also for a null or empty text, and a
// needle longer than the haystack). A position is tried only where the haystack holds the needle's
// first unit in its lower- or upper-case form.
const char16_t* FindSubstringNoCase(const char16_t* haystack, const char16_t* needle);
// The 8-bit twin; only ASCII letters fold.
const char* FindSubstringNoCaseA(const char* haystack, const char* needle);

// Inside a tag, at or before an attribute: skips blanks, the name up to '=' or '>', the '=' and blanks
// again, and returns the value's first character; null when the tag or text ends first.
const char16_t* AttrValueStart(const char16_t* p);
// *p delimits the value (normally a quote): returns the position after its closing twin, a backslash
// escaping the delimiter, or the end of the text.
const char16_t* SkipQuotedValue(const char16_t* p);

struct TagAttributePair {
  const char16_t* name;         // attribute name
  const char16_t* valuePrefix;  // what its value must begin with (case-insensitive)
};

// Walks the tags whose names begin with `tag`; in each, the values of the attributes named in `pairs`
// are tested against their prefixes. In the first tag where all `pairCount` match, returns the value
// of the attribute `wanted` (at its opening delimiter; null when that tag lacks it). Null when no tag
// qualifies. A '<' inside a tag that was walked (in a quoted value, or before the tag's '>') starts no
// tag: the text is walked once, whatever it holds.
const char16_t* FindTagAttribute(const char16_t* text, const char16_t* tag, const TagAttributePair* pairs,
                                 int pairCount, const char16_t* wanted);

}  // namespace orv
