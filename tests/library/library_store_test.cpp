// Storing items as library rows: new and re-stored sources, the tags a re-store keeps, read failures,
// open items following their row, every value kind coming back, and the create dispositions of
// OpenItem and CommitItem.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/media_item_ref.h"
#include "library/database_media_item.h"
#include "library_fixture.h"
#include "platform/text/bstr.h"

namespace orv::testing::library_library_store_test {
namespace {

namespace tx = plat::text;

constexpr TagId TAG_PLAY_COUNT = 0x80021771;
constexpr TagId TAG_KEEP_TAGS = 0x80027FFD;
constexpr TagId TAG_REPLACE_TAGS = 0x80027FFE;

struct EventLog {
  std::vector<std::pair<int32_t, std::u16string>> events;
  std::u16string addedTitle;  // read through the stored item the ADDED record carries
  static void Record(int32_t event, void* context, const char16_t* argument, const void* detail) {
    auto* log = static_cast<EventLog*>(context);
    log->events.emplace_back(event, argument ? argument : u"");
    if (event == EVT_LIBRARY_ITEM_ADDED && detail) {
      const auto* record = static_cast<const ItemChangeRecord*>(detail);
      MediaItem* item = nullptr;
      std::memcpy(&item, record->zero + sizeof record->zero - sizeof item, sizeof item);
      std::u16string title;
      if (item && ItemGetString(*item, TAG_TITLE, 0, &title)) log->addedTitle = title;
    }
  }
};

class LibraryStore : public LibraryTest {
 protected:
  void SetUp() override { Open(); }

  static ComPtr<MemoryMediaItem> Item(const char16_t* source, const char16_t* title = nullptr) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    item->Reset(source);
    if (title) item->SetString(TAG_TITLE, title);
    return item;
  }
  ComPtr<MemoryMediaItem> Load(const char16_t* source) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    EXPECT_EQ(library->LoadItem(source, item.get()), S_OK);
    return item;
  }
  ComPtr<MediaItem> OpenRow(const char16_t* source) {
    ComPtr<MediaItem> item;
    EXPECT_EQ(library->OpenDatabaseItem(source, item.put(), false), S_OK);
    return item;
  }
  int32_t MidOf(const char16_t* source) {
    return QueryInt((u"select mid from media where source='" + std::u16string(source) + u"';").c_str());
  }
  void Subscribe(EventLog& log) {
    for (int32_t event : {EVT_LIBRARY_ITEM_ADDED, EVT_LIBRARY_ITEM_REMOVED, EVT_LIBRARY_ITEM_REPLACED})
      library->Subscribe(event, 0, &EventLog::Record, &log);
  }
  static std::u16string Text(MediaItem& item, TagId tag) {
    std::u16string out;
    return ItemGetString(item, tag, 0, &out) ? out : u"<none>";
  }
  static int32_t Int(MediaItem& item, TagId tag, int32_t instance = 0) {
    int32_t out = -999;
    return ItemGetInt(item, tag, instance, &out) ? out : -999;
  }
};

TEST_F(LibraryStore, ANewSourceGetsOneRowAndItsDates) {
  EventLog log;
  auto item = Item(u"/m/new.mp3", u"Fresh");
  ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  EXPECT_TRUE(item->Find(TAG_DATE_ADDED, 0));
  EXPECT_TRUE(item->Find(TAG_DATE_STORED, 0));
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 1);
  EXPECT_EQ(QueryInt(u"select valid from media where source='/m/new.mp3';"), 1);  // no scan ran
  EXPECT_EQ(QueryInt(u"select configuration from media where source='/m/new.mp3';"), LibraryDatabase::kConfigValue);
  EXPECT_EQ(Text(*Load(u"/m/new.mp3").get(), TAG_TITLE), u"Fresh");

  // The added event only for subscribers, with the stored item readable during the call.
  Subscribe(log);
  ASSERT_EQ(library->StoreItem(Item(u"/m/second.mp3", u"Second").get()), S_OK);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0], std::make_pair(EVT_LIBRARY_ITEM_ADDED, std::u16string(u"/m/second.mp3")));
  EXPECT_EQ(log.addedTitle, u"Second");
}

