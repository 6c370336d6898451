// The library's upkeep on real files: memory tuning, the disk-space probe and a full disk, the error
// classification and log, the maintenance thread's trimming, and compaction at shutdown.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "../foundation/settings_fake_store.h"
#include "core/core_messages.h"
#include "core/player_core.h"
#include "core_environment.h"
#include "library/engine_vfs.h"
#include "library/library_factory.h"
#include "library/library_maintenance.h"
#include "library_fixture.h"
#include "platform/files/files.h"
#include "platform/memory/memory.h"
#include "platform/time/time.h"
#include "test_paths.h"

namespace orv::testing::library_library_maintenance_test {
namespace {

constexpr uint32_t kMin = 0x100000, kMax = 0x500000, kHeadroom = 0x300000;
constexpr uint64_t kPlenty = uint64_t{1} << 34;

// The memory and disk the library sees, for one test.
class FakeMachine {
 public:
  FakeMachine() { SetMemory(kPlenty); }
  ~FakeMachine() {
    plat::memory::SetMemoryStatusForTest(nullptr);
    plat::files::SetDiskFreeSpaceForTest(nullptr);
    SetWritesFailForTest(false);
  }
  void SetMemory(uint64_t free) {
    plat::memory::MemoryStatus status;
    status.totalPhys = status.totalVirtual = kPlenty;
    status.availPhys = status.availVirtual = free;
    plat::memory::SetMemoryStatusForTest(&status);
  }
  void SetDiskFree(uint64_t bytes) { plat::files::SetDiskFreeSpaceForTest(&bytes); }
  void SetWritesFail(bool fail) { SetWritesFailForTest(fail); }
};

std::u16string LogText(const std::string& path) {
  const std::string bytes = ReadText(path);
  if (bytes.size() < 2) return {};
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
  return text;
}

bool IsFailed(LibraryDatabase& library) { return (library.State() & LIBSTATE_FAILED) != 0; }

TEST(LibraryMemoryRules, LimitLevelAndCacheFollowTheFreeMemory) {
  const HeapBounds bounds{kMin, kMax, kHeadroom};
  const struct {
    uint64_t physical, virtualFree;
    int64_t used, limit;
  } limits[] = {
      {kPlenty, kPlenty, 0, kMax},
      {0x800000, kPlenty, 0, kMax},             // exactly headroom + maximum free
      {0x7FFFFF, kPlenty, 0, 0x4FFFFF},         // one byte short lowers the limit by one
      {0x400000, kPlenty, 0x100000, 0x200000},  // the engine's own use counts as free
      {kPlenty, 0x500000, 0, 0x200000},         // virtual memory binds too
      {0x380000, kPlenty, 0, kMin},             // below the minimum
      {0, 0, 0, kMin},                          // negative
  };
  for (const auto& c : limits) {
    SCOPED_TRACE(::testing::Message() << c.physical << " " << c.virtualFree << " " << c.used);
    EXPECT_EQ(HeapLimitFor(bounds, c.physical, c.virtualFree, c.used), c.limit);
  }

  const struct {
    int64_t limit, used;
    std::optional<int32_t> level;
  } levels[] = {
      {kMin, kMin + kMin / 8, 2},
      {kMin, kMin + kMin / 8 - 1, 1},
      {kMin, kMin - kMin / 4, 1},
      {kMin, kMin - kMin / 4 - 1, {}},
      {kMax, kMax, 2},
      {kMax, kMax - 1, -1},
      {0x300000, 0x300000, 2},
      {0x300000, 0x2FFFFF, {}},
  };
  for (const auto& c : levels) {
    SCOPED_TRACE(::testing::Message() << c.limit << " " << c.used);
    EXPECT_EQ(MemoryLevelFor(bounds, c.limit, c.used), c.level);
  }

  const struct {
    int64_t limit;
    int32_t pages;
  } caches[] = {{0x8000000, 32768}, {0x4000000, 31744}, {kMax, 1536},   {0x300000, 512},
                {0x2FFFFF, 767},    {kMin, 256},        {0x40000, 128}, {0, 128}};
  for (const auto& c : caches) EXPECT_EQ(CachePagesFor(c.limit), c.pages) << c.limit;
}

TEST_F(LibraryTest, CacheAndHeapLimitFollowTheMemoryAndTheOwnerHearsTheLevel) {
  FakeMachine machine;
  Open();
  owner.Take();
  library->SetMemoryLimits(kMin, kMax, kHeadroom);
  EXPECT_EQ(library->HeapLimit(), kMax);
  EXPECT_EQ(QueryInt(u"PRAGMA cache_size;"), 1536);
  EXPECT_EQ(sqlite3_soft_heap_limit64(-1), kMax);
  std::vector<std::string> calls = owner.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "priority:0");
  EXPECT_LE(calls.size(), 2u);

