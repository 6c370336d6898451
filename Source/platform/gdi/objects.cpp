// Handles and the drawing objects: bitmaps, palettes, pens, brushes, stock objects, system colours.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/gdi/internal.h"

namespace plat::gdi {
namespace detail {
namespace {

// Keeps the process-wide table of handles and creates, describes and deletes the drawing objects
// in it. A handle is the address of its object, and the table's shared_ptr keeps that object
// alive; Lookup hands out further references, so an object outlives its handle while a call or a
// DC still holds it. Creation functions check their input, build the object and register it last,
// so a refused call leaves nothing behind. Stock objects go through the same table but carry a
// mark that makes DeleteObject leave them in place.
struct Handles {
  std::mutex mutex;
  std::unordered_map<const void*, std::shared_ptr<Object>> objects;
};
// Never destroyed: handles may be released from static destructors.
Handles& GetHandles() {
  // A local static is initialised exactly once even when several threads get here first together,
  // so the table needs no set-up call.
  static Handles* handles = new Handles;
  return *handles;
}

}  // namespace

void* Register(std::shared_ptr<Object> object) {
  // The address of the Object base, the same value HandleOf gives. It has to be read before
  // `object` is moved from.
  void* handle = object.get();
  Handles& h = GetHandles();
  std::lock_guard lock(h.mutex);
  h.objects.emplace(handle, std::move(object));
  return handle;
}

// The handle serves only as a key and is not dereferenced, so an unknown value simply gives null.
// The returned reference keeps the object alive even if another thread unregisters it right after.
std::shared_ptr<Object> Lookup(const void* handle) {
  if (!handle) return nullptr;
  Handles& h = GetHandles();
  std::lock_guard lock(h.mutex);
  const auto it = h.objects.find(handle);
  return it == h.objects.end() ? nullptr : it->second;
}

void Unregister(const void* handle) {
  // Locals are destroyed in reverse order, so this has to stay declared above the lock guard.
  std::shared_ptr<Object> last;  // destroyed outside the lock
  Handles& h = GetHandles();
  std::lock_guard lock(h.mutex);
  const auto it = h.objects.find(handle);
  if (it == h.objects.end()) return;
  last = std::move(it->second);
  h.objects.erase(it);
}

// Wraps a surface, which must not be null, without registering the result; callers can still
// adjust the object before it gets a handle.
std::shared_ptr<BitmapObj> MakeBitmap(std::shared_ptr<Surface> surface, bool dibSection) {
  auto b = std::make_shared<BitmapObj>();
  b->surface = std::move(surface);
  b->dibSection = dibSection;
  // A 16-bit layout other than 555 can only be described by its channel masks, so 565 is reported
  // as BI_BITFIELDS and 555 stays BI_RGB.
  if (b->surface->bpp() == 16 && b->surface->format() != kFormat555) b->compression = BI_BITFIELDS;
  return b;
}

// Takes no lock on the source; a caller whose source may be written meanwhile locks it first, as
// CreateIconIndirect does.
std::shared_ptr<Surface> CopySurface(const Surface& s) {
  // The copy is top-down with rows aligned to 4 bytes whatever the source's layout, so its bytes
  // cannot be assumed to match the source's as one block.
  auto copy = std::make_shared<Surface>(s.width(), s.height(), s.format(), 4, false);
  // Copying row by row allows for different row orders and strides. A monochrome row of 10 pixels
  // takes 2 bytes at 2-byte alignment but 4 here, and the smaller stride bounds the copy.
  for (int y = 0; y < s.height(); ++y) std::memcpy(copy->Row(y), s.Row(y), std::min(copy->stride(), s.stride()));
  copy->colors = s.colors;
  copy->paletteIndexes = s.paletteIndexes;
  copy->usesPaletteIndexes = s.usesPaletteIndexes;
  return copy;
}

const std::vector<COLORREF>& DefaultPaletteColors() {
  // The twenty static colours of the device's default palette.
  static const std::vector<COLORREF> colors = {
      RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
      RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
      RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
      RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
  return colors;
}

const std::vector<COLORREF>* TableFor(const Surface& s, const PaletteObj* palette, std::vector<COLORREF>& resolved) {
  // Null tells the caller that the surface has no table. Otherwise the result points into `s` or
  // into `resolved` and is valid only as long as they are unchanged.
  if (!s.usesPaletteIndexes) return s.colors.empty() ? nullptr : &s.colors;
  // Palette-index sections resolve through the DC's palette at drawing time.
  const std::vector<COLORREF>& pal = palette ? palette->colors : DefaultPaletteColors();
  resolved.resize(s.paletteIndexes.size());
  // A pixel value selects an entry of paletteIndexes, and that entry selects the colour. Entries
  // past the palette's end become black: with the 20 default colours, entry 25 does.
  for (size_t i = 0; i < s.paletteIndexes.size(); ++i)
    resolved[i] = s.paletteIndexes[i] < pal.size() ? pal[s.paletteIndexes[i]] : RGB(0, 0, 0);
  return &resolved;
}

// For a palette-index target each call rebuilds resolved_, so the table has to be fetched again
// after another palette or bitmap is selected.
const std::vector<COLORREF>* DcObj::Table() const { return TableFor(*Target(), state.palette.get(), resolved_); }

// The device's default scheme.
COLORREF SysColor(int index) {
  // The position is the system colour index, so the order is fixed: entry 13 is COLOR_HIGHLIGHT.
  // Stock makes one brush for each of the 29 entries.
  static constexpr std::array<COLORREF, 29> kColors = {
      RGB(192, 192, 192),  // scroll bar
      RGB(0, 128, 128),    // background
      RGB(0, 0, 128),      // active caption
      RGB(128, 128, 128),  // inactive caption
      RGB(255, 255, 255),  // menu
      RGB(255, 255, 255),  // window
      RGB(0, 0, 0),        // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(255, 255, 255),  // caption text
      RGB(192, 192, 192),  // active border
      RGB(192, 192, 192),  // inactive border
      RGB(128, 128, 128),  // app workspace
      RGB(0, 0, 128),      // highlight
      RGB(255, 255, 255),  // highlight text
      RGB(192, 192, 192),  // button face
      RGB(128, 128, 128),  // button shadow
      RGB(128, 128, 128),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(192, 192, 192),  // inactive caption text
      RGB(255, 255, 255),  // button highlight
      RGB(0, 0, 0),        // 3D dark shadow
      RGB(223, 223, 223),  // 3D light
      RGB(0, 0, 0),        // info text
      RGB(255, 255, 225),  // info background
      RGB(192, 192, 192),  // static
      RGB(0, 0, 0),        // static text
      RGB(16, 132, 208),   // gradient active caption
      RGB(181, 181, 181),  // gradient inactive caption
  };
  // The index is accepted with or without the flag; anything outside the table gives 0, which is
  // black.
  index &= ~SYS_COLOR_INDEX_FLAG;
  return index >= 0 && index < static_cast<int>(kColors.size()) ? kColors[index] : 0;
}

}  // namespace detail

using namespace detail;

namespace {

std::shared_ptr<BrushObj> NewBrush(uint32_t style, COLORREF color) {
  auto b = std::make_shared<BrushObj>();
  b->style = style;
  // Only the red, green and blue bytes are kept, so GetObject reports a plain RGB value.
  b->color = color & 0xFFFFFF;
  return b;
}

std::shared_ptr<PenObj> NewPen(int style, int width, COLORREF color) {
  auto p = std::make_shared<PenObj>();
  p->style = style;
  // A width of 0 or less becomes 1, so a pen is at least one pixel wide.
  p->width = std::max(1, width);
  p->color = color & 0xFFFFFF;
  return p;
}

// Built once, on the first call of GetStock, and never freed, so the handles in it stay valid
// until the process ends.
struct Stock {
  // Indexed by stock object number. Numbers not filled in below stay null, and GetStockObject
  // returns that null for them.
  std::array<void*, 18> objects{};
  std::array<void*, 29> sysBrushes{};
  Stock() {
    auto add = [](std::shared_ptr<Object> o) {
      // Marked before it is registered, so the object is never reachable through a handle without
      // the mark.
      o->stock = true;
      return Register(std::move(o));
    };
    objects[WHITE_BRUSH] = add(NewBrush(BS_SOLID, RGB(255, 255, 255)));
    objects[LTGRAY_BRUSH] = add(NewBrush(BS_SOLID, RGB(192, 192, 192)));
    objects[GRAY_BRUSH] = add(NewBrush(BS_SOLID, RGB(128, 128, 128)));
    objects[DKGRAY_BRUSH] = add(NewBrush(BS_SOLID, RGB(64, 64, 64)));
    objects[BLACK_BRUSH] = add(NewBrush(BS_SOLID, RGB(0, 0, 0)));
    objects[NULL_BRUSH] = add(NewBrush(BS_NULL, 0));
    objects[WHITE_PEN] = add(NewPen(PS_SOLID, 1, RGB(255, 255, 255)));
    objects[BLACK_PEN] = add(NewPen(PS_SOLID, 1, RGB(0, 0, 0)));
    objects[NULL_PEN] = add(NewPen(PS_NULL, 1, 0));
    auto system = std::make_shared<FontObj>();
    system->logfont.lfHeight = 16;  // positive: cell height
    system->logfont.lfWeight = 700;
    // The size of the literal includes its terminating zero, so the name is ended properly.
    std::memcpy(system->logfont.lfFaceName, u"System", sizeof(u"System"));
    objects[SYSTEM_FONT] = add(system);
    auto gui = std::make_shared<FontObj>();
    // A negative height gives the character height, not the cell height used above.
    gui->logfont.lfHeight = -12;
    gui->logfont.lfWeight = 400;
    std::memcpy(gui->logfont.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    objects[DEFAULT_GUI_FONT] = add(gui);
    auto palette = std::make_shared<PaletteObj>();
    palette->colors = DefaultPaletteColors();
    objects[DEFAULT_PALETTE] = add(palette);
    // Brush i has system colour i, which is what lets GetSysColorBrush use the colour index
    // directly.
    for (size_t i = 0; i < sysBrushes.size(); ++i)
      sysBrushes[i] = add(NewBrush(BS_SOLID, SysColor(static_cast<int>(i))));
  }
};
const Stock& GetStock() {
  static const Stock* stock = new Stock;
  return *stock;
}

}  // namespace

HGDIOBJ GetStockObject(int index) {
  const Stock& s = GetStock();
  return index >= 0 && index < static_cast<int>(s.objects.size()) ? s.objects[index] : nullptr;
}

COLORREF GetSysColor(int index) { return SysColor(index); }

// Returns a shared stock brush, so callers may pass it to DeleteObject without removing it for
// others.
HBRUSH GetSysColorBrush(int index) {
  index &= ~SYS_COLOR_INDEX_FLAG;
  const Stock& s = GetStock();
  return index >= 0 && index < static_cast<int>(s.sysBrushes.size()) ? static_cast<HBRUSH>(s.sysBrushes[index])
                                                                     : nullptr;
}

namespace detail {
std::shared_ptr<BrushObj> ResolveBrush(HBRUSH brush) {
  // A brush argument may be a colour index + 1 instead of a handle: 6 means index 5, the window
  // colour. The flag is stripped only for this test, and a real handle is looked up unchanged
  // below.
  const uintptr_t value = reinterpret_cast<uintptr_t>(brush) & ~static_cast<uintptr_t>(SYS_COLOR_INDEX_FLAG);
  if (value > 0 && value <= GetStock().sysBrushes.size())
    return Get<BrushObj>(GetSysColorBrush(value - 1), Kind::Brush);
  // A value of 0 also ends here and gives null, meaning no brush.
  return Get<BrushObj>(brush, Kind::Brush);
}
}  // namespace detail

// A stock object reports success but stays registered, and DCs are refused. An object still
// selected into a DC loses its handle at once but lives on until the DC's state lets go of it.
bool DeleteObject(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o || o->kind == Kind::Dc) return false;
  if (!o->stock) Unregister(object);
  return true;
}

uint32_t GetObjectType(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Font: return OBJ_FONT;
    case Kind::Palette: return OBJ_PAL;
    case Kind::Region: return OBJ_REGION;
    case Kind::Dc: return std::static_pointer_cast<DcObj>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    // Icons and image lists have no type code here, so they give 0 just like an unknown handle.
    default: return 0;
  }
}

namespace {

// A null `out` asks for the size needed. A buffer that is too small gets nothing and the result is
// 0, so a structure is never written in part.
template <class T>
int CopyOut(const T& value, int size, void* out) {
  if (!out) return sizeof(T);
  if (size < static_cast<int>(sizeof(T))) return 0;
  std::memcpy(out, &value, sizeof(T));
  return sizeof(T);
}

DIBSECTION Describe(const BitmapObj& b) {
  const Surface& s = *b.surface;
  DIBSECTION d;
  d.dsBm.bmWidth = s.width();
  d.dsBm.bmHeight = s.height();
  d.dsBm.bmWidthBytes = s.stride();
  d.dsBm.bmPlanes = 1;
  d.dsBm.bmBitsPixel = static_cast<uint16_t>(s.bpp());
  // The pointer leads into the live surface and is given out only for DIB sections; other bitmaps
  // report null.
  d.dsBm.bmBits = b.dibSection ? const_cast<uint8_t*>(s.bits()) : nullptr;
  d.dsBmih.biWidth = s.width();
  // A positive height stands for bottom-up rows and a negative one for top-down, as in the header
  // passed to CreateDIBSection.
  d.dsBmih.biHeight = s.bottomUp() ? s.height() : -s.height();
  d.dsBmih.biBitCount = static_cast<uint16_t>(s.bpp());
  d.dsBmih.biCompression = b.compression;
  d.dsBmih.biSizeImage = static_cast<uint32_t>(s.byteSize());
  // Palette-index sections keep their table in paletteIndexes and leave `colors` alone, so the
  // count comes from whichever is in use.
  d.dsBmih.biClrUsed = static_cast<uint32_t>(s.usesPaletteIndexes ? s.paletteIndexes.size() : s.colors.size());
  if (b.compression == BI_BITFIELDS) {
    d.dsBitfields[0] = s.format().rmask;
    d.dsBitfields[1] = s.format().gmask;
    d.dsBitfields[2] = s.format().bmask;
  }
  return d;
}

}  // namespace

int GetObject(HGDIOBJ object, int size, void* out) {
  auto o = Lookup(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: {
      const DIBSECTION d = Describe(*std::static_pointer_cast<BitmapObj>(o));
      // A buffer large enough for a DIBSECTION gets all of it, and a smaller one just the BITMAP.
      // A null `out` reports the BITMAP's size.
      if (out && size >= static_cast<int>(sizeof(DIBSECTION))) return CopyOut(d, size, out);
      return CopyOut(d.dsBm, size, out);
    }
    case Kind::Pen: {
      const auto& p = static_cast<const PenObj&>(*o);
      LOGPEN lp;
      lp.lopnStyle = static_cast<uint32_t>(p.style);
      lp.lopnWidth.x = p.width;
      lp.lopnColor = p.color;
      return CopyOut(lp, size, out);
    }
    case Kind::Brush: {
      const auto& b = static_cast<const BrushObj&>(*o);
      LOGBRUSH lb;
      lb.lbStyle = b.style;
      lb.lbColor = b.color;
      return CopyOut(lb, size, out);
    }
    case Kind::Font: return CopyOut(static_cast<const FontObj&>(*o).logfont, size, out);
    case Kind::Palette:
      // A palette is described by its entry count alone, as a 16-bit number.
      return CopyOut(static_cast<uint16_t>(static_cast<const PaletteObj&>(*o).colors.size()), size, out);
    default: return 0;
  }
}

// ---- Bitmaps ------------------------------------------------------------------------------------------

HBITMAP CreateBitmap(int width, int height, uint32_t planes, uint32_t bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1) return nullptr;
  PixelFormat format;
  if (bitsPerPixel == 1) {
    format = kFormatMono;
  } else if (bitsPerPixel == 16) {
    format = kFormat565;
  } else if (bitsPerPixel == 24) {
    format = kFormat24;
  } else if (bitsPerPixel == 32) {
    format = kFormat32;
  } else {
    return nullptr;
  }
  // Rows are aligned to 2 bytes, and `bits` must be laid out that way too: 3 pixels at 24 bits
  // take 10 bytes a row.
  auto surface = std::make_shared<Surface>(width, height, format, 2);
  // Copies the whole surface in one go, so the caller has to supply all rows at their padded
  // length.
  if (bits) std::memcpy(surface->bits(), bits, surface->byteSize());
  return static_cast<HBITMAP>(Register(MakeBitmap(std::move(surface), false)));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  auto dc = GetDc(hdc);
  if (!dc || width <= 0 || height <= 0) return nullptr;
  // For a memory DC this is the bitmap selected at the moment, so a monochrome bitmap there gives
  // a monochrome result.
  const Surface* like = dc->Target();
  auto surface = std::make_shared<Surface>(width, height, like->format(), like->bpp() == 1 ? 2 : 4);
  // Pixels at 8 bits are indexes, so the new bitmap needs the same table for them to mean the same
  // colours.
  if (like->bpp() == 8) surface->colors = like->colors;
  return static_cast<HBITMAP>(Register(MakeBitmap(std::move(surface), false)));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, uint32_t usage, void** bits, void*, uint32_t) {
  // Cleared before any check, so the caller finds null here after a failure.
  if (bits) *bits = nullptr;
  if (!info) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 || h.biSize < sizeof(BITMAPINFOHEADER)) return nullptr;
  // The product is taken in 64 bits so that it cannot overflow. The limit also refuses the most
  // negative height, whose absolute value the plain int std::abs below could not hold.
  if (static_cast<int64_t>(h.biWidth) * std::abs(static_cast<int64_t>(h.biHeight)) > (int64_t{1} << 28)) return nullptr;
  // The channel masks or colour table start biSize bytes in, which may be further than the end of
  // a plain BITMAPINFOHEADER.
  const auto* extra = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  PixelFormat format;
  switch (h.biBitCount) {
    case 1: format = kFormatMono; break;
    case 8: format = kFormat8; break;
    case 16:
    case 32:
      // Without explicit masks a 16-bit DIB is 555, not the 565 that CreateBitmap uses.
      format = h.biBitCount == 16 ? kFormat555 : kFormat32;
      if (h.biCompression == BI_BITFIELDS) {
        uint32_t masks[3];
        std::memcpy(masks, extra, sizeof masks);
        // A zero mask would leave a channel without any bits, so the header is refused.
        if (!masks[0] || !masks[1] || !masks[2]) return nullptr;
        format.rmask = masks[0], format.gmask = masks[1], format.bmask = masks[2];
      } else if (h.biCompression != BI_RGB) {
        return nullptr;
      }
      break;
    case 24: format = kFormat24; break;
    default: return nullptr;
  }
  if (h.biBitCount > 8 && h.biCompression == BI_RGB && h.biBitCount != 16 && h.biBitCount != 24 && h.biBitCount != 32)
    return nullptr;
  auto surface = std::make_shared<Surface>(h.biWidth, std::abs(h.biHeight), format, 4, h.biHeight > 0);
  if (h.biBitCount <= 8) {
    const uint32_t max = 1u << h.biBitCount;
    const uint32_t count = h.biClrUsed ? std::min(h.biClrUsed, max) : max;
    if (usage == DIB_PAL_COLORS) {
      // The table holds 16-bit palette indexes instead of colours. They are stored as they are,
      // and TableFor turns them into colours with the palette selected at drawing time.
      surface->usesPaletteIndexes = true;
      surface->paletteIndexes.resize(count);
      std::memcpy(surface->paletteIndexes.data(), extra, count * sizeof(uint16_t));
    } else {
      surface->colors.resize(count);
      for (uint32_t i = 0; i < count; ++i) {
        RGBQUAD q;
        std::memcpy(&q, extra + 4 * i, 4);
        // An RGBQUAD stores blue first while a COLORREF has red in its lowest byte, so the value
        // is rebuilt channel by channel.
        surface->colors[i] = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
      }
    }
  }
  (void)hdc;  // the format comes from the header alone
  auto b = MakeBitmap(std::move(surface), true);
  // The header's value replaces the one MakeBitmap derived, so 32-bit pixels with explicit masks
  // are reported as BI_BITFIELDS.
  b->compression = h.biCompression;
  // The pointer stays usable only as long as the surface lives, so the caller must stop using it
  // once the bitmap is deleted.
  if (bits) *bits = b->surface->bits();
  return static_cast<HBITMAP>(Register(std::move(b)));
}

