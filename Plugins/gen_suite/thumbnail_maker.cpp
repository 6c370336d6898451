/*
 * Converts, mirrors, crops, shades and persists bitmaps behind a reference-counted interface that
 * the factory at the end hands out. Pixel-level work needs a top-down DIB section in 16-bit 565 or
 * 24-bit form, so the helpers first describe a bitmap, check its format and probe its row order,
 * and ToDib makes a fresh copy when one of these tests fails. Storing sends such a DIB through the
 * record encoder and writes two blobs to a media library item; loading validates the record before
 * a section is created and filled. The library reference is the object's one shared resource, and
 * only storing and loading use it.
 */
#include "gen_suite/thumbnail_maker.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gen_suite/gradient_fill.h"
#include "platform/gdi/gdi.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/media_library.h"

namespace gen_suite {

namespace gdi = plat::gdi;
using gdi::HBITMAP;
using gdi::HDC;
using gdi::HICON;
using orv::E_FAIL;
using orv::E_POINTER;
using orv::HRESULT;
using orv::S_OK;

namespace {

// Red in the top 5 bits, green in the middle 6, blue in the low 5. The order must match the order
// of DibInfo's masks, since the array is copied and compared as raw bytes.
constexpr std::uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};

// A BITMAPINFOHEADER followed by the three bit-field masks, as CreateDIBSection reads them.
struct DibInfo {
  // Must stay the first member with the masks directly behind it, because get() reinterprets the
  // whole struct as a BITMAPINFO and GDI looks for the masks right after the 40-byte header.
  gdi::BITMAPINFOHEADER header;
  std::uint32_t masks[3] = {0, 0, 0};
  const gdi::BITMAPINFO* get() const { return reinterpret_cast<const gdi::BITMAPINFO*>(this); }
};

// Holds the screen DC for one scope, so each early return in the methods below still releases it.
class ScreenDc {
 public:
  ScreenDc() : dc_(gdi::GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_) gdi::ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// A memory DC with one bitmap selected, put back at the end.
class SelectedBitmap {
 public:
  explicit SelectedBitmap(HBITMAP bitmap) : dc_(gdi::CreateCompatibleDC(nullptr)) {
    // A bitmap can be selected into only one memory DC at a time. If the caller still has it
    // selected elsewhere, this yields null and the object tests false.
    if (dc_) old_ = gdi::SelectObject(dc_, bitmap);
  }
  ~SelectedBitmap() {
    if (!dc_) return;
    // The old bitmap goes back before the DC is deleted, so the caller's bitmap is free to be
    // selected again, turned into an icon or deleted.
    if (old_) gdi::SelectObject(dc_, old_);
    gdi::DeleteDC(dc_);
  }
  SelectedBitmap(const SelectedBitmap&) = delete;
  SelectedBitmap& operator=(const SelectedBitmap&) = delete;
  explicit operator bool() const { return dc_ && old_; }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  gdi::HGDIOBJ old_ = nullptr;
};

// GetObject fills a whole DIBSECTION only for a DIB section; a device-dependent bitmap gives the
// shorter BITMAP size and so fails here. The bits pointer must also be set, since callers read or
// write memory through it.
bool DescribeDib(HBITMAP bitmap, gdi::DIBSECTION* out) {
  return gdi::GetObject(bitmap, sizeof *out, out) == static_cast<int>(sizeof *out) && out->dsBm.bmBits;
}

// Accepts the same two layouts that CreateTopDownDib produces and ParseThumbnailRecord admits; a
// format added here has to be added there too. A 16-bit DIB in 555 layout is refused because its
// masks differ.
bool IsWritableFormat(const gdi::DIBSECTION& d) {
  const gdi::BITMAPINFOHEADER& h = d.dsBmih;
  if (h.biBitCount == 24) return h.biCompression == gdi::BI_RGB;
  return h.biBitCount == 16 && h.biCompression == gdi::BI_BITFIELDS &&
         std::memcmp(d.dsBitfields, kMask565, sizeof kMask565) == 0;
}

// Copies from (x, y) in the source to the target's top left corner. Both bitmaps must be
// unselected and distinct, as each gets its own DC.
bool Copy(HBITMAP to, HBITMAP from, int width, int height, int x, int y) {
  SelectedBitmap target(to), source(from);
  return target && source && gdi::BitBlt(target.dc(), 0, 0, width, height, source.dc(), x, y, gdi::SRCCOPY);
}

// The byte helpers fix the stored record as little-endian whatever the machine's byte order or
// alignment: Put32 of 0x11223344 writes 44 33 22 11.
void Put16(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}
std::uint32_t Get16(const std::uint8_t* at) { return at[0] | static_cast<std::uint32_t>(at[1]) << 8; }
std::uint32_t Get32(const std::uint8_t* at) { return Get16(at) | Get16(at + 2) << 16; }

// Offsets in the stored record: BITMAP (24 bytes), BITMAPINFOHEADER (40), masks (12), handle, offset.
constexpr std::size_t kHeaderAt = 24, kMasksAt = 64, kSectionAt = 76, kOffsetAt = 80;

class ThumbnailMakerImpl final : public orv::ThumbnailMaker {
 public:
  // Takes over the caller's reference to the library without adding one; the destructor releases
  // it. Null is allowed and leaves the pure bitmap methods working.
  explicit ThumbnailMakerImpl(orv::MediaLibrary* library) : library_(library) {}
  ThumbnailMakerImpl(const ThumbnailMakerImpl&) = delete;
  ThumbnailMakerImpl& operator=(const ThumbnailMakerImpl&) = delete;

