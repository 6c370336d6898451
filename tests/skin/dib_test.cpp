/*
 * Checks the bitmap code against pictures whose pixels are known in advance. Variants describes a
 * small picture in a range of file forms, EncodeBmp turns a description into bytes, a loader turns
 * those into a section, and ExpectDecodes compares it with what Expected derives from the same
 * description. The refusal and RLE tests encode a good file first, then overwrite header fields or
 * replace the pixel data. The later tests leave files aside and run hue changes, shrinking and
 * resizing on sections filled by a function of x and y. Bitmaps are deleted by hand, after being
 * selected out of their device context.
 */
#include "skin/dib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "skin_test_support.h"
#include "support/bmp_writer.h"
#include "support/test_dir.h"

namespace skin_dib_test {

namespace {

using namespace skin_test;
using bmp_test::BmpSpec;
using bmp_test::EncodeBmp;

// At 24 bits a row holds 27 bytes and is stored in 28, so a reader that forgets the padding drifts
// by one byte per row.
constexpr int kW = 9, kH = 5;  // an odd width shows skew in padded rows

// 37 is odd, so i * 37 mod 256 differs for all 256 possible entries and a wrong index cannot land
// on an equal colour. Entry 1 is (37, 239, 91); from entry 16 on, green wraps round in the cast.
std::vector<COLORREF> Palette(int entries) {
  std::vector<COLORREF> p;
  for (int i = 0; i < entries; ++i)
    p.push_back(RGB(static_cast<uint8_t>(i * 37 % 256), static_cast<uint8_t>(255 - i * 16),
                    static_cast<uint8_t>(i * 91 % 256)));
  return p;
}

// Runs on the left, literals on the right: both kinds of RLE record.
uint32_t IndexAt(int x, int y, int entries) { return static_cast<uint32_t>((x < 4 ? y : x * 7 + y * 3) % entries); }
// Red alone tells the column and green alone the row, so swapped or shifted pixels are caught.
// Within the 9 x 5 grid nothing wraps: red ends at 224, green at 240, and blue stays between 124
// and 200.
COLORREF ColourAt(int x, int y) {
  return RGB(static_cast<uint8_t>(x * 28), static_cast<uint8_t>(y * 60), static_cast<uint8_t>(200 - x * 9 - y));
}

// Fills pixels with palette indexes, row by row from y = 0, in the order Expected reads them. A
// test that changes width or height afterwards must replace pixels too, because their number has
// to match.
BmpSpec Indexed(int bitCount, uint32_t compression = 0) {
  BmpSpec s;
  s.width = kW, s.height = kH, s.bitCount = bitCount, s.compression = compression;
  s.palette = Palette(1 << bitCount);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) s.pixels.push_back(IndexAt(x, y, 1 << bitCount));
  return s;
}

// Here pixels holds full colours and the palette stays empty; a 16-bit file loses low bits only
// when it is encoded.
BmpSpec Direct(int bitCount, uint32_t compression = 0) {
  BmpSpec s;
  s.width = kW, s.height = kH, s.bitCount = bitCount, s.compression = compression;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) s.pixels.push_back(ColourAt(x, y));
  return s;
}

// What each pixel must read as after decoding.
COLORREF Expected(const BmpSpec& s, int x, int y) {
  // The value is a palette index up to 8 bits and a colour above that.
  const uint32_t v = s.pixels[static_cast<size_t>(y) * s.width + x];
  if (s.bitCount <= 8) return s.palette[v];
  // A 5- or 6-bit channel cannot give back all 8 bits, so the expected 16-bit colour goes through
  // the same packing as the file and is then expanded again, instead of being compared with the
  // original.
  if (s.bitCount != 16) return v;
  const uint16_t p = bmp_test::Pack16(s, v);
  return RawToColor(s.compression == 3 ? kFormat565 : kFormat555, p, nullptr);
}

