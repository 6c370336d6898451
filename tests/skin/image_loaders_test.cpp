/*
 * Runs the image loaders from files, memory blocks and streams and looks at the kind of bitmap
 * that comes back, which shows the route taken: a 24-bit section from the BMP reader, a 16-bit
 * display bitmap from the platform decoder. Further tests build a decompression request by hand
 * through MemoryRequest, whose callback pulls bytes from a memory source, and check scaling,
 * refusals and the render object. Masks are tested both with pictures that have transparent parts
 * and with a stub that offers no mask of its own.
 */
#include "skin/image_loaders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/text/utf.h"
#include "skin/core_image_loader.h"
#include "skin/image_sources.h"
#include "skin/jpeg_decoder.h"
#include "skin_test_support.h"
#include "support/bmp_writer.h"
#include "test_paths.h"

namespace skin_image_loaders_test {

namespace {

using namespace skin_test;
using orv::ComPtr;
using orv::MemoryStream;

std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/images/" + name; }
std::u16string Fixture16(const std::string& name) { return plat::text::Utf8ToUtf16(Fixture(name)); }
// A missing file gives an empty vector without a failure of its own; the load that follows then
// fails instead.
std::vector<uint8_t> Bytes(const std::string& name) {
  std::ifstream in(Fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A picture of one even grey: the tests that use it ask about the size of the result, not its
// content.
std::vector<uint8_t> PngOfSize(int w, int h) {
  RgbImage image;
  image.width = w, image.height = h;
  image.rgb.assign(static_cast<size_t>(w) * h * 3, 0x40);
  return EncodePng(image);
}

TEST(ImageLoaders, BmpGoesToTheOwnReaderOtherFormatsToThePlatformDecoder) {
  bmp_test::BmpSpec spec;
  spec.width = 3, spec.height = 2, spec.bitCount = 24;
  // Six colours, all different, top row first; the last one belongs to x = 2, y = 1, which is the
  // pixel checked below.
  spec.pixels = {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(10, 11, 12), RGB(13, 14, 15), RGB(16, 17, 18)};
  const std::vector<uint8_t> bmp = bmp_test::EncodeBmp(spec);
  HBITMAP b = orv::LoadImageFromMemory(nullptr, bmp.data(), static_cast<uint32_t>(bmp.size()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Section(b).dsBm.bmBitsPixel, 24);  // the reader's section, not a display bitmap
  EXPECT_EQ(PixelAt(Pixels(b), 2, 1), RGB(16, 17, 18));
  DeleteObject(b);

  const std::vector<uint8_t> png = Bytes("palette.png");
  b = orv::LoadImageFromMemory(nullptr, png.data(), static_cast<uint32_t>(png.size()));
  ASSERT_NE(b, nullptr);
  BITMAP info;
  GetObject(b, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 13);
  EXPECT_EQ(info.bmBitsPixel, 16);  // compatible with the display
  DeleteObject(b);

  // Valid bytes with a length of 0 must be refused, so the length counts and not what the pointer
  // leads to.
  EXPECT_EQ(orv::LoadImageFromMemory(nullptr, png.data(), 0), nullptr);
  EXPECT_EQ(orv::LoadImageFromMemory(nullptr, "not a picture", 13), nullptr);
  EXPECT_EQ(orv::LoadImageFileToBitmap(nullptr, Fixture16("missing.png").c_str(), false), nullptr);
}

TEST(ImageLoaders, NothingLoadsWhenNoDecompressorBinds) {
  plat::device::Profile old;
  old.osMajor = 4, old.osMinor = 20;
  plat::device::ScopedProfile scope(old);
  orv::DecompressImageIndirectProc older = nullptr;
  orv::DecompressImageIndirect2Proc newer = nullptr;
  EXPECT_FALSE(orv::BindImageDecompressor(&older, &newer));
  // The same file loads in the fixture tests. Here even a BMP fails, so the version check comes
  // before the choice of reader.
  EXPECT_EQ(orv::LoadImageFileToBitmap(nullptr, Fixture16("im_24bit.bmp").c_str(), false), nullptr);
  old.osMinor = 21;
  plat::device::ScopedProfile newer421(old);
  EXPECT_TRUE(orv::BindImageDecompressor(&older, &newer));
  // One of the two pointers is filled: version 4.21 gets the newer entry point, and the older one
  // stays null.
  EXPECT_EQ(newer, &orv::LoadImageToBitmap);
  EXPECT_EQ(older, nullptr);
}

TEST(ImageLoaders, MaskIsWhiteExactlyWhereThePictureIsTransparent) {
  for (const char* file : {"alpha.png", "transparent.gif"}) {
    // The loader makes both bitmaps and the caller owns both, so each is deleted separately at the
    // end of the pass.
    HBITMAP mask = nullptr;
    HBITMAP b = orv::LoadImageFileForWindow(nullptr, Fixture16(file).c_str(), false, &mask);
    ASSERT_NE(b, nullptr) << file;
    ASSERT_NE(mask, nullptr) << file;
    const RgbImage m = Pixels(mask);
    ASSERT_EQ(m.width, 13);
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x)
        ASSERT_EQ(PixelAt(m, x, y), x < 4 ? RGB(255, 255, 255) : RGB(0, 0, 0)) << file << " " << x << "," << y;
    // Transparent parts are filled white in the picture.
    EXPECT_EQ(PixelAt(Pixels(b), 0, 0), RGB(255, 255, 255));
    DeleteObject(b);
    DeleteObject(mask);
  }
  // The mask starts as a value that is not null, so finding null afterwards proves the loader
  // wrote it for a picture without transparent parts.
  HBITMAP mask = reinterpret_cast<HBITMAP>(1);
  HBITMAP b = orv::LoadImageFileForWindow(nullptr, Fixture16("plain.gif").c_str(), false, &mask);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mask, nullptr);
  DeleteObject(b);
  b = orv::LoadImageFileForWindow(nullptr, Fixture16("im_8bit.bmp").c_str(), false, &mask);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mask, nullptr);
  DeleteObject(b);
  EXPECT_EQ(orv::LoadImageFileForWindow(nullptr, Fixture16("missing.gif").c_str(), false, &mask), nullptr);
}

// A render object without the mask interface: the mask comes from drawing over two backgrounds.
class PlainRender final : public orv::ImageRender, public orv::ImageTransparency {
 public:
  // Every interface except the transparency one is refused. That refusal is what forces
  // BuildMaskOnCompletion to work the mask out by drawing.
  orv::HRESULT QueryInterface(const orv::IID& iid, void** out) override {
    if (iid != orv::kIID_ImageTransparency) return orv::E_NOINTERFACE;
    *out = static_cast<orv::ImageTransparency*>(this);
    return orv::S_OK;
  }
  // The object lives on the test's stack, so the counts are constants and Release must never free
  // it.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  orv::HRESULT GetTransparency(int32_t* t) override {
    *t = 1;
    return orv::S_OK;
  }
  // Paints only the right half, in a colour close to both backgrounds' channels.
  orv::HRESULT Draw(HDC dc, const RECT*) override {
    // Columns 0 to 2 keep whatever background they are drawn over, and columns 3 to 5 come out the
    // same on both. Comparing the two drawings therefore separates transparent from painted
    // pixels.
    for (int y = 0; y < 4; ++y)
      for (int x = 3; x < 6; ++x) SetPixel(dc, x, y, RGB(255, 0, 255));
    return orv::S_OK;
  }
  orv::HRESULT Reserved4() override { return orv::E_FAIL; }
  int32_t GetWidth() override { return 6; }
  int32_t GetHeight() override { return 4; }
  orv::HRESULT Reserved7() override { return orv::E_FAIL; }
  bool IsValid() override { return true; }
};

TEST(ImageLoaders, MaskFromTwoBackgroundsWithoutTheMaskInterface) {
  PlainRender render;
  orv::MaskContext context;
  context.dc = GetDC(nullptr);
  // The second argument says whether loading is complete. With 0 the context must be left alone,
  // because a picture still arriving would give a wrong mask.
  orv::BuildMaskOnCompletion(&render, 0, &context);  // not complete: nothing yet
  EXPECT_EQ(context.mask, nullptr);
  orv::BuildMaskOnCompletion(static_cast<orv::ImageRender*>(&render), 1, &context);
  ASSERT_NE(context.mask, nullptr);
  EXPECT_EQ(context.transparent, 1);
  const RgbImage m = Pixels(context.mask);
  // White marks the untouched left half, where the two drawings differ, and black the painted
  // right half.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(m, x, y), x < 3 ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x;
  DeleteObject(context.mask);
  ReleaseDC(nullptr, context.dc);
}

// A baseline JPEG in a stream is the player's own decoder's, reduced while decoding.
TEST(ImageLoaders, ScaledStreamDecodesBaselineJpegsWithThePlayersDecoder) {
  ComPtr<MemoryStream> stream(MemoryStream::Create(Bytes("baseline.jpg")));
  HBITMAP loaded = orv::LoadImageFromMemoryScaled(nullptr, stream.get(), 0, 0);
  ASSERT_NE(loaded, nullptr);
  // A second stream, because the first load has moved the position of the first one.
  ComPtr<MemoryStream> again(MemoryStream::Create(Bytes("baseline.jpg")));
  HBITMAP ours = orv::LoadJpegBitmap(again.get(), 0, 0);
  ASSERT_NE(ours, nullptr);
  // Whole pictures are compared exactly. Another decoder would probably round some samples
  // differently, so equality ties the result to this one.
  EXPECT_EQ(Pixels(loaded), Pixels(ours));
  DeleteObject(loaded);
  DeleteObject(ours);
}

TEST(ImageLoaders, ScaledStreamLoadsRefusedJpegsFromTheStreamStart) {
  for (const char* file : {"progressive.jpg", "grey.jpg", "alpha.png"}) {
    ComPtr<MemoryStream> stream(MemoryStream::Create(Bytes(file)));
    // Starting at byte 7 skips the file's signature. The picture can be recognised only if the
    // loader goes back to the start of the stream.
    stream->Seek(7, orv::kSeekSet, nullptr);
    HBITMAP b = orv::LoadImageFromMemoryScaled(nullptr, stream.get(), 100, 100);
    ASSERT_NE(b, nullptr) << file;
    DeleteObject(b);
  }
  // A BMP is read from where the stream stands.
  ComPtr<MemoryStream> bmp(MemoryStream::Create(Bytes("im_rle8.bmp")));
  HBITMAP b = orv::LoadImageFromMemoryScaled(nullptr, bmp.get(), 0, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Section(b).dsBm.bmBitsPixel, 24);
  DeleteObject(b);
  // An empty stream and a null one are both answered with null and not with a crash.
  ComPtr<MemoryStream> empty(MemoryStream::Create());
  EXPECT_EQ(orv::LoadImageFromMemoryScaled(nullptr, empty.get(), 0, 0), nullptr);
  EXPECT_EQ(orv::LoadImageFromMemoryScaled(nullptr, nullptr, 0, 0), nullptr);
  // The core's requests reach the same loaders.
  orv::SkinImageLoader loader;
  ComPtr<MemoryStream> gif(MemoryStream::Create(Bytes("plain.gif")));
  b = loader.LoadImageFromMemoryScaled(nullptr, gif.get(), 0, 0);
  EXPECT_NE(b, nullptr);
  DeleteObject(b);
}

// The request as the loaders build it, over memory.
struct MemoryRequest {
  // The request keeps pointers to this object's own bitmap and source, so a MemoryRequest must not
  // be copied or moved. The source in turn points into the caller's vector, which has to outlive
  // it.
  explicit MemoryRequest(const std::vector<uint8_t>& data)
      : source{data.data(), 0, static_cast<uint32_t>(data.size())} {
    request.info.outBitmap = &bitmap;
    // This value is handed back to getData on each call; MemoryGetData takes it as the memory
    // source to read from.
    request.info.callerValue = &source;
    request.info.getData = orv::MemoryGetData;
    request.info.dc = GetDC(nullptr);
  }
  // Cleans up after every outcome, including a test that returns early on a failed ASSERT; the
  // bitmap may still be null after a refused load.
  ~MemoryRequest() {
    ReleaseDC(nullptr, request.info.dc);
    if (bitmap) DeleteObject(bitmap);
  }
  orv::MemoryImageSource source;
  orv::DecompressImageRequest2 request;
  HBITMAP bitmap = nullptr;
};

TEST(LoadImageToBitmap, ScalesAndCapsEachSideWithoutAspectCorrection) {
  // 13 x 7 at 400 percent gives 52 x 28. 400 x 200 capped at 100 each way becomes 100 x 100, so
  // the 2:1 shape is lost. At 1 percent 13 x 7 would be 0.13 x 0.07, and each side is raised to 1.
  struct Case {
    int w, h, scale, maxW, maxH, outW, outH;
  } cases[] = {{13, 7, 400, 10000, 10000, 52, 28}, {400, 200, 100, 100, 100, 100, 100}, {13, 7, 1, 10000, 10000, 1, 1}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> png = PngOfSize(c.w, c.h);
    MemoryRequest r(png);
    r.request.info.scalePercent = c.scale;
    r.request.info.maxWidth = c.maxW;
    r.request.info.maxHeight = c.maxH;
    ASSERT_EQ(orv::LoadImageToBitmap(&r.request), orv::S_OK);
    ASSERT_NE(r.bitmap, nullptr);
    BITMAP b;
    GetObject(r.bitmap, sizeof b, &b);
    EXPECT_EQ(b.bmWidth, c.outW);
    EXPECT_EQ(b.bmHeight, c.outH);
    EXPECT_EQ(r.request.info.bitDepth, 24);
    // The flag reports that a bitmap was really made; the result code alone does not tell, as the
    // junk source in the next test shows.
    EXPECT_TRUE(r.request.flags & orv::kRequestBitmapMade);
  }
}

TEST(LoadImageToBitmap, RefusesOtherTagsAndReportsTheRenderObject) {
  const std::vector<uint8_t> png = Bytes("alpha.png");
  MemoryRequest wrong(png);
  // The request is otherwise complete, so the tag by itself must cause the refusal.
  wrong.request.tag = 36;
  EXPECT_EQ(orv::LoadImageToBitmap(&wrong.request), orv::E_FAIL);
  EXPECT_EQ(orv::LoadImageToBitmap(nullptr), orv::E_FAIL);

  MemoryRequest r(png);
  orv::ImageRender* render = nullptr;
  r.request.info.outRender = &render;
  // A lambda without captures turns into the plain function pointer the request needs. It can
  // check its arguments but cannot reach the test's locals; the render parameter hides the outer
  // variable.
  r.request.info.progress = [](orv::ImageRender* render, int32_t complete, void*) {
    EXPECT_EQ(complete, 1);
    EXPECT_TRUE(render->IsValid());
  };
  ASSERT_EQ(orv::LoadImageToBitmap(&r.request), orv::S_OK);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->GetWidth(), 13);
  EXPECT_EQ(render->GetHeight(), 7);
  EXPECT_EQ(render->Reserved4(), orv::E_FAIL);
  void* part = nullptr;
  EXPECT_EQ(render->QueryInterface(orv::IID{1, 2, 3, {4}}, &part), orv::E_NOINTERFACE);
  // The render object was handed out with a reference that belongs to the caller, who has to give
  // it back.
  render->Release();

