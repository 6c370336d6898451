// View queries over a real library of stored items: the values of a tag and the items that pass a
// query, every operator family, groups, negation, derived values, limits, callbacks named by handle,
// cancellation, and hostile query items that must leave the library open.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/settings_fake_store.h"
#include "core/player_core.h"
#include "library/database_media_item.h"
#include "library/library_factory.h"
#include "library/library_query.h"
#include "library_fixture.h"
#include "metadata/blob_store.h"
#include "platform/text/bstr.h"
#include "pluginapi/host_messages.h"

namespace orv::testing::library_library_query_test {
namespace {

namespace tx = plat::text;
using Strings = std::vector<std::string>;

// A month or day of 0 leaves that part open: Date(2005, 3, 0) stands for a whole month in the
// month cases, and Date(2006, 0, 0) is a song known only by its year.
SystemTime Date(uint16_t year, uint16_t month, uint16_t day, uint16_t hour = 0) {
  SystemTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  return t;
}

// One row to store. The last two members have defaults, so most rows end at the release date and
// count as audio with an artist that is not derived.
struct Song {
  const char16_t* source;
  const char16_t* artist;
  const char16_t* album;  // null: none
  const char16_t* title;
  const char16_t* genre;
  int32_t rating;
  int32_t length;
  int32_t size;
  SystemTime released;
  uint32_t mediaType = kMediaTypeAudio;
  bool artistDerived = false;
};

// Six rows; the seventh has no file size and never takes part.
const Song kSongs[] = {
    {u"/m/01.mp3", u"A1", u"Al1", u"Song One", u"Rock", 3, 200000, 1000, Date(2005, 3, 4, 12)},
    {u"/m/02.mp3", u"A1", u"Al2", u"Song Two", u"Pop", 5, 300000, 2000, Date(2005, 3, 10)},
    {u"/m/03.mp3", u"A2", u"Al3", u"It's Three", u"Rock", 1, 250000, 3000, Date(2007, 5, 1, 10)},
    {u"/m/04.mp3", u"A3", nullptr, u"Four", u"Jazz", 4, 150000, 4000, Date(2006, 0, 0)},
    {u"/m/05.avi", u"V1", u"Clips", u"Video", u"Jazz", 2, 100000, 5000, Date(2008, 1, 1), kMediaTypeVideo},
    {u"/m/06.mp3", u"A4", u"Al4", u"Guessed", u"Pop", 2, 100000, 6000, Date(2009, 1, 1), kMediaTypeAudio, true},
    {u"/m/07.svc", u"A9", u"Al9", u"Service", u"Pop", 2, 100000, 0, Date(2009, 1, 1)},
};

// The instance number selects which parameter of the query is set; the 4 is the size of the value
// in bytes. A failed assertion leaves this helper but not the test that called it.
void SetParam(MediaItem& q, int32_t instance, int32_t value) {
  ASSERT_EQ(q.SetValue(TAG_QUERY_PARAMS, instance, &value, 4), S_OK);
}
void SetInt(MediaItem& q, TagId tag, int32_t instance, int32_t value) {
  ASSERT_EQ(q.SetValue(tag, instance, &value, 4), S_OK);
}
// An operator is filed under the tag it governs, used as the instance number. Each tag in a query
// therefore has one operator, and a second call for the same tag addresses the same slot.
void SetOperator(MediaItem& q, TagId tag, uint32_t code) {
  SetInt(q, TAG_QUERY_OPERATOR, static_cast<int32_t>(tag), static_cast<int32_t>(code));
}
// Any value under any (tag, instance), as a document or a plug-in could hand it over.
void Put(MemoryMediaItem& q, TagId tag, int32_t instance, std::u16string text) {
  // Goes around the typed setters, so text can sit under a tag of any kind. The string carries its
  // own length, which keeps embedded NULs that a plain pointer would cut off.
  TagValue v;
  v.tag = tag;
  v.instance = instance;
  v.text = std::move(text);
  q.PutValue(v);
}

// The sources of the items, in result order.
Strings Sources(MediaCollection* items) {
  // A null collection gives an empty list, so callers can pass on the result of a query that
  // failed.
  Strings out;
  int32_t count = 0;
  if (items) items->GetCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<MediaItem> item;
    items->GetItem(i, item.put());
    Bstr source = nullptr;
    item->GetSource(&source);
    out.push_back(tx::Utf16ToUtf8(tx::BstrView(source)));
    // The string handed out by GetSource belongs to the caller and is freed on each round.
    tx::SysFreeString(source);
  }
  return out;
}

class LibraryQuery : public LibraryTest {
 protected:
  // Every test starts with the seven rows stored in the order of the table, which the limit tests
  // count on when they add up lengths and sizes.
  void SetUp() override {
    Open();
    for (const Song& song : kSongs) Store(song);
  }

  // `more` runs last, just before the item is stored, so it can add values or replace those taken
  // from the song.
  void Store(const Song& song, const std::function<void(MemoryMediaItem&)>& more = nullptr) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    item->Reset(song.source);
    item->SetString(TAG_ARTIST, song.artist);
    // A null album leaves the tag out altogether instead of storing an empty one. The missing-tag
    // case depends on it to find A3.
    if (song.album) item->SetString(TAG_ALBUM, song.album);
    item->SetString(TAG_TITLE, song.title);
    item->SetString(TAG_GENRE, song.genre);
    item->SetInt(TAG_RATING, song.rating);
    item->SetInt(TAG_LENGTH, song.length);
    item->SetInt(TAG_SIZE, song.size);
    item->SetSystemTime(TAG_RELEASE_DATE, &song.released);
    Guid type{};
    MediaIndexToGuid(TAG_MEDIATYPE, song.mediaType, &type);
    item->SetGuid(TAG_MEDIATYPE, &type);
    // The derived mark is a value of its own that names the artist tag. Only /m/06.mp3 has it,
    // which is why A4 is the artist that drops out when derived values are excluded.
    if (song.artistDerived) SetInt(*item.get(), TAG_DERIVED_TAGS, 0, static_cast<int32_t>(TAG_ARTIST));
    if (more) more(*item.get());
    ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  }

