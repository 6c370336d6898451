// The "Reposition Items" page of the browser's settings: the start list's names in a list that the user
// reorders by dragging a row (a red mark shows where it lands) or, on a Smartphone, by the arrow columns.
#include <algorithm>
#include <array>
#include <vector>

#include "foundation/shell.h"
#include "gen_suite/start_list.h"
#include "platform/controls/list_view.h"
#include "platform/controls/notify.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;
namespace lv = plat::controls;
namespace ui = plat::ui;

namespace {

// Longest row text that is drawn or carried along by a move, without the terminator. Longer names
// are cut on screen, but applying the page takes the full name from the caller's list.
constexpr int kTextChars = 100;
constexpr gdi::COLORREF kMarkColour = 0x0000FF;  // red, as 0x00BBGGRR

// One drag at a time, on the user-interface thread.
struct Drag {
  // Row where the button went down, or -1 while nothing is dragged.
  int source = -1;
  // The gap where the red line stands: n means above row n, the row count means below the last
  // row, and -1 means no line.
  int mark = -1;
};
Drag g_drag;
// The list's own window procedure, to which RepositionListProc passes on what it does not answer
// itself.
ui::WNDPROC g_listProc = nullptr;

int Count(ui::HWND list) { return static_cast<int>(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0)); }

// The search starts at -1, before the first row, so row 0 can be found too. The answer is -1 when
// no row has the focus.
int Focused(ui::HWND list) {
  return static_cast<int>(ui::SendMessage(list, lv::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), lv::LVNI_FOCUSED));
}

// The chosen column lives in the list's user data: 0 is the name, 1 the up arrow and 2 the down
// arrow. InitPage resets it and the key handler in RepositionPageProc changes it.
int SelectedColumn(ui::HWND list) { return static_cast<int>(ui::GetWindowLongPtr(list, ui::GWL_USERDATA)); }

// Turns the mouse position in lParam into a row, or -1 when the point is not on an item, such as
// the empty space below the last row.
int RowAt(ui::HWND list, ui::LPARAM lParam) {
  lv::LVHITTESTINFO hit;
  hit.pt = {ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
  const int row = static_cast<int>(ui::SendMessage(list, lv::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit)));
  return (hit.flags & lv::LVHT_ONITEM) ? row : -1;
}

ui::RECT RowRect(ui::HWND list, int row) {
  ui::RECT rect{};
  // The message reads the wanted kind of rectangle from the left field and then overwrites it with
  // the coordinate, so it has to be set before each request.
  rect.left = lv::LVIR_BOUNDS;
  ui::SendMessage(list, lv::LVM_GETITEMRECT, row, reinterpret_cast<ui::LPARAM>(&rect));
  return rect;
}

// The mark's line: the top of the row it stands before, or the bottom of the last row.
int MarkY(ui::HWND list, int mark) {
  const int count = Count(list);
  if (count == 0) return 0;
  return mark >= count ? RowRect(list, count - 1).bottom : RowRect(list, mark).top;
}

void InvalidateMark(ui::HWND list, int mark) {
  if (mark < 0) return;
  const int y = MarkY(list, mark);
  // Scales 5 pixels at 96 dpi to the device, which gives 10 at 192 dpi. The band has to reach
  // beyond the triangle that DrawMark paints, or parts of an old mark would stay on screen.
  const int band = (plat::device::Dpi() * 5 + 48) / 96;
  ui::RECT client{};
  ui::GetClientRect(list, &client);
  ui::RECT rect{0, y - band, client.right, y + band + 1};
  ui::InvalidateRect(list, &rect, true);
}

// Marks both the old and the new place for repainting; the WM_PAINT that follows erases one and
// draws the other. An unchanged mark returns early, so small mouse movements within a row cause no
// flicker.
void SetMark(ui::HWND list, int mark) {
  if (mark == g_drag.mark) return;
  InvalidateMark(list, g_drag.mark);
  g_drag.mark = mark;
  InvalidateMark(list, mark);
}

void DrawMark(ui::HWND list) {
  if (g_drag.mark < 0) return;
  ui::RECT client{};
  ui::GetClientRect(list, &client);
  const int y = MarkY(list, g_drag.mark);
  // Height of the triangle at the left edge, whose tip points right onto the line. At 96 dpi it is
  // 108 * 4 / 96 = 4, so the corners are 2 pixels above and below the line.
  const int height = (plat::device::Dpi() + 12) * 4 / 96;
  gdi::HDC dc = gdi::GetDC(list);
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, kMarkColour);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
  gdi::MoveToEx(dc, 0, y, nullptr);
  gdi::LineTo(dc, client.right, y);
  // The old pen goes back first because a pen must not be deleted while it is selected into a
  // device context.
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(pen);
  const ui::POINT triangle[3] = {{0, y - height / 2}, {height / 2, y}, {0, y + height / 2}};
  gdi::SolidPolygon(dc, triangle, 3, kMarkColour);
  gdi::ReleaseDC(list, dc);
}

