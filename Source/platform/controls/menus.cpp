/*
 * Keeps menus as plain item lists in one locked table and runs the modal popup that shows them.
 * The handle and item calls lock the table, find a menu or item in it and change it there, while
 * drawing and tracking work on copies, so no lock is held when the owner window is sent messages.
 * TrackPopupMenuEx builds a Tracker, OpenLevel adds one window per open menu, and RunLoop feeds
 * stylus and key messages to it until Finish records a command or 0. Stylus and keys meet in
 * Activate, which opens a sub-menu or ends the loop. Template loading goes through the same public
 * calls as a program's own menus.
 */
#include "platform/controls/menus.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/errors.h"
#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text/draw_text.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// ---- The menu table ----------------------------------------------------------------------------------

struct Item {
  ui::UINT type = MFT_STRING;
  ui::UINT state = 0;
  ui::UINT id = 0;
  // When set, the item opens this menu and command searches look inside it instead of comparing
  // the item's own id.
  HMENU sub = nullptr;
  std::u16string text;
  uintptr_t data = 0;

  bool Separator() const { return (type & MFT_SEPARATOR) != 0; }
  // MFS_GRAYED is 3, the grayed and disabled bits together, so either one alone already makes the
  // item disabled.
  bool Enabled() const { return (state & MFS_GRAYED) == 0; }
};

struct Menu {
  std::vector<Item> items;
};

// Handles are numbers, never addresses, so a destroyed menu's handle stays invalid.
struct Table {
  // Not recursive: the functions named ...Locked, and FindOrFail, expect it held, while the public
  // calls take it themselves and so must not be called with it held.
  std::mutex mutex;
  std::unordered_map<uintptr_t, Menu> menus;
  // The next handle to give out: 0x10, then 0x20 and so on. It starts above zero because a null
  // handle means no menu.
  uintptr_t next = 0x10;
};

// Never destroyed: menus may be looked up during static destruction.
Table& T() {
  static Table* table = new Table;
  return *table;
}

// The pointer is good only while the lock is held, since another thread may erase the menu as soon
// as it is released. Adding other menus does not move it, as unordered_map keeps its elements in
// place.
Menu* FindLocked(HMENU menu) {
  const auto it = T().menus.find(reinterpret_cast<uintptr_t>(menu));
  return it == T().menus.end() ? nullptr : &it->second;
}

Menu* FindOrFail(HMENU menu) {
  Menu* m = FindLocked(menu);
  if (m == nullptr) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return m;
}

HMENU NewMenu() {
  std::lock_guard lock(T().mutex);
  const uintptr_t handle = T().next;
  T().next += 0x10;
  T().menus.emplace(handle, Menu{});
  return reinterpret_cast<HMENU>(handle);
}

// Destroys the whole tree below `menu`. An item elsewhere that still names a destroyed menu keeps
// the dead handle, and lookups through it find nothing.
void DestroyLocked(HMENU menu) {
  const auto it = T().menus.find(reinterpret_cast<uintptr_t>(menu));
  if (it == T().menus.end()) return;
  // The items are moved out and the entry erased before the recursion, because the nested calls
  // change the map too. It also ends the recursion if a menu is reached twice: the second visit no
  // longer finds it.
  std::vector<Item> items = std::move(it->second.items);
  T().menus.erase(it);
  for (const Item& item : items) {
    if (item.sub != nullptr) DestroyLocked(item.sub);
  }
}

// Points into the table, so it must be used under the same lock that found it, and before the item
// list changes.
struct Where {
  Menu* menu;
  size_t index;
};

// By position in `menu`, or by command in `menu` and its sub-menus (depth first).
std::optional<Where> LocateLocked(HMENU menu, ui::UINT item, bool byPosition, int depth = 0) {
  Menu* m = FindLocked(menu);
  if (m == nullptr || depth > 32) return std::nullopt;
  if (byPosition) {
    if (item >= m->items.size()) return std::nullopt;
    return Where{m, item};
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    // An item with a sub-menu never matches by its own id; the search goes into its sub-menu and
    // carries on with the next item when nothing is found there. The first match in display order
    // wins if a command occurs twice.
    if (it.sub != nullptr) {
      if (auto found = LocateLocked(it.sub, item, false, depth + 1)) return found;
    } else if (it.id == item && !it.Separator()) {
      return Where{m, i};
    }
  }
  return std::nullopt;
}

