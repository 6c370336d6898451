#pragma once
// The built-in skin: the default skin's 240 x 320 package compiled into the program as its resource
// "SKIN" 140, the last fallback of the skin choice. The bytes are drawn at build time by
// orvanto-skingen, which also puts the default packages for every screen size into the program folder.
#include <cstdint>
#include <span>

namespace orv {

inline constexpr const char* kBuiltInSkinType = "SKIN";
inline constexpr std::uint32_t kBuiltInSkinId = 140;

// The zip package's bytes.
std::span<const std::uint8_t> BuiltInSkinPackage();
// Registers the package as the program's resource "SKIN" 140; later calls do nothing.
void RegisterBuiltInSkin();

}  // namespace orv
