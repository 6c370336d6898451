/*
 * Checks how two tag values are compared under an operator code, and how whole items are compared
 * on top of that. ValueMatches takes two values and a code; the helpers build the values from
 * text, dates and bytes, and RunCases runs them in tables. The item tests use Equals, where the
 * query carries its operators as entries of its own, each stored under the tag it applies to.
 * Equals first needs both items to hold the same number of entries, so the items in these tests
 * are built with that in mind.
 */
#include "metadata/value_match.h"

#include <gtest/gtest.h>

#include <string>

#include "metadata/media_item.h"
#include "platform/text/utf.h"

namespace orv::metadata_value_match_test {
namespace {

// Between them these tags cover text, whole numbers, fractions, dates, blobs and GUIDs, and the
// last two are extended tags, whose values are told apart by an instance number.
constexpr TagId kArtist = 0x10005;
constexpr TagId kAlbum = 0x10006;
constexpr TagId kRating = 0x203EA;
constexpr TagId kGain = 0x32712;
constexpr TagId kRelease = 0x407D3;
constexpr TagId kMcdi = 0x50FA1;
constexpr TagId kMediaType = 0x64DBD;
constexpr TagId kPlayCount = 0x80021771;
constexpr TagId kMarkerName = 0x80011773;

// The tag decides how the text is read, so "5" becomes a number for kRating. The instance matters
// only to the codes for extended tags. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
TagValue V(TagId tag, const char* text, int32_t instance = 0) {
  TagValue v;
  EXPECT_EQ(v.FromText(plat::text::Utf8ToUtf16(text), tag), S_OK) << text;
  v.instance = instance;
  return v;
}

TagValue Date(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
  // The third field is the day of the week and stays 0; the day of the month comes after it. Month
  // and day may be 0 as well, which gives the partial dates used below.
  SystemTime t{y, mo, 0, d, h, mi, s, 0};
  TagValue v;
  EXPECT_EQ(v.FromSystemTime(&t, kRelease), S_OK);
  return v;
}

// The length runs to the terminating zero, so the bytes themselves cannot contain one.
TagValue Bytes(const char* bytes) {
  TagValue v;
  EXPECT_EQ(v.FromBytes(bytes, static_cast<uint32_t>(std::char_traits<char>::length(bytes)), kMcdi), S_OK);
  return v;
}

// The order of the two values matters: a is the value searched or measured, and b is what it is
// held against. "Pink Floyd" contains "FLOY", not the other way round.
struct Case {
  TagValue a, b;
  int32_t op;
  bool match;
};

void RunCases(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    // An EXPECT, so the other rows still run after a failure; the index and the code identify the
    // row.
    EXPECT_EQ(ValueMatches(cases[i].a, cases[i].b, cases[i].op), cases[i].match)
        << "case " << i << " op " << cases[i].op;
  }
}

TEST(ValueMatches, Strings) {
  // Codes 1 to 4 ignore case and 5 to 8 respect it. In each four come equal, not equal, contains
  // and does not contain. Code 9 reads b as a query, where "-floyd" shuts out texts with that word
  // and "or" accepts either side. Code 100 matches without looking at the text.
  RunCases({
      {V(kArtist, "Pink Floyd"), V(kArtist, "pink floyd"), 1, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "pink floyd"), 2, false},
      {V(kArtist, "Pink Floyd"), V(kArtist, "FLOY"), 3, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "FLOY"), 4, false},
      {V(kArtist, "Pink Floyd"), V(kArtist, "pink floyd"), 5, false},
      {V(kArtist, "Pink Floyd"), V(kArtist, "Pink Floyd"), 5, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "pink floyd"), 6, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "Floyd"), 7, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "floyd"), 7, false},
      {V(kArtist, "Pink Floyd"), V(kArtist, "floyd"), 8, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "floyd"), 9, true},         // a plain word: contained
      {V(kArtist, "Pink Floyd"), V(kArtist, "pink -floyd"), 9, false},  // a phrase query
      {V(kArtist, "Pink Floyd"), V(kArtist, "queen or floyd"), 9, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "x"), 100, true},
      {V(kArtist, "Pink Floyd"), V(kArtist, "x"), 21, false},         // not a string code
      {V(kArtist, "Pink Floyd"), V(kAlbum, "Pink Floyd"), 1, false},  // other tag
  });
  // An empty text can only come from a value built by hand.
  TagValue empty = V(kArtist, "x"), query = V(kArtist, "x");
  // Clearing the member directly goes round FromText.
  empty.text.clear();
  EXPECT_FALSE(ValueMatches(empty, query, 9));
  query.text.clear();
  // A query without words asks for nothing, so even an empty text matches, while code 3 above all
  // needs something to find.
  EXPECT_TRUE(ValueMatches(empty, query, 9));
  EXPECT_FALSE(ValueMatches(V(kArtist, "abc"), query, 3));  // an empty b is never contained
  EXPECT_TRUE(ValueMatches(V(kArtist, "abc"), query, 4));
}

