// The thumbnail maker: the gradient fill on real DIB sections (a table), ToDib's choice between the
// bitmap itself and a top-down copy, mirror, crop and icon conversion, and the thumbnail store over the
// real library, which treats a stored record that disagrees with itself or its bits as absent.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "gen_suite/gradient_fill.h"
#include "gen_suite/thumbnail_maker.h"
#include "platform/gdi/gdi.h"
#include "real_library_core.h"

namespace gen_suite::testing::gen_suite_thumbnail_maker_test {
namespace {

namespace gdi = plat::gdi;
using gdi::GRADIENT_RECT;
using gdi::HBITMAP;
using gdi::TRIVERTEX;

// Exercises a thumbnail maker through two fixtures: one without a host, for pure bitmap work, and
// one connected to a real library, for storing and loading. Both make their input with MakeDib,
// whose Dib keeps the GDI handle next to the raw pixel memory, so a test can write pixels
// directly, call the maker and read the result back. The handles are plain GDI objects, and the
// tests delete them by hand. The library fixture also reads stored blobs itself, which lets it
// check a record byte by byte and plant damaged ones.
constexpr std::uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};
// The near miss to 5-6-5: it also has 16 bits per pixel, so a check of the bit count alone cannot
// tell the two apart.
constexpr std::uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};

// A view, not an owner: bits points into memory that belongs to bitmap and goes away with
// DeleteObject. Copying a Dib copies the pointers, not the pixels.
struct Dib {
  HBITMAP bitmap = nullptr;
  std::uint8_t* bits = nullptr;
  int width = 0, height = 0, bpp = 0;
  // DIB rows are padded to a multiple of four bytes, so 3 pixels of 16 bits take 8 bytes, not 6.
  int Stride() const { return static_cast<int>(DibStride(bpp, width)); }
  // 16 bits: the word; 24 bits: 0xRRGGBB.
  std::uint32_t Raw(int x, int y) const {
    // Row 0 is the first row in memory. That is the top of the picture in a top-down bitmap, but
    // the bottom in a bottom-up one.
    const std::uint8_t* p = bits + y * Stride() + x * (bpp / 8);
    // The low byte comes first in memory, so a 24-bit pixel lies there as blue, green, red:
    // 0x8F2030 is the bytes 30 20 8F.
    return bpp == 16 ? p[0] | p[1] << 8 : p[2] << 16 | p[1] << 8 | p[0];
  }
  void SetRaw(int x, int y, std::uint32_t v) const {
    std::uint8_t* p = bits + y * Stride() + x * (bpp / 8);
    if (bpp == 16) {
      p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8);
    } else {
      p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(v >> 8), p[2] = static_cast<std::uint8_t>(v >> 16);
    }
  }
  // Goes pixel by pixel through SetRaw, so padding bytes at the end of a row keep their old
  // values.
  void Fill(std::uint32_t v) const {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) SetRaw(x, y, v);
  }
};

