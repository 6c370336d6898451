// The file dialogs: the rows of a real folder (sizes past 4 GiB, links, names that are not UTF-8), the
// rules for names to be made, and the Open, Save As, Rename/Move and folder-browsing dialogs driven the way
// a user drives them, with the message boxes answered by script.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/file_dialogs.h"
#include "foundation/paths.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/device/device.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::testing::controls_file_dialogs_test {
namespace {

using namespace plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;
namespace fs = std::filesystem;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

// Steps run in turn on the page of the dialog then up, each once the one before has returned.
std::vector<std::function<void(HWND)>> g_steps;

// Null when no window is active. The page is looked up afresh each time, as a script may pass from
// one dialog to another.
HWND CurrentPage() {
  HWND sheet = GetActiveWindow();
  return sheet != nullptr ? dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId) : nullptr;
}

// Takes one step from the queue and runs it on the page then showing. The next timer is set before
// the step runs: a step that opens a further dialog does not return until that dialog closes, and
// the following step has to drive it.
void RunStep(HWND, UINT, uintptr_t id, uint32_t) {
  // Timers repeat until killed; each one here stands for one step.
  KillTimer(nullptr, id);
  // A timer may still fire after a test has emptied the queue.
  if (g_steps.empty()) return;
  // Moved out and erased before it is called, because a nested dialog can run this function again
  // and change the queue.
  auto step = std::move(g_steps.front());
  g_steps.erase(g_steps.begin());
  if (!g_steps.empty()) SetTimer(nullptr, 0, 1, &RunStep);
  HWND page = CurrentPage();
  ASSERT_NE(page, nullptr);
  step(page);
}

// Replaces whatever was queued. Call it just before the dialog is shown: the timer fires in the
// dialog's own message loop, the caller being held up until the dialog closes.
void Script(std::vector<std::function<void(HWND)>> steps) {
  g_steps = std::move(steps);
  SetTimer(nullptr, 0, 1, &RunStep);
}

// The focus goes to the name field first, as when a user types there, so that OK acts on the name
// and not on a row of the list.
void TypeAndOk(HWND page, const std::u16string& name) {
  SetFocus(dlg::GetDlgItem(page, IDC_FILEDLG_NAME));
  dlg::SetDlgItemText(page, IDC_FILEDLG_NAME, name.c_str());
  SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
}

void Cancel(HWND page) { SendMessage(page, WM_COMMAND, dlg::IDCANCEL, 0); }

// The exact size matters, since tests use it to check the size column and to tell files apart.
void WriteBytes(const std::string& path, size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Every entry of the folder gets this last-write time (seconds since 1970), links themselves included.
void FixTimes(const std::string& folder, int64_t seconds) {
  // Entries of this folder only, not of its subfolders. Call it after the last write, which would
  // set a new time.
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

// Keeps the order of the rows, so tests can compare sorting as well as content.
std::vector<std::string> Names(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const FolderEntry& e : entries) names.push_back(Utf16ToUtf8(e.data.name));
  return names;
}

// Gives each test a folder of its own and makes it the home folder too, so that the dialogs'
// default folders and settings stay inside it.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(ctl::InitCommonControls());
    env.Set("HOME", dir.path());
    env.Set("XDG_CONFIG_HOME", dir / "config");
    // Removes the variable instead of setting it to an empty text.
    env.Set("XDG_RUNTIME_DIR", std::nullopt);
  }
  // Queued steps may refer to locals of the test that has just ended.
  void TearDown() override { g_steps.clear(); }
  std::u16string U(const std::string& name) const { return dir.u(name); }
  // A path buffer as the dialogs expect it: MAX_PATH units, filled up with zeros. The text must be
  // shorter than that, both to fit and to keep its closing zero.
  std::array<char16_t, MAX_PATH> Buffer(const std::u16string& text) const {
    std::array<char16_t, MAX_PATH> b{};
    std::copy(text.begin(), text.end(), b.begin());
    return b;
  }
  // Declared before env, so it is destroyed after it: the folder outlives the changed variables
  // that point into it.
  TestDir dir;
  EnvGuard env;
};

