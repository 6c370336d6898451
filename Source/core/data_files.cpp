/*
 * Builds paths in the data folder, replaces files there as a whole, and turns word-and-text
 * records into bytes and back. An image put together with AppendWordText can go to
 * WritePrivateDataFile, and ReadWordTexts takes such bytes apart again. Both directions handle
 * units byte by byte, so the result does not depend on the machine's byte order.
 */
#include "core/data_files.h"

#include <algorithm>

#include "platform/files/files.h"
#include "platform/folders/folders.h"

namespace orv {

std::u16string DataFilePath(std::u16string_view fileName) {
  if (fileName.find(u'/') != std::u16string_view::npos) return std::u16string(fileName);
  std::u16string path = plat::folders::DataFolder();
  path += u'/';
  path += fileName;
  return path;
}

bool WritePrivateDataFile(std::u16string_view fileName, std::string_view image) {
  return plat::files::WriteFileAtomically(DataFilePath(fileName), image.data(), image.size(),
                                          plat::files::FileAccess::Private);
}

void AppendUnit(std::string& image, uint16_t unit) {
  image.push_back(static_cast<char>(unit & 0xFF));
  image.push_back(static_cast<char>(unit >> 8));
}

// The text must hold no 0 unit, because ReadWordTexts ends a text at the first one.
void AppendWordText(std::string& image, uint32_t word, std::u16string_view text) {
  AppendUnit(image, static_cast<uint16_t>(word & 0xFFFF));
  AppendUnit(image, static_cast<uint16_t>(word >> 16));
  for (char16_t c : text) AppendUnit(image, static_cast<uint16_t>(c));
  AppendUnit(image, 0);
}

std::vector<WordText> ReadWordTexts(std::string_view data) {
  std::vector<WordText> records;
  if (data.size() <= 4) return records;
  const size_t units = data.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[2 * i]) | (static_cast<uint8_t>(data[2 * i + 1]) << 8));
  };
  // A record needs two units for its word, so the closing 0 unit starts none: units 5, 0, 'A', 0,
  // 0 give one record and stop at 4.
  for (size_t at = 0; at + 1 < units;) {
    const uint32_t word = unit(at) | (static_cast<uint32_t>(unit(at + 1)) << 16);
    at += 2;
    size_t end = at;
    while (end < units && unit(end) != 0) ++end;
    if (end >= units) break;  // a text cut off by the end of the data
    WordText record{word, std::u16string(end - at, u'\0')};
    for (size_t i = at; i < end; ++i) record.text[i - at] = static_cast<char16_t>(unit(i));
    records.push_back(std::move(record));
    at = end + 1;
  }
  return records;
}

}  // namespace orv