// A DIB section; `masks` null for BI_RGB.
Dib MakeDib(int bpp, int width, int height, bool topDown = true, const std::uint32_t* masks = kMask565) {
  // BITMAPINFO has room for one colour entry, while bit fields need three masks directly behind
  // the header; this struct provides that room.
  struct {
    gdi::BITMAPINFOHEADER header;
    std::uint32_t masks[3] = {0, 0, 0};
  } info;
  info.header.biWidth = width;
  // A negative height is how a DIB header says that the first row in memory is the top one.
  info.header.biHeight = topDown ? -height : height;
  info.header.biBitCount = static_cast<std::uint16_t>(bpp);
  // The masks count for 16 bits only, so 24-bit callers can leave the default argument alone. At
  // 16 bits, null masks mean BI_RGB, which GDI defines as 5-5-5.
  if (bpp == 16 && masks) {
    info.header.biCompression = gdi::BI_BITFIELDS;
    std::memcpy(info.masks, masks, sizeof info.masks);
  }
  void* bits = nullptr;
  Dib dib;
  // The section allocates the pixel memory itself and returns its address in bits; the memory
  // lives as long as the bitmap.
  dib.bitmap = gdi::CreateDIBSection(nullptr, reinterpret_cast<const gdi::BITMAPINFO*>(&info), gdi::DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
  dib.bits = static_cast<std::uint8_t*>(bits);
  dib.width = width, dib.height = height, dib.bpp = bpp;
  return dib;
}

// Channels have 16 bits with the visible value in the high byte, so 0xFF00 is a full 255. The last
// value weighs the old pixel: 0 paints opaquely, 0xFFFF leaves the pixel as it was.
TRIVERTEX V(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a = 0) {
  return TRIVERTEX{x, y, r, g, b, a};
}

// Built without a host callback, so the maker has no library behind it. The fixture holds one
// reference and drops it in the destructor, also when a test stops at a failed ASSERT.
class ThumbnailMakerTest : public ::testing::Test {
 protected:
  ~ThumbnailMakerTest() override { maker->Release(); }
  orv::ThumbnailMaker* maker = NewThumbnailMaker(nullptr);
};

struct GradientCase {
  const char* name;
  int bpp, width, height;
  // A raw pixel in the bitmap's own format, like the values in pixels: a 5-6-5 word or 0xRRGGBB.
  std::uint32_t background;
  std::vector<TRIVERTEX> vertices;
  std::vector<GRADIENT_RECT> rects;
  // 0 blends along x and 1 along y; the premultiplied flag may be added to either. Mode 2 is
  // refused with and without the flag.
  std::uint32_t mode;
  // Chooses between S_OK and E_FAIL. An empty span counts as success although it paints nothing.
  bool succeeds;
  std::vector<std::tuple<int, int, std::uint32_t>> pixels;  // x, y, raw value afterwards
};

// Spans are half open: a ramp from 0 to 10 paints columns 0 to 9 and leaves column 10. Vertices
// may come in either order, each keeping its colour at its own end. A rectangle that leaves the
// bitmap is refused whole, not clipped, yet rectangles painted before it stay: with spans 0 to 2
// and 3 to 5 on 4 columns, column 0 turns white and column 3 keeps its background.
TEST_F(ThumbnailMakerTest, GradientFillPaintsInsideTheBitmapOnly) {
  // Premultiplied colours are added as they are, and just the old pixel is weighted. Red 0x80 is
  // 16 of 31 steps; half of an old white gives red 15, green 31 and blue 15. The sum is red 31,
  // green 31, blue 15, or 0xFBEF.
  constexpr std::uint32_t kPre = orv::THUMB_GRADIENT_PREMULTIPLIED;
  // Values are cut off, not rounded. Halfway down the red ramp 255 becomes 127, which is step 15
  // in five bits, or 0x7800; one tenth is 25, step 3, or 0x1800. Half transparent red over
  // 0x204060 gives 127 + 16 = 143 for red and halves the other two: 0x8F2030.
  const GradientCase cases[] = {
      {"red ramp in 5-6-5", 16, 12, 1, 0x1234, {V(0, 0, 0xFF00, 0, 0), V(10, 1, 0, 0, 0)}, {{0, 1}}, 0, true,
       {{0, 0, 0xF800}, {5, 0, 0x7800}, {10, 0, 0x1234}}},
      {"mirrored vertices keep their colours at their ends", 16, 10, 1, 0x1234,
       {V(10, 1, 0, 0, 0), V(0, 0, 0xFF00, 0, 0)}, {{0, 1}}, 0, true, {{0, 0, 0xF800}, {5, 0, 0x7800}, {9, 0, 0x1800}}},
      {"fully transparent ends keep the pixels", 16, 4, 1, 0x1234,
       {V(0, 0, 0xFF00, 0, 0, 0xFFFF), V(4, 1, 0xFF00, 0, 0, 0xFFFF)}, {{0, 1}}, 0, true,
       {{0, 0, 0x1234}, {3, 0, 0x1234}}},
      {"premultiplied half weight adds to half the old pixel", 16, 2, 1, 0xFFFF,
       {V(0, 0, 0x8000, 0, 0, 0x8000), V(2, 1, 0x8000, 0, 0, 0x8000)}, {{0, 1}}, kPre, true, {{1, 0, 0xFBEF}}},
      {"half transparent red over a 24-bit pixel", 24, 1, 1, 0x204060,
       {V(0, 0, 0xFF00, 0, 0, 0x8000), V(1, 1, 0xFF00, 0, 0, 0x8000)}, {{0, 1}}, 0, true, {{0, 0, 0x8F2030}}},
      {"vertical blue ramp in 24 bits", 24, 1, 4, 0, {V(0, 0, 0, 0, 0xFF00), V(1, 4, 0, 0, 0)}, {{0, 1}}, 1, true,
       {{0, 0, 0x0000FF}, {0, 2, 0x00007F}}},
      {"upper-left vertex below the lower-right one", 16, 4, 4, 0x1234,
       {V(0, 3, 0xFF00, 0xFF00, 0xFF00), V(4, 0, 0xFF00, 0xFF00, 0xFF00)}, {{0, 1}}, 0, true,
       {{0, 0, 0xFFFF}, {3, 2, 0xFFFF}, {0, 3, 0x1234}}},
      {"span past the bottom", 16, 4, 4, 0x1234, {V(0, 9, 0xFF00, 0, 0), V(4, 0, 0xFF00, 0, 0)}, {{0, 1}}, 0, false,
       {{0, 0, 0x1234}}},
      {"span past the right edge across a vertical fill", 16, 4, 4, 0x1234,
       {V(9, 0, 0xFF00, 0, 0), V(0, 4, 0xFF00, 0, 0)}, {{0, 1}}, 1, false, {{0, 0, 0x1234}}},
      {"span left of 0", 24, 4, 1, 0x010203, {V(-1, 0, 0xFF00, 0, 0), V(3, 1, 0xFF00, 0, 0)}, {{0, 1}}, 0, false,
       {{0, 0, 0x010203}}},
      {"a later rectangle outside keeps the earlier one", 16, 4, 1, 0x1234,
       {V(0, 0, 0xFF00, 0xFF00, 0xFF00), V(2, 1, 0xFF00, 0xFF00, 0xFF00), V(3, 0, 0, 0, 0), V(5, 1, 0, 0, 0)},
       {{0, 1}, {2, 3}}, 0, false, {{0, 0, 0xFFFF}, {3, 0, 0x1234}}},
      {"mode 2", 16, 4, 1, 0x1234, {V(0, 0, 0xFF00, 0, 0), V(4, 1, 0, 0, 0)}, {{0, 1}}, 2, false, {{0, 0, 0x1234}}},
      {"mode 2 premultiplied", 16, 4, 1, 0x1234, {V(0, 0, 0xFF00, 0, 0), V(4, 1, 0, 0, 0)}, {{0, 1}}, 2 | kPre, false,
       {{0, 0, 0x1234}}},
      {"a vertex index past the count", 16, 4, 1, 0x1234, {V(0, 0, 0xFF00, 0, 0), V(4, 1, 0, 0, 0)}, {{0, 2}}, 0,
       false, {{0, 0, 0x1234}}},
      {"an empty span", 16, 4, 1, 0x1234, {V(2, 0, 0xFF00, 0, 0), V(2, 1, 0, 0, 0)}, {{0, 1}}, 0, true,
       {{2, 0, 0x1234}}},
      // Past d = 32768 the mix of a channel leaves 32 bits.
      {"a span of 40000 columns", 24, 40000, 1, 0, {V(0, 0, 0xFF00, 0, 0), V(40000, 1, 0xFF00, 0, 0)}, {{0, 1}}, 0,
       true, {{20000, 0, 0xFF0000}, {39999, 0, 0xFF0000}}},
  };
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dib dib = MakeDib(c.bpp, c.width, c.height);
    ASSERT_NE(dib.bitmap, nullptr);
    // A known background shows which pixels were left alone, both outside a span and after a
    // refusal.
    dib.Fill(c.background);
    const orv::HRESULT hr = maker->GradientFill(dib.bitmap, c.vertices.data(), static_cast<std::uint32_t>(c.vertices.size()),
                                           c.rects.data(), static_cast<std::uint32_t>(c.rects.size()), c.mode);
    EXPECT_EQ(hr, c.succeeds ? orv::S_OK : orv::E_FAIL);
    // Runs for refused fills too, because an E_FAIL must not hide pixels that were changed on the
    // way.
    for (const auto& [x, y, value] : c.pixels) EXPECT_EQ(dib.Raw(x, y), value) << x << "," << y;
    gdi::DeleteObject(dib.bitmap);
  }
}

