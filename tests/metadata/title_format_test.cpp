/*
 * Checks the formatter that turns a format such as "%7 - %5" and the tags of a media item into
 * display text. Many tests go through Fmt, which calls FormatTitleText on an in-memory item and
 * hands back success, UTF-8 text and the count of missing fields; RunTable feeds it whole tables
 * of formats. Later tests call the entry points that write into a caller's buffer and take a
 * FormatCache, and last Format on the item itself, where setting a tag drops the cached result. A
 * number in a format is the low 16 bits of a tag id: 0x10007 is %7 and 0x203EC is %1004.
 */
#include "metadata/title_format.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>

#include "platform/text/utf.h"

namespace orv::metadata_title_format_test {
namespace {

using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

// An in-memory item with string setters that convert to each tag's kind.
class Item {
 public:
  Item() : p_(CreateMemoryMediaItem()) {}
  // Returns the item itself so that calls can be chained. A refused tag or text is reported as a
  // test failure, but the chain goes on.
  Item& Set(TagId tag, const char16_t* text) {
    EXPECT_EQ(p_->SetString(tag, text), S_OK);
    return *this;
  }
  // The pointer is borrowed and holds only while this Item lives. A temporary, as in
  // FullItem().get(), lasts to the end of the full expression, which is long enough for the call
  // it is passed to.
  MediaItem* get() const { return p_.get(); }

 private:
  ComPtr<MemoryMediaItem> p_;
};

struct Result {
  bool ok;
  std::string text;
  // Set to -1 when the formatting failed, whatever the call left in its own count.
  int32_t missing;
};

// The capacity counts UTF-16 units and includes one that the text may not use, so the default of
// 520 allows 519 units of output.
Result Fmt(const Item& item, std::u16string_view format, size_t capacity = 520) {
  std::u16string out;
  // An odd starting value, so that a successful call that left the count unwritten would show up
  // as -7 in the comparison.
  int32_t missing = -7;
  HRESULT hr = FormatTitleText(item.get(), format, &out, &missing, capacity);
  return {hr == S_OK, Utf16ToUtf8(out), hr == S_OK ? missing : -1};
}

// The numeric tags answer to %1001 (3) and %1004 (3725000). The second is a time in milliseconds:
// 3600000 + 2 * 60000 + 5000, which $time shows as 1:02:05.
Item FullItem() {
  Item item;
  item.Set(0x10007, u"Song").Set(0x10005, u"Artist").Set(0x10009, u"Display").Set(0x10003, u"file");
  item.Set(0x203E9, u"3").Set(0x203EC, u"3725000");
  return item;
}

// Has a title and a file name but no artist, so %5 is the field that is missing in the syntax
// tests.
Item NoArtistItem() {
  Item item;
  item.Set(0x10007, u"Song").Set(0x10003, u"file");
  return item;
}

// The title wins over the display title, and the display title over the file name. The separator
// and the artist appear only when the artist is there. \xC2\xAC is the UTF-8 form of U+00AC.
TEST(TitleFormat, DefaultSongAndStreamFormats) {
  EXPECT_EQ(Fmt(FullItem(), kDefaultSongTitleFormat).text, "Song \xC2\xAC Artist");
  Item display;
  display.Set(0x10009, u"Display").Set(0x10005, u"A").Set(0x10003, u"file");
  EXPECT_EQ(Fmt(display, kDefaultSongTitleFormat).text, "Display \xC2\xAC A");
  Item fileOnly;
  fileOnly.Set(0x10003, u"file");
  Result r = Fmt(fileOnly, kDefaultSongTitleFormat);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "file");
  // Title, display title and artist are all absent here, yet none counts as missing, because the
  // default format tests for them inside parts that keep their own count.
  EXPECT_EQ(r.missing, 0);
  EXPECT_EQ(Fmt(NoArtistItem(), kDefaultSongTitleFormat).text, "Song");

