/*
 * Both overrides hand their arguments unchanged to free functions and return the bitmap they get.
 */
#include "skin/core_image_loader.h"

#include "skin/image_loaders.h"

namespace orv {

plat::gdi::HBITMAP SkinImageLoader::LoadImageFromMemory(plat::ui::HWND mainWindow, const void* data, uint32_t length) {
  // The orv:: qualifier is needed: without it the name finds this member, which would call itself.
  return orv::LoadImageFromMemory(mainWindow, data, length);
}

plat::gdi::HBITMAP SkinImageLoader::LoadImageFromMemoryScaled(plat::ui::HWND mainWindow, Stream* stream,
                                                              int32_t maxWidth, int32_t maxHeight) {
  return orv::LoadImageFromMemoryScaled(mainWindow, stream, maxWidth, maxHeight);
}

}  // namespace orv
