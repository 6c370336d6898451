/*
 * Keeps the range, page and position of scroll bars in one table keyed by window and bar, and
 * paints and tracks the bars from it. Programs change the table through SetScrollInfo, the window
 * layer calls the paint, stylus and forget hooks, and both sides share one mutex. Geometry runs
 * both ways: a position becomes a thumb for painting and hit testing, and a stylus point becomes a
 * position during a drag. A drag changes only the tracked position and sends messages; the window
 * must answer with SetScrollInfo to make the position stick.
 */
#include "platform/controls/scroll_bar.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "platform/controls/look.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

struct BarState {
  int32_t min = 0;
  int32_t max = 0;
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t trackPos = 0;
  // The stylus on the bar: which part it went down on, and where on the thumb it holds it.
  int pressed = -1;
  int grab = 0;
};

// Keyed by window and bar; a destroyed window's entries go with it (the window layer tells us).
struct Bars {
  // Guards `states`. It is not recursive, so nothing may send a window message or call the public
  // functions below while holding it.
  std::mutex mutex;
  std::map<std::pair<ui::HWND, int>, BarState> states;
};

// A local static is built on first use, so the table exists even when a static initializer in
// another source sets a scroll bar first.
Bars& AllBars() {
  static Bars bars;
  return bars;
}

int32_t MaxPos(const BarState& s) {
  const int64_t top = static_cast<int64_t>(s.max) - std::max<int64_t>(static_cast<int64_t>(s.page) - 1, 0);
  return static_cast<int32_t>(std::max<int64_t>(s.min, top));
}

void Clamp(BarState& s) { s.pos = std::clamp(s.pos, s.min, MaxPos(s)); }

bool ValidBar(ui::HWND window, int bar) { return window != nullptr && bar >= SB_HORZ && bar <= SB_CTL; }

// The parts of a bar along its length: two arrow squares at the ends, the channel between them, and
// the thumb in the channel (none when there is nothing to scroll or no room).
struct Layout {
  int length = 0;
  int arrow = 0;
  int thumbStart = 0;
  int thumbLength = 0;  // 0: no thumb
  bool scrollable = false;
  int Channel() const { return length - 2 * arrow; }
};

// Example: a bar 200 long and 16 thick, range 0..99, page 10, position 45. The arrows take 16
// each, the channel is 168, the thumb 168 * 10 / 100 = 16, and it starts at 16 + 45 * (168 - 16) /
// 90 = 92. A bar that can't scroll, or whose thumb would fill the channel, comes back with
// thumbLength 0.
Layout Measure(const BarState& s, const ui::RECT& r, bool vertical) {
  Layout l;
  l.length = vertical ? r.bottom - r.top : r.right - r.left;
  const int thickness = vertical ? r.right - r.left : r.bottom - r.top;
  // On a bar shorter than two squares the arrows share the length, which leaves a channel of 0 or
  // 1 pixel.
  l.arrow = std::min(thickness, l.length / 2);
  const int32_t top = MaxPos(s);
  l.scrollable = top > s.min;
  const int channel = l.Channel();
  if (!l.scrollable || channel <= 0) return l;
  const int64_t range = static_cast<int64_t>(s.max) - s.min + 1;
  int thumb = s.page == 0 ? thickness : static_cast<int>(channel * static_cast<int64_t>(s.page) / range);
  // A tiny page still gets a thumb half as long as the bar is thick, so there is something to
  // hold.
  thumb = std::min(channel, std::max(thumb, thickness / 2));
  if (thumb <= 0 || thumb >= channel) return l;
  // While the thumb is held it shows the tracked position, whether or not the window has stored a
  // new one yet.
  const int32_t pos = s.pressed == SB_THUMBTRACK ? s.trackPos : s.pos;
  l.thumbLength = thumb;
  l.thumbStart = l.arrow + static_cast<int>((static_cast<int64_t>(pos) - s.min) * (channel - thumb) /
                                            (static_cast<int64_t>(top) - s.min));
  return l;
}

