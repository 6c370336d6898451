// The settings dialogs, embedded in the player's DSP page. Every change applies at once (the values
// are in memory, saved at quit), so nothing is lost when the page ends a dialog.
#include <algorithm>
#include <cmath>

#include "dsp_suite/modules.h"
#include "dsp_suite/multi_dsp.h"
#include "dsp_suite/suite.h"
#include "platform/controls/combobox.h"
#include "platform/controls/list_view.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/text/format.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace dsp_suite {

namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
using plat::text::Format;

constexpr int kBar = 1000;
constexpr int kSecondBar = 1001;
constexpr int kLabel = 1002;
constexpr int kSecondLabel = 1003;
// A combo box in Variable Filters and Stereo Balance, a list view in Multi-DSP.
constexpr int kList = 1004;
// Ids 1 and 2 are what the dialog manager sends for Enter and Esc, so those keys arrive as these
// commands too.
constexpr std::uintptr_t kOk = 1;
constexpr std::uintptr_t kCancel = 2;

ui::HWND Item(ui::HWND dialog, int id) { return dlg::GetDlgItem(dialog, id); }

// The message carries both ends in one parameter, 16 bits each, so a range has to fit in a word;
// the widest here ends at 5000.
void SetRange(ui::HWND dialog, int id, int low, int high) {
  ui::SendMessage(Item(dialog, id), ctl::TBM_SETRANGE, 1,
                  ui::MAKELPARAM(static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(high)));
}
// Setting a position sends no WM_HSCROLL. Whoever calls this must run the dialog's step afterwards
// to bring the setting and label into line.
void SetPosition(ui::HWND dialog, int id, int position) {
  ui::SendMessage(Item(dialog, id), ctl::TBM_SETPOS, 1, position);
}
int Position(ui::HWND dialog, int id) {
  return static_cast<int>(ui::SendMessage(Item(dialog, id), ctl::TBM_GETPOS, 0, 0));
}
void SetLabel(ui::HWND dialog, int id, const std::u16string& text) { dlg::SetDlgItemText(dialog, id, text.c_str()); }

// Adds the flag to the extended styles already set, so the template's own stay as they are.
void NoActivate(ui::HWND dialog) {
  const auto ex = ui::GetWindowLong(dialog, ui::GWL_EXSTYLE);
  ui::SetWindowLong(dialog, ui::GWL_EXSTYLE, ex | static_cast<ui::LONG_PTR>(ui::WS_EX_NOACTIVATE));
}

// Command 2 hides, command 1 ends with 1: Pitch, Stereo Balance, Surround, Chorus and Multi-DSP.
bool HideOrEnd(ui::HWND dialog, std::uintptr_t wParam) {
  // The high word holds a notification code; only the low word is the command id.
  const auto id = ui::LOWORD(wParam);
  // A hidden dialog still exists with its controls and their positions; only command 1 destroys
  // it.
  if (id == kCancel) ui::ShowWindow(dialog, ui::SW_HIDE);
  else if (id == kOk) dlg::EndDialog(dialog, 1);
  return id == kOk || id == kCancel;
}

// ---- Bass Boost and Variable Filters ----------------------------------------------------------------

bool IsFiltersDialog(ui::HWND dialog) { return ui::GetWindowLong(dialog, ui::GWL_USERDATA) == 1; }

// Reads both bars whichever one moved, stores the values and shows them. The audio side loads the
// same atomics at its next block, finds them changed and computes new coefficients.
void BoostStep(ui::HWND dialog) {
  BoostSettings& b = Boost();
  // The scale is exponential, so equal moves of the bar are equal ratios of frequency: position 1
  // gives 20 Hz, 100 gives 54 and 700 gives 21932, the upper limit BassBoostInit accepts.
  b.frequency = static_cast<std::int32_t>(20 * std::exp(Position(dialog, kBar) * 0.01));
  SetLabel(dialog, kLabel, Format(Text(1), Text(IsFiltersDialog(dialog) ? 2 : 3), b.frequency.load()));
  // A trackbar position of 0..100 stands for -50..50 dB.
  b.gain = Position(dialog, kSecondBar) - 50;
  SetLabel(dialog, kSecondLabel, Format(Text(4), b.gain.load()));
}

// Sets both bars from the stored settings and ends with BoostStep, which stores what the bars then
// say and fills the labels. Shared by the Bass Boost and Variable Filters dialogs, which edit the
// same frequency and gain.
void BoostInitDialog(ui::HWND dialog) {
  const BoostSettings& b = Boost();
  SetRange(dialog, kBar, 1, 700);
  const float scaled = static_cast<float>(b.frequency.load()) * 0.05f;
  // The inverse of the exponential in BoostStep; the test keeps the logarithm away from zero and
  // negative values.
  const int position = scaled > 0 ? static_cast<int>(100 * std::log(scaled)) : 1;
  // 20 Hz gives ln 1 = 0, below the bar's lowest position, so it rests at 1.
  SetPosition(dialog, kBar, std::clamp(position, 1, 700));
  SetRange(dialog, kSecondBar, 0, 100);
  SetPosition(dialog, kSecondBar, b.gain + 50);
  BoostStep(dialog);
}

