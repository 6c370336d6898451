#include "platform/text/case.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace platform_text_case_test {

using namespace plat::text;

namespace {
std::string Hex(char16_t c) {
  char b[8];
  snprintf(b, sizeof b, "U+%04X", static_cast<unsigned>(c));
  return b;
}
int Sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(TextCase, SimpleMappingAcrossScripts) {
  struct Case {
    char16_t lower, upper;
  } pairs[] = {
      {u'a', u'A'},           {u'\u00E4', u'\u00C4'}, {u'\u00FE', u'\u00DE'},  // Latin-1
      {u'\u00FF', u'\u0178'},                                                  // ÿ leaves Latin-1
      {u'\u0101', u'\u0100'}, {u'\u017E', u'\u017D'},                          // Latin Extended-A
      {u'\u0180', u'\u0243'}, {u'\u01C6', u'\u01C4'}, {u'\u0292', u'\u01B7'},  // Latin Extended-B
      {u'\u03B1', u'\u0391'}, {u'\u03AC', u'\u0386'}, {u'\u03C9', u'\u03A9'},  // Greek
      {u'\u044F', u'\u042F'}, {u'\u0451', u'\u0401'}, {u'\u0463', u'\u0462'},  // Cyrillic
      {u'\u0561', u'\u0531'}, {u'\u0586', u'\u0556'},                          // Armenian
      {u'\uFF41', u'\uFF21'}, {u'\uFF5A', u'\uFF3A'},                          // full-width
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(ToUpper(p.lower), p.upper) << Hex(p.lower);
    EXPECT_EQ(ToLower(p.upper), p.lower) << Hex(p.upper);
  }
  // Titlecase digraph, characters without a one-unit partner, and what is not a letter at all.
  EXPECT_EQ(ToUpper(u'\u01C5'), u'\u01C4');
  EXPECT_EQ(ToLower(u'\u01C5'), u'\u01C6');
  EXPECT_EQ(ToUpper(u'\u00DF'), u'\u00DF');  // ß has no single upper-case unit
  EXPECT_EQ(ToLower(u'\u0130'), u'i');
  EXPECT_EQ(ToUpper(u'\u0131'), u'I');
  for (char16_t c : {u'1', u'@', u'[', u'`', u'{', u'\u00D7', u'\u00F7', u'\u20AC', u'\u4E2D', u'\xD83D', u'\uFFFF'}) {
    EXPECT_EQ(ToUpper(c), c) << Hex(c);
    EXPECT_EQ(ToLower(c), c) << Hex(c);
  }
  EXPECT_EQ(ToUpper(u"stra\u00DFe \u0434\u043E\u043C \u03C3\u03BF\u03C6\u03CC\u03C2"),
            u"STRA\u00DFE \u0414\u041E\u041C \u03A3\u039F\u03A6\u038C\u03A3");
  EXPECT_EQ(ToLower(u"\u00C4\u00D6\u00DC ABC"), u"\u00E4\u00F6\u00FC abc");
}

TEST(TextCase, FoldingIsStable) {
  // Every unit's key is its own key's key, and upper and lower forms share the key, so comparing by key
  // cannot depend on which form a text happens to hold.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    const char16_t c = static_cast<char16_t>(u);
    ASSERT_EQ(FoldCase(FoldCase(c)), FoldCase(c)) << Hex(c);
    ASSERT_EQ(FoldCase(ToUpper(c)), FoldCase(c)) << Hex(c);
    ASSERT_EQ(FoldCase(ToLower(c)), FoldCase(c)) << Hex(c);
  }
}

TEST(TextCase, CompareIgnoresCaseOutsideAscii) {
  struct Case {
    std::u16string_view a, b;
    int sign;
  } cases[] = {
      {u"\u00C4\u00D6\u00DC", u"\u00E4\u00F6\u00FC", 0},
      {u"\u039A\u0391\u039B\u0397\u039C\u0395\u03A1\u0391", u"\u03BA\u03B1\u03BB\u03B7\u03BC\u03B5\u03C1\u03B1", 0},
      {u"\u041F\u0420\u0418\u0412\u0415\u0422", u"\u043F\u0440\u0438\u0432\u0435\u0442", 0},
      {u"\u0540\u0531\u0545", u"\u0570\u0561\u0575", 0},              // Armenian
      {u"\uFF21\uFF22", u"\uFF41\uFF42", 0},                          // full-width
      {u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2", 0},  // final sigma
      {u"\u017Fun", u"SUN", 0},                                       // long s
      {u"apple", u"Banana", -1},                                      // ordinal would put B first
      {u"abc", u"ABCD", -1},
      {u"", u"", 0},
      {u"", u"a", -1},
      {u"\u00E4", u"b", 1},
      {u"_", u"A", -1},                 // letters fold to lower case
      {u"Stra\u00DFe", u"STRASSE", 1},  // no one-to-many folding
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.sign) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(Sign(CompareNoCase(c.b, c.a)), -c.sign);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.sign == 0);
  }
  EXPECT_EQ(CompareNoCaseN(u"abcX", u"ABCy", 3), 0);
  EXPECT_LT(CompareNoCaseN(u"abcX", u"ABCy", 4), 0);
  EXPECT_EQ(CompareNoCaseN(u"ab", u"AB", 10), 0);
  EXPECT_LT(CompareNoCaseN(u"ab", u"ABc", 10), 0);
  EXPECT_EQ(CompareNoCaseN(u"x", u"y", 0), 0);
  EXPECT_TRUE(StartsWithNoCase(u"HTTP://host", u"http://"));
  EXPECT_FALSE(StartsWithNoCase(u"http:", u"http://"));
  EXPECT_TRUE(EndsWithNoCase(u"song.WMA", u".wma"));
  EXPECT_FALSE(EndsWithNoCase(u"wma", u".wma"));
}

