#pragma once
// The file-dialog filters of the open paths: "description NUL pattern NUL ... NUL" texts built from a
// kind mask, the registered decoders' type filters and the playlist formats.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pluginapi/records.h"

namespace orv {

class Settings;

// Sections of a filter, by mask bit.
inline constexpr uint32_t FILTER_DECODERS = 0x1;
inline constexpr uint32_t FILTER_ALL_SUPPORTED = 0x2;
inline constexpr uint32_t FILTER_PLAYLIST_FORMATS = 0x4;
inline constexpr uint32_t FILTER_PLAYLIST_FILES = 0x8;
inline constexpr uint32_t FILTER_ALL_FILES = 0x10;
inline constexpr uint32_t FILTER_NO_OSPL = 0x80;

// The filter text of `mask`, ending with the extra NUL. Sections whose pattern the omitting2 setting
// names are left out.
std::u16string BuildFileFilter(uint32_t mask, const Settings& settings, const std::vector<DecModule*>& decoders);

// Filter texts by mask, built once. Kept with the omitting2 text they were built under: a change of
// that setting drops them all.
class FileFilterCache {
 public:
  const std::u16string& Get(uint32_t mask, const Settings& settings, const std::vector<DecModule*>& decoders);
  // How many texts were built (not taken from the cache).
  int32_t Builds() const { return builds_; }

 private:
  std::map<uint32_t, std::u16string> texts_;
  std::u16string omittedKey_;
  int32_t builds_ = 0;
};

}  // namespace orv
