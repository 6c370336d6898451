/*
 * Checks COM-style stream objects built over POSIX file descriptors, covering either a whole file
 * or a byte window of one. The tests prepare files in the fixture's directory, hand an open
 * descriptor to a factory function, and then drive the stream through seeks, reads, writes and
 * copies. The stream takes over the descriptor, and the last Release closes it. Position carries
 * over from one call to the next, so the order of steps within a test matters.
 */
#include "gen_suite/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_dir.h"

namespace gen_suite::gen_suite_file_stream_test {
namespace {

using orv::HRESULT;

// Bytes whose value is their position modulo 251, so a read shows where it came from.
std::string Pattern(std::size_t n) {
  // Since 251 does not divide a power of two, a read misplaced by a block size still shows up: an
  // error of 4096 bytes shifts the values by 80.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// Asks about the descriptor number, which the system may reuse, so check it before opening
// anything else.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class FileStreamTest : public ::testing::Test {
 protected:
  // The mode 0600 matters only when flags contain O_CREAT.
  int Open(const std::string& name, int flags = O_RDONLY) { return ::open((dir_ / name).c_str(), flags, 0600); }
  TestDir dir_;
};

TEST_F(FileStreamTest, WindowReadsOnlyItsRange) {
  WriteText(dir_ / "f", Pattern(1000));
  const int fd = Open("f");
  orv::Stream* s = nullptr;
  // The window covers file bytes 100 to 199.
  ASSERT_EQ(CreateFileWindowStream(fd, 100, 100, &s), orv::S_OK);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 100);  // the file pointer starts at the window

