// Shapes: rectangles, ellipses, polygons, lines, the focus rectangle and frame controls.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/internal.h"

namespace plat::gdi {

using namespace detail;

namespace {

struct Point64 {
  int64_t x, y;
};

// The part of the surface that drawing can reach: the clip rectangles' bounds within the surface.
RECT ClipBounds(Canvas& c) {
  RECT bounds{0, 0, 0, 0};
  for (const RECT& r : c.clip()) {
    if (RectEmpty(r)) continue;
    if (RectEmpty(bounds)) {
      bounds = r;
    } else {
      bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
                std::max(bounds.bottom, r.bottom)};
    }
  }
  RECT visible;
  return IntersectRect(&visible, bounds, {0, 0, c.surface().width(), c.surface().height()}) ? visible
                                                                                          : RECT{0, 0, 0, 0};
}

// The Bresenham walk from (x0, y0) towards (x1, y1), surface coordinates, the end point not drawn, with a
// square pen of `width` pixels ([c - w/2, c - w/2 + w) around each point on each axis). Step k of the
// walk is k pixels along the longer axis and floor((2 * minor * k + major) / (2 * major)) along the
// shorter one. The walk is never taken step by step: each row of the clip bounds is one span, the pen's
// dots of the steps that reach that row, found by bisection. So a line of any length costs only the rows
// it crosses on the surface.
void Line(Canvas& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width, const Paint& p) {
  if (p.kind == PaintKind::None) return;
  const RECT box = ClipBounds(c);
  if (RectEmpty(box)) return;
  const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
  const bool xMajor = dx >= dy;
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  if (major == 0) return;
  const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // How far step k has gone along the shorter axis.
  auto along = [&](int64_t k) {
    return static_cast<int64_t>((static_cast<__int128>(2) * minor * k + major) / (static_cast<__int128>(2) * major));
  };
  auto xAt = [&](int64_t k) { return x0 + sx * (xMajor ? k : along(k)); };
  // How far step k has gone down (sy > 0) or up (sy < 0): never less than at the step before.
  auto rise = [&](int64_t k) { return xMajor ? along(k) : k; };
  // The first step whose rise is at least `least`; `major` when none.
  auto firstRising = [&](int64_t least) {
    int64_t lo = 0, hi = major;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (rise(mid) >= least) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  const int64_t w = std::max(width, 1), o = w / 2;
  for (int y = box.top; y < box.bottom; ++y) {
    // The steps whose dot covers row y: their own row lies in [y + o - w + 1, y + o].
    const int64_t low = y + o - w + 1, high = y + o;
    const int64_t riseLow = sy > 0 ? low - y0 : y0 - high, riseHigh = sy > 0 ? high - y0 : y0 - low;
    if (riseHigh < 0) continue;
    const int64_t first = firstRising(riseLow), last = firstRising(riseHigh + 1) - 1;
    if (first > last) continue;
    const int64_t xa = xAt(first), xb = xAt(last);
    const int64_t from = std::max<int64_t>(std::min(xa, xb) - o, box.left);
    const int64_t to = std::min<int64_t>(std::max(xa, xb) - o + w, box.right);
    if (from < to) c.Span(y, static_cast<int>(from), static_cast<int>(to), p);
  }
}

// Fills the polygon with the alternate rule, sampling pixel centres; points in surface coordinates. Only
// the rows and columns of the clip bounds are visited.
void FillPolygon(Canvas& c, const std::vector<Point64>& pts, const Paint& p) {
  if (pts.size() < 3 || p.kind == PaintKind::None) return;
  const RECT box = ClipBounds(c);
  if (RectEmpty(box)) return;
  int64_t top = pts[0].y, bottom = pts[0].y;
  for (const Point64& q : pts) top = std::min(top, q.y), bottom = std::max(bottom, q.y);
  top = std::max<int64_t>(top, box.top);
  bottom = std::min<int64_t>(bottom, box.bottom);
  // Crossings beyond the bounds are held just outside them, where they still order the spans.
  const double leftmost = box.left - 1.0, rightmost = box.right + 1.0;
  std::vector<double> xs;
  for (int64_t y = top; y < bottom; ++y) {
    const double cy = static_cast<double>(y) + 0.5;
    xs.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      const Point64& a = pts[i];
      const Point64& b = pts[(i + 1) % pts.size()];
      if ((static_cast<double>(a.y) <= cy) == (static_cast<double>(b.y) <= cy)) continue;
      const double x = static_cast<double>(a.x) + (cy - static_cast<double>(a.y)) * static_cast<double>(b.x - a.x) /
                                                      static_cast<double>(b.y - a.y);
      xs.push_back(std::clamp(x, leftmost, rightmost));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixels whose centre lies in [xa, xb).
      const int x0 = static_cast<int>(std::ceil(xs[i] - 0.5)), x1 = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
      if (x0 < x1) c.Span(static_cast<int>(y), x0, x1, p);
    }
  }
}

// A point of the DC in surface coordinates, without the overflow of a far-away one.
Point64 ToSurface64(const DcObj& dc, POINT point) {
  return {int64_t{point.x} + dc.state.viewportOrg.x + dc.origin.x, int64_t{point.y} + dc.state.viewportOrg.y + dc.origin.y};
}

bool WithDc(HDC hdc, const auto& draw) {
  auto dc = GetDc(hdc);
  if (!dc) return false;
  Canvas canvas(*dc);
  draw(*dc, canvas);
  return true;
}

RECT ToSurface(const DcObj& dc, RECT r) {
  r = Normalized(r);
  return {dc.ToX(r.left), dc.ToY(r.top), dc.ToX(r.right), dc.ToY(r.bottom)};
}

// The outline of r (surface coordinates) in the pen and its inside in the brush.
void DrawRectangle(Canvas& c, const RECT& r, const PenObj* pen, const BrushObj* brush) {
  if (RectEmpty(r)) return;
  const Paint fill = c.FromBrush(brush);
  const Paint line = c.FromPen(pen);
  if (line.kind == PaintKind::None) {
    // As on the device, a rectangle without a pen is one pixel smaller each way.
    c.FillRect({r.left, r.top, r.right - 1, r.bottom - 1}, fill);
    return;
  }
  const int w = std::max(1, pen->width);
  c.FillRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, fill);
  const int o = w / 2;
  c.FillRect({r.left - o, r.top - o, r.right - 1 - o + w, r.top - o + w}, line);
  c.FillRect({r.left - o, r.bottom - 1 - o, r.right - 1 - o + w, r.bottom - 1 - o + w}, line);
  c.FillRect({r.left - o, r.top - o, r.left - o + w, r.bottom - 1 - o + w}, line);
  c.FillRect({r.right - 1 - o, r.top - o, r.right - 1 - o + w, r.bottom - 1 - o + w}, line);
}

