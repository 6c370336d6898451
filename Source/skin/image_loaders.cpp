/*
 * Turns encoded pictures from files, memory and streams into HBITMAPs. The loaders try the BMP
 * reader first, with the JPEG decoder ahead of it for streams, then pass a request record through
 * DecodeThroughPlatform to the bound entry point. LoadImageToBitmap pulls the bytes through the
 * request's getData callback, decodes them and blends the picture over a plain background. It then
 * hands a reference-counted render object to the progress callback, where BuildMaskOnCompletion
 * can derive a 1-bit mask. One caller value serves the data, seek and progress callbacks, so the
 * three must agree on its type.
 */
#include "skin/image_loaders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/image/image.h"
#include "skin/buffered_stream.h"
#include "skin/dib.h"
#include "skin/image_sources.h"
#include "skin/jpeg_decoder.h"

namespace orv {

namespace gdi = plat::gdi;
using plat::ui::RECT;

namespace {

using SharedImage = std::shared_ptr<const plat::image::Image>;

// A top-down 32-bit section of the picture with premultiplied alpha, as AlphaBlend takes it.
HBITMAP PremultipliedSection(const plat::image::Image& image) {
  gdi::BITMAPINFO info{};
  info.bmiHeader.biWidth = image.width;
  // The negative height makes the section top-down, and 32-bit rows have no padding, so one index
  // walks both the section and image.bgra.
  info.bmiHeader.biHeight = -image.height;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP b = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!b) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  const uint8_t* in = image.bgra.data();
  for (size_t i = 0; i < image.bgra.size(); i += 4) {
    const uint32_t a = in[i + 3];
    // Adding 127 before the division rounds to nearest: a colour of 200 at alpha 128 gives (25600
    // + 127) / 255 = 100. Alpha 255 leaves a colour unchanged and alpha 0 makes it 0.
    for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>((in[i + c] * a + 127) / 255);
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return b;
}

// Objects that share the picture and hold a reference to the render object that made them.
template <class Interface>
class RenderPart : public Interface {
 public:
  // The reference taken here keeps the render object alive for as long as the part lives, even
  // after its creator has released it.
  RenderPart(ImageRender* owner, SharedImage image) : owner_(owner), image_(std::move(image)) { owner_->AddRef(); }
  // Queries go to the owner, so IUnknown asked of a part is the render object's own, and the parts
  // and their owner share one identity.
  HRESULT QueryInterface(const IID& iid, void** out) override { return owner_->QueryInterface(iid, out); }
  uint32_t AddRef() override { return refs_.Add(); }
  uint32_t Release() override {
    const uint32_t left = refs_.Drop();
    if (left == 0) {
      // This pays back the constructor's AddRef and may destroy the owner, so nothing may use
      // owner_ afterwards. The picture itself survives through the part's own shared pointer.
      owner_->Release();
      delete this;
    }
    return left;
  }

 protected:
  virtual ~RenderPart() = default;
  ImageRender* owner_;
  SharedImage image_;

 private:
  RefCount refs_;
};

// Gives BuildMaskOnCompletion the mask straight from the alpha channel, which spares it drawing
// the picture over two backgrounds. The mask is prepared in a 24-bit plane of the picture's size
// and copied to the origin of maskDc; the reference DC is not used.
class RenderMask final : public RenderPart<ImageRenderMask> {
 public:
  using RenderPart::RenderPart;
  // White where the picture is more transparent than opaque.
  HRESULT DrawImageWithMask(HDC maskDc, HDC) override {
    gdi::BITMAPINFO info{};
    info.bmiHeader.biWidth = image_->width;
    info.bmiHeader.biHeight = -image_->height;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP plane = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!plane) return E_FAIL;
    gdi::DIBSECTION ds;
    // The real row length is needed because 24-bit DIB rows are padded to four bytes: a picture 3
    // pixels wide has 9 bytes of colour but a stride of 12.
    gdi::GetObject(plane, sizeof ds, &ds);
    for (int y = 0; y < image_->height; ++y) {
      uint8_t* row = static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * ds.dsBm.bmWidthBytes;
      // Points at the alpha byte of the row's first pixel, so alpha[4 * x] is the alpha of pixel
      // x.
      const uint8_t* alpha = image_->bgra.data() + static_cast<size_t>(y) * image_->width * 4 + 3;
      // The cut lies in the middle of the range: alpha 127 becomes white, alpha 128 black.
      for (int x = 0; x < image_->width; ++x) std::memset(row + 3 * x, alpha[4 * x] < 128 ? 0xFF : 0x00, 3);
    }
    HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, plane);
    // When GDI copies colour to a 1-bit bitmap, pixels equal to the source DC's background colour
    // become white and the others black. Without white set here the result would hang on the DC's
    // current background colour.
    gdi::SetBkColor(dc, gdi::RGB(255, 255, 255));
    const bool ok = gdi::BitBlt(maskDc, 0, 0, image_->width, image_->height, dc, 0, 0, gdi::SRCCOPY);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(plane);
    return ok ? S_OK : E_FAIL;
  }
};

