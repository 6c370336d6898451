#include "controls_sheet_edit.h"

#include <algorithm>
#include <string>

#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/listbox.h"
#include "platform/controls/look.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;
namespace controls = plat::controls;

// Places the controls top to bottom, one column, each `height` high with a gap below.
struct Column {
  ui::HWND sheet;
  const ui::RECT& area;
  int y;
  int gap;

  ui::HWND Next(const char16_t* cls, uint32_t style, const char16_t* text, int height) {
    const int margin = gap;
    ui::HWND w =
        ui::CreateWindowEx(0, cls, text, style | ui::WS_CHILD | ui::WS_VISIBLE, area.left + margin, y,
                           std::max(0, area.right - area.left - 2 * margin), height, sheet, nullptr, nullptr, nullptr);
    y += height + gap;
    return w;
  }
};

void Fill(ui::HWND w, ui::UINT message, std::initializer_list<const char16_t*> texts) {
  for (const char16_t* t : texts) ui::SendMessage(w, message, 0, reinterpret_cast<ui::LPARAM>(t));
}

}  // namespace

void PaintEditSheet(ui::HWND sheet, const ui::RECT& area) {
  controls::InitCommonControls();
  const controls::Look& look = controls::CurrentLook();
  const int row = look.lineHeight + 4 * look.scale;
  Column column{sheet, area, area.top + 3 * look.scale, 3 * look.scale};

  column.Next(controls::WC_EDIT, ui::WS_BORDER, u"Edit", row);
  ui::HWND focused = column.Next(controls::WC_EDIT, ui::WS_BORDER, u"Focused, selected", row);
  ui::HWND disabled = column.Next(controls::WC_EDIT, ui::WS_BORDER, u"Disabled", row);
  ui::EnableWindow(disabled, false);
  column.Next(controls::WC_EDIT, ui::WS_BORDER | ui::WS_VSCROLL | controls::ES_MULTILINE | controls::ES_READONLY,
              u"A read-only multi-line edit wraps its words and scrolls by line and by page.\r\nSecond paragraph.\r\n"
              u"Third.\r\nFourth.",
              3 * look.lineHeight + 2 * look.scale);

  ui::HWND list =
      column.Next(controls::WC_LISTBOX, ui::WS_BORDER | ui::WS_VSCROLL, u"", 3 * look.lineHeight + 2 * look.scale);
  Fill(list, controls::LB_ADDSTRING, {u"Bass Boost", u"Chorus", u"Pitch", u"Stereo Wide", u"Surround"});
  ui::SendMessage(list, controls::LB_SETCURSEL, 1, 0);

  ui::HWND off = column.Next(controls::WC_COMBOBOX, controls::CBS_DROPDOWNLIST, u"", row);
  Fill(off, controls::CB_ADDSTRING, {u"Disabled choice"});
  ui::SendMessage(off, controls::CB_SETCURSEL, 0, 0);
  ui::EnableWindow(off, false);
  ui::HWND typed = column.Next(controls::WC_COMBOBOX, controls::CBS_DROPDOWN, u"", row);
  ui::SetWindowText(typed, u"http://example.com/");
  ui::HWND dropped = column.Next(controls::WC_COMBOBOX, controls::CBS_DROPDOWNLIST, u"", row);
  Fill(dropped, controls::CB_ADDSTRING, {u"Continue Playback", u"Pause Playback", u"Stop Playback"});
  ui::SendMessage(dropped, controls::CB_SETCURSEL, 1, 0);
  ui::SendMessage(dropped, controls::CB_SHOWDROPDOWN, 1, 0);

  // Last, so that nothing takes the focus from it.
  ui::SetFocus(focused);
  ui::SendMessage(focused, controls::EM_SETSEL, 0, 8);
}