TEST_F(LibraryStore, AStoreAgainKeepsTheFirstDateAndMovesOpenItems) {
  ASSERT_EQ(library->StoreItem(Item(u"/m/a.mp3", u"Old").get()), S_OK);
  const int32_t firstMid = MidOf(u"/m/a.mp3");
  const std::u16string added = Text(*Load(u"/m/a.mp3").get(), TAG_DATE_ADDED);
  auto open = OpenRow(u"/m/a.mp3");
  EXPECT_EQ(Text(*open.get(), TAG_TITLE), u"Old");

  EventLog log;
  Subscribe(log);
  auto again = Item(u"/m/a.mp3", u"New");
  SystemTime later{2031, 1, 0, 2, 3, 4, 5, 0};
  again->SetSystemTime(TAG_DATE_ADDED, &later);  // the old row's date wins
  ASSERT_EQ(library->StoreItem(again.get()), S_OK);

  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 1);
  EXPECT_NE(MidOf(u"/m/a.mp3"), firstMid);
  EXPECT_EQ(QueryInt(u"select count(*) from media where source like '%~TEMP~%';"), 0);
  EXPECT_EQ(Text(*Load(u"/m/a.mp3").get(), TAG_DATE_ADDED), added);
  EXPECT_EQ(Text(*open.get(), TAG_TITLE), u"New");  // the open item follows the new row
  const std::vector<std::pair<int32_t, std::u16string>> expected = {{EVT_LIBRARY_ITEM_REPLACED, u"/m/a.mp3"},
                                                                    {EVT_LIBRARY_ITEM_REMOVED, u"/m/a.mp3"},
                                                                    {EVT_LIBRARY_ITEM_ADDED, u"/m/a.mp3"}};
  EXPECT_EQ(log.events, expected);
  // The old row's tag rows went with it.
  EXPECT_EQ(QueryInt((u"select count(*) from str_tags where mid=" + tx::Utf8ToUtf16(std::to_string(firstMid))).c_str()),
            0);
}

// Which values a re-store takes from the old row and which from the new item.
TEST_F(LibraryStore, KeptAndOverridableTags) {
  library->AddUserTag(TAG_PLAY_COUNT);
  library->AddUserTag(TAG_RATING);
  library->AddKeptTag(TAG_RATING);
  auto first = Item(u"/m/k.mp3", u"First");
  ItemSetInt(*first.get(), TAG_PLAY_COUNT, 0, 7);
  ItemSetInt(*first.get(), TAG_PLAY_COUNT, 3, 2);
  first->SetInt(TAG_RATING, 40);
  first->SetString(TAG_ALBUM, u"Kept by list");
  ItemSetInt(*first.get(), TAG_KEEP_TAGS, 0, static_cast<int32_t>(TAG_ALBUM));
  first->SetInt(TAG_TRACK_NUMBER, 5);
  ASSERT_EQ(library->StoreItem(first.get()), S_OK);

  // From the file again: another play count, no rating, another album, no track number.
  auto fromFile = Item(u"/m/k.mp3", u"Second");
  ItemSetInt(*fromFile.get(), TAG_PLAY_COUNT, 0, 1);
  fromFile->SetString(TAG_ALBUM, u"From file");
  ASSERT_EQ(library->StoreItem(fromFile.get()), S_OK);
  auto row = Load(u"/m/k.mp3");
  EXPECT_EQ(Int(*row.get(), TAG_PLAY_COUNT), 7);
  EXPECT_EQ(Int(*row.get(), TAG_PLAY_COUNT, 3), 2);
  EXPECT_EQ(Int(*row.get(), TAG_RATING), 40);  // kept while the new item has none
  EXPECT_EQ(Text(*row.get(), TAG_ALBUM), u"Kept by list");
  EXPECT_EQ(Text(*row.get(), TAG_TITLE), u"Second");
  EXPECT_EQ(Int(*row.get(), TAG_TRACK_NUMBER), -999);  // not kept: the new item's values only

  // A new rating overrides; a replace list lets the new album through.
  auto rated = Item(u"/m/k.mp3", u"Third");
  rated->SetInt(TAG_RATING, 99);
  rated->SetString(TAG_ALBUM, u"Replaced");
  ItemSetInt(*rated.get(), TAG_REPLACE_TAGS, 0, static_cast<int32_t>(TAG_ALBUM));
  ASSERT_EQ(library->StoreItem(rated.get()), S_OK);
  row = Load(u"/m/k.mp3");
  EXPECT_EQ(Int(*row.get(), TAG_RATING), 99);
  EXPECT_EQ(Text(*row.get(), TAG_ALBUM), u"Replaced");
  EXPECT_EQ(Int(*row.get(), TAG_PLAY_COUNT), 7);
}