TEST_F(ThumbnailMakerTest, GradientFillRefusesWhatIsNotAWritableDib) {
  // The ramp fits a 2 by 2 bitmap and the indices are valid, so each refusal below comes from the
  // bitmap or from a null array.
  const TRIVERTEX v[2] = {V(0, 0, 0xFF00, 0, 0), V(2, 2, 0, 0, 0)};
  const GRADIENT_RECT r{0, 1};
  Dib bottomUp = MakeDib(24, 2, 2, false), rgb555 = MakeDib(16, 2, 2, true, nullptr);
  gdi::HDC screen = gdi::GetDC(nullptr);
  // A compatible bitmap is device dependent and exposes no pixel memory to write to.
  HBITMAP plain = gdi::CreateCompatibleBitmap(screen, 2, 2);
  gdi::ReleaseDC(nullptr, screen);
  // The cast gives the list one element type; a bare nullptr would stop the loop's type from being
  // deduced.
  for (HBITMAP bitmap : {bottomUp.bitmap, rgb555.bitmap, plain, static_cast<HBITMAP>(nullptr)})
    EXPECT_EQ(maker->GradientFill(bitmap, v, 2, &r, 1, 0), orv::E_FAIL);
  Dib dib = MakeDib(16, 2, 2);
  EXPECT_EQ(maker->GradientFill(dib.bitmap, nullptr, 2, &r, 1, 0), orv::E_FAIL);
  EXPECT_EQ(maker->GradientFill(dib.bitmap, v, 2, nullptr, 1, 0), orv::E_FAIL);
  for (HBITMAP bitmap : {bottomUp.bitmap, rgb555.bitmap, plain, dib.bitmap}) gdi::DeleteObject(bitmap);
}

