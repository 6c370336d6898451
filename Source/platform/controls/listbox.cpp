/*
 * Implements a single-selection list of text rows that scrolls by whole rows, either standing
 * alone or as the drop-down part of a combo box. ListBoxProc creates a ListBox on WM_CREATE, finds
 * it again for each later message and deletes it on WM_NCDESTROY. Messages that change the rows,
 * the font or the size end in Changed, which puts the top row back in range and updates the scroll
 * bar. Painting and user input read and set the selection through the window's own LB_ messages
 * instead of the fields, so a subclass can step in.
 */
#include "platform/controls/listbox.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/registry.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/text_controls.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

using internal::kDropListDone;
using internal::kDropListMode;
using internal::StateOf;

struct Item {
  std::u16string text;
  ui::LPARAM data = 0;
};

struct ListBox {
  std::vector<Item> items;
  // Index of the selected row, -1 for none. Insert and LB_DELETESTRING shift it so that it stays
  // on the same item.
  int current = -1;
  // Index of the first row shown; Changed keeps it in range.
  int top = 0;
  gdi::HFONT font = nullptr;
  bool tracking = false;     // the stylus went down on the items and has not lifted
  bool dropDown = false;     // the list of a combo box
  ui::HWND combo = nullptr;  // ... this one
  // The selection before the stylus went down. Comparing it at the lift turns a drag over many
  // rows into one LBN_SELCHANGE, or none if it ends where it began.
  int selectionAtDown = -1;
  bool wantsBar = false;  // made with WS_VSCROLL: the bar shows while the items do not fit
};

uint32_t StyleOf(ui::HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE)); }

// The taller of the look's line and the font's line plus a frame above and below: with 16, 15 and
// frame 1 that is max(16, 17) = 17. It is measured on each call, so a new font needs no cached
// height reset.
int ItemHeight(const ListBox& l) {
  internal::MeasureDC measure(l.font);
  return std::max(CurrentLook().lineHeight, internal::LineHeightOf(measure.get()) + 2 * CurrentLook().frame);
}

ui::RECT ClientOf(ui::HWND w) {
  ui::RECT r;
  ui::GetClientRect(w, &r);
  return r;
}

// Counts whole rows only: 100 pixels at 17 a row give 5, though Paint also draws the cut-off
// sixth. The minimum of 1 keeps the scroll arithmetic sensible in a window lower than one row.
int PerPage(ui::HWND w, const ListBox& l) {
  const ui::RECT r = ClientOf(w);
  return std::max(1, (r.bottom - r.top) / ItemHeight(l));
}

int Count(ui::HWND w) { return static_cast<int>(ui::SendMessage(w, LB_GETCOUNT, 0, 0)); }

void Changed(ui::HWND w, ListBox& l) {
  const int count = static_cast<int>(l.items.size());
  // The last page stays full: 12 items at 5 per page allow a top of at most 7. With fewer items
  // than a page the limit is 0.
  l.top = std::clamp(l.top, 0, std::max(0, count - PerPage(w, l)));
  // LBS_DISABLENOSCROLL keeps the bar even when the items fit, but only in a list made with
  // WS_VSCROLL.
  const bool shown = l.wantsBar && (count > PerPage(w, l) || (StyleOf(w) & LBS_DISABLENOSCROLL));
  internal::SetRowScroll(w, count, PerPage(w, l), l.top, shown);
  ui::InvalidateRect(w, nullptr, false);
}

// Scrolls by the least that shows the row. With top 0 and 5 per page, row 7 gives top 7 - 5 + 1 =
// 3, so rows 3 to 7 show. A negative index, meaning no selection, does nothing, not even a
// repaint.
void EnsureVisible(ui::HWND w, ListBox& l, int index) {
  if (index < 0) return;
  const int page = PerPage(w, l);
  if (index < l.top) l.top = index;
  if (index >= l.top + page) l.top = index - page + 1;
  Changed(w, l);
}