Item MakeItem(ui::UINT flags, uintptr_t item, const char16_t* text) {
  Item it;
  if (flags & MF_SEPARATOR) {
    it.type = MFT_SEPARATOR;
  } else if (text != nullptr) {
    it.text = text;
  }
  // Either flag sets both state bits, so grayed and disabled are one state from here on.
  it.state = (flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0;
  if (flags & MF_CHECKED) it.state |= MFS_CHECKED;
  // The one `item` argument is a sub-menu handle or a command id depending on this flag; the field
  // not chosen keeps its empty default.
  if (flags & MF_POPUP) {
    it.sub = reinterpret_cast<HMENU>(item);
  } else {
    it.id = static_cast<ui::UINT>(item);
  }
  return it;
}

// Copies the items so that the caller can draw or send messages without the lock. A dead handle
// gives an empty list, the same as a menu without items.
std::vector<Item> Snapshot(HMENU menu) {
  std::lock_guard lock(T().mutex);
  const Menu* m = FindLocked(menu);
  return m == nullptr ? std::vector<Item>{} : m->items;
}

// ---- Layout and drawing ------------------------------------------------------------------------------

struct Layout {
  // Runs parallel to the item list it was made from: Draw, HitTest and OpenLevel use the same
  // index for both, so the two must be kept together.
  std::vector<ui::RECT> rects;  // per item, in the popup's own coordinates
  ui::POINT size;
};

struct Metrics {
  int itemHeight;
  int separatorHeight;
  int checkColumn;
  int arrowColumn;
  int border;
};

// All sizes follow the current look. With a line height of 16 and a padding of 2, an item is 20
// high, a separator 8, and the arrow column 8 + 4 = 12 wide.
Metrics CurrentMetrics() {
  const Look& l = CurrentLook();
  return {l.lineHeight + 2 * l.padding, l.lineHeight / 2, l.checkBox + 2 * l.padding, l.lineHeight / 2 + 2 * l.padding,
          l.frame};
}

// Measures the texts on a memory DC, so a menu can be laid out before its window has a size. With
// a border of 1, items 20 high and separators 8, an item and a separator take rows 1 to 21 and 21
// to 29, and the popup is 30 high.
Layout LayOut(const std::vector<Item>& items) {
  const Metrics m = CurrentMetrics();
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, LookFont());
  int textWidth = 3 * m.itemHeight;  // a narrow menu is hard to hit with the stylus
  for (const Item& it : items) {
    if (it.Separator() || it.text.empty()) continue;
    ui::RECT r{0, 0, 0, 0};
    // DT_CALCRECT only measures: it writes the needed size into `r` and draws nothing.
    gdi::DrawText(dc, it.text.c_str(), static_cast<int>(it.text.size()), &r, gdi::DT_SINGLELINE | gdi::DT_CALCRECT);
    textWidth = std::max(textWidth, static_cast<int>(r.right - r.left));
  }
  // The old font goes back first, so that the look's shared font is not left selected in a DC that
  // is being deleted.
  gdi::SelectObject(dc, oldFont);
  gdi::DeleteDC(dc);

  Layout layout;
  const int width = 2 * m.border + m.checkColumn + textWidth + m.arrowColumn;
  int y = m.border;
  for (const Item& it : items) {
    const int h = it.Separator() ? m.separatorHeight : m.itemHeight;
    layout.rects.push_back({m.border, y, width - m.border, y + h});
    y += h;
  }
  layout.size = {width, y + m.border};
  return layout;
}

void DrawCheck(gdi::HDC dc, const ui::RECT& column, gdi::COLORREF color) {
  const int s = CurrentLook().scale;
  const int cx = (column.left + column.right) / 2;
  const int cy = (column.top + column.bottom) / 2;
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 2 * s, color);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
  // A short stroke down and a long one up: at scale 1 around (10, 10) the points are (6, 10), (9,
  // 13) and (14, 6).
  const ui::POINT tick[] = {{cx - 4 * s, cy}, {cx - s, cy + 3 * s}, {cx + 4 * s, cy - 4 * s}};
  gdi::Polyline(dc, tick, 3);
  // The pen must be out of the DC before it is deleted, as GDI does not delete an object that is
  // still selected.
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(pen);
}

void DrawArrow(gdi::HDC dc, const ui::RECT& column, gdi::COLORREF color) {
  const int s = CurrentLook().scale;
  const int cx = (column.left + column.right) / 2;
  const int cy = (column.top + column.bottom) / 2;
  const ui::POINT head[] = {{cx - 2 * s, cy - 4 * s}, {cx + 2 * s, cy}, {cx - 2 * s, cy + 4 * s}};
  gdi::SolidPolygon(dc, head, 3, color);
}