TEST_F(ThumbnailMakerTest, ToDibAnswersAWritableDibItselfAndCopiesAnythingElseTopDown) {
  struct Case {
    const char* name;
    std::function<HBITMAP()> make;
    // The two answers differ on purpose: 5-5-5 and 32-bit bitmaps are top-down and still get
    // copied, so the row order alone does not make ToDib return its input.
    bool topDown, same;
  };
  const Case cases[] = {
      {"top-down 5-6-5", [] { return MakeDib(16, 5, 3).bitmap; }, true, true},
      {"top-down 24 bits", [] { return MakeDib(24, 5, 3).bitmap; }, true, true},
      {"bottom-up 24 bits", [] { return MakeDib(24, 5, 3, false).bitmap; }, false, false},
      {"top-down 5-5-5", [] { return MakeDib(16, 5, 3, true, kMask555).bitmap; }, true, false},
      {"top-down 32 bits", [] { return MakeDib(32, 5, 3, true, nullptr).bitmap; }, true, false},
      {"a bitmap without bits", [] {
         gdi::HDC screen = gdi::GetDC(nullptr);
         HBITMAP b = gdi::CreateCompatibleBitmap(screen, 5, 3);
         gdi::ReleaseDC(nullptr, screen);
         return b;
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBITMAP source = c.make();
    ASSERT_NE(source, nullptr);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, source);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)  // channels of 0 and 255 survive every format
        gdi::SetPixel(dc, x, y, gdi::RGB(x % 2 ? 255 : 0, (x + y) % 3 ? 255 : 0, y % 2 ? 0 : 255));
    // A bitmap can be selected into one device context at a time, so it has to leave this one
    // before other code selects it.
    gdi::SelectObject(dc, old);
    EXPECT_EQ(IsTopDownDib(source), c.topDown);

    HBITMAP out = nullptr;
    ASSERT_EQ(maker->ToDib(source, &out), orv::S_OK);
    EXPECT_EQ(out == source, c.same);
    EXPECT_TRUE(IsTopDownDib(out));
    gdi::DIBSECTION d;
    // GetObject fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns a
    // smaller size.
    ASSERT_EQ(gdi::GetObject(out, sizeof d, &d), static_cast<int>(sizeof d));
    EXPECT_EQ(d.dsBm.bmWidth, 5);
    EXPECT_LT(d.dsBmih.biHeight, 0);
    // The copy keeps the picture (in the display's format).
    gdi::HDC a = gdi::CreateCompatibleDC(nullptr), b = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ oldA = gdi::SelectObject(a, source), oldB = gdi::SelectObject(b, out);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(gdi::GetPixel(a, x, y), gdi::GetPixel(b, x, y)) << x << "," << y;
    gdi::SelectObject(a, oldA), gdi::SelectObject(b, oldB);
    gdi::DeleteDC(a), gdi::DeleteDC(b), gdi::DeleteDC(dc);
    // When ToDib returns its input there is one handle under two names, and deleting both would
    // free it twice.
    if (out != source) gdi::DeleteObject(out);
    gdi::DeleteObject(source);
  }
  // Starts as a non-null value, so the null found afterwards proves that ToDib cleared it on
  // failure.
  HBITMAP out = reinterpret_cast<HBITMAP>(1);
  EXPECT_EQ(maker->ToDib(nullptr, &out), orv::E_FAIL);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ThumbnailMakerTest, FlipCropAndIconsKeepThePicture) {
  const gdi::COLORREF red = gdi::RGB(255, 0, 0), blue = gdi::RGB(0, 0, 255), magenta = gdi::RGB(255, 0, 255),
                      white = gdi::RGB(255, 255, 255);
  Dib dib = MakeDib(24, 3, 2);
  dib.Fill(0x0000FF);             // blue
  dib.SetRaw(0, 0, 0xFF0000);     // red at the top left
  dib.SetRaw(2, 1, 0xFF00FF);     // magenta at the bottom right
  // Reads through GDI, for bitmaps known only by their handle. It returns a COLORREF with red in
  // the low byte, so its values must not be compared with those of Raw.
  const auto at = [](HBITMAP bitmap, int x, int y) {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    const gdi::COLORREF c = gdi::GetPixel(dc, x, y);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return c;
  };

  // Flip works in place, and its flags mean left to right, then top to bottom. Red travels from
  // (0,0) to (2,0), then (0,1), and is home again after the third call.
  ASSERT_EQ(maker->Flip(dib.bitmap, 1, 0), orv::S_OK);
  EXPECT_EQ(dib.Raw(2, 0), 0xFF0000u);
  ASSERT_EQ(maker->Flip(dib.bitmap, 1, 1), orv::S_OK);  // back and turned upside down: a vertical mirror
  EXPECT_EQ(dib.Raw(0, 1), 0xFF0000u);
  ASSERT_EQ(maker->Flip(dib.bitmap, 0, 1), orv::S_OK);
  EXPECT_EQ(dib.Raw(0, 0), 0xFF0000u);
  EXPECT_EQ(dib.Raw(2, 1), 0xFF00FFu);
  EXPECT_EQ(maker->Flip(nullptr, 1, 1), orv::E_FAIL);

  HBITMAP cropped = nullptr;
  // Right and bottom are exclusive, so this is a 2 by 2 piece. Its (1,1) is pixel (2,1) of the
  // source, the magenta one.
  const plat::ui::RECT part{1, 0, 3, 2};
  ASSERT_EQ(maker->Crop(dib.bitmap, &part, &cropped), orv::S_OK);
  EXPECT_TRUE(IsTopDownDib(cropped));
  EXPECT_EQ(at(cropped, 1, 1), magenta);
  EXPECT_EQ(at(cropped, 0, 0), blue);
  gdi::DeleteObject(cropped);
  const plat::ui::RECT empty{2, 0, 2, 2};
  // The variable still holds the deleted handle here; the failing call has to replace it with
  // null.
  EXPECT_EQ(maker->Crop(dib.bitmap, &empty, &cropped), orv::E_FAIL);
  EXPECT_EQ(cropped, nullptr);

  // Magenta as the mask colour lets the background through; no mask colour keeps every pixel.
  for (const auto& [mask, expected] : {std::pair{magenta, white}, std::pair{orv::THUMB_NO_COLOR, magenta}}) {
    // Each round gets its own copy, so nothing done to the bitmap in one round can reach the next
    // or the original.
    Dib copy = MakeDib(24, 3, 2);
    std::memcpy(copy.bits, dib.bits, static_cast<std::size_t>(dib.Stride()) * 2);
    gdi::HICON icon = nullptr;
    ASSERT_EQ(maker->BitmapToIcon(copy.bitmap, mask, &icon), orv::S_OK);
    HBITMAP drawn = nullptr;
    ASSERT_EQ(maker->IconToBitmap(icon, 3, 2, white, &drawn), orv::S_OK);
    EXPECT_EQ(at(drawn, 2, 1), expected);
    EXPECT_EQ(at(drawn, 0, 0), red);
    gdi::DeleteObject(drawn);
    gdi::DestroyIcon(icon);
    gdi::DeleteObject(copy.bitmap);
  }
  gdi::HICON icon = nullptr;
  // The null cases answer differently: E_POINTER for a missing bitmap, E_FAIL for a missing icon.
  EXPECT_EQ(maker->BitmapToIcon(nullptr, magenta, &icon), orv::E_POINTER);
  HBITMAP none = nullptr;
  EXPECT_EQ(maker->IconToBitmap(nullptr, 3, 2, white, &none), orv::E_FAIL);
  gdi::DeleteObject(dib.bitmap);
}