// A failed ASSERT here returns from this helper alone. The calling test carries on, so it still
// reaches its own DeleteObject.
void ExpectDecodes(const BmpSpec& spec, HBITMAP bitmap, const std::string& name) {
  ASSERT_NE(bitmap, nullptr) << name;
  const DIBSECTION ds = Section(bitmap);
  // 16-bit files keep their depth; every other depth, indexed ones included, is expected as a
  // 24-bit section.
  EXPECT_EQ(ds.dsBm.bmBitsPixel, spec.bitCount == 16 ? 16 : 24) << name;
  // The sign of biHeight has to follow the file: a top-down file gives a negative height, a
  // bottom-up one a positive height.
  EXPECT_EQ(ds.dsBmih.biHeight, spec.topDown ? -spec.height : spec.height) << name;
  const RgbImage image = Pixels(bitmap);
  ASSERT_EQ(image.width, spec.width);
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x)
      ASSERT_EQ(PixelAt(image, x, y), Expected(spec, x, y)) << name << " at " << x << "," << y;
}

struct Variant {
  const char* name;
  BmpSpec spec;
};

// Compression 1 is RLE8, 2 is RLE4 and 3 is bit fields, as in the BMP header. An entry added here
// is picked up by the memory, file and truncation tests alike.
std::vector<Variant> Variants() {
  std::vector<Variant> v = {
      {"1 bit", Indexed(1)},
      {"2 bits", Indexed(2)},
      {"4 bits", Indexed(4)},
      {"8 bits", Indexed(8)},
      {"RLE4", Indexed(4, 2)},
      {"RLE8", Indexed(8, 1)},
      {"16 bits 5-5-5", Direct(16)},
      {"16 bits 5-6-5", Direct(16, 3)},
      {"24 bits", Direct(24)},
      {"32 bits", Direct(32)},
      {"32 bits bit fields", Direct(32, 3)},
  };
  Variant top{"24 bits top-down", Direct(24)};
  top.spec.topDown = true;
  v.push_back(top);
  // The older core header has 16-bit sides and three-byte palette entries, so both the table's
  // size and the start of the pixels differ from the other variants.
  Variant core{"8 bits core header", Indexed(8)};
  core.spec.core = true;
  v.push_back(core);
  Variant core24{"24 bits core header", Direct(24)};
  core24.spec.core = true;
  v.push_back(core24);
  return v;
}

TEST(LoadDibFile, EveryDepthAndCompressionFromMemory) {
  for (const Variant& v : Variants()) {
    HBITMAP b = LoadBmpBytes(EncodeBmp(v.spec));
    ExpectDecodes(v.spec, b, v.name);
    DeleteObject(b);
  }
}

TEST(LoadDibFile, FilesThroughThePlatformLoaderAndTheOwnReaderAgree) {
  TestDir dir;
  for (const Variant& v : Variants()) {
    const std::vector<uint8_t> bytes = EncodeBmp(v.spec);
    const std::string path = dir / "image.bmp";
    // The string is built from a range, so its length comes from the iterators and zero bytes in
    // the picture are written as well.
    WriteText(path, std::string(bytes.begin(), bytes.end()));
    const std::u16string name = dir.u("image.bmp");
    // Passing a source table selects the reader under test; the call without one below takes the
    // default route. The first result is checked against the description, the second against the
    // first, with no tolerance.
    HBITMAP own = orv::LoadDibFile(name.c_str(), &orv::FileDibSource());
    ExpectDecodes(v.spec, own, v.name);
    HBITMAP any = orv::LoadDibFile(name.c_str());
    ASSERT_NE(any, nullptr) << v.name;
    EXPECT_EQ(CountDifferentPixels(Pixels(any), Pixels(own), 0), 0u) << v.name;
    DeleteObject(own);
    DeleteObject(any);
  }
  EXPECT_EQ(orv::LoadDibFile(dir.u("missing.bmp").c_str()), nullptr);
}