  // A query is an ordinary in-memory item whose values are the matches and whose special tags hold
  // parameters and operators.
  static ComPtr<MemoryMediaItem> NewQuery() { return ComPtr<MemoryMediaItem>(CreateMemoryMediaItem()); }

  Strings Values(MediaItem* q, HRESULT expect = S_OK) {
    ComPtr<ValueList> list;
    EXPECT_EQ(library->QueryValues(q, list.put()), expect);
    Strings out;
    // A query that fails gives no list, and there is nothing to walk.
    if (!list) return out;
    ValuePosition* at = nullptr;
    Bstr value = nullptr;
    // The walk ends at the first failing result, which is also how an empty list ends it at once.
    for (HRESULT hr = list->GetFirst(&at, &value); Succeeded(hr); hr = list->GetNext(&at, &value)) {
      out.push_back(tx::Utf16ToUtf8(tx::BstrView(value)));
      tx::SysFreeString(value);
      // Cleared after freeing, so a GetNext that leaves the pointer alone cannot bring back a
      // freed string.
      value = nullptr;
    }
    return out;
  }
  // Values of `tag` for a query that `build` fills.
  Strings ValuesOf(TagId tag, const std::function<void(MemoryMediaItem&)>& build, uint32_t flags = 0) {
    ComPtr<MemoryMediaItem> q = NewQuery();
    // Tag and flags are set before `build` runs, so a case may still replace them.
    SetParam(*q.get(), kQueryParamTag, static_cast<int32_t>(tag));
    // With flags of 0 the parameter stays absent instead of being stored as zero.
    if (flags) SetParam(*q.get(), kQueryParamFlags, static_cast<int32_t>(flags));
    if (build) build(*q.get());
    return Values(q.get());
  }

  // The expected result is checked here. On failure the returned pointer may be null, which
  // Sources accepts.
  ComPtr<MediaCollection> Items(MediaItem* q, HRESULT expect = S_OK) {
    ComPtr<MediaCollection> items;
    EXPECT_EQ(library->QueryItems(q, items.put()), expect);
    return items;
  }
  // Takes its argument by value and sorts the copy, for comparisons where the order of the results
  // is not under test.
  static Strings Sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
  }
};

struct ValuesCase {
  const char* name;
  TagId listed;
  // For a release date the bits select the parts to list: 0x40 the year and 0x80 the month. 0xC0
  // turns 2005-03-04 into "2005-03", and 0x80 alone into "-03".
  uint32_t flags;
  std::function<void(MemoryMediaItem&)> build;
  // In the order the listing must return them, with each value once: the two songs of A1 give a
  // single "A1".
  Strings expected;
};

