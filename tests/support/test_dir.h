/*
 * Makes a uniquely named folder, builds UTF-8 or UTF-16 paths inside it and deletes the tree on
 * destruction; the free functions write and read whole files byte for byte.
 */
#pragma once
// A scratch folder for one test, removed with its contents afterwards.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text/utf.h"

class TestDir {
 public:
  TestDir() : TestDir(std::filesystem::temp_directory_path().string()) {}
  // In `base` (/dev/shm for one in memory).
  explicit TestDir(const std::string& base) {
    std::string templ = base + "/orvanto-test-XXXXXX";
    // mkdtemp fills in the X's within templ before it is copied; on failure the path stays empty.
    path_ = ::mkdtemp(templ.data()) ? templ : std::string();
  }
  ~TestDir() {
    std::error_code ec;
    // Removing entries needs the owner's write and search access to the folder, so it is added
    // back first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::u16string u(const std::string& name = {}) const {
    return plat::text::Utf8ToUtf16(name.empty() ? path_ : path_ + "/" + name);
  }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream closes at the semicolon, flushing the text before returning.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
