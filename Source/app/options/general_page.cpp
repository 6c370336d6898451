// The General page: the screen timeout and sleep timer as choice combos, the crossfade check and its
// length, and what happens while another program is in front.
#include <cstdio>
#include <string>

#include "app/options/options_pages.h"
#include "app/options/option_model.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "controls/spin_edit.h"
#include "foundation/dialog_adapt.h"
#include "foundation/settings.h"
#include "platform/controls/combobox.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

constexpr int kScreenTimeout = 1118;
constexpr int kSleepTimer = 1042;
constexpr int kCrossfadeCheck = 1046;
constexpr int kCrossfadeBar = 1045;
constexpr int kBackground = 1029;
constexpr int kCrossfadeStepMs = 500;
constexpr int kCrossfadeSteps = 20;

void WriteCrossfadeLabel(ui::HWND page, int position) {
  ui::HWND check = dlg::GetDlgItem(page, kCrossfadeCheck);
  std::u16string label = ui::GetWindowTextString(check);
  const size_t colon = label.find(u':');
  if (colon != std::u16string::npos) label.resize(colon);
  label += u": ";
  if (position == 0) {
    label += OptionsString(1510);
  } else {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", position * kCrossfadeStepMs * 0.001);
    for (const char* c = seconds; *c; ++c) label.push_back(static_cast<char16_t>(*c));
    label += OptionsString(1509);
  }
  ui::SetWindowText(check, label.c_str());
}

int ScrollPosition(ui::HWND bar, ui::WPARAM wParam) {
  const uint16_t code = ui::LOWORD(wParam);
  if (code == ctl::TB_THUMBPOSITION || code == ctl::TB_THUMBTRACK) return static_cast<int16_t>(ui::HIWORD(wParam));
  return static_cast<int>(ui::SendMessage(bar, ctl::TBM_GETPOS, 0, 0));
}

void InitGeneral(ui::HWND page) {
  const Settings& settings = GetSettings();
  CenterOptionsPage(page);
  AdaptDialogControls(page, 0, nullptr, 0);
  for (uint32_t id : {1503u, 1504u}) {
    const std::u16string text = OptionsString(id);
    dlg::SendDlgItemMessage(page, kBackground, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
  }
  dlg::SendDlgItemMessage(page, kBackground, ctl::CB_SETCURSEL, settings.pauseInBackground != 0 ? 1 : 0, 0);
  AttachSpinEdit(page, kSleepTimer, OptionsString(1505).c_str(), OptionsString(1506).c_str(), settings.enableSleep,
                 settings.sleepTimeout / 60);
  AttachSpinEdit(page, kScreenTimeout, OptionsString(1507).c_str(), OptionsString(1508).c_str(), settings.enableDimming,
                 settings.dimmingTimeout);
  ui::HWND bar = dlg::GetDlgItem(page, kCrossfadeBar);
  ui::SendMessage(bar, ctl::TBM_SETTICFREQ, 1, 0);
  ui::SendMessage(bar, ctl::TBM_SETRANGE, 1, ui::MAKELPARAM(0, kCrossfadeSteps));
  const int position = settings.gaplessAdjustment / kCrossfadeStepMs;
  ui::SendMessage(bar, ctl::TBM_SETPOS, 1, position);
  ui::SendMessage(page, ui::WM_HSCROLL,
                  static_cast<ui::WPARAM>(ui::MAKELPARAM(ctl::TB_THUMBPOSITION, static_cast<uint16_t>(position))),
                  reinterpret_cast<ui::LPARAM>(bar));
  dlg::CheckDlgButton(page, kCrossfadeCheck, settings.gaplessPlayback != 0 ? 1 : 0);
}

void ApplyGeneral(ui::HWND page) {
  Settings& settings = GetSettings();
  settings.pauseInBackground = dlg::SendDlgItemMessage(page, kBackground, ctl::CB_GETCURSEL, 0, 0) == 1 ? 1 : 0;
  int32_t on = 0, value = 0;
  GetSpinEditValue(page, kSleepTimer, &on, &value);
  settings.enableSleep = on;
  settings.sleepTimeout = value * 60;
  DetachSpinEdit(page, kSleepTimer);
  GetSpinEditValue(page, kScreenTimeout, &on, &value);
  settings.enableDimming = on;
  settings.dimmingTimeout = value;
  DetachSpinEdit(page, kScreenTimeout);
  settings.gaplessAdjustment =
      static_cast<int32_t>(dlg::SendDlgItemMessage(page, kCrossfadeBar, ctl::TBM_GETPOS, 0, 0)) * kCrossfadeStepMs;
  settings.gaplessPlayback = dlg::IsDlgButtonChecked(page, kCrossfadeCheck) != 0 ? 1 : 0;
}

}  // namespace

intptr_t OptionsGeneralPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitGeneral(page); return 1;
    case ui::WM_COMMAND:
      if (ui::HIWORD(wParam) == ctl::CBN_SELCHANGE) UpdateSpinEditValue(page, ui::LOWORD(wParam));
      return 0;
    case ui::WM_HSCROLL: {
      auto bar = reinterpret_cast<ui::HWND>(lParam);
      if (bar == nullptr || bar != dlg::GetDlgItem(page, kCrossfadeBar)) return 0;
      WriteCrossfadeLabel(page, ScrollPosition(bar, wParam));
      return 1;
    }
    case ui::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (header && header->code == dlg::PSN_APPLY) {
        ApplyGeneral(page);
        return AnswerNotify(page, dlg::PSNRET_NOERROR);
      }
      return 0;
    }
    case ui::WM_DESTROY:
      // A page whose sheet was cancelled never applied: the choice combos still hold their state.
      DetachSpinEdit(page, kSleepTimer);
      DetachSpinEdit(page, kScreenTimeout);
      return 0;
    default: return 0;
  }
}

}  // namespace orv