TEST_F(ThumbnailMakerTest, AnswersItsOwnInterfaceOnly) {
  void* out = nullptr;
  ASSERT_EQ(maker->QueryInterface(orv::kIID_ThumbnailMaker, &out), orv::S_OK);
  EXPECT_EQ(out, static_cast<void*>(maker));
  // Gives back the reference that QueryInterface added; the fixture's own is still held until its
  // destructor.
  maker->Release();
  EXPECT_EQ(maker->QueryInterface(orv::kIID_MediaItem, &out), orv::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  HBITMAP loaded = nullptr;
  // No library: nothing is stored or found.
  Dib dib = MakeDib(24, 2, 2);
  EXPECT_EQ(maker->StoreThumbnail(u"k", dib.bitmap), orv::E_FAIL);
  EXPECT_EQ(maker->LoadThumbnail(u"k", &loaded), orv::E_FAIL);
  gdi::DeleteObject(dib.bitmap);
}

// ---- The thumbnail store over the real library ----------------------------------------------------------

class ThumbnailStore : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    // The host callback makes the difference from the other fixture: through it the maker reaches
    // the library that the base class has set up before.
    maker = NewThumbnailMaker(orv::HostCall);
    ASSERT_NE(maker, nullptr);
  }
  void TearDown() override {
    // The maker can still be null when SetUp stopped at its assertion.
    if (maker) maker->Release();
  }
  // Passes create as 0 to look a row up without adding one. Returns null when there is none;
  // otherwise the caller must release the item.
  orv::MediaItem* Row(const char16_t* key) {
    orv::MediaItem* item = nullptr;
    std::int32_t create = 0;
    library->OpenServiceItem((kThumbnailPrefix + std::u16string(key)).c_str(), &item, &create);
    return item;
  }
  // Asks twice: a call without a buffer learns the size, the second fetches the bytes. A missing
  // blob gives an empty vector.
  std::vector<std::uint8_t> Blob(orv::MediaItem* item, orv::TagId tag) {
    std::uint32_t size = 0;
    if (orv::Failed(item->GetBlob(tag, nullptr, &size))) return {};
    std::vector<std::uint8_t> bytes(size);
    item->GetBlob(tag, bytes.data(), &size);
    return bytes;
  }
  orv::ThumbnailMaker* maker = nullptr;
};

