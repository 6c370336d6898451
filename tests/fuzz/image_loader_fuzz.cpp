// links: skin
// The image loaders' platform step over fuzzed bytes: PNG, GIF and JPEG through the platform decoders
// into a bitmap (kept small so that a large picture costs decoding, not drawing), with the mask built
// from the render object as the window loader builds it.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "skin/image_loaders.h"
#include "skin/image_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::MemoryImageSource source{data, 0, static_cast<std::uint32_t>(size)};
  plat::gdi::HBITMAP bitmap = nullptr;
  orv::ImageRender* render = nullptr;
  orv::DecompressImageRequest2 request;
  request.info.outBitmap = &bitmap;
  request.info.outRender = &render;
  request.info.callerValue = &source;
  request.info.getData = orv::MemoryGetData;
  request.info.maxWidth = 64;
  request.info.maxHeight = 64;
  request.info.dc = plat::gdi::GetDC(nullptr);
  orv::LoadImageToBitmap(&request);
  if (render) {
    if (render->GetWidth() * static_cast<std::int64_t>(render->GetHeight()) <= 4096) {
      orv::MaskContext context;
      context.dc = request.info.dc;
      orv::BuildMaskOnCompletion(render, 1, &context);
      if (context.mask) plat::gdi::DeleteObject(context.mask);
    }
    render->Release();
  }
  if (bitmap) plat::gdi::DeleteObject(bitmap);
  plat::gdi::ReleaseDC(nullptr, request.info.dc);
  return 0;
}
