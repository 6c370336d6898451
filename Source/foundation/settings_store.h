#pragma once
// The registry as the settings object sees it: typed values by key path (below HKEY_CURRENT_USER) and
// value name. The player uses the registry store; tests hand the settings an in-memory one.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace orv {

// Registry value types (the registry's own numbers).
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

struct StoredValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Whether the key can be opened; with create, it is made when missing.
  virtual bool OpenKey(std::u16string_view key, bool create) = 0;
  // False when the key or the value is missing or cannot be read.
  virtual bool Query(std::u16string_view key, std::u16string_view name, StoredValue* out) = 0;
  // Creates the key when missing. False when nothing was written.
  virtual bool Set(std::u16string_view key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data) = 0;
  virtual bool DeleteValue(std::u16string_view key, std::u16string_view name) = 0;
  // Deletes the key with its values and sub-keys.
  virtual bool DeleteKey(std::u16string_view key) = 0;

  // A scope whose writes reach the store together or not at all; left without Commit, they are dropped.
  class Transaction {
   public:
    virtual ~Transaction() = default;
    virtual bool Commit() = 0;
  };
  // Null when no scope can be opened. A store without transactions writes at once; its scope's Commit
  // answers true.
  virtual std::unique_ptr<Transaction> BeginTransaction();
};

// The store over the registry of the data folder.
std::unique_ptr<SettingsStore> MakeRegistrySettingsStore();

}  // namespace orv
