#pragma once
// The four image loaders: every picture the player shows becomes an HBITMAP here. Each tries the player's
// own decoders first (the BMP reader; for streams also the JPEG decoder) and then the platform's image
// decompressor, which takes JPEG, PNG and GIF. The decompressor is reached through a request record and
// an entry point bound once per process; on this platform the entry point is the player's own
// `LoadImageToBitmap` over the platform decoders.
#include <cstdint>

#include "metadata/stream.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv {

using plat::gdi::COLORREF;
using plat::gdi::HBITMAP;
using plat::gdi::HDC;
using plat::ui::HWND;

// ---- The render object handed to progress callbacks ---------------------------------------------------

class ImageRender : public Unknown {
 public:
  virtual HRESULT Draw(HDC dc, const plat::ui::RECT* rect) = 0;  // the whole picture into rect
  virtual HRESULT Reserved4() = 0;                               // E_FAIL
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual HRESULT Reserved7() = 0;  // E_FAIL
  virtual bool IsValid() = 0;       // width and height both nonzero

 protected:
  ~ImageRender() = default;
};

// Draws the picture's mask into a 1-bit bitmap: white where it is transparent, black where opaque.
inline constexpr IID kIID_ImageRenderMask = {
    0xFBA54C02, 0xF6BA, 0x11D1, {0xBF, 0x21, 0x00, 0xC0, 0x4F, 0x99, 0x0A, 0xAA}};
class ImageRenderMask : public Unknown {
 public:
  virtual HRESULT DrawImageWithMask(HDC maskDc, HDC referenceDc) = 0;

 protected:
  ~ImageRenderMask() = default;
};

// Says whether the picture has transparent parts.
inline constexpr IID kIID_ImageTransparency = {
    0xFBA54AA1, 0xF6BA, 0x11D1, {0xBF, 0x21, 0x00, 0xC0, 0x4F, 0x99, 0x0A, 0xAA}};
class ImageTransparency : public Unknown {
 public:
  virtual HRESULT GetTransparency(int32_t* transparent) = 0;

 protected:
  ~ImageTransparency() = default;
};

// ---- The decompression request ------------------------------------------------------------------------

// Bytes delivered (0 at the end).
using ImageGetDataProc = uint32_t (*)(void* buffer, uint32_t maxBytes, void* callerValue);
using ImageProgressProc = void (*)(ImageRender* render, int32_t complete, void* callerValue);
using ImageSeekProc = HRESULT (*)(uint32_t offsetLow, int32_t offsetHigh, uint32_t origin, uint64_t* position,
                                  void* callerValue);

struct DecompressImageInfo {
  uint32_t size = sizeof(DecompressImageInfo);
  uint8_t* workBuffer = nullptr;
  uint32_t workBufferSize = 0;
  uint32_t workBufferBytes = 0;  // bytes already in the work buffer
  HBITMAP* outBitmap = nullptr;
  ImageRender** outRender = nullptr;  // null: not wanted
  int32_t bitDepth = 0;
  void* callerValue = nullptr;
  HDC dc = nullptr;
  int32_t scalePercent = 100;
  int32_t maxWidth = 10000;
  int32_t maxHeight = 10000;
  ImageGetDataProc getData = nullptr;
  ImageProgressProc progress = nullptr;
  COLORREF transparentOverride = 0xFFFFFFFFu;  // none
};

inline constexpr uint32_t kDecompressRequestTag = 35;
inline constexpr uint32_t kRequestSeekValid = 0x1;
inline constexpr uint32_t kRequestBitmapMade = 0x2;
struct DecompressImageRequest2 {
  uint32_t tag = kDecompressRequestTag;
  uint32_t flags = 0;
  DecompressImageInfo info;
  ImageSeekProc seek = nullptr;
};

using DecompressImageIndirectProc = HRESULT (*)(DecompressImageInfo* info);
using DecompressImageIndirect2Proc = HRESULT (*)(DecompressImageRequest2* request);

// Binds the platform's entry points once per process: true when either was bound.
bool BindImageDecompressor(DecompressImageIndirectProc* older, DecompressImageIndirect2Proc* newer);

// The player's own newer entry point: decodes the request's source with the platform decoders into a
// bitmap compatible with its DC. S_OK, or E_FAIL when the tag is not 35.
HRESULT LoadImageToBitmap(DecompressImageRequest2* request);

// ---- Loaders (the window only lends its DC; the caller owns what comes back) --------------------------

HBITMAP LoadImageFileToBitmap(HWND window, const char16_t* path, bool force24);
HBITMAP LoadImageFromMemory(HWND window, const void* data, uint32_t size);
// `mask` gets a 1-bit bitmap (white = transparent) for a picture with transparent parts, else 0.
HBITMAP LoadImageFileForWindow(HWND window, const char16_t* path, bool force24, HBITMAP* mask);
// Fitted for at most maxWidth x maxHeight by the player's JPEG decoder (0, 0: no limit); the platform
// decoder gives the picture's own size.
HBITMAP LoadImageFromMemoryScaled(HWND window, Stream* stream, int32_t maxWidth, int32_t maxHeight);

// Builds a mask from a render object when decoding completes; exposed for its own tests. The context is
// a `MaskContext`.
struct MaskContext {
  HDC dc = nullptr;
  void* file = nullptr;  // the plat::files::File being decoded
  int32_t transparent = 0;
  HBITMAP mask = nullptr;
};
void BuildMaskOnCompletion(ImageRender* render, int32_t complete, void* context);

// The largest encoded picture the platform decoding step reads from a source.
inline constexpr uint32_t kMaxEncodedImageBytes = 64u << 20;

}  // namespace orv