// -1 for a point below the last item or outside the list.
int ItemAt(ui::HWND w, const ListBox& l, ui::POINT p) {
  const ui::RECT r = ClientOf(w);
  // This check also guards the division below: it rounds toward zero, so a point just above the
  // list would otherwise hit the top row.
  if (p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom) return -1;
  const int index = l.top + (p.y - r.top) / ItemHeight(l);
  return index < static_cast<int>(l.items.size()) ? index : -1;
}

// The index where LBS_SORT puts `text`: after every item that sorts before it or equal to it.
size_t SortedPlace(const ListBox& l, std::u16string_view text) {
  // A binary search, so it counts on the items being in this order already. LB_INSERTSTRING puts a
  // row where the caller asks, even under LBS_SORT.
  auto it = std::upper_bound(l.items.begin(), l.items.end(), text, [](std::u16string_view t, const Item& item) {
    return text::CompareNoCase(t, item.text) < 0;
  });
  return static_cast<size_t>(it - l.items.begin());
}

ui::LRESULT Insert(ui::HWND w, ListBox& l, size_t index, const char16_t* text) {
  l.items.insert(l.items.begin() + static_cast<ptrdiff_t>(index), Item{text != nullptr ? text : u"", 0});
  // An insert at or before the selected row pushes it down: with current 2, inserting at 1 or 2
  // makes it 3. At -1 the test fails and it stays -1.
  if (l.current >= static_cast<int>(index)) ++l.current;
  Changed(w, l);
  return static_cast<ui::LRESULT>(index);
}

// Starts at the row after `start` and wraps, testing `start` itself last: 4 items from 2 are tried
// as 3, 0, 1, 2. A start of -1 or out of range begins at row 0. Case is ignored, and without
// `exact` a matching beginning is enough.
ui::LRESULT Find(const ListBox& l, ui::WPARAM start, const char16_t* text, bool exact) {
  const int count = static_cast<int>(l.items.size());
  if (count == 0 || text == nullptr) return LB_ERR;
  int from = static_cast<int>(static_cast<int32_t>(start));
  if (from < -1 || from >= count) from = -1;
  for (int i = 1; i <= count; ++i) {
    const int index = (from + i) % count;
    const std::u16string& t = l.items[static_cast<size_t>(index)].text;
    if (exact ? text::EqualsNoCase(t, text) : text::StartsWithNoCase(t, text)) return index;
  }
  return LB_ERR;
}

