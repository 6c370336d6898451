// Icons, image lists, and the bitmap and icon resources of a module.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/gdi/raster.h"
#include "platform/resources/resources.h"

namespace plat::gdi {

using namespace detail;

namespace {

// Builds icons and image lists from bitmaps, draws them with raster operations, and decodes bitmap
// and icon data from module resources and BMP files. Parsed DIBs, list cells and icon parts are
// all held as Surfaces, and masked drawing combines two of them on a DC: an AND pass with the
// mask, then an XOR pass with the colours. Calls resolve a handle to a shared_ptr first, which
// keeps the object alive until they return. A list's mutex guards its images and overlays, while
// its cell size and flags are fixed at creation. AddCells takes that mutex itself, so its callers
// must not already hold it.
struct ImageListObj : Object {
  ImageListObj() : Object(Kind::ImageList) {}
  // Size of one cell. ImageList_Create accepts only positive values, so the divisions by it below
  // never divide by zero.
  int cx = 0, cy = 0;
  // The ILC_ colour bits choose the format of the cells, and ILC_MASK decides whether an image
  // gets a mask.
  uint32_t flags = 0;
  // CLR_NONE means there is no background, and masked images are then drawn transparent even
  // without ILD_TRANSPARENT.
  COLORREF bk = CLR_NONE;
  // Copying an Image shares its surfaces. List updates put new surfaces in place instead of
  // writing into old ones, so a copy taken under the mutex can still be drawn after the mutex is
  // released.
  struct Image {
    std::shared_ptr<Surface> color;
    std::shared_ptr<Surface> mask;  // 1 = transparent; null without ILC_MASK
  };
  std::vector<Image> images;
  // Image index for each overlay number, -1 for none. Slot 0 stays unused because overlay number 0
  // in a draw style means no overlay.
  int overlays[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::mutex mutex;  // image lists are shared between threads by the list controls
};

// Null both for an unknown handle and for a handle to another kind of object, so callers need only
// one test.
std::shared_ptr<IconObj> GetIcon(HICON icon) { return Get<IconObj>(icon, Kind::Icon); }
std::shared_ptr<ImageListObj> GetList(HIMAGELIST list) { return Get<ImageListObj>(list, Kind::ImageList); }

SourceView ViewOfSurface(std::shared_ptr<Surface> s) {
  SourceView v;
  // The table has to be looked up before the move below leaves `s` empty.
  v.table = s->colors.empty() ? nullptr : &s->colors;
  v.surface = std::move(s);
  return v;
}

// Draws surface `src` (whole) at (x, y, cx, cy) of the DC with `rop`; monochrome sources draw black for 0
// and white for 1 whatever the DC's colours.
bool DrawSurface(DcObj& dc, int x, int y, int cx, int cy, const std::shared_ptr<Surface>& src, uint32_t rop) {
  const SourceView view = ViewOfSurface(src);
  // The DC's own text and background colours stand in for the two monochrome values during the
  // call. They must be put back afterwards, or later text and blits on this DC would come out
  // black on white.
  const COLORREF text = dc.state.text, bk = dc.state.bk;
  dc.state.text = RGB(0, 0, 0);
  dc.state.bk = RGB(255, 255, 255);
  const bool ok = RasterOp(dc, x, y, cx, cy, &view, 0, 0, src->width(), src->height(), nullptr, 0, 0, rop, nullptr);
  dc.state.text = text;
  dc.state.bk = bk;
  return ok;
}

// A copy of the cell at column `index` of `s` (cx x cy).
std::shared_ptr<Surface> Cell(const Surface& s, int index, int cx, int cy, PixelFormat format) {
  // Monochrome rows are aligned to 2 bytes and the others to 4, the same choice
  // CreateCompatibleBitmap makes.
  auto out = std::make_shared<Surface>(cx, cy, format, format.bpp == 1 ? 2 : 4);
  // A monochrome cell keeps the colours its Surface started with; any other cell takes over the
  // source's table.
  out->colors = format.bpp == 1 ? out->colors : s.colors;
  const std::vector<COLORREF>* table = s.colors.empty() ? nullptr : &s.colors;
  // Both loops stop at the source's edge, so the part of a cell that the source does not cover
  // keeps its initial value. With cx 16, index 2 reads source columns 32 to 47.
  for (int y = 0; y < cy && y < s.height(); ++y)
    for (int x = 0; x < cx && index * cx + x < s.width(); ++x) {
      // A raw value means the same thing only within one format. Between different formats the
      // pixel is converted to a COLORREF and back.
      const uint32_t raw = s.GetRaw(index * cx + x, y);
      out->SetRaw(x, y,
                  s.format() == format ? raw : ColorToRaw(format, RawToColor(s.format(), raw, table), &out->colors));
    }
  return out;
}

// The mask drops bit 0, which is ILC_MASK, so masked and unmasked lists of one depth share a
// format. Every depth other than 24 and 32 bits, or none at all, is stored as 565.
PixelFormat ListFormat(uint32_t flags) {
  switch (flags & 0xFE) {
    case ILC_COLOR24: return kFormat24;
    case ILC_COLOR32: return kFormat32;
    default: return kFormat565;
  }
}

// Mask bits set where the colour is `key`; the colour pixels there become black.
std::shared_ptr<Surface> MaskFromKey(Surface& color, COLORREF key) {
  auto mask = std::make_shared<Surface>(color.width(), color.height(), kFormatMono, 2);
  const std::vector<COLORREF>* table = color.colors.empty() ? nullptr : &color.colors;
  // The key is converted once and compared as a raw value, so colours that become the same raw
  // value in this format count as the key too.
  const uint32_t keyRaw = ColorToRaw(color.format(), key, table);
  const uint32_t black = ColorToRaw(color.format(), RGB(0, 0, 0), table);
  for (int y = 0; y < color.height(); ++y)
    for (int x = 0; x < color.width(); ++x)
      if (color.GetRaw(x, y) == keyRaw) {
        mask->SetRaw(x, y, 1);
        // Transparent pixels must be black: the AND pass leaves the destination alone there, and
        // XOR with 0 then keeps it unchanged.
        color.SetRaw(x, y, black);
      }
  return mask;
}

}  // namespace

// ---- Icons --------------------------------------------------------------------------------------------

HICON CreateIconIndirect(const ICONINFO* info) {
  if (!info) return nullptr;
  auto mask = GetBitmap(info->hbmMask);
  if (!mask) return nullptr;
  auto color = info->hbmColor ? GetBitmap(info->hbmColor) : nullptr;
  // Only a null hbmColor makes a monochrome icon; a colour handle that does not resolve fails the
  // call.
  if (info->hbmColor && !color) return nullptr;
  auto icon = std::make_shared<IconObj>();
  {
    // Each bitmap is locked just for its own copy. Holding both locks at once would lock one mutex
    // twice if the same bitmap were passed as mask and colour.
    std::lock_guard lock(mask->surface->mutex);
    icon->mask = CopySurface(*mask->surface);
  }
  if (color) {
    std::lock_guard lock(color->surface->mutex);
    icon->color = CopySurface(*color->surface);
  }
  icon->info = *info;
  // The icon owns copies, and the caller may delete its bitmaps at once, so their handles must not
  // be kept. GetIconInfo puts fresh ones here.
  icon->info.hbmMask = icon->info.hbmColor = nullptr;
  return static_cast<HICON>(Register(std::move(icon)));
}

// Every successful call registers new copies of the bitmaps. They belong to the caller, who must
// free them with DeleteObject, and changes to them do not reach the icon.
bool GetIconInfo(HICON handle, ICONINFO* info) {
  auto icon = GetIcon(handle);
  if (!icon || !info) return false;
  *info = icon->info;
  info->hbmMask = static_cast<HBITMAP>(Register(MakeBitmap(CopySurface(*icon->mask), false)));
  info->hbmColor = icon->color ? static_cast<HBITMAP>(Register(MakeBitmap(CopySurface(*icon->color), false))) : nullptr;
  return true;
}

// Removes only the handle table's reference, so a draw in another thread that already looked the
// icon up can finish with it.
bool DestroyIcon(HICON icon) {
  if (!GetIcon(icon)) return false;
  Unregister(icon);
  return true;
}

bool DrawIconEx(HDC hdc, int x, int y, HICON handle, int cx, int cy, uint32_t, HBRUSH, uint32_t flags) {
  auto dc = GetDc(hdc);
  auto icon = GetIcon(handle);
  if (!dc || !icon) return false;
  const int w = icon->mask->width();
  // A monochrome icon's mask is twice the icon's height: a 32x64 mask gives a natural size of
  // 32x32.
  const int h = icon->color ? icon->mask->height() : icon->mask->height() / 2;
  // Zero selects the natural size for each dimension separately.
  if (cx == 0) cx = w;
  if (cy == 0) cy = h;
  const bool drawMask = flags & DI_MASK, drawImage = flags & DI_IMAGE;
  // The mask draws black for 0 and white for 1, so AND clears the opaque pixels and keeps the
  // transparent ones. It has to come before the colours, which are XORed into the cleared area.
  if (drawMask) DrawSurface(*dc, x, y, cx, cy, icon->mask, SRCAND);
  // Without the mask pass nothing has been cleared for an XOR, so the colours simply overwrite the
  // rectangle.
  if (drawImage && icon->color) DrawSurface(*dc, x, y, cx, cy, icon->color, drawMask ? SRCINVERT : SRCCOPY);
  return true;
}

bool DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// ---- Image lists --------------------------------------------------------------------------------------

HIMAGELIST ImageList_Create(int cx, int cy, uint32_t flags, int, int) {
  // Cell sizes are used as divisors later, so no list may exist with a size below 1. The two
  // unnamed counts are ignored, since the vector grows as needed.
  if (cx <= 0 || cy <= 0) return nullptr;
  auto list = std::make_shared<ImageListObj>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  return static_cast<HIMAGELIST>(Register(std::move(list)));
}

bool ImageList_Destroy(HIMAGELIST list) {
  if (!GetList(list)) return false;
  Unregister(list);
  return true;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  auto list = GetList(handle);
  if (!list) return 0;
  std::lock_guard lock(list->mutex);
  return static_cast<int>(list->images.size());
}

// Takes no lock, because the size does not change once the list is registered.
bool ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
  auto list = GetList(handle);
  if (!list || !cx || !cy) return false;
  *cx = list->cx;
  *cy = list->cy;
  return true;
}

namespace {

// Cuts `color` (and `mask`) into cells; replaces image `replace` or appends. Returns the first index.
int AddCells(ImageListObj& list, const Surface& color, const Surface* mask, int replace) {
  // A replacement uses only the first cell of the bitmap. An append cuts width / cx cells: 70
  // pixels at cx 16 give 4 and drop the last 6 columns, while a bitmap narrower than one cell
  // still gives 1.
  const int count = replace >= 0 ? 1 : std::max(1, color.width() / list.cx);
  std::lock_guard lock(list.mutex);
  // Tested under the lock, since another thread may have removed images after the caller chose the
  // index. An append passes -1 and never fails here.
  if (replace >= static_cast<int>(list.images.size())) return -1;
  const int first = replace >= 0 ? replace : static_cast<int>(list.images.size());
  for (int i = 0; i < count; ++i) {
    ImageListObj::Image image;
    image.color = Cell(color, i, list.cx, list.cy, ListFormat(list.flags));
    // Every image of an ILC_MASK list gets a mask, a new surface if none was supplied, so drawing
    // only has to test whether image.mask is set.
    if (list.flags & ILC_MASK)
      image.mask = mask ? Cell(*mask, i, list.cx, list.cy, kFormatMono)
                        : std::make_shared<Surface>(list.cx, list.cy, kFormatMono, 2);
    if (replace >= 0)
      list.images[replace] = std::move(image);
    else
      list.images.push_back(std::move(image));
  }
  return first;
}

}  // namespace

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
  auto list = GetList(handle);
  auto color = GetBitmap(image);
  if (!list || !color) return -1;
  // A mask handle that does not resolve is treated as no mask, not as an error.
  auto m = mask ? GetBitmap(mask) : nullptr;
  // The bitmap is locked first and AddCells then locks the list. Code that needs both must keep
  // this order to avoid a deadlock.
  std::lock_guard lock(color->surface->mutex);
  return AddCells(*list, *color->surface, m ? m->surface.get() : nullptr, -1);
}