  // A source that is not a picture: no bitmap, no flag.
  const std::vector<uint8_t> junk(100, 0x55);
  MemoryRequest bad(junk);
  // S_OK although no picture could be decoded: callers must look at the bitmap or the flag and not
  // at the result code alone.
  ASSERT_EQ(orv::LoadImageToBitmap(&bad.request), orv::S_OK);
  EXPECT_EQ(bad.bitmap, nullptr);
  EXPECT_FALSE(bad.request.flags & orv::kRequestBitmapMade);
}

TEST(MemoryImageSource, SeeksStayInsideTheBlock) {
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  orv::MemoryImageSource s{data, 4, 10};
  // Origins 0, 1 and 2 mean start, current position (4) and end (10). So 2 from the current
  // position gives 6 and -3 from the end gives 7, while -11 from the end would be -1 and stops at
  // 0, and 99 stops at 10.
  struct Case {
    int64_t offset;
    uint32_t origin, expected;
  } cases[] = {{-5, 0, 0}, {3, 0, 3}, {99, 0, 10}, {-100, 1, 0}, {2, 1, 6}, {-3, 2, 7}, {-11, 2, 0}, {5, 2, 10}};
  for (const Case& c : cases) {
    s.position = 4;
    EXPECT_EQ(orv::MemorySeekTo(s, c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
  }
  uint8_t out[4];
  s.position = 0;
  orv::MemorySeekTo(s, -1, 0);
  EXPECT_EQ(orv::MemoryGetData(out, 4, &s), 4u);
  EXPECT_EQ(out[0], 0);
  // Standing at the end is a valid position; a read there returns 0 bytes, which is how the end of
  // the data shows itself.
  s.position = 10;
  EXPECT_EQ(orv::MemoryGetData(out, 4, &s), 0u);
  // Through the BMP reader's table too.
  int32_t high = 0;
  const orv::DibHandle h = orv::MemoryDibSource().Open(&s);
  // Any position within the ten bytes lies less than 50 from the start, so the result must be 0
  // wherever Open left the source.
  EXPECT_EQ(orv::MemoryDibSource().Seek(h, -50, &high, 1), 0u);
}

}  // namespace

}  // namespace skin_image_loaders_test
