#pragma once
// What the registry store holds for a settings value, read back in tests.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/settings.h"
#include "foundation/settings_store.h"

namespace app_test {

// The text of a value; "<missing>" when there is none.
inline std::u16string Stored(const char16_t* name) {
  auto store = orv::MakeRegistrySettingsStore();
  orv::StoredValue value;
  if (!store->Query(orv::kSettingsKey, name, &value)) return u"<missing>";
  std::u16string text(value.data.size() / 2, u'\0');
  std::memcpy(text.data(), value.data.data(), text.size() * 2);
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

// The word of a value; -1 when there is none.
inline int32_t StoredWord(const char16_t* name) {
  auto store = orv::MakeRegistrySettingsStore();
  orv::StoredValue value;
  int32_t word = -1;
  if (store->Query(orv::kSettingsKey, name, &value) && value.data.size() == 4) std::memcpy(&word, value.data.data(), 4);
  return word;
}

}  // namespace app_test
