// links: skin
// Skin script text, line by line as a run reads it, against a skin: every keyword's fields, regions and
// colours, with no package to take files from (images become their 1 x 1 stand-ins).
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_script.h"
#include "skin/ui_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // The colour settings' registry store lives in the private temporary folder.
    setenv("ORVANTO_HOME", plat::text::PathToNative(plat::folders::TempFolder()).c_str(), 1);
    return plat::gdi::ConfigureScreen(240, 320, 16);
  }();
  (void)ready;
  if (size > 8192) return 0;
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  {
    orv::Skin skin(nullptr, nullptr);
    orv::SkinScriptContext context;
    context.skin = &skin;
    std::u16string_view rest(text);
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find_first_of(u"\r\n"), rest.size());
      std::u16string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      orv::DispatchSkinScriptLine(&context, line.substr(0, line.find(u'\'')));
    }
  }
  orv::UICache::Release();
  return 0;
}
