// The skin document as far as loading the current skin uses it, for a tree that does not build the
// document yet (tests/CMakeLists.txt adds this file only then). It reads the lines of "script.txt" that
// the tests' packages use: BITMAP id file, BACKGROUND id, PRAGMA_VALUE n value.
#include <map>
#include <sstream>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "skin/dib.h"
#include "skin/image_loaders.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "support/test_dir.h"

namespace orv {
namespace {

// One process-wide map holds the handles of all skins, keyed by owner and id, so two skins can use
// the same id without clashing. Being a function-local static, it is built on first use.
std::map<std::pair<const Skin*, int32_t>, plat::gdi::HBITMAP>& Bitmaps() {
  static std::map<std::pair<const Skin*, int32_t>, plat::gdi::HBITMAP> bitmaps;
  return bitmaps;
}

}  // namespace

Skin::Skin(HWND window, void* instance) : window_(window), instance_(instance) {}

// The map outlives the skin, so its entries must go here; otherwise a later Skin at the same
// address would find the old handles. erase() returns the next position, so the loop advances by
// hand only past other skins' entries.
Skin::~Skin() {
  for (auto it = Bitmaps().begin(); it != Bitmaps().end();) {
    if (it->first.first != this) {
      ++it;
      continue;
    }
    plat::gdi::DeleteObject(it->second);
    it = Bitmaps().erase(it);
  }
}

void Skin::SetPath(std::u16string_view path) { path_ = std::u16string(path); }

bool Skin::LoadFile(const std::u16string& path) {
  std::u16string script;
  bool temporary = false;
  if (GetSkinFileKind(path) != 1 || !ExtractSkinFile(path, u"script.txt", &script, &temporary)) return false;
  std::istringstream lines(ReadText(plat::text::Utf16ToUtf8(script)));
  // The text is already in memory, so the extracted copy can go before parsing; `temporary` is
  // reused for each image below.
  DeleteExtractedSkinFile(script, temporary);
  SetPath(path);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string keyword, file;
    int32_t a = 0, b = 0;
    fields >> keyword;
    if (keyword == "BITMAP" && fields >> a >> file) {
      std::u16string image;
      if (!ExtractSkinFile(path, plat::text::Utf8ToUtf16(file), &image, &temporary)) continue;
      Bitmaps()[{this, a}] = LoadImageFileToBitmap(window_, image.c_str(), false);
      DeleteExtractedSkinFile(image, temporary);
    } else if (keyword == "BACKGROUND" && fields >> a) {
      SetBackground(a);
    } else if (keyword == "PRAGMA_VALUE" && fields >> a >> b) {
      SetPragmaValue(a, b);
    }
  }
  return true;
}

Skin::HBITMAP Skin::GetBitmap(int32_t id) const {
  auto it = Bitmaps().find({this, id});
  return it == Bitmaps().end() ? nullptr : it->second;
}

Skin::HBITMAP Skin::GetBackgroundBitmap() const { return GetBitmap(backgroundId_); }

int32_t Skin::GetPragmaValue(int32_t n) const { return n >= 1 && n <= kPragmaCount ? pragma_[n - 1] : 0; }

void Skin::SetPragmaValue(int32_t n, int32_t value) {
  if (n >= 1 && n <= kPragmaCount) pragma_[n - 1] = value;
}

void Skin::Scale(bool, int32_t xNum, int32_t yNum, int32_t den) {
  for (auto& [key, bitmap] : Bitmaps()) {
    if (key.first != this) continue;
    plat::gdi::BITMAP b{};
    plat::gdi::GetObject(bitmap, sizeof b, &b);
    // The products are 64-bit and the division drops the fraction: 5 pixels at 3/2 give 7. The
    // height can be negative for a top-down bitmap, hence abs.
    const int64_t w = int64_t{b.bmWidth} * xNum / den, h = int64_t{std::abs(b.bmHeight)} * yNum / den;
    // `bitmap` refers to the map's own entry, so this assignment is what GetBitmap returns from
    // now on.
    bitmap = ResizeBitmap(true, window_, bitmap, static_cast<int>(w), static_cast<int>(h));
  }
}

}  // namespace orv
