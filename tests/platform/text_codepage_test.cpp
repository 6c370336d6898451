/*
 * Pins conversion between code pages and UTF-16 to literal pairs of bytes and text. DecodeCodePage
 * and EncodeCodePage return the result together with an error and a usedDefault flag, while the
 * buffer forms return a unit count, with 0 for failure, and give the reason through an optional
 * pointer. The tests cover lenient and strict handling of bad input, guard units behind short
 * buffers, code page properties, and conversions running on several threads at once.
 */
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform_text_codepage_test {

using namespace plat::text;

namespace {
// Failure messages show code units as hex, so replacement characters and unpaired surrogates stay
// readable. Four digits, a space and the terminator take six of the eight bytes in b.
std::string Hex(std::u16string_view s) {
  std::string out;
  char b[8];
  for (char16_t c : s) {
    snprintf(b, sizeof b, "%04X ", static_cast<unsigned>(c));
    out += b;
  }
  return out;
}
}  // namespace

// CP_ACP resolves to a fixed 1252 and not to the host's locale. The ISO pages carry their part
// number as an offset from 28590, so 28605 gives part 15.
TEST(TextCodePage, IconvNames) {
  EXPECT_EQ(CodePageIconvName(CP_ACP), "CP1252");
  EXPECT_EQ(CodePageIconvName(1251), "CP1251");
  EXPECT_EQ(CodePageIconvName(28591), "ISO-8859-1");
  EXPECT_EQ(CodePageIconvName(28605), "ISO-8859-15");
  EXPECT_EQ(CodePageIconvName(20127), "ASCII");
  EXPECT_EQ(CodePageIconvName(CP_UTF8), "UTF-8");
}

// Without flags a conversion is lenient: it succeeds even when bytes had to be replaced, and
// usedDefault is the one sign of the loss.
TEST(TextCodePage, Decode) {
  struct Case {
    uint32_t cp;
    std::string_view bytes;
    std::u16string_view text;
    bool usedDefault;
  } cases[] = {
      {CP_ACP, "\x80\xE4 \x95", u"\u20AC\u00E4 \u2022", false},  // the system ANSI code page is 1252
      {1252, "abc", u"abc", false},
      {1250, "\x8A\xB9", u"\u0160\u0105", false},
      {1251, "\xC0\xFF", u"\u0410\u044F", false},
      {437, "\x81\xB0", u"\u00FC\u2591", false},
      {850, "\x9B", u"\u00F8", false},
      {28591, "\x80\xFF", u"\u0080\u00FF", false},
      {932, "\x82\xA0\x8A\xBF", u"\u3042\u6F22", false},
      {936, "\xC4\xE3", u"\u4F60", false},
      {949, "\xC7\xD1", u"\uD55C", false},
      {950, "\xA4\xA4", u"\u4E2D", false},
      {CP_UTF8, "\xC3\xA9\xEF\xBF\xBD", u"\u00E9\uFFFD", false},  // a spelled-out U+FFFD is not a fault
      {1252, "", u"", false},
      // Bytes that mean nothing become U+FFFD, one per byte, and the rest is kept.
      {1252,
       "a\x81"
       "b",
       u"a\uFFFD"
       "b",
       true},
      {932, "a\x82", u"a\uFFFD", true},  // input ends inside a two-byte character
      {20127, "a\xC4z", u"a\uFFFDz", true},
      {CP_UTF8, "x\xFFy", u"x\uFFFDy", true},
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeCodePage(c.cp, c.bytes);
    EXPECT_EQ(d.error, ConvError::None) << c.cp;
    EXPECT_EQ(d.text, c.text) << c.cp << ": " << Hex(d.text);
    EXPECT_EQ(d.usedDefault, c.usedDefault) << c.cp << ": " << Hex(d.text);
  }
  // The strict flag fails the whole call: the 'a' before the bad byte had a meaning, yet no
  // partial text comes back.
  const Decoded strict = DecodeCodePage(1252, "a\x81", MB_ERR_INVALID_CHARS);
  EXPECT_EQ(strict.error, ConvError::InvalidInput);
  EXPECT_TRUE(strict.text.empty());
  EXPECT_EQ(DecodeCodePage(CP_UTF8, "\xC3", MB_ERR_INVALID_CHARS).error, ConvError::InvalidInput);
  // Strict mode changes nothing for bytes that all have a meaning.
  EXPECT_EQ(DecodeCodePage(1251, "\xC0", MB_ERR_INVALID_CHARS).text, u"\u0410");
}

// Replacement works per character, not per code unit: U+1F600 takes two units but yields one '?',
// while each lone surrogate yields one of its own. UTF-8 can spell U+FFFD, so there the bytes EF
// BF BD stand in instead of '?'.
TEST(TextCodePage, Encode) {
  struct Case {
    uint32_t cp;
    std::u16string_view text;
    std::string_view bytes;
    bool usedDefault;
  } cases[] = {
      {CP_ACP, u"\u20AC\u00E4", "\x80\xE4", false},
      {1251, u"\u0410\u0431", "\xC0\xE1", false},
      {932, u"a\u3042", "a\x82\xA0", false},
      {CP_UTF8, u"\u00E9", "\xC3\xA9", false},
      {1252, u"", "", false},
      // Characters without a form become '?'; a surrogate pair is one character.
      {1252,
       u"a\u4E2D"
       "b",
       "a?b", true},
      {1252, u"x\U0001F600y", "x?y", true},
      {1252, u"\xD800x", "?x", true},  // lone high surrogate
      {1252, u"x\xDC00", "x?", true},  // lone low surrogate at the end
      {1252, u"a\xD800", "a?", true},  // high surrogate cut off by the end
      {437, u"\u20AC", "?", true},
      {CP_UTF8, u"a\xD800", "a\xEF\xBF\xBD", true},
  };
  for (const auto& c : cases) {
    const Encoded e = EncodeCodePage(c.cp, c.text);
    EXPECT_EQ(e.error, ConvError::None) << c.cp;
    EXPECT_EQ(e.bytes, c.bytes) << c.cp << ": " << Hex(c.text);
    EXPECT_EQ(e.usedDefault, c.usedDefault) << c.cp << ": " << Hex(c.text);
  }
  // As with decoding, the encodable 'a' is dropped too once a strict call fails.
  const Encoded strict = EncodeCodePage(1252, u"a\u4E2D", WC_ERR_INVALID_CHARS);
  EXPECT_EQ(strict.error, ConvError::InvalidInput);
  EXPECT_TRUE(strict.bytes.empty());
  EXPECT_EQ(EncodeCodePage(1252, u"\u4E2D", 0, "_").bytes, "_");
}

TEST(TextCodePage, DefaultCharacterLeavesShiftStateFirst) {
  // In a stateful code page the '?' must be read as '?', not as half of a two-byte character.
  const Encoded e = EncodeCodePage(50220, u"\u3042\u20AC\u3044");
  ASSERT_EQ(e.error, ConvError::None);
  EXPECT_TRUE(e.usedDefault);
  // Decoding is the proof: a '?' written while the two-byte mode was still on would be paired with
  // a following byte, and the text after it would come out wrong.
  EXPECT_EQ(DecodeCodePage(50220, e.bytes).text, u"\u3042?\u3044");
  EXPECT_EQ(DecodeCodePage(50220, EncodeCodePage(50220, u"a\u3042").bytes).text, u"a\u3042");  // ends in ASCII
}

TEST(TextCodePage, UnknownCodePageIsAnError) {
  for (uint32_t cp : {42u, 12345u, 99999u}) {
    EXPECT_EQ(DecodeCodePage(cp, "abc").error, ConvError::UnknownCodePage) << cp;
    EXPECT_EQ(EncodeCodePage(cp, u"abc").error, ConvError::UnknownCodePage) << cp;
    EXPECT_FALSE(IsValidCodePage(cp));
    CodePageInfo info;
    EXPECT_FALSE(GetCPInfo(cp, &info));
  }
  // Starts as None, so the check below proves that the failing call wrote its reason.
  ConvError err = ConvError::None;
  char16_t buf[8];
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", -1, buf, 8, &err), 0);
  EXPECT_EQ(err, ConvError::UnknownCodePage);
}

// A source length of -1 means up to and including the terminator, which is then converted and
// counted. An explicit length converts just that many units and adds no terminator. A null
// destination with size 0 only asks for the size needed.
TEST(TextCodePage, BufferForms) {
  ConvError err = ConvError::None;
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab\x80", -1, nullptr, 0, &err), 4);  // terminator counted
  char16_t wide[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab\x80", -1, wide, 6), 4);
  EXPECT_EQ(std::u16string(wide), u"ab\u20AC");
  // Only 'a' and 'b' are converted, so the count is 2 with no terminator in it.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab\x80", 2, wide, 6), 2);

  // Fresh '#' marks reveal any write past the size passed in: four units are needed, three are
  // offered, and the fourth mark must survive.
  std::fill(std::begin(wide), std::end(wide), u'#');
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abcd", 4, wide, 3, &err), 0);
  EXPECT_EQ(err, ConvError::BufferTooSmall);
  EXPECT_EQ(wide[3], u'#');  // nothing beyond the given size

  // A source length of 0 is refused as an argument error, not treated as an empty text.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 0, wide, 6, &err), 0);
  EXPECT_EQ(err, ConvError::InvalidArgument);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, -1, wide, 6, &err), 0);
  EXPECT_EQ(err, ConvError::InvalidArgument);
  // A null destination is accepted only together with size 0.
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 6, &err), 0);
  EXPECT_EQ(err, ConvError::InvalidArgument);

  bool used = true;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u4E2D", -1, nullptr, 0, nullptr, &used), 3);
  EXPECT_TRUE(used);
  char bytes[6] = {'#', '#', '#', '#', '#', '#'};
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"a\u4E2D", -1, bytes, 6, "*", &used, &err), 3);
  EXPECT_STREQ(bytes, "a*");
  EXPECT_TRUE(used);
  // The flag is still true from the call before, so this shows that a conversion without
  // replacements clears it.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"abc", 3, bytes, 6, nullptr, &used), 3);
  EXPECT_FALSE(used);

  std::fill(std::begin(bytes), std::end(bytes), '#');
  // Each character needs two bytes on this page, so four are required and the room for three is
  // too small.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u3042\u3044", 2, bytes, 3, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, ConvError::BufferTooSmall);
  EXPECT_EQ(bytes[3], '#');
}