// Listings over the six songs, each with the values it must give.
std::vector<ValuesCase> ListingCases() {
  auto text = [](TagId tag, const char16_t* value, uint32_t code = 0) {
    // Captures by value because the builder runs after ListingCases has returned and its locals
    // are gone.
    return [=](MemoryMediaItem& q) {
      q.SetString(tag, value);
      // A code of 0 sets no operator and leaves the default match, which for strings ignores case:
      // a1 finds A1.
      if (code) SetOperator(q, tag, code);
    };
  };
  auto integer = [](TagId tag, int32_t value, uint32_t code) {
    return [=](MemoryMediaItem& q) {
      q.SetInt(tag, value);
      SetOperator(q, tag, code);
    };
  };
  auto date = [](SystemTime value, uint32_t code) {
    return [=](MemoryMediaItem& q) {
      q.SetSystemTime(TAG_RELEASE_DATE, &value);
      SetOperator(q, TAG_RELEASE_DATE, code);
    };
  };
  // Adding 0x10000 to an operator turns the match around, and items without the tag then pass:
  // "Four" has no album and is listed for "not Al1". The kQueryNegate flag turns the whole query
  // around instead. For Rock it removes songs 1 and 3 and keeps 2, 4, 5 and 6, so A1 stays in the
  // list through its second song.
  return {
      {"every artist of items with a size", TAG_ARTIST, 0, nullptr, {"A1", "A2", "A3", "A4", "V1"}},
      {"albums of one artist, any case", TAG_ALBUM, 0, text(TAG_ARTIST, u"a1"), {"Al1", "Al2"}},
      {"not equal ignoring case", TAG_ARTIST, 0, text(TAG_ARTIST, u"a1", 2), {"A2", "A3", "A4", "V1"}},
      {"contains", TAG_TITLE, 0, text(TAG_TITLE, u"SONG", 3), {"Song One", "Song Two"}},
      {"does not contain", TAG_ARTIST, 0, text(TAG_TITLE, u"o", 4), {"A2", "A4"}},
      {"equal exactly", TAG_ARTIST, 0, text(TAG_ARTIST, u"a1", 5), {}},
      {"contains with case", TAG_TITLE, 0, text(TAG_TITLE, u"Song", 7), {"Song One", "Song Two"}},
      {"phrase query", TAG_TITLE, 0, text(TAG_TITLE, u"two", 9), {"Song Two"}},
      {"negated equal takes items without the tag",
       TAG_TITLE,
       0,
       text(TAG_ALBUM, u"Al1", 0x10001),
       {"Four", "Guessed", "It's Three", "Song Two", "Video"}},
      {"at least", TAG_ARTIST, 0, integer(TAG_RATING, 4, 22), {"A1", "A3"}},
      {"at most", TAG_ARTIST, 0, integer(TAG_RATING, 1, 23), {"A2"}},
      {"within the month", TAG_TITLE, 0, date(Date(2005, 3, 0), 45), {"Song One", "Song Two"}},
      {"not within the month", TAG_ARTIST, 0, date(Date(2005, 3, 0), 46), {"A2", "A3", "A4", "V1"}},
      {"on or after the day",
       TAG_TITLE,
       0,
       date(Date(2005, 3, 10), 47),
       {"Four", "Guessed", "It's Three", "Song Two", "Video"}},
      // The stored 2005-03-04 12:00 is on the day: the whole day counts.
      {"on or before the day", TAG_TITLE, 0, date(Date(2005, 3, 4), 48), {"Song One"}},
      {"missing tag",
       TAG_ARTIST,
       0,
       [](MemoryMediaItem& q) { SetInt(q, TAG_QUERY_MISSING, 0, static_cast<int32_t>(TAG_ALBUM)); },
       {"A3"}},
      {"has the tag",
       TAG_TITLE,
       0,
       [](MemoryMediaItem& q) {
         // The text plays no part; this operator asks whether the tag is present.
         q.SetString(TAG_ALBUM, u"x");
         SetOperator(q, TAG_ALBUM, kQueryOperatorHas);
       },
       {"Guessed", "It's Three", "Song One", "Song Two", "Video"}},
      {"two matches narrow",
       TAG_TITLE,
       0,
       [](MemoryMediaItem& q) {
         // A1 gives songs 1 and 2, Rock gives 1 and 3, and the overlap is song 1.
         q.SetString(TAG_ARTIST, u"A1");
         q.SetString(TAG_GENRE, u"Rock");
       },
       {"Song One"}},
      {"a first match that passes nothing empties the set",
       TAG_TITLE,
       0,
       [](MemoryMediaItem& q) {
         // Guards against the second match starting again from all items when the first one left
         // none; Rock on its own would list two titles.
         q.SetString(TAG_ARTIST, u"nobody");
         q.SetString(TAG_GENRE, u"Rock");
       },
       {}},
      {"grouped matches unite",
       TAG_ARTIST,
       0,
       [](MemoryMediaItem& q) {
         q.SetString(TAG_ARTIST, u"A2");
         q.SetString(TAG_GENRE, u"Jazz");
         // The group names the tags whose matches are united, and its size is given in bytes. A2
         // gives song 3 and Jazz gives 4 and 5, so all three artists are listed.
         const uint32_t group[] = {TAG_ARTIST, TAG_GENRE};
         ASSERT_EQ(q.SetValue(TAG_QUERY_GROUP, 0, group, sizeof group), S_OK);
       },
       {"A2", "A3", "V1"}},
      {"a group narrowed by a further match",
       TAG_ARTIST,
       0,
       [](MemoryMediaItem& q) {
         q.SetString(TAG_ARTIST, u"A2");
         q.SetString(TAG_GENRE, u"Jazz");
         // Outside the group, so it narrows the union: of songs 3, 4 and 5 only number 4 is rated
         // 4.
         q.SetInt(TAG_RATING, 4);
         const uint32_t group[] = {TAG_ARTIST, TAG_GENRE};
         ASSERT_EQ(q.SetValue(TAG_QUERY_GROUP, 0, group, sizeof group), S_OK);
       },
       {"A3"}},
      {"negated funnel", TAG_ARTIST, kQueryNegate, text(TAG_GENRE, u"Rock"), {"A1", "A3", "A4", "V1"}},
      {"media type other than audio",
       TAG_ARTIST,
       0,
       [](MemoryMediaItem& q) {
         Guid audio{};
         MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeAudio, &audio);
         q.SetGuid(TAG_MEDIATYPE, &audio);
         // The not-equal operator for this kind of tag; five of the six songs are audio and fall
         // away.
         SetOperator(q, TAG_MEDIATYPE, 62);
       },
       {"V1"}},
      {"derived values leave and the empty value is listed",
       TAG_ARTIST,
       kQueryExcludeDerived | kQueryMarkDerived,
       nullptr,
       {"", "A1", "A2", "A3", "V1"}},
      {"an empty value for items lacking the tag",
       TAG_ALBUM,
       kQueryMarkDerived,
       nullptr,
       {"", "Al1", "Al2", "Al3", "Al4", "Clips"}},
      {"ints", TAG_RATING, 0, text(TAG_GENRE, u"Rock"), {"1", "3"}},
      {"dates as stored", TAG_RELEASE_DATE, 0, text(TAG_ARTIST, u"A1"), {"2005-03-04 12:00:00", "2005-03-10 00:00:00"}},
      {"year and month", TAG_RELEASE_DATE, 0xC0, text(TAG_GENRE, u"Rock"), {"2005-03", "2007-05"}},
      {"month alone", TAG_RELEASE_DATE, 0x80, text(TAG_GENRE, u"Rock"), {"-03", "-05"}},
      {"year alone", TAG_RELEASE_DATE, 0x40, text(TAG_GENRE, u"Jazz"), {"2006", "2008"}},
  };
}

TEST_F(LibraryQuery, ValueListingsFollowTheMatches) {
  // Compared unsorted, so the order of the listing is part of what is checked.
  for (const ValuesCase& c : ListingCases()) EXPECT_EQ(ValuesOf(c.listed, c.build, c.flags), c.expected) << c.name;
  EXPECT_TRUE(IsOpen());
}

// Among many items without tags a narrow query walks its few results rather than the tag's index,
// and a match its few sources: the values stay the same.
TEST_F(LibraryQuery, ValueListingsStayTheSameWhenTheResultsAreAFewOfMany) {
  for (int i = 0; i < 100; ++i) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    item->Reset(tx::Utf8ToUtf16("/m/untagged" + std::to_string(i) + ".mp3").c_str());
    // The size makes these items take part in queries; without one they would be left out and the
    // results would not be a few among many.
    item->SetInt(TAG_SIZE, 100);
    ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  }
  // The expected values need no change although the new items pass some negated matches: they
  // carry no artist, title or album to list. Where the empty value is listed, it was already
  // expected.
  for (const ValuesCase& c : ListingCases()) EXPECT_EQ(ValuesOf(c.listed, c.build, c.flags), c.expected) << c.name;
  ComPtr<MemoryMediaItem> q = NewQuery();
  q->SetString(TAG_ARTIST, u"a1");
  q->SetInt(TAG_RATING, 4);
  SetOperator(*q.get(), TAG_RATING, 22);
  // A1 has two songs, rated 3 and 5, and only the second reaches 4.
  EXPECT_EQ(Sources(Items(q.get()).get()), (Strings{"/m/02.mp3"}));
  EXPECT_TRUE(IsOpen());
}