class RenderTransparency final : public RenderPart<ImageTransparency> {
 public:
  using RenderPart::RenderPart;
  // Reports the flag the decoder stored with the picture; the alpha values are not scanned.
  HRESULT GetTransparency(int32_t* transparent) override {
    if (!transparent) return E_POINTER;
    *transparent = image_->transparent ? 1 : 0;
    return S_OK;
  }
};

// The render object over one decoded picture. The picture is const and shared, so parts need no
// copy of the pixels. The private destructor leaves Release as the way to end an object, once its
// creator and its parts have let go.
class ImagingRender final : public ImageRender {
 public:
  explicit ImagingRender(SharedImage image) : image_(std::move(image)) {}

  // Answers IUnknown with itself and one more reference. The mask and transparency interfaces are
  // separate objects, made anew on each request, and the caller must release them. For an unknown
  // interface *out is left null.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == kIID_IUnknown) {
      AddRef();
      *out = static_cast<ImageRender*>(this);
    } else if (iid == kIID_ImageRenderMask) {
      *out = static_cast<ImageRenderMask*>(new RenderMask(this, image_));
    } else if (iid == kIID_ImageTransparency) {
      *out = static_cast<ImageTransparency*>(new RenderTransparency(this, image_));
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  uint32_t AddRef() override { return refs_.Add(); }
  uint32_t Release() override {
    const uint32_t left = refs_.Drop();
    if (left == 0) delete this;
    return left;
  }

  // Stretches the whole picture into rect, building a premultiplied copy for each call. What dc
  // already holds shows through the transparent parts, so the caller has to paint the background
  // first.
  HRESULT Draw(HDC dc, const RECT* rect) override {
    if (!rect) return E_INVALIDARG;
    HBITMAP section = PremultipliedSection(*image_);
    if (!section) return E_OUTOFMEMORY;
    HDC src = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(src, section);
    // A constant alpha of 255 adds no fading, so the per-pixel alpha alone decides the blend.
    const gdi::BLENDFUNCTION blend{gdi::AC_SRC_OVER, 0, 255, gdi::AC_SRC_ALPHA};
    const bool ok = gdi::AlphaBlend(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, src,
                                    0, 0, image_->width, image_->height, blend);
    gdi::SelectObject(src, old);
    gdi::DeleteDC(src);
    gdi::DeleteObject(section);
    return ok ? S_OK : E_FAIL;
  }
  HRESULT Reserved4() override { return E_FAIL; }
  int32_t GetWidth() override { return image_->width; }
  int32_t GetHeight() override { return image_->height; }
  HRESULT Reserved7() override { return E_FAIL; }
  bool IsValid() override { return image_->width != 0 && image_->height != 0; }

 private:
  ~ImagingRender() = default;
  RefCount refs_;
  SharedImage image_;
};

// ---- The request's source -----------------------------------------------------------------------------