TEST(LoadDibFile, RefusesWhatItDoesNotRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Each case starts from a well-formed file and changes header fields in its bytes, so a refusal
  // can be traced to that edit.
  auto with = [&](const char* name, BmpSpec spec, auto edit) {
    std::vector<uint8_t> b = EncodeBmp(spec);
    edit(b);
    cases.push_back({name, b});
  };
  // Writes little-endian, as BMP headers are stored: 124 becomes 7C 00 00 00.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  with("not BM", Direct(24), [](auto& b) { b[1] = 'A'; });
  // The info header follows the 14-byte file header and begins with its own size. 124 is the size
  // of a V5 header.
  with("V5 header size", Direct(24), [&](auto& b) { put32(b, 14, 124); });
  with("24 bits with bit fields", Direct(24), [&](auto& b) { put32(b, 30, 3); });
  with("8 bits RLE4", Indexed(8), [&](auto& b) { put32(b, 30, 2); });
  // Offset 28 is the low byte of the depth. The high byte is already 0 for 24, so the depth
  // becomes exactly 7.
  with("unknown depth", Direct(24), [](auto& b) { b[28] = 7; });
  with("too wide", Direct(24), [&](auto& b) { put32(b, 18, orv::kMaxDibSide + 1); });
  // Both sides sit at the limit and not above it, which leaves their product as the thing to
  // refuse.
  with("too many pixels", Direct(24), [&](auto& b) {
    put32(b, 18, orv::kMaxDibSide);
    put32(b, 22, orv::kMaxDibSide);
  });
  // Read as signed, this is -2147483648. It has no positive counterpart in 32 bits, so a reader
  // must refuse it before negating it to get a row count.
  with("most negative height", Direct(24), [&](auto& b) { put32(b, 22, 0x80000000u); });
  // The offset is 16 below 2^31, so adding even a small size to it in signed 32-bit arithmetic
  // would overflow.
  with("pixel offset past the end", Direct(24), [&](auto& b) { put32(b, 10, 0x7FFFFFF0u); });
  with("colour count over 256", Indexed(8), [&](auto& b) { put32(b, 46, 100000); });
  // EXPECT lets the loop go on after a failure, so one run names every case that was wrongly
  // accepted.
  for (const Case& c : cases) EXPECT_EQ(LoadBmpBytes(c.bytes), nullptr) << c.name;
}

// Lengths run from 0 to one byte less than the full file. Losing the last byte alone must already
// fail, even where it is just row padding, as in the 24-bit rows of 27 bytes stored in 28.
TEST(LoadDibFile, CutShortAtAnyByteLeavesNoBitmap) {
  for (const Variant& v : Variants()) {
    const std::vector<uint8_t> full = EncodeBmp(v.spec);
    for (size_t n = 0; n < full.size(); ++n) {
      const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      HBITMAP b = LoadBmpBytes(cut);
      EXPECT_EQ(b, nullptr) << v.name << " cut at " << n;
      if (b) DeleteObject(b);
    }
  }
}