// The key pixels turn black in the caller's own bitmap, not in a copy. For a list without ILC_MASK
// the key is ignored and the bitmap stays as it is.
int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF key) {
  auto list = GetList(handle);
  auto color = GetBitmap(image);
  if (!list || !color) return -1;
  std::lock_guard lock(color->surface->mutex);
  if (!(list->flags & ILC_MASK)) return AddCells(*list, *color->surface, nullptr, -1);
  // Only the three colour bytes of the key count; its top byte is cleared before the comparison.
  const auto mask = MaskFromKey(*color->surface, key & 0xFFFFFF);
  return AddCells(*list, *color->surface, mask.get(), -1);
}

bool ImageList_Replace(HIMAGELIST handle, int index, HBITMAP image, HBITMAP mask) {
  auto list = GetList(handle);
  auto color = GetBitmap(image);
  // A negative index has to be refused here, because AddCells would take it as a request to
  // append.
  if (!list || !color || index < 0) return false;
  auto m = mask ? GetBitmap(mask) : nullptr;
  std::lock_guard lock(color->surface->mutex);
  return AddCells(*list, *color->surface, m ? m->surface.get() : nullptr, index) >= 0;
}

// A negative index appends and any other replaces that image. Returns the index used, or -1 on
// failure, which includes an icon without a colour part.
int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON iconHandle) {
  auto list = GetList(handle);
  auto icon = GetIcon(iconHandle);
  if (!list || !icon || !icon->color) return -1;
  // Icons of another size are stretched to the cell.
  auto color = std::make_shared<Surface>(list->cx, list->cy, ListFormat(list->flags));
  auto mask = std::make_shared<Surface>(list->cx, list->cy, kFormatMono, 2);
  for (int y = 0; y < list->cy; ++y)
    for (int x = 0; x < list->cx; ++x) {
      // Nearest-neighbour scaling: a 32-pixel icon in a 16-pixel cell reads column 10 for x = 5.
      const int sx = x * icon->color->width() / list->cx, sy = y * icon->color->height() / list->cy;
      color->SetRaw(x, y, ColorToRaw(color->format(), ReadColor(*icon->color, sx, sy), nullptr));
      // The column is scaled once more in case the mask's width differs from the colour part's;
      // with equal widths it stays sx.
      mask->SetRaw(x, y, icon->mask->GetRaw(sx * icon->mask->width() / icon->color->width(), sy));
    }
  return AddCells(*list, *color, mask.get(), index);
}

