// The sheet's statics, buttons, check boxes and progress bars; its track bars, up-down controls and a
// window's own scroll bars.
#include "controls_sheet.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/progress.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/static.h"
#include "platform/controls/trackbar.h"
#include "platform/controls/updown.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"

namespace tool::sheet {

namespace ui = plat::ui;
namespace controls = plat::controls;

// Stacks its rows from the top of the cell and never looks at the cell's bottom: the height it
// returns lets Panel::Try find out that it ran over, destroy the new children and have the family
// placed again elsewhere.
int PlaceBasic(ui::HWND parent, const ui::RECT& cell) {
  Rows rows(cell);
  Child(parent, controls::WC_STATIC, u"Static text", controls::SS_LEFT, rows.Next(Dots(14)));
  ui::EnableWindow(Child(parent, controls::WC_STATIC, u"Disabled", controls::SS_CENTER, rows.Next(Dots(14))), false);

  // Split moves down only with the last column, so index 0 must come before index 1, with the same
  // height, for the two buttons to share a row.
  Child(parent, controls::WC_BUTTON, u"Push", controls::BS_PUSHBUTTON, rows.Split(Dots(20), 0, 2));
  Child(parent, controls::WC_BUTTON, u"Default", controls::BS_DEFPUSHBUTTON, rows.Split(Dots(20), 1, 2));
  ui::HWND focused = Child(parent, controls::WC_BUTTON, u"Focus", controls::BS_PUSHBUTTON, rows.Split(Dots(20), 0, 2));
  ui::HWND pushed = Child(parent, controls::WC_BUTTON, u"Pushed", controls::BS_PUSHBUTTON, rows.Split(Dots(20), 1, 2));
  ui::SetFocus(focused);
  // The pressed look is set by message, as no mouse holds the button down.
  ui::SendMessage(pushed, controls::BM_SETSTATE, 1, 0);
  ui::EnableWindow(Child(parent, controls::WC_BUTTON, u"Disabled", controls::BS_PUSHBUTTON, rows.Next(Dots(20))),
                   false);

  Child(parent, controls::WC_BUTTON, u"Check box", controls::BS_AUTOCHECKBOX, rows.Next(Dots(16)));
  ui::HWND checked = Child(parent, controls::WC_BUTTON, u"Checked", controls::BS_AUTOCHECKBOX, rows.Next(Dots(16)));
  ui::SendMessage(checked, controls::BM_SETCHECK, controls::BST_CHECKED, 0);
  ui::HWND off = Child(parent, controls::WC_BUTTON, u"Disabled", controls::BS_AUTOCHECKBOX, rows.Next(Dots(16)));
  // Checked as well as disabled, so the sheet shows a greyed mark and not just a greyed box.
  ui::SendMessage(off, controls::BM_SETCHECK, controls::BST_CHECKED, 0);
  ui::EnableWindow(off, false);
  Child(parent, controls::WC_BUTTON, u"Multi-line check box label", controls::BS_AUTOCHECKBOX | controls::BS_MULTILINE,
        rows.Next(Dots(28)));

  ui::HWND smooth = Child(parent, controls::PROGRESS_CLASS, u"", controls::PBS_SMOOTH, rows.Next(Dots(10)));
  // No range is sent to either bar, so the positions count on the standard 0 to 100: 60 fills
  // three fifths.
  ui::SendMessage(smooth, controls::PBM_SETPOS, 60, 0);
  ui::HWND blocks = Child(parent, controls::PROGRESS_CLASS, u"", 0, rows.Next(Dots(10)));
  ui::SendMessage(blocks, controls::PBM_SETPOS, 40, 0);
  // Eleven rows, a pair counting once: 184 dots plus ten paddings between them. The gap below the
  // family is added by Panel.
  return rows.Used();
}

int PlaceScrollAndRanges(ui::HWND parent, const ui::RECT& cell) {
  Rows rows(cell);
  ui::HWND track = Child(parent, controls::TRACKBAR_CLASS, u"", controls::TBS_AUTOTICKS, rows.Next(Dots(24)));
  // The range comes before the position: 8 in 0 to 20 puts the thumb at two fifths, with a tick at
  // every second value.
  ui::SendMessage(track, controls::TBM_SETRANGE, 0, ui::MAKELPARAM(0, 20));
  ui::SendMessage(track, controls::TBM_SETTICFREQ, 2, 0);
  ui::SendMessage(track, controls::TBM_SETPOS, 1, 8);
  ui::HWND disabled = Child(parent, controls::TRACKBAR_CLASS, u"", 0, rows.Next(Dots(24)));
  ui::SendMessage(disabled, controls::TBM_SETPOS, 1, 70);
  ui::EnableWindow(disabled, false);

  // A vertical track bar beside a window with both of its own scroll bars.
  const ui::RECT left = rows.Split(Dots(72), 0, 3);
  ui::RECT right = rows.Split(Dots(72), 2, 3);
  // Widens the third column over the unused second one. In a cell 220 wide with padding 5, columns
  // are 70 wide: left is 0 to 70, and right goes from 150 to 220 to 75 to 220.
  right.left = left.right + controls::CurrentLook().padding;
  ui::HWND vertical = Child(parent, controls::TRACKBAR_CLASS, u"", controls::TBS_VERT | controls::TBS_BOTH, left);
  // The range travels as two 16-bit words, so -180 is packed as 65356 and must be read back as
  // signed. Position -60 is then a third of the way along.
  ui::SendMessage(vertical, controls::TBM_SETRANGE, 0, ui::MAKELPARAM(static_cast<uint16_t>(-180), 180));
  ui::SendMessage(vertical, controls::TBM_SETPOS, 1, -60);
  ui::HWND scrolled = Child(parent, controls::WC_STATIC, u"A window's own scroll bars",
                            ui::WS_BORDER | ui::WS_VSCROLL | ui::WS_HSCROLL, right);
  controls::SCROLLINFO info;
  info.fMask = controls::SIF_ALL;
  info.nMax = 99;
  info.nPage = 30;
  // With a page of 30 and a maximum of 99, the last reachable position is 99 - 30 + 1 = 70, so 20
  // leaves room on both sides of the thumb.
  info.nPos = 20;
  controls::SetScrollInfo(scrolled, controls::SB_VERT, &info, true);
  // The mask and maximum carry over from the vertical bar; only page and position change.
  info.nPage = 60;
  info.nPos = 0;
  controls::SetScrollInfo(scrolled, controls::SB_HORZ, &info, true);

  // Up-down controls with their buddies: beside a number, and horizontal at its right end.
  ui::HWND number = Child(parent, controls::WC_STATIC, u"", controls::SS_RIGHT, rows.Next(Dots(20)));
  // Made with an empty rectangle, because UDS_ALIGNRIGHT has the control take its place from the
  // buddy's right edge once UDM_SETBUDDY names it.
  ui::HWND arrows =
      Child(parent, controls::UPDOWN_CLASS, u"",
            controls::UDS_SETBUDDYINT | controls::UDS_ALIGNRIGHT | controls::UDS_HORZ | controls::UDS_NOTHOUSANDS, {});
  // The range must precede the position, which is clamped to it: 1234 lies outside an up-down
  // control's default range.
  ui::SendMessage(arrows, controls::UDM_SETRANGE32, 0, 32767);
  ui::SendMessage(arrows, controls::UDM_SETPOS32, 0, 1234);
  ui::SendMessage(arrows, controls::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(number), 0);
  const ui::RECT spinArea = rows.Next(Dots(20));
  ui::HWND spinText = Child(parent, controls::WC_STATIC, u"", controls::SS_CENTER, spinArea);
  // Without UDS_HORZ the arrows sit one above the other, and without UDS_NOTHOUSANDS the number
  // format keeps its separator.
  ui::HWND spin =
      Child(parent, controls::UPDOWN_CLASS, u"", controls::UDS_SETBUDDYINT | controls::UDS_ALIGNRIGHT, {0, 0, 0, 0});
  ui::SendMessage(spin, controls::UDM_SETRANGE32, 0, 5000);
  ui::SendMessage(spin, controls::UDM_SETPOS32, 0, 2500);
  ui::SendMessage(spin, controls::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(spinText), 0);
  return rows.Used();
}

}  // namespace tool::sheet