TEST(ValueMatches, NumbersDatesBlobsAndGuids) {
  // Codes 41 to 44 compare whole dates, while 45 to 48 go field by field from the year and let a 0
  // in b stand for any value. March 7 against March with day 0 is therefore the same under 45 but
  // not under 41. Against 2010 with no month, the year already decides: 48 is true and 47 false.
  RunCases({
      {V(kRating, "5"), V(kRating, "5"), 21, true},
      {V(kRating, "-5"), V(kRating, "3"), 22, false},
      {V(kRating, "-5"), V(kRating, "3"), 23, true},
      {V(kRating, "5"), V(kRating, "3"), 24, true},
      {V(kRating, "5"), V(kRating, "3"), 41, false},
      {V(kGain, "1.5"), V(kGain, "1.25"), 22, true},
      {V(kGain, "1.5"), V(kGain, "1.5"), 21, true},
      {Date(2009, 3, 7), Date(2009, 3, 0), 45, true},
      {Date(2009, 3, 7), Date(2009, 3, 0), 41, false},
      {Date(2009, 3, 7), Date(2009, 3, 0), 46, false},
      {Date(2009, 3, 7), Date(2009, 4, 0), 45, false},
      {Date(2009, 3, 7), Date(2009, 4, 0), 46, true},
      {Date(2009, 3, 7), Date(2009, 3, 5), 43, true},
      {Date(2009, 3, 7), Date(2009, 3, 5), 44, false},
      {Date(2009, 3, 7), Date(2009, 3, 5), 42, true},
      {Date(2009, 3, 7), Date(2009, 3, 5), 47, true},
      {Date(2009, 3, 7), Date(2009, 3, 5), 48, false},
      {Date(2009, 3, 7), Date(2010, 0, 0), 48, true},
      {Date(2009, 3, 7), Date(2010, 0, 0), 47, false},
      {Date(2009, 3, 7), Date(2009, 0, 0), 47, true},  // a 0 field ends the walk with true
      {Date(2009, 3, 7), Date(2009, 0, 0), 48, true},
      {Bytes("abc"), Bytes("abc"), 51, true},
      {Bytes("abc"), Bytes("abd"), 51, false},
      {Bytes("abc"), Bytes("abd"), 52, true},
      {V(kMediaType, "d21ef878-87bc-4277-92ea-585e16c7afd9"), V(kMediaType, "D21EF878-87BC-4277-92EA-585E16C7AFD9"), 61,
       true},
      {V(kMediaType, "d21ef878-87bc-4277-92ea-585e16c7afd9"), V(kMediaType, "35b405e5-6db6-457e-b79f-bb24eec5c9f4"), 62,
       true},
      {V(kMediaType, "d21ef878-87bc-4277-92ea-585e16c7afd9"), V(kMediaType, "35b405e5-6db6-457e-b79f-bb24eec5c9f4"), 61,
       false},
  });
  // Identical dates answer every date code but 42 and 46.
  for (int32_t op = 41; op <= 48; ++op) {
    // The ordering codes 43, 44, 47 and 48 thus include equality; 42 and 46 are the opposites of
    // 41 and 45.
    EXPECT_EQ(ValueMatches(Date(2009, 3, 7, 18, 5), Date(2009, 3, 7, 18, 5), op), op != 42 && op != 46) << op;
  }
  // A blob against a missing one is unequal; two missing ones are the same.
  TagValue none = Bytes("abc");
  // Gives up the value's own reference to the blob; the pointer is cleared next so that nothing
  // uses or releases it a second time.
  none.blob->Release();
  none.blob = nullptr;
  EXPECT_FALSE(ValueMatches(Bytes("abc"), none, 51));
  EXPECT_TRUE(ValueMatches(Bytes("abc"), none, 52));
  EXPECT_TRUE(ValueMatches(none, none, 51));
}

