// Device contexts: the screen, target (window) and memory DCs, their state and object selection.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "platform/device/device.h"
#include "platform/gdi/internal.h"
#include "platform/power/power.h"

namespace plat::gdi {

using namespace detail;

namespace {

// Creates device contexts over software surfaces, keeps their drawing state, and turns colours,
// brushes and pens into pixels. DCs live in a handle table: a call resolves its handle first and
// fails with its own error value when that finds nothing. A target DC draws on a given surface at
// an origin and within a visible region, while a memory DC draws on its selected bitmap. Canvas is
// the drawing end: it locks the surface, takes the DC's clip rectangles, and sends paints through
// clipping calls down to one raw span writer. The screen surface is shared by the process behind a
// mutex.
struct Screen {
  std::mutex mutex;
  std::shared_ptr<Surface> surface;
};
// The object is allocated once and never freed, so the mutex stays valid even for threads or
// static destructors that run during process exit.
Screen& GetScreen() {
  static Screen* screen = new Screen;
  return *screen;
}

// Atomic because the provider may be replaced while another thread is inside GetDC.
std::atomic<WindowDCProvider> windowDCProvider{nullptr};

// Every fresh memory DC holds this one stock 1x1 monochrome bitmap, as on the device.
std::shared_ptr<BitmapObj> DefaultMonoBitmap() {
  // The static initialiser runs once even when several threads create their first memory DC
  // together. The bitmap is marked stock before it is registered, so no handle to it exists that
  // DeleteObject could treat as an ordinary bitmap.
  static const std::shared_ptr<BitmapObj>* bitmap = [] {
    auto b = MakeBitmap(std::make_shared<Surface>(1, 1, kFormatMono, 2), false);
    b->stock = true;
    Register(b);
    return new std::shared_ptr<BitmapObj>(b);
  }();
  return *bitmap;
}

// Run on each new DC before it is registered, so later code can use the pen, brush, font and
// palette without testing for null. The bitmap is left unset here: CreateCompatibleDC adds one,
// and target DCs draw on their surface instead.
void InitState(DcState& s) {
  s.pen = Get<PenObj>(GetStockObject(BLACK_PEN), Kind::Pen);
  s.brush = Get<BrushObj>(GetStockObject(WHITE_BRUSH), Kind::Brush);
  s.font = Get<FontObj>(GetStockObject(SYSTEM_FONT), Kind::Font);
  s.palette = Get<PaletteObj>(GetStockObject(DEFAULT_PALETTE), Kind::Palette);
}

// Shared end of the screen and window paths. No visible region (nullopt) means the whole surface;
// the caller must already have checked that the surface is not null.
HDC NewTargetDC(std::shared_ptr<Surface> surface, POINT origin, std::optional<Region> visible, void* owner) {
  auto dc = std::make_shared<DcObj>();
  dc->target = std::move(surface);
  dc->origin = origin;
  dc->visible = std::move(visible);
  dc->owner = owner;
  InitState(dc->state);
  return static_cast<HDC>(Register(std::move(dc)));
}

}  // namespace

// Creation happens under the lock, so threads racing on first use get the same surface. The result
// is a shared pointer, so it outlives a later ConfigureScreen for as long as the caller holds it.
std::shared_ptr<Surface> ScreenSurface() {
  Screen& s = GetScreen();
  std::lock_guard lock(s.mutex);
  if (!s.surface) s.surface = std::make_shared<Surface>(device::ScreenWidth(), device::ScreenHeight(), kFormat565);
  return s.surface;
}

// Arguments are checked before anything changes, so a refused call leaves the current screen in
// place. Only the shared pointer is swapped; nothing is copied from the old surface to the new
// one.
bool ConfigureScreen(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || (bitsPerPixel != 16 && bitsPerPixel != 24)) return false;
  Screen& s = GetScreen();
  std::lock_guard lock(s.mutex);
  s.surface = std::make_shared<Surface>(width, height, bitsPerPixel == 16 ? kFormat565 : kFormat24);
  return true;
}

// A null owner makes WindowFromDC answer null for such a DC.
HDC CreateScreenDC() { return NewTargetDC(ScreenSurface(), POINT{}, std::nullopt, nullptr); }

