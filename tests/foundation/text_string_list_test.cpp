/*
 * Checks a list of strings that is parsed from, and joined back into, one text with a separator
 * and an optional quote character. Items count from 1, and index 0 reads the whole text. The table
 * cases parse a text, compare the items and join them again, which must reproduce the input
 * exactly. The other tests change a list and check that the joined text and the items stay in
 * step.
 */
#include "foundation/text/string_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace foundation_text_string_list_test {

namespace {

using orv::StringList;

// Reads the list through its public indexes, 1 up to and including Count(), so a list without
// items gives an empty vector.
std::vector<std::u16string> Items(const StringList& list) {
  std::vector<std::u16string> items;
  for (int32_t i = 1; i <= list.Count(); ++i) items.push_back(list.GetAt(i));
  return items;
}

struct ParseCase {
  const char16_t* text;
  // Zero means no separator: the whole text, separators and all, becomes one item.
  char16_t separator;
  // Zero turns quoting off, and quote marks are then ordinary characters.
  char16_t quote;
  std::vector<std::u16string> items;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << "\"";
  // Units outside ASCII print as a question mark, since the stream takes narrow characters.
  for (const char16_t* p = c.text; *p; ++p) *os << static_cast<char>(*p < 0x80 ? *p : '?');
  *os << "\" sep " << static_cast<int>(c.separator) << " quote " << static_cast<int>(c.quote);
}

class StringListParse : public testing::TestWithParam<ParseCase> {};

TEST_P(StringListParse, SplitsAndJoinsBack) {
  const ParseCase& c = GetParam();
  StringList list(c.text, c.separator, c.quote);
  EXPECT_EQ(Items(list), c.items);
  EXPECT_EQ(list.Count(), static_cast<int32_t>(c.items.size()));
  // Index 0 is the unsplit text, not an item.
  EXPECT_EQ(list.GetAt(0), c.text);
  // Joining the parsed items must give the text back.
  list.Join();
  EXPECT_EQ(list.Joined(), c.text);
}

// A quote protects separators only when it opens the item: "a|b"c|d gives two items split at the
// second bar, while a"b|c" is split inside its quotes. A quote that is not closed protects
// everything to the end. Separators at either end produce empty items, and an empty text still
// parses to one empty item.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringListParse,
    testing::Values(ParseCase{u"", u'|', 0, {u""}}, ParseCase{u"a|b", u'|', 0, {u"a", u"b"}},
                    ParseCase{u"a|", u'|', 0, {u"a", u""}}, ParseCase{u"a|b|", u'|', 0, {u"a", u"b", u""}},
                    ParseCase{u"a||b", u'|', 0, {u"a", u"", u"b"}}, ParseCase{u"|", u'|', 0, {u"", u""}},
                    ParseCase{u"|a", u'|', 0, {u"", u"a"}}, ParseCase{u"a|b", 0, 0, {u"a|b"}},
                    ParseCase{u"", 0, 0, {u""}}, ParseCase{u"\"x|y\"|z", u'|', u'"', {u"\"x|y\"", u"z"}},
                    ParseCase{u"\"x|y\"", u'|', u'"', {u"\"x|y\""}}, ParseCase{u"\"x|y", u'|', u'"', {u"\"x|y"}},
                    ParseCase{u"\"\"|a", u'|', u'"', {u"\"\"", u"a"}},
                    ParseCase{u"\"a|b\"c|d", u'|', u'"', {u"\"a|b\"c", u"d"}},
                    ParseCase{u"a\"b|c\"", u'|', u'"', {u"a\"b", u"c\""}},
                    ParseCase{u"\"x|y\"|z", u'|', 0, {u"\"x", u"y\"", u"z"}},
                    ParseCase{u"foo \"bar baz\" qux", u' ', u'"', {u"foo", u"\"bar baz\"", u"qux"}},
                    ParseCase{u".mp3.ogg.", u'.', 0, {u"", u"mp3", u"ogg", u""}}));

// The empty text counts as one empty item, and the first Add fills it instead of appending, so the
// result is "x" and not "|x". The second Add appends normally.
TEST(StringList, AddToEmptyListReplacesTheEmptyItem) {
  StringList list(u"", u'|', 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetAt(1), u"");
  list.Add(u"x");
  EXPECT_EQ(list.Joined(), u"x");
  EXPECT_EQ(list.Count(), 1);
  list.Add(u"y");
  EXPECT_EQ(list.Joined(), u"x|y");
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"x", u"y"}));
}

