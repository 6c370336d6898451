// orvanto-tool render-controls OUT.png [--size WxH]: every standard control in its states (normal,
// focused, disabled, checked, pushed, ...) on one sheet, drawn headless and written as a PNG.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "command.h"
#include "controls_sheet.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"
#include "platform/ui/ui.h"

namespace tool::sheet {
namespace {

struct Family {
  int column;  // 0 left half, 1 right half
  PlaceFn place;
};

// One line per family of controls; each column fills from the top in this order.
constexpr Family kFamilies[] = {
    {0, PlaceBasic},
    {1, PlaceScrollAndRanges},
};

int nextId = 1000;

void Pump() {
  plat::ui::MSG msg;
  while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
}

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
      if (!ParseSize(args[++i], &width, &height)) return tool::Fail("bad size " + std::string(args[i]));
    } else if (out.empty() && !arg.starts_with("--")) {
      out = arg;
    } else {
      return tool::Fail(kUsage);
    }
  }
  if (out.empty()) return tool::Fail(kUsage);
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");

  plat::device::Profile profile = plat::device::CurrentProfile();
  profile.width = width;
  profile.height = height;
  profile.dpi = 96 * std::max(1, width / 240);
  plat::device::SetProfile(profile);
  plat::gdi::ConfigureScreen(width, height, 16);
  if (!plat::controls::InitCommonControls()) return tool::Fail("the controls could not be registered");

  plat::ui::WNDCLASS wc;
  wc.lpfnWndProc = plat::ui::DefWindowProc;
  wc.hbrBackground = plat::gdi::GetSysColorBrush(plat::gdi::COLOR_WINDOW);
  wc.lpszClassName = u"OrvantoControlsSheet";
  plat::ui::RegisterClass(&wc);
  plat::ui::HWND sheet = plat::ui::CreateWindowEx(0, u"OrvantoControlsSheet", u"", plat::ui::WS_VISIBLE, 0, 0, width,
                                                  height, nullptr, nullptr, nullptr, nullptr);
  if (sheet == nullptr) return tool::Fail("the sheet window could not be made");
  const int gap = plat::controls::CurrentLook().padding;
  int tops[2] = {gap, gap};
  for (const Family& f : kFamilies) {
    const int left = f.column == 0 ? gap : width / 2 + gap / 2;
    const plat::ui::RECT cell{left, tops[f.column], left + width / 2 - 3 * gap / 2, height};
    tops[f.column] += f.place(sheet, cell) + gap;
  }
  Pump();
  std::string error;
  const bool written =
      plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), plat::gdi::ToRgbImage(*plat::gdi::ScreenSurface()), &error);
  plat::ui::DestroyWindow(sheet);
  Pump();
  return written ? 0 : tool::Fail(error);
}

const bool registered = tool::Register({"render-controls", "OUT.png [--size WxH]",
                                        "draws every standard control in its states into a PNG", &RunRenderControls});

}  // namespace

plat::ui::HWND Child(plat::ui::HWND parent, const char16_t* cls, const char16_t* text, uint32_t style,
                     const plat::ui::RECT& r) {
  return plat::ui::CreateWindowEx(0, cls, text, plat::ui::WS_CHILD | plat::ui::WS_VISIBLE | style, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, parent,
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(nextId++)), nullptr, nullptr);
}

}  // namespace tool::sheet
