#include "skin/core_image_loader.h"

#include <vector>

#include "skin/image_loaders.h"

namespace orv {

plat::gdi::HBITMAP SkinImageLoader::LoadImageFromMemory(plat::ui::HWND mainWindow, const void* data, uint32_t length) {
  return orv::LoadImageFromMemory(mainWindow, data, length);
}

plat::gdi::HBITMAP SkinImageLoader::LoadImageFromMemoryScaled(plat::ui::HWND mainWindow, const void* data,
                                                              uint32_t length, int32_t maxWidth, int32_t maxHeight) {
  if (!data && length) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  ComPtr<MemoryStream> stream(MemoryStream::Create(std::vector<uint8_t>(bytes, bytes + length)));
  return orv::LoadImageFromMemoryScaled(mainWindow, stream.get(), maxWidth, maxHeight);
}

}  // namespace orv