bool ImageList_Remove(HIMAGELIST handle, int index) {
  auto list = GetList(handle);
  if (!list) return false;
  std::lock_guard lock(list->mutex);
  // An index of -1 empties the whole list and succeeds even when it is empty already.
  if (index == -1) {
    list->images.clear();
    return true;
  }
  if (index < 0 || index >= static_cast<int>(list->images.size())) return false;
  // Later images move down by one: after image 2 is removed, the former image 3 is reached as 2.
  list->images.erase(list->images.begin() + index);
  return true;
}

HICON ImageList_GetIcon(HIMAGELIST handle, int index, uint32_t) {
  auto list = GetList(handle);
  if (!list) return nullptr;
  std::lock_guard lock(list->mutex);
  if (index < 0 || index >= static_cast<int>(list->images.size())) return nullptr;
  const ImageListObj::Image& image = list->images[index];
  auto icon = std::make_shared<IconObj>();
  // The icon gets copies, so it outlives changes to the list. The caller frees it with
  // DestroyIcon.
  icon->color = CopySurface(*image.color);
  // An icon must have a mask, because DrawIconEx and GetIconInfo dereference it without a test. An
  // image without one gets a new surface here.
  icon->mask = image.mask ? CopySurface(*image.mask) : std::make_shared<Surface>(list->cx, list->cy, kFormatMono, 2);
  return static_cast<HICON>(Register(std::move(icon)));
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF color) {
  auto list = GetList(handle);
  if (!list) return CLR_NONE;
  std::lock_guard lock(list->mutex);
  // Returns the previous colour. CLR_NONE can therefore mean that no background was set or that
  // the handle was unknown.
  return std::exchange(list->bk, color);
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
  auto list = GetList(handle);
  if (!list) return CLR_NONE;
  std::lock_guard lock(list->mutex);
  return list->bk;
}