// A selection the user made: through the window's own LB_SETCURSEL, so a subclass sees it, then the
// parent is told (LBS_NOTIFY).
void UserSelect(ui::HWND w, int index) {
  const int before = static_cast<int>(ui::SendMessage(w, LB_GETCURSEL, 0, 0));
  if (index == before || index < 0) return;
  ui::SendMessage(w, LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
  // LB_SETCURSEL sends no notification itself, so a selection set by the program stays silent.
  if (StyleOf(w) & LBS_NOTIFY) SendCommandNotify(w, LBN_SELCHANGE);
}

void OnKeyDown(ui::HWND w, ListBox& l, ui::UINT vk) {
  const int count = Count(w);
  if (count == 0) return;
  const int current = static_cast<int>(ui::SendMessage(w, LB_GETCURSEL, 0, 0));
  int next = current;
  switch (vk) {
    case ui::VK_UP: next = current < 0 ? 0 : current - 1; break;
    case ui::VK_DOWN: next = current + 1; break;
    case ui::VK_HOME: next = 0; break;
    case ui::VK_END: next = count - 1; break;
    default: return;
  }
  // Up on the first row gives -1 and Down on the last gives `count`; both clamp back to the same
  // row, and UserSelect then reports nothing.
  UserSelect(w, std::clamp(next, 0, count - 1));
  // Asks for the selection again, as a subclass may have changed it. It also brings a
  // scrolled-away row back into view when UserSelect returned early.
  EnsureVisible(w, l, static_cast<int>(ui::SendMessage(w, LB_GETCURSEL, 0, 0)));
}

void Paint(ui::HWND w, ListBox& l, gdi::HDC dc) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const bool enabled = ui::IsWindowEnabled(w);
  gdi::FillRect(dc, &client, LookBrush(gdi::COLOR_WINDOW));
  const ui::RECT area = client;
  const int saved = gdi::SaveDC(dc);
  gdi::IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  gdi::SelectObject(dc, internal::FontOr(l.font));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  // Through the window's own messages, so a subclass that answers them for another control is shown.
  const int count = Count(w), current = static_cast<int>(ui::SendMessage(w, LB_GETCURSEL, 0, 0));
  const int height = ItemHeight(l), pad = CurrentLook().padding;
  std::u16string text;
  // Runs until a row would start below the window, so a partly visible last row is drawn too and
  // clipped.
  for (int i = l.top; i < count && (i - l.top) * height < area.bottom; ++i) {
    ui::RECT row{area.left, area.top + (i - l.top) * height, area.right, area.top + (i - l.top + 1) * height};
    const auto length = ui::SendMessage(w, LB_GETTEXTLEN, static_cast<ui::WPARAM>(i), 0);
    // One more than the length, for the terminator LB_GETTEXT writes: 4 characters need 5. An
    // error length counts as 0.
    text.assign(static_cast<size_t>(std::max<ui::LRESULT>(length, 0)) + 1, u'\0');
    const auto got =
        ui::SendMessage(w, LB_GETTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(text.data()));
    // Cuts off the terminator; an error leaves an empty row.
    text.resize(static_cast<size_t>(std::max<ui::LRESULT>(got, 0)));
    int color = enabled ? gdi::COLOR_WINDOWTEXT : gdi::COLOR_GRAYTEXT;
    if (i == current) {
      gdi::FillRect(dc, &row, LookBrush(enabled ? gdi::COLOR_HIGHLIGHT : gdi::COLOR_BTNFACE));
      if (enabled) color = gdi::COLOR_HIGHLIGHTTEXT;
    }
    gdi::SetTextColor(dc, LookColor(color));
    // Inset only after the fill, so the highlight spans the full width.
    row.left += pad;
    row.right -= pad;
    gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &row,
                  gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
  }
  gdi::RestoreDC(dc, saved);
}

