// The list window: class, creation, the message table and the row operations.
#include "controls/list/uber_list.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "controls/list/uber_list_state.h"
#include "foundation/display_scale.h"
#include "platform/controls/notify.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {

namespace gdi = plat::gdi;
namespace ui = plat::ui;
using namespace plat::controls;
using namespace uber_list;

namespace uber_list {

namespace {

// Window word 0 holds the state pointer; the magic follows in the next 32-bit word.
constexpr int kMagicIndex = sizeof(void*);

// The window being created: its messages reach the state before the window words are set.
HWND creatingWindow = nullptr;
// Set and cleared together with creatingWindow: OnCreate fills both and empties them at its end,
// and CreateUberList empties them when creation fails in between.
State* creatingState = nullptr;
// One switch for all lists of the process. Relaxed order is enough because no other data is
// published through it.
std::atomic<bool> g_coalesceMoves{false};

// A copy and not the stock font itself, because the state owns its font: WM_SETFONT and
// DestroyState delete it.
gdi::HFONT CopyOfSystemFont() {
  gdi::LOGFONT lf;
  gdi::GetObject(gdi::GetStockObject(gdi::SYSTEM_FONT), sizeof lf, &lf);
  return gdi::CreateFontIndirect(&lf);
}

}  // namespace

// The way from a window to its state. A window without the magic gives null, which the direct
// calls turn into a neutral answer such as 0 or -1; a list is in that condition again once
// OnDestroy has cleared its words.
State* Find(HWND window) {
  if (!window) return nullptr;
  // Tested before the magic, since during OnCreate the window words are still unset and calls such
  // as UberListSetIconMargins already need the state.
  if (window == creatingWindow) return creatingState;
  if (static_cast<uint32_t>(ui::GetWindowLong(window, kMagicIndex)) != kUberListMagic) return nullptr;
  return reinterpret_cast<State*>(ui::GetWindowLongPtr(window, 0));
}

// Fills in the sender's part of a notification and returns the parent's answer, 0 without a
// parent. SendMessage comes back only after the parent has handled it, so callers may keep the
// record on their stack.
LRESULT Notify(State& s, UINT code, ui::NMHDR* header) {
  header->hwndFrom = s.window;
  header->idFrom = s.controlId;
  header->code = code;
  if (!s.parent) return 0;
  return ui::SendMessage(s.parent, ui::WM_NOTIFY, s.controlId, reinterpret_cast<LPARAM>(header));
}

// Takes a point in client coordinates and reports it in screen coordinates.
LRESULT NotifyPoint(State& s, UINT code, POINT client) {
  NMULPOINT record;
  record.pt = client;
  ui::ClientToScreen(s.window, &record.pt);
  return Notify(s, code, &record.hdr);
}

// Sends a notification about one row. For a row out of range it still goes out, but the position
// and the user value are not filled in.
LRESULT NotifyRow(State& s, UINT code, int row, UINT newState, UINT oldState, UINT changed) {
  NMLISTVIEW record;
  record.iItem = row;
  record.uNewState = newState;
  record.uOldState = oldState;
  record.uChanged = changed;
  if (s.ValidRow(row)) {
    record.ptAction = {0, s.RowTop(row)};
    record.lParam = s.rows[row].userValue;
  }
  return Notify(s, code, &record.hdr);
}

// Invalidates one rectangle from the top of `first` to the bottom of `last`, so `first` must not
// be the greater. Nothing is painted here: that waits for WM_PAINT or an UpdateWindow by the
// caller.
void RedrawRows(State& s, int first, int last) {
  if (s.rowHeight == 0) return;
  RECT r{s.listRect.left, s.RowTop(first), s.listRect.right, s.RowTop(last) + s.rowHeight};
  ui::InvalidateRect(s.window, &r, true);
}

void RedrawRow(State& s, int row) { RedrawRows(s, row, row); }

// Rows from `row` on took other places: they are drawn again, and so is the bar, whose thumb follows the
// new length. When the bar came or went the rows changed width: all of the list is drawn again.
void RedrawFrom(State& s, int row, const RECT& listBefore) {
  if (!(listBefore == s.listRect)) {
    ui::InvalidateRect(s.window, nullptr, true);
    return;
  }
  // A row scrolled off above the list has a top above the list's; the rectangle then starts at the
  // list's own top.
  const int top = std::max(s.RowTop(row), s.listRect.top);
  if (top < s.listRect.bottom) {
    RECT r{s.listRect.left, top, s.listRect.right, s.listRect.bottom};
    ui::InvalidateRect(s.window, &r, true);
  }
  // The bar is redrawn even when the changed rows lie below the visible part, since its thumb
  // depends on the total length. A rectangle without width means there is no bar.
  if (s.barRect.left < s.barRect.right) ui::InvalidateRect(s.window, &s.barRect, true);
}

// A press, a pending hold and the first tap of a double tap stay with their row when rows are inserted
// or removed before it; a removed row takes its press with it.
void MoveRowMarks(State& s, int row, int delta) {
  // With marks on rows 4, 6 and 2, removing row 4 leaves -1, 5 and 2. Inserting at 4 instead gives
  // 5, 7 and 2, because the old row 4 has moved down.
  for (int* mark : {&s.tapRow, &s.holdRow, &s.firstTapRow}) {
    // An unset mark is -1 and so below any valid row: it stays unset.
    if (*mark < row) continue;
    if (delta < 0 && *mark == row)
      *mark = -1;
    else
      *mark += delta;
  }
}

// Filing a row's first character into the alphabet map: its own letter, else the last letter for codes
// from the second letter's on, else the first.
void FileRow(State& s, const std::u16string& text, int delta) {
  // The fallback below looks at the second entry, so a map of fewer than two letters is not used
  // at all.
  if (s.letterCounts.size() < 2) return;
  // An empty text is filed under code 0, which normally ends at the first letter.
  const char16_t c = text.empty() ? 0 : text[0];
  auto it = s.letterCounts.find(c);
  if (it == s.letterCounts.end())
    it = c >= std::next(s.letterCounts.begin())->first ? std::prev(s.letterCounts.end()) : s.letterCounts.begin();
  // The counts balance only if a text is taken out with -1 exactly as it was filed with +1, so
  // callers unfile the old text before they replace or erase it.
  it->second += delta;
}

// Focus and selection are not stored in the row: both bits are derived from focusRow, so at most
// one row has them and they come and go together.
UINT GetItemState(const State& s, int row, UINT mask) {
  if (!s.ValidRow(row)) return 0;
  UINT state = s.rows[row].state;
  if (row == s.focusRow) state |= LVIS_FOCUSED | LVIS_SELECTED;
  return state & mask;
}

// Changes a row's state in one of three ways: overlay bits are written to the row, setting focus
// or selection moves focusRow here, and clearing either of them empties focusRow if it was this
// row. Returns 0 only for an invalid row. With `notify` false nothing is sent; the undo after a
// refused LVN_ITEMCHANGING uses that, so it does not ask the parent again.
int SetItemState(State& s, int row, UINT state, UINT mask, bool notify) {
  if (!s.ValidRow(row)) return 0;
  const UINT old = GetItemState(s, row, mask);
  if (!(mask & (LVIS_FOCUSED | LVIS_SELECTED))) {
    if (mask & LVIS_OVERLAYMASK) {
      s.rows[row].state = (s.rows[row].state & ~mask) | (state & mask);
      RedrawRow(s, row);
    }
  } else if (state & (LVIS_FOCUSED | LVIS_SELECTED)) {
    // Either bit is enough to move the focus, and the row that had it loses both bits without a
    // notification of its own.
    const int previous = s.focusRow;
    s.focusRow = row;
    if (previous != row) {
      // Neighbouring rows are redrawn as one rectangle. The test for previous >= 0 matters when
      // nothing had the focus: -1 and row 0 also differ by one.
      if (previous >= 0 && std::abs(previous - row) == 1) {
        RedrawRows(s, std::min(previous, row), std::max(previous, row));
      } else {
        if (s.ValidRow(previous)) RedrawRow(s, previous);
        RedrawRow(s, row);
      }
    }
  } else if (row == s.focusRow) {
    // Only the focused row can lose the focus; clearing the bits on another row changes nothing.
    s.focusRow = -1;
    RedrawRow(s, row);
  }
  // The state is read again and compared under the mask, so setting what is already set sends no
  // notifications.
  const UINT now = GetItemState(s, row, mask);
  if (now == old || !notify) return 1;
  // Callers read the state after the change from uOldState; the playlist screen relies on it.
  if (NotifyRow(s, LVN_ITEMCHANGING, row, state, now, mask) != 0) SetItemState(s, row, old, mask, false);
  NotifyRow(s, LVN_ITEMCHANGED, row, state, now, mask);
  return 1;
}

// Applies the fields named by the item's mask to one cell or row and returns 0 when row or column
// is out of range. Image, user value and state belong to the whole row, whatever iSubItem says.
int SetItem(State& s, const LVITEM& item) {
  const int row = item.iItem;
  if (!s.ValidRow(row) || item.iSubItem < 0 || item.iSubItem >= s.columnCount) return 0;
  Row& r = s.rows[row];
  bool changed = false;
  if (item.mask & LVIF_TEXT) {
    // A null text leaves the text as it is, as LVM_SETITEMTEXTW does.
    if (item.pszText) {
      // subTexts holds the columns after the first, so column 1 is at index 0.
      if (item.iSubItem > 0) {
        r.subTexts[item.iSubItem - 1] = item.pszText;
      } else {
        // The old text must leave the alphabet counts before it is overwritten, as FileRow finds
        // the letter from the text itself.
        FileRow(s, r.text, -1);
        r.text = item.pszText;
        FileRow(s, r.text, +1);
        changed = true;
      }
    }
  }
  if (item.mask & LVIF_IMAGE) {
    r.image = item.iImage;
    changed = true;
  }
  if (item.mask & LVIF_PARAM) r.userValue = item.lParam;
  if (item.mask & LVIF_STATE) {
    // Kept to learn whether the state change really moved the focus; only then is it a reason to
    // paint at once.
    const int focus = s.focusRow;
    SetItemState(s, row, item.state, item.stateMask, true);
    if (focus != s.focusRow) changed = true;
  }
  RedrawRow(s, row);
  // A new first-column text, image or focus is painted before returning; new texts in other
  // columns wait for the next WM_PAINT.
  if (changed) ui::UpdateWindow(s.window);
  // With LVIF_STATE the notifications were left to SetItemState, so sending here too would report
  // the change twice.
  if (!(item.mask & LVIF_STATE)) NotifyRow(s, LVN_ITEMCHANGED, row);
  return 1;
}

// Replaces the text of one cell without notifying the parent and without painting at once, unlike
// SetItem.
int SetItemText(State& s, int row, int column, const char16_t* text) {
  if (!s.ValidRow(row) || column < 0 || column >= s.columnCount) return 0;
  // Null for an existing cell counts as success; 0 is returned only when row or column is out of
  // range.
  if (!text) return 1;
  if (column == 0) {
    s.rows[row].text = text;
  } else {
    s.rows[row].subTexts[column - 1] = text;
  }
  RedrawRow(s, row);
  return 1;
}

// Finds the row under a client point, fills in `info` and returns the row or -1. It returns 0
// while the row height is not known.
int HitTest(State& s, LVHITTESTINFO& info, bool keepIndex) {
  if (s.rowHeight == 0) return 0;
  // scrollOffset goes negative as the list scrolls down: with offset -50, rows of 20 and y 15 this
  // is 65 / 20, row 3.
  const int row = (info.pt.y - s.scrollOffset) / s.rowHeight;
  if (s.ValidRow(row)) {
    info.iItem = row;
    info.iSubItem = 0;
    // The icon area is the icon plus its left and right margins. Without an image list the whole
    // row counts as label.
    info.flags = s.imageList && info.pt.x < s.iconWidth + s.iconMargins.right + s.iconMargins.left ? LVHT_ONITEMICON
                                                                                                  : LVHT_ONITEMLABEL;
    return row;
  }
  info.flags = LVHT_NOWHERE;
  // With keepIndex the caller gets the computed index although no row is there: below a list of 10
  // rows it may be 12, while the return value is still -1.
  info.iItem = keepIndex ? row : -1;
  return -1;
}

bool IsVisible(const State& s, int row, bool partialOk) {
  const int y = s.RowTop(row);
  // With a list 100 high and rows of 20, a row is fully visible with its top from 0 to 80 and
  // partly visible from -19 to 99, that is while at least one pixel shows.
  return y >= (partialOk ? 1 - s.rowHeight : 0) && y <= (partialOk ? s.ListHeight() - 1 : s.ListHeight() - s.rowHeight);
}

// Scrolls by the least distance that brings the row in. partialOk only decides whether scrolling
// is needed; once it is, the whole row is brought in.
int EnsureVisible(State& s, int row, bool partialOk) {
  if (!s.ValidRow(row)) return 0;
  if (IsVisible(s, row, partialOk)) return 1;
  const int y = s.RowTop(row);
  if (y > 0) {
    // A row below goes to the bottom edge: top 90, height 20 and a list height of 100 scroll by
    // 10. A row above goes to the top edge: its negative top, say -30, is the distance.
    Scroll(s, y + s.rowHeight - s.ListHeight(), 1);
  } else {
    Scroll(s, y, 1);
  }
  return 1;
}

}  // namespace uber_list

