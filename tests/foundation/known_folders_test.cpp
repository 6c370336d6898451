/*
 * Finds special folders, storage cards, folders to leave out of a search, and files on the
 * program's search path. The tests replace what the lookups read: environment variables, the user
 * folder configuration and the mount table, mostly inside temporary folders. These must be in
 * place before the lookup is called. Search tests also put a real file in the program folder,
 * which therefore has to be writable.
 */
#include "foundation/known_folders.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace foundation_known_folders_test {

using namespace orv;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

std::vector<std::string> U8(const std::vector<std::u16string>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(Utf16ToUtf8(s));
  return out;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A mount table for one test.
class MountsGuard {
 public:
  // The mounts file is a process-wide setting. The destructor resets it instead of bringing back
  // an earlier value, so two guards must not be nested.
  explicit MountsGuard(const std::string& file) { plat::folders::SetMountsFile(file); }
  ~MountsGuard() { plat::folders::SetMountsFile({}); }
};

// A file in the program folder for one test, named so that parallel test runs do not meet.
class ProgramFile {
 public:
  // The process id in the name keeps parallel runs apart; the suffix adds the extension. The file
  // is created at once and removed with the object.
  explicit ProgramFile(const std::string& suffix)
      : name_("orvtest-" + std::to_string(::getpid()) + suffix),
        path_(Utf16ToUtf8(plat::folders::ProgramFolder()) + "/" + name_) {
    WriteText(path_, "x");
  }
  ~ProgramFile() { std::filesystem::remove(path_); }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }

 private:
  // `name_` must stay declared before `path_`: members are initialised in this order, and the path
  // is built from the name.
  std::string name_, path_;
};

}  // namespace

TEST(SpecialFolders, XdgFoldersDataFolderAndFallbacks) {
  TestDir home;
  EnvGuard env;
  env.Set("HOME", home.path());
  env.Set("XDG_CONFIG_HOME", home / "cfg");
  env.Set("ORVANTO_HOME", home / "data");
  std::filesystem::create_directories(home / "cfg");
  // $HOME is written literally, as desktop systems do, so the lookup has to expand it to the
  // temporary home. Videos is left out on purpose to reach the fallback name.
  WriteText(home / "cfg/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");

  struct Case {
    int code;
    std::string folder;
  } cases[] = {
      {5, home / "Docs/"},
      {13, home / "Tunes/"},
      {14, home / "Videos/"},  // not configured: the usual name below $HOME
      {26, home / "data/"},
      {kFolderSecondSearch, home / "data/"},
      {kFolderProgram, Utf16ToUtf8(plat::folders::ProgramFolder()) + "/"},
      {2, "/"},  // start-menu folders have no counterpart
      {99, "/"},
  };
  // These paths end in a slash, so a file name can be appended directly. A code with no folder
  // gives just "/", which callers cannot tell from the root.
  for (const auto& c : cases) EXPECT_EQ(U8(GetSpecialFolderPath(c.code)), c.folder) << c.code;

  // Unlike the paths above, this one has no trailing slash.
  EXPECT_EQ(U8(DefaultWatchedFolder()), home / "Tunes");
  // Deleting the configuration halfway shows that it is read again on each call: the answer
  // changes from Tunes to the usual Music without a restart.
  std::filesystem::remove(home / "cfg/user-dirs.dirs");
  EXPECT_EQ(U8(DefaultWatchedFolder()), home / "Music");
}

