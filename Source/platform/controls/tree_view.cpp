/*
 * Runs the tree view control: TreeProc turns window messages into calls that edit a tree of Items
 * and tells the parent through notifications. One Tree per window holds the items, the caret, the
 * scroll position and a cached list of the rows not hidden by a collapsed branch. After a change
 * to structure, text or expansion, Changed drops that list, refits the scroll bar and asks for a
 * repaint; Measure and Layout give painting and hit testing the same geometry. A notification
 * handler may change or delete items before it returns, so an item has to be looked up again with
 * Valid before further use.
 */
#include "platform/controls/tree_view.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/registry.h"
#include "platform/controls/scroll_bar.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/wheel.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {

// Empty base of Item, so that an Item* converts by itself to the handle that messages carry.
struct TreeItemTag {};

namespace {

using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::POINT;
using ui::RECT;
using ui::UINT;
using ui::WPARAM;

// The in-place editor tells the tree that editing ends (wParam: cancel).
constexpr UINT kEditorDone = ui::WM_USER + 0x3E0;
// Longest text read from a caller's string or a callback answer.
constexpr size_t kMaxText = 4096;

// Whether an item has children when none have been inserted: as its cChildren said.
enum class Kids : uint8_t { Auto, Yes, No, Callback };

// One node. The children form a doubly linked list between first and last; these links own
// nothing, since Tree::items holds the memory. An item must be unlinked from its siblings, or its
// parent's list cleared, when it is freed.
struct Item : TreeItemTag {
  Item* parent = nullptr;
  Item* first = nullptr;
  Item* last = nullptr;
  Item* next = nullptr;
  Item* prev = nullptr;
  // Empty while textCallback is set; sorting compares this stored text and does not ask the
  // parent.
  std::u16string text;
  bool textCallback = false;
  int image = 0;
  int selectedImage = 0;
  uint32_t state = 0;  // everything but TVIS_SELECTED and TVIS_FOCUSED, which follow the caret
  LPARAM lParam = 0;
  Kids kids = Kids::Auto;
};

// The state of one window, allocated at WM_NCCREATE and freed at WM_NCDESTROY.
struct Tree {
  HWND hwnd = nullptr;
  // It is not in `items`, so ToItem and Valid reject it; code that may be handed the root compares
  // with &t.root instead.
  Item root;  // holds the roots as its children
  // Keyed by handle: a caller's handle may be a sentinel such as TVI_LAST, never cast before it is found.
  std::unordered_map<HTREEITEM, std::unique_ptr<Item>> items;
  // The selected item or null. TVIS_SELECTED is worked out from this pointer, so selection has one
  // source.
  Item* caret = nullptr;
  gdi::HIMAGELIST normal = nullptr;
  gdi::HIMAGELIST stateImages = nullptr;
  gdi::HFONT font = nullptr;  // set by WM_SETFONT; the look's font otherwise
  // A memory DC for measuring text outside WM_PAINT; the current font is selected into it before a
  // measurement.
  gdi::HDC measure = nullptr;
  // An index into `rows`, not a pixel offset; UpdateScroll clamps it whenever the rows or the
  // window size change.
  int top = 0;  // the first row shown
  // The items that have a row, top to bottom, as raw pointers. They hold good only while rowsDirty
  // is false, so code that inserts, deletes, reorders or expands must end in Changed.
  std::vector<Item*> rows;
  bool rowsDirty = true;
  // Set and cleared together with `editing`; EndEdit and TreeProc tell a live edit from a finished
  // one by it.
  HWND editor = nullptr;
  Item* editing = nullptr;
  uint32_t exStyle = 0;
};

// Horizontal places of one row's parts, in client coordinates.
struct RowLayout {
  int cellLeft = 0;  // the button and line cell (cellLeft == content when the item has none)
  int content = 0;   // the state image, or the image when there is none
  int image = 0;
  int label = 0;
  // The first pixel past the label, with the padding on both sides counted in.
  int labelRight = 0;
};

// A snapshot made by Measure for one operation. `heights` is indexed by row, so it is out of date
// once the rows change.
struct Metrics {
  int itemHeight = 16;
  int indent = 19;
  int imageW = 0, imageH = 0;
  int stateW = 0, stateH = 0;
  int gap = 3;
  int pad = 2;
  RECT area;                // where rows are drawn
  std::vector<int> heights;  // each row's height when labels wrap; empty: every row is itemHeight high
  // A row outside the list counts as itemHeight, which lets HitTest walk past the last row and
  // still come to an end.
  int Height(int row) const {
    return row >= 0 && row < static_cast<int>(heights.size()) ? heights[row] : itemHeight;
  }
};

// Null before WM_NCCREATE has stored the pointer and after WM_NCDESTROY has cleared it.
Tree* TreeOf(HWND w) { return reinterpret_cast<Tree*>(ui::GetWindowLongPtr(w, 0)); }

uint32_t Style(const Tree& t) { return static_cast<uint32_t>(ui::GetWindowLong(t.hwnd, ui::GWL_STYLE)); }

// Uses the handle purely as a key and does not dereference it, so a sentinel or an unknown handle
// gives null.
Item* ToItem(const Tree& t, HTREEITEM h) {
  if (h == nullptr) return nullptr;
  auto found = t.items.find(h);
  return found == t.items.end() ? nullptr : found->second.get();
}
// Ask this after a call that may reach the parent, because its handler can delete the item. Null
// is not valid.
bool Valid(const Tree& t, HTREEITEM h) { return ToItem(t, h) != nullptr; }

// Null gives an empty string, and a text without a terminator is cut at kMaxText units.
std::u16string ReadText(const char16_t* text) {
  std::u16string out;
  if (text == nullptr) return out;
  while (out.size() < kMaxText && text[out.size()] != 0) out.push_back(text[out.size()]);
  return out;
}

gdi::HFONT FontOf(const Tree& t) { return t.font != nullptr ? t.font : LookFont(); }

// ---- Notifications -----------------------------------------------------------------------------------

TVITEM Describe(const Tree& t, Item* item) {
  // For a null item the structure stays as constructed, which is how a notification says there is
  // no old or no new item.
  TVITEM tv;
  if (item == nullptr) return tv;
  tv.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  tv.hItem = item;
  // The stored state lacks the selected bit, so it is added here for the caret.
  tv.state = item->state | (item == t.caret ? TVIS_SELECTED : 0u);
  tv.stateMask = 0xFFFF;
  tv.lParam = item->lParam;
  return tv;
}

// Returns the parent's answer; for TVN_SELCHANGING and TVN_ITEMEXPANDING the callers take nonzero
// as a refusal.
LRESULT NotifyTree(Tree& t, UINT code, UINT action, Item* oldItem, Item* newItem) {
  NMTREEVIEW nm;
  nm.action = action;
  nm.itemOld = Describe(t, oldItem);
  nm.itemNew = Describe(t, newItem);
  return SendNotify(t.hwnd, code, &nm.hdr);
}

// The parent answers what an item left to it (its text or whether it has children).
void AskParent(Tree& t, Item* item, uint32_t mask, NMTVDISPINFO& info, char16_t* buffer, int capacity) {
  info.item = Describe(t, item);
  // Describe has just written its own mask, so the request is put in after it.
  info.item.mask = mask | TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
  info.item.pszText = buffer;
  info.item.cchTextMax = capacity;
  SendNotify(t.hwnd, TVN_GETDISPINFO, &info.hdr);
}

// Inserted children win over what cChildren declared. For Kids::Callback this sends
// TVN_GETDISPINFO, so the item may be gone on return.
bool HasChildren(Tree& t, Item* item) {
  if (item->first != nullptr) return true;
  switch (item->kids) {
    case Kids::Yes: return true;
    case Kids::No:
    case Kids::Auto: return false;
    case Kids::Callback: break;
  }
  NMTVDISPINFO info;
  AskParent(t, item, TVIF_CHILDREN, info, nullptr, 0);
  const bool yes = info.item.cChildren > 0;
  // With TVIF_DI_SETITEM the parent asks for its answer to be kept, and later calls no longer ask.
  // Its handler may have deleted the item, hence Valid before the write.
  if ((info.item.mask & TVIF_DI_SETITEM) && Valid(t, item)) item->kids = yes ? Kids::Yes : Kids::No;
  return yes;
}

// Returns a copy, because the parent may answer in the local buffer or point pszText at a string
// of its own.
std::u16string TextOf(Tree& t, Item* item) {
  if (!item->textCallback) return item->text;
  char16_t buffer[260] = {};
  NMTVDISPINFO info;
  AskParent(t, item, TVIF_TEXT, info, buffer, 260);
  // The callback sentinel is not a readable address, so getting it back counts as empty text.
  std::u16string text = info.item.pszText == LPSTR_TEXTCALLBACK ? std::u16string() : ReadText(info.item.pszText);
  if ((info.item.mask & TVIF_DI_SETITEM) && Valid(t, item)) {
    item->text = text;
    item->textCallback = false;
  }
  return text;
}

// ---- Rows, metrics and layout ------------------------------------------------------------------------

void CollectRows(Item* parent, std::vector<Item*>& rows) {
  // Goes depth first with the parent ahead of its children: A (expanded, with A1 and A2) and B
  // give A, A1, A2, B. A collapsed item keeps its own row, but its descendants get none.
  for (Item* i = parent->first; i != nullptr; i = i->next) {
    rows.push_back(i);
    if (i->state & TVIS_EXPANDED) CollectRows(i, rows);
  }
}

// The reference is to the cached list, which the next call after Changed rebuilds in place. Copy
// it when the parent may be called while walking it, as Paint does.
const std::vector<Item*>& Rows(Tree& t) {
  if (t.rowsDirty) {
    t.rows.clear();
    CollectRows(&t.root, t.rows);
    t.rowsDirty = false;
  }
  return t.rows;
}

// A linear search; -1 means that a collapsed ancestor hides the item.
int RowOf(Tree& t, Item* item) {
  const auto& rows = Rows(t);
  auto it = std::find(rows.begin(), rows.end(), item);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// The hidden root is not counted: a top-level item has depth 0 and its child depth 1.
int Depth(const Item* item) {
  int d = 0;
  for (const Item* p = item->parent; p != nullptr && p->parent != nullptr; p = p->parent) ++d;
  return d;
}

void MeasureLines(Tree& t, Metrics& m);

// Takes the geometry afresh from the look, font, image lists and client size. With wrapped labels
// it also reads the item texts, so it can send TVN_GETDISPINFO.
Metrics Measure(Tree& t) {
  const Look& look = CurrentLook();
  Metrics m;
  m.pad = look.padding;
  m.gap = 3 * look.scale;
  if (t.normal != nullptr) gdi::ImageList_GetIconSize(t.normal, &m.imageW, &m.imageH);
  if (t.stateImages != nullptr) gdi::ImageList_GetIconSize(t.stateImages, &m.stateW, &m.stateH);
  gdi::SelectObject(t.measure, FontOf(t));
  gdi::TEXTMETRIC tm;
  gdi::GetTextMetrics(t.measure, &tm);
  // The tallest part decides. With a scale of 1, a look line of 16, text of 13 and images 16 high,
  // it is max(16, 15, 18, 2) = 18.
  m.itemHeight =
      std::max({look.lineHeight, tm.tmHeight + 2 * look.scale, m.imageH + 2 * look.scale, m.stateH + 2 * look.scale});
  m.indent = std::max(look.lineHeight, m.imageW) + m.gap;
  RECT client;
  ui::GetClientRect(t.hwnd, &client);
  const uint32_t style = Style(t);
  // The border is drawn inside the client area, so the rows must keep clear of it.
  m.area = (style & ui::WS_BORDER) ? InsideFrame(client) : client;
  // Has to come last: the wrapping width depends on the area, indent and image sizes set above.
  if (t.exStyle & TVS_EX_WRAPLABELS) MeasureLines(t, m);
  return m;
}

int TextWidth(Tree& t, const std::u16string& text) {
  gdi::SelectObject(t.measure, FontOf(t));
  gdi::SIZE size;
  gdi::GetTextExtentPoint32(t.measure, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The rows from `first` that fit the area whole (at least one).
int PageRows(Tree& t, const Metrics& m, int first) {
  const int room = m.area.bottom - m.area.top;
  const int count = static_cast<int>(Rows(t).size());
  int used = 0, rows = 0;
  // With 50 pixels of room and rows 16 high, three rows take 48 and a fourth would need 64, so the
  // answer is 3. A partly shown row does not count.
  for (int row = std::max(first, 0); row < count && used + m.Height(row) <= room; ++row, ++rows) used += m.Height(row);
  return std::max(1, rows);
}

// The highest top row that still shows row `last` whole at the bottom.
int TopEndingAt(const Metrics& m, int last) {
  const int room = m.area.bottom - m.area.top;
  int top = last;
  // Walks upwards while the row above still fits. With room for 50, rows of 16 and last = 9, the
  // heights add up to 16, 32, 48, and the top is 7. A last row taller than the room becomes the
  // top itself.
  for (int used = m.Height(last); top > 0 && used + m.Height(top - 1) <= room;) used += m.Height(--top);
  return top;
}

// The first row that shows the last row whole at the bottom.
int LastTop(Tree& t, const Metrics& m) {
  const int count = static_cast<int>(Rows(t).size());
  return count > 0 ? TopEndingAt(m, count - 1) : 0;
}

// Lays the parts out from left to right. With area.left 0, indent 19, depth 1 and a root cell
// there are 2 cells: content is 38 and cellLeft 19. An image 16 wide with a gap of 3 puts the
// label at 57, and text 40 wide with a pad of 2 ends it at 101.
RowLayout Layout(Tree& t, const Metrics& m, Item* item) {
  const uint32_t style = Style(t);
  // Top-level items get a cell of their own only with TVS_LINESATROOT and something to draw in it.
  const bool rootCell = (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
  const int cells = Depth(item) + (rootCell ? 1 : 0);
  RowLayout r;
  r.content = m.area.left + cells * m.indent;
  r.cellLeft = cells > 0 ? r.content - m.indent : r.content;
  r.image = r.content;
  // State image index 0 means none, so such an item takes no room for one.
  if (t.stateImages != nullptr && (item->state & TVIS_STATEIMAGEMASK)) r.image += m.stateW;
  // The room depends on the list being set, not on the item's index, so labels on one level line
  // up even where an image is missing.
  r.label = r.image + (t.normal != nullptr ? m.imageW + m.gap : 0);
  r.labelRight = r.label + TextWidth(t, TextOf(t, item)) + 2 * m.pad;
  // Heights are filled in only when labels wrap. The label then stops at the area's edge, but
  // keeps one pixel of text width however deep the item is.
  if (!m.heights.empty()) r.labelRight = std::min(r.labelRight, std::max(r.label + 2 * m.pad + 1, static_cast<int>(m.area.right)));
  return r;
}

// Also serves rows scrolled off the top. With top = 2, rows of 16 and area.top 0, row 4 is at 32
// and row 0 at -32.
int RowTop(const Tree& t, const Metrics& m, int row) {
  int y = m.area.top;
  for (int r = t.top; r < row; ++r) y += m.Height(r);
  for (int r = row; r < t.top; ++r) y -= m.Height(r);
  return y;
}

// Shared by MeasureLines and PaintRow; if the two differed, the text could break into more lines
// than its row has room for.
constexpr uint32_t kLabelFormat = gdi::DT_WORDBREAK | gdi::DT_NOPREFIX;

// Each row's height at the width its label has: one row's height and a text line more for each further
// line; a word wider than that stays on its line.
void MeasureLines(Tree& t, Metrics& m) {
  const auto& rows = Rows(t);
  // Filled before Layout is called below, because a non-empty list is what makes Layout stop the
  // label at the edge. Rows that need no wrapping keep this value.
  m.heights.assign(rows.size(), m.itemHeight);
  gdi::SelectObject(t.measure, FontOf(t));
  gdi::TEXTMETRIC tm;
  gdi::GetTextMetrics(t.measure, &tm);
  // Kept at 1 or more because it divides below.
  const int lineHeight = std::max(1, static_cast<int>(tm.tmHeight));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowLayout r = Layout(t, m, rows[i]);
    // The same width PaintRow gives the text: the label less its padding on both sides.
    const int width = m.area.right - r.label - 2 * m.pad;
    const std::u16string text = TextOf(t, rows[i]);
    if (width <= 0 || TextWidth(t, text) <= width) continue;
    RECT box{0, 0, width, 0};
    gdi::DrawText(t.measure, text.c_str(), static_cast<int>(text.size()), &box, kLabelFormat | gdi::DT_CALCRECT);
    // Rounds up to whole lines. With lines of 13, a box of 39 gives (39 + 12) / 13 = 3, and an
    // itemHeight of 18 grows to 18 + 2 * 13 = 44.
    const int textLines = std::max(1, static_cast<int>((box.bottom - box.top + lineHeight - 1) / lineHeight));
    m.heights[i] = m.itemHeight + (textLines - 1) * lineHeight;
  }
}

// ---- Scrolling ---------------------------------------------------------------------------------------

// Shows the vertical bar when the rows do not fit, keeps the top row in range and tells the bar.
void UpdateScroll(Tree& t) {
  const int count = static_cast<int>(Rows(t).size());
  Metrics m = Measure(t);
  // The top is clamped before the page is counted, since wrapped rows differ in height and the
  // page depends on where it starts.
  t.top = std::clamp(t.top, 0, count > 0 ? LastTop(t, m) : 0);
  const int page = PageRows(t, m, t.top);
  // PageRows gives at least 1, so a single row taller than the window counts as fitting and gets
  // no bar.
  const bool fits = t.top == 0 && page >= count;
  internal::SetRowScroll(t.hwnd, count, page, t.top, !fits && !(Style(t) & TVS_NOSCROLL));
}

// Something in the rows changed: the list of rows, the bar and the picture follow.
void Changed(Tree& t) {
  // Must come first: UpdateScroll reads the rows and would otherwise get the old list, which may
  // point at freed items.
  t.rowsDirty = true;
  UpdateScroll(t);
  ui::InvalidateRect(t.hwnd, nullptr, false);
}

// UpdateScroll clamps the request, and the comparison comes after that: when the last possible top
// is 7 and the tree is there, asking for 9 changes nothing and returns false.
bool ScrollTo(Tree& t, int top) {
  const int before = t.top;
  t.top = top;
  UpdateScroll(t);
  if (t.top == before) return false;
  ui::InvalidateRect(t.hwnd, nullptr, false);
  return true;
}

void EndEdit(Tree& t, bool cancel);
bool Expand(Tree& t, Item* item, WPARAM code, bool byUser);

// Opens the item's collapsed ancestors and scrolls its row into view; true when anything moved.
bool EnsureVisible(Tree& t, Item* item) {
  std::vector<Item*> closed;
  for (Item* p = item->parent; p != nullptr && p != &t.root; p = p->parent) {
    if (!(p->state & TVIS_EXPANDED)) closed.push_back(p);
  }
  bool moved = false;
  // The ancestors were gathered from the inside out; going backwards opens the outermost first.
  // Each Expand may notify the parent, so each pointer is checked before use.
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    if (!Valid(t, *it)) return moved;
    moved = Expand(t, *it, TVE_EXPAND, false) || moved;
  }
  if (!Valid(t, item)) return moved;
  const int row = RowOf(t, item);
  // Still no row: the parent refused to open one of the ancestors.
  if (row < 0) return moved;
  const Metrics m = Measure(t);
  // Scrolls as little as possible: a row above the view becomes the top one, a row below it
  // becomes the last whole one.
  if (row < t.top) return ScrollTo(t, row) || moved;
  if (row >= t.top + PageRows(t, m, t.top)) return ScrollTo(t, TopEndingAt(m, row)) || moved;
  return moved;
}

// ---- Selection, expansion, deletion ------------------------------------------------------------------

// `force`: the old caret is going away, so a refusal cannot keep it.
bool Select(Tree& t, Item* item, UINT action, bool force = false) {
  // Selecting the caret again sends no notification and just brings it into view. A null item
  // clears the selection.
  if (item == t.caret) {
    if (item != nullptr) EnsureVisible(t, item);
    return true;
  }
  Item* old = t.caret;
  if (NotifyTree(t, TVN_SELCHANGING, action, old, item) != 0 && !force) return false;
  // The TVN_SELCHANGING handler may have deleted either item. Without the new one there is nothing
  // to select; a missing old one is reported as null.
  if (item != nullptr && !Valid(t, item)) return false;
  if (old != nullptr && !Valid(t, old)) old = nullptr;
  t.caret = item;
  ui::InvalidateRect(t.hwnd, nullptr, false);
  if (item != nullptr) EnsureVisible(t, item);
  // Sends t.caret and not `item`, because opening ancestors in EnsureVisible calls the parent,
  // which may have moved the caret meanwhile.
  NotifyTree(t, TVN_SELCHANGED, action, old, t.caret);
  return true;
}

// An item counts as within itself, which Delete relies on; Expand rules that case out separately.
bool IsWithin(const Item* item, const Item* ancestor) {
  for (const Item* p = item; p != nullptr; p = p->parent) {
    if (p == ancestor) return true;
  }
  return false;
}

// Closes the gap among the siblings, or moves the parent's first or last when the item stood at an
// end. Its children and its parent pointer stay as they were.
void Unlink(Item* item) {
  Item* parent = item->parent;
  (item->prev != nullptr ? item->prev->next : parent->first) = item->next;
  (item->next != nullptr ? item->next->prev : parent->last) = item->prev;
  item->next = item->prev = nullptr;
}

// Frees the item and everything below it, children first. It leaves the links of siblings and
// parent, the caret, the editor and the cached rows alone, so the caller has to put those right.
void Forget(Tree& t, Item* item) {
  for (Item* c = item->first; c != nullptr;) {
    // Read before the call, which frees c.
    Item* next = c->next;
    Forget(t, c);
    c = next;
  }
  t.items.erase(item);
}

void DeleteChildrenOf(Tree& t, Item* parent);

// Removes an item with its branch, or empties the tree when given the root. The edit and the caret
// leave the branch first, while its pointers still hold.
bool Delete(Tree& t, Item* item) {
  if (t.editing != nullptr && IsWithin(t.editing, item)) EndEdit(t, true);
  // Ending the edit notified the parent, which may have deleted the item. The root is not in the
  // map and needs its own test.
  if (!Valid(t, item) && item != &t.root) return false;
  if (t.caret != nullptr && IsWithin(t.caret, item)) {
    // The caret goes to the next sibling, else the previous one, else the parent, else nowhere.
    // With A, B, C, deleting B selects C and deleting C selects B; deleting an only child selects
    // its parent.
    Item* next = item == &t.root           ? nullptr
                 : item->next != nullptr   ? item->next
                 : item->prev != nullptr   ? item->prev
                 : item->parent != &t.root ? item->parent
                                           : nullptr;
    if (next != nullptr) {
      Select(t, next, TVC_UNKNOWN, true);
    } else {
      // With nothing left to select, the caret is dropped without a notification.
      t.caret = nullptr;
    }
    if (item != &t.root && !Valid(t, item)) return true;  // the parent deleted it meanwhile
    // Select may have failed, or a handler may have put the caret back into the branch; it must
    // not point at memory about to be freed.
    if (t.caret != nullptr && IsWithin(t.caret, item)) t.caret = nullptr;
  }
  if (item == &t.root) {
    // The root is part of Tree itself, so just its children are freed.
    DeleteChildrenOf(t, &t.root);
    t.top = 0;
  } else {
    Unlink(item);
    Forget(t, item);
  }
  Changed(t);
  return true;
}

// Frees the children without moving the caret or calling Changed; both are left to the caller.
void DeleteChildrenOf(Tree& t, Item* parent) {
  for (Item* c = parent->first; c != nullptr;) {
    Item* next = c->next;
    Forget(t, c);
    c = next;
  }
  parent->first = parent->last = nullptr;
}

// Returns whether the request succeeded; for a collapse that means the item was expanded before.
// `byUser` makes an expansion notify the parent even when the item has been open before.
bool Expand(Tree& t, Item* item, WPARAM code, bool byUser) {
  // The toggle code is the collapse and expand bits together (1 | 2 = 3), so it works as a mask
  // that drops extra flags such as TVE_COLLAPSERESET.
  WPARAM action = code & TVE_TOGGLE;
  const bool expanded = (item->state & TVIS_EXPANDED) != 0;
  if (action == TVE_TOGGLE) action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
  if (action == TVE_EXPAND) {
    if (expanded) return true;
    if (!HasChildren(t, item) || !Valid(t, item)) return false;
    // Programmatic expansion tells the parent only the first time, as the classic control does.
    const bool notify = byUser || !(item->state & TVIS_EXPANDEDONCE);
    // The parent may insert the children in this handler; the rows are collected after it, in
    // Changed, so they show at once.
    if (notify && (NotifyTree(t, TVN_ITEMEXPANDING, TVE_EXPAND, nullptr, item) != 0 || !Valid(t, item))) return false;
    item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    Changed(t);
    if (notify) NotifyTree(t, TVN_ITEMEXPANDED, TVE_EXPAND, nullptr, item);
    return true;
  }
  if (action != TVE_COLLAPSE) return false;
  if (expanded) {
    if (NotifyTree(t, TVN_ITEMEXPANDING, TVE_COLLAPSE, nullptr, item) != 0 || !Valid(t, item)) return false;
    // A caret inside the branch would lose its row, so it moves to the collapsing item whether the
    // parent agrees or not.
    if (t.caret != nullptr && t.caret != item && IsWithin(t.caret, item)) Select(t, item, TVC_UNKNOWN, true);
    if (!Valid(t, item)) return false;
    // The editor would be left standing over another row. An edit of the collapsing item itself
    // goes on.
    if (t.editing != nullptr && t.editing != item && IsWithin(t.editing, item)) EndEdit(t, true);
    item->state &= ~TVIS_EXPANDED;
    Changed(t);
    NotifyTree(t, TVN_ITEMEXPANDED, TVE_COLLAPSE, nullptr, item);
    if (!Valid(t, item)) return true;
  }
  // Drops the children and forgets that the item was ever open, so the next expansion notifies the
  // parent again and it can refill the branch. With no children inserted, the item opens again
  // only if its cChildren setting says it has some.
  if (code & TVE_COLLAPSERESET) {
    DeleteChildrenOf(t, item);
    item->state &= ~TVIS_EXPANDEDONCE;
    Changed(t);
  }
  return expanded;
}

// ---- Items -------------------------------------------------------------------------------------------

void ApplyFields(Item* item, const TVITEM& tv) {
  // Copies just the fields named in the mask, for both insertion and TVM_SETITEM. The caller must
  // call Changed.
  if (tv.mask & TVIF_TEXT) {
    item->textCallback = tv.pszText == LPSTR_TEXTCALLBACK;
    item->text = item->textCallback ? std::u16string() : ReadText(tv.pszText);
  }
  if (tv.mask & TVIF_IMAGE) item->image = tv.iImage;
  if (tv.mask & TVIF_SELECTEDIMAGE) item->selectedImage = tv.iSelectedImage;
  if (tv.mask & TVIF_PARAM) item->lParam = tv.lParam;
  if (tv.mask & TVIF_STATE) {
    // The selected and focused bits follow the caret and are dropped here. Other bits change where
    // stateMask has them: TVIS_EXPANDED in the mask with a state of 0 closes the branch without
    // notifying the parent.
    const uint32_t mask = tv.stateMask & ~(TVIS_SELECTED | TVIS_FOCUSED);
    item->state = (item->state & ~mask) | (tv.state & mask);
  }
  if (tv.mask & TVIF_CHILDREN) {
    item->kids = tv.cChildren == I_CHILDRENCALLBACK ? Kids::Callback : tv.cChildren > 0 ? Kids::Yes : Kids::No;
  }
}

// Returns the new handle, or null for a null structure or an unknown parent.
HTREEITEM Insert(Tree& t, const TVINSERTSTRUCT* in) {
  if (in == nullptr) return nullptr;
  Item* parent = &t.root;
  if (in->hParent != nullptr && in->hParent != TVI_ROOT) {
    parent = ToItem(t, in->hParent);
    if (parent == nullptr) return nullptr;
  }
  auto owned = std::make_unique<Item>();
  Item* item = owned.get();
  // Comes before the place is chosen, because TVI_SORT compares the new item's text.
  ApplyFields(item, in->item);
  item->parent = parent;
  // The sibling it goes after (null: first).
  Item* after = parent->last;
  // A handle that is unknown or belongs to another parent falls through these cases like TVI_LAST,
  // and the item goes to the end.
  if (in->hInsertAfter == TVI_FIRST) {
    after = nullptr;
  } else if (in->hInsertAfter == TVI_SORT) {
    after = nullptr;
    // Passes siblings that sort before the new text or equal it, and stops at the first greater
    // one: C goes after both c's in a, c, c, e. This gives sorted order only if the siblings are
    // sorted already.
    for (Item* s = parent->first; s != nullptr && text::CompareNoCase(s->text, item->text) <= 0; s = s->next) after = s;
  } else if (Item* s = ToItem(t, in->hInsertAfter); s != nullptr && s->parent == parent) {
    after = s;
  }
  // The item's own links are set first, since the two statements after them find the neighbours
  // through these.
  item->prev = after;
  item->next = after != nullptr ? after->next : parent->first;
  (item->prev != nullptr ? item->prev->next : parent->first) = item;
  (item->next != nullptr ? item->next->prev : parent->last) = item;
  // Ownership passes to the map here; `owned` is empty afterwards, so the raw pointer is used from
  // now on.
  t.items.emplace(item, std::move(owned));
  Changed(t);
  return item;
}

bool GetItem(Tree& t, TVITEM* tv) {
  if (tv == nullptr) return false;
  Item* item = ToItem(t, tv->hItem);
  if (item == nullptr) return false;
  if (tv->mask & TVIF_TEXT) {
    const std::u16string text = TextOf(t, item);
    if (tv->pszText != nullptr && tv->pszText != LPSTR_TEXTCALLBACK && tv->cchTextMax > 0) {
      // cchTextMax includes the terminator: with 5, "Folder" is cut to "Fold" and a null.
      const size_t n = std::min(text.size(), static_cast<size_t>(tv->cchTextMax - 1));
      std::copy_n(text.data(), n, tv->pszText);
      tv->pszText[n] = 0;
    }
  }
  if (tv->mask & TVIF_IMAGE) tv->iImage = item->image;
  if (tv->mask & TVIF_SELECTEDIMAGE) tv->iSelectedImage = item->selectedImage;
  if (tv->mask & TVIF_PARAM) tv->lParam = item->lParam;
  if (tv->mask & TVIF_STATE) {
    uint32_t state = item->state;
    if (item == t.caret) state |= TVIS_SELECTED | (ui::GetFocus() == t.hwnd ? TVIS_FOCUSED : 0u);
    // A zero stateMask counts as a request for the low 16 bits.
    tv->state = state & (tv->stateMask != 0 ? tv->stateMask : 0xFFFFu);
  }
  if (tv->mask & TVIF_CHILDREN) {
    // A callback item without inserted children is reported as such; the parent is not asked.
    tv->cChildren = item->first != nullptr         ? 1
                    : item->kids == Kids::Callback ? I_CHILDRENCALLBACK
                    : item->kids == Kids::Yes      ? 1
                                                   : 0;
  }
  return true;
}

bool SetItem(Tree& t, const TVITEM* tv) {
  if (tv == nullptr) return false;
  Item* item = ToItem(t, tv->hItem);
  if (item == nullptr) return false;
  ApplyFields(item, *tv);
  Changed(t);
  return true;
}

// Answers null where there is no such item. Sentinels and unknown handles have already become a
// null `item` here, so the cases that accept TVI_ROOT look at `from`.
HTREEITEM NextItem(Tree& t, WPARAM code, HTREEITEM from) {
  Item* item = ToItem(t, from);
  switch (code) {
    case TVGN_ROOT: return t.root.first;
    case TVGN_CARET: return t.caret;
    case TVGN_CHILD:
      if (from == nullptr || from == TVI_ROOT) return t.root.first;
      return item != nullptr ? item->first : nullptr;
    case TVGN_NEXT: return item != nullptr ? item->next : nullptr;
    case TVGN_PREVIOUS: return item != nullptr ? item->prev : nullptr;
    // The parent of a top-level item is the hidden root, which is no handle a caller could use, so
    // it is reported as null.
    case TVGN_PARENT: return item != nullptr && item->parent != &t.root ? item->parent : nullptr;
    case TVGN_FIRSTVISIBLE: {
      const auto& rows = Rows(t);
      return t.top < static_cast<int>(rows.size()) ? rows[t.top] : nullptr;
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      if (item == nullptr) return nullptr;
      const int row = RowOf(t, item);
      const int to = row + (code == TVGN_NEXTVISIBLE ? 1 : -1);
      const auto& rows = Rows(t);
      // "Visible" here means having a row, on screen or not. The test on row matters: a hidden
      // item has row -1, and one step further would wrongly give the first row.
      return row >= 0 && to >= 0 && to < static_cast<int>(rows.size()) ? rows[to] : nullptr;
    }
    default: return nullptr;
  }
}

void HitTest(Tree& t, TVHITTESTINFO& hit) {
  hit.flags = 0;
  hit.hItem = nullptr;
  RECT client;
  ui::GetClientRect(t.hwnd, &client);
  const POINT p = hit.pt;
  if (p.y < client.top) hit.flags |= TVHT_ABOVE;
  if (p.y >= client.bottom) hit.flags |= TVHT_BELOW;
  if (p.x < client.left) hit.flags |= TVHT_TOLEFT;
  if (p.x >= client.right) hit.flags |= TVHT_TORIGHT;
  // Outside the client area the flags can combine, such as above and to the left, and no item is
  // looked for.
  if (hit.flags != 0) return;
  const Metrics m = Measure(t);
  const auto& rows = Rows(t);
  int row = -1;
  if (p.y >= m.area.top) {
    row = t.top;
    // Steps down until the bottom edge of a row passes the point. With top = 2, rows of 16 and
    // area.top 0, y = 40 passes 16 and 32 and stops at 48, in row 4.
    for (int y = m.area.top + m.Height(row); y <= p.y; y += m.Height(row)) ++row;
  }
  if (row < 0 || row >= static_cast<int>(rows.size()) || p.x >= m.area.right || p.x < m.area.left) {
    hit.flags = TVHT_NOWHERE;
    return;
  }
  Item* item = rows[row];
  const RowLayout r = Layout(t, m, item);
  hit.hItem = item;
  // The bounds are tested from left to right, so a part without width, such as a missing state
  // image, is passed over.
  if (p.x < r.cellLeft) {
    hit.flags = TVHT_ONITEMINDENT;
  } else if (p.x < r.content) {
    hit.flags = (Style(t) & TVS_HASBUTTONS) && HasChildren(t, item) ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
  } else if (p.x < r.image) {
    hit.flags = TVHT_ONITEMSTATEICON;
  } else if (p.x < r.label) {
    hit.flags = TVHT_ONITEMICON;
  } else if (p.x < r.labelRight) {
    hit.flags = TVHT_ONITEMLABEL;
  } else {
    hit.flags = TVHT_ONITEMRIGHT;
  }
}

// False for an unknown item or one under a collapsed ancestor. An item merely scrolled away still
// gets a rectangle, outside the area.
bool ItemRect(Tree& t, bool labelOnly, RECT* rect) {
  if (rect == nullptr) return false;
  HTREEITEM handle;
  // The caller passes the handle in the first bytes of the rectangle, so it has to be read before
  // the result overwrites them.
  std::memcpy(&handle, rect, sizeof handle);
  Item* item = ToItem(t, handle);
  if (item == nullptr) return false;
  const int row = RowOf(t, item);
  if (row < 0) return false;
  const Metrics m = Measure(t);
  const int y = RowTop(t, m, row);
  if (labelOnly) {
    const RowLayout r = Layout(t, m, item);
    *rect = {r.label, y, r.labelRight, y + m.Height(row)};
  } else {
    *rect = {m.area.left, y, m.area.right, y + m.Height(row)};
  }
  return true;
}

// Changes links alone, so handles and the caret stay good. Items with equal text keep their order,
// and items with callback text compare as empty. The caller calls Changed once after the whole
// recursion.
void SortChildren(Tree& t, Item* parent, bool recurse) {
  std::vector<Item*> kids;
  for (Item* c = parent->first; c != nullptr; c = c->next) kids.push_back(c);
  std::stable_sort(kids.begin(), kids.end(),
                   [](const Item* a, const Item* b) { return text::CompareNoCase(a->text, b->text) < 0; });
  parent->first = parent->last = nullptr;
  for (Item* c : kids) {
    c->prev = parent->last;
    // Cleared now and filled in by the next pass; the last child keeps null.
    c->next = nullptr;
    (parent->last != nullptr ? parent->last->next : parent->first) = c;
    parent->last = c;
    if (recurse) SortChildren(t, c, true);
  }
}

// ---- Label editing -----------------------------------------------------------------------------------

// The editor is an edit control subclassed by EditorProc; its own procedure is kept in this property.
constexpr char16_t kEditorProcProp[] = u"OrvantoTreeEditorProc";

LRESULT EditorProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);

// Returns the editor, or null if the item has no row, the window cannot be made or the parent
// refuses. The early steps can all reach the parent, so the item is checked again between them.
HWND EditLabel(Tree& t, Item* item) {
  if (t.editor != nullptr) EndEdit(t, false);
  if (!Valid(t, item)) return nullptr;
  ui::SetFocus(t.hwnd);
  Select(t, item, TVC_UNKNOWN);
  if (!Valid(t, item)) return nullptr;
  EnsureVisible(t, item);
  const int row = RowOf(t, item);
  if (row < 0) return nullptr;
  const Metrics m = Measure(t);
  // Taken after EnsureVisible, which may have scrolled the tree.
  const RowLayout r = Layout(t, m, item);
  const std::u16string text = TextOf(t, item);
  // The edit's text stands where the label's did; the box grows around it when the row is too low for
  // the edit's border and margins.
  gdi::SelectObject(t.measure, FontOf(t));
  gdi::TEXTMETRIC tm;
  gdi::GetTextMetrics(t.measure, &tm);
  const int edge = device::GetSystemMetrics(device::SM_CXBORDER) + CurrentLook().frame;
  // With an itemHeight of 18, text of 13 and an edge of 4, the box is 21 high and starts (21 - 18)
  // / 2 = 1 pixel above the row.
  const int height = std::max(m.itemHeight, tm.tmHeight + 2 * edge);
  const int left = std::max(m.area.left, r.label - edge);
  const int top = RowTop(t, m, row) - (height - m.itemHeight) / 2;
  HWND editor =
      ui::CreateWindowEx(0, WC_EDIT, text.c_str(), ui::WS_CHILD | ui::WS_BORDER | ES_AUTOHSCROLL, left, top,
                         std::max(r.labelRight, m.area.right) - left, height, t.hwnd, nullptr, nullptr, nullptr);
  if (editor == nullptr) return nullptr;
  ui::SendMessage(editor, ui::WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(t)), 0);
  const auto editProc = ui::SetWindowLongPtr(editor, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&EditorProc));
  ui::SetProp(editor, kEditorProcProp, reinterpret_cast<void*>(editProc));
  // Start and end are equal: the insertion point stands after the text and nothing is selected.
  ui::SendMessage(editor, EM_SETSEL, text.size(), static_cast<LPARAM>(text.size()));
  // Set before the notification, so that the parent's handler can fetch the editor with
  // TVM_GETEDITCONTROL or end the edit.
  t.editor = editor;
  t.editing = item;
  std::u16string buffer = text;
  // A writable copy with at least 260 units; the added ones are zero and end the text.
  buffer.resize(std::max<size_t>(buffer.size() + 1, 260));
  NMTVDISPINFO info;
  info.item = Describe(t, item);
  info.item.mask |= TVIF_TEXT;
  info.item.pszText = buffer.data();
  info.item.cchTextMax = static_cast<int32_t>(buffer.size());
  const bool refused = SendNotify(t.hwnd, TVN_BEGINLABELEDIT, &info.hdr) != 0;
  // The handler may have ended this edit or begun another, so the fields are cleared only if they
  // still name this editor, and the window is destroyed only if it still exists.
  if (refused || t.editor != editor || !Valid(t, item)) {
    if (t.editor == editor) {
      t.editor = nullptr;
      t.editing = nullptr;
    }
    if (ui::IsWindow(editor)) ui::DestroyWindow(editor);
    return nullptr;
  }
  ui::ShowWindow(editor, ui::SW_SHOW);
  ui::SetFocus(editor);
  return editor;
}

