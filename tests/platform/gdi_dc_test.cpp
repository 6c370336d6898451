// Device contexts: objects, saved states, origins, clipping, target DCs and capabilities.
#include <gtest/gtest.h>

#include "gdi_test_support.h"
#include "platform/device/device.h"
#include "platform/gdi/surface.h"

namespace platform_gdi_dc_test {

using namespace gdi_test;

// A DC keeps one current object per kind, and selecting a new one returns the one it replaces.
// That answer is how callers put the old object back before they delete their own.
TEST(GdiDc, SelectObjectAnswersThePreviousObject) {
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
  EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_PEN)), pen);
  // The answer is the previous brush, although the call before selected a pen, because the kinds
  // are tracked apart.
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  // A fresh memory DC holds a 1x1 monochrome bitmap, so its compatible bitmaps are monochrome.
  HGDIOBJ first = GetCurrentObject(dc, OBJ_BITMAP);
  BITMAP bm;
  ASSERT_EQ(GetObject(first, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  HBITMAP mono = CreateCompatibleBitmap(dc, 9, 2);
  GetObject(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // Nine pixels of one bit need two bytes; rows of a BITMAP are padded to 16 bits, so nothing is
  // added.
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(SelectObject(dc, mono), first);
  EXPECT_EQ(SelectObject(dc, first), mono);
  // Wrong handles and deleted objects are refused.
  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
  // NULL_PEN took this pen's place above, so it is no longer selected and may go; from then on its
  // handle is refused, even for a second delete.
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(SelectObject(dc, pen), nullptr);
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
  EXPECT_EQ(GetObjectType(mono), OBJ_BITMAP);
  // Deleting a stock object reports success but does nothing, so the brush still has its type
  // afterwards.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
  DeleteObject(mono);
  DeleteDC(dc);
}

TEST(GdiDc, ObjectDescriptions) {
  HDC screen = CreateScreenDC();
  HBITMAP compatible = CreateCompatibleBitmap(screen, 3, 2);
  DIBSECTION ds;
  // Passing the size of a DIBSECTION asks for the longer description, with the header and the
  // colour masks, here the 5-6-5 layout of a 16-bit screen.
  ASSERT_EQ(GetObject(compatible, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
  EXPECT_EQ(ds.dsBm.bmBits, nullptr);  // no pixel memory handed out
  EXPECT_EQ(ds.dsBmih.biCompression, BI_BITFIELDS);
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
  EXPECT_EQ(ds.dsBitfields[2], 0x001Fu);

  // The last argument makes the rows run bottom-up, which the header reports as a positive height;
  // the bitmap named down runs top-down and reports -3.
  TestBitmap up(5, 3, 24, Masks{}, true);
  ASSERT_EQ(GetObject(up.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, up.bits);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);  // 15 bytes padded to 4
  EXPECT_EQ(ds.dsBmih.biHeight, 3);
  TestBitmap down(1, 3, 32);
  GetObject(down.bitmap, sizeof ds, &ds);
  EXPECT_EQ(ds.dsBmih.biHeight, -3);
  // Without a buffer the call answers the size it needs, which is that of a plain BITMAP even for
  // a DIB section.
  EXPECT_EQ(GetObject(down.bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));

  LOGPEN lp;
  HPEN pen = CreatePen(PS_SOLID, 4, RGB(9, 8, 7));
  ASSERT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnWidth.x, 4);
  EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
  // A buffer too small for the LOGPEN gets nothing, and the answer is 0.
  EXPECT_EQ(GetObject(pen, 2, &lp), 0);

  // Bad DIB headers make no section.
  BITMAPINFO bad{};
  bad.bmiHeader.biWidth = 4;
  bad.bmiHeader.biHeight = 4;
  for (uint16_t bits : {uint16_t(0), uint16_t(4), uint16_t(7)}) {
    bad.bmiHeader.biBitCount = bits;
    // Starting from a pointer that is not null shows that a refused call clears it instead of
    // leaving the old value for the caller to use.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(screen, &bad, DIB_RGB_COLORS, &p, nullptr, 0), nullptr) << bits;
    EXPECT_EQ(p, nullptr);
  }
  bad.bmiHeader.biBitCount = 16;
  // The depth is valid now, so the refusal can come only from the width. A height may be negative,
  // to mark top-down rows, but a width may not.
  bad.bmiHeader.biWidth = -4;
  EXPECT_EQ(CreateDIBSection(screen, &bad, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  DeleteObject(pen);
  DeleteObject(compatible);
  DeleteDC(screen);
}

// SaveDC pushes the colours, objects, origin and clipping on a stack and answers the new depth.
// RestoreDC takes a depth or, when negative, counts back from the top, and drops the restored
// state with those above it.
TEST(GdiDc, SaveAndRestoreStates) {
  TestBitmap b(4, 4, 16, k565);
  SetTextColor(b.dc, RGB(1, 1, 1));
  const int first = SaveDC(b.dc);
  EXPECT_EQ(first, 1);
  SetTextColor(b.dc, RGB(2, 2, 2));
  SetViewportOrgEx(b.dc, 1, 1, nullptr);
  IntersectClipRect(b.dc, 0, 0, 1, 1);
  EXPECT_EQ(SaveDC(b.dc), 2);
  SetTextColor(b.dc, RGB(3, 3, 3));
  SelectObject(b.dc, GetStockObject(BLACK_BRUSH));
  // Minus one means the latest save, number 2, so the colour is (2, 2, 2) again and the brush is
  // the white one that was never changed before that save.
  ASSERT_TRUE(RestoreDC(b.dc, -1));
  EXPECT_EQ(GetTextColor(b.dc), RGB(2, 2, 2));
  EXPECT_EQ(GetCurrentObject(b.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  POINT origin;
  GetViewportOrgEx(b.dc, &origin);
  EXPECT_EQ(origin.x, 1);
  ASSERT_TRUE(RestoreDC(b.dc, first));
  EXPECT_EQ(GetTextColor(b.dc), RGB(1, 1, 1));
  RECT box;
  // State 1 was saved before IntersectClipRect, so the clip is the whole 4x4 surface again and the
  // origin is back at 0.
  EXPECT_EQ(GetClipBox(b.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{0, 0, 4, 4}));
  EXPECT_FALSE(RestoreDC(b.dc, 1));  // dropped with the restore
  EXPECT_FALSE(RestoreDC(b.dc, -1));
}

TEST(GdiDc, ViewportOriginAndClipping) {
  TestBitmap b(6, 4, 16, k565);
  POINT previous;
  ASSERT_TRUE(SetViewportOrgEx(b.dc, 2, 1, &previous));
  EXPECT_EQ(previous.x, 0);
  RECT r{0, 0, 2, 2};
  FillRect(b.dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // With the origin at (2, 1), the logical square (0, 0, 2, 2) lands on columns 2 and 3 of rows 1
  // and 2.
  EXPECT_EQ(Picture(b, 6), (std::vector<std::string>{"......", "..##..", "..##..", "......"}));

  // Clip rectangles are given in logical coordinates and kept in device coordinates.
  EXPECT_EQ(IntersectClipRect(b.dc, -2, -1, 2, 3), SIMPLEREGION);  // device (0, 0, 4, 4)
  EXPECT_EQ(ExcludeClipRect(b.dc, -1, 0, 0, 1), COMPLEXREGION);    // device (1, 1, 2, 2) cut out
  // With the origin back at zero, logical and device coordinates agree, so the box and the
  // rectangles below can be read as device pixels.
  SetViewportOrgEx(b.dc, 0, 0, nullptr);
  RECT box;
  EXPECT_EQ(GetClipBox(b.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{0, 0, 4, 4}));
  // The hole is exactly the pixel cut out; edge shares only pixel (3, 3) with the clip; outside
  // starts at x = 4, where the clip ends, because right and bottom edges do not belong to a
  // rectangle.
  RECT hole{1, 1, 2, 2}, edge{3, 3, 9, 9}, outside{4, 0, 6, 4};
  EXPECT_FALSE(RectVisible(b.dc, &hole));
  EXPECT_TRUE(RectVisible(b.dc, &edge));
  EXPECT_FALSE(RectVisible(b.dc, &outside));
  RECT all{0, 0, 6, 4};
  // A system colour may stand in place of a brush handle as its index plus one; the one keeps
  // colour index 0 apart from a null handle.
  FillRect(b.dc, &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHTTEXT + 1)));
  EXPECT_EQ(Picture(b, 6), (std::vector<std::string>{"####..", "#.##..", "####..", "####.."}));

  // A clip region is copied on selection; null removes it.
  HRGN region = CreateRectRgn(5, 0, 6, 1);
  // The new region replaces the clip and is not intersected with it: (5, 0) lay outside the old
  // one and is painted below.
  EXPECT_EQ(SelectClipRgn(b.dc, region), SIMPLEREGION);
  DeleteObject(region);
  RECT red{0, 0, 6, 4};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(b.dc, &red, brush);
  EXPECT_EQ(b.Raw(5, 0), 0xF800u);
  EXPECT_EQ(b.Raw(4, 0), 0x0000u);
  EXPECT_EQ(SelectClipRgn(b.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipBox(b.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box, all);
  DeleteObject(brush);
}

TEST(GdiDc, RegionsCombine) {
  // The squares overlap in (2, 2, 4, 4). The destination has to be a region that already exists,
  // so out starts as an empty one.
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), out = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode;
    int type;
    RECT box;
    bool at33, at11, at55;
  };
  // Point (3, 3) lies in both squares, (1, 1) only in a and (5, 5) only in b, which tells the four
  // modes apart. DIFF leaves an L shape whose box is still that of a.
  for (const Case& c : {Case{RGN_AND, SIMPLEREGION, {2, 2, 4, 4}, true, false, false},
                        Case{RGN_OR, COMPLEXREGION, {0, 0, 6, 6}, true, true, true},
                        Case{RGN_DIFF, COMPLEXREGION, {0, 0, 4, 4}, false, true, false},
                        Case{RGN_XOR, COMPLEXREGION, {0, 0, 6, 6}, false, true, true}}) {
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type) << c.mode;
    RECT box;
    GetRgnBox(out, &box);
    EXPECT_EQ(box, c.box) << c.mode;
    EXPECT_EQ(PtInRegion(out, 3, 3), c.at33) << c.mode;
    EXPECT_EQ(PtInRegion(out, 1, 1), c.at11) << c.mode;
    EXPECT_EQ(PtInRegion(out, 5, 5), c.at55) << c.mode;
  }
  EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_COPY), SIMPLEREGION);
  // The copy moves to (10, 0, 14, 4); left and top edges belong to a region, so (10, 0) is inside.
  EXPECT_EQ(OffsetRgn(out, 10, 0), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(out, 10, 0));
  // Of the two modes tried with a null second source, RGN_COPY works because it needs one source,
  // while RGN_AND fails.
  EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_AND), ERROR);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(out);
}

namespace {
void* lastWindow = nullptr;
// Serves as the window DC provider and records the window it was asked for. Its region handle is
// deleted before the DC is handed back, so the caller has only the DC to release.
HDC ProvideWindowDC(void* window) {
  lastWindow = window;
  auto surface = std::make_shared<Surface>(8, 8, kFormat565);
  HRGN visible = CreateRectRgn(2, 3, 6, 5);
  HDC dc = CreateTargetDC(surface, POINT{2, 3}, visible, window);
  DeleteObject(visible);
  return dc;
}
}  // namespace

TEST(GdiDc, TargetDCsDrawAtTheirOriginInsideTheirVisibleRegion) {
  auto surface = std::make_shared<Surface>(8, 6, kFormat565);
  HRGN visible = CreateRectRgn(2, 3, 6, 5);
  // The window is known by its address alone, so the address of any local variable will do.
  int window = 0;
  HDC dc = CreateTargetDC(surface, POINT{2, 3}, visible, &window);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(WindowFromDC(dc), &window);
  RECT all{-10, -10, 10, 10};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  int white = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) white += surface->GetRaw(x, y) == 0xFFFF;
  // The fill covers the whole surface and beyond, but the visible region is 4 by 2 pixels, so
  // exactly 8 turn white.
  EXPECT_EQ(white, 8);
  EXPECT_EQ(surface->GetRaw(2, 3), 0xFFFFu);
  EXPECT_EQ(surface->GetRaw(1, 3), 0u);
  // Logical (0, 0) is the origin; reading back works through the same DC.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
  RECT box;
  GetClipBox(dc, &box);
  // The clip box comes back in logical coordinates: (2, 3, 6, 5) less the origin (2, 3).
  EXPECT_EQ(box, (RECT{0, 0, 4, 2}));
  // Moving the window moves the DC.
  HRGN moved = CreateRectRgn(0, 0, 1, 1);
  // Logical (0, 0) is now the surface's own corner, which the fill did not reach, so it reads
  // black.
  ASSERT_TRUE(SetTargetDCPlacement(dc, POINT{0, 0}, moved));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  DeleteObject(moved);
  DeleteObject(visible);
  DeleteDC(dc);

  // GetDC of a window asks the window manager's provider; without one there is none. The window
  // manager's own provider comes back at the end for the tests that follow in this process.
  const WindowDCProvider windowManager = SetWindowDCProvider(nullptr);
  EXPECT_EQ(GetDC(&window), nullptr);
  SetWindowDCProvider(&ProvideWindowDC);
  HDC wdc = GetDC(&window);
  ASSERT_NE(wdc, nullptr);
  EXPECT_EQ(lastWindow, &window);
  EXPECT_EQ(WindowFromDC(wdc), &window);
  EXPECT_EQ(ReleaseDC(&window, wdc), 1);
  SetWindowDCProvider(nullptr);
  // The provider is gone at this point, yet a null window still gives the screen's DC, which
  // belongs to no window.
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(WindowFromDC(screen), nullptr);
  EXPECT_EQ(GetObjectType(screen), OBJ_DC);
  ReleaseDC(nullptr, screen);
  SetWindowDCProvider(windowManager);
}