// String matches on a tag with several instances: the instance test and the any-instance forms.
TEST_F(LibraryQuery, InstanceMatchesOnAStringTag) {
  // Stores the first song once more under the same source, now with two marker names, so the
  // expected lists still show its title once.
  Store(kSongs[0], [](MemoryMediaItem& item) {
    Put(item, TAG_MARKER_NAME, 0, u"Intro");
    Put(item, TAG_MARKER_NAME, 1, u"Outro");
  });
  // The instance is the one the query's value is filed under. Code 91 compares only that instance,
  // 93 accepts a hit in any, and 95 accepts any instance with a different value: asked for
  // "intro", it finds the song through "Outro".
  const struct {
    const char* name;
    int32_t instance;
    const char16_t* value;
    uint32_t code;
    Strings expected;
  } cases[] = {
      {"this instance has the value", 1, u"outro", 91, {"Song One"}},
      {"another instance has it", 0, u"outro", 91, {}},
      {"no operator means this instance", 0, u"INTRO", 0, {"Song One"}},
      {"any instance has the value", 0, u"outro", 93, {"Song One"}},
      {"some instance has another value", 0, u"intro", 95, {"Song One"}},
      {"negated instance test", 1, u"outro", 0x10000 | 91, {"Four", "Guessed", "It's Three", "Song Two", "Video"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValuesOf(TAG_TITLE,
                       [&](MemoryMediaItem& q) {
                         Put(q, TAG_MARKER_NAME, c.instance, c.value);
                         // Without an operator the match behaves as the instance test, unlike a
                         // tag for which the question of instances does not arise.
                         if (c.code) SetOperator(q, TAG_MARKER_NAME, c.code);
                       }),
              c.expected)
        << c.name;
  EXPECT_TRUE(IsOpen());
}

TEST_F(LibraryQuery, TwoTagListingWrapsBothValues) {
  ComPtr<MemoryMediaItem> q = NewQuery();
  SetParam(*q.get(), kQueryParamTag, static_cast<int32_t>(TAG_ARTIST));
  SetParam(*q.get(), kQueryParamSecondTag, static_cast<int32_t>(TAG_ALBUM));
  q->SetString(TAG_GENRE, u"Jazz");
  // Text 1 joins the two values when both exist. Texts 3 and 4 enclose the first value when the
  // second is missing, as for A3, which has no album.
  Put(*q.get(), TAG_QUERY_TEXT, 1, u"~~!~");
  Put(*q.get(), TAG_QUERY_TEXT, 3, u"[");
  Put(*q.get(), TAG_QUERY_TEXT, 4, u"]");
  EXPECT_EQ(Sorted(Values(q.get())), (Strings{"V1~~!~Clips", "[A3]"}));
  // Quotes, NULs and a lone surrogate before a quote stay literal text.
  Put(*q.get(), TAG_QUERY_TEXT, 1, std::u16string(u"'; drop table media; --") + u'\0' + u"x");
  // The lone surrogate stands right before a quote. A conversion that took the two as a pair would
  // swallow the quote and change how the text after it is read.
  Put(*q.get(), TAG_QUERY_TEXT, 4, std::u16string(1, static_cast<char16_t>(0xD800)) + u"' || '");
  const Strings hostile = Sorted(Values(q.get()));
  ASSERT_EQ(hostile.size(), 2u);
  // The NUL has dropped out, and the x behind it is still there.
  EXPECT_EQ(hostile[0], "V1'; drop table media; --xClips");
  // The three bytes are U+FFFD in UTF-8, which replaces the lone surrogate; the quotes after it
  // remain.
  EXPECT_EQ(hostile[1], "[A3\xEF\xBF\xBD' || '");
  EXPECT_TRUE(IsOpen());
  // Seven and not six, because this counts the table directly and includes the row without a size.
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 7);
}

TEST_F(LibraryQuery, HostileQueriesLeaveTheLibraryOpen) {
  struct Case {
    const char* name;
    std::function<void(MemoryMediaItem&)> build;
    HRESULT result;
  };
  // Most of these must be answered with S_OK even if nothing matches. E_FAIL is expected for
  // handles that nobody registered and for a count limit of 0. The loop checks the result code and
  // that the library is open, not the values returned.
  std::vector<Case> cases = {
      {"quotes in a value", [](MemoryMediaItem& q) { q.SetString(TAG_ARTIST, u"A1' or '1'='1"); }, S_OK},
      {"NUL in a value", [](MemoryMediaItem& q) { Put(q, TAG_ARTIST, 0, std::u16string(u"A1\0' or 1", 9)); }, S_OK},
      {"unknown plain tag", [](MemoryMediaItem& q) { Put(q, 0x17000, 0, u"x"); }, S_OK},
      {"unknown operator",
       [](MemoryMediaItem& q) {
         q.SetString(TAG_ARTIST, u"A1");
         SetOperator(q, TAG_ARTIST, 77);
       },
       S_OK},
      {"operator of another kind",
       [](MemoryMediaItem& q) {
         q.SetInt(TAG_RATING, 1);
         // Operator 1 belongs to strings, while a rating is an integer. The funnel test below sees
         // E_FAIL for such a mismatch, yet the query as a whole still answers S_OK.
         SetOperator(q, TAG_RATING, 1);
       },
       S_OK},
      {"missing tag of kind 0", [](MemoryMediaItem& q) { SetInt(q, TAG_QUERY_MISSING, 0, 0x7005); }, S_OK},
      {"deep group",
       [](MemoryMediaItem& q) {
         // The group names the group tag itself, so following it without a limit would not end.
         const uint32_t group[] = {TAG_QUERY_GROUP, TAG_QUERY_GROUP};
         q.SetValue(TAG_QUERY_GROUP, 0, group, sizeof group);
       },
       S_OK},
      {"unknown callback handle", [](MemoryMediaItem& q) { SetInt(q, TAG_QUERY_PREFILTER, 0, 0x12345678); }, E_FAIL},
      {"unknown cancel handle", [](MemoryMediaItem& q) { SetInt(q, TAG_QUERY_CANCEL, 1, 0x7FFF0000); }, E_FAIL},
      {"count limit 0", [](MemoryMediaItem& q) { SetParam(q, kQueryParamCount, 0); }, E_FAIL},
      {"hostile texts",
       [](MemoryMediaItem& q) {
         // Fills each text slot with quotes, a NUL and a high surrogate placed before a quote. The
         // second tag set below makes the query a two-tag listing, the kind that uses such texts.
         for (int i = 0; i < 6; ++i) Put(q, TAG_QUERY_TEXT, i, std::u16string(u"'\0\"", 3) + char16_t(0xDBFF) + u"'");
         SetParam(q, kQueryParamSecondTag, static_cast<int32_t>(TAG_TITLE));
       },
       S_OK},
  };
  for (uint32_t kind : {0u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    // The kind sits in the upper 16 bits of a tag: kind 7 gives 0x70123.
    const TagId tag = (kind << 16) | 0x123;
    cases.push_back({"match of an unstored kind", [=](MemoryMediaItem& q) { Put(q, tag, 0, u"x"); }, S_OK});
    cases.push_back({"has-tag of an unstored kind",
                     [=](MemoryMediaItem& q) {
                       Put(q, tag, 0, u"x");
                       SetOperator(q, tag, kQueryOperatorHas);
                     },
                     S_OK});
    // Replaces the artist tag that the loop below sets before calling the builder.
    cases.push_back({"listing a tag of an unstored kind",
                     [=](MemoryMediaItem& q) { SetParam(q, kQueryParamTag, static_cast<int32_t>(tag)); }, S_OK});
  }
  for (const Case& c : cases) {
    ComPtr<MemoryMediaItem> q = NewQuery();
    SetParam(*q.get(), kQueryParamTag, static_cast<int32_t>(TAG_ARTIST));
    c.build(*q.get());
    Values(q.get(), c.result);
    // The same query runs both ways, since listing values and collecting items must each cope with
    // it.
    Items(q.get(), c.result);
    // Fatal, because once the library has closed the remaining cases would fail for that reason
    // alone.
    ASSERT_TRUE(IsOpen()) << c.name;
  }
  // The library still answers.
  EXPECT_EQ(ValuesOf(TAG_ALBUM, [](MemoryMediaItem& q) { q.SetString(TAG_ARTIST, u"A2"); }), Strings{"Al3"});
}

TEST_F(LibraryQuery, ItemsCarryTheirColumnsKeyTagAndMatchedValues) {
  ComPtr<MemoryMediaItem> q = NewQuery();
  q->SetString(TAG_ARTIST, u"a1");
  SetParam(*q.get(), kQueryParamFlags, static_cast<int32_t>(kQueryLoadKeyTag));
  // Names the tag to load along with the items; the flag above switches this on. The album is then
  // found cached without having been asked for.
  SetInt(*q.get(), TAG_QUERY_KEY_TAG, 0, static_cast<int32_t>(TAG_ALBUM));
  ComPtr<MediaCollection> items = Items(q.get());
  ASSERT_EQ(Sorted(Sources(items.get())), (Strings{"/m/01.mp3", "/m/02.mp3"}));
  ComPtr<MediaItem> first;
  ASSERT_EQ(items->GetItem(0, first.put()), S_OK);
  ComPtr<DatabaseItemAccess> access;
  ASSERT_EQ(first->QueryInterface(kIID_DatabaseMediaItem, reinterpret_cast<void**>(access.put())), S_OK);
  EXPECT_EQ(access->IsCached(TAG_ALBUM), S_OK);
  EXPECT_EQ(access->IsCached(TAG_MEDIATYPE), S_OK);
  // Seeded with the query's text, which differs in case from the stored one.
  EXPECT_EQ(access->IsCached(TAG_ARTIST), S_OK);
  Bstr artist = nullptr;
  first->GetString(TAG_ARTIST, &artist);
  // Cached from the query and not read back from the database, where the artist is stored as "A1".
  // Code that shows this value sees the spelling of the query.
  EXPECT_EQ(tx::BstrView(artist), u"a1");
  tx::SysFreeString(artist);
  Guid type{}, audio{};
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeAudio, &audio);
  ASSERT_EQ(first->GetGuid(TAG_MEDIATYPE, &type), S_OK);
  EXPECT_EQ(type, audio);
  // The title was neither matched nor named as key tag, so it was not loaded ahead.
  EXPECT_NE(access->IsCached(TAG_TITLE), S_OK);
}

TEST_F(LibraryQuery, LimitsStopTheListing) {
  struct Case {
    const char* name;
    int32_t instance, value;
    size_t count;
  };
  // Lengths in result order (by mid): 200000, 300000, 250000, 150000, 100000, 100000.
  const Case cases[] = {
      {"count", kQueryParamCount, 2, 2},
      {"duration of ten minutes", kQueryParamDuration, 600000, 2},
      {"duration of exactly the first three", kQueryParamDuration, 750000, 3},
      {"size", kQueryParamSize, 6000, 3},
  };
  for (const Case& c : cases) {
    // A fresh query for each case, so that no limit carries over from the one before.
    ComPtr<MemoryMediaItem> q = NewQuery();
    SetParam(*q.get(), c.instance, c.value);
    // The sum after an item may reach the limit but not pass it. For 600000 the lengths add up to
    // 200000, 500000 and 750000, so two items fit, while 750000 takes all three. The sizes 1000,
    // 2000 and 3000 reach 6000 exactly.
    EXPECT_EQ(Sources(Items(q.get()).get()).size(), c.count) << c.name;
  }
  ComPtr<MemoryMediaItem> all = NewQuery();
  EXPECT_EQ(Sources(Items(all.get()).get()).size(), 6u);
  ComPtr<MemoryMediaItem> random = NewQuery();
  SetParam(*random.get(), kQueryParamCount, 3);
  SetParam(*random.get(), kQueryParamFlags, static_cast<int32_t>(kQueryRandomOrder));
  // The order changes from run to run, so only the number of items can be checked.
  EXPECT_EQ(Sources(Items(random.get()).get()).size(), 3u);
  for (int32_t instance : {kQueryParamCount, kQueryParamDuration, kQueryParamSize}) {
    ComPtr<MemoryMediaItem> zero = NewQuery();
    // A limit of 0 is refused, while leaving the parameter out means no limit.
    SetParam(*zero.get(), instance, 0);
    Items(zero.get(), E_FAIL);
  }
}

// A library of 24.8 days of audio and 2 GB of files: no sum wraps, and an absent limit never stops.
TEST_F(LibraryQuery, SumsPassThirtyTwoBits) {
  for (int i = 0; i < 3; ++i) {
    const std::u16string source = u"/big/" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".wav";
    // Two of these values add up to 4294967264, which a signed 32-bit sum would hold as -32. That
    // is below every limit, so the listing would run on past it.
    Store({source.c_str(), u"Big", u"Long", u"Long", u"Drone", 1, 0x7FFFFFF0, 0x7FFFFFF0, Date(2010, 1, 1)});
  }
  ComPtr<MemoryMediaItem> q = NewQuery();
  q->SetString(TAG_ARTIST, u"Big");
  EXPECT_EQ(Sources(Items(q.get()).get()).size(), 3u);
  SetParam(*q.get(), kQueryParamDuration, 0x7FFFFFFF);
  // One item of 2147483632 fits under 2147483647 and the second does not.
  EXPECT_EQ(Sources(Items(q.get()).get()).size(), 1u);
  ComPtr<MemoryMediaItem> bySize = NewQuery();
  bySize->SetString(TAG_ARTIST, u"Big");
  SetParam(*bySize.get(), kQueryParamSize, 0x7FFFFFFF);
  EXPECT_EQ(Sources(Items(bySize.get()).get()).size(), 1u);
}

TEST_F(LibraryQuery, ValidityModes) {
  // The first song stays in the table but no longer counts as present, which separates the modes
  // that list 6 items from those that list 5.
  ASSERT_EQ(library->MarkSourceMissing(u"/m/01.mp3", false), S_OK);
  struct Case {
    int32_t mode;
    HRESULT result;
    size_t count;
  };
  // The modes that answer E_PENDING are tried under two generations: mode 3 with 0 here, and mode
  // 4 with 5 further down.
  owner.generation = 0;
  // Modes 1 and 6 include the missing song, mode 2 leaves it out, and the unknown mode 99 behaves
  // like 2. A pending query gives no items, hence the count of 0.
  const Case cases[] = {{1, S_OK, 6}, {2, S_OK, 5}, {3, E_PENDING, 0}, {6, S_OK, 6}, {99, S_OK, 5}};
  for (const Case& c : cases) {
    ComPtr<MemoryMediaItem> q = NewQuery();
    SetParam(*q.get(), kQueryParamValidity, c.mode);
    EXPECT_EQ(Sources(Items(q.get(), c.result).get()).size(), c.count) << "mode " << c.mode;
  }
  owner.generation = 5;
  ComPtr<MemoryMediaItem> q = NewQuery();
  SetParam(*q.get(), kQueryParamValidity, 4);
  Items(q.get(), E_PENDING);
}

// Filters and the cancel callback, registered in this process and named by handle.
struct FilterLog {
  // The callbacks are plain functions without an object, so what they log and how they answer has
  // to be static. Tests must reset it before each run.
  static inline std::vector<std::string> seen;
  static inline int32_t answer = 0;
  // Items whose title contains it get a non-zero out word.
  static inline std::string wanted;
  static int32_t Filter(MediaItem* item, int32_t context, uint32_t* outWord) {
    Bstr title = nullptr;
    item->GetString(TAG_TITLE, &title);
    const std::string text = tx::Utf16ToUtf8(tx::BstrView(title));
    tx::SysFreeString(title);
    // Records the title with the context number, so a test can check how many items were visited
    // and that the context arrived.
    seen.push_back(text + "/" + std::to_string(context));
    *outWord = text.find(wanted) != std::string::npos ? 1 : 0;
    return answer;
  }
  static int32_t SlowFilter(MediaItem*, int32_t, uint32_t* outWord) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    *outWord = 1;
    return 0;
  }
  static int32_t StopAtOnce(int32_t code, int32_t, void*, uint32_t, uint32_t* outWord, uint32_t* size) {
    // Sets the out word only for code 1 with a four-byte buffer; a non-zero word asks the query to
    // stop.
    if (code == 1 && *size == 4) *outWord = 1;
    return 0;
  }
};

