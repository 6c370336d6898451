// Icons, image lists and the bitmap and icon resources of a module.
#include <gtest/gtest.h>

#include <cstring>

#include "gdi_test_support.h"
#include "platform/resources/resources.h"

namespace platform_gdi_icons_test {

using namespace gdi_test;

namespace {

// Raw 5-6-5 pixels: five bits of red, six of green, five of blue; magenta is red and blue
// together.
constexpr uint32_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kMagenta = 0xF81F;

// A 16-bit bitmap made from raw pixels (one row).
HBITMAP Strip(std::initializer_list<uint32_t> pixels) {
  // The bitmap takes its depth from the screen DC; a fresh memory DC would make it monochrome. The
  // caller owns the result.
  HDC screen = CreateScreenDC();
  HBITMAP b = CreateCompatibleBitmap(screen, static_cast<int>(pixels.size()), 1);
  DeleteDC(screen);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  int x = 0;
  // Each channel is widened to 8 bits by repeating its top bits below: 31 becomes 248 | 7 = 255.
  // So 0xF81F is set as RGB(255, 0, 255), exactly the key colour used with the image list.
  for (uint32_t p : pixels)
    SetPixel(dc, x++, 0,
             RGB((p >> 11) << 3 | (p >> 13), ((p >> 5) & 63) << 2 | ((p >> 9) & 3), (p & 31) << 3 | ((p & 31) >> 2)));
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

// Pixel 0 is red and opaque; pixel 1 is black under a set mask bit, so it lets the destination
// through.
HICON TwoPixelIcon() {
  HBITMAP color = Strip({kRed, 0x0000});
  MonoBitmap mask({"01"});
  SelectObject(mask.dc, mask.old);  // let the icon copy it
  ICONINFO ii;
  ii.hbmColor = color;
  ii.hbmMask = mask.bitmap;
  HICON icon = CreateIconIndirect(&ii);
  // The mask bitmap goes back into its DC and old is filled again, which leaves the MonoBitmap as
  // it was before the icon was made.
  mask.old = SelectObject(mask.dc, mask.bitmap);
  DeleteObject(color);
  return icon;
}

}  // namespace

TEST(GdiIcons, IconsDrawThroughTheirMask) {
  HICON icon = TwoPixelIcon();
  ASSERT_NE(icon, nullptr);
  struct Case {
    uint32_t flags;
    int cx;
    std::vector<uint32_t> row;  // destination starts blue
  };
  // The mask is AND-ed and the image XOR-ed for DI_NORMAL: blue & black ^ red is red, and blue &
  // white ^ black stays blue. DI_MASK does just the AND, and DI_IMAGE copies the colours, so pixel
  // 1 turns black.
  const Case cases[] = {
      {DI_NORMAL, 0, {kRed, kBlue, kBlue, kBlue}},
      {DI_MASK, 0, {0x0000, kBlue, kBlue, kBlue}},
      {DI_IMAGE, 0, {kRed, 0x0000, kBlue, kBlue}},
      {DI_NORMAL, 4, {kRed, kRed, kBlue, kBlue}},  // stretched
  };
  for (const Case& c : cases) {
    TestBitmap dst(4, 1, 16, k565);
    dst.Fill(kBlue);
    // Width and height 0 mean the icon's own size, so pixels 2 and 3 stay blue; width 4 doubles
    // both columns.
    ASSERT_TRUE(DrawIconEx(dst.dc, 0, 0, icon, c.cx, c.cx ? 1 : 0, 0, nullptr, c.flags));
    EXPECT_EQ(dst.Pixels(4)[0], c.row) << c.flags << " " << c.cx;
  }
  // GetIconInfo hands out copies the caller owns.
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm;
  GetObject(info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidth, 2);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  TestBitmap dst(2, 1, 16, k565);
  dst.Fill(kBlue);
  EXPECT_TRUE(DrawIcon(dst.dc, 0, 0, icon));
  EXPECT_EQ(dst.Pixels(2)[0], (std::vector<uint32_t>{kRed, kBlue}));
  EXPECT_TRUE(DestroyIcon(icon));
  // A destroyed handle is refused both for drawing and for a second destroy.
  EXPECT_FALSE(DrawIcon(dst.dc, 0, 0, icon));
  EXPECT_FALSE(DestroyIcon(icon));
}

TEST(GdiIcons, ImageListsAddMaskedDrawAndEdit) {
  HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR16 | ILC_MASK, 4, 4);
  HBITMAP strip = Strip({kMagenta, kRed, kGreen, kMagenta});
  // Four pixels in cells of two make two images, {magenta, red} and {green, magenta}; the answer
  // is the index of the first. Magenta pixels become transparent.
  EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 2);
  // As on the device, the key colour became black in the caller's bitmap.
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  struct Case {
    int index;
    uint32_t style;
    COLORREF bk;
    std::vector<uint32_t> row;  // destination starts blue
  };
  // Selection averages red with navy: red 31 becomes 15 and blue 16 becomes 8, giving 0x7808. The
  // overlay is image 1, whose green covers pixel 0 while its transparent pixel leaves the red.
  // ILD_MASK shows transparent as white and opaque as black.
  const Case cases[] = {
      {0, ILD_TRANSPARENT, CLR_NONE, {kBlue, kRed}},
      {1, ILD_TRANSPARENT, CLR_NONE, {kGreen, kBlue}},
      {0, ILD_NORMAL, CLR_NONE, {kBlue, kRed}},                        // no background colour: transparent
      {0, ILD_NORMAL, RGB(255, 255, 255), {0xFFFF, kRed}},             // the background colour fills
      {0, ILD_TRANSPARENT | ILD_SELECTED, CLR_NONE, {kBlue, 0x7808}},  // half highlight (navy)
      {0, ILD_TRANSPARENT | INDEXTOOVERLAYMASK(1), CLR_NONE, {kGreen, kRed}},
      {0, ILD_MASK, CLR_NONE, {0xFFFF, 0x0000}},
  };
  // Overlay slot 1 has to point at image 1 before the loop, because INDEXTOOVERLAYMASK(1) names
  // the slot and not the image.
  ASSERT_TRUE(ImageList_SetOverlayImage(list, 1, 1));
  for (const Case& c : cases) {
    ImageList_SetBkColor(list, c.bk);
    EXPECT_EQ(ImageList_GetBkColor(list), c.bk);
    TestBitmap dst(2, 1, 16, k565);
    dst.Fill(kBlue);
    ASSERT_TRUE(ImageList_Draw(list, c.index, dst.dc, 0, 0, c.style));
    EXPECT_EQ(dst.Pixels(2)[0], c.row) << c.index << " style " << std::hex << c.style;
  }
  // The background colour is kept in the list between draws, so it is cleared for the checks that
  // follow.
  ImageList_SetBkColor(list, CLR_NONE);
  TestBitmap dst(2, 1, 16, k565);
  EXPECT_FALSE(ImageList_Draw(list, 2, dst.dc, 0, 0, 0));

