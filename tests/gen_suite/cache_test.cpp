// The query caches: keys in a sound order, ten entries with the smallest key dropped first, a miss after
// any library change; and the album-art queue's order and the worker's stop.
#include <gtest/gtest.h>

#include <cstring>

#include "gen_suite/art_loader.h"
#include "gen_suite/browser_cache.h"
#include "gen_suite/library_status.h"
#include "gen_suite/media_browser.h"
#include "gen_suite_fixture.h"
#include "metadata/media_collection.h"
#include "metadata/media_item.h"

namespace gen_suite::testing::gen_suite_cache_test {
namespace {

// Checks the query caches and their keys, the shared library status and its status line, the sort
// tags of browse queries, and the album-art queue with its worker. The small helper here builds a
// one-tag media item, which serves as the query for storing, looking up and key making. The
// caches, shared status and scroll pause outlive a single test, so the tests that change them put
// them back. References are counted by hand: a lookup that succeeds must be matched by a Release,
// or the later count checks no longer hold.
orv::ComPtr<orv::MemoryMediaItem> Query(orv::TagId tag, const char16_t* value) {
  orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
  item->SetString(tag, value);
  return item;
}

TEST(QueryKeys, OrderIsStrictForEveryWord) {
  // Signed differences would put 0 < 0x40000000 < 0x80000000 < 0 in a circle.
  QueryRecord a, b, c;
  a.words[0] = 0;
  b.words[0] = 0x40000000;
  c.words[0] = 0x80000000;
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b < c);
  EXPECT_TRUE(a < c);
  EXPECT_FALSE(c < a);

  auto live = Query(orv::TAG_ALBUM, u"Live");
  const QueryKey key = MakeQueryKey(live.get());
  // Four UTF-16 units of two bytes each make 8, so the expected word equals the text's length in
  // bytes without a terminator.
  EXPECT_EQ(key[0].words[2], 8u);
  EXPECT_NE(key[0].words[3], 0u);
  // "Livf" has the same tag and length as "Live", so only words that depend on the letters
  // themselves can tell the two keys apart.
  EXPECT_NE(MakeQueryKey(Query(orv::TAG_ALBUM, u"Livf").get()), key);
}

class ValuesCacheTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    // Entries left by an earlier test would upset the exact entry counts and could turn an
    // expected miss into a hit.
    ClearBrowserCaches();
  }
  void TearDown() override {
    ClearBrowserCaches();
    GenSuiteTest::TearDown();
  }
};

TEST_F(ValuesCacheTest, EleventhQueryEvictsTheSmallestKeyAndReleasesIt) {
  // Eleven albums: their hashes and checksums spread over the whole 32-bit range.
  std::vector<orv::ComPtr<orv::MemoryMediaItem>> queries;
  std::vector<orv::ComPtr<orv::MemoryValueList>> lists;
  for (int i = 0; i < 11; ++i) {
    // The titles run from "Album A" to "Album K". Each concatenated string dies at the end of this
    // statement while the items are read later, so the test relies on SetString keeping its own
    // text.
    queries.push_back(Query(orv::TAG_ALBUM, (u"Album " + std::u16string(1, char16_t(u'A' + i))).c_str()));
    lists.emplace_back(orv::CreateValueList());
  }
  for (int i = 0; i < 10; ++i) ASSERT_EQ(StoreValuesCache(queries[i].get(), lists[i].get()), orv::S_OK);
  EXPECT_EQ(CachedValueLists(), kQueryCacheEntries);
  // Neither the order of storing nor the titles tell which key is smallest, so it is worked out
  // with the same comparison. Just the ten stored keys take part: the eleventh is expected to stay
  // even if its own key is smaller than theirs.
  std::size_t smallest = 0;
  for (std::size_t i = 1; i < 10; ++i)
    if (MakeQueryKey(queries[i].get()) < MakeQueryKey(queries[smallest].get())) smallest = i;
  ASSERT_EQ(StoreValuesCache(queries[10].get(), lists[10].get()), orv::S_OK);
  EXPECT_EQ(CachedValueLists(), kQueryCacheEntries);
  orv::ValueList* out = nullptr;
  for (std::size_t i = 0; i < 11; ++i) {
    const bool kept = LookupValuesCache(queries[i].get(), &out) == orv::S_OK;
    EXPECT_EQ(kept, i != smallest) << i;
    // A hit hands out a reference of its own. Keeping it would raise the counts checked below.
    if (kept) out->Release();
  }
  // The evicted list's reference went with it.
  EXPECT_EQ(lists[smallest]->AddRef(), 2u);
  // The count of 2 was the test's own pointer plus the AddRef just made; a reference still held by
  // the cache would have given 3. This gives the extra one back.
  lists[smallest]->Release();
  // Storing the same key again replaces the entry and drops the old reference.
  const std::size_t other = smallest == 0 ? 1 : 0;
  orv::ComPtr<orv::MemoryValueList> again(orv::CreateValueList());
  StoreValuesCache(queries[other].get(), again.get());
  EXPECT_EQ(CachedValueLists(), kQueryCacheEntries);
  EXPECT_EQ(lists[other]->AddRef(), 2u);
  lists[other]->Release();
}