// `layout` must come from the same `items`. Its rectangles start at the popup's corner, so each is
// moved by `origin`: the window passes (0, 0), DrawPopupMenu any point. A `hot` of -1 equals no
// index and highlights nothing.
void Draw(gdi::HDC dc, const std::vector<Item>& items, const Layout& layout, ui::POINT origin, int hot) {
  const Metrics m = CurrentMetrics();
  const ui::RECT whole{origin.x, origin.y, origin.x + layout.size.x, origin.y + layout.size.y};
  gdi::FillRect(dc, &whole, LookBrush(gdi::COLOR_MENU));
  DrawFlatFrame(dc, whole, gdi::COLOR_WINDOWFRAME);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, LookFont());
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    ui::RECT r = layout.rects[i];
    r.left += origin.x;
    r.right += origin.x;
    r.top += origin.y;
    r.bottom += origin.y;
    if (it.Separator()) {
      const int mid = (r.top + r.bottom) / 2;
      const ui::RECT line{r.left + m.border, mid, r.right - m.border, mid + m.border};
      gdi::FillRect(dc, &line, LookBrush(gdi::COLOR_BTNSHADOW));
      continue;
    }
    const bool isHot = static_cast<int>(i) == hot;
    if (isHot) gdi::FillRect(dc, &r, LookBrush(gdi::COLOR_HIGHLIGHT));
    // Disabled is tested before hot, so a disabled item under the stylus gets the highlight bar
    // but keeps its gray text. The check mark and arrow use the same color.
    const gdi::COLORREF color = !it.Enabled() ? LookColor(gdi::COLOR_GRAYTEXT)
                                : isHot       ? LookColor(gdi::COLOR_HIGHLIGHTTEXT)
                                              : LookColor(gdi::COLOR_MENUTEXT);
    gdi::SetTextColor(dc, color);
    if (it.state & MFS_CHECKED) DrawCheck(dc, {r.left, r.top, r.left + m.checkColumn, r.bottom}, color);
    ui::RECT text{r.left + m.checkColumn, r.top, r.right - m.arrowColumn, r.bottom};
    gdi::DrawText(dc, it.text.c_str(), static_cast<int>(it.text.size()), &text,
                  gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT);
    if (it.sub != nullptr) DrawArrow(dc, {r.right - m.arrowColumn, r.top, r.right, r.bottom}, color);
  }
  gdi::SelectObject(dc, oldFont);
}

// ---- The popup ---------------------------------------------------------------------------------------

constexpr char16_t kPopupClass[] = u"OrvantoPopupMenu";

struct Tracker;

// One open popup window. It is held by unique_ptr because the window's user data keeps its
// address, which must not change when the list of levels grows.
struct Level {
  Tracker* tracker = nullptr;
  HMENU menu = nullptr;
  std::vector<Item> items;
  Layout layout;
  ui::RECT screen;
  ui::HWND window = nullptr;
  // Index of the highlighted item, -1 for none.
  int hot = -1;
};

struct Tracker {
  ui::HWND owner = nullptr;
  ui::UINT flags = 0;
  // Ordered from the first popup to the deepest sub-menu; the menu at index i + 1 was opened from
  // an item of level i.
  std::vector<std::unique_ptr<Level>> levels;
  bool done = false;
  // Set during teardown, so that losing the capture then does not count as a cancel and wipe
  // `chosen`.
  bool closing = false;
  // True from a press inside the menu until its release. Moves and releases without it are
  // ignored, so letting go of a press made before the menu opened chooses nothing.
  bool pressed = false;
  ui::UINT chosen = 0;

  bool Notify() const { return (flags & TPM_NONOTIFY) == 0; }
  // Only records the result; RunLoop sees `done` on its next round and the windows are closed
  // after it. A command of 0 means cancelled.
  void Finish(ui::UINT command) {
    done = true;
    chosen = command;
  }
};

ui::LRESULT PopupProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // Null for messages that arrive while the window is still being created, before OpenLevel stores
  // the pointer; hence the checks below.
  auto* level = reinterpret_cast<Level*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  switch (message) {
    // Claims the background as erased: Draw fills the whole popup anyway, and erasing first would
    // flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      gdi::HDC dc = ui::BeginPaint(window, &ps);
      if (level != nullptr) Draw(dc, level->items, level->layout, {0, 0}, level->hot);
      ui::EndPaint(window, &ps);
      return 0;
    }
    case ui::WM_CAPTURECHANGED:
      // Someone else took the stylus: the menu cannot go on.
      if (level != nullptr && !level->tracker->closing) level->tracker->Finish(0);
      return 0;
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

ui::POINT ScreenSize() { return {ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)}; }

// Keeps [start, start + length) on [0, limit): flipped to end at `flip` when it runs over the far edge and
// fits that way, then pushed inside.
int Fit(int start, int length, int limit, int flip) {
  // With a limit of 100, a length of 40 at start 90 and flip 90 runs to 130, so it moves to 50 and
  // ends at 90.
  if (start + length > limit && flip - length >= 0) start = flip - length;
  // The inner max keeps the upper bound at 0 or more, as clamp needs ordered bounds; something
  // longer than the screen starts at 0.
  return std::clamp(start, 0, std::max(0, limit - length));
}

