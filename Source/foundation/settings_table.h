#pragma once
// The one table that drives loading, saving and describing the settings: a row per field, in the order
// of the data model.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/settings.h"

namespace orv {

enum class SettingKind : uint8_t {
  Word,        // REG_DWORD
  Text,        // REG_SZ into a fixed text field
  List,        // REG_SZ, a '|'-separated folder list of any length
  EqBytes,     // REG_BINARY of exactly 10 bytes
  Folder,      // not stored: set by the constructor
  Extensions,  // REG_SZ held as ";" + value + ";"
  Buttons,     // "buttoncommands" and "customcommands"
};

// Who writes the value: the save; its setter at once; nobody (read only); or it is not stored at all.
enum class SettingSaved : uint8_t { Yes, Setter, No, NotStored };

// What the load does to a value after reading it (a = first argument, b = second).
enum class SettingFix : uint8_t {
  None,
  AtLeast,      // below a -> a
  Clamp,        // into a..b
  FileCache,    // a stays; below b -> b; above 20480 -> 20480
  ZeroBecomes,  // 0 -> a
  NegativeToZero,
  Replace,             // a -> b
  ReplaceWithDefault,  // a -> the default
  BelowToDefault,      // below a -> the default
  SmartphoneZero,      // 0 on a Smartphone
};

struct TextRef {
  char16_t* data;
  size_t capacity;  // characters, with the terminator
};

template <auto Member>
TextRef TextOf(Settings& s) {
  auto& field = s.*Member;
  return {field, std::size(field)};
}

struct SettingDef {
  const char16_t* name;
  SettingKind kind;
  SettingSaved saved;
  int32_t Settings::*word = nullptr;
  TextRef (*text)(Settings&) = nullptr;
  int32_t def = 0;
  const char16_t* defText = nullptr;
  int32_t (*defFn)(const Settings&) = nullptr;  // overrides def when set
  uint32_t limit = 0;                           // read limit in bytes (texts)
  SettingFix fix = SettingFix::None;
  int32_t a = 0, b = 0;
  uint32_t resetBelowVersion = 0;  // a stored "version" below this takes the default
};

std::span<const SettingDef> SettingsTable();
std::u16string_view DefaultSongTitleFormatText();

}  // namespace orv