// Ends the edit if there is one. The parent is told either way, but its answer counts only when
// the text is kept: nonzero accepts the new text.
void EndEdit(Tree& t, bool cancel) {
  HWND editor = t.editor;
  Item* item = t.editing;
  if (editor == nullptr) return;
  // Cleared first because moving the focus or destroying the editor makes it send kEditorDone
  // again; TreeProc then finds no matching editor and the end is not reported twice.
  t.editor = nullptr;
  t.editing = nullptr;
  const bool hadFocus = ui::GetFocus() == editor;
  // Read while the window surely still exists; the notification below may change that.
  std::u16string text = ui::GetWindowTextString(editor);
  if (Valid(t, item)) {
    NMTVDISPINFO info;
    info.item = Describe(t, item);
    if (!cancel) {
      info.item.mask |= TVIF_TEXT;
      info.item.pszText = text.data();
      info.item.cchTextMax = static_cast<int32_t>(text.size() + 1);
    }
    const bool take = SendNotify(t.hwnd, TVN_ENDLABELEDIT, &info.hdr) != 0;
    if (!cancel && take && Valid(t, item)) {
      item->text = text;
      // Text typed for a callback item becomes its own, and the parent is no longer asked for it.
      item->textCallback = false;
      Changed(t);
    }
  }
  // Gives the focus back to the tree unless the parent's handler has moved it elsewhere.
  if (hadFocus && ui::GetFocus() == editor) ui::SetFocus(t.hwnd);
  if (ui::IsWindow(editor)) ui::DestroyWindow(editor);
  ui::InvalidateRect(t.hwnd, nullptr, false);
}