// The position whose thumb starts at `start` (along the bar), rounded to the nearest.
int32_t PositionAt(const BarState& s, const Layout& l, int start) {
  // Inverse of thumbStart. With the figures from Measure, travel 152 and span 90, a start of 93 is
  // offset 77 and gives (77 * 90 + 76) / 152 = 46. Adding half of travel does the rounding, and
  // the clamp pins a stylus beyond the channel to the nearer end.
  const int travel = l.Channel() - l.thumbLength;
  if (travel <= 0) return s.min;
  const int64_t span = static_cast<int64_t>(MaxPos(s)) - s.min;
  const int64_t offset = std::clamp(start - l.arrow, 0, travel);
  return static_cast<int32_t>(s.min + (offset * span + travel / 2) / travel);
}

void PaintBar(ui::HWND window, int bar, gdi::HDC dc, const ui::RECT& r, bool enabled) {
  BarState s;
  {
    // Copy the state and drop the lock before drawing. Using find rather than [] keeps painting
    // from adding entries; a bar without one draws from the defaults, with inactive arrows and no
    // thumb.
    Bars& bars = AllBars();
    std::lock_guard lock(bars.mutex);
    if (auto it = bars.states.find({window, bar}); it != bars.states.end()) s = it->second;
  }
  const bool vertical = bar == SB_VERT;
  const Layout l = Measure(s, r, vertical);
  const bool active = enabled && l.scrollable;
  // Along the bar: [from, to) on the long axis, the full width across.
  auto part = [&](int from, int to) {
    return vertical ? ui::RECT{r.left, r.top + from, r.right, r.top + to}
                    : ui::RECT{r.left + from, r.top, r.left + to, r.bottom};
  };
  ui::RECT channel = part(l.arrow, l.length - l.arrow);
  gdi::FillRect(dc, &channel, LookBrush(gdi::COLOR_SCROLLBAR));
  const uint32_t inactive = active ? 0 : gdi::DFCS_INACTIVE;
  ui::RECT first = part(0, l.arrow);
  ui::RECT second = part(l.length - l.arrow, l.length);
  gdi::DrawFrameControl(dc, &first, gdi::DFC_SCROLL,
                        (vertical ? gdi::DFCS_SCROLLUP : gdi::DFCS_SCROLLLEFT) | inactive |
                            (s.pressed == SB_LINEUP ? gdi::DFCS_PUSHED : 0));
  gdi::DrawFrameControl(dc, &second, gdi::DFC_SCROLL,
                        (vertical ? gdi::DFCS_SCROLLDOWN : gdi::DFCS_SCROLLRIGHT) | inactive |
                            (s.pressed == SB_LINEDOWN ? gdi::DFCS_PUSHED : 0));
  if (active && l.thumbLength > 0) {
    ui::RECT thumb = part(l.thumbStart, l.thumbStart + l.thumbLength);
    gdi::FillRect(dc, &thumb, LookBrush(gdi::COLOR_BTNFACE));
    DrawRaisedFrame(dc, thumb);
  }
}

void SendScroll(ui::HWND window, int bar, uint16_t code, int32_t position) {
  const ui::UINT message = bar == SB_VERT ? ui::WM_VSCROLL : ui::WM_HSCROLL;
  // Only 16 bits of the position fit: -5 travels as 0xFFFB and 70000 as 4464. A window with a
  // larger range can read the full value from GetScrollInfo with SIF_TRACKPOS.
  const ui::WPARAM wParam = code | (static_cast<ui::WPARAM>(static_cast<uint16_t>(position)) << 16);
  ui::SendMessage(window, message, wParam, 0);
}

