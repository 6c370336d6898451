/*
 * Keeps keys and values in two containers under lower-cased names, so lookups ignore case as long
 * as every path goes through Lower. The Put helpers encode their argument to little-endian bytes
 * and pass it to Set, which means prepared values also land in the write record and are refused
 * while the store cannot be opened. The Get helpers read the map directly and work in either
 * state.
 */
#pragma once
// An in-memory settings store that records what is written, for tests of the settings object.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/settings_store.h"
#include "platform/text/case.h"

namespace orv::testing {

class FakeStore final : public SettingsStore {
 public:
  // False makes OpenKey, Query and Set fail; the deletes and the test helpers ignore it.
  bool canOpen = true;
  std::vector<std::u16string> writes;  // value names in the order written

  bool OpenKey(std::u16string_view key, bool create) override {
    if (!canOpen) return false;
    if (create) keys_.insert(Lower(key));
    // Without create, a key is found once an earlier create or Set has entered it.
    return keys_.count(Lower(key)) > 0;
  }
  bool Query(std::u16string_view key, std::u16string_view name, StoredValue* out) override {
    auto it = values_.find({Lower(key), Lower(name)});
    if (!canOpen || it == values_.end()) return false;
    *out = it->second;
    return true;
  }
  bool Set(std::u16string_view key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override {
    if (!canOpen) return false;
    keys_.insert(Lower(key));
    values_[{Lower(key), Lower(name)}] = StoredValue{type, {data.begin(), data.end()}};
    writes.emplace_back(name);
    return true;
  }
  bool DeleteValue(std::u16string_view key, std::u16string_view name) override {
    return values_.erase({Lower(key), Lower(name)}) > 0;
  }
  bool DeleteKey(std::u16string_view key) override {
    std::u16string k = Lower(key);
    keys_.erase(k);
    // Matches the exact key, so values stored under a subkey stay.
    std::erase_if(values_, [&](const auto& v) { return v.first.first == k; });
    return true;
  }

  // Helpers on the settings key.
  void PutDword(std::u16string_view name, int32_t v, std::u16string_view key = kKey) {
    uint32_t u = static_cast<uint32_t>(v);
    // Lowest byte first: -2 becomes FE FF FF FF.
    uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    Set(key, name, kRegDword, b);
  }
  void PutText(std::u16string_view name, std::u16string_view text) {
    std::vector<uint8_t> b;
    for (char16_t c : text) b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
    // The terminator counts towards the stored size: 32 characters take 66 bytes.
    b.insert(b.end(), {0, 0});
    Set(kKey, name, kRegSz, b);
  }
  void PutRaw(std::u16string_view name, uint32_t type, std::vector<uint8_t> data) { Set(kKey, name, type, data); }
  bool Has(std::u16string_view name, std::u16string_view key = kKey) const {
    return values_.count({Lower(key), Lower(name)}) > 0;
  }
  StoredValue Get(std::u16string_view name, std::u16string_view key = kKey) const {
    auto it = values_.find({Lower(key), Lower(name)});
    return it == values_.end() ? StoredValue{} : it->second;
  }
  int32_t GetDword(std::u16string_view name, std::u16string_view key = kKey) const {
    StoredValue v = Get(name, key);
    // Marks a missing value or one that is not four bytes long, so a test can tell absence from a
    // stored 0.
    if (v.data.size() != 4) return -12345;
    return static_cast<int32_t>(uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
                                uint32_t(v.data[3]) << 24);
  }
  std::u16string GetText(std::u16string_view name) const {
    StoredValue v = Get(name);
    std::u16string t;
    // An odd last byte is ignored, and reading ends at the first zero character.
    for (size_t i = 0; i + 1 < v.data.size(); i += 2) {
      char16_t c = char16_t(v.data[i] | v.data[i + 1] << 8);
      if (!c) break;
      t.push_back(c);
    }
    return t;
  }

  static constexpr std::u16string_view kKey = u"Software\\Quillora\\Orvanto\\2.0";

 private:
  static std::u16string Lower(std::u16string_view s) { return plat::text::ToLower(s); }
  std::set<std::u16string> keys_;
  std::map<std::pair<std::u16string, std::u16string>, StoredValue> values_;
};

}  // namespace orv::testing