TEST(LoadDibFile, RleEndOfBitmapInsideARowWritesThatRow) {
  // The spec is cut down to 4 x 2 before encoding, which gives a valid header and palette for the
  // pixel data written by hand below.
  BmpSpec s = Indexed(8, 1);
  s.height = 2, s.width = 4;
  s.pixels = {0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> b = EncodeBmp(s);
  // Replace the pixel data: bottom row 3 x index 5 then end of bitmap.
  const uint32_t offset = b[10] | b[11] << 8;
  // Two bytes of the offset are enough: 14 + 40 bytes of headers and 256 entries of 4 bytes make
  // 1078, well under 65536. Everything from there on is dropped and replaced.
  b.resize(offset);
  for (uint8_t x : {3, 5, 0, 1}) b.push_back(x);
  HBITMAP bitmap = LoadBmpBytes(b);
  ASSERT_NE(bitmap, nullptr);
  const RgbImage image = Pixels(bitmap);
  // Rows are stored bottom first, so the file's first row is y = 1. Its run covers x = 0 to 2; the
  // fourth pixel is left out of the check.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(image, x, 1), s.palette[5]);
  DeleteObject(bitmap);
}

TEST(LoadDibFile, RleDeltasAndIndexesPastTheTableStayInside) {
  BmpSpec s = Indexed(8, 1);
  s.width = 4, s.height = 3;
  // Two entries, although an 8-bit index can name 256: index 200 below has no colour behind it.
  s.palette = {RGB(255, 0, 0), RGB(0, 255, 0)};
  s.pixels.assign(12, 0);
  std::vector<uint8_t> b = EncodeBmp(s);
  const uint32_t offset = b[10] | b[11] << 8;
  b.resize(offset);
  // A run longer than the row, a delta far past the right edge and down, an index past the table.
  for (uint8_t x : {255, 1, 0, 2, 200, 1, 2, 200, 0, 1}) b.push_back(x);
  HBITMAP bitmap = LoadBmpBytes(b);
  // Records that point outside the picture do not make the file invalid. The load succeeds and
  // what was written properly stays.
  ASSERT_NE(bitmap, nullptr);
  const RgbImage image = Pixels(bitmap);
  EXPECT_EQ(PixelAt(image, 0, 2), RGB(0, 255, 0));  // the bottom row, written before the delta
  DeleteObject(bitmap);
}

TEST(LoadDibFile, RlePixelsTheDataSkipsAreColourZero) {
  // Rows in file order (bottom first): filled with index 1; an immediate end of line; a delta of two then
  // two of index 2; the end of the bitmap a row early.
  struct Case {
    const char* name;
    int bitCount;
    uint32_t compression;
    std::vector<uint8_t> data;
  };
  // In RLE8 the bytes read: four of index 1, end of line, end of line, move right 2 and up 0, two
  // of index 2, end of line, end of bitmap. RLE4 says the same with two indexes per byte, so 0x11
  // stands for index 1 twice.
  const Case cases[] = {
      {"RLE8", 8, 1, {4, 1, 0, 0, 0, 0, 0, 2, 2, 0, 2, 2, 0, 0, 0, 1}},
      {"RLE4", 4, 2, {4, 0x11, 0, 0, 0, 0, 0, 2, 2, 0, 2, 0x22, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    BmpSpec s = Indexed(c.bitCount, c.compression);
    s.width = 4, s.height = 4;
    // Entry 0 is deliberately not black. Memory that was merely zeroed would read as black and be
    // told apart from pixels filled with colour 0.
    s.palette = {RGB(10, 20, 30), RGB(200, 0, 0), RGB(0, 200, 0)};
    s.pixels.assign(16, 0);
    std::vector<uint8_t> b = EncodeBmp(s);
    const uint32_t offset = b[10] | b[11] << 8;
    b.resize(offset);
    b.insert(b.end(), c.data.begin(), c.data.end());
    HBITMAP bitmap = LoadBmpBytes(b);
    ASSERT_NE(bitmap, nullptr) << c.name;
    const RgbImage image = Pixels(bitmap);
    // The file's first row is the last one here. The row that begins with the delta becomes {0, 0,
    // 2, 2}, and the top row is never reached by the data.
    const int expected[4][4] = {{0, 0, 0, 0}, {0, 0, 2, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}};  // top row first
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelAt(image, x, y), s.palette[static_cast<size_t>(expected[y][x])])
            << c.name << " at " << x << "," << y;
    DeleteObject(bitmap);
  }
}

// ---- Colour adjustment of whole bitmaps ---------------------------------------------------------------

TEST(AdjustBitmapColours, SectionsChangeInPlaceOtherBitmapsAreReplaced) {
  // Turning the hue of pure red by 120 degrees gives green. The last pixel of the 3 x 2 picture is
  // read, so the change must have covered the whole section.
  HBITMAP dib = MakeDib24(3, 2, false, [](int, int) { return RGB(255, 0, 0); });
  EXPECT_EQ(orv::AdjustBitmapColours(dib, 120, 0), dib);
  EXPECT_GT(GetGValue(PixelAt(Pixels(dib), 2, 1)), 250);
  DeleteObject(dib);

  HDC screen = GetDC(nullptr);
  HBITMAP plain = CreateCompatibleBitmap(screen, 4, 3);
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, plain);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(dc, x, y, RGB(0, 0, 255));
  // The bitmap has to leave the device context first: GDI does not delete a selected bitmap, and
  // the call below is expected to delete this one.
  SelectObject(dc, old);
  DeleteDC(dc);
  HBITMAP adjusted = orv::AdjustBitmapColours(plain, -120, 0);
  ASSERT_NE(adjusted, plain);
  // A type of 0 means the handle is no longer valid, so ownership has passed: the caller frees the
  // returned bitmap and must not touch the old one.
  EXPECT_EQ(GetObjectType(plain), 0u);
  const DIBSECTION ds = Section(adjusted);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
  // A green mask of 0x07E0 has six bits, which tells 5-6-5 from 5-5-5; the depth of 16 alone would
  // not.
  EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
  EXPECT_GT(GetGValue(PixelAt(Pixels(adjusted), 3, 2)), 240);  // blue - 120 degrees = green
  DeleteObject(adjusted);
}

// ---- Display-form sections, shrinking, resizing -------------------------------------------------------

TEST(CreateCompatibleDib, FollowsTheDisplayForm) {
  HDC screen = GetDC(nullptr);
  HBITMAP b = orv::CreateCompatibleDib(screen, 5, 4);
  DIBSECTION ds = Section(b);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
  // Negative height means top-down rows, so the first row in memory is the top of the picture.
  EXPECT_EQ(ds.dsBmih.biHeight, -4);
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  DeleteObject(b);
  ReleaseDC(nullptr, screen);

  // A 24-bit target gets 5-6-5; an 8-bit one its palette (a grey ramp without one).
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP wide = MakeDib24(1, 1, true, [](int, int) { return RGB(0, 0, 0); });
  HGDIOBJ old = SelectObject(dc, wide);
  b = orv::CreateCompatibleDib(dc, 3, 3);
  EXPECT_EQ(Section(b).dsBm.bmBitsPixel, 16);
  DeleteObject(b);
  SelectObject(dc, old);
  DeleteObject(wide);

  // Room for the header and 256 four-byte table entries. The vector zeroes it, and copying the
  // header to the front leaves the table all black.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
  BITMAPINFOHEADER h;
  h.biWidth = 1, h.biHeight = 1, h.biBitCount = 8;
  std::memcpy(info.data(), &h, sizeof h);
  HBITMAP eight =
      CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, nullptr, nullptr, 0);
  old = SelectObject(dc, eight);
  b = orv::CreateCompatibleDib(dc, 2, 2);
  ds = Section(b);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
  HDC probe = CreateCompatibleDC(nullptr);
  HGDIOBJ probeOld = SelectObject(probe, b);
  // An 8-bit section can return only colours from its table, so reading mid grey back exactly
  // shows that the new section's table holds it, though the target was made with a black one.
  SetPixel(probe, 0, 0, RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(probe, 0, 0), RGB(128, 128, 128));
  SelectObject(probe, probeOld);
  DeleteDC(probe);
  DeleteObject(b);
  SelectObject(dc, old);
  DeleteObject(eight);
  DeleteDC(dc);
}