// Builds one folder with a specimen of each kind of row, then checks the order, the sizes and the
// type filter on it.
TEST_F(FileDialogs, FolderRowsShowSizesLinksAndOddNamesInEachSortOrder) {
  const std::string m = dir / "m";
  fs::create_directories(m + "/sub");
  fs::create_directories(dir / "elsewhere");
  // 1024 and 1025 lie on either side of the change from bytes to K; 1048577 is one past the change
  // to M.
  WriteBytes(m + "/k1024.mp3", 1024);
  WriteBytes(m + "/k1025.mp3", 1025);
  WriteBytes(m + "/m1.mp3", 1048577);
  {
    const int fd = ::open((m + "/big.mp4").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the test needs no 5 GiB of disk.
    ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse: 5 GiB on paper
    ::close(fd);
  }
  WriteBytes(m + "/.hidden", 3);
  WriteBytes(m + "/a:b.mp3", 7);
  // The byte FF cannot occur in UTF-8. Its size of 8 is unique here and serves to pick the file
  // out later.
  WriteBytes(m + "/bad\xff.mp3", 8);
  fs::create_directory_symlink(dir / "elsewhere", m + "/linked");
  fs::create_symlink(m + "/k1024.mp3", m + "/alias.mp3");
  // All entries first get the same time; the two later dates are set afterwards, or this would
  // overwrite them.
  FixTimes(m, 1709294400);  // 2024-03-01 12:00 UTC
  // Newest last by date: k1025 one day later, big.mp4 two days later.
  struct timespec later[2] = {{1709380800, 0}, {1709380800, 0}};
  ::utimensat(AT_FDCWD, (m + "/k1025.mp3").c_str(), later, 0);
  struct timespec latest[2] = {{1709467200, 0}, {1709467200, 0}};
  ::utimensat(AT_FDCWD, (m + "/big.mp4").c_str(), latest, 0);

  std::vector<FolderEntry> rows = ReadFolderEntries(U("m"), u"*.*");
  // Rows are put in order by a separate call; order 1 is by name, with "..", folders and files as
  // groups in that sequence.
  SortFolderEntries(rows, 1);
  // The empty text marks the place of the name that is not UTF-8, which is checked in another way.
  std::vector<std::string> expected = {"..", "linked",  "sub",       "a:b.mp3",   "alias.mp3",
                                       "",   "big.mp4", "k1024.mp3", "k1025.mp3", "m1.mp3"};
  // Ten rows, so ".hidden" is not among them. The count must match before the loop uses the same
  // index for both lists.
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (expected[i].empty()) {
      // Not UTF-8: the lossless form opens the very file.
      EXPECT_TRUE(plat::files::PathExists(U("m") + u"/" + rows[i].data.name));
      EXPECT_EQ(rows[i].group, FolderEntry::File);
      continue;
    }
    EXPECT_EQ(Utf16ToUtf8(rows[i].data.name), expected[i]) << i;
  }
  // The row keeps the name "linked", while its target is the folder the link leads to.
  EXPECT_EQ(rows[1].target, U("elsewhere")) << "a link to a folder opens its target";
  EXPECT_EQ(rows[0].group, FolderEntry::Up);

  // Looks a row up by name; a name not found gives "missing", which no size check accepts.
  const auto size = [&](const char* name) {
    for (const FolderEntry& e : rows)
      if (Utf16ToUtf8(e.data.name) == name) return Utf16ToUtf8(FormatFileSize(e.data.size));
    return std::string("missing");
  };
  EXPECT_EQ(size("k1024.mp3"), "1024 bytes");
  // Parts of a unit are cut off: 1025 / 1024 gives 1.
  EXPECT_EQ(size("k1025.mp3"), "1K");
  EXPECT_EQ(size("m1.mp3"), "1M");
  // 5 GiB is 5 * 1024 M; there is no unit above M.
  EXPECT_EQ(size("big.mp4"), "5120M");
  EXPECT_EQ(size("alias.mp3"), "1024 bytes") << "a link to a file is a file";

  // The files in a sort order, after the first row of that order; the name that is not UTF-8 left out.
  const auto order = [&](int code) {
    // Sorts a copy, so each call starts from the same rows.
    std::vector<FolderEntry> sorted = rows;
    SortFolderEntries(sorted, code);
    // The row at the top comes first, whatever its group. It shows whether the folders stand
    // before or behind the files.
    std::vector<std::string> names = {Utf16ToUtf8(sorted.front().data.name)};
    for (const FolderEntry& e : sorted)
      if (e.group == FolderEntry::File && e.data.size != 8) names.push_back(Utf16ToUtf8(e.data.name));
    return names;
  };
  // Size: the 5 GiB file is the largest (a 32-bit size would put it below 1 GiB).
  EXPECT_EQ(order(2),
            (std::vector<std::string>{"..", "a:b.mp3", "alias.mp3", "k1024.mp3", "k1025.mp3", "m1.mp3", "big.mp4"}));
  // "big.mp4" appears twice, once as the top row and once as a file, because the folders have
  // moved behind the files. The two files of 1024 bytes keep their order by name, although the
  // sizes run downwards.
  EXPECT_EQ(order(-2), (std::vector<std::string>{"big.mp4", "big.mp4", "m1.mp3", "k1025.mp3", "alias.mp3", "k1024.mp3",
                                                 "a:b.mp3"}));
  // The Date header tapped twice: newest last, then newest first with the folders behind the files.
  EXPECT_EQ(order(3).back(), "big.mp4");
  std::vector<FolderEntry> newestFirst = rows;
  SortFolderEntries(newestFirst, -3);
  EXPECT_EQ(Utf16ToUtf8(newestFirst.front().data.name), "big.mp4");
  EXPECT_EQ(Utf16ToUtf8(newestFirst.back().data.name), "..");
  // The groups are turned round as a whole: folders come just before "..", which is last.
  EXPECT_EQ(newestFirst[newestFirst.size() - 2].group, FolderEntry::Folder);
  // Downwards by name, "m1.mp3" is the last name and so the top row.
  EXPECT_EQ(order(-1)[0], "m1.mp3");

  // Only the type's files; hidden entries never.
  std::vector<FolderEntry> mp4 = ReadFolderEntries(U("m"), u"*.MP4;*.none");
  SortFolderEntries(mp4, 1);
  // "*.MP4" finds "big.mp4", so case does not count, and folders are listed whatever the type.
  EXPECT_EQ(Names(mp4), (std::vector<std::string>{"..", "linked", "sub", "big.mp4"}));
}