TEST_F(LibraryQuery, FilterCallbacksByHandle) {
  const int32_t filter = RegisterQueryFilter(&FilterLog::Filter);
  ASSERT_NE(filter, 0);
  // Filters and cancel callbacks are looked up by kind: a handle registered as one is not found as
  // the other.
  EXPECT_EQ(FindQueryCancel(filter), nullptr);
  auto query = [&](TagId list, const char16_t* genre, int32_t answer) {
    // The log is static and would still hold the items of the previous run.
    FilterLog::seen.clear();
    FilterLog::answer = answer;
    FilterLog::wanted = "Two";
    ComPtr<MemoryMediaItem> q = NewQuery();
    q->SetString(TAG_GENRE, genre);
    SetInt(*q.get(), list, 0, filter);
    // The context goes under the tag that follows the filter's own tag.
    SetInt(*q.get(), list + 1, 0, 42);
    return Sorted(Sources(Items(q.get()).get()));
  };
  // A candidate accepted by its filter bypasses the matches; every other candidate is dropped.
  EXPECT_EQ(query(TAG_QUERY_PREFILTER, u"Rock", 0), Strings{"/m/02.mp3"});
  // All candidates are shown to this filter; the row without a size is not among them.
  EXPECT_EQ(FilterLog::seen.size(), 6u);
  EXPECT_EQ(FilterLog::seen.front().substr(FilterLog::seen.front().find('/')), "/42");
  // Answering 1 accepts nothing, and the matches see no candidate.
  EXPECT_EQ(query(TAG_QUERY_PREFILTER, u"Rock", 1), Strings{});
  // A result filter drops what it answers 0 with out 0 for.
  EXPECT_EQ(query(TAG_QUERY_POSTFILTER, u"Pop", 0), Strings{"/m/02.mp3"});
  // A result filter runs after the matches, so it sees only the two Pop songs.
  EXPECT_EQ(FilterLog::seen.size(), 2u);
  // A negative answer cancels: the rest is not visited, nothing is listed, and the query still answers.
  EXPECT_EQ(query(TAG_QUERY_POSTFILTER, u"Pop", -1), Strings{});
  EXPECT_EQ(FilterLog::seen.size(), 1u);
  UnregisterQueryCallback(filter);
  EXPECT_EQ(FindQueryFilter(filter), nullptr);
  ComPtr<MemoryMediaItem> stale = NewQuery();
  SetInt(*stale.get(), TAG_QUERY_POSTFILTER, 0, filter);
  // A handle kept after unregistering makes the query fail instead of running without its filter.
  Items(stale.get(), E_FAIL);
  EXPECT_TRUE(IsOpen());
}