TEST_F(ValuesCacheTest, AnyLibraryChangeMakesTheNextLookupMiss) {
  orv::ComPtr<orv::MemoryValueList> values(orv::CreateValueList());
  auto query = Query(orv::TAG_ALBUM, u"Live");
  orv::ValueList* out = nullptr;
  EXPECT_EQ(LookupValuesCache(nullptr, &out), orv::E_FAIL);
  EXPECT_EQ(StoreValuesCache(query.get(), nullptr), orv::E_FAIL);
  for (std::int32_t event : {orv::EVT_LIBRARY_ITEM_REMOVED, orv::EVT_LIBRARY_SOURCES_INVALIDATED,
                             orv::EVT_LIBRARY_ANALYZED, orv::EVT_LIBRARY_OPENED, orv::EVT_LIBRARY_ITEM_REPLACED}) {
    // Storing again and checking for a hit in each round proves that the miss afterwards comes
    // from this event and not from the one before.
    StoreValuesCache(query.get(), values.get());
    ASSERT_EQ(LookupValuesCache(query.get(), &out), orv::S_OK);
    out->Release();
    BrowserLibraryEventCallback(event, nullptr, u"/music/a.mp3", nullptr);
    EXPECT_EQ(LookupValuesCache(query.get(), &out), orv::E_FAIL) << event;
  }
  // An added event without the stored item changes nothing; with it the caches go stale.
  StoreValuesCache(query.get(), values.get());
  // The zeroed buffer holds a null item pointer, which is the case of an added event without its
  // item.
  std::uint8_t detail[orv::kItemAddedDetailSize] = {};
  BrowserLibraryEventCallback(orv::EVT_LIBRARY_ITEM_ADDED, nullptr, u"/music/a.mp3", detail);
  ASSERT_EQ(LookupValuesCache(query.get(), &out), orv::S_OK);
  out->Release();
  // The list is no media item; its address serves here as a pointer that is not null.
  void* item = values.get();
  std::memcpy(detail + orv::kItemAddedDetailItemOffset, &item, sizeof item);
  BrowserLibraryEventCallback(orv::EVT_LIBRARY_ITEM_ADDED, nullptr, u"/music/a.mp3", detail);
  EXPECT_EQ(LookupValuesCache(query.get(), &out), orv::E_FAIL);
}

TEST_F(GenSuiteTest, SharedStatusAndTheStatusLine) {
  // The copy keeps every word (written from the library's threads as one word, never seen torn).
  orv::LibraryStatus status;
  status.isOpen = 1;
  status.flags = 0x0FF00004;
  StoreSharedLibraryStatus(status);
  const orv::LibraryStatus copy = SharedLibraryStatus();
  EXPECT_EQ(copy.size, 16u);
  EXPECT_EQ(copy.isOpen, 1u);
  EXPECT_EQ(copy.hasFailed, 0u);
  EXPECT_EQ(copy.flags, 0x0FF00004u);
  // Back to the default, so that later tests don't find a library that seems open.
  StoreSharedLibraryStatus(orv::LibraryStatus{});

  // The numbers stand in the order in which StatusLineText takes them.
  struct Case {
    std::uint32_t isOpen, hasFailed, flags;
    std::int32_t total, progress, active;
    std::u16string text;
  };
  // In the last case 12 items in total less 5 active gives the 7 added.
  for (const Case& c : {Case{0, 0, 0, 0, 0, 0, u"The Library will be available shortly."},
                        Case{0, 0, 1u << 20, 0, 0, 0, u"The Library cannot be opened."},
                        Case{1, 1, 0, 0, 0, 0, u"Updates disabled (out of storage)."},
                        Case{1, 0, 4, 0, 0, 0, u"Updates are suspended."}, Case{1, 0, 0, 9, 0, 0, u""},
                        Case{1, 0, 0, 12, 1, 5, u"12 items found. 7 added."}})
    EXPECT_EQ(StatusLineText(c.isOpen, c.hasFailed, c.flags, c.total, c.progress, c.active), c.text);
  // Verbose (browserDebug): the folder being scanned while it counts, then the file whose information is
  // read; the library's own states read as before.
  const VerboseStatus verbose{u"/home/me/Music", u"/home/me/Music/a.mp3"};
  // With progress 1 the total of 12 is shown beside the folder; with progress 0 it is 12 - 5 = 7
  // beside the file. The third case has the same counts as the first, yet the suspended flag wins.
  for (const Case& c : {Case{1, 0, 0, 12, 1, 5, u"12 Found: /home/me/Music"},
                        Case{1, 0, 0, 12, 0, 5, u"7 Updating: /home/me/Music/a.mp3"},
                        Case{1, 0, 4, 12, 1, 5, u"Updates are suspended."}, Case{1, 0, 0, 9, 0, 0, u""}})
    EXPECT_EQ(StatusLineText(c.isOpen, c.hasFailed, c.flags, c.total, c.progress, c.active, &verbose), c.text);
}

