// links: skin
// Skin script text, line by line as a run reads it, against a skin: every keyword's fields, regions and
// colours, with no package to take files from (images become their 1 x 1 stand-ins, or a BITMAP line's
// size). The skin is then fitted to a window and painted into it, so that the layout and the drawing of
// what the lines built are reached too.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_script.h"
#include "skin/ui_cache.h"

namespace {

namespace ui = plat::ui;

ui::HWND SkinWindow() {
  static const ui::HWND window = [] {
    // The colour settings' registry store lives in the private temporary folder; nothing is shown.
    setenv("ORVANTO_HOME", plat::text::PathToNative(plat::folders::TempFolder()).c_str(), 1);
    setenv("ORVANTO_DISPLAY", "none", 1);
    plat::gdi::ConfigureScreen(240, 320, 16);
    ui::WNDCLASS skinClass;
    skinClass.lpfnWndProc = ui::DefWindowProc;
    skinClass.lpszClassName = u"FuzzSkinWindow";
    ui::RegisterClass(&skinClass);
    return ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 240, 320,
                              nullptr, nullptr, nullptr, nullptr);
  }();
  return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ui::HWND window = SkinWindow();
  if (size > 8192) return 0;
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  {
    orv::Skin skin(window, nullptr);
    orv::SkinScriptContext context;
    context.skin = &skin;
    std::u16string_view rest(text);
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find_first_of(u"\r\n"), rest.size());
      std::u16string_view line = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      orv::DispatchSkinScriptLine(&context, line.substr(0, line.find(u'\'')));
    }
    orv::FitSkinToWindow(skin, window);
    plat::gdi::HDC dc = ui::GetDC(window);
    skin.PaintAll(window, dc);
    ui::ReleaseDC(window, dc);
  }
  orv::UICache::Release();
  return 0;
}
