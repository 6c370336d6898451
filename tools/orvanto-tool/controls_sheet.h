#pragma once
// The controls sheet: every family of standard controls in its states, laid out on panels of exactly the
// device screen's size, as many side by side as the families need, so each panel is what a real screen
// shows. controls_sheet.cpp lists the families and packs them; each family's placing function lives in
// controls_sheet_<family>.cpp.
#include <string>

#include "platform/gdi/png.h"
#include "platform/ui/types.h"

namespace tool::sheet {

// Draws the sheet for a `width` x `height` screen (dpi 96 per 240 pixels of width) into `image`, which is
// a whole number of panels wide. False with a one-line reason.
bool RenderControlsSheet(int width, int height, plat::gdi::RgbImage* image, std::string* error);

// ---- For the families ------------------------------------------------------------------------------

// Places controls as children of `parent` inside `cell` (parent client coordinates, its bottom the
// panel's); answers the height used. A family that does not fit is placed again in the next column or
// panel. Sizes follow plat::controls::CurrentLook().
using PlaceFn = int (*)(plat::ui::HWND parent, const plat::ui::RECT& cell);

int PlaceBasic(plat::ui::HWND parent, const plat::ui::RECT& cell);
int PlaceScrollAndRanges(plat::ui::HWND parent, const plat::ui::RECT& cell);
int PlaceEdit(plat::ui::HWND parent, const plat::ui::RECT& cell);
int PlaceListView(plat::ui::HWND parent, const plat::ui::RECT& cell);
int PlaceTree(plat::ui::HWND parent, const plat::ui::RECT& cell);
int PlaceMenus(plat::ui::HWND parent, const plat::ui::RECT& cell);

// `dots` 1/96-inch units in pixels at the look's scale.
int Dots(int dots);

// Rows of a cell, top to bottom, the look's padding between them: each call hands out the next `height`
// pixels, the full width or one of `count` columns side by side.
class Rows {
 public:
  explicit Rows(const plat::ui::RECT& cell);
  plat::ui::RECT Next(int height) { return Split(height, 0, 1); }
  // Column `index` of `count`; the row is taken with the last column.
  plat::ui::RECT Split(int height, int index, int count);
  // The height handed out so far.
  int Used() const { return bottom_ - cell_.top; }

 private:
  plat::ui::RECT cell_;
  int top_;
  int bottom_;
};

// Makes a visible child control with an id of its own; the sheet's windows go when the parent does.
plat::ui::HWND Child(plat::ui::HWND parent, const char16_t* cls, const char16_t* text, uint32_t style,
                     const plat::ui::RECT& r);

// Serves what the windows have queued (their paints among it).
void Pump();

}  // namespace tool::sheet