bool Intersects(const ui::RECT& a, const ui::RECT& b) {
  // Edges are half-open, so rectangles that merely touch do not intersect. A menu placed exactly
  // at the excluded rectangle's bottom is therefore accepted.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The first selectable item from `from` in direction `step`, wrapping; -1 when there is none.
int NextSelectable(const Level& level, int from, int step) {
  const int n = static_cast<int>(level.items.size());
  for (int k = 1; k <= n; ++k) {
    // The second `+ n` is for negative steps, where C++ gives a negative remainder: with 3 items,
    // from 0 by -1 gives -1, then 2. From -1 by 1 the search starts at item 0. Disabled items are
    // not skipped, only separators.
    const int i = ((from + step * k) % n + n) % n;
    if (!level.items[i].Separator()) return i;
  }
  return -1;
}

void Repaint(Level& level) {
  ui::InvalidateRect(level.window, nullptr, false);
  ui::UpdateWindow(level.window);
}

void SetHot(Level& level, int hot) {
  if (level.hot == hot) return;
  level.hot = hot;
  Repaint(level);
}

// `keep` is the number of levels left, so 0 closes all. Each window goes before its Level is
// freed, because its procedure may still read the Level through the user data.
void CloseLevelsAbove(Tracker& t, size_t keep) {
  while (t.levels.size() > keep) {
    ui::DestroyWindow(t.levels.back()->window);
    t.levels.pop_back();
  }
}

// Opens `menu` as a new level. `parentIndex` < 0: the first level, at (x, y) by the flags.
bool OpenLevel(Tracker& t, HMENU menu, int parentIndex, int x, int y, const TPMPARAMS* params) {
  auto level = std::make_unique<Level>();
  level->tracker = &t;
  level->menu = menu;
  // Made (hidden) before the owner hears of it, so the stylus is already the menu's while it prepares.
  level->window = ui::CreateWindowEx(ui::WS_EX_TOPMOST | ui::WS_EX_NOACTIVATE, kPopupClass, u"", ui::WS_POPUP, 0, 0, 0,
                                     0, nullptr, nullptr, nullptr, nullptr);
  if (level->window == nullptr) return false;
  ui::SetWindowLongPtr(level->window, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(level.get()));
  // Only the first level takes the capture. Stylus messages may therefore carry that window's
  // coordinates even when the stylus is over a deeper level, which is why OnStylus works in screen
  // coordinates.
  if (t.levels.empty()) ui::SetCapture(level->window);
  if (t.Notify()) {
    ui::SendMessage(t.owner, ui::WM_INITMENUPOPUP, reinterpret_cast<ui::WPARAM>(menu),
                    ui::MAKELPARAM(static_cast<uint16_t>(std::max(parentIndex, 0)), 0));
  }
  // Copied only after the owner has handled WM_INITMENUPOPUP, so items it adds, checks or grays
  // there show up. Later changes to the menu do not reach a level that is already open.
  level->items = Snapshot(menu);
  if (level->items.empty()) {
    ui::DestroyWindow(level->window);
    return false;
  }
  level->layout = LayOut(level->items);
  const ui::POINT size = level->layout.size;
  const ui::POINT screen = ScreenSize();
  const int border = CurrentMetrics().border;
  int left;
  int top;
  if (parentIndex < 0) {
    left = (t.flags & TPM_RIGHTALIGN) ? x - size.x : (t.flags & TPM_CENTERALIGN) ? x - size.x / 2 : x;
    top = (t.flags & TPM_BOTTOMALIGN) ? y - size.y : (t.flags & TPM_VCENTERALIGN) ? y - size.y / 2 : y;
    left = Fit(left, size.x, screen.x, x);
    top = Fit(top, size.y, screen.y, y);
    if (params != nullptr) {
      const ui::RECT& ex = params->rcExclude;
      // Only the top moves: below the rectangle if the menu fits there, else above it. With a menu
      // 100 high on a screen of 320, a rectangle from 0 to 20 puts it at 20, and one from 300 to
      // 320 puts it at 200.
      if (Intersects({left, top, left + size.x, top + size.y}, ex)) {
        top = ex.bottom + size.y <= screen.y ? ex.bottom : std::max(0, ex.top - size.y);
      }
    }
  } else {
    const Level& parent = *t.levels.back();
    const ui::RECT& item = parent.layout.rects[parentIndex];
    // Overlaps the parent by one border so the two frames share a line. With a parent from 60 to
    // 160, a border of 1 and a screen 200 wide, a sub-menu 50 wide would run from 159 to 209, so
    // it goes left to 11 and ends at 61.
    left = parent.screen.right - border;
    if (left + size.x > screen.x) left = parent.screen.left - size.x + border;
    left = std::clamp(left, 0, std::max(0, screen.x - size.x));
    // Taking off the border lines the sub-menu's first row up with the parent's item, since that
    // row starts one border below the sub-menu's top. Near the bottom of the screen it is pushed
    // up instead.
    top = std::clamp(parent.screen.top + item.top - border, 0, std::max(0, screen.y - size.y));
  }
  level->screen = {left, top, left + size.x, top + size.y};
  ui::SetWindowPos(level->window, ui::HWND_TOPMOST, left, top, size.x, size.y, ui::SWP_SHOWWINDOW | ui::SWP_NOACTIVATE);
  ui::UpdateWindow(level->window);
  t.levels.push_back(std::move(level));
  return true;
}

// Opens the sub-menu of the deepest level's item `index` unless it is open already.
void OpenSub(Tracker& t, size_t levelIndex, int index, bool selectFirst) {
  // Closes any sibling sub-menu first, which also makes this level the last one, as OpenLevel
  // expects of a parent.
  CloseLevelsAbove(t, levelIndex + 1);
  Level& level = *t.levels[levelIndex];
  const Item& it = level.items[index];
  if (!OpenLevel(t, it.sub, index, 0, 0, nullptr)) return;
  // Used for the keys, so that a sub-menu opened with them has a highlighted item at once; the
  // stylus opens it with none.
  if (selectFirst) SetHot(*t.levels.back(), NextSelectable(*t.levels.back(), -1, 1));
}

// The item's action: open its sub-menu, or choose it. Separators and disabled items do nothing.
void Activate(Tracker& t, size_t levelIndex, int index, bool selectFirst) {
  const Item& it = t.levels[levelIndex]->items[index];
  if (it.Separator() || !it.Enabled()) return;
  if (it.sub != nullptr) {
    // A sub-menu already showing is left alone. This matters for a tap: the press opens it, and
    // the release on the same item comes here again.
    const bool open = t.levels.size() > levelIndex + 1 && t.levels[levelIndex + 1]->menu == it.sub;
    if (!open) OpenSub(t, levelIndex, index, selectFirst);
    return;
  }
  t.Finish(it.id);
}

struct Hit {
  int level = -1;
  int item = -1;
};

Hit HitTest(const Tracker& t, ui::POINT p) {
  // Deepest level first, because a sub-menu lies over its parent where they overlap.
  for (int l = static_cast<int>(t.levels.size()) - 1; l >= 0; --l) {
    const Level& level = *t.levels[l];
    const ui::RECT& s = level.screen;
    if (p.x < s.left || p.x >= s.right || p.y < s.top || p.y >= s.bottom) continue;
    Hit hit{l, -1};
    for (size_t i = 0; i < level.items.size(); ++i) {
      const ui::RECT& r = level.layout.rects[i];
      // Only the height is compared, so the side borders count as part of the row. A separator or
      // the top and bottom border leaves `item` at -1 while `level` is still set, which keeps such
      // a tap from cancelling the menu.
      if (p.y - s.top >= r.top && p.y - s.top < r.bottom && !level.items[i].Separator()) hit.item = static_cast<int>(i);
    }
    return hit;
  }
  return {};
}

void OnStylus(Tracker& t, const ui::MSG& msg) {
  ui::POINT p{ui::GET_X_LPARAM(msg.lParam), ui::GET_Y_LPARAM(msg.lParam)};
  ui::ClientToScreen(msg.hwnd, &p);
  const Hit hit = HitTest(t, p);
  if (msg.message == ui::WM_LBUTTONDOWN || msg.message == ui::WM_LBUTTONDBLCLK) {
    if (hit.level < 0) {
      t.Finish(0);  // a tap outside cancels
      return;
    }
    t.pressed = true;
    Level& level = *t.levels[hit.level];
    // Pressing the item whose sub-menu is open keeps that sub-menu; a press elsewhere in the level
    // closes the deeper ones before the highlight moves.
    const bool opensOpenSub = hit.item >= 0 && t.levels.size() > static_cast<size_t>(hit.level) + 1 &&
                              t.levels[hit.level + 1]->menu == level.items[hit.item].sub;
    if (!opensOpenSub) CloseLevelsAbove(t, hit.level + 1);
    SetHot(level, hit.item);
    // Items with a sub-menu act on the press, plain commands only on the release, so the stylus
    // can slide to another item before letting go.
    if (hit.item >= 0 && level.items[hit.item].sub != nullptr) Activate(t, hit.level, hit.item, false);
    return;
  }
  if (!t.pressed) return;
  if (msg.message == ui::WM_MOUSEMOVE) {
    if (hit.level >= 0) {
      SetHot(*t.levels[hit.level], hit.item);
    } else {
      SetHot(*t.levels.back(), -1);
    }
    return;
  }
  t.pressed = false;  // WM_LBUTTONUP
  if (hit.level >= 0 && hit.item >= 0) Activate(t, hit.level, hit.item, false);
}

// Keys go to the deepest level only. At least one level must be open, which holds because RunLoop
// starts only after OpenLevel succeeded.
void OnKey(Tracker& t, ui::UINT vk) {
  const size_t deepest = t.levels.size() - 1;
  Level& level = *t.levels.back();
  switch (vk) {
    case ui::VK_UP:
    case ui::VK_DOWN:
      // With nothing highlighted, Up starts from 0 so that the step back wraps to the last item.
      // Starting from -1 would give -2, which in a menu of 4 is item 2 instead of 3.
      SetHot(level, NextSelectable(level, level.hot < 0 && vk == ui::VK_UP ? 0 : level.hot, vk == ui::VK_UP ? -1 : 1));
      break;
    case ui::VK_RIGHT:
      if (level.hot >= 0 && level.items[level.hot].sub != nullptr) Activate(t, deepest, level.hot, true);
      break;
    case ui::VK_RETURN:
      if (level.hot >= 0) Activate(t, deepest, level.hot, true);
      break;
    case ui::VK_LEFT:
      // `deepest` is the last index and here the number of levels to keep, so exactly one sub-menu
      // closes.
      if (deepest > 0) CloseLevelsAbove(t, deepest);
      break;
    case ui::VK_F1:
    case ui::VK_F2: t.Finish(0); break;  // a soft key closes the menu its bar opened
    case ui::VK_ESCAPE:
      if (deepest > 0) {
        CloseLevelsAbove(t, deepest);
      } else {
        t.Finish(0);
      }
      break;
    default: break;
  }
}

bool IsOurs(const Tracker& t, ui::HWND window) {
  return std::any_of(t.levels.begin(), t.levels.end(), [&](const auto& l) { return l->window == window; });
}

// Takes over the thread's message loop until the tracker is done. Keys are read here whichever
// window they were meant for, so the popups never need the focus.
void RunLoop(Tracker& t) {
  ui::ModalLoop loop;
  while (!t.done) {
    // Asked before each message, because one dispatched in the last round may have destroyed the
    // owner.
    if (loop.Ending() || (t.owner != nullptr && !ui::IsWindow(t.owner))) {
      t.Finish(0);
      break;
    }
    ui::MSG msg;
    if (!ui::GetMessage(&msg, nullptr, 0, 0)) {
      // GetMessage has taken WM_QUIT off the queue, so it is posted again with its exit code for
      // the loop outside this one.
      ui::PostQuitMessage(static_cast<int>(msg.wParam));
      t.Finish(0);
      break;
    }
    switch (msg.message) {
      case ui::WM_LBUTTONDOWN:
      case ui::WM_LBUTTONDBLCLK:
      case ui::WM_LBUTTONUP:
      case ui::WM_MOUSEMOVE:
        if (IsOurs(t, msg.hwnd)) {
          OnStylus(t, msg);
        } else if (msg.message != ui::WM_MOUSEMOVE && msg.message != ui::WM_LBUTTONUP) {
          // A press on another window of this thread cancels the menu. Like the moves and releases
          // there, it is not dispatched, so the tap does nothing else.
          t.Finish(0);
        }
        break;
      case ui::WM_KEYDOWN: OnKey(t, static_cast<ui::UINT>(msg.wParam)); break;
      case ui::WM_KEYUP:
      case ui::WM_CHAR: break;  // the menu has the keys while it is open
      default: ui::DispatchMessage(&msg); break;
    }
  }
}

}  // namespace

