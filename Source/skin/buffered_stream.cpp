/*
 * Puts one buffer between a caller and a wrapped stream: small reads are served from a block read
 * ahead, small writes collect until the block is full, and large transfers can bypass it. The
 * buffer holds either read-ahead or pending writes, not both, so Read sends pending writes out
 * before it fills the buffer, and Write first hands unread bytes back. While read-ahead is held,
 * the wrapped stream stands at the end of the buffered block, ahead of the caller's position;
 * Seek, Commit, SetSize and the last Release settle that difference.
 */
#include "skin/buffered_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace orv {

namespace {

// Moves and sizes of 2^31 or more are refused, so the position sums in Seek stay far from int64_t
// overflow.
constexpr int64_t kLimit = int64_t{1} << 31;

class BufferedStream final : public Stream {
 public:
  explicit BufferedStream(Stream* inner) : inner_(inner) { inner_->AddRef(); }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != kIID_IUnknown && iid != kIID_Stream && iid != kIID_SequentialStream && iid != kIID_BufferedStream)
      return E_NOINTERFACE;
    AddRef();
    *out = static_cast<Stream*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.Add(); }
  uint32_t Release() override {
    const uint32_t left = refs_.Drop();
    if (left == 0) {
      // Pending writes go out, or the wrapped stream moves back to where the caller stopped
      // reading, while the reference still holds. The result is dropped here; a caller that needs
      // to know whether its writes arrived calls Commit first.
      Sync();
      inner_->Release();
      delete this;
    }
    return left;
  }

  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    if (!buffer) return E_INVALIDARG;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    if (readPos_ == readFill_) {
      if (FlushWrites() != S_OK) return E_FAIL;
      readPos_ = readFill_ = 0;
      // The buffer is empty at this point, so a request at least as large as the buffer would gain
      // only an extra copy from it.
      if (count >= kBufferedStreamSize) return Straight(out, count, read);
      if (!Buffer() || Failed(inner_->Read(buffer_.get(), kBufferedStreamSize, &readFill_))) {
        readFill_ = 0;
        return E_FAIL;
      }
      readFill_ = std::min(readFill_, kBufferedStreamSize);
    }
    done = std::min(count, readFill_ - readPos_);
    std::memcpy(out, buffer_.get() + readPos_, done);
    readPos_ += done;
    if (done < count) {
      // The rest straight from the wrapped stream; the buffer is used up.
      readPos_ = readFill_ = 0;
      uint32_t more = 0;
      if (Failed(inner_->Read(out + done, count - done, &more))) return E_FAIL;
      done += std::min(more, count - done);
    }
    if (read) *read = done;
    return done == count ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* data, uint32_t count, uint32_t* written) override {
    if (!data) return E_INVALIDARG;
    if (Failed(GiveBackReadAhead())) return E_FAIL;
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < count) {
      // Bypassing the buffer is allowed only with nothing pending, or these bytes would overtake
      // earlier ones. With 20000 bytes pending, a write of 40000 tops the buffer up with 12768,
      // flushes it and leaves the last 27232 pending.
      if (writeCount_ == 0 && count - done >= kBufferedStreamSize) {
        uint32_t n = 0;
        const HRESULT hr = inner_->Write(in + done, count - done, &n);
        done += std::min(n, count - done);
        if (written) *written = done;
        return Failed(hr) ? hr : done == count ? S_OK : S_FALSE;
      }
      if (!Buffer()) return E_OUTOFMEMORY;
      const uint32_t take = std::min(kBufferedStreamSize - writeCount_, count - done);
      std::memcpy(buffer_.get() + writeCount_, in + done, take);
      writeCount_ += take;
      done += take;
      if (writeCount_ == kBufferedStreamSize) {
        const HRESULT hr = FlushWrites();
        // The count reported here covers bytes taken into the buffer, including those a partial
        // flush left pending, so the caller must not send them again.
        if (hr != S_OK) {
          if (written) *written = done;
          return hr;
        }
      }
    }
    if (written) *written = done;
    return S_OK;
  }

  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
    if (move >= kLimit || move <= -kLimit || origin > kSeekEnd) return E_INVALIDARG;
    if (FlushWrites() != S_OK) return E_FAIL;
    // A target inside the read-ahead only moves readPos_. With the wrapped stream at 32768, 32768
    // bytes buffered and readPos_ at 100, a move of 50 from the current position gives start 0,
    // target 150 and readPos_ 150. Seeks from the end skip this, as the length is not known here.
    if (readFill_ > 0 && origin != kSeekEnd) {
      uint64_t innerPos = 0;
      if (HRESULT hr = inner_->Seek(0, kSeekCur, &innerPos); Failed(hr)) return hr;
      const int64_t start = static_cast<int64_t>(innerPos) - readFill_;
      const int64_t target = origin == kSeekSet ? move : start + readPos_ + move;
      if (target >= start && target <= static_cast<int64_t>(innerPos)) {
        readPos_ = static_cast<uint32_t>(target - start);
        if (newPosition) *newPosition = static_cast<uint64_t>(target);
        return S_OK;
      }
      // The target goes on as an absolute position, because a relative move would count from the
      // wrapped stream's position and not from the caller's.
      readPos_ = readFill_ = 0;
      return inner_->Seek(target, kSeekSet, newPosition);
    }
    readPos_ = readFill_ = 0;
    return inner_->Seek(move, origin, newPosition);
  }

  HRESULT SetSize(uint64_t size) override {
    if (size >= static_cast<uint64_t>(kLimit)) return E_INVALIDARG;
    if (HRESULT hr = Sync(); Failed(hr)) return hr;
    return inner_->SetSize(size);
  }

  // Stops at the first failure and answers it: a failed read, a failed write and a short write are
  // errors; a short read is the end of the data.
  HRESULT CopyTo(Stream* target, uint64_t count, uint64_t* read, uint64_t* written) override {
    if (read) *read = 0;
    if (written) *written = 0;
    if (!target || count >= static_cast<uint64_t>(kLimit)) return E_INVALIDARG;
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(count, kBufferedStreamSize));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<uint32_t>(chunk, 1)]);
    if (!buffer) return E_OUTOFMEMORY;
    uint64_t totalRead = 0, totalWritten = 0;
    HRESULT result = S_OK;
    while (totalRead < count) {
      const auto want = static_cast<uint32_t>(std::min<uint64_t>(chunk, count - totalRead));
      uint32_t got = 0;
      // Going through this object's own Read copies bytes already buffered first and moves the
      // caller's position along.
      if (HRESULT hr = Read(buffer.get(), want, &got); Failed(hr)) {
        result = hr;
        break;
      }
      if (got == 0) break;
      totalRead += got;
      uint32_t put = 0;
      const HRESULT hr = target->Write(buffer.get(), got, &put);
      totalWritten += std::min(put, got);
      if (Failed(hr)) {
        result = hr;
        break;
      }
      if (put < got) {
        result = STG_E_MEDIUMFULL;
        break;
      }
      if (got < want) break;
    }
    // The totals are reported after a failure too; the read total is then the larger one if the
    // target took less than it was given.
    if (read) *read = totalRead;
    if (written) *written = totalWritten;
    return result;
  }

  HRESULT Commit(uint32_t) override { return Sync(); }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(StreamStat*, uint32_t) override { return E_NOTIMPL; }
  HRESULT Clone(Stream**) override { return E_NOTIMPL; }

 private:
  ~BufferedStream() = default;

  bool Buffer() {
    if (!buffer_) buffer_.reset(new (std::nothrow) uint8_t[kBufferedStreamSize]);
    return buffer_ != nullptr;
  }

  HRESULT Straight(uint8_t* out, uint32_t count, uint32_t* read) {
    uint32_t n = 0;
    if (Failed(inner_->Read(out, count, &n))) return E_FAIL;
    n = std::min(n, count);
    if (read) *read = n;
    return n == count ? S_OK : S_FALSE;
  }

  // Pending writes out; a partial write keeps the rest pending (S_FALSE).
  HRESULT FlushWrites() {
    if (writeCount_ == 0) return S_OK;
    uint32_t n = 0;
    if (Failed(inner_->Write(buffer_.get(), writeCount_, &n))) return E_FAIL;
    n = std::min(n, writeCount_);
    // The unsent tail moves to the front so that the next flush continues there: of 100 bytes with
    // 30 taken, 70 stay pending. The two areas can overlap, hence memmove.
    std::memmove(buffer_.get(), buffer_.get() + n, writeCount_ - n);
    writeCount_ -= n;
    return writeCount_ == 0 ? S_OK : S_FALSE;
  }

  // Unread read-ahead goes back: the wrapped stream moves back by its length.
  HRESULT GiveBackReadAhead() {
    const uint32_t unread = readFill_ - readPos_;
    readPos_ = readFill_ = 0;
    if (unread == 0) return S_OK;
    return inner_->Seek(-static_cast<int64_t>(unread), kSeekCur, nullptr);
  }

  // One branch is enough: Write empties the read side before it buffers anything, and Read fills
  // the buffer only after a complete flush.
  HRESULT Sync() { return writeCount_ ? FlushWrites() : GiveBackReadAhead(); }

  RefCount refs_;
  Stream* inner_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t readPos_ = 0, readFill_ = 0, writeCount_ = 0;
};

}  // namespace

HRESULT CreateBufferedStream(Stream* inner, Stream** out) {
  if (!inner || !out) return E_POINTER;
  *out = new (std::nothrow) BufferedStream(inner);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace orv