// Reads the machine's real root, so it checks only rows whose presence or absence does not depend
// on the machine.
TEST_F(FileDialogs, TheRootListsNetworkAndNoUp) {
  std::vector<FolderEntry> plain = ReadFolderEntries(u"/", u"*.*");
  for (const FolderEntry& e : plain) EXPECT_NE(e.group, FolderEntry::Up);
  fs::create_directories(dir / "share");
  // A setting for the whole process. It is taken back right after the read, before any check can
  // end the test early.
  plat::files::SetShareFolders({U("share")});
  std::vector<FolderEntry> rows = ReadFolderEntries(u"/", u"*.*");
  plat::files::SetShareFolders({});
  SortFolderEntries(rows, 1);
  const auto network =
      std::find_if(rows.begin(), rows.end(), [](const FolderEntry& e) { return e.data.name == u"Network"; });
  // Must hold before the two checks below look into the row.
  ASSERT_NE(network, rows.end());
  // With one share folder set, "Network" leads straight to it.
  EXPECT_EQ(network->target, U("share"));
  EXPECT_EQ(network->group, FolderEntry::Folder);
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const FolderEntry& e) { return e.group == FolderEntry::Up; }));
}

TEST_F(FileDialogs, NameRulesForNamesToBeMade) {
  // `made` is the name expected after trimming and the extension rules; no value means that
  // trimming refuses the name.
  struct Case {
    std::u16string typed, pattern, defaultExtension;
    std::optional<std::u16string> made;
  } cases[] = {
      {u"song", u"*.m3u", u"", u"song.m3u"},      {u"song.txt", u"*.m3u", u"", u"song.m3u"},
      {u" .song. ", u"*.*", u"", u"song"},        {u"a:b", u"*.*", u"", std::nullopt},
      {u"a*b", u"*.*", u"", std::nullopt},        {u"...", u"*.*", u"", std::nullopt},
      {u"mix", u"*.*", u"eqf", u"mix.eqf"},       {u"mix.txt", u"*.*", u"eqf", u"mix.txt"},
      {u"mix.EQF", u"*.m3u", u"eqf", u"mix.EQF"}, {u"list", u"*.m3u;*.pls", u"", u"list"},
  };
  // Traced: " .song. " loses spaces and dots at both ends; "..." has nothing left and is refused.
  // A single type replaces the extension, so "song.txt" becomes "song.m3u", but "mix.EQF" keeps
  // its own because it is the default one. The default is added only where there is none: "mix"
  // gains it, "mix.txt" does not. Two types at once leave "list" as typed.
  for (const Case& c : cases) {
    const std::optional<std::u16string> trimmed = TrimNewFileName(c.typed);
    // Also guards the use of `made` below, which is read only when both hold a value.
    ASSERT_EQ(trimmed.has_value(), c.made.has_value()) << Utf16ToUtf8(c.typed);
    if (trimmed) {
      EXPECT_EQ(ApplyExtensionRules(*trimmed, c.pattern, c.defaultExtension), *c.made) << Utf16ToUtf8(c.typed);
    }
  }
  EXPECT_EQ(Utf16ToUtf8(FormatFileSize(0)), "0 bytes");
  // 2^42 / 2^20 is 2^22, which is 4194304; the number is not shortened further.
  EXPECT_EQ(Utf16ToUtf8(FormatFileSize(uint64_t{1} << 42)), "4194304M");
  plat::device::Profile phone;
  phone.platform = plat::device::Platform::Smartphone;
  // In force until the test ends, so the checks of the other platform come before it.
  plat::device::ScopedProfile smartphone(phone);
  // The limits are the same on this platform; only the text for bytes is shorter.
  for (auto [size, shown] : {std::pair<uint64_t, const char*>{1024, "1024b"}, {1025, "1K"}, {1048577, "1M"}})
    EXPECT_EQ(Utf16ToUtf8(FormatFileSize(size)), shown) << size;
}