namespace internal {
bool RegisterMenuClasses() {
  // Runs once, on the first call, and the answer is kept, so later calls do not register the class
  // again.
  static const bool ok = [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = kPopupClass;
    return ui::RegisterClass(&wc) != 0;
  }();
  return ok;
}
}  // namespace internal

// ---- Handles -----------------------------------------------------------------------------------------

HMENU CreateMenu() { return NewMenu(); }
// Both calls make the same empty entry; whether a menu serves as a bar or a popup depends only on
// how it is used.
HMENU CreatePopupMenu() { return NewMenu(); }

bool DestroyMenu(HMENU menu) {
  std::lock_guard lock(T().mutex);
  if (FindOrFail(menu) == nullptr) return false;
  DestroyLocked(menu);
  return true;
}

bool IsMenu(HMENU menu) {
  std::lock_guard lock(T().mutex);
  return FindLocked(menu) != nullptr;
}

// ---- Items -------------------------------------------------------------------------------------------

bool AppendMenu(HMENU menu, ui::UINT flags, uintptr_t item, const char16_t* text) {
  // The largest position is past any end, so InsertMenu clamps it to the item count. The lock is
  // left to InsertMenu, because taking it here as well would deadlock.
  return InsertMenu(menu, 0xFFFFFFFF, flags | MF_BYPOSITION, item, text);
}

