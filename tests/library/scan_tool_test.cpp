// orvanto-tool scan: a folder's media files into the library of the data folder, one summary line;
// a rescan of an unchanged folder stores nothing, a changed file is read again, a file that vanished
// is marked missing, and the stored rows carry every tag that `orvanto-tool tags` reads.
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/media_item_ref.h"
#include "foundation/event_names.h"
#include "library_fixture.h"
#include "platform/ipc/named_event.h"
#include "platform/text/bstr.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace orv::testing::library_scan_tool_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace tx = plat::text;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line ends, and a final newline adds no empty line: "a\nb\n" gives two lines
  // and an empty text none.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "Name=value" lines of an item as `orvanto-tool tags` prints them.
std::vector<std::string> TagLines(MediaItem& item) {
  // The result is compared with the tool's output as whole lines, so names, instance suffixes and
  // escapes here must match what the tool prints, character for character.
  std::vector<std::string> lines;
  int32_t count = 0;
  item.GetCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    TagId tag = 0;
    int32_t instance = 0;
    item.GetTagAt(i, &tag);
    item.GetInstanceAt(i, &instance);
    Bstr name = nullptr, value = nullptr;
    std::string line;
    // A tag without a name is written as its number in eight hex digits, so 255 becomes
    // 0x000000FF.
    if (Succeeded(GetTagName(tag, &name))) {
      line = tx::Utf16ToUtf8(tx::BstrView(name));
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", tag);
      line = hex;
    }
    // The first value of a tag has instance 0 and gets no suffix; the next one reads
    // "Name[1]=...".
    if (instance != 0) line += "[" + std::to_string(instance) + "]";
    item.GetStringAt(i, &value);
    std::string text = tx::Utf16ToUtf8(tx::BstrView(value));
    std::string escaped;
    // Line breaks are escaped so that a value stays on one line, and backslashes are doubled so
    // that a real line break differs from a backslash followed by n. Going byte by byte is fine in
    // UTF-8, where no byte of a longer character equals one of these.
    for (char c : text) escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    lines.push_back(line + "=" + escaped);
    tx::SysFreeString(name);
    tx::SysFreeString(value);
  }
  return lines;
}

class ScanTool : public LibraryTest {
 protected:
  // The members, music among them, are set before this body runs. The subfolder must exist before
  // the copies go into it. The text file is there to be passed over: the scans below expect
  // seen=3, not 4.
  ScanTool() {
    fs::create_directories(music + "/sub");
    Copy("mp3/tagged.mp3", "a.mp3");
    Copy("aac/tags.m4a", "sub/b.m4a");
    Copy("tags/tagged.ogg", "sub/c.ogg");
    WriteText(music + "/notes.txt", "not media");
  }
  void Copy(const char* fixture, const std::string& name) {
    fs::copy_file(std::string(ORVANTO_FIXTURES "/") + fixture, music + "/" + name);
  }
  ToolRun Scan() { return RunTool(dir, "scan '" + music + "'"); }
  // The summary without its time.
  static std::string Counts(const ToolRun& run) {
    // Cuts the summary before the elapsed time, which differs between runs, leaving "seen=3
    // stored=3 unchanged=0 failed=0". Without that field the whole output is returned.
    const size_t at = run.out.find(" seconds=");
    return at == std::string::npos ? run.out : run.out.substr(0, at);
  }

  std::string music = dir / "music";
};

TEST_F(ScanTool, ScansStoresOnceAndMarksWhatVanished) {
  ToolRun run = Scan();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;  // no progress line without a terminal
  EXPECT_EQ(Counts(run), "seen=3 stored=3 unchanged=0 failed=0");
  EXPECT_NE(run.out.find(" seconds="), std::string::npos);

  run = Scan();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Counts(run), "seen=3 stored=0 unchanged=3 failed=0");

  const fs::path changed = music + "/sub/b.m4a";
  // Only the date moves here, the size stays, so the file must be read again on its date alone.
  // With a.mp3 removed as well, the next scan sees two files: b.m4a is stored and c.ogg is
  // unchanged.
  fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(5));
  fs::remove(music + "/a.mp3");
  run = Scan();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Counts(run), "seen=2 stored=1 unchanged=1 failed=0");

  Open();
  // A vanished file keeps its row: there are still three, one of them with valid at or below zero
  // and two above it.
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 3);
  EXPECT_EQ(QueryInt((u"select valid <= 0 from media where source='" + tx::Utf8ToUtf16(music) + u"/a.mp3';").c_str()),
            1);
  EXPECT_EQ(QueryInt(u"select count(*) from media where valid > 0;"), 2);
}