// Return keeps the text, Escape cancels, and losing the focus keeps it; the edit does the rest. The tree
// hears of the end through kEditorDone, and ignores an editor it has already let go.
LRESULT EditorProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto edit = reinterpret_cast<ui::WNDPROC>(ui::GetProp(w, kEditorProcProp));
  if (edit == nullptr) return ui::DefWindowProc(w, message, wParam, lParam);
  switch (message) {
    case ui::WM_KEYDOWN:
      if (wParam != ui::VK_RETURN && wParam != ui::VK_ESCAPE) break;
      // The tree destroys this window during the call, so the key is not passed on to the edit
      // afterwards.
      ui::SendMessage(ui::GetParent(w), kEditorDone, wParam == ui::VK_ESCAPE, reinterpret_cast<LPARAM>(w));
      return 0;
    case ui::WM_CHAR:
      // The characters that follow the Return and Escape keys are swallowed so that the edit does
      // not act on them.
      if (wParam == u'\r' || wParam == 0x1B) return 0;
      break;
    case ui::WM_KILLFOCUS: {
      // The edit deals with the loss first, since the message after it destroys the window.
      const LRESULT result = ui::CallWindowProc(edit, w, message, wParam, lParam);
      ui::SendMessage(ui::GetParent(w), kEditorDone, 0, reinterpret_cast<LPARAM>(w));
      return result;
    }
    // Keeps a dialog from taking Return and Escape for its own buttons.
    case ui::WM_GETDLGCODE: return ui::CallWindowProc(edit, w, message, wParam, lParam) | ui::DLGC_WANTALLKEYS;
    default: break;
  }
  return ui::CallWindowProc(edit, w, message, wParam, lParam);
}

