#pragma once
// The reference counting and QueryInterface the suite's objects share: IUnknown and the listed
// interface ids answer with the object itself (one more reference); any other id clears the out pointer.
#include <atomic>
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace gen_suite {

// The reference count alone, for interfaces whose QueryInterface takes another form.
template <class Interface>
class RefCounted : public Interface {
 public:
  std::uint32_t AddRef() override { return references_.fetch_add(1) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit RefCounted(std::uint32_t references) : references_(references) {}
  virtual ~RefCounted() = default;

 private:
  std::atomic<std::uint32_t> references_;
};

template <class Interface, const orv::IID&... Iids>
class ComObject : public RefCounted<Interface> {
 public:
  orv::HRESULT QueryInterface(const orv::IID& iid, void** out) override {
    if (!out) return orv::E_POINTER;
    if (iid == orv::kIID_IUnknown || ((iid == Iids) || ...)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return orv::S_OK;
    }
    *out = nullptr;
    return orv::E_NOINTERFACE;
  }

 protected:
  explicit ComObject(std::uint32_t references) : RefCounted<Interface>(references) {}
};

}  // namespace gen_suite
