/*
 * Implements the COM-style stream interface three ways: over a whole file, over a read-only window
 * of a file, and over bytes in memory. The two file streams share StreamBase, which owns the
 * descriptor, and both use the system's file pointer as their position, so anything else moving
 * that pointer moves the stream. The memory stream counts its own position. The Create functions
 * at the end check the arguments and hand out a stream holding one reference; descriptors from
 * OpenFileForReading belong to the caller until a stream has taken them over.
 */
#include "gen_suite/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "gen_suite/com_object.h"
#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"

namespace gen_suite {

namespace files = plat::files;
using orv::HRESULT;

namespace {

// File offsets are signed 64-bit, so larger unsigned values would turn negative when cast.
constexpr std::uint64_t kMaxPosition = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Wraps a system error code as an HRESULT: error 5 becomes 0x80070005. Code 0 becomes E_FAIL,
// since there is nothing to wrap. Call it straight after the failing operation, before another
// call can replace the last error.
HRESULT LastErrorResult() {
  const std::uint32_t error = plat::GetLastError();
  if (error == 0) return orv::E_FAIL;
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

// The identity and counting both streams share.
class StreamBase : public ComObject<orv::Stream, orv::kIID_Stream, orv::kIID_FileStreamImpl> {
 public:
  // The starting count differs by stream: the window begins at 0 and gets its first reference from
  // QueryInterface, the whole-file stream begins at 1.
  StreamBase(int fd, std::uint32_t references) : ComObject(references), file_(fd) {}

  HRESULT Commit(std::uint32_t) override {
    files::FlushFileBuffers(file_);
    return orv::S_OK;
  }
  HRESULT Revert() override { return orv::E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return orv::E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return orv::E_NOTIMPL; }
  HRESULT Stat(orv::StreamStat*, std::uint32_t) override { return orv::E_NOTIMPL; }
  HRESULT Clone(orv::Stream**) override { return orv::E_NOTIMPL; }

 protected:
  // S_OK for all of count, S_FALSE for fewer (end of file), else the system's error.
  HRESULT ReadSome(void* buffer, std::uint32_t count, std::uint32_t* read) {
    std::size_t got = 0;
    const bool ok = files::ReadFile(file_, buffer, count, &got);
    // The count is reported before the error check, so a caller sees the bytes that arrived even
    // when the read failed.
    if (read) *read = static_cast<std::uint32_t>(got);
    if (!ok) return LastErrorResult();
    return got == count ? orv::S_OK : orv::S_FALSE;
  }
  // Moving by 0 from the current place reports the position without changing it.
  bool Position(std::uint64_t* at) { return files::SetFilePointer(file_, 0, files::FILE_CURRENT, at); }

  files::File file_;  // closed with the last reference
};

class FileWindowStream final : public StreamBase {
 public:
  FileWindowStream(int fd, std::uint64_t offset, std::uint64_t size)
      : StreamBase(fd, 0), offset_(offset), size_(size) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    if (read) *read = 0;
    if (!buffer) return orv::E_INVALIDARG;
    std::uint64_t at = 0;
    if (!Position(&at)) return LastErrorResult();
    // A pointer before the window is an error, while one at or past its end is an ordinary end of
    // data.
    if (at < offset_) return orv::E_FAIL;
    const std::uint64_t end = offset_ + size_;
    if (at >= end) return orv::S_FALSE;
    // Clips the request to the window: with offset 100, size 50 and the pointer at 140, a request
    // for 20 bytes reads 10.
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, end - at));
    const HRESULT hr = ReadSome(buffer, wanted, read);
    // A read clipped by the window still answers S_OK, so callers must look at the count; S_FALSE
    // comes with the next read, at the window's end, or when the file itself ends early.
    return hr == orv::S_OK && wanted < count ? orv::S_OK : hr;
  }
  HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return orv::E_FAIL; }
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override {
    std::uint64_t base = 0;
    if (origin == orv::kSeekSet) {
      base = offset_;
    } else if (origin == orv::kSeekCur) {
      // The file pointer is already an absolute position, so offset_ is not added here as it is
      // for the other two origins.
      if (!Position(&base)) return LastErrorResult();
    } else if (origin == orv::kSeekEnd) {
      base = offset_ + size_;
    } else {
      return orv::E_INVALIDARG;
    }
    std::int64_t target = 0;
    // The target is an absolute file position. With offset 100 and size 50, moving -10 from the
    // end gives 150 - 10 = 140, reported below as 40.
    if (__builtin_add_overflow(static_cast<std::int64_t>(base), move, &target)) return orv::E_INVALIDARG;
    std::uint64_t at = 0;
    if (!files::SetFilePointer(file_, target, files::FILE_BEGIN, &at)) return LastErrorResult();
    if (newPosition) *newPosition = at - offset_;
    return orv::S_OK;
  }
  HRESULT SetSize(std::uint64_t) override { return orv::E_NOTIMPL; }
  HRESULT CopyTo(orv::Stream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override { return orv::E_NOTIMPL; }

 private:
  // CreateFileWindowStream has checked that offset_ + size_ stays within kMaxPosition, so their
  // sum cannot overflow in Read or Seek.
  std::uint64_t offset_;
  std::uint64_t size_;
};

