// links: skin
// Skin definition (.skn) text, line by line as a run reads it, against a skin and again in information
// mode: headers, every section's items and numbers, with one small bitmap (magenta in a corner) in the
// definition's folder.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "skin/skin.h"
#include "skin/skin_definition.h"
#include "skin/ui_cache.h"

namespace {

// A 4 x 4 24-bit BMP, magenta at its top-left pixel.
void WriteBitmap(const std::string& path) {
  std::string file = "BM";
  auto put = [&file](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(54 + 48, 4), put(0, 4), put(54, 4);
  put(40, 4), put(4, 4), put(4, 4), put(1, 2), put(24, 2), put(0, 4), put(48, 4);
  for (int i = 0; i < 4; ++i) put(0, 4);
  for (int y = 3; y >= 0; --y)
    for (int x = 0; x < 4; ++x) put(x == 0 && y == 0 ? 0xFF00FF : 0x204060 * (x + 1), 3);
  std::ofstream(path, std::ios::binary) << file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::u16string folder = [] {
    const std::u16string temp = plat::folders::TempFolder();
    // The colour settings' registry store lives in the private temporary folder.
    setenv("ORVANTO_HOME", plat::text::PathToNative(temp).c_str(), 1);
    plat::gdi::ConfigureScreen(240, 320, 16);
    for (const char* name : {"/a.bmp", "/b.bmp"}) WriteBitmap(plat::text::PathToNative(temp) + name);
    return temp;
  }();
  if (size > 8192) return 0;
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  for (bool info : {false, true}) {
    orv::Skin skin(nullptr, nullptr);
    orv::SkinDefinitionContext context;
    context.skin = info ? nullptr : &skin;
    context.infoOnly = info;
    context.folder = folder;
    std::u16string_view rest(text);
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find_first_of(u"\r\n"), rest.size());
      std::u16string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      orv::ConvertSkinDefinition(&context, line.substr(0, line.find(u'\'')));
    }
    skin.DeleteElements();
    orv::UICache::Release();
  }
  return 0;
}
