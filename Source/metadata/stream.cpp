/*
 * Puts the stream interface over a byte vector held in memory. Reads, writes and copies start at
 * the current position and move it forward. Resizing leaves the position alone, so it may lie past
 * the end. Clones hold the same vector, so a write or resize through one shows in the others,
 * while each moves on its own.
 */
#include "metadata/stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace orv {

namespace {
// Memory streams stay addressable with 32-bit counts and sizes the way their users read them.
constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
}  // namespace

MemoryStream* MemoryStream::Create(std::vector<std::uint8_t> bytes) {
  return new (std::nothrow) MemoryStream(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes)));
}

HRESULT MemoryStream::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == kIID_IUnknown || iid == kIID_Stream || iid == kIID_SequentialStream) {
    AddRef();
    *out = static_cast<Stream*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t MemoryStream::AddRef() { return refs_.Add(); }

std::uint32_t MemoryStream::Release() {
  const std::uint32_t left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

HRESULT MemoryStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
  if (read) *read = 0;
  if (!buffer && count) return STG_E_INVALIDPOINTER;
  const std::uint64_t size = bytes_->size();
  // With 10 bytes, position 8 and a count of 5, n is 2 and the result is S_FALSE; at or past the
  // end n is 0, which also keeps the subtraction from wrapping.
  const std::uint64_t n = position_ >= size ? 0 : std::min<std::uint64_t>(count, size - position_);
  if (n) std::memcpy(buffer, bytes_->data() + position_, n);
  position_ += n;
  if (read) *read = static_cast<std::uint32_t>(n);
  return n == count ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* data, std::uint32_t count, std::uint32_t* written) {
  if (written) *written = 0;
  if (!data && count) return STG_E_INVALIDPOINTER;
  if (position_ + count > kMaxSize) return STG_E_MEDIUMFULL;
  try {
    // Grows but never shrinks, so bytes after the written range stay. Writing 2 bytes at position
    // 6 of a 4-byte stream makes it 8 long, with bytes 4 and 5 zero.
    if (bytes_->size() < position_ + count) bytes_->resize(position_ + count);
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  if (count) std::memcpy(bytes_->data() + position_, data, count);
  position_ += count;
  if (written) *written = count;
  return S_OK;
}

HRESULT MemoryStream::Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) {
  std::int64_t base;
  switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = static_cast<std::int64_t>(position_); break;
    case kSeekEnd: base = static_cast<std::int64_t>(bytes_->size()); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // base is at most 2^32, so the sum cannot overflow for any move that leaves a valid position.
  if ((move < 0 && -(move + 1) >= base) || (move > 0 && static_cast<std::uint64_t>(move) > kMaxSize)) {
    return STG_E_SEEKERROR;
  }
  position_ = static_cast<std::uint64_t>(base + move);
  if (newPosition) *newPosition = position_;
  return S_OK;
}

HRESULT MemoryStream::SetSize(std::uint64_t size) {
  if (size > kMaxSize) return STG_E_MEDIUMFULL;
  try {
    // Growth is filled with zeros. The position is not pulled back after a cut, so the next read
    // there returns no bytes.
    bytes_->resize(size);
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

HRESULT MemoryStream::CopyTo(Stream* target, std::uint64_t count, std::uint64_t* read, std::uint64_t* written) {
  if (read) *read = 0;
  if (written) *written = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  const std::uint64_t size = bytes_->size();
  const std::uint64_t n = position_ >= size ? 0 : std::min(count, size - position_);
  std::uint32_t done = 0;
  const HRESULT hr = target->Write(bytes_->data() + position_, static_cast<std::uint32_t>(n), &done);
  position_ += n;
  if (read) *read = n;
  if (written) *written = done;
  return hr;
}

// Writes land in the vector at once, so there is nothing to commit, and Revert undoes nothing.
HRESULT MemoryStream::Commit(std::uint32_t) { return S_OK; }
HRESULT MemoryStream::Revert() { return S_OK; }
HRESULT MemoryStream::LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return STG_E_INVALIDFUNCTION; }
HRESULT MemoryStream::UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) { return STG_E_INVALIDFUNCTION; }

HRESULT MemoryStream::Stat(StreamStat* out, std::uint32_t) {
  if (!out) return STG_E_INVALIDPOINTER;
  out->size = bytes_->size();
  return S_OK;
}

HRESULT MemoryStream::Clone(Stream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  // Passes the shared pointer, not a copy of the bytes, so the vector lives until its last stream
  // is gone.
  auto* copy = new (std::nothrow) MemoryStream(bytes_);
  if (!copy) return E_OUTOFMEMORY;
  copy->position_ = position_;
  *out = copy;
  return S_OK;
}

}  // namespace orv
