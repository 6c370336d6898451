// Image decodes for plug-ins: which decoder a request reaches, the bounded wait for a helper thread,
// and the test whether a bitmap's bits follow its pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/image_request.h"
#include "metadata/stream.h"
#include "platform/gdi/gdi.h"

namespace orv::core_image_request_test {
namespace {

namespace gdi = plat::gdi;

// Records the call; a decode can be held until the test lets it go.
class ScriptedLoader final : public ImageLoader {
 public:
  std::string lastCall;
  std::atomic<int> bitmapsMade{0};
  std::mutex lock;
  std::condition_variable released;
  bool hold = false;

  gdi::HBITMAP LoadImageFromMemory(plat::ui::HWND, const void* data, uint32_t length) override {
    return Make("plain:" + std::string(static_cast<const char*>(data), length));
  }
  // Reads the stream from where it stands.
  gdi::HBITMAP LoadImageFromMemoryScaled(plat::ui::HWND, Stream* stream, int32_t w, int32_t h) override {
    std::string bytes(16, '\0');
    std::uint32_t got = 0;
    stream->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &got);
    bytes.resize(got);
    return Make("scaled:" + bytes + ":" + std::to_string(w) + "x" + std::to_string(h));
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    hold = false;
    released.notify_all();
  }

 private:
  gdi::HBITMAP Make(std::string call) {
    std::unique_lock<std::mutex> wait(lock);
    released.wait(wait, [&] { return !hold; });
    lastCall = std::move(call);
    ++bitmapsMade;
    return gdi::CreateBitmap(1, 1, 1, 16, nullptr);
  }
};

class ImageRequests : public ::testing::Test {
 protected:
  ImageRequests() { SetImageLoader(&loader); }
  ~ImageRequests() override { SetImageLoader(nullptr); }
  // The scaled decoder's source is a stream standing after the first byte, else the bytes.
  ImageRequest Request(uint32_t flags) {
    ImageRequest r{};
    r.size = kImageRequestSize;
    if (flags & IMAGEREQ_SCALED_DECODER) {
      stream = ComPtr<MemoryStream>(MemoryStream::Create({'x', 'i', 'm', 'g'}));
      stream->Seek(1, kSeekSet, nullptr);
      r.source = static_cast<Stream*>(stream.get());
    } else {
      r.source = bytes.data();
      r.sourceLength = static_cast<uint32_t>(bytes.size());
    }
    r.flags = flags;
    r.maxWidth = 40;
    r.maxHeight = 30;
    return r;
  }
  std::string bytes = "img";
  ComPtr<MemoryStream> stream;
  ScriptedLoader loader;
};

TEST_F(ImageRequests, FlagsChooseTheDecoder) {
  const struct {
    uint32_t flags;
    const char* call;
  } cases[] = {
      {0, "plain:img"},
      {IMAGEREQ_FIT, "plain:img"},
      {IMAGEREQ_SCALED_DECODER, "scaled:img:0x0"},
      {IMAGEREQ_SCALED_DECODER | IMAGEREQ_FIT, "scaled:img:40x30"},
  };
  for (const auto& c : cases) {
    gdi::HBITMAP bitmap = DecodeImageRequest(nullptr, Request(c.flags));
    EXPECT_NE(bitmap, nullptr);
    EXPECT_EQ(loader.lastCall, c.call) << c.flags;
    gdi::DeleteObject(bitmap);
  }
  ImageRequest noStream = Request(IMAGEREQ_SCALED_DECODER);
  noStream.source = nullptr;
  EXPECT_EQ(DecodeImageRequest(nullptr, noStream), nullptr);
  // The scaled decoder reads a stream, which has no length: a request with one holds bytes where the
  // stream belongs and is refused before anything reads them.
  ImageRequest withLength = Request(IMAGEREQ_SCALED_DECODER);
  withLength.sourceLength = 4;
  loader.lastCall.clear();
  EXPECT_EQ(DecodeImageRequest(nullptr, withLength), nullptr);
  EXPECT_EQ(loader.lastCall, "");
  SetImageLoader(nullptr);
  EXPECT_EQ(DecodeImageRequest(nullptr, Request(0)), nullptr);
}

TEST_F(ImageRequests, HelperThreadDeliversItsBitmap) {
  ImageDecodeThreads threads;
  gdi::HBITMAP bitmap = threads.Run(true, nullptr, Request(0));
  EXPECT_NE(bitmap, nullptr);
  gdi::DeleteObject(bitmap);
  threads.JoinAll();
  EXPECT_EQ(threads.Pending(), 0u);
}

// A hung decode gives up the wait; the thread goes on with its own copy of the bytes and is joined.
TEST_F(ImageRequests, HungDecodeEndsTheWaitAndIsStillJoined) {
  ImageDecodeThreads threads(std::chrono::milliseconds(20));
  loader.hold = true;
  {
    std::string transient = "tmp";
    ImageRequest request = Request(0);
    request.source = transient.data();
    request.sourceLength = 3;
    EXPECT_EQ(threads.Run(true, nullptr, request), nullptr);
    transient.assign("xxx");
  }
  EXPECT_EQ(threads.Pending(), 1u);
  loader.Release();
  threads.JoinAll();
  EXPECT_EQ(threads.Pending(), 0u);
  EXPECT_EQ(loader.lastCall, "plain:tmp");
  EXPECT_EQ(loader.bitmapsMade, 1);
}

TEST(DibBits, DetachedOnlyWhenTheBitsDoNotFollowThePixel) {
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::BITMAPINFO info{};
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(dc, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  static_cast<uint8_t*>(bits)[0] = 0x42;
  gdi::DIBSECTION section;
  ASSERT_EQ(gdi::GetObject(bitmap, sizeof section, &section), static_cast<int>(sizeof section));

  EXPECT_EQ(IsDibBitsDetached(dc, bitmap, &section), 0);
  EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 0x42);  // the pixel is put back

  // Bits that are somewhere else do not follow.
  uint8_t elsewhere[16] = {};
  gdi::DIBSECTION moved = section;
  moved.dsBm.bmBits = elsewhere;
  EXPECT_EQ(IsDibBitsDetached(dc, bitmap, &moved), 1);
  moved.dsBm.bmBits = nullptr;
  EXPECT_EQ(IsDibBitsDetached(dc, bitmap, &moved), 1);
  EXPECT_EQ(IsDibBitsDetached(dc, nullptr, &section), 1);
  gdi::DeleteObject(bitmap);
  gdi::DeleteDC(dc);
}

}  // namespace
}  // namespace orv::core_image_request_test