// Lead bytes are listed as pairs of first and last value, and a 0 in front means there are none.
// On page 932 the first range is 0x81 to 0x9F and the next begins at 0xE0.
TEST(TextCodePage, CodePageInfo) {
  CodePageInfo info;
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_EQ(info.maxCharSize, 1u);
  EXPECT_EQ(info.defaultChar[0], '?');
  EXPECT_EQ(info.leadByte[0], 0);

  ASSERT_TRUE(GetCPInfo(932, &info));
  EXPECT_EQ(info.maxCharSize, 2u);
  EXPECT_EQ(info.leadByte[0], 0x81);
  EXPECT_EQ(info.leadByte[1], 0x9F);
  EXPECT_EQ(info.leadByte[2], 0xE0);

  ASSERT_TRUE(GetCPInfo(949, &info));
  EXPECT_EQ(info.maxCharSize, 2u);
  EXPECT_EQ(info.leadByte[0], 0x81);

  ASSERT_TRUE(GetCPInfo(54936, &info));
  EXPECT_EQ(info.maxCharSize, 4u);  // GB18030 has four-byte characters
  ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
  EXPECT_EQ(info.maxCharSize, 4u);
}

TEST(TextCodePage, ThreadsConvertIndependently) {
  // Each thread converts through stateful and stateless code pages at once; shared conversion state
  // would mix their output.
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can count in its own element
  // without a lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      // Odd threads use the page with shift states, even ones the page without.
      const uint32_t cp = t % 2 ? 50220 : 932;
      const std::u16string text = u"\u3042a\u6F22b\u3044";
      for (int i = 0; i < 500; ++i) {
        const Encoded e = EncodeCodePage(cp, text);
        if (DecodeCodePage(cp, e.bytes).text != text) ++failures[t];
        // Switching to a second page within each round would expose a converter that is reused
        // without being reset or matched to its page.
        if (DecodeCodePage(1252, "\x80").text != u"\u20AC") ++failures[t];
      }
    });
  }
  // Joining comes first, because the counts may be read only once no thread can still write them.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace platform_text_codepage_test
