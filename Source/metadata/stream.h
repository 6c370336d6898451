#pragma once
// A byte stream object of the shape plug-ins know (read, write, seek, size, copy, commit, revert, lock,
// unlock, stat, clone), and a growable memory stream that blob values are read into and written from.
#include <cstdint>
#include <memory>
#include <vector>

#include "metadata/com.h"

namespace orv {

// A stream over memory that grows on write. Clones share the bytes and keep their own position.
class MemoryStream final : public Stream {
 public:
  // A new stream holding `bytes` at position 0, with one reference.
  static MemoryStream* Create(std::vector<std::uint8_t> bytes = {});

  HRESULT QueryInterface(const IID& iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) override;
  HRESULT Write(const void* data, std::uint32_t count, std::uint32_t* written) override;
  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT CopyTo(Stream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) override;
  HRESULT Commit(std::uint32_t flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT Stat(StreamStat* out, std::uint32_t flags) override;
  HRESULT Clone(Stream** out) override;

  // The whole content, whatever the position.
  const std::vector<std::uint8_t>& Bytes() const { return *bytes_; }

 private:
  explicit MemoryStream(std::shared_ptr<std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  ~MemoryStream() = default;

  RefCount refs_;
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace orv
