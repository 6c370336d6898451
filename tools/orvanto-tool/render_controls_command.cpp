// orvanto-tool render-controls OUT.png [--size WxH]: every standard control in its states (normal,
// focused, disabled, checked, pushed, dropped down, ...), drawn headless and written as a PNG.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "command.h"
#include "controls_sheet.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"

namespace tool {
namespace {

bool ParseSize(const std::string& text, int* width, int* height) {
  char x = 0;
  char rest = 0;
  return std::sscanf(text.c_str(), "%d%c%d%c", width, &x, height, &rest) == 3 && x == 'x' && *width >= 120 &&
         *height >= 160 && *width <= 4096 && *height <= 4096;
}

int RunRenderControls(std::span<char*> args) {
  constexpr const char* kUsage = "usage: render-controls OUT.png [--size WxH]";
  std::string out;
  int width = 240, height = 320;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (arg == "--size" && i + 1 < args.size()) {
      if (!ParseSize(args[++i], &width, &height)) return Fail("bad size " + std::string(args[i]));
    } else if (out.empty() && !arg.starts_with("--")) {
      out = arg;
    } else {
      return Fail(kUsage);
    }
  }
  if (out.empty()) return Fail(kUsage);
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return Fail(out + " is a folder");

  plat::gdi::RgbImage image;
  std::string error;
  if (!sheet::RenderControlsSheet(width, height, &image, &error)) return Fail(error);
  // WritePng writes beside the file and renames it into place.
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), image, &error)) return Fail(error);
  return 0;
}

const bool registered = Register({"render-controls", "OUT.png [--size WxH]",
                                  "draws every standard control in its states into a PNG, one screen-sized panel "
                                  "after another",
                                  &RunRenderControls});

}  // namespace
}  // namespace tool
