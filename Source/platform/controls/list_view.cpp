/*
 * Shows items either as rows under column titles or as a grid of icons, and lets a stylus or keys
 * select, tick and activate them. ListViewProc routes window messages and hands the LVM_ range to
 * ListMessage. Column widths and formats live in the child header window and are asked for when
 * needed, while items, their cells and their states live in the ListView record. Measure derives
 * the geometry afresh for painting, hit testing and scrolling. Many steps notify the parent, which
 * may change items or destroy the window meanwhile, so much of the code checks the index or the
 * window again afterwards.
 */
#include "platform/controls/list_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/header.h"
#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/controls/scroll_bar.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// Keys and dialog codes the list answers; the dialog manager defines the same numbers.
constexpr ui::UINT kVkPrior = 0x21;
constexpr ui::UINT kVkNext = 0x22;
constexpr ui::LRESULT kDlgcWantArrows = 0x0001;
constexpr ui::LRESULT kDlgcWantChars = 0x0080;
// Texts the parent supplies late are asked for into a buffer of this many characters.
constexpr int kDispTextMax = 260;
// A colour that follows the system colour table.
constexpr gdi::COLORREF kSystemColor = 0xFF000000;

// When callback is set, text is empty and DisplayText asks the parent. An answer marked
// LVIF_DI_SETITEM is stored here and clears the flag, so the question is not repeated.
struct Cell {
  std::u16string text;
  bool callback = false;  // LPSTR_TEXTCALLBACK: asked with LVN_GETDISPINFO
};

struct Item {
  // The braces give one empty cell rather than a cell made from 1, as an int does not convert to
  // Cell; cells[0] therefore exists even before a column does.
  std::vector<Cell> cells{1};  // one per column, column 0 first
  int32_t image = 0;
  ui::LPARAM param = 0;
  // LVIS_ bits; the part under LVIS_STATEIMAGEMASK, shifted down by 12, holds the 1-based state
  // image, where 0 means none.
  ui::UINT state = 0;
  int32_t indent = 0;
};

struct ListView {
  ui::HWND self = nullptr;
  ui::HWND header = nullptr;
  std::vector<Item> items;
  uint32_t exStyle = 0;
  // The image lists and the font belong to whoever set them; deleting the record frees none of
  // them.
  gdi::HIMAGELIST normal = nullptr, small = nullptr, stateList = nullptr;
  gdi::HFONT font = nullptr;
  // kSystemColor stays stored as it is and is turned into a real colour by Resolve at each use, so
  // a change of the system colours is picked up at the next paint.
  gdi::COLORREF bk = kSystemColor, text = kSystemColor, textBk = kSystemColor;
  int top = 0;  // first visible line: a row in report mode, a row of icons in icon mode
  // Follows its item when others are inserted or deleted before it, and becomes -1 when that item
  // goes.
  int selectionMark = -1;
  // The stylus.
  bool tracking = false;
  bool doubleTap = false;
  bool checkTap = false;
  int pressed = -1;
};

// Null before WM_NCCREATE and after WM_NCDESTROY. Code that has notified the parent compares this
// with its own record to learn whether the window still lives before touching the record again.
ListView* State(ui::HWND w) { return reinterpret_cast<ListView*>(ui::GetWindowLongPtr(w, 0)); }

uint32_t Style(const ListView& lv) { return static_cast<uint32_t>(ui::GetWindowLong(lv.self, ui::GWL_STYLE)); }
// Every style type but LVS_ICON is laid out as rows.
bool Report(const ListView& lv) { return (Style(lv) & LVS_TYPEMASK) != LVS_ICON; }
bool Checkboxes(const ListView& lv) { return (lv.exStyle & LVS_EX_CHECKBOXES) || lv.stateList != nullptr; }
gdi::HFONT Font(const ListView& lv) { return lv.font != nullptr ? lv.font : LookFont(); }
gdi::COLORREF Resolve(gdi::COLORREF c, int sysColor) { return c == kSystemColor ? LookColor(sysColor) : c; }
int Count(const ListView& lv) { return static_cast<int>(lv.items.size()); }
bool Valid(const ListView& lv, int i) { return i >= 0 && i < Count(lv); }

void IconSize(gdi::HIMAGELIST list, int* cx, int* cy) {
  *cx = *cy = 0;
  if (list != nullptr) gdi::ImageList_GetIconSize(list, cx, cy);
}

// Measures in a memory DC, so it works outside painting too. The old font goes back in before
// DeleteDC, so that the list's font is not left selected in a DC that is gone.
int TextHeight(const ListView& lv) {
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, Font(lv));
  gdi::TEXTMETRIC tm{};
  const bool ok = gdi::GetTextMetrics(dc, &tm);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return ok ? tm.tmHeight : CurrentLook().fontHeight;
}

// ---- Columns (kept by the header) --------------------------------------------------------------------

int ColumnCount(const ListView& lv) { return static_cast<int>(ui::SendMessage(lv.header, HDM_GETITEMCOUNT, 0, 0)); }

std::vector<int> ColumnWidths(const ListView& lv) {
  std::vector<int> widths(static_cast<size_t>(ColumnCount(lv)));
  for (size_t c = 0; c < widths.size(); ++c) {
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    ui::SendMessage(lv.header, HDM_GETITEMW, c, reinterpret_cast<ui::LPARAM>(&hd));
    widths[c] = hd.cxy;
  }
  return widths;
}

int ColumnFormat(const ListView& lv, int c) {
  HDITEM hd;
  hd.mask = HDI_FORMAT;
  ui::SendMessage(lv.header, HDM_GETITEMW, static_cast<ui::WPARAM>(c), reinterpret_cast<ui::LPARAM>(&hd));
  return hd.fmt;
}

// ---- Geometry ----------------------------------------------------------------------------------------

struct Layout {
  ui::RECT inner;    // inside the border
  int headerHeight;  // 0 without a shown header
  ui::RECT view;     // where items are drawn
  int lineHeight;    // a row, or a row of icons
  int cellWidth;     // icon mode: one icon's cell
  int perLine;       // items per line
  int lines;
  int page;  // whole lines in the view
};

// Works inwards from the client area: border, then header strip, then the view left for items. It
// stores nothing, so a Layout must be measured again after the size, font, image lists, styles or
// item count change.
Layout Measure(const ListView& lv) {
  const Look& look = CurrentLook();
  Layout l{};
  ui::RECT client;
  ui::GetClientRect(lv.self, &client);
  const int frame = (Style(lv) & ui::WS_BORDER) ? look.frame : 0;
  l.inner = {client.left + frame, client.top + frame, client.right - frame, client.bottom - frame};
  const bool report = Report(lv);
  l.headerHeight = report && !(Style(lv) & LVS_NOCOLUMNHEADER) ? look.lineHeight + 2 * look.padding : 0;
  const int textHeight = TextHeight(lv);
  int iconW, iconH;
  if (report) {
    IconSize(lv.small, &iconW, &iconH);
    int stateW, stateH;
    IconSize(lv.stateList, &stateW, &stateH);
    if (lv.stateList == nullptr && Checkboxes(lv)) stateH = look.checkBox;
    l.lineHeight = std::max({look.lineHeight, textHeight + look.padding, iconH + look.padding, stateH + look.padding});
    l.perLine = 1;
  } else {
    IconSize(lv.normal, &iconW, &iconH);
    l.cellWidth = std::max(iconW + 4 * look.padding, 48 * look.scale);
    // Icon, two lines of text and three paddings: an icon of 32, text of 12 and padding of 2 give
    // 32 + 6 + 24 = 62.
    l.lineHeight = iconH + 3 * look.padding + 2 * textHeight;
  }
  const int top = l.inner.top + l.headerHeight;
  const int height = std::max(0, l.inner.bottom - top);
  l.page = l.lineHeight > 0 ? height / l.lineHeight : 0;
  const int width = std::max(0, l.inner.right - l.inner.left);
  // At least 1 even in a very narrow view, because item indexes are divided by perLine.
  if (!report) l.perLine = std::max(1, width / std::max(1, l.cellWidth));
  // Rounds up: 10 items at 4 per line give (10 + 3) / 4 = 3 lines.
  l.lines = (Count(lv) + l.perLine - 1) / l.perLine;
  l.view = {l.inner.left, top, l.inner.left + width, l.inner.bottom};
  return l;
}

// Whether the lines need the bar, judged at the width the view has without it (in icon mode a narrower
// view holds fewer icons per line).
bool NeedsBar(const ListView& lv, const Layout& l) {
  const int page = std::max(l.page, 1);
  if (Report(lv)) return l.lines > page;
  int width = l.view.right - l.view.left;
  ui::RECT strip;
  // Adds the bar's own strip back. With cells of 50, a page of 2 and a view of 90 beside a strip
  // of 10, four icons need 4 lines now but only 2 at the full 100; judged at 90, a bar once shown
  // would keep itself there.
  if (ui::GetScrollBarRect(lv.self, SB_VERT, &strip)) width += strip.right - strip.left;
  const int perLine = std::max(1, width / std::max(1, l.cellWidth));
  return (Count(lv) + perLine - 1) / perLine > page;
}