// Messages common to both filter dialogs. Unlike HideOrEnd, command 2 ends the dialog here, and
// command 1 is only reported as handled, so Enter leaves it open.
std::intptr_t BoostMessages(ui::HWND dialog, std::uint32_t message, std::uintptr_t wParam) {
  switch (message) {
    case ui::WM_HSCROLL: BoostStep(dialog); return 1;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wParam) == kCancel) dlg::EndDialog(dialog, 2);
      return ui::LOWORD(wParam) == kCancel || ui::LOWORD(wParam) == kOk;
    default: return 0;
  }
}

// ---- Stereo Balance ---------------------------------------------------------------------------------

void StereoStep(ui::HWND dialog) {
  // The one bar serves two settings, and the mode decides which is read from it. A mode outside
  // 0..2 leaves settings and label alone.
  StereoSettings& st = Stereo();
  const std::int32_t mode = st.mode;
  if (mode == 1 || mode == 2) {
    const std::int32_t p = Position(dialog, kBar) - 100;
    st.panning = p;
    // Shows the left and right levels in percent: p = -30 gives 100 and 70, p = 30 gives 70 and
    // 100. StereoModifySamples derives its weights in the same way.
    SetLabel(dialog, kLabel, Format(Text(28), p < 0 ? 100 : 100 - p, p < 0 ? p + 100 : 100));
  } else if (mode == 0) {
    st.separation = Position(dialog, kBar);
    // Scales 0..255 to percent, rounding down: 128 shows 50.
    SetLabel(dialog, kLabel, Format(Text(27), st.separation * 100 / 255));
  }
}

void StereoSelection(ui::HWND dialog) {
  const auto selection = ui::SendMessage(Item(dialog, kList), ctl::CB_GETCURSEL, 0, 0);
  // Nothing is selected when the stored mode has no list entry; returning here keeps that mode and
  // the bar unchanged.
  if (selection < 0) return;
  StereoSettings& st = Stereo();
  // Stored before StereoStep runs, because that reads the mode to interpret the bar.
  st.mode = static_cast<std::int32_t>(selection);
  if (selection == 0) {
    // The range comes before the position, since a trackbar limits a position to its current
    // range: a separation of 255 would stop at 200 under the panning range.
    SetRange(dialog, kBar, 0, 255);
    SetPosition(dialog, kBar, st.separation);
  } else {
    SetRange(dialog, kBar, 0, 200);
    SetPosition(dialog, kBar, st.panning + 100);
  }
  StereoStep(dialog);
}

// ---- Multi-DSP --------------------------------------------------------------------------------------

ui::WNDPROC g_listProc = nullptr;

// Replaces the list's window procedure and hands the messages on to the original. Up and Down at
// the ends of the list move the keyboard focus to the neighbouring control, so the list does not
// trap it.
ui::LRESULT ChainListProc(ui::HWND list, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_PAINT) {
    ui::HideCaret(list);
  } else if (message == ui::WM_KEYDOWN && (wParam == ui::VK_UP || wParam == ui::VK_DOWN)) {
    // Noted before the list handles the key; if the same row has the focus afterwards, there was
    // no further row in that direction.
    const auto focused = ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_FOCUSED);
    const ui::LRESULT result = ui::CallWindowProc(g_listProc, list, message, wParam, lParam);
    if (ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_FOCUSED) == focused)
      ui::SendMessage(ui::GetParent(list), ui::WM_NEXTDLGCTL, wParam == ui::VK_UP ? 1 : 0, 0);
    // The list has already handled the key above, so falling through to the last call would handle
    // it twice.
    return result;
  }
  return ui::CallWindowProc(g_listProc, list, message, wParam, lParam);
}

// Fits the list to the dialog after a resize.
void FitList(ui::HWND dialog) {
  ui::HWND list = Item(dialog, kList);
  ui::RECT area{};
  ui::GetClientRect(dialog, &area);
  ui::MoveWindow(list, 0, 0, area.right - area.left, area.bottom - area.top, true);
  ui::RECT inner{};
  // Measured after the move, because the column width depends on the list's new client area.
  // Leaving out a scroll bar's width keeps the column from needing a horizontal bar once a
  // vertical one appears.
  ui::GetClientRect(list, &inner);
  ui::SendMessage(list, ctl::LVM_SETCOLUMNWIDTH, 0, inner.right - ui::GetSystemMetrics(ui::SM_CXVSCROLL));
  ui::InvalidateRect(list, nullptr, true);
}

