// links: skin
// The BMP reader over fuzzed bytes (every depth, RLE4/RLE8, core headers), then the colour shift and the
// averaging shrink on what it decoded.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "skin/dib.h"
#include "skin/image_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::MemoryImageSource source{data, 0, static_cast<std::uint32_t>(size)};
  plat::gdi::HBITMAP bitmap = orv::LoadDibFile(&source, &orv::MemoryDibSource());
  if (!bitmap) return 0;
  bitmap = orv::AdjustBitmapColours(bitmap, 40, 10);
  plat::gdi::BITMAP b;
  plat::gdi::GetObject(bitmap, sizeof b, &b);
  if (b.bmWidth > 1 && b.bmWidth * (b.bmHeight < 0 ? -b.bmHeight : b.bmHeight) < 65536)
    bitmap = orv::ResizeBitmap(true, nullptr, bitmap, b.bmWidth / 2, 1);
  plat::gdi::DeleteObject(bitmap);
  return 0;
}