TEST_F(LibraryQuery, CancelCallbackStopsTheQueryAndItsWatchdogIsJoined) {
  const int32_t slow = RegisterQueryFilter(&FilterLog::SlowFilter);
  const int32_t cancel = RegisterQueryCancel(&FilterLog::StopAtOnce);
  ASSERT_EQ(FindQueryFilter(cancel), nullptr);
  ComPtr<MemoryMediaItem> q = NewQuery();
  SetParam(*q.get(), kQueryParamTag, static_cast<int32_t>(TAG_ARTIST));
  SetInt(*q.get(), TAG_QUERY_PREFILTER, 0, slow);
  // Instance 1 holds the handle of the cancel callback.
  SetInt(*q.get(), TAG_QUERY_CANCEL, 1, cancel);
  const auto started = std::chrono::steady_clock::now();
  // 6 candidates at 100 ms each; the watchdog's first poll at 250 ms stops the pass early.
  EXPECT_EQ(Values(q.get()), Strings{});
  // Below the 600 ms a full pass would need, with room above the first poll for the filter call in
  // progress.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(550));
  EXPECT_TRUE(Sources(Items(q.get()).get()).empty());
  UnregisterQueryCallback(slow);
  UnregisterQueryCallback(cancel);
  EXPECT_TRUE(IsOpen());
}