// Ellipse inscribed in r (surface coordinates): pixels whose centres lie inside; the pen covers the band
// of its width inside the edge.
void DrawEllipse(Canvas& c, const RECT& r, const Paint& line, int width, const Paint& fill) {
  const double a = (r.right - r.left) / 2.0, b = (r.bottom - r.top) / 2.0;
  if (a <= 0 || b <= 0) return;
  const double cx = r.left + a, cy = r.top + b;
  const double ia = std::max(0.0, a - width), ib = std::max(0.0, b - width);
  auto half = [](double radiusX, double radiusY, double dy) {
    if (radiusX <= 0 || radiusY <= 0 || std::abs(dy) >= radiusY) return -1.0;
    return radiusX * std::sqrt(1.0 - (dy * dy) / (radiusY * radiusY));
  };
  auto span = [](double center, double h, int* x0, int* x1) {
    *x0 = static_cast<int>(std::ceil(center - h - 0.5));
    *x1 = static_cast<int>(std::ceil(center + h - 0.5));
  };
  for (int y = r.top; y < r.bottom; ++y) {
    const double dy = y + 0.5 - cy;
    const double outer = half(a, b, dy);
    if (outer < 0) continue;
    int ox0, ox1;
    span(cx, outer, &ox0, &ox1);
    if (line.kind == PaintKind::None) {
      c.Span(y, ox0, ox1, fill);
      continue;
    }
    const double inner = half(ia, ib, dy);
    if (inner < 0) {
      c.Span(y, ox0, ox1, line);
      continue;
    }
    int ix0, ix1;
    span(cx, inner, &ix0, &ix1);
    c.Span(y, ox0, ix0, line);
    c.Span(y, ix0, ix1, fill);
    c.Span(y, ix1, ox1, line);
  }
}

}  // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto b = ResolveBrush(brush);
  if (!rect || !b) return 0;
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) { c.FillRect(ToSurface(dc, *rect), c.FromBrush(b.get())); }) ? 1 : 0;
}