ui::LRESULT RepositionListProc(ui::HWND list, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_GETDLGCODE:
      // Claims these keys from the dialog manager. Otherwise Enter would go to the default button
      // and the arrows would move the focus, and the page would get no LVN_KEYDOWN for them.
      if (wParam == ui::VK_RETURN || wParam == ui::VK_LEFT || wParam == ui::VK_RIGHT) return ui::DLGC_WANTALLKEYS;
      break;
    case ui::WM_LBUTTONDOWN: {
      const int row = RowAt(list, lParam);
      // Only remembers the row; the message still goes on to the list, which does its normal
      // selection.
      if (row >= 0) g_drag.source = row;
      break;
    }
    case ui::WM_MOUSEMOVE:
      if (g_drag.source >= 0) {
        const int row = RowAt(list, lParam);
        // The line shows where the row will land. Dragging row 2 over row 4 marks gap 5, below row
        // 4, because removing row 2 shifts the later rows up; over row 1 it marks gap 1, above it.
        // Over itself or outside the rows there is no line.
        SetMark(list, row == g_drag.source || row < 0 ? -1 : row + (row > g_drag.source ? 1 : 0));
      }
      break;
    case ui::WM_LBUTTONUP:
      if (g_drag.source >= 0) {
        const int row = RowAt(list, lParam);
        // The drag is ended and its line removed before the parent is told, so the move runs with
        // no drag pending. A release outside the rows drops the drag without a move.
        const int source = g_drag.source;
        g_drag.source = -1;
        SetMark(list, -1);
        if (row >= 0) ui::SendMessage(ui::GetParent(list), kMoveRow, source, row);
      }
      break;
    case ui::WM_PAINT: {
      // The list paints first, because its own drawing would otherwise cover the mark.
      const ui::LRESULT result = ui::CallWindowProc(g_listProc, list, message, wParam, lParam);
      DrawMark(list);
      return result;
    }
    // The drag state outlives the window, so it is cleared here to keep a later page from starting
    // in the middle of a drag.
    case ui::WM_DESTROY: g_drag = Drag{}; break;
    default: break;
  }
  return ui::CallWindowProc(g_listProc, list, message, wParam, lParam);
}

// Fits the list to the page and divides its width among the three columns. It measures row 0 for
// the arrow columns, which is why InitPage calls it after the rows are in.
void LayoutPage(ui::HWND page) {
  ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
  ui::RECT client{};
  ui::GetClientRect(page, &client);
  ui::SetWindowPos(list, nullptr, 0, 0, client.right, client.bottom, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  int arrow = 0;
  if (orv::IsSmartphone()) {
    const int rowHeight = Count(list) > 0 ? RowRect(list, 0).bottom - RowRect(list, 0).top : 0;
    // An arrow column is two row heights wide, or two scroll bar widths while the list is empty.
    // On other devices it stays 0, which hides both arrow columns.
    arrow = rowHeight > 0 ? 2 * rowHeight : 2 * ui::GetSystemMetrics(ui::SM_CXVSCROLL);
  }
  ui::GetClientRect(list, &client);
  // Room for the scroll bar is always set aside. With a width of 240, a scroll bar of 16 and rows
  // of 20, the arrows take 40 each and the name gets 240 - 16 - 80 = 144.
  const int first = std::max<int>(client.right - ui::GetSystemMetrics(ui::SM_CXVSCROLL) - 2 * arrow, 0);
  ui::SendMessage(list, lv::LVM_SETCOLUMNWIDTH, 0, first);
  ui::SendMessage(list, lv::LVM_SETCOLUMNWIDTH, 1, arrow);
  ui::SendMessage(list, lv::LVM_SETCOLUMNWIDTH, 2, arrow);
}

// Keeps the caller's pointer in the page without copying or owning the names, so the vector has to
// outlive the page. It is rewritten when the sheet is applied.
void InitPage(ui::HWND page, std::vector<std::u16string>* names) {
  ui::SetWindowLongPtr(page, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(names));
  ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
  g_drag = Drag{};
  const auto proc = reinterpret_cast<ui::WNDPROC>(
      ui::SetWindowLongPtr(list, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&RepositionListProc)));
  // If the list already runs RepositionListProc, the saved procedure is kept. Storing the new one
  // over it would make the procedure call itself without end.
  if (proc != &RepositionListProc) g_listProc = proc;
  ui::SendMessage(list, lv::LVM_SETEXTENDEDLISTVIEWSTYLE, lv::LVS_EX_FULLROWSELECT, lv::LVS_EX_FULLROWSELECT);
  for (int c = 0; c < 3; ++c) {
    lv::LVCOLUMN column;
    column.mask = lv::LVCF_FMT | lv::LVCF_WIDTH;
    column.fmt = c == 0 ? lv::LVCFMT_LEFT : lv::LVCFMT_CENTER;
    column.cx = 0;
    ui::SendMessage(list, lv::LVM_INSERTCOLUMN, c, reinterpret_cast<ui::LPARAM>(&column));
  }
  ui::SetWindowLongPtr(list, ui::GWL_USERDATA, 0);
  for (std::size_t i = 0; i < names->size(); ++i) {
    lv::LVITEM item;
    item.mask = lv::LVIF_TEXT | lv::LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = (*names)[i].data();
    // The index into the caller's names stays with the row through every move and is how PSN_APPLY
    // finds the new order.
    item.lParam = static_cast<ui::LPARAM>(i);
    ui::SendMessage(list, lv::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
  }
  LayoutPage(page);
}

// Draws two strokes that meet in a tip. In a cell of 40 by 20, half is 20 / 4 = 5, so the ends are
// 5 pixels to either side of the centre and the tip is 2 above or below it. The lower limit of 1
// keeps a tiny cell from collapsing to a point.
void DrawChevron(gdi::HDC dc, const ui::RECT& cell, bool up, gdi::COLORREF colour) {
  const int width = (plat::device::Dpi() + 24) * 2 / 96;
  const int cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2;
  const int half = std::max<int>(std::min(cell.right - cell.left, cell.bottom - cell.top) / 4, 1);
  const int tip = up ? cy - half / 2 : cy + half / 2, ends = up ? cy + half / 2 : cy - half / 2;
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, width, colour);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
  gdi::MoveToEx(dc, cx - half, ends, nullptr);
  gdi::LineTo(dc, cx, tip);
  gdi::LineTo(dc, cx + half, ends);
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(pen);
}

