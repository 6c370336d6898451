#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace platform_utf_test {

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

TEST(PathUtf, UndecodableBytesRoundTripAsLoneSurrogates) {
  using plat::text::PathFromNative;
  using plat::text::PathToNative;
  struct Case {
    std::string native;
    std::u16string path;
  } cases[] = {
      {"/music/caf\xC3\xA9.mp3", u"/music/caf\u00e9.mp3"},  // valid UTF-8 as usual
      {"/music/caf\xE9.mp3", u"/music/caf\xDCE9.mp3"},      // a Latin-1 byte
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                        // an overlong form, byte by byte
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},              // an encoded surrogate
      {"ab\xE4\xB8", u"ab\xDCE4\xDCB8"},                    // cut short at the end
      {"\xF0\x9F\x8E\xB5\xFF", u"\U0001F3B5\xDCFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathFromNative(c.native), c.path) << c.native;
    EXPECT_EQ(PathToNative(c.path), c.native) << c.native;
  }
  // Every byte, alone and after a lead byte, comes back as it was.
  for (int b = 1; b < 256; ++b) {
    for (const std::string& s : {std::string(1, char(b)), "\xC3" + std::string(1, char(b)) + "x"})
      EXPECT_EQ(PathToNative(PathFromNative(s)), s) << b;
  }
  // Other lone surrogates still cannot be named, and text conversions keep their replacement character.
  EXPECT_EQ(PathToNative(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(u"\xDCE9"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16("\xE9"), u"\uFFFD");
}

}  // namespace platform_utf_test
