// orvanto-tool settings: every setting as the player would load it from the registry of the data folder,
// "name=value" per line. The load's own writes (migrations, the final save) go to an overlay, so looking
// changes nothing.
#include <map>
#include <optional>

#include "command.h"
#include "foundation/settings.h"
#include "platform/text/case.h"
#include "text_output.h"

namespace {

class OverlayStore final : public orv::SettingsStore {
 public:
  explicit OverlayStore(orv::SettingsStore& base) : base_(base) {}

  bool OpenKey(std::u16string_view key, bool create) override { return base_.OpenKey(key, false) || create; }
  bool Query(std::u16string_view key, std::u16string_view name, orv::StoredValue* out) override {
    auto it = overlay_.find(Id(key, name));
    if (it == overlay_.end()) return base_.Query(key, name, out);
    if (!it->second) return false;
    *out = *it->second;
    return true;
  }
  bool Set(std::u16string_view key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override {
    overlay_[Id(key, name)] = orv::StoredValue{type, {data.begin(), data.end()}};
    return true;
  }
  bool DeleteValue(std::u16string_view key, std::u16string_view name) override {
    overlay_[Id(key, name)] = std::nullopt;
    return true;
  }
  bool DeleteKey(std::u16string_view) override { return true; }

 private:
  static std::u16string Id(std::u16string_view key, std::u16string_view name) {
    return plat::text::ToLower(key) + u'\n' + plat::text::ToLower(name);
  }
  orv::SettingsStore& base_;
  std::map<std::u16string, std::optional<orv::StoredValue>> overlay_;
};

int RunSettings(std::span<char*> args) {
  if (!args.empty()) return tool::Fail("settings takes no arguments");
  std::unique_ptr<orv::SettingsStore> registry = orv::MakeRegistrySettingsStore();
  OverlayStore store(*registry);
  std::string out;
  {
    orv::Settings settings(store);
    for (const std::string& line : orv::DescribeSettings(settings)) out += line + '\n';
  }
  return tool::WriteOut(out);
}

const bool registered =
    tool::Register({"settings", "", "every setting as loaded from the registry, name=value", &RunSettings});

}  // namespace