TEST_F(LibraryStore, AFailedReadNeverReplacesARowThatWasRead) {
  auto failed = Item(u"/m/f.mp3");
  failed->SetInt(TAG_READ_FAILED, 1);
  EXPECT_EQ(library->StoreItem(failed.get()), S_OK);  // a new source stores fine
  EXPECT_EQ(library->StoreItem(Item(u"/m/f.mp3", u"Read").get()), S_OK);
  const int32_t mid = MidOf(u"/m/f.mp3");
  auto again = Item(u"/m/f.mp3", u"Lost");
  again->SetInt(TAG_READ_FAILED, 1);
  EXPECT_EQ(library->StoreItem(again.get()), E_PENDING);
  EXPECT_EQ(MidOf(u"/m/f.mp3"), mid);
  EXPECT_EQ(Text(*Load(u"/m/f.mp3").get(), TAG_TITLE), u"Read");
  EXPECT_TRUE(again->Find(TAG_DATE_STORED, 0));  // the dates were set before the refusal
}

TEST_F(LibraryStore, FileColumnsCapTheSizeAndSplitTheDate) {
  auto item = Item(u"/m/big.mp3");
  item->SetInt(TAG_SIZE, static_cast<int32_t>(3000000000u));
  const FileTime written = 0x01D2345612345678ull / 10000 * 10000;  // what a date keeps
  item->SetFileTime(TAG_FILE_LAST_WRITE_DATE, &written);
  Guid audio{};
  MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeAudio, &audio);
  item->SetGuid(TAG_MEDIATYPE, &audio);
  ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  EXPECT_EQ(QueryInt(u"select filesize = 2147483647 from media;"), 1);
  EXPECT_EQ(QueryInt(u"select filedatelow from media;"), static_cast<int32_t>(plat::time::FileTimeLow(written)));
  EXPECT_EQ(QueryInt(u"select filedatehigh from media;"), static_cast<int32_t>(plat::time::FileTimeHigh(written)));
  EXPECT_EQ(QueryInt(u"select mediatype from media;"), static_cast<int32_t>(kMediaTypeAudio));
}