namespace {

// Releases the drawing objects the state owns, then the state. The image list is left alone, since
// it belongs to whoever set it; the input context is released in OnDestroy.
void DestroyState(State* s) {
  gdi::DeleteObject(s->font);
  gdi::DeleteObject(s->backBuffer);
  gdi::DeleteObject(s->highlightBrush);
  gdi::DeleteObject(s->highlightBitmap);
  gdi::DeleteObject(s->letterFont);
  delete s;
}

// Inserts a row before `iItem` and returns its index; iItem equal to the row count appends. Fails
// with -1 until the list has a column, and for any iSubItem but 0.
int InsertItem(State* s, const LVITEM* item) {
  if (!item || item->iSubItem != 0 || s->columnCount == 0 || item->iItem < 0 || item->iItem > s->RowCount())
    return -1;
  const int at = item->iItem;
  Row row;
  // Each row keeps one text for every column after the first; the cell functions index subTexts by
  // column - 1 and rely on that length.
  row.subTexts.resize(static_cast<size_t>(s->columnCount - 1));
  if (item->mask & LVIF_TEXT) {
    // A null text inserts an empty row rather than failing.
    if (item->pszText) row.text = item->pszText;
    FileRow(*s, row.text, +1);
  }
  if (item->mask & LVIF_IMAGE) row.image = item->iImage;
  if (item->mask & LVIF_PARAM) row.userValue = item->lParam;
  s->rows.insert(s->rows.begin() + at, std::move(row));
  // The focus stays with its row, which has moved down. This comes before the new row's own state
  // is applied, or a focus given to the new row would be pushed to the next one.
  if (s->focusRow >= at) ++s->focusRow;
  MoveRowMarks(*s, at, +1);
  if (item->mask & LVIF_STATE) SetItemState(*s, at, item->state, item->stateMask, true);
  // Taken before ComputeScrollRange, which may change the list's width; RedrawFrom compares the
  // two.
  const RECT listBefore = s->listRect;
  ComputeScrollRange(*s);
  // The rows below moved down one place: drawn as they were, they would show other entries.
  RedrawFrom(*s, at, listBefore);
  // Sent last, so a parent that calls back into the list finds the row in place and the scroll
  // range up to date.
  NotifyRow(*s, LVN_INSERTITEM, at);
  return at;
}

// Builds the rest of the state that CreateUberList allocated and passed as the creation parameter;
// without that parameter there would be nothing to fill. From the end of this function the window
// owns the state, until OnDestroy deletes it.
LRESULT OnCreate(HWND window, const ui::CREATESTRUCT* create) {
  State* s = static_cast<State*>(create->lpCreateParams);
  creatingWindow = window;
  creatingState = s;
  s->window = window;
  s->parent = ui::GetParent(window);
  s->controlId = static_cast<uint32_t>(ui::GetWindowLong(window, ui::GWL_ID));
  s->ownerMeasured = (create->style & LVS_OWNERDRAWFIXED) != 0;
  s->font = CopyOfSystemFont();
  s->textColour = gdi::GetSysColor(gdi::COLOR_STATICTEXT);
  s->backColour = gdi::GetSysColor(gdi::COLOR_WINDOW);
  s->highlightBackColour = gdi::GetSysColor(gdi::COLOR_HIGHLIGHT);
  s->highlightTextColour = gdi::GetSysColor(gdi::COLOR_HIGHLIGHTTEXT);
  s->highlightBrush = gdi::CreateSolidBrush(s->highlightBackColour);
  s->stepTick = s->firstTapTick = plat::time::GetTickCount();
  // The sender's part of the custom draw record never changes, so it is filled in once here.
  s->customDraw.nmcd.hdr = {window, s->controlId, NM_CUSTOMDRAW};
  ui::GetClientRect(window, &s->clientRect);
  s->listRect = s->barRect = s->clientRect;
  if (s->styleBits & ULS_ALPHABET) SetAlphabet(*s, u"#ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  s->gradientFill = reinterpret_cast<gdi::GradientFillProc>(gdi::GetDrawingProc("GradientFill"));
  CreateBackBuffer(*s);
  // Null chooses the default margins and also works out the row metrics, for which the font must
  // already exist.
  UberListSetIconMargins(window, nullptr);
  // The window words are set last: until then the messages the set-up causes find the state through
  // the window being created.
  ui::SetWindowLongPtr(window, 0, reinterpret_cast<ui::LONG_PTR>(s));
  ui::SetWindowLong(window, kMagicIndex, static_cast<int32_t>(kUberListMagic));
  creatingWindow = nullptr;
  creatingState = nullptr;
  // The list makes an input context only when the window has none. imeContext stays null
  // otherwise, and the focus and destroy code then leaves the window's context alone.
  if (!ui::ImmGetContext(window)) {
    s->imeContext = ui::ImmCreateContext();
    ui::ImmAssociateContext(window, s->imeContext);
  }
  return 0;
}

// Takes the state apart in a fixed order: input context and timers go while the state is intact,
// then the window words are cleared, then the state is deleted. Messages that still arrive after
// WM_DESTROY find no state and go to DefWindowProc, not to freed memory.
void OnDestroy(HWND window, State* s) {
  if (s->imeContext) {
    ui::ImmAssociateContext(window, nullptr);
    ui::ImmDestroyContext(s->imeContext);
  }
  // Timer ids start at 1; kTimerCount is one past the last.
  for (int id = 1; id < kTimerCount; ++id) StopTimer(*s, id);
  ui::SetWindowLongPtr(window, 0, 0);
  ui::SetWindowLong(window, kMagicIndex, 0);
  DestroyState(s);
}

// The list's window text is the first-column text of the focused row. Returns the characters
// copied without the terminator, which UberListGetItemText counts; without a focused row the
// buffer becomes an empty string.
LRESULT CopyFocusedText(State& s, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  if (!s.ValidRow(s.focusRow)) {
    buffer[0] = 0;
    return 0;
  }
  return UberListGetItemText(s.window, s.focusRow, 0, buffer, size) - 1;
}

// Routes the list-view messages to the same functions as the direct calls, and the pen, key, timer
// and paint messages to their handlers. WM_CREATE comes before the lookup because no state is
// attached yet, and messages before creation or after destruction get the default handling.
LRESULT ListProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == ui::WM_CREATE) return OnCreate(window, reinterpret_cast<const ui::CREATESTRUCT*>(lp));
  State* s = Find(window);
  if (!s) return ui::DefWindowProc(window, message, wp, lp);
  switch (message) {
    case ui::WM_DESTROY: OnDestroy(window, s); return 0;
    case LVM_SETBKCOLOR:
      s->backColour = static_cast<gdi::COLORREF>(lp);
      ui::InvalidateRect(window, nullptr, true);
      return 1;
    case LVM_SETIMAGELIST: {
      // Only the small image list is supported. The previous one is returned and not destroyed, so
      // it stays the caller's to release.
      if (wp != static_cast<WPARAM>(LVSIL_SMALL)) return 0;
      const auto previous = s->imageList;
      s->imageList = reinterpret_cast<gdi::HIMAGELIST>(lp);
      s->iconWidth = s->iconHeight = 0;
      if (s->imageList) gdi::ImageList_GetIconSize(s->imageList, &s->iconWidth, &s->iconHeight);
      ComputeRowMetrics(*s);
      return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETITEMCOUNT: return UberListGetItemCount(window);
    case LVM_DELETEITEM: return UberListDeleteItem(window, static_cast<int>(wp));
    case LVM_DELETEALLITEMS: return UberListDeleteAllItems(window);
    case LVM_GETNEXTITEM: return UberListGetNextItem(window, static_cast<int>(wp), ui::LOWORD(lp));
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const int row = static_cast<int>(wp);
      if (!r || !s->ValidRow(row)) return 0;
      const int top = s->RowTop(row);
      // On entry `left` says which rectangle is wanted, so it has to be read before the record is
      // overwritten.
      if (r->left == LVIR_BOUNDS) {
        *r = {0, top, s->listRect.right, top + s->rowHeight};
      } else if (r->left == LVIR_LABEL) {
        // The label is only as high as the text and centred in the row: a text of 16 in a row of
        // 40 starts 12 below the row's top.
        const int textTop = top + (s->rowHeight - s->textHeight) / 2;
        *r = {s->iconWidth + s->iconMargins.right + s->iconMargins.left, textTop, s->listRect.right,
              textTop + s->textHeight};
      } else {
        return 0;
      }
      return 1;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<POINT*>(lp);
      if (!p || !s->ValidRow(static_cast<int>(wp))) return 0;
      *p = {0, s->RowTop(static_cast<int>(wp))};
      return 1;
    }
    case LVM_HITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
      return info ? HitTest(*s, *info, false) : 0;
    }
    case LVM_ENSUREVISIBLE: return EnsureVisible(*s, static_cast<int>(wp), lp != 0);
    case LVM_SCROLL: return Scroll(*s, static_cast<int>(lp), 1);
    case LVM_REDRAWITEMS: {
      const int answer = UberListRedrawItems(window, static_cast<int>(wp), static_cast<int>(lp));
      // Unlike UberListRedrawItems, the message also paints before it returns.
      ui::UpdateWindow(window);
      return answer;
    }
    case LVM_SETCOLUMNWIDTH: {
      const int column = static_cast<int>(wp);
      // The low word is sign-extended, so 0xFFFF becomes -1 and the negative autosize codes are
      // recognised. They are refused, as the list does not measure its columns.
      const int width = static_cast<int16_t>(ui::LOWORD(lp));
      if (column < 0 || column >= s->columnCount || width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
        return 0;
      s->columnWidths[column] = width;
      return 1;
    }
    case LVM_GETTOPINDEX: return UberListGetTopIndex(window);
    case LVM_GETCOUNTPERPAGE: return UberListGetCountPerPage(window);
    case LVM_SETITEMSTATE: {
      const auto* item = reinterpret_cast<const LVITEM*>(lp);
      return item ? SetItemState(*s, static_cast<int>(wp), item->state, item->stateMask, true) : 0;
    }
    case LVM_GETITEMSTATE: return GetItemState(*s, static_cast<int>(wp), static_cast<UINT>(lp));
    case LVM_SORTITEMS: return -1;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: s->extendedStyle = static_cast<uint32_t>(lp); return 0;
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->extendedStyle;
    case LVM_APPROXIMATEVIEWRECT: {
      // A count of -1 asks for the size of all present rows.
      const int count = static_cast<int>(wp) == -1 ? s->RowCount() : static_cast<int>(wp);
      return ui::MAKELPARAM(static_cast<uint16_t>(s->listRect.right - s->listRect.left),
                            static_cast<uint16_t>(s->rowHeight * count));
    }
    case LVM_GETSELECTIONMARK: return s->focusRow;
    case LVM_GETITEMW: return UberListGetItem(window, reinterpret_cast<LVITEM*>(lp));
    case LVM_SETITEMW: return UberListSetItem(window, reinterpret_cast<const LVITEM*>(lp));
    case LVM_INSERTITEMW: return InsertItem(s, reinterpret_cast<const LVITEM*>(lp));
    case LVM_FINDITEMW:
      return UberListFindItem(window, static_cast<int>(wp), reinterpret_cast<const LVFINDINFO*>(lp));
    case LVM_SETCOLUMNW: {
      const auto* column = reinterpret_cast<const LVCOLUMN*>(lp);
      const int index = static_cast<int>(wp);
      if (!column || !(column->mask & LVCF_WIDTH) || index < 0 || index >= s->columnCount) return 0;
      s->columnWidths[index] = column->cx;
      return 1;
    }
    case LVM_INSERTCOLUMNW:
      return UberListInsertColumn(window, static_cast<int>(wp), reinterpret_cast<const LVCOLUMN*>(lp));
    case LVM_GETITEMTEXTW: {
      auto* item = reinterpret_cast<LVITEM*>(lp);
      return item ? UberListGetItemText(window, static_cast<int>(wp), item->iSubItem, item->pszText, item->cchTextMax)
                  : 0;
    }
    case LVM_SETITEMTEXTW: {
      const auto* item = reinterpret_cast<const LVITEM*>(lp);
      return item ? SetItemText(*s, static_cast<int>(wp), item->iSubItem, item->pszText) : 0;
    }
    case ui::WM_SETFONT:
      // The list takes over the font it is given: it is deleted at the next WM_SETFONT or with the
      // window, so the caller must neither delete it nor share it. A null font brings back a copy
      // of the system font.
      gdi::DeleteObject(s->font);
      s->font = wp ? reinterpret_cast<gdi::HFONT>(wp) : CopyOfSystemFont();
      ComputeRowMetrics(*s);
      if (ui::LOWORD(lp)) ui::InvalidateRect(window, nullptr, true);
      return 0;
    case ui::WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case ui::WM_SETTEXT: return 0;
    case ui::WM_GETTEXT: return CopyFocusedText(*s, reinterpret_cast<char16_t*>(lp), static_cast<int>(wp));
    case ui::WM_GETTEXTLENGTH:
      return s->ValidRow(s->focusRow) ? static_cast<LRESULT>(s->rows[s->focusRow].text.size()) : 0;
    case ui::WM_SETREDRAW: s->redraw = wp != 0; return 0;
    case ui::WM_SIZE:
      ui::GetClientRect(window, &s->clientRect);
      // The list starts again from the whole client area; the back buffer, scroll range and letter
      // metrics are then worked out for the new size.
      s->listRect = s->clientRect;
      CreateBackBuffer(*s);
      ComputeScrollRange(*s);
      if (s->letterCounts.size() >= 2) ComputeLetterMetrics(*s);
      ui::InvalidateRect(window, nullptr, true);
      return 0;
    case ui::WM_GETDLGCODE: {
      const auto* msg = reinterpret_cast<const ui::MSG*>(lp);
      // Escape and Tab are left to the default handling so that a dialog can still close or move
      // the focus; the list asks for the other keys itself.
      if (msg && (msg->wParam == ui::VK_ESCAPE || msg->wParam == ui::VK_TAB))
        return ui::DefWindowProc(window, message, wp, lp);
      return ui::DLGC_WANTALLKEYS;
    }
    case ui::WM_CANCELMODE: OnCancelMode(*s); return 0;
    case ui::WM_CAPTURECHANGED:
      // Whatever took the pen (a popup the stroke opened) has the rest of the stroke: it is not a tap here.
      if (reinterpret_cast<HWND>(lp) != window) OnCancelMode(*s);
      return 0;
    case ui::WM_SETFOCUS: {
      if (s->imeContext) {
        ui::ImmSetOpenStatus(s->imeContext, true);
        if (ui::ImmEscape(nullptr, s->imeContext, 0x801, nullptr))
          ui::ImmEscape(nullptr, s->imeContext, 0x800, nullptr);
        uint32_t on = 1;
        ui::ImmEscape(nullptr, s->imeContext, 0x807, &on);
      }
      ui::NMHDR header;
      Notify(*s, NM_SETFOCUS, &header);
      return 0;
    }
    case ui::WM_KILLFOCUS: {
      if (s->imeContext) ui::ImmSetOpenStatus(s->imeContext, false);
      ui::NMHDR header;
      Notify(*s, NM_KILLFOCUS, &header);
      return 0;
    }
    case ui::WM_IME_REQUEST:
      if (wp == ui::IMR_QUERYPOSITION) return 1;
      return ui::DefWindowProc(window, message, wp, lp);
    case ui::WM_IME_COMPOSITION:
      if (OnImeComposition(*s, lp)) return 0;
      return ui::DefWindowProc(window, message, wp, lp);
    // A device context in wParam means the list is to draw into that one, and the answer is then
    // 1.
    case ui::WM_PAINT: OnPaint(*s, reinterpret_cast<gdi::HDC>(wp)); return wp ? 1 : 0;
    case ui::WM_ERASEBKGND: return OnEraseBackground(*s, reinterpret_cast<gdi::HDC>(wp));
    case ui::WM_LBUTTONDOWN:
    // The second press of a double click is handled like any press.
    case ui::WM_LBUTTONDBLCLK: OnPenDown(*s, ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)); return 0;
    case ui::WM_MOUSEMOVE: {
      ui::MSG later;
      // When coalescing is on and a newer move already waits, this one is dropped. The waiting
      // move stays in the queue, so the latest position still arrives.
      if (g_coalesceMoves.load(std::memory_order_relaxed) &&
          ui::PeekMessage(&later, window, ui::WM_MOUSEMOVE, ui::WM_MOUSEMOVE, ui::PM_NOREMOVE))
        return 0;
      OnPenMove(*s, ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp));
      return 0;
    }
    case ui::WM_LBUTTONUP: OnPenUp(*s, ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)); return 0;
    case ui::WM_TIMER: OnTimer(*s, wp); return 0;
    case ui::WM_KEYDOWN: OnKeyDown(*s, static_cast<UINT>(wp), lp); return 0;
    case ui::WM_KEYUP: OnKeyUp(*s, static_cast<UINT>(wp)); return 0;
    case ui::WM_CHAR: OnChar(*s, static_cast<char16_t>(wp)); return 0;
    default: return ui::DefWindowProc(window, message, wp, lp);
  }
}

