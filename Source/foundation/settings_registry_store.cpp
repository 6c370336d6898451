// The settings' store over the registry of the data folder: each call opens the key below
// HKEY_CURRENT_USER and closes it again.
#include "foundation/settings_store.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/registry/registry.h"

namespace orv {
namespace {

namespace reg = plat::registry;

// Owns one registry handle for the length of a scope. Callers test the object before they use
// get(), because a failed open or create leaves no handle to work with, and the destructor then
// closes nothing. Copying is deleted since two owners would close the same handle twice.
class Key {
 public:
  Key(std::u16string_view path, bool create) {
    std::u16string p(path);
    reg::LONG r = create ? reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, p.c_str(), &key_)
                         : reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, p.c_str(), &key_);
    open_ = r == reg::ERROR_SUCCESS;
  }
  ~Key() {
    if (open_) reg::RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return open_; }
  reg::HKEY get() const { return key_; }

 private:
  reg::HKEY key_{};
  bool open_ = false;
};

class RegistryStore final : public SettingsStore {
 public:
  bool OpenKey(std::u16string_view key, bool create) override { return static_cast<bool>(Key(key, create)); }

  // Reads in two steps: a call without a buffer learns the size, then a second call fills a buffer
  // of that size. `out` is assigned only after both succeed, so a failed query leaves the caller's
  // value as it was.
  bool Query(std::u16string_view key, std::u16string_view name, StoredValue* out) override {
    Key k(key, false);
    if (!k) return false;
    std::u16string n(name);
    reg::DWORD type = 0, size = 0;
    if (reg::RegQueryValueEx(k.get(), n.c_str(), &type, nullptr, &size) != reg::ERROR_SUCCESS) return false;
    std::vector<uint8_t> data(size);
    if (reg::RegQueryValueEx(k.get(), n.c_str(), &type, data.data(), &size) != reg::ERROR_SUCCESS) return false;
    // The second call updates size to the bytes it delivered, so a shorter result leaves no zero
    // padding at the end.
    data.resize(size);
    out->type = type;
    out->data = std::move(data);
    return true;
  }

  bool Set(std::u16string_view key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override {
    // A value that holds this already is left alone: saving unchanged settings writes nothing, and the
    // watchers of the key hear of nothing.
    StoredValue stored;
    // The four-iterator equal compares lengths too: 4 stored bytes that begin a 6-byte value count
    // as different. The same bytes under another type are also written again.
    if (Query(key, name, &stored) && stored.type == type &&
        std::equal(stored.data.begin(), stored.data.end(), data.begin(), data.end()))
      return true;
    Key k(key, true);
    if (!k) return false;
    std::u16string n(name);
    return reg::RegSetValueEx(k.get(), n.c_str(), type, data.data(), static_cast<reg::DWORD>(data.size())) ==
           reg::ERROR_SUCCESS;
  }

  // Opens without create, so deleting from a missing key answers false and leaves no empty key
  // behind.
  bool DeleteValue(std::u16string_view key, std::u16string_view name) override {
    Key k(key, false);
    if (!k) return false;
    std::u16string n(name);
    return reg::RegDeleteValue(k.get(), n.c_str()) == reg::ERROR_SUCCESS;
  }

  bool DeleteKey(std::u16string_view key) override {
    std::u16string p(key);
    return reg::RegDeleteKey(reg::HKEY_CURRENT_USER, p.c_str()) == reg::ERROR_SUCCESS;
  }

  // The registry transaction starts when Scope is constructed, so its status is checked before the
  // scope is handed out; a failed one is destroyed here and the caller gets null.
  std::unique_ptr<Transaction> BeginTransaction() override {
    auto scope = std::make_unique<Scope>();
    return scope->tx.status() == reg::ERROR_SUCCESS ? std::move(scope) : nullptr;
  }

 private:
  struct Scope final : Transaction {
    reg::Transaction tx;
    bool Commit() override { return tx.Commit() == reg::ERROR_SUCCESS; }
  };
};

}  // namespace

// Serves stores that don't override it. Their writes have already landed, so Commit has nothing to
// do, and dropping the scope undoes nothing.
std::unique_ptr<SettingsStore::Transaction> SettingsStore::BeginTransaction() {
  struct Immediate final : Transaction {
    bool Commit() override { return true; }
  };
  return std::make_unique<Immediate>();
}

std::unique_ptr<SettingsStore> MakeRegistrySettingsStore() { return std::make_unique<RegistryStore>(); }

}  // namespace orv