// A statement the progress handler interrupts fails alone; the library stays open.
TEST_F(LibraryQuery, AnInterruptedStatementLeavesTheLibraryOpen) {
  // Held until the handler is removed, so no other user of the connection has a statement
  // interrupted.
  library->Lock();
  sqlite3* handle = library->Database()->Handle();
  // Called after every single instruction of the statement; a non-zero return makes SQLite abort
  // it.
  sqlite3_progress_handler(
      handle, 1, [](void*) { return 1; }, nullptr);
  EXPECT_LT(library->Database()->Run(u"select count(*) from media;"), 0);
  sqlite3_progress_handler(handle, 0, nullptr, nullptr);
  library->Unlock();
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 7);
}

// The funnel itself, over the candidate table filled by hand.
TEST_F(LibraryQuery, FunnelResults) {
  // Held for the whole test because the two working tables belong to the library's own connection.
  library->Lock();
  SqliteDatabase& db = *library->Database();
  auto run = [&](const QueryEntries& query, uint32_t flags) {
    db.Run(u"delete from results;");
    // All seven rows go in, including the one without a size that ordinary queries skip, so the
    // counts below start from 7.
    db.Run(u"insert or replace into GVSC select mid from media;");
    const HRESULT result = BuildFunnelSql(*library, u"GVSC", u"results", 0, query, flags, nullptr);
    return std::make_pair(result, db.QueryInt(u"select count(*) from results;"));
  };
  auto entries = [](const std::function<void(MemoryMediaItem&)>& build) {
    ComPtr<MemoryMediaItem> q(CreateMemoryMediaItem());
    build(*q.get());
    // The lambda returns by value, so the entries are copied and outlive the item they came from.
    return q->Entries();
  };
  // Without any match every candidate is copied and S_FALSE reports that nothing narrowed the set.
  // A query holding only parameters counts as the same.
  EXPECT_EQ(run({}, 0), std::make_pair(S_FALSE, 7));
  EXPECT_EQ(run(entries([](MemoryMediaItem& q) { SetParam(q, kQueryParamFlags, 0); }), 0), std::make_pair(S_FALSE, 7));
  EXPECT_EQ(run(entries([](MemoryMediaItem& q) { q.SetString(TAG_ARTIST, u"A1"); }), 0), std::make_pair(S_OK, 2));
  // An operator that does not fit the kind stops the funnel with nothing copied.
  const auto wrong = run(entries([](MemoryMediaItem& q) {
                           q.SetInt(TAG_RATING, 1);
                           SetOperator(q, TAG_RATING, 45);
                         }),
                         0);
  EXPECT_EQ(wrong, std::make_pair(E_FAIL, 0));

  const QueryEntries none;
  TagValue match;
  match.tag = TAG_QUERY_PARAMS;
  // The result codes drive the funnel: S_FALSE for a value that is not a match, E_FAIL for one
  // that cannot be used, and E_ABORT for a valid match that found nothing.
  EXPECT_EQ(BuildMatchSql(*library, u"GVSC", u"results", 1, match, none, 0), S_FALSE);
  match.tag = TAG_QUERY_MISSING;
  EXPECT_EQ(BuildMatchSql(*library, u"GVSC", u"results", 1, match, none, 0), E_FAIL);
  match.tag = TAG_ARTIST;
  match.text = u"nobody";
  EXPECT_EQ(BuildMatchSql(*library, u"GVSC", u"results", 1, match, none, 0), E_ABORT);
  // With 0 in the fourth place an empty query answers S_FALSE, as above; with 4 it is refused.
  EXPECT_EQ(BuildFunnelSql(*library, u"GVSC", u"results", 4, none, 0, nullptr), E_FAIL);
  // Both tables are emptied again so that the candidates put in by hand do not reach a later
  // query.
  db.Run(u"delete from GVSC;");
  db.Run(u"delete from results;");
  library->Unlock();
  EXPECT_TRUE(IsOpen());
}