  Item stream;
  stream.Set(0x1012D, u"Radio").Set(0x1001A, u"Show");
  EXPECT_EQ(Fmt(stream, kDefaultStreamTitleFormat).text, "Radio \xC2\xAC Show");
  // Assigning a fresh Item drops both tags, so the next check really runs without 0x1001A.
  stream = Item();
  stream.Set(0x1012D, u"Radio");
  EXPECT_EQ(Fmt(stream, kDefaultStreamTitleFormat).text, "Radio");
}

// One row of a table: the format and the text expected, both in UTF-8. The count of missing fields
// is compared as well, so a row that leaves it out claims that it is 0; it is not looked at when
// failure is expected.
struct Case {
  const char* format;
  const char* expected;  // nullptr: the formatting fails
  int32_t missing = 0;
};

// The item is the same for all rows, and the trace names the format of a row that fails.
void RunTable(const Item& item, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Result r = Fmt(item, Utf8ToUtf16(c.format));
    if (c.expected == nullptr) {
      EXPECT_FALSE(r.ok) << r.text;
      continue;
    }
    // A format that fails unexpectedly ends this table, since ASSERT returns from RunTable; a
    // wrong text or count lets the following rows run.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.text, c.expected);
    EXPECT_EQ(r.missing, c.missing);
  }
}

// A missing field adds one for each place it is used, so "%7%5%5" gives 2. A section in brackets
// disappears when a field directly in it is missing, and takes that count with it: "[%5 - ]%7"
// gives "Song" and 0, while "%5 - %7" without brackets keeps " - " and gives 1. Unclosed sections,
// conditions, field names and calls fail the whole format, as does an unknown function, but a lone
// backslash at the end is just dropped.
TEST(TitleFormat, SyntaxFieldsSectionsAndPresence) {
  RunTable(NoArtistItem(), {
                               {"[%5 - ]%7", "Song", 0},
                               {"%5 - %7", " - Song", 1},
                               {"%7%5%5", "Song", 2},
                               {"%%", "%"},
                               {"100%% %7", "100% Song"},
                               {"\\%5", "%5"},
                               {"\\[x\\]\\$\\,\\\\", "[x]$,\\"},
                               {"ab\\", "ab"},
                               {"%Song title%", "Song"},
                               {"%Artist%", "", 1},
                               {"%Nothing%", "", 1},
                               {"%%7", "%7"},
                               {"%0%99999%7", "Song", 2},
                               {"%?5<has|none>", "none"},
                               {"%?7<has|none>", "has"},
                               {"%?7xhas|none>", "has"},  // the character after the reference is only passed over
                               {"%?Artist%<has|none>", "none"},
                               {"%?7<%5|x>", "", 1},   // the kept part's missing fields count
                               {"%?5<%5|x>", "x", 0},  // the dropped part's do not
                               {"[a%7]", "aSong"},
                               {"[a[%5]b]", "ab"},  // the inner section's missing field stays inside it
                               {"a,b)c|d>e", "a,b)c|d>e"},
                               {"[a)b,c]", "a)b,c"},
                               {"$len(a,b)", "3"},     // a comma in the last argument is ordinary text
                               {"$if(a)b,c,d)", "c"},  // and a parenthesis in an earlier one
                               {"$%5(x)y", "x)y"},  // a name with a missing field: no call, the rest is ordinary text
                               {"[abc", nullptr},
                               {"%?5<a|b", nullptr},
                               {"%?5<a", nullptr},
                               {"%?5", nullptr},
                               {"%Artist", nullptr},
                               {"$len(", nullptr},
                               {"$if(a,b", nullptr},
                               {"$len", nullptr},
                               {"$foo(1)", nullptr},
                           });
}