// Every byte of the request's source: what is already in the work buffer, then get-data until it answers
// 0. False when nothing came or the source is larger than the decoders take.
bool ReadRequestSource(DecompressImageInfo& info, std::vector<uint8_t>* out) {
  // Stands in when the request brings no usable work buffer.
  uint8_t local[8192];
  uint8_t* buffer = info.workBuffer && info.workBufferSize ? info.workBuffer : local;
  const uint32_t capacity = info.workBuffer && info.workBufferSize ? info.workBufferSize : sizeof local;
  if (info.workBuffer && info.workBufferBytes) {
    // The minimum keeps a byte count larger than the buffer from reading past its end. These bytes
    // must be copied before the loop, which reuses the same buffer.
    out->assign(info.workBuffer, info.workBuffer + std::min(info.workBufferBytes, info.workBufferSize));
    info.workBufferBytes = 0;
  }
  if (!info.getData) return !out->empty();
  for (;;) {
    // A callback that reports more than it was offered is cut to the capacity, since the insert
    // below reads that many bytes from the buffer.
    const uint32_t got = std::min(info.getData(buffer, capacity, info.callerValue), capacity);
    if (got == 0) break;
    // Checked before the data grows, so a source without an end stops here; a total of exactly
    // kMaxEncodedImageBytes still passes.
    if (out->size() + got > kMaxEncodedImageBytes) return false;
    out->insert(out->end(), buffer, buffer + got);
  }
  return !out->empty();
}

// ---- The platform decoding step -----------------------------------------------------------------------

struct Binding {
  DecompressImageIndirectProc older = nullptr;
  DecompressImageIndirect2Proc newer = nullptr;
};

// The depth the loaders ask for: the display's, 16 taken as 24.
int32_t RequestedDepth(HDC dc, bool force24) {
  const int bits = gdi::GetDeviceCaps(dc, gdi::BITSPIXEL);
  // A 16-bit display gives 24 and a 32-bit one stays 32, unless force24 asks for 24 regardless.
  return force24 || bits == 16 ? 24 : bits;
}

// Fills one request and runs it through the newer entry point, or hands its inner info to the
// older one when only that is bound. The work buffer and the output slot are locals, so the callee
// must be done with them when it returns. The outcome is read from the bitmap alone: the HRESULT
// is ignored, and null stands for any failure.
HBITMAP DecodeThroughPlatform(const Binding& binding, HDC dc, int32_t depth, void* caller, ImageGetDataProc getData,
                              ImageSeekProc seek, ImageProgressProc progress) {
  std::vector<uint8_t> work(8192);
  HBITMAP bitmap = nullptr;
  DecompressImageRequest2 request;
  request.flags = kRequestSeekValid;
  request.seek = seek;
  DecompressImageInfo& info = request.info;
  info.workBuffer = work.data();
  info.workBufferSize = static_cast<uint32_t>(work.size());
  info.outBitmap = &bitmap;
  info.bitDepth = depth;
  info.callerValue = caller;
  info.dc = dc;
  info.getData = getData;
  info.progress = progress;
  try {
    if (binding.newer)
      binding.newer(&request);
    else if (binding.older)
      binding.older(&info);
  } catch (...) {
    // The loader goes on with whatever bitmap was produced.
  }
  return bitmap;
}

bool Bind(Binding* b) { return BindImageDecompressor(&b->older, &b->newer); }

// Besides null, the value -1 is refused as a handle.
bool IsBitmap(HBITMAP b) { return b && b != reinterpret_cast<HBITMAP>(intptr_t{-1}); }

// File source: the caller value is a plat::files::File.
uint32_t FileGetData(void* buffer, uint32_t count, void* caller) {
  auto* file = static_cast<plat::files::File*>(caller);
  size_t got = 0;
  // A failed read answers 0, which the reading loop takes for the end of the data; the decoder
  // then gets whatever came before it.
  if (!file || !*file || !plat::files::ReadFile(*file, buffer, count, &got)) return 0;
  return static_cast<uint32_t>(got);
}
HRESULT FileSeek(uint32_t low, int32_t high, uint32_t origin, uint64_t* position, void* caller) {
  auto* file = static_cast<plat::files::File*>(caller);
  // Joins the two halves into one signed distance: low 0xFFFFFFF6 with high -1 is -10. The
  // unsigned casts keep a low half with its top bit set from spreading into the high half.
  const int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  // Distances outside the signed 32-bit range are refused before the file position moves.
  if (!file || !*file || offset < INT32_MIN || offset > INT32_MAX) return E_FAIL;
  uint64_t at = 0;
  if (!plat::files::SetFilePointer(*file, offset, origin, &at)) return E_FAIL;
  if (position) *position = static_cast<uint32_t>(at);
  return S_OK;
}