TEST(SmoothShrinkBlt, TakesReductionsUpToEightTimes) {
  HBITMAP src =
      MakeDib24(72, 72, false, [](int x, int y) { return ((x + y) & 1) ? RGB(255, 255, 255) : RGB(0, 0, 0); });
  // The source is 72 x 72. A side of 9 is a reduction by exactly 8 and is taken; 8 would be by 9
  // and is not. Equal size and any enlargement return 0, while shrinking one side alone is enough
  // for 1.
  struct Case {
    int w, h, result;
  } cases[] = {{72, 72, 0}, {8, 8, 0}, {80, 72, 0}, {9, 9, 1}, {36, 36, 1}, {36, 72, 1}};
  for (const Case& c : cases) {
    // The start colour is far from mid grey, so an output pixel that was never written fails the
    // check below.
    HBITMAP dst = MakeDib24(c.w, c.h, true, [](int, int) { return RGB(1, 2, 3); });
    EXPECT_EQ(orv::SmoothShrinkBlt(dst, 0, 0, c.w, c.h, src, 0, 0, 72, 72), c.result) << c.w << "x" << c.h;
    if (c.result) {
      const RgbImage out = Pixels(dst);
      // Each output pixel covers equal numbers of black and white ones, for example 32 of each at
      // 9 x 9, so the mean is 127.5 whatever the position.
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) EXPECT_NEAR(GetRValue(PixelAt(out, x, y)), 128, 1);  // the checker's mean
    }
    DeleteObject(dst);
  }
  DeleteObject(src);
}