// The list offers single cells only if the two earlier stages ask for them, first per item and
// then per subitem. Each cell is then painted completely here and the list's own drawing is
// skipped.
ui::LRESULT CustomDraw(ui::HWND list, lv::NMLVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case lv::CDDS_PREPAINT: return lv::CDRF_NOTIFYITEMDRAW;
    case lv::CDDS_ITEMPREPAINT: return lv::CDRF_NOTIFYSUBITEMDRAW;
    case lv::CDDS_ITEMPREPAINT | lv::CDDS_SUBITEM: {
      const int row = static_cast<int>(cd->nmcd.dwItemSpec);
      // Just one cell is highlighted, where the focused row meets the chosen column, so the user
      // sees which arrow Enter will press.
      const bool selected = row == Focused(list) && cd->iSubItem == SelectedColumn(list);
      const gdi::COLORREF text = gdi::GetSysColor(selected ? gdi::COLOR_HIGHLIGHTTEXT : gdi::COLOR_STATICTEXT);
      const gdi::COLORREF back = gdi::GetSysColor(selected ? gdi::COLOR_HIGHLIGHT : gdi::COLOR_WINDOW);
      gdi::HBRUSH brush = gdi::CreateSolidBrush(back);
      gdi::FillRect(cd->nmcd.hdc, &cd->nmcd.rc, brush);
      gdi::DeleteObject(brush);
      if (cd->iSubItem == 0) {
        std::array<char16_t, kTextChars + 1> buffer{};
        lv::LVITEM item;
        item.iSubItem = 0;
        item.pszText = buffer.data();
        item.cchTextMax = kTextChars + 1;
        ui::SendMessage(list, lv::LVM_GETITEMTEXTW, row, reinterpret_cast<ui::LPARAM>(&item));
        gdi::SetTextColor(cd->nmcd.hdc, text);
        gdi::SetBkMode(cd->nmcd.hdc, gdi::TRANSPARENT);
        ui::RECT rect = cd->nmcd.rc;
        rect.left += 2;
        gdi::DrawText(cd->nmcd.hdc, buffer.data(), -1, &rect, gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
      } else if (orv::IsSmartphone()) {
        DrawChevron(cd->nmcd.hdc, cd->nmcd.rc, cd->iSubItem == 1, text);
      }
      return lv::CDRF_SKIPDEFAULT;
    }
    default: return lv::CDRF_DODEFAULT;
  }
}

// A dialog procedure's return value only says that the message was handled. The real answer to a
// notification has to be placed in DWL_MSGRESULT.
std::intptr_t Answer(ui::HWND page, ui::LRESULT result) {
  ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, result);
  return 1;
}