uint32_t MemorySourceGetData(void* buffer, uint32_t count, void* caller) {
  return MemoryGetData(buffer, count, caller);
}
HRESULT MemorySourceSeek(uint32_t low, int32_t high, uint32_t origin, uint64_t* position, void* caller) {
  const int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  // The seek cannot fail: MemorySeekTo clamps the target to the data, and the clamped position is
  // reported.
  const uint32_t at = MemorySeekTo(*static_cast<MemoryImageSource*>(caller), offset, origin);
  if (position) *position = at;
  return S_OK;
}

uint32_t StreamGetData(void* buffer, uint32_t count, void* caller) {
  uint32_t got = 0;
  // As with files, a failed read looks like the end of the data.
  if (Failed(static_cast<Stream*>(caller)->Read(buffer, count, &got))) return 0;
  return std::min(got, count);
}
HRESULT StreamSourceSeek(uint32_t low, int32_t high, uint32_t origin, uint64_t* position, void* caller) {
  const int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  return static_cast<Stream*>(caller)->Seek(offset, origin, position);
}

void IgnoreProgress(ImageRender*, int32_t, void*) {}

// The window's DC for the length of one load.
class WindowDc {
 public:
  // Everything that uses the DC, the request and the mask context included, must finish before
  // this object leaves scope.
  explicit WindowDc(HWND window) : window_(window), dc_(gdi::GetDC(window)) {}
  ~WindowDc() {
    if (dc_) gdi::ReleaseDC(window_, dc_);
  }
  // A copy would release the same DC a second time.
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// A file path's BMP through the BMP reader; any other file is opened for the platform step (`file` stays
// closed when it cannot be).
HBITMAP BmpOrOpen(const char16_t* path, plat::files::File* file) {
  // There are three outcomes: a bitmap, null with `file` open, or null with `file` closed. The
  // callers' test `bmp || !file` returns at once for the first and the last.
  HBITMAP bmp = LoadDibFile(path);
  if (IsBitmap(bmp)) return bmp;
  *file = plat::files::CreateFile(path, plat::files::GENERIC_READ, plat::files::FILE_SHARE_READ,
                                  plat::files::OPEN_EXISTING);
  return nullptr;
}

}  // namespace

bool BindImageDecompressor(DecompressImageIndirectProc* older, DecompressImageIndirect2Proc* newer) {
  if (older) *older = nullptr;
  if (newer) *newer = nullptr;
  // The device's decompression libraries do not exist here; the Imaging API (the platform decoders) does,
  // from the OS versions that carry it.
  const int major = plat::device::OsVersionMajor(), minor = plat::device::OsVersionMinor();
  // Version 4.20 binds nothing, while 4.21 and 5.0 bind the newer entry point. `older` is only
  // ever cleared, so the answer is true only when the caller passed `newer`.
  if (newer && (major >= 5 || (major == 4 && minor >= 21))) *newer = LoadImageToBitmap;
  return (older && *older) || (newer && *newer);
}

