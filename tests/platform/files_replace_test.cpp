/*
 * Checks that replacing a file is all or nothing: after success the path holds the new contents,
 * after a failure the old file is still there and no temporary file is left beside it. A fixture
 * prepares a folder with one known file, and the tests make the replacement fail in different
 * ways, through the writer, the disk, the folder's permissions or the kind of thing the path
 * names. WriteFileAtomically takes ready bytes, while ReplaceFileAtomically hands an open File to
 * a callback whose result decides whether the new contents count. The last test covers the
 * progress counter of CopyFile and the comparison of volumes.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "support/other_user.h"
#include "support/test_dir.h"

namespace platform_files_replace_test {

using namespace plat::files;
using plat::GetLastError;

namespace {

// A folder holding the user's file "settings.txt" with known contents.
class AtomicReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(target(), original);
    ::chmod(target().c_str(), 0640);
  }
  std::string target() const { return dir / "settings.txt"; }
  // The names come in no fixed order, so the result is only suited to comparisons with a single
  // expected entry.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    return names;
  }
  // Holds only while the test has added nothing to the folder itself, since any second entry
  // counts as a leftover.
  void ExpectUntouched() {
    EXPECT_EQ(ReadText(target()), original);
    EXPECT_EQ(Entries(), std::vector<std::string>{"settings.txt"}) << "temporary file left behind";
  }

  TestDir dir;
  const std::string original = "volume=7\nskin=default\n";
};

}  // namespace

TEST_F(AtomicReplace, ReplacesContentsAndKeepsPermissions) {
  ASSERT_TRUE(WriteFileAtomically(plat::text::Utf8ToUtf16(target()), "new", 3));
  EXPECT_EQ(ReadText(target()), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.txt"});
  struct stat st;
  ASSERT_EQ(::stat(target().c_str(), &st), 0);
  // The mode 0640 set by the fixture has to carry over to the new contents.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A new file is made as well.
  ASSERT_TRUE(WriteFileAtomically(dir.u("fresh.m3u"), "#EXTM3U\n", 8));
  EXPECT_EQ(ReadText(dir / "fresh.m3u"), "#EXTM3U\n");
}

// Files that hold URLs with passwords: the user's alone from creation on, and a replaced file that
// was wider becomes so too. The umask must not widen or decide it.
TEST_F(AtomicReplace, PrivateFilesAreTheUsersAlone) {
  // With no umask, a mode that is too wide at creation would stay wide and be seen. The mask
  // belongs to the whole process, so the old one is put back at the end.
  const mode_t oldMask = ::umask(0);
  auto modeOf = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  ASSERT_TRUE(WriteFileAtomically(dir.u("mrulist.dat"), "ab", 2, FileAccess::Private));
  EXPECT_EQ(modeOf(dir / "mrulist.dat"), 0600u);
  // The file had 0640 from the fixture, so Private has to narrow it to 0600 and not keep what was
  // there.
  ASSERT_TRUE(ReplaceFileAtomically(
      plat::text::Utf8ToUtf16(target()), [](File& f) { return WriteFile(f, "x", 1, nullptr); }, FileAccess::Private));
  EXPECT_EQ(modeOf(target()), 0600u);
  EXPECT_EQ(ReadText(target()), "x");
  // The usual form still keeps what the file had.
  ::chmod(target().c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(plat::text::Utf8ToUtf16(target()), "y", 1));
  EXPECT_EQ(modeOf(target()), 0640u);
  ::umask(oldMask);
}

TEST_F(AtomicReplace, WriterFailingMidwayLeavesOldFile) {
  const bool ok = ReplaceFileAtomically(plat::text::Utf8ToUtf16(target()), [](File& f) {
    // Real bytes are written before the failure, so there is half-finished work to throw away.
    EXPECT_TRUE(WriteFile(f, "half of the new", 15, nullptr));
    // The reason set by the writer has to survive the clean-up and reach the caller.
    plat::SetLastError(plat::ERROR_DISK_FULL);
    return false;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), plat::ERROR_DISK_FULL);
  ExpectUntouched();

  // A writer that reports failure without a reason still gets one.
  EXPECT_FALSE(ReplaceFileAtomically(plat::text::Utf8ToUtf16(target()), [](File&) { return false; }));
  // The failure before this one left ERROR_DISK_FULL, so this code also shows that a stale reason
  // isn't passed on.
  EXPECT_EQ(GetLastError(), plat::ERROR_WRITE_FAULT);
  ExpectUntouched();
}

TEST_F(AtomicReplace, WriterThrowingLeavesOldFile) {
  // The exception has to reach the caller, and the unfinished file has to be gone by then.
  EXPECT_THROW(ReplaceFileAtomically(plat::text::Utf8ToUtf16(target()),
                                     [](File& f) -> bool {
                                       WriteFile(f, "partial", 7, nullptr);
                                       throw std::runtime_error("encoder failed");
                                     }),
               std::runtime_error);
  ExpectUntouched();
}

TEST_F(AtomicReplace, FullDiskLeavesOldFile) {
  // A file size limit makes the file system refuse bytes as a full disk would.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, which would end the process by default. Ignored, it lets
  // the write fail with an error instead.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(4096, 'z');
  const bool ok = WriteFileAtomically(plat::text::Utf8ToUtf16(target()), big.data(), big.size());
  // Kept before the limit and the handler are restored, as later calls could change it. The
  // expectations also wait until then, so that test output isn't held to 16 bytes per file.
  const uint32_t err = GetLastError();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(err, plat::ERROR_DISK_FULL);
  ExpectUntouched();
}

TEST_F(AtomicReplace, ReadOnlyFolderLeavesOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // The file itself stays writable for its owner; what is taken away is the right to make a new
  // entry in its folder.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  EXPECT_FALSE(WriteFileAtomically(plat::text::Utf8ToUtf16(target()), "new", 3));
  EXPECT_EQ(GetLastError(), plat::ERROR_ACCESS_DENIED);
  ::chmod(dir.path().c_str(), 0755);
  ExpectUntouched();
}

TEST_F(AtomicReplace, FollowsSymbolicLinkAndRefusesFolders) {
  std::filesystem::create_symlink(target(), dir / "link.txt");
  ASSERT_TRUE(WriteFileAtomically(dir.u("link.txt"), "via link", 8));
  // The link has to stay a link, with the new contents in the file it points to. Replacing the
  // path itself would leave a regular file here and the old target unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadText(target()), "via link");

  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(WriteFileAtomically(dir.u("folder"), "x", 1));
  EXPECT_EQ(GetLastError(), plat::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(WriteFileAtomically(dir.u("missing/f"), "x", 1));
  EXPECT_EQ(GetLastError(), plat::ERROR_PATH_NOT_FOUND);
}

// A link is followed only to a regular file of the user's; whatever else it names (a device, a FIFO, a
// socket, a folder, nothing, another user's file) is refused and left as it was, and so is such a thing
// standing at the path itself.
TEST_F(AtomicReplace, ALinkIsFollowedOnlyToARegularFileOfTheUsers) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();
  ASSERT_EQ(::mknod((dir / "zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (dir / "socket").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::filesystem::create_directory(dir / "folder");
  WriteText(dir / "theirs.txt", "their own");
  // Only the owner changes; -1 leaves the group as it is.
  ASSERT_EQ(::chown((dir / "theirs.txt").c_str(), other_user::kUid, static_cast<gid_t>(-1)), 0);

  // A kind of 0 means that nothing stands at the name, which makes the link to "gone" a dangling
  // one.
  const struct {
    const char* name;
    mode_t kind;  // what must still stand there afterwards
  } targets[] = {
      {"zero", S_IFCHR}, {"fifo", S_IFIFO}, {"socket", S_IFSOCK}, {"folder", S_IFDIR}, {"theirs.txt", S_IFREG},
      {"gone", 0},
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t.name);
    const std::string link = dir / (std::string("link-to-") + t.name);
    std::filesystem::create_symlink(dir / t.name, link);
    EXPECT_FALSE(WriteFileAtomically(plat::text::Utf8ToUtf16(link), "over", 4));
    EXPECT_EQ(GetLastError(), plat::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st {};
    if (t.kind == 0) {
      // A dangling link must not lead to a new file being made at the place it names.
      EXPECT_NE(::lstat((dir / t.name).c_str(), &st), 0) << "made where the link pointed";
    } else {
      ASSERT_EQ(::lstat((dir / t.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, t.kind);
    }
    // The thing itself at the path.
    if (t.kind != 0 && t.kind != S_IFREG) {
      // The same refusal without a link in between. Renaming a new file over the path would
      // succeed for a device, FIFO or socket, so its kind is checked again.
      EXPECT_FALSE(WriteFileAtomically(dir.u(t.name), "over", 4));
      ASSERT_EQ(::lstat((dir / t.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, t.kind) << "replaced";
    }
  }
  ::close(sock);
  EXPECT_EQ(ReadText(dir / "theirs.txt"), "their own");
  // Looks for temporary files by extension, since the folder now holds many entries of its own.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().extension() == ".tmp") << "left behind: " << e.path();
}

TEST_F(AtomicReplace, CopyCountsItsBlocksAndVolumesAreToldByFileSystem) {
  const std::string big(200'000, 'c');
  WriteText(dir / "big.bin", big);
  std::atomic<uint64_t> copied{0};
  ASSERT_TRUE(CopyFile(dir.u("big.bin"), dir.u("copy.bin"), true, &copied));
  // The counter adds up bytes, so after a complete copy it equals the file's size of 200000.
  EXPECT_EQ(copied.load(), big.size());
  EXPECT_EQ(ReadText(dir / "copy.bin"), big);

  // For a file that doesn't exist yet its folder gives the answer; in "missing/f" the folder is
  // absent as well, so the result is false. /proc is a file system of its own and differs from the
  // scratch folder's.
  struct Case {
    std::u16string a, b;
    bool same;
  } cases[] = {
      {dir.u("big.bin"), dir.u("copy.bin"), true},
      {dir.u("big.bin"), dir.u("not-yet.bin"), true},  // by its folder
      {dir.u("big.bin"), u"/proc/self/status", false},
      {dir.u("big.bin"), dir.u("missing/f"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameVolume(c.a, c.b), c.same) << plat::text::Utf16ToUtf8(c.b);
}

}  // namespace platform_files_replace_test
