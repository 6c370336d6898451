// Moving the library database: a real library moved to another folder, by rename and by copy, keeps
// every row; a library found at the target is used or overwritten as answered; an open transaction
// or a failed copy moves nothing and loses nothing.
#include <sys/resource.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include "../foundation/settings_fake_store.h"
#include "core/player_core.h"
#include "core_environment.h"
#include "library/library_factory.h"
#include "library/library_move.h"
#include "library_fixture.h"
#include "pluginapi/host_messages.h"

namespace orv::testing::library_library_move_test {
namespace {

// Scripted replies for one move, together with the log of everything the move said. Hear reads the
// two replies and appends each code, so a test can check afterwards what was asked and reported,
// and in which order. With the defaults both questions are answered 0.
struct Answers {
  int32_t useExisting = 0;
  int32_t deleteOld = 0;
  std::vector<int32_t> codes;
};

int32_t Hear(int32_t code, void* context) {
  auto* answers = static_cast<Answers*>(context);
  // Logged before the code is told apart, so the questions -1 and -2 stand in the same sequence as
  // the progress values; a test below relies on finding -1 at index 1.
  answers->codes.push_back(code);
  if (code == -1) return answers->useExisting;
  if (code == -2) return answers->deleteOld;
  return 0;
}

// The sum is there for damage the three row counts would miss: a tag row whose value changed while
// the number of rows stayed the same.
struct Counts {
  int32_t media, tags, blobs, sum;
  bool operator==(const Counts&) const = default;
};

class LibraryMove : public LibraryTest {
 protected:
  void TearDown() override {
    LibraryTest::TearDown();
    // The switch lives outside the fixture, and a fatal assertion can leave a test body before its
    // own reset. Without this line the next test would start with moves that copy instead of
    // rename.
    SetVolumesDifferForTest(false);
  }
  // Rows in the media, tag and blob tables; the blobs make the file about a megabyte.
  void Fill(int rows) {
    char sql[400];
    // The recursion starts at 1 and adds rows while i is below the limit: 3 gives /m/1.mp3,
    // /m/2.mp3 and /m/3.mp3. The first select yields its row regardless, so rows must be at least
    // 1.
    std::snprintf(sql, sizeof sql,
                  "with recursive n(i) as (select 1 union all select i+1 from n where i < %d) "
                  "insert into media (source, valid) select '/m/' || i || '.mp3', 1 from n;",
                  rows);
    // A fatal assertion returns from Fill alone; the calling test goes on, and its later counts
    // show the damage.
    ASSERT_GT(Exec(sql), 0);
    // Takes its rows from media, so it has to run after the insert above.
    ASSERT_GT(Exec("insert into int_tags select mid, 7, 0, mid from media;"), 0);
    // 300 rows give 900,000 bytes of random data, well above the 262,144-byte file limit the
    // failed-move test sets. With much smaller blobs that copy would fit and not fail.
    std::snprintf(sql, sizeof sql,
                  "with recursive n(i) as (select 1 union all select i+1 from n where i < %d) "
                  "insert into blob_data (value, bsize, bcrc) select randomblob(3000), 3000, i from n;",
                  rows);
    ASSERT_GT(Exec(sql), 0);
  }
  // The order of the queries must follow the order of the members of Counts.
  Counts Count() {
    return {QueryInt(u"select count(*) from media;"), QueryInt(u"select count(*) from int_tags;"),
            QueryInt(u"select count(*) from blob_data;"), QueryInt(u"select sum(value) from int_tags;")};
  }
  // A library of its own at `path` with `rows` rows, closed again.
  void MakeLibraryAt(const std::string& path, int rows) {
    // An object apart from the fixture's `library`. It is shut down and released before the
    // return, so the move later meets a finished file that this helper no longer holds open.
    LibraryDatabase* other = LibraryDatabase::Create(nullptr, nullptr);
    other->Start(plat::text::Utf8ToUtf16(path));
    other->Reopen();
    other->Lock();
    for (int i = 0; i < rows; ++i)
      other->Database()->Exec("insert into media (source, valid) values (hex(randomblob(8)), 1);");
    other->Unlock();
    other->Shutdown(false);
    other->Release();
  }
  // The answers travel as the callback's context pointer, so they must outlive the call. The tests
  // read 1 as moved and 0 as left in place.
  int32_t Move(const std::string& to, Answers& answers) {
    return library->MoveDatabase(plat::text::Utf8ToUtf16(to), &Hear, &answers);
  }
};

// Percentages between 10 and 80 only while the file moves, in order.
void ExpectProgressInOrder(const std::vector<int32_t>& codes) {
  // Front and back are read next, which an empty log would not allow.
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.front(), 0);
  EXPECT_EQ(codes.back(), 100);
  int32_t last = 0;
  for (int32_t code : codes) {
    // Negative codes are questions, not progress. In 0, -1, 5, 10 the -1 would otherwise count as
    // a step backwards.
    if (code < 0) continue;
    EXPECT_GE(code, last);
    last = code;
  }
  for (int32_t expected : {5, 10, 80, 90}) EXPECT_NE(std::find(codes.begin(), codes.end(), expected), codes.end());
}

TEST_F(LibraryMove, ARealLibraryMovesToAnotherFolderByRenameAndByCopyKeepingEveryRow) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "rename");
    // Clears what the rename pass left, so that the copy pass finds no library at the target and
    // is not asked about one.
    std::filesystem::remove_all(dir / "moved");
    std::filesystem::remove(dir / "metadata.db");
    std::filesystem::create_directories(dir / "moved");
    // False lets the file be renamed, true makes the move treat the two folders as separate
    // volumes and copy.
    SetVolumesDifferForTest(copy);
    Open();
    Fill(300);
    const Counts before = Count();
    std::filesystem::file_time_type closedTime;
    struct Seen {
      std::string path;
      std::filesystem::file_time_type* time;
    } seen{DbPath(), &closedTime};
    library->Subscribe(
        EVT_LIBRARY_CLOSED, 0,
        [](int32_t, void* c, const char16_t*, const void*) {
          auto* s = static_cast<Seen*>(c);
          std::error_code ec;
          // The overload with an error code does not throw. When the library closes again at the
          // end of the pass, the old path is gone, the code is set and the recorded time stays.
          const auto time = std::filesystem::last_write_time(s->path, ec);
          if (!ec) *s->time = time;  // the close before the move, not the one at the end
        },
        &seen);
    Answers answers;
    EXPECT_EQ(Move(dir / "moved/metadata.db", answers), 1);
    EXPECT_EQ(library->Path(), dir.u("moved/metadata.db"));
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(Count(), before);
    EXPECT_FALSE(std::filesystem::exists(DbPath()));
    EXPECT_EQ(FilesIn(dir / "moved"), std::vector<std::string>{"metadata.db"});  // nothing left beside it
    // Has to be compared before the insert below, which writes to the file. A rename keeps the
    // time by itself, while a copy has to carry it over.
    EXPECT_EQ(std::filesystem::last_write_time(dir / "moved/metadata.db"), closedTime);
    ExpectProgressInOrder(answers.codes);
    EXPECT_EQ(std::count(answers.codes.begin(), answers.codes.end(), -1), 0);
    // The library works at its new place.
    EXPECT_GT(Exec("insert into media (source, valid) values ('/m/new.mp3', 1);"), 0);
    // Closed within the pass because the subscription points at `seen` and `closedTime`, which end
    // with it.
    Close();
  }
}