// Registers the window class on first use; later calls find it and return at once.
bool RegisterListClass() {
  ui::WNDCLASS wc;
  if (ui::GetClassInfo(nullptr, kUberListClass, &wc)) return true;
  wc = {};
  wc.style = 0x0003;  // CS_VREDRAW | CS_HREDRAW
  wc.lpfnWndProc = ListProc;
  // Room for the state pointer and the 32-bit magic after it, 12 bytes with 64-bit pointers. It
  // must agree with kMagicIndex.
  wc.cbWndExtra = sizeof(void*) + sizeof(uint32_t);
  wc.hbrBackground = gdi::GetStockObject(gdi::BLACK_BRUSH);
  wc.lpszClassName = kUberListClass;
  if (ui::RegisterClass(&wc) == 0) return false;
  // The desktop's wheel scrolls the list as a finger's drag does.
  ui::TakeWheelAsDrag(kUberListClass);
  return true;
}

}  // namespace

// Puts a list in the place of an existing control, taking over its parent, position, id and style.
// The old control is destroyed before the list is created, so its handle is invalid afterwards
// even when this returns null at the creation step.
HWND CreateUberList(HWND existing, uint32_t styleBits) {
  if (!RegisterListClass() || !ui::IsWindow(existing)) return nullptr;
  // Comes before creation because the default icon margins are computed from the screen's
  // resolution.
  InitDisplayScale();
  auto* s = new State;
  s->styleBits = styleBits;
  RECT r;
  ui::GetWindowRect(existing, &r);
  HWND parent = ui::GetParent(existing);
  // The window rectangle is in screen coordinates, but a child is placed in its parent's client
  // coordinates.
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ui::MapWindowPoints(nullptr, parent, corners, 2);
  const ui::LONG_PTR id = ui::GetWindowLong(existing, ui::GWL_ID);
  // The list lays out and invalidates a bar of its own, so the standard scroll bar is taken out of
  // the style.
  const auto style = static_cast<uint32_t>(ui::GetWindowLong(existing, ui::GWL_STYLE)) & ~ui::WS_VSCROLL;
  ui::DestroyWindow(existing);
  HWND window = ui::CreateWindowEx(0, kUberListClass, u"", style, corners[0].x, corners[0].y,
                                   corners[1].x - corners[0].x, corners[1].y - corners[0].y, parent,
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(id)), nullptr, s);
  if (!window) {
    if (creatingState == s) creatingWindow = nullptr, creatingState = nullptr;
    DestroyState(s);
  }
  return window;
}