// One dialog stays open through a refused name and a refused replacement, and closes on the third
// try.
TEST_F(FileDialogs, SaveAsAsksBeforeReplacingAndRefusesABadName) {
  fs::create_directories(dir / "d");
  WriteBytes(dir / "d/old.m3u", 5);
  // The closing slash makes this a folder to start in, with no name proposed.
  auto file = Buffer(U("d") + u"/");
  // The length is given because the text holds zeros: 9 + 1 for the label, 5 for the pattern and 2
  // at the end make 17. Without it the text would stop after "Playlists".
  const std::u16string filter = std::u16string(u"Playlists\0*.m3u\0\0", 17);
  // In the order of the boxes: OK for the bad name, No for the first replacement, Yes for the
  // second.
  ctl::ScriptedAnswerer answers({ctl::IDOK, ctl::IDNO, ctl::IDYES});
  Script({[](HWND page) { TypeAndOk(page, u"a:b"); }, [](HWND page) { TypeAndOk(page, u"old"); },
          [&](HWND page) {
            EXPECT_EQ(fs::file_size(dir / "d/old.m3u"), 5u) << "No leaves the file and the dialog";
            // The type turns this into "old.m3u", so the question is about the same file again.
            TypeAndOk(page, u"old.txt");
          }});
  ASSERT_EQ(ShowSaveFileDialog(nullptr, file.data(), nullptr, filter.c_str()), 1);
  EXPECT_EQ(std::u16string(file.data()), U("d/old.m3u"));
  const auto asked = answers.Asked();
  // Three boxes for three tries; the count must hold before they are read one by one.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].text, FileDialogText(kFdBadName));
  EXPECT_EQ(asked[0].caption, u"File Information");
  EXPECT_EQ(asked[1].text, u"File exists - do you want to replace the existing file?");
  EXPECT_EQ(asked[1].caption, u"Save As");
  EXPECT_EQ(fs::file_size(dir / "d/old.m3u"), 5u) << "the dialog writes nothing";
}

TEST_F(FileDialogs, OpenAcceptsAnExistingFileWhateverItsNameAndAsksForAMissingOne) {
  fs::create_directories(dir / "d");
  // A name that could not be newly made, since it holds ":" and "*", but it exists and so can be
  // opened.
  WriteBytes(dir / "d/a:b *.mp3", 1);
  struct Case {
    std::u16string typed;
    uint32_t flags;
    std::vector<int> answers;
    int result;
    std::u16string asked;
  } cases[] = {
      {u"a:b *.mp3", 0, {}, 1, u""},
      {u"gone.mp3", 0, {}, 0, u"File not found. Please verify that the path and file name are correct."},
      {u"gone.mp3", OFN_CREATEPROMPT, {ctl::IDNO}, 0, u"File does not exist - do you want to create a new file?"},
      {u"gone.mp3", OFN_CREATEPROMPT, {ctl::IDYES}, 1, u"File does not exist - do you want to create a new file?"},
  };
  for (const Case& c : cases) {
    // A new one for each case, so the questions counted belong to that case alone.
    ctl::ScriptedAnswerer answers;
    for (int a : c.answers) answers.Queue(a);
    auto file = Buffer(U("d") + u"/");
    FileDialogRequest r;
    // Sets the defaults first; the fields the case needs are then changed.
    InitFileDialogRequest(nullptr, &r);
    r.file = file.data();
    r.fileTitle = nullptr;
    r.flags = c.flags;
    const std::u16string typed = c.typed;
    // Cancel is there for the cases in which the dialog stays open after the first try. Without it
    // the test would wait for ever.
    Script({[typed](HWND page) { TypeAndOk(page, typed); }, [](HWND page) { Cancel(page); }});
    EXPECT_EQ(RunOpenDialog(&r), c.result) << Utf16ToUtf8(c.typed);
    if (c.result == 1) {
      // The name comes back just as it was typed, with nothing trimmed or replaced.
      EXPECT_EQ(std::u16string(file.data()), U("d") + u"/" + c.typed);
    } else {
      // The whole buffer is zeroed, including the starting folder it held.
      EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](char16_t ch) { return ch == 0; })) << "cancel zeroes";
    }
    const auto asked = answers.Asked();
    EXPECT_EQ(asked.empty() ? std::u16string() : asked[0].text, c.asked);
    // After an accepted file the Cancel step is still queued and must not run in the next case.
    g_steps.clear();
  }
}