// Every kind of value, plain and multi-valued, comes back through LoadItem and through a database
// item, also when the store was part of a batched write.
TEST_F(LibraryStore, EveryValueComesBack) {
  for (bool batch : {false, true}) {
    const char16_t* source = batch ? u"/m/batch.mp3" : u"/m/direct.mp3";
    auto item = Item(source, u"Title");
    ItemSetString(*item.get(), TAG_TITLE | kTagExtended, 2, u"Other title");
    item->SetInt(TAG_TRACK_NUMBER, 3);
    item->SetReal(TAG_REPLAYGAIN_TRACK_GAIN, 1.5f);
    const SystemTime date{2004, 5, 0, 6, 7, 8, 9, 0};
    item->SetSystemTime(TAG_FILE_CREATION_DATE, &date);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    item->SetBlob(TAG_MCDI, bytes, sizeof bytes);
    const Guid guid = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    item->SetGuid(TAG_MEDIACLASS_PRIMARY_ID, &guid);
    if (batch) library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
    ASSERT_EQ(library->StoreItem(item.get()), S_OK);
    if (batch) library->SetFlags(0, LIBSTATE_BATCH_WRITE);

    auto row = Load(source);
    for (const TagValue& value : item->Entries()) {
      std::u16string want, got = u"<none>";
      value.ToText(&want);
      if (const TagValue* stored = row->Find(value.tag, value.instance)) stored->ToText(&got);
      EXPECT_EQ(tx::Utf16ToUtf8(got), tx::Utf16ToUtf8(want)) << std::hex << value.tag << " batch " << batch;
    }
    EXPECT_EQ(row->Entries().size(), item->Entries().size());
    auto open = OpenRow(source);
    int32_t count = 0;
    open->GetCount(&count);
    EXPECT_EQ(count, static_cast<int32_t>(item->Entries().size()));
    EXPECT_EQ(Text(*open.get(), TAG_TITLE), u"Title");
    uint8_t read[8] = {};
    uint32_t size = sizeof read;
    EXPECT_EQ(open->GetBlob(TAG_MCDI, read, &size), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(read, read + size), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    std::u16string other;
    EXPECT_TRUE(ItemGetString(*open.get(), TAG_TITLE | kTagExtended, 2, &other));
    EXPECT_EQ(other, u"Other title");
  }
}

// A scan stores inside a batch; the rows must be those that stores one at a time make: the same media
// columns and the same values of every kind, shared texts, re-stores and kept values included.
TEST_F(LibraryStore, ABatchStoresTheRowsSingleStoresMake) {
  auto dump = [&] {
    std::vector<std::string> rows;
    // The dates of storing are the clock's; everything else must match.
    const std::string skip = " where t.tag not in (" + std::to_string(0x47918) + ", " + std::to_string(0x47919) + ")";
    const std::string head = "select m.source || '|' || t.tag || '|' || t.instance || '|' || ";
    for (const std::string& sql :
         {std::string("select source || '|' || valid || '|' || filesize || '|' || filedatelow || '|' || filedatehigh || "
                      "'|' || configuration || '|' || collection || '|' || mediatype || '|' || mediasubtype from media"),
          head + "t.value from int_tags t join media m using (mid)" + skip,
          head + "t.value from real_tags t join media m using (mid)" + skip,
          head + "t.svalue || '|' || t.dvalue from date_tags t join media m using (mid)" + skip,
          head + "hex(t.value) from guid_tags t join media m using (mid)" + skip,
          head + "d.slen || '|' || d.value from str_tags t join media m using (mid) join str_data d using (strid)" + skip,
          head + "d.bsize || '|' || hex(d.value) from blob_tags t join media m using (mid) join blob_data d using "
                 "(blobid)" + skip}) {
      library->Lock();
      for (SqliteRowReader row = library->Database()->Query(tx::Utf8ToUtf16(sql)); !row.AtEnd(); row.Next())
        rows.push_back(tx::Utf16ToUtf8(row.GetText(0, u"<null>")));
      library->Unlock();
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  auto store = [&](bool batch) {
    library->AddUserTag(TAG_PLAY_COUNT);
    if (batch) library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
    const uint8_t bytes[] = {9, 8, 7};
    const Guid guid = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const SystemTime date{2004, 5, 0, 6, 7, 8, 9, 0};
    for (int pass = 0; pass < 2; ++pass) {
      for (const char16_t* source : {u"/m/b.mp3", u"/m/a.mp3", u"/m/c.ogg"}) {
        if (pass == 1 && source[3] == u'c') continue;  // stored once
        auto item = Item(source, pass == 0 ? u"Shared title" : u"Changed title");
        item->SetString(TAG_ARTIST, u"Shared artist");
        ItemSetString(*item.get(), TAG_TITLE | kTagExtended, 1, source);
        item->SetInt(TAG_TRACK_NUMBER, pass + 1);
        item->SetInt(TAG_PLAY_COUNT, pass == 0 ? 5 : 0);  // the stored count stays
        item->SetReal(TAG_REPLAYGAIN_TRACK_GAIN, -2.5f);
        item->SetSystemTime(TAG_FILE_CREATION_DATE, &date);
        item->SetBlob(TAG_MCDI, bytes, sizeof bytes);
        item->SetGuid(TAG_MEDIACLASS_PRIMARY_ID, &guid);
        item->SetInt(TAG_SIZE, 1000 + pass);
        ASSERT_EQ(library->StoreItem(item.get()), S_OK);
      }
    }
    if (batch) library->SetFlags(0, LIBSTATE_BATCH_WRITE);
  };
  store(false);
  const std::vector<std::string> single = dump();
  ASSERT_EQ(single.size(), 3u + 3 * 9);
  Close();
  ASSERT_TRUE(std::filesystem::remove(DbPath()));
  Open();
  store(true);
  EXPECT_EQ(dump(), single);
  EXPECT_EQ(QueryInt(u"select count(*) from str_data where value = 'Shared artist';"), 1);
}

// A stored item's rows of one table go to the engine several to a statement: with more values of a kind
// than one statement takes, every value still reads back as given, in its own instance.
TEST_F(LibraryStore, EveryValueOfAManyValuedItemReadsBackAsGiven) {
  auto item = Item(u"/m/many.mp3", u"Many");
  for (int i = 0; i < 40; ++i)
    ItemSetString(*item.get(), TAG_TITLE | kTagExtended, i + 1, u"Title " + std::u16string(1, char16_t(u'A' + i % 7)));
  for (int i = 0; i < 20; ++i) ItemSetInt(*item.get(), TAG_TRACK_NUMBER | kTagExtended, i + 1, 100 + i);
  item->SetReal(TAG_REPLAYGAIN_TRACK_GAIN, -1.5f);
  const SystemTime date{1999, 12, 0, 31, 23, 59, 58, 0};
  item->SetSystemTime(TAG_FILE_CREATION_DATE, &date);
  const Guid guid = {0x87654321, 0x1, 0x2, {8, 7, 6, 5, 4, 3, 2, 1}};
  item->SetGuid(TAG_MEDIACLASS_PRIMARY_ID, &guid);
  ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  const int32_t mid = QueryInt(u"select mid from media where source = '/m/many.mp3';");
  ASSERT_GT(mid, 0);
  size_t compared = 0;
  for (const TagValue& given : item->Entries()) {
    if (given.tag == TAG_DATE_STORED || given.tag == TAG_DATE_ADDED) continue;
    TagValue stored;
    library->ReadTagValue(&stored, mid, given.tag, given.instance);
    std::u16string givenText, storedText;
    given.ToText(&givenText);
    stored.ToText(&storedText);
    EXPECT_EQ(stored.tag, given.tag) << std::hex << given.tag << " instance " << std::dec << given.instance;
    EXPECT_EQ(tx::Utf16ToUtf8(storedText), tx::Utf16ToUtf8(givenText)) << std::hex << given.tag << " instance "
                                                                          << std::dec << given.instance;
    ++compared;
  }
  EXPECT_GE(compared, 64u);
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags;"), 41);
  EXPECT_EQ(QueryInt(u"select count(*) from str_data where value like 'Title %';"), 7);
}

TEST_F(LibraryStore, RefusesWithoutSourceOrLibrary) {
  EXPECT_EQ(library->StoreItem(nullptr), E_FAIL);
  EXPECT_EQ(library->StoreItem(Item(u"").get()), E_FAIL);
  library->SetFlags(LIBSTATE_FAILED, LIBSTATE_FAILED);
  EXPECT_EQ(library->StoreItem(Item(u"/m/x.mp3").get()), E_OUTOFMEMORY);
  library->SetFlags(0, LIBSTATE_FAILED);
  Close();
  library = LibraryDatabase::Create(nullptr, &owner);  // never opened
  EXPECT_EQ(library->StoreItem(Item(u"/m/x.mp3").get()), E_FAIL);
}

// Rows stored while a scan runs carry the scan's mark.
TEST_F(LibraryStore, RowsOfAScanCarryItsMark) {
  owner.generation = 1;
  owner.mode = 5;
  ASSERT_EQ(library->StoreItem(Item(u"/m/s.mp3").get()), S_OK);
  EXPECT_EQ(QueryInt(u"select valid from media;"), 5);
}

// During a batch every tenth new row sizes the cache again (the owner hears the memory level); a
// store outside a batch leaves the cache alone.
TEST_F(LibraryStore, EveryTenthRowOfABatchRetunesTheCache) {
  auto tuned = [&] {
    const std::vector<std::string> calls = owner.Take();
    return std::count(calls.begin(), calls.end(), "priority:0");
  };
  library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
  tuned();
  for (int i = 1; i <= 9; ++i)
    ASSERT_EQ(library->StoreItem(Item((u"/m/" + std::u16string(1, char16_t(u'a' + i)) + u".mp3").c_str()).get()), S_OK);
  EXPECT_EQ(tuned(), 0);
  ASSERT_EQ(library->StoreItem(Item(u"/m/tenth.mp3").get()), S_OK);
  EXPECT_EQ(QueryInt(u"select max(mid) from media;"), 10);
  EXPECT_EQ(tuned(), 1);
  library->SetFlags(0, LIBSTATE_BATCH_WRITE);
  tuned();  // the move of the staged rows sizes it once more
  for (int i = 11; i <= 20; ++i)
    ASSERT_EQ(library->StoreItem(Item((u"/n/" + std::u16string(1, char16_t(u'a' + i)) + u".mp3").c_str()).get()), S_OK);
  EXPECT_EQ(QueryInt(u"select max(mid) from media;"), 20);
  EXPECT_EQ(tuned(), 0);
}

// A batch as long as a scan of many files: its staged rows move on the way, so what it holds stays small,
// and no value is lost or doubled, also for a source stored again after a move.
TEST_F(LibraryStore, ALongBatchMovesItsRowsOnTheWayAndKeepsEveryValue) {
  constexpr int kItems = 1100;
  auto source = [](int i) { return u"/m/" + tx::Utf8ToUtf16(std::to_string(i)) + u".mp3"; };
  auto title = [](int i, bool again) { return tx::Utf8ToUtf16((again ? "Again " : "Title ") + std::to_string(i)); };
  library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
  for (int i = 0; i < kItems; ++i) {
    auto item = Item(source(i).c_str(), title(i, false).c_str());
    item->SetInt(TAG_TRACK_NUMBER, i);
    item->SetString(TAG_ARTIST, (u"Artist " + tx::Utf8ToUtf16(std::to_string(i % 7))).c_str());
    ASSERT_EQ(library->StoreItem(item.get()), S_OK) << i;
    if (i == 700) {  // the first items' rows have moved by now
      auto again = Item(source(3).c_str(), title(3, true).c_str());
      again->SetInt(TAG_TRACK_NUMBER, 3);
      ASSERT_EQ(library->StoreItem(again.get()), S_OK);
    }
  }
  // A batch that kept everything would hold two staged strings for each item.
  EXPECT_LT(QueryInt(u"select count(*) from temp_str_tags;"), kItems);
  library->SetFlags(0, LIBSTATE_BATCH_WRITE);

  EXPECT_EQ(QueryInt(u"select count(*) from media;"), kItems);
  EXPECT_EQ(QueryInt(u"select count(*) from temp_str_tags;"), 0);
  for (int i = 0; i < kItems; ++i) {
    auto row = Load(source(i).c_str());
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(*row.get(), TAG_TITLE), title(i, i == 3));
    EXPECT_EQ(Int(*row.get(), TAG_TRACK_NUMBER), i);
    EXPECT_EQ(Text(*row.get(), TAG_ARTIST), i == 3 ? u"<none>" : u"Artist " + tx::Utf8ToUtf16(std::to_string(i % 7)));
    if (HasFailure()) break;
  }
}

TEST_F(LibraryStore, OpenItemDispositions) {
  ASSERT_EQ(library->StoreItem(Item(u"/m/have.mp3", u"Have").get()), S_OK);
  struct Case {
    const char16_t* source;
    int32_t backing, disposition;
    HRESULT result;
    const char16_t* title;  // what the item reads; null: no item
  };
  const Case cases[] = {
      {u"/m/have.mp3", 0, 1, E_FAIL, nullptr},   {u"/m/have.mp3", 1, 1, E_FAIL, nullptr},
      {u"/m/have.mp3", 1, 3, S_OK, u"Have"},     {u"/m/have.mp3", 0, 4, S_OK, u"Have"},
      {u"/m/none.mp3", 0, 3, E_FAIL, nullptr},   {u"/m/none.mp3", 0, 1, S_OK, u"<none>"},
      {u"/m/made.mp3", 1, 1, S_OK, u"<none>"},   {u"/m/made4.mp3", 1, 4, S_OK, u"<none>"},
      {u"ovlc.svc.name", 1, 4, E_FAIL, nullptr}, {u"/m/have.mp3", 1, 6, E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    ComPtr<MediaItem> item;
    EXPECT_EQ(library->OpenItem(c.source, c.backing, c.disposition, item.put()), c.result)
        << tx::Utf16ToUtf8(c.source) << " " << c.backing << "/" << c.disposition;
    EXPECT_EQ(item.get() != nullptr, c.title != nullptr);
    if (item) {
      EXPECT_EQ(Text(*item.get(), TAG_TITLE), c.title);
    }
  }
  // Backing 1 made rows; backing 0 did not.
  EXPECT_EQ(library->HasSource(u"/m/made.mp3"), S_OK);
  EXPECT_EQ(library->HasSource(u"/m/made4.mp3"), S_OK);
  EXPECT_EQ(library->HasSource(u"/m/none.mp3"), E_FAIL);

  // Create always replaces the row; open and clear empties it.
  ComPtr<MediaItem> item;
  ASSERT_EQ(library->OpenItem(u"/m/have.mp3", 1, 2, item.put()), S_OK);
  EXPECT_EQ(Text(*item.get(), TAG_TITLE), u"<none>");
  item->SetString(TAG_TITLE, u"Written");
  EXPECT_EQ(Text(*Load(u"/m/have.mp3").get(), TAG_TITLE), u"Written");
  ASSERT_EQ(library->OpenItem(u"/m/have.mp3", 0, 5, item.put()), S_OK);
  int32_t count = -1;
  item->GetCount(&count);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(library->OpenItem(u"/m/have.mp3", 1, 5, item.put()), S_OK);
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags;"), 0);
  EXPECT_EQ(library->HasSource(u"/m/have.mp3"), S_OK);
}

TEST_F(LibraryStore, CommitItem) {
  // Another kind of item is copied and stored.
  auto item = Item(u"/m/c.mp3", u"Committed");
  ComPtr<MediaItemEx> readOnly(CreateReadOnlyMediaItem(item.get()));
  EXPECT_EQ(library->CommitItem(readOnly.get()), S_OK);
  EXPECT_EQ(Text(*Load(u"/m/c.mp3").get(), TAG_TITLE), u"Committed");
  // A database item ends the batched write its values went into.
  library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
  auto open = OpenRow(u"/m/c.mp3");
  open->SetString(TAG_ALBUM, u"Staged");
  EXPECT_EQ(library->CommitItem(open.get()), S_OK);
  EXPECT_FALSE(library->State() & LIBSTATE_BATCH_WRITE);
  EXPECT_EQ(Text(*Load(u"/m/c.mp3").get(), TAG_ALBUM), u"Staged");
  EXPECT_EQ(library->CommitItem(nullptr), E_FAIL);
}

// A service item asked twice with creation: the first call makes the row (flag 1, one ADDED event),
// the second opens it (flag 0) and marks it present only because the scan mark moved; a third call
// changes nothing and raises nothing. Values written through the item stay with the row.
TEST_F(LibraryStore, ServiceItemIsCreatedOnceAndThenOpened) {
  EventLog log;
  Subscribe(log);
  library->Subscribe(EVT_LIBRARY_SOURCES_VALIDATED, 0, &EventLog::Record, &log);
  const std::u16string source = u"ovlc.svc.ov.thumbs.k1";
  int32_t created = 1;
  {
    ComPtr<MediaItem> item;
    ASSERT_EQ(library->OpenServiceItem(u"ov.thumbs.k1", item.put(), &created), S_OK);
    ASSERT_TRUE(item);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(item->SetString(TAG_TITLE, u"Thumbs"), S_OK);
  }
  EXPECT_EQ(log.events, (std::vector<std::pair<int32_t, std::u16string>>{{EVT_LIBRARY_ITEM_ADDED, source}}));
  EXPECT_EQ(QueryInt(u"select count(*) from media where source='ovlc.svc.ov.thumbs.k1' and valid=1 and filesize=0 "
                     u"and filedatelow=0 and filedatehigh=0 and configuration=1 and collection=4 and mediatype=0 "
                     u"and mediasubtype=0;"),
            1);
  log.events.clear();

  created = 1;
  ComPtr<MediaItem> again;
  ASSERT_EQ(library->OpenServiceItem(u"ov.thumbs.k1", again.put(), &created), S_OK);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(Text(*again.get(), TAG_TITLE), u"Thumbs");
  EXPECT_EQ(log.events, (std::vector<std::pair<int32_t, std::u16string>>{{EVT_LIBRARY_SOURCES_VALIDATED, source}}));
  EXPECT_EQ(QueryInt(u"select valid from media where source='ovlc.svc.ov.thumbs.k1';"), 2);
  log.events.clear();

  created = 1;
  ComPtr<MediaItem> third;
  ASSERT_EQ(library->OpenServiceItem(u"ov.thumbs.k1", third.put(), &created), S_OK);
  EXPECT_EQ(created, 0);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 1);
}

TEST_F(LibraryStore, ServiceItemRefusesMissingRowsAndMissingArguments) {
  ComPtr<MediaItem> item;
  int32_t created = 0;
  EXPECT_EQ(library->OpenServiceItem(u"ov.artid.none", item.put(), &created), E_FAIL);
  EXPECT_FALSE(item);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 0);

  created = 1;
  EXPECT_EQ(library->OpenServiceItem(u"ov.x", nullptr, &created), E_FAIL);
  EXPECT_EQ(library->OpenServiceItem(u"ov.x", item.put(), nullptr), E_FAIL);
  EXPECT_EQ(library->OpenServiceItem(nullptr, item.put(), &created), E_FAIL);
  EXPECT_EQ(library->OpenServiceItem(u"", item.put(), &created), E_FAIL);
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 0);

  // The group index lives without a row and is opened, never created.
  created = 1;
  ASSERT_EQ(library->OpenServiceItem(u"ovlc.si://group", item.put(), &created), S_OK);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 0);
}

}  // namespace
}  // namespace orv::testing::library_library_store_test
