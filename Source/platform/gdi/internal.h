#pragma once
// Objects behind the handles, DC state and the pieces the drawing files share.
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/text/font.h"

namespace plat::gdi::detail {

enum class Kind { Bitmap, Brush, Pen, Font, Palette, Region, Dc, Icon, ImageList };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
};

// A set of disjoint rectangles.
struct Region {
  std::vector<RECT> rects;
  static Region FromRect(const RECT& r);
  bool Empty() const { return rects.empty(); }
  RECT Bounds() const;
  int Type() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
  void Intersect(const RECT& r);
  void Intersect(const Region& other);
  void Subtract(const RECT& r);
  void Subtract(const Region& other);
  void Union(const Region& other);
  void Offset(int dx, int dy);
  bool Contains(int x, int y) const;
};

struct RegionObj : Object {
  RegionObj() : Object(Kind::Region) {}
  Region region;
};

struct BitmapObj : Object {
  BitmapObj() : Object(Kind::Bitmap) {}
  std::shared_ptr<Surface> surface;
  bool dibSection = false;  // pixels handed out; GetObject reports them
  uint32_t compression = BI_RGB;
};

struct BrushObj : Object {
  BrushObj() : Object(Kind::Brush) {}
  uint32_t style = BS_SOLID;
  COLORREF color = 0;
  std::shared_ptr<Surface> pattern;  // BS_PATTERN: a private copy
};

struct PenObj : Object {
  PenObj() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct FontObj : Object {
  FontObj() : Object(Kind::Font) {}
  LOGFONT logfont;
  // Opened on first use.
  std::shared_ptr<const text::Font> Opened();

 private:
  std::mutex mutex_;
  std::shared_ptr<const text::Font> font_;
};

struct PaletteObj : Object {
  PaletteObj() : Object(Kind::Palette) {}
  std::vector<COLORREF> colors;
};

struct IconObj : Object {
  IconObj() : Object(Kind::Icon) {}
  std::shared_ptr<Surface> color;  // may be null: a monochrome icon draws its mask only
  std::shared_ptr<Surface> mask;
  ICONINFO info;
};

// What SaveDC keeps.
struct DcState {
  std::shared_ptr<BitmapObj> bitmap;  // memory DCs
  std::shared_ptr<PenObj> pen;
  std::shared_ptr<BrushObj> brush;
  std::shared_ptr<FontObj> font;
  std::shared_ptr<PaletteObj> palette;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  POINT brushOrg;
  POINT viewportOrg;
  POINT position;
  std::optional<Region> clip;  // device coordinates
};

struct DcObj : Object {
  DcObj() : Object(Kind::Dc) {}
  bool memory = false;
  std::shared_ptr<Surface> target;  // screen and target DCs
  POINT origin;                     // of device (0, 0) on the surface
  std::optional<Region> visible;    // surface coordinates
  void* owner = nullptr;
  DcState state;
  std::vector<DcState> saved;

  Surface* Target() const { return memory ? state.bitmap->surface.get() : target.get(); }
  std::shared_ptr<Surface> TargetShared() const { return memory ? state.bitmap->surface : target; }
  // The colour table that 1- and 8-bit pixels of the target resolve through.
  const std::vector<COLORREF>* Table() const;
  // Logical to surface coordinates.
  int ToX(int x) const { return x + state.viewportOrg.x + origin.x; }
  int ToY(int y) const { return y + state.viewportOrg.y + origin.y; }
  // Where output may go, surface coordinates.
  Region Clip() const;

 private:
  mutable std::vector<COLORREF> resolved_;
};

// ---- Handles ------------------------------------------------------------------------------------------
void* Register(std::shared_ptr<Object> object);
// The handle of an object (its base address, as Register gave it).
inline void* HandleOf(const Object* o) { return const_cast<Object*>(o); }
std::shared_ptr<Object> Lookup(const void* handle);
template <class T>
std::shared_ptr<T> Get(const void* handle, Kind kind) {
  std::shared_ptr<Object> o = Lookup(handle);
  if (!o || o->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}
inline std::shared_ptr<DcObj> GetDc(HDC dc) { return Get<DcObj>(dc, Kind::Dc); }
inline std::shared_ptr<BitmapObj> GetBitmap(HBITMAP b) { return Get<BitmapObj>(b, Kind::Bitmap); }
void Unregister(const void* handle);

std::shared_ptr<BitmapObj> MakeBitmap(std::shared_ptr<Surface> surface, bool dibSection);
std::shared_ptr<Surface> CopySurface(const Surface& s);
// The colour table a surface resolves through in a DC with `palette` selected; `resolved` holds it when
// it has to be built.
const std::vector<COLORREF>* TableFor(const Surface& s, const PaletteObj* palette, std::vector<COLORREF>& resolved);
const std::vector<COLORREF>& DefaultPaletteColors();

// ---- Drawing onto a DC's surface ----------------------------------------------------------------------
enum class PaintKind { Solid, Pattern, Invert, None };
struct Paint {
  PaintKind kind = PaintKind::None;
  uint32_t raw = 0;
  std::vector<uint32_t> pattern;  // raw values in the target's format
  int pw = 0, ph = 0;
  POINT org;  // surface coordinates of the pattern's (0, 0)
};

// A DC's target locked for one call, with its clip rectangles in surface coordinates.
class Canvas {
 public:
  // `alsoLock`: a surface the call reads (locked together with the target, in a deadlock-free order).
  explicit Canvas(DcObj& dc, Surface* alsoLock = nullptr);
  Surface& surface() { return *surface_; }
  const std::vector<RECT>& clip() const { return clip_; }
  uint32_t Raw(COLORREF c) const { return ColorToRaw(surface_->format(), c, dc_.Table()); }
  Paint Solid(COLORREF c) const;
  Paint FromBrush(const BrushObj* brush) const;
  Paint FromPen(const PenObj* pen) const;
  DcObj& dc() { return dc_; }
  // Surface coordinates; clipped here.
  void Span(int y, int x0, int x1, const Paint& paint);
  void FillRect(RECT r, const Paint& paint);
  void Plot(int x, int y, const Paint& paint);
  bool Visible(int x, int y) const;

 private:
  DcObj& dc_;
  std::shared_ptr<Surface> keep_;
  Surface* surface_;
  std::unique_lock<std::mutex> lock_, lock2_;
  std::vector<RECT> clip_;
  void RawSpan(int y, int x0, int x1, const Paint& paint);
};

// Pixels of the surface through a format (used by blits and the raster code).
void ReadRawRow(const Surface& s, int y, int x, int n, uint32_t* out);
void WriteRawRow(Surface& s, int y, int x, int n, const uint32_t* in);

COLORREF SysColor(int index);
// A brush handle or a system colour index + 1 (FillRect's and a window class's form).
std::shared_ptr<BrushObj> ResolveBrush(HBRUSH brush);

RECT Normalized(RECT r);
bool IntersectRect(RECT* out, const RECT& a, const RECT& b);
bool RectEmpty(const RECT& r);

}  // namespace plat::gdi::detail