// ---- Painting ----------------------------------------------------------------------------------------

void Dotted(gdi::HDC dc, int x0, int y0, int x1, int y1, gdi::COLORREF color) {
  // Horizontal or vertical; every other pixel, on a grid so neighbouring rows join up.
  for (int x = x0, y = y0; x <= x1 && y <= y1; x0 == x1 ? ++y : ++x) {
    // Parity is taken on absolute coordinates: at x = 10 the dots fall on y = 20, 22, 24 whichever
    // row draws them.
    if (((x + y) & 1) == 0) gdi::SetPixel(dc, x, y, color);
  }
}

void PaintButton(gdi::HDC dc, int cx, int cy, bool expanded) {
  const Look& look = CurrentLook();
  // At scale 1 the box is 9 pixels square and the arms are 5 long and 1 thick; at scale 2 it is 17
  // square with arms 9 long and 2 thick. The + 1 is there because the right and bottom edges are
  // not filled.
  const int half = 4 * look.scale;
  RECT box{cx - half, cy - half, cx + half + 1, cy + half + 1};
  gdi::FillRect(dc, &box, LookBrush(gdi::COLOR_WINDOW));
  DrawFlatFrame(dc, box, gdi::COLOR_BTNSHADOW);
  const int arm = half - 2 * look.scale;
  const int w = look.scale;
  RECT minus{cx - arm, cy - (w - 1) / 2, cx + arm + 1, cy - (w - 1) / 2 + w};
  gdi::FillRect(dc, &minus, LookBrush(gdi::COLOR_WINDOWTEXT));
  if (!expanded) {
    RECT bar{cx - (w - 1) / 2, cy - arm, cx - (w - 1) / 2 + w, cy + arm + 1};
    gdi::FillRect(dc, &bar, LookBrush(gdi::COLOR_WINDOWTEXT));
  }
}