// Builds the list with one row for each chain entry, in chain order: MultiNotify uses the row
// number as an index into Chain().
void MultiInitDialog(ui::HWND dialog) {
  NoActivate(dialog);
  ui::HWND list = Item(dialog, kList);
  // The previous procedure must be kept, as ChainListProc passes the messages on through it.
  g_listProc = reinterpret_cast<ui::WNDPROC>(
      ui::SetWindowLong(list, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&ChainListProc)));
  ui::RECT area{};
  ui::GetClientRect(dialog, &area);
  ui::MoveWindow(list, 0, 0, area.right - area.left, area.bottom - area.top, true);
  // The first value is a mask: only the check box style changes, the other extended styles stay.
  ui::SendMessage(list, ctl::LVM_SETEXTENDEDLISTVIEWSTYLE, ctl::LVS_EX_CHECKBOXES, ctl::LVS_EX_CHECKBOXES);
  std::u16string heading = Text(38);
  ui::RECT inner{};
  ui::GetClientRect(list, &inner);
  ctl::LVCOLUMN column;
  column.mask = ctl::LVCF_TEXT | ctl::LVCF_WIDTH;
  column.cx = inner.right - ui::GetSystemMetrics(ui::SM_CXVSCROLL);
  // The structure takes a pointer to mutable text, hence the named string, which must outlive the
  // message.
  column.pszText = heading.data();
  ui::SendMessage(list, ctl::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
  const std::u16string rowFormat = Text(39);
  std::int32_t row = 0;
  for (const auto& entry : Chain()) {
    std::u16string text = Format(rowFormat, entry->module->description ? entry->module->description : u"",
                                 LibraryFileName(entry->path));
    ctl::LVITEM item;
    item.mask = ctl::LVIF_TEXT;
    item.iItem = row;
    item.pszText = text.data();
    const auto at = ui::SendMessage(list, ctl::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    if (at < 0) continue;
    ctl::LVITEM state;
    state.stateMask = ctl::LVIS_STATEIMAGEMASK;
    // The check box is a state image numbered from 1 in bits 12 to 15: 1 is empty, 2 is ticked, so
    // an enabled module gets 2 << 12 = 0x2000.
    state.state = (entry->enabled.load() != 0 ? 2u : 1u) << 12;
    ui::SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(at), reinterpret_cast<ui::LPARAM>(&state));
    ++row;
  }
}

// Turns a click on a check box into the module's enabled flag.
void MultiNotify(ui::LPARAM lParam) {
  const auto* change = reinterpret_cast<const ctl::NMLISTVIEW*>(lParam);
  // The order of the tests matters: the fields after the header belong to NMLISTVIEW only once the
  // code is known to be LVN_ITEMCHANGED. The last test drops changes of selection or focus, which
  // leave the image bits equal; ticking goes from 0x1000 to 0x2000 and passes.
  if (change == nullptr || change->hdr.idFrom != static_cast<std::uintptr_t>(kList) ||
      change->hdr.code != ctl::LVN_ITEMCHANGED || (change->uChanged & ctl::LVIF_STATE) == 0 ||
      ((change->uNewState ^ change->uOldState) & ctl::LVIS_STATEIMAGEMASK) == 0)
    return;
  const auto& chain = Chain();
  if (change->iItem < 0 || static_cast<std::size_t>(change->iItem) >= chain.size()) return;
  const std::uint32_t image = (change->uNewState & ctl::LVIS_STATEIMAGEMASK) >> 12;
  chain[static_cast<std::size_t>(change->iItem)]->enabled = image == 2 ? 1 : 0;
}

}  // namespace

std::intptr_t BassBoostDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
  if (message == ui::WM_INITDIALOG) {
    BoostInitDialog(dialog);
    return 1;
  }
  return BoostMessages(dialog, message, wParam);
}

std::intptr_t FiltersDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
  if (message == ui::WM_INITDIALOG) {
    // Must precede BoostInitDialog, whose closing BoostStep picks the frequency label's text by
    // this mark.
    ui::SetWindowLong(dialog, ui::GWL_USERDATA, 1);
    BoostInitDialog(dialog);
    ui::HWND list = Item(dialog, kList);
    // The index in the combo box is stored as the filter kind, so the eight texts must stay in the
    // order of FilterKind: text 5 is kind 0, text 12 is kind 7.
    for (std::uint32_t id = 5; id <= 12; ++id) {
      const std::u16string text = Text(id);
      ui::SendMessage(list, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
    }
    ui::SendMessage(list, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(Boost().type.load()), 0);
    return 1;
  }
  if (message == ui::WM_COMMAND && ui::LOWORD(wParam) == kList && ui::HIWORD(wParam) == ctl::CBN_SELCHANGE) {
    const auto selection = ui::SendMessage(Item(dialog, kList), ctl::CB_GETCURSEL, 0, 0);
    // A negative answer means no selection and must not reach the setting.
    if (selection >= 0) Boost().type = static_cast<std::int32_t>(selection);
    return 1;
  }
  return BoostMessages(dialog, message, wParam);
}