bool ImageList_SetOverlayImage(HIMAGELIST handle, int image, int overlay) {
  auto list = GetList(handle);
  // Numbers 1 to 15 fit the overlay bits of a draw style, where 0 means no overlay.
  if (!list || overlay < 1 || overlay > 15) return false;
  std::lock_guard lock(list->mutex);
  // An image of -1 is allowed and clears the overlay.
  if (image < -1 || image >= static_cast<int>(list->images.size())) return false;
  list->overlays[overlay] = image;
  return true;
}

bool ImageList_Copy(HIMAGELIST dest, int destIndex, HIMAGELIST src, int srcIndex, uint32_t flags) {
  auto d = GetList(dest), s = GetList(src);
  if (!d || !s || d != s) return false;  // the device copies only within one list
  // One lock is enough, since source and destination are the same list by now.
  std::lock_guard lock(d->mutex);
  const int n = static_cast<int>(d->images.size());
  if (destIndex < 0 || destIndex >= n || srcIndex < 0 || srcIndex >= n) return false;
  if (flags & ILCF_SWAP) {
    std::swap(d->images[destIndex], d->images[srcIndex]);
  } else {
    // The destination gets surfaces of its own rather than sharing the source's.
    d->images[destIndex].color = CopySurface(*d->images[srcIndex].color);
    if (d->images[srcIndex].mask) d->images[destIndex].mask = CopySurface(*d->images[srcIndex].mask);
  }
  return true;
}