// The full item is used first for the functions themselves; the item without artist and track
// number then shows what they do with empty arguments.
TEST(TitleFormat, Functions) {
  Item full = FullItem();
  // Positions count from 1, and 0 means not found. The last argument of $instr is the number of
  // characters skipped first: "bc" in "abcabc" after 2 is found at 5. For $rinstr it is the number
  // of leading characters searched, 0 or less meaning all: within the first 5 the last "bc" is at
  // 2. $mid takes everything from its start when the length is 0 or negative. The width of $num
  // includes the sign, so -5 in 4 is "-005", and a negative width pads with spaces on the right.
  // $longest takes the later of equals.
  RunTable(full, {
                     {"%ARTIST%|%song TITLE%", "Artist|Song"},  // display names in any case
                     {"%WM/AlbumArtist%", "", 1},               // an attribute name resolves, the item lacks it
                     {"%Track number%", "3"},
                     {"$if(%5,yes,no)", "yes"},
                     {"$if(%5%7,%7,no)", "Song"},
                     {"$if2(%5,b)", "Artist"},
                     {"$coa(,,c)", "c"},
                     {"$coa(,,)", ""},
                     {"$ifge(3,3,ge,lt)", "ge"},
                     {"$ifge(-4,3,ge,lt)", "lt"},
                     {"$ifge(x,3,ge,lt)", nullptr},
                     {"$num(%1001,2)", "03"},
                     {"$num(-5,4)", "-005"},
                     {"$num(5,-3)!", "5  !"},
                     {"$num(1234,2)", "1234"},
                     {"$num(5,0)", nullptr},
                     {"$num(x,2)", nullptr},
                     {"$pad(ab,4)!", "ab  !"},
                     {"$pad(abcdef,4)", "abcdef"},
                     {"$pad(ab,-4)", "ab"},
                     {"$padcut(ab,4)!", "ab  !"},
                     {"$padcut(abcdef,4)", "abcd"},
                     {"$padcut(abc,-1)", ""},
                     {"$cut(abcdef,2)", "ab"},
                     {"$left(abcdef,2)", "ab"},
                     {"$cut(abc,9)", "abc"},
                     {"$cut(abc,0)", ""},
                     {"$right(abcdef,2)", "ef"},
                     {"$right(abc,9)", "abc"},
                     {"$right(abc,0)", ""},
                     {"$mid(abcdef,2,3)", "bcd"},
                     {"$mid(abcdef,0,3)", ""},
                     {"$mid(abcdef,4,0)", "def"},
                     {"$mid(abcdef,7,1)", ""},
                     {"$mid(abcdef,6,-1)", "f"},
                     {"$longest(ab,abc)", "abc"},
                     {"$longest(abc,ab)", "abc"},
                     {"$longest(ab,cd)", "cd"},
                     {"$len(%7)", "4"},
                     {"$len()", "0"},
                     {"[$trim(  a b  )]", "a b"},
                     {"$lower(AbC \xC3\x84)", "abc \xC3\xA4"},
                     {"$UPPER(abc)", "ABC"},
                     {"$caps(hello wORLD)", "Hello World"},
                     {"$caps2(hello wORLD)", "Hello WORLD"},
                     {"$caps(o'neil 2nd-time)", "O'Neil 2Nd-Time"},
                     {"$add(2,3)", "5"},
                     {"$add( +2,-3)", "-1"},
                     {"$add(12abc,1)", "13"},
                     {"$sub(2,3)", "-1"},
                     {"$mul(-4,3)", "-12"},
                     {"$div(7,2)", "3"},
                     {"$div(-7,2)", "-3"},
                     {"$mod(7,3)", "1"},
                     {"$mod(-7,3)", "-1"},
                     {"$div(7,0)", nullptr},
                     {"$mod(7,0)", nullptr},
                     {"$mod(7,-1)", nullptr},
                     {"$add(2,x)", nullptr},
                     {"$add(,1)", nullptr},
                     {"$instr(abcabc,BC,0)", "2"},
                     {"$instr(abcabc,bc,2)", "5"},
                     {"$instr(abcabc,bc,5)", "0"},
                     {"$instr(abcabc,bc,6)", "0"},
                     {"$instr(abcabc,bc,-3)", "2"},
                     {"$instr(abcabc,x,0)", "0"},
                     {"$instr(abc,,0)", "1"},
                     {"$instr(,a,0)", "0"},
                     {"$instr(abc,a,x)", nullptr},
                     {"$rinstr(abcabc,bc,0)", "5"},
                     {"$rinstr(abcabc,bc,5)", "2"},
                     {"$rinstr(abcabc,bc,2)", "0"},
                     {"$rinstr(aaa,aa,0)", "2"},
                     {"$rinstr(aaa,aa,2)", "1"},
                     {"$rinstr(abc,,3)", "1"},
                     {"$rinstr(,a,0)", "0"},
                     {"$time(%1004)", "1:02:05"},
                     {"$time(65000)", "1:05"},
                     {"$time(0)", "0:00"},
                     {"$time(36000000)", "10:00:00"},
                     {"$time(abc)", ""},
                     {"$replace(aXbXc,X,--)", "a--b--c"},
                     {"$replace(aXbx,x,y)", "aXby"},
                     {"$replace(aaaa,aa,b)", "bb"},
                     {"$replace(abc,,z)", "abc"},
                     {"$replace(abc,b,)", "ac"},
                 });
  Item noTrack = NoArtistItem();
  // An empty argument is no number, so $num fails the whole format, while $time turns it into
  // empty text.
  RunTable(noTrack, {
                        {"$if(%5,yes,no)", "no"},
                        {"$if2(%5,b)", "b"},
                        {"$num(%1001,2)", nullptr},
                        {"$time(%1004)", ""},
                        {"[$upper(%5)]x", "x"},  // an argument's missing field is its own: the section stays
                    });
}