// Answers S_OK even when nothing could be decoded; callers must look at the output bitmap or at
// kRequestBitmapMade. Only a null request or a wrong tag gives E_FAIL.
HRESULT LoadImageToBitmap(DecompressImageRequest2* request) {
  if (!request || request->tag != kDecompressRequestTag) return E_FAIL;
  DecompressImageInfo& info = request->info;
  if (info.outBitmap) *info.outBitmap = nullptr;
  std::vector<uint8_t> bytes;
  std::string error;
  std::optional<plat::image::Image> decoded;
  if (ReadRequestSource(info, &bytes)) decoded = plat::image::DecodeImage(bytes, plat::image::Limits{}, &error);
  // Frees the encoded bytes, which may run to many megabytes, before the bitmaps are allocated.
  bytes = {};
  HBITMAP bitmap = nullptr;
  bool handedOut = false;
  if (decoded) {
    auto image = std::make_shared<const plat::image::Image>(std::move(*decoded));
    // Scales one side and then caps it, each side on its own. At 50 percent, 333 becomes 166, and
    // a maximum of 100 cuts that to 100. A side of 1 would fall to 0 and is raised to 1. A maximum
    // of 0 or less means no cap.
    auto target = [](int64_t size, int32_t scale, int32_t max) {
      int64_t t = size * std::max(scale, 0) / 100;
      if (max > 0) t = std::min<int64_t>(t, max);
      return std::max<int64_t>(t, size ? 1 : 0);
    };
    const int64_t width = target(image->width, info.scalePercent, info.maxWidth);
    const int64_t height = target(image->height, info.scalePercent, info.maxHeight);
    const plat::image::Limits limits;
    // The screen's DC is borrowed only when the request brings none, and only then is it released
    // below.
    HDC screen = info.dc ? nullptr : gdi::GetDC(nullptr);
    HDC dc = info.dc ? info.dc : screen;
    // The limits are tested again because a scale above 100 percent can make the target larger
    // than the picture that was decoded.
    if (plat::image::detail::WithinLimits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits, &error))
      bitmap = gdi::CreateCompatibleBitmap(dc, static_cast<int>(width), static_cast<int>(height));
    if (bitmap) {
      HDC memory = gdi::CreateCompatibleDC(dc);
      gdi::HGDIOBJ old = gdi::SelectObject(memory, bitmap);
      // The result keeps no transparency of its own, so see-through parts take this colour: white
      // unless the request overrides it.
      const COLORREF fill =
          info.transparentOverride == 0xFFFFFFFFu ? gdi::RGB(255, 255, 255) : info.transparentOverride;
      gdi::HBRUSH brush = gdi::CreateSolidBrush(fill);
      const RECT rect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
      gdi::FillRect(memory, &rect, brush);
      gdi::DeleteObject(brush);
      auto* render = new ImagingRender(image);
      const bool drawn = Succeeded(render->Draw(memory, &rect));
      // The bitmap has to leave the memory DC before it is handed out, as GDI lets a bitmap be
      // selected into only one DC at a time.
      gdi::SelectObject(memory, old);
      gdi::DeleteDC(memory);
      if (drawn) {
        // Called once, after the drawing has succeeded. The render object may be released right
        // afterwards, so a callback that keeps it must take its own reference.
        if (info.progress) info.progress(render, 1, info.callerValue);
        // The creator's reference passes to the caller when one asked for the render object;
        // otherwise it is dropped here.
        if (info.outRender) {
          *info.outRender = render;
        } else {
          render->Release();
        }
        if (info.outBitmap) {
          *info.outBitmap = bitmap;
          handedOut = true;
        }
      } else {
        render->Release();
      }
    }
    if (screen) gdi::ReleaseDC(nullptr, screen);
    // The field that carried the requested depth now returns the depth of the source picture.
    info.bitDepth = image->bitsPerPixel;
  }
  // The bitmap still belongs to this function if drawing failed or the request had no place for
  // it.
  if (bitmap && !handedOut) gdi::DeleteObject(bitmap);
  if (handedOut || !info.outBitmap) request->flags |= kRequestBitmapMade;
  return S_OK;
}

// ---- Loaders ------------------------------------------------------------------------------------------

HBITMAP LoadImageFileToBitmap(HWND window, const char16_t* path, bool force24) {
  Binding binding;
  // Without a bound decompressor the load ends here, before even a BMP is tried.
  if (!path || !Bind(&binding)) return nullptr;
  plat::files::File file;
  if (HBITMAP bmp = BmpOrOpen(path, &file); bmp || !file) return bmp;
  WindowDc dc(window);
  return DecodeThroughPlatform(binding, dc.get(), RequestedDepth(dc.get(), force24), &file, FileGetData, FileSeek,
                               IgnoreProgress);
}