// The last position that still fills the view: 10 lines with a page of 4 stop at 6. A page of 0
// counts as 1, so the last line can be reached in a tiny view.
int MaxTop(const Layout& l) { return std::max(0, l.lines - std::max(l.page, 1)); }

// Bounds of item i in client coordinates (it may lie outside the view).
ui::RECT Bounds(const ListView& lv, const Layout& l, int i) {
  const int line = i / l.perLine;
  const int y = l.view.top + (line - lv.top) * l.lineHeight;
  if (Report(lv)) {
    int width = 0;
    for (int w : ColumnWidths(lv)) width += w;
    return {l.view.left, y, l.view.left + width, y + l.lineHeight};
  }
  const int x = l.view.left + (i % l.perLine) * l.cellWidth;
  return {x, y, x + l.cellWidth, y + l.lineHeight};
}

// Column 0's parts in report mode: indent, state image, small image, then the label.
struct Parts {
  ui::RECT state, icon, label;
};

// Walks x from left to right and skips the parts the list does not have. With padding 2, an indent
// of 1, a box of 12 and images of 16, the box spans 18 to 30, the image 32 to 48, and the label
// starts at 50.
Parts ReportParts(const ListView& lv, const Layout& l, int i) {
  const Look& look = CurrentLook();
  const ui::RECT b = Bounds(lv, l, i);
  const std::vector<int> widths = ColumnWidths(lv);
  const int right = b.left + (widths.empty() ? b.right - b.left : widths[0]);
  int smallW, smallH, stateW, stateH;
  IconSize(lv.small, &smallW, &smallH);
  IconSize(lv.stateList, &stateW, &stateH);
  if (lv.stateList == nullptr && Checkboxes(lv)) stateW = stateH = look.checkBox;
  int x = b.left + look.padding + lv.items[i].indent * smallW;
  Parts p;
  if (Checkboxes(lv)) {
    p.state = {x, b.top, x + stateW, b.bottom};
    x += stateW + look.padding;
  }
  if (lv.small != nullptr) {
    p.icon = {x, b.top, x + smallW, b.bottom};
    x += smallW + look.padding;
  }
  // When the parts before it use up a narrow column, the label becomes empty instead of starting
  // past its own right edge.
  p.label = {std::min(x, right), b.top, right, b.bottom};
  return p;
}