std::intptr_t PitchDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
  const auto step = [dialog] {
    // Positions 0..150 stand for rates 50..200, the limits LimitedPitch applies as well.
    const std::int32_t rate = Position(dialog, kBar) + 50;
    PitchRate() = rate;
    // Above 100 the label shows the excess, 150 as +50%. Below, it shows how much longer the sound
    // gets: 80 gives 10000 / 80 - 100 = 25, shown as -25%.
    SetLabel(dialog, kLabel,
             rate > 100 ? Format(u"%s%d%%", u"+", rate - 100) : Format(u"%s%d%%", u"-", 10000 / rate - 100));
  };
  switch (message) {
    case ui::WM_INITDIALOG:
      NoActivate(dialog);
      SetRange(dialog, kBar, 0, 150);
      SetPosition(dialog, kBar, std::clamp(PitchRate().load(), 50, 200) - 50);
      step();
      return 1;
    case ui::WM_HSCROLL: step(); return 1;
    case ui::WM_COMMAND: return HideOrEnd(dialog, wParam);
    default: return 0;
  }
}

std::intptr_t StereoDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      NoActivate(dialog);
      ui::SetWindowText(dialog, Text(26).c_str());
      ui::HWND list = Item(dialog, kList);
      // Three texts at indices 0..2, which are the mode numbers StereoModifySamples switches on.
      for (std::uint32_t id = 23; id <= 25; ++id) {
        const std::u16string text = Text(id);
        ui::SendMessage(list, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
      }
      ui::SendMessage(list, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(Stereo().mode.load()), 0);
      // CB_SETCURSEL sends no notification, so the dialog sends itself the one a user's choice
      // would cause; StereoSelection then sets the bar's range, position and label.
      ui::SendMessage(dialog, ui::WM_COMMAND, (std::uintptr_t{ctl::CBN_SELCHANGE} << 16) | kList,
                      reinterpret_cast<ui::LPARAM>(list));
      return 1;
    }
    case ui::WM_HSCROLL: StereoStep(dialog); return 1;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wParam) == kList) {
        if (ui::HIWORD(wParam) == ctl::CBN_SELCHANGE) StereoSelection(dialog);
        return 1;
      }
      return HideOrEnd(dialog, wParam);
    default: return 0;
  }
}

std::intptr_t SurroundDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
  // Stores the bar's position as the amount, 0..255, and shows it in percent.
  const auto step = [dialog] {
    SurroundAmount() = Position(dialog, kBar);
    SetLabel(dialog, kLabel, Format(Text(32), SurroundAmount().load() * 100 / 255));
  };
  switch (message) {
    case ui::WM_INITDIALOG:
      NoActivate(dialog);
      ui::SetWindowText(dialog, Text(31).c_str());
      SetRange(dialog, kBar, 0, 255);
      SetPosition(dialog, kBar, SurroundAmount());
      step();
      return 1;
    case ui::WM_HSCROLL: step(); return 1;
    case ui::WM_COMMAND: return HideOrEnd(dialog, wParam);
    default: return 0;
  }
}

std::intptr_t ChorusDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
  const auto step = [dialog] {
    // The speed is in thousandths of a hertz, so the bar covers 0.1 to 5 Hz and 1250 is passed to
    // the label as 1 and 250. After a change, ChorusModifySamples rebuilds its tables and empties
    // its rings at the next block.
    const std::int32_t speed = Position(dialog, kBar);
    ChorusSpeed() = speed;
    SetLabel(dialog, kLabel, Format(Text(36), speed / 1000, speed % 1000));
  };
  switch (message) {
    case ui::WM_INITDIALOG:
      NoActivate(dialog);
      ui::SetWindowText(dialog, Text(35).c_str());
      SetRange(dialog, kBar, 100, 5000);
      SetPosition(dialog, kBar, ChorusSpeed());
      step();
      return 1;
    case ui::WM_HSCROLL: step(); return 1;
    case ui::WM_COMMAND: return HideOrEnd(dialog, wParam);
    default: return 0;
  }
}

std::intptr_t MultiDspDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: MultiInitDialog(dialog); return 1;
    case ui::WM_NOTIFY: MultiNotify(lParam); return 0;
    case ui::WM_SIZE: FitList(dialog); return 0;
    case ui::WM_COMMAND: return HideOrEnd(dialog, wParam);
    default: return 0;
  }
}

}  // namespace dsp_suite
