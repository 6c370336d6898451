// Until the registry service is part of the build, the settings have nowhere to keep their values: every
// read misses (so every value takes its default) and writes are dropped.
#include "foundation/settings_store.h"

namespace orv {
namespace {

class NoStore final : public SettingsStore {
 public:
  bool OpenKey(std::u16string_view, bool) override { return false; }
  bool Query(std::u16string_view, std::u16string_view, StoredValue*) override { return false; }
  bool Set(std::u16string_view, std::u16string_view, uint32_t, std::span<const uint8_t>) override { return false; }
  bool DeleteValue(std::u16string_view, std::u16string_view) override { return false; }
  bool DeleteKey(std::u16string_view) override { return false; }
};

}  // namespace

std::unique_ptr<SettingsStore> MakeRegistrySettingsStore() { return std::make_unique<NoStore>(); }

}  // namespace orv