// The separator replaces the colon in both places. A null count pointer is accepted when the
// caller does not want the number of missing fields.
TEST(TitleFormat, TimeSeparatorFromOptions) {
  TitleFormatOptions options;
  options.timeSeparator = u".";
  std::u16string out;
  ASSERT_EQ(FormatTitleText(FullItem().get(), u"$time(%1004)", &out, nullptr, 520, options), S_OK);
  EXPECT_EQ(out, u"1.02.05");
}

TEST(TitleFormat, ArithmeticWrapsInThirtyTwoBits) {
  // The item is empty because only literal numbers are used. 65536 * 65536 is 2^32, whose low 32
  // bits are 0. The smallest value divided by -1 has no positive counterpart and must come back
  // unchanged instead of trapping. For $time, -2147483648 ms is -2147483 s, which is -35791
  // minutes and -23 seconds.
  RunTable(Item(), {
                       {"$add(2147483647,1)", "-2147483648"},
                       {"$sub(-2147483648,1)", "2147483647"},
                       {"$mul(65536,65536)", "0"},
                       {"$mul(-2147483648,-1)", "-2147483648"},
                       {"$div(-2147483648,-1)", "-2147483648"},
                       {"$mod(-2147483648,2147483647)", "-1"},
                       {"$add(99999999999,0)", "2147483647"},  // a number out of range clamps
                       {"$num(-2147483648,12)", "-02147483648"},
                       {"$time(-2147483648)", "-35791:-23"},  // no whole hour: the minutes form
                       {"$time(2147483647)", "596:31:23"},
                   });
}

TEST(TitleFormat, OutputStaysBelowCapacity) {
  Item item = FullItem();
  // The longest text that fits the default capacity of 520; one more character must fail instead
  // of being cut.
  std::string fits(519, 'x');
  EXPECT_EQ(Fmt(item, Utf8ToUtf16(fits)).text, fits);
  EXPECT_FALSE(Fmt(item, Utf8ToUtf16(fits + "y")).ok);
  EXPECT_FALSE(Fmt(item, Utf8ToUtf16(std::string(516, 'x') + "%7")).ok);  // a field that does not fit
  // %7 is "Song", four characters: 515 + 4 = 519 just fits, and 516 + 4 = 520 above does not.
  EXPECT_TRUE(Fmt(item, Utf8ToUtf16(std::string(515, 'x') + "%7")).ok);
  EXPECT_EQ(Fmt(item, u"ab", 3).text, "ab");
  EXPECT_FALSE(Fmt(item, u"abc", 3).ok);
  EXPECT_FALSE(Fmt(item, u"[abc]", 3).ok);  // sections and arguments count while they are built

  // Huge widths: padding stops at the end of the output, the others fail or give nothing.
  Result padded = Fmt(item, u"ab$pad(x,2147483647)");
  // A failed call would make the size and substr checks below meaningless, so the test stops here.
  ASSERT_TRUE(padded.ok);
  EXPECT_EQ(padded.text.size(), 519u);
  EXPECT_EQ(padded.text.substr(0, 3), "abx");
  EXPECT_EQ(Fmt(item, u"$padcut(x,2147483647)").text.size(), 519u);
  // The expected text for the width of 519 is a temporary string. It lives until the end of this
  // statement, so the pointer in the row stays valid during the call; a table kept in a variable
  // would be left with a dangling pointer.
  RunTable(item, {
                     {"$num(1,2147483647)", nullptr},
                     {"$num(1,-2147483648)", nullptr},
                     {"$num(1,519)", std::string(518, '0').append("1").c_str()},
                     {"$padcut(abc,-2147483648)", ""},
                     {"$cut(abc,-2147483648)", ""},
                     {"$cut(abc,2147483647)", "abc"},
                     {"$right(abc,2147483647)", "abc"},
                     {"$right(abc,-2147483648)", ""},
                     {"$mid(abc,2147483647,2147483647)", ""},
                     {"$mid(abc,-2147483648,-2147483648)", ""},
                     {"$instr(abc,c,2147483647)", "0"},
                     {"$rinstr(abc,a,2147483647)", "1"},
                     {"$rinstr(abc,a,-2147483648)", "1"},
                 });
  // The 300 characters fit as an argument, but replacing each "a" by "bb" gives 600, above the 519
  // allowed. The next call replaces 200 by as many and fits.
  std::u16string longText(300, u'a');
  EXPECT_FALSE(Fmt(item, u"$replace(" + longText + u",a,bb)").ok);
  EXPECT_TRUE(Fmt(item, u"$replace(" + longText.substr(0, 200) + u",a,b)").ok);
}