namespace {

// Mixes the image's opaque pixels half and half with the highlight colour.
void BlendSelected(DcObj& dc, int x, int y, const ImageListObj::Image& image) {
  // The canvas keeps the target locked for the whole loop, so the blend reads and writes pixels
  // without another call drawing in between.
  Canvas canvas(dc);
  Surface& s = canvas.surface();
  const COLORREF h = SysColor(COLOR_HIGHLIGHT);
  const std::vector<COLORREF>* table = dc.Table();
  for (int iy = 0; iy < image.color->height(); ++iy)
    for (int ix = 0; ix < image.color->width(); ++ix) {
      // A mask bit of 1 marks a transparent pixel, so the tint follows the image's shape. Without
      // a mask the whole cell is tinted.
      if (image.mask && image.mask->GetRaw(ix, iy)) continue;
      const int sx = dc.ToX(x + ix), sy = dc.ToY(y + iy);
      // SetRaw knows nothing of the DC's clip region, so each pixel has to be tested before it is
      // touched.
      if (!canvas.Visible(sx, sy)) continue;
      const COLORREF c = RawToColor(s.format(), s.GetRaw(sx, sy), table);
      // Each channel is averaged separately: white under the highlight colour (0, 0, 128) becomes
      // (127, 127, 191).
      s.SetRaw(sx, sy,
               ColorToRaw(s.format(),
                          RGB(static_cast<uint8_t>((GetRValue(c) + GetRValue(h)) / 2),
                              static_cast<uint8_t>((GetGValue(c) + GetGValue(h)) / 2),
                              static_cast<uint8_t>((GetBValue(c) + GetBValue(h)) / 2)),
                          table));
    }
}

void DrawImage(DcObj& dc, const ImageListObj& list, const ImageListObj::Image& image, int x, int y, uint32_t style) {
  // Without a background colour there is nothing to fill the transparent part with, so a masked
  // image is then drawn transparent whether or not the style asks for it.
  const bool transparent = image.mask && ((style & ILD_TRANSPARENT) || list.bk == CLR_NONE);
  // ILD_MASK shows the mask itself in black and white, and draws nothing for an image without one.
  if (style & ILD_MASK) {
    if (image.mask) DrawSurface(dc, x, y, list.cx, list.cy, image.mask, SRCCOPY);
    return;
  }
  if (transparent) {
    DrawSurface(dc, x, y, list.cx, list.cy, image.mask, SRCAND);
    DrawSurface(dc, x, y, list.cx, list.cy, image.color, SRCINVERT);
  } else if (image.mask) {
    // Opaque drawing fills the transparent part with the list's background colour.
    {
      // The inner scope ends the canvas, and with it the lock on the target, before DrawSurface
      // draws on the same surface.
      Canvas canvas(dc);
      canvas.FillRect({dc.ToX(x), dc.ToY(y), dc.ToX(x) + list.cx, dc.ToY(y) + list.cy}, canvas.Solid(list.bk));
    }
    DrawSurface(dc, x, y, list.cx, list.cy, image.mask, SRCAND);
    DrawSurface(dc, x, y, list.cx, list.cy, image.color, SRCINVERT);
  } else {
    DrawSurface(dc, x, y, list.cx, list.cy, image.color, SRCCOPY);
  }
}

}  // namespace