TEST(GdiDc, DeviceCapsFollowTheProfileAndScreen) {
  plat::device::Profile profile;
  profile.width = 480;
  profile.height = 640;
  profile.dpi = 192;
  plat::device::ScopedProfile scoped(profile);
  // The depth is set here and not in the profile, while the dpi comes from the profile alone; the
  // width and height are given the same in both.
  ASSERT_TRUE(ConfigureScreen(480, 640, 16));
  HDC screen = CreateScreenDC();
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 480);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 640);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 192);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 192);
  // This DC holds a monochrome bitmap, so 16 below cannot come from what is selected into it.
  HDC mem = CreateCompatibleDC(screen);
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 16);  // memory DCs answer for the display
  DeleteDC(mem);
  DeleteDC(screen);
  ASSERT_TRUE(ConfigureScreen(240, 320, 24));
  screen = CreateScreenDC();
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24);
  HBITMAP b = CreateCompatibleBitmap(screen, 2, 2);
  BITMAP bm;
  GetObject(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  DeleteObject(b);
  DeleteDC(screen);
  // A depth of 8 is refused. The call after it puts the screen back to 16 bits, which
  // ObjectDescriptions and the icon tests count on, as the setting outlives this test.
  EXPECT_FALSE(ConfigureScreen(240, 320, 8));
  ASSERT_TRUE(ConfigureScreen(240, 320, 16));
}

}  // namespace platform_gdi_dc_test
