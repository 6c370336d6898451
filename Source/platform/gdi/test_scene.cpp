/*
 * Paints a fixed picture in layers, each step drawing over the earlier ones: gradients, blits,
 * shapes, controls, icons, a translucent panel, then text. The helpers build a tile, a mask and an
 * icon that DrawTestScene owns and frees at the end. One memory DC, mem, serves as blit source
 * and, for a moment, as the canvas for the image strip. Colours set on the DC carry forward, so
 * the monochrome blits and the pattern brush depend on the SetTextColor and SetBkColor calls just
 * before them.
 */
#include "platform/gdi/test_scene.h"

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace plat::gdi {
namespace {

// A 32x32 24-bit tile: colour bands with a magenta frame (the colour key) and a diagonal.
HBITMAP MakeTile(HDC screen) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 32;
  // The negative height makes the rows run top-down, so row y starts at y * 96; 32 pixels of 3
  // bytes are already a multiple of 4 and need no padding.
  info.bmiHeader.biHeight = -32;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP tile = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* p = static_cast<uint8_t*>(bits);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* px = p + y * 96 + x * 3;
      // The frame is three pixels wide, covering 0 to 2 and 29 to 31 on both axes. Inner pixels
      // have blue 160 or are white, so none of them equals the magenta key.
      const bool frame = x < 3 || y < 3 || x >= 29 || y >= 29;
      COLORREF c = frame ? RGB(255, 0, 255) : RGB(static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8), 160);
      if (!frame && x == y) c = RGB(255, 255, 255);
      px[0] = GetBValue(c), px[1] = GetGValue(c), px[2] = GetRValue(c);
    }
  return tile;
}

// A 1-bit mask of a disc: 0 inside (drawn), 1 outside (kept).
HBITMAP MakeDiscMask() {
  std::vector<uint8_t> bits(4 * 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Doubling the coordinates puts the centre between pixels 15 and 16 without fractions, and
      // the radius of 15 becomes 30. In row 16, x = 0 gives 961 + 1, which is over 900 and
      // outside; x = 1 gives 841 + 1 and is inside.
      const int dx = 2 * x - 31, dy = 2 * y - 31;
      if (dx * dx + dy * dy > 30 * 30) bits[y * 4 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return CreateBitmap(32, 32, 1, 1, bits.data());
}

// Draws the same polygon twice, once in red on black for the colours and once in black on white
// for the mask. Both passes use the null pen, so the two outlines cover the same pixels. The
// caller gets the icon and must destroy it.
HICON MakeIcon(HDC screen) {
  HBITMAP color = CreateCompatibleBitmap(screen, 16, 16);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, color);
  RECT all{0, 0, 16, 16};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
  HGDIOBJ oldBrush = SelectObject(mem, red);
  HGDIOBJ oldPen = SelectObject(mem, GetStockObject(NULL_PEN));
  const POINT heart[] = {{8, 15}, {1, 7}, {1, 3}, {4, 1}, {8, 4}, {12, 1}, {15, 3}, {15, 7}};
  Polygon(mem, heart, 8);
  // The mask: white (transparent) everywhere but the heart.
  SelectObject(mem, mask);
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, GetStockObject(BLACK_BRUSH));
  Polygon(mem, heart, 8);
  SelectObject(mem, oldPen);
  SelectObject(mem, oldBrush);
  // Putting the first bitmap back releases the mask from the DC, so neither bitmap is selected
  // when the icon is made from them.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(red);
  ICONINFO ii;
  ii.hbmColor = color;
  ii.hbmMask = mask;
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

}  // namespace