  machine.SetMemory(0);
  library->TuneCacheSize();
  EXPECT_EQ(library->HeapLimit(), kMin);
  EXPECT_EQ(QueryInt(u"PRAGMA cache_size;"), 256);
  EXPECT_EQ(sqlite3_soft_heap_limit64(-1), kMin);
  EXPECT_EQ(owner.Take().front(), "priority:0");
}

// The probe's threshold: 2 MB free or less is full.
TEST_F(LibraryTest, TwoMegabytesFreeCountAsFullOneByteMoreDoesNot) {
  FakeMachine machine;
  Open();
  const struct {
    uint64_t free;
    bool full;
  } cases[] = {{0x200000, true}, {0x200001, false}, {0x100000, true}, {0, true}, {kPlenty, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    machine.SetDiskFree(c.free);
    library->ReserveSpace();
    EXPECT_EQ(IsFailed(*library), c.full);
    EXPECT_TRUE(IsOpen());
  }
}

// A probe that finds room writes 32 KB into the file and frees them again: the pages stay behind as a
// reserve for later writes.
TEST_F(LibraryTest, ASuccessfulProbeLeavesA32KilobyteReserveInTheFile) {
  FakeMachine machine;
  Open();
  const int32_t freeBefore = QueryInt(u"PRAGMA freelist_count;");
  library->ReserveSpace();
  EXPECT_FALSE(IsFailed(*library));
  EXPECT_EQ(QueryInt(u"select count(*) from config where name='fullness';"), 0);
  EXPECT_GE(QueryInt(u"PRAGMA freelist_count;"), freeBefore + 32768 / 2048);
}

// A failed library probes the disk before a service item is opened: with room again the item is made,
// on a full disk it is not.
TEST_F(LibraryTest, AServiceItemOfAFailedLibraryFollowsTheDiskProbe) {
  FakeMachine machine;
  Open();
  ComPtr<MediaItem> item;
  int32_t created = 1;
  machine.SetDiskFree(0x200000);
  library->ReserveSpace();
  ASSERT_TRUE(IsFailed(*library));
  EXPECT_EQ(library->OpenServiceItem(u"ov.thumbs.a", item.put(), &created), E_FAIL);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 0);

  machine.SetDiskFree(kPlenty);
  created = 1;
  ASSERT_EQ(library->OpenServiceItem(u"ov.thumbs.a", item.put(), &created), S_OK);
  EXPECT_EQ(created, 1);
  EXPECT_FALSE(IsFailed(*library));
  EXPECT_EQ(QueryInt(u"select count(*) from media where source='ovlc.svc.ov.thumbs.a';"), 1);
}

// A full disk: the write fails and says so, the library stops writing, nothing stored before is lost,
// and once there is room again the library writes as before.
TEST_F(LibraryTest, AFullDiskFailsWritesCleanlyAndTheLibraryRecovers) {
  FakeMachine machine;
  Open();
  int statusEvents = 0;
  library->Subscribe(
      EVT_LIBRARY_STATUS_CHANGED, 0, [](int32_t, void* c, const char16_t*, const void*) { ++*static_cast<int*>(c); },
      &statusEvents);
  Exec("insert into media (source, valid) values ('/m/kept.mp3', 1);");
  MediaItem* item = nullptr;
  ASSERT_EQ(library->OpenItem(u"/m/kept.mp3", 1, 3, &item), S_OK);
  ASSERT_EQ(item->SetInt(TAG_TRACK_NUMBER, 7), S_OK);

  machine.SetDiskFree(0x100000);
  machine.SetWritesFail(true);
  EXPECT_LT(item->SetInt(TAG_TRACK_NUMBER, 8), 0);
  EXPECT_TRUE(IsFailed(*library));
  EXPECT_EQ(statusEvents, 1);
  EXPECT_TRUE(IsOpen());
  // While failed, opening asks the disk again; still full, so the open fails.
  MediaItem* other = nullptr;
  EXPECT_EQ(library->OpenItem(u"/m/kept.mp3", 1, 3, &other), E_FAIL);
  EXPECT_EQ(other, nullptr);
  const std::u16string log = LogText(dir / "library.log");
  EXPECT_NE(log.find(u" Error 13: "), std::u16string::npos) << plat::text::Utf16ToUtf8(log);

  machine.SetWritesFail(false);
  machine.SetDiskFree(kPlenty);
  ASSERT_EQ(library->OpenItem(u"/m/kept.mp3", 1, 3, &other), S_OK);
  EXPECT_FALSE(IsFailed(*library));
  EXPECT_EQ(statusEvents, 2);
  int32_t track = 0;
  ASSERT_EQ(other->GetInt(TAG_TRACK_NUMBER, &track), S_OK);
  EXPECT_EQ(track, 7);
  EXPECT_EQ(item->SetInt(TAG_TRACK_NUMBER, 9), S_OK);
  EXPECT_EQ(QueryInt(u"select value from int_tags where tag=132073;"), 9);
  other->Release();
  item->Release();
}

// What each engine error does to the library.
TEST_F(LibraryTest, EngineErrorsAreClassifiedAndLogged) {
  const struct {
    const char* name;
    int code;
    const char16_t* text;
    bool fileMissing, failedBefore;
    bool failed, closes;
  } cases[] = {
      {"full", SQLITE_FULL, u"insert", false, false, true, false},
      {"no memory", SQLITE_NOMEM, u"", false, false, true, false},
      {"full, file gone", SQLITE_FULL, u"", true, false, true, true},
      {"commit", SQLITE_ERROR, u"commit transaction;", false, false, true, false},
      {"plain error", SQLITE_ERROR, u"select x;", false, false, true, true},
      {"plain error when failed", SQLITE_ERROR, u"select x;", false, true, true, false},
      {"busy", SQLITE_BUSY, u"", false, false, false, false},
      {"locked", SQLITE_LOCKED, u"", false, false, false, false},
      {"abort", SQLITE_ABORT, u"", false, false, false, false},
      {"empty", SQLITE_EMPTY, u"", false, false, false, false},
      {"library message", 0, u"", false, false, false, false},
      {"i/o", SQLITE_IOERR, u"", false, false, true, true},
      {"negative i/o", -SQLITE_IOERR, u"", false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    if (c.failedBefore) library->LogError(SQLITE_FULL, u"full", u"");
    library->Lock();
    if (c.fileMissing) std::filesystem::rename(DbPath(), DbPath() + ".away");
    library->LogError(c.code, u"the engine's message", c.text);
    EXPECT_EQ(IsFailed(*library), c.failed);
    EXPECT_EQ(library->ClosePending(), c.closes);
    if (c.fileMissing) std::filesystem::rename(DbPath() + ".away", DbPath());
    library->Unlock();
    EXPECT_EQ(IsOpen(), !c.closes);
    const std::u16string log = LogText(dir / "library.log");
    const std::u16string entry = u" Error " + plat::text::Utf8ToUtf16(std::to_string(std::abs(c.code))) +
                                 u": the engine's message\r\n" + c.text + u"\r\n";
    EXPECT_NE(log.find(entry), std::u16string::npos) << plat::text::Utf16ToUtf8(log);
    // After a fatal error nothing more is logged until the next open.
    if (c.closes) {
      library->LogError(SQLITE_BUSY, u"after the close", u"");
      EXPECT_EQ(LogText(dir / "library.log").find(u"after the close"), std::u16string::npos);
    }
    Close();
    std::filesystem::remove(dir / "library.log");
  }
}

TEST_F(LibraryTest, TwoBusyErrorsAreLoggedButDoNotFailTheLibrary) {
  Open();
  library->LogError(SQLITE_BUSY, u"database is locked", u"begin transaction;");
  library->LogError(SQLITE_BUSY, u"database is locked", u"commit transaction;");
  EXPECT_FALSE(IsFailed(*library));
  EXPECT_TRUE(IsOpen());
  const std::u16string log = LogText(dir / "library.log");
  EXPECT_NE(log.find(u"Error 5: database is locked\r\nbegin transaction;\r\n"), std::u16string::npos);
  EXPECT_NE(log.find(u"Error 5: database is locked\r\ncommit transaction;\r\n"), std::u16string::npos);
}

// The log's bytes, entry for entry, against a file made by hand.
TEST(LibraryErrorLog, WritesUtf16EntriesExactlyAsLaidOut) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock installed(clock);
  TestDir dir;
  const std::string path = dir / "errors.log";
  {
    LibraryErrorLog log;
    log.Open(plat::text::Utf8ToUtf16(path));
    log.Write(5, u"database is locked", u"begin transaction;");
    log.Write(0, u"schema update failed. creating new database.", u"");
  }
  clock.Advance(3725 * 1000);
  LibraryErrorLog again;  // an existing log is appended to, with no second mark
  again.Open(plat::text::Utf8ToUtf16(path));
  again.Write(13, u"disk is full\n", u"");
  again.Write(1, u"no such table: \u00BBStra\u00DFe\u00AB", u"select * from Caf\u00E9;\n");
  EXPECT_EQ(ReadText(path), ReadText(std::string(ORVANTO_FIXTURES) + "/library/error-log-expected.txt"));

  LibraryErrorLog none;
  none.Open(u"");
  EXPECT_FALSE(none.IsOpen());
  none.Write(1, u"dropped", u"");
}

// Two processes append to one log at once: one mark, and every entry whole.
TEST(LibraryErrorLog, TwoProcessesAppendWholeEntries) {
  TestDir dir;
  const std::string path = dir / "shared.log";
  constexpr int kEntries = 300;
  auto writeAll = [&](char16_t who) {
    LibraryErrorLog log;
    log.Open(plat::text::Utf8ToUtf16(path));
    for (int i = 0; i < kEntries; ++i)
      log.Write(i, std::u16string(40, who) + u" writes entry", plat::text::Utf8ToUtf16(std::to_string(i)));
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writeAll(u'b');
    ::_exit(0);
  }
  writeAll(u'a');
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string bytes = ReadText(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::u16string text = LogText(path);
  int next[2] = {0, 0};
  size_t at = 0, entries = 0;
  while (at < text.size()) {
    // "yyyy-mm-dd hh:mm:ss Error n: " then 40 letters of one writer, " writes entry\r\n", "n\r\n".
    const size_t colon = text.find(u": ", at);
    ASSERT_NE(colon, std::u16string::npos);
    const char16_t who = text[colon + 2];
    ASSERT_TRUE(who == u'a' || who == u'b') << "a broken entry at " << at;
    const std::u16string expected = std::u16string(40, who) + u" writes entry\r\n" +
                                    plat::text::Utf8ToUtf16(std::to_string(next[who - u'a'])) + u"\r\n";
    ASSERT_EQ(text.compare(colon + 2, expected.size(), expected), 0) << "a broken entry at " << at;
    ++next[who - u'a'];
    ++entries;
    at = colon + 2 + expected.size();
  }
  EXPECT_EQ(entries, 2u * kEntries);
  EXPECT_EQ(next[0], kEntries);
  EXPECT_EQ(next[1], kEntries);
}

// Rows missing for more than ten ageing steps go five per turn, turns at least 200 ms apart; then the
// strings and blobs nobody refers to any more, and the empty ones, go too.
TEST_F(LibraryTest, MaintenanceDeletesAgedRowsInTurnsAndThenTheOrphans) {
  FakeMachine machine;
  // A turn also ends after its time slice: a still tick keeps a loaded machine from cutting one short.
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock stillTick(clock);
  Open();
  library->SetMemoryLimits(kMin, kMax, kHeadroom);
  library->Lock();
  SqliteDatabase& db = *library->Database();
  db.BeginTransaction();
  for (int i = 0; i < 12; ++i)
    db.Exec(("insert into media (source, valid) values ('/m/gone" + std::to_string(i) + ".mp3', -11);").c_str());
  db.Exec(
      "insert into media (source, valid) values ('/m/here.mp3', 1);"
      "insert into media (source, valid) values ('/m/missing.mp3', -9);"
      "insert into str_data (slen, value) values (4, 'kept');"
      "insert into str_data (slen, value) values (6, 'orphan');"
      "insert into str_data (slen, value) values (0, '');"
      "insert into str_data (slen, value) values (4, 'gone');"
      "insert into blob_data (value, bsize, bcrc) values (x'01', 1, 7);"
      "insert into blob_data (value, bsize, bcrc) values (x'', 0, 0);"
      "insert into str_tags (mid, tag, instance, strid) select mid, 65537, 0, 1 from media where source='/m/here.mp3';"
      "insert into str_tags (mid, tag, instance, strid) select mid, 65538, 0, 4 from media where source='/m/gone0.mp3';"
      "insert into str_tags (mid, tag, instance, strid) values (13, 65539, 0, 999);");
  db.CommitTransaction();
  // A reopen ages the missing rows once more (-9 becomes -10 and stays) and makes the one-time
  // cleanup due for the database opened again.
  library->Reopen();
  library->Unlock();
  WaitIdle();

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(DbPath().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(reader, 5000);
  auto count = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(reader, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
  };
  std::vector<std::pair<int, std::chrono::steady_clock::time_point>> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const int rows = count("select count(*) from media;");
    if (rows >= 0 && (seen.empty() || seen.back().first != rows))
      seen.emplace_back(rows, std::chrono::steady_clock::now());
    if (rows == 2 && count("select count(*) from str_data;") == 1 && count("select count(*) from blob_data;") == 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<int> counts;
  for (const auto& s : seen) counts.push_back(s.first);
  EXPECT_EQ(counts, (std::vector<int>{14, 9, 4, 2}));
  for (size_t i = 2; i < seen.size(); ++i)
    EXPECT_GE(seen[i].second - seen[i - 1].second, std::chrono::milliseconds(190)) << "turn " << i;
  EXPECT_EQ(count("select count(*) from media where valid >= -10;"), 2);  // here.mp3 and missing.mp3
  EXPECT_EQ(count("select count(*) from str_data where value='kept';"), 1);
  EXPECT_EQ(count("select count(*) from str_data;"), 1);
  EXPECT_EQ(count("select count(*) from str_tags;"), 1);
  EXPECT_EQ(count("select count(*) from blob_data;"), 0);
  sqlite3_close(reader);
  for (int i = 0; i < 500 && (library->StringOrphans() || library->BlobOrphans()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(library->StringOrphans(), 0);
  EXPECT_EQ(library->BlobOrphans(), 0);
}

// Short of memory the maintenance thread leaves the heavy statements for later.
TEST_F(LibraryTest, MaintenanceKeepsOrphansWhileMemoryIsShort) {
  FakeMachine machine;
  machine.SetMemory(0);
  Open();
  library->SetMemoryLimits(kMin, kMax, kHeadroom);
  ASSERT_EQ(library->HeapLimit(), kMin);
  Exec("insert into str_data (slen, value) values (6, 'orphan');");
  library->SetFlags(LIBSTATE_AGE_MISSING, LIBSTATE_AGE_MISSING);
  library->SetFlags(0, LIBSTATE_AGE_MISSING);  // wakes the thread
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(QueryInt(u"select count(*) from str_data;"), 1);
}

// Shutdown compacts at most 64 free pages, only when asked by both the core and the setting and only
// while the library works.
TEST_F(LibraryTest, ShutdownCompactsUpTo64FreePagesWhenAsked) {
  const struct {
    bool compact;
    uint32_t flags;
    bool failed;
    int freed;
  } cases[] = {
      {true, 1, false, 64}, {false, 1, false, 0}, {true, 0, false, 0}, {true, 2, false, 0}, {true, 1, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.compact << " " << c.flags << " " << c.failed);
    Close();
    for (const std::string& name : FilesStartingWith(dir, "metadata.db")) std::filesystem::remove(dir / name);
    Open();
    library->SetBehaviorFlags(c.flags);
    Exec("insert into config values ('big', zeroblob(230000));");
    Exec("delete from config where name='big';");
    const int32_t free = QueryInt(u"PRAGMA freelist_count;");
    ASSERT_GE(free, 100);
    if (c.failed) library->LogError(SQLITE_FULL, u"full", u"");
    library->Shutdown(c.compact);
    library->Release();
    library = nullptr;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA freelist_count;", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), free - c.freed);
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }
}

// The player core drives the upkeep: its memory limits at start, the log it names, the retry timer
// that probes the disk again after a full disk failed the library.
TEST(CoreWithLibrary, TheCoreTunesTheLibraryLogsItsErrorsAndProbesTheDiskAfterAFailure) {
  FakeMachine machine;
  TestDir dir;
  auto factory = MakeCoreFactoryWithLibrary();
  FakeStore store;
  Settings settings{store};
  const std::u16string logPath = dir.u("core-library.log");
  std::copy(logPath.begin(), logPath.end(), settings.logfileLocation);
  const CoreEnvironment environment = CoreEnvironmentIn(dir, settings, factory.get());
  PlayerCore core(nullptr, nullptr, environment);
  LibraryDatabase* library = LibraryObjectOf(core.Library());
  ASSERT_NE(library, nullptr);
  core.Start();
  EXPECT_EQ(library->HeapLimit(), kLibraryHeapMaximum);
  EXPECT_EQ(ReadText(dir / "core-library.log").substr(0, 2), "\xFF\xFE");

  for (int i = 0; i < 2000 && library->IsBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  machine.SetDiskFree(0x100000);
  machine.SetWritesFail(true);
  library->Lock();
  EXPECT_LT(library->Database()->Exec("insert into media (source, valid) values ('/m/x.mp3', 1);"), 0);
  library->Unlock();
  machine.SetWritesFail(false);
  LibraryStatus status;
  library->GetStatus(&status);
  EXPECT_EQ(status.hasFailed, 1u);
  core.OnTimer(TIMER_LIBRARY_RETRY);
  library->GetStatus(&status);
  EXPECT_EQ(status.hasFailed, 1u);  // still full
  machine.SetDiskFree(kPlenty);
  core.OnTimer(TIMER_LIBRARY_RETRY);
  library->GetStatus(&status);
  EXPECT_EQ(status.hasFailed, 0u);
  EXPECT_EQ(status.isOpen, 1u);
  EXPECT_NE(LogText(dir / "core-library.log").find(u" Error 13: "), std::u16string::npos);
  core.Shutdown();
}

}  // namespace
}  // namespace orv::testing::library_library_maintenance_test