TEST_F(ThumbnailStore, AStoredThumbnailComesBackAsTheSameTopDownDib) {
  HBITMAP out = reinterpret_cast<HBITMAP>(1);
  EXPECT_EQ(maker->LoadThumbnail(u"never stored", &out), orv::E_FAIL);
  EXPECT_EQ(out, nullptr);

  struct Case {
    int bpp, width, height, stride;
  };
  // The first case has no padding, since 40 pixels of 3 bytes are 120; the second has two padding
  // bytes in each row.
  for (const Case c : {Case{24, 40, 30, 120}, Case{16, 3, 2, 8}}) {
    SCOPED_TRACE(c.bpp);
    Dib dib = MakeDib(c.bpp, c.width, c.height);
    const std::size_t size = static_cast<std::size_t>(c.stride) * c.height;
    // Writes the padding as well, so the memcmp below covers every stored byte and not just the
    // visible pixels.
    for (std::size_t i = 0; i < size; ++i) dib.bits[i] = static_cast<std::uint8_t>(i * 7 + c.bpp);
    // The width at the end keeps the two cases in separate rows; the rest tries a key full of URL
    // punctuation.
    const std::u16string key = u"file:///music/a.mp3?i0.1f2e&d" + plat::text::Utf8ToUtf16(std::to_string(c.width));
    ASSERT_EQ(maker->StoreThumbnail(key.c_str(), dib.bitmap), orv::S_OK);

    ASSERT_EQ(maker->LoadThumbnail(key.c_str(), &out), orv::S_OK);
    ASSERT_NE(out, dib.bitmap);
    gdi::DIBSECTION d;
    ASSERT_EQ(gdi::GetObject(out, sizeof d, &d), static_cast<int>(sizeof d));
    EXPECT_EQ(d.dsBm.bmWidth, c.width);
    EXPECT_EQ(d.dsBmih.biHeight, -c.height);
    EXPECT_EQ(d.dsBm.bmBitsPixel, c.bpp);
    EXPECT_EQ(d.dsBm.bmWidthBytes, c.stride);
    EXPECT_EQ(d.dsBmih.biSizeImage, size);
    EXPECT_EQ(std::memcmp(d.dsBm.bmBits, dib.bits, size), 0);
    EXPECT_TRUE(IsTopDownDib(out));
    gdi::DeleteObject(out);

    // The record as stored: 84 bytes, no address or handle in it, the height negative.
    orv::MediaItem* row = Row(key.c_str());
    ASSERT_NE(row, nullptr);
    const std::vector<std::uint8_t> record = Blob(row, TAG_THUMB_HEADER);
    ASSERT_EQ(record.size(), 84u);
    // In a 32-bit DIBSECTION the bits pointer sits at 20 and the section handle at 76. Both would
    // be meaningless in another process, so they must be stored as zero.
    for (std::size_t at : {20u, 76u}) EXPECT_EQ(record[at] | record[at + 1] | record[at + 2] | record[at + 3], 0);
    std::int32_t height = 0;
    std::memcpy(&height, record.data() + 32, 4);
    EXPECT_EQ(height, -c.height);
    EXPECT_EQ(Blob(row, TAG_THUMB_BITS).size(), size);
    row->Release();
    gdi::DeleteObject(dib.bitmap);
  }
}

