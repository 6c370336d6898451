#pragma once
// A source opened through an input reader for a tag reader: whole reads at an offset, bounded by the
// source's length, and a close that always happens. Tag readers never read a byte the source does not
// have. Small reads are served from a window read ahead, since readers walk headers of a few bytes each.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pluginapi/records.h"

namespace orv {

class TagSource {
 public:
  TagSource() = default;
  TagSource(const TagSource&) = delete;
  TagSource& operator=(const TagSource&) = delete;
  ~TagSource() { Close(); }

  // Opens `path` with the quick access word (one try, no card wait). `keepAccessFlags` leaves the word
  // set after a successful open; it is always cleared after a failed one. False on failure.
  bool Open(ReaderRecord* reader, const char16_t* path, bool keepAccessFlags);
  // Seeks back to the start and closes; a no-op when not open.
  void Close();

  std::uint64_t Length() const { return length_; }
  // Exactly `count` bytes at `offset`; false (with nothing promised in `buffer`) when they are not all
  // there or the reader fails.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t count);
  // Up to `count` bytes at `offset`; the bytes read.
  std::size_t ReadSomeAt(std::uint64_t offset, void* buffer, std::size_t count);

 private:
  static constexpr std::size_t kWindow = 16 * 1024;
  std::size_t ReadDirect(std::uint64_t offset, void* buffer, std::size_t count);

  ReaderRecord* reader_ = nullptr;
  std::uint64_t length_ = 0;
  std::vector<std::uint8_t> window_;  // the bytes at windowOffset_
  std::uint64_t windowOffset_ = 0;
};

// True when the reader can be asked to seek (a seekable local source).
bool ReaderCanSeek(ReaderRecord* reader);

}  // namespace orv