void PaintRow(Tree& t, gdi::HDC dc, const Metrics& m, Item* item, int y, int height, bool focused) {
  const uint32_t style = Style(t);
  const RowLayout r = Layout(t, m, item);
  // The middle of the first text line, not of the whole row, so icons, button and connector stay
  // beside the first line of a wrapped label.
  const int cy = y + m.itemHeight / 2;
  const gdi::COLORREF lineColor = LookColor(gdi::COLOR_BTNSHADOW);
  const bool hasCell = r.cellLeft < r.content;
  if ((style & TVS_HASLINES) && hasCell) {
    // Its own connector, then the lines of ancestors that have siblings below.
    const int cx = r.cellLeft + m.indent / 2;
    const bool firstRoot = item->parent == &t.root && item->prev == nullptr;
    // The first top-level item has nothing above to join, so its line starts at the middle; an
    // item without a next sibling ends its line there.
    Dotted(dc, cx, firstRoot ? cy : y, cx, item->next != nullptr ? y + height - 1 : cy, lineColor);
    Dotted(dc, cx, cy, r.content - 1, cy, lineColor);
    int x = r.cellLeft;
    // Goes one cell left for each ancestor. At depth 2 without a root cell and an indent of 19,
    // cellLeft is 19: the parent's line is drawn in the cell at 0, and the loop stops because the
    // top-level ancestor has no cell.
    for (Item* a = item->parent; a != nullptr && a != &t.root && x > m.area.left; a = a->parent) {
      x -= m.indent;
      if (a->next != nullptr) Dotted(dc, x + m.indent / 2, y, x + m.indent / 2, y + height - 1, lineColor);
    }
  }
  if ((style & TVS_HASBUTTONS) && hasCell && HasChildren(t, item) && Valid(t, item)) {
    PaintButton(dc, r.cellLeft + m.indent / 2, cy, (item->state & TVIS_EXPANDED) != 0);
  }
  if (t.stateImages != nullptr && (item->state & TVIS_STATEIMAGEMASK)) {
    // The index sits in bits 12 to 15: a state of 0x2000 draws image 2.
    const int index = static_cast<int>((item->state & TVIS_STATEIMAGEMASK) >> 12);
    gdi::ImageList_Draw(t.stateImages, index, dc, r.content, y + (m.itemHeight - m.stateH) / 2, gdi::ILD_TRANSPARENT);
  }
  const bool selected = item == t.caret;
  if (t.normal != nullptr) {
    const int index = selected ? item->selectedImage : item->image;
    // An index outside the list draws nothing, though Layout has kept the room.
    if (index >= 0 && index < gdi::ImageList_GetImageCount(t.normal)) {
      gdi::ImageList_Draw(t.normal, index, dc, r.image, y + (m.itemHeight - m.imageH) / 2,
                          gdi::ILD_TRANSPARENT | (item->state & TVIS_OVERLAYMASK));
    }
  }
  RECT label{r.label, y + CurrentLook().scale, r.labelRight, y + height - CurrentLook().scale};
  int textColor = ui::IsWindowEnabled(t.hwnd) ? gdi::COLOR_WINDOWTEXT : gdi::COLOR_GRAYTEXT;
  // Without the focus the selection shows only with TVS_SHOWSELALWAYS, and then in the button
  // colour with normal text.
  if (selected && (focused || (style & TVS_SHOWSELALWAYS))) {
    gdi::FillRect(dc, &label, LookBrush(focused ? gdi::COLOR_HIGHLIGHT : gdi::COLOR_BTNFACE));
    if (focused) textColor = gdi::COLOR_HIGHLIGHTTEXT;
  }
  gdi::SetTextColor(dc, LookColor(textColor));
  const std::u16string text = TextOf(t, item);
  RECT inner{label.left + m.pad, y, label.right - m.pad, y + m.itemHeight};
  if (height > m.itemHeight) {
    // A wrapped label starts where a one-line label stands and goes on below.
    gdi::TEXTMETRIC tm;
    gdi::GetTextMetrics(dc, &tm);
    inner.top = y + (m.itemHeight - tm.tmHeight) / 2;
    inner.bottom = y + height;
    gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &inner, kLabelFormat);
  } else {
    gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &inner,
                  gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  }
  // Drawn after the text and the fill, which would cover it.
  if (selected && focused) gdi::DrawFocusRect(dc, &label);
}