// A null region handle means no limit, but a handle that does not resolve to a region fails the
// call instead of quietly drawing unclipped. The region's value is copied, so the caller may
// delete its handle afterwards.
HDC CreateTargetDC(std::shared_ptr<Surface> surface, POINT origin, HRGN visible, void* owner) {
  if (!surface) return nullptr;
  std::optional<Region> region;
  if (visible) {
    auto r = Get<RegionObj>(visible, Kind::Region);
    if (!r) return nullptr;
    region = r->region;
  }
  return NewTargetDC(std::move(surface), origin, std::move(region), owner);
}

// The region is resolved before the DC is touched, so on failure both the old origin and the old
// visible region stay. Surface, owner and selected objects are unaffected. Memory DCs are refused.
bool SetTargetDCPlacement(HDC hdc, POINT origin, HRGN visible) {
  auto dc = GetDc(hdc);
  if (!dc || dc->memory) return false;
  std::optional<Region> region;
  if (visible) {
    auto r = Get<RegionObj>(visible, Kind::Region);
    if (!r) return false;
    region = r->region;
  }
  dc->origin = origin;
  dc->visible = std::move(region);
  return true;
}

WindowDCProvider SetWindowDCProvider(WindowDCProvider provider) { return windowDCProvider.exchange(provider); }

// The provider is loaded once, so the null test and the call use the same pointer even if it is
// replaced in between.
HDC GetDC(void* window) {
  if (!window) return CreateScreenDC();
  const WindowDCProvider provider = windowDCProvider.load();
  return provider ? provider(window) : nullptr;
}

// Releasing destroys the DC whatever window is passed, so each GetDC result is a fresh handle to
// give back once, not a cached one, and state set on it is lost.
int ReleaseDC(void*, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

void* WindowFromDC(HDC hdc) {
  auto dc = GetDc(hdc);
  return dc ? dc->owner : nullptr;
}

// The DC argument is ignored: the new DC starts monochrome, and a colour bitmap has to be selected
// before colour drawing.
HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<DcObj>();
  dc->memory = true;
  InitState(dc->state);
  dc->state.bitmap = DefaultMonoBitmap();
  return static_cast<HDC>(Register(std::move(dc)));
}

// The lookup comes first so that a handle that is not a DC is refused rather than unregistered.
bool DeleteDC(HDC hdc) {
  if (!GetDc(hdc)) return false;
  Unregister(hdc);
  return true;
}

// Pushes a copy of the state and answers the new depth, a level RestoreDC accepts; 0 means
// failure. Surface, origin, visible region and owner lie outside the state, so a window moved
// between save and restore keeps its new placement.
int SaveDC(HDC hdc) {
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

// With three states saved, level -1 gives index 2 and leaves two saved; level 1 gives index 0 and
// leaves none. Level 0 and levels beyond the stack fail without changing the DC.
bool RestoreDC(HDC hdc, int level) {
  auto dc = GetDc(hdc);
  if (!dc || level == 0) return false;
  const int count = static_cast<int>(dc->saved.size());
  const int index = level > 0 ? level - 1 : count + level;
  if (index < 0 || index >= count) return false;
  // Copied out before the resize, which destroys this entry and those after it.
  dc->state = dc->saved[index];
  dc->saved.resize(index);
  return true;
}

// The static casts rely on the kind just switched on. Each exchange keeps the previous object
// alive until its handle has been read. The DC shares ownership of what is selected.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  auto dc = GetDc(hdc);
  auto o = Lookup(object);
  if (!dc || !o) return nullptr;
  DcState& s = dc->state;
  switch (o->kind) {
    case Kind::Pen: return HandleOf(std::exchange(s.pen, std::static_pointer_cast<PenObj>(o)).get());
    case Kind::Brush: return HandleOf(std::exchange(s.brush, std::static_pointer_cast<BrushObj>(o)).get());
    case Kind::Font: return HandleOf(std::exchange(s.font, std::static_pointer_cast<FontObj>(o)).get());
    case Kind::Bitmap: {
      // Target DCs draw on a fixed surface, so a bitmap cannot be selected into them.
      if (!dc->memory) return nullptr;
      auto previous = std::exchange(s.bitmap, std::static_pointer_cast<BitmapObj>(o));
      // A new bitmap resets the clip region to the whole bitmap.
      s.clip.reset();
      return HandleOf(previous.get());
    }
    // The region does not become a held object: SelectClipRgn takes it over into the clip, and the
    // result is a region type, not a handle to select back later.
    case Kind::Region: {
      const int type = SelectClipRgn(hdc, static_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(type));
    }
    // Palettes go through SelectPalette; the other kinds here cannot be selected at all.
    case Kind::Palette:
    case Kind::Dc:
    case Kind::Icon:
    case Kind::ImageList: return nullptr;
    default: return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, uint32_t type) {
  auto dc = GetDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return HandleOf(dc->state.pen.get());
    case OBJ_BRUSH: return HandleOf(dc->state.brush.get());
    case OBJ_FONT: return HandleOf(dc->state.font.get());
    case OBJ_PAL: return HandleOf(dc->state.palette.get());
    case OBJ_BITMAP:
      if (!dc->memory) return nullptr;
      return HandleOf(dc->state.bitmap.get());
    default: return nullptr;
  }
}