bool ImageList_Draw(HIMAGELIST handle, int index, HDC hdc, int x, int y, uint32_t style) {
  auto list = GetList(handle);
  auto dc = GetDc(hdc);
  if (!list || !dc) return false;
  ImageListObj::Image image, overlay;
  {
    // The images are copied out under the lock and drawn after it is released, so the list's mutex
    // is not held while the DC's surface is in use.
    std::lock_guard lock(list->mutex);
    if (index < 0 || index >= static_cast<int>(list->images.size())) return false;
    image = list->images[index];
    // Bits 8 to 11 of the style hold the overlay number: 0x0200 selects overlay 2. The mask limits
    // it to 15, the last slot of the array.
    const int o = static_cast<int>((style & ILD_OVERLAYMASK) >> 8);
    // The list may have shrunk since the overlay was set, so its stored index is checked against
    // the current size.
    if (o > 0 && list->overlays[o] >= 0 && list->overlays[o] < static_cast<int>(list->images.size()))
      overlay = list->images[list->overlays[o]];
  }
  DrawImage(*dc, *list, image, x, y, style);
  // The highlight is blended in before the overlay is drawn, so the overlay keeps its own colours.
  if (style & ILD_SELECTED) BlendSelected(*dc, x, y, image);
  if (overlay.color) DrawImage(*dc, *list, overlay, x, y, ILD_TRANSPARENT);
  return true;
}

// ---- Resources ----------------------------------------------------------------------------------------

namespace {

// A packed DIB: header, colour table (or masks), rows. An icon image declares twice its height (colour
// rows, then mask rows): `heightDivisor` 2 reads its colour part. `end` gets the offset after the rows.
// Null when malformed or cut short.
std::shared_ptr<Surface> ParseDib(std::span<const uint8_t> data, int heightDivisor, size_t* end) {
  BITMAPINFOHEADER h;
  if (data.size() < sizeof h) return nullptr;
  // Copied instead of cast, because resource bytes need not be aligned for the struct.
  std::memcpy(&h, data.data(), sizeof h);
  // The height is bounded before it is negated: -INT_MIN does not exist.
  if (h.biSize < sizeof h || h.biSize > data.size() || h.biWidth <= 0 || h.biWidth > 4096 || h.biHeight == 0 ||
      h.biHeight < -8192 || h.biHeight > 8192 || h.biPlanes != 1)
    return nullptr;
  // An icon that declares 64 rows has 32 rows of colour. Halving a declared height of 1 gives 0,
  // which is refused.
  const int height = std::abs(h.biHeight) / heightDivisor;
  if (height == 0) return nullptr;
  size_t tableBytes = 0;
  if (h.biBitCount <= 8) {
    const uint32_t max = 1u << h.biBitCount;
    // Entries take 4 bytes, and biClrUsed 0 means a full table. At 8 bits, 0 gives 1024 bytes and
    // 16 gives 64. CreateDIBSection counts entries the same way, so it reads no further than the
    // bytes copied here.
    tableBytes = 4 * (h.biClrUsed ? std::min(h.biClrUsed, max) : max);
  } else if (h.biCompression == BI_BITFIELDS) {
    // Three 4-byte channel masks stand where the colour table would be.
    tableBytes = 12;
  }
  // A private copy of the header and table, since the height has to be changed and `data` is
  // read-only.
  std::vector<uint8_t> info(h.biSize + tableBytes);
  if (info.size() > data.size()) return nullptr;
  std::memcpy(info.data(), data.data(), info.size());
  // The sign is kept because it gives the row order: a positive height means the bottom row comes
  // first.
  const int32_t signedHeight = h.biHeight > 0 ? height : -height;
  std::memcpy(info.data() + offsetof(BITMAPINFOHEADER, biHeight), &signedHeight, sizeof signedHeight);
  HBITMAP handle =
      CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, nullptr, nullptr, 0);
  auto bitmap = GetBitmap(handle);
  // CreateDIBSection returns null for formats it does not take, such as 4 bits per pixel, and the
  // lookup of a null handle ends here.
  if (!bitmap) return nullptr;
  // This reference keeps the pixels alive once the temporary handle is deleted.
  std::shared_ptr<Surface> surface = bitmap->surface;
  DeleteObject(handle);
  // The surface pads rows to 4 bytes as a DIB does, so all rows can be copied in one block. Three
  // pixels at 24 bits take 9 bytes, padded to 12.
  const size_t rowBytes = static_cast<size_t>(surface->stride()) * height;
  if (info.size() + rowBytes > data.size()) return nullptr;
  std::memcpy(surface->bits(), data.data() + info.size(), rowBytes);
  *end = info.size() + rowBytes;
  return surface;
}

