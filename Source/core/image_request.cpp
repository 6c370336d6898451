/*
 * Turns an image request into a bitmap through one process-wide loader, inline or on a helper
 * thread, and probes whether a bitmap's bits pointer still follows its pixels. A threaded Run
 * shares a Job with its helper, and the job's lock settles which of the two ends up with the
 * bitmap. Each threaded Run first joins helpers that are done; JoinAll waits for the rest.
 */
#include "core/image_request.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "platform/gdi/gdi.h"

namespace orv {
namespace {

class NoImageLoader final : public ImageLoader {
 public:
  plat::gdi::HBITMAP LoadImageFromMemory(plat::ui::HWND, const void*, uint32_t) override { return nullptr; }
  plat::gdi::HBITMAP LoadImageFromMemoryScaled(plat::ui::HWND, Stream*, int32_t, int32_t) override {
    return nullptr;
  }
};

NoImageLoader g_noLoader;
std::atomic<ImageLoader*> g_loader{nullptr};

}  // namespace

void SetImageLoader(ImageLoader* loader) { g_loader.store(loader); }

ImageLoader& GetImageLoader() {
  // Read once into a local: a second load could see null if SetImageLoader ran in between.
  ImageLoader* loader = g_loader.load();
  return loader ? *loader : g_noLoader;
}

plat::gdi::HBITMAP DecodeImageRequest(plat::ui::HWND mainWindow, const ImageRequest& request) {
  ImageLoader& loader = GetImageLoader();
  if (request.flags & IMAGEREQ_SCALED_DECODER) {
    // Without the fit flag both limits go out as 0, whatever the request's maxWidth and maxHeight
    // say.
    const bool fit = (request.flags & IMAGEREQ_FIT) != 0;
    // The caller keeps its reference to the stream for the call. A stream has no length: a request with
    // one holds bytes where the stream belongs, which must not be called through.
    auto* stream = static_cast<Stream*>(const_cast<void*>(request.source));
    if (!stream || request.sourceLength != 0) return nullptr;
    return loader.LoadImageFromMemoryScaled(mainWindow, stream, fit ? request.maxWidth : 0,
                                            fit ? request.maxHeight : 0);
  }
  return loader.LoadImageFromMemory(mainWindow, request.source, request.sourceLength);
}

// What the waiting thread and the decoding thread share; the bytes are the job's own, so a caller that
// gave up may free its buffer.
struct ImageDecodeThreads::Job {
  std::vector<uint8_t> bytes;
  ImageRequest request{};
  std::mutex lock;
  std::condition_variable doneChanged;
  bool done = false;
  bool abandoned = false;
  plat::gdi::HBITMAP bitmap = nullptr;
};

plat::gdi::HBITMAP ImageDecodeThreads::Run(bool onThread, plat::ui::HWND mainWindow, const ImageRequest& request) {
  if (!onThread) return DecodeImageRequest(mainWindow, request);
  JoinFinished();

  auto job = std::make_shared<Job>();
  job->request = request;
  if (request.source && request.sourceLength) {
    const auto* bytes = static_cast<const uint8_t*>(request.source);
    job->bytes.assign(bytes, bytes + request.sourceLength);
    // The vector is not resized after this, so the pointer stays good for as long as the job
    // lives.
    job->request.source = job->bytes.data();
  }
  // The lambda holds its own shared_ptr, so the job outlives a Run that has timed out.
  std::thread thread([job, mainWindow] {
    plat::gdi::HBITMAP bitmap = DecodeImageRequest(mainWindow, job->request);
    std::lock_guard<std::mutex> guard(job->lock);
    // Tested under the lock the waiter holds when it sets abandoned: either the waiter sees done
    // and takes the bitmap, or the helper sees abandoned and deletes it.
    if (job->abandoned && bitmap) {
      plat::gdi::DeleteObject(bitmap);
      bitmap = nullptr;
    }
    job->bitmap = bitmap;
    job->done = true;
    job->doneChanged.notify_all();
  });
  {
    // Stored before the wait, so that a thread whose wait times out can still be joined later.
    std::lock_guard<std::mutex> guard(lock_);
    threads_.emplace_back(std::move(thread), job);
  }

  std::unique_lock<std::mutex> wait(job->lock);
  // The predicate covers a decode that finished before the wait began, as well as spurious
  // wakeups.
  if (!job->doneChanged.wait_for(wait, bound_, [&] { return job->done; })) {
    job->abandoned = true;
    return nullptr;
  }
  return std::exchange(job->bitmap, nullptr);
}

void ImageDecodeThreads::JoinFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      bool done;
      {
        // Locks nest as lock_, then the job's lock; Run lets go of lock_ before it takes the
        // job's, so the two cannot deadlock.
        std::lock_guard<std::mutex> jobGuard(it->second->lock);
        done = it->second->done;
      }
      if (done) {
        finished.push_back(std::move(it->first));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined after lock_ is released; done is set at the end of the helper's work, so these joins
  // are short.
  for (std::thread& thread : finished) thread.join();
}

// Unlike Run this has no time bound: it blocks until the slowest decode returns.
void ImageDecodeThreads::JoinAll() {
  std::vector<std::pair<std::thread, std::shared_ptr<Job>>> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    all.swap(threads_);
  }
  for (auto& entry : all) entry.first.join();
}

size_t ImageDecodeThreads::Pending() {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_.size();
}

int32_t IsDibBitsDetached(plat::gdi::HDC dc, plat::gdi::HBITMAP bitmap, const plat::gdi::DIBSECTION* section) {
  if (!bitmap || !section || !section->dsBm.bmBits) return 1;
  plat::gdi::HDC memory = plat::gdi::CreateCompatibleDC(dc);
  if (!memory) return 1;
  plat::gdi::HGDIOBJ old = plat::gdi::SelectObject(memory, bitmap);
  // Volatile makes both reads go to memory, which GDI changes out of the compiler's sight. Bytes
  // 0x00 and then 0xFF give 0 (attached); the same byte twice gives 1.
  const auto* first = static_cast<const volatile uint8_t*>(section->dsBm.bmBits);
  const plat::gdi::COLORREF kept = plat::gdi::GetPixel(memory, 0, 0);
  plat::gdi::SetPixel(memory, 0, 0, 0x000000);
  const uint8_t black = *first;
  plat::gdi::SetPixel(memory, 0, 0, 0xFFFFFF);
  const uint8_t white = *first;
  plat::gdi::SetPixel(memory, 0, 0, kept);
  plat::gdi::SelectObject(memory, old);
  plat::gdi::DeleteDC(memory);
  return black == white ? 1 : 0;
}

}  // namespace orv
