#pragma once
// A classic skin archive (.wsz) made by the tests' own code: every bitmap the built-in classic-skin script
// reads, at its classic size, painted in blocks of colour that tell the file and the place they came
// from, so that a test can check where the composition table put each piece.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/text/utf.h"
#include "skin/zip_package.h"
#include "support/bmp_writer.h"
#include "support/test_dir.h"

namespace classic_skin_test {

using plat::gdi::COLORREF;

struct ClassicBitmap {
  const char* name;
  int width;
  int height;
};

// The sizes the composition table's rectangles imply. numbers.bmp and nums_ex.bmp are alternatives.
inline constexpr ClassicBitmap kClassicBitmaps[] = {
    {"main.bmp", 275, 116},   {"cbuttons.bmp", 136, 36}, {"shufrep.bmp", 92, 85},  {"posbar.bmp", 307, 10},
    {"volume.bmp", 68, 433},  {"text.bmp", 155, 18},     {"eqmain.bmp", 275, 315}, {"pledit.bmp", 280, 186},
    {"monoster.bmp", 58, 24}, {"numbers.bmp", 99, 13},   {"nums_ex.bmp", 108, 13},
};
inline constexpr int kClassicBitmapCount = sizeof kClassicBitmaps / sizeof kClassicBitmaps[0];
inline constexpr int kBlock = 8;

// The colour at (x, y) of bitmap `file` (an index of kClassicBitmaps): red names the file, green the block
// column and blue the block row, all multiples of 8 so that a 5-6-5 screen keeps them exactly.
inline COLORREF ClassicPixel(int file, int x, int y) {
  const uint32_t r = static_cast<uint32_t>(16 + 20 * file) & 0xF8;
  const uint32_t g = static_cast<uint32_t>(8 + 24 * (x / kBlock)) & 0xF8;
  const uint32_t b = static_cast<uint32_t>(8 + 40 * (y / kBlock)) & 0xF8;
  return r | g << 8 | b << 16;
}

inline int ClassicBitmapIndex(const std::string& name) {
  for (int i = 0; i < kClassicBitmapCount; ++i) {
    if (name == kClassicBitmaps[i].name) return i;
  }
  return -1;
}

inline std::vector<uint8_t> ClassicBitmapFile(int file) {
  const ClassicBitmap& b = kClassicBitmaps[file];
  bmp_test::BmpSpec spec;
  spec.width = b.width;
  spec.height = b.height;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) spec.pixels.push_back(ClassicPixel(file, x, y));
  }
  return bmp_test::EncodeBmp(spec);
}

struct ClassicArchiveOptions {
  bool numbersEx = false;                                  // nums_ex.bmp in place of numbers.bmp
  std::vector<std::string> omit;                           // further bitmaps left out
  std::vector<std::pair<std::string, std::string>> extra;  // further members (name, text)
};

// A classic skin's own colours: VISCOLOR.TXT with comment lines and ten colours (the rest keep their
// defaults), and PLEDIT.TXT for the playlist's rows.
inline constexpr char kClassicVisColorText[] =
    "// classic visualization colours\r\n"
    "8,16,24, // background\r\n"
    "248,240,232, // dots\r\n"
    "200,0,0\r\n"
    "// the analyser's top\r\n"
    "192,8,0\r\n184,16,0\r\n176,24,0\r\n168,32,0\r\n160,40,0\r\n152,48,0\r\n144,56,0\r\n";
inline constexpr char kClassicPleditText[] =
    "[Text]\r\nNormal=#00FF00\r\nCurrent=#FFFFFF\r\nNormalBG=#000080\r\nSelectedBG=#0000FF\r\n";
inline ClassicArchiveOptions WithClassicColours() {
  ClassicArchiveOptions options;
  options.extra = {{"VISCOLOR.TXT", kClassicVisColorText}, {"PLEDIT.TXT", kClassicPleditText}};
  return options;
}

// Writes the archive to `path`; true when it was made.
inline bool WriteClassicArchive(const std::string& path, const ClassicArchiveOptions& options = {}) {
  TestDir scratch;
  std::u16string list;
  auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteText(scratch / name, std::string(bytes.begin(), bytes.end()));
    list += plat::text::Utf8ToUtf16(name) + u'\0';
  };
  for (int i = 0; i < kClassicBitmapCount; ++i) {
    const std::string name = kClassicBitmaps[i].name;
    if (name == (options.numbersEx ? "numbers.bmp" : "nums_ex.bmp")) continue;
    bool omitted = false;
    for (const std::string& o : options.omit) omitted = omitted || o == name;
    if (!omitted) add(name, ClassicBitmapFile(i));
  }
  for (const auto& [name, text] : options.extra) add(name, std::vector<uint8_t>(text.begin(), text.end()));
  list += u'\0';
  return orv::ZipAddFiles(plat::text::Utf8ToUtf16(path), scratch.u() + u"/", list.c_str()) == 0;
}

}  // namespace classic_skin_test