void Paint(Tree& t) {
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(t.hwnd, &ps);
  const Metrics m = Measure(t);
  RECT client;
  ui::GetClientRect(t.hwnd, &client);
  const int saved = gdi::SaveDC(dc);
  // Paints the background here because WM_ERASEBKGND does nothing.
  gdi::FillRect(dc, &m.area, LookBrush(gdi::COLOR_WINDOW));
  // Comes before the clipping, which would cut the frame away.
  if (Style(t) & ui::WS_BORDER) DrawSunkenFrame(dc, client);
  gdi::IntersectClipRect(dc, m.area.left, m.area.top, m.area.right, m.area.bottom);
  gdi::SelectObject(dc, FontOf(t));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const bool focused = ui::GetFocus() == t.hwnd;
  const std::vector<Item*> rows = Rows(t);  // a copy: callbacks to the parent may change the tree
  for (int row = t.top; row < static_cast<int>(rows.size()); ++row) {
    const int y = RowTop(t, m, row);
    if (y >= m.area.bottom) break;
    // Skips items deleted by the parent while earlier rows were drawn.
    if (Valid(t, rows[row])) PaintRow(t, dc, m, rows[row], y, m.Height(row), focused);
  }
  gdi::RestoreDC(dc, saved);
  ui::EndPaint(t.hwnd, &ps);
}

