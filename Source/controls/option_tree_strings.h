#pragma once
// The option tree's own texts. Each build of the tree supplies them from its module's string table: the
// player's from the controls' strings, the general plug-ins' from their own.
#include <cstdint>
#include <string>

namespace orv {

inline constexpr uint32_t kOptionTreeRestoreQuestion = 3000;  // "Restore default values for this item?"
inline constexpr uint32_t kOptionTreeRestoreCaption = 3001;   // "Settings"
inline constexpr uint32_t kOptionTreeRestoreCommand = 3002;   // "Restore Defaults"

std::u16string OptionTreeString(uint32_t id);

}  // namespace orv