// The added text contains the separator, but its quotes keep it a single item. They stay in the
// stored item and are stripped only when GetAt is asked to unquote.
TEST(StringList, AddKeepsQuotedItemsWhole) {
  StringList list(u"a", u' ', u'"');
  list.Add(u"\"b c\"");
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"a", u"\"b c\""}));
  EXPECT_EQ(list.GetAt(2, true), u"b c");
}

// With two items, valid positions for changes are 1 and 2. Index 0 can be read as the whole text
// but neither set nor removed, and reading past either end gives an empty string.
TEST(StringList, OutOfRangeIndexesChangeNothing) {
  StringList list(u"a|b", u'|', 0);
  list.SetAt(0, u"z");
  list.SetAt(3, u"z");
  list.SetAt(-1, u"z");
  list.RemoveAt(0);
  list.RemoveAt(list.Count() + 1);
  list.RemoveAt(-1);
  EXPECT_EQ(list.Joined(), u"a|b");
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(list.GetAt(3), u"");
  EXPECT_EQ(list.GetAt(-1), u"");
}

TEST(StringList, SetAtAndRemoveAtRejoin) {
  StringList list(u"a|b|c", u'|', 0);
  list.SetAt(2, u"B");
  EXPECT_EQ(list.Joined(), u"a|B|c");
  // Later items move down by one, so B is now item 1 and c is item 2.
  list.RemoveAt(1);
  EXPECT_EQ(list.Joined(), u"B|c");
  EXPECT_EQ(list.Count(), 2);
  list.RemoveAt(2);
  list.RemoveAt(1);
  // Removing the last item leaves a count of 0, unlike parsing an empty text, which gives 1.
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Joined(), u"");
  EXPECT_EQ(list.GetAt(1), u"");
}

TEST(StringList, FindIgnoresCaseUnlessAsked) {
  StringList list(u"x|abc|\u00e9t\u00e9", u'|', 0);
  std::u16string item;
  EXPECT_EQ(list.Find(u"ABC", false, &item), 2);
  EXPECT_EQ(item, u"abc");
  EXPECT_EQ(list.Find(u"ABC", true, &item), -1);
  // A failed search also empties the output string, so the "abc" from the earlier hit does not
  // linger.
  EXPECT_EQ(item, u"");
  EXPECT_EQ(list.Find(u"abc", true), 2);
  EXPECT_EQ(list.Find(u"\u00c9T\u00c9"), 3);
  // Items are compared whole; a prefix of "abc" is no match.
  EXPECT_EQ(list.Find(u"ab"), -1);
}

// Item 3 equals "A" exactly, but case is ignored by default, so item 1 wins. An empty item can be
// found like any other.
TEST(StringList, FindReturnsTheFirstOfEqualItems) {
  StringList list(u"a||A", u'|', 0);
  EXPECT_EQ(list.Find(u"A"), 1);
  EXPECT_EQ(list.Find(u""), 2);
}

TEST(StringList, GetAtUnquoteRemovesEveryQuoteCharacter) {
  StringList list(u"\"a \"\"b\" c", u' ', u'"');
  // Once closed, a quote does not open again: the item runs on to the separator.
  EXPECT_EQ(list.GetAt(1), u"\"a \"\"b\"");
  // All four quote characters go, including the pair in the middle, while the protected space
  // stays.
  EXPECT_EQ(list.GetAt(1, true), u"a b");
  EXPECT_EQ(list.GetAt(2), u"c");
  // Without a quote character nothing is removed.
  StringList plain(u"\"a\"", u'|', 0);
  EXPECT_EQ(plain.GetAt(1, true), u"\"a\"");
}

TEST(StringList, ClearAndAssign) {
  StringList list(u"a|b", u'|', 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Joined(), u"");
  list.Assign(u"c.d", u'.', 0);
  // Assign replaces the separator along with the text.
  EXPECT_EQ(list.Separator(), u'.');
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"c", u"d"}));
}

}  // namespace

}  // namespace foundation_text_string_list_test