  struct Step {
    const char* what;
    std::int64_t move;
    std::uint32_t origin;
    std::uint64_t position;  // reported from the window's start
    std::uint32_t want;
    HRESULT result;
    std::uint32_t got;
    // Counted from the start of the file, not of the window: window position 40 is file byte 140.
    int first;  // the first byte read, -1 for none
  };
  // The rows depend on their order, because kSeekCur starts from where the previous read stopped.
  // The "inside" row ends at 40 + 5 = 45, so moving by -50 gives -5. That seek succeeds, as file
  // offset 95 exists, and only the read fails. A read cut short by the window's end is S_OK;
  // S_FALSE means nothing was left.
  const Step steps[] = {
      {"start", 0, orv::kSeekSet, 0, 500, orv::S_OK, 100, 100},
      {"at the end", 0, orv::kSeekCur, 100, 10, orv::S_FALSE, 0, -1},
      {"from the end", -10, orv::kSeekEnd, 90, 500, orv::S_OK, 10, 190},
      {"inside", 40, orv::kSeekSet, 40, 5, orv::S_OK, 5, 140},
      {"before the window", -50, orv::kSeekCur, static_cast<std::uint64_t>(-5), 5, orv::E_FAIL, 0, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::uint64_t at = 0;
    ASSERT_EQ(s->Seek(step.move, step.origin, &at), orv::S_OK);
    EXPECT_EQ(at, step.position);
    std::vector<unsigned char> buffer(step.want, 0xEE);
    // Starts at a value no row expects, so a Read that leaves the count unset is noticed even when
    // it returns no bytes.
    std::uint32_t got = 99;
    EXPECT_EQ(s->Read(buffer.data(), step.want, &got), step.result);
    EXPECT_EQ(got, step.got);
    if (step.first >= 0) {
      EXPECT_EQ(buffer[0], step.first % 251);
    }
  }
  EXPECT_EQ(s->Seek(0, 3, nullptr), orv::E_INVALIDARG);
  EXPECT_EQ(s->Read(nullptr, 1, nullptr), orv::E_INVALIDARG);
  EXPECT_EQ(s->Write("x", 1, nullptr), orv::E_FAIL);
  EXPECT_EQ(s->SetSize(1), orv::E_NOTIMPL);
  EXPECT_EQ(s->CopyTo(s, 1, nullptr, nullptr), orv::E_NOTIMPL);
  EXPECT_EQ(s->Commit(0), orv::S_OK);
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_FALSE(IsOpen(fd));
}

// Embedded pictures can lie past 4 GB in a large video file.
TEST_F(FileStreamTest, WindowPastFourGigabytes) {
  // Cut to 32 bits, this offset would become 1 GiB + 7, so a narrowed value would miss the text.
  const std::uint64_t offset = (5ull << 30) + 7;
  {
    const int fd = Open("big", O_WRONLY | O_CREAT);
    ASSERT_EQ(::pwrite(fd, "picture", 7, static_cast<off_t>(offset)), 7);
    ::close(fd);
  }
  orv::Stream* s = nullptr;
  ASSERT_EQ(CreateFileWindowStream(Open("big"), offset, 7, &s), orv::S_OK);
  char text[16] = {};
  std::uint32_t got = 0;
  EXPECT_EQ(s->Read(text, sizeof text, &got), orv::S_OK);
  EXPECT_EQ(std::string(text, got), "picture");
  s->Release();
}

TEST_F(FileStreamTest, IdentityAndReferences) {
  WriteText(dir_ / "f", "abc");
  const int fd = Open("f");
  orv::Stream* s = nullptr;
  ASSERT_EQ(CreateFileStream(fd, &s), orv::S_OK);
  for (const orv::IID& iid : {orv::kIID_IUnknown, orv::kIID_Stream, orv::kIID_FileStreamImpl}) {
    void* out = nullptr;
    EXPECT_EQ(s->QueryInterface(iid, &out), orv::S_OK);
    EXPECT_EQ(out, s);
    // Balances the reference that QueryInterface added; without it the counts checked below would
    // be too high.
    static_cast<orv::Stream*>(out)->Release();
  }
  // Starts non-null, so the null check below proves that the failed call cleared it.
  void* other = &other;
  EXPECT_EQ(s->QueryInterface(orv::kIID_MediaItem, &other), orv::E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(s->QueryInterface(orv::kIID_Stream, nullptr), orv::E_POINTER);
  EXPECT_EQ(s->AddRef(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_TRUE(IsOpen(fd));
  EXPECT_EQ(s->Release(), 0u);
  EXPECT_FALSE(IsOpen(fd));

  // Here s still holds the address of the released stream, so the failing factory must overwrite
  // it with null.
  EXPECT_EQ(CreateFileStream(orv::kInvalidFileDescriptor, &s), orv::E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(CreateFileStream(0, nullptr), orv::E_POINTER);
}

TEST_F(FileStreamTest, CopyStopsAtTheSourcesEnd) {
  const std::string data = Pattern(70000);
  WriteText(dir_ / "from", data);
  orv::Stream* from = nullptr;
  orv::Stream* to = nullptr;
  ASSERT_EQ(CreateFileStream(Open("from"), &from), orv::S_OK);
  ASSERT_EQ(CreateFileStream(Open("to", O_RDWR | O_CREAT), &to), orv::S_OK);
  std::uint64_t read = 0, written = 0;
  // Asking for more than the source holds gives S_FALSE, yet both counts still report the 70000
  // bytes copied.
  EXPECT_EQ(from->CopyTo(to, 200000, &read, &written), orv::S_FALSE);
  EXPECT_EQ(read, 70000u);
  EXPECT_EQ(written, 70000u);
  EXPECT_EQ(from->CopyTo(nullptr, 1, &read, &written), orv::E_INVALIDARG);

  // A copy of exactly what is there is complete.
  ASSERT_EQ(from->Seek(0, orv::kSeekSet, nullptr), orv::S_OK);
  ASSERT_EQ(to->SetSize(0), orv::S_OK);
  // SetSize leaves the position at 70000, so without this seek the second copy would land after a
  // gap of zeros.
  ASSERT_EQ(to->Seek(0, orv::kSeekSet, nullptr), orv::S_OK);
  EXPECT_EQ(from->CopyTo(to, 70000, &read, &written), orv::S_OK);
  from->Release();
  to->Release();
  EXPECT_EQ(ReadText(dir_ / "to"), data);
}

TEST_F(FileStreamTest, WriteSeekAndSetSize) {
  orv::Stream* s = nullptr;
  ASSERT_EQ(CreateFileStream(Open("f", O_RDWR | O_CREAT), &s), orv::S_OK);
  std::uint32_t n = 0;
  EXPECT_EQ(s->Write("hello world", 11, &n), orv::S_OK);
  EXPECT_EQ(n, 11u);
  std::uint64_t at = 0;
  EXPECT_EQ(s->Seek(-5, orv::kSeekEnd, &at), orv::S_OK);
  EXPECT_EQ(at, 6u);
  // Position 6 (11 - 5) now lies past the new end at 5, so the next read finds nothing.
  EXPECT_EQ(s->SetSize(5), orv::S_OK);  // keeps the position
  EXPECT_EQ(s->Seek(0, orv::kSeekCur, &at), orv::S_OK);
  EXPECT_EQ(at, 6u);
  char buffer[8] = {};
  EXPECT_EQ(s->Read(buffer, 8, &n), orv::S_FALSE);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->Seek(0, orv::kSeekSet, nullptr), orv::S_OK);
  // Unlike the window stream, a whole-file stream answers a partial read, here 5 of 8 bytes, with
  // S_FALSE.
  EXPECT_EQ(s->Read(buffer, 8, &n), orv::S_FALSE);
  EXPECT_EQ(std::string(buffer, n), "hello");
  EXPECT_EQ(s->Seek(-1, orv::kSeekSet, &at), static_cast<HRESULT>(0x80070083u));  // a negative seek
  EXPECT_EQ(s->Seek(0, 7, &at), orv::E_INVALIDARG);
  EXPECT_EQ(s->Write(nullptr, 1, &n), orv::E_INVALIDARG);
  EXPECT_EQ(s->Stat(nullptr, 0), orv::E_NOTIMPL);
  s->Release();
  EXPECT_EQ(std::filesystem::file_size(dir_ / "f"), 5u);
}

}  // namespace
}  // namespace gen_suite::gen_suite_file_stream_test
