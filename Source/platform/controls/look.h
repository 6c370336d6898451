#pragma once
// One look for every control: sizes scaled from the device's dpi (96 = the 240x320 screen, 192 = the
// 480x640 one) and colours from the system colour table, so the controls read as one family at both
// sizes and follow a changed colour table.
#include "platform/gdi/gdi.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace plat::controls {

struct Look {
  int scale = 1;        // whole-number scale of the sizes below (dpi / 96, at least 1)
  int fontHeight = 12;  // character height of the controls' text, in pixels
  int lineHeight = 16;  // one row of a list, combo or menu
  int padding = 2;      // inner margin between a frame and its text
  int frame = 1;        // border thickness
  int scrollBar = 13;   // width of a vertical scroll bar, height of a horizontal one
  int checkBox = 13;    // side of a check box or radio mark
  int thumb = 11;       // track bar thumb width (along the channel)
};

// The look for the current device profile (recomputed when the profile's dpi changes).
const Look& CurrentLook();

// The controls' font (DEFAULT_GUI_FONT's face at the look's height). Owned by the look; never deleted
// by callers. A WM_SETFONT on a control overrides it for that control.
gdi::HFONT LookFont();

inline gdi::COLORREF LookColor(int sysColor) { return gdi::GetSysColor(sysColor); }
inline gdi::HBRUSH LookBrush(int sysColor) { return gdi::GetSysColorBrush(sysColor); }

// Frames drawn inside `rect` (which is left unchanged): a sunken well (edit, list, tree, list view), a
// raised face (push button, thumb), a pressed face, and a one-pixel flat border.
void DrawSunkenFrame(gdi::HDC dc, const ui::RECT& rect);
void DrawRaisedFrame(gdi::HDC dc, const ui::RECT& rect);
void DrawPressedFrame(gdi::HDC dc, const ui::RECT& rect);
void DrawFlatFrame(gdi::HDC dc, const ui::RECT& rect, int sysColor);
// `rect` shrunk by the look's frame thickness on every side.
ui::RECT InsideFrame(const ui::RECT& rect);

}  // namespace plat::controls