// A rescan judges each file on what the folder listing says of it: every kind of change is found, and
// only the changed files are read again.
TEST_F(ScanTool, ARescanFindsEveryKindOfChange) {
  // The name serves as both folder and trace label. The counts are those of the second scan, while
  // rows and present are read from the library at the end: rows counts all entries of the folder,
  // present only those still valid.
  struct Case {
    const char* name;
    void (*change)(const fs::path& folder);
    const char* counts;
    int32_t rows, present;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, "seen=2 stored=0 unchanged=2 failed=0", 2, 2},
      {"time", [](const fs::path& f) { fs::last_write_time(f / "a.mp3", fs::last_write_time(f / "a.mp3") + 5s); },
       "seen=2 stored=1 unchanged=1 failed=0", 2, 2},
      {"size",
       [](const fs::path& f) {
         // Resizing also moves the write date, so the old date is put back and the size is left as
         // the only difference.
         const auto written = fs::last_write_time(f / "a.mp3");
         fs::resize_file(f / "a.mp3", fs::file_size(f / "a.mp3") + 100);
         fs::last_write_time(f / "a.mp3", written);
       },
       "seen=2 stored=1 unchanged=1 failed=0", 2, 2},
      {"vanished", [](const fs::path& f) { fs::remove(f / "a.mp3"); }, "seen=1 stored=0 unchanged=1 failed=0", 2, 1},
      {"added",
       [](const fs::path& f) { fs::copy_file(std::string(ORVANTO_FIXTURES "/mp3/tagged.mp3"), f / "c.mp3"); },
       "seen=3 stored=1 unchanged=2 failed=0", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has its own folder but shares one library, so the cases cannot change each
    // other's files.
    const fs::path folder = fs::path(dir.path()) / "kinds" / c.name;
    fs::create_directories(folder);
    fs::copy_file(std::string(ORVANTO_FIXTURES "/mp3/tagged.mp3"), folder / "a.mp3");
    fs::copy_file(std::string(ORVANTO_FIXTURES "/tags/tagged.ogg"), folder / "b.ogg");
    ToolRun run = RunTool(dir, "scan '" + folder.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // The first scan must store both files, or the counts after the change would have no known
    // starting point.
    ASSERT_EQ(Counts(run), "seen=2 stored=2 unchanged=0 failed=0");
    c.change(folder);
    run = RunTool(dir, "scan '" + folder.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Counts(run), c.counts);
  }
  Open();
  // The rows are read after all the scans, so this also shows that scanning one folder does not
  // mark the files of the others missing: "unchanged" must still have two present.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slash before the wildcard limits the match to files inside this case's folder.
    const std::u16string where = u" from media where source like '" + tx::Utf8ToUtf16((fs::path(dir.path()) / "kinds" / c.name).string()) +
                                 u"/%'";
    EXPECT_EQ(QueryInt((u"select count(*)" + where).c_str()), c.rows);
    EXPECT_EQ(QueryInt((u"select count(*)" + where + u" and valid > 0").c_str()), c.present);
  }
}

// What the tag readers give for each file comes back from its row, through the library's items.
TEST_F(ScanTool, RowsCarryEveryTagTheReadersGive) {
  ASSERT_EQ(Scan().status, 0);
  Open();
  for (const char* name : {"a.mp3", "sub/b.m4a", "sub/c.ogg"}) {
    const std::string file = music + "/" + name;
    const ToolRun tags = RunTool(dir, "tags '" + file + "'");
    ASSERT_EQ(tags.status, 0) << tags.err;
    ComPtr<MediaItem> row;
    ASSERT_EQ(library->OpenDatabaseItem(tx::Utf8ToUtf16(file).c_str(), row.put(), false), S_OK) << name;
    const std::vector<std::string> stored = TagLines(*row.get());
    int checked = 0;
    // The check goes one way: each line the tool prints must be in the row, but the row may hold
    // further tags.
    for (const std::string& line : Lines(tags.out)) {
      if (line.rfind("File last access date=", 0) == 0) continue;  // reading the file moves it
      EXPECT_NE(std::find(stored.begin(), stored.end(), line), stored.end()) << name << ": " << line;
      ++checked;
    }
    // Guards against a tool that prints little or nothing, for which the loop above would pass.
    EXPECT_GT(checked, 5) << name;
    std::u16string title;
    EXPECT_TRUE(ItemGetString(*row.get(), TAG_TITLE, 0, &title)) << name;
  }
}

TEST_F(ScanTool, AProgressLineOnlyOnATerminal) {
  // `script` gives the tool a terminal; the typescript holds what the terminal showed.
  const std::string command = "ORVANTO_HOME='" + dir.path() +
                              "' ORVANTO_AUDIO=null script -qec \"'" ORVANTO_BIN_DIR "/orvanto-tool' scan '" + music +
                              "'\" /dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  // The pipe is read to its end before pclose, so the tool is never cut off while it still writes.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  // The carriage return takes the cursor back to the start of the line, so each progress text
  // overwrites the last.
  EXPECT_NE(out.find("\rfound: 1 files"), std::string::npos) << out;
  EXPECT_NE(out.find("seen=3 stored="), std::string::npos) << out;
}

TEST_F(ScanTool, RefusesWhatIsNotAFolder) {
  struct Case {
    std::string args, message;
  };
  // The cases are no folder at all, a file that exists, and a path that does not.
  const Case cases[] = {
      {"", "usage: orvanto-tool scan FOLDER..."},
      {"'" + music + "/a.mp3'", "not a folder"},
      {"'" + music + "/none'", "no such folder"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(dir, "scan " + c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
}

// A player running on the same data folder holds the library: the scan says so at once and stores nothing.
TEST_F(ScanTool, RefusesWhileThePlayerHoldsTheLibrary) {
  {
    // The event lives as long as this block and stands for the running player. When the block ends
    // it is released, and the scan after it may run.
    const plat::ipc::NamedEvent player = plat::ipc::NamedEvent::Create(kEventInstance, true, true);
    ASSERT_TRUE(player.valid());
    const ToolRun run = Scan();
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("the player is running and holds the library"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ToolRun run = Scan();
  ASSERT_EQ(run.status, 0) << run.err;
  // All three files are stored now and none is unchanged, which shows that the refused scan had
  // left no rows.
  EXPECT_EQ(Counts(run), "seen=3 stored=3 unchanged=0 failed=0");
}

}  // namespace
}  // namespace orv::testing::library_scan_tool_test
