// The menus' and the message box's part of the controls sheet: an open popup menu with a checked and a
// greyed item and its sub-menu open beside it, and a Yes/No/Cancel question below.
#include <algorithm>

#include "platform/controls/look.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"

// Paints into `area` of `dc`, top-left first; what does not fit is clipped by the caller's DC.
void PaintMenuSheet(plat::gdi::HDC dc, const plat::ui::RECT& area);

void PaintMenuSheet(plat::gdi::HDC dc, const plat::ui::RECT& area) {
  namespace c = plat::controls;
  const c::Look& look = c::CurrentLook();
  const int gap = 4 * look.padding;

  c::HMENU menu = c::CreatePopupMenu();
  c::HMENU sub = c::CreatePopupMenu();
  c::AppendMenu(sub, 0, 10, u"Alpha");
  c::AppendMenu(sub, 0, 11, u"Beta");
  c::AppendMenu(menu, 0, 1, u"Play");
  c::AppendMenu(menu, c::MF_GRAYED, 2, u"Pause");
  c::AppendMenu(menu, c::MF_SEPARATOR, 0, nullptr);
  c::AppendMenu(menu, c::MF_CHECKED, 3, u"Repeat");
  c::AppendMenu(menu, c::MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"More");
  const plat::ui::POINT origin{area.left + gap, area.top + gap};
  const plat::ui::POINT size = c::DrawPopupMenu(dc, menu, origin, 4);
  // The sub-menu beside "More", its first item level with it, as the popup opens it.
  const int moreTop = origin.y + look.frame + 3 * (look.lineHeight + 2 * look.padding) + look.lineHeight / 2;
  const plat::ui::POINT subOrigin{origin.x + size.x - look.frame, moreTop - look.frame};
  const plat::ui::POINT subSize = c::DrawPopupMenu(dc, sub, subOrigin, 1);
  const int below = std::max(origin.y + size.y, subOrigin.y + subSize.y) + gap;
  c::DestroyMenu(menu);

  c::MessageBoxRequest question;
  question.text = u"Would you like to delete your current library?";
  question.caption = u"Orvanto";
  question.flags = c::MB_YESNOCANCEL | c::MB_ICONQUESTION;
  c::DrawMessageBox(dc, {area.left + gap, below}, area.right - area.left - 2 * gap, question);
}