bool InsertMenu(HMENU menu, ui::UINT position, ui::UINT flags, uintptr_t item, const char16_t* text) {
  std::lock_guard lock(T().mutex);
  Menu* m = FindOrFail(menu);
  if (m == nullptr) return false;
  // A sub-menu must exist before it is attached. Checked before anything is inserted, so a failed
  // call leaves the menu unchanged.
  if ((flags & MF_POPUP) && FindLocked(reinterpret_cast<HMENU>(item)) == nullptr) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return false;
  }
  Item it = MakeItem(flags, item, text);
  if (flags & MF_BYPOSITION) {
    m->items.insert(m->items.begin() + std::min<size_t>(position, m->items.size()), std::move(it));
    return true;
  }
  // Here `position` is a command id, and the new item goes into the list that holds that command,
  // which may be a sub-menu's.
  const auto where = LocateLocked(menu, position, false);
  if (!where) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  where->menu->items.insert(where->menu->items.begin() + where->index, std::move(it));
  return true;
}

namespace {
bool Remove(HMENU menu, ui::UINT position, ui::UINT flags, bool destroySub) {
  std::lock_guard lock(T().mutex);
  if (FindOrFail(menu) == nullptr) return false;
  const auto where = LocateLocked(menu, position, (flags & MF_BYPOSITION) != 0);
  if (!where) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Read before the erase, which destroys the item holding it.
  const HMENU sub = where->menu->items[where->index].sub;
  where->menu->items.erase(where->menu->items.begin() + where->index);
  if (destroySub && sub != nullptr) DestroyLocked(sub);
  return true;
}

// Replaces the item's `mask` state bits with `bits`; answers the old ones as MF_* flags.
uint32_t ChangeState(HMENU menu, ui::UINT item, ui::UINT flags, ui::UINT mask, ui::UINT bits) {
  std::lock_guard lock(T().mutex);
  const auto where = LocateLocked(menu, item, (flags & MF_BYPOSITION) != 0);
  if (!where) return 0xFFFFFFFF;
  Item& it = where->menu->items[where->index];
  const ui::UINT old = it.state & mask;
  it.state = (it.state & ~mask) | bits;
  return old;
}
}  // namespace