// ---- Direct calls ------------------------------------------------------------------------------------

int UberListGetRowHeight(HWND window) {
  State* s = Find(window);
  return s ? s->rowHeight : 0;
}

// Sets the present height and also records it as the fixed one, then works out the scroll range
// for the new total length.
void UberListSetRowHeight(HWND window, int height) {
  State* s = Find(window);
  if (!s) return;
  s->fixedRowHeight = s->rowHeight = height;
  ComputeScrollRange(*s);
}

// Sets the highlight as a bitmap or, without one, as a solid brush. The list owns the bitmap from
// here on and deletes it when another replaces it or the window goes.
void UberListSetColors(HWND window, gdi::COLORREF highlightText, gdi::COLORREF highlightBack, gdi::HBITMAP bitmap) {
  State* s = Find(window);
  if (!s) return;
  s->highlightTextColour = highlightText;
  s->highlightBackColour = highlightBack;
  gdi::DeleteObject(s->highlightBrush);
  s->highlightBrush = nullptr;
  if (bitmap) {
    // Setting the same bitmap again must not delete it, as it stays in use.
    if (s->highlightBitmap != bitmap) gdi::DeleteObject(s->highlightBitmap);
    s->highlightBitmap = bitmap;
  } else {
    s->highlightBrush = gdi::CreateSolidBrush(highlightBack);
  }
}

