// links: skin
// The BMP readers over fuzzed bytes: the player's own (every depth, RLE4/RLE8, core headers), then the
// colour shift and the averaging shrink on what it decoded; and the platform's reader of plain files,
// which the loaders try first, over the same bytes written to a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "skin/dib.h"
#include "skin/image_sources.h"

namespace {

void ReadWithThePlatform(const std::uint8_t* data, std::size_t size) {
  static const std::u16string path = plat::folders::TempFolder() + u"/fuzz.bmp";
  static const std::string native = plat::text::PathToNative(path);
  std::FILE* file = std::fopen(native.c_str(), "wb");
  if (!file) return;
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) return;
  if (plat::gdi::HBITMAP bitmap = plat::gdi::SHLoadDIBitmap(path)) plat::gdi::DeleteObject(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReadWithThePlatform(data, size);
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