// The cases run in order on the same files, so "two.mp3" must still be there when the last one
// renames it.
TEST_F(FileDialogs, RenameMovesOnlyOntoAFreeName) {
  fs::create_directories(dir / "d");
  WriteBytes(dir / "d/one.mp3", 1);
  WriteBytes(dir / "d/two.mp3", 2);
  char16_t empty[MAX_PATH] = {};
  // No script is set, so a dialog opened here would have nothing to close it.
  EXPECT_EQ(ShowRenameFileDialog(nullptr, empty, nullptr), 0) << "an empty path shows nothing";

  WriteBytes(dir / "d/four.mp3", 4);
  // Two files whose names differ only in case, which needs a file system that tells them apart.
  WriteBytes(dir / "d/Four.mp3", 44);
  struct Case {
    std::string from;
    std::u16string typed;
    int result;
    // True where the dialog itself shows a message box and stays open.
    bool refused;
  } cases[] = {
      {"one.mp3", u"one", 1, false},  // onto itself
      {"one.mp3", u"two", 0, true},   // onto another file
      // Another file whose name differs only in case passes the dialog's own-path test; the move refuses.
      {"four.mp3", u"Four", 0, false},
      {"two.mp3", u"fresh", 1, false},
  };
  for (const Case& c : cases) {
    ctl::ScriptedAnswerer answers;
    // The buffer names the file to be renamed and is also where the dialog works.
    auto path = Buffer(U("d/" + c.from));
    const std::u16string typed = c.typed;
    Script({[typed](HWND page) { TypeAndOk(page, typed); }, [](HWND page) { Cancel(page); }});
    EXPECT_EQ(ShowRenameFileDialog(nullptr, path.data(), nullptr), c.result) << Utf16ToUtf8(c.typed);
    // "Four" gives the result 0 with no box, so it is the move that refused and not the dialog's
    // check.
    EXPECT_EQ(answers.Asked().size(), c.refused ? 1u : 0u) << Utf16ToUtf8(c.typed);
    g_steps.clear();
  }
  // Only "fresh" was typed; the extension comes from the file being renamed.
  EXPECT_TRUE(fs::exists(dir / "d/fresh.mp3"));
  EXPECT_FALSE(fs::exists(dir / "d/two.mp3"));
  EXPECT_EQ(fs::file_size(dir / "d/Four.mp3"), 44u) << "never replaced";
  EXPECT_EQ(fs::file_size(dir / "d/four.mp3"), 4u);
  EXPECT_TRUE(fs::exists(dir / "d/one.mp3"));
}

// Runs the same request twice, first to save and then to cancel, and looks at both buffers each
// time.
TEST_F(FileDialogs, ABareNameStartsInDocumentsAndCancelClearsTheBuffers) {
  fs::create_directories(dir / "Documents");
  WriteBytes(dir / "Documents/song.m3u", 1);
  auto file = Buffer(u"song.m3u");
  std::array<char16_t, MAX_PATH> title{};
  // Filled with a letter, so that zeros found later must have been written by the dialog.
  title.fill(u'x');
  FileDialogRequest r;
  InitFileDialogRequest(nullptr, &r);
  r.file = file.data();
  r.fileTitle = title.data();
  std::u16string listed;
  Script({[&](HWND page) {
    char16_t name[MAX_PATH] = {};
    dlg::GetDlgItemText(page, IDC_FILEDLG_NAME, name, MAX_PATH);
    // While the dialog is up, the file buffer holds the folder being listed, not yet the full
    // path.
    listed = std::u16string(r.file);
    SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
  }});
  EXPECT_EQ(RunSaveDialog(&r), 1);
  // The bare name gave no folder, so Documents in the test's home folder was used.
  EXPECT_EQ(listed, U("Documents"));
  EXPECT_EQ(std::u16string(file.data()), U("Documents/song.m3u"));
  EXPECT_EQ(std::u16string(title.data()), u"song.m3u");

  // Filled again, as the first run has just written the title.
  title.fill(u'x');
  Script({[](HWND page) { Cancel(page); }});
  EXPECT_EQ(RunSaveDialog(&r), 0);
  EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](char16_t c) { return c == 0; }));
  // Every unit is cleared, not just the first.
  EXPECT_TRUE(std::all_of(title.begin(), title.end(), [](char16_t c) { return c == 0; }));
}