// The last argument has no effect. Null means a bad DC or palette handle, and the old palette then
// stays selected.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, bool) {
  auto dc = GetDc(hdc);
  auto p = Get<PaletteObj>(palette, Kind::Palette);
  if (!dc || !p) return nullptr;
  return static_cast<HPALETTE>(HandleOf(std::exchange(dc->state.palette, p).get()));
}

uint32_t RealizePalette(HDC hdc) {
  // Colours resolve through the selected palette whenever pixels are drawn, so there is nothing to map.
  auto dc = GetDc(hdc);
  return dc ? static_cast<uint32_t>(dc->state.palette->colors.size()) : CLR_INVALID;
}

// Generates a setter answering the previous value and a getter, both answering `invalid` when the
// handle is not a DC.
#define DC_ACCESSOR(Name, field, Type, invalid)   \
  Type Set##Name(HDC hdc, Type value) {           \
    auto dc = GetDc(hdc);                         \
    if (!dc) return invalid;                      \
    return std::exchange(dc->state.field, value); \
  }                                               \
  Type Get##Name(HDC hdc) {                       \
    auto dc = GetDc(hdc);                         \
    return dc ? dc->state.field : invalid;        \
  }
DC_ACCESSOR(TextColor, text, COLORREF, CLR_INVALID)
DC_ACCESSOR(BkColor, bk, COLORREF, CLR_INVALID)
#undef DC_ACCESSOR

int SetBkMode(HDC hdc, int mode) {
  auto dc = GetDc(hdc);
  // An unknown mode leaves the current one in place; the 0 answered is neither of the two valid
  // modes.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->state.bkMode, mode);
}

int GetBkMode(HDC hdc) {
  auto dc = GetDc(hdc);
  return dc ? dc->state.bkMode : 0;
}

bool SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = GetDc(hdc);
  if (!dc) return false;
  // The old origin is stored before it is overwritten; callers who do not need it pass null.
  if (previous) *previous = dc->state.viewportOrg;
  dc->state.viewportOrg = POINT{x, y};
  return true;
}

bool GetViewportOrgEx(HDC hdc, POINT* origin) {
  auto dc = GetDc(hdc);
  if (!dc || !origin) return false;
  *origin = dc->state.viewportOrg;
  return true;
}

// Shifts where pattern brushes start tiling; Canvas::FromBrush reads it when the paint is built,
// so it has to be set before drawing.
bool SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous) {
  auto dc = GetDc(hdc);
  if (!dc) return false;
  if (previous) *previous = dc->state.brushOrg;
  dc->state.brushOrg = POINT{x, y};
  return true;
}

int GetDeviceCaps(HDC hdc, int index) {
  auto dc = GetDc(hdc);
  if (!dc) return 0;
  // Memory DCs answer for the display, as on the device.
  const Surface* s = dc->memory ? nullptr : dc->Target();
  // Holds the screen surface for the rest of the call, since `s` is only a raw pointer and
  // ConfigureScreen could drop the last other reference.
  std::shared_ptr<Surface> screen;
  if (!s) s = (screen = ScreenSurface()).get();
  switch (index) {
    case HORZRES: return s->width();
    case VERTRES: return s->height();
    case BITSPIXEL: return s->bpp();
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return device::Dpi();
    default: return 0;
  }
}