TEST_F(LibraryMove, APathDifferingOnlyInCaseDoesNothing) {
  Open();
  Fill(3);
  Answers answers;
  EXPECT_EQ(Move(dir / "METADATA.DB", answers), 0);
  // The full 5 to 90 sequence is missing here, so ExpectProgressInOrder would not fit.
  EXPECT_EQ(answers.codes, (std::vector<int32_t>{0, 100}));
  EXPECT_EQ(library->Path(), dir.u("metadata.db"));
  EXPECT_TRUE(IsOpen());
  // Tells the two names apart only on a file system that respects case.
  EXPECT_FALSE(std::filesystem::exists(dir / "METADATA.DB"));
}

TEST_F(LibraryMove, ALibraryAtTheTargetIsUsedOrOverwrittenAsAnswered) {
  struct Case {
    const char* what;
    int32_t useExisting, deleteOld;
    int32_t rows;      // rows of the library in use afterwards
    bool oldRemains;   // the current file stays where it was
    bool askedDelete;  // -2 was asked
  } cases[] = {
      {"use it, delete the current one", 1, 1, 5, false, true},
      {"use it, keep the current one", 1, 0, 5, true, true},
      {"overwrite it", 0, 0, 40, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Close();
    std::filesystem::remove_all(dir / "other");
    std::filesystem::remove(dir / "metadata.db");
    std::filesystem::create_directories(dir / "other");
    // 5 rows here against 40 in the current library: the count afterwards shows which of the two
    // is in use.
    MakeLibraryAt(dir / "other/metadata.db", 5);
    struct stat target;
    ASSERT_EQ(::stat((dir / "other/metadata.db").c_str(), &target), 0);
    Open();
    Fill(40);
    Answers answers{c.useExisting, c.deleteOld, {}};
    EXPECT_EQ(Move(dir / "other/metadata.db", answers), 1);
    EXPECT_EQ(library->Path(), dir.u("other/metadata.db"));
    WaitIdle();
    EXPECT_EQ(QueryInt(u"select count(*) from media;"), c.rows);
    EXPECT_EQ(std::filesystem::exists(DbPath()), c.oldRemains);
    // The question about deleting comes up only when the library at the target is used. When it is
    // overwritten, the current file itself moves there and no old one remains to ask about.
    EXPECT_EQ(std::count(answers.codes.begin(), answers.codes.end(), -2), c.askedDelete ? 1 : 0);
    // Asked straight after the opening 0, before any other progress.
    EXPECT_EQ(answers.codes[1], -1);
    ExpectProgressInOrder(answers.codes);
    if (c.useExisting) {
      // Used where it lies: the file was not copied over.
      struct stat after;
      ASSERT_EQ(::stat((dir / "other/metadata.db").c_str(), &after), 0);
      // A file renamed into place would bring its own inode number.
      EXPECT_EQ(after.st_ino, target.st_ino);
    }
  }
}

TEST_F(LibraryMove, AnOpenTransactionMovesNothingAndKeepsTheConnection) {
  Open();
  Fill(10);
  // As an open blob stream holds one.
  library->Lock();
  library->Database()->BeginTransaction();
  library->Unlock();
  int closed = 0;
  library->Subscribe(
      EVT_LIBRARY_CLOSED, 0, [](int32_t, void* c, const char16_t*, const void*) { ++*static_cast<int*>(c); }, &closed);
  std::filesystem::create_directories(dir / "moved");
  Answers answers;
  EXPECT_EQ(Move(dir / "moved/metadata.db", answers), 0);
  // The refusal comes before the library is closed, so the connection that holds the transaction
  // survives.
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(library->Path(), dir.u("metadata.db"));
  EXPECT_TRUE(IsOpen());
  EXPECT_FALSE(std::filesystem::exists(dir / "moved/metadata.db"));
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 10);
  library->Lock();
  library->Database()->CommitTransaction();
  library->Unlock();
  // Once the transaction is over the same library moves.
  Answers again;
  EXPECT_EQ(Move(dir / "moved/metadata.db", again), 1);
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 10);
  EXPECT_EQ(closed, 1);
  Close();  // while `closed` is still there to count the close
}