TEST(SpecialFolders, StorageCardsFromTheMountTable) {
  TestDir dir;
  // \040 is the mount table's octal escape for a space and has to come back as "My Card".
  // /mediafoo begins like /media but does not lie below it, so it is no card.
  WriteText(dir / "mounts",
            "/dev/sda1 / ext4 rw 0 0\n"
            "/dev/sdb1 /media/u/CARD vfat rw 0 0\n"
            "/dev/sdc1 /run/media/u/My\\040Card exfat rw 0 0\n"
            "/dev/sdd1 /media/u/CARD/inner vfat rw 0 0\n"
            "/dev/sde1 /mediafoo ext4 rw 0 0\n");
  MountsGuard mounts(dir / "mounts");

  // The cards come in the order of the table, including one mounted inside another.
  EXPECT_EQ(U8(GetStorageCardFolders()),
            (std::vector<std::string>{"/media/u/CARD", "/run/media/u/My Card", "/media/u/CARD/inner"}));
  // The nested card comes after its parent in the table, so taking the first match would return
  // /media/u/CARD for inner/x.mp3; the longest match is needed. Matches end at a path separator,
  // which keeps CARDS out of CARD. A relative path belongs to no card.
  struct Case {
    std::u16string_view path;
    std::string card;
  } cases[] = {
      {u"/media/u/CARD/Music/a.mp3", "/media/u/CARD"},
      {u"/media/u/CARD", "/media/u/CARD"},
      {u"/media/u/CARD/inner/x.mp3", "/media/u/CARD/inner"},  // the deepest card
      {u"/run/media/u/My Card/a.mp3", "/run/media/u/My Card"},
      {u"/media/u/CARDS/a.mp3", ""},  // a name that merely begins like the card
      {u"/mediafoo/a.mp3", ""},
      {u"/home/u/a.mp3", ""},
      {u"media/u/CARD/a.mp3", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(StorageCardRootOf(c.path)), c.card) << U8(c.path);
}

TEST(SpecialFolders, DefaultExclusions) {
  TestDir dir;
  // Network mounts are left out of the search, whether nfs4 or sshfs. The portal row shows that
  // being a FUSE mount is not enough, and the repeated nas row that a folder is listed once.
  WriteText(dir / "mounts",
            "/dev/sda1 / ext4 rw 0 0\n"
            "nas:/music /mnt/nas nfs4 rw 0 0\n"
            "u@host:/ /home/u/remote fuse.sshfs rw 0 0\n"
            "/dev/sdb1 /media/u/CARD vfat rw 0 0\n"
            "portal /run/user/1000/doc fuse.portal rw 0 0\n"
            "nas:/music /mnt/nas nfs4 rw 0 0\n");
  MountsGuard mounts(dir / "mounts");
  EnvGuard env;
  // Given with a trailing slash but expected below without it, so the folder is normalised before
  // it is added.
  env.Set("TMPDIR", dir / "tmp/");

  const std::vector<std::string> ex = U8(DefaultExcludedFolders());
  for (const char* f : {"/usr", "/proc", "/sys", "/dev", "/etc", "/boot", "/var", "/tmp"}) EXPECT_TRUE(Has(ex, f)) << f;
  EXPECT_TRUE(Has(ex, dir / "tmp"));
  EXPECT_TRUE(Has(ex, "/mnt/nas"));
  EXPECT_TRUE(Has(ex, "/home/u/remote"));
  // The root, the parents of mounts and the card itself must stay searchable; excluding "/run" or
  // "/media" would hide every card mounted below them.
  for (const char* f : {"/", "/run", "/media", "/media/u/CARD", "/run/user/1000/doc", "/home"})
    EXPECT_FALSE(Has(ex, f)) << f;
  EXPECT_EQ(std::count(ex.begin(), ex.end(), "/mnt/nas"), 1);

  // Once its slash is dropped, this equals the fixed entry "/tmp" and must not be listed a second
  // time.
  env.Set("TMPDIR", "/tmp/");
  const std::vector<std::string> again = U8(DefaultExcludedFolders());
  EXPECT_EQ(std::count(again.begin(), again.end(), "/tmp"), 1);
}

TEST(SpecialFolders, SearchProgramFolderThenDataFolder) {
  TestDir data;
  EnvGuard env;
  env.Set("ORVANTO_HOME", data.path());
  ProgramFile both(".cap");
  // The same name now exists in both folders, so the results show which one is searched first. The
  // "only-" file exists in the data folder alone.
  WriteText(data / both.name(), "x");
  WriteText(data / ("only-" + both.name()), "x");
  std::filesystem::create_directories(data / ("dir-" + both.name()));  // folders never match

  const std::u16string name = Utf8ToUtf16(both.name());
  // The program folder wins when both hold the file. The full list keeps that order, and passing
  // false leaves the data folder out.
  EXPECT_EQ(U8(FindFirstFileOnSearchPath(name, true)), both.path());
  EXPECT_EQ(U8(FindFilesInProgramFolder(name, true)), (std::vector<std::string>{both.path(), data / both.name()}));
  EXPECT_EQ(U8(FindFilesInProgramFolder(name, false)), (std::vector<std::string>{both.path()}));

  // ';' separates names; each name searches both folders before the next name.
  const std::u16string pattern = u"*" + name;
  // Empty names, from the leading or doubled separators, are skipped, and a missing file adds
  // nothing.
  EXPECT_EQ(U8(FindFilesInProgramFolder(u";missing.cap;;" + name + u";" + u"only-" + name, true)),
            (std::vector<std::string>{both.path(), data / both.name(), data / ("only-" + both.name())}));
  std::vector<std::string> wild = U8(FindFilesInProgramFolder(pattern, true));
  // The order of wildcard matches within a folder depends on the file system, so both lists are
  // sorted. The "dir-" folder fits the pattern too and must be absent.
  std::sort(wild.begin(), wild.end());
  std::vector<std::string> expected{both.path(), data / both.name(), data / ("only-" + both.name())};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(wild, expected);

  // The name is passed without its extension, and the second argument supplies ".cap" to complete
  // it.
  EXPECT_EQ(U8(ResolveFileOnSearchPath(u"only-" + Utf8ToUtf16("orvtest-" + std::to_string(::getpid())), u".cap")),
            data / ("only-" + both.name()));
  EXPECT_EQ(U8(ResolveFileOnSearchPath(name)), both.path());
  EXPECT_EQ(U8(ResolveFileOnSearchPath(Utf8ToUtf16(both.path()))), "");  // a full path is not a name
  EXPECT_EQ(U8(ResolveFileOnSearchPath(u"")), "");
  EXPECT_EQ(U8(FindFirstFileOnSearchPath(u"no-such-file.cap", true)), "");
}

TEST(SpecialFolders, SearchKeepsTheFirstHundred) {
  TestDir data;
  EnvGuard env;
  env.Set("ORVANTO_HOME", data.path());
  const std::string sub = "orvtest-" + std::to_string(::getpid());
  std::filesystem::create_directories(data / sub);
  // 150 files exceed the limit, so the search has to stop at kMaxFoundFiles. Which ones are kept
  // depends on the order of the directory, so the checks below look only at the count, the folder
  // and the absence of duplicates.
  for (int i = 0; i < 150; ++i) WriteText(data / (sub + "/f" + std::to_string(i) + ".cap"), "x");

  // The pattern may include a subfolder, and the results keep it in their paths.
  const std::vector<std::string> found = U8(FindFilesInProgramFolder(Utf8ToUtf16(sub + "/*.cap"), true));
  ASSERT_EQ(found.size(), kMaxFoundFiles);
  for (const auto& f : found) EXPECT_EQ(f.rfind(data / (sub + "/f"), 0), 0u) << f;
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size());
}

}  // namespace foundation_known_folders_test
