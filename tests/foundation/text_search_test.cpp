/*
 * Checks case-insensitive substring search and the small scanner that finds attribute values in
 * markup tags. The functions return pointers into the text they were given, so the tests compare
 * against the start of that text plus an offset, or against the text from the result onward. The
 * scanner tests build up from finding where one value starts, through skipping a quoted value, to
 * FindTagAttribute, which walks whole tags. Null means nothing was found.
 */
#include "foundation/text/search.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace foundation_text_search_test {

namespace {

// ---- FindSubstringNoCase ----

struct FindCase {
  const char16_t* haystack;
  const char16_t* needle;
  int at;  // -1: not found
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << "case at " << c.at; }

class FindSubstringNoCaseTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindSubstringNoCaseTest, Finds) {
  const FindCase& c = GetParam();
  const char16_t* found = orv::FindSubstringNoCase(c.haystack, c.needle);
  if (c.at < 0) {
    EXPECT_EQ(found, nullptr);
  } else {
    // Compares addresses, not characters: the result must point into the caller's haystack at the
    // expected offset.
    EXPECT_EQ(found, c.haystack + c.at);
  }
}

// In "aaab" the needle "AAB" matches two characters at offset 0 and then fails, so the search has
// to start again at offset 1 rather than after the matched part. The accented case shows that the
// wide version folds letters beyond ASCII. An empty needle finds nothing.
INSTANTIATE_TEST_SUITE_P(Cases, FindSubstringNoCaseTest,
                         testing::Values(FindCase{u"Hello World", u"world", 6}, FindCase{u"Hello World", u"HELLO", 0},
                                         FindCase{u"aaab", u"AAB", 1}, FindCase{u"x\u00c9T\u00c9", u"\u00e9t\u00e9", 1},
                                         FindCase{u"abc", u"abc", 0}, FindCase{u"abc", u"", -1},  // not the haystack
                                         FindCase{u"", u"a", -1}, FindCase{u"ab", u"abc", -1},
                                         FindCase{u"abd", u"abc", -1}));

TEST(FindSubstringNoCase, NullTexts) {
  EXPECT_EQ(orv::FindSubstringNoCase(nullptr, u"a"), nullptr);
  EXPECT_EQ(orv::FindSubstringNoCase(u"a", nullptr), nullptr);
  EXPECT_EQ(orv::FindSubstringNoCaseA(nullptr, "a"), nullptr);
  EXPECT_EQ(orv::FindSubstringNoCaseA("a", nullptr), nullptr);
}

// The status line takes 15 characters and its line break 2, so the header name starts at offset
// 17. The bytes C9 and E9 are the two cases of one letter in Latin-1, yet they do not match here,
// unlike in the wide version.
TEST(FindSubstringNoCaseA, FoldsAsciiOnly) {
  const char* header = "HTTP/1.0 200 OK\r\ncontent-TYPE: audio/mpeg\r\n";
  EXPECT_EQ(orv::FindSubstringNoCaseA(header, "Content-Type:"), header + 17);
  EXPECT_EQ(orv::FindSubstringNoCaseA(header, ""), nullptr);
  EXPECT_EQ(orv::FindSubstringNoCaseA("ok", "oka"), nullptr);
  EXPECT_EQ(orv::FindSubstringNoCaseA("\xC9t\xC9", "\xE9t\xE9"), nullptr);
}

// ---- Tag attributes ----

TEST(AttrValueStart, FindsTheValueAfterTheName) {
  // Spaces are allowed before the name and on both sides of the equals sign. The result is the
  // opening quote itself, at offset 8, not the first character of the value.
  const char16_t* a = u" name = \"v\"";
  EXPECT_EQ(orv::AttrValueStart(a), a + 8);
  const char16_t* b = u"name='v'>";
  EXPECT_EQ(orv::AttrValueStart(b), b + 5);
  EXPECT_EQ(orv::AttrValueStart(u" name>"), nullptr);
  // An equals sign with nothing after it, or with just the closing bracket, counts as having no
  // value.
  EXPECT_EQ(orv::AttrValueStart(u"name="), nullptr);
  EXPECT_EQ(orv::AttrValueStart(u"name= >"), nullptr);
  EXPECT_EQ(orv::AttrValueStart(nullptr), nullptr);
}

// The delimiter is whichever quote opens the value, so a double quote inside single quotes does
// not end it. A backslash keeps the next quote from closing: in the second text the quote at
// offset 3 is skipped, the one at 5 closes, and the result is 6. An unclosed value runs to the end
// of the text.
TEST(SkipQuotedValue, EndsAfterTheClosingDelimiter) {
  const char16_t* a = u"\"abc\" x";
  EXPECT_EQ(orv::SkipQuotedValue(a), a + 5);
  const char16_t* b = u"\"a\\\"b\" x";
  EXPECT_EQ(orv::SkipQuotedValue(b), b + 6);
  const char16_t* c = u"'a\"b' x";
  EXPECT_EQ(orv::SkipQuotedValue(c), c + 5);
  const char16_t* open = u"\"abc";
  EXPECT_EQ(orv::SkipQuotedValue(open), open + 4);
  const char16_t* empty = u"";
  EXPECT_EQ(orv::SkipQuotedValue(empty), empty);
}

