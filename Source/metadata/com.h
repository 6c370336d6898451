#pragma once
// Interface identifiers and the reference-counted base shared by the media objects that
// cross the plug-in boundary (items, collections, value lists, streams).
#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/text/bstr.h"
#include "platform/text/guid.h"
#include "pluginapi/media_objects.h"
#include "pluginapi/results.h"

namespace orv {

// An interlocked reference count that starts at 1. Release() answers true when the count reached 0 and
// the owner must delete itself.
class RefCount {
 public:
  std::uint32_t Add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Drop() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<std::uint32_t> count_{1};
};

// Holds one reference; for code that works with the interfaces (tests, callers inside the library).
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* adopt) : p_(adopt) {}  // takes over a reference the caller owns
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_) {
      p_->Release();
      p_ = nullptr;
    }
  }
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace orv
