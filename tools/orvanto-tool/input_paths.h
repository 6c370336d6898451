#pragma once
// Command-line inputs as the player takes them: URLs as given, local paths made absolute. Linux names
// are bytes: they become player paths through the platform's lossless conversion.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/text/utf.h"

namespace tool {

inline bool IsUrl(const std::string& text) { return text.find("://") != std::string::npos; }

// Why `absolute` cannot be read as a file, or empty when it can. Only regular files: a FIFO would
// block a reader forever and a device never ends.
inline std::string NotARegularFile(const std::string& text, const std::filesystem::path& absolute) {
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0) return "cannot open " + text + ": no such file";
  if (S_ISDIR(st.st_mode)) return "cannot open " + text + ": it is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "cannot open " + text + ": not a regular file (a pipe, socket or device)";
  return {};
}

// A local path made absolute as a player path; false (with the reason) when it is not a regular file.
inline bool ResolveLocalFile(const std::string& text, std::u16string* path, std::string* error) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(text, ec);
  if (ec) {
    *error = "cannot open " + text + ": no such file";
    return false;
  }
  *error = NotARegularFile(text, absolute);
  if (!error->empty()) return false;
  *path = plat::text::PathFromNative(absolute.lexically_normal().native());
  return true;
}

// The input as a player path; false (with the reason) for a local file that cannot be read.
inline bool ResolveInput(const std::string& text, std::u16string* path, std::string* error) {
  if (IsUrl(text)) {
    *path = plat::text::Utf8ToUtf16(text);
    return true;
  }
  return ResolveLocalFile(text, path, error);
}

}  // namespace tool