// Lines and pages go at the touch; the thumb follows the stylus (SB_THUMBTRACK) and lands where it lifts
// (SB_THUMBPOSITION). Every press ends with SB_ENDSCROLL. The window moves the position itself.
void StylusOnBar(ui::HWND window, int bar, ui::StylusAction action, ui::POINT point, const ui::RECT& r) {
  const bool vertical = bar == SB_VERT;
  const int along = vertical ? point.y - r.top : point.x - r.left;
  // Messages are gathered under the lock and sent after its release: a window answering WM_VSCROLL
  // normally calls SetScrollInfo, which takes the same mutex and would deadlock.
  std::vector<std::pair<uint16_t, int32_t>> send;
  {
    Bars& bars = AllBars();
    std::lock_guard lock(bars.mutex);
    BarState& s = bars.states[{window, bar}];
    const Layout l = Measure(s, r, vertical);
    if (action == ui::StylusAction::Down) {
      s.pressed = -1;
      if (!l.scrollable) return;
      if (along < l.arrow) {
        s.pressed = SB_LINEUP;
      } else if (along >= l.length - l.arrow) {
        s.pressed = SB_LINEDOWN;
      } else if (l.thumbLength > 0 && along >= l.thumbStart && along < l.thumbStart + l.thumbLength) {
        s.pressed = SB_THUMBTRACK;
        // Remembering the offset within the thumb keeps it from jumping under the stylus on the
        // first move.
        s.grab = along - l.thumbStart;
        s.trackPos = s.pos;
      } else {
        s.pressed = along < l.thumbStart ? SB_PAGEUP : SB_PAGEDOWN;
      }
      // The part's SB_* value doubles as the code to send. Later moves of this press send nothing
      // more for an arrow or the channel.
      if (s.pressed != SB_THUMBTRACK) send.emplace_back(static_cast<uint16_t>(s.pressed), 0);
    } else if (s.pressed == SB_THUMBTRACK) {
      const int32_t at = PositionAt(s, l, along - s.grab);
      // Moves that round to the same position send nothing.
      if (action == ui::StylusAction::Move && at != s.trackPos) {
        s.trackPos = at;
        send.emplace_back(SB_THUMBTRACK, at);
      }
      if (action == ui::StylusAction::Up) send.emplace_back(SB_THUMBPOSITION, s.trackPos);
    }
    if (action == ui::StylusAction::Up && s.pressed >= 0) {
      send.emplace_back(SB_ENDSCROLL, 0);
      // With the press cleared, Measure goes back to s.pos, so the thumb returns to its old place
      // unless the window stored the new one.
      s.pressed = -1;
    }
  }
  for (const auto& [code, position] : send) SendScroll(window, bar, code, position);
  if (!send.empty() || action != ui::StylusAction::Move) ui::InvalidateRect(window, &r, false);
}

// Without this, a later window given the same handle value would start with the old window's
// state. Erasing a bar that has no entry does nothing.
void Forget(ui::HWND window) {
  Bars& bars = AllBars();
  std::lock_guard lock(bars.mutex);
  for (int bar : {SB_HORZ, SB_VERT, SB_CTL}) bars.states.erase({window, bar});
}

// The window layer draws and drives the bars through these once this file is part of the program.
const bool hooksInstalled = [] {
  InstallScrollBars();
  return true;
}();

}  // namespace

void InstallScrollBars() {
  ui::ScrollBarHooks hooks;
  hooks.paint = &PaintBar;
  hooks.stylus = &StylusOnBar;
  hooks.forget = &Forget;
  ui::SetScrollBarHooks(hooks);
}

int SetScrollInfo(ui::HWND window, int bar, const SCROLLINFO* info, bool redraw) {
  if (!ValidBar(window, bar) || info == nullptr || !ui::IsWindow(window)) return 0;
  int32_t pos;
  {
    Bars& bars = AllBars();
    std::lock_guard lock(bars.mutex);
    BarState& s = bars.states[{window, bar}];
    // Range comes before page and page before position, because each is limited by what precedes
    // it.
    if (info->fMask & SIF_RANGE) {
      s.min = info->nMin;
      // A maximum below the minimum collapses the range to a single value.
      s.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
      const int64_t span = static_cast<int64_t>(s.max) - s.min + 1;
      s.page = static_cast<uint32_t>(std::min<int64_t>(info->nPage, span));
    }
    if (info->fMask & SIF_POS) s.pos = info->nPos;
    // Runs whatever the mask holds, as a new range or page can strand the old position: at 90 in
    // 0..99 with page 10, shrinking the range to 0..49 moves it to 49 - 9 = 40.
    Clamp(s);
    pos = s.pos;
  }
  if (redraw) {
    ui::RECT strip;
    // A window's own bar with a known rectangle repaints just that strip; otherwise the whole
    // window is invalidated.
    const bool own = bar != SB_CTL && ui::GetScrollBarRect(window, bar, &strip);
    ui::InvalidateRect(window, own ? &strip : nullptr, false);
  }
  return pos;
}