HBITMAP LoadImageFromMemory(HWND window, const void* data, uint32_t size) {
  Binding binding;
  if (!Bind(&binding)) return nullptr;
  if (size != 0) {
    // The BMP attempt gets a source record of its own because reading moves the position; the
    // decoder's record below starts at 0 again.
    MemoryImageSource bmpSource{static_cast<const uint8_t*>(data), 0, size};
    HBITMAP bmp = data ? LoadDibFile(&bmpSource, &MemoryDibSource()) : nullptr;
    if (IsBitmap(bmp)) return bmp;
  }
  // Null data counts as empty, so the decoder receives no bytes and the result is null.
  MemoryImageSource source{static_cast<const uint8_t*>(data), 0, data ? size : 0};
  WindowDc dc(window);
  return DecodeThroughPlatform(binding, dc.get(), RequestedDepth(dc.get(), false), &source, MemorySourceGetData,
                               MemorySourceSeek, IgnoreProgress);
}

HBITMAP LoadImageFileForWindow(HWND window, const char16_t* path, bool force24, HBITMAP* mask) {
  // Cleared first, so that the early returns, a picture loaded as BMP included, leave no stale
  // handle in *mask.
  if (mask) *mask = nullptr;
  Binding binding;
  if (!path || plat::files::GetFileAttributes(path) == plat::files::INVALID_FILE_ATTRIBUTES || !Bind(&binding))
    return nullptr;
  plat::files::File file;
  if (HBITMAP bmp = BmpOrOpen(path, &file); bmp || !file) return bmp;
  WindowDc dc(window);
  MaskContext context;
  context.dc = dc.get();
  context.file = &file;
  // The caller value is the MaskContext that BuildMaskOnCompletion needs, so these two adapters
  // pick the file out of it for the plain file callbacks.
  auto getData = [](void* buffer, uint32_t count, void* caller) {
    return FileGetData(buffer, count, static_cast<MaskContext*>(caller)->file);
  };
  auto seek = [](uint32_t low, int32_t high, uint32_t origin, uint64_t* position, void* caller) {
    return FileSeek(low, high, origin, position, static_cast<MaskContext*>(caller)->file);
  };
  HBITMAP bitmap = DecodeThroughPlatform(binding, dc.get(), RequestedDepth(dc.get(), force24), &context, getData, seek,
                                         BuildMaskOnCompletion);
  // A mask may exist although no bitmap came back; it is of no use alone and is deleted here.
  if (!bitmap && context.mask) {
    gdi::DeleteObject(context.mask);
    context.mask = nullptr;
  }
  // Ownership of the mask goes to the caller, or the mask is deleted when the caller did not ask
  // for it.
  if (mask)
    *mask = context.mask;
  else if (context.mask)
    gdi::DeleteObject(context.mask);
  return bitmap;
}

HBITMAP LoadImageFromMemoryScaled(HWND window, Stream* stream, int32_t maxWidth, int32_t maxHeight) {
  if (!stream) return nullptr;
  // The player's own decoder first: it reduces while decoding and leaves the stream where it was when it
  // refuses (progressive, grey, extended), so the BMP reader and the platform decoder can follow.
  if (HBITMAP jpeg = LoadJpegBitmap(stream, maxWidth, maxHeight)) return jpeg;
  Binding binding;
  if (!Bind(&binding)) return nullptr;
  Stream* buffered = nullptr;
  // Buffering is optional: if the wrapper cannot be made, the stream is read directly.
  if (Failed(CreateBufferedStream(stream, &buffered))) buffered = nullptr;
  Stream* source = buffered ? buffered : stream;
  HBITMAP bitmap = LoadDibFile(source, &StreamDibSource());
  if (!IsBitmap(bitmap)) {
    bitmap = nullptr;
    // The BMP attempt has moved the position, and the decoder has to see the data from its first
    // byte. If the stream cannot go back, the platform step is skipped.
    if (Succeeded(source->Seek(0, kSeekSet, nullptr))) {
      WindowDc dc(window);
      bitmap = DecodeThroughPlatform(binding, dc.get(), RequestedDepth(dc.get(), false), source, StreamGetData,
                                     StreamSourceSeek, IgnoreProgress);
    }
  }
  // Only the wrapper made here is released; the caller's own reference to `stream` is not.
  if (buffered) buffered->Release();
  return bitmap;
}

// ---- The mask of a transparent picture ----------------------------------------------------------------

