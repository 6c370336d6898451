// Everything the list does over time: the scroll primitive, fling, bounce, the eased highlight, bar
// drags, pen gestures, row drags, keys and type-ahead. All of it runs on the window's thread.
#include <algorithm>
#include <cstdlib>

#include "controls/list/uber_list_state.h"
#include "foundation/display_scale.h"
#include "platform/controls/notify.h"
#include "platform/sync/event.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv::uber_list {

namespace gdi = plat::gdi;
namespace ui = plat::ui;
using namespace plat::controls;

namespace {

// Timer periods in milliseconds, indexed by timer id. StartTimer reads the entry for the id it is
// given, so the order here must match the numbering of the timer ids.
constexpr uint32_t kPeriods[kTimerCount] = {0, 1000, 250, 20, 20, 20, 1000, 20, 0};
constexpr size_t kMaxSamples = 50;
constexpr uint32_t kPenUpWaitMs = 20;

uint32_t Now() { return plat::time::GetTickCount(); }

// Milliseconds since `tick`, 1 at least, as the motion steps scale by it.
int Elapsed(uint32_t tick) {
  // The cap of 60 seconds keeps one very late timer tick from blowing up products such as
  // overscroll * dt in BounceStep, which are computed in plain int.
  const uint32_t dt = plat::time::TickElapsed(tick, Now());
  return dt == 0 ? 1 : static_cast<int>(std::min<uint32_t>(dt, 60'000));
}

// Paints the invalid area at once instead of waiting for the queued paint, so each motion step is
// on screen before the next one shifts the pixels.
void Update(State& s) { ui::UpdateWindow(s.window); }

void SendScrolled(State& s) {
  ui::NMHDR header;
  Notify(s, ULN_SCROLLED, &header);
}

POINT Corner(const State& s, int row) { return {0, s.RowTop(row)}; }

// holdRow is a row number while a press is open, -1 when none is, and -2 once FireHold has closed
// it. Testing for 0 or more therefore keeps ULN_PRESSEND from going out a second time after a
// hold.
void EndPress(State& s) {
  if (s.holdRow >= 0) NotifyPoint(s, ULN_PRESSEND, Corner(s, s.holdRow));
  s.holdRow = -1;
}

void Select(State& s, int row) { SetItemState(s, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED, true); }
void Unselect(State& s, int row) { SetItemState(s, row, 0, LVIS_FOCUSED | LVIS_SELECTED, true); }

// At 50 samples the oldest drops out, which bounds a long drag; FlingVelocity works backwards from
// the newest.
void AddSample(State& s, uint32_t tick, int y) {
  if (s.samples.size() >= kMaxSamples) s.samples.pop_front();
  s.samples.push_back({tick, y});
}

int HitRow(State& s, int x, int y, bool keepIndex, int* index = nullptr) {
  LVHITTESTINFO info;
  info.pt = {x, y};
  const int row = HitTest(s, info, keepIndex);
  if (index) *index = info.iItem;
  return row;
}

// Redraws the rows between two highlight tops (content coordinates) while the highlight moves.
void RedrawSpan(State& s, int a, int b) {
  if (!s.animating || s.rowHeight == 0) return;
  if (a > b) std::swap(a, b);
  // Adding scrollOffset turns a content coordinate into a client one. With an offset of -100, a
  // highlight top of 240 is hit-tested at y 140.
  const int first = HitRow(s, 0, s.scrollOffset + a, false);
  const int last = HitRow(s, 0, s.scrollOffset + b + s.rowHeight - 1, false);
  if (first >= 0 && last >= 0) {
    RedrawRows(s, first, last);
  } else if (first >= 0 || last >= 0) {
    // One end of the span missed the rows, so its answer is negative and the larger of the two is
    // the row that was hit.
    RedrawRow(s, std::max(first, last));
  }
}

// StartAnimation must run before the row is unselected: it needs a valid focusRow to know which
// highlight to fade.
void FadeAndClear(State& s) {
  if (StartAnimation(s, -1, 0)) StartTimer(s, kAnimate);
  if (s.ValidRow(s.focusRow)) Unselect(s, s.focusRow);
}

// A swipe must cross a distance that depends on where it began. With W = 480, a start left of 160
// needs to pass 320 for a right swipe, and one right of 320 needs to fall below 160 for a left
// swipe. From 240 to 320 the limits are 80 and 440, from 160 to 239 they are 40 and 400. Zero
// means no swipe yet.
UINT SwipeCode(int start, int current, int W) {
  if (start < W / 3) return current > 2 * W / 3 ? ULN_SWIPERIGHT : 0;
  if (start <= 2 * W / 3) {
    if (start >= W / 2) {
      if (current < W / 6) return ULN_SWIPELEFT;
      if (current > 11 * W / 12) return ULN_SWIPERIGHT;
    } else {
      if (current > 5 * W / 6) return ULN_SWIPERIGHT;
      if (current < W / 12) return ULN_SWIPELEFT;
    }
    return 0;
  }
  return current < W / 3 ? ULN_SWIPELEFT : 0;
}

// Answers pixels per second, positive when the pen moves down, measured from an earlier sample to
// the last one kept. Fewer than three samples give 0.
int FlingVelocity(const State& s) {
  std::vector<Sample> v(s.samples.begin(), s.samples.end());
  if (v.size() < 3) return 0;
  // Integer scaling: 4 pixels at 96 dpi, 8 at 192. Two successive steps smaller than this count as
  // a resting pen.
  const int t1 = ((ScreenDpiY + 12) * 4) / 96;
  {
    const Sample &l1 = v[v.size() - 1], &l2 = v[v.size() - 2], &l3 = v[v.size() - 3];
    // The pen rested before it lifted.
    if (std::abs(l1.y - l2.y) < t1 && std::abs(l2.y - l3.y) < t1 &&
        std::abs(static_cast<int32_t>(l1.tick - l3.tick)) >= 8)
      return 0;
    if (v.size() > 3 && (l1.y < l2.y) != (l3.y < l2.y) && static_cast<int32_t>(l1.tick - l2.tick) < 100) v.pop_back();
  }
  if (v.size() < 3) return 0;
  const uint32_t lastTick = v.back().tick;
  const int lastY = v.back().y;
  bool dir = v[v.size() - 1].y < v[v.size() - 2].y;
  size_t cur = v.size() - 1;
  while (cur > 0) {
    const size_t prev = cur - 1;
    if (static_cast<int32_t>(lastTick - v[prev].tick) > 100) break;
    if (prev > 0) {
      const bool up = v[prev].y < v[prev - 1].y;
      if (dir && !up) break;
      dir = up;
    }
    cur = prev;
  }
  if (cur == 0) return 0;
  const Sample& prev = v[cur - 1];
  const auto dt = static_cast<int32_t>(lastTick - prev.tick);
  if (dt <= 0) return 0;
  // Multiplied in 64 bits before dividing. 60 pixels in 120 ms give 500 pixels per second.
  return static_cast<int>((static_cast<int64_t>(lastY - prev.y) * 1000) / dt);
}

// Looks at just the immediate neighbour on each side in window order, not at the whole dialog. The
// arrow keys use the answer to choose between leaving the list and wrapping around.
bool HasTabStopSibling(State& s) {
  for (UINT command : {ui::GW_HWNDNEXT, ui::GW_HWNDPREV}) {
    HWND w = ui::GetWindow(s.window, command);
    if (w && ui::IsWindowVisible(w) && (ui::GetWindowLong(w, ui::GWL_STYLE) & ui::WS_TABSTOP)) return true;
  }
  return false;
}

// Turns a pen position on the bar into a scroll offset. OnPenDown and OnPenUp pass repaint as true
// so the bar is redrawn even when the offset does not change.
void BarDrag(State& s, int y, bool repaint) {
  if (s.thumbLength == 0) return;
  const int H = s.barRect.bottom - s.thumbLength;
  // A list no taller than its thumb has no room to drag in.
  if (H <= 0) return;
  // The thumb is centred under the pen and kept inside its track.
  int pos = std::clamp(y - s.thumbLength / 2, 0, H);
  if (s.styleBits & ULS_ALPHABET) pos = AlphabetBarPoint(s, pos, H);
  // The top of the track is maxOffset and the bottom minOffset. With H = 360, pos = 180 and
  // offsets from -1000 to 0, the target is 0 - 180 * 1000 / 360 = -500.
  const int target = s.maxOffset - (pos * (s.maxOffset - s.minOffset)) / H;
  s.barDirty = true;
  if (target == s.scrollOffset) {
    if (repaint) ui::InvalidateRect(s.window, &s.barRect, true);
    return;
  }
  // StartAnimation refuses to run without a focused row, so the first row is selected before the
  // eased jump below.
  if (s.focusRow == -1) {
    Select(s, 0);
    Update(s);
  }
  // Up to 2 pixels of travel at 96 dpi counts as a tap on the bar and eases to the target. Beyond
  // that the list follows the pen directly, since an animation would lag behind it.
  if (s.Travel() <= ((ScreenDpiY + 24) * 2) / 96) {
    if (StartAnimation(s, s.focusRow, s.scrollOffset - target)) {
      StartTimer(s, kAnimate);
      SendScrolled(s);
    }
  } else {
    EndAnimation(s);
    Scroll(s, s.scrollOffset - target, 1);
    Update(s);
  }
}

// Exchanges two neighbouring rows whole: every column at any length, image, value, overlay and focus,
// with the notifications of setting each row.
void SwapRows(State& s, int a, int b) {
  struct Data {
    Row row;
    UINT state;
  };
  // Both rows are copied before any write, because the first write replaces row b while its old
  // content is still needed for row a.
  const Data da{s.rows[a], GetItemState(s, a, ~0u)};
  const Data db{s.rows[b], GetItemState(s, b, ~0u)};
  const auto write = [&](int to, const Data& d) {
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = to;
    item.pszText = const_cast<char16_t*>(d.row.text.c_str());
    item.iImage = d.row.image;
    item.lParam = d.row.userValue;
    item.state = d.state;
    item.stateMask = ~0u;
    SetItem(s, item);
    // Set directly after SetItem so that the stored state equals the source row's own, not the
    // value GetItemState reported.
    s.rows[to].state = d.row.state;
  };
  write(b, da);
  write(a, db);
  for (int column = 1; column < s.columnCount; ++column) {
    // Column 0 lives in Row::text, so column n is found at subTexts[n - 1].
    SetItemText(s, b, column, da.row.subTexts[column - 1].c_str());
    SetItemText(s, a, column, db.row.subTexts[column - 1].c_str());
  }
}

// Swapping neighbour by neighbour keeps the other rows in order: moving row 2 to 5 swaps 2-3, 3-4
// and 4-5, and the rows passed each go up by one. A single swap of 2 and 5 would misplace row 5.
void MoveRow(State& s, int from, int to) {
  for (int cur = from; cur != to; cur += to > cur ? 1 : -1) SwapRows(s, cur, to > cur ? cur + 1 : cur - 1);
}

void RowDragMove(State& s, int x, int y) {
  if (s.rowHeight == 0 || s.rows.empty()) return;
  // The centre of the dragged row, not the pen, picks the slot. With 40-pixel rows grabbed 10
  // pixels below their top, a pen at y 95 puts the centre at 20 - 10 + 95 = 105.
  const int c = s.rowHeight / 2 - s.grabOffset + y;
  int target = 0;
  HitRow(s, x, c, true, &target);
  // 3 pixels at 96 dpi. This dead band stops a row held on a boundary from flipping back and forth
  // between two slots.
  const int m = ((ScreenDpiY + 16) * 3) / 96;
  if (s.rowHeight > m) {
    int above = 0, below = 0;
    HitRow(s, x, c - m, true, &above);
    HitRow(s, x, c + m, true, &below);
    // The row moves only once its centre lies m pixels inside the new slot.
    if (above != target || below != target) target = s.dragRow;
  }
  // Bounds the index before MoveRow uses it on the row array, as the centre can lie above the
  // first row or below the last.
  target = std::clamp(target, 0, s.RowCount() - 1);
  if (target != s.dragRow) {
    MoveRow(s, s.dragRow, target);
    s.dragRow = target;
  }
}

// Runs on the kAutoScroll timer during a row drag. The middle third of the list is neutral; in the
// outer thirds the step grows with the distance into the zone and with the time spent there.
void AutoScrollStep(State& s) {
  const int h = s.listRect.bottom - s.listRect.top;
  const int z1 = s.listRect.top + h / 3, z2 = s.listRect.top + 2 * h / 3;
  const int c = s.rowHeight / 2 - s.grabOffset + s.lastPoint.y;
  const int a = ((ScreenDpiY + 12) * 4) / 96;
  if (c >= z1 && c <= z2) {
    s.dragSpeed = 0;
    // The pen may be resting, in which case no move message arrives, so the last point is replayed
    // to place the row again.
    OnPenMove(s, s.lastPoint.x, s.lastPoint.y);
    return;
  }
  int d = 0;
  if (c > z2) {
    // Speed builds up tick by tick in one direction; coming from the opposite zone it first drops
    // to 0.
    s.dragSpeed = s.dragSpeed >= 0 ? s.dragSpeed + a : 0;
    const int zone = s.listRect.bottom - z2;
    if (zone <= 0) return;
    const int e = c - z2;
    // At 96 dpi with a zone of 100 pixels and the centre 50 into it, the first tick has speed 4
    // and d = 50 + 4 * 50 / 100 = 52, a scroll of 52 / 8 = 6 pixels. After 25 ticks speed is 100
    // and the scroll 12.
    d = e + (s.dragSpeed * e) / zone;
  } else {
    s.dragSpeed = s.dragSpeed <= 0 ? s.dragSpeed - a : 0;
    if (z1 <= 0) return;
    const int e = c - z1;
    d = e - (s.dragSpeed * e) / z1;
  }
  const int unit = ((ScreenDpiY + 6) * 8) / 96;
  Scroll(s, d / unit, 1);
  Update(s);
  OnPenMove(s, s.lastPoint.x, s.lastPoint.y);
}

// One tick of a fling: move by velocity times elapsed time, then slow down. When the velocity
// reaches 0 the timer stops, and either a bounce takes over or the highlight fades.
void FlingStep(State& s) {
  const int vb = (ScreenDpiY * 32 + 48) / 96;
  const int dt = Elapsed(s.stepTick);
  bool bounceAfter = false;
  const int move = static_cast<int>((static_cast<int64_t>(s.velocity) * dt) / 1000);
  if (Scroll(s, -move, 0) == 0) {
    // The list is out of bounds but moving fast back towards them, so the fling may go on; a
    // bounce follows if it runs out in this step. In the other cases the fling ends here and
    // BounceStep brings the list back.
    if ((s.velocity > vb && s.overscroll < 0) || (s.velocity < -vb && s.overscroll > 0)) {
      bounceAfter = true;
    } else {
      s.velocity = 0;
      s.stepTick = Now();
      StartTimer(s, kBounce);
      SendScrolled(s);
    }
  }
  if (s.velocity != 0) {
    int v;
    if (std::abs(s.velocity) > vb) {
      // The loss is proportional to elapsed time, so uneven ticks slow the list evenly. After 20
      // ms f is 133 and 3000 becomes 2960; a gap of 1500 ms or more stops it outright.
      const int64_t f = static_cast<int64_t>(dt) * 10000 / 1500;
      v = static_cast<int>(static_cast<int64_t>(s.velocity) * std::max<int64_t>(10000 - f, 0) / 10000);
      if (v == s.velocity) v += s.velocity > 0 ? -1 : 1;
    } else {
      // Below about 32 pixels per second at 96 dpi the velocity halves on each tick (32, 16, 8, 4,
      // 2, 1, 0), which avoids a long crawl at the end.
      v = s.velocity / 2;
    }
    s.velocity = v;
  }
  if (s.velocity != 0) {
    s.stepTick = Now();
    Update(s);
    return;
  }
  StopTimer(s, kFling);
  if (bounceAfter) {
    s.stepTick = Now();
    StartTimer(s, kBounce);
  }
  // A running bounce fades the highlight itself when it finishes, so the fade must not begin here
  // as well.
  if (!s.timerActive[kBounce]) FadeAndClear(s);
  SendScrolled(s);
  Update(s);
}

void BounceStep(State& s) {
  const int dt = Elapsed(s.stepTick);
  // Each 20 ms tick takes back a tenth of what is left: 100 gives 10, then 90 gives 9. The clamps
  // below guarantee at least one pixel of progress and stop the step from overshooting the edge.
  int step = s.overscroll * dt / 200;
  if (s.overscroll >= 1) {
    step = std::clamp(step, 1, s.overscroll);
  } else if (s.overscroll < 0) {
    step = std::clamp(step, s.overscroll, -1);
  }
  if (Scroll(s, step, 0) == 0) {
    s.stepTick = Now();
    Update(s);
    return;
  }
  StopTimer(s, kBounce);
  Scroll(s, 0, 1);
  FadeAndClear(s);
  SendScrolled(s);
  Update(s);
}

// Advances scroll offset, highlight and fade together from one eased time value. False tells
// OnTimer that the animation is over and its timer can stop.
bool AnimationStep(State& s) {
  if (!s.animating) return false;
  uint32_t now = Now();
  // Pinning a late tick to animEnd makes the last step land exactly on the target values.
  if (!plat::time::TickBefore(now, s.animEnd)) now = s.animEnd;
  // While this flag is set and a back buffer exists, Scroll shifts the buffer instead of the
  // window; FlushBackBuffer gets the window's DC at the end of the step.
  if (s.backBuffer) s.collectDirty = true;
  const int64_t span = std::max<int64_t>(static_cast<int32_t>(s.animEnd - s.animStart), 1);
  const int64_t p = (static_cast<int64_t>(static_cast<int32_t>(now - s.animStart)) * 1000) / span;
  // Time runs from 0 to 1000 and is squared, so the motion starts slowly. Halfway, p = 500 gives e
  // = 250: a quarter of the distance, and a fade weight of 255 - 63 = 192.
  const int64_t e = p * p / 1000;
  const int offset = s.animOffsetFrom + static_cast<int>(((s.animOffsetTo - s.animOffsetFrom) * e) / 1000);
  Scroll(s, s.scrollOffset - offset, 1);
  Update(s);
  if (s.fading) s.fadeWeight = 255 - static_cast<int>((e * 255) / 1000);
  const int pos = s.animFrom + static_cast<int>(((s.animTo - s.animFrom) * e) / 1000);
  RedrawSpan(s, s.highlightPos, pos);
  s.highlightPos = pos;
  Update(s);
  if (s.backBuffer) {
    gdi::HDC dc = ui::GetDC(s.window);
    FlushBackBuffer(s, dc);
    ui::ReleaseDC(s.window, dc);
  }
  if (plat::time::TickBefore(now, s.animEnd)) return true;
  EndAnimation(s);
  return false;
}

void FireHold(State& s) {
  StopTimer(s, kHold);
  StopTimer(s, kHoldProgress);
  const int row = s.holdRow;
  // State changes before the notifications go out, so a handler that re-enters the list finds the
  // press already closed. Clearing tapRow also keeps the later release from activating the row.
  s.holdRow = -2;
  s.tapRow = -1;
  if (row >= 0 && s.parent) {
    NotifyPoint(s, ULN_PRESSEND, Corner(s, row));
    Update(s);
    NotifyPoint(s, ULN_HOLD, Corner(s, row));
  }
}

void TypeAhead(State& s, char16_t ch) {
  if (ch == 0) return;
  if (ch == 8) {
    if (!s.typeAhead.empty()) s.typeAhead.pop_back();
  } else {
    s.typeAhead.push_back(ch);
  }
  LVFINDINFO find;
  find.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
  find.psz = s.typeAhead.c_str();
  int found = UberListFindItem(s.window, s.focusRow, &find);
  if (found < 0) {
    const bool repeats = std::all_of(s.typeAhead.begin(), s.typeAhead.end() - (s.typeAhead.empty() ? 0 : 1),
                                     [ch](char16_t c) { return c == ch; });
    // With "ab" typed and no such row, selection and text stay as they are, so that a backspace
    // can still correct the entry. "bb" passes on to the single-letter search.
    if (s.typeAhead.size() > 1 && !repeats) {
      StartTimer(s, kTypeAhead);
      return;
    }
    // The same letter again steps through the rows that begin with it.
    const char16_t alone[2] = {ch, 0};
    find.psz = alone;
    found = UberListFindItem(s.window, s.focusRow + 1, &find);
  }
  if (found >= 0) {
    // Distance from the list's centre to the row's centre. With a height of 400 and a 40-pixel row
    // at 600, 20 - 200 + 600 = 420, and scrolling by that leaves the row at 180.
    const int d = s.rowHeight / 2 - s.ListHeight() / 2 + s.RowTop(found);
    if (StartAnimation(s, found, d)) {
      StartTimer(s, kAnimate);
      SendScrolled(s);
    } else {
      EnsureVisible(s, found, false);
    }
    Select(s, found);
  }
  StartTimer(s, kTypeAhead);
}

// Moves the selection to `target` with the eased highlight, scrolling by `shift`.
void MoveSelection(State& s, int target, int shift) {
  // Must precede Select, because the animation takes its starting point from the row that still
  // has the focus. When it cannot start, the row is simply brought into view after the selection.
  const bool started = StartAnimation(s, target, shift);
  if (started) {
    StartTimer(s, kAnimate);
    SendScrolled(s);
  }
  Select(s, target);
  if (!started) EnsureVisible(s, target, false);
}

// Used when the selection has been scrolled out of view: an arrow key then takes the row at the
// visible edge instead of jumping back to the old one.
void SelectFromEdge(State& s, int y) {
  const int row = HitRow(s, 0, y, false);
  if (row < 0) return;
  EndAnimation(s);
  Select(s, row);
  Update(s);
  EnsureVisible(s, row, false);
}

void WrapTo(State& s, int from, int to) {
  Unselect(s, from);
  Select(s, to);
  EnsureVisible(s, to, false);
  Update(s);
}

}  // namespace

// The primitive behind all scrolling here; a positive dy moves the rows up. Mode 1 answers whether
// anything moved. The other modes answer 1 inside the bounds, and 0 outside with the signed excess
// in overscroll, which FlingStep and BounceStep rely on.
int Scroll(State& s, int dy, int mode) {
  s.overscroll = 0;
  const int old = s.scrollOffset;
  int now = old - dy;
  if (now < s.minOffset || now > s.maxOffset) {
    if (mode == 2) {
      // At the upper bound 0, a drag of 30 pixels down gives an offset of 15, which feels like a
      // stretched band.
      now = old - dy / 2;
    } else if (mode == 1) {
      now = std::clamp(now, s.minOffset, s.maxOffset);
    }
  }
  if (now != old) {
    s.scrollOffset = now;
    RECT uncovered{};
    if (s.backBuffer && s.collectDirty) {
      gdi::HDC screen = gdi::GetDC(nullptr);
      gdi::HDC mem = gdi::CreateCompatibleDC(screen);
      gdi::ReleaseDC(nullptr, screen);
      gdi::HGDIOBJ previous = gdi::SelectObject(mem, s.backBuffer);
      gdi::ScrollDC(mem, 0, now - old, &s.listRect, &s.listRect, nullptr, &uncovered);
      gdi::SelectObject(mem, previous);
      gdi::DeleteDC(mem);
      s.bufferScrolled = true;
    } else if (s.redraw) {
      gdi::HDC dc = ui::GetDC(s.window);
      gdi::ScrollDC(dc, 0, now - old, &s.listRect, &s.listRect, nullptr, &uncovered);
      ui::ReleaseDC(s.window, dc);
    }
    // ScrollDC keeps the pixels that are still valid, so just the strip it uncovered needs
    // painting. The rectangle stays empty when neither branch above scrolled.
    if (uncovered.left < uncovered.right && uncovered.top < uncovered.bottom)
      ui::InvalidateRect(s.window, &uncovered, true);
    s.barDirty = true;
  }
  if (mode == 1) return now != old ? 1 : 0;
  if (now > s.maxOffset) {
    s.overscroll = now - s.maxOffset;
    return 0;
  }
  if (now < s.minOffset) {
    s.overscroll = now - s.minOffset;
    return 0;
  }
  return 1;
}

void StartTimer(State& s, int id) {
  const uint32_t period = kPeriods[id];
  // Setting a running timer again would restart its interval, and frequent callers could then hold
  // off its next tick indefinitely.
  if (s.timerActive[id] && s.timerPeriod[id] == period) return;
  ui::SetTimer(s.window, static_cast<uintptr_t>(id), period, nullptr);
  s.timerActive[id] = true;
  s.timerPeriod[id] = period;
}

void StopTimer(State& s, int id) {
  if (s.timerActive[id]) ui::KillTimer(s.window, static_cast<uintptr_t>(id));
  s.timerActive[id] = false;
}

void StopFling(State& s) {
  StopTimer(s, kFling);
  s.velocity = 0;
}

// Prepares the eased move but does not start the timer; on true the caller starts kAnimate. A row
// of -1 asks for a fade of the current highlight. False means there is nothing to ease from or to,
// and the caller has to jump.
bool StartAnimation(State& s, int row, int shift) {
  const uint32_t now = Now();
  if (!s.animating) s.animStart = now;
  // Without ULS_ANIMATE the same path is used with a length of 1 ms, so it is normally finished by
  // its first timer tick.
  s.animEnd = now + ((s.styleBits & ULS_ANIMATE) ? 200 : 1);
  s.animOffsetFrom = s.scrollOffset;
  s.animOffsetTo = s.scrollOffset - shift;
  if (!s.ValidRow(s.focusRow) || !s.ValidRow(row)) {
    if (row != -1 || s.focusRow == -1 || !s.ValidRow(s.focusRow)) {
      EndAnimation(s);
      return false;
    }
    s.animEnd = now + 600;
  }
  // Content coordinates do not change when the list scrolls, so the highlight can be eased
  // independently of the scroll offset.
  const int focusTop = s.RowTop(s.focusRow) - s.scrollOffset;
  if (!s.animating) {
    s.animating = true;
    s.highlightPos = focusTop;
  }
  // A new target during a running animation continues from where the highlight is now, without a
  // visible jump.
  s.animFrom = s.highlightPos;
  if (row == -1) {
    s.fading = true;
    s.fadeWeight = 255;
    s.animTo = focusTop;
  } else {
    s.fading = false;
    s.animTo = s.RowTop(row) - s.scrollOffset;
  }
  if (s.backBuffer) {
    gdi::HDC window = ui::GetDC(s.window);
    gdi::HDC mem = gdi::CreateCompatibleDC(window);
    gdi::HGDIOBJ previous = gdi::SelectObject(mem, s.backBuffer);
    // The buffer must start with what the window shows, as the coming steps shift its pixels
    // rather than repaint them.
    gdi::BitBlt(mem, 0, 0, s.listRect.right, s.listRect.bottom, window, 0, 0, gdi::SRCCOPY);
    gdi::SelectObject(mem, previous);
    gdi::DeleteDC(mem);
    ui::ReleaseDC(s.window, window);
  }
  return true;
}

// Jumps the highlight to its target but leaves the scroll offset where the last step put it;
// callers that need the row in view call EnsureVisible afterwards. The redraw has to come before
// animating is cleared, since RedrawSpan does nothing without it.
void EndAnimation(State& s) {
  if (!s.animating) return;
  const int from = s.highlightPos, to = s.animTo;
  s.highlightPos = s.animTo;
  if (s.fading) {
    s.fadeWeight = 0;
    RedrawSpan(s, from, to);
    Update(s);
  }
  RedrawSpan(s, from, to);
  s.animating = false;
  Update(s);
}

void OnPenDown(State& s, int x, int y) {
  // Kept for OnPenUp, which adds part of it to a new flick, and for the test below that a moving
  // list was stopped.
  s.velocityAtDown = s.velocity;
  const bool bouncing = s.timerActive[kBounce];
  StopTimer(s, kFling);
  StopTimer(s, kBounce);
  s.velocity = 0;
  ui::SetFocus(s.window);
  const uint32_t now = Now();
  s.samples.clear();
  s.stepTick = now;
  AddSample(s, now, y);
  s.downPoint = s.lastPoint = {x, y};
  s.travelMin = s.travelMax = {x, y};
  s.swipe = 0;
  s.tracking = true;
  // A clamped scroll by 0 snaps a list caught beyond its bounds back to the edge.
  Scroll(s, 0, 1);
  EndAnimation(s);
  Update(s);
  SendScrolled(s);
  ui::SetCapture(s.window);
  s.holdRow = s.tapRow = -1;
  if (x >= s.barRect.right - s.thumbWidth && (s.styleBits & ULS_KINETIC)) {
    s.barDrag = true;
    BarDrag(s, y, true);
    return;
  }
  const int row = HitRow(s, x, y, false);
  // A press that stops a moving list does nothing more.
  if (row < 0 || s.velocityAtDown != 0 || bouncing) return;
  s.holdRow = s.tapRow = row;
  Select(s, row);
  Update(s);
  if (s.styleBits & ULS_DRAGROWS) {
    NMLISTVIEW record;
    record.iItem = row;
    record.ptAction = {x, y};
    record.lParam = s.rows[row].userValue;
    if (Notify(s, ULN_BEGINDRAG, &record.hdr) != 0) {
      s.dragRow = s.dragOrigin = row;
      s.grabOffset = y - s.RowTop(row);
      s.dragSpeed = 0;
      // Ends the hold for this press, so the running drag produces no ULN_HOLD.
      s.holdRow = -1;
      StartTimer(s, kAutoScroll);
      return;
    }
  }
  if (NotifyPoint(s, ULN_PRESSQUERY, {x, y}) != 0) {
    // tapRow stays set, so a short tap still activates the row even though the owner took the
    // press.
    s.holdRow = -1;
    return;
  }
  NotifyPoint(s, ULN_PRESS, {x, y});
  StartTimer(s, kHold);
  StartTimer(s, kHoldProgress);
}

void OnPenMove(State& s, int x, int y) {
  if (!s.tracking) return;
  const int dy = y - s.lastPoint.y;
  s.lastPoint = {x, y};
  // The box covers everything the pen has touched since the press, not just its present distance
  // from the start.
  s.travelMin = {std::min(s.travelMin.x, x), std::min(s.travelMin.y, y)};
  s.travelMax = {std::max(s.travelMax.x, x), std::max(s.travelMax.y, y)};
  if (s.barDrag) {
    BarDrag(s, y, false);
  } else if (s.dragRow != -1) {
    RowDragMove(s, x, y);
  } else if ((s.styleBits & ULS_KINETIC) && s.swipe == 0) {
    if (dy != 0) {
      // The sign makes the content follow the finger, and mode 2 halves the step beyond the
      // bounds.
      Scroll(s, -dy, 2);
      Update(s);
    }
    AddSample(s, Now(), y);
    const UINT code = SwipeCode(s.downPoint.x, x, s.listRect.right);
    // Sideways movement counts as a swipe only while total travel is under two rows. Once swipe is
    // set this branch is closed, so a press reports one swipe and scrolls no further.
    if (code && s.Travel() < 2 * s.rowHeight) {
      EndPress(s);
      s.tapRow = -1;
      s.swipe = code;
      NotifyPoint(s, code, {x, y});
    }
  }
  // Beyond half a row the press is a drag: neither tap nor hold may follow from it.
  if (s.Travel() > s.rowHeight / 2) {
    EndPress(s);
    s.tapRow = -1;
  }
}

void OnPenUp(State& s, int x, int y) {
  OnPenMove(s, x, y);
  // A lift and touch within 20 ms and about 16 pixels continues the same drag.
  plat::sync::Event pause(true, false);
  // Nothing here signals this event, so the wait ends through mouse input or after 20 ms.
  plat::sync::Waitable* objects[] = {&pause};
  ui::MsgWaitForMultipleObjectsEx(objects, kPenUpWaitMs, ui::QS_MOUSEMOVE | ui::QS_MOUSEBUTTON, 0);
  ui::MSG next;
  // Peeked without removal first, so that a touch too far away stays queued and arrives as a press
  // of its own.
  if (ui::PeekMessage(&next, s.window, ui::WM_LBUTTONDOWN, ui::WM_LBUTTONDOWN, ui::PM_NOREMOVE)) {
    const int nx = ui::GET_X_LPARAM(next.lParam), ny = ui::GET_Y_LPARAM(next.lParam);
    if (std::abs(nx - x) <= ((ScreenDpiX + 3) * 16) / 96 && std::abs(ny - y) <= ((ScreenDpiY + 3) * 16) / 96) {
      ui::PeekMessage(&next, s.window, ui::WM_LBUTTONDOWN, ui::WM_LBUTTONDOWN, ui::PM_REMOVE);
      OnPenMove(s, nx, ny);
      return;
    }
  }
  s.upPoint = {x, y};
  const bool wasTracking = s.tracking;
  s.tracking = false;
  if (ui::GetCapture() == s.window) ui::ReleaseCapture();
  if (!wasTracking) return;
  if (s.barDrag) {
    s.barDrag = false;
    BarDrag(s, y, true);
    SendScrolled(s);
    return;
  }
  if (s.dragRow != -1) {
    StopTimer(s, kAutoScroll);
    NMLISTVIEW record;
    record.iItem = s.dragRow;
    record.ptAction = s.upPoint;
    if (s.ValidRow(s.dragRow)) record.lParam = s.rows[s.dragRow].userValue;
    Notify(s, ULN_DROP, &record.hdr);
    s.dragRow = -1;
    ui::InvalidateRect(s.window, nullptr, true);
    return;
  }
  if (s.swipe != 0) return;
  const int tap = s.tapRow;
  EndPress(s);
  s.tapRow = -1;
  const uint32_t now = Now();
  if (s.Travel() >= s.rowHeight / 2) {
    if (!(s.styleBits & ULS_KINETIC)) return;
    // 4000 pixels per second at 96 dpi.
    const int vmax = (ScreenDpiY * 4000 + 48) / 96;
    int v = std::clamp(FlingVelocity(s), -vmax, vmax);
    // Quick flicks in the same direction add up.
    const bool sameWay = (s.velocityAtDown < 0 && v < 0) || (s.velocityAtDown >= 1 && v >= 1);
    // stepTick is still the time of the pen-down, so this applies to presses under 500 ms. 2000
    // left over and a new 1500 give 1500 + 1500 = 3000. The sum is taken after the clamp and may
    // exceed vmax.
    if (plat::time::TickElapsed(s.stepTick, now) < 500 && sameWay) v += s.velocityAtDown * 3 / 4;
    s.velocity = v;
  } else if (tap >= 0) {
    if (s.styleBits & ULS_DOUBLETAP) {
      // The second tap must hit the same row within the system double-click time; otherwise it
      // counts as a new first tap.
      if (s.firstTapRow == tap && plat::time::TickElapsed(s.firstTapTick, now) < ui::GetDoubleClickTime()) {
        s.firstTapRow = -1;
      } else {
        s.firstTapRow = tap;
        s.firstTapTick = now;
        return;
      }
    }
    if (s.ValidRow(tap)) {
      NMITEMACTIVATE record;
      record.iItem = tap;
      record.ptAction = s.upPoint;
      record.lParam = s.rows[tap].userValue;
      Notify(s, LVN_ITEMACTIVATE, &record.hdr);
    }
    return;
  } else {
    // Even at velocity 0 the fling timer is started below: its first step begins a bounce if the
    // list is out of bounds, and fades the highlight if not.
    s.velocity = 0;
  }
  s.stepTick = now;
  StartTimer(s, kFling);
  SendScrolled(s);
}

void OnCancelMode(State& s) {
  if (s.tracking) {
    s.tracking = false;
    if (ui::GetCapture() == s.window) ui::ReleaseCapture();
    EndPress(s);
    s.tapRow = -1;
  }
  s.barDrag = false;
}

void OnTimer(State& s, uintptr_t id) {
  switch (id) {
    case kHold: FireHold(s); break;
    case kHoldProgress:
      if (s.holdRow >= 0) {
        NotifyPoint(s, ULN_HOLDPROGRESS, Corner(s, s.holdRow));
        Update(s);
      }
      break;
    case kFling: FlingStep(s); break;
    case kBounce: BounceStep(s); break;
    case kAnimate:
      if (!AnimationStep(s)) {
        StopTimer(s, kAnimate);
        SendScrolled(s);
      }
      break;
    case kTypeAhead:
      StopTimer(s, kTypeAhead);
      s.typeAhead.clear();
      break;
    case kAutoScroll: AutoScrollStep(s); break;
    default: break;
  }
}

void OnKeyDown(State& s, UINT vk, LPARAM flags) {
  NMLVKEYDOWN key;
  key.wVKey = static_cast<uint16_t>(vk);
  key.flags = static_cast<UINT>(flags);
  // A nonzero answer means the owner has used the key, and the list leaves its own state
  // untouched.
  if (Notify(s, LVN_KEYDOWN, &key.hdr) != 0) return;
  StopFling(s);
  SendScrolled(s);
  // Bit 30 of the key message is set when the key was already down, which marks an auto-repeat.
  const bool repeat = (flags & (1 << 30)) != 0;
  if (repeat) {
    ++s.repeatCount;
    const int page = s.rowHeight ? s.ListHeight() / s.rowHeight : 0;
    // A held arrow key speeds up by one row per page of repeats: with 10 rows to a page, it moves
    // 2 rows at a time from the 10th repeat and 3 from the 20th.
    if (page > 0 && s.repeatCount % page == 0) ++s.repeatStep;
  } else {
    s.repeatCount = s.repeatStep = 0;
  }
  const int last = s.RowCount() - 1;
  const int half = s.ListHeight() / 2;
  switch (vk) {
    case ui::VK_UP: {
      if (s.focusRow == 0 && s.RowCount() >= 2 && !repeat && (s.styleBits & ULS_WRAPKEYS)) {
        EndAnimation(s);
        Update(s);
        if (!HasTabStopSibling(s)) {
          WrapTo(s, 0, last);
        } else if (s.parent) {
          // A wParam of 1 asks the dialog for the previous control; the Down key passes 0 for the
          // next one.
          ui::SendMessage(s.parent, ui::WM_NEXTDLGCTL, 1, 0);
        }
        return;
      }
      const int target = std::max(s.focusRow - s.repeatStep - 1, 0);
      if (!s.animating && !IsVisible(s, s.focusRow, true)) {
        SelectFromEdge(s, s.ListHeight() - 1);
        return;
      }
      const int y = s.RowTop(target);
      int d = 0;
      // Scrolls only when the target lies above the middle. Centring with height 400, row height
      // 40 and y = 100 gives 20 - 200 + 100 = -80, which moves the row down to 180. Without
      // ULS_CENTERSEL just the part cut off at the top is scrolled in.
      if (y + s.rowHeight / 2 < half && !s.tracking)
        d = (s.styleBits & ULS_CENTERSEL) ? s.rowHeight / 2 - half + y : (y < 0 ? y : 0);
      if (s.ValidRow(target)) MoveSelection(s, target, d);
      return;
    }
    case ui::VK_DOWN: {
      if (s.focusRow == last && s.RowCount() >= 2 && !repeat && (s.styleBits & ULS_WRAPKEYS)) {
        EndAnimation(s);
        Update(s);
        if (HasTabStopSibling(s)) {
          if (s.parent) ui::SendMessage(s.parent, ui::WM_NEXTDLGCTL, 0, 0);
        } else {
          WrapTo(s, last, 0);
        }
        return;
      }
      const int target = std::min(s.focusRow + s.repeatStep + 1, last);
      if (s.focusRow != -1 && (s.animating || IsVisible(s, s.focusRow, true))) {
        const int y = s.RowTop(target);
        int d = 0;
        // The mirror case: without centring, a row at y = 380 in a list of 400 with 40-pixel rows
        // gives 40 - 400 + 380 = 20, just enough to show it whole.
        if (y + s.rowHeight / 2 > half && !s.tracking)
          d = (s.styleBits & ULS_CENTERSEL) ? s.rowHeight / 2 - half + y
                                             : (y > s.ListHeight() - s.rowHeight ? s.rowHeight - s.ListHeight() + y : 0);
        if (s.ValidRow(target)) MoveSelection(s, target, d);
        return;
      }
      SelectFromEdge(s, 0);
      return;
    }
    case ui::VK_RETURN: {
      if (!s.ValidRow(s.focusRow)) return;
      EndAnimation(s);
      // Auto-repeat of a held Enter ends here, because the press is still open or its hold has
      // already fired. Activation waits for OnKeyUp.
      if (s.holdRow != -1) return;
      if (NotifyPoint(s, ULN_KEYPRESSQUERY, Corner(s, s.focusRow)) != 0) return;
      NotifyPoint(s, ULN_PRESS, Corner(s, s.focusRow));
      StartTimer(s, kHold);
      StartTimer(s, kHoldProgress);
      s.holdRow = s.tapRow = s.focusRow;
      return;
    }
    default: return;
  }
}

void OnKeyUp(State& s, UINT vk) {
  if (vk == ui::VK_APPS && s.ValidRow(s.focusRow)) {
    EndAnimation(s);
    if (s.holdRow == -1) {
      if (NotifyPoint(s, ULN_KEYPRESSQUERY, Corner(s, s.focusRow)) != 0) return;
      NotifyPoint(s, ULN_PRESS, Corner(s, s.focusRow));
    }
    s.holdRow = s.tapRow = s.focusRow;
    // Called directly, so the context-menu key gets its hold at once instead of after the timer.
    FireHold(s);
  } else if (vk == ui::VK_RETURN) {
    StopTimer(s, kHold);
    StopTimer(s, kHoldProgress);
    // After a hold tapRow is already -1, so releasing a long-pressed Enter does not also activate
    // the row.
    const int tap = s.tapRow;
    s.tapRow = -1;
    EndPress(s);
    if (s.ValidRow(tap)) {
      NMITEMACTIVATE record;
      record.iItem = tap;
      record.ptAction = Corner(s, tap);
      record.lParam = s.rows[tap].userValue;
      Notify(s, LVN_ITEMACTIVATE, &record.hdr);
    }
  }
}

void OnChar(State& s, char16_t ch) {
  // Letters, digits and punctuation feed the type-ahead; controls and blanks do not.
  const bool letter = plat::text::ToUpper(ch) != plat::text::ToLower(ch);
  const bool digit = ch >= u'0' && ch <= u'9';
  const bool punct = (ch > 0x20 && ch < 0x7F && !digit && !letter) || (ch >= 0xA1 && ch <= 0xBF);
  if (letter || digit || punct) TypeAhead(s, ch);
}

bool OnImeComposition(State& s, LPARAM flags) {
  uint32_t index = 0;
  if (flags & ui::GCS_RESULTSTR) {
    index = ui::GCS_RESULTSTR;
  } else if (flags & ui::GCS_COMPSTR) {
    index = ui::GCS_COMPSTR;
  } else {
    return false;
  }
  ui::HIMC context = ui::ImmGetContext(s.window);
  // The first call, without a buffer, asks for the length in bytes, hence the division by 2. Zero
  // or a negative error answer leaves the text empty.
  const int32_t bytes = ui::ImmGetCompositionString(context, index, nullptr, 0);
  std::u16string text(bytes > 0 ? static_cast<size_t>(bytes) / 2 : 0, u'\0');
  if (!text.empty()) ui::ImmGetCompositionString(context, index, text.data(), static_cast<uint32_t>(bytes));
  ui::ImmReleaseContext(s.window, context);
  // Each message carries the whole composition, so what the previous one typed is backed out
  // first. Going from "k" to "ka" sends one backspace and then two letters.
  for (uint32_t i = 0; i < s.imeTyped; ++i) TypeAhead(s, 8);
  for (char16_t c : text) TypeAhead(s, c);
  s.imeTyped = static_cast<uint32_t>(text.size());
  return true;
}

}  // namespace orv::uber_list
