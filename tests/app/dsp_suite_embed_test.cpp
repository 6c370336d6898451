// A settings dialog of dsp_suite.so embedded in the DSP page as the user meets it: the real core loads the
// library from the program folder, the page embeds Bass Boost's dialog as a child of its host area, a
// stylus drag moves the frequency slider, and the page's closing commands (1, then 2) keep what was set.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/options/dsp_page.h"
#include "app/options/plugin_modules.h"
#include "button_window.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"

namespace orv::testing::app_dsp_suite_embed_test {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

constexpr int kChoice = 1051, kFrequencyBar = 1000, kFrequencyLabel = 1002, kGainLabel = 1003;

void PumpAll() {
  ui::MSG msg{};
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

TEST(DspSuiteEmbedded, BassBoostSliderDragAppliesAndSurvivesTheClosingCommands) {
  ButtonWindow w;
  ctl::InitCommonControls();
  RegisterDspPageResources();
  ui::HWND page = dlg::CreateDialogParam(plat::resources::kProgram, kDspPageTemplate, w.window, &OptionsDspPageProc, 0);
  ASSERT_NE(page, nullptr);
  ui::HWND combo = dlg::GetDlgItem(page, kChoice);
  const auto choose = [&](const std::u16string& entry) {
    const auto index = ui::SendMessage(combo, ctl::CB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                       reinterpret_cast<ui::LPARAM>(entry.c_str()));
    ASSERT_GE(index, 0) << "no entry for the module";
    ui::SendMessage(combo, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
    ui::SendMessage(page, ui::WM_COMMAND, static_cast<ui::WPARAM>(ui::MAKELPARAM(kChoice, ctl::CBN_SELCHANGE)),
                    reinterpret_cast<ui::LPARAM>(combo));
  };
  const auto embedded = [&] { return dlg::GetDlgItem(dlg::GetDlgItem(page, kDspHostArea), kEmbeddedDspDialog); };
  const auto label = [&](int id) { return ui::GetWindowTextString(dlg::GetDlgItem(embedded(), id)); };

  choose(u"Bass Boost [dsp_suite.so]");
  ui::HWND dialog = embedded();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ui::GetParent(dialog), dlg::GetDlgItem(page, kDspHostArea));
  ui::HWND bar = dlg::GetDlgItem(dialog, kFrequencyBar);
  // 60 Hz stored: the slider at 100 x ln(3) = 109, which reads back as 20 x e^1.09 = 59 Hz.
  EXPECT_EQ(ui::SendMessage(bar, ctl::TBM_GETPOS, 0, 0), 109);
  EXPECT_EQ(label(kFrequencyLabel), u"Frequency: 59Hz");
  EXPECT_EQ(label(kGainLabel), u"Boost: 15dB");

  // Drag the thumb to the right.
  ui::RECT thumb{};
  ui::SendMessage(bar, ctl::TBM_GETTHUMBRECT, 0, reinterpret_cast<ui::LPARAM>(&thumb));
  ui::POINT at{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  ui::ClientToScreen(bar, &at);
  ui::InjectStylus(ui::StylusAction::Down, at);
  PumpAll();
  for (int step = 1; step <= 4; ++step) {
    ui::InjectStylus(ui::StylusAction::Move, {at.x + 10 * step, at.y});
    PumpAll();
  }
  ui::InjectStylus(ui::StylusAction::Up, {at.x + 40, at.y});
  PumpAll();
  const auto position = static_cast<int>(ui::SendMessage(bar, ctl::TBM_GETPOS, 0, 0));
  ASSERT_GT(position, 109);
  const int frequency = static_cast<int>(20 * std::exp(position * 0.01));
  const std::u16string shown = u"Frequency: " + plat::text::Utf8ToUtf16(std::to_string(frequency)) + u"Hz";
  EXPECT_EQ(label(kFrequencyLabel), shown);

  // The page's closing commands: OK leaves the dialog up, Cancel ends it; the value is kept.
  ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
  EXPECT_TRUE(ui::IsWindowVisible(dialog));
  ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
  EXPECT_FALSE(ui::IsWindowVisible(dialog));
  // The next dialog starts from the frequency set (the logarithm may round it down one step).
  choose(u"Variable Filters [dsp_suite.so]");
  ASSERT_NE(embedded(), nullptr);
  EXPECT_NEAR(ui::SendMessage(dlg::GetDlgItem(embedded(), kFrequencyBar), ctl::TBM_GETPOS, 0, 0), position, 1);
  EXPECT_EQ(label(kFrequencyLabel).substr(0, 6), u"Freq: ");
  ui::DestroyWindow(page);
}

}  // namespace
}  // namespace orv::testing::app_dsp_suite_embed_test
