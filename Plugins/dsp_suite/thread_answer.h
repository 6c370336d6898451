#pragma once
// A word per thread for "what the last size answer on this thread was", kept in a POSIX thread key
// rather than in thread_local storage of this dlopen'ed library (whose dynamic TLS the leak checker's
// stop-the-world tracer does not walk reliably).
#include <pthread.h>

#include <cstdint>

namespace dsp_suite {

class ThreadAnswer {
 public:
  ThreadAnswer() { valid_ = pthread_key_create(&key_, nullptr) == 0; }
  ~ThreadAnswer() {
    if (valid_) pthread_key_delete(key_);
  }
  ThreadAnswer(const ThreadAnswer&) = delete;
  ThreadAnswer& operator=(const ThreadAnswer&) = delete;

  // 0 = no answer pending.
  std::uintptr_t Get() const { return valid_ ? reinterpret_cast<std::uintptr_t>(pthread_getspecific(key_)) : 0; }
  void Set(std::uintptr_t value) {
    if (valid_) pthread_setspecific(key_, reinterpret_cast<void*>(value));
  }
  // The pending answer, now consumed.
  std::uintptr_t Take() {
    const std::uintptr_t value = Get();
    if (value != 0) Set(0);
    return value;
  }

 private:
  pthread_key_t key_{};
  bool valid_ = false;
};

}  // namespace dsp_suite
