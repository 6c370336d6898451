// The group index item that the browser's art worker keeps open, over a library the real core scanned:
// the group worker's commit reaches the file while the item is held, the item never blocks a move, a
// shutdown commits what it holds, and an item the connection closed under commits nothing later.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "folder_scan.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/scan_core.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::testing::library_library_groups_test {
namespace {

namespace fs = std::filesystem;

// The title another connection reads for the row: only what was committed.
std::u16string CommittedTitle(const std::string& database, int32_t mid) {
  sqlite3* db = nullptr;
  std::u16string title = u"<none>";
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare16_v2(db,
                         u"select value from str_tags join str_data using (strid) where tag = ? and mid = ?;",
                         -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, static_cast<int>(TAG_TITLE));
    sqlite3_bind_int(statement, 2, mid);
    if (sqlite3_step(statement) == SQLITE_ROW)
      title = static_cast<const char16_t*>(sqlite3_column_text16(statement, 0));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return title;
}

class LibraryGroups : public ::testing::Test {
 protected:
  LibraryGroups() {
    env.Set("ORVANTO_HOME", dir.path());
    fs::create_directories(dir / "music");
    for (const char* name : {"tagged.mp3", "cbr128.mp3", "vbr.mp3"})
      fs::copy_file(std::string(ORVANTO_FIXTURES "/mp3/") + name, dir / ("music/" + std::string(name)));
    core = std::make_unique<ScanCore>(dir / "data");
    const tool::ScanCounts counts = tool::ScanFolders(core->core(), {dir.u("music")});
    EXPECT_EQ(counts.stored, 3);
    library = LibraryObjectOf(core->core().Library());
    source = dir.u("music/tagged.mp3");
    library->Lock();
    mid = library->Database()->QueryInt(u"select mid from media where source='" + EscapeSqlQuotes(source.c_str()) + u"';");
    library->Unlock();
    EXPECT_GT(mid, 0);
  }
  ~LibraryGroups() override {
    if (group) group->Release();
    if (row) row->Release();
    core.reset();
  }

  // As the art worker does: the group index service item, never created.
  MediaItem* OpenGroup() {
    MediaItem* item = nullptr;
    int32_t create = 0;
    EXPECT_EQ(library->OpenServiceItem(u"ovlc.si://group", &item, &create), S_OK);
    return item;
  }
  MediaItem* OpenRow() {
    MediaItem* item = nullptr;
    EXPECT_EQ(library->OpenItem(source.c_str(), 1, 3, &item), S_OK);
    return item;
  }
  int32_t Nesting() {
    library->Lock();
    const int32_t nesting = library->Database() ? library->Database()->Nesting() : -1;
    library->Unlock();
    return nesting;
  }
  bool Failed() {
    LibraryStatus status;
    library->GetStatus(&status);
    return status.hasFailed != 0 || status.isOpen == 0;
  }
  std::string DbPath() { return plat::text::Utf16ToUtf8(library->Path()); }

  TestDir dir;
  EnvGuard env;
  std::unique_ptr<ScanCore> core;
  LibraryDatabase* library = nullptr;
  std::u16string source;
  int32_t mid = 0;
  MediaItem* group = nullptr;
  MediaItem* row = nullptr;
};

TEST_F(LibraryGroups, TheGroupWorkerCommitsWhileTheItemIsHeldAndGivesItsTransactionBack) {
  group = OpenGroup();
  row = OpenRow();
  ASSERT_EQ(row->SetString(TAG_TITLE, u"Art one"), S_OK);
  EXPECT_NE(CommittedTitle(DbPath(), mid), u"Art one");  // held in the group item's transaction
  library->SetFlags(LIBSTATE_GROUP_WORK, LIBSTATE_GROUP_WORK);
  library->SetFlags(0, LIBSTATE_GROUP_WORK);
  ASSERT_TRUE(tool::WaitForLibrary(core->core()));
  EXPECT_EQ(CommittedTitle(DbPath(), mid), u"Art one");
  EXPECT_EQ(Nesting(), 1);
  group->Release();
  group = nullptr;
  EXPECT_EQ(Nesting(), 0);
  EXPECT_FALSE(Failed());
}

int32_t AnswerNothing(int32_t, void*) { return 0; }

TEST_F(LibraryGroups, AMoveWhileTheArtWorkerHoldsTheItemSucceedsAndShutdownCommitsIt) {
  group = OpenGroup();
  row = OpenRow();
  ASSERT_EQ(row->SetString(TAG_TITLE, u"Art one"), S_OK);
  fs::create_directories(dir / "moved");
  const std::string moved = dir / "moved/metadata.db";
  ASSERT_EQ(library->MoveDatabase(plat::text::Utf8ToUtf16(moved), &AnswerNothing, nullptr), 1);
  EXPECT_EQ(DbPath(), moved);
  EXPECT_FALSE(fs::exists(dir / "data/metadata.db"));
  EXPECT_EQ(CommittedTitle(moved, mid), u"Art one");
  EXPECT_EQ(Nesting(), 0);

  // The worker goes on: its detached item writes nothing, its rows still take values, and the item it
  // opens again holds the new connection's transaction.
  EXPECT_EQ(group->RemoveAll(), E_FAIL);
  ASSERT_EQ(row->SetString(TAG_TITLE, u"Art two"), S_OK);
  MediaItem* again = OpenGroup();
  ASSERT_NE(again, nullptr);
  group->Release();
  group = again;
  EXPECT_EQ(Nesting(), 1);
  ASSERT_EQ(row->SetString(TAG_TITLE, u"Art three"), S_OK);
  EXPECT_NE(CommittedTitle(moved, mid), u"Art three");
  EXPECT_FALSE(Failed());

  library->AddRef();
  core.reset();  // the player's shutdown, with the worker still holding its items
  EXPECT_EQ(CommittedTitle(moved, mid), u"Art three");
  group->Release();
  group = nullptr;
  row->Release();
  row = nullptr;
  LibraryStatus status;
  library->GetStatus(&status);
  EXPECT_EQ(status.hasFailed, 0u);
  library->Release();
}

// However the connection goes away under a held item, the item's release afterwards commits nothing on
// the next connection (where no transaction of its own is open) and the library stays sound.
TEST_F(LibraryGroups, AnItemTheConnectionClosedUnderCommitsNothingLater) {
  for (const bool fatal : {false, true}) {
    SCOPED_TRACE(fatal ? "closed by a fatal engine error" : "reopened");
    group = OpenGroup();
    row = OpenRow();
    ASSERT_EQ(row->SetString(TAG_TITLE, u"Before"), S_OK);
    if (fatal) {
      library->Lock();
      library->LogError(SQLITE_IOERR, u"disk I/O error", u"");
      library->Unlock();  // the close happens here
      ASSERT_EQ(library->Database(), nullptr);
    }
    library->Reopen();
    ASSERT_TRUE(tool::WaitForLibrary(core->core()));
    ASSERT_FALSE(Failed());
    // A reopen commits what the item held; a close on a fatal error has nothing it may commit.
    EXPECT_EQ(CommittedTitle(DbPath(), mid), fatal ? u"After" : u"Before");
    EXPECT_EQ(Nesting(), 0);
    group->Release();
    group = nullptr;
    EXPECT_EQ(Nesting(), 0);
    EXPECT_FALSE(Failed());
    ASSERT_EQ(row->SetString(TAG_TITLE, u"After"), S_OK);
    EXPECT_EQ(CommittedTitle(DbPath(), mid), u"After");
    row->Release();
    row = nullptr;
  }
}

}  // namespace
}  // namespace orv::testing::library_library_groups_test
