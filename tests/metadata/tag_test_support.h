#pragma once
// Reading item values back in the tag readers' tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings.h"
#include "metadata/media_item.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::tagtest {

using Bytes = std::vector<std::uint8_t>;

inline std::u16string Str(MediaItem* item, TagId tag) {
  Bstr s = nullptr;
  if (Failed(item->GetString(tag, &s)) || !s) return u"<none>";
  plat::text::BstrPtr owned(s);
  return std::u16string(plat::text::BstrView(s));
}

// Pass another marker as missing when -999 could be a real value.
inline std::int32_t Int(MediaItem* item, TagId tag, std::int32_t missing = -999) {
  std::int32_t v = 0;
  return Succeeded(item->GetInt(tag, &v)) ? v : missing;
}

inline float Real(MediaItem* item, TagId tag) {
  float v = -999;
  return Succeeded(item->GetReal(tag, &v)) ? v : -999.0f;
}

// For an extended tag, a size query that succeeds is enough, even with size 0. For other tags the
// instance is ignored.
inline bool Has(MediaItem* item, TagId tag, std::int32_t instance = 0) {
  std::uint32_t size = 0;
  if (IsExtendedTag(tag)) return Succeeded(item->GetExtendedBlob(tag, instance, nullptr, &size));
  std::int32_t pos = -1;
  return Succeeded(item->IndexOfTag(tag, &pos)) && pos >= 0;
}

// The first call asks for the size and the second fills the buffer. An empty result means either a
// failed read or an empty value.
inline Bytes Ext(MediaItem* item, TagId tag, std::int32_t instance) {
  std::uint32_t size = 0;
  if (Failed(item->GetExtendedBlob(tag, instance, nullptr, &size))) return {};
  Bytes b(size);
  if (Failed(item->GetExtendedBlob(tag, instance, b.data(), &size))) return {};
  b.resize(size);
  return b;
}

// The bytes are taken as UTF-16 and trailing NULs dropped: 6 bytes holding "ab" and its terminator
// give two characters.
inline std::u16string ExtStr(MediaItem* item, TagId tag, std::int32_t instance) {
  Bytes b = Ext(item, tag, instance);
  if (b.empty()) return u"<none>";
  std::u16string s(b.size() / 2, u'\0');
  std::memcpy(s.data(), b.data(), s.size() * 2);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

inline std::int32_t ExtInt(MediaItem* item, TagId tag, std::int32_t instance) {
  Bytes b = Ext(item, tag, instance);
  if (b.size() != 4) return -999;
  std::int32_t v;
  std::memcpy(&v, b.data(), 4);
  return v;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The settings object, made in a scratch data folder, with unhandled tags kept or not.
class UnhandledTags {
 public:
  explicit UnhandledTags(int value) {
    env_.Set("ORVANTO_HOME", dir_.path());
    GetSettings().processUnhandledTags = value;
  }
  // Sets 0 rather than the earlier value, so an inner guard that ends also switches off an outer
  // one.
  ~UnhandledTags() { GetSettings().processUnhandledTags = 0; }

 private:
  // Declared before env_ so that it is destroyed after it.
  TestDir dir_;
  EnvGuard env_;
};

}  // namespace orv::tagtest
