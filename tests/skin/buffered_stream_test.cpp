/*
 * Tests the stream returned by CreateBufferedStream by wrapping it around a RecordingStream, a
 * memory-backed stream that notes the size of every read and can be told to fail. Comparing what
 * the caller sees with what reached the wrapped stream shows when data is read ahead, when a write
 * is held back and when the position is corrected. The wrapper holds a reference to the inner
 * stream, while the inner streams here live on the stack. Each test therefore declares the inner
 * stream before the wrapper, so that the wrapper is destroyed first.
 */
#include "skin/buffered_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace skin_buffered_stream_test {

namespace {

using namespace orv;

// A memory stream that records the reads it serves and fails reads or writes on request.
class RecordingStream final : public Stream {
 public:
  explicit RecordingStream(std::vector<uint8_t> bytes) : inner_(MemoryStream::Create(std::move(bytes))) {}
  ~RecordingStream() { inner_->Release(); }
  HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return ++refs; }
  // Only counts and never deletes, because the object belongs to the test's stack frame. The count
  // starts at 1 for the test itself, and a wrapper shows up as a second reference.
  uint32_t Release() override { return --refs; }
  HRESULT Read(void* b, uint32_t n, uint32_t* r) override {
    // Noted before the failure check, so refused reads are recorded too. The value is the size
    // asked for, not the size delivered.
    reads.push_back(n);
    if (failReads) return E_FAIL;
    return inner_->Read(b, n, r);
  }
  HRESULT Write(const void* d, uint32_t n, uint32_t* w) override {
    if (failWrites) return STG_E_MEDIUMFULL;
    // Stores half of the data and reports that half with a success code, so a caller that looks
    // only at the HRESULT would miss the loss.
    if (shortWrites) {
      if (w) *w = n / 2;
      return inner_->Write(d, n / 2, nullptr);
    }
    return inner_->Write(d, n, w);
  }
  HRESULT Seek(int64_t m, uint32_t o, uint64_t* p) override { return inner_->Seek(m, o, p); }
  HRESULT SetSize(uint64_t s) override { return inner_->SetSize(s); }
  HRESULT CopyTo(Stream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(uint32_t) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(StreamStat*, uint32_t) override { return E_NOTIMPL; }
  HRESULT Clone(Stream**) override { return E_NOTIMPL; }

  // Asks the memory stream directly for its position by moving 0 bytes from the current one, which
  // leaves both the position and the recorded reads unchanged.
  uint64_t Position() {
    uint64_t p = 0;
    inner_->Seek(0, kSeekCur, &p);
    return p;
  }
  const std::vector<uint8_t>& Bytes() const { return inner_->Bytes(); }

  uint32_t refs = 1;
  std::vector<uint32_t> reads;
  bool failReads = false, failWrites = false, shortWrites = false;

 private:
  MemoryStream* inner_;
};

// The uint8_t counter wraps after 255, so the byte at offset i is i mod 256 and a test can tell
// from a value where it was read.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

// The ComPtr takes over the reference that creation hands out. CreationAndInterfaces relies on
// this when it expects the inner count to be back at 1 once the pointer is gone.
ComPtr<Stream> Wrap(Stream* inner) {
  Stream* out = nullptr;
  EXPECT_EQ(CreateBufferedStream(inner, &out), S_OK);
  return ComPtr<Stream>(out);
}

TEST(BufferedStream, CreationAndInterfaces) {
  Stream* out = nullptr;
  EXPECT_EQ(CreateBufferedStream(nullptr, &out), E_POINTER);
  RecordingStream inner(Counting(10));
  EXPECT_EQ(CreateBufferedStream(&inner, nullptr), E_POINTER);
  {
    ComPtr<Stream> s = Wrap(&inner);
    EXPECT_EQ(inner.refs, 2u);
    void* p = nullptr;
    for (const IID& iid : {kIID_IUnknown, kIID_Stream, kIID_BufferedStream}) {
      ASSERT_EQ(s->QueryInterface(iid, &p), S_OK);
      // Each successful QueryInterface adds a reference that must be given back, or the wrapper
      // would outlive its ComPtr and keep the inner stream at 2.
      static_cast<Stream*>(p)->Release();
    }
    EXPECT_EQ(s->QueryInterface(IID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, &p), E_NOINTERFACE);
    EXPECT_EQ(s->QueryInterface(kIID_Stream, nullptr), E_POINTER);
    EXPECT_EQ(s->Stat(nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(s->Clone(nullptr), E_NOTIMPL);
  }
  EXPECT_EQ(inner.refs, 1u);
}

TEST(BufferedStream, SmallReadsShareOneWrappedReadLargeOnesGoStraight) {
  RecordingStream inner(Counting(100000));
  ComPtr<Stream> s = Wrap(&inner);
  uint8_t buf[40000];
  uint32_t got = 0;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(s->Read(buf, 10, &got), S_OK);
  // The tenth read of 10 bytes covers offsets 90 to 99. All ten were served from a single wrapped
  // read of the full buffer size.
  EXPECT_EQ(buf[9], 99);
  EXPECT_EQ(inner.reads, std::vector<uint32_t>{kBufferedStreamSize});
  // Seeking inside the buffered data costs the wrapped stream nothing.
  uint64_t at = 0;
  ASSERT_EQ(s->Seek(5, kSeekSet, &at), S_OK);
  EXPECT_EQ(at, 5u);
  ASSERT_EQ(s->Read(buf, 1, &got), S_OK);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(inner.reads.size(), 1u);
  // Exactly 32768 bytes with the buffer used up go straight through.
  ASSERT_EQ(s->Seek(40000, kSeekSet, &at), S_OK);
  inner.reads.clear();
  ASSERT_EQ(s->Read(buf, kBufferedStreamSize, &got), S_OK);
  EXPECT_EQ(inner.reads, std::vector<uint32_t>{kBufferedStreamSize});
  // Offset 40000 is 156 * 256 + 64, so the byte there is 64.
  EXPECT_EQ(buf[0], static_cast<uint8_t>(40000 & 0xFF));
  // A read across the end answers what came, S_FALSE.
  ASSERT_EQ(s->Seek(-3, kSeekEnd, &at), S_OK);
  EXPECT_EQ(s->Read(buf, 10, &got), S_FALSE);
  EXPECT_EQ(got, 3u);
}

TEST(BufferedStream, AWriteAfterAReadLandsBehindWhatWasRead) {
  RecordingStream inner(Counting(100));
  {
    ComPtr<Stream> s = Wrap(&inner);
    uint8_t buf[10];
    uint32_t n = 0;
    ASSERT_EQ(s->Read(buf, 10, &n), S_OK);
    EXPECT_EQ(inner.Position(), 100u);  // read ahead
    ASSERT_EQ(s->Write("ABCDE", 5, &n), S_OK);
    // Reading 10 bytes pulled in all 100, so the wrapper has to move the inner stream back by 90
    // before writing. The position is 10 and not 15 because the five bytes are still held in the
    // wrapper; Commit passes them on.
    EXPECT_EQ(inner.Position(), 10u);  // the unread read-ahead was given back
    ASSERT_EQ(s->Commit(0), S_OK);
  }
  EXPECT_EQ(std::string(inner.Bytes().begin() + 10, inner.Bytes().begin() + 15), "ABCDE");
  // The byte just behind the written ones keeps its old value, so exactly five bytes were
  // replaced.
  EXPECT_EQ(inner.Bytes()[15], 15);
}

TEST(BufferedStream, ArgumentsOutOfRangeAreRefused) {
  RecordingStream inner(Counting(10));
  ComPtr<Stream> s = Wrap(&inner);
  // Offsets and sizes of 2^31 are refused, and so is an offset of -2^31. Origin 3 is one past the
  // three valid seek origins.
  EXPECT_EQ(s->Seek(int64_t{1} << 31, kSeekSet, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->Seek(-(int64_t{1} << 31), kSeekCur, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->Seek(0, 3, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->Read(nullptr, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->Write(nullptr, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->SetSize(uint64_t{1} << 31), E_INVALIDARG);
  EXPECT_EQ(s->CopyTo(nullptr, 1, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->CopyTo(s.get(), uint64_t{1} << 31, nullptr, nullptr), E_INVALIDARG);
}

TEST(BufferedStream, CopyToAnswersFailuresOfReadAndWrite) {
  struct Case {
    const char* name;
    bool failRead, failWrite, shortWrite;
    bool ok;
  } cases[] = {{"all copied", false, false, false, true},
               {"read fails", true, false, false, false},
               {"write fails", false, true, false, false},
               {"write is short", false, false, true, false}};
  for (const Case& c : cases) {
    // Fresh streams for every case, so neither flags nor bytes carry over. 70000 bytes are more
    // than two buffers of 32768, so one bufferful cannot satisfy the copy.
    RecordingStream from(Counting(70000)), to({});
    from.failReads = c.failRead;
    to.failWrites = c.failWrite;
    to.shortWrites = c.shortWrite;
    ComPtr<Stream> s = Wrap(&from);
    uint64_t read = 0, written = 0;
    const HRESULT hr = s->CopyTo(&to, 70000, &read, &written);
    EXPECT_EQ(Succeeded(hr), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(read, 70000u);
      EXPECT_EQ(written, 70000u);
      EXPECT_EQ(to.Bytes(), from.Bytes());
    } else {
      // The exact count is left open, since part of the data may have arrived before the failure.
      // In the short-write case the sink itself reports success, so CopyTo has to notice the loss
      // from the count.
      EXPECT_LT(written, 70000u) << c.name;
    }
  }
}

}  // namespace

}  // namespace skin_buffered_stream_test