bool Inside(const ui::RECT& r, ui::POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Fills in the caller's record from info.pt, in client coordinates. The answer is preset to
// LVHT_NOWHERE and item -1, which stands on each path that finds no item.
void HitTest(const ListView& lv, LVHITTESTINFO& info) {
  const Layout l = Measure(lv);
  info.flags = LVHT_NOWHERE;
  info.iItem = -1;
  info.iSubItem = 0;
  if (!Inside(l.view, info.pt) || l.lineHeight <= 0) return;
  const int line = lv.top + (info.pt.y - l.view.top) / l.lineHeight;
  int i;
  if (Report(lv)) {
    i = line;
  } else {
    const int column = (info.pt.x - l.view.left) / std::max(1, l.cellWidth);
    if (column >= l.perLine) return;
    i = line * l.perLine + column;
  }
  if (!Valid(lv, i)) return;
  const ui::RECT b = Bounds(lv, l, i);
  if (!Report(lv)) {
    int iconW, iconH;
    IconSize(lv.normal, &iconW, &iconH);
    info.flags = info.pt.y < b.top + iconH + CurrentLook().padding ? LVHT_ONITEMICON : LVHT_ONITEMLABEL;
    info.iItem = i;
    return;
  }
  const Parts p = ReportParts(lv, l, i);
  int x = b.left;
  const std::vector<int> widths = ColumnWidths(lv);
  for (size_t c = 0; c < widths.size(); ++c) {
    if (info.pt.x >= x && info.pt.x < x + widths[c]) info.iSubItem = static_cast<int>(c);
    x += widths[c];
  }
  // The box is tested before the label, because the label test accepts any point left of column
  // 0's right edge, the indent and gaps included.
  if (Inside(p.state, info.pt)) {
    info.flags = LVHT_ONITEMSTATEICON;
  } else if (Inside(p.icon, info.pt)) {
    info.flags = LVHT_ONITEMICON;
  } else if (info.pt.x < p.label.right || (lv.exStyle & LVS_EX_FULLROWSELECT)) {
    info.flags = LVHT_ONITEMLABEL;
  } else {
    return;  // beside column 0 without full-row select: no item
  }
  info.iItem = i;
}

// ---- Scrolling ---------------------------------------------------------------------------------------

void Invalidate(ListView& lv) { ui::InvalidateRect(lv.self, nullptr, false); }

// Sets the first visible line, showing the bar while the lines do not fit; true when it moved.
bool ScrollTo(ListView& lv, int top) {
  Layout l = Measure(lv);
  const bool shown = NeedsBar(lv, l);
  // Showing or hiding the bar changes the client width, and with it the icons per line, so the
  // layout is measured again before top is clamped to it.
  if (ShowScrollBar(lv.self, SB_VERT, shown) != shown) l = Measure(lv);
  top = std::clamp(top, 0, MaxTop(l));
  const bool moved = top != lv.top;
  lv.top = top;
  internal::SetRowScroll(lv.self, l.lines, std::max(l.page, 1), lv.top, shown);
  if (moved) Invalidate(lv);
  return moved;
}

// After items come or go: the position stays in range and the bar follows.
void Relayout(ListView& lv) {
  ScrollTo(lv, lv.top);
  // ScrollTo repaints only when the position moved, but changed items need painting anyway.
  Invalidate(lv);
}

bool EnsureVisible(ListView& lv, int i, bool partialOk) {
  if (!Valid(lv, i)) return false;
  const Layout l = Measure(lv);
  const int line = i / l.perLine;
  const int page = std::max(l.page, 1);
  if (line < lv.top) {
    ScrollTo(lv, line);
  } else if (line >= lv.top + page) {
    // Just the first line after the whole ones can be partly shown, and only when the view's
    // height leaves a remainder.
    const bool partlyShown = line == lv.top + page && l.view.top + page * l.lineHeight < l.view.bottom;
    if (!(partialOk && partlyShown)) ScrollTo(lv, line - page + 1);
  }
  return true;
}

// Runs on creation, on resizing and before each paint, so style changes made in between reach the
// header at the next paint. The comparisons keep it from moving or showing the header when nothing
// differs.
void SyncHeader(ListView& lv) {
  const Layout l = Measure(lv);
  const bool shown = l.headerHeight > 0;
  ui::RECT now;
  ui::GetWindowRect(lv.header, &now);
  ui::POINT origin{now.left, now.top};
  ui::ScreenToClient(lv.self, &origin);
  const int width = l.inner.right - l.inner.left;
  if (origin.x != l.inner.left || origin.y != l.inner.top || now.right - now.left != width ||
      now.bottom - now.top != l.headerHeight) {
    ui::MoveWindow(lv.header, l.inner.left, l.inner.top, width, l.headerHeight, true);
  }
  const bool visible = (ui::GetWindowLong(lv.header, ui::GWL_STYLE) & ui::WS_VISIBLE) != 0;
  if (visible != shown) ui::ShowWindow(lv.header, shown ? ui::SW_SHOW : ui::SW_HIDE);
}

// ---- Notifications -----------------------------------------------------------------------------------

ui::LRESULT NotifyItem(ListView& lv, ui::UINT code, int i, ui::UINT newState = 0, ui::UINT oldState = 0,
                       ui::UINT changed = 0) {
  // Takes an index of -1 too, as DeleteAll does, and then sends lParam 0. The return value is the
  // parent's answer; for LVN_ITEMCHANGING anything but 0 refuses the change.
  NMLISTVIEW n;
  n.iItem = i;
  n.uNewState = newState;
  n.uOldState = oldState;
  n.uChanged = changed;
  n.lParam = Valid(lv, i) ? lv.items[i].param : 0;
  return SendNotify(lv.self, code, &n.hdr);
}

ui::LRESULT NotifyActivate(ListView& lv, ui::UINT code, int i, ui::POINT at) {
  NMITEMACTIVATE n;
  n.iItem = i;
  n.ptAction = at;
  if (Valid(lv, i)) {
    n.lParam = lv.items[i].param;
    n.uNewState = lv.items[i].state;
  }
  return SendNotify(lv.self, code, &n.hdr);
}

// Gives the text to show, asking the parent for callback cells. The item reference is used only up
// to SendNotify: the parent may change the items meanwhile, so the cell is looked up afresh after
// the call.
std::u16string DisplayText(ListView& lv, int i, int column) {
  Item& item = lv.items[i];
  if (column < 0 || column >= static_cast<int>(item.cells.size())) return {};
  if (!item.cells[column].callback) return item.cells[column].text;
  char16_t buffer[kDispTextMax] = {};
  NMLVDISPINFO di;
  di.item.mask = LVIF_TEXT;
  di.item.iItem = i;
  di.item.iSubItem = column;
  di.item.pszText = buffer;
  di.item.cchTextMax = kDispTextMax;
  di.item.lParam = item.param;
  SendNotify(lv.self, LVN_GETDISPINFOW, &di.hdr);
  std::u16string text;
  // The parent may fill the buffer or point pszText at a string of its own; either way the text is
  // copied at once.
  if (di.item.pszText != nullptr && di.item.pszText != LPSTR_TEXTCALLBACK) text = di.item.pszText;
  if ((di.item.mask & LVIF_DI_SETITEM) && Valid(lv, i) && column < static_cast<int>(lv.items[i].cells.size())) {
    lv.items[i].cells[column] = {text, false};
  }
  return text;
}

// If the parent fills in nothing, I_IMAGECALLBACK comes back, which the painting code treats as no
// image because it is negative.
int DisplayImage(ListView& lv, int i) {
  if (lv.items[i].image != I_IMAGECALLBACK) return lv.items[i].image;
  NMLVDISPINFO di;
  di.item.mask = LVIF_IMAGE;
  di.item.iItem = i;
  di.item.iImage = I_IMAGECALLBACK;
  di.item.lParam = lv.items[i].param;
  SendNotify(lv.self, LVN_GETDISPINFOW, &di.hdr);
  if ((di.item.mask & LVIF_DI_SETITEM) && Valid(lv, i)) lv.items[i].image = di.item.iImage;
  return di.item.iImage;
}

void InvalidateItem(ListView& lv, int i) {
  if (!Valid(lv, i)) return;
  const Layout l = Measure(lv);
  ui::RECT b = Bounds(lv, l, i);
  b.right = std::max(b.right, l.view.right);
  ui::InvalidateRect(lv.self, &b, false);
}

// The one place item states change: LVN_ITEMCHANGING may refuse (false), LVN_ITEMCHANGED follows. Only
// one item holds the focus, and with LVS_SINGLESEL only one the selection.
bool SetState(ListView& lv, int i, ui::UINT state, ui::UINT mask) {
  if (!Valid(lv, i)) return false;
  const ui::UINT old = lv.items[i].state;
  // Only bits in mask can change: old 11, state 00 and mask 10, in binary, give 01.
  const ui::UINT now = (old & ~mask) | (state & mask);
  // An unchanged state counts as success and sends no notification.
  if (now == old) return true;
  if (NotifyItem(lv, LVN_ITEMCHANGING, i, now, old, LVIF_STATE) != 0) return false;
  // Asked first, so that a refusal leaves every other item as it was.
  const ui::UINT gained = now & ~old;
  // Takes focus or a single selection away from the others by calling SetState for them, which
  // notifies the parent for each. That call gains no bits, so it goes no deeper. Count and Valid
  // are asked again on the way because the parent may delete items.
  for (int j = 0; j < Count(lv) && (gained & (LVIS_FOCUSED | LVIS_SELECTED)); ++j) {
    if (j == i) continue;
    if ((gained & LVIS_FOCUSED) && (lv.items[j].state & LVIS_FOCUSED)) SetState(lv, j, 0, LVIS_FOCUSED);
    if ((gained & LVIS_SELECTED) && (Style(lv) & LVS_SINGLESEL) && Valid(lv, j) &&
        (lv.items[j].state & LVIS_SELECTED)) {
      SetState(lv, j, 0, LVIS_SELECTED);
    }
  }
  if (!Valid(lv, i)) return false;  // the parent removed it meanwhile
  lv.items[i].state = now;
  if (gained & LVIS_SELECTED) lv.selectionMark = i;
  InvalidateItem(lv, i);
  NotifyItem(lv, LVN_ITEMCHANGED, i, now, old, LVIF_STATE);
  return true;
}

// What a tap or a key does to the item under it: it alone is selected, and it takes the focus.
void Choose(ListView& lv, int i) {
  // With i at -1, as after a tap on empty space, this clears the selection and leaves the focus
  // alone.
  for (int j = 0; j < Count(lv); ++j) {
    if (j != i && (lv.items[j].state & LVIS_SELECTED)) SetState(lv, j, 0, LVIS_SELECTED);
  }
  if (Valid(lv, i)) SetState(lv, i, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
}

void ToggleCheck(ListView& lv, int i) {
  // State image 1 is the empty box and 2 the ticked one. 2 goes to 1, and 1 or 0 goes to 2;
  // through SetState the parent can refuse.
  const ui::UINT image = (lv.items[i].state & LVIS_STATEIMAGEMASK) >> 12;
  SetState(lv, i, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

int Focused(const ListView& lv) {
  for (int i = 0; i < Count(lv); ++i) {
    if (lv.items[i].state & LVIS_FOCUSED) return i;
  }
  return -1;
}

// ---- Painting ----------------------------------------------------------------------------------------

ui::LRESULT CustomDraw(ListView& lv, NMLVCUSTOMDRAW& cd, uint32_t stage) {
  cd.nmcd.dwDrawStage = stage;
  return SendNotify(lv.self, NM_CUSTOMDRAW, &cd.nmcd.hdr);
}

// State images count from 1 and list entries from 0, so state image 1 draws entry 0; state image 0
// draws nothing.
void DrawCheck(gdi::HDC dc, ListView& lv, const ui::RECT& where, ui::UINT state) {
  const ui::UINT image = (state & LVIS_STATEIMAGEMASK) >> 12;
  if (image == 0) return;
  if (lv.stateList != nullptr) {
    int w, h;
    IconSize(lv.stateList, &w, &h);
    gdi::ImageList_Draw(lv.stateList, static_cast<int>(image) - 1, dc, where.left, (where.top + where.bottom - h) / 2,
                        gdi::ILD_TRANSPARENT);
    return;
  }
  if (image > 2) return;  // the built-in state images are the empty and the ticked box
  const int side = CurrentLook().checkBox;
  ui::RECT box{where.left, (where.top + where.bottom - side) / 2, where.left + side, 0};
  box.bottom = box.top + side;
  gdi::DrawFrameControl(dc, &box, gdi::DFC_BUTTON, gdi::DFCS_BUTTONCHECK | (image == 2 ? gdi::DFCS_CHECKED : 0));
}

uint32_t Justify(int fmt) {
  const int j = fmt & LVCFMT_JUSTIFYMASK;
  return j == LVCFMT_RIGHT ? gdi::DT_RIGHT : j == LVCFMT_CENTER ? gdi::DT_CENTER : gdi::DT_LEFT;
}

void DrawCellText(gdi::HDC dc, const std::u16string& text, ui::RECT r, uint32_t justify) {
  const int pad = CurrentLook().padding;
  r.left += pad;
  r.right -= pad;
  if (r.right <= r.left) return;
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r,
                justify | gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
}

// What one WM_PAINT carries from item to item. PaintList fills it by position, so the order of the
// fields matters.
struct Paint {
  gdi::HDC dc;
  Layout l;
  NMLVCUSTOMDRAW cd;
  ui::LRESULT listAnswer;
  bool focused;
};

// The item's custom-draw record with the colours the list would use; the parent may change them.
ui::LRESULT ItemPrePaint(ListView& lv, Paint& p, int i, const ui::RECT& b, bool showSel) {
  const Item& item = lv.items[i];
  NMLVCUSTOMDRAW& cd = p.cd;
  cd.nmcd.rc = b;
  cd.nmcd.dwItemSpec = static_cast<uintptr_t>(i);
  cd.nmcd.uItemState =
      ((item.state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((item.state & LVIS_FOCUSED) && p.focused ? CDIS_FOCUS : 0);
  cd.nmcd.lItemlParam = item.param;
  cd.clrText = showSel ? LookColor(gdi::COLOR_HIGHLIGHTTEXT) : Resolve(lv.text, gdi::COLOR_WINDOWTEXT);
  cd.clrTextBk = showSel ? LookColor(gdi::COLOR_HIGHLIGHT) : Resolve(lv.textBk, gdi::COLOR_WINDOW);
  cd.iSubItem = 0;
  // The parent gets item calls only if its answer to CDDS_PREPAINT asked for them; otherwise 0
  // means plain drawing in the colours above.
  return (p.listAnswer & CDRF_NOTIFYITEMDRAW) ? CustomDraw(lv, cd, CDDS_ITEMPREPAINT) : 0;
}

// Draws one row cell by cell from left to right. The parent can be asked before the row and, if it
// wants, before each cell; it may recolour, change the font or skip the drawing. Column 0 also
// carries the box, the image and the label from ReportParts.
void DrawReportItem(ListView& lv, Paint& p, int i) {
  Item& item = lv.items[i];
  const ui::RECT b = Bounds(lv, p.l, i);
  const bool showSel = (item.state & LVIS_SELECTED) && (p.focused || (Style(lv) & LVS_SHOWSELALWAYS));
  const bool fullRow = (lv.exStyle & LVS_EX_FULLROWSELECT) != 0;
  const gdi::COLORREF background = Resolve(lv.bk, gdi::COLOR_WINDOW);
  NMLVCUSTOMDRAW& cd = p.cd;
  const ui::LRESULT itemAnswer = ItemPrePaint(lv, p, i, b, showSel);
  if (!Valid(lv, i)) return;  // the parent deleted it while drawing
  if (!(itemAnswer & CDRF_SKIPDEFAULT)) {
    // With CDRF_NEWFONT the parent has selected its own font. Otherwise the list's font is
    // selected again, since an earlier item may have left another one in the DC.
    if (!(itemAnswer & CDRF_NEWFONT)) gdi::SelectObject(p.dc, Font(lv));
    // Kept because the parent may recolour single cells; each cell starts again from the row's
    // colours.
    const gdi::COLORREF rowText = cd.clrText, rowBk = cd.clrTextBk;
    const std::vector<int> widths = ColumnWidths(lv);
    const int columns = std::max<int>(1, static_cast<int>(widths.size()));
    int x = b.left;
    for (int c = 0; c < columns; ++c) {
      const int width = widths.empty() ? b.right - b.left : widths[c];
      ui::RECT cell{x, b.top, std::min(x + width, static_cast<int>(p.l.view.right)), b.bottom};
      x += width;
      if (cell.right <= cell.left) continue;
      cd.clrText = rowText;
      cd.clrTextBk = rowBk;
      if (itemAnswer & CDRF_NOTIFYSUBITEMDRAW) {
        cd.nmcd.rc = cell;
        cd.iSubItem = c;
        const ui::LRESULT cellAnswer = CustomDraw(lv, cd, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
        if (!Valid(lv, i)) return;
        if (cellAnswer & CDRF_SKIPDEFAULT) continue;
        if (!(cellAnswer & CDRF_NEWFONT) && !(itemAnswer & CDRF_NEWFONT)) gdi::SelectObject(p.dc, Font(lv));
      }
      const bool highlightCell = showSel && (fullRow || c > 0 ? fullRow : false);
      const gdi::COLORREF cellBk = (c == 0 && showSel && !fullRow) ? background : cd.clrTextBk;
      if (cellBk != background || highlightCell) {
        gdi::HBRUSH brush = gdi::CreateSolidBrush(cellBk);
        gdi::FillRect(p.dc, &cell, brush);
        gdi::DeleteObject(brush);
      }
      const std::u16string text = DisplayText(lv, i, c);
      if (!Valid(lv, i)) return;
      gdi::SetTextColor(p.dc, cd.clrText);
      if (c > 0) {
        // The clip keeps a long text inside its own cell; RestoreDC with -1 drops it again.
        gdi::SaveDC(p.dc);
        gdi::IntersectClipRect(p.dc, cell.left, cell.top, cell.right, cell.bottom);
        DrawCellText(p.dc, text, cell, Justify(ColumnFormat(lv, c)));
        gdi::RestoreDC(p.dc, -1);
        continue;
      }
      const Parts parts = ReportParts(lv, p.l, i);
      gdi::SaveDC(p.dc);
      gdi::IntersectClipRect(p.dc, cell.left, cell.top, cell.right, cell.bottom);
      DrawCheck(p.dc, lv, parts.state, item.state);
      if (lv.small != nullptr) {
        const int image = DisplayImage(lv, i);
        if (!Valid(lv, i)) return;
        int w, h;
        IconSize(lv.small, &w, &h);
        if (image >= 0) {
          gdi::ImageList_Draw(lv.small, image, p.dc, parts.icon.left, (b.top + b.bottom - h) / 2,
                              gdi::ILD_TRANSPARENT | (showSel ? gdi::ILD_SELECTED : 0));
        }
      }
      ui::RECT label = parts.label;
      // Without full-row selection only the text of column 0 is marked here. DrawCellText sets it
      // in by one padding, so two paddings go to the width: a label at 50 with a text of 40 and
      // padding 2 is marked from 50 to 94.
      if (showSel && !fullRow) {
        ui::RECT measured = label;
        gdi::DrawText(p.dc, text.c_str(), static_cast<int>(text.size()), &measured,
                      gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_CALCRECT);
        ui::RECT mark{label.left, label.top, std::min(label.right, measured.right + 2 * CurrentLook().padding),
                      label.bottom};
        gdi::HBRUSH brush = gdi::CreateSolidBrush(rowBk);
        gdi::FillRect(p.dc, &mark, brush);
        gdi::DeleteObject(brush);
      }
      DrawCellText(p.dc, text, label, Justify(ColumnFormat(lv, 0)));
      gdi::RestoreDC(p.dc, -1);
    }
    if ((item.state & LVIS_FOCUSED) && p.focused) {
      ui::RECT focus = fullRow ? b : ReportParts(lv, p.l, i).label;
      focus.right = std::min(focus.right, p.l.view.right);
      gdi::DrawFocusRect(p.dc, &focus);
    }
  }
  if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.rc = b;
    cd.iSubItem = 0;
    CustomDraw(lv, cd, CDDS_ITEMPOSTPAINT);
  }
}

// Draws one grid cell: the image centred at the top, the text wrapped and centred below it. As for
// rows, the parent may be asked first, and the index is checked again before the drawing goes on.
void DrawIconItem(ListView& lv, Paint& p, int i) {
  const Look& look = CurrentLook();
  Item& item = lv.items[i];
  const ui::RECT b = Bounds(lv, p.l, i);
  const bool showSel = (item.state & LVIS_SELECTED) && (p.focused || (Style(lv) & LVS_SHOWSELALWAYS));
  NMLVCUSTOMDRAW& cd = p.cd;
  const ui::LRESULT answer = ItemPrePaint(lv, p, i, b, showSel);
  if (!Valid(lv, i)) return;
  if (!(answer & CDRF_SKIPDEFAULT)) {
    if (!(answer & CDRF_NEWFONT)) gdi::SelectObject(p.dc, Font(lv));
    int iconW, iconH;
    IconSize(lv.normal, &iconW, &iconH);
    if (lv.normal != nullptr) {
      const int image = DisplayImage(lv, i);
      if (!Valid(lv, i)) return;
      if (image >= 0) {
        gdi::ImageList_Draw(lv.normal, image, p.dc, (b.left + b.right - iconW) / 2, b.top + look.padding,
                            gdi::ILD_TRANSPARENT | (showSel ? gdi::ILD_SELECTED : 0));
      }
    }
    const std::u16string text = DisplayText(lv, i, 0);
    if (!Valid(lv, i)) return;
    ui::RECT label{b.left + look.padding, b.top + iconH + 2 * look.padding, b.right - look.padding,
                   b.bottom - look.padding};
    const uint32_t format = gdi::DT_CENTER | gdi::DT_WORDBREAK | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS;
    ui::RECT measured = label;
    gdi::DrawText(p.dc, text.c_str(), static_cast<int>(text.size()), &measured, format | gdi::DT_CALCRECT);
    const int textW = std::min(measured.right - measured.left, label.right - label.left);
    // Centres the mark like the text, one padding wider on both sides: a label from 4 to 44 with a
    // text of 20 and padding 2 gives 12 to 36.
    ui::RECT mark{(label.left + label.right - textW) / 2 - look.padding, label.top,
                  (label.left + label.right + textW) / 2 + look.padding, std::min(label.bottom, measured.bottom)};
    if (showSel || cd.clrTextBk != Resolve(lv.bk, gdi::COLOR_WINDOW)) {
      gdi::HBRUSH brush = gdi::CreateSolidBrush(cd.clrTextBk);
      gdi::FillRect(p.dc, &mark, brush);
      gdi::DeleteObject(brush);
    }
    gdi::SetTextColor(p.dc, cd.clrText);
    gdi::DrawText(p.dc, text.c_str(), static_cast<int>(text.size()), &label, format);
    if ((item.state & LVIS_FOCUSED) && p.focused) gdi::DrawFocusRect(p.dc, &mark);
  }
  if (answer & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.rc = b;
    CustomDraw(lv, cd, CDDS_ITEMPOSTPAINT);
  }
}

// Draws the border, the background and then the lines in view. Custom draw wraps this: the
// parent's answer to CDDS_PREPAINT decides whether items are drawn at all and which later stages
// are sent.
void PaintList(ListView& lv) {
  SyncHeader(lv);
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(lv.self, &ps);
  Paint p{dc, Measure(lv), {}, 0, ui::GetFocus() == lv.self};
  ui::RECT client;
  ui::GetClientRect(lv.self, &client);
  if (Style(lv) & ui::WS_BORDER) DrawSunkenFrame(dc, client);
  gdi::HBRUSH background = gdi::CreateSolidBrush(Resolve(lv.bk, gdi::COLOR_WINDOW));
  gdi::FillRect(dc, &p.l.view, background);
  gdi::DeleteObject(background);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, Font(lv));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SaveDC(dc);
  gdi::IntersectClipRect(dc, p.l.view.left, p.l.view.top, p.l.view.right, p.l.view.bottom);
  p.cd.nmcd.hdc = dc;
  p.cd.nmcd.rc = p.l.view;
  p.listAnswer = CustomDraw(lv, p.cd, CDDS_PREPAINT);
  if (!(p.listAnswer & CDRF_SKIPDEFAULT)) {
    const int first = lv.top * p.l.perLine;
    // One line more than a page covers the line partly shown at the bottom: top 2 and page 5 in
    // rows draw 2 to 7.
    const int last = std::min(Count(lv), (lv.top + p.l.page + 1) * p.l.perLine);
    for (int i = first; i < last && Valid(lv, i); ++i) {
      if (Report(lv)) {
        DrawReportItem(lv, p, i);
      } else {
        DrawIconItem(lv, p, i);
      }
    }
  }
  if (p.listAnswer & CDRF_NOTIFYPOSTPAINT) {
    p.cd.nmcd.rc = p.l.view;
    p.cd.nmcd.dwItemSpec = 0;
    p.cd.nmcd.uItemState = 0;
    CustomDraw(lv, p.cd, CDDS_POSTPAINT);
  }
  gdi::RestoreDC(dc, -1);
  gdi::SelectObject(dc, oldFont);
  ui::EndPaint(lv.self, &ps);
}

// ---- Messages on items -------------------------------------------------------------------------------

void CopyOut(const std::u16string& text, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  // A capacity of 4 turns "Title" into "Tit" and a terminator.
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

// Grows the cells up to the column, which must not be negative; the cells between stay empty.
void SetCellText(Item& item, int column, const char16_t* text) {
  if (column >= static_cast<int>(item.cells.size())) item.cells.resize(static_cast<size_t>(column) + 1);
  if (text == LPSTR_TEXTCALLBACK) {
    item.cells[column] = {{}, true};
  } else {
    item.cells[column] = {text != nullptr ? std::u16string(text) : std::u16string(), false};
  }
}

// The item goes in without focus or selection, then the list is laid out, then LVN_INSERTITEM is
// sent, and only then are focus and selection set through SetState, so the one-focus and
// single-selection rules apply and the parent hears of the change.
ui::LRESULT InsertItem(ListView& lv, const LVITEM* in) {
  if (in == nullptr || in->iSubItem != 0) return -1;
  const int at = std::clamp(in->iItem, 0, Count(lv));
  Item item;
  item.cells.resize(static_cast<size_t>(std::max(1, ColumnCount(lv))));
  if (in->mask & LVIF_TEXT) SetCellText(item, 0, in->pszText);
  if (in->mask & LVIF_IMAGE) item.image = in->iImage;
  if (in->mask & LVIF_PARAM) item.param = in->lParam;
  if (in->mask & LVIF_INDENT) item.indent = std::max(0, in->iIndent);
  const ui::UINT state = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0;
  item.state = state & ~(LVIS_FOCUSED | LVIS_SELECTED);
  // State image 1 is the empty box; a state image given by the caller is kept.
  if ((lv.exStyle & LVS_EX_CHECKBOXES) && !(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
  lv.items.insert(lv.items.begin() + at, std::move(item));
  if (lv.selectionMark >= at) ++lv.selectionMark;
  Relayout(lv);
  NotifyItem(lv, LVN_INSERTITEM, at);
  if (state & (LVIS_FOCUSED | LVIS_SELECTED)) SetState(lv, at, state, LVIS_FOCUSED | LVIS_SELECTED);
  return at;
}

bool DeleteItem(ListView& lv, int i) {
  if (!Valid(lv, i)) return false;
  NotifyItem(lv, LVN_DELETEITEM, i);  // the item still exists, so the parent can free its lParam
  if (!Valid(lv, i)) return true;
  lv.items.erase(lv.items.begin() + i);
  if (lv.selectionMark == i) lv.selectionMark = -1;
  // The mark follows its item: with the mark at 5, deleting item 2 moves it to 4. After the line
  // above, -1 is not above i and stays.
  if (lv.selectionMark > i) --lv.selectionMark;
  if (lv.pressed == i) lv.pressed = -1;
  Relayout(lv);
  return true;
}

void DeleteAll(ListView& lv) {
  // Any answer but 0 means the parent wants no LVN_DELETEITEM for the single items; they are
  // removed in both cases.
  if (NotifyItem(lv, LVN_DELETEALLITEMS, -1) == 0) {
    for (int i = 0; i < Count(lv); ++i) NotifyItem(lv, LVN_DELETEITEM, i);
  }
  lv.items.clear();
  lv.selectionMark = lv.pressed = -1;
  lv.top = 0;
  Relayout(lv);
}

// Text and image may have to come from the parent, which can delete the item, so the index is
// checked after each and the reference is taken only when no more questions follow.
bool GetItem(ListView& lv, LVITEM* io) {
  if (io == nullptr || !Valid(lv, io->iItem) || io->iSubItem < 0) return false;
  const int i = io->iItem;
  if (io->mask & LVIF_TEXT) CopyOut(DisplayText(lv, i, io->iSubItem), io->pszText, io->cchTextMax);
  if (!Valid(lv, i)) return false;
  if (io->mask & LVIF_IMAGE) io->iImage = DisplayImage(lv, i);
  if (!Valid(lv, i)) return false;
  const Item& item = lv.items[i];
  if (io->mask & LVIF_PARAM) io->lParam = item.param;
  if (io->mask & LVIF_STATE) io->state = item.state & io->stateMask;
  if (io->mask & LVIF_INDENT) io->iIndent = item.indent;
  return true;
}

// Text, image, param and indent form one change with its own pair of notifications; the state is a
// second change made by SetState. If the parent refuses the first, the state is not touched
// either. For a column above 0 only the text can be set, and the parent is not notified.
bool SetItem(ListView& lv, const LVITEM* in) {
  if (in == nullptr || !Valid(lv, in->iItem) || in->iSubItem < 0) return false;
  const int i = in->iItem;
  const ui::UINT other = in->mask & (LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_INDENT);
  if (in->iSubItem > 0) {
    if (!(in->mask & LVIF_TEXT)) return false;
    SetCellText(lv.items[i], in->iSubItem, in->pszText);
    InvalidateItem(lv, i);
    return true;
  }
  if (other != 0) {
    if (NotifyItem(lv, LVN_ITEMCHANGING, i, 0, 0, other) != 0 || !Valid(lv, i)) return false;
    Item& item = lv.items[i];
    if (in->mask & LVIF_TEXT) SetCellText(item, 0, in->pszText);
    if (in->mask & LVIF_IMAGE) item.image = in->iImage;
    if (in->mask & LVIF_PARAM) item.param = in->lParam;
    if (in->mask & LVIF_INDENT) item.indent = std::max(0, in->iIndent);
    InvalidateItem(lv, i);
    NotifyItem(lv, LVN_ITEMCHANGED, i, 0, 0, other);
  }
  if ((in->mask & LVIF_STATE) && Valid(lv, i)) return SetState(lv, i, in->state, in->stateMask);
  return true;
}

// Looks after start, never at start itself; without a direction, -1 begins with item 0. An item
// matches when it has all the wanted state bits, so with none wanted any item matches.
int NextItem(const ListView& lv, int start, ui::UINT flags) {
  const Layout l = Measure(lv);
  const ui::UINT direction = flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT);
  const ui::UINT required = flags & (LVNI_FOCUSED | LVNI_SELECTED | LVNI_CUT | LVNI_DROPHILITED);
  if (direction != 0) {
    if (!Valid(lv, start)) return -1;
    // Up and down move by a whole line, so the search stays in one column of icons.
    const int step = direction == LVNI_ABOVE    ? -l.perLine
                     : direction == LVNI_BELOW  ? l.perLine
                     : direction == LVNI_TOLEFT ? -1
                                                : 1;
    if (Report(lv) && (direction == LVNI_TOLEFT || direction == LVNI_TORIGHT)) return -1;
    for (int i = start + step; Valid(lv, i); i += step) {
      if (!Report(lv) && step == -1 && (i + 1) % l.perLine == 0) break;  // left of a line's first icon
      if (!Report(lv) && step == 1 && i % l.perLine == 0) break;
      if ((lv.items[i].state & required) == required) return i;
    }
    return -1;
  }
  for (int i = start < 0 ? 0 : start + 1; i < Count(lv); ++i) {
    if ((lv.items[i].state & required) == required) return i;
  }
  return -1;
}

bool ItemRect(ListView& lv, int i, ui::RECT* r) {
  if (r == nullptr || !Valid(lv, i)) return false;
  const Layout l = Measure(lv);
  // The caller passes the wanted part in left, so it is read before the rectangle is overwritten.
  const int code = r->left;
  const ui::RECT b = Bounds(lv, l, i);
  if (!Report(lv)) {
    int iconW, iconH;
    IconSize(lv.normal, &iconW, &iconH);
    const int split = b.top + iconH + 2 * CurrentLook().padding;
    if (code == LVIR_ICON) {
      *r = {b.left, b.top, b.right, split};
    } else if (code == LVIR_LABEL) {
      *r = {b.left, split, b.right, b.bottom};
    } else {
      *r = b;
    }
    return code >= LVIR_BOUNDS && code <= LVIR_SELECTBOUNDS;
  }
  const Parts p = ReportParts(lv, l, i);
  switch (code) {
    case LVIR_BOUNDS: *r = b; return true;
    case LVIR_ICON:
      *r = lv.small != nullptr ? p.icon : ui::RECT{p.label.left, b.top, p.label.left, b.bottom};
      return true;
    case LVIR_LABEL: *r = p.label; return true;
    case LVIR_SELECTBOUNDS:
      *r = (lv.exStyle & LVS_EX_FULLROWSELECT)
               ? b
               : ui::RECT{p.icon.left ? p.icon.left : p.label.left, b.top, p.label.right, b.bottom};
      return true;
  }
  return false;
}

// Searches from the item after start. With LVFI_WRAP all items get a turn, start itself last: 5
// items and start 3 give 4, 0, 1, 2, 3; without it only 4. LVFI_PARAM wins over a text search, and
// a search with neither kind finds nothing.
int FindItem(ListView& lv, int start, const LVFINDINFO* info) {
  if (info == nullptr || Count(lv) == 0) return -1;
  const int from = start < 0 ? 0 : start + 1;
  const int n = Count(lv);
  const int tries = (info->flags & LVFI_WRAP) ? n : std::max(0, n - from);
  for (int k = 0; k < tries; ++k) {
    const int i = (from + k) % n;
    if (info->flags & LVFI_PARAM) {
      if (lv.items[i].param == info->lParam) return i;
      continue;
    }
    if (!(info->flags & (LVFI_STRING | LVFI_PARTIAL)) || info->psz == nullptr) return -1;
    const std::u16string text = DisplayText(lv, i, 0);
    const std::u16string_view wanted(info->psz);
    if (info->flags & LVFI_PARTIAL) {
      if (text.size() >= wanted.size() && text::CompareNoCaseN(text, wanted, wanted.size()) == 0) return i;
    } else if (text::EqualsNoCase(text, wanted)) {
      return i;
    }
  }
  return -1;
}

// ---- Columns -----------------------------------------------------------------------------------------

HDITEM ToHeader(const LVCOLUMN& col) {
  HDITEM hd;
  if (col.mask & LVCF_WIDTH) {
    hd.mask |= HDI_WIDTH;
    hd.cxy = col.cx;
  }
  if (col.mask & LVCF_TEXT) {
    hd.mask |= HDI_TEXT;
    hd.pszText = col.pszText;
    hd.cchTextMax = col.cchTextMax;
  }
  if (col.mask & LVCF_FMT) {
    hd.mask |= HDI_FORMAT;
    // The LVCFMT_ bits are handed over unchanged, which relies on the header's HDF_ bits having
    // the same values.
    hd.fmt = (col.fmt & (LVCFMT_JUSTIFYMASK | LVCFMT_IMAGE | LVCFMT_BITMAP_ON_RIGHT)) | HDF_STRING;
  }
  if (col.mask & LVCF_IMAGE) {
    hd.mask |= HDI_IMAGE;
    hd.iImage = col.iImage;
  }
  return hd;
}

int InsertColumn(ListView& lv, int at, const LVCOLUMN* col) {
  if (col == nullptr || at < 0) return -1;
  at = std::min(at, ColumnCount(lv));
  HDITEM hd = ToHeader(*col);
  if (!(hd.mask & HDI_FORMAT)) {
    hd.mask |= HDI_FORMAT;
    hd.fmt = HDF_LEFT | HDF_STRING;
  }
  const auto index = static_cast<int>(
      ui::SendMessage(lv.header, HDM_INSERTITEMW, static_cast<ui::WPARAM>(at), reinterpret_cast<ui::LPARAM>(&hd)));
  if (index < 0) return -1;
  // Texts follow their column; an item's column 0 stays column 0.
  for (Item& item : lv.items) {
    // An insertion at 1 into three cells moves the old cells 1 and 2 to 2 and 3; a column past the
    // last cell just lengthens the item.
    if (index > 0 && index < static_cast<int>(item.cells.size())) {
      item.cells.insert(item.cells.begin() + index, Cell{});
    } else if (index >= static_cast<int>(item.cells.size())) {
      item.cells.resize(static_cast<size_t>(index) + 1);
    }
  }
  Relayout(lv);
  return index;
}

// The header's answer also serves as the index check. Width, format and image are fetched every
// time, but only the fields the caller's mask names are written back.
bool GetColumn(ListView& lv, int c, LVCOLUMN* col) {
  if (col == nullptr) return false;
  HDITEM hd;
  hd.mask = HDI_WIDTH | HDI_FORMAT | HDI_IMAGE | ((col->mask & LVCF_TEXT) ? HDI_TEXT : 0);
  hd.pszText = col->pszText;
  hd.cchTextMax = col->cchTextMax;
  if (!ui::SendMessage(lv.header, HDM_GETITEMW, static_cast<ui::WPARAM>(c), reinterpret_cast<ui::LPARAM>(&hd))) {
    return false;
  }
  if (col->mask & LVCF_WIDTH) col->cx = hd.cxy;
  if (col->mask & LVCF_FMT) col->fmt = hd.fmt & (LVCFMT_JUSTIFYMASK | LVCFMT_IMAGE | LVCFMT_BITMAP_ON_RIGHT);
  if (col->mask & LVCF_IMAGE) col->iImage = hd.iImage;
  if (col->mask & LVCF_SUBITEM) col->iSubItem = c;
  if (col->mask & LVCF_ORDER) col->iOrder = c;
  return true;
}

int TextWidth(const ListView& lv, const std::u16string& text) {
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, Font(lv));
  gdi::SIZE size{};
  gdi::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return size.cx;
}

// Takes a width in pixels or one of the two LVSCW_ codes, which are worked out from the contents.
// The result lives in the header; nothing is stored here.
bool SetColumnWidth(ListView& lv, int c, int width) {
  const std::vector<int> widths = ColumnWidths(lv);
  if (c < 0 || c >= static_cast<int>(widths.size())) return false;
  const int pad = 2 * CurrentLook().padding;
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    int widest = 0;
    for (int i = 0; i < Count(lv); ++i) widest = std::max(widest, TextWidth(lv, DisplayText(lv, i, c)));
    // Column 0 also needs room for what stands before the label; the offset of item 0 is used for
    // all.
    if (c == 0 && Count(lv) > 0) {
      const Parts p = ReportParts(lv, Measure(lv), 0);
      widest += p.label.left - Bounds(lv, Measure(lv), 0).left;
    }
    if (width == LVSCW_AUTOSIZE_USEHEADER && c == static_cast<int>(widths.size()) - 1) {
      // The last column takes what the others leave.
      const Layout l = Measure(lv);
      int others = 0;
      for (int k = 0; k < c; ++k) others += widths[k];
      // pad is taken off because it is added again below: a view of 240 with 150 in the others and
      // pad 4 gives 86, then 90.
      widest = std::max(0, l.view.right - l.view.left - others - pad);
    } else if (width == LVSCW_AUTOSIZE_USEHEADER) {
      char16_t title[kDispTextMax] = {};
      HDITEM hd;
      hd.mask = HDI_TEXT;
      hd.pszText = title;
      hd.cchTextMax = kDispTextMax;
      ui::SendMessage(lv.header, HDM_GETITEMW, static_cast<ui::WPARAM>(c), reinterpret_cast<ui::LPARAM>(&hd));
      widest = std::max(widest, TextWidth(lv, title));
    }
    width = widest + pad;
  }
  HDITEM hd;
  hd.mask = HDI_WIDTH;
  hd.cxy = std::max(0, width);
  ui::SendMessage(lv.header, HDM_SETITEMW, static_cast<ui::WPARAM>(c), reinterpret_cast<ui::LPARAM>(&hd));
  Invalidate(lv);
  return true;
}

// ---- Stylus and keys ---------------------------------------------------------------------------------

void StylusDown(ListView& lv, ui::POINT pt, bool doubleTap) {
  // Kept apart because the notifications below can destroy the window and with it lv; from then on
  // only this handle may be used.
  const ui::HWND self = lv.self;
  if (ui::GetFocus() != self) ui::SetFocus(self);
  if (State(self) != &lv) return;
  LVHITTESTINFO hit;
  hit.pt = pt;
  HitTest(lv, hit);
  lv.pressed = hit.iItem;
  lv.doubleTap = doubleTap;
  // A tap on the box only ticks it: it neither selects the item nor, at the lift, activates it.
  lv.checkTap = hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) && Checkboxes(lv);
  if (lv.checkTap) {
    ToggleCheck(lv, hit.iItem);
  } else {
    Choose(lv, hit.iItem);
  }
  if (!ui::IsWindow(self)) return;
  // Puts the new selection on the screen before the gesture is waited for.
  ui::UpdateWindow(self);
  if (lv.pressed >= 0 && !doubleTap && !lv.checkTap) {
    ui::NMHDR none;
    if (SendNotify(self, NM_RECOGNIZEGESTURE, &none) == 0 && ui::IsWindow(self)) {
      ui::SHRGINFO info;
      info.hwndClient = self;
      info.ptDown = pt;
      info.dwFlags = ui::SHRG_NOTIFYPARENT;
      if (ui::SHRecognizeGesture(&info) == ui::GN_CONTEXTMENU) {
        // The hold was the whole gesture: the lift that follows is no tap.
        if (State(self) != nullptr) State(self)->pressed = -1;
        return;
      }
    }
    if (!ui::IsWindow(self)) return;
  }
  // Set only when the press is still a possible tap; StylusUp ignores a lift without it.
  lv.tracking = true;
  ui::SetCapture(self);
}

// NM_CLICK or NM_DBLCLK goes out for any tracked lift, with item -1 on empty space.
// LVN_ITEMACTIVATE follows it only when the lift is over the pressed item.
void StylusUp(ListView& lv, ui::POINT pt) {
  const ui::HWND self = lv.self;
  if (!lv.tracking) return;
  lv.tracking = false;
  ui::ReleaseCapture();
  LVHITTESTINFO hit;
  hit.pt = pt;
  HitTest(lv, hit);
  const bool sameItem = hit.iItem >= 0 && hit.iItem == lv.pressed;
  const bool oneClick = (lv.exStyle & LVS_EX_ONECLICKACTIVATE) != 0;
  // Exactly one kind of tap activates: the double tap as a rule, the single one with
  // LVS_EX_ONECLICKACTIVATE, so a double tap never activates twice.
  const bool activate = sameItem && !lv.checkTap && (lv.doubleTap ? !oneClick : oneClick);
  NotifyActivate(lv, lv.doubleTap ? NM_DBLCLK : NM_CLICK, hit.iItem, pt);
  // The click handler may have destroyed the window or deleted the item.
  if (activate && State(self) == &lv && Valid(lv, hit.iItem)) NotifyActivate(lv, LVN_ITEMACTIVATE, hit.iItem, pt);
}

// The parent hears of the key first, even for an empty list. Movement keys then work out a target,
// which is chosen and scrolled into view; Return and Space act on the focused item and leave the
// focus where it is.
void Key(ListView& lv, ui::UINT vk, ui::LPARAM flags) {
  const ui::HWND self = lv.self;
  NMLVKEYDOWN note;
  note.wVKey = static_cast<uint16_t>(vk);
  note.flags = static_cast<ui::UINT>(flags);
  SendNotify(self, LVN_KEYDOWN, &note.hdr);
  if (State(self) != &lv || Count(lv) == 0) return;
  const Layout l = Measure(lv);
  const int focus = Focused(lv);
  const int page = std::max(l.page, 1) * l.perLine;
  const int last = Count(lv) - 1;
  int target = -2;
  switch (vk) {
    case ui::VK_UP:
      target = focus - l.perLine;
      // From the first line of icons the focus stays where it is; in rows, or without a focus,
      // item 0 is taken.
      if (target < 0) target = Report(lv) || focus < 0 ? 0 : focus;
      break;
    case ui::VK_DOWN: target = focus < 0 ? 0 : std::min(focus + l.perLine, last); break;
    case ui::VK_LEFT:
      if (!Report(lv)) target = std::max(focus - 1, 0);
      break;
    case ui::VK_RIGHT:
      if (!Report(lv)) target = std::min(focus + 1, last);
      break;
    case ui::VK_HOME: target = 0; break;
    case ui::VK_END: target = last; break;
    case kVkPrior: target = std::max(focus - page, 0); break;
    // No focus counts as item 0 here, so in a long enough list the first press with a page of 5
    // lands on 5.
    case kVkNext: target = std::min(std::max(focus, 0) + page, last); break;
    case ui::VK_RETURN:
      if (focus >= 0) {
        const ui::RECT b = Bounds(lv, l, focus);
        NotifyActivate(lv, LVN_ITEMACTIVATE, focus, {b.left, b.top});
      }
      return;
    case ui::VK_SPACE:
      if (focus >= 0 && (lv.exStyle & LVS_EX_CHECKBOXES)) ToggleCheck(lv, focus);
      return;
    default: return;
  }
  if (target < 0) return;
  Choose(lv, target);
  if (State(self) == &lv) EnsureVisible(lv, target, false);
}

ui::LRESULT ListMessage(ListView& lv, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  // Goes through a signed type, so that -1 in wp stays -1.
  const int index = static_cast<int>(static_cast<intptr_t>(wp));
  switch (m) {
    case LVM_GETBKCOLOR: return Resolve(lv.bk, gdi::COLOR_WINDOW);
    case LVM_SETBKCOLOR:
      lv.bk = static_cast<gdi::COLORREF>(lp);
      Invalidate(lv);
      return 1;
    case LVM_GETTEXTCOLOR: return Resolve(lv.text, gdi::COLOR_WINDOWTEXT);
    case LVM_SETTEXTCOLOR:
      lv.text = static_cast<gdi::COLORREF>(lp);
      Invalidate(lv);
      return 1;
    case LVM_GETTEXTBKCOLOR: return Resolve(lv.textBk, gdi::COLOR_WINDOW);
    case LVM_SETTEXTBKCOLOR:
      lv.textBk = static_cast<gdi::COLORREF>(lp);
      Invalidate(lv);
      return 1;
    case LVM_GETIMAGELIST:
    case LVM_SETIMAGELIST: {
      gdi::HIMAGELIST* slot = index == LVSIL_NORMAL  ? &lv.normal
                              : index == LVSIL_SMALL ? &lv.small
                              : index == LVSIL_STATE ? &lv.stateList
                                                     : nullptr;
      if (slot == nullptr) return 0;
      gdi::HIMAGELIST old = *slot;
      if (m == LVM_SETIMAGELIST) {
        *slot = reinterpret_cast<gdi::HIMAGELIST>(lp);
        Relayout(lv);
      }
      return reinterpret_cast<ui::LRESULT>(old);
    }
    case LVM_GETITEMCOUNT: return Count(lv);
    // Only reserves memory; the item count stays the same.
    case LVM_SETITEMCOUNT: lv.items.reserve(static_cast<size_t>(std::max(0, index))); return 1;
    case LVM_INSERTITEMW: return InsertItem(lv, reinterpret_cast<const LVITEM*>(lp));
    case LVM_DELETEITEM: return DeleteItem(lv, index);
    case LVM_DELETEALLITEMS: DeleteAll(lv); return 1;
    case LVM_GETITEMW: return GetItem(lv, reinterpret_cast<LVITEM*>(lp));
    case LVM_SETITEMW: return SetItem(lv, reinterpret_cast<const LVITEM*>(lp));
    case LVM_GETITEMTEXTW: {
      auto* io = reinterpret_cast<LVITEM*>(lp);
      if (io == nullptr || !Valid(lv, index)) return 0;
      const std::u16string text = DisplayText(lv, index, io->iSubItem);
      CopyOut(text, io->pszText, io->cchTextMax);
      return io->cchTextMax > 0 ? static_cast<ui::LRESULT>(std::min<size_t>(text.size(), io->cchTextMax - 1)) : 0;
    }
    case LVM_SETITEMTEXTW: {
      const auto* in = reinterpret_cast<const LVITEM*>(lp);
      if (in == nullptr || !Valid(lv, index) || in->iSubItem < 0) return 0;
      SetCellText(lv.items[index], in->iSubItem, in->pszText);
      InvalidateItem(lv, index);
      return 1;
    }
    case LVM_SETITEMSTATE: {
      const auto* in = reinterpret_cast<const LVITEM*>(lp);
      if (in == nullptr) return 0;
      // Index -1 means all items; each goes through SetState and can be refused on its own.
      if (index == -1) {
        for (int i = 0; i < Count(lv); ++i) SetState(lv, i, in->state, in->stateMask);
        return 1;
      }
      return Valid(lv, index) && SetState(lv, index, in->state, in->stateMask);
    }
    case LVM_GETITEMSTATE:
      return Valid(lv, index) ? static_cast<ui::LRESULT>(lv.items[index].state & static_cast<ui::UINT>(lp)) : 0;
    case LVM_GETNEXTITEM: return NextItem(lv, index, ui::LOWORD(static_cast<uintptr_t>(lp)));
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(lv.items.begin(), lv.items.end(), [](const Item& it) { return it.state & LVIS_SELECTED; });
    case LVM_GETSELECTIONMARK: return lv.selectionMark;
    case LVM_SETSELECTIONMARK: {
      const int old = lv.selectionMark;
      lv.selectionMark = static_cast<int>(lp);
      return old;
    }
    case LVM_GETITEMRECT: return ItemRect(lv, index, reinterpret_cast<ui::RECT*>(lp));
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<ui::RECT*>(lp);
      if (r == nullptr || !Valid(lv, index)) return 0;
      const int column = r->top;
      const std::vector<int> widths = ColumnWidths(lv);
      if (column < 0 || column >= static_cast<int>(widths.size())) return 0;
      const ui::RECT b = Bounds(lv, Measure(lv), index);
      int x = b.left;
      for (int c = 0; c < column; ++c) x += widths[c];
      *r = {x, b.top, x + widths[column], b.bottom};
      return 1;
    }
    case LVM_GETITEMPOSITION: {
      auto* pt = reinterpret_cast<ui::POINT*>(lp);
      if (pt == nullptr || !Valid(lv, index)) return 0;
      const ui::RECT b = Bounds(lv, Measure(lv), index);
      *pt = {b.left, b.top};
      return 1;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
      if (info == nullptr) return -1;
      HitTest(lv, *info);
      return info->iItem;
    }
    case LVM_ENSUREVISIBLE: return EnsureVisible(lv, index, lp != 0);
    case LVM_SCROLL: {
      const Layout l = Measure(lv);
      const int dy = static_cast<int>(lp);
      // Turns pixels into lines, rounded towards 0, but any movement asked for is at least one
      // line: with a line height of 20, 50 gives 2 and -5 gives -1.
      int lines = l.lineHeight > 0 ? dy / l.lineHeight : 0;
      if (lines == 0 && dy != 0) lines = dy > 0 ? 1 : -1;
      ScrollTo(lv, lv.top + lines);
      return 1;
    }
    case LVM_REDRAWITEMS:
      for (int i = std::max(index, 0); i <= static_cast<int>(lp) && Valid(lv, i); ++i) InvalidateItem(lv, i);
      return 1;
    case LVM_GETTOPINDEX: return lv.top * Measure(lv).perLine;
    case LVM_GETCOUNTPERPAGE: {
      const Layout l = Measure(lv);
      return l.page * l.perLine;
    }
    case LVM_SORTITEMS: {
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lp);
      if (compare == nullptr) return 0;
      const ui::LPARAM sortParam = static_cast<ui::LPARAM>(wp);
      // The parent's function gets the two lParams, not indexes. Equal items keep their order, and
      // each item takes its state along, focus and selection included.
      std::stable_sort(lv.items.begin(), lv.items.end(),
                       [&](const Item& a, const Item& b) { return compare(a.param, b.param, sortParam) < 0; });
      // The old index may now name another item, so the mark goes to the focused one.
      lv.selectionMark = Focused(lv);
      Invalidate(lv);
      return 1;
    }
    case LVM_FINDITEMW: return FindItem(lv, index, reinterpret_cast<const LVFINDINFO*>(lp));
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return lv.exStyle;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const uint32_t old = lv.exStyle;
      // A wp of 0 means that all bits are taken from lp.
      const uint32_t mask = wp != 0 ? static_cast<uint32_t>(wp) : 0xFFFFFFFFu;
      lv.exStyle = (old & ~mask) | (static_cast<uint32_t>(lp) & mask);
      if ((lv.exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
        for (Item& item : lv.items) {
          if (!(item.state & LVIS_STATEIMAGEMASK)) item.state |= INDEXTOSTATEIMAGEMASK(1);
        }
      }
      Relayout(lv);
      return old;
    }
    case LVM_APPROXIMATEVIEWRECT: {
      const Layout l = Measure(lv);
      const int count = index < 0 ? Count(lv) : index;
      int width = 0;
      for (int w : ColumnWidths(lv)) width += w;
      if (!Report(lv)) width = l.perLine * l.cellWidth;
      const int lines = (count + l.perLine - 1) / l.perLine;
      const int height = l.headerHeight + lines * l.lineHeight;
      return ui::MAKELPARAM(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    }
    case LVM_INSERTCOLUMNW: return InsertColumn(lv, index, reinterpret_cast<const LVCOLUMN*>(lp));
    case LVM_GETCOLUMNW: return GetColumn(lv, index, reinterpret_cast<LVCOLUMN*>(lp));
    case LVM_SETCOLUMNW: {
      const auto* col = reinterpret_cast<const LVCOLUMN*>(lp);
      if (col == nullptr) return 0;
      HDITEM hd = ToHeader(*col);
      const ui::LRESULT ok = ui::SendMessage(lv.header, HDM_SETITEMW, wp, reinterpret_cast<ui::LPARAM>(&hd));
      Invalidate(lv);
      return ok;
    }
    case LVM_DELETECOLUMN: {
      if (!ui::SendMessage(lv.header, HDM_DELETEITEM, wp, 0)) return 0;
      for (Item& item : lv.items) {
        if (index > 0 && index < static_cast<int>(item.cells.size())) item.cells.erase(item.cells.begin() + index);
      }
      Invalidate(lv);
      return 1;
    }
    case LVM_GETCOLUMNWIDTH: {
      const std::vector<int> widths = ColumnWidths(lv);
      return index >= 0 && index < static_cast<int>(widths.size()) ? widths[index] : 0;
    }
    case LVM_SETCOLUMNWIDTH:
      // Read as signed 16 bits, so the negative LVSCW_ codes survive the cut to the low word.
      return SetColumnWidth(lv, index, static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lp))));
    case LVM_GETHEADER: return reinterpret_cast<ui::LRESULT>(lv.header);
  }
  return 0;
}