int UberListIsScrolling(HWND window) {
  State* s = Find(window);
  if (!s) return 0;
  // True while the pen is tracked or a fling, bounce or animation timer runs.
  return s->tracking || s->timerActive[kFling] || s->timerActive[kBounce] || s->timerActive[kAnimate];
}

void UberListSetIconMargins(HWND window, const RECT* margins) {
  State* s = Find(window);
  if (!s) return;
  if (margins) {
    s->iconMargins = *margins;
  } else {
    // The default is 2 pixels at 96 dpi, rounded to nearest: at 144 dpi (288 + 48) / 96 = 3. An
    // odd vertical sum gives its extra pixel to the bottom, here 1 above and 2 below.
    const int across = (2 * ScreenDpiX + 48) / 96, down = (2 * ScreenDpiY + 48) / 96;
    s->iconMargins = {across, down / 2, across, down - down / 2};
  }
  ComputeRowMetrics(*s);
}

int UberListIsItemVisible(HWND window, int row, bool partialOk) {
  State* s = Find(window);
  return s && s->ValidRow(row) && IsVisible(*s, row, partialOk) ? 1 : 0;
}

void UberListSetAlphabet(HWND window, const char16_t* letters) {
  if (State* s = Find(window)) SetAlphabet(*s, letters);
}