  // Swap, replace, icons in and out, remove.
  ASSERT_TRUE(ImageList_Copy(list, 0, list, 1, ILCF_SWAP));
  dst.Fill(kBlue);
  ImageList_Draw(list, 0, dst.dc, 0, 0, ILD_TRANSPARENT);
  // After the swap image 0 is the green one, transparent in its second pixel.
  EXPECT_EQ(dst.Pixels(2)[0], (std::vector<uint32_t>{kGreen, kBlue}));
  HBITMAP plain = Strip({kBlue, kBlue});
  ASSERT_TRUE(ImageList_Replace(list, 1, plain, nullptr));
  dst.Fill(kRed);
  ImageList_Draw(list, 1, dst.dc, 0, 0, ILD_TRANSPARENT);
  // A null mask makes the new image opaque throughout. After the swap this slot was transparent in
  // pixel 0, so red would show there if the old mask had stayed.
  EXPECT_EQ(dst.Pixels(2)[0], (std::vector<uint32_t>{kBlue, kBlue}));
  HICON icon = ImageList_GetIcon(list, 0, 0);
  ASSERT_NE(icon, nullptr);
  // The icon carries its mask along, so image 2 repeats image 0: green, then transparent.
  EXPECT_EQ(ImageList_AddIcon(list, icon), 2);
  dst.Fill(kRed);
  ImageList_Draw(list, 2, dst.dc, 0, 0, ILD_TRANSPARENT);
  EXPECT_EQ(dst.Pixels(2)[0], (std::vector<uint32_t>{kGreen, kRed}));
  EXPECT_TRUE(ImageList_Remove(list, 0));
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  // Index -1 empties the list; removing a single image, as above, takes the count from 3 to 2.
  EXPECT_TRUE(ImageList_Remove(list, -1));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  DestroyIcon(icon);
  DeleteObject(plain);
  DeleteObject(strip);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);

  // Without ILC_MASK the whole cell is copied.
  HIMAGELIST opaque = ImageList_Create(2, 1, ILC_COLOR16, 1, 1);
  HBITMAP pair = Strip({kMagenta, kRed});
  EXPECT_EQ(ImageList_Add(opaque, pair, nullptr), 0);
  dst.Fill(kBlue);
  ImageList_Draw(opaque, 0, dst.dc, 0, 0, ILD_TRANSPARENT);
  // ILD_TRANSPARENT has no effect in a list without masks, so magenta is drawn like other colours.
  EXPECT_EQ(dst.Pixels(2)[0], (std::vector<uint32_t>{kMagenta, kRed}));
  DeleteObject(pair);
  ImageList_Destroy(opaque);
}

