/*
 * Gives tag readers bounded access to a source through a reader record's callbacks. Open stores
 * the reader and its length, and every later read is clipped to or checked against that length.
 * Small reads come from a window that is refilled at the requested offset on a miss, while large
 * ones go straight to the reader. Close drops the window with the reader, so a later source never
 * sees old bytes.
 */
#include "metadata/tag_source.h"

#include <algorithm>
#include <cstring>

namespace orv {

bool ReaderCanSeek(ReaderRecord* reader) { return reader && reader->canSeek && reader->canSeek(reader) != 0; }

bool TagSource::Open(ReaderRecord* reader, const char16_t* path, bool keepAccessFlags) {
  Close();
  if (!reader || !reader->open || !reader->read || !reader->seek || !path) return false;
  reader->openFlags = READER_OPEN_QUICK;
  if (reader->open(reader, path) < 0) {
    reader->openFlags = 0;
    return false;
  }
  if (!keepAccessFlags) reader->openFlags = 0;
  reader_ = reader;
  std::int64_t length = reader->getLength ? reader->getLength(reader) : -1;
  if (length < 0) {
    // No usable length: the source is treated as empty, so no read is attempted.
    length = 0;
  }
  length_ = static_cast<std::uint64_t>(length);
  return true;
}

void TagSource::Close() {
  if (!reader_) return;
  reader_->seek(reader_, 0, 0);
  if (reader_->close) reader_->close(reader_);
  reader_ = nullptr;
  length_ = 0;
  window_.clear();
}

std::size_t TagSource::ReadSomeAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (!reader_ || offset >= length_ || count == 0) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - offset));
  // Requests above 8192 bytes bypass the window, which they would mostly use up in one go.
  if (count > kWindow / 2) return ReadDirect(offset, buffer, count);
  // The first test must come first: the subtractions are unsigned and would wrap for an offset
  // before the window.
  if (offset < windowOffset_ || offset - windowOffset_ > window_.size() ||
      window_.size() - (offset - windowOffset_) < count) {
    window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, length_ - offset)));
    // Shrinks the window to what really arrived, so a short read never passes filler zeros off as
    // data.
    window_.resize(ReadDirect(offset, window_.data(), window_.size()));
    windowOffset_ = offset;
  }
  const std::size_t at = static_cast<std::size_t>(offset - windowOffset_);
  const std::size_t n = std::min(count, window_.size() - at);
  std::memcpy(buffer, window_.data() + at, n);
  return n;
}

std::size_t TagSource::ReadDirect(std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
      reader_->seek(reader_, 0, static_cast<std::int64_t>(offset)) < 0)
    return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // The reader counts in signed 32 bits, so larger requests go out in pieces of at most 2^30
    // bytes.
    const std::int32_t piece = static_cast<std::int32_t>(std::min<std::size_t>(count - done, 1u << 30));
    const std::int32_t got = reader_->read(reader_, out + done, 1, piece);
    if (got <= 0) break;
    done += static_cast<std::size_t>(std::min(got, piece));
  }
  return done;
}

bool TagSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
  if (count == 0) return offset <= length_;
  // Compares with the room left because offset + count could wrap.
  if (offset > length_ || count > length_ - offset) return false;
  return ReadSomeAt(offset, buffer, count) == count;
}

}  // namespace orv