// ---- Palettes -----------------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palNumEntries == 0) return nullptr;
  auto p = std::make_shared<PaletteObj>();
  // The entries extend past the declared end of the structure, so they are reached by byte offset
  // and copied out one at a time.
  const auto* entries = reinterpret_cast<const uint8_t*>(palette) + offsetof(LOGPALETTE, palPalEntry);
  for (uint16_t i = 0; i < palette->palNumEntries; ++i) {
    PALETTEENTRY e;
    std::memcpy(&e, entries + i * sizeof(PALETTEENTRY), sizeof e);
    p->colors.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
  }
  return static_cast<HPALETTE>(Register(std::move(p)));
}

uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY* entries) {
  auto p = Get<PaletteObj>(palette, Kind::Palette);
  if (!p) return 0;
  // A null buffer asks for the total number of entries, whatever `start` and `count` say.
  if (!entries) return static_cast<uint32_t>(p->colors.size());
  uint32_t n = 0;
  // Stops at the palette's end: with 20 colours, a start of 18 and a count of 5 copy 2 entries and
  // return 2.
  for (; n < count && start + n < p->colors.size(); ++n) {
    const COLORREF c = p->colors[start + n];
    entries[n] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
  }
  return n;
}

// ---- Pens and brushes ---------------------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_NULL) return nullptr;
  return static_cast<HPEN>(Register(NewPen(style, width, color)));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  // A LOGPEN gives its width as a point, of which only x counts.
  return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) { return static_cast<HBRUSH>(Register(NewBrush(BS_SOLID, color))); }

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto b = GetBitmap(bitmap);
  if (!b) return nullptr;
  auto brush = NewBrush(BS_PATTERN, 0);
  // The brush works from its own copy, so the caller may change or delete the bitmap afterwards.
  brush->pattern = CopySurface(*b->surface);
  return static_cast<HBRUSH>(Register(std::move(brush)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    // Shares the stock brush instead of making a new one. Callers may still pass it to
    // DeleteObject, which leaves stock objects alone.
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    // For this style lbHatch carries the handle of the pattern bitmap.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    default: return nullptr;
  }
}

}  // namespace plat::gdi
