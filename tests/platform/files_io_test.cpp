/*
 * Runs the file-handle calls of plat::files against real files in a scratch folder that each test
 * makes for itself. Most failures show up twice, as a false result and as a code from
 * GetLastError, and the code is read straight after the call because a later call may replace it.
 * The steps of a test build on each other: the bytes, size and position left by one step are the
 * starting point of the next. Opens that might block run in a forked child, so a hang ends as an
 * exit status instead of stopping the test program.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/zip/zip_archive.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace platform_files_io_test {

using namespace plat::files;
using plat::GetLastError;

namespace {

// Rewinds first, so the caller's position doesn't matter, but it is lost: the handle ends up
// behind the bytes read. Takes at most 64 bytes, which is enough for the short contents used here;
// a longer file would come back cut. An empty file gives an empty string.
std::string ReadAll(File& f) {
  std::string out(64, '\0');
  size_t got = 0;
  EXPECT_TRUE(SetFilePointer(f, 0, FILE_BEGIN));
  EXPECT_TRUE(ReadFile(f, out.data(), out.size(), &got));
  out.resize(got);
  return out;
}

// `call` run in a child that a blocked open cannot outlive: its exit status, or 128 + the signal that ended it.
int Bounded(const std::function<int()>& call) {
  // The child works on a copy of memory, so variables it changes stay unchanged here. Only its
  // exit status and what it did to the file system come back.
  const pid_t child = ::fork();
  // The alarm's default action kills the child after ten seconds. Leaving through _exit skips exit
  // handlers and the flushing of inherited buffers, so the child doesn't continue or finish the
  // parent's test run.
  if (child == 0) {
    ::alarm(10);
    ::_exit(call());
  }
  int status = 0;
  // -1 can't be mistaken for an outcome of the child, since exit statuses run from 0 to 255 and
  // signals are reported from 128 up.
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// The order of the steps matters: the file goes from absent to "hello", is kept, emptied, filled
// with "abc" and emptied again.
TEST(FilesOpen, CreationDispositions) {
  TestDir dir;
  const auto path = dir.u("f.bin");
  const uint32_t rw = GENERIC_READ | GENERIC_WRITE;
  const uint32_t share = FILE_SHARE_READ | FILE_SHARE_WRITE;

  // Absent file: only the creating dispositions succeed.
  EXPECT_FALSE(CreateFile(path, GENERIC_READ, share, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CreateFile(path, rw, share, TRUNCATE_EXISTING));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  {
    File f = CreateFile(path, rw, share, OPEN_ALWAYS);
    ASSERT_TRUE(f);
    // The code is set on success too. ERROR_SUCCESS says that OPEN_ALWAYS made the file,
    // ERROR_ALREADY_EXISTS further down that it found one.
    EXPECT_EQ(GetLastError(), plat::ERROR_SUCCESS);
    ASSERT_TRUE(WriteFile(f, "hello", 5, nullptr));
  }
  // Present file.
  EXPECT_FALSE(CreateFile(path, rw, share, CREATE_NEW));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_EXISTS);
  {
    File f = CreateFile(path, rw, share, OPEN_ALWAYS);
    ASSERT_TRUE(f);
    EXPECT_EQ(GetLastError(), plat::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadAll(f), "hello");  // kept
  }
  {
    File f = CreateFile(path, rw, share, CREATE_ALWAYS);
    ASSERT_TRUE(f);
    EXPECT_EQ(GetLastError(), plat::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadAll(f), "");  // emptied
    // Gives the TRUNCATE_EXISTING step something to cut; on an already empty file its check would
    // prove nothing.
    ASSERT_TRUE(WriteFile(f, "abc", 3, nullptr));
  }
  {
    File f = CreateFile(path, rw, share, TRUNCATE_EXISTING);
    ASSERT_TRUE(f);
    EXPECT_EQ(ReadAll(f), "");
  }
  // A read-only handle cannot write.
  File ro = CreateFile(path, GENERIC_READ, share, OPEN_EXISTING);
  ASSERT_TRUE(ro);
  // Starts at 99 so that the zero expected below can only come from WriteFile resetting the count
  // on failure.
  size_t written = 99;
  EXPECT_FALSE(WriteFile(ro, "x", 1, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_HANDLE);
}

TEST(FilesOpen, WrongPathsAndFolders) {
  TestDir dir;
  // A missing parent folder is told apart from a missing file: here "missing" itself doesn't
  // exist, so the code is ERROR_PATH_NOT_FOUND, and CREATE_ALWAYS doesn't make the folder either.
  EXPECT_FALSE(CreateFile(dir.u("missing/f"), GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), plat::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(CreateFile(dir.u("missing/f"), GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_EQ(GetLastError(), plat::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(CreateFile(dir.u(), GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_EQ(GetLastError(), plat::ERROR_ACCESS_DENIED);
  // The folder exists and the file name is fine, so the unknown disposition 77 is the only thing
  // left to refuse.
  EXPECT_FALSE(CreateFile(dir.u("f"), GENERIC_READ, 0, 77));
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_PARAMETER);

  // Calls on a closed handle fail cleanly.
  File none;
  size_t n = 5;
  char c;
  EXPECT_FALSE(ReadFile(none, &c, 1, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_HANDLE);
  uint64_t size;
  EXPECT_FALSE(GetFileSize(none, &size));
  EXPECT_FALSE(SetFilePointer(none, 0, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_HANDLE);
}

// A FIFO (nobody at its other end), a socket or a device is refused at once by every way of opening a file,
// reading or writing, with a line in the log; what stands there is left as it was.
TEST(FilesOpen, AFifoSocketOrDeviceIsRefusedAtOnce) {
  TestDir dir;
  EnvGuard env;
  // The log is looked for in this folder at the end of the test, so the variable has to be set
  // before the first refused open.
  env.Set("ORVANTO_HOME", dir.path());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The zeroed struct and the copy of one byte less than the array keep sun_path terminated.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socketPath = dir / "socket";
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  // Binding is enough to make the socket's entry in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  // Each entry turns one way of opening into a yes or no, where true means that the path was
  // opened and the check has failed.
  const struct {
    const char* what;
    std::function<bool(const std::u16string&)> open;
  } ways[] = {
      {"read", [](auto& p) { return CreateFile(p, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).IsValid(); }},
      {"write", [](auto& p) { return CreateFile(p, GENERIC_WRITE, 0, OPEN_EXISTING).IsValid(); }},
      {"create always", [](auto& p) { return CreateFile(p, GENERIC_WRITE, 0, CREATE_ALWAYS).IsValid(); }},
      {"open always", [](auto& p) { return CreateFile(p, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS).IsValid(); }},
      {"truncate", [](auto& p) { return CreateFile(p, GENERIC_WRITE, 0, TRUNCATE_EXISTING).IsValid(); }},
      {"append", [](auto& p) { return OpenForAppend(p).IsValid(); }},
      {"read whole", [](auto& p) {
         std::string data;
         return ReadWholeFile(p, &data);
       }},
      {"copy from", [&](auto& p) { return CopyFile(p, dir.u("copy"), false); }},
      {"native", [](auto& p) { return OpenNoWait(plat::text::Utf16ToUtf8(p), O_RDONLY) >= 0; }},
      {"skin package", [](auto& p) { return plat::zip::Archive::Open(p) != nullptr; }},
  };
  // Three places times ten ways gives thirty children, each with its own time limit, so one
  // blocked open doesn't hide the results of the others.
  for (const std::string& place : {dir / "fifo", socketPath, std::string("/dev/null")}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(place + ", " + way.what);
      const std::u16string path = plat::text::Utf8ToUtf16(place);
      const int status = Bounded([&] {
        // Both error values are cleared first; otherwise a refusal left over from earlier could
        // pass for the one expected here.
        plat::SetLastError(0);
        errno = 0;
        if (way.open(path)) return 1;
        // The refusal may arrive through either channel: ERROR_ACCESS_DENIED as the last error, or
        // kNotARegularFile in errno. The child's status is then 0 for refused, 1 for opened and 2
        // for failed in some other way.
        return GetLastError() == plat::ERROR_ACCESS_DENIED || errno == kNotARegularFile ? 0 : 2;
      });
      EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "the open waited" : status == 1 ? "opened" : "another error");
    }
  }
  ::close(sock);
  // lstat looks at the entry itself, so a FIFO or socket replaced by a regular file would be
  // noticed.
  struct stat st {};
  EXPECT_TRUE(::lstat((dir / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
  // The children share the file system with this process, so a target made by the "copy from" way
  // in one of them would be visible here.
  EXPECT_FALSE(std::filesystem::exists(dir / "copy"));
  EXPECT_NE(ReadText(dir / "orvanto.log").find("cannot open " + dir / "fifo" + ": not a regular file"),
            std::string::npos)
      << ReadText(dir / "orvanto.log");
}

TEST(FilesIo, ReadWriteSeekTruncate) {
  TestDir dir;
  File f = CreateFile(dir.u("f"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_TRUE(f);
  size_t n = 0;
  ASSERT_TRUE(WriteFile(f, "0123456789", 10, &n));
  EXPECT_EQ(n, 10u);

  uint64_t pos = 0;
  // The cases run in order on one handle of a 10-byte file, and the FILE_CURRENT ones count from
  // the result before: 3, 3+2=5, 5-1=4, then from the end 10-2=8 and 10+5=15. Standing behind the
  // end is allowed.
  struct Case {
    int64_t distance;
    uint32_t method;
    uint64_t expect;
  } cases[] = {{3, FILE_BEGIN, 3}, {2, FILE_CURRENT, 5}, {-1, FILE_CURRENT, 4}, {-2, FILE_END, 8}, {5, FILE_END, 15}};
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFilePointer(f, c.distance, c.method, &pos)) << c.distance << " " << c.method;
    EXPECT_EQ(pos, c.expect);
  }
  // Before the start: refused, position unchanged.
  EXPECT_FALSE(SetFilePointer(f, -16, FILE_END, &pos));
  // The end is at 10, so -16 would lead to -6.
  EXPECT_EQ(GetLastError(), plat::ERROR_NEGATIVE_SEEK);
  ASSERT_TRUE(SetFilePointer(f, 0, FILE_CURRENT, &pos));
  EXPECT_EQ(pos, 15u);
  EXPECT_FALSE(SetFilePointer(f, 0, 9));
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_PARAMETER);

  // Reading past the end: success with nothing read.
  char buf[16];
  // The position is still 15, five bytes behind the end.
  ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &n));
  EXPECT_EQ(n, 0u);

  // Cut at 4, then extend by writing past the end (a hole of zeros).
  ASSERT_TRUE(SetFilePointer(f, 4, FILE_BEGIN));
  // The cut is made at the handle's current position, which is why the seek to 4 has to come
  // first.
  ASSERT_TRUE(SetEndOfFile(f));
  uint64_t size = 0;
  ASSERT_TRUE(GetFileSize(f, &size));
  EXPECT_EQ(size, 4u);
  ASSERT_TRUE(SetFilePointer(f, 6, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(f, "X", 1, nullptr));
  ASSERT_TRUE(FlushFileBuffers(f));
  // The length is given because the literal holds zero bytes; without it the string would stop
  // after "0123". Four old bytes, two zeros for the gap and the X make 7.
  EXPECT_EQ(ReadAll(f), std::string("0123\0\0X", 7));
  // A short read at the end reports what it got.
  ASSERT_TRUE(SetFilePointer(f, 5, FILE_BEGIN));
  ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &n));
  // From position 5 of 7 only a zero and the X are left, although 16 bytes were asked for.
  EXPECT_EQ(n, 2u);
}

// The size seen at open stays what it was: GetFileSize tells a later size. It moves with the handle and
// goes with a close; a handle made from a bare descriptor has none.
TEST(FilesIo, SizeAtOpenIsTheSizeWhenOpened) {
  TestDir dir;
  const auto path = dir.u("f");
  ASSERT_TRUE(WriteFileAtomically(path, "12345", 5));
  uint64_t size = 0;
  struct Case {
    uint32_t access;
    uint32_t creation;
    uint64_t expect;
  } cases[] = {{GENERIC_READ, OPEN_EXISTING, 5}, {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 5},
               {GENERIC_WRITE, TRUNCATE_EXISTING, 0}, {GENERIC_WRITE, CREATE_ALWAYS, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.creation);
    // Refilled for each case, since the truncating ones leave the file empty. Their expected size
    // of 0 shows that the size is taken after the cut, not before it.
    ASSERT_TRUE(WriteFileAtomically(path, "12345", 5));
    File f = CreateFile(path, c.access, FILE_SHARE_READ, c.creation);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.SizeAtOpen(&size));
    EXPECT_EQ(size, c.expect);
  }
  ASSERT_TRUE(WriteFileAtomically(path, "12345", 5));
  File f = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(f);
  {
    // A second handle lengthens the same file while f stays open: 5 bytes plus 3 make the 8 that
    // GetFileSize reports below.
    File writer = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(SetFilePointer(writer, 0, FILE_END));
    ASSERT_TRUE(WriteFile(writer, "678", 3, nullptr));
  }
  ASSERT_TRUE(f.SizeAtOpen(&size));
  EXPECT_EQ(size, 5u);
  ASSERT_TRUE(GetFileSize(f, &size));
  EXPECT_EQ(size, 8u);
  File moved = std::move(f);
  // The use after the move is intended: a moved-from handle must answer that it has no size rather
  // than repeat the old one.
  EXPECT_FALSE(f.SizeAtOpen(&size));
  ASSERT_TRUE(moved.SizeAtOpen(&size));
  EXPECT_EQ(size, 5u);
  File other;
  other = std::move(moved);
  ASSERT_TRUE(other.SizeAtOpen(&size));
  EXPECT_EQ(size, 5u);
  other.Close();
  EXPECT_FALSE(other.SizeAtOpen(&size));
  // A duplicate is handed over, so closing it would leave the test program's own standard input
  // open.
  File bare(::dup(0));
  EXPECT_FALSE(bare.SizeAtOpen(&size));
}

TEST(FilesIo, PositionsBeyondFourGigabytes) {
  TestDir dir;
  File f = CreateFile(dir.u("big"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_TRUE(f);
  // The value is 5368709243. Kept in 32 bits it would shrink to 1073741947, so a narrowing
  // anywhere on the way shows up in the comparisons below.
  const uint64_t far = (5ull << 30) + 123;  // past 32 bits
  uint64_t pos = 0;
  ASSERT_TRUE(SetFilePointer(f, static_cast<int64_t>(far), FILE_BEGIN, &pos));
  EXPECT_EQ(pos, far);
  size_t n = 0;
  // Only three bytes are written and the rest is a hole, so the file needs little real space where
  // sparse files are supported.
  if (!WriteFile(f, "end", 3, &n)) GTEST_SKIP() << "file system refuses sparse files this large";
  uint64_t size = 0;
  ASSERT_TRUE(GetFileSize(f, &size));
  EXPECT_EQ(size, far + 3);
  ASSERT_TRUE(SetFilePointer(f, -3, FILE_END, &pos));
  EXPECT_EQ(pos, far);
  char buf[3];
  ASSERT_TRUE(ReadFile(f, buf, 3, &n));
  EXPECT_EQ(std::string(buf, n), "end");
  // Reading the three bytes moved the position to far + 3, so going back by far lands on 3.
  ASSERT_TRUE(SetFilePointer(f, -static_cast<int64_t>(far), FILE_CURRENT, &pos));
  EXPECT_EQ(pos, 3u);
  // Cut back below 4 GB.
  ASSERT_TRUE(SetFilePointer(f, (1ll << 32) - 1, FILE_BEGIN));
  // Cuts at 4294967295, the largest size that still fits in 32 bits.
  ASSERT_TRUE(SetEndOfFile(f));
  ASSERT_TRUE(GetFileSize(f, &size));
  EXPECT_EQ(size, (1ull << 32) - 1);
}

TEST(FilesIo, FileTimesRoundTrip) {
  TestDir dir;
  File f = CreateFile(dir.u("t"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_TRUE(f);
  // 2009-02-13 23:31:30 UTC plus 0.5 s, in 100-ns ticks since 1601.
  const FileTime when = (1234567890ull + 11644473600ull) * 10000000ull + 5000000ull;
  // One hour earlier than the write time, so that swapped access and write times would be noticed.
  const FileTime access = when - 10000000ull * 3600;
  // A null pointer stands for a time that is not to be set; the creation time is therefore only
  // checked for not being zero.
  ASSERT_TRUE(SetFileTime(f, nullptr, &access, &when));
  FileTime c = 0, a = 0, w = 0;
  ASSERT_TRUE(GetFileTime(f, &c, &a, &w));
  EXPECT_EQ(w, when);
  EXPECT_EQ(a, access);
  EXPECT_NE(c, 0u);

  // The same times through the path and through the search.
  FindData d;
  ASSERT_TRUE(GetFileAttributesEx(dir.u("t"), &d));
  EXPECT_EQ(d.lastWriteTime, when);
  // The name is the last part of the path, not the path that was passed in.
  EXPECT_EQ(d.name, u"t");
  struct stat st;
  ASSERT_EQ(::stat((dir / "t").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  // The half second is 5000000 ticks of 100 ns, which is 500000000 ns.
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

}  // namespace platform_files_io_test