bool Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) {
    DrawRectangle(c, ToSurface(dc, {left, top, right, bottom}), dc.state.pen.get(), dc.state.brush.get());
  });
}

bool Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) {
    DrawEllipse(c, ToSurface(dc, {left, top, right, bottom}), c.FromPen(dc.state.pen.get()), dc.state.pen->width,
                c.FromBrush(dc.state.brush.get()));
  });
}

bool Polygon(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return false;
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) {
    std::vector<Point64> pts;
    for (int i = 0; i < count; ++i) pts.push_back(ToSurface64(dc, points[i]));
    FillPolygon(c, pts, c.FromBrush(dc.state.brush.get()));
    const Paint line = c.FromPen(dc.state.pen.get());
    if (line.kind == PaintKind::None) return;
    for (int i = 0; i < count; ++i) {
      const Point64& a = pts[i];
      const Point64& b = pts[(i + 1) % count];
      Line(c, a.x, a.y, b.x, b.y, dc.state.pen->width, line);
    }
  });
}

bool SolidPolygon(HDC dc, const POINT* points, int count, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const bool drawn = Polygon(dc, points, count);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  return drawn;
}

bool Polyline(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return false;
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) {
    const Paint line = c.FromPen(dc.state.pen.get());
    for (int i = 0; i + 1 < count; ++i) {
      const Point64 a = ToSurface64(dc, points[i]), b = ToSurface64(dc, points[i + 1]);
      Line(c, a.x, a.y, b.x, b.y, dc.state.pen->width, line);
    }
  });
}

bool MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = GetDc(hdc);
  if (!dc) return false;
  if (previous) *previous = dc->state.position;
  dc->state.position = POINT{x, y};
  return true;
}

bool LineTo(HDC hdc, int x, int y) {
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) {
    const Point64 a = ToSurface64(dc, dc.state.position), b = ToSurface64(dc, POINT{x, y});
    Line(c, a.x, a.y, b.x, b.y, dc.state.pen->width, c.FromPen(dc.state.pen.get()));
    dc.state.position = POINT{x, y};
  });
}

bool DrawFocusRect(HDC hdc, const RECT* rect) {
  if (!rect) return false;
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) {
    const RECT r = ToSurface(dc, *rect);
    if (RectEmpty(r)) return;
    Paint invert;
    invert.kind = PaintKind::Invert;
    // Every other pixel of the border, starting at the top-left corner.
    auto dot = [&](int x, int y) {
      if (((x - r.left) + (y - r.top)) % 2 == 0) c.Plot(x, y, invert);
    };
    for (int x = r.left; x < r.right; ++x) {
      dot(x, r.top);
      if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
      dot(r.left, y);
      if (r.right - 1 > r.left) dot(r.right - 1, y);
    }
  });
}