TEST(TextCase, CompareIsAStrictWeakOrder) {
  const std::vector<std::u16string> words = {
      u"",       u"a",      u"A", u"\u00E4", u"\u00C4", u"\u00DF",       u"ss",     u"SS",      u"\u03C2", u"\u03C3",
      u"\u03A3", u"\u017F", u"s", u"S",      u"ab",     u"AB",           u"\u0131", u"i",       u"I",      u"\u0130",
      u"[",      u"_",      u"z", u"\uFF3A", u"\uFF5A", u"\xD83D\xDE00", u"\uFFFD", u"a\u00E4", u"A\u00C4"};
  for (const auto& a : words) {
    EXPECT_EQ(CompareNoCase(a, a), 0);
    for (const auto& b : words) {
      ASSERT_EQ(Sign(CompareNoCase(a, b)), -Sign(CompareNoCase(b, a)));
      for (const auto& c : words) {
        const int ab = Sign(CompareNoCase(a, b)), bc = Sign(CompareNoCase(b, c)), ac = Sign(CompareNoCase(a, c));
        if (ab < 0 && bc < 0) {
          ASSERT_LT(ac, 0);
        }
        if (ab == 0) {
          ASSERT_EQ(ac, bc);  // equivalent texts sort alike, and equivalence is transitive
        }
      }
    }
  }
  std::set<std::u16string, LessNoCase> set(words.begin(), words.end());
  EXPECT_EQ(set.count(u"\u03C3"), 1u);
  EXPECT_TRUE(set.contains(std::u16string_view(u"Ab")));
}

TEST(TextCase, FindNoCase) {
  struct Case {
    std::u16string_view hay, needle;
    size_t from, want;
  } cases[] = {
      {u"Hello World", u"WORLD", 0, 6},
      {u"xxABC", u"abc", 0, 2},  // at the very end
      {u"abc", u"ABC", 0, 0},    // whole text
      {u"aaab", u"AAB", 0, 1},   // restart after a partial match
      {u"aXa", u"A", 1, 2},      // from
      {u"abc", u"c", 2, 2},
      {u"abc", u"c", 3, npos},   // from at the end
      {u"abc", u"a", 10, npos},  // from past the end
      {u"abc", u"", 0, npos},    // empty needle is not found
      {u"", u"", 0, npos},
      {u"", u"a", 0, npos},
      {u"ab", u"abc", 0, npos},  // needle longer than the rest
      {u"Stra\u00DFe", u"STRASSE", 0, npos},
      {u"\u041F\u0420\u0418\u0412\u0415\u0422 \u041C\u0418\u0420", u"\u043C\u0438\u0440", 0, 7},
      {u"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", u"\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2", 0, 0},
      {u"\uFF21\uFF22\uFF23", u"\uFF42", 0, 1},
      {u".m3u.m3u8.pls", u".M3U8", 0, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindNoCase(c.hay, c.needle, c.from), c.want)
        << std::string(c.hay.begin(), c.hay.end()) << " / " << c.from;
}

TEST(TextCase, EightBitTwinsFoldAsciiOnly) {
  EXPECT_EQ(FindNoCaseA("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg", "content-type"), 17u);
  EXPECT_EQ(FindNoCaseA("icy-metaint:8192", "ICY-METAINT:", 0), 0u);
  EXPECT_EQ(FindNoCaseA("abc", ""), npos);
  EXPECT_EQ(FindNoCaseA("\xC4", "\xE4"), npos);  // bytes above ASCII are not letters here
  EXPECT_EQ(CompareNoCaseA("ICY", "icy"), 0);
  EXPECT_LT(CompareNoCaseA("icy", "icy-"), 0);
  EXPECT_EQ(CompareNoCaseNA("icy-x", "ICY-Y", 4), 0);
  EXPECT_LT(CompareNoCaseA("_", "A"), 0);  // folding is to lower case, as stricmp does
}

TEST(TextCase, UnicodeWhiteSpace) {
  for (char16_t c : {u' ', u'\t', u'\n', u'\v', u'\f', u'\r', u'\u0085', u'\u00A0', u'\u2003', u'\u2028', u'\u3000'})
    EXPECT_TRUE(IsSpace(c)) << Hex(c);
  for (char16_t c : {u'a', u'0', u'\0', u'\u200B', u'\uFEFF', u'_'}) EXPECT_FALSE(IsSpace(c)) << Hex(c);
}

TEST(TextCase, UnicodePunctuationAndSymbols) {
  // Beyond ASCII too: inverted question mark, em dash, guillemets, euro sign, ideographic full stop.
  for (char16_t c : {u'!', u'&', u'_', u'~', u'$', u'\u00BF', u'\u2014', u'\u00AB', u'\u20AC', u'\u3002', u'\uFF01'})
    EXPECT_TRUE(IsPunct(c)) << Hex(c);
  for (char16_t c : {u'a', u'Z', u'0', u' ', u'\0', u'\u00E9', u'\u00A0', u'\u4E00', u'\uFFFF'})
    EXPECT_FALSE(IsPunct(c)) << Hex(c);
  EXPECT_FALSE(IsPunct(static_cast<char16_t>(0xD800)));
}

}  // namespace platform_text_case_test
