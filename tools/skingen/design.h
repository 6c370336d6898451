#pragma once
// The default skin, drawn for one screen size: every bitmap, the script and the classic text files.
#include <cstdint>
#include <string>
#include <vector>

namespace skingen {

struct Member {
  std::string name;
  std::vector<uint8_t> data;
};

// A package's members in the order they are stored: the script first, the variant mark last.
std::vector<Member> BuildDefaultSkin(int width, int height);

// The screen sizes the default skin comes in (the first is the built-in one) and each package's file name.
struct Variant {
  int width;
  int height;
  const char* fileName;
};
inline constexpr Variant kVariants[] = {{240, 320, "default.osz"},
                                        {480, 640, "default-480x640.osz"},
                                        {320, 240, "default-320x240.osz"},
                                        {640, 480, "default-640x480.osz"}};

}  // namespace skingen
