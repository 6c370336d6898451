// The state machine, the library lock and the owner calls, replayed as the core drives them.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/neighbours/media_library.h"
#include "library_fixture.h"
#include "platform/sync/thread_id.h"
#include "platform/text/utf.h"

namespace orv::testing::library_library_state_test {
namespace {

namespace tx = plat::text;

TEST_F(LibraryTest, PlayingBitHoldsOneTransaction) {
  Open();
  library->SetFlags(LIBSTATE_PLAYING, LIBSTATE_PLAYING);
  library->SetFlags(LIBSTATE_PLAYING, LIBSTATE_PLAYING);
  library->Lock();
  EXPECT_EQ(library->Database()->Nesting(), 1);
  library->Unlock();
  library->SetFlags(0, LIBSTATE_PLAYING);
  library->Lock();
  EXPECT_EQ(library->Database()->Nesting(), 0);
  library->Unlock();
}

TEST_F(LibraryTest, ClosedLibraryStoresOnlyPlayingBusyAndClosed) {
  library = LibraryDatabase::Create(nullptr, &owner);
  library->SetFlags(LIBSTATE_SCANNING, LIBSTATE_SCANNING);
  EXPECT_EQ(library->State(), LIBSTATE_CLOSED);
  library->SetFlags(LIBSTATE_BUSY, LIBSTATE_BUSY);
  EXPECT_EQ(library->State(), LIBSTATE_CLOSED | LIBSTATE_BUSY);
}

TEST_F(LibraryTest, OwnerHearsStartReopenAndPlayStateInOrder) {
  library = LibraryDatabase::Create(nullptr, &owner);
  library->Start(dir.u("metadata.db"));
  EXPECT_EQ(owner.Take(), std::vector<std::string>{"pause"});
  library->Reopen();
  WaitIdle();
  // Reopen pauses; holding the jobs while the worker revalidates resumes them at its end.
  std::vector<std::string> calls = owner.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "pause");
  EXPECT_EQ(calls.back(), "resume");
  library->SetFlags(LIBSTATE_PLAYING, LIBSTATE_PLAYING);
  library->SetFlags(LIBSTATE_BUSY, LIBSTATE_BUSY);
  library->SetFlags(0, LIBSTATE_PLAYING | LIBSTATE_BUSY);
  EXPECT_EQ(owner.Take(), (std::vector<std::string>{"suspend", "suspend", "resume"}));
}

// The scan phases exactly as the core runs them, with staged rows written during the write phase.
TEST_F(LibraryTest, ScanPhasesEndWithStagedRowsMovedAndNoTransactionLeft) {
  auto core = MakeCoreLibrary(nullptr, &owner);
  library = LibraryObjectOf(core.get());
  library->AddRef();
  core->Start(dir.u("metadata.db"));
  core->Reopen();
  WaitIdle();
  Exec("insert into media (source, valid) values ('/m/a.mp3', 1);");

  RunLibraryScanPhase(*core, 1);
  EXPECT_TRUE(library->State() & LIBSTATE_SCANNING);
  RunLibraryScanPhase(*core, 2);
  RunLibraryScanPhase(*core, 3);
  EXPECT_EQ(library->State() & (LIBSTATE_SCAN_ACTIVE | LIBSTATE_BATCH_WRITE),
            LIBSTATE_SCAN_ACTIVE | LIBSTATE_BATCH_WRITE);
  library->Lock();
  {
    SqliteStatement stage = library->Database()->Prepare(u"insert or replace into temp_int_tags values (1, ?, 0, ?);");
    for (int i = 0; i < 650; ++i) {
      stage.BindInt(1, 0x20000 + i);
      stage.BindInt(2, i);
      stage.Execute();
    }
  }
  library->Database()->Exec(
      "insert into temp_str_tags (mid, tag, instance, value, slen) values (1, 65537, 0, 'same', 4);"
      "insert into temp_str_tags (mid, tag, instance, value, slen) values (1, 65538, 0, 'same', 4);");
  library->Unlock();
  RunLibraryScanPhase(*core, 4);
  WaitIdle();
  EXPECT_EQ(library->State() & 0x00FFFFFF, 0u);
  EXPECT_EQ(QueryInt(u"select count(*) from int_tags;"), 650);
  EXPECT_EQ(QueryInt(u"select count(*) from temp_int_tags;"), 0);
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags;"), 2);
  EXPECT_EQ(QueryInt(u"select count(*) from str_data;"), 1);  // one shared text
  RunLibraryScanPhase(*core, 5);
  WaitIdle();
  EXPECT_EQ(library->State() & 0x00FFFFFF, 0u);
  library->Lock();
  EXPECT_EQ(library->Database()->Nesting(), 0);
  library->Unlock();
  core->Shutdown(false);
  Close();
  core.reset();
}

// The staging tables have no keys of their own: a value written twice in one batch is staged twice,
// and the later write is the one the row keeps.
TEST_F(LibraryTest, AValueWrittenTwiceInABatchKeepsTheLaterWrite) {
  Open();
  Exec("insert into media (source, valid) values ('/m/a.mp3', 1);");
  library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
  TagValue value;
  for (const char16_t* title : {u"First", u"Second"}) {
    value.FromText(title, TAG_TITLE);
    ASSERT_EQ(library->WriteTagValue(1, value, false, nullptr), S_OK);
  }
  for (int32_t length : {100, 200}) {
    value.FromInt(length, TAG_LENGTH);
    ASSERT_EQ(library->WriteTagValue(1, value, false, nullptr), S_OK);
  }
  EXPECT_EQ(QueryInt(u"select count(*) from temp_str_tags;"), 2);
  library->SetFlags(0, LIBSTATE_BATCH_WRITE);
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags;"), 1);
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags join str_data using (strid) where value='Second';"), 1);
  EXPECT_EQ(QueryInt(u"select value from int_tags;"), 200);
}

// A reader on another thread, taking the library lock as the window's list does, while a scan's batch
// stores rows and while the group worker moves values staged during a batch: every row it finds has all
// of its values, either the old ones or the new ones.
TEST_F(LibraryTest, AReaderNeverFindsARowHalfWritten) {
  Open();
  constexpr int kItems = 200;
  const std::string title = std::to_string(static_cast<int32_t>(TAG_TITLE));
  const std::string track = std::to_string(static_cast<int32_t>(TAG_TRACK_NUMBER));
  const std::string disc = std::to_string(static_cast<int32_t>(TAG_DISC_NUMBER));
  // Rows without a title; rows whose numbers and title are not of one write (2 and 3 go with "New").
  const std::u16string untitled = tx::Utf8ToUtf16(
      "select count(*) from media where not exists (select 1 from str_tags where str_tags.mid = media.mid and tag = " +
      title + ");");
  const std::u16string mixed = tx::Utf8ToUtf16(
      "select count(*) from media m join str_tags s on s.mid = m.mid and s.tag = " + title +
      " join str_data d on d.strid = s.strid join int_tags a on a.mid = m.mid and a.tag = " + track +
      " join int_tags b on b.mid = m.mid and b.tag = " + disc +
      " where (a.value = 2) != (substr(d.value, 1, 3) = 'New') or (b.value = 3) != (a.value = 2);");
  std::atomic<int> reads{0}, pauseMs{1};
  std::atomic<bool> stop{false};
  std::mutex seenLock;
  std::vector<std::string> seen;
  std::thread reader([&] {
    while (!stop) {
      library->Lock();
      const int32_t a = library->Database()->QueryInt(untitled);
      const int32_t b = library->Database()->QueryInt(mixed);
      const int32_t rows = library->Database()->QueryInt(u"select count(*) from media;");
      library->Unlock();
      if (a != 0 || b != 0) {
        std::lock_guard<std::mutex> guard(seenLock);
        seen.push_back(std::to_string(rows) + " rows: " + std::to_string(a) + " untitled, " + std::to_string(b) +
                       " mixed");
      }
      ++reads;
      // Paces the reads so that the worker finds the lock free now and then; the checks need no timing.
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs.load()));
    }
  });
  auto waitForReads = [&](int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reads.load() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return reads.load() >= count;
  };

  // A scan's write phase: the reader looks between every two stores.
  library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
  bool paced = true;
  for (int i = 0; i < kItems && paced; ++i) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    const std::u16string source = u"/m/" + tx::Utf8ToUtf16(std::to_string(i)) + u".mp3";
    item->Reset(source.c_str());
    item->SetString(TAG_TITLE, (u"Old " + source).c_str());
    item->SetInt(TAG_TRACK_NUMBER, 1);
    item->SetInt(TAG_DISC_NUMBER, 1);
    EXPECT_EQ(library->StoreItem(item.get()), S_OK);
    paced = waitForReads(reads.load() + 1);
  }
  library->SetFlags(0, LIBSTATE_BATCH_WRITE);
  EXPECT_TRUE(paced) << "the reader stopped reading";

  // Values written through the rows' items during a batch wait in the staging tables; the group
  // worker moves them while the reader keeps asking for the lock.
  library->SetFlags(LIBSTATE_BATCH_WRITE, LIBSTATE_BATCH_WRITE);
  for (int i = 0; i < kItems; ++i) {
    const std::u16string source = u"/m/" + tx::Utf8ToUtf16(std::to_string(i)) + u".mp3";
    ComPtr<MediaItem> row;
    ASSERT_EQ(library->OpenItem(source.c_str(), 1, 3, row.put()), S_OK);
    row->SetInt(TAG_TRACK_NUMBER, 2);
    row->SetString(TAG_TITLE, (u"New " + source).c_str());
    row->SetInt(TAG_DISC_NUMBER, 3);
  }
  EXPECT_GT(QueryInt(u"select count(*) from temp_int_tags;"), 0);
  const int before = reads.load();
  pauseMs = 3;  // the worker gives way to a waiting reader before it begins: let it begin
  library->SetFlags(LIBSTATE_GROUP_WORK, LIBSTATE_GROUP_WORK);
  library->SetFlags(ClearLater(LIBSTATE_BATCH_WRITE), ClearLater(LIBSTATE_BATCH_WRITE));
  library->SetFlags(0, LIBSTATE_GROUP_WORK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((library->State() & (LIBSTATE_WORKER_OWNS | LIBSTATE_BATCH_WRITE)) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The reader went on through the move: a read after it ended. How many reads fell before it began depends
  // on how soon the worker took the lock, which the machine decides.
  EXPECT_TRUE(waitForReads(reads.load() + 1)) << reads.load() - before << " reads since the move was asked for";
  stop = true;
  reader.join();
  EXPECT_EQ(library->State() & (LIBSTATE_WORKER_OWNS | LIBSTATE_BATCH_WRITE), 0u) << "the move did not end";
  EXPECT_EQ(seen, std::vector<std::string>{});
  EXPECT_EQ(QueryInt(tx::Utf8ToUtf16("select count(*) from str_tags join str_data using (strid) where tag = " + title +
                                     " and substr(value, 1, 3) = 'New';")
                         .c_str()),
            kItems);
  EXPECT_EQ(QueryInt(u"select count(*) from temp_str_tags;"), 0);
}

TEST_F(LibraryTest, LockCountsWaitersAndAPendingCloseHappensAtTheOutermostUnlock) {
  Open();
  std::vector<int> events;
  LibraryEventProc record = [](int32_t event, void* context, const char16_t*, const void*) {
    static_cast<std::vector<int>*>(context)->push_back(event);
  };
  library->Subscribe(EVT_LIBRARY_CLOSED, 0, record, &events);
  library->Lock();
  library->Lock();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    library->Lock();
    got = true;
    library->Unlock();
  });
  for (int i = 0; i < 1000 && library->LockWaiters() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(library->LockWaiters(), 1);
  // A fatal engine error: the close waits for the opener's outermost unlock.
  library->LogError(SQLITE_CORRUPT, u"database disk image is malformed", u"");
  EXPECT_TRUE(library->ClosePending());
  library->Unlock();
  EXPECT_TRUE(library->Database() != nullptr);
  EXPECT_FALSE(got);
  library->Unlock();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(library->LockWaiters(), 0);
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(events, std::vector<int>{EVT_LIBRARY_CLOSED});
  library->Unsubscribe(EVT_LIBRARY_CLOSED, 0, record, &events);
  // The next reopen keeps the file that reported damage aside and starts a new one.
  library->Reopen();
  WaitIdle();
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(FilesStartingWith(dir, "metadata.db.kept-").size(), 1u);
}