int ExtEscape(HDC hdc, int escape, int inSize, const void* in, int outSize, void* out) {
  auto dc = GetDc(hdc);
  // Compares with the current screen surface, so window DCs on the screen qualify, while a DC made
  // before ConfigureScreen replaced the surface answers 0.
  if (!dc || dc->memory || dc->Target() != ScreenSurface().get()) return 0;
  switch (escape) {
    case QUERYESCSUPPORT: {
      if (inSize < 4 || !in) return 0;
      uint32_t code = 0;
      // The caller's buffer need not be aligned for a uint32_t, hence the copy instead of a cast.
      std::memcpy(&code, in, 4);
      return code == QUERYESCSUPPORT || code == SETPOWERMANAGEMENT || code == GETPOWERMANAGEMENT ? 1 : 0;
    }
    case SETPOWERMANAGEMENT: {
      VIDEO_POWER_MANAGEMENT record;
      if (inSize != sizeof record || !in) return -1;
      std::memcpy(&record, in, sizeof record);
      // The size is checked twice: the byte count passed, and the Length the caller wrote in the
      // record. Both must be 12.
      if (record.Length != sizeof record) return -1;
      power::SetVideoPowerState(record.PowerState);
      return 1;
    }
    case GETPOWERMANAGEMENT: {
      VIDEO_POWER_MANAGEMENT record;
      // A larger buffer is accepted; only the first 12 bytes are written. Length and DPMSVersion
      // come from the record's defaults.
      if (outSize < static_cast<int>(sizeof record) || !out) return -1;
      record.PowerState = power::GetVideoPowerState();
      std::memcpy(out, &record, sizeof record);
      return 1;
    }
    default: return 0;
  }
}

// ---- Optional calls by name ---------------------------------------------------------------------------

namespace {
std::atomic<bool> gradientMissing{false};
std::atomic<bool> alphaMissing{false};
}  // namespace

// Assigning to the typed pointer first makes the compiler check the function against the published
// signature; the caller must cast back to that same type.
void* GetDrawingProc(std::string_view name) {
  if (name == "GradientFill" && !gradientMissing) {
    GradientFillProc p = &GradientFill;
    return reinterpret_cast<void*>(p);
  }
  if (name == "AlphaBlend" && !alphaMissing) {
    AlphaBlendProc p = &AlphaBlend;
    return reinterpret_cast<void*>(p);
  }
  return nullptr;
}

// Affects later lookups only: a pointer already handed out keeps working. Other names are ignored.
void SetDrawingProcMissing(std::string_view name, bool missing) {
  if (name == "GradientFill") gradientMissing = missing;
  if (name == "AlphaBlend") alphaMissing = missing;
}

// ---- Canvas -------------------------------------------------------------------------------------------

