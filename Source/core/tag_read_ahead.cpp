/*
 * Moves each read from waiting_ through the worker to done_, from where Pop hands it back in the
 * order of Push. The lock guards both queues, running_ and stopping_, and one condition variable
 * wakes the worker and Pop alike. After Stop the next Push starts a new worker.
 */
#include "core/tag_read_ahead.h"

#include <atomic>

namespace orv {
namespace {

std::atomic<int> runningWorkers{0};

}  // namespace

TagReadAhead::~TagReadAhead() { Stop(); }

int TagReadAhead::RunningWorkers() { return runningWorkers.load(); }

size_t TagReadAhead::Queued() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_.size() + running_ + done_.size();
}

void TagReadAhead::Push(std::unique_ptr<TagRead> read) {
  if (!read) return;
  // Without a worker the read runs on the calling thread and goes straight to done_; the next Push
  // tries to start one again.
  if (!worker_.Joinable() && !worker_.Start([this](plat::sync::StopToken stop) { return Work(stop); })) {
    read->Run();
    std::lock_guard<std::mutex> guard(lock_);
    done_.push_back(std::move(read));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    waiting_.push_back(std::move(read));
  }
  changed_.notify_all();
}

std::unique_ptr<TagRead> TagReadAhead::Pop() {
  std::unique_lock<std::mutex> guard(lock_);
  // A single worker runs the reads in queue order, so the oldest read is the first done.
  changed_.wait(guard, [&] { return !done_.empty() || (waiting_.empty() && running_ == 0); });
  if (done_.empty()) return nullptr;
  std::unique_ptr<TagRead> read = std::move(done_.front());
  done_.pop_front();
  return read;
}

void TagReadAhead::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.RequestStop();
  worker_.Join();
  // Declared outside the locked block, so the dropped reads are destroyed on this thread after the
  // lock is released.
  std::deque<std::unique_ptr<TagRead>> waiting, done;
  {
    std::lock_guard<std::mutex> guard(lock_);
    waiting.swap(waiting_);
    done.swap(done_);
    stopping_ = false;
  }
}

uint32_t TagReadAhead::Work(plat::sync::StopToken) {
  runningWorkers.fetch_add(1);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) break;
    std::unique_ptr<TagRead> read = std::move(waiting_.front());
    waiting_.pop_front();
    // Counts the read while it is in neither queue; otherwise Pop could find both empty and return
    // null too early.
    ++running_;
    guard.unlock();
    read->Run();
    guard.lock();
    --running_;
    done_.push_back(std::move(read));
    changed_.notify_all();
  }
  guard.unlock();
  runningWorkers.fetch_sub(1);
  return 0;
}

}  // namespace orv