TEST_F(LibraryQuery, BlobMatchesFindTheStoredBlob) {
  // Kind 5 in the upper half makes this a blob tag.
  constexpr TagId kCover = 0x50100;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
  item->Reset(u"/m/cover.mp3");
  item->SetInt(TAG_SIZE, 10);
  item->SetString(TAG_ARTIST, u"Cover");
  item->SetBlob(kCover, bytes, sizeof bytes);
  ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  EXPECT_EQ(ValuesOf(TAG_ARTIST, [&](MemoryMediaItem& q) { q.SetBlob(kCover, bytes, sizeof bytes); }),
            Strings{"Cover"});
  EXPECT_EQ(ValuesOf(TAG_ARTIST,
                     [&](MemoryMediaItem& q) {
                       q.SetBlob(kCover, bytes, sizeof bytes);
                       // Operator 52 leaves out the item that holds this blob, and it does not
                       // list items that have no such blob either. Nothing remains, unlike with
                       // the negated string matches.
                       SetOperator(q, kCover, 52);
                     }),
            Strings{});
}

// Plug-ins reach the queries through the player's host messages, answered by the real library.
TEST(LibraryQueryHostMessages, NewQueryValuesItemsAndPlaylists) {
  TestDir dir;
  auto factory = MakeCoreFactoryWithLibrary();
  FakeStore store;
  Settings settings{store};
  CoreEnvironment environment;
  environment.settings = &settings;
  environment.factory = factory.get();
  environment.dataFolder = dir.u();
  environment.programFolder = dir.u();
  // Declared last, so it is destroyed before the settings, factory and folder it was given.
  PlayerCore core(nullptr, nullptr, environment);
  core.Start();
  LibraryDatabase* library = LibraryObjectOf(core.Library());
  ASSERT_NE(library, nullptr);
  auto put = [&](const char16_t* source, const char16_t* artist, uint32_t collection, uint32_t type) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    item->Reset(source);
    item->SetString(TAG_ARTIST, artist);
    // Without a size the items would take no part in queries.
    item->SetInt(TAG_SIZE, 100);
    Guid guid{};
    MediaIndexToGuid(TAG_COLLECTION, collection, &guid);
    item->SetGuid(TAG_COLLECTION, &guid);
    MediaIndexToGuid(TAG_MEDIATYPE, type, &guid);
    item->SetGuid(TAG_MEDIATYPE, &guid);
    ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  };
  put(u"/m/a.mp3", u"Alpha", 0, kMediaTypeAudio);
  put(u"/m/b.mp3", u"Beta", 0, kMediaTypeAudio);
  put(u"/lists/c.m3u", u"Lists", 1, kMediaTypePlaylist);

  MediaItem* query = nullptr;
  // The message hands over a query the caller owns; it serves both requests below and is released
  // after them.
  ASSERT_EQ(core.HandleHostMessage(HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, sizeof query), 0);
  ASSERT_NE(query, nullptr);
  SetParam(*query, kQueryParamTag, static_cast<int32_t>(TAG_ARTIST));
  ValueList* values = nullptr;
  // The query pointer itself is the input, so the size passed is that of a pointer.
  ASSERT_EQ(core.HandleHostMessage(HOSTMSG_LIBRARY_GROUP_QUERY, query, sizeof query, &values, sizeof values), 0);
  ASSERT_NE(values, nullptr);
  int32_t count = 0;
  values->GetCount(&count);
  // Alpha, Beta and Lists: the playlist's artist is listed as well, since the query sets no media
  // type.
  EXPECT_EQ(count, 3);
  values->Release();

  // The tag to list is still set from the first request and does not get in the way of collecting
  // items.
  query->SetString(TAG_ARTIST, u"beta");
  MediaCollection* items = nullptr;
  ASSERT_EQ(core.HandleHostMessage(HOSTMSG_LIBRARY_RUN_QUERY, query, sizeof query, &items, sizeof items), 0);
  ASSERT_NE(items, nullptr);
  // The default string match ignores case, so "beta" finds the item stored as "Beta".
  EXPECT_EQ(Sources(items), Strings{"/m/b.mp3"});
  items->Release();
  query->Release();

  uint32_t flags = 0;
  MediaCollection* lists = nullptr;
  ASSERT_EQ(core.HandleHostMessage(HOSTMSG_QUERY_PLAYLISTS, &flags, 4, &lists, sizeof lists), 0);
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(Sources(lists), Strings{"/lists/c.m3u"});
  // Released before the shutdown, so no collection from the library outlives it.
  lists->Release();
  core.Shutdown();
}

}  // namespace
}  // namespace orv::testing::library_library_query_test
