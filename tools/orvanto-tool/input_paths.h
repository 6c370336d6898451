#pragma once
// Command-line inputs as the player takes them: URLs as given, local paths made absolute.
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/text/utf.h"

namespace tool {

inline bool IsUrl(const std::string& text) { return text.find("://") != std::string::npos; }

// The input as a player path; false (with the reason) for a local file that is not there.
inline bool ResolveInput(const std::string& text, std::u16string* path, std::string* error) {
  if (IsUrl(text)) {
    *path = plat::text::Utf8ToUtf16(text);
    return true;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(text, ec);
  if (ec || !std::filesystem::is_regular_file(absolute, ec)) {
    *error = "cannot open " + text + ": no such file";
    return false;
  }
  *path = plat::text::Utf8ToUtf16(absolute.lexically_normal().string());
  return true;
}

}  // namespace tool