// The limit counts nested sections, calls and conditions. The 100000 levels are there to show that
// the interpreter returns an error before its recursion can use up the stack.
TEST(TitleFormat, NestingDepthIsLimited) {
  Item item = FullItem();
  // Each bracket adds a level but no output, so only the depth can make these formats fail, not
  // the capacity.
  auto nested = [](int n) { return std::u16string(n, u'[') + u"%7" + std::u16string(n, u']'); };
  EXPECT_EQ(Fmt(item, nested(kMaxTitleFormatDepth - 1)).text, "Song");
  EXPECT_FALSE(Fmt(item, nested(kMaxTitleFormatDepth)).ok);
  EXPECT_FALSE(Fmt(item, nested(100000)).ok);
  std::u16string calls;
  for (int i = 0; i < 100000; ++i) calls += u"$upper(";
  EXPECT_FALSE(Fmt(item, calls).ok);
  std::u16string tests;
  for (int i = 0; i < 100000; ++i) tests += u"%?7<";
  EXPECT_FALSE(Fmt(item, tests).ok);
}

// Random formats from the syntax's own characters: whatever comes out, nothing crashes, hangs or
// writes past the output (the sanitizers watch), and a success stays below the capacity.
TEST(TitleFormat, RandomFormatsNeverBreakTheInterpreter) {
  // Besides single characters there are whole openings such as "$pad(" and the extreme 32-bit
  // numbers, so that random joining reaches calls with huge arguments often enough.
  static const std::u16string pieces[] = {
      u"%",          u"?",           u"<",    u"|",     u">",     u"[",       u"]",     u"$",      u"(",    u")",
      u",",          u"\\",          u"7",    u"5",     u"1004",  u"Artist",  u"x",     u" ",      u"if",   u"num",
      u"pad",        u"mid",         u"time", u"div",   u"mod",   u"replace", u"instr", u"rinstr", u"caps", u"-",
      u"2147483647", u"-2147483648", u"0",    u"99999", u"$pad(", u"$num(",   u"$div(", u"%?5<"};
  Item item = FullItem();
  // The fixed seed gives the same formats on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 20000; ++round) {
    std::u16string format;
    // From 0 to 39 pieces, so the empty format is tried too.
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) format += pieces[rng() % std::size(pieces)];
    std::u16string out;
    // From 1 to 64. With a capacity of 1 only an empty result can succeed.
    size_t capacity = 1 + rng() % 64;
    if (FormatTitleText(item.get(), format, &out, nullptr, capacity) == S_OK) {
      ASSERT_LT(out.size(), capacity) << Utf16ToUtf8(format);
    }
  }
}

