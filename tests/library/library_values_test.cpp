// Tag values, the blob store and blob streams of the real library on a scratch database, read and
// written through database-backed items.
#include <atomic>
#include <cstring>
#include <thread>

#include "core/media_item_ref.h"
#include "foundation/base/crc32.h"
#include "library/database_media_item.h"
#include "library_fixture.h"
#include "platform/text/bstr.h"

namespace orv::testing::library_library_values_test {
namespace {

namespace tx = plat::text;

// Writes tag values and blobs through items opened on rows of a scratch database, then checks them
// through those items, through second ones, through the library's own calls and with SQL on the
// tables. A test adds a media row first, since opening an item for a source without one fails. The
// items share one library, by which a write through one reaches what the others have cached. Later
// tests make SQLite refuse writes, put the core's library in the fixture's place, and write from a
// second thread.
constexpr TagId kExtString = TAG_TITLE | kTagExtended;
constexpr TagId kBlobTag = TAG_MCDI;
constexpr TagId kGuidTag = TAG_COLLECTION;

class LibraryValues : public LibraryTest {
 protected:
  void SetUp() override { Open(); }

  // Inserts a media row without tags and reads its mid back by the source. The source stands
  // between single quotes in both statements, so it must hold none, and it must be new to the
  // table.
  int32_t AddRow(const char* source) {
    const std::string sql = std::string(
                                "insert into media (source, valid, filesize, filedatelow, filedatehigh, "
                                "lastdate) values ('") +
                            source + "', 1, 0, 0, 0, datetime('now'));";
    EXPECT_EQ(Exec(sql.c_str()), 1);
    return QueryInt((u"select mid from media where source='" + tx::Utf8ToUtf16(source) + u"';").c_str());
  }
  ComPtr<MediaItemEx> OpenRow(const char16_t* source) {
    MediaItem* item = nullptr;
    EXPECT_EQ(library->OpenDatabaseItem(source, &item, false), S_OK);
    return ComPtr<MediaItemEx>(static_cast<MediaItemEx*>(item));
  }
  // Any failure to get the string gives a marker text, which keeps a missing tag apart from an
  // empty one. The string is copied before it is freed, as the caller of GetString owns it.
  static std::u16string Text(MediaItem* item, TagId tag) {
    Bstr s = nullptr;
    if (Failed(item->GetString(tag, &s))) return u"<none>";
    std::u16string out(tx::BstrView(s));
    tx::SysFreeString(s);
    return out;
  }
  std::u16string QueryText(const char16_t* sql) {
    library->Lock();
    SqliteRowReader row = library->Database()->Query(sql);
    std::u16string out = row.AtEnd() ? u"<none>" : row.GetText(0, u"<null>");
    row.Close();
    library->Unlock();
    return out;
  }
};

// The writer goes out of scope before the reader is opened, so the values must come from the
// database. Seven are written: six plain tags, one of each kind, and instance 2 of an extended
// string.
TEST_F(LibraryValues, EveryKindRoundTripsThroughDatabaseItems) {
  AddRow("/m/a.mp3");
  const Guid guid = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const SystemTime date{2005, 3, 0, 7, 14, 5, 0, 0};
  const uint8_t bytes[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  {
    auto writer = OpenRow(u"/m/a.mp3");
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->SetString(TAG_TITLE, u"Song"), S_OK);
    EXPECT_EQ(writer->SetInt(TAG_TRACK_NUMBER, 7), S_OK);
    EXPECT_EQ(writer->SetReal(TAG_HORIZONTAL_RESOLUTION, 2.5f), S_OK);
    EXPECT_EQ(writer->SetSystemTime(TAG_RELEASE_DATE, &date), S_OK);
    EXPECT_EQ(writer->SetGuid(kGuidTag, &guid), S_OK);
    EXPECT_EQ(writer->SetBlob(kBlobTag, bytes, sizeof bytes), S_OK);
    const char16_t second[] = u"Second";
    // The size counts bytes and includes the terminator: seven 16-bit units make 14.
    EXPECT_EQ(writer->SetValue(kExtString, 2, second, sizeof second), S_OK);
  }
  auto reader = OpenRow(u"/m/a.mp3");
  int32_t count = 0;
  EXPECT_EQ(reader->GetCount(&count), S_OK);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(Text(reader.get(), TAG_TITLE), u"Song");
  int32_t track = 0;
  EXPECT_EQ(reader->GetInt(TAG_TRACK_NUMBER, &track), S_OK);
  EXPECT_EQ(track, 7);
  float real = 0;
  EXPECT_EQ(reader->GetReal(TAG_HORIZONTAL_RESOLUTION, &real), S_OK);
  EXPECT_EQ(real, 2.5f);
  SystemTime readDate;
  EXPECT_EQ(reader->GetSystemTime(TAG_RELEASE_DATE, &readDate), S_OK);
  EXPECT_EQ(readDate.year, 2005);
  EXPECT_EQ(readDate.day, 7);
  EXPECT_EQ(readDate.minute, 5);
  Guid readGuid{};
  EXPECT_EQ(reader->GetGuid(kGuidTag, &readGuid), S_OK);
  EXPECT_EQ(readGuid, guid);
  uint8_t readBytes[sizeof bytes] = {};
  uint32_t size = 0;
  EXPECT_EQ(reader->GetBlob(kBlobTag, nullptr, &size), S_OK);
  EXPECT_EQ(size, sizeof bytes);
  EXPECT_EQ(reader->GetBlob(kBlobTag, readBytes, &size), S_OK);
  EXPECT_EQ(std::memcmp(readBytes, bytes, sizeof bytes), 0);
  int32_t index = -1;
  EXPECT_EQ(reader->FindValue(kExtString, 2, &index), S_OK);
  Bstr ext = nullptr;
  EXPECT_EQ(reader->GetStringAt(index, &ext), S_OK);
  EXPECT_EQ(std::u16string(tx::BstrView(ext)), u"Second");
  tx::SysFreeString(ext);
  EXPECT_EQ(reader->GetCount(&count), S_OK);  // now from the loaded row
  EXPECT_EQ(count, 7);
  // Through the library's own reader too, and the GUID's media column.
  MemoryMediaItem* loaded = CreateMemoryMediaItem();
  EXPECT_EQ(library->LoadItem(u"/m/a.mp3", loaded), S_OK);
  EXPECT_EQ(loaded->Entries().size(), 7u);
  loaded->Release();
  // Storing the GUID tag also set the collection column of the media row to the GUID's index. The
  // query names no row because the table holds just one.
  EXPECT_EQ(QueryInt(u"select collection from media;"), static_cast<int32_t>(GuidToMediaIndex(kGuidTag, guid)));
}

TEST_F(LibraryValues, ConversionsAndRefusals) {
  const int32_t mid = AddRow("/m/b.mp3");
  auto item = OpenRow(u"/m/b.mp3");
  EXPECT_EQ(item->SetInt(TAG_TITLE, 42), S_OK);  // the builder turns the number into text
  EXPECT_EQ(Text(item.get(), TAG_TITLE), u"42");
  // S_OK does not mean a value was stored: text that is no number is dropped quietly, and the
  // count of 1 below is the title alone.
  EXPECT_EQ(item->SetString(TAG_TRACK_NUMBER, u"not a number"), S_OK);
  int32_t count = 0;
  library->CountTagValues(mid, &count);
  EXPECT_EQ(count, 1);  // nothing written for the int tag
  // Plain and extended tags have separate ways in: SetString has no instance and refuses an
  // extended tag, while SetValue refuses a plain one even with instance 0.
  EXPECT_EQ(item->SetString(kExtString, u"x"), E_FAIL);
  EXPECT_EQ(item->SetValue(TAG_TITLE, 0, u"x", 4), E_FAIL);

  // A result item carries a value given at creation, here an artist, and refuses changes, though
  // the same row can be written through the other item.
  DatabaseMediaItem* result = library->CreateResultItem(mid, u"/m/b.mp3", TAG_ARTIST, u"Key");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->SetString(TAG_TITLE, u"changed"), E_FAIL);
  EXPECT_EQ(result->RemoveAll(), E_FAIL);
  EXPECT_EQ(Text(result, TAG_ARTIST), u"Key");  // seeded, not in the row
  int32_t fileTag = 0;
  EXPECT_EQ(result->IsFileTagAt(0, &fileTag), S_OK);
  EXPECT_EQ(fileTag, 1);
  result->Release();
  EXPECT_EQ(Text(item.get(), TAG_TITLE), u"42");
}

// A date row holds two forms: svalue the text, dvalue a full date and time in which missing parts
// get their lowest value, so 2005 becomes 2005-01-01 00:00:00.
TEST_F(LibraryValues, DateRowsKeepTheirTextAndACompletedDate) {
  const int32_t mid = AddRow("/m/c.mp3");
  struct Case {
    const char16_t* text;
    const char16_t* dvalue;
  } cases[] = {{u"2005", u"2005-01-01 00:00:00"}, {u"2005-03-07 14:05:00", u"2005-03-07 14:05:00"}};
  for (const Case& c : cases) {
    TagValue value;
    ASSERT_EQ(value.FromText(c.text, TAG_RELEASE_DATE), S_OK);
    std::u16string svalue;
    value.ToText(&svalue);
    // The second pass has to replace the row of the first, because the queries name no row and
    // QueryText reads the first it gets.
    EXPECT_EQ(library->WriteTagValue(mid, value, false, nullptr), S_OK);
    EXPECT_EQ(QueryText(u"select svalue from date_tags;"), svalue);
    EXPECT_EQ(QueryText(u"select dvalue from date_tags;"), c.dvalue);
  }
}

TEST_F(LibraryValues, RemovingPlainAndExtendedTags) {
  const int32_t mid = AddRow("/m/d.mp3");
  auto item = OpenRow(u"/m/d.mp3");
  // Leaves three str_tags rows and three int_tags rows. Both sizes are 4 bytes: one 16-bit
  // character with its terminator, and one int32_t.
  for (int32_t instance : {0, 1, 2}) {
    item->SetValue(kExtString, instance, u"v", 4);
    item->SetValue(TAG_TRACK_NUMBER | kTagExtended, instance, &instance, 4);
  }
  // Plain tags store instance 0 only; a row written by a reader may hold more.
  item->SetInt(TAG_TRACK_NUMBER, 9);
  // SQL needs the tag as a number, so 132073 must be the value of TAG_TRACK_NUMBER. int_tags now
  // has five rows, three extended and two plain.
  Exec("insert into int_tags values (1, 132073, 5, 1);");
  EXPECT_EQ(item->RemoveValue(kExtString, 1), S_OK);
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags;"), 2);
  EXPECT_EQ(item->RemoveTag(TAG_TRACK_NUMBER), S_OK);  // every instance of the plain tag
  EXPECT_EQ(QueryInt(u"select count(*) from int_tags where tag=132073;"), 0);
  EXPECT_EQ(QueryInt(u"select count(*) from int_tags;"), 3);  // the extended ones stay
  int32_t count = 0;
  EXPECT_EQ(item->RemoveAll(), S_OK);
  EXPECT_EQ(library->CountTagValues(mid, &count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 1);  // the row stays
  EXPECT_EQ(library->CountTagValues(0, &count), E_FAIL);
  EXPECT_EQ(library->CountTagValues(mid, nullptr), E_POINTER);
}

// The row holds 15 bytes where a GUID takes 16. The read must leave the value empty, with tag 0,
// rather than fill a GUID from too few bytes.
TEST_F(LibraryValues, AGuidOfTheWrongSizeReadsAsNoValue) {
  const int32_t mid = AddRow("/m/e.mp3");
  Exec("insert into guid_tags values (1, 412092, 0, x'000102030405060708090a0b0c0d0e');");
  TagValue value;
  library->ReadTagValue(&value, mid, kGuidTag, 0);
  EXPECT_EQ(value.tag, 0u);
}

TEST_F(LibraryValues, ValuesStagedInABatchAreSeenByTheNextRead) {
  AddRow("/m/f.mp3");
  auto writer = OpenRow(u"/m/f.mp3");
  auto reader = OpenRow(u"/m/f.mp3");
  library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
  EXPECT_EQ(writer->SetString(TAG_ALBUM, u"Staged"), S_OK);
  // This check must come before the read below: it sees the table without the staged value,
  // whereas reading the tag through an item ends the batch.
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags;"), 0);
  EXPECT_EQ(Text(reader.get(), TAG_ALBUM), u"Staged");
  EXPECT_FALSE(library->State() & LIBSTATE_BATCH_WRITE);
}

TEST_F(LibraryValues, AWriteThroughOneItemIsSeenByTheOthersAndByTheCore) {
  const int32_t mid = AddRow("/m/g.mp3");
  auto first = OpenRow(u"/m/g.mp3");
  auto second = OpenRow(u"/m/g.mp3");
  first->SetString(TAG_TITLE, u"One");
  EXPECT_EQ(Text(second.get(), TAG_TITLE), u"One");
  int32_t position = 0;
  // Loading the whole row matters: the write that follows must reach a full cache, not just a
  // single value fetched on demand.
  second->IndexOfTag(TAG_TITLE, &position);  // loaded whole now
  first->SetString(TAG_TITLE, u"Two");
  EXPECT_EQ(Text(second.get(), TAG_TITLE), u"Two");

  // A row stored anew under a new mid: the item drops what it holds and reads the new row.
  const int32_t other = AddRow("/m/g2.mp3");
  TagValue v;
  v.FromText(u"Elsewhere", TAG_TITLE);
  library->WriteTagValue(other, v, false, nullptr);
  DatabaseMediaItem* direct = nullptr;
  ASSERT_EQ(second->QueryInterface(kIID_DatabaseMediaItem, reinterpret_cast<void**>(&direct)), S_OK);
  direct->SetMid(other);
  EXPECT_EQ(Text(second.get(), TAG_TITLE), u"Elsewhere");
  direct->Release();
  auto third = OpenRow(u"/m/g2.mp3");  // writes to the new row reach the moved item too
  third->SetString(TAG_TITLE, u"Moved");
  EXPECT_EQ(Text(second.get(), TAG_TITLE), u"Moved");
  EXPECT_NE(mid, other);

  MediaItem* none = nullptr;
  EXPECT_EQ(library->OpenDatabaseItem(u"/m/missing.mp3", &none, false), E_FAIL);
  EXPECT_EQ(none, nullptr);
}

TEST_F(LibraryValues, TheGroupIndexItemHoldsATransactionUntilReleased) {
  MediaItem* group = nullptr;
  // This source needs no media row. Opening it begins a transaction that ends with the item's
  // release, so an item kept alive keeps the transaction open.
  ASSERT_EQ(library->OpenDatabaseItem(kGroupIndexSource, &group, false), S_OK);
  library->Lock();
  EXPECT_EQ(library->Database()->Nesting(), 1);
  library->Unlock();
  int32_t fileTag = 0;
  group->IsFileTagAt(0, &fileTag);
  EXPECT_EQ(fileTag, 1);  // key-tag mode
  group->Release();
  library->Lock();
  EXPECT_EQ(library->Database()->Nesting(), 0);
  library->Unlock();
}

// --- Blobs ---

TEST_F(LibraryValues, EqualBlobsShareOneRowAndEntriesOutliveADeletedRow) {
  const int32_t mid = AddRow("/m/h.mp3");
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  const uint32_t crc = BlobCrc(bytes, sizeof bytes);
  const int32_t id = library->FindOrStoreBlob(bytes, sizeof bytes, crc);
  EXPECT_GT(id, 0);
  // Equal bytes with the same size and CRC find the stored row, so the same id comes back and no
  // second row appears.
  EXPECT_EQ(library->FindOrStoreBlob(bytes, sizeof bytes, crc), id);
  EXPECT_EQ(QueryInt(u"select count(*) from blob_data;"), 1);

  auto item = OpenRow(u"/m/h.mp3");
  item->SetBlob(kBlobTag, bytes, sizeof bytes);
  EXPECT_EQ(QueryInt(u"select count(*) from blob_data;"), 1);
  TagValue value;
  library->ReadTagValue(&value, mid, kBlobTag, 0);
  ASSERT_NE(value.blob, nullptr);
  const BlobEntryHandle entry = value.blob->Entry();
  EXPECT_EQ(library->CompareBlobEntries(entry, entry), 0);
  EXPECT_EQ(library->CompareBlobEntries(entry, kNoBlobEntry), 1);
  EXPECT_EQ(library->CompareBlobEntries(kNoBlobEntry, entry), -1);

  TagValue second = value;  // two references
  // Both values still hold the entry, so its bytes must survive the loss of the row; ToBytes can
  // no longer get them from the table.
  Exec("delete from blob_data;");
  uint8_t copy[sizeof bytes] = {};
  uint32_t size = sizeof copy;
  EXPECT_EQ(value.ToBytes(copy, &size), S_OK);
  EXPECT_EQ(std::memcmp(copy, bytes, sizeof bytes), 0);
  // A deleted row whose entry nobody holds copies nothing.
  const uint8_t other[] = {7, 7};
  const int32_t otherId = library->FindOrStoreBlob(other, 2, BlobCrc(other, 2));
  const size_t entries = library->BlobEntryCount();
  Exec("delete from blob_data;");
  EXPECT_EQ(library->BlobEntryCount(), entries);
  EXPECT_GT(otherId, 0);

  // Assigning an empty value gives up one reference. The first leaves the entry in place for the
  // other holder, the next frees it; the open item holds none.
  value = TagValue();
  EXPECT_EQ(library->BlobEntryCount(), 1u);
  second = TagValue();
  EXPECT_EQ(library->BlobEntryCount(), 0u);
}

TEST_F(LibraryValues, BlobWriteStreamsAreCutToTheirSizeAndRecordTheirCrc) {
  const int32_t mid = AddRow("/m/i.mp3");
  auto item = OpenRow(u"/m/i.mp3");
  Stream* stream = nullptr;
  ASSERT_EQ(item->OpenBlobWriteStream(kBlobTag, 0, &stream, 10), S_OK);
  const uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint32_t written = 0;
  // 12 bytes are offered and 10 taken. This still answers S_OK, so a caller has to look at the
  // written count to notice the cut.
  EXPECT_EQ(stream->Write(data, 12, &written), S_OK);
  EXPECT_EQ(written, 10u);
  uint64_t position = 0;
  EXPECT_EQ(stream->Seek(3, kSeekSet, &position), S_OK);
  // 3 + 20 lies past the 10 bytes, so the position stays at 3 although the call succeeds.
  EXPECT_EQ(stream->Seek(20, kSeekCur, &position), S_OK);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(stream->Seek(0, 7, &position), E_INVALIDARG);
  EXPECT_EQ(stream->SetSize(4), static_cast<HRESULT>(0x80004001));
  // Size and CRC are read from the row after the release, which finishes the stream. The seeks
  // before it must not alter the CRC of the 10 bytes.
  stream->Release();
  uint32_t crc = 0;
  Crc32Update(crc, data, 10);
  EXPECT_EQ(QueryInt(u"select bsize from blob_data;"), 10);
  // QueryInt gives a signed number; the cast turns a CRC with its top bit set back into the
  // unsigned value.
  EXPECT_EQ(static_cast<uint32_t>(QueryInt(u"select bcrc from blob_data;")), crc);

  Stream* reader = nullptr;
  ASSERT_EQ(item->GetBlobStream(kBlobTag, 0, &reader), S_OK);
  uint8_t back[16] = {};
  uint32_t read = 0;
  EXPECT_EQ(reader->Read(back, sizeof back, &read), S_OK);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(std::memcmp(back, data, 10), 0);
  // A read stream writes nothing, and a refused write is no engine error that closes the library.
  reader->Seek(0, kSeekSet, nullptr);
  EXPECT_EQ(reader->Write(data, 1, &written), S_FALSE);
  EXPECT_EQ(written, 0u);
  reader->Release();
  EXPECT_EQ(library->OpenBlobReadStream(mid, TAG_TITLE, 0, &reader), E_INVALIDARG);
  EXPECT_TRUE(IsOpen());
  EXPECT_FALSE(library->State() & LIBSTATE_FAILED);
}

TEST_F(LibraryValues, AStreamedBlobEqualToAStoredOneJoinsItAndTheLibraryStaysOpen) {
  AddRow("/m/j.mp3");
  auto item = OpenRow(u"/m/j.mp3");
  const uint8_t data[6] = {4, 4, 4, 2, 2, 2};
  item->SetBlob(kBlobTag, data, sizeof data);
  Stream* stream = nullptr;
  // Same bytes under another tag and instance, so only the stored data can be shared.
  ASSERT_EQ(item->OpenBlobWriteStream(kBlobTag | kTagExtended, 1, &stream, sizeof data), S_OK);
  stream->Write(data, sizeof data, nullptr);
  stream->Release();  // same size and CRC as the stored blob

  EXPECT_TRUE(IsOpen());
  EXPECT_FALSE(library->State() & LIBSTATE_FAILED);
  EXPECT_EQ(QueryInt(u"select count(*) from blob_data;"), 1);
  EXPECT_EQ(QueryInt(u"select count(distinct blobid) from blob_tags;"), 1);
  uint8_t back[6] = {};
  uint32_t size = sizeof back;
  EXPECT_EQ(item->GetExtendedBlob(kBlobTag | kTagExtended, 1, back, &size), S_OK);
  EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
  // The next new stream is not blocked by a row left behind.
  ASSERT_EQ(item->OpenBlobWriteStream(kBlobTag | kTagExtended, 2, &stream, 3), S_OK);
  stream->Write(data, 3, nullptr);
  stream->Release();
  EXPECT_EQ(QueryInt(u"select count(*) from blob_data;"), 2);
}

// --- Failures ---

TEST_F(LibraryValues, AWriteLostToAFullDiskAnswersAFailure) {
  AddRow("/m/k.mp3");
  auto item = OpenRow(u"/m/k.mp3");
  ASSERT_EQ(item->SetString(TAG_TITLE, u"fits"), S_OK);
  // The file may not grow beyond its present pages, so the small title is stored first and the
  // 20000 characters and bytes after it find no room.
  const int32_t pages = QueryInt(u"PRAGMA page_count;");
  Exec(("PRAGMA max_page_count = " + std::to_string(pages) + ";").c_str());
  const std::u16string big(20000, u'x');
  EXPECT_EQ(item->SetString(TAG_COMMENT, big.c_str()), E_FAIL);
  const std::vector<uint8_t> blob(20000, 7);
  EXPECT_EQ(item->SetBlob(kBlobTag, blob.data(), static_cast<uint32_t>(blob.size())), E_FAIL);
  EXPECT_EQ(Text(item.get(), TAG_COMMENT), u"<none>");
  EXPECT_EQ(Text(item.get(), TAG_TITLE), u"fits");
}

TEST_F(LibraryValues, RemovalsFromAReadOnlyDatabaseAnswerAFailure) {
  AddRow("/m/l.mp3");
  auto item = OpenRow(u"/m/l.mp3");
  item->SetString(TAG_TITLE, u"kept");
  item->SetInt(TAG_TRACK_NUMBER, 3);
  // From here on SQLite refuses changes on this connection, so the two values have to be stored
  // before it.
  Exec("PRAGMA query_only = 1;");
  EXPECT_EQ(item->RemoveTag(TAG_TITLE), E_FAIL);
  EXPECT_EQ(item->RemoveAll(), E_FAIL);
  EXPECT_EQ(item->SetInt(TAG_TRACK_NUMBER, 4), E_FAIL);
}

// The core's view of the library hands out database-backed items of stored rows.
TEST_F(LibraryValues, TheCoresLibraryOpensDatabaseItems) {
  // The fixture's own library makes way before the core opens metadata.db.
  Close();
  auto core = MakeCoreLibrary(nullptr, &owner);
  core->Start(dir.u("metadata.db"));
  core->Reopen();
  // The fixture's helpers work on this pointer, so AddRow now writes to the core's library. The
  // reference added next is given back after the shutdown.
  library = LibraryObjectOf(core.get());
  library->AddRef();
  WaitIdle();
  const int32_t mid = AddRow("/m/p.mp3");
  EXPECT_EQ(library->GetSourceOfMid(mid), u"/m/p.mp3");
  EXPECT_EQ(library->GetSourceOfMid(mid + 100), u"");
  MediaItemRef item = core->OpenDatabaseItem(u"/m/p.mp3");
  ASSERT_TRUE(item);
  void* direct = nullptr;
  EXPECT_EQ(item->QueryInterface(kIID_DatabaseMediaItem, &direct), S_OK);
  static_cast<MediaItemEx*>(direct)->Release();
  EXPECT_FALSE(core->OpenDatabaseItem(u"/m/none.mp3"));
  EXPECT_FALSE(core->OpenDatabaseItem(u""));
  item.reset();
  core->Shutdown(false);
  library->Release();
  library = nullptr;
}

// --- Threads ---

// One thread reads through its item while another writes the row through a second item, which
// invalidates the first one's cache from the writing thread.
TEST_F(LibraryValues, ACacheInvalidatedFromAnotherThreadStaysWhole) {
  AddRow("/m/o.mp3");
  auto reader = OpenRow(u"/m/o.mp3");
  auto writer = OpenRow(u"/m/o.mp3");
  writer->SetString(TAG_TITLE, u"t0");
  std::atomic<bool> done{false};
  std::thread writing([&] {
    for (int i = 1; i <= 200; ++i) writer->SetString(TAG_TITLE, (u"t" + tx::Utf8ToUtf16(std::to_string(i))).c_str());
    done = true;
  });
  int reads = 0;
  // Runs until the writer is done and at least 50 reads were made, so a writer that finishes early
  // still leaves a useful number.
  while (!done.load() || reads < 50) {
    const std::u16string title = Text(reader.get(), TAG_TITLE);
    // Which number is seen depends on timing, so only the leading t is checked; a lost value would
    // give the marker text and fail.
    EXPECT_EQ(title.substr(0, 1), u"t");
    int32_t count = 0, index = -1;
    reader->GetCount(&count);
    // Loads the row whole, giving the writer's next change a full cache to drop.
    reader->IndexOfTag(TAG_TITLE, &index);
    ++reads;
  }
  writing.join();
  EXPECT_EQ(Text(reader.get(), TAG_TITLE), u"t200");
}

}  // namespace
}  // namespace orv::testing::library_library_values_test