  HRESULT QueryInterface(const orv::IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != orv::kIID_IUnknown && iid != orv::kIID_ThumbnailMaker) return orv::E_NOINTERFACE;
    AddRef();
    *out = static_cast<orv::ThumbnailMaker*>(this);
    return S_OK;
  }
  std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  std::uint32_t Release() override {
    // The count is kept in a local because no member may be read once the object has deleted
    // itself.
    const std::uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT ToDib(HBITMAP bitmap, HBITMAP* out) override;
  HRESULT GradientFill(HBITMAP bitmap, const gdi::TRIVERTEX* vertices, std::uint32_t vertexCount,
                       const gdi::GRADIENT_RECT* rects, std::uint32_t rectCount, std::uint32_t mode) override;
  HRESULT Flip(HBITMAP bitmap, std::int32_t horizontal, std::int32_t vertical) override;
  HRESULT Crop(HBITMAP bitmap, const plat::ui::RECT* rect, HBITMAP* out) override;
  HRESULT BitmapToIcon(HBITMAP bitmap, std::uint32_t maskColor, HICON* out) override;
  HRESULT IconToBitmap(HICON icon, std::int32_t width, std::int32_t height, std::uint32_t background,
                       HBITMAP* out) override;
  HRESULT StoreThumbnail(const char16_t* key, HBITMAP bitmap) override;
  HRESULT LoadThumbnail(const char16_t* key, HBITMAP* out) override;

 private:
  // Private, so the object can only end through Release and must live on the heap.
  ~ThumbnailMakerImpl() {
    if (library_) library_->Release();
  }
  // Returns an item the caller must release, or null. The key must not be null, since a string is
  // built from it; both callers check that first. With create false a lookup does not ask for a
  // new item.
  orv::MediaItem* OpenThumbnail(const char16_t* key, bool create) const {
    if (!library_) return nullptr;
    orv::MediaItem* item = nullptr;
    std::int32_t created = create ? 1 : 0;
    const std::u16string name = kThumbnailPrefix + std::u16string(key);
    return orv::Succeeded(library_->OpenServiceItem(name.c_str(), &item, &created)) ? item : nullptr;
  }

  // Starts at 1: whoever receives the new object already owns that reference and must not call
  // AddRef for it.
  std::atomic<std::uint32_t> refs_{1};
  orv::MediaLibrary* library_;
};

// On success the result may be the very handle passed in, when it is already a writable top-down
// DIB. A caller must therefore compare the two before deleting the result, as StoreThumbnail does;
// deleting blindly would destroy the input.
HRESULT ThumbnailMakerImpl::ToDib(HBITMAP bitmap, HBITMAP* out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (!bitmap) return E_FAIL;
  gdi::DIBSECTION d;
  if (DescribeDib(bitmap, &d) && IsWritableFormat(d) && IsTopDownDib(bitmap)) {
    *out = bitmap;
    return S_OK;
  }
  gdi::BITMAP bm;
  if (gdi::GetObject(bitmap, sizeof bm, &bm) == 0) return E_FAIL;
  ScreenDc screen;
  HBITMAP dib = CreateTopDownDib(screen.get(), bm.bmWidth, bm.bmHeight);
  if (!dib) return E_FAIL;
  // GetObject's height can carry a sign, while a blit extent with a sign would mirror, so the
  // absolute value is used.
  if (!Copy(dib, bitmap, bm.bmWidth, std::abs(bm.bmHeight), 0, 0)) {
    gdi::DeleteObject(dib);
    return E_FAIL;
  }
  *out = dib;
  return S_OK;
}

HRESULT ThumbnailMakerImpl::GradientFill(HBITMAP bitmap, const gdi::TRIVERTEX* vertices, std::uint32_t vertexCount,
                                         const gdi::GRADIENT_RECT* rects, std::uint32_t rectCount,
                                         std::uint32_t mode) {
  if (!bitmap || !vertices || !rects) return E_FAIL;
  gdi::DIBSECTION d;
  // A bitmap of another kind is refused, not converted, because the fill has to land in the
  // caller's own bitmap. Callers run ToDib first and fill its result.
  if (!DescribeDib(bitmap, &d) || !IsWritableFormat(d) || !IsTopDownDib(bitmap)) return E_FAIL;
  // The bits pointer is used as the top row with a positive stride, which holds only because the
  // row order was probed above.
  const DibPixels pixels{static_cast<std::uint8_t*>(d.dsBm.bmBits), d.dsBm.bmWidth, std::abs(d.dsBm.bmHeight),
                         static_cast<std::int32_t>(DibStride(d.dsBmih.biBitCount, d.dsBm.bmWidth)),
                         d.dsBmih.biBitCount};
  return GradientFillPixels(pixels, vertices, vertexCount, rects, rectCount, mode) ? S_OK : E_FAIL;
}

HRESULT ThumbnailMakerImpl::Flip(HBITMAP bitmap, std::int32_t horizontal, std::int32_t vertical) {
  if (!bitmap) return E_FAIL;
  // Nothing to mirror counts as success, before the bitmap is even examined.
  if (!horizontal && !vertical) return S_OK;
  gdi::BITMAP bm;
  if (gdi::GetObject(bitmap, sizeof bm, &bm) == 0) return E_FAIL;
  const int w = bm.bmWidth, h = std::abs(bm.bmHeight);
  SelectedBitmap selected(bitmap);
  if (!selected) return E_FAIL;
  // Negative extents mirror; the layer reads a copy when source and destination are one surface.
  const int x = horizontal ? w : 0, y = vertical ? h : 0;
  // With a 100 by 40 bitmap and only horizontal set, the destination starts at x 100 with width
  // -100, while y stays 0 with height 40.
  gdi::StretchBlt(selected.dc(), x, y, horizontal ? -w : w, vertical ? -h : h, selected.dc(), 0, 0, w, h,
                  gdi::SRCCOPY);
  return S_OK;
}

HRESULT ThumbnailMakerImpl::Crop(HBITMAP bitmap, const plat::ui::RECT* rect, HBITMAP* out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (!bitmap || !rect) return E_FAIL;
  // The differences are taken in 64 bits, as right minus left can overflow 32 bits when left is
  // negative. A rectangle of (10, 20, 110, 70) gives 100 by 50, copied from (10, 20); an empty or
  // inverted one fails.
  const std::int64_t w = std::int64_t{rect->right} - rect->left, h = std::int64_t{rect->bottom} - rect->top;
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return E_FAIL;
  ScreenDc screen;
  HBITMAP dib = CreateTopDownDib(screen.get(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
  if (!dib) return E_FAIL;
  if (!Copy(dib, bitmap, static_cast<int>(w), static_cast<int>(h), rect->left, rect->top)) {
    gdi::DeleteObject(dib);
    return E_FAIL;
  }
  *out = dib;
  return S_OK;
}

HRESULT ThumbnailMakerImpl::BitmapToIcon(HBITMAP bitmap, std::uint32_t maskColor, HICON* out) {
  if (!bitmap || !out) return E_POINTER;
  *out = nullptr;
  gdi::BITMAP bm;
  if (gdi::GetObject(bitmap, sizeof bm, &bm) == 0) return E_FAIL;
  const int w = bm.bmWidth, h = std::abs(bm.bmHeight);
  // With a mask color, the image list builds the transparency mask from the matching pixels.
  // Without one, the code below makes an icon that is opaque throughout.
  if (maskColor != orv::THUMB_NO_COLOR) {
    gdi::HIMAGELIST list = gdi::ImageList_Create(w, h, gdi::ILC_MASK | gdi::ILC_COLOR16, 1, 0);
    if (!list) return E_FAIL;
    // AddMasked returns the index of the added image, which is 0 in a new list and -1 on failure.
    // The icon is a separate object, so the list can be destroyed right after.
    if (gdi::ImageList_AddMasked(list, bitmap, maskColor) == 0) *out = gdi::ImageList_GetIcon(list, 0, gdi::ILD_NORMAL);
    gdi::ImageList_Destroy(list);
    return *out ? S_OK : E_FAIL;
  }
  HBITMAP mask = gdi::CreateBitmap(w, h, 1, 1, nullptr);
  if (!mask) return E_FAIL;
  {
    SelectedBitmap selected(mask);
    // Zero bits in an icon's mask mean opaque, so the whole mask is cleared; CreateBitmap without
    // initial data leaves its contents undefined.
    if (selected) gdi::PatBlt(selected.dc(), 0, 0, w, h, gdi::BLACKNESS);
  }
  gdi::ICONINFO info;
  info.hbmMask = mask;
  info.hbmColor = bitmap;
  *out = gdi::CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so the temporary mask can go and the caller keeps
  // ownership of the color bitmap.
  gdi::DeleteObject(mask);
  return *out ? S_OK : E_FAIL;
}

HRESULT ThumbnailMakerImpl::IconToBitmap(HICON icon, std::int32_t width, std::int32_t height,
                                         std::uint32_t background, HBITMAP* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!icon || width == 0 || height == 0) return E_FAIL;
  ScreenDc screen;
  // The screen DC matters here: a bitmap made compatible with a fresh memory DC would be
  // monochrome.
  HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen.get(), width, height);
  if (!bitmap) return E_FAIL;
  {
    SelectedBitmap selected(bitmap);
    if (!selected) {
      // Deleting inside this scope works because the selection failed, so no DC holds the bitmap.
      gdi::DeleteObject(bitmap);
      return E_FAIL;
    }
    if (background != orv::THUMB_NO_COLOR) {
      gdi::HBRUSH brush = gdi::CreateSolidBrush(background);
      const plat::ui::RECT all{0, 0, width, height};
      gdi::FillRect(selected.dc(), &all, brush);
      gdi::DeleteObject(brush);
    }
    // Zero width and height without the default-size flag draw the icon at its own size, so it is
    // not scaled to the requested bitmap.
    gdi::DrawIconEx(selected.dc(), 0, 0, icon, 0, 0, 0, nullptr, gdi::DI_NORMAL);
  }
  *out = bitmap;
  return S_OK;
}

HRESULT ThumbnailMakerImpl::StoreThumbnail(const char16_t* key, HBITMAP bitmap) {
  if (!key || !bitmap || !library_) return E_FAIL;
  HBITMAP dib = nullptr;
  if (orv::Failed(ToDib(bitmap, &dib))) return E_FAIL;
  HRESULT result = E_FAIL;
  gdi::DIBSECTION d;
  // Both sides are held to the limit that ParseThumbnailRecord applies, so an oversized picture is
  // refused now and not at loading.
  if (DescribeDib(dib, &d) && d.dsBm.bmWidth <= kThumbnailMaxSide && std::abs(d.dsBm.bmHeight) <= kThumbnailMaxSide) {
    // ToDib has settled that the rows run top down, so the stored height is made negative to say
    // so whatever sign GDI reported.
    if (d.dsBmih.biHeight > 0) d.dsBmih.biHeight = -d.dsBmih.biHeight;
    const auto size = static_cast<std::uint32_t>(DibStride(d.dsBmih.biBitCount, d.dsBmih.biWidth) *
                                                 std::abs(d.dsBmih.biHeight));
    d.dsBmih.biSizeImage = size;
    if (orv::MediaItem* item = OpenThumbnail(key, true)) {
      const ThumbnailRecord record = EncodeThumbnailRecord(d);
      if (orv::Succeeded(item->SetBlob(TAG_THUMB_HEADER, record.data(), record.size())) &&
          orv::Succeeded(item->SetBlob(TAG_THUMB_BITS, d.dsBm.bmBits, size)))
        result = S_OK;
      item->Release();
    }
  }
  // Frees only a copy made by ToDib; the caller's own bitmap is left alone.
  if (dib != bitmap) gdi::DeleteObject(dib);
  return result;
}

HRESULT ThumbnailMakerImpl::LoadThumbnail(const char16_t* key, HBITMAP* out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  if (!key) return E_FAIL;
  orv::MediaItem* item = OpenThumbnail(key, false);
  if (!item) return E_FAIL;
  ThumbnailRecord record{};
  std::uint32_t recordSize = 0, bitsSize = 0;
  std::optional<ThumbnailFormat> format;
  // Sizes are asked for first with a null buffer. The record is read only if it fits the fixed
  // array exactly, and the bits' length is known before any bitmap memory is allocated.
  if (orv::Succeeded(item->GetBlob(TAG_THUMB_HEADER, nullptr, &recordSize)) && recordSize == record.size() &&
      orv::Succeeded(item->GetBlob(TAG_THUMB_HEADER, record.data(), &recordSize)) &&
      orv::Succeeded(item->GetBlob(TAG_THUMB_BITS, nullptr, &bitsSize)))
    format = ParseThumbnailRecord(record, bitsSize);
  if (format) {
    DibInfo info;
    info.header = format->header;
    std::memcpy(info.masks, format->masks, sizeof info.masks);
    ScreenDc screen;
    void* bits = nullptr;
    HBITMAP dib = gdi::CreateDIBSection(screen.get(), info.get(), gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    std::uint32_t size = format->header.biSizeImage;
    // GDI owns the memory behind bits, so the blob is read straight into the section. A read that
    // fails or returns a different length discards the section, and the caller never sees a partly
    // filled picture.
    if (dib && bits && orv::Succeeded(item->GetBlob(TAG_THUMB_BITS, bits, &size)) &&
        size == format->header.biSizeImage)
      *out = dib;
    else if (dib)
      gdi::DeleteObject(dib);
  }
  item->Release();
  return *out ? S_OK : E_FAIL;
}

}  // namespace

// The caller owns the returned reference; null means the allocation failed. A failed library
// request still yields a maker, one whose store and load methods fail.
orv::ThumbnailMaker* NewThumbnailMaker(orv::HostCallFn hostCall) {
  orv::MediaLibrary* library = nullptr;
  if (hostCall && hostCall(orv::HOSTMSG_GET_LIBRARY, nullptr, 0, &library, orv::kHostMsgPointerSize) < 0)
    library = nullptr;
  auto* maker = new (std::nothrow) ThumbnailMakerImpl(library);
  // No maker exists to take over the library reference, so it is released here.
  if (!maker && library) library->Release();
  return maker;
}

HBITMAP CreateTopDownDib(HDC dc, std::int32_t width, std::int32_t height) {
  // The sign of the height is ignored, but INT32_MIN is refused because its absolute value does
  // not fit in 32 bits.
  if (width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
  // A 1 by 1 compatible bitmap reveals the DC's color depth: 16 bits gives a 565 section, any
  // other depth 24-bit RGB.
  HBITMAP probe = gdi::CreateCompatibleBitmap(dc, 1, 1);
  if (!probe) return nullptr;
  gdi::BITMAP bm;
  const bool described = gdi::GetObject(probe, sizeof bm, &bm) != 0;
  gdi::DeleteObject(probe);
  if (!described) return nullptr;
  DibInfo info;
  const std::int32_t rows = std::abs(height);
  info.header.biWidth = width;
  info.header.biHeight = -rows;
  info.header.biPlanes = 1;
  if (bm.bmBitsPixel == 16) {
    info.header.biBitCount = 16;
    info.header.biCompression = gdi::BI_BITFIELDS;
    std::memcpy(info.masks, kMask565, sizeof kMask565);
  } else {
    info.header.biBitCount = 24;
    info.header.biCompression = gdi::BI_RGB;
  }
  const std::int64_t size = DibStride(info.header.biBitCount, width) * rows;
  // The header's size field has 32 bits. For example, 40000 by 40000 pixels at 24 bits need
  // 4,800,000,000 bytes, which is over 4,294,967,295.
  if (size > UINT32_MAX) return nullptr;
  info.header.biSizeImage = static_cast<std::uint32_t>(size);
  void* bits = nullptr;
  return gdi::CreateDIBSection(dc, info.get(), gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
}

// Finds the row order by experiment instead of trusting the header's sign: it changes the pixel at
// (0, 0) and looks whether the first word in memory changed. In a bottom-up DIB of several rows
// that pixel lies in the last row, so the word stays the same. The bitmap must be writable and not
// selected elsewhere.
bool IsTopDownDib(HBITMAP bitmap) {
  gdi::DIBSECTION d;
  if (!bitmap || !DescribeDib(bitmap, &d)) return false;
  SelectedBitmap selected(bitmap);
  if (!selected) return false;
  const auto firstWord = [&] {
    std::uint32_t word = 0;
    std::memcpy(&word, d.dsBm.bmBits, sizeof word);  // rows are padded to 4 bytes
    return word;
  };
  const gdi::COLORREF color = gdi::GetPixel(selected.dc(), 0, 0);
  const std::uint32_t before = firstWord();
  // The complement differs from the old color in the top bit of each channel, so the change
  // survives rounding to 5 or 6 bits.
  gdi::SetPixel(selected.dc(), 0, 0, 0xFFFFFF & ~color);
  const std::uint32_t after = firstWord();
  gdi::SetPixel(selected.dc(), 0, 0, color);
  return before != after;
}

// Writes field by field at fixed offsets instead of copying the struct, whose pointer and handle
// sizes depend on the platform. The last field starts at 80 and ends at 84.
ThumbnailRecord EncodeThumbnailRecord(const gdi::DIBSECTION& dib) {
  ThumbnailRecord r{};
  std::uint8_t* p = r.data();
  Put32(p + 0, static_cast<std::uint32_t>(dib.dsBm.bmType));
  Put32(p + 4, static_cast<std::uint32_t>(dib.dsBm.bmWidth));
  Put32(p + 8, static_cast<std::uint32_t>(dib.dsBm.bmHeight));
  Put32(p + 12, static_cast<std::uint32_t>(dib.dsBm.bmWidthBytes));
  Put16(p + 16, dib.dsBm.bmPlanes);
  Put16(p + 18, dib.dsBm.bmBitsPixel);
  Put32(p + 20, 0);  // the bits' address means nothing once stored
  const gdi::BITMAPINFOHEADER& h = dib.dsBmih;
  std::uint8_t* q = p + kHeaderAt;
  Put32(q + 0, h.biSize);
  Put32(q + 4, static_cast<std::uint32_t>(h.biWidth));
  Put32(q + 8, static_cast<std::uint32_t>(h.biHeight));
  Put16(q + 12, h.biPlanes);
  Put16(q + 14, h.biBitCount);
  Put32(q + 16, h.biCompression);
  Put32(q + 20, h.biSizeImage);
  Put32(q + 24, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  Put32(q + 28, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  Put32(q + 32, h.biClrUsed);
  Put32(q + 36, h.biClrImportant);
  for (int i = 0; i < 3; ++i) Put32(p + kMasksAt + 4 * i, dib.dsBitfields[i]);
  // The section handle is valid only in the running process, so its slot is stored as zero.
  Put32(p + kSectionAt, 0);
  Put32(p + kOffsetAt, dib.dsOffset);
  return r;
}

// Rebuilds a header from stored bytes and returns nothing unless each check passes. The leading 24
// BITMAP bytes are not consulted; width, height and format come from the header alone.
std::optional<ThumbnailFormat> ParseThumbnailRecord(std::span<const std::uint8_t> record, std::uint64_t bitsSize) {
  if (record.size() != kThumbnailRecordSize) return std::nullopt;
  const std::uint8_t* q = record.data() + kHeaderAt;
  ThumbnailFormat f;
  gdi::BITMAPINFOHEADER& h = f.header;
  h.biSize = Get32(q + 0);
  h.biWidth = static_cast<std::int32_t>(Get32(q + 4));
  h.biHeight = static_cast<std::int32_t>(Get32(q + 8));
  h.biPlanes = static_cast<std::uint16_t>(Get16(q + 12));
  h.biBitCount = static_cast<std::uint16_t>(Get16(q + 14));
  h.biCompression = Get32(q + 16);
  h.biSizeImage = Get32(q + 20);
  for (int i = 0; i < 3; ++i) f.masks[i] = Get32(record.data() + kMasksAt + 4 * i);
  // Widening before abs keeps a stored INT32_MIN from overflowing; the range check then rejects
  // it.
  const std::int64_t width = h.biWidth, height = std::abs(std::int64_t{h.biHeight});
  if (h.biSize != sizeof(gdi::BITMAPINFOHEADER) || h.biPlanes != 1 || width < 1 || width > kThumbnailMaxSide ||
      height < 1 || height > kThumbnailMaxSide)
    return std::nullopt;
  const bool is565 = h.biBitCount == 16 && h.biCompression == gdi::BI_BITFIELDS &&
                     std::memcmp(f.masks, kMask565, sizeof kMask565) == 0;
  const bool is24 = h.biBitCount == 24 && h.biCompression == gdi::BI_RGB;
  if (!is565 && !is24) return std::nullopt;
  const std::int64_t size = DibStride(h.biBitCount, width) * height;
  // The computed size, the header's size and the blob's length must all agree. A 5 by 10 picture
  // at 24 bits has 15-byte rows padded to 16, so all three must be 160.
  if (h.biSizeImage != size || bitsSize != static_cast<std::uint64_t>(size)) return std::nullopt;
  // Either stored sign is accepted, and the section is then created top down.
  h.biHeight = static_cast<std::int32_t>(-height);
  // Only the header's own fields matter to the section; the rest of the stored header is not trusted.
  h.biXPelsPerMeter = h.biYPelsPerMeter = 0;
  h.biClrUsed = h.biClrImportant = 0;
  if (is24) std::memset(f.masks, 0, sizeof f.masks);
  return f;
}

}  // namespace gen_suite
