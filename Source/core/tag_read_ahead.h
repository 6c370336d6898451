#pragma once
// Reads queued files' tags on one worker thread a few files ahead of the caller, which stores them in
// the order it queued them: a scan stores file i while file i+1 is read. The reads run through the
// private decoder and reader copies their TagRead carries; the worker touches nothing else of the core.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "core/tag_reading.h"
#include "platform/sync/thread.h"

namespace orv {

class TagReadAhead {
 public:
  TagReadAhead() = default;
  // Stops and joins the worker.
  ~TagReadAhead();
  TagReadAhead(const TagReadAhead&) = delete;
  TagReadAhead& operator=(const TagReadAhead&) = delete;

  // Reads queued and not yet taken back, read or not.
  size_t Queued() const;
  // Queues a read; the worker starts with the first one. Should it not start, the read runs here.
  void Push(std::unique_ptr<TagRead> read);
  // The oldest queued read once it ran; null when nothing is queued.
  std::unique_ptr<TagRead> Pop();
  // Reads not yet run are dropped (destroyed on this thread); the worker is joined.
  void Stop();

  // Worker threads of any read-ahead that are running now.
  static int RunningWorkers();

 private:
  uint32_t Work(plat::sync::StopToken stop);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<TagRead>> waiting_;  // queued, not yet taken by the worker
  std::deque<std::unique_ptr<TagRead>> done_;     // read, in queue order
  size_t running_ = 0;                            // taken by the worker, being read
  bool stopping_ = false;
  plat::sync::Thread worker_;
};

}  // namespace orv
