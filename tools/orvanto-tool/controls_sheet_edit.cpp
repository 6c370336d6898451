// The sheet's edits, list box and combo boxes: edits normal, focused with a selection and the caret,
// disabled and multi-line read-only with a scroll bar; a list box with a selection; combo boxes disabled,
// with an edit, and one dropped down.
#include "controls_sheet.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/listbox.h"
#include "platform/controls/look.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace tool::sheet {
namespace {

namespace ui = plat::ui;
namespace controls = plat::controls;

void Fill(ui::HWND w, ui::UINT message, std::initializer_list<const char16_t*> texts) {
  for (const char16_t* t : texts) ui::SendMessage(w, message, 0, reinterpret_cast<ui::LPARAM>(t));
}

}  // namespace

int PlaceEdit(ui::HWND parent, const ui::RECT& cell) {
  const controls::Look& look = controls::CurrentLook();
  const int row = look.lineHeight + Dots(4);
  const int tall = 3 * look.lineHeight + Dots(2);
  Rows rows(cell);

  Child(parent, controls::WC_EDIT, u"Edit", ui::WS_BORDER, rows.Next(row));
  ui::HWND focused = Child(parent, controls::WC_EDIT, u"Focused, selected", ui::WS_BORDER, rows.Next(row));
  ui::EnableWindow(Child(parent, controls::WC_EDIT, u"Disabled", ui::WS_BORDER, rows.Next(row)), false);
  Child(parent, controls::WC_EDIT,
        u"A read-only multi-line edit wraps its words and scrolls by line and by page.\r\nSecond paragraph.\r\n"
        u"Third.\r\nFourth.",
        ui::WS_BORDER | ui::WS_VSCROLL | controls::ES_MULTILINE | controls::ES_READONLY, rows.Next(tall));

  ui::HWND list = Child(parent, controls::WC_LISTBOX, u"", ui::WS_BORDER | ui::WS_VSCROLL, rows.Next(tall));
  Fill(list, controls::LB_ADDSTRING, {u"Bass Boost", u"Chorus", u"Pitch", u"Stereo Wide", u"Surround"});
  ui::SendMessage(list, controls::LB_SETCURSEL, 1, 0);

  ui::HWND off = Child(parent, controls::WC_COMBOBOX, u"", controls::CBS_DROPDOWNLIST, rows.Next(row));
  Fill(off, controls::CB_ADDSTRING, {u"Disabled choice"});
  ui::SendMessage(off, controls::CB_SETCURSEL, 0, 0);
  ui::EnableWindow(off, false);
  ui::HWND typed = Child(parent, controls::WC_COMBOBOX, u"", controls::CBS_DROPDOWN, rows.Next(row));
  ui::SetWindowText(typed, u"http://example.com/");
  ui::HWND dropped = Child(parent, controls::WC_COMBOBOX, u"", controls::CBS_DROPDOWNLIST, rows.Next(row));
  Fill(dropped, controls::CB_ADDSTRING, {u"Continue Playback", u"Pause Playback", u"Stop Playback"});
  ui::SendMessage(dropped, controls::CB_SETCURSEL, 1, 0);
  ui::SendMessage(dropped, controls::CB_SHOWDROPDOWN, 1, 0);
  // The dropped list hangs below the field: nothing else goes there.
  rows.Next(3 * look.lineHeight + 2 * look.frame);

  // Last, so that nothing takes the focus from it.
  ui::SetFocus(focused);
  ui::SendMessage(focused, controls::EM_SETSEL, 0, 8);
  return rows.Used();
}

}  // namespace tool::sheet