// Here the target is the row's final index, not a gap. Moving row 0 of A B C D to 2 deletes it,
// giving B C D, and inserts it at 2, giving B C A D. Targets outside the list are ignored, so the
// up arrow on the first row and the down arrow on the last do nothing.
void MoveRow(ui::HWND page, int from, int to) {
  ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
  if (to == from || to < 0 || to >= Count(list)) return;
  std::array<char16_t, kTextChars + 1> text{};
  lv::LVITEM item;
  item.mask = lv::LVIF_TEXT | lv::LVIF_PARAM;
  item.iItem = from;
  item.pszText = text.data();
  item.cchTextMax = kTextChars + 1;
  // The row is read before it is deleted, and if that fails the list stays as it is.
  if (!ui::SendMessage(list, lv::LVM_GETITEMW, 0, reinterpret_cast<ui::LPARAM>(&item))) return;
  ui::SendMessage(list, lv::LVM_DELETEITEM, from, 0);
  item.iItem = to;
  item.mask |= lv::LVIF_STATE;
  // Deleting the row also lost its focus and selection, so the new one gets both. Pressing Enter
  // repeatedly therefore keeps moving the same item.
  item.state = item.stateMask = lv::LVIS_FOCUSED | lv::LVIS_SELECTED;
  const auto row = static_cast<int>(ui::SendMessage(list, lv::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item)));
  ui::SendMessage(list, lv::LVM_ENSUREVISIBLE, row, 0);
}

}  // namespace

// The window is ignored because there is just one drag at a time. The answer is -1 while no line
// is shown.
std::int32_t RepositionMarkOf(HWND) { return g_drag.mark; }

std::intptr_t RepositionPageProc(HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      const auto* record = reinterpret_cast<const dlg::PROPSHEETPAGE*>(lParam);
      // Without names the page stays empty, and its stored pointer stays null, which the PSN_APPLY
      // branch checks for.
      if (record == nullptr || record->lParam == 0) return 1;
      InitPage(page, reinterpret_cast<std::vector<std::u16string>*>(record->lParam));
      return 1;
    }
    case ui::WM_SIZE: LayoutPage(page); return 0;
    case kMoveFocusedRow: {
      ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
      const int from = Focused(list), column = SelectedColumn(list);
      // Column 1 moves up and column 2 down, while the name column does nothing. The target may be
      // -1 or the row count here, because MoveRow rejects both.
      if (from >= 0 && (column == 1 || column == 2))
        ui::SendMessage(page, kMoveRow, from, column == 1 ? from - 1 : from + 1);
      return 1;
    }
    case kMoveRow: MoveRow(page, static_cast<int>(wParam), static_cast<int>(lParam)); return 1;
    case ui::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (header == nullptr) return 0;
      ui::HWND list = dlg::GetDlgItem(page, kRepositionListId);
      // Tested before the check on the sender, since this notification comes from the property
      // sheet and not from the list.
      if (header->code == dlg::PSN_APPLY) {
        auto* names = reinterpret_cast<std::vector<std::u16string>*>(ui::GetWindowLongPtr(page, dlg::DWL_USER));
        if (names != nullptr) {
          std::vector<std::u16string> shown;
          for (int row = 0; row < Count(list); ++row) {
            lv::LVITEM item;
            item.mask = lv::LVIF_PARAM;
            item.iItem = row;
            ui::SendMessage(list, lv::LVM_GETITEMW, 0, reinterpret_cast<ui::LPARAM>(&item));
            // The order is rebuilt from the stored indices and not from the row texts, which may
            // be cut. Rows that carry 1, 2, 0 over the names A, B, C give B, C, A.
            const auto index = static_cast<std::size_t>(item.lParam);
            if (index < names->size()) shown.push_back((*names)[index]);
          }
          *names = std::move(shown);
        }
        return Answer(page, dlg::PSNRET_NOERROR);
      }
      if (header->hwndFrom != list) return 0;
      if (header->code == lv::NM_CUSTOMDRAW)
        return Answer(page, CustomDraw(list, reinterpret_cast<lv::NMLVCUSTOMDRAW*>(lParam)));
      if (header->code == static_cast<ui::UINT>(-16) || header->code == static_cast<ui::UINT>(-50))
        return Answer(page, 1);
      if (header->code == lv::LVN_KEYDOWN) {
        const auto* key = reinterpret_cast<const lv::NMLVKEYDOWN*>(lParam);
        const int column = SelectedColumn(list);
        int next = column;
        if (key->wVKey == ui::VK_RIGHT) next = std::min(column + 1, 2);
        if (key->wVKey == ui::VK_LEFT) next = std::max(column - 1, 0);
        if (next != column) {
          ui::SetWindowLongPtr(list, ui::GWL_USERDATA, next);
          const int focused = Focused(list);
          // Only the focused row needs painting again, as the highlighted cell is always in it.
          if (focused >= 0) ui::SendMessage(list, lv::LVM_REDRAWITEMS, focused, focused);
        }
        if (key->wVKey == ui::VK_RETURN && (column == 1 || column == 2)) ui::SendMessage(page, kMoveFocusedRow, 0, 0);
        return Answer(page, 0);
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace gen_suite