void UberListSetMouseMoveCoalesce(bool on) { g_coalesceMoves.store(on, std::memory_order_relaxed); }

bool UberListMouseMoveCoalesce() { return g_coalesceMoves.load(std::memory_order_relaxed); }

// Vertical only: the horizontal distance is ignored.
int UberListScroll(HWND window, int, int dy, int mode) {
  State* s = Find(window);
  return s ? Scroll(*s, dy, mode) : 0;
}

int UberListGetItemCount(HWND window) {
  State* s = Find(window);
  // Until a column exists the list reports no rows.
  return s && s->columnCount > 0 ? s->RowCount() : 0;
}

// Removes a row and shifts focus and marks to match. A row out of range also returns 1; 0 means
// that the window is not a list.
int UberListDeleteItem(HWND window, int row) {
  State* s = Find(window);
  if (!s) return 0;
  if (!s->ValidRow(row)) return 1;
  // Saved before the row is erased, because the parent is told last and may need the value to free
  // what belongs to the row.
  const LPARAM value = s->rows[row].userValue;
  FileRow(*s, s->rows[row].text, -1);
  s->rows.erase(s->rows.begin() + row);
  if (s->focusRow == row) {
    s->focusRow = -1;
  } else if (s->focusRow > row) {
    --s->focusRow;
  }
  MoveRowMarks(*s, row, -1);
  const RECT listBefore = s->listRect;
  ComputeScrollRange(*s);
  RedrawFrom(*s, row, listBefore);
  NMLISTVIEW record;
  record.iItem = row;
  record.lParam = value;
  Notify(*s, LVN_DELETEITEM, &record.hdr);
  return 1;
}