TEST_F(LibraryTest, AnotherThreadsChangeWaitsWhileTheWorkerOwnsTheLibrary) {
  Open();
  // The worker needs the library lock, which this thread holds: until it gets it, the library is the
  // worker's and this thread's requests are only recorded.
  library->Lock();
  library->SetFlags(LIBSTATE_GROUP_WORK, LIBSTATE_GROUP_WORK);
  library->SetFlags(ClearLater(LIBSTATE_HOLD_JOBS), ClearLater(LIBSTATE_HOLD_JOBS));
  library->SetFlags(0, LIBSTATE_GROUP_WORK);
  EXPECT_TRUE(library->IsBusy());
  LibraryStatus status;
  library->GetStatus(&status);
  EXPECT_EQ(status.flags & 1u, 1u);
  library->SetFlags(LIBSTATE_BUSY, LIBSTATE_BUSY);
  library->SetFlags(LIBSTATE_PLAYING, LIBSTATE_PLAYING | LIBSTATE_BUSY);  // replaces the earlier request
  EXPECT_FALSE(library->State() & (LIBSTATE_BUSY | LIBSTATE_PLAYING));
  library->Unlock();
  WaitIdle();
  EXPECT_EQ(library->State() & (LIBSTATE_BUSY | LIBSTATE_PLAYING), LIBSTATE_PLAYING);
  library->SetFlags(0, LIBSTATE_PLAYING);
}

TEST_F(LibraryTest, ShutdownJoinsEveryThread) {
  Open();
  library->SetBehaviorFlags(1);
  library->SetFlags(LIBSTATE_SCANNING | LIBSTATE_GROUP_WORK, LIBSTATE_SCANNING | LIBSTATE_GROUP_WORK);
  library->Shutdown(true);
  EXPECT_TRUE(library->ThreadsJoined());
  EXPECT_EQ(library->State() & 0x00FFFFFF, 0u);
}

}  // namespace
}  // namespace orv::testing::library_library_state_test