ui::LRESULT ListViewProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  ListView* lv = State(w);
  // The record has to exist before any other message is handled; messages that come earlier, or
  // after WM_NCDESTROY, go to the default procedure.
  if (m == ui::WM_NCCREATE) {
    auto* state = new ListView;
    state->self = w;
    ui::SetWindowLongPtr(w, 0, reinterpret_cast<ui::LONG_PTR>(state));
    return 1;
  }
  if (lv == nullptr) return ui::DefWindowProc(w, m, wp, lp);
  if (m >= LVM_FIRST && m < LVM_FIRST + 0x100) return ListMessage(*lv, m, wp, lp);
  switch (m) {
    case ui::WM_CREATE: {
      // Without HDS_BUTTONS the header reports no taps, so the parent gets no LVN_COLUMNCLICK.
      const uint32_t buttons = (Style(*lv) & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS;
      lv->header =
          ui::CreateWindowEx(0, WC_HEADER, u"", ui::WS_CHILD | buttons, 0, 0, 0, 0, w, nullptr, nullptr, nullptr);
      // -1 makes the creation of the window fail, so a list without its header does not come into
      // use.
      if (lv->header == nullptr) return -1;
      SyncHeader(*lv);
      Relayout(*lv);
      return 0;
    }
    case ui::WM_NCDESTROY:
      // Cleared before the delete, so State gives null from here on.
      ui::SetWindowLongPtr(w, 0, 0);
      delete lv;
      return 0;
    case ui::WM_SIZE:
      SyncHeader(*lv);
      Relayout(*lv);
      return 0;
    case ui::WM_SETFONT:
      lv->font = reinterpret_cast<gdi::HFONT>(wp);
      ui::SendMessage(lv->header, ui::WM_SETFONT, wp, lp);
      ScrollTo(*lv, lv->top);
      if (ui::LOWORD(static_cast<uintptr_t>(lp))) Invalidate(*lv);
      return 0;
    case ui::WM_GETFONT: return reinterpret_cast<ui::LRESULT>(lv->font);
    case ui::WM_GETDLGCODE: return kDlgcWantArrows | kDlgcWantChars;
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS: {
      Invalidate(*lv);
      ui::NMHDR note;
      SendNotify(w, m == ui::WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &note);
      return 0;
    }
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: PaintList(*lv); return 0;
    case ui::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHEADER*>(lp);
      // hdr comes first in NMHEADER, so sender and code can be read for any notification; iItem is
      // used only once the code shows that the record is an NMHEADER.
      if (header != nullptr && header->hdr.hwndFrom == lv->header && header->hdr.code == HDN_ITEMCLICKW) {
        NMLISTVIEW n;
        n.iItem = -1;
        n.iSubItem = header->iItem;
        SendNotify(w, LVN_COLUMNCLICK, &n.hdr);
      }
      return 0;
    }
    case ui::WM_VSCROLL: {
      const Layout l = Measure(*lv);
      ScrollTo(*lv, internal::ScrolledRow(wp, lv->top, l.lines, l.page));
      return 0;
    }
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
      StylusDown(*lv, {ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)}, m == ui::WM_LBUTTONDBLCLK);
      return 0;
    case ui::WM_LBUTTONUP: StylusUp(*lv, {ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)}); return 0;
    // The capture is gone, so the next lift no longer counts as a tap.
    case ui::WM_CAPTURECHANGED: lv->tracking = false; return 0;
    case ui::WM_KEYDOWN: Key(*lv, static_cast<ui::UINT>(wp), lp); return 0;
  }
  return ui::DefWindowProc(w, m, wp, lp);
}

}  // namespace

namespace internal {
// WC_HEADER must be registered too before a list is created, as WM_CREATE makes a header child and
// fails without it.
bool RegisterListView() { return RegisterControlClass(WC_LISTVIEW, ListViewProc); }
}  // namespace internal

}  // namespace plat::controls