namespace {

// Packed DIBs as a module would compile them in: 2x2, 24 bits, bottom-up.
std::vector<uint8_t> PackedDib(int heightFactor, bool withMask) {
  BITMAPINFOHEADER h;
  h.biWidth = 2;
  // An icon's header counts the colour rows and the mask rows together, so a 2x2 icon passes a
  // factor of 2 and says height 4.
  h.biHeight = 2 * heightFactor;
  h.biBitCount = 24;
  std::vector<uint8_t> out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  // Bottom row first: blue, white; then the top row: red, green (rows padded to 8 bytes).
  const uint8_t rows[] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  out.insert(out.end(), rows, rows + sizeof rows);
  if (withMask) {
    // Mask rows, bottom first, 4 bytes each: bottom "00", top "01" (top-right transparent).
    const uint8_t mask[] = {0x00, 0, 0, 0, 0x40, 0, 0, 0};
    out.insert(out.end(), mask, mask + sizeof mask);
  }
  return out;
}

// Objects in one source file are initialized in the order they are defined, so the data must stay
// above the bytes cut from it and above the registrars. Those run before main(), so the resources
// are there when the test starts.
const std::vector<uint8_t> kBitmap = PackedDib(1, false);
const std::vector<uint8_t> kIcon = PackedDib(2, true);
// 45 bytes hold the 40-byte header and 5 of the 16 pixel bytes, so the header is readable but the
// pixels it announces are not all there.
const std::vector<uint8_t> kCut(kBitmap.begin(), kBitmap.begin() + 45);
const plat::resources::ResourceRegistrar kRegisterBitmap("test_gdi", plat::resources::kTypeBitmap, 105, kBitmap);
const plat::resources::ResourceRegistrar kRegisterIcon("test_gdi", plat::resources::kTypeIcon, 111, kIcon);
const plat::resources::ResourceRegistrar kRegisterCut("test_gdi", plat::resources::kTypeBitmap, 106, kCut);

}  // namespace

TEST(GdiIcons, BitmapAndIconResourcesOfAModule) {
  HBITMAP bitmap = LoadBitmap("test_gdi", 105);
  ASSERT_NE(bitmap, nullptr);
  TestBitmap dst(2, 2, 16, k565);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, bitmap);
  BitBlt(dst.dc, 0, 0, 2, 2, src, 0, 0, SRCCOPY);
  // The rows come out top first, although the resource stores the bottom one first.
  EXPECT_EQ(dst.Pixels(2), (std::vector<std::vector<uint32_t>>{{kRed, kGreen}, {kBlue, 0xFFFF}}));
  SelectObject(src, old);
  DeleteObject(bitmap);
  // Stretched on loading.
  HBITMAP big = static_cast<HBITMAP>(LoadImage("test_gdi", 105, IMAGE_BITMAP, 4, 4, 0));
  BITMAP bm;
  ASSERT_EQ(GetObject(big, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 4);
  old = SelectObject(src, big);
  // Doubled in size, column 3 of row 0 comes from column 1 of the original, which is green.
  EXPECT_EQ(GetPixel(src, 3, 0), RGB(0, 255, 0));
  SelectObject(src, old);
  DeleteObject(big);
  DeleteDC(src);
  // Missing, other modules' and cut-short resources give nothing.
  EXPECT_EQ(LoadBitmap("test_gdi", 999), nullptr);
  EXPECT_EQ(LoadBitmap("orvanto", 105), nullptr);
  EXPECT_EQ(LoadBitmap("test_gdi", 106), nullptr);
  // Number 105 is registered as a bitmap, so asking for an icon of that number finds nothing.
  EXPECT_EQ(LoadIcon("test_gdi", 105), nullptr);

  HICON icon = LoadIcon("test_gdi", 111);
  ASSERT_NE(icon, nullptr);
  dst.Fill(0x0000);
  DrawIcon(dst.dc, 0, 0, icon);
  // Where the mask is set the image is XOR-ed onto the destination, as on the device: black stays
  // black only under black image pixels, so the green pixel shows.
  EXPECT_EQ(dst.Pixels(2), (std::vector<std::vector<uint32_t>>{{kRed, kGreen}, {kBlue, 0xFFFF}}));
  dst.Fill(kBlue);
  DrawIcon(dst.dc, 0, 0, icon);
  // The top-right mask bit is set, so the blue there survives the AND and is XOR-ed with green to
  // 0x07FF.
  EXPECT_EQ(dst.Pixels(2)[0], (std::vector<uint32_t>{kRed, kBlue ^ kGreen}));
  DestroyIcon(icon);
  HICON scaled = static_cast<HICON>(LoadImage("test_gdi", 111, IMAGE_ICON, 4, 4, 0));
  ICONINFO info;
  // Both bitmaps handed out here belong to the caller and are deleted apart from the icon.
  ASSERT_TRUE(GetIconInfo(scaled, &info));
  GetObject(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 4);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(scaled);
}

}  // namespace platform_gdi_icons_test
