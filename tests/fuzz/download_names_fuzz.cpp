// links: gen_suite_code
// Any destination path: the partial and numbered names the downloader builds keep the folder, fit one
// folder entry and never cut a valid UTF-8 name inside a character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gen_suite/downloader.h"

namespace {

// Checks only the shape of lead and continuation bytes, so overlong forms pass. An empty string is
// valid.
bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation byte
    // gives 0.
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void Check(const std::string& path, const std::string& built) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // A built name shorter than the folder compares unequal and traps here, so the substr below
  // never starts past the end.
  if (built.compare(0, folder.size(), folder) != 0) __builtin_trap();
  const std::string name = built.substr(folder.size());
  if (name.find('/') != std::string::npos || name.size() > gen_suite::kMaxNameBytes) __builtin_trap();
  // A name that was already broken before building is exempt.
  if (ValidUtf8(path.substr(folder.size())) && !ValidUtf8(name)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A byte is at most 255, so n runs from 2 to 257.
  const int n = 2 + data[0] % 999;
  const std::string path(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (path.find('\0') != std::string::npos) return 0;
  Check(path, gen_suite::DownloadFinalName(path));
  Check(path, gen_suite::DownloadPartialName(path));
  Check(path, gen_suite::DownloadNumberedName(path, n));
  // The suffix must survive even when a long name is shortened.
  if (!gen_suite::DownloadPartialName(path).ends_with(".download")) __builtin_trap();
  return 0;
}