namespace {

// A filled triangle pointing in `dir` (0 up, 1 down, 2 left, 3 right) centred in r; down and right are
// the mirror images of up and left.
void Arrow(Canvas& c, const RECT& r, uint32_t dir, const Paint& p) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int size = std::max(1, std::min(w, h) / 4);  // rows from the tip to the base
  const bool vertical = dir == DFCS_SCROLLUP || dir == DFCS_SCROLLDOWN;
  const bool mirrored = dir == DFCS_SCROLLDOWN || dir == DFCS_SCROLLRIGHT;
  const int along0 = vertical ? r.top : r.left, along1 = vertical ? r.bottom : r.right;
  const int across = vertical ? r.left + w / 2 : r.top + h / 2;
  const int tip = along0 + ((along1 - along0) - size) / 2;
  for (int i = 0; i < size; ++i) {
    int at = tip + i;
    if (mirrored) at = along0 + along1 - 1 - at;
    // Row i from the tip has 2 * i + 1 pixels.
    if (vertical)
      c.Span(at, across - i, across + i + 1, p);
    else
      c.FillRect({at, across - i, at + 1, across + i + 1}, p);
  }
}

void Edge3D(Canvas& c, const RECT& r, bool pushed) {
  const Paint light = c.Solid(SysColor(pushed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
  const Paint dark = c.Solid(SysColor(pushed ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW));
  c.FillRect({r.left, r.top, r.right - 1, r.top + 1}, light);
  c.FillRect({r.left, r.top, r.left + 1, r.bottom - 1}, light);
  c.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, dark);
  c.FillRect({r.right - 1, r.top, r.right, r.bottom}, dark);
}

}  // namespace

bool DrawFrameControl(HDC hdc, RECT* rect, uint32_t type, uint32_t state) {
  if (!rect) return false;
  if (type != DFC_BUTTON && type != DFC_SCROLL) return false;
  return WithDc(hdc, [&](DcObj& dc, Canvas& c) {
    const RECT r = ToSurface(dc, *rect);
    if (RectEmpty(r)) return;
    const bool inactive = state & DFCS_INACTIVE;
    const Paint ink = c.Solid(SysColor(inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    if (type == DFC_SCROLL) {
      c.FillRect(r, c.Solid(SysColor(COLOR_BTNFACE)));
      if (!(state & DFCS_FLAT)) Edge3D(c, r, state & DFCS_PUSHED);
      Arrow(c, r, state & 0x3, ink);
      return;
    }
    // Buttons: a square of the smaller side, centred.
    const int side = std::min(r.right - r.left, r.bottom - r.top);
    const int left = r.left + (r.right - r.left - side) / 2, top = r.top + (r.bottom - r.top - side) / 2;
    const RECT box{left, top, left + side, top + side};
    const Paint face = c.Solid(SysColor(inactive || (state & DFCS_PUSHED) ? COLOR_BTNFACE : COLOR_WINDOW));
    const Paint frame = c.Solid(SysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWFRAME));
    if ((state & 0xFF) == DFCS_BUTTONRADIO) {
      DrawEllipse(c, box, frame, 1, face);
      if (state & DFCS_CHECKED) {
        const int inset = std::max(2, side / 3);
        DrawEllipse(c, {box.left + inset, box.top + inset, box.right - inset, box.bottom - inset}, ink, side, ink);
      }
      return;
    }
    // Check box: a one-pixel frame, the face, and a tick of about an eighth of the side.
    c.FillRect(box, frame);
    c.FillRect({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, face);
    if (!(state & DFCS_CHECKED)) return;
    const int t = std::max(1, side / 8);
    const int x0 = box.left + side / 5, xm = box.left + side * 2 / 5, x1 = box.right - side / 5;
    const int ym = box.top + side * 3 / 5, y0 = ym - (xm - x0), y1 = ym - (x1 - xm);
    for (int dy = 0; dy < t; ++dy) {
      Line(c, x0, y0 + dy, xm, ym + dy, 1, ink);
      Line(c, xm, ym + dy, x1 + 1, y1 + dy - 1, 1, ink);
    }
  });
}

}  // namespace plat::gdi