// A copy that runs out of room (the file-size limit, which binds root too) or a target folder the user
// may not write: the library stays where it was, whole and open, and nothing is left at the target.
TEST_F(LibraryMove, AFailedMoveLeavesTheLibraryWholeWhereItWas) {
  enum class Fault { NoSpace, ReadOnlyFolder };
  for (const Fault fault : {Fault::NoSpace, Fault::ReadOnlyFolder}) {
    SCOPED_TRACE(fault == Fault::NoSpace ? "no space" : "read-only folder");
    if (fault == Fault::ReadOnlyFolder && ::geteuid() == 0) continue;  // root writes there anyway
    Close();
    std::filesystem::remove(dir / "metadata.db");
    std::filesystem::create_directories(dir / "moved");
    Open();
    Fill(300);
    const Counts before = Count();
    Answers answers;
    // Neither of the two results a move gives, so a value left unset cannot pass for a refusal.
    int32_t result = -1;
    if (fault == Fault::NoSpace) {
      // A rename writes no file data and would not meet the size limit; only a copy does.
      SetVolumesDifferForTest(true);
      struct rlimit old;
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
      struct rlimit small = old;
      // Only the soft limit drops. The hard limit stays, so the process may raise the soft one
      // again without privileges.
      small.rlim_cur = 256 * 1024;
      // By default this signal ends the process. Ignored, it lets the oversized write return an
      // error the move can handle, so it must be set before the limit drops.
      auto previous = ::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      result = Move(dir / "moved/metadata.db", answers);
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, previous);
    } else {
      // Without write permission the folder can still be listed and searched, but no entry can be
      // created in it.
      std::filesystem::permissions(dir / "moved",
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      result = Move(dir / "moved/metadata.db", answers);
      std::filesystem::permissions(dir / "moved", std::filesystem::perms::owner_all);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(library->Path(), dir.u("metadata.db"));
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(Count(), before);
    EXPECT_TRUE(FilesIn(dir / "moved").empty());
    // A failed move still reports the whole sequence up to 100, so the codes alone do not tell
    // success from failure.
    ExpectProgressInOrder(answers.codes);
    // For a sound database the check returns the single row 'ok'; damage is reported in other
    // rows.
    EXPECT_EQ(QueryInt(u"select count(*) from pragma_integrity_check where integrity_check = 'ok';"), 1);
    SetVolumesDifferForTest(false);
  }
}

TEST_F(LibraryMove, AWorkerHoldingTheLibraryForTenSecondsMakesTheMoveGiveUpBeforeAnythingChanged) {
  Open();
  Fill(3);
  library->SetFlags(LIBSTATE_WORKER_OWNS, LIBSTATE_WORKER_OWNS);  // as a group worker that does not end
  std::filesystem::create_directories(dir / "moved");
  Answers answers;
  EXPECT_EQ(Move(dir / "moved/metadata.db", answers), 0);
  // Just the opening 0, without a closing 100: giving up here ends the reports at once.
  EXPECT_EQ(answers.codes, std::vector<int32_t>{0});
  library->SetFlags(0, LIBSTATE_WORKER_OWNS);
  EXPECT_EQ(library->Path(), dir.u("metadata.db"));
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(FilesIn(dir / "moved").empty());
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 3);
}

