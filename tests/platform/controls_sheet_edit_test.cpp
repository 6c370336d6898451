// The edit, list box and combo box in their states, as the controls sheet draws them, against golden
// images at both screen sizes. Set ORVANTO_UPDATE_GOLDEN=1 to write them from the current drawing (then
// look at them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "controls_sheet.h"
#include "platform/controls/controls.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui.h"
#include "support/controls_harness.h"
#include "test_paths.h"

namespace platform_controls_sheet_edit_test {

using namespace plat::ui;
namespace gdi = plat::gdi;

namespace {

gdi::RgbImage DrawSheet(int width, int height) {
  plat::controls::InitCommonControls();
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_BTNFACE);
  wc.lpszClassName = u"EditSheet";
  RegisterClass(&wc);
  HWND sheet =
      CreateWindowEx(0, u"EditSheet", u"", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
  tool::sheet::PlaceEdit(sheet, {0, 0, width, height});
  text_controls_test::Pump();
  gdi::RgbImage image = ScreenImage();
  DestroyWindow(sheet);
  text_controls_test::Pump();
  return image;
}

TEST(ControlsSheetEdit, MatchesTheGoldenImages) {
  struct Size {
    int width, height, dpi;
  };
  for (const Size& s : {Size{240, 320, 96}, Size{480, 640, 192}}) {
    plat::device::Profile profile;
    profile.width = s.width;
    profile.height = s.height;
    profile.dpi = s.dpi;
    plat::device::ScopedProfile scoped(profile);
    gdi::ConfigureScreen(s.width, s.height, 16);
    const gdi::RgbImage image = DrawSheet(s.width, s.height);
    const std::string golden = std::string(ORVANTO_FIXTURES) + "/controls/edit-" + std::to_string(s.width) + "x" +
                               std::to_string(s.height) + ".png";
    std::string error;
    const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
      ASSERT_TRUE(gdi::WritePng(plat::text::Utf8ToUtf16(golden), image, &error)) << error;
      continue;
    }
    const auto expected = gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error);
    ASSERT_TRUE(expected) << error;
    // Font rasteriser updates may move a few glyph pixels; anything more is a change in drawing.
    EXPECT_LE(gdi::CountDifferentPixels(image, *expected, 8), static_cast<size_t>(s.width * s.height / 100))
        << golden << ": set ORVANTO_UPDATE_GOLDEN=1 to accept a deliberate change";
  }
}

}  // namespace

}  // namespace platform_controls_sheet_edit_test
