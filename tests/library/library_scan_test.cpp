// What a scan asks of the library: the stale test of a file's row and retiring the rows a finished
// scan did not see.
#include <vector>

#include "core/media_item_ref.h"
#include "library_fixture.h"
#include "platform/time/time.h"
#include "pluginapi/records.h"

namespace orv::testing::library_library_scan_test {
namespace {

constexpr FileTime kSecond = plat::time::kFileTimeTicksPerSecond;
constexpr FileTime kWritten = (0x01D2345600000000ull / kSecond + 3) * kSecond;  // a whole second

class LibraryScan : public LibraryTest {
 protected:
  void SetUp() override { Open(); }

  void Store(const char16_t* source, int32_t size = 1000, FileTime written = kWritten) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    item->Reset(source);
    item->SetInt(TAG_SIZE, size);
    item->SetFileTime(TAG_FILE_LAST_WRITE_DATE, &written);
    ASSERT_EQ(library->StoreItem(item.get()), S_OK);
  }
  int32_t Stale(const char16_t* source, uint64_t size, FileTime written, HRESULT* result = nullptr) {
    const LibraryDatabase::SourceFileData file{size, written};
    int32_t stale = -1;
    const HRESULT hr = library->IsSourceStale(source, nullptr, 1, &file, &stale);
    if (result) *result = hr;
    return stale;
  }
};

TEST_F(LibraryScan, AFileIsStaleWhenItsSizeOrSecondChanged) {
  Store(u"/m/a.mp3");
  struct Case {
    uint64_t size;
    FileTime written;
    int32_t stale;
  };
  const Case cases[] = {
      {1000, kWritten, 0},           {1000, kWritten + kSecond / 2, 0},  // half a second later, the same second
      {1000, kWritten + kSecond, 1}, {1000, kWritten - 1, 1},            // the second before
      {1001, kWritten, 1},
  };
  for (const Case& c : cases) {
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Stale(u"/M/A.MP3", c.size, c.written, &hr), c.stale) << c.size << " " << c.written;
    EXPECT_EQ(hr, S_OK);
  }
  // Without file data and without a reader nothing can tell: stale.
  int32_t stale = -1;
  EXPECT_EQ(library->IsSourceStale(u"/m/a.mp3", nullptr, 0, nullptr, &stale), S_OK);
  EXPECT_EQ(stale, 1);
  // No row: E_FAIL, stale.
  HRESULT hr = S_OK;
  EXPECT_EQ(Stale(u"/m/none.mp3", 1000, kWritten, &hr), 1);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(library->IsSourceStale(nullptr, nullptr, 1, nullptr, &stale), E_POINTER);
}

// A file above 2 GB keeps matching its row, whose size was capped when it was stored.
TEST_F(LibraryScan, ALargeFileMatchesItsCappedRow) {
  Store(u"/m/big.mp3", static_cast<int32_t>(3000000000u));
  EXPECT_EQ(Stale(u"/m/big.mp3", 3000000000u, kWritten), 0);
  EXPECT_EQ(Stale(u"/m/big.mp3", 3000000001u, kWritten + kSecond), 1);
}

TEST_F(LibraryScan, EveryRowIsStaleUnderAnOlderConfigurationOrWhenAsked) {
  Store(u"/m/a.mp3");
  library->SetBehaviorFlags(4);
  EXPECT_EQ(Stale(u"/m/a.mp3", 1000, kWritten), 1);
  library->SetBehaviorFlags(0);
  EXPECT_EQ(Stale(u"/m/a.mp3", 1000, kWritten), 0);
  Exec("update media set configuration = 0;");  // as a changed configuration version leaves it
  EXPECT_EQ(Stale(u"/m/a.mp3", 1000, kWritten), 1);
  Store(u"/m/a.mp3");
  EXPECT_EQ(Stale(u"/m/a.mp3", 1000, kWritten), 0);
}

// A reader with a stale check of its own decides when no file data is given.
TEST_F(LibraryScan, TheReaderDecidesWithoutFileData) {
  Store(u"/m/a.mp3");
  static int32_t size = 0;
  ReaderRecord reader;
  reader.versionAndCaps = 3;
  reader.isStale = [](ReaderRecord*, const char16_t*, int32_t mode, const void* data, MediaItem* item,
                      uint32_t* out) -> int32_t {
    if (mode != 2 || data || !item || !ItemGetInt(*item, TAG_SIZE, 0, &size)) return E_FAIL;
    *out = 0;
    return 7;
  };
  int32_t stale = -1;
  EXPECT_EQ(library->IsSourceStale(u"/m/a.mp3", &reader, 2, nullptr, &stale), 7);
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(size, 1000);  // the reader saw the row
  reader.versionAndCaps = 2;
  EXPECT_EQ(library->IsSourceStale(u"/m/a.mp3", &reader, 2, nullptr, &stale), S_OK);
  EXPECT_EQ(stale, 1);
}

TEST_F(LibraryScan, InvalidateWaitsForEveryScanJob) {
  for (const char* source : {"/m/seen.mp3", "/m/gone.mp3", "ovlc.svc.old", "ovlc.svc.kept"}) {
    const std::string sql = std::string("insert into media (source, valid) values ('") + source + "', 1);";
    Exec(sql.c_str());
  }
  Exec("update media set valid = 2 where source in ('/m/seen.mp3', 'ovlc.svc.kept');");
  std::vector<std::u16string> events;
  library->Subscribe(
      EVT_LIBRARY_SOURCES_INVALIDATED, 0,
      [](int32_t, void* c, const char16_t* a, const void*) {
        static_cast<std::vector<std::u16string>*>(c)->push_back(a);
      },
      &events);
  owner.generation = 2;
  library->InvalidateLocalSources(false);  // one of two scan jobs ended
  EXPECT_EQ(QueryInt(u"select count(*) from media where valid = 0;"), 0);
  library->InvalidateLocalSources(false);
  EXPECT_EQ(QueryInt(u"select valid from media where source='/m/gone.mp3';"), 0);
  EXPECT_EQ(QueryInt(u"select valid from media where source='ovlc.svc.old';"), 0);
  EXPECT_EQ(QueryInt(u"select valid from media where source='/m/seen.mp3';"), 2);
  EXPECT_EQ(QueryInt(u"select valid from media where source='ovlc.svc.kept';"), 2);
  EXPECT_EQ(events, std::vector<std::u16string>{u""});
}

// While a scan writes, the invalidation waits for the group worker that ends the scan.
TEST_F(LibraryScan, InvalidateIsDeferredWhileAScanWrites) {
  Exec("insert into media (source, valid) values ('/m/gone.mp3', 1);");
  owner.generation = 1;
  library->SetFlags(LIBSTATE_SCAN_ACTIVE, LIBSTATE_SCAN_ACTIVE);
  library->InvalidateLocalSources(false);
  EXPECT_TRUE(library->State() & LIBSTATE_INVALIDATE_PENDING);
  EXPECT_EQ(QueryInt(u"select valid from media;"), 1);
  const uint32_t later = ClearLater(LIBSTATE_SCAN_ACTIVE);
  library->SetFlags(LIBSTATE_GROUP_WORK, LIBSTATE_GROUP_WORK);
  library->SetFlags(later, later);
  library->SetFlags(0, LIBSTATE_GROUP_WORK);
  WaitIdle();
  EXPECT_FALSE(library->State() & (LIBSTATE_INVALIDATE_PENDING | LIBSTATE_SCAN_ACTIVE));
  EXPECT_EQ(QueryInt(u"select valid from media;"), 0);
}

}  // namespace
}  // namespace orv::testing::library_library_scan_test
