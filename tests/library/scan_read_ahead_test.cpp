// The folder scan's read-ahead: tags read on a worker thread while the scan stores, through the real
// core and library. The rows it leaves equal those of a scan that reads each file on the calling
// thread, and a scan cancelled mid-way joins its worker and keeps what it stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/tag_read_ahead.h"
#include "folder_scan.h"
#include "platform/text/utf.h"
#include "support/scan_core.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::testing::library_scan_read_ahead_test {
namespace {

namespace fs = std::filesystem;

// Every row the library keeps for the scanned files, as text; the two store dates differ between runs.
std::vector<std::string> RowDump(const fs::path& database) {
  // Each query lists its rows in a fixed order, so two dumps can be compared by position. The
  // query on date_tags leaves out the values of the two store dates, and the last query counts
  // them instead, so a scan that fails to write one still gives a different dump.
  static const char* const kQueries[] = {
      "select mid, source, valid, filesize, filedatelow, filedatehigh, configuration, collection, mediatype, "
      "mediasubtype from media order by mid",
      "select mid, tag, instance, value from int_tags order by mid, tag, instance",
      "select mid, tag, instance, value from real_tags order by mid, tag, instance",
      "select mid, tag, instance, hex(value) from guid_tags order by mid, tag, instance",
      "select mid, tag, instance, svalue from date_tags where tag not in (293144, 293145) order by mid, tag, "
      "instance",
      "select mid, tag, instance, value from str_tags join str_data using (strid) order by mid, tag, instance",
      "select mid, tag, instance, bsize, bcrc from blob_tags join blob_data using (blobid) order by mid, tag, "
      "instance",
      "select count(*) from date_tags where tag in (293144, 293145)",
  };
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const char* sql : kQueries) {
    // The query text heads its rows, so a row that moved from one table to another cannot pass for
    // an equal dump, and a table without rows still leaves its heading.
    rows.push_back(std::string("-- ") + sql);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        // SQLite gives a null pointer for an SQL NULL, which std::string must not be built from.
        // The text is copied at once because the next step invalidates it. Columns 7, NULL, 3
        // become "7|NULL|3".
        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
    }
    // Each statement is finalized before the close below, as sqlite3_close refuses a connection
    // that still has statements.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

class ScanReadAhead : public ::testing::Test {
 protected:
  fs::path Music() const { return fs::path(dir.path()) / "music"; }
  // The name may hold a subfolder, which is created first because copy_file does not do it. Names
  // must be unique: copy_file throws when the target exists.
  void Add(const char* fixture, const std::string& name) {
    fs::create_directories((Music() / name).parent_path());
    fs::copy_file(std::string(ORVANTO_FIXTURES "/") + fixture, Music() / name);
  }
  // Each data name gets its own library beside the music folder, so scans of the same files start
  // independently. The core is gone when this returns, before a test opens the database itself.
  tool::ScanCounts Scan(const std::string& data, const tool::ScanOptions& options,
                        const std::function<void(const char*, int32_t)>& progress = {}) {
    ScanCore core(fs::path(dir.path()) / data);
    return tool::ScanFolders(core.core(), {plat::text::Utf8ToUtf16(Music().string())}, progress, options);
  }
  TestDir dir;
};

TEST_F(ScanReadAhead, LeavesTheSameRowsAsReadingOneFileAtATime) {
  const char* const kFixtures[] = {"mp3/tagged.mp3",    "tags/tagged.ogg",      "aac/tags.m4a",
                                   "tags/id3_v23.mp3",  "tags/id3_v1.mp3",      "tags/tagged.m4a",
                                   "wave/alaw.wav",     "tags/untagged.m4a",    "mp3/vbr.mp3",
                                   "tags/id3_none.mp3", "wave/pcm_u8_mono.wav", "tags/id3_ffmpeg_v24.mp3"};
  // The running number keeps the copies apart: the first fixture becomes a/0-tagged.mp3 and
  // b/1-tagged.mp3, and twelve fixtures give 24 files.
  int n = 0;
  for (const char* fixture : kFixtures) {
    const std::string name = fs::path(fixture).filename().string();
    Add(fixture, "a/" + std::to_string(n++) + "-" + name);
    Add(fixture, "b/" + std::to_string(n++) + "-" + name);
  }
  // Two names of one source as the library sees it (it ignores case), and a file no reader takes.
  Add("mp3/tagged.mp3", "c/Same.mp3");
  // The two files have different contents, so the rows show which of them the library kept. This
  // needs a file system that tells case apart, or the copy would throw.
  Add("tags/tagged.ogg", "c/same.mp3");
  std::ofstream(Music() / "c" / "broken.mp3") << "not audio at all";

  // With readAhead 0 this scan is the reference. The smallest read-ahead, 1, is tried as well as
  // 4.
  const tool::ScanCounts serial = Scan("serial", {.readAhead = 0});
  const tool::ScanCounts ahead = Scan("ahead", {.readAhead = 4});
  const tool::ScanCounts one = Scan("one", {.readAhead = 1});
  EXPECT_EQ(TagReadAhead::RunningWorkers(), 0);
  for (const tool::ScanCounts* counts : {&ahead, &one}) {
    EXPECT_EQ(counts->seen, serial.seen);
    EXPECT_EQ(counts->stored, serial.stored);
    EXPECT_EQ(counts->unchanged, serial.unchanged);
    EXPECT_EQ(counts->failed, serial.failed);
    EXPECT_TRUE(counts->finished);
  }
  // Equal counts would prove nothing if every scan stored nothing, so at least 20 of the 27 files
  // must be stored.
  EXPECT_GE(serial.stored, 20);

  const std::vector<std::string> rows = RowDump(fs::path(dir.path()) / "serial" / "metadata.db");
  // Two empty dumps would compare equal too. The eight headings alone fall far short of this
  // limit.
  EXPECT_GT(rows.size(), 200u);
  // The dumps hold mid, so the files must have received the same ids as in the serial scan, not
  // just the same tags.
  EXPECT_EQ(RowDump(fs::path(dir.path()) / "ahead" / "metadata.db"), rows);
  EXPECT_EQ(RowDump(fs::path(dir.path()) / "one" / "metadata.db"), rows);
}

// Cancelled after a few files: the worker is joined before the scan returns, the library ends the
// batch, and every file stored before the stop has its row with its tags.
TEST_F(ScanReadAhead, ACancelledScanJoinsItsWorkerAndKeepsWhatItStored) {
  for (int i = 0; i < 40; ++i)
    Add(i % 2 ? "tags/tagged.ogg" : "mp3/tagged.mp3", "x/" + std::to_string(i) + (i % 2 ? ".ogg" : ".mp3"));
  std::atomic<bool> cancel{false};
  int read = 0;
  const fs::path data = fs::path(dir.path()) / "data";
  tool::ScanCounts counts;
  {
    ScanCore core(data);
    counts = tool::ScanFolders(core.core(), {plat::text::Utf8ToUtf16(Music().string())},
                               [&](const char* stage, int32_t) {
                                 // The stage is compared as text, not by pointer. Only "read"
                                 // reports are counted, and the sixth one sets the flag, which is
                                 // where the limit of 6 further down comes from.
                                 if (std::string(stage) == "read" && ++read == 6) cancel = true;
                               },
                               {.readAhead = 4, .cancel = &cancel});
    // Checked while the core still lives, so it is the scan that joined the worker and not the
    // core's destruction.
    EXPECT_EQ(TagReadAhead::RunningWorkers(), 0);
    LibraryStatus status;
    ASSERT_GE(core.core().Library()->GetStatus(&status), 0);
    EXPECT_EQ(status.hasFailed, 0u);
  }
  EXPECT_TRUE(counts.cancelled);
  EXPECT_TRUE(counts.finished);
  // All 40 files count as seen even though few were read, so the cancel does not cut this count
  // short.
  EXPECT_EQ(counts.seen, 40);
  EXPECT_GT(counts.stored, 0);
  // A file read before the stop ends in one of these three counts, so their sum cannot pass the
  // six reads.
  EXPECT_LE(counts.stored + counts.failed + counts.unchanged, 6);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((data / "metadata.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  // Counting distinct mid takes a file once even if it has several values of this tag. Both
  // fixtures must carry the tag, or the count would fall below the stored files.
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "select count(distinct mid) from str_tags where tag = 65543", -1, &statement, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), counts.stored);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

}  // namespace
}  // namespace orv::testing::library_scan_read_ahead_test
