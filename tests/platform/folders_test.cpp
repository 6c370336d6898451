/*
 * Checks where the platform layer places its files (program, data, temporary, runtime, memory,
 * cache and user folders) and how it reads the user-dirs configuration and the kernel's mount
 * tables. Most tests build a scratch tree in a TestDir, point environment variables into it
 * through an EnvGuard and compare the answers with exact paths. The environment, the mounts file
 * and the shared memory root are process-wide, so a test that overrides one of the last two puts
 * it back itself. Tests about folders of another user need root, because they give folders away
 * with chown.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/folders/folders.h"
#include "platform/folders/runtime_folder.h"
#include "support/env_guard.h"
#include "support/other_user.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace platform_folders_test {

using namespace plat::folders;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

namespace {}  // namespace

TEST(Folders, ProgramFolderHoldsTheRunningProgram) {
  const std::string exe = Utf16ToUtf8(ProgramPath());
  // equivalent() compares the files themselves, not their spelling, so a path through symbolic
  // links still passes; /proc/self/exe is the kernel's own link to the running binary.
  EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
  EXPECT_EQ(Utf16ToUtf8(ProgramFolder()), std::filesystem::path(exe).parent_path().string());
  EXPECT_TRUE(std::filesystem::equivalent(Utf16ToUtf8(ProgramFolder()), ORVANTO_BIN_DIR));
}

// ORVANTO_HOME wins and is used as it stands, less a trailing slash; XDG_DATA_HOME gets "orvanto"
// appended and must be absolute; otherwise the answer lies below $HOME/.local/share.
TEST(Folders, DataFolderPrecedenceAndCreation) {
  TestDir dir;
  EnvGuard env;
  env.Set("HOME", dir.path());

  struct Case {
    std::optional<std::string> orvantoHome, xdgDataHome;
    std::string expect;
  } cases[] = {
      {dir / "own/", dir / "xdg", dir / "own"},
      {std::nullopt, dir / "xdg", dir / "xdg/orvanto"},
      {std::string(), dir / "xdg", dir / "xdg/orvanto"},  // empty counts as unset
      {std::nullopt, std::string("relative/xdg"), dir / ".local/share/orvanto"},
      {std::nullopt, std::nullopt, dir / ".local/share/orvanto"},
  };
  for (const auto& c : cases) {
    env.Set("ORVANTO_HOME", c.orvantoHome);
    env.Set("XDG_DATA_HOME", c.xdgDataHome);
    EXPECT_EQ(Utf16ToUtf8(DataFolder()), c.expect);
    // The lookup itself has to make the folder, missing parents included: nothing in this test
    // creates xdg before DataFolder() answers xdg/orvanto.
    EXPECT_TRUE(std::filesystem::is_directory(c.expect)) << c.expect;
  }
  std::u16string appData;
  // The loop's last case left both variables unset, so the Windows-style call must give the same
  // home fallback as DataFolder().
  ASSERT_TRUE(SHGetSpecialFolderPath(CSIDL_APPDATA, &appData));
  EXPECT_EQ(Utf16ToUtf8(appData), dir / ".local/share/orvanto");
}

// The folder is removed when the process that asked for it exits, so a forked child asks for it
// and exits, and the parent looks at what remains.
TEST(Folders, TempFolderIsPrivateAndRemovedAtExit) {
  TestDir dir;
  EnvGuard env;
  env.Set("TMPDIR", dir.path());
  int pipes[2];
  ASSERT_EQ(::pipe(pipes), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string t = Utf16ToUtf8(TempFolder());
    const bool same = TempFolder() == Utf8ToUtf16(t);
    // A file and a subfolder with its own file make the removal recursive; a plain rmdir would
    // fail on a folder that is not empty.
    WriteText(t + "/scratch.wav", "data");
    std::filesystem::create_directory(t + "/sub");
    WriteText(t + "/sub/x", "data");
    struct stat st;
    const bool privateMode = ::stat(t.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
    // A failed expectation in the child would not count in the parent, so the verdict travels
    // through the pipe as the path, a newline and "ok" or "bad".
    const std::string report = t + "\n" + (same && privateMode ? "ok" : "bad");
    (void)!::write(pipes[1], report.data(), report.size());
    ::close(pipes[1]);
    std::exit(0);  // runs the exit handlers
  }
  ::close(pipes[1]);
  // The read loop ends when no write end of the pipe is open any more, which is why the parent
  // closes its own copy first; otherwise it would wait forever.
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipes[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  ::close(pipes[0]);
  int status = 0;
  // The child closes the pipe before its exit handlers run, so the end of the report does not mean
  // the folder is gone. Only after waitpid() may the parent check for it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string folder = report.substr(0, report.find('\n'));
  EXPECT_EQ(report.substr(report.find('\n') + 1), "ok");
  // The added slash keeps a sibling whose name merely begins with the same characters from passing
  // as a folder inside dir.
  EXPECT_TRUE(folder.starts_with(dir.path() + "/")) << folder;
  EXPECT_FALSE(std::filesystem::exists(folder)) << "left behind: " << folder;
}

// Runtime files (window sockets, locks, the volatile store) go to the runtime folder only when it is one the
// effective user owns, may write and enter and nobody else may write; else every process, started alike,
// meets in the same fallback below the user's own home.
TEST(Folders, RuntimeFolderIsTheUsersOwnElseOneFallback) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();
  TestDir dir;
  EnvGuard env;
  ASSERT_EQ(::mkdir((dir / "home").c_str(), 0755), 0);
  env.Set("HOME", dir / "home");
  const std::string fallback = dir / "home/.cache/orvanto-test";
  // mkdir() masks the mode with the umask, so chmod() sets the exact bits after it: under umask
  // 022, 01777 would otherwise become 01755. A group of -1 leaves the group as it is.
  const auto folder = [&](const std::string& name, mode_t mode, uid_t owner = ::geteuid()) {
    const std::string path = dir / name;
    EXPECT_EQ(::mkdir(path.c_str(), mode), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    return path;
  };
  // Two cases of the table use this folder, one as the runtime folder itself and one as the parent
  // of a missing one, so it has to exist before the loop.
  folder("theirs", 0700, other_user::kUid);
  std::FILE* file = std::fopen((dir / "file").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);

  // The folder() calls among the initializers run while the table is built, so "run" and "shared"
  // are on disk before the first case asks for them.
  struct Case {
    const char* what;
    std::optional<std::string> runtime;
    std::string expect;
  } cases[] = {
      {"usable", folder("run", 0700), dir / "run/orvanto-test"},
      {"unset", std::nullopt, fallback},
      {"empty", "", fallback},
      {"relative", "run", fallback},
      {"missing, in a folder of the user's: made", dir / "made", dir / "made/orvanto-test"},
      {"missing, in a folder not the user's", dir / "theirs/gone", fallback},
      {"a file", dir / "file", fallback},
      {"another user's folder (su, sudo)", dir / "theirs", fallback},
      {"a folder others may write", folder("shared", 01777), fallback},
  };
  for (const Case& c : cases) {
    env.Set("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(PrivateRuntimeFolder("orvanto-test"), c.expect) << c.what;
    // Made private, and the same on every call.
    struct stat st {};
    // lstat() does not follow a link, so a symbolic link in the folder's place would fail the
    // S_ISDIR check below.
    EXPECT_EQ(::lstat(c.expect.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 && st.st_uid == ::geteuid()) << c.what;
    EXPECT_EQ(PrivateRuntimeFolder("orvanto-test"), c.expect) << c.what;
  }
  // Root could have written into both folders, so finding nothing there shows that they were
  // refused for their owner or mode and not for a failed write.
  EXPECT_FALSE(std::filesystem::exists(dir / "theirs/orvanto-test"));
  EXPECT_FALSE(std::filesystem::exists(dir / "shared/orvanto-test"));

  // A folder of that name planted by another user is never used.
  env.Set("XDG_RUNTIME_DIR", dir / "run");
  // The "usable" case made this folder. Changing its owner keeps the parent acceptable, so only
  // the check of the inner folder can lead to the fallback.
  ASSERT_EQ(::chown((dir / "run/orvanto-test").c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(PrivateRuntimeFolder("orvanto-test"), fallback);
  // A $HOME of another user's (su keeps it) is not the user's own: their home is the password database's.
  ASSERT_EQ(::chown((dir / "home").c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);
  env.Set("XDG_RUNTIME_DIR", std::nullopt);
  // This folder may land in the real home, outside the TestDir, so the process id keeps its name
  // apart from folders already there and it is removed by hand below.
  const std::string own = PrivateRuntimeFolder("orvanto-test-" + std::to_string(::getpid()));
  // rfind() with position 0 can match only at the start, so npos means the path does not begin
  // with the TestDir; an empty answer passes as well.
  EXPECT_EQ(own.rfind(dir.path(), 0), std::string::npos) << own;
  if (!own.empty()) ::rmdir(own.c_str());
}

// What must never reach a disk lies in the runtime folder only when that is memory, else in the user's own
// folder of /dev/shm; a folder there that another user took first, or no memory at all, gives none.
TEST(Folders, TheMemoryFolderIsTheUsersOwnInMemory) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();
  // On Linux /dev/shm is normally a tmpfs, so folders under it lie in memory. The disk cases need
  // the default TestDir to lie on something that does not count as memory.
  TestDir disk, memory("/dev/shm");
  EnvGuard env;
  ASSERT_EQ(::mkdir((memory / "run").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((disk / "run").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((memory / "shm").c_str(), 01777), 0);
  ASSERT_EQ(::mkdir((disk / "shm").c_str(), 01777), 0);
  // For root this is "/orvanto-0", so the second and third cases expect
  // shm/orvanto-0/orvanto-test.
  const std::string own = "/orvanto-" + std::to_string(::geteuid());
  // A failed ASSERT returns from the test at once; the destructor still runs then and keeps the
  // override from reaching later tests.
  struct Reset {
    ~Reset() { SetSharedMemoryRootForTest({}); }
  } reset;
  const struct {
    const char* what;
    std::optional<std::string> runtime;
    std::string shm;
    std::string expect;
  } cases[] = {
      {"runtime folder in memory", memory / "run", memory / "shm", memory / "run/orvanto-test"},
      {"runtime folder on disk", disk / "run", memory / "shm", memory / ("shm" + own + "/orvanto-test")},
      {"no runtime folder", std::nullopt, memory / "shm", memory / ("shm" + own + "/orvanto-test")},
      {"no runtime folder, shared memory on disk", std::nullopt, disk / "shm", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.Set("XDG_RUNTIME_DIR", c.runtime);
    SetSharedMemoryRootForTest(c.shm);
    EXPECT_EQ(PrivateMemoryFolder("orvanto-test"), c.expect);
    if (c.expect.empty()) continue;
    struct stat st {};
    // In shared memory both levels are new, the per-user folder and the one inside it, and both
    // must be private. With a runtime folder the parent was made by the test, so it is skipped.
    for (const std::string& made : {c.expect, std::filesystem::path(c.expect).parent_path().string()}) {
      if (made == c.runtime) continue;
      ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
      EXPECT_TRUE(S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 && st.st_uid == ::geteuid()) << made;
    }
  }
  // The own string begins with a slash, so this names disk/shm/orvanto-0: the refused disk root
  // must not even hold an empty per-user folder.
  EXPECT_FALSE(std::filesystem::exists(disk / "shm" + own));
  // Taken first by another user: never used, and nothing goes to a disk instead.
  env.Set("XDG_RUNTIME_DIR", std::nullopt);
  SetSharedMemoryRootForTest(memory / "shm");
  // The second and third cases left this folder behind; given to another user, it must now yield
  // an empty path.
  ASSERT_EQ(::chown((memory / "shm" + own).c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(PrivateMemoryFolder("orvanto-test"), "");
}

// The cache follows the same rule: a folder of the user's own, else none; under su, another user's
// $HOME is not written to.
TEST(Folders, TheCacheFolderIsTheUsersOwnElseNone) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();
  TestDir dir;
  EnvGuard env;
  ASSERT_EQ(::mkdir((dir / "home").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "theirs").c_str(), 0700), 0);
  ASSERT_EQ(::chown((dir / "theirs").c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);
  env.Set("HOME", dir / "home");
  const struct {
    const char* what;
    std::optional<std::string> xdg;
    std::string expect;
  } cases[] = {
      {"home's", std::nullopt, dir / "home/.cache/orvanto"},
      {"set", dir / "cache", dir / "cache/orvanto"},
      {"set to another user's folder", dir / "theirs", ""},
      {"inside another user's folder", dir / "theirs/cache", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.Set("XDG_CACHE_HOME", c.xdg);
    EXPECT_EQ(Utf16ToUtf8(CacheFolder()), c.expect);
  }
  // As root, writes here would have succeeded, so an empty folder shows that both refusals came
  // before anything was created.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "theirs"));
  // $HOME of another user's, as su leaves it.
  ASSERT_EQ(::chown((dir / "home").c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);
  // remove_all() returns how many entries it removed, so this also proves that the first case
  // really made .cache, and it clears the way for the last check.
  ASSERT_TRUE(std::filesystem::remove_all(dir / "home/.cache"));
  env.Set("XDG_CACHE_HOME", std::nullopt);
  EXPECT_EQ(Utf16ToUtf8(CacheFolder()).rfind(dir.path(), 0), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "home/.cache"));
}

TEST(Folders, UserDirsParsing) {
  const std::string text =
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_MUSIC_DIR=\"$HOME/Meine Musik/\"   \n"
      "#XDG_VIDEOS_DIR=\"$HOME/Commented\"\n"
      "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
      "XDG_PICTURES_DIR=\"$HOME\"\n"
      "XDG_DOWNLOAD_DIR=\"relative/dl\"\n"
      "XDG_TEMPLATES_DIR=\"$HOMEWORK/t\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/with \\\"quote\\\"\"\n"
      "XDG_VIDEOS_DIR=$HOME/Vids\n"
      "XDG_BROKEN_DIR=\"$HOME/unterminated\n"
      "garbage line\n";
  // Keys lose their XDG_ and _DIR parts and values their quotes, escapes and trailing slash. Left
  // out are the comment, the relative path, $HOMEWORK, which merely starts like $HOME, the
  // unterminated quote and the line without an assignment.
  const auto dirs = ParseUserDirs(text, u"/home/ana");
  const std::map<std::string, std::u16string> expect = {
      {"DESKTOP", u"/home/ana/Desktop"}, {"MUSIC", u"/home/ana/Meine Musik"},          {"DOCUMENTS", u"/srv/docs"},
      {"PICTURES", u"/home/ana"},        {"PUBLICSHARE", u"/home/ana/with \"quote\""}, {"VIDEOS", u"/home/ana/Vids"},
  };
  // The whole map is compared, so a rejected line that slipped through would fail here just like a
  // missing entry.
  EXPECT_EQ(dirs, expect);
}

TEST(Folders, UserFoldersFromConfigWithHomeFallbacks) {
  TestDir dir;
  EnvGuard env;
  env.Set("HOME", dir / "home");
  env.Set("XDG_CONFIG_HOME", dir / "config");
  std::filesystem::create_directories(dir / "config");
  WriteText(dir / "config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");

  // Music comes from the file, with $HOME replaced; the two folders the file does not name take
  // their default names, and Download becomes "Downloads".
  EXPECT_EQ(Utf16ToUtf8(GetUserFolder(UserFolder::Music)), dir / "home/Tunes");
  EXPECT_EQ(Utf16ToUtf8(GetUserFolder(UserFolder::Documents)), dir / "home/Documents");
  EXPECT_EQ(Utf16ToUtf8(GetUserFolder(UserFolder::Download)), dir / "home/Downloads");
  std::u16string docs;
  ASSERT_TRUE(SHGetSpecialFolderPath(CSIDL_PERSONAL, &docs));
  EXPECT_EQ(Utf16ToUtf8(docs), dir / "home/Documents");
  ASSERT_TRUE(SHGetSpecialFolderPath(CSIDL_MYMUSIC, &docs));
  EXPECT_EQ(Utf16ToUtf8(docs), dir / "home/Tunes");
  // Codes without a Linux counterpart leave the choice to the caller.
  docs = u"unchanged";
  EXPECT_FALSE(SHGetSpecialFolderPath(2, &docs));
  EXPECT_EQ(docs, u"unchanged");

  // Without a config file every folder falls back to the home folder's usual name.
  env.Set("XDG_CONFIG_HOME", dir / "nothing");
  // The earlier answer for Music was Tunes, so this also shows that a changed configuration folder
  // takes effect on the next call.
  EXPECT_EQ(Utf16ToUtf8(GetUserFolder(UserFolder::Music)), dir / "home/Music");
}

TEST(Folders, RemovableMountsFromMountTable) {
  TestDir dir;
  // The doubled backslashes put \040 and \011 into the file, the octal escapes mount tables use
  // for a space and a tab, since plain ones would split the fields.
  WriteText(dir / "mounts",
            "/dev/vda1 / ext4 rw,relatime 0 0\n"
            "proc /proc proc rw 0 0\n"
            "/dev/sdb1 /media/ana/SD\\040CARD vfat rw,nosuid 0 0\n"
            "/dev/sdc1 /run/media/ana/Tab\\011Stick exfat rw 0 0\n"
            "/dev/sdd1 /media vfat rw 0 0\n"
            "/dev/sde1 /mediafiles ext4 rw 0 0\n"
            "server:/music /mnt/music nfs4 rw 0 0\n"
            "broken-line\n");
  SetMountsFile(dir / "mounts");
  const auto mounts = RemovableMounts();
  const auto table = ReadMountTable();
  // Both reads are done and the override is lifted before anything is checked, so the ASSERT below
  // cannot leave later tests with this table.
  SetMountsFile({});

  // A mount counts when it lies below /media or /run/media. /media itself does not, nor does
  // /mediafiles, which only shares the first letters.
  EXPECT_EQ(mounts, (std::vector<std::u16string>{u"/media/ana/SD CARD", u"/run/media/ana/Tab\tStick"}));
  // Eight lines were written and the broken one is dropped, which leaves seven and puts the nfs4
  // mount at index 6.
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(table[6].type, "nfs4");
  EXPECT_EQ(table[6].device, u"server:/music");
  EXPECT_TRUE(ReadMountTable(dir / "absent").empty());
}

TEST(Folders, MountInfoGivesMountPointsWithEscapesDecoded) {
  // The mount point is the fifth field; the fourth is the root inside the file system, as "/sub
  // /srv/bound" shows. Fields such as shared:1 may be absent, and the last line counts without a
  // newline.
  const auto points = ParseMountInfo(
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
      "40 22 8:17 / /media/ana/SD\\040CARD rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
      "41 22 0:5 /sub /srv/bound rw - ext4 /dev/vda1 rw\n"
      "broken\n"
      "42 22 8:33 / /run/media/ana/stick rw - exfat /dev/sdc1 rw");
  EXPECT_EQ(points, (std::vector<std::u16string>{u"/", u"/media/ana/SD CARD", u"/srv/bound", u"/run/media/ana/stick"}));
  // A name has to follow the slash: "/media/card" has one, while "/media/" and "/run/media/" end
  // where it would begin.
  struct Case {
    const char16_t* point;
    bool removable;
  } cases[] = {{u"/media/card", true}, {u"/run/media/ana/stick", true}, {u"/media", false},
               {u"/media/", false},    {u"/run/media/", false},         {u"/mediafiles/x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsRemovableMountPoint(c.point), c.removable);
}

}  // namespace platform_folders_test
