#pragma once
// The image loaders as the player core's image requests call them. Whoever sets up the process installs
// one with SetImageLoader.
#include "core/image_request.h"

namespace orv {

class SkinImageLoader final : public ImageLoader {
 public:
  plat::gdi::HBITMAP LoadImageFromMemory(plat::ui::HWND mainWindow, const void* data, uint32_t length) override;
  plat::gdi::HBITMAP LoadImageFromMemoryScaled(plat::ui::HWND mainWindow, Stream* stream, int32_t maxWidth,
                                               int32_t maxHeight) override;
};

}  // namespace orv