namespace detail {

// keep_ shares ownership of the surface, so the surface and its mutex last as long as the canvas
// even if the DC lets go of it. The lock starts deferred because the body decides whether one or
// two are taken.
Canvas::Canvas(DcObj& dc, Surface* alsoLock)
    : dc_(dc),
      keep_(dc.TargetShared()),
      surface_(keep_.get()),
      lock_(surface_->mutex, std::defer_lock),
      clip_(dc.Clip().rects) {
  // When source and destination are the same surface, one lock covers both; taking it twice would
  // block the thread on itself.
  if (alsoLock && alsoLock != surface_) {
    lock2_ = std::unique_lock(alsoLock->mutex, std::defer_lock);
    // Takes both without a fixed order and without deadlock, as when one thread copies from A to B
    // while another copies from B to A.
    std::lock(lock_, lock2_);
  } else {
    lock_.lock();
  }
}

Paint Canvas::Solid(COLORREF c) const {
  Paint p;
  p.kind = PaintKind::Solid;
  p.raw = Raw(c);
  return p;
}

// Converts the whole pattern to the destination's raw pixels up front, so span drawing only copies
// values. The paint is a snapshot: later changes to the DC's colours or brush origin do not reach
// it.
Paint Canvas::FromBrush(const BrushObj* brush) const {
  if (!brush || brush->style == BS_NULL) return Paint{};
  if (brush->style != BS_PATTERN) return Solid(brush->color);
  const Surface& pat = *brush->pattern;
  Paint p;
  p.kind = PaintKind::Pattern;
  p.pw = pat.width();
  p.ph = pat.height();
  // In surface coordinates: brush origin (2, 0) in a window at (100, 50) gives (102, 50), so the
  // pattern moves with its window.
  p.org = POINT{dc_.state.brushOrg.x + dc_.origin.x, dc_.state.brushOrg.y + dc_.origin.y};
  p.pattern.resize(static_cast<size_t>(p.pw) * p.ph);
  // A monochrome pattern draws 0 in the text colour and 1 in the background colour.
  const uint32_t zero = Raw(dc_.state.text), one = Raw(dc_.state.bk);
  for (int y = 0; y < p.ph; ++y)
    for (int x = 0; x < p.pw; ++x) {
      const uint32_t raw = pat.GetRaw(x, y);
      p.pattern[static_cast<size_t>(y) * p.pw + x] =
          pat.bpp() == 1 ? (raw ? one : zero) : Raw(RawToColor(pat.format(), raw, &pat.colors));
    }
  return p;
}

Paint Canvas::FromPen(const PenObj* pen) const {
  if (!pen || pen->style == PS_NULL) return Paint{};
  return Solid(pen->color);
}

// Right and bottom edges are exclusive, as in the other clipping code here.
bool Canvas::Visible(int x, int y) const {
  for (const RECT& r : clip_)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// Writes x0 up to but not including x1 with no clipping of its own, so callers must pass only
// pixels inside the clip and the surface.
void Canvas::RawSpan(int y, int x0, int x1, const Paint& paint) {
  Surface& s = *surface_;
  switch (paint.kind) {
    case PaintKind::None: return;
    case PaintKind::Solid:
      if (s.bpp() == 16) {
        auto* row = reinterpret_cast<uint16_t*>(s.Row(y));
        std::fill(row + x0, row + x1, static_cast<uint16_t>(paint.raw));
        return;
      }
      for (int x = x0; x < x1; ++x) s.SetRaw(x, y, paint.raw);
      return;
    case PaintKind::Invert: {
      // Keeps the complement within the pixel's bits: 1 bit gives mask 1, 16 bits give 0xFFFF.
      // Depth 32 is separate because shifting a 32-bit value by 32 is undefined.
      const uint32_t mask = s.bpp() == 32 ? 0xFFFFFFFF : (1u << s.bpp()) - 1;
      for (int x = x0; x < x1; ++x) s.SetRaw(x, y, ~s.GetRaw(x, y) & mask);
      return;
    }
    case PaintKind::Pattern: {
      // The remainder is negative left of or above the origin, so the size is added and reduced
      // again: y 2, origin 5 and height 8 give -3, then 5.
      const int py = ((y - paint.org.y) % paint.ph + paint.ph) % paint.ph;
      const uint32_t* prow = paint.pattern.data() + static_cast<size_t>(py) * paint.pw;
      int px = ((x0 - paint.org.x) % paint.pw + paint.pw) % paint.pw;
      for (int x = x0; x < x1; ++x) {
        s.SetRaw(x, y, prow[px]);
        if (++px == paint.pw) px = 0;
      }
      return;
    }
  }
}

// Cuts the span to each clip rectangle in turn: 5 to 20 against a rectangle from 10 to 15 draws 10
// to 15. The rectangles must not overlap, or an inverting paint would flip the shared pixels back.
void Canvas::Span(int y, int x0, int x1, const Paint& paint) {
  for (const RECT& r : clip_) {
    if (y < r.top || y >= r.bottom) continue;
    const int a = std::max(x0, static_cast<int>(r.left)), b = std::min(x1, static_cast<int>(r.right));
    if (a < b) RawSpan(y, a, b, paint);
  }
}

void Canvas::FillRect(RECT rect, const Paint& paint) {
  for (const RECT& r : clip_) {
    RECT part;
    if (!IntersectRect(&part, rect, r)) continue;
    for (int y = part.top; y < part.bottom; ++y) RawSpan(y, part.left, part.right, paint);
  }
}

// Tests visibility first because RawSpan does not clip.
void Canvas::Plot(int x, int y, const Paint& paint) {
  if (Visible(x, y)) RawSpan(y, x, x + 1, paint);
}

}  // namespace detail

}  // namespace plat::gdi
