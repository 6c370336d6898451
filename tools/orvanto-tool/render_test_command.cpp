// orvanto-tool render-test OUT.png: the drawing layer's test scene at the device profile's screen size,
// drawn headless onto the screen surface and written as a PNG.
#include <filesystem>
#include <string>
#include <system_error>

#include "command.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi/test_scene.h"
#include "platform/text/utf.h"

namespace {

int RunRenderTest(std::span<char*> args) {
  if (args.size() != 1) return tool::Fail("usage: render-test OUT.png");
  const std::string out = args[0];
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  const int width = plat::device::ScreenWidth(), height = plat::device::ScreenHeight();
  plat::gdi::HDC dc = plat::gdi::CreateScreenDC();
  plat::gdi::DrawTestScene(dc, width, height);
  plat::gdi::DeleteDC(dc);
  std::string error;
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), plat::gdi::ToRgbImage(*plat::gdi::ScreenSurface()), &error))
    return tool::Fail(error);
  return 0;
}

const bool registered =
    tool::Register({"render-test", "OUT.png", "draws the drawing layer's test scene for the device's screen into a PNG",
                    &RunRenderTest});

}  // namespace