TEST_F(ThumbnailStore, ARecordThatDisagreesIsAbsent) {
  Dib dib = MakeDib(24, 40, 30);
  ASSERT_EQ(maker->StoreThumbnail(u"good", dib.bitmap), orv::S_OK);
  orv::MediaItem* good = Row(u"good");
  ASSERT_NE(good, nullptr);
  const std::vector<std::uint8_t> record = Blob(good, TAG_THUMB_HEADER), bits = Blob(good, TAG_THUMB_BITS);
  good->Release();
  ASSERT_EQ(record.size(), 84u);

  const auto put32 = [](std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v) { std::memcpy(&r[at], &v, 4); };
  const auto put16 = [](std::vector<std::uint8_t>& r, std::size_t at, std::uint16_t v) { std::memcpy(&r[at], &v, 2); };
  struct Case {
    const char* name;
    // Changes the header, the bits or both, starting from copies of a record that loads.
    std::function<void(std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)> spoil;
  };
  // Offsets in the header: width 28, height 32, bit count 38, compression 40, image size 44, masks 64.
  const Case cases[] = {
      {"width 0", [&](auto& r, auto&) { put32(r, 28, 0); }},
      {"width 5000", [&](auto& r, auto&) { put32(r, 28, 5000); }},
      {"height 0", [&](auto& r, auto&) { put32(r, 32, 0); }},
      {"height past the bound", [&](auto& r, auto&) { put32(r, 32, static_cast<std::uint32_t>(-100000)); }},
      {"32 bits", [&](auto& r, auto&) { put16(r, 38, 32); }},
      {"16 bits with 5-5-5 masks",
       [&](auto& r, auto&) {
         put16(r, 38, 16), put32(r, 40, gdi::BI_BITFIELDS), put32(r, 44, 80 * 30);
         // The three masks lie one after the other, at 64, 68 and 72.
         for (int i = 0; i < 3; ++i) put32(r, 64 + 4 * i, kMask555[i]);
       }},
      {"24 bits with bit fields", [&](auto& r, auto&) { put32(r, 40, gdi::BI_BITFIELDS); }},
      {"image size off by one", [&](auto& r, auto&) { put32(r, 44, 3599); }},
      {"fewer bits than the size", [&](auto&, auto& b) { b.pop_back(); }},
      {"more bits than the size", [&](auto&, auto& b) { b.push_back(0); }},
      {"a record of 83 bytes", [&](auto& r, auto&) { r.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> r = record, b = bits;
    c.spoil(r, b);
    orv::MediaItem* row = nullptr;
    std::int32_t create = 1;
    // The name has to be the one LoadThumbnail makes from the key "bad". Under another name each
    // load would fail for want of a row, and the damage would go untested.
    ASSERT_EQ(library->OpenServiceItem(u"ov.thumbs.bad", &row, &create), orv::S_OK);
    ASSERT_EQ(row->SetBlob(TAG_THUMB_HEADER, r.data(), static_cast<std::uint32_t>(r.size())), orv::S_OK);
    ASSERT_EQ(row->SetBlob(TAG_THUMB_BITS, b.data(), static_cast<std::uint32_t>(b.size())), orv::S_OK);
    row->Release();
    HBITMAP out = reinterpret_cast<HBITMAP>(1);
    EXPECT_EQ(maker->LoadThumbnail(u"bad", &out), orv::E_FAIL);
    EXPECT_EQ(out, nullptr);
  }
  HBITMAP out = nullptr;
  // The counter-check: the untouched record still loads, so the refusals above come from the
  // damage and not from the store.
  EXPECT_EQ(maker->LoadThumbnail(u"good", &out), orv::S_OK);
  gdi::DeleteObject(out);
  gdi::DeleteObject(dib.bitmap);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_thumbnail_maker_test
