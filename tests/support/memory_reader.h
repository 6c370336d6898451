#pragma once
// An input reader over bytes in memory, for tag readers in tests, fuzz targets and benchmarks. It counts
// opens and closes and remembers the access word it was opened with.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pluginapi/records.h"

class MemoryReader {
 public:
  explicit MemoryReader(std::vector<std::uint8_t> bytes = {}, bool seekable = true)
      : bytes_(std::move(bytes)),
        seekable_(seekable) {
    record_.instance = this;
    record_.open = [](orv::ReaderRecord* r, const char16_t*) -> std::int32_t {
      auto* self = Self(r);
      if (self->failOpen_) return -1;
      self->openFlags_ = static_cast<std::uint32_t>(r->openFlags);
      self->position_ = 0;
      ++self->opens_;
      self->isOpen_ = true;
      return 0;
    };
    record_.close = [](orv::ReaderRecord* r) {
      ++Self(r)->closes_;
      Self(r)->isOpen_ = false;
    };
    record_.read = [](orv::ReaderRecord* r, void* buffer, std::int32_t size, std::int32_t count) -> std::int32_t {
      auto* self = Self(r);
      if (!self->isOpen_ || size <= 0 || count <= 0) return 0;
      std::uint64_t want = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(count);
      if (self->chunk_) want = std::min<std::uint64_t>(want, self->chunk_);
      const std::uint64_t left = self->position_ < self->bytes_.size() ? self->bytes_.size() - self->position_ : 0;
      const std::uint64_t whole = std::min(want, left) / static_cast<std::uint64_t>(size);
      if (whole) std::memcpy(buffer, self->bytes_.data() + self->position_, whole * size);
      self->position_ += whole * size;
      return static_cast<std::int32_t>(whole);
    };
    record_.seek = [](orv::ReaderRecord* r, std::int32_t origin, std::int64_t offset) -> std::int32_t {
      auto* self = Self(r);
      if (self->live_) return -1;
      std::int64_t base = origin == 0   ? 0
                          : origin == 1 ? static_cast<std::int64_t>(self->position_)
                                        : static_cast<std::int64_t>(self->bytes_.size());
      if (!self->isOpen_ || base + offset < 0 || base + offset > static_cast<std::int64_t>(self->bytes_.size()))
        return -1;
      self->position_ = static_cast<std::uint64_t>(base + offset);
      return 0;
    };
    record_.getLength = [](orv::ReaderRecord* r) -> std::int64_t {
      return Self(r)->live_ ? -1 : static_cast<std::int64_t>(Self(r)->bytes_.size());
    };
    record_.getPosition = [](orv::ReaderRecord* r) -> std::int64_t {
      return static_cast<std::int64_t>(Self(r)->position_);
    };
    record_.canSeek = [](orv::ReaderRecord* r) -> std::int32_t { return Self(r)->seekable_ ? 1 : 0; };
  }
  MemoryReader(const MemoryReader&) = delete;
  MemoryReader& operator=(const MemoryReader&) = delete;

  orv::ReaderRecord* get() { return &record_; }
  void SetBytes(std::vector<std::uint8_t> bytes) { bytes_ = std::move(bytes); }
  void FailOpen(bool fail) { failOpen_ = fail; }
  // As a radio stream: no seeking and no known length.
  void MakeLive() {
    live_ = true;
    seekable_ = false;
  }
  // Each read delivers at most this many bytes, as a network source does (0: no limit).
  void LimitReads(std::size_t bytes) { chunk_ = bytes; }
  int opens() const { return opens_; }
  int closes() const { return closes_; }
  bool isOpen() const { return isOpen_; }
  std::uint32_t openFlags() const { return openFlags_; }

 private:
  static MemoryReader* Self(orv::ReaderRecord* r) { return static_cast<MemoryReader*>(r->instance); }

  orv::ReaderRecord record_{};
  std::vector<std::uint8_t> bytes_;
  bool seekable_;
  bool failOpen_ = false;
  bool live_ = false;
  std::size_t chunk_ = 0;
  bool isOpen_ = false;
  std::uint64_t position_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  std::uint32_t openFlags_ = 0;
};

// The bytes of a committed fixture file; empty when it is missing.
#include <fstream>
#include <iterator>
#include <string>
inline std::vector<std::uint8_t> ReadFixtureBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#include <gtest/gtest.h>

#include <memory>

#include "metadata/media_item.h"
// A reader's result code and the item it filled.
struct ReadResult {
  orv::HRESULT hr = 0;
  orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
  ReadResult() = default;
  ReadResult(const ReadResult&) = delete;
  ReadResult& operator=(const ReadResult&) = delete;
  ~ReadResult() { item->Release(); }
};

// Runs a container reader over `file` as the source `path`; the reader must leave the source closed.
using TagReaderFn = std::int32_t (*)(orv::ReaderRecord*, const char16_t*, orv::MediaItem*);
inline std::unique_ptr<ReadResult> ReadWith(TagReaderFn read, const std::vector<std::uint8_t>& file,
                                            const char16_t* path) {
  MemoryReader reader(file);
  auto r = std::make_unique<ReadResult>();
  r->hr = read(reader.get(), path, r->item);
  EXPECT_FALSE(reader.isOpen());
  EXPECT_EQ(reader.opens(), reader.closes());
  return r;
}
