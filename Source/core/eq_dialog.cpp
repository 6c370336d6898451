/*
 * Runs the equalizer editor as a modal dialog that writes straight into the caller's on word and
 * slider bytes. ShowEqualizerDialog keeps the state in an EqDialog and passes its address to
 * EqDialogProc, which stores it in the window during WM_INITDIALOG and fetches it again for later
 * messages. Scrolling only restarts a timer; the timer, Done, Enabled and Reset all go through
 * ReadAndApply, which reads the track bars back into the bytes and calls the callback. Cancel
 * instead restores the copies taken when the dialog opened.
 */
#include "core/eq_dialog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/core_resources.h"
#include "core/core_strings.h"
#include "foundation/dialog_init.h"
#include "foundation/foundation_resources.h"
#include "foundation/menu_bar.h"
#include "platform/controls/controls.h"
#include "platform/controls/menus.h"
#include "platform/controls/notify.h"
#include "platform/controls/static.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

// Also the number of bytes the caller's values array must hold, since the loops over the rows
// index it directly.
constexpr int kRows = 11;
// The frequencies the labels show; they differ from the filter's band centres.
constexpr int kShownHz[10] = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};

constexpr uint32_t kStrCancel = 202, kStrMenu = 209, kStrEqualizer = 215, kStrEnabled = 216, kStrReset = 217,
                   kStrPreamp = 218, kStrBandFormat = 219, kStrKilo = 220, kStrDone = 371;

// The texts come from the program's string table (RegisterCoreResources).
std::u16string Text(uint32_t id) { return CoreText(id); }

struct EqDialog {
  // Points at the caller's own storage, as values does, so changes are visible there while the
  // dialog is still open.
  uint32_t* on = nullptr;
  uint8_t* values = nullptr;  // preamp, then the ten bands
  EqApplyFn apply = nullptr;
  void* context = nullptr;
  // This and start are the snapshot Cancel goes back to, taken in WM_INITDIALOG before anything
  // can change the values.
  uint32_t startOn = 0;
  std::array<uint8_t, kRows> start{};
  plat::gdi::HFONT normal = nullptr;
  plat::gdi::HFONT bold = nullptr;
  ctl::HMENU menu = nullptr;  // the soft keys' menu: "Done" and the "Menu" popup
  // Row whose label now has the bold font; -1 until a track bar first paints with the focus.
  int boldRow = -1;
};

// Null until WM_INITDIALOG has stored the pointer. Windows sends some messages before that one,
// which is why the handlers test for null.
EqDialog* DataOf(ui::HWND dialog) { return reinterpret_cast<EqDialog*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER)); }

// Without a callback the caller's values still change; they are just not announced.
void Apply(EqDialog& d) {
  if (d.apply) d.apply(d.context, *d.on, d.values[0], d.values + 1);
}

// The track bars' positions into the values, then applied.
void ReadAndApply(ui::HWND dialog, EqDialog& d) {
  // A window timer repeats until it is killed. Stopping it here also drops a pending delayed apply
  // when Done, Enabled or Reset gets here first.
  ui::KillTimer(dialog, kEqApplyTimer);
  for (int row = 0; row < kRows; ++row) {
    const auto position =
        static_cast<int>(dlg::SendDlgItemMessage(dialog, kEqFirstTrackbar + row, ctl::TBM_GETPOS, 0, 0));
    // Rows that were not moved are rewritten too, and a byte comes back rounded to its step: 33
    // gives position 10 - 33 / 6 = 5, which reads back as 61 - 30 = 31.
    d.values[row] = EqValueOf(position);
  }
  Apply(d);
}

// Only moves the bars; it neither changes the values nor calls the callback.
void ShowPositions(ui::HWND dialog, const uint8_t* values) {
  for (int row = 0; row < kRows; ++row)
    dlg::SendDlgItemMessage(dialog, kEqFirstTrackbar + row, ctl::TBM_SETPOS, 1, EqPositionOf(values[row]));
}

