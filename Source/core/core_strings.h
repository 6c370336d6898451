#pragma once
// The core's texts from the program's string table.
#include <cstdint>
#include <string>

namespace orv {

inline constexpr uint32_t kStrEqAuto = 116;
inline constexpr uint32_t kStrEqCustom = 117;
inline constexpr uint32_t kStrEqNeutral = 118;
inline constexpr uint32_t kStrLoadEqf = 297;
inline constexpr uint32_t kStrSaveEqf = 298;
inline constexpr uint32_t kStrUnknownTitle = 322;
inline constexpr uint32_t kStrLibraryCaption = 323;
inline constexpr uint32_t kStrLibraryCannotOpen = 324;
inline constexpr uint32_t kStrLibraryResetQuestion = 325;
inline constexpr uint32_t kStrEqDefault = 40053;

std::u16string CoreText(uint32_t id);

}  // namespace orv