// An icon image: its colour part and its 1-bit mask (rows padded to 4 bytes, in the colour rows' order).
bool ParseIcon(std::span<const uint8_t> data, std::shared_ptr<Surface>* color, std::shared_ptr<Surface>* mask) {
  size_t end = 0;
  *color = ParseDib(data, 2, &end);
  if (!*color) return false;
  const int w = (*color)->width(), h = (*color)->height();
  // The mask takes over the colour part's row order, so the same y names the same row in both.
  auto m = std::make_shared<Surface>(w, h, kFormatMono, 4, (*color)->bottomUp());
  // The mask bits start where the colour rows end. For a 32x32 icon they take 4 bytes a row, 128
  // in all, and must lie within the data.
  if (end + m->byteSize() > data.size()) return false;
  std::memcpy(m->bits(), data.data() + end, m->byteSize());
  *mask = std::move(m);
  return true;
}

}  // namespace

HBITMAP SHLoadDIBitmap(std::u16string_view path) {
  constexpr size_t kFileHeader = 14;
  constexpr uint64_t kMaxFile = uint64_t{1} << 27;
  files::File file = files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  uint64_t size = 0;
  // The lower limit guarantees that both headers can be read from the buffer, and the upper one
  // keeps the allocation to 128 MB.
  if (!file || !files::GetFileSize(file, &size) || size < kFileHeader + sizeof(BITMAPINFOHEADER) || size > kMaxFile)
    return nullptr;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  size_t got = 0;
  if (!files::ReadFile(file, data.data(), data.size(), &got) || got != data.size()) return nullptr;
  if (data[0] != 'B' || data[1] != 'M') return nullptr;
  uint32_t pixelOffset = 0;
  // The offset of the pixels is at byte 10, which is not a multiple of 4, so it is copied out
  // bytewise.
  std::memcpy(&pixelOffset, data.data() + 10, 4);
  BITMAPINFOHEADER h;
  std::memcpy(&h, data.data() + kFileHeader, sizeof h);
  // Plain uncompressed files only; the player's own reader takes the rest.
  const bool plain =
      h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32));
  // Depths from 16 up pass here, and CreateDIBSection later narrows them to 16, 24 and 32.
  if (h.biSize != sizeof h || !plain || (h.biBitCount != 1 && h.biBitCount != 8 && h.biBitCount < 16)) return nullptr;
  size_t tableBytes = h.biCompression == BI_BITFIELDS ? 12 : 0;
  if (h.biBitCount <= 8)
    tableBytes = 4 * (h.biClrUsed ? std::min(h.biClrUsed, 1u << h.biBitCount) : 1u << h.biBitCount);
  // An 8-bit file with a full table has 14 + 40 + 1024 = 1078 bytes before its pixels can start.
  const size_t infoEnd = kFileHeader + h.biSize + tableBytes;
  // The pixels may not overlap the headers or start past the end; the iterator ranges below depend
  // on both.
  if (infoEnd > data.size() || pixelOffset < infoEnd || pixelOffset > data.size()) return nullptr;
  // The rows may stand apart from the colour table: join them into one packed DIB.
  std::vector<uint8_t> packed(data.begin() + kFileHeader, data.begin() + static_cast<std::ptrdiff_t>(infoEnd));
  packed.insert(packed.end(), data.begin() + pixelOffset, data.end());
  size_t end = 0;
  auto surface = ParseDib(packed, 1, &end);
  if (!surface) return nullptr;
  auto bitmap = MakeBitmap(std::move(surface), true);
  // MakeBitmap derives this from the depth and would leave a 32-bit file with channel masks as
  // BI_RGB, so the file's own value is put back.
  bitmap->compression = h.biCompression;
  return static_cast<HBITMAP>(Register(std::move(bitmap)));
}