// Handles two modes. A drop-down list takes neither focus nor capture here and reports to its
// combo box with kDropListDone: 1 for a row picked, 0 for a press outside. A standalone list takes
// both and notifies its parent through LBN_ codes.
void OnStylus(ui::HWND w, ListBox& l, ui::UINT message, ui::LPARAM lParam) {
  const ui::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
  const int index = ItemAt(w, l, p);
  ui::HWND owner = l.combo;
  if (l.dropDown) {
    if (message == ui::WM_LBUTTONDOWN || message == ui::WM_LBUTTONDBLCLK) {
      ui::RECT client;
      ui::GetClientRect(w, &client);
      if (p.x < 0 || p.y < 0 || p.x >= client.right || p.y >= client.bottom) {
        ui::SendMessage(owner, kDropListDone, 0, 0);
        return;
      }
      l.tracking = true;
    }
    // Moves and lifts count only after a press inside this list.
    if (!l.tracking) return;
    if (index >= 0) ui::SendMessage(w, LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
    if (message == ui::WM_LBUTTONUP) {
      l.tracking = false;
      // A lift away from the rows sends nothing, so the combo box is not told to finish.
      if (index >= 0) ui::SendMessage(owner, kDropListDone, 1, 0);
    }
    return;
  }
  switch (message) {
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
      if (ui::GetFocus() != w) ui::SetFocus(w);
      l.tracking = true;
      // Has to be taken before LB_SETCURSEL below moves the selection.
      l.selectionAtDown = l.current;
      ui::SetCapture(w);
      if (index >= 0) ui::SendMessage(w, LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
      if (message == ui::WM_LBUTTONDBLCLK && index >= 0 && (StyleOf(w) & LBS_NOTIFY)) {
        // The parent hears of a new selection before the double click on it. Updating
        // selectionAtDown then keeps the following lift from reporting the same change again.
        if (l.current != l.selectionAtDown) SendCommandNotify(w, LBN_SELCHANGE);
        l.selectionAtDown = l.current;
        SendCommandNotify(w, LBN_DBLCLK);
      }
      break;
    case ui::WM_MOUSEMOVE:
      if (l.tracking && index >= 0) ui::SendMessage(w, LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
      break;
    case ui::WM_LBUTTONUP:
      if (!l.tracking) break;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window.
      l.tracking = false;
      ui::ReleaseCapture();
      if (l.current != l.selectionAtDown && (StyleOf(w) & LBS_NOTIFY)) SendCommandNotify(w, LBN_SELCHANGE);
      break;
    default: break;
  }
}

ui::LRESULT ListBoxProc(ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  ListBox* l = StateOf<ListBox>(w);
  if (l == nullptr) {
    if (message != ui::WM_CREATE) return ui::DefWindowProc(w, message, wParam, lParam);
    l = new ListBox;
    l->wantsBar = StyleOf(w) & ui::WS_VSCROLL;
    internal::SetState(w, l);
    Changed(w, *l);
    return 0;
  }
  const int count = static_cast<int>(l->items.size());
  // Going through 32 bits makes -1 come out as -1 whether it was passed as 0xFFFFFFFF or
  // sign-extended. These values mean something only for messages that carry an index or a text.
  const int index = static_cast<int>(static_cast<int32_t>(wParam));
  const bool valid = index >= 0 && index < count;
  const auto* text = reinterpret_cast<const char16_t*>(lParam);
  switch (message) {
    case ui::WM_NCDESTROY:
      // Detached before the delete, so a later message finds null and goes to DefWindowProc.
      internal::SetState<ListBox>(w, nullptr);
      delete l;
      return ui::DefWindowProc(w, message, wParam, lParam);
    case LB_ADDSTRING:
      return Insert(w, *l, (StyleOf(w) & LBS_SORT) ? SortedPlace(*l, text != nullptr ? text : u"") : l->items.size(),
                    text);
    case LB_INSERTSTRING:
      // Both -1 and `count` append.
      if (index > count || index < -1) return LB_ERR;
      return Insert(w, *l, index == -1 ? l->items.size() : static_cast<size_t>(index), text);
    case LB_DELETESTRING:
      if (!valid) return LB_ERR;
      l->items.erase(l->items.begin() + index);
      // Deleting the selected row leaves none selected; deleting an earlier one moves the index,
      // so current 3 becomes 2 after row 1 goes.
      if (l->current == index) l->current = -1;
      if (l->current > index) --l->current;
      Changed(w, *l);
      return static_cast<ui::LRESULT>(l->items.size());
    case LB_RESETCONTENT:
      l->items.clear();
      l->current = -1;
      l->top = 0;
      Changed(w, *l);
      return 0;
    case LB_SETCURSEL:
      // An invalid index clears the selection and returns LB_ERR, which is also the answer to a
      // deliberate -1.
      l->current = valid ? index : -1;
      EnsureVisible(w, *l, l->current);
      // Needed for the cleared case, where EnsureVisible returns without repainting.
      ui::InvalidateRect(w, nullptr, false);
      return valid ? index : LB_ERR;
    case LB_GETCURSEL: return l->current;
    case LB_GETTEXT: {
      if (!valid || lParam == 0) return LB_ERR;
      const std::u16string& t = l->items[static_cast<size_t>(index)].text;
      auto* out = reinterpret_cast<char16_t*>(lParam);
      // No size is passed: the caller provides room for LB_GETTEXTLEN plus one characters, as
      // Paint does.
      std::copy(t.begin(), t.end(), out);
      out[t.size()] = 0;
      return static_cast<ui::LRESULT>(t.size());
    }
    case LB_GETTEXTLEN:
      return valid ? static_cast<ui::LRESULT>(l->items[static_cast<size_t>(index)].text.size()) : LB_ERR;
    case LB_GETCOUNT: return count;
    case LB_SELECTSTRING: {
      const ui::LRESULT found = Find(*l, wParam, text, false);
      if (found != LB_ERR) ui::SendMessage(w, LB_SETCURSEL, static_cast<ui::WPARAM>(found), 0);
      return found;
    }
    case LB_FINDSTRING: return Find(*l, wParam, text, false);
    case LB_FINDSTRINGEXACT: return Find(*l, wParam, text, true);
    case LB_GETITEMDATA: return valid ? l->items[static_cast<size_t>(index)].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      l->items[static_cast<size_t>(index)].data = lParam;
      return LB_OKAY;
    case LB_GETTOPINDEX: return l->top;
    case LB_SETTOPINDEX:
      if (!valid) return LB_ERR;
      // Changed may pull this back: row 10 of 12 at 5 per page ends as top 7, still with LB_OKAY.
      l->top = index;
      Changed(w, *l);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      if (!valid || lParam == 0) return LB_ERR;
      const ui::RECT area = ClientOf(w);
      // Rows scrolled out of view get coordinates outside the window: with top 3 and height 17,
      // row 1 spans -34 to -17.
      const int h = ItemHeight(*l);
      *reinterpret_cast<ui::RECT*>(lParam) = {area.left, area.top + (index - l->top) * h, area.right,
                                              area.top + (index - l->top + 1) * h};
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT: return ItemHeight(*l);
    case kDropListMode:
      l->dropDown = wParam != 0;
      l->combo = reinterpret_cast<ui::HWND>(lParam);
      return 0;
    case ui::WM_SETFONT:
      l->font = reinterpret_cast<gdi::HFONT>(wParam);
      Changed(w, *l);
      return 0;
    case ui::WM_GETFONT: return reinterpret_cast<ui::LRESULT>(l->font);
    case ui::WM_SIZE: Changed(w, *l); return 0;
    case ui::WM_ENABLE: ui::InvalidateRect(w, nullptr, false); return 0;
    case ui::WM_GETDLGCODE: return ui::DLGC_WANTARROWS | ui::DLGC_WANTCHARS;
    case ui::WM_SETFOCUS:
      ui::InvalidateRect(w, nullptr, false);
      SendCommandNotify(w, LBN_SETFOCUS);
      return 0;
    case ui::WM_KILLFOCUS:
      ui::InvalidateRect(w, nullptr, false);
      SendCommandNotify(w, LBN_KILLFOCUS);
      return 0;
    case ui::WM_PAINT: return internal::PaintMessage(w, wParam, [&](gdi::HDC dc) { Paint(w, *l, dc); });
    // Paint fills the whole client area, so claiming the erase is done avoids flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_KEYDOWN: OnKeyDown(w, *l, static_cast<ui::UINT>(wParam)); return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONUP: OnStylus(w, *l, message, lParam); return 0;
    case ui::WM_CAPTURECHANGED:
      // Losing the capture ends a standalone drag. A drop-down list's drag goes on, as it does not
      // rest on a capture taken here.
      if (!l->dropDown) l->tracking = false;
      return 0;
    case ui::WM_VSCROLL:
      // Marks only the end of the scrolling; the position was handled by the messages before it.
      if (ui::LOWORD(wParam) == SB_ENDSCROLL) return 0;
      l->top = internal::ScrolledRow(wParam, l->top, count, PerPage(w, *l));
      Changed(w, *l);
      return 0;
    default: return ui::DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

namespace internal {
// Without CS_DBLCLKS the second tap would arrive as a plain WM_LBUTTONDOWN and LBN_DBLCLK would
// not be sent.
bool RegisterListBox() { return RegisterStateClass(WC_LISTBOX, ListBoxProc, ui::CS_DBLCLKS); }
}  // namespace internal

}  // namespace plat::controls