bool GetScrollInfo(ui::HWND window, int bar, SCROLLINFO* info) {
  if (!ValidBar(window, bar) || info == nullptr) return false;
  Bars& bars = AllBars();
  std::lock_guard lock(bars.mutex);
  // Looks up without creating, so asking about an unknown bar leaves no entry behind and `info`
  // untouched.
  auto it = bars.states.find({window, bar});
  if (it == bars.states.end()) return false;
  const BarState& s = it->second;
  if (info->fMask & SIF_RANGE) {
    info->nMin = s.min;
    info->nMax = s.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s.page;
  if (info->fMask & SIF_POS) info->nPos = s.pos;
  // Still holds the last drag's value after the stylus has lifted.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.trackPos;
  return true;
}

int SetScrollPos(ui::HWND window, int bar, int position, bool redraw) {
  const int previous = GetScrollPos(window, bar);
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = position;
  SetScrollInfo(window, bar, &info, redraw);
  return previous;
}

// An answer of 0 may mean position 0 or a bar without state; GetScrollInfo tells the two apart.
int GetScrollPos(ui::HWND window, int bar) {
  SCROLLINFO info;
  info.fMask = SIF_POS;
  return GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}

bool SetScrollRange(ui::HWND window, int bar, int minimum, int maximum, bool redraw) {
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  info.nMin = minimum;
  info.nMax = maximum;
  // The comma drops SetScrollInfo's answer, the new position, which may well be 0 on success.
  return ValidBar(window, bar) && ui::IsWindow(window) && (SetScrollInfo(window, bar, &info, redraw), true);
}

bool GetScrollRange(ui::HWND window, int bar, int* minimum, int* maximum) {
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  if (!GetScrollInfo(window, bar, &info)) return false;
  if (minimum != nullptr) *minimum = info.nMin;
  if (maximum != nullptr) *maximum = info.nMax;
  return true;
}

bool ShowScrollBar(ui::HWND window, int bar, bool show) {
  // SB_CTL has no style bit to switch, so it is refused with the same answer as a bar that was
  // hidden.
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  const uint32_t flag = bar == SB_VERT ? ui::WS_VSCROLL : ui::WS_HSCROLL;
  const auto style = static_cast<uint32_t>(ui::GetWindowLong(window, ui::GWL_STYLE));
  const bool was = (style & flag) != 0;
  if (was != show) {
    ui::SetWindowLong(window, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(show ? style | flag : style & ~flag));
    // The strip changes hands between the client area and the frame: both repaint.
    ui::InvalidateRect(window, nullptr, false);
  }
  return was;
}

namespace internal {

// With 50 rows, 8 to a page and first 40, SB_PAGEDOWN asks for 48 and gets 50 - 8 = 42. SB_BOTTOM
// relies on the same clamp, and a code without a case, such as SB_ENDSCROLL, keeps `first`. When
// all rows fit, the answer is 0.
int ScrolledRow(ui::WPARAM wParam, int first, int rows, int perPage) {
  perPage = std::max(1, perPage);
  int row = first;
  switch (ui::LOWORD(wParam)) {
    case SB_LINEUP: row = first - 1; break;
    case SB_LINEDOWN: row = first + 1; break;
    case SB_PAGEUP: row = first - perPage; break;
    case SB_PAGEDOWN: row = first + perPage; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: row = static_cast<int16_t>(ui::HIWORD(wParam)); break;
    case SB_TOP: row = 0; break;
    case SB_BOTTOM: row = rows; break;
    default: break;
  }
  return std::clamp(row, 0, std::max(0, rows - perPage));
}

void SetRowScroll(ui::HWND window, int rows, int perPage, int first, bool shown) {
  ShowScrollBar(window, SB_VERT, shown);
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  info.nMin = 0;
  // Rows count from 0, so 50 rows give a maximum of 49; with page 8 the top position is 42, the
  // same limit ScrolledRow uses.
  info.nMax = std::max(0, rows - 1);
  info.nPage = static_cast<uint32_t>(std::max(1, perPage));
  info.nPos = first;
  SCROLLINFO before;
  before.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // Compared before the write below, so that setting the values the bar already holds doesn't
  // repaint it.
  const bool same = GetScrollInfo(window, SB_VERT, &before) && before.nMax == info.nMax && before.nMin == 0 &&
                    before.nPage == info.nPage && before.nPos == info.nPos;
  SetScrollInfo(window, SB_VERT, &info, shown && !same);
}

}  // namespace internal
}  // namespace plat::controls