// A bitmap resource has no file header, so its bytes go to ParseDib as they are.
HBITMAP LoadBitmap(std::string_view module, uint32_t id) {
  const auto data = resources::FindResource(module, resources::kTypeBitmap, id);
  if (!data) return nullptr;
  size_t end = 0;
  auto surface = ParseDib(*data, 1, &end);
  return surface ? static_cast<HBITMAP>(Register(MakeBitmap(std::move(surface), true))) : nullptr;
}

HIMAGELIST LoadImageStrip(std::string_view module, uint32_t id, int count, int cx, int cy, COLORREF key) {
  if (count <= 0 || cx <= 0 || cy <= 0) return nullptr;
  HBITMAP strip = LoadBitmap(module, id);
  if (strip == nullptr) return nullptr;
  BITMAP info;
  GetObject(strip, sizeof info, &info);
  // A strip of another size is loaded again, scaled to fit: 4 images of 16x16 need 64x16. AddCells
  // then cuts exactly `count` cells.
  if (info.bmWidth != count * cx || info.bmHeight != cy) {
    DeleteObject(strip);
    strip = static_cast<HBITMAP>(LoadImage(module, id, IMAGE_BITMAP, count * cx, cy, 0));
    if (strip == nullptr) return nullptr;
  }
  HIMAGELIST list = ImageList_Create(cx, cy, ILC_COLOR16 | ILC_MASK, count, 0);
  if (list != nullptr && ImageList_AddMasked(list, strip, key) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  // The list holds its own cells, so the strip is no longer needed whether or not the list was
  // made.
  DeleteObject(strip);
  return list;
}

HICON LoadIcon(std::string_view module, uint32_t id) {
  return static_cast<HICON>(LoadImage(module, id, IMAGE_ICON, 0, 0, 0));
}

// Returns an HBITMAP or an HICON depending on `type`, which the caller frees with DeleteObject or
// DestroyIcon. A cx or cy of 0 keeps that dimension of the resource.
void* LoadImage(std::string_view module, uint32_t id, uint32_t type, int cx, int cy, uint32_t) {
  if (type == IMAGE_BITMAP) {
    HBITMAP bitmap = LoadBitmap(module, id);
    if (!bitmap || (cx == 0 && cy == 0)) return bitmap;
    auto b = GetBitmap(bitmap);
    auto scaled =
        std::make_shared<Surface>(cx ? cx : b->surface->width(), cy ? cy : b->surface->height(), b->surface->format());
    scaled->colors = b->surface->colors;
    // Raw values can be copied directly because format and colour table are the same. Scaling a
    // width of 10 to 20 reads column 3 for x = 7.
    for (int y = 0; y < scaled->height(); ++y)
      for (int x = 0; x < scaled->width(); ++x)
        scaled->SetRaw(
            x, y,
            b->surface->GetRaw(x * b->surface->width() / scaled->width(), y * b->surface->height() / scaled->height()));
    DeleteObject(bitmap);
    return Register(MakeBitmap(std::move(scaled), true));
  }
  if (type != IMAGE_ICON) return nullptr;
  const auto data = resources::FindResource(module, resources::kTypeIcon, id);
  std::shared_ptr<Surface> color, mask;
  if (!data || !ParseIcon(*data, &color, &mask)) return nullptr;
  const int w = color->width(), h = color->height();
  const int outW = cx ? cx : w, outH = cy ? cy : h;
  auto icon = std::make_shared<IconObj>();
  // Icons are stored as 24-bit colour with a monochrome mask whatever the resource's depth, so the
  // icon needs no colour table.
  icon->color = std::make_shared<Surface>(outW, outH, kFormat24);
  icon->mask = std::make_shared<Surface>(outW, outH, kFormatMono, 2);
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) {
      // ParseIcon gives both parts the same size, so one source position serves mask and colour.
      const int sx = x * w / outW, sy = y * h / outH;
      icon->mask->SetRaw(x, y, mask->GetRaw(sx, sy));
      icon->color->SetRaw(x, y, ColorToRaw(kFormat24, ReadColor(*color, sx, sy), nullptr));
    }
  return Register(std::move(icon));
}

}  // namespace plat::gdi