TEST(ValueMatches, ExtendedTagsByInstance) {
  // Code 91 needs the same instance and an equal value, 92 only the same instance, and 93 only an
  // equal value. ValueMatches does not look at the order of the instances for 93; Equals narrows
  // that down, as the item tests show.
  RunCases({
      {V(kPlayCount, "4", 1), V(kPlayCount, "9", 2), 100, true},
      {V(kPlayCount, "4", 1), V(kPlayCount, "9", 1), 92, true},
      {V(kPlayCount, "4", 1), V(kPlayCount, "9", 2), 92, false},
      {V(kPlayCount, "4", 1), V(kPlayCount, "9", 2), 94, true},
      {V(kPlayCount, "4", 1), V(kPlayCount, "4", 1), 91, true},
      {V(kPlayCount, "4", 1), V(kPlayCount, "4", 2), 91, false},
      {V(kPlayCount, "4", 1), V(kPlayCount, "4", 2), 93, true},
      {V(kPlayCount, "4", 1), V(kPlayCount, "5", 1), 93, false},
      {V(kPlayCount, "4", 1), V(kPlayCount, "5", 1), 95, true},
      {V(kPlayCount, "4", 1), V(kPlayCount, "4", 1), 21, false},  // plain codes do not apply
      {V(kMarkerName, "Intro"), V(kMarkerName, "INTRO"), 91, true},
  });
}

// Each kind accepts only its own group of codes, and 100 is accepted besides. The default of each
// kind is the first code of its group, the one for equality.
TEST(ValueMatches, OperatorsPerKind) {
  EXPECT_TRUE(IsOperatorForTag(kArtist, 9));
  EXPECT_FALSE(IsOperatorForTag(kArtist, 21));
  EXPECT_TRUE(IsOperatorForTag(kGain, 24));
  EXPECT_FALSE(IsOperatorForTag(kRelease, 49));
  EXPECT_TRUE(IsOperatorForTag(kMcdi, 52));
  EXPECT_FALSE(IsOperatorForTag(kMediaType, 51));
  EXPECT_TRUE(IsOperatorForTag(kPlayCount, 95));
  EXPECT_FALSE(IsOperatorForTag(kPlayCount, 21));
  EXPECT_TRUE(IsOperatorForTag(kMcdi, 100));
  // 0x10001 is code 1 with bit 0x10000 set.
  EXPECT_FALSE(IsOperatorForTag(kArtist, 0x10001));  // the negation flag is refused here
  EXPECT_EQ(DefaultOperatorForTag(kArtist), 1);
  EXPECT_EQ(DefaultOperatorForTag(kGain), 21);
  EXPECT_EQ(DefaultOperatorForTag(kRelease), 41);
  EXPECT_EQ(DefaultOperatorForTag(kMcdi), 51);
  EXPECT_EQ(DefaultOperatorForTag(kMediaType), 61);
  EXPECT_EQ(DefaultOperatorForTag(kPlayCount), 91);
}

}  // namespace
}  // namespace orv::metadata_value_match_test