// Empties the list but keeps its columns and letters. The parent gets a single LVN_DELETEALLITEMS
// and no LVN_DELETEITEM per row, so it must release anything held through the user values by
// itself.
int UberListDeleteAllItems(HWND window) {
  State* s = Find(window);
  if (!s) return 0;
  EndAnimation(*s);
  s->rows.clear();
  ComputeScrollRange(*s);
  for (auto& entry : s->letterCounts) entry.second = 0;
  s->focusRow = -1;
  StopFling(*s);
  ui::NMHDR header;
  Notify(*s, ULN_SCROLLED, &header);
  ui::InvalidateRect(window, nullptr, true);
  NMLISTVIEW record;
  record.iItem = -1;
  Notify(*s, LVN_DELETEALLITEMS, &record.hdr);
  return 1;
}

// Finds the next row after `start`, or before it with LVNI_ABOVE, that has the wanted state.
// `start` itself is excluded, and a negative start begins at the first row or, going up, at the
// last.
int UberListGetNextItem(HWND window, int start, UINT flags) {
  State* s = Find(window);
  if (!s) return 0;
  if (flags & (LVNI_TOLEFT | LVNI_TORIGHT)) return -1;
  const UINT required = flags & (LVNI_CUT | LVNI_DROPHILITED);
  const bool above = flags & LVNI_ABOVE;
  const int count = s->RowCount();
  if (start >= count) return -1;
  const int first = above ? (start < 0 ? count - 1 : start - 1) : (start < 0 ? 0 : start + 1);
  if (flags & (LVNI_FOCUSED | LVNI_SELECTED)) {
    // Focus and selection live in focusRow, so there is one candidate and no search. With the
    // focus on row 3, start -1 gives 3 and start 3 gives -1, which ends a caller's loop over
    // selected rows.
    const int f = s->focusRow;
    if (!s->ValidRow(f) || (s->rows[f].state & required) != required) return -1;
    return (above ? f <= first : f >= first) ? f : -1;
  }
  for (int i = first; i >= 0 && i < count; i += above ? -1 : 1)
    if ((s->rows[i].state & required) == required) return i;
  return -1;
}

int UberListHitTest(HWND window, LVHITTESTINFO* info, bool keepIndex) {
  State* s = Find(window);
  return s && info ? HitTest(*s, *info, keepIndex) : 0;
}

int UberListEnsureVisible(HWND window, int row, bool partialOk) {
  State* s = Find(window);
  return s ? EnsureVisible(*s, row, partialOk) : 0;
}

int UberListRedrawItems(HWND window, int first, int last) {
  State* s = Find(window);
  if (!s || !s->ValidRow(first) || !s->ValidRow(last)) return 0;
  const int top = UberListGetTopIndex(window), page = UberListGetCountPerPage(window);
  // A range reaching more than a row outside the visible part is refused as a whole: with top row
  // 10 and 8 rows a page, `first` must be at least 9 and `last` at most 19.
  if (first < top - 1 || last > top + page + 1) return 0;
  RedrawRows(*s, first, last);
  return 1;
}

int UberListGetTopIndex(HWND window) {
  State* s = Find(window);
  // The offset is negative when scrolled down: -50 with rows of 20 gives row 2, which may be
  // partly cut off at the top.
  return s && s->rowHeight ? -s->scrollOffset / s->rowHeight : 0;
}