// ---- Stylus and keys ---------------------------------------------------------------------------------

void ButtonDown(Tree& t, POINT p) {
  if (t.editor != nullptr) EndEdit(t, false);
  // Read after EndEdit, which may have handed the focus back from the editor to the tree.
  const bool hadFocus = ui::GetFocus() == t.hwnd;
  if (!hadFocus) ui::SetFocus(t.hwnd);
  ui::SHRGINFO gesture;
  gesture.hwndClient = t.hwnd;
  gesture.ptDown = p;
  gesture.dwFlags = ui::SHRG_NOTIFYPARENT;
  // A hold has told the parent already; a stylus still down has wandered off: neither is a tap.
  if (ui::SHRecognizeGesture(&gesture) == ui::GN_CONTEXTMENU) return;
  if (ui::GetKeyState(ui::VK_LBUTTON) & 0x8000) return;
  TVHITTESTINFO hit;
  hit.pt = p;
  HitTest(t, hit);
  Item* item = static_cast<Item*>(hit.hItem);
  // Taken before Select, so that the tap which selects an item does not also start editing it.
  const bool wasCaret = item != nullptr && item == t.caret;
  if (item != nullptr && (hit.flags & TVHT_ONITEMBUTTON)) {
    Expand(t, item, TVE_TOGGLE, true);
  } else if (item != nullptr && (hit.flags & TVHT_ONITEM)) {
    Select(t, item, TVC_BYMOUSE);
  }
  ui::NMHDR click;
  // Sent after the selection or expansion has taken effect. The handler may change the tree, so
  // the caret and the item are tested again below.
  SendNotify(t.hwnd, NM_CLICK, &click);
  // A second tap on the label of the selected item edits it.
  if (wasCaret && hadFocus && (hit.flags & TVHT_ONITEMLABEL) && (Style(t) & TVS_EDITLABELS) && item == t.caret &&
      Valid(t, item)) {
    EditLabel(t, item);
  }
}

void DoubleTap(Tree& t, POINT p) {
  if (t.editor != nullptr) EndEdit(t, false);
  TVHITTESTINFO hit;
  hit.pt = p;
  HitTest(t, hit);
  Item* item = static_cast<Item*>(hit.hItem);
  if (item == nullptr || !(hit.flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON))) return;
  // A double tap on the label or an icon selects first and goes no further if the parent refuses;
  // on the button it just toggles.
  if (!(hit.flags & TVHT_ONITEMBUTTON) && !Select(t, item, TVC_BYMOUSE)) return;
  if (Valid(t, item)) Expand(t, item, TVE_TOGGLE, true);
}

void KeyDown(Tree& t, UINT vk) {
  NMTVKEYDOWN key;
  key.wVKey = static_cast<uint16_t>(vk);
  // The parent hears of the key first and its answer is not used. The rows are fetched afterwards
  // because it may have changed them.
  SendNotify(t.hwnd, TVN_KEYDOWN, &key.hdr);
  const auto& rows = Rows(t);
  if (rows.empty()) return;
  Item* caret = t.caret;
  // -1 when there is no caret or it has no row: Up and Down then both go to the first row.
  const int row = caret != nullptr ? RowOf(t, caret) : -1;
  Item* to = nullptr;
  switch (vk) {
    case ui::VK_UP: to = row > 0 ? rows[row - 1] : row < 0 ? rows.front() : nullptr; break;
    case ui::VK_DOWN: to = row + 1 < static_cast<int>(rows.size()) ? rows[row + 1] : nullptr; break;
    case ui::VK_HOME: to = rows.front(); break;
    case ui::VK_END: to = rows.back(); break;
    case ui::VK_LEFT:
      if (caret == nullptr) break;
      // Left closes an open branch first; on a closed item or a leaf it goes to the parent
      // instead.
      if ((caret->state & TVIS_EXPANDED) && HasChildren(t, caret)) {
        Expand(t, caret, TVE_COLLAPSE, true);
      } else if (caret->parent != &t.root) {
        to = caret->parent;
      }
      break;
    case ui::VK_RIGHT:
      if (caret == nullptr || !HasChildren(t, caret) || !Valid(t, caret)) break;
      if (!(caret->state & TVIS_EXPANDED)) {
        Expand(t, caret, TVE_EXPAND, true);
      } else {
        // Null when children are declared but none are inserted; the caret then stays.
        to = caret->first;
      }
      break;
    case ui::VK_RETURN: {
      // The handler may delete the caret, so it is checked before toggling; that check also covers
      // a null caret.
      ui::NMHDR note;
      SendNotify(t.hwnd, NM_RETURN, &note);
      // A Smartphone has no stylus for the buttons: the action key opens and closes branches.
      if (device::IsSmartphone() && Valid(t, caret) && HasChildren(t, caret) && Valid(t, caret)) {
        Expand(t, caret, TVE_TOGGLE, true);
      }
      break;
    }
    default: break;
  }
  if (to != nullptr && Valid(t, to)) Select(t, to, TVC_BYKEYBOARD);
}