namespace orv::metadata_value_match_test {
namespace {

// An operator entry uses the tag it applies to as its instance and the code as its value. A
// missing-tag entry has the tag as its value.
constexpr TagId kQueryOperator = 0x80027532;
constexpr TagId kQueryMissing = 0x80027534;

ComPtr<MemoryMediaItem> NewItem() { return ComPtr<MemoryMediaItem>(CreateMemoryMediaItem()); }

// Setting the operator again for the same tag replaces the entry and leaves the entry count alone.
// The cast keeps the bits, so an extended tag such as 0x80021771 becomes a negative instance.
void SetOp(MemoryMediaItem* q, TagId tag, int32_t op) {
  ASSERT_EQ(q->SetValue(kQueryOperator, static_cast<int32_t>(tag), &op, 4), S_OK);
}

// Starts at -1 so that an unwritten result is noticed. The tests that expect E_FAIL also expect 0
// here, so Equals has to write its result on failure too.
int32_t Equal(MemoryMediaItem* item, MemoryMediaItem* query, HRESULT expect = S_OK) {
  int32_t out = -1;
  EXPECT_EQ(item->Equals(query, &out), expect);
  return out;
}

TEST(ItemEquality, SameEntriesAreEqual) {
  auto a = NewItem(), b = NewItem();
  for (MemoryMediaItem* i : {a.get(), b.get()}) {
    ASSERT_EQ(i->SetInt(kRating, 4), S_OK);
    int32_t plays = 7;
    ASSERT_EQ(i->SetValue(kPlayCount, 2, &plays, 4), S_OK);
    SystemTime t{2009, 3, 0, 7, 18, 5, 0, 0};
    ASSERT_EQ(i->SetSystemTime(kRelease, &t), S_OK);
    ASSERT_EQ(i->SetBlob(kMcdi, "toc", 3), S_OK);
  }
  // The spelling differs only in case, and a tag without an operator entry is compared with the
  // default of its kind, which ignores case for text.
  ASSERT_EQ(a->SetString(kArtist, u"Pink Floyd"), S_OK);
  ASSERT_EQ(b->SetString(kArtist, u"PINK FLOYD"), S_OK);
  EXPECT_EQ(Equal(a.get(), b.get()), 1);

  // One tag is changed at a time and put back before the next, so each 0 has a single cause.
  ASSERT_EQ(b->SetString(kArtist, u"Queen"), S_OK);
  EXPECT_EQ(Equal(a.get(), b.get()), 0);
  ASSERT_EQ(b->SetString(kArtist, u"Pink Floyd"), S_OK);
  ASSERT_EQ(b->SetBlob(kMcdi, "tod", 3), S_OK);
  EXPECT_EQ(Equal(a.get(), b.get()), 0);
  ASSERT_EQ(b->SetBlob(kMcdi, "toc", 3), S_OK);
  int32_t plays = 7;
  // Writes the same value to an instance that exists already. This must not add an entry, or the
  // next comparison would fail on the count.
  ASSERT_EQ(b->SetValue(kPlayCount, 2, &plays, 4), S_OK);
  EXPECT_EQ(Equal(a.get(), b.get()), 1);
  ASSERT_EQ(b->SetString(kAlbum, u"Extra"), S_OK);
  EXPECT_EQ(Equal(a.get(), b.get(), E_FAIL), 0);  // one more entry

  auto empty1 = NewItem(), empty2 = NewItem();
  EXPECT_EQ(Equal(empty1.get(), empty2.get()), 1);
}

// The first pair has four entries each: artist, rating and two play counts against artist, rating
// and their two operators.
TEST(ItemEquality, QueryOperatorsAndMissingTags) {
  // The query carries the operators as entries of its own, so the item is padded to the same count.
  auto item = NewItem(), query = NewItem();
  ASSERT_EQ(item->SetString(kArtist, u"Pink Floyd"), S_OK);
  ASSERT_EQ(item->SetInt(kRating, 4), S_OK);
  int32_t a = 3, b = 5;
  ASSERT_EQ(item->SetValue(kPlayCount, 0, &a, 4), S_OK);
  ASSERT_EQ(item->SetValue(kPlayCount, 1, &b, 4), S_OK);

  ASSERT_EQ(query->SetString(kArtist, u"floyd"), S_OK);
  SetOp(query.get(), kArtist, kOpStrContainsNoCase);
  ASSERT_EQ(query->SetInt(kRating, 3), S_OK);
  SetOp(query.get(), kRating, kOpNumAtLeast);
  // "floyd" is contained in "Pink Floyd", and 4 is at least 3. The play counts are not in the
  // query and do not matter beyond the entry count.
  EXPECT_EQ(Equal(item.get(), query.get()), 1);

  SetOp(query.get(), kRating, kOpNumAtMost);
  EXPECT_EQ(Equal(item.get(), query.get()), 0);
  SetOp(query.get(), kRating, kOpStrWords);  // not an operator for numbers
  // An operator of the wrong kind is an error, not just a mismatch.
  EXPECT_EQ(Equal(item.get(), query.get(), E_FAIL), 0);
  SetOp(query.get(), kRating, kOpNumAtLeast);

  // Extended: 93 looks at every instance from the query's on; 94 wants the instance absent.
  auto item2 = NewItem(), query2 = NewItem();
  ASSERT_EQ(item2->SetValue(kPlayCount, 0, &a, 4), S_OK);
  ASSERT_EQ(item2->SetValue(kPlayCount, 1, &b, 4), S_OK);
  ASSERT_EQ(item2->SetInt(kRating, 1), S_OK);
  ASSERT_EQ(query2->SetValue(kPlayCount, 0, &b, 4), S_OK);
  ASSERT_EQ(query2->SetInt(kRating, 1), S_OK);
  SetOp(query2.get(), kPlayCount, kOpExtEqualAny);
  // The query asks for 5 from instance 0 on. Instance 0 holds 3, but instance 1 holds 5. Under the
  // next operator only instance 0 counts, and 3 is not 5.
  EXPECT_EQ(Equal(item2.get(), query2.get()), 1);
  SetOp(query2.get(), kPlayCount, kOpExtEqualAt);
  EXPECT_EQ(Equal(item2.get(), query2.get()), 0);
  SetOp(query2.get(), kPlayCount, kOpExtHasInstance);
  // The query's value of 5 is ignored; it is enough that the item has an instance 0.
  EXPECT_EQ(Equal(item2.get(), query2.get()), 1);
  SetOp(query2.get(), kPlayCount, kOpExtLacksInstance);
  EXPECT_EQ(Equal(item2.get(), query2.get()), 0);

  // A missing-tag entry: the item must lack the tag it names; the parameter tags are passed over.
  auto item3 = NewItem(), query3 = NewItem();
  ASSERT_EQ(item3->SetString(kArtist, u"x"), S_OK);
  ASSERT_EQ(item3->SetInt(kRating, 2), S_OK);
  TagId absent = kAlbum;
  ASSERT_EQ(query3->SetValue(kQueryMissing, 0, &absent, 4), S_OK);
  ASSERT_EQ(query3->SetString(kArtist, u"X"), S_OK);
  EXPECT_EQ(Equal(item3.get(), query3.get()), 1);
  TagId present = kArtist;
  // The same instance 0 is overwritten, so the query still has two entries, and the result is a
  // plain 0 without an error.
  ASSERT_EQ(query3->SetValue(kQueryMissing, 0, &present, 4), S_OK);
  EXPECT_EQ(Equal(item3.get(), query3.get()), 0);

  // The item lacks a tag the query has.
  auto item4 = NewItem(), query4 = NewItem();
  ASSERT_EQ(item4->SetString(kAlbum, u"x"), S_OK);
  ASSERT_EQ(query4->SetString(kArtist, u"x"), S_OK);
  // Both have one entry, so the counts agree and the call succeeds; the missing artist gives 0,
  // unlike a difference in count, which gives E_FAIL.
  EXPECT_EQ(Equal(item4.get(), query4.get()), 0);
}

}  // namespace
}  // namespace orv::metadata_value_match_test
