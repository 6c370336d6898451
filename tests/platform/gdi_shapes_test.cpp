// Shapes against pictures drawn by hand ('.' black, '#' white, 'r' red).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "gdi_test_support.h"

namespace platform_gdi_shapes_test {

using namespace gdi_test;
using Rows = std::vector<std::string>;

namespace {

// A black 16-bit surface with a red 1-pixel pen and a white brush selected.
struct Canvas : TestBitmap {
  Canvas(int w, int h) : TestBitmap(w, h, 16, k565) {
    pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    oldPen = SelectObject(dc, pen);
    oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  }
  ~Canvas() {
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
  }
  HPEN pen;
  HGDIOBJ oldPen, oldBrush;
};

}  // namespace

TEST(GdiShapes, RectanglesAndEllipses) {
  Canvas c(6, 5);
  ASSERT_TRUE(Rectangle(c.dc, 1, 1, 5, 4));
  EXPECT_EQ(Picture(c, 6), (Rows{"......", ".rrrr.", ".r##r.", ".rrrr.", "......"}));

  Canvas n(6, 5);
  SelectObject(n.dc, GetStockObject(NULL_PEN));
  Rectangle(n.dc, 1, 1, 5, 4);  // without a pen one pixel smaller each way
  EXPECT_EQ(Picture(n, 6), (Rows{"......", ".###..", ".###..", "......", "......"}));

  Canvas e(5, 5);
  ASSERT_TRUE(Ellipse(e.dc, 0, 0, 5, 5));
  EXPECT_EQ(Picture(e, 5), (Rows{".rrr.", "r###r", "r###r", "r###r", ".rrr."}));

  // A null brush leaves the inside alone; FillRect takes a brush and ignores the pen.
  Canvas f(4, 3);
  SelectObject(f.dc, GetStockObject(NULL_BRUSH));
  Rectangle(f.dc, 0, 0, 4, 3);
  RECT r{1, 1, 2, 2};
  EXPECT_EQ(FillRect(f.dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  EXPECT_EQ(Picture(f, 4), (Rows{"rrrr", "r#.r", "rrrr"}));
}

TEST(GdiShapes, PolygonsFillAlternately) {
  Canvas u(6, 5);
  SelectObject(u.dc, GetStockObject(NULL_PEN));
  const POINT shape[] = {{0, 0}, {2, 0}, {2, 3}, {4, 3}, {4, 0}, {6, 0}, {6, 5}, {0, 5}};
  ASSERT_TRUE(Polygon(u.dc, shape, 8));
  EXPECT_EQ(Picture(u, 6), (Rows{"##..##", "##..##", "##..##", "######", "######"}));

  // A star's middle is crossed twice and stays empty; with the pen the outline is drawn over the fill.
  Canvas s(21, 21);
  SelectObject(s.dc, GetStockObject(NULL_PEN));
  const POINT star[] = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
  Polygon(s.dc, star, 5);
  const Rows p = Picture(s, 21);
  EXPECT_EQ(p[11][10], '.');  // the centre
  EXPECT_EQ(p[8][3], '#');    // a point of the left arm
  EXPECT_EQ(p[3][10], '#');   // the top arm
  Canvas o(4, 4);
  const POINT square[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  Polygon(o.dc, square, 4);
  EXPECT_EQ(Picture(o, 4), (Rows{"rrrr", "r##r", "r##r", "rrrr"}));
}

TEST(GdiShapes, LinesLeaveOutTheirEndPointAndAreClipped) {
  Canvas c(5, 4);
  POINT previous{-1, -1};
  ASSERT_TRUE(MoveToEx(c.dc, 0, 0, &previous));
  EXPECT_EQ(previous.x, 0);
  LineTo(c.dc, 3, 0);
  LineTo(c.dc, 3, 3);  // continues from the new current position
  EXPECT_EQ(Picture(c, 5), (Rows{"rrrr.", "...r.", "...r.", "....."}));

  Canvas d(4, 4);
  MoveToEx(d.dc, 0, 0, nullptr);
  LineTo(d.dc, 3, 3);
  EXPECT_EQ(Picture(d, 4), (Rows{"r...", ".r..", "..r.", "...."}));

  Canvas p(5, 3);
  EXPECT_EQ(IntersectClipRect(p.dc, 1, 0, 3, 3), SIMPLEREGION);
  const POINT line[] = {{-10, 1}, {10, 1}};
  ASSERT_TRUE(Polyline(p.dc, line, 2));
  EXPECT_EQ(Picture(p, 5), (Rows{".....", ".rr..", "....."}));

  // A wide pen covers its width around the line.
  Canvas w(5, 5);
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  SelectObject(w.dc, wide);
  MoveToEx(w.dc, 1, 2, nullptr);
  LineTo(w.dc, 3, 2);
  EXPECT_EQ(Picture(w, 5), (Rows{".....", "rrrr.", "rrrr.", "rrrr.", "....."}));
  SelectObject(w.dc, w.pen);
  DeleteObject(wide);
}

// Lines whose ends lie far off the surface draw exactly the pixels of the Bresenham walk that fall on
// it, and cost only what is visible: a walk over 2^32 steps would not end within the test's time.
TEST(GdiShapes, LinesAndPolygonsFarOffTheSurfaceDrawTheirVisiblePartOnly) {
  constexpr int kW = 23, kH = 17;
  // The walk, step by step, with a square pen of `width` at every point but the last.
  auto walk = [](POINT a, POINT b, int width) {
    Rows rows(kH, std::string(kW, '.'));
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const int w = std::max(width, 1);
    for (int err = dx + dy; a.x != b.x || a.y != b.y;) {
      for (int y = a.y - w / 2; y < a.y - w / 2 + w; ++y)
        for (int x = a.x - w / 2; x < a.x - w / 2 + w; ++x)
          if (x >= 0 && x < kW && y >= 0 && y < kH) rows[y][x] = 'r';
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, a.x += sx;
      if (e2 <= dx) err += dx, a.y += sy;
    }
    return rows;
  };
  struct Case {
    POINT from, to;
  };
  const Case cases[] = {{{2, 3}, {20, 9}},     {{20, 1}, {1, 15}},   {{-40, -7}, {60, 31}}, {{5, 90}, {11, -70}},
                        {{-300, 8}, {5, 11}},  {{7, 7}, {7, 7}},     {{30, -5}, {-9, 22}},  {{11, -200}, {12, 300}},
                        {{-13, 40}, {37, -9}}, {{0, 16}, {22, 16}}};
  for (const int width : {1, 2, 5}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "(" << c.from.x << "," << c.from.y << ")-(" << c.to.x << "," << c.to.y
                                      << ") width " << width);
      Canvas canvas(kW, kH);
      HPEN pen = CreatePen(PS_SOLID, width, RGB(255, 0, 0));
      SelectObject(canvas.dc, pen);
      MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
      LineTo(canvas.dc, c.to.x, c.to.y);
      EXPECT_EQ(Picture(canvas, kW), walk(c.from, c.to, width));
      SelectObject(canvas.dc, canvas.pen);
      DeleteObject(pen);
    }
  }

  // Ends at the 32-bit extremes, and a viewport origin that would carry them past them.
  Canvas far(5, 4);
  SetViewportOrgEx(far.dc, 3, 3, nullptr);
  const POINT across[] = {{INT32_MIN, -2}, {INT32_MAX, -2}};
  ASSERT_TRUE(Polyline(far.dc, across, 2));
  const POINT diagonal[] = {{-1000000003, -1000000003}, {999999997, 999999997}};
  ASSERT_TRUE(Polyline(far.dc, diagonal, 2));
  EXPECT_EQ(Picture(far, 5), (Rows{"r....", "rrrrr", "..r..", "...r."}));

  // A polygon as large as the coordinates go fills the surface; one beside it fills nothing.
  Canvas huge(4, 3);
  SelectObject(huge.dc, GetStockObject(NULL_PEN));
  const POINT everything[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}};
  ASSERT_TRUE(Polygon(huge.dc, everything, 4));
  const POINT beside[] = {{INT32_MIN, 0}, {-1, 0}, {-1, INT32_MAX}};
  SelectObject(huge.dc, GetStockObject(BLACK_BRUSH));
  ASSERT_TRUE(Polygon(huge.dc, beside, 3));
  EXPECT_EQ(Picture(huge, 4), (Rows{"####", "####", "####"}));
}

TEST(GdiShapes, FocusRectangleInvertsEveryOtherPixelAndUndoes) {
  Canvas c(4, 3);
  RECT r{0, 0, 4, 3};
  ASSERT_TRUE(DrawFocusRect(c.dc, &r));
  EXPECT_EQ(Picture(c, 4), (Rows{"#.#.", "...#", "#.#."}));
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(Picture(c, 4), (Rows{"....", "....", "...."}));
}

TEST(GdiShapes, FrameControlsIntoMonochromeBitmaps) {
  // The check mark scan: draw a checked box into a monochrome square, invert it, and find the frame
  // (the first run of set pixels down the middle column) and the tick inside.
  MonoBitmap box({"0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
                  "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
                  "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
                  "0000000000000000"});
  RECT r{0, 0, 16, 16};
  ASSERT_TRUE(DrawFrameControl(box.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
  PatBlt(box.dc, 0, 0, 16, 16, DSTINVERT);
  const Rows rows = box.Rows();
  int run = 0;
  while (run < 16 && rows[run][8] == '#') ++run;
  EXPECT_EQ(run, 1);
  EXPECT_EQ(rows[run][8], '.');
  EXPECT_EQ(rows[8].substr(0, 1), "#");  // left edge of the frame
  int tick = 0;
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) tick += rows[y][x] == '#';
  EXPECT_GT(tick, 8);

  // Unchecked: the inside stays clear; radio buttons and arrows draw inside their rectangles.
  MonoBitmap empty({"00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000"});
  RECT small{0, 0, 8, 8};
  DrawFrameControl(empty.dc, &small, DFC_BUTTON, DFCS_BUTTONCHECK);
  EXPECT_EQ(empty.Rows(),
            (Rows{"........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.", "........"}));
  Canvas left(12, 12), right(12, 12);
  RECT all{0, 0, 12, 12};
  ASSERT_TRUE(DrawFrameControl(left.dc, &all, DFC_SCROLL, DFCS_SCROLLLEFT | DFCS_FLAT));
  ASSERT_TRUE(DrawFrameControl(right.dc, &all, DFC_SCROLL, DFCS_SCROLLRIGHT | DFCS_FLAT));
  Rows l = Picture(left, 12), m = Picture(right, 12);
  for (std::string& row : m) std::reverse(row.begin(), row.end());
  EXPECT_EQ(l, m);  // mirror images of each other
  EXPECT_FALSE(DrawFrameControl(left.dc, &all, DFC_CAPTION, 0));
}

TEST(GdiShapes, SystemColoursAndTheirBrushes) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHTTEXT), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), RGB(128, 128, 128));
  EXPECT_EQ(GetSysColor(1000), 0u);
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), GetSysColorBrush(COLOR_BTNFACE | SYS_COLOR_INDEX_FLAG));
  EXPECT_EQ(GetSysColorBrush(1000), nullptr);
  EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_BTNFACE)));  // stock: stays
  LOGBRUSH lb;
  ASSERT_EQ(GetObject(GetSysColorBrush(COLOR_BTNFACE), sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));

  // FillRect takes a colour index + 1 in place of a brush, flagged or not.
  for (uintptr_t index : {uintptr_t(COLOR_WINDOW), uintptr_t(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG)}) {
    Canvas c(1, 1);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(index + 1)), 1);
    EXPECT_EQ(c.Raw(0, 0), 0xFFFFu);
  }
}

}  // namespace platform_gdi_shapes_test