TEST(SmoothShrinkBlt, WeighsPartlyCoveredPixelsAndKeepsOrientation) {
  // Three columns into two: each output covers one and a half source columns.
  HBITMAP src = MakeDib24(3, 2, false, [](int x, int y) {
    const uint8_t v = x == 0 ? 0 : x == 1 ? 90 : 240;
    return RGB(v, y == 0 ? 255 : 0, 0);
  });
  HBITMAP dst16 = orv::CreateCompatibleDib(GetDC(nullptr), 2, 1);
  ASSERT_EQ(orv::SmoothShrinkBlt(dst16, 0, 0, 2, 1, src, 0, 0, 3, 2), 1);
  RgbImage out = Pixels(dst16);
  // The tolerance of 8 is one step of a 5-bit red channel, since this target is 5-6-5.
  EXPECT_NEAR(GetRValue(PixelAt(out, 0, 0)), 30, 8);   // (0 * 1 + 90 * 0.5) / 1.5
  EXPECT_NEAR(GetRValue(PixelAt(out, 1, 0)), 190, 8);  // (90 * 0.5 + 240) / 1.5
  DeleteObject(dst16);
  // A bottom-up source into a top-down target keeps its top row on top.
  HBITMAP dst = MakeDib24(3, 1, true, [](int, int) { return RGB(0, 0, 0); });
  HBITMAP tall = MakeDib24(3, 2, false, [](int, int y) { return y == 0 ? RGB(0, 250, 0) : RGB(0, 0, 250); });
  ASSERT_EQ(orv::SmoothShrinkBlt(dst, 0, 0, 3, 1, tall, 0, 0, 3, 2), 1);
  // Both source rows go into the single output row with equal weight, so a green of 250 over 0
  // comes out as 125.
  EXPECT_NEAR(GetGValue(PixelAt(Pixels(dst), 1, 0)), 125, 1);
  DeleteObject(dst);
  DeleteObject(tall);
  DeleteObject(src);
}

TEST(ResizeBitmap, SameSizeKeepsTheHandleOtherSizesReplaceIt) {
  HBITMAP b = MakeDib24(40, 30, false, [](int, int y) { return y < 15 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
  EXPECT_EQ(orv::ResizeBitmap(true, nullptr, b, 40, 30), b);
  for (bool smooth : {true, false}) {
    // Each pass needs a fresh bitmap because a real resize deletes the one it is given.
    HBITMAP copy = MakeDib24(40, 30, false, [](int, int y) { return y < 15 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
    HBITMAP small = orv::ResizeBitmap(smooth, nullptr, copy, 20, 10);
    ASSERT_NE(small, copy);
    EXPECT_EQ(GetObjectType(copy), 0u);
    const RgbImage out = Pixels(small);
    ASSERT_EQ(out.width, 20);
    // Thirty rows become ten. Output row 0 comes from source rows 0 to 2 and row 9 from rows 27 to
    // 29, both well away from the colour change at 15, so averaging cannot mix them.
    EXPECT_GT(GetRValue(PixelAt(out, 10, 0)), 240) << smooth;
    EXPECT_GT(GetBValue(PixelAt(out, 10, 9)), 240) << smooth;
    DeleteObject(small);
  }
  DeleteObject(b);
}

TEST(SmoothStretchBlt, FallsBackToStretchBltAndPutsTheBitmapsBack) {
  HBITMAP src = MakeDib24(4, 4, true, [](int, int) { return RGB(10, 200, 30); });
  HBITMAP dst = MakeDib24(8, 8, true, [](int, int) { return RGB(0, 0, 0); });
  HDC s = CreateCompatibleDC(nullptr), d = CreateCompatibleDC(nullptr);
  HGDIOBJ os = SelectObject(s, src), od = SelectObject(d, dst);
  // Going from 4 x 4 to 8 x 8 is something SmoothShrinkBlt turns down, so the pixels have to come
  // from the other path although smoothing was asked for.
  EXPECT_TRUE(orv::SmoothStretchBlt(true, d, 0, 0, 8, 8, s, 0, 0, 4, 4, SRCCOPY));  // an enlargement
  // The bitmaps must be back in their device contexts afterwards; otherwise the caller's later
  // drawing would go elsewhere.
  EXPECT_EQ(GetCurrentObject(d, OBJ_BITMAP), dst);
  EXPECT_EQ(GetCurrentObject(s, OBJ_BITMAP), src);
  EXPECT_EQ(GetPixel(d, 7, 7), RGB(10, 200, 30));
  SelectObject(s, os);
  SelectObject(d, od);
  DeleteDC(s);
  DeleteDC(d);
  DeleteObject(src);
  DeleteObject(dst);
}

}  // namespace

}  // namespace skin_dib_test