int UberListGetCountPerPage(HWND window) {
  State* s = Find(window);
  // Counts whole rows only: a height of 100 with rows of 30 gives 3.
  return s && s->rowHeight ? s->listRect.bottom / s->rowHeight : 0;
}

int UberListSetItemState(HWND window, int row, UINT state, UINT mask) {
  State* s = Find(window);
  return s ? SetItemState(*s, row, state, mask, true) : 0;
}

UINT UberListGetItemState(HWND window, int row, UINT mask) {
  State* s = Find(window);
  return s ? GetItemState(*s, row, mask) : 0;
}

int UberListGetFocus(HWND window) {
  State* s = Find(window);
  return s ? s->focusRow : -1;
}

// Fills in the fields the mask asks for. The text goes into the caller's own buffer, at most
// cchTextMax units with the terminator.
int UberListGetItem(HWND window, LVITEM* item) {
  State* s = Find(window);
  if (!s || !item || !s->ValidRow(item->iItem) || item->iSubItem < 0 || item->iSubItem >= s->columnCount) return 0;
  Row& r = s->rows[item->iItem];
  if (item->mask & LVIF_TEXT)
    UberListGetItemText(window, item->iItem, item->iSubItem, item->pszText, item->cchTextMax);
  if (item->mask & LVIF_IMAGE) {
    item->iImage = r.image;
    // The image is left to the parent, which is asked on each call; its answer is not stored in
    // the row. If the parent leaves the record alone, the caller gets I_IMAGECALLBACK back.
    if (r.image == I_IMAGECALLBACK) {
      NMLVDISPINFO info;
      info.item.mask = LVIF_IMAGE;
      info.item.iItem = item->iItem;
      info.item.iImage = I_IMAGECALLBACK;
      Notify(*s, LVN_GETDISPINFOW, &info.hdr);
      item->iImage = info.item.iImage;
    }
  }
  if (item->mask & LVIF_PARAM) item->lParam = r.userValue;
  if (item->mask & LVIF_STATE) item->state = GetItemState(*s, item->iItem, item->stateMask);
  return 1;
}

int UberListSetItem(HWND window, const LVITEM* item) {
  State* s = Find(window);
  return s && item ? SetItem(*s, *item) : 0;
}

int UberListInsertItem(HWND window, const LVITEM* item) {
  State* s = Find(window);
  return s ? InsertItem(s, item) : -1;
}

// Searches the first column without regard to case, for the whole text or with LVFI_PARTIAL for
// its beginning. Row `start` is itself searched, so to go on after a hit pass the hit plus one.
int UberListFindItem(HWND window, int start, const LVFINDINFO* info) {
  State* s = Find(window);
  if (!s || !info || !(info->flags & LVFI_STRING) || !info->psz) return -1;
  const int from = std::max(start, 0);
  if (!s->ValidRow(from)) return -1;
  const std::u16string_view wanted = info->psz;
  const auto matches = [&](int i) {
    const std::u16string& text = s->rows[i].text;
    if (info->flags & LVFI_PARTIAL)
      return text.size() >= wanted.size() && plat::text::CompareNoCaseN(text, wanted, wanted.size()) == 0;
    return plat::text::EqualsNoCase(text, wanted);
  };
  for (int i = from; i < s->RowCount(); ++i)
    if (matches(i)) return i;
  // With wrap, the rows before the starting one are searched last, so each row is tested at most
  // once.
  if ((info->flags & LVFI_WRAP) && from > 0)
    for (int i = 0; i < from; ++i)
      if (matches(i)) return i;
  return -1;
}

// Inserts a column before `column`, or at the end when it equals the column count, and gives
// existing rows an empty cell there. A row "T" with sub-text "a" becomes empty, "T", "a" for
// column 0, and "T", empty, "a" for column 1.
int UberListInsertColumn(HWND window, int column, const LVCOLUMN* lvcolumn) {
  State* s = Find(window);
  if (!s || !lvcolumn || !(lvcolumn->mask & LVCF_WIDTH) || column < 0 || column > s->columnCount) return -1;
  ++s->columnCount;
  s->columnWidths.insert(s->columnWidths.begin() + column, lvcolumn->cx);
  for (Row& row : s->rows) {
    if (column == 0) {
      // A new first column: the old first column's text moves along with the others.
      row.subTexts.insert(row.subTexts.begin(), std::move(row.text));
      row.text.clear();
    } else {
      row.subTexts.insert(row.subTexts.begin() + (column - 1), std::u16string());
    }
  }
  // The first column is now empty in the existing rows, so the letter counts are built anew from
  // it.
  if (column == 0) {
    for (auto& entry : s->letterCounts) entry.second = 0;
    for (const Row& row : s->rows) FileRow(*s, row.text, +1);
  }
  return column;
}

// Returns the units written including the terminator, or the size needed when there is no buffer;
// 0 means no such cell. A text of 5 into a buffer of 4 copies 3 and returns 4, so a cut text is
// not reported as an error.
int UberListGetItemText(HWND window, int row, int column, char16_t* buffer, int size) {
  State* s = Find(window);
  if (!s || !s->ValidRow(row) || column < 0 || column >= s->columnCount) return 0;
  const std::u16string& text = column == 0 ? s->rows[row].text : s->rows[row].subTexts[column - 1];
  if (!buffer || size <= 0) return static_cast<int>(text.size()) + 1;
  const size_t copied = static_cast<size_t>(size) <= text.size() ? static_cast<size_t>(size - 1) : text.size();
  std::memcpy(buffer, text.data(), copied * sizeof(char16_t));
  buffer[copied] = 0;
  return static_cast<int>(copied) + 1;
}

int UberListSetItemText(HWND window, int row, int column, const char16_t* text) {
  State* s = Find(window);
  return s ? SetItemText(*s, row, column, text) : 0;
}

}  // namespace orv