// Ticks the list rows holding these names.
void Tick(HWND page, const std::vector<std::u16string>& names) {
  // Goes through the rows by index and ticks those whose text is in the list. Names that are not
  // found are passed over.
  HWND list = dlg::GetDlgItem(page, IDC_FILEDLG_LIST);
  const int count = static_cast<int>(SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char16_t text[MAX_PATH] = {};
    ctl::LVITEM item;
    // The list writes the row's text into this buffer, up to the given number of units.
    item.pszText = text;
    item.cchTextMax = MAX_PATH;
    SendMessage(list, ctl::LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    if (std::find(names.begin(), names.end(), text) == names.end()) continue;
    ctl::LVITEM state;
    // The mask limits the change to the box, so selection and focus stay as they are.
    state.stateMask = ctl::LVIS_STATEIMAGEMASK;
    // State image 2 is the ticked box, 1 the empty one.
    state.state = ctl::INDEXTOSTATEIMAGEMASK(2);
    SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
  }
}

TEST_F(FileDialogs, ThreeTickedFilesGrowTheBufferThroughTheHook) {
  // With the letter and the extension each name has 95 units. Three of them make 285, more than
  // the 260 of the first buffer even before the folder is counted.
  const std::string longName(90, 'n');
  fs::create_directories(dir / "d/folder");
  std::vector<std::u16string> names;
  for (char c : {'a', 'b', 'c'}) {
    WriteBytes(dir / ("d/" + longName + c + ".mp3"), 1);
    names.push_back(Utf8ToUtf16(longName + c + ".mp3"));
  }
  FileDialogRequest r;
  InitFileDialogRequest(nullptr, &r);
  // Allocated on the heap, zeroed, because the hook puts a larger buffer in its place.
  r.file = new char16_t[MAX_PATH]();
  const std::u16string start = U("d") + u"/";
  std::copy(start.begin(), start.end(), r.file);
  r.fileTitle = nullptr;
  r.flags = OFN_ALLOWMULTISELECT;
  // Called when the chosen files do not fit; it makes room through the request.
  r.hook = &GrowFileBufferHook;
  // Boxes appear only after this command, so the ticking is left to the next step.
  Script({[](HWND page) { SendMessage(page, WM_COMMAND, IDM_FILEDLG_SELECTMANY, 0); },
          [&](HWND page) {
            Tick(page, names);
            Tick(page, {u"folder"});  // refused: folders have no box
            SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
          }});
  ASSERT_EQ(RunOpenDialog(&r), 1);
  // The request now reports the larger size.
  EXPECT_GT(r.fileSize, MAX_PATH);
  std::vector<std::u16string> paths;
  // The paths follow each other, each closed by a zero, and an empty one ends the list. Length
  // plus 1 steps over the zero to the next path.
  for (const char16_t* p = r.file; *p != 0; p += std::char_traits<char16_t>::length(p) + 1) paths.emplace_back(p);
  // Freed through the request, since the first pointer may no longer be the buffer in use.
  delete[] r.file;
  ASSERT_EQ(paths.size(), 3u);
  // Full paths, in the order of the rows; the ticked folder is not among them.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(paths[i], U("d/") + names[i]);
}

TEST_F(FileDialogs, SeveralFilesIntoABufferThatCannotGrowAnswerCancelled) {
  fs::create_directories(dir / "d");
  // Each name has 121 units, so three need 363 and cannot fit into 260.
  const std::string longName(120, 'q');
  std::vector<std::u16string> names;
  for (char c : {'a', 'b', 'c'}) {
    WriteBytes(dir / ("d/" + longName + c), 1);
    names.push_back(Utf8ToUtf16(longName + c));
  }
  auto file = Buffer(U("d") + u"/");
  FileDialogRequest r;
  InitFileDialogRequest(nullptr, &r);
  r.file = file.data();
  r.fileTitle = nullptr;
  r.flags = OFN_ALLOWMULTISELECT;  // no hook: the buffer stays 260 units
  Script({[](HWND page) { SendMessage(page, WM_COMMAND, IDM_FILEDLG_SELECTMANY, 0); },
          [&](HWND page) {
            Tick(page, names);
            SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
          }});
  // The dialog itself still answers 1. That the files did not fit is told by a size of 0 and an
  // empty buffer, so a caller must look at these too.
  EXPECT_EQ(RunOpenDialog(&r), 1);
  EXPECT_EQ(r.fileSize, 0u);
  EXPECT_EQ(file[0], 0);
  // The entry point turns such an answer into a cancel.
  char16_t* list = reinterpret_cast<char16_t*>(1);
  Script({[](HWND page) { Cancel(page); }});
  EXPECT_EQ(ShowOpenFilesDialog(nullptr, &list, nullptr, nullptr), 0);
  // The pointer started with a value that is not null, so the null here was written by the
  // function.
  EXPECT_EQ(list, nullptr);
}

// Systems before version 5 let a page reach below the screen: it is cut above the task bar's height and a
// margin at once, then fitted to the work area.
TEST_F(FileDialogs, BeforeVersionFiveThePageIsFittedToTheWorkArea) {
  // Starts from the current profile and changes just the system version and the task bar's height.
  plat::device::Profile profile = plat::device::CurrentProfile();
  profile.osMajor = 4;
  profile.taskbar = 26;
  plat::device::ScopedProfile scoped(profile);
  // Repeated after the profile change, so that the screen is set up under the new profile.
  plat::gdi::ConfigureScreen(240, 320, 16);
  // Static, because the timer's callback is a plain function and cannot capture locals.
  static RECT first, fitted;
  // Statics keep their values when the test is repeated in one process.
  first = fitted = {};
  Script({[](HWND page) {
    GetWindowRect(page, &first);
    // The first size is read at once. The second reading waits 80 ms, by which time the page has
    // been fitted.
    SetTimer(nullptr, 0, 80, [](HWND, UINT, uintptr_t id, uint32_t) {
      KillTimer(nullptr, id);
      // Found again here, as the callback cannot take it from the step around it.
      HWND page = CurrentPage();
      GetWindowRect(page, &fitted);
      Cancel(page);
    });
  }});
  auto file = Buffer(dir.u() + u"/");
  EXPECT_EQ(ShowOpenFileDialog(nullptr, file.data(), nullptr, nullptr), 0);
  // 320 - 26 - 12 leaves 282 at most.
  EXPECT_LE(first.bottom, 320 - 26 - 12) << "cut above the task bar's height and a margin";
  // Here the margin no longer counts, so the bottom lies at 294.
  EXPECT_EQ(fitted.bottom, 320 - 26) << "the work area less the task bar's height";
}

// ---- The folder browser ------------------------------------------------------------------------------

HWND Tree(HWND page) { return dlg::GetDlgItem(page, IDC_BROWSE_TREE); }

// The item that is chosen in the tree, or null if there is none.
ctl::HTREEITEM Selected(HWND page) {
  return reinterpret_cast<ctl::HTREEITEM>(SendMessage(Tree(page), ctl::TVM_GETNEXTITEM, ctl::TVGN_CARET, 0));
}

// Asks the tree itself for the text, so it shows a label as it stands after a rename or a refused
// one.
std::u16string TextOf(HWND page, ctl::HTREEITEM item) {
  char16_t text[MAX_PATH] = {};
  ctl::TVITEM tv;
  // The mask says which fields count: the handle to find the item and the text to be filled in.
  tv.mask = ctl::TVIF_TEXT | ctl::TVIF_HANDLE;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  SendMessage(Tree(page), ctl::TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

// Ends the label edit under way with `text`.
void EndEditWith(HWND page, const std::u16string& text) {
  // This control exists only during an edit, so null means that none was started.
  auto editor = reinterpret_cast<HWND>(SendMessage(Tree(page), ctl::TVM_GETEDITCONTROL, 0, 0));
  ASSERT_NE(editor, nullptr) << "a label edit is under way";
  SetWindowText(editor, text.c_str());
  // While a label is being edited, OK ends the edit and leaves the dialog open.
  SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
}

// A chain of steps on one new folder: it is made, refused two names, renamed, and then chosen.
TEST_F(FileDialogs, BrowserMakesNewFolderThreeAndRenamesInPlace) {
  fs::create_directories(dir / "b/New Folder");
  // With the plain name and number 2 taken, the next free name is number 3.
  fs::create_directories(dir / "b/New Folder (2)");
  fs::create_directories(dir / "b/taken");
  auto path = Buffer(U("b") + u"/");
  ctl::ScriptedAnswerer answers;
  Script({[&](HWND page) {
            EXPECT_EQ(TextOf(page, Selected(page)), u"b") << "the tree opens at the path";
            // Makes the folder on disk at once and starts editing its label, which the next step
            // relies on.
            SendMessage(page, WM_COMMAND, IDC_BROWSE_NEWFOLDER, 0);
          },
          [&](HWND page) {
            EXPECT_TRUE(fs::is_directory(dir / "b/New Folder (3)"));
            EXPECT_EQ(TextOf(page, Selected(page)), u"New Folder (3)");
            EndEditWith(page, u"taken");  // exists: the move fails, the text stays
          },
          [&](HWND page) {
            EXPECT_EQ(TextOf(page, Selected(page)), u"New Folder (3)");
            // The refused name ended the first edit, so a new one has to be started.
            SendMessage(Tree(page), ctl::TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(Selected(page)));
            EndEditWith(page, u"../escape");  // one name only
          },
          [&](HWND page) {
            // The name would have led out of the folder "b"; nothing may appear there.
            EXPECT_FALSE(fs::exists(dir / "escape"));
            SendMessage(Tree(page), ctl::TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(Selected(page)));
            EndEditWith(page, u"Mixes");
          },
          [&](HWND page) {
            EXPECT_EQ(TextOf(page, Selected(page)), u"Mixes");
            SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
          }});
  ASSERT_EQ(ShowBrowseFolderDialog(nullptr, path.data(), nullptr), 1);
  // A chosen folder comes back with a slash at its end.
  EXPECT_EQ(std::u16string(path.data()), U("b/Mixes") + u"/");
  EXPECT_TRUE(fs::is_directory(dir / "b/Mixes"));
  // The folder whose name was refused earlier is still in place.
  EXPECT_TRUE(fs::is_directory(dir / "b/taken"));
  // One box in the whole run, although two names were refused, so not every refusal shows one.
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(answers.Asked()[0].text, FileDialogText(kFdBadName));
}

TEST_F(FileDialogs, BrowserRootIsNotEditableAndFlag200HasNoNewFolder) {
  fs::create_directories(dir / "b/inner");
  BrowseFolderRequest r;
  // Neither "missing" nor "deeper" exists, so the tree can open only as far as "b".
  auto path = Buffer(U("b/missing/deeper"));
  r.path = path.data();
  r.flags = BIF_NONEWFOLDER;
  ctl::ScriptedAnswerer answers;
  Script({[&](HWND page) {
    EXPECT_EQ(TextOf(page, Selected(page)), u"b") << "a partial path opens as far as it exists";
    EXPECT_FALSE(IsWindowVisible(dlg::GetDlgItem(page, IDC_BROWSE_NEWFOLDER)));
    // Sent although the button is hidden: the flag must stop the command too, which the check for
    // "New Folder" at the end shows.
    SendMessage(page, WM_COMMAND, IDC_BROWSE_NEWFOLDER, 0);
    // Kept because trying to edit the root may move the selection.
    const ctl::HTREEITEM chosen = Selected(page);
    auto root = reinterpret_cast<ctl::HTREEITEM>(SendMessage(Tree(page), ctl::TVM_GETNEXTITEM, ctl::TVGN_ROOT, 0));
    // 0 means that no edit was started.
    EXPECT_EQ(SendMessage(Tree(page), ctl::TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(root)), 0);
    // Puts the choice back on "b", so that OK returns it and not the root.
    SendMessage(Tree(page), ctl::TVM_SELECTITEM, ctl::TVGN_CARET, reinterpret_cast<LPARAM>(chosen));
    SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
  }});
  ASSERT_EQ(RunBrowseFolderDialog(&r), 1);
  EXPECT_EQ(std::u16string(path.data()), U("b") + u"/");
  EXPECT_FALSE(fs::exists(dir / "b/New Folder"));
  EXPECT_TRUE(answers.Asked().empty());
}

// Return as the dialog's own loop takes it: through the dialog manager, to the control with the focus.
void PressReturnIn(HWND page) {
  MSG msg{};
  // Addressed to the control with the focus, because what Return does depends on where the focus
  // is.
  msg.hwnd = GetFocus();
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_RETURN;
  // Handed to the sheet, the page's parent, directly and not through the message queue, so the
  // effect is there when the call returns.
  dlg::IsDialogMessage(GetParent(page), &msg);
}

// After Browse the chosen folder is listed and Save saves into it, by Return or the Save key, as after a
// tap in the name field: the "(Up)" row the listing focuses is not opened instead.
TEST_F(FileDialogs, AfterBrowseSaveSavesIntoTheChosenFolder) {
  fs::create_directories(dir / "d/sub");
  // 9 + 1 for the label, 6 for the pattern and 2 closing zeros make 18.
  const std::u16string filter = std::u16string(u"Playlists\0*.m3u8\0\0", 18);
  const struct {
    const char* way;
    bool tapName;
    bool key;  // Return, else the Save key
  } ways[] = {{"Return", false, true}, {"the Save key", false, false}, {"a tap in the name field, then Return", true, true}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    // Both the folder and the name are given; the name has to survive the change of folder.
    auto file = Buffer(U("d/Playlist.m3u8"));
    std::u16string shown;
    std::vector<std::function<void(HWND)>> steps = {
        [](HWND page) { SendMessage(page, WM_COMMAND, IDC_FILEDLG_BROWSE, 0); },
        [](HWND page) {  // the folder browser, opened at d: its folder sub is chosen
          // The browser opens at the folder that was listed, so the chosen item is "d".
          const ctl::HTREEITEM d = Selected(page);
          // Opened first, so that the tree holds its subfolders when the first child is asked for.
          SendMessage(Tree(page), ctl::TVM_EXPAND, ctl::TVE_EXPAND, reinterpret_cast<LPARAM>(d));
          const auto sub = reinterpret_cast<ctl::HTREEITEM>(
              SendMessage(Tree(page), ctl::TVM_GETNEXTITEM, ctl::TVGN_CHILD, reinterpret_cast<LPARAM>(d)));
          SendMessage(Tree(page), ctl::TVM_SELECTITEM, ctl::TVGN_CARET, reinterpret_cast<LPARAM>(sub));
          // Closes the browser and goes back to the save dialog, on which the next step runs.
          SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
        }};
    if (w.tapName)
      steps.push_back([](HWND page) {
        RECT r;
        GetWindowRect(dlg::GetDlgItem(page, IDC_FILEDLG_NAME), &r);
        // The middle of the field, in screen coordinates as the stylus needs them.
        const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        InjectStylus(StylusAction::Down, at);
        InjectStylus(StylusAction::Up, at);
      });
    // A plain copy, which the step can take by value.
    const bool key = w.key;
    steps.push_back([&, key](HWND page) {
      if (key)
        PressReturnIn(page);
      else
        SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
      // A dialog that went on listing instead of saving shows where it went, and is closed.
      shown = GetWindowTextString(dlg::GetDlgItem(page, IDC_FILEDLG_FOLDER));
      // Keeps a failed case from waiting for ever: the dialog is cancelled and the check on the
      // result below reports it.
      if (shown != U("d/sub")) Cancel(page);
    });
    Script(std::move(steps));
    EXPECT_EQ(ShowSaveFileDialog(nullptr, file.data(), nullptr, filter.c_str()), 1) << Utf16ToUtf8(shown);
    // The proposed name is kept and only the folder has changed.
    EXPECT_EQ(Utf16ToUtf8(file.data()), dir / "d/sub/Playlist.m3u8");
  }
}

}  // namespace
}  // namespace orv::testing::controls_file_dialogs_test