TEST_F(LibraryMove, AClosedLibraryTakesTheNewPathAndOpensThere) {
  // Built by hand because the fixture's Open would also open the library.
  library = LibraryDatabase::Create(nullptr, &owner);
  library->Start(dir.u("metadata.db"));  // started, never opened
  std::filesystem::create_directories(dir / "moved");
  Answers answers;
  EXPECT_EQ(Move(dir / "moved/metadata.db", answers), 1);
  EXPECT_EQ(answers.codes, (std::vector<int32_t>{0, 10, 80, 90, 100}));
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(std::filesystem::exists(dir / "moved/metadata.db"));
}

// The result is the base plus the copied share of the span: 50 of 100 gives 10 + 35 = 45. For 2^62
// bytes the product with 70 no longer fits 64 bits, so plain 64-bit arithmetic would miss the
// expected 80.
TEST(LibraryMoveFile, ProgressIsComputedWideEnoughForAnyFile) {
  struct Case {
    uint64_t copied, size;
    int32_t expected;
  } cases[] = {
      {0, 100, 10},
      {50, 100, 45},
      {100, 100, 80},
      {101, 100, -1},  // the target grew past the source
      {0, 0, -1},      // an empty source
      {3'000'000'000ull, 6'000'000'000ull, 45},
      {1ull << 62, 1ull << 62, 80},
  };
  for (const Case& c : cases) EXPECT_EQ(MoveProgressPercent(c.copied, c.size, 10, 70), c.expected) << c.copied;
}

TEST(LibraryMoveFile, ACopyAcrossVolumesKeepsTheLastWriteTimeAndRemovesTheSource) {
  TestDir dir;
  const std::string from = dir / "a.bin", to = dir / "b.bin";
  WriteText(from, std::string(200'000, 'x'));
  // 400 days back, so a copy stamped with the current time cannot match by chance.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(from, old);
  SetVolumesDifferForTest(true);
  Answers answers;
  EXPECT_EQ(MoveFileWithProgress(dir.u("a.bin"), dir.u("b.bin"), &Hear, &answers, 10, 70), 1);
  // Reset by hand, since this test does not use the fixture whose TearDown does it.
  SetVolumesDifferForTest(false);
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(ReadText(to), std::string(200'000, 'x'));
  EXPECT_EQ(std::filesystem::last_write_time(to), old);
  // The whole file copied: 10 + 70 = 80.
  EXPECT_EQ(answers.codes.back(), 80);
  // Nothing to move: nothing reported.
  Answers none;
  EXPECT_EQ(MoveFileWithProgress(dir.u("gone.bin"), dir.u("c.bin"), &Hear, &none, 10, 70), 0);
  EXPECT_TRUE(none.codes.empty());
}

// The options' HOSTMSG_MOVE_LIBRARY: the core moves the library to the folder the settings name now.
TEST(CoreLibraryMove, TheHostMessageMovesTheLibraryToTheConfiguredFolder) {
  TestDir dir;
  EnvGuard env;
  env.Set("ORVANTO_HOME", dir.path());
  auto factory = MakeCoreFactoryWithLibrary();
  FakeStore store;
  Settings settings{store};
  const CoreEnvironment environment = CoreEnvironmentIn(dir, settings, factory.get());
  PlayerCore core(nullptr, nullptr, environment);
  core.Start();
  ASSERT_TRUE(std::filesystem::exists(dir / "metadata.db"));
  std::filesystem::create_directories(dir / "card");
  const std::u16string folder = dir.u("card");
  std::copy(folder.begin(), folder.end(), settings.metadataLocation);
  // std::copy takes the characters without a terminator, so it is added here.
  settings.metadataLocation[folder.size()] = 0;
  std::u16string old = dir.u();
  // The message carries the old folder; the new one comes from the settings changed just above.
  EXPECT_EQ(core.SendHostMessage(HOSTMSG_MOVE_LIBRARY, old.data(), 0, nullptr, 0), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "card/metadata.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "metadata.db"));
  LibraryDatabase* library = LibraryObjectOf(core.Library());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->Path(), dir.u("card/metadata.db"));
  core.Shutdown();
}

}  // namespace
}  // namespace orv::testing::library_library_move_test
