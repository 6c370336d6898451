// orvanto-tool settings: every setting as the player would load it from the registry of the data folder,
// "name=value" per line. The load's own writes (migrations, the final save) go to an overlay, so looking
// changes nothing.
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "foundation/settings.h"
#include "foundation/settings_table.h"
#include "platform/text/utf.h"
#include "platform/text/case.h"
#include "text_output.h"

namespace {

// Lists the settings or changes some of them, depending on whether arguments are given. For a
// listing, RunSettings loads through an OverlayStore, which reads from the registry store but
// keeps what is set or deleted in a map of its own. For a change, ChangeSettings works on the
// registry store directly: it turns the pairs into a list of parsed changes, loads the present
// settings, lays the changes over them and saves the result.
class OverlayStore final : public orv::SettingsStore {
 public:
  explicit OverlayStore(orv::SettingsStore& base) : base_(base) {}

  // The base is opened with create off, so a missing key is not made there. The caller is still
  // told that creation worked, because its writes will land in the overlay.
  bool OpenKey(std::u16string_view key, bool create) override { return base_.OpenKey(key, false) || create; }
  bool Query(std::u16string_view key, std::u16string_view name, orv::StoredValue* out) override {
    // There are three cases: no entry passes the question to the base, an empty optional means
    // deleted and hides the base's value, and a filled one wins over the base.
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
    // Erasing the entry instead would let the base's value show through again.
    overlay_[Id(key, name)] = std::nullopt;
    return true;
  }
  bool DeleteKey(std::u16string_view) override { return true; }

 private:
  // Lower case makes lookups ignore case, and the line break keeps the two parts apart: "ab" with
  // "c" and "a" with "bc" would otherwise share an entry.
  static std::u16string Id(std::u16string_view key, std::u16string_view name) {
    return plat::text::ToLower(key) + u'\n' + plat::text::ToLower(name);
  }
  // Held by reference, so the base store must outlive the overlay.
  orv::SettingsStore& base_;
  std::map<std::u16string, std::optional<orv::StoredValue>> overlay_;
};

// A whole number in decimal or 0x hexadecimal, with an optional minus sign, that fits 32 bits.
std::optional<int32_t> ParseWord(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') negative = true, text.remove_prefix(1);
  int base = 10;
  // A bare "0x" is too short for this branch; it is read as decimal, stops at the 'x' and is
  // refused below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) base = 16, text.remove_prefix(2);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Parsing into 64 bits lets a value just above 32 bits be seen and refused rather than cut
  // short. Since from_chars takes no sign for an unsigned type, "--5" and "+5" fail too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull) return {};
  if (negative) {
    // The negative side reaches one further than the positive: -2147483648 passes and -2147483649
    // does not.
    if (value > 0x80000000ull) return {};
    return static_cast<int32_t>(-static_cast<int64_t>(value));
  }
  // Values above 0x7FFFFFFF wrap to negative, so 0xFFFFFFFF is stored as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Sets settings in the data folder's registry: every NAME=VALUE is checked before any is stored.
int ChangeSettings(std::span<char*> args) {
  // Only one of word and text is used, according to the setting's kind. The pointer def refers to
  // an entry of the settings table, not to a copy.
  struct Change {
    const orv::SettingDef* def;
    int32_t word = 0;
    std::u16string text;
  };
  std::vector<Change> changes;
  for (const char* arg : args) {
    const std::string_view pair(arg);
    // The first '=' splits the pair, so a text value may itself contain one: "a=b=c" sets a to
    // "b=c".
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return tool::Fail("settings: expected NAME=VALUE, got \"" + std::string(pair) + "\"");
    const std::u16string name = plat::text::Utf8ToUtf16(pair.substr(0, equals));
    const std::string_view value = pair.substr(equals + 1);
    const orv::SettingDef* found = nullptr;
    for (const orv::SettingDef& def : orv::SettingsTable())
      if (plat::text::EqualsNoCase(def.name, name)) found = &def;
    if (!found) return tool::Fail("settings: no setting named \"" + std::string(pair.substr(0, equals)) + "\"");
    if (found->saved != orv::SettingSaved::Yes || (found->kind != orv::SettingKind::Word && found->kind != orv::SettingKind::Text))
      return tool::Fail("settings: \"" + std::string(pair.substr(0, equals)) + "\" cannot be set here");
    Change change{found, 0, {}};
    if (found->kind == orv::SettingKind::Word) {
      const std::optional<int32_t> word = ParseWord(value);
      if (!word) return tool::Fail("settings: \"" + std::string(value) + "\" is not a 32-bit number");
      change.word = *word;
    } else {
      change.text = plat::text::Utf8ToUtf16(value);
    }
    changes.push_back(std::move(change));
  }
  std::unique_ptr<orv::SettingsStore> registry = orv::MakeRegistrySettingsStore();
  // Saving into a store that cannot be opened writes nothing, without a word.
  if (!registry->OpenKey(orv::kSettingsKey, true))
    return tool::Fail("settings: the data folder's registry store cannot be written");
  orv::Settings settings(*registry);
  for (const Change& change : changes) {
    // The word member is null for a text setting, so this test chooses how the value is stored.
    if (change.def->word) {
      settings.*(change.def->word) = change.word;
    } else {
      const orv::TextRef field = change.def->text(settings);
      // The capacity includes the closing zero, so a field of 32 takes at most 31 units. The
      // length is checked here because the field is reached through a loaded Settings object; the
      // return comes before Save.
      if (change.text.size() >= field.capacity) return tool::Fail("settings: a value is too long");
      std::copy(change.text.begin(), change.text.end(), field.data);
      field.data[change.text.size()] = u'\0';
    }
  }
  settings.Save();
  return 0;
}

int RunSettings(std::span<char*> args) {
  if (!args.empty()) return ChangeSettings(args);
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
    tool::Register({"settings", "[NAME=VALUE...]",
                    "every setting as loaded from the registry, name=value; with arguments, sets those settings",
                    &RunSettings});

}  // namespace