TEST(QueryHelpers, BrowseQuerySortsByTheTagsItDoesNotName) {
  auto query = Query(orv::TAG_ALBUM, u"Live");
  // A flag set beforehand must survive: preparing the query adds to the options and does not
  // replace them.
  const std::uint32_t flags = orv::kQueryMarkDerived;
  query->SetValue(orv::TAG_QUERY_PARAMS, orv::kQueryParamFlags, &flags, sizeof flags);
  PrepareBrowseQuery(query.get());
  std::uint32_t options = 0, size = 4;
  ASSERT_EQ(query->GetExtendedBlob(orv::TAG_QUERY_PARAMS, orv::kQueryParamFlags, &options, &size), orv::S_OK);
  EXPECT_EQ(options, orv::kQueryMarkDerived | orv::kQueryLoadKeyTag);
  std::vector<orv::TagId> keys;
  for (std::int32_t i = 0;; ++i) {
    orv::TagId tag = 0;
    // The size is passed by address and may be changed by the call, so it is set anew for each
    // index. The first index that fails ends the list.
    size = 4;
    if (orv::Failed(query->GetExtendedBlob(orv::TAG_QUERY_KEY_TAG, i, &tag, &size))) break;
    keys.push_back(tag);
  }
  // The order counts as well as the content. The album is absent because the query already names
  // it.
  EXPECT_EQ(keys, (std::vector<orv::TagId>{orv::TAG_TITLE, orv::TAG_DISPLAY_TITLE, orv::TAG_FILE_NAME, orv::TAG_MEDIATYPE,
                                           orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_DISC_NUMBER, orv::TAG_TRACK_NUMBER,
                                           orv::TAG_RELEASE_DATE}));
}

TEST(ArtQueue, VisibleRowsFirstAndTheStopBeforeAll) {
  // A made-up handle that is compared but never used as a real window.
  HWND list = reinterpret_cast<HWND>(0x1000);
  std::vector<ArtRequest> requests(4);
  for (std::size_t i = 0; i < 3; ++i) {
    requests[i].window = list;
    requests[i].row = std::array{3, 12, 10}[i];
  }
  requests[3].window = nullptr;  // the stop, queued last
  // With 10 as the first visible row, rows 10 and 12 go ahead of row 3, which lies above the view.
  // The request without a window goes before them all, although it was queued last.
  std::sort(requests.begin(), requests.end(), ArtRequestLess{10});
  EXPECT_EQ(requests[0].window, nullptr);
  EXPECT_EQ((std::array{requests[1].row, requests[2].row, requests[3].row}), (std::array{10, 12, 3}));

  ArtRequest album;
  album.pairs = {{orv::TAG_DERIVED_ALBUM_ARTIST, u"Y"}, {orv::TAG_ALBUM, u"X"}};
  // Each pair adds its tag number in braces, an equals sign and its value, in the order of the
  // pairs.
  EXPECT_EQ(ArtKey(album), u"{65577}=Y{65542}=X");
}

TEST_F(GenSuiteTest, ArtWorkerStopsWhenAskedAndIsJoined) {
  // The worker waits for requests without a time-out; quit wakes it and joins it.
  ASSERT_TRUE(StartArtWorker());
  EXPECT_TRUE(ArtWorkerRunning());
  StartArtLoading(nullptr);
  SetArtScrollPause(true);
  // Queued while scrolling is paused, so the stop that follows has to get through with the pause
  // still set.
  QueueArtRequest(reinterpret_cast<HWND>(0x1000), 4);
  StopArtWorker();
  EXPECT_FALSE(ArtWorkerRunning());
  ASSERT_TRUE(StartArtWorker());  // and it can start again
  StopArtWorker();
  StopArtLoading();
  SetArtScrollPause(false);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_cache_test
