#include "platform/text/utf.h"

#include <gtest/gtest.h>

using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

TEST(Utf, RoundTripsEveryPlane) {
  const std::u16string s = u"a\u00e9\u4e2d\U0001F3B5z";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
  EXPECT_EQ(Utf16ToUtf8(s), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5z");
}

TEST(Utf, BadInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD"},      // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // past U+10FFFF
      {"ab\xE4\xB8", u"ab\uFFFD"},      // truncated at the end
      {"\xE4x", u"\uFFFDx"},            // continuation missing, next byte kept
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}
