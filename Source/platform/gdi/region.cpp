// Regions: disjoint rectangles, and the region handles and DC clipping built on them.
#include <algorithm>
#include <climits>

#include "platform/gdi/internal.h"

namespace plat::gdi {
namespace detail {

// Each axis is sorted on its own, so {10, 0, 4, 5} becomes {4, 0, 10, 5}. Equal edges stay equal,
// and the result can still be empty.
RECT Normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// Right and bottom edges are exclusive, so equal or reversed edges on either axis hold no pixels.
bool RectEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that merely touch do not intersect: columns 0 to 5 and 5 to 9 give left = right = 5,
// so the result is false and *out is all zeros. The answer is built in a local first, so `out` may
// point at either input.
bool IntersectRect(RECT* out, const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (RectEmpty(r)) r = RECT{};
  *out = r;
  return !RectEmpty(r);
}

Region Region::FromRect(const RECT& r) {
  Region region;
  const RECT n = Normalized(r);
  // An empty region is an empty list; no empty rectangle is stored here.
  if (!RectEmpty(n)) region.rects.push_back(n);
  return region;
}

RECT Region::Bounds() const {
  if (rects.empty()) return RECT{};
  // The inverted start lets the first rectangle replace all four edges. With no rectangles it
  // would leak out as the bounds, hence the early return above.
  RECT b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void Region::Intersect(const RECT& clip) {
  std::vector<RECT> out;
  for (const RECT& r : rects) {
    RECT i;
    if (IntersectRect(&i, r, clip)) out.push_back(i);
  }
  rects = std::move(out);
}

// Intersects every pair. As the rectangles within each region are disjoint, the pieces are too;
// adjacent ones are not merged.
void Region::Intersect(const Region& other) {
  std::vector<RECT> out;
  for (const RECT& a : rects)
    for (const RECT& b : other.rects) {
      RECT i;
      if (IntersectRect(&i, a, b)) out.push_back(i);
    }
  rects = std::move(out);
}

// For example, cutting {3, 4, 6, 7} from {0, 0, 10, 10} leaves {0, 0, 10, 4}, {0, 7, 10, 10}, {0,
// 4, 3, 7} and {6, 4, 10, 7}. The side pieces span only the cut's rows, which keeps the four from
// overlapping.
void Region::Subtract(const RECT& cut) {
  std::vector<RECT> out;
  for (const RECT& r : rects) {
    RECT i;
    if (!IntersectRect(&i, r, cut)) {
      out.push_back(r);
      continue;
    }
    // Up to four pieces: above, below, and left and right of the cut within its rows.
    if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
  }
  rects = std::move(out);
}

void Region::Subtract(const Region& other) {
  for (const RECT& r : other.rects) Subtract(r);
}

// Appends only what this region does not already cover, so the list stays disjoint: {0, 0, 10, 10}
// with {5, 0, 15, 10} gains just {10, 0, 15, 10}.
void Region::Union(const Region& other) {
  Region add = other;
  add.Subtract(*this);
  rects.insert(rects.end(), add.rects.begin(), add.rects.end());
}

void Region::Offset(int dx, int dy) {
  for (RECT& r : rects) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool Region::Contains(int x, int y) const {
  return std::any_of(rects.begin(), rects.end(),
                     [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

// The result is in surface coordinates. The DC's own clip is stored relative to its origin, so a
// copy is shifted before it narrows the surface and visible area.
Region DcObj::Clip() const {
  const Surface* s = Target();
  Region clip = Region::FromRect({0, 0, s->width(), s->height()});
  if (visible) clip.Intersect(*visible);
  if (state.clip) {
    Region own = *state.clip;
    own.Offset(origin.x, origin.y);
    clip.Intersect(own);
  }
  return clip;
}

}  // namespace detail

using namespace detail;

namespace {

std::shared_ptr<RegionObj> GetRegion(HRGN r) { return Get<RegionObj>(r, Kind::Region); }

// The DC's clip region in device coordinates; without one, its whole drawable area.
Region DeviceClip(const DcObj& dc) {
  if (dc.state.clip) return *dc.state.clip;
  const Surface* s = dc.Target();
  Region all = Region::FromRect({0, 0, s->width(), s->height()});
  if (dc.visible) all.Intersect(*dc.visible);
  // Undoes the shift that Clip() applies, so the result can be stored as the DC's own clip.
  all.Offset(-dc.origin.x, -dc.origin.y);
  return all;
}

// Adds the viewport origin but not the DC origin, matching the coordinates in which the clip is
// stored.
RECT LogicalToDevice(const DcObj& dc, int left, int top, int right, int bottom) {
  const POINT v = dc.state.viewportOrg;
  return Normalized({left + v.x, top + v.y, right + v.x, bottom + v.y});
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto r = std::make_shared<RegionObj>();
  r->region = Region::FromRect({left, top, right, bottom});
  return static_cast<HRGN>(Register(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  auto d = GetRegion(dest), ra = GetRegion(a);
  if (!d || !ra) return ERROR;
  // Working on a copy lets `dest` be the same region as `a` or `b`, and leaves it untouched when a
  // later check fails.
  Region result = ra->region;
  if (mode != RGN_COPY) {
    auto rb = GetRegion(b);
    if (!rb) return ERROR;
    switch (mode) {
      case RGN_AND: result.Intersect(rb->region); break;
      case RGN_OR: result.Union(rb->region); break;
      case RGN_DIFF: result.Subtract(rb->region); break;
      case RGN_XOR: {
        // Both differences are taken from the unmodified inputs: b without a here, then a without
        // b, joined at the end.
        Region other = rb->region;
        other.Subtract(ra->region);
        result.Subtract(rb->region);
        result.Union(other);
        break;
      }
      default: return ERROR;
    }
  }
  d->region = std::move(result);
  return d->region.Type();
}

int GetRgnBox(HRGN region, RECT* box) {
  auto r = GetRegion(region);
  if (!r || !box) return ERROR;
  *box = r->region.Bounds();
  return r->region.Type();
}

bool PtInRegion(HRGN region, int x, int y) {
  auto r = GetRegion(region);
  return r && r->region.Contains(x, y);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto r = GetRegion(region);
  if (!r) return ERROR;
  r->region.Offset(dx, dy);
  return r->region.Type();
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = GetDc(hdc);
  if (!dc) return ERROR;
  // Starting from the current clip means successive calls can only narrow it.
  Region clip = DeviceClip(*dc);
  clip.Intersect(LogicalToDevice(*dc, left, top, right, bottom));
  dc->state.clip = std::move(clip);
  return dc->state.clip->Type();
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  auto dc = GetDc(hdc);
  if (!dc) return ERROR;
  Region clip = DeviceClip(*dc);
  clip.Subtract(LogicalToDevice(*dc, left, top, right, bottom));
  // Even an empty result is kept as a clip, which blocks all drawing; having no clip at all leaves
  // the whole drawable area open.
  dc->state.clip = std::move(clip);
  return dc->state.clip->Type();
}

int SelectClipRgn(HDC hdc, HRGN region) {
  auto dc = GetDc(hdc);
  if (!dc) return ERROR;
  if (!region) {
    // A null region removes the DC's own clip, and the type returned describes the area that
    // remains drawable.
    dc->state.clip.reset();
    return dc->Clip().Type();
  }
  auto r = GetRegion(region);
  if (!r) return ERROR;
  // The region is copied, so later changes to the handle's region do not affect the DC.
  dc->state.clip = r->region;
  return r->region.Type();
}

int GetClipBox(HDC hdc, RECT* box) {
  auto dc = GetDc(hdc);
  if (!dc || !box) return ERROR;
  const Region clip = dc->Clip();
  RECT b = clip.Bounds();
  const int dx = dc->origin.x + dc->state.viewportOrg.x, dy = dc->origin.y + dc->state.viewportOrg.y;
  // Turns surface coordinates back into logical ones: with origin 100 and viewport origin 10, a
  // left edge of 130 becomes 20. An empty clip keeps its all-zero box instead of being shifted.
  if (!clip.Empty()) b = {b.left - dx, b.top - dy, b.right - dx, b.bottom - dy};
  *box = b;
  return clip.Type();
}

bool RectVisible(HDC hdc, const RECT* rect) {
  auto dc = GetDc(hdc);
  if (!dc || !rect) return false;
  const RECT n = Normalized(*rect);
  const RECT s{dc->ToX(n.left), dc->ToY(n.top), dc->ToX(n.right), dc->ToY(n.bottom)};
  Region clip = dc->Clip();
  // Any overlap counts, even a single pixel.
  clip.Intersect(s);
  return !clip.Empty();
}

}  // namespace plat::gdi
