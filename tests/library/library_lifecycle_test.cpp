// The library file's life cycle on real files: create, reopen, upgrade, and keeping aside every file
// that cannot be used, so nothing the user built is ever deleted.
#include <sqlite3.h>

#include <fstream>

#include "library/engine_vfs.h"
#include "library_fixture.h"

namespace orv::testing::library_library_lifecycle_test {
namespace {

// Replaces each occurrence and resumes after the inserted text, so a replacement that contains the
// searched text is not matched again. The searched text must not be empty, since find would then
// match forever. Text that is not found leaves the script unchanged without any error.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// A library file of an older schema, made from our own creation script with the newer parts taken out.
void MakeOldLibrary(const std::string& path, int schema) {
  // A copy of the creation script, so the edits below leave the library's own script alone.
  std::string script(*LibraryScript(kScriptCreateSchema));
  script = Replace(
      script, ", collection NOT NULL DEFAULT 0, mediatype NOT NULL DEFAULT 0, mediasubtype NOT NULL DEFAULT 0", "");
  for (const char* index : {"media_coll_idx", "media_type_idx", "media_subt_idx"}) {
    const size_t at = script.find(std::string("create index ") + index);
    // Erases from the statement to its line end, newline included: a start at 100 and a newline at
    // 150 make 51 characters. An index name that is missing from the script makes erase throw, so
    // unlike Replace this step cannot pass unnoticed.
    script.erase(at, script.find('\n', at) - at + 1);
  }
  // Schema 27 already has the configuration column and 26 does not. The media rows below leave the
  // column out, so the same inserts suit both.
  if (schema == 26) script = Replace(script, ", configuration NOT NULL DEFAULT 0", "");
  // Tag indexes of the tag alone, as every file had them before they carried the values.
  for (const char* columns : {"(tag, strid, mid)", "(tag, value, mid)", "(tag, svalue, mid)"})
    script = Replace(script, columns, "(tag)");
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only. The calling test is marked as failed but runs
  // on into its own Open.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // SQL functions belong to a connection and are not stored in the file, so this plain connection
  // needs its own before it runs the library's script.
  ASSERT_TRUE(RegisterLibrarySqlFunctions(db, nullptr, nullptr));
  ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // The tag rows name their media row by number and rely on the fresh table numbering them 1 for
  // a.mp3 and 2 for b.mp3. b.mp3 gets no GUID tags, which lets the upgrade test see what a row
  // without them ends up with.
  const std::string rows = "insert into config values ('schema', " + std::to_string(schema) +
                           ");"
                           "insert into config values ('version', 8);"
                           "insert into media (source, valid) values ('/music/a.mp3', 1);"
                           "insert into media (source, valid) values ('/music/b.mp3', 1);"
                           // a.mp3: collection GUID 2, media type GUID 1, subtype GUID 8
                           "insert into guid_tags values (1, 413116, 0, X'B67AA03D3A74DD4F83C85C6660D93AAE');"
                           "insert into guid_tags values (1, 413117, 0, X'78F81ED2BC87774292EA585E16C7AFD9');"
                           "insert into guid_tags values (1, 413118, 0, X'022E4DE965D17B409B1001AFF2EA34D9');"
                           "insert into int_tags values (2, 131072, 0, 42);";
  ASSERT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(LibraryTest, CreatesASchema28FileAndReopensItWithItsRows) {
  Open();
  ASSERT_TRUE(IsOpen());
  EXPECT_TRUE(std::filesystem::exists(DbPath()));
  EXPECT_EQ(QueryInt(u"select value from config where name='schema';"), 28);
  EXPECT_EQ(QueryInt(u"select value from config where name='version';"), 8);
  EXPECT_EQ(QueryInt(u"PRAGMA page_size;"), 2048);
  EXPECT_EQ(QueryInt(u"PRAGMA auto_vacuum;"), 2);  // incremental
  EXPECT_EQ(Exec("insert into media (source, valid) values ('/m/x.mp3', 1);"), 1);
  Close();
  Open();
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 1);
  // The row count shows that the same file was opened again; this shows that no copy was put aside
  // on the way.
  EXPECT_TRUE(FilesStartingWith(dir, "metadata.db.kept").empty());
}

TEST_F(LibraryTest, UpgradesSchemas26And27To28KeepingRows) {
  for (int schema : {26, 27}) {
    // The second pass starts with the library of the first still open, so it is closed before its
    // file is replaced. On the first pass there is no file yet, and remove then returns false
    // instead of throwing.
    Close();
    std::filesystem::remove(DbPath());
    MakeOldLibrary(DbPath(), schema);
    Open();
    ASSERT_TRUE(IsOpen()) << schema;
    EXPECT_EQ(QueryInt(u"select value from config where name='schema';"), 28);
    EXPECT_EQ(QueryInt(u"select count(*) from media;"), 2);
    // The old file has no such column. The upgrade has to derive the number from the 16-byte GUID
    // in guid_tags, here 2 for the collection, and in the same way 1 and 8 for the two types
    // below.
    EXPECT_EQ(QueryInt(u"select collection from media where source='/music/a.mp3';"), 2);
    EXPECT_EQ(QueryInt(u"select mediatype from media where source='/music/a.mp3';"), 1);
    EXPECT_EQ(QueryInt(u"select mediasubtype from media where source='/music/a.mp3';"), 8);
    EXPECT_EQ(QueryInt(u"select collection + mediatype + mediasubtype from media where source='/music/b.mp3';"), 0);
    EXPECT_EQ(QueryInt(u"select value from int_tags where mid=2;"), 42);
    EXPECT_EQ(QueryInt(u"select count(*) from sqlite_master where name='media_subt_idx';"), 1);
    for (const char16_t* index : {u"str_tag_idx", u"int_tag_idx", u"date_tag_idx"}) {
      const std::u16string columns = u"select count(*) from pragma_index_info('" + std::u16string(index) + u"');";
      EXPECT_EQ(QueryInt(columns.c_str()), 3) << schema;
    }
    EXPECT_TRUE(FilesStartingWith(dir, "metadata.db.kept").empty()) << schema;
  }
}

TEST_F(LibraryTest, AChangedConfigurationVersionResetsRowsButKeepsThem) {
  Open();
  // The configuration is set to 1 because the column defaults to 0; with the default, the reset
  // could not be seen.
  Exec("insert into media (source, valid, configuration) values ('/m/x.mp3', 1, 1);");
  Exec("update config set value = 7 where name='version';");
  Close();
  Open();
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 1);
  EXPECT_EQ(QueryInt(u"select configuration from media;"), 0);
  EXPECT_EQ(QueryInt(u"select value from config where name='version';"), 8);
}

// Files made before str_data had its hash column kept every text twice (a unique index over it). The
// upgrade rebuilds the table in place: strids, texts and the id sequence stay, the index goes, and an
// equal text written later finds its old row.
TEST_F(LibraryTest, AFileWithTheUniqueStringIndexGetsTheHashColumnKeepingItsStrings) {
  std::string script(*LibraryScript(kScriptCreateSchema));
  // The UNIQUE clause makes SQLite build an index of its own, named sqlite_autoindex_str_data_ and
  // a number, which is what the check after the upgrade searches for.
  script = Replace(script, "value VARCHAR, shash INTEGER)", "value VARCHAR, UNIQUE(slen, value))");
  script = Replace(script, "create index str_hash_idx on str_data(shash);\n", "");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
  ASSERT_TRUE(RegisterLibrarySqlFunctions(db, nullptr, nullptr));
  ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // String 40 is inserted and deleted to push the id sequence past the rows that remain. If the
  // rebuild lost the sequence, the next id would follow the highest strid left, 7, and be 8
  // instead of something above 40.
  ASSERT_EQ(sqlite3_exec(db,
                         "insert into config values ('schema', 28); insert into config values ('version', 8);"
                         "insert into media (source, valid, configuration) values ('/music/a.mp3', 1, 1);"
                         "insert into str_data (strid, slen, value) values (3, 5, 'Title');"
                         "insert into str_data (strid, slen, value) values (7, 6, 'Artist');"
                         "insert into str_data (strid, slen, value) values (40, 4, 'gone');"
                         "delete from str_data where strid=40;"
                         "insert into str_tags (mid, tag, instance, strid) values (1, 65543, 0, 3);"
                         "insert into str_tags (mid, tag, instance, strid) values (1, 65541, 0, 7);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  Open();
  ASSERT_TRUE(IsOpen());
  EXPECT_TRUE(FilesStartingWith(dir, "metadata.db.kept").empty());
  EXPECT_EQ(QueryInt(u"select count(*) from sqlite_master where name like 'sqlite_autoindex_str_data%';"), 0);
  EXPECT_EQ(QueryInt(u"select count(*) from sqlite_master where name in ('str_hash_idx', 'str_len_idx');"), 2);
  // An old row left without a hash could not be found by one, and an equal text would then be
  // stored a second time.
  EXPECT_EQ(QueryInt(u"select count(*) from str_data where shash is null;"), 0);
  EXPECT_EQ(QueryInt(u"select strid from str_data where value='Artist';"), 7);
  // Both tags still reach their text, so the strids they refer to survived the rebuild.
  EXPECT_EQ(QueryInt(u"select count(*) from str_tags join str_data using (strid);"), 2);

  TagValue same, fresh;
  same.FromText(u"Title", TAG_ALBUM);
  fresh.FromText(u"Fresh", TAG_GENRE);
  EXPECT_EQ(library->WriteTagValue(1, same, false, nullptr), S_OK);
  EXPECT_EQ(library->WriteTagValue(1, fresh, false, nullptr), S_OK);
  // Title, Artist and Fresh. Had the album text not found the old Title row, there would be four.
  EXPECT_EQ(QueryInt(u"select count(*) from str_data;"), 3);
  // The new album tag shares strid 3 with the tag that already used Title.
  EXPECT_EQ(QueryInt(u"select strid from str_tags where tag=65542;"), 3);
  EXPECT_GT(QueryInt(u"select strid from str_data where value='Fresh';"), 40);  // no id handed out twice
  Close();
  Open();
  EXPECT_EQ(QueryInt(u"select count(*) from str_data;"), 3);
}

// Each way of damaging a library: the file's old bytes are found again under a dated name beside it,
// the log names it, and a new empty library is open.
TEST_F(LibraryTest, UnusableFilesAreKeptAsideNeverDeleted) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"not a database", [](const std::string& path) { WriteText(path, std::string(5000, 'x')); }},
      {"header smashed",
       [](const std::string& path) {
         // Opening for both reading and writing keeps the rest of the file; opening for writing
         // alone would truncate it.
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(0);
         // Exactly 16 bytes, the length of the signature that starts every SQLite file.
         f.write("garbage garbage!", 16);
       }},
      {"schema pages zeroed",
       [](const std::string& path) {
         std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
         // SQLite's file header takes the first 100 bytes and stays intact. The zeros run from
         // byte 100 to 1999, inside the first page of 2048, where the schema table begins.
         f.seekp(100);
         const std::string zeros(1900, '\0');
         f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
       }},
      {"newer schema",
       [](const std::string& path) {
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         // The file remains a sound database, and only this number, one above the current 28,
         // rules it out. If the update failed, the library would open with its row and the count
         // of 0 below would catch it.
         sqlite3_exec(db, "update config set value = 29 where name='schema';", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"no schema row",
       [](const std::string& path) {
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         sqlite3_exec(db, "delete from config;", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    // The prefix also covers copies kept by the case before, so exactly one kept file can be
    // expected later. The log goes too, so a name found in it comes from this case.
    for (const std::string& name : FilesStartingWith(dir, "metadata.db")) std::filesystem::remove(dir / name);
    std::filesystem::remove(dir / "library.log");
    Open();
    // This row tells the old library from the new one: a count of 0 after reopening means that a
    // fresh file is in use.
    Exec("insert into media (source, valid) values ('/m/precious.mp3', 1);");
    Close();
    c.damage(DbPath());
    // Read before the library opens again, because that moves the damaged file away and puts a new
    // one in its place.
    const std::string damaged = ReadText(DbPath());

    Open();
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(QueryInt(u"select count(*) from media;"), 0);
    const std::vector<std::string> kept = FilesStartingWith(dir, "metadata.db.kept-");
    ASSERT_EQ(kept.size(), 1u);
    {
      const std::string k = ReadText(dir / kept[0]);
      // The first position where the two differ, used only in the failure message. If one is a
      // prefix of the other, it is the shorter length.
      size_t d = 0;
      while (d < k.size() && d < damaged.size() && k[d] == damaged[d]) ++d;
      EXPECT_TRUE(k == damaged) << "kept bytes differ at " << d << " sizes " << k.size() << " " << damaged.size();
    }
    const std::string log = ReadText(dir / "library.log");
    // Stops the test on a shorter log, where size minus 2 below would wrap round to a huge length.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(0, 2), "\xFF\xFE");
    // Skips the two-byte mark and counts two bytes per character, so 102 bytes give 50. The cast
    // takes the machine to be little-endian, like the log.
    std::u16string text(reinterpret_cast<const char16_t*>(log.data() + 2), (log.size() - 2) / 2);
    EXPECT_NE(text.find(plat::text::Utf8ToUtf16(kept[0])), std::u16string::npos);
  }
}

TEST_F(LibraryTest, AFileInUseElsewhereIsNotKeptAsideWhileBusy) {
  Open();
  Close();
  // Another process holds the file locked: the open fails for now and touches nothing.
  sqlite3* other = nullptr;
  // A second connection in this process plays the other process; SQLite's locks keep the two apart
  // in the same way.
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  // An exclusive transaction takes its lock at once instead of at the first write, and with a
  // rollback journal it shuts out readers as well.
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
  library = LibraryDatabase::Create(nullptr, &owner);
  library->Start(dir.u("metadata.db"));
  sqlite3_busy_timeout(other, 0);
  // Holds the lock for 300 ms more while Reopen runs on the main thread. The main thread leaves
  // this connection alone until the join.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr);
  });
  library->Reopen();  // waits on the busy timeout until the other side lets go
  // The join has to come before the close, or the connection could be closed while the thread is
  // still committing on it.
  release.join();
  sqlite3_close(other);
  WaitIdle();
  EXPECT_TRUE(IsOpen());
  EXPECT_TRUE(FilesStartingWith(dir, "metadata.db.kept").empty());
}

TEST_F(LibraryTest, BadInputFailsTheCallAndLeavesTheLibraryOpen) {
  Open();
  Exec("insert into media (source, valid) values ('/m/a.mp3', 1);");
  EXPECT_EQ(library->DeleteSource(nullptr), E_FAIL);
  EXPECT_EQ(library->DeleteSource(u""), E_FAIL);
  // The explicit length of 6 keeps the embedded NUL and the letter after it; without it the string
  // would end after four characters.
  EXPECT_EQ(library->DeleteRows(std::u16string(u"/m/a\0b", 6), false), E_FAIL);
  EXPECT_EQ(library->HasSource(nullptr), E_FAIL);
  EXPECT_EQ(library->MarkSourcePresent(nullptr, false), E_FAIL);
  EXPECT_EQ(library->DeleteServicePrefix(nullptr), E_FAIL);
  EXPECT_EQ(library->Subscribe(
                11, 0, [](int32_t, void*, const char16_t*, const void*) {}, nullptr),
            E_FAIL);
  EXPECT_EQ(library->Subscribe(0, 0, nullptr, nullptr), E_FAIL);
  // The sevens are markers: isOpen must still be 7 after the refused call.
  LibraryStatus small{12, 7, 7, 7};
  EXPECT_EQ(library->GetStatus(&small), E_FAIL);
  EXPECT_EQ(small.isOpen, 7u);
  // A junk address that is not null, so the check below proves that the failed call cleared the
  // pointer. It is not dereferenced.
  MediaItem* item = reinterpret_cast<MediaItem*>(1);
  EXPECT_EQ(library->OpenItem(u"ovlc.svc.x", 0, 1, &item), E_FAIL);
  EXPECT_EQ(item, nullptr);
  // A constraint violation fails its statement only.
  EXPECT_LT(Exec("insert into media (source, valid) values ('/M/A.MP3', 1);"), 0);
  // The insert above collides with the stored /m/a.mp3 because sources are unique without regard
  // to case. The row stored first is still found.
  EXPECT_TRUE(IsOpen());
  EXPECT_FALSE(library->State() & LIBSTATE_FAILED);
  EXPECT_EQ(library->HasSource(u"/m/a.mp3"), S_OK);
}

TEST_F(LibraryTest, SourcesAreFoundAndDeletedWithoutRegardToCase) {
  Open();
  Exec("insert into media (source, valid) values ('/Music/A.mp3', 1);");
  Exec("insert into int_tags values (1, 131072, 0, 5);");
  EXPECT_EQ(library->HasSource(u"/music/a.MP3"), S_OK);
  EXPECT_EQ(library->HasSource(u"/music/b.mp3"), E_FAIL);
  std::vector<std::u16string> removed;
  // A lambda without captures converts to a plain function pointer, so the list to fill travels as
  // the context.
  auto proc = [](int32_t, void* context, const char16_t* argument, const void*) {
    static_cast<std::vector<std::u16string>*>(context)->push_back(argument);
  };
  library->Subscribe(EVT_LIBRARY_ITEM_REMOVED, 0, proc, &removed);
  library->Subscribe(EVT_LIBRARY_ITEM_REMOVED, 0, proc, &removed);  // once only
  EXPECT_EQ(library->DeleteSource(u"/MUSIC/a.mp3"), S_OK);
  // The event carries the path as the caller wrote it, not as it was stored, and comes once
  // despite the two subscriptions.
  EXPECT_EQ(removed, std::vector<std::u16string>{u"/MUSIC/a.mp3"});
  EXPECT_EQ(QueryInt(u"select count(*) from int_tags;"), 0);  // the trigger took the tags
  EXPECT_EQ(library->DeleteSource(u"/music/a.mp3"), E_FAIL);
  // A keyed subscription hears only events with a detail whose third word is its key.
  library->Subscribe(EVT_LIBRARY_ITEM_CHANGED, 7, proc, &removed);
  library->Notify(EVT_LIBRARY_ITEM_CHANGED, u"none", nullptr);
  // Nine words of four bytes make the 36 in the first word; the 7 in the third matches the
  // subscription's key.
  const uint32_t detail[9] = {36, 0, 7};
  library->Notify(EVT_LIBRARY_ITEM_CHANGED, u"seven", detail);
  EXPECT_EQ(removed.back(), u"seven");
  // One removal and the keyed event. The failed second delete and the event without a detail added
  // nothing.
  EXPECT_EQ(removed.size(), 2u);
}

// Marking a source present raises its event whenever the update reached a row (its date changes
// every time), not only when the mark itself changed.
TEST_F(LibraryTest, MarkingPresentRaisesValidatedWheneverRowsWereMarked) {
  Open();
  Exec("insert into media (source, valid) values ('/m/a/1.mp3', 1);");
  Exec("insert into media (source, valid) values ('/m/a/2.mp3', 1);");
  std::vector<std::u16string> events;
  library->Subscribe(
      EVT_LIBRARY_SOURCES_VALIDATED, 0,
      [](int32_t, void* context, const char16_t* argument, const void*) {
        static_cast<std::vector<std::u16string>*>(context)->push_back(argument);
      },
      &events);
  library->MarkSourcePresent(u"/m/a/1.mp3", false);
  library->MarkSourcePresent(u"/m/a/1.mp3", false);
  library->MarkSourcePresent(u"/M/A/", true);
  library->MarkSourcePresent(u"/m/none", false);
  // The second call for 1.mp3 raises an event although the row was already marked. The folder call
  // reports its prefix with a star added, and /m/none reached no row and stays silent.
  EXPECT_EQ(events, (std::vector<std::u16string>{u"/m/a/1.mp3", u"/m/a/1.mp3", u"/M/A/*"}));
  // 2.mp3 was reached only by the folder call, which matched /M/A/ against /m/a/ without regard to
  // case.
  EXPECT_EQ(QueryInt(u"select count(*) from media where valid = 2;"), 2);
}

}  // namespace
}  // namespace orv::testing::library_library_lifecycle_test
