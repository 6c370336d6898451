// orvanto-tool render-skin [PACKAGE] OUT.png: loads a skin (the built-in one by default) for the device
// profile's screen, fitted as the player fits it, and writes its main screen as a PNG. The faults of the
// skin's script are printed with the file and line; a skin that does not load falls back to the built-in.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "command.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_script.h"

namespace {

namespace ui = plat::ui;

orv::Skin* g_skin = nullptr;

ui::LRESULT SkinWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (g_skin && g_skin->HandleWindowMessage(window, message, wParam, lParam, true)) return 0;
  return ui::DefWindowProc(window, message, wParam, lParam);
}

void PrintScriptFaults(const std::string& file) {
  std::string faults = plat::text::Utf16ToUtf8(orv::LastSkinScriptMessages());
  size_t at = 0;
  while (at < faults.size()) {
    const size_t end = faults.find('\n', at);
    const std::string line = faults.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) std::fprintf(stderr, "%s: %s\n", file.c_str(), line.c_str());
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

int RunRenderSkin(std::span<char*> args) {
  constexpr const char* kUsage = "usage: render-skin [PACKAGE] OUT.png";
  if (args.empty() || args.size() > 2) return tool::Fail(kUsage);
  const std::string out = args.back();
  const std::string package = args.size() == 2 ? std::string(args[0]) : std::string();
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");

  const int width = plat::device::ScreenWidth(), height = plat::device::ScreenHeight();
  plat::gdi::ConfigureScreen(width, height, 16);
  ui::WNDCLASS skinClass;
  skinClass.lpfnWndProc = SkinWindowProc;
  skinClass.lpszClassName = u"OrvantoRenderSkin";
  ui::RegisterClass(&skinClass);
  const ui::HWND window = ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0,
                                             width, height, nullptr, nullptr, nullptr, nullptr);
  if (!window) return tool::Fail("the skin's window could not be made");

  orv::Skin skin(window, nullptr);
  bool loaded = false;
  if (!package.empty()) {
    const std::u16string path = plat::text::Utf8ToUtf16(std::filesystem::absolute(package, ec).string());
    loaded = skin.LoadFile(path);
    PrintScriptFaults(package);
    if (!loaded) std::fprintf(stderr, "%s: the skin does not load; the built-in skin is shown\n", package.c_str());
  }
  if (!loaded) {
    std::u16string builtIn;
    if (!orv::WriteBuiltInSkinPackage(&builtIn) || !skin.LoadFile(builtIn)) {
      PrintScriptFaults("built-in skin");
      ui::DestroyWindow(window);
      return tool::Fail("the built-in skin does not load");
    }
    PrintScriptFaults("built-in skin");
  }
  orv::FitSkinToWindow(skin, window);

  g_skin = &skin;
  ui::InvalidateRect(window, nullptr, true);
  ui::UpdateWindow(window);
  const plat::gdi::RgbImage image = ui::ScreenImage();
  g_skin = nullptr;
  ui::DestroyWindow(window);

  std::string error;
  // WritePng writes beside the file and renames it into place.
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), image, &error)) return tool::Fail(error);
  return 0;
}

const bool registered =
    tool::Register({"render-skin", "[PACKAGE] OUT.png",
                    "loads a skin (the built-in one by default) for the device profile's screen and writes its main "
                    "screen as a PNG",
                    &RunRenderSkin});

}  // namespace
