// The Options sheet's DSP page in the real orvanto window: the player runs from a program folder that
// holds the test effect library, the page is chosen on the sheet's tab strip, the module with a settings
// dialog is chosen in the page's list, and its dialog shows in the page.
#include "platform/gdi/png.h"
#include "support/program_folder.h"
#include "xvfb/player_harness.h"
#include "test_paths.h"

namespace xvfb_options_dsp_xvfb_test {

namespace {

using namespace xvfb_player;
using xvfb_player::Region;
namespace ui = plat::ui;

class OptionsDspXvfb : public PlayerXvfbHarness {};

// Device pixels of `frame` in `r` farther than `tolerance` from the picture's.
size_t DifferentPixels(const std::string& frame, const plat::gdi::RgbImage& picture, const ui::RECT& r, int tolerance) {
  size_t different = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const size_t at = (static_cast<size_t>(y * kScale) * 240 * kScale + static_cast<size_t>(x * kScale)) * 4;
      const size_t want = (static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)) * 3;
      if (at + 3 > frame.size() || want + 3 > picture.rgb.size()) return SIZE_MAX;
      for (size_t c = 0; c < 3; ++c) {
        // The server's pixels are blue, green, red.
        const int got = static_cast<unsigned char>(frame[at + 2 - c]), expected = picture.rgb[want + c];
        if (std::abs(got - expected) > tolerance) {
          ++different;
          break;
        }
      }
    }
  }
  return different;
}

TEST_F(OptionsDspXvfb, ChoosingTheModuleWithADialogShowsItInThePage) {
  const std::string folder = home_ / "program";
  ASSERT_TRUE(MakeProgramFolder(folder, {"orvanto"}, {ORVANTO_APP_DSP_PLUGINS "/dsp_gain.so"}));
  ASSERT_NO_FATAL_FAILURE(StartPlayer({}, folder + "/orvanto"));
  const std::string& display = server_.display();

  const std::string sheet = OpenMoreItem(xwindow_, NextSteadyFrame(display, xwindow_, {}), kMoreOptions);
  ASSERT_FALSE(sheet.empty());
  SheetTabs tabs = OptionsSheetTabs(folder);
  const std::string page = TapTab(xwindow_, tabs, u"DSP", sheet);
  ASSERT_FALSE(page.empty());

  // The list opens below the box with three entries; the second is the module with a dialog.
  const ui::RECT choice{10, 35, 190, 48};
  server_.Xdotool(Click(xwindow_, choice));
  const std::string dropped = NextSteadyFrame(display, xwindow_, page, 30000);
  ui::RECT list = ChangedRect(page, dropped);
  list.top = std::max<int>(list.top, choice.bottom + 3);
  ASSERT_GT(list.bottom, list.top + 6);
  server_.Xdotool(Click(xwindow_, list));
  const std::string chosen = NextSteadyFrame(display, xwindow_, dropped);
  // The page as orvanto-tool draws it with the same choice: the module's own controls in the host area.
  std::string error;
  const auto picture =
      plat::gdi::ReadPng(plat::text::Utf8ToUtf16(ORVANTO_FIXTURES "/app/options-dsp-240x320.png"), &error);
  ASSERT_TRUE(picture) << error;
  // Its text (the focus may have moved into its check box).
  const ui::RECT hostArea{0, 86, 240, 106};
  EXPECT_NE(Region(chosen, hostArea), Region(page, hostArea));
  EXPECT_EQ(DifferentPixels(chosen, *picture, hostArea, 8), 0u);
  EXPECT_NE(RunTool(home_, "settings").out.find("\nDSPPluginFile=dsp_gain.so\n"), std::string::npos);

  // The sheet's OK, in its caption, then the desktop's close.
  server_.Xdotool(Click(xwindow_, {216, 3, 236, 17}));
  unsigned long shown = xwindow_;
  EXPECT_TRUE(WaitFor([&] {
    shown = SdlWindow(server_);
    const std::string frame = Frame(display, shown);
    return !frame.empty() && Region(frame, hostArea) != Region(chosen, hostArea);
  }));
  ClosePlayer(shown);
}

}  // namespace

}  // namespace xvfb_options_dsp_xvfb_test