struct TagCase {
  const char16_t* text;
  const char16_t* found;  // the text from the result on; null: nothing found
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << (c.found ? "found" : "none"); }

class FindTagAttributeTest : public testing::TestWithParam<TagCase> {};

TEST_P(FindTagAttributeTest, FindsTheEncodingParameter) {
  const TagCase& c = GetParam();
  // The tag must carry a Name attribute whose value begins with Encoding. The comparison ignores
  // case and accepts a longer value, which is why "EncodingX" also matches in the cases.
  const orv::TagAttributePair pairs[] = {{u"Name", u"Encoding"}};
  const char16_t* found = orv::FindTagAttribute(c.text, u"Param", pairs, 1, u"Value");
  if (!c.found) {
    EXPECT_EQ(found, nullptr);
  } else {
    // Has to stop the test on null, because the next line builds a string from the pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::u16string(found), c.found);
  }
}

// The expected text starts at the quote of the wanted value, so it shows which tag answered: with
// name="a" in the first tag and name="Encoding" in the second, the result starts at "2". Attribute
// order is free, and attribute names must match in full, so valuex is passed over for value. In
// the Params cases the leftover "s" takes "1" in one and "Encoding" in the other, which robs the
// second of its Name pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTagAttributeTest,
    testing::Values(TagCase{u"<asx><Param Name=\"Encoding\" Value=\"utf-8\"/></asx>", u"\"utf-8\"/></asx>"},
                    TagCase{u"<PARAM name='encoding' value='x'>", u"'x'>"},
                    TagCase{u"<param value=\"v\" name=\"EncodingX\">", u"\"v\" name=\"EncodingX\">"},
                    TagCase{u"<param name = \"Encoding\" value = \"v\">", u"\"v\">"},
                    TagCase{u"<param name=\"Other\" value=\"v\">", nullptr},
                    TagCase{u"<param name=\"a\" value=\"1\"><param name=\"Encoding\" value=\"2\">", u"\"2\">"},
                    TagCase{u"<entry><param name=\"Encoding\" valuex=\"1\" value=\"2\">", u"\"2\">"},
                    TagCase{u"<param value=\"a\\\"b\" name=\"Encoding\">", u"\"a\\\"b\" name=\"Encoding\">"},
                    // The tag name is a prefix; the rest of a longer name is walked as an attribute and takes
                    // the next attribute's value as its own.
                    TagCase{u"<Params id=\"1\" Name=\"Encoding\" Value=\"v\">", u"\"v\">"},
                    TagCase{u"<Params Name=\"Encoding\" Value=\"v\">", nullptr},
                    TagCase{u"<Par Name=\"Encoding\" Value=\"v\">", nullptr},
                    // The first tag whose pairs match ends the search, with or without the wanted attribute.
                    TagCase{u"<param name=\"Encoding\"><param name=\"Encoding\" value=\"v\">", nullptr},
                    // Words without a value end the tag's walk.
                    TagCase{u"<param name=\"Encoding\" value=\"v\" flag x=>", u"\"v\" flag x=>"},
                    TagCase{u"<param name=\"Encoding\" value=\"v\" dangling", u"\"v\" dangling"},
                    // A '<' inside a walked tag's value or among its words starts no tag of its own.
                    TagCase{u"<param t=\"<param name='Encoding' value='v'>\"><param name=\"Encoding\" value=\"w\">",
                            u"\"w\">"},
                    TagCase{u"<param <param name=\"Encoding\" value=\"v\">", nullptr},
                    TagCase{u"<param x <param name=\"Encoding\" value=\"v\">", nullptr},
                    TagCase{u"no tags at all", nullptr}, TagCase{u"", nullptr}));

// With no pairs to satisfy, the first tag with the right name decides. The search does not go on
// to the second b, although that one has an x.
TEST(FindTagAttribute, WithoutPairsTheFirstTagAnswers) {
  const char16_t* text = u"<a x=\"1\"><b y=\"2\"><b x=\"3\">";
  const char16_t* found = orv::FindTagAttribute(text, u"b", nullptr, 0, u"x");
  EXPECT_EQ(found, nullptr);  // the first <b> has no x
  found = orv::FindTagAttribute(text, u"a", nullptr, 0, u"x");
  ASSERT_NE(found, nullptr);
  // The value's opening quote stands at offset 5, after the five characters from the bracket to
  // the equals sign.
  EXPECT_EQ(found, text + 5);
}

}  // namespace

}  // namespace foundation_text_search_test
