#pragma once
// Files the player keeps in its data folder (presets, bookmarks …).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace orv {

// A bare file name is taken in the data folder; a name with a '/' is used as it is.
std::u16string DataFilePath(std::u16string_view fileName);

using plat::files::ReadWholeFile;

// Replaces the data file (a bare name is taken in the data folder) with the image, readable by its
// user alone: for files that name what the user played, URLs with passwords among them.
bool WritePrivateDataFile(std::u16string_view fileName, std::string_view image);

// The record files of bookmarks.dat and mrulist.dat: little-endian 16-bit units, per record a u32 word
// (low unit first), a UTF-16 text and a 0 unit; then one more 0 unit.
struct WordText {
  uint32_t word = 0;
  std::u16string text;
};
void AppendUnit(std::string& image, uint16_t unit);
void AppendWordText(std::string& image, uint32_t word, std::u16string_view text);
// The records from the start while one begins before the last unit; a record cut off by the end of
// the data ends the reading. Nothing for 4 bytes or fewer.
std::vector<WordText> ReadWordTexts(std::string_view data);

}  // namespace orv