class FileStream final : public StreamBase {
 public:
  explicit FileStream(int fd) : StreamBase(fd, 1) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    // Cleared first, so that the early return on a null buffer leaves a count of 0.
    if (read) *read = 0;
    if (!buffer) return orv::E_INVALIDARG;
    return ReadSome(buffer, count, read);
  }
  HRESULT Write(const void* data, std::uint32_t count, std::uint32_t* written) override {
    if (written) *written = 0;
    if (!data) return orv::E_INVALIDARG;
    std::size_t put = 0;
    const bool ok = files::WriteFile(file_, data, count, &put);
    if (written) *written = static_cast<std::uint32_t>(put);
    if (!ok) return LastErrorResult();
    return put == count ? orv::S_OK : orv::S_FALSE;
  }
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override {
    if (origin > orv::kSeekEnd) return orv::E_INVALIDARG;
    // The origin goes to the file layer unchanged, so the kSeek values must keep the same numbers
    // as its FILE_ constants.
    if (!files::SetFilePointer(file_, move, origin, newPosition)) return LastErrorResult();
    return orv::S_OK;
  }
  HRESULT SetSize(std::uint64_t size) override {
    if (size > kMaxPosition) return orv::E_INVALIDARG;
    // The file is cut or extended at the file pointer, so the pointer is saved, moved to the new
    // size and then put back. It may end up past the new end: cutting a file to 100 bytes with the
    // pointer at 500 leaves it at 500.
    std::uint64_t kept = 0;
    if (!Position(&kept) || !files::SetFilePointer(file_, 0, files::FILE_END) ||
        !files::SetFilePointer(file_, static_cast<std::int64_t>(size), files::FILE_BEGIN) ||
        !files::SetEndOfFile(file_) ||
        !files::SetFilePointer(file_, static_cast<std::int64_t>(kept), files::FILE_BEGIN))
      return LastErrorResult();
    return orv::S_OK;
  }
  HRESULT CopyTo(orv::Stream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) override {
    if (read) *read = 0;
    if (written) *written = 0;
    if (!target || count > kMaxPosition) return orv::E_INVALIDARG;
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, 65535));
    // A count of 0 still allocates one byte; the loop below then never runs and the result is
    // S_OK.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[chunk == 0 ? 1 : chunk]);
    if (!buffer) return orv::E_OUTOFMEMORY;
    std::uint64_t totalRead = 0, totalWritten = 0;
    HRESULT result = orv::S_OK;
    // Goes on only while the target has taken everything read so far; a short write ends the copy
    // even if it reported success, and the caller sees it by comparing the two totals. A count of
    // 100000 is copied as 65535 and then 34465 bytes.
    while (totalRead == totalWritten && totalRead < count) {
      const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, count - totalRead));
      std::uint32_t got = 0;
      result = Read(buffer.get(), want, &got);
      totalRead += got;
      // The last read of a file can bring bytes together with S_FALSE, so they are written before
      // the result is looked at.
      if (got > 0) {
        std::uint32_t put = 0;
        const HRESULT wrote = target->Write(buffer.get(), got, &put);
        totalWritten += put;
        if (orv::Failed(wrote)) {
          result = wrote;
          break;
        }
      }
      if (result != orv::S_OK) break;
    }
    // The totals are filled in after a failure too, so the caller knows how far the copy came.
    if (read) *read = totalRead;
    if (written) *written = totalWritten;
    return result;
  }
};