bool RemoveMenu(HMENU menu, ui::UINT position, ui::UINT flags) { return Remove(menu, position, flags, false); }
bool DeleteMenu(HMENU menu, ui::UINT position, ui::UINT flags) { return Remove(menu, position, flags, true); }

uint32_t CheckMenuItem(HMENU menu, ui::UINT item, ui::UINT flags) {
  return ChangeState(menu, item, flags, MFS_CHECKED, (flags & MF_CHECKED) ? MFS_CHECKED : 0);
}

uint32_t EnableMenuItem(HMENU menu, ui::UINT item, ui::UINT flags) {
  return ChangeState(menu, item, flags, MFS_GRAYED, (flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0);
}

namespace {
// Called with the table's lock held: the item an item-info call names, or nullopt with the error set.
std::optional<Where> InfoTarget(HMENU menu, ui::UINT item, bool byPosition, const MENUITEMINFO* info) {
  // The size check comes before any other field is used and turns away a structure whose `cbSize`
  // was not set to this layout.
  if (info == nullptr || info->cbSize != sizeof(MENUITEMINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  if (FindOrFail(menu) == nullptr) return std::nullopt;
  auto where = LocateLocked(menu, item, byPosition);
  if (!where) SetLastError(ERROR_INVALID_PARAMETER);
  return where;
}
}  // namespace

bool GetMenuItemInfo(HMENU menu, ui::UINT item, bool byPosition, MENUITEMINFO* info) {
  std::lock_guard lock(T().mutex);
  const auto where = InfoTarget(menu, item, byPosition, info);
  if (!where) return false;
  const Item& it = where->menu->items[where->index];
  if (info->fMask & MIIM_STATE) info->fState = it.state;
  if (info->fMask & MIIM_ID) info->wID = it.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.sub;
  if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
  if (info->fMask & MIIM_TYPE) {
    info->fType = it.type;
    if (!it.Separator()) {
      // The test for `cch` above 0 also keeps `cch - 1` from wrapping. A text of 5 characters with
      // `cch` 4 copies 3, puts the terminator at index 3 and reports 5.
      if (info->dwTypeData != nullptr && info->cch > 0) {
        const size_t n = std::min<size_t>(it.text.size(), info->cch - 1);
        it.text.copy(info->dwTypeData, n);
        info->dwTypeData[n] = u'\0';
      }
      info->cch = static_cast<ui::UINT>(it.text.size());
    }
  }
  return true;
}

bool SetMenuItemInfo(HMENU menu, ui::UINT item, bool byPosition, const MENUITEMINFO* info) {
  std::lock_guard lock(T().mutex);
  const auto where = InfoTarget(menu, item, byPosition, info);
  if (!where) return false;
  // Checked before the first write, so a bad sub-menu handle leaves every field of the item as it
  // was. A null handle is allowed and detaches the sub-menu.
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu != nullptr && !FindLocked(info->hSubMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return false;
  }
  Item& it = where->menu->items[where->index];
  if (info->fMask & MIIM_STATE) it.state = info->fState & (MFS_GRAYED | MFS_CHECKED);
  if (info->fMask & MIIM_ID) it.id = info->wID;
  // The sub-menu that was here before is not destroyed; it stays in the table under its own
  // handle.
  if (info->fMask & MIIM_SUBMENU) it.sub = info->hSubMenu;
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  if (info->fMask & MIIM_TYPE) {
    // Only the separator bit is kept, and turning an item into a separator also drops its text.
    it.type = info->fType & MFT_SEPARATOR;
    it.text = (it.Separator() || info->dwTypeData == nullptr) ? std::u16string() : std::u16string(info->dwTypeData);
  }
  return true;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(T().mutex);
  const Menu* m = FindOrFail(menu);
  return m == nullptr ? -1 : static_cast<int>(m->items.size());
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard lock(T().mutex);
  const Menu* m = FindLocked(menu);
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  return m->items[position].sub;
}

// ---- Menus from resources ----------------------------------------------------------------------------

namespace {
// Fills `menu` from the template's items from `pos` up to and with the one that carries MF_END.
bool FillFromTemplate(HMENU menu, std::span<const resources::MenuTemplateItem> items, size_t& pos, int depth) {
  if (depth > 16) return false;
  while (pos < items.size()) {
    const resources::MenuTemplateItem& it = items[pos++];
    // Passes on only the flags an item can use; MF_END belongs to the template and is read
    // separately below.
    const ui::UINT flags = it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP);
    if (it.flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      if (!FillFromTemplate(sub, items, pos, depth + 1)) {
        // Not attached to a parent yet, so nothing else would free it. Sub-menus already attached
        // go when the caller destroys its own menu.
        DestroyMenu(sub);
        return false;
      }
      AppendMenu(menu, flags, reinterpret_cast<uintptr_t>(sub), it.text);
    } else {
      AppendMenu(menu, flags, it.id, it.text);
    }
    // Tested after the popup's items have been read, since the mark on a popup ends the level the
    // popup is in, not the popup's own.
    if (it.flags & MF_END) return true;
  }
  return false;  // ran out before the level's end
}
}  // namespace

HMENU LoadMenu(std::string_view module, resources::ResName id) {
  const auto items = resources::FindMenuTemplate(module, id);
  if (!items) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HMENU menu = CreateMenu();
  size_t pos = 0;
  // Items left over after the top level's end mark count as malformed too, and the half-built menu
  // is destroyed with its sub-menus.
  if (!FillFromTemplate(menu, *items, pos, 0) || pos != items->size()) {
    DestroyMenu(menu);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return menu;
}

// ---- The popup ---------------------------------------------------------------------------------------

uintptr_t TrackPopupMenuEx(HMENU menu, ui::UINT flags, int x, int y, ui::HWND owner, const TPMPARAMS* params) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }
  if (owner == nullptr || !ui::IsWindow(owner) || !internal::RegisterMenuClasses()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Lives on this stack frame while the levels point to it, so all popup windows must be closed
  // before the function returns.
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  // Paired with WM_EXITMENULOOP below, which is sent even when no popup could be opened.
  if (t.Notify()) ui::SendMessage(owner, ui::WM_ENTERMENULOOP, 1, 0);
  const bool shown = OpenLevel(t, menu, -1, x, y, params);
  if (shown) RunLoop(t);
  // Must come before the capture is released: the capture change would otherwise call Finish(0)
  // and lose the chosen command.
  t.closing = true;
  ui::ReleaseCapture();
  CloseLevelsAbove(t, 0);
  if (t.Notify()) ui::SendMessage(owner, ui::WM_EXITMENULOOP, 1, 0);
  if (flags & TPM_RETURNCMD) return t.chosen;
  // Posted, not sent, so the owner handles it from its queue, after the popups are gone and the
  // exit message has been handled. A chosen item with id 0 looks the same as a cancel and posts
  // nothing.
  if (t.chosen != 0) ui::PostMessage(owner, ui::WM_COMMAND, t.chosen, 0);
  return shown ? 1 : 0;
}

// Takes the same copy, layout and drawing steps as a real popup but needs no window or tracker. An
// empty or dead menu gives just a frame, two borders high and of the minimum width.
ui::POINT DrawPopupMenu(gdi::HDC dc, HMENU menu, ui::POINT origin, int hot) {
  const std::vector<Item> items = Snapshot(menu);
  const Layout layout = LayOut(items);
  Draw(dc, items, layout, origin, hot);
  return layout.size;
}

}  // namespace plat::controls