// Row 0 is the preamp and row n shows kShownHz[n - 1]. Row 6, for example, has 3000, which becomes
// the number 3 with the kilo prefix, while row 1 shows 60 with an empty prefix.
std::u16string LabelOf(int row) {
  if (row == 0) return Text(kStrPreamp);
  int hz = kShownHz[row - 1];
  std::u16string prefix;
  if (hz >= 1000) {
    hz /= 1000;
    prefix = Text(kStrKilo);
  }
  // "%d %sHz:" with the number and the prefix.
  std::u16string format = Text(kStrBandFormat), out;
  // Only the first %d receives the number and a further one is dropped; %s inserts the prefix each
  // time. Any other percent sign is copied as it stands.
  bool number = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && (format[i + 1] == u'd' || format[i + 1] == u's')) {
      if (format[i + 1] == u'd' && !number) {
        for (char c : std::to_string(hz)) out.push_back(static_cast<char16_t>(c));
        number = true;
      } else if (format[i + 1] == u's') {
        out += prefix;
      }
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

void MakeFonts(ui::HWND dialog, EqDialog& d, int rowHeight) {
  auto font = reinterpret_cast<plat::gdi::HFONT>(ui::SendMessage(dialog, ui::WM_GETFONT, 0, 0));
  // WM_GETFONT answers null when the dialog uses the system font, so there would be no font object
  // to describe.
  if (font == nullptr) font = static_cast<plat::gdi::HFONT>(plat::gdi::GetStockObject(plat::gdi::DEFAULT_GUI_FONT));
  plat::gdi::LOGFONT lf;
  plat::gdi::GetObject(font, sizeof lf, &lf);
  // A font taller than the row would be cut off, so its height is limited to the row: with
  // 20-pixel rows, -24 becomes -20. The minimum of 1 matters because a height of 0 would ask for
  // the default size.
  if (lf.lfHeight == 0 || std::abs(lf.lfHeight) > rowHeight) lf.lfHeight = -std::max(1, rowHeight);
  lf.lfWeight = 400;
  d.normal = plat::gdi::CreateFontIndirect(&lf);
  lf.lfWeight = 700;
  d.bold = plat::gdi::CreateFontIndirect(&lf);
}

void BuildMenu(EqDialog& d) {
  d.menu = ctl::CreateMenu();
  ctl::HMENU popup = ctl::CreatePopupMenu();
  ctl::AppendMenu(popup, ctl::MF_STRING | (*d.on ? ctl::MF_CHECKED : 0), kEqCmdEnabled, Text(kStrEnabled).c_str());
  ctl::AppendMenu(popup, ctl::MF_STRING, kEqCmdReset, Text(kStrReset).c_str());
  ctl::AppendMenu(popup, ctl::MF_STRING, dlg::IDCANCEL, Text(kStrCancel).c_str());
  ctl::AppendMenu(d.menu, ctl::MF_STRING, dlg::IDOK, Text(kStrDone).c_str());
  // Attaching the popup hands it to d.menu, so destroying that one menu in WM_DESTROY frees both.
  ctl::AppendMenu(d.menu, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(popup), Text(kStrMenu).c_str());
}

void BuildRows(ui::HWND dialog, EqDialog& d) {
  ui::RECT client;
  ui::GetClientRect(dialog, &client);
  // Margins in dialog units, not a rectangle: MapDialogRect turns them into pixels for the
  // dialog's font.
  ui::RECT inset{4, 0, 4, 1};
  dlg::MapDialogRect(dialog, &inset);
  const int left = inset.left, top = inset.top;
  const int width = std::max(0, client.right - inset.left - inset.right);
  const int height = std::max(0, client.bottom - inset.top - inset.bottom);
  // The division rounds down and the remainder stays empty below the last row: a height of 250
  // gives rows of 22 and leaves 8 pixels.
  const int rowHeight = height / kRows;
  MakeFonts(dialog, d, rowHeight);
  const int labelWidth = width / 3;
  for (int row = 0; row < kRows; ++row) {
    const int y = top + row * rowHeight;
    const std::u16string label = LabelOf(row);
    ui::HWND text = ui::CreateWindowEx(
        0, ctl::WC_STATIC, label.c_str(), ui::WS_CHILD | ui::WS_VISIBLE | ctl::SS_NOPREFIX, left, y, labelWidth,
        rowHeight, dialog, reinterpret_cast<void*>(static_cast<uintptr_t>(kEqFirstLabel + row)), nullptr, nullptr);
    ui::SendMessage(text, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(d.normal), 0);
    ui::HWND bar = ui::CreateWindowEx(
        0, ctl::TRACKBAR_CLASS, u"", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ctl::TBS_AUTOTICKS,
        left + labelWidth, y, width - labelWidth, rowHeight, dialog,
        reinterpret_cast<void*>(static_cast<uintptr_t>(kEqFirstTrackbar + row)), nullptr, nullptr);
    // Below the rows made before it: the rows are the tab order.
    ui::SetWindowPos(text, ui::HWND_BOTTOM, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    ui::SetWindowPos(bar, ui::HWND_BOTTOM, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    // The range must match EqPositionOf and EqValueOf: position 0 is the highest slider value and
    // 10 the lowest.
    ui::SendMessage(bar, ctl::TBM_SETRANGE, 0, ui::MAKELPARAM(0, 10));
    // Ticks fall at 0, 5 and 10; the middle one is slider byte 31, which is 0 dB.
    ui::SendMessage(bar, ctl::TBM_SETTICFREQ, 5, 0);
    ui::SendMessage(bar, ctl::TBM_SETPOS, 1, EqPositionOf(d.values[row]));
  }
}

// The label beside the focused track bar is bold.
void MarkFocusedRow(ui::HWND dialog, EqDialog& d, int row) {
  // The call comes from custom draw, so it arrives on repaints as well as on focus changes; this
  // return keeps the fonts from being set again on each paint.
  if (row == d.boldRow) return;
  for (int r : {d.boldRow, row}) {
    if (r < 0) continue;
    ui::HWND label = dlg::GetDlgItem(dialog, kEqFirstLabel + r);
    ui::SendMessage(label, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(r == row ? d.bold : d.normal), 1);
  }
  d.boldRow = row;
}

intptr_t EqDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  EqDialog* d = DataOf(dialog);
  switch (message) {
    case ui::WM_INITDIALOG: {
      d = reinterpret_cast<EqDialog*>(lParam);
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      d->startOn = *d->on;
      std::copy_n(d->values, kRows, d->start.begin());
      while (ui::HWND child = ui::GetWindow(dialog, ui::GW_CHILD)) ui::DestroyWindow(child);
      ui::SetWindowText(dialog, Text(kStrEqualizer).c_str());
      SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDF_NO_ADAPT};
      ShellInitDialog(&init);
      // The menu must exist before the bar is created, because its handle is passed in nToolBarId.
      BuildMenu(*d);
      // The soft keys come before the rows: the bar takes its height off the bottom of the dialog.
      SHMENUBARINFO bar;
      bar.hwndParent = dialog;
      bar.dwFlags = MBF_FROM_MENU;
      bar.nToolBarId = reinterpret_cast<uintptr_t>(d->menu);
      CreateDialogMenuBar(&bar);
      BuildRows(dialog, *d);
      ui::SetFocus(dlg::GetDlgItem(dialog, kEqFirstTrackbar));
      return 0;  // the focus is set
    }
    case ui::WM_INITMENUPOPUP:
      // The bar's "Menu" is its own copy of the dialog's menu: it shows the current state as it opens.
      if (d == nullptr) return 0;
      ctl::CheckMenuItem(reinterpret_cast<ctl::HMENU>(wParam), kEqCmdEnabled,
                         ctl::MF_BYCOMMAND | (*d->on ? ctl::MF_CHECKED : 0));
      return 1;
    case ui::WM_HSCROLL:
    case ui::WM_VSCROLL:
      // A nonzero lParam means a control sent the scroll message. Setting a timer with the same id
      // restarts its delay, so continuous dragging keeps postponing the apply.
      if (d != nullptr && lParam != 0) ui::SetTimer(dialog, kEqApplyTimer, kEqApplyDelayMs, nullptr);
      return 1;
    case ui::WM_TIMER:
      if (d == nullptr || wParam != kEqApplyTimer) return 0;
      ReadAndApply(dialog, *d);
      return 1;
    case ui::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (d == nullptr || header->code != ctl::NM_CUSTOMDRAW) return 0;
      const int row = static_cast<int>(header->idFrom) - kEqFirstTrackbar;
      const auto* draw = reinterpret_cast<const ctl::NMCUSTOMDRAW*>(lParam);
      // The focus is noticed through the bar's own painting: a focused bar reports CDIS_FOCUS at
      // the start of its drawing. The range test skips notifications from other controls.
      if (row >= 0 && row < kRows && draw->dwDrawStage == ctl::CDDS_PREPAINT && (draw->uItemState & ctl::CDIS_FOCUS))
        MarkFocusedRow(dialog, *d, row);
      return 0;
    }
    case ui::WM_COMMAND: {
      if (d == nullptr) return 0;
      switch (ui::LOWORD(wParam)) {
        case dlg::IDOK:
          // Reading the bars here keeps a movement whose delay has not yet run out.
          ReadAndApply(dialog, *d);
          dlg::EndDialog(dialog, 1);
          return 1;
        case dlg::IDCANCEL:
          // A timer left running could read the bars and overwrite the restored values.
          ui::KillTimer(dialog, kEqApplyTimer);
          *d->on = d->startOn;
          // The bytes come from the snapshot rather than from the bars, which would round them to
          // their steps.
          std::copy(d->start.begin(), d->start.end(), d->values);
          ShowPositions(dialog, d->values);
          Apply(*d);
          dlg::EndDialog(dialog, 2);
          return 1;
        case kEqCmdEnabled:
          *d->on = *d->on ? 0 : 1;
          // This updates the dialog's own menu only; the bar's copy is brought up to date in
          // WM_INITMENUPOPUP.
          ctl::CheckMenuItem(d->menu, kEqCmdEnabled, ctl::MF_BYCOMMAND | (*d->on ? ctl::MF_CHECKED : 0));
          ReadAndApply(dialog, *d);
          return 1;
        // Position 5 reads back as 31, so the preamp and the bands all become flat. The on word is
        // left alone.
        case kEqCmdReset:
          for (int row = 0; row < kRows; ++row)
            dlg::SendDlgItemMessage(dialog, kEqFirstTrackbar + row, ctl::TBM_SETPOS, 1, 5);
          ReadAndApply(dialog, *d);
          return 1;
        default: return 0;
      }
    }
    case ui::WM_DESTROY:
      if (d != nullptr) {
        ui::KillTimer(dialog, kEqApplyTimer);
        plat::gdi::DeleteObject(d->normal);
        plat::gdi::DeleteObject(d->bold);
        ctl::DestroyMenu(d->menu);
        d->normal = d->bold = nullptr;
        d->menu = nullptr;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

// The resources are registered first because the dialog's texts and template are looked up while
// it is being created.
int32_t ShowEqualizerDialog(ui::HWND owner, uint32_t* on, uint8_t* values, EqApplyFn apply, void* context) {
  if (on == nullptr || values == nullptr) return -1;
  RegisterCoreResources();
  RegisterFoundationResources();
  plat::controls::InitCommonControls();
  // A local object is enough because DialogBoxParam returns only after the dialog has closed.
  EqDialog d;
  d.on = on;
  d.values = values;
  d.apply = apply;
  d.context = context;
  return static_cast<int32_t>(dlg::DialogBoxParam(plat::resources::kProgram, kEqDialogTemplate, owner, &EqDialogProc,
                                                  reinterpret_cast<ui::LPARAM>(&d)));
}

}  // namespace orv
