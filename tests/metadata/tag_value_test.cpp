/*
 * Tests TagValue, which takes a value in one representation, converts it to the kind of a target
 * tag and reads it back in other forms. The From builders first store the value under its own kind
 * and then convert, so a failure can leave either no tag or a bare source kind. Date parsing
 * depends on the current time, which a fixture fixes in 2009. Blob tests share one process-wide
 * store, so they compare its entry count with the count at their start, and the test that removes
 * the store has to put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "metadata/tag_value.h"

namespace orv::metadata_tag_value_test {
namespace {

namespace pt = plat::time;

// The kind is the part above the low 16 bits: 1 text, 2 integer, 3 real, 4 date, 5 blob, 6 GUID.
constexpr TagId kStr = 0x10005, kInt = 0x203E9, kReal = 0x32712, kDate = 0x407D3, kBlob = 0x50FA1, kGuid = 0x64DBD;

// 2009-06-15 12:00:00 UTC: the two-digit-year rule and the "now" forms depend on it.
class ClockAt2009 : public ::testing::Test {
 protected:
  ClockAt2009() {
    // The third field is the day of the week, so 6, 0, 15 means June 15.
    pt::SystemTime st{2009, 6, 0, 15, 12, 0, 0, 0};
    pt::FileTime ft = 0;
    EXPECT_TRUE(pt::SystemTimeToFileTime(st, &ft));
    clock_.SetUtcNow(ft);
  }
  // scoped_ is built from a reference to clock_, so clock_ has to be declared first: it is then
  // constructed before scoped_ and destroyed after it.
  pt::FakeClock clock_;
  pt::ScopedTestClock scoped_{clock_};
};

// <fail> keeps a refused conversion apart from an empty text, which a date without parts can give.
std::u16string Text(const TagValue& v) {
  std::u16string s;
  return Succeeded(v.ToText(&s)) ? s : u"<fail>";
}

// A part left at 0 counts as absent, so Date(2009, 3) is a year and month without a day.
SystemTime Date(int y, int mo, int d = 0, int h = 0, int mi = 0, int s = 0) {
  SystemTime t{};
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  return t;
}

// Every kind to every other: the builder of the source kind converting to the target tag; the result is
// read back as text ("<fail>" when the conversion is refused).
TEST_F(ClockAt2009, ConversionTable) {
  const Guid audio = {0xd21ef878, 0x87bc, 0x4277, {0x92, 0xea, 0x58, 0x5e, 0x16, 0xc7, 0xaf, 0xd9}};
  // The same GUID as it lies in memory: the first three fields are little-endian, so 0xd21ef878
  // becomes 78 f8 1e d2, while the last eight bytes keep their order.
  const std::uint8_t guidBytes[16] = {0x78, 0xf8, 0x1e, 0xd2, 0xbc, 0x87, 0x77, 0x42,
                                      0x92, 0xea, 0x58, 0x5e, 0x16, 0xc7, 0xaf, 0xd9};
  const std::uint8_t three[3] = {1, 2, 3};
  const SystemTime full = Date(2009, 3, 7, 18, 5, 0);
  const SystemTime yearMonth = Date(2009, 3);
  const SystemTime zero{};

  using Build = std::function<HRESULT(TagValue&, TagId)>;
  auto text = [](const char16_t* s) { return Build([s](TagValue& v, TagId t) { return v.FromText(s, t); }); };
  auto integer = [](std::int32_t i) { return Build([i](TagValue& v, TagId t) { return v.FromInt(i, t); }); };
  auto real = [](float f) { return Build([f](TagValue& v, TagId t) { return v.FromReal(f, t); }); };
  auto date = [](const SystemTime* d) { return Build([d](TagValue& v, TagId t) { return v.FromSystemTime(d, t); }); };
  auto guid = [](const Guid* g) { return Build([g](TagValue& v, TagId t) { return v.FromGuid(g, t); }); };
  auto bytes = [](const void* p, std::uint32_t n) {
    return Build([p, n](TagValue& v, TagId t) { return v.FromBytes(p, n, t); });
  };

  // Some expected values need arithmetic. "42" as a blob is 6 bytes: two UTF-16 units and a
  // terminator. 16777217 is 2^24 + 1, which a float can't hold, so a real must be kept in
  // something wider, though as a blob it takes 4 bytes. A real read as a date is a count of 100 ns
  // ticks from 1601, so 0.25 falls on the epoch, and 2009-03-07 18:05:00 is 12880922700 seconds,
  // or 128809227000000000 ticks. Integer -1 as a year keeps its low 16 bits, 65535.
  struct Case {
    const char* what;
    Build build;
    TagId target;
    const char16_t* expected;
  } cases[] = {
      {"text->text", text(u" 42 "), kStr, u"42"},
      {"text->int", text(u"42"), kInt, u"42"},
      {"text->int leading digits", text(u"12abc"), kInt, u"12"},
      {"text->int no digits", text(u"abc"), kInt, u"<fail>"},
      {"text->int max", text(u"2147483647"), kInt, u"2147483647"},
      {"text->int min", text(u"-2147483648"), kInt, u"-2147483648"},
      {"text->int overflow", text(u"2147483648"), kInt, u"<fail>"},
      {"text->int huge", text(u"99999999999999999999999"), kInt, u"<fail>"},
      {"text->real", text(u"2.5"), kReal, u"2.500000"},
      {"text->real beyond float", text(u"1e39"), kReal, u"<fail>"},
      {"text->real no number", text(u"x1"), kReal, u"<fail>"},
      {"text->date", text(u"2009-03-07 18:05:00"), kDate, u"2009-03-07 18:05:00"},
      {"text->date two-digit year", text(u"42"), kDate, u"1942"},
      {"text->date none", text(u"abc"), kDate, u"<fail>"},
      {"text->guid", text(u"d21ef878-87bc-4277-92ea-585e16c7afd9"), kGuid, u"{D21EF878-87BC-4277-92EA-585E16C7AFD9}"},
      {"text->guid short", text(u"d21ef878-87bc-4277-92ea-585e16c7afd"), kGuid, u"<fail>"},
      {"text->blob", text(u"42"), kBlob, u"(Binary data, 6 bytes)"},
      {"int->text", integer(-7), kStr, u"-7"},
      {"int->int min", integer(std::numeric_limits<std::int32_t>::min()), kInt, u"-2147483648"},
      {"int->real", integer(7), kReal, u"7.000000"},
      {"int->real exact beyond float", integer(16777217), kReal, u"16777217.000000"},
      {"int->date", integer(2009), kDate, u"2009"},
      {"int->date low 16 bits", integer(-1), kDate, u"65535"},
      {"int->guid", integer(1), kGuid, u"<fail>"},
      {"int->blob", integer(1), kBlob, u"(Binary data, 4 bytes)"},
      {"real->text", real(2.9f), kStr, u"2.900000"},
      {"real->int", real(2.9f), kInt, u"2"},
      {"real->int negative", real(-2.9f), kInt, u"-2"},
      {"real->int overflow", real(3e9f), kInt, u"<fail>"},
      {"real->int nan", real(std::nanf("")), kInt, u"<fail>"},
      {"real->int infinity", real(std::numeric_limits<float>::infinity()), kInt, u"<fail>"},
      {"real->date epoch", real(0.25f), kDate, u"1601-01-01 00:00:00"},
      {"real->date negative", real(-1.0f), kDate, u"<fail>"},
      {"real->date nan", real(std::nanf("")), kDate, u"<fail>"},
      {"real->guid", real(1.0f), kGuid, u"<fail>"},
      {"real->blob", real(1.0f), kBlob, u"(Binary data, 4 bytes)"},
      {"date->text", date(&full), kStr, u"2009-03-07 18:05:00"},
      {"date->text year and month", date(&yearMonth), kStr, u"2009-03"},
      {"date->text empty", date(&zero), kStr, u"<fail>"},
      {"date->int", date(&full), kInt, u"2009"},
      {"date->int no year", date(&zero), kInt, u"<fail>"},
      {"date->real", date(&full), kReal, u"128809227000000000.000000"},
      {"date->real incomplete", date(&yearMonth), kReal, u"<fail>"},
      {"date->guid", date(&full), kGuid, u"<fail>"},
      {"date->blob", date(&full), kBlob, u"(Binary data, 16 bytes)"},
      {"guid->text", guid(&audio), kStr, u"{D21EF878-87BC-4277-92EA-585E16C7AFD9}"},
      {"guid->int", guid(&audio), kInt, u"<fail>"},
      {"guid->real", guid(&audio), kReal, u"<fail>"},
      {"guid->date", guid(&audio), kDate, u"<fail>"},
      {"guid->blob", guid(&audio), kBlob, u"(Binary data, 16 bytes)"},
      {"blob->text", bytes(three, 3), kStr, u"(Binary data, 3 bytes)"},
      {"blob->int", bytes(three, 3), kInt, u"<fail>"},
      {"blob->real", bytes(three, 3), kReal, u"<fail>"},
      {"blob->date", bytes(three, 3), kDate, u"<fail>"},
      {"blob->guid", bytes(guidBytes, 16), kGuid, u"{D21EF878-87BC-4277-92EA-585E16C7AFD9}"},
      {"blob->guid wrong size", bytes(three, 3), kGuid, u"<fail>"},
      {"blob->blob", bytes(three, 3), kBlob, u"(Binary data, 3 bytes)"},
  };
  for (const Case& c : cases) {
    TagValue v;
    const HRESULT hr = c.build(v, c.target);
    const bool ok = std::u16string_view(c.expected) != u"<fail>";
    EXPECT_EQ(Succeeded(hr), ok) << c.what;
    if (ok) {
      EXPECT_EQ(v.tag, c.target) << c.what;
      EXPECT_EQ(Text(v), c.expected) << c.what;
    } else {
      // The check is loose because a refused conversion leaves either 0 or the bare source kind,
      // depending on how far it got.
      EXPECT_NE(v.tag, c.target) << c.what;
    }
  }
}

TEST(TagValue, RefusedRepresentationsLeaveNoTag) {
  TagValue v;
  EXPECT_EQ(v.FromText(static_cast<const char16_t*>(nullptr), kStr), E_INVALIDARG);
  EXPECT_EQ(v.tag, 0u);
  // Blank text is an E_FAIL, whereas a null pointer is an E_INVALIDARG.
  EXPECT_EQ(v.FromText(u" \t ", kStr), E_FAIL);
  EXPECT_EQ(v.tag, 0u);
  // The explicit length keeps the NUL inside the view; built from the pointer alone, it would end
  // after "a" and be accepted.
  EXPECT_EQ(v.FromText(std::u16string_view(u"a\0b", 3), kStr), E_FAIL);
  EXPECT_EQ(v.tag, 0u);
  EXPECT_EQ(v.FromSystemTime(nullptr, kDate), E_INVALIDARG);
  EXPECT_EQ(v.FromGuid(nullptr, kGuid), E_INVALIDARG);
  EXPECT_EQ(v.FromBytes(nullptr, 4, kBlob), E_INVALIDARG);
  const std::uint8_t b = 1;
  EXPECT_EQ(v.FromBytes(&b, 0, kBlob), E_INVALIDARG);
  // One tick past the largest accepted file time.
  const FileTime bad = pt::kMaxFileTime + 1;
  EXPECT_EQ(v.FromFileTime(&bad, kDate), E_FAIL);
  EXPECT_EQ(v.tag, 0u);

  // A conversion that fails keeps the kind-only tag.
  EXPECT_EQ(v.FromText(u"letters", kInt), E_FAIL);
  // 0x10000 is the kind of the source text, not of the integer target: the text was stored and
  // just the second step failed.
  EXPECT_EQ(v.tag, 0x10000u);
  EXPECT_EQ(v.FromText(u"  a  ", kStr), S_OK);
  EXPECT_EQ(v.text, u"a");
}

TEST(TagValue, DateTextForms) {
  TagValue v;
  SystemTime d = Date(2009, 3);
  ASSERT_EQ(v.FromSystemTime(&d, kDate), S_OK);
  EXPECT_EQ(Text(v), u"2009-03");
  // A date without parts is accepted under a date tag and reads as empty text. The conversion
  // table refuses the same date for a text tag.
  d = SystemTime{};
  ASSERT_EQ(v.FromSystemTime(&d, kDate), S_OK);
  EXPECT_EQ(Text(v), u"");
  d = Date(2009, 3, 7, 18, 5, 0);
  // March 7, 2009 was a Saturday, day 6; the wrong 4 shows that the weekday doesn't affect the
  // text.
  d.dayOfWeek = 4;
  ASSERT_EQ(v.FromSystemTime(&d, kDate), S_OK);
  EXPECT_EQ(Text(v), u"2009-03-07 18:05:00");
  // A missing year leaves its separator behind, so the text starts with a dash.
  d = Date(0, 3, 7, 1, 2, 3);
  ASSERT_EQ(v.FromSystemTime(&d, kDate), S_OK);
  EXPECT_EQ(Text(v), u"-03-07 01:02:03");
}

// Two-digit years fall in a window that ends five years after the clock's year: in 2009, 14 is
// 2014 but 15 is 1915. An offset after "now" is in seconds, so now-3600 is 11:00:00 and Now+90 is
// 12:01:30, and a sign without digits adds nothing. The dotted forms fill in just the parts they
// name, leaving the others 0.
TEST_F(ClockAt2009, ParseDateText) {
  struct Case {
    const char16_t* text;
    bool ok;
    SystemTime expected;
  } cases[] = {
      {u"2009/03/07 18:05", true, Date(2009, 3, 7, 18, 5, 0)},
      {u"2009-03-07T18:05:00", true, Date(2009, 3, 7, 18, 5, 0)},
      {u"2009-03-07 18:05:00", true, Date(2009, 3, 7, 18, 5, 0)},
      {u"07", true, Date(2007, 0)},
      {u"14", true, Date(2014, 0)},
      {u"15", true, Date(1915, 0)},
      {u"0", true, Date(2000, 0)},
      {u"99/12/31", true, Date(1999, 12, 31)},
      {u"NOW.year", true, Date(2009, 0)},
      {u"now.day", true, Date(0, 0, 15)},
      {u"now.year.month.day", true, Date(2009, 6, 15)},
      {u"now.hour", true, Date(0, 0, 0, 12)},
      {u"now-3600", true, Date(2009, 6, 15, 11, 0, 0)},
      {u"Now+90", true, Date(2009, 6, 15, 12, 1, 30)},
      {u"now-", true, Date(2009, 6, 15, 12, 0, 0)},
      {u"", false, {}},
      {u"abc", false, {}},
      {u"/", false, {}},
      // A year is 0-9999: wider numbers are not cut to 16 bits into another year.
      {u"9999", true, Date(9999, 0)},
      {u"99999", false, {}},
      {u"-2147483649", false, {}},
      {u"-1-02-03", false, {}},
      {u"10000/01/01", false, {}},
  };
  for (const Case& c : cases) {
    SystemTime got{};
    EXPECT_EQ(ParseDateText(c.text, &got), c.ok) << std::u16string(c.text).size();
    if (!c.ok) continue;
    // Date() leaves these two fields 0, so they are cleared here to keep them out of the
    // comparison.
    got.dayOfWeek = 0;
    got.milliseconds = 0;
    EXPECT_EQ(got, c.expected) << TagValue().instance << " case of length " << std::u16string(c.text).size();
  }
  // The plain "now" is the current time; the file-time reader refuses the "now" forms.
  TagValue v;
  // The value stays text under kStr, so the word is interpreted when it is read, by the clock of
  // that moment.
  ASSERT_EQ(v.FromText(u"now", kStr), S_OK);
  SystemTime st;
  EXPECT_EQ(v.ToSystemTime(&st), S_OK);
  EXPECT_EQ(st.hour, 12);
  EXPECT_EQ(st.year, 2009);
  FileTime ft;
  EXPECT_EQ(v.ToFileTime(&ft), E_FAIL);
  // An ordinary date in text does convert to a file time, even without a time of day.
  ASSERT_EQ(v.FromText(u"2009-03-07", kStr), S_OK);
  EXPECT_EQ(v.ToFileTime(&ft), S_OK);
}

// At the 2009 date a float's step is 2^33 ticks, about 14 minutes. A double is exact here: a
// second is 10^7 ticks, a multiple of 128, and the spacing of doubles stays within 128 ticks up to
// 2^60, which the year 5200 is still below.
TEST(TagValue, DatesThroughRealsKeepEverySecond) {
  // Dates far apart, each ending on an odd second: a 32-bit float would lose minutes here.
  for (SystemTime d : {Date(2009, 3, 7, 18, 5, 1), Date(1601, 1, 1, 0, 0, 1), Date(2038, 1, 19, 3, 14, 7),
                       Date(5200, 12, 31, 23, 59, 59)}) {
    TagValue v;
    ASSERT_EQ(v.FromSystemTime(&d, kReal), S_OK);
    ASSERT_EQ(v.ConvertToKind(kDate), S_OK);
    SystemTime back;
    ASSERT_EQ(v.ToSystemTime(&back), S_OK);
    // The expected dates carry no weekday, while one converted from ticks may have it filled in.
    back.dayOfWeek = 0;
    EXPECT_EQ(back, d) << d.year;
    FileTime expected, got;
    ASSERT_TRUE(pt::SystemTimeToFileTime(d, &expected));
    // The second route reads the file time straight from the real, without a date in between, and
    // must hit the exact tick.
    TagValue r;
    ASSERT_EQ(r.FromSystemTime(&d, kReal), S_OK);
    EXPECT_EQ(r.ToFileTime(&got), S_OK);
    EXPECT_EQ(got, expected);
  }
}

TEST(TagValue, ToIntAndToFileTimeOfInts) {
  TagValue v;
  ASSERT_EQ(v.FromInt(2009, kInt), S_OK);
  FileTime ft;
  EXPECT_EQ(v.ToFileTime(&ft), E_FAIL);  // month 0 never converts
  // Starting from 5 shows that a failed read sets the output to 0; the float below is checked the
  // same way.
  std::int32_t i = 5;
  ASSERT_EQ(v.FromText(u"x", kStr), S_OK);
  EXPECT_EQ(v.ToInt(&i), E_FAIL);
  EXPECT_EQ(i, 0);
  float f = 5;
  EXPECT_EQ(v.ToReal(&f), E_FAIL);
  EXPECT_EQ(f, 0.0f);
}

TEST(TagValue, ToBytes) {
  TagValue v;
  ASSERT_EQ(v.FromText(u"abc", kStr), S_OK);
  std::uint32_t size = 0;
  // With a null buffer the call just reports the size needed: "abc" and its terminator are four
  // UTF-16 units, 8 bytes.
  EXPECT_EQ(v.ToBytes(nullptr, &size), S_OK);
  EXPECT_EQ(size, 8u);
  char16_t buffer[4] = {};
  // Too small a buffer is refused whole, with no partial copy reported, and size keeps the
  // caller's 6 rather than the 8 needed.
  size = 6;
  EXPECT_EQ(v.ToBytes(buffer, &size), E_FAIL);
  EXPECT_EQ(size, 6u);
  size = sizeof buffer;
  EXPECT_EQ(v.ToBytes(buffer, &size), S_OK);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(buffer), u"abc");

  SystemTime d = Date(2009, 3, 7);
  ASSERT_EQ(v.FromSystemTime(&d, kDate), S_OK);
  EXPECT_EQ(v.ToBytes(nullptr, &size), S_OK);
  // A date is written as a SystemTime, eight 16-bit fields.
  EXPECT_EQ(size, 16u);
  ASSERT_EQ(v.FromInt(0x01020304, kInt), S_OK);
  std::uint8_t four[4];
  size = 4;
  EXPECT_EQ(v.ToBytes(four, &size), S_OK);
  // The low byte comes first, so 0x01020304 starts with 4 and ends with 1.
  EXPECT_EQ(four[0], 4);
  EXPECT_EQ(four[3], 1);

  TagValue none;
  // A value without a tag reports size 0 with success, but reading it into a buffer fails, so a
  // caller should query the size first.
  EXPECT_EQ(none.ToBytes(nullptr, &size), S_OK);
  EXPECT_EQ(size, 0u);
  size = 4;
  EXPECT_EQ(none.ToBytes(four, &size), E_FAIL);
}

TEST(TagValue, BlobRecordsAreSharedAndCounted) {
  // The store outlives this test, so its count is taken as a baseline rather than assumed to be 0.
  const std::size_t before = MemoryBlobStoreEntryCount();
  const std::uint8_t data[] = {9, 8, 7, 6, 5};
  {
    TagValue a;
    ASSERT_EQ(a.FromBytes(data, sizeof data, kBlob), S_OK);
    TagValue b = a;
    // A copy points to the same blob record. c below is built separately from equal bytes, yet
    // adds no entry to the store, so three values account for one entry.
    EXPECT_EQ(a.blob, b.blob);
    TagValue c;
    ASSERT_EQ(c.FromBytes(data, sizeof data, kBlob), S_OK);
    EXPECT_EQ(TagValue::CompareSameKind(a, c), 0);  // equal bytes share the store entry
    EXPECT_EQ(MemoryBlobStoreEntryCount(), before + 1);

    std::uint8_t back[5] = {};
    std::uint32_t size = 4;
    EXPECT_EQ(a.ToBytes(back, &size), E_FAIL);
    size = 5;
    EXPECT_EQ(a.ToBytes(back, &size), S_OK);
    EXPECT_EQ(std::memcmp(back, data, 5), 0);

    Stream* stream = nullptr;
    ASSERT_EQ(a.ToStream(&stream), S_OK);
    std::uint32_t read = 0;
    std::uint8_t streamed[8] = {};
    // Asking for 8 bytes of a 5-byte blob gives a short read: S_FALSE with the true count.
    EXPECT_EQ(stream->Read(streamed, 8, &read), S_FALSE);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(std::memcmp(streamed, data, 5), 0);
    // The caller owns the stream and has to release it before the variable is reused below.
    stream->Release();
    EXPECT_EQ(a.ToStream(nullptr), E_POINTER);
    TagValue text;
    ASSERT_EQ(text.FromText(u"t", kStr), S_OK);
    EXPECT_EQ(text.ToStream(&stream), E_FAIL);
    // The failed call must overwrite the old pointer, which is no longer valid after the Release
    // above.
    EXPECT_EQ(stream, nullptr);
  }
  // The values have gone out of scope here, so the last reference to the entry must be gone too.
  EXPECT_EQ(MemoryBlobStoreEntryCount(), before);
}

// Four threads each copy and move the same value 2000 times, so the reference count changes
// concurrently. A lost increment could drop the entry while shared still uses it, and a lost
// decrement would keep it after the block; the two counts at the end look for these.
TEST(TagValue, BlobReferencesFromManyThreads) {
  const std::size_t before = MemoryBlobStoreEntryCount();
  const std::uint8_t data[] = {1, 2, 3, 4};
  {
    TagValue shared;
    ASSERT_EQ(shared.FromBytes(data, sizeof data, kBlob), S_OK);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&shared] {
        for (int i = 0; i < 2000; ++i) {
          TagValue copy = shared;
          // Both copy and moved are destroyed in this round, but the reference they passed along
          // may be released just once.
          TagValue moved = std::move(copy);
        }
      });
    }
    // The threads use shared by reference, so they must finish before it leaves scope and before
    // the entries are counted.
    for (auto& t : threads) t.join();
    EXPECT_EQ(MemoryBlobStoreEntryCount(), before + 1);
  }
  EXPECT_EQ(MemoryBlobStoreEntryCount(), before);
}

TEST(TagValue, NoBlobStoreNoBlob) {
  // SetBlobStore returns the store it replaces, which is kept for the restore at the end because
  // the other blob tests use it.
  BlobStore* previous = SetBlobStore(nullptr);
  const std::uint8_t data[] = {1};
  TagValue v;
  EXPECT_EQ(v.FromBytes(data, 1, kBlob), E_FAIL);
  EXPECT_EQ(v.tag, 0u);
  ASSERT_EQ(v.FromInt(3, kInt), S_OK);
  // Integers need no store, but turning one into a blob does.
  EXPECT_EQ(v.ConvertToKind(kBlob), E_FAIL);
  SetBlobStore(previous);
}

TEST(TagValue, StoredBlobs) {
  const std::uint8_t data[] = {4, 4};
  TagValue made;
  ASSERT_EQ(made.FromBytes(data, 2, kBlob), S_OK);
  TagValue stored;
  // Rebuilds a value from a store entry and a size alone. made stays alive through the test and so
  // keeps the entry in the store.
  EXPECT_EQ(stored.FromStoredBlob(kBlob, made.blob->Entry(), 2), S_OK);
  EXPECT_EQ(TagValue::CompareSameKind(made, stored), 0);
  // A stored blob needs a blob tag, a real entry and a size above 0; the three calls break one
  // condition each.
  EXPECT_EQ(stored.FromStoredBlob(kInt, made.blob->Entry(), 2), E_FAIL);
  EXPECT_EQ(stored.FromStoredBlob(kBlob, kNoBlobEntry, 2), E_FAIL);
  EXPECT_EQ(stored.FromStoredBlob(kBlob, made.blob->Entry(), 0), E_FAIL);
  // stored held a valid blob before the refusals, so a failed call clears the old tag as well.
  EXPECT_EQ(stored.tag, 0u);
}

TEST(TagValue, GuidFromText) {
  TagValue v;
  Guid g;
  // Under a text tag the string is kept as it is, so a malformed GUID is accepted here and fails
  // later, in ToGuid.
  ASSERT_EQ(v.FromText(u"d21ef878-87bc-4277-92ea-585e16c7afd9", kStr), S_OK);
  EXPECT_EQ(v.ToGuid(&g), S_OK);
  EXPECT_EQ(GuidToMediaIndex(TAG_MEDIATYPE, g), 1u);
  ASSERT_EQ(v.FromText(u"{D21EF878-87BC-4277-92EA-585E16C7AFD9}", kStr), S_OK);
  EXPECT_EQ(v.ToGuid(&g), S_OK);
  // Braces are optional but must come in pairs: the list has a GUID one digit short, one with just
  // an opening brace, one with just a closing brace and one with letters that aren't hex.
  for (const char16_t* bad : {u"d21ef878-87bc-4277-92ea-585e16c7afd", u"{d21ef878-87bc-4277-92ea-585e16c7afd9",
                              u"d21ef878-87bc-4277-92ea-585e16c7afd9}", u"zzzzzzzz-87bc-4277-92ea-585e16c7afd9"}) {
    ASSERT_EQ(v.FromText(bad, kStr), S_OK);
    EXPECT_EQ(v.ToGuid(&g), E_FAIL);
  }
}

}  // namespace
}  // namespace orv::metadata_tag_value_test