void DrawTestScene(HDC dc, int width, int height) {
  // Everything is laid out on a 240x320 grid, scaled to the screen.
  auto X = [&](int v) { return v * width / 240; };
  // Multiplying before dividing keeps the precision: at height 480, Y(24) is 11520 / 320 = 36.
  // Sizes written without X or Y, such as the 32-pixel tiles, stay the same on every screen.
  auto Y = [&](int v) { return v * height / 320; };

  // Background: a vertical gradient, then a horizontal band.
  TRIVERTEX v[4];
  v[0] = {0, 0, 0x1000, 0x2000, 0x6000, 0};
  v[1] = {width, height, 0x0000, 0x0000, 0x1800, 0};
  v[2] = {X(8), Y(8), 0xFF00, 0x8000, 0x0000, 0};
  v[3] = {X(232), Y(24), 0x2000, 0xC000, 0xFF00, 0};
  // Each rectangle names its two corners by index in v: 0 and 1 span the whole area, 2 and 3 the
  // title band. They need separate calls because the fill direction applies to a whole call.
  GRADIENT_RECT g0{0, 1}, g1{2, 3};
  GradientFill(dc, v, 4, &g0, 1, GRADIENT_FILL_RECT_V);
  GradientFill(dc, v, 4, &g1, 1, GRADIENT_FILL_RECT_H);

  HDC mem = CreateCompatibleDC(dc);
  HBITMAP tile = MakeTile(dc);
  HGDIOBJ oldBitmap = SelectObject(mem, tile);
  // Blits: a copy, a masked copy, a mirrored 2x stretch and a colour-keyed stretch.
  BitBlt(dc, X(8), Y(32), 32, 32, mem, 0, 0, SRCCOPY);
  HBITMAP disc = MakeDiscMask();
  MaskBlt(dc, X(48), Y(32), 32, 32, mem, 0, 0, disc, 0, 0, 0xCCAA0029);
  // The negative width mirrors the tile: drawing starts at the right edge, X(88) + 64, and runs
  // back to X(88).
  StretchBlt(dc, X(88) + 64, Y(32), -64, 64, mem, 0, 0, 32, 32, SRCCOPY);
  TransparentImage(dc, X(160), Y(32), 64, 48, mem, 0, 0, 32, 32, RGB(255, 0, 255));
  // Inverted copy of the mask through a monochrome-to-colour blit in the DC's colours.
  HDC maskDc = CreateCompatibleDC(dc);
  HGDIOBJ oldMask = SelectObject(maskDc, disc);
  // In a copy from a monochrome bitmap, 0 bits take the text colour and 1 bits the background
  // colour, so SRCCOPY shows a yellow disc on green.
  SetTextColor(dc, RGB(250, 220, 0));
  SetBkColor(dc, RGB(0, 90, 0));
  BitBlt(dc, X(8), Y(72), 32, 32, maskDc, 0, 0, SRCCOPY);
  BitBlt(dc, X(48), Y(72), 32, 32, maskDc, 0, 0, NOTSRCCOPY);

  // Shapes.
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
  HBRUSH brush = CreateSolidBrush(RGB(40, 160, 80));
  // Only these first selections keep the caller's pen and brush; later ones ignore the returned
  // objects, and the cleanup restores from here.
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Rectangle(dc, X(8), Y(112), X(72), Y(152));
  Ellipse(dc, X(80), Y(112), X(150), Y(152));
  // The points are joined in an order that makes the edges cross, so the DC's polygon fill mode
  // decides whether the middle is filled.
  const POINT star[] = {{X(190), Y(108)}, {X(204), Y(152)}, {X(166), Y(124)}, {X(214), Y(124)}, {X(176), Y(152)}};
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetSysColorBrush(COLOR_INFOBK | SYS_COLOR_INDEX_FLAG));
  Polygon(dc, star, 5);
  HPEN thin = CreatePen(PS_SOLID, 1, RGB(255, 200, 0));
  SelectObject(dc, thin);
  std::vector<POINT> wave;
  // Points go in pairs, two up and two down, giving a flat-topped wave. At 240x320 the 29 points
  // run from x = 8 to 232, with y at 162 or 178.
  for (int i = 0; i <= 28; ++i) wave.push_back({X(8) + i * X(8), Y(170) + ((i % 4 < 2) ? -8 : 8)});
  Polyline(dc, wave.data(), static_cast<int>(wave.size()));
  MoveToEx(dc, X(8), Y(184), nullptr);
  LineTo(dc, X(232), Y(184));

  // Pattern brush with a brush origin, and frame controls.
  const uint16_t checker[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  // Each row is a 16-bit word because CreateBitmap takes rows padded to two bytes. The low byte
  // comes first in memory and holds the eight pixels.
  HBITMAP patternBits = CreateBitmap(8, 8, 1, 1, checker);
  HBRUSH pattern = CreatePatternBrush(patternBits);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  // Moving the origin by one pixel swaps the checker's two colours, so the picture shows whether
  // the origin is honoured.
  SetBrushOrgEx(dc, 1, 0, nullptr);
  RECT patternRect{X(8), Y(192), X(56), Y(216)};
  FillRect(dc, &patternRect, pattern);
  RECT frame{X(64), Y(192), X(64) + 20, Y(192) + 20};
  DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  frame = {X(90), Y(192), X(90) + 20, Y(192) + 20};
  DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED);
  frame = {X(116), Y(192), X(116) + 20, Y(192) + 20};
  DrawFrameControl(dc, &frame, DFC_SCROLL, DFCS_SCROLLLEFT);
  frame = {X(142), Y(192), X(142) + 20, Y(192) + 20};
  DrawFrameControl(dc, &frame, DFC_SCROLL, DFCS_SCROLLRIGHT);
  RECT focus{X(168), Y(192), X(232), Y(214)};
  DrawFocusRect(dc, &focus);

  // Icons and an image list with selection and an overlay.
  HICON icon = MakeIcon(dc);
  DrawIcon(dc, X(8), Y(224), icon);
  DrawIconEx(dc, X(30), Y(224), icon, 32, 32, 0, nullptr, DI_NORMAL);
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR16 | ILC_MASK, 4, 4);
  // The icon becomes image 0, and the 32-pixel strip added below is cut into images 1 and 2.
  ImageList_AddIcon(list, icon);
  HBITMAP strip = CreateCompatibleBitmap(dc, 32, 16);
  SelectObject(mem, strip);
  RECT left{0, 0, 16, 16}, right{16, 0, 32, 16}, dot{4, 4, 12, 12};
  FillRect(mem, &left, GetSysColorBrush(COLOR_BTNFACE));
  // A system colour can stand in for a brush handle as its index plus one, so that index 0 does
  // not look like a null handle.
  FillRect(mem, &right, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1)));
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  // The dot lies in the left cell and has the key colour, so AddMasked turns it into a see-through
  // hole in image 1.
  FillRect(mem, &dot, magenta);
  // Selecting the tile again frees the strip from mem before the image list reads it.
  SelectObject(mem, tile);
  ImageList_AddMasked(list, strip, RGB(255, 0, 255));
  // Image 0, the heart, becomes overlay 1, which the third draw below places over image 1.
  ImageList_SetOverlayImage(list, 0, 1);
  ImageList_Draw(list, 1, dc, X(72), Y(224), ILD_TRANSPARENT);
  ImageList_Draw(list, 2, dc, X(92), Y(224), ILD_TRANSPARENT | ILD_SELECTED);
  ImageList_Draw(list, 1, dc, X(112), Y(224), ILD_TRANSPARENT | INDEXTOOVERLAYMASK(1));

  // A translucent panel over the shapes.
  HDC panel = CreateCompatibleDC(dc);
  HBITMAP panelBits = CreateCompatibleBitmap(dc, 8, 8);
  HGDIOBJ oldPanel = SelectObject(panel, panelBits);
  RECT p8{0, 0, 8, 8};
  FillRect(panel, &p8, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The constant alpha of 96 out of 255 lets about 38% of the white through: a black pixel below
  // becomes grey 96.
  AlphaBlend(dc, X(140), Y(224), X(92), Y(40), panel, 0, 0, 8, 8, BLENDFUNCTION{AC_SRC_OVER, 0, 96, 0});

  // Text: a centred title, an ellipsised line on an opaque background, a prefix, rotated labels.
  auto font = [](const char16_t* face, int height, int weight, int escapement) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfEscapement = escapement;
    // Stopping at LF_FACESIZE - 1 leaves the last element of the name untouched by the copy.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirect(&lf);
  };
  HFONT title = font(u"Tahoma", -13, 700, 0);
  HFONT body = font(u"Tahoma", -11, 400, 0);
  HGDIOBJ oldFont = SelectObject(dc, title);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT titleRect{X(8), Y(8), X(232), Y(24)};
  DrawText(dc, u"Orvanto drawing layer", -1, &titleRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(dc, body);
  // Opaque mode fills the cells behind the ellipsised line with the pale background colour; the
  // text after it goes back to transparent.
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 225));
  SetTextColor(dc, RGB(0, 0, 0));
  RECT line{X(8), Y(272), X(150), Y(288)};
  DrawText(dc, u"A long title that does not fit in its place", -1, &line, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  RECT prefix{X(8), Y(292), X(150), Y(320)};
  DrawText(dc, u"&Prefix and a wrapped line of text", -1, &prefix, DT_LEFT | DT_WORDBREAK);
  // Angles are tenths of a degree, counter-clockwise. The 900 label therefore starts near the
  // bottom and climbs, while the 2700 label starts higher and runs down.
  const int angles[] = {900, 2700, 450};
  const POINT at[] = {{X(158), Y(316)}, {X(236), Y(268)}, {X(170), Y(318)}};
  const COLORREF colors[] = {RGB(255, 200, 0), RGB(120, 220, 255), RGB(255, 120, 200)};
  for (int i = 0; i < 3; ++i) {
    HFONT rotated = font(u"Tahoma", -11, 400, angles[i]);
    SelectObject(dc, rotated);
    SetTextColor(dc, colors[i]);
    const char16_t* label = i == 0 ? u"Up 90" : i == 1 ? u"Down" : u"Slanted 45";
    TextOut(dc, at[i].x, at[i].y, label, static_cast<int>(std::char_traits<char16_t>::length(label)));
    // The body font goes back in first, so that the rotated font is no longer selected when it is
    // deleted.
    SelectObject(dc, body);
    DeleteObject(rotated);
  }
  SelectObject(dc, oldFont);
  DeleteObject(title);
  DeleteObject(body);

  // From here on, each bitmap, pen and brush is replaced in its DC before it is deleted. The disc
  // stays in maskDc and the tile in mem until the last lines, so they are freed last.
  SelectObject(panel, oldPanel);
  DeleteDC(panel);
  DeleteObject(panelBits);
  ImageList_Destroy(list);
  DeleteObject(strip);
  DeleteObject(magenta);
  DestroyIcon(icon);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(thin);
  DeleteObject(brush);
  DeleteObject(pattern);
  DeleteObject(patternBits);
  SelectObject(maskDc, oldMask);
  DeleteDC(maskDc);
  SelectObject(mem, oldBitmap);
  DeleteDC(mem);
  DeleteObject(tile);
  DeleteObject(disc);
}

}  // namespace plat::gdi