void BuildMaskOnCompletion(ImageRender* render, int32_t complete, void* context) {
  // Calls that report an unfinished picture leave the context untouched.
  if (!complete || !render || !context) return;
  auto& c = *static_cast<MaskContext*>(context);
  c.transparent = 0;
  void* part = nullptr;
  if (Succeeded(render->QueryInterface(kIID_ImageTransparency, &part)) && part) {
    // The pointer comes back as void*, so it must be cast to exactly the interface that was asked
    // for.
    auto* t = static_cast<ImageTransparency*>(part);
    t->GetTransparency(&c.transparent);
    t->Release();
  }
  // A mask from an earlier call is replaced, so a context used twice does not leak one. An opaque
  // picture ends with a null mask.
  if (c.mask) gdi::DeleteObject(c.mask);
  c.mask = nullptr;
  if (!c.transparent) return;
  const int w = render->GetWidth(), h = render->GetHeight();
  if (w <= 0 || h <= 0) return;
  HBITMAP mask = gdi::CreateBitmap(w, h, 1, 1, nullptr);
  if (!mask) return;
  HDC maskDc = gdi::CreateCompatibleDC(c.dc);
  gdi::HGDIOBJ oldMask = gdi::SelectObject(maskDc, mask);
  bool done = false;
  part = nullptr;
  if (Succeeded(render->QueryInterface(kIID_ImageRenderMask, &part)) && part) {
    auto* m = static_cast<ImageRenderMask*>(part);
    done = Succeeded(m->DrawImageWithMask(maskDc, c.dc));
    m->Release();
  }
  if (!done) {
    // Draw the picture over two backgrounds; where both stay untouched the picture is transparent.
    gdi::PatBlt(maskDc, 0, 0, w, h, gdi::WHITENESS);
    // The two colours are bitwise complements, which the OR below depends on.
    const COLORREF fills[2] = {gdi::RGB(255, 0, 255), gdi::RGB(0, 255, 0)};
    HBITMAP planes[2];
    HDC dcs[2];
    gdi::HGDIOBJ olds[2];
    const RECT rect{0, 0, w, h};
    for (int i = 0; i < 2; ++i) {
      planes[i] = gdi::CreateCompatibleBitmap(c.dc, w, h);
      dcs[i] = gdi::CreateCompatibleDC(c.dc);
      olds[i] = gdi::SelectObject(dcs[i], planes[i]);
      gdi::HBRUSH brush = gdi::CreateSolidBrush(fills[i]);
      gdi::HGDIOBJ oldBrush = gdi::SelectObject(dcs[i], brush);
      gdi::PatBlt(dcs[i], 0, 0, w, h, gdi::PATCOPY);
      render->Draw(dcs[i], &rect);
      // XOR with the same fill turns untouched pixels into 0. Over an opaque pixel the two planes
      // end as complements: red (255,0,0) gives (0,0,255) in one and (255,255,0) in the other.
      gdi::PatBlt(dcs[i], 0, 0, w, h, gdi::PATINVERT);
      gdi::SelectObject(dcs[i], oldBrush);
      gdi::DeleteObject(brush);
    }
    // The OR leaves 0 only where both planes were untouched; the opaque red becomes (255,255,255).
    gdi::BitBlt(dcs[0], 0, 0, w, h, dcs[1], 0, 0, gdi::SRCPAINT);
    // Inverting turns untouched pixels white and opaque ones black, the polarity the mask needs.
    gdi::BitBlt(dcs[0], 0, 0, w, h, dcs[0], 0, 0, gdi::NOTSRCCOPY);
    // With white as background colour, only pure white pixels become white in the 1-bit copy.
    gdi::SetBkColor(dcs[0], gdi::RGB(255, 255, 255));
    gdi::BitBlt(maskDc, 0, 0, w, h, dcs[0], 0, 0, gdi::SRCCOPY);
    for (int i = 0; i < 2; ++i) {
      gdi::SelectObject(dcs[i], olds[i]);
      gdi::DeleteDC(dcs[i]);
      gdi::DeleteObject(planes[i]);
    }
  }
  // The mask is taken out of its DC before it is stored, so that its next owner can select or
  // delete it.
  gdi::SelectObject(maskDc, oldMask);
  gdi::DeleteDC(maskDc);
  c.mask = mask;
}

}  // namespace orv
