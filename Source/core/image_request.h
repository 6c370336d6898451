#pragma once
// The images plug-ins hand the host to decode (HOSTMSG_LOAD_IMAGE): decoded inline or on a helper
// thread that the window's own thread waits for, a bounded time; and the test whether a bitmap's bits
// pointer still follows its pixels.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/media_objects.h"

namespace orv {

// The image decoders as the core calls them; null when an image cannot be decoded.
class ImageLoader {
 public:
  virtual ~ImageLoader() = default;
  virtual plat::gdi::HBITMAP LoadImageFromMemory(plat::ui::HWND mainWindow, const void* data, uint32_t length) = 0;
  // The picture a stream holds, fitted into maxWidth x maxHeight (0 and 0: the image's own size).
  virtual plat::gdi::HBITMAP LoadImageFromMemoryScaled(plat::ui::HWND mainWindow, Stream* stream, int32_t maxWidth,
                                                       int32_t maxHeight) = 0;
};

// The process's image loader (not owned); null restores the one that decodes nothing. Until the imaging
// code installs one, every decode fails.
void SetImageLoader(ImageLoader* loader);
ImageLoader& GetImageLoader();

// Decodes the request's bytes with the plain decoder or, when IMAGEREQ_SCALED_DECODER is set, the Stream
// its source names with the scaled decoder (fitted when IMAGEREQ_FIT is set).
plat::gdi::HBITMAP DecodeImageRequest(plat::ui::HWND mainWindow, const ImageRequest& request);

// How long the window's thread waits for a decode on a helper thread before it gives up on the image.
inline constexpr std::chrono::milliseconds kImageDecodeWaitBound{3000};

// Helper threads of image decodes. A decode that outlives the wait keeps running on its own copy of the
// bytes and frees its late bitmap; every thread is joined, at the latest by JoinAll.
class ImageDecodeThreads {
 public:
  explicit ImageDecodeThreads(std::chrono::milliseconds bound = kImageDecodeWaitBound) : bound_(bound) {}
  ~ImageDecodeThreads() { JoinAll(); }
  ImageDecodeThreads(const ImageDecodeThreads&) = delete;
  ImageDecodeThreads& operator=(const ImageDecodeThreads&) = delete;

  // On a helper thread when `onThread` is set, else inline. Null when the decode failed or did not end
  // within the bound.
  plat::gdi::HBITMAP Run(bool onThread, plat::ui::HWND mainWindow, const ImageRequest& request);
  void JoinAll();
  // Threads not joined yet.
  size_t Pending();

 private:
  struct Job;
  void JoinFinished();

  std::chrono::milliseconds bound_;
  std::mutex lock_;
  std::vector<std::pair<std::thread, std::shared_ptr<Job>>> threads_;
};

// 1 when the bitmap or its bits pointer is missing, or when the pixel (0, 0) drawn black and then white
// leaves the first byte at the bits pointer unchanged (the pixel is restored); 0 when the bits follow.
int32_t IsDibBitsDetached(plat::gdi::HDC dc, plat::gdi::HBITMAP bitmap, const plat::gdi::DIBSECTION* section);

}  // namespace orv