// Follows one cache through a hit, a failure and a fresh result. The title is changed in between,
// so the text tells whether an answer came from the cache or from the item.
TEST(TitleFormat, CacheAnswersTheSameFormat) {
  Item item = FullItem();
  FormatCache cache;
  // The cache reads its fields from this item through a plain pointer, so the item has to outlive
  // its use.
  cache.owner = item.get();
  char16_t buffer[520];
  int32_t missing = -1;
  ASSERT_EQ(FormatWithCache(cache, u"%7 %5 %1", buffer, 520, &missing), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Song Artist ");
  // The item has no tag for %1, which leaves the trailing space in the text and counts once. A hit
  // must give the same count again.
  EXPECT_EQ(missing, 1);

  item.Set(0x10007, u"Other");  // the item's owner empties the cache on change; here it is still kept
  ASSERT_EQ(FormatWithCache(cache, u"%7 %5 %1", buffer, 520, &missing), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Song Artist ");
  EXPECT_EQ(missing, 1);
  // A capacity the cached result does not fit is formatted anew (and fails here).
  EXPECT_EQ(FormatWithCache(cache, u"%7 %5 %1", buffer, 5, &missing), E_FAIL);
  // The failed call leaves the cache empty, with no format and a count of -1. That is why the next
  // call, though its format is the same, reads the item again and sees "Other".
  EXPECT_EQ(cache.missing, -1);
  EXPECT_TRUE(cache.format.empty());
  ASSERT_EQ(FormatWithCache(cache, u"%7 %5 %1", buffer, 520, &missing), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Other Artist ");

  // An empty or null format, a null buffer and a zero capacity are each refused.
  EXPECT_EQ(FormatWithCache(cache, u"", buffer, 520, &missing), E_FAIL);
  EXPECT_EQ(FormatWithCache(cache, nullptr, buffer, 520, &missing), E_FAIL);
  EXPECT_EQ(FormatWithCache(cache, u"%7", nullptr, 520, &missing), E_FAIL);
  EXPECT_EQ(FormatWithCache(cache, u"%7", buffer, 0, &missing), E_FAIL);
  // Without an owner there is no item to take the fields from.
  FormatCache orphan;
  EXPECT_EQ(FormatWithCache(orphan, u"%7", buffer, 520, &missing), E_FAIL);
}

// FormatTitle works on part of a longer format: it starts at pos, ends at the given terminator and
// leaves pos on it, so a caller can go on from there.
TEST(TitleFormat, FormatTitleStopsOnItsTerminator) {
  Item item = FullItem();
  FormatCache cache;
  cache.owner = item.get();
  char16_t buffer[16];
  std::u16string_view format = u"%7|rest";
  size_t pos = 0;
  int32_t missing = 2;
  ASSERT_EQ(FormatTitle(cache, format, &pos, buffer, 16, u'|', &missing), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Song");
  // "%7" takes positions 0 and 1; the terminator at 2 is not consumed.
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(missing, 2);  // added to, not reset
  // From here only "rest" is left. The terminator never comes, and reaching the end of the format
  // instead is a failure.
  pos = 3;
  EXPECT_EQ(FormatTitle(cache, format, &pos, buffer, 16, u'|', &missing), E_FAIL);
}

}  // namespace
}  // namespace orv::metadata_title_format_test

namespace orv::metadata_title_format_test {
namespace {

// Goes through the item's own Format. Each successful call returns a string that the caller has to
// free before reusing the variable.
TEST(TitleFormat, ItemFormatFollowsChanges) {
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  ASSERT_EQ(item->SetString(TAG_TITLE, u"Song"), S_OK);
  Bstr out = nullptr;
  int32_t flags = -1;
  ASSERT_EQ(item->Format(1, 0, u"%7[ - %5]%5", &out, &flags), S_OK);
  EXPECT_EQ(plat::text::BstrView(out), u"Song");
  // The count from the dropped section is gone; the 1 comes from the %5 after it.
  EXPECT_EQ(flags, 1);
  plat::text::SysFreeString(out);
  ASSERT_EQ(item->SetString(TAG_ARTIST, u"Artist"), S_OK);  // a change empties the cache
  ASSERT_EQ(item->Format(1, 0, u"%7[ - %5]%5", &out, &flags), S_OK);
  EXPECT_EQ(plat::text::BstrView(out), u"Song - ArtistArtist");
  EXPECT_EQ(flags, 0);
  plat::text::SysFreeString(out);
  // A failed call must set the output to null and must not free what was there. The test therefore
  // keeps a second pointer to the old string and frees it itself.
  Bstr stale = plat::text::SysAllocString(u"x");
  out = stale;
  EXPECT_EQ(item->Format(1, 0, u"$div(1,0)", &out, &flags), E_FAIL);
  EXPECT_EQ(out, nullptr);
  plat::text::SysFreeString(stale);
  EXPECT_EQ(item->Format(2, 0, u"%7", &out, &flags), E_FAIL);
  EXPECT_EQ(item->Format(1, 0, std::u16string(519, u'x').c_str(), &out, &flags), E_FAIL);  // 518 at most
}

}  // namespace
}  // namespace orv::metadata_title_format_test