// Bytes a media item held, for the image decoder.
class BytesStream final : public ComObject<orv::Stream, orv::kIID_Stream> {
 public:
  explicit BytesStream(std::vector<std::uint8_t> bytes) : ComObject(1), bytes_(std::move(bytes)) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override {
    if (read) *read = 0;
    if (!buffer) return orv::E_INVALIDARG;
    // Seek may leave the position past the end; without this test the subtraction would wrap to a
    // huge number.
    const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, left));
    // Skipped for 0 bytes, as an empty vector may have a null data pointer.
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return n == count ? orv::S_OK : orv::S_FALSE;
  }
  HRESULT Write(const void*, std::uint32_t, std::uint32_t*) override { return orv::E_FAIL; }
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override {
    // An unknown origin becomes -1, which the check below rejects together with overflow and
    // targets before the start.
    const std::int64_t base = origin == orv::kSeekSet   ? 0
                              : origin == orv::kSeekCur ? static_cast<std::int64_t>(position_)
                              : origin == orv::kSeekEnd ? static_cast<std::int64_t>(bytes_.size())
                                                        : -1;
    std::int64_t target = 0;
    if (base < 0 || __builtin_add_overflow(base, move, &target) || target < 0) return orv::E_INVALIDARG;
    position_ = static_cast<std::size_t>(target);
    if (newPosition) *newPosition = position_;
    return orv::S_OK;
  }
  HRESULT SetSize(std::uint64_t) override { return orv::E_NOTIMPL; }
  HRESULT CopyTo(orv::Stream*, std::uint64_t, std::uint64_t*, std::uint64_t*) override { return orv::E_NOTIMPL; }
  HRESULT Commit(std::uint32_t) override { return orv::S_OK; }
  HRESULT Revert() override { return orv::E_NOTIMPL; }
  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return orv::E_NOTIMPL; }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override { return orv::E_NOTIMPL; }
  HRESULT Stat(orv::StreamStat* out, std::uint32_t) override {
    if (!out) return orv::E_POINTER;
    // Only the size is filled in; the other fields of the structure are left as the caller had
    // them.
    out->size = bytes_.size();
    return orv::S_OK;
  }
  HRESULT Clone(orv::Stream**) override { return orv::E_NOTIMPL; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace

HRESULT CreateBytesStream(std::vector<std::uint8_t> bytes, orv::Stream** out) {
  if (!out) return orv::E_POINTER;
  *out = new (std::nothrow) BytesStream(std::move(bytes));
  return *out ? orv::S_OK : orv::E_OUTOFMEMORY;
}

HRESULT CreateFileWindowStream(int fd, std::uint64_t offset, std::uint64_t size, orv::Stream** out) {
  if (!out) return orv::E_POINTER;
  *out = nullptr;
  // The offset is tested first, so the subtraction in the second test cannot wrap.
  if (offset > kMaxPosition || size > kMaxPosition - offset) return orv::E_INVALIDARG;
  auto* stream = new (std::nothrow) FileWindowStream(fd, offset, size);
  if (!stream) return orv::E_FAIL;
  // Read starts from the file pointer, so it has to stand at the window's start before the stream
  // is handed out.
  stream->Seek(0, orv::kSeekSet, nullptr);
  // Takes the first reference for the caller, as the stream was built with a count of 0.
  return stream->QueryInterface(orv::kIID_Stream, reinterpret_cast<void**>(out));
}

HRESULT CreateFileStream(int fd, orv::Stream** out) {
  if (!out) return orv::E_POINTER;
  *out = nullptr;
  if (fd == orv::kInvalidFileDescriptor) return orv::E_INVALIDARG;
  auto* stream = new (std::nothrow) FileStream(fd);
  if (!stream) return orv::E_OUTOFMEMORY;
  *out = stream;
  return orv::S_OK;
}

int OpenFileForReading(std::u16string_view path) {
  struct stat st {};
  const int fd = plat::files::OpenNoWait(plat::text::Utf16ToUtf8(path), O_RDONLY, 0, &st);
  if (fd < 0) return orv::kInvalidFileDescriptor;
  // Opening a folder read-only succeeds on Linux, so it has to be recognised by its mode and
  // closed again.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return orv::kInvalidFileDescriptor;
  }
  return fd;
}

void CloseFileDescriptor(int fd) {
  // Negative values are ignored, so the result of a failed open can be passed in.
  if (fd >= 0) ::close(fd);
}

HRESULT OpenFileStream(std::u16string_view path, orv::Stream** out) {
  const int fd = OpenFileForReading(path);
  if (fd < 0) return orv::E_FAIL;
  // On success the stream owns the descriptor and it must not be closed here; on failure it is
  // still ours, and every cause is reported as E_FAIL.
  if (orv::Succeeded(CreateFileStream(fd, out))) return orv::S_OK;
  CloseFileDescriptor(fd);
  return orv::E_FAIL;
}

}  // namespace gen_suite
