// The sheet's menus and message box: an open popup menu with a checked and a greyed item and its
// sub-menu open beside it, and a Yes/No/Cancel question below. Both are drawn by a picture window
// rather than opened: opened, each would run a loop of its own.
#include <algorithm>

#include "controls_sheet.h"
#include "platform/controls/look.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"

namespace tool::sheet {
namespace {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace c = plat::controls;

constexpr char16_t kPictureClass[] = u"OrvantoSheetMenus";

// Paints into `area` of `dc`, top-left first; answers the height drawn.
int PaintMenus(gdi::HDC dc, const ui::RECT& area) {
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
  const ui::POINT origin{area.left + gap, area.top};
  const ui::POINT size = c::DrawPopupMenu(dc, menu, origin, 4);
  // The sub-menu beside "More", its first item level with it, as the popup opens it.
  const int moreTop = origin.y + look.frame + 3 * (look.lineHeight + 2 * look.padding) + look.lineHeight / 2;
  const ui::POINT subOrigin{origin.x + size.x - look.frame, moreTop - look.frame};
  const ui::POINT subSize = c::DrawPopupMenu(dc, sub, subOrigin, 1);
  const int below = std::max(origin.y + size.y, subOrigin.y + subSize.y) + gap;
  c::DestroyMenu(menu);

  c::MessageBoxRequest question;
  question.text = u"Would you like to delete your current library?";
  question.caption = u"Orvanto";
  question.flags = c::MB_YESNOCANCEL | c::MB_ICONQUESTION;
  const ui::POINT box = c::DrawMessageBox(dc, {area.left + gap, below}, area.right - area.left - 2 * gap, question);
  return below + box.y - area.top;
}

ui::LRESULT PictureProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  if (m != ui::WM_PAINT) return ui::DefWindowProc(w, m, wp, lp);
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(w, &ps);
  ui::RECT client;
  ui::GetClientRect(w, &client);
  PaintMenus(dc, client);
  ui::EndPaint(w, &ps);
  return 0;
}

}  // namespace

int PlaceMenus(ui::HWND parent, const ui::RECT& cell) {
  ui::WNDCLASS existing;
  if (!ui::GetClassInfo(nullptr, kPictureClass, &existing)) {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = PictureProc;
    wc.hbrBackground = gdi::GetSysColorBrush(gdi::COLOR_WINDOW);
    wc.lpszClassName = kPictureClass;
    ui::RegisterClass(&wc);
  }
  // Measured on a DC of its own first, so the window is as tall as what it shows.
  gdi::HDC measure = gdi::CreateCompatibleDC(nullptr);
  const int height = PaintMenus(measure, {0, 0, cell.right - cell.left, cell.bottom - cell.top});
  gdi::DeleteDC(measure);
  Child(parent, kPictureClass, u"", 0, {cell.left, cell.top, cell.right, cell.top + height});
  return height;
}

}  // namespace tool::sheet
