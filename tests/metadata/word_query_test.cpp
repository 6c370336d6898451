/*
 * Checks phrase queries, wildcard search, the plain-word test and the date comparison against
 * expected results. The phrase and wildcard tables hold UTF-8 text that is turned into UTF-16 for
 * each call, and a failing row prints its own text and query while the remaining rows still run.
 * The tests share no state, so their order does not matter.
 */
#include "metadata/word_query.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf.h"

namespace orv::metadata_word_query_test {
namespace {

using plat::text::Utf8ToUtf16;

TEST(WordQuery, PhraseQueries) {
  struct Case {
    const char* text;
    const char* query;
    bool match;
  };
  // Without "or", a plain word that is not found fails the query. With it, the hits are weighed
  // against the markers: "dark or side or sun" has two markers and two hits, which is just enough.
  const Case cases[] = {
      {"Dark Side of the Moon", "moon", true},
      {"Dark Side of the Moon", "dark moon", true},
      {"Dark Side of the Moon", "dark -moon", false},
      {"Dark Side of the Moon", "-live", true},
      {"Dark Side of the Moon", "^side", false},
      {"Dark Side of the Moon", "^dark", true},
      {"Dark Side of the Moon", "^DARK side", true},
      {"Dark Side of the Moon", "moon$", true},
      {"Dark Side of the Moon", "side$", false},
      {"Dark Side of the Moon", "sun or moon", true},
      {"Dark Side of the Moon", "moon or sun", true},
      {"Dark Side of the Moon", "sun or star", false},
      {"Dark Side of the Moon", "sun OR star or moon", false},  // two markers need two hits
      {"Dark Side of the Moon", "dark or side or sun", true},
      {"Dark Side of the Moon", "^side or moon", true},  // an alternative rescues the anchor
      {"Dark Side of the Moon", "^side or sun", false},  // but the miss is no hit
      {"Dark Side of the Moon", "\"side of the\"", true},
      {"Dark Side of the Moon", "\"the side\"", false},
      {"Dark Side of the Moon", "d*k moon", true},
      {"Dark Side of the Moon", "s*e", true},
      {"Dark Side of the Moon", "d*e", false},        // only the first d is tried
      {"Dark Side of the Moon", "dark*moon", false},  // '*' never spans a blank
      {"Dark Side of the Moon", "^", true},
      {"Dark Side of the Moon", "  ", true},  // no words left
      {"Moon", "moon$", true},
      {"", "", true},
      {"x", "", false},
      {"Greatest Hits", "\"greatest hits\"", true},
      {"Greatest Hits", "-", true},  // an exclusion of nothing excludes nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPhraseQuery(Utf8ToUtf16(c.text), Utf8ToUtf16(c.query)), c.match) << c.text << " / " << c.query;
  }
}

TEST(WordQuery, WildcardFind) {
  struct Case {
    const char* text;
    const char* pattern;
    int32_t at;
  };
  // A pattern in one piece yields the offset where it starts, but a star between pieces moves the
  // result behind the last one: "gr*st" finds "st" at 6 and gives 8. Patterns with nothing to find
  // give -1.
  const Case cases[] = {
      {"Greatest Hits", "hits", 9},        {"Greatest Hits", "HITS*", 9}, {"Greatest Hits", "*hits", 9},
      {"Greatest Hits", "gr*st", 8},  // after the last piece
      {"Greatest Hits", "great*hits", -1}, {"Greatest Hits", "g*t*s", 7}, {"Greatest Hits", "*e*t*", 5},
      {"Greatest Hits", "x*t", -1},        {"Greatest Hits", "", -1},     {"", "a", -1},
      {"Greatest Hits", "*", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardFind(Utf8ToUtf16(c.text), Utf8ToUtf16(c.pattern)), c.at) << c.text << " / " << c.pattern;
  }
}

TEST(WordQuery, PlainWords) {
  EXPECT_TRUE(IsPlainWord(u""));
  EXPECT_TRUE(IsPlainWord(u"moon"));
  // A minus is an operator only at the start of a word; inside one it is an ordinary character.
  EXPECT_TRUE(IsPlainWord(u"a-b"));
  for (const char16_t* q : {u"a b", u"a*", u"^a", u"a$", u"\"a\"", u"-a"}) {
    EXPECT_FALSE(IsPlainWord(q)) << plat::text::Utf16ToUtf8(q);
  }
}

TEST(WordQuery, CompareDatesTakesTheFirstDifferingField) {
  plat::time::SystemTime a{2009, 3, 6, 7, 18, 5, 0, 500};
  plat::time::SystemTime b = a;
  // Weekday and milliseconds take no part in the comparison.
  b.dayOfWeek = 1;
  b.milliseconds = 0;
  EXPECT_EQ(CompareDates(a, b), 0);
  // The day decides with 7 - 9 = -2, so the differing seconds are not reached.
  b.day = 9;
  b.second = 59;
  EXPECT_EQ(CompareDates(a, b), -2);
  b = a;
  b.year = 0;
  EXPECT_EQ(CompareDates(a, b), 2009);
}

}  // namespace
}  // namespace orv::metadata_word_query_test