LRESULT TreeProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == ui::WM_NCCREATE) {
    auto* t = new Tree;
    t->hwnd = w;
    t->measure = gdi::CreateCompatibleDC(nullptr);
    // Until this is stored, messages go to DefWindowProc through the null test below.
    ui::SetWindowLongPtr(w, 0, reinterpret_cast<ui::LONG_PTR>(t));
    return ui::DefWindowProc(w, message, wParam, lParam);
  }
  Tree* tp = TreeOf(w);
  if (tp == nullptr) return ui::DefWindowProc(w, message, wParam, lParam);
  Tree& t = *tp;
  switch (message) {
    case ui::WM_NCDESTROY:
      // Cleared before the delete, so that a later message does not reach freed memory.
      ui::SetWindowLongPtr(w, 0, 0);
      gdi::DeleteDC(t.measure);
      // Frees the items through the map without notifying the parent. The font and the image lists
      // are not destroyed here; they stay with the caller.
      delete tp;
      return 0;
    case ui::WM_CREATE: UpdateScroll(t); return 0;
    case ui::WM_DESTROY:
      t.editor = nullptr;  // destroyed with the tree, without telling the parent
      t.editing = nullptr;
      return 0;
    case ui::WM_PAINT: Paint(t); return 0;
    // Claims the erase as done; Paint fills the area itself, which avoids flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_SIZE:
      UpdateScroll(t);
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    case ui::WM_SETFOCUS:
    case ui::WM_KILLFOCUS:
    case ui::WM_ENABLE: ui::InvalidateRect(w, nullptr, false); return 0;
    case ui::WM_SETFONT:
      t.font = reinterpret_cast<gdi::HFONT>(wParam);
      // A new font changes the row height, and with it the page and the last top row.
      UpdateScroll(t);
      if (lParam != 0) ui::InvalidateRect(w, nullptr, false);
      return 0;
    case ui::WM_GETFONT: return reinterpret_cast<LRESULT>(t.font);
    case ui::WM_GETDLGCODE: return ui::DLGC_WANTARROWS | ui::DLGC_WANTCHARS;
    case ui::WM_LBUTTONDOWN: ButtonDown(t, {ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)}); return 0;
    case ui::WM_LBUTTONDBLCLK: DoubleTap(t, {ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)}); return 0;
    case ui::WM_LBUTTONUP: return 0;
    case ui::WM_VSCROLL:
      if (ui::LOWORD(wParam) == SB_ENDSCROLL) return 0;
      // The editor stands on a row: it ends (keeping its text) before the rows move under it.
      if (t.editor != nullptr) EndEdit(t, false);
      ScrollTo(t, internal::ScrolledRow(wParam, t.top, static_cast<int>(Rows(t).size()), PageRows(t, Measure(t), t.top)));
      return 0;
    case ui::WM_KEYDOWN: KeyDown(t, static_cast<UINT>(wParam)); return 0;
    case kEditorDone:
      // A late message from an editor already let go does not match and must not end a newer edit.
      if (reinterpret_cast<HWND>(lParam) == t.editor) EndEdit(t, wParam != 0);
      return 0;

    case TVM_INSERTITEM: return reinterpret_cast<LRESULT>(Insert(t, reinterpret_cast<const TVINSERTSTRUCT*>(lParam)));
    case TVM_DELETEITEM: {
      auto h = reinterpret_cast<HTREEITEM>(lParam);
      // Null or TVI_ROOT empties the tree.
      if (h == nullptr || h == TVI_ROOT) return Delete(t, &t.root);
      Item* item = ToItem(t, h);
      return item != nullptr && Delete(t, item);
    }
    case TVM_EXPAND: {
      Item* item = ToItem(t, reinterpret_cast<HTREEITEM>(lParam));
      return item != nullptr && Expand(t, item, wParam, false);
    }
    case TVM_GETITEMRECT: return ItemRect(t, wParam != 0, reinterpret_cast<RECT*>(lParam));
    // Counts items under collapsed branches too, but not the hidden root.
    case TVM_GETCOUNT: return static_cast<LRESULT>(t.items.size());
    case TVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE    ? t.stateImages
                                       : wParam == TVSIL_NORMAL ? t.normal
                                                                : nullptr);
    case TVM_SETIMAGELIST: {
      if (wParam != TVSIL_NORMAL && wParam != TVSIL_STATE) return 0;
      gdi::HIMAGELIST& slot = wParam == TVSIL_STATE ? t.stateImages : t.normal;
      gdi::HIMAGELIST old = slot;
      slot = reinterpret_cast<gdi::HIMAGELIST>(lParam);
      Changed(t);
      // The previous list goes back to the caller and is not destroyed here.
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(NextItem(t, wParam, reinterpret_cast<HTREEITEM>(lParam)));
    case TVM_SELECTITEM: {
      auto h = reinterpret_cast<HTREEITEM>(lParam);
      Item* item = ToItem(t, h);
      // An unknown handle is refused, whereas null is a proper request to clear the selection.
      if (h != nullptr && item == nullptr) return 0;
      if (wParam == TVGN_CARET) return Select(t, item, TVC_UNKNOWN);
      if (wParam == TVGN_FIRSTVISIBLE && item != nullptr) {
        EnsureVisible(t, item);
        // ScrollTo clamps, so an item near the end may stand lower than the first row.
        ScrollTo(t, RowOf(t, item));
        return 1;
      }
      return 0;
    }
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(t.editor);
    case TVM_GETVISIBLECOUNT: return PageRows(t, Measure(t), t.top);
    case TVM_SETEXTENDEDSTYLE: {
      const uint32_t before = t.exStyle;
      // wParam names the bits to change and lParam gives their values: from 5, a wParam of 4 and
      // an lParam of 0 leave 1.
      t.exStyle = (t.exStyle & ~static_cast<uint32_t>(wParam)) | (static_cast<uint32_t>(lParam) & static_cast<uint32_t>(wParam));
      if (t.exStyle != before) Changed(t);
      return before;
    }
    case TVM_HITTEST: {
      auto* hit = reinterpret_cast<TVHITTESTINFO*>(lParam);
      if (hit == nullptr) return 0;
      HitTest(t, *hit);
      return reinterpret_cast<LRESULT>(hit->hItem);
    }
    case TVM_SORTCHILDREN: {
      auto h = reinterpret_cast<HTREEITEM>(lParam);
      Item* parent = h == nullptr || h == TVI_ROOT ? &t.root : ToItem(t, h);
      if (parent == nullptr) return 0;
      SortChildren(t, parent, wParam != 0);
      Changed(t);
      return 1;
    }
    case TVM_ENSUREVISIBLE: {
      Item* item = ToItem(t, reinterpret_cast<HTREEITEM>(lParam));
      return item != nullptr && EnsureVisible(t, item);
    }
    case TVM_ENDEDITLABELNOW: EndEdit(t, wParam != 0); return 1;
    case TVM_GETITEMHEIGHT: return Measure(t).itemHeight;
    case TVM_GETITEM: return GetItem(t, reinterpret_cast<TVITEM*>(lParam));
    case TVM_SETITEM: return SetItem(t, reinterpret_cast<const TVITEM*>(lParam));
    case TVM_EDITLABEL: {
      Item* item = ToItem(t, reinterpret_cast<HTREEITEM>(lParam));
      return item != nullptr ? reinterpret_cast<LRESULT>(EditLabel(t, item)) : 0;
    }
    default: return ui::DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

namespace internal {

// Returns false if the class cannot be registered.
bool RegisterTreeView() {
  ui::WNDCLASS wc;
  // Without this style Windows sends no WM_LBUTTONDBLCLK, and DoubleTap would not be reached.
  wc.style = ui::CS_DBLCLKS;
  wc.lpfnWndProc = TreeProc;
  // Room for the Tree pointer that TreeOf reads at offset 0.
  wc.cbWndExtra = sizeof(Tree*);
  wc.lpszClassName = WC_TREEVIEW;
  if (ui::RegisterClass(&wc) == 0) return false;
  // The desktop's wheel steps the rows as the bar's arrows do.
  ui::TakeWheelAsScroll(WC_TREEVIEW);
  return true;
}

}  // namespace internal
}  // namespace plat::controls
