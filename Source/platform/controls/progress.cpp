/*
 * Runs a progress bar whose whole state is four words stored with its window: minimum, maximum,
 * position and step. ProgressProc turns the PBM messages into reads and writes of these words.
 * Position changes go through MoveTo, which clamps to the range and invalidates the window, and
 * Paint works out the filled part from the words when it next runs.
 */
#include "platform/controls/progress.h"

#include <algorithm>

#include "platform/controls/control_base.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// Indexes of the window's words; a further one needs the 4 in RegisterProgress raised.
constexpr int kMin = 0, kMax = 1, kPos = 2, kStep = 3;

int32_t Get(ui::HWND w, int word) { return internal::Word(w, word); }

// Answers the previous position.
int32_t MoveTo(ui::HWND w, int64_t position) {
  const int32_t previous = Get(w, kPos);
  // std::clamp needs lo <= hi, so a reversed range is treated as the minimum alone.
  const int32_t lo = Get(w, kMin), hi = std::max(Get(w, kMin), Get(w, kMax));
  const auto next = static_cast<int32_t>(std::clamp<int64_t>(position, lo, hi));
  if (next != previous) {
    internal::SetWord(w, kPos, next);
    ui::InvalidateRect(w, nullptr, false);
  }
  return previous;
}

void SetRange(ui::HWND w, int32_t lo, int32_t hi) {
  internal::SetWord(w, kMin, lo);
  internal::SetWord(w, kMax, hi);
  // Pulls the old position into the new range. MoveTo repaints only if that changes it, yet the
  // filled share changes with the range, hence the invalidation below.
  MoveTo(w, Get(w, kPos));
  ui::InvalidateRect(w, nullptr, false);
}

void Paint(ui::HWND w, gdi::HDC dc) {
  const Look& look = CurrentLook();
  ui::RECT client;
  ui::GetClientRect(w, &client);
  gdi::FillRect(dc, &client, LookBrush(gdi::COLOR_BTNFACE));
  DrawSunkenFrame(dc, client);
  const ui::RECT inner = InsideFrame(client);
  const int64_t span = static_cast<int64_t>(Get(w, kMax)) - Get(w, kMin);
  const int width = inner.right - inner.left;
  if (span <= 0 || width <= 0) return;
  // Multiplied in 64 bits to avoid overflow: position 30 of 0 to 100 in a width of 200 fills 60.
  const int filled = static_cast<int>((static_cast<int64_t>(Get(w, kPos)) - Get(w, kMin)) * width / span);
  gdi::HBRUSH bar = LookBrush(gdi::COLOR_HIGHLIGHT);
  if (ui::GetWindowLong(w, ui::GWL_STYLE) & PBS_SMOOTH) {
    const ui::RECT done = {inner.left, inner.top, inner.left + filled, inner.bottom};
    gdi::FillRect(dc, &done, bar);
    return;
  }
  // Blocks two thirds as wide as the bar is high, a gap between them; the last one may be cut.
  const int block = std::max(2 * look.scale, (inner.bottom - inner.top) * 2 / 3);
  // With an inner height of 12 and scale 1, blocks are 8 wide and start every 9 pixels; a filled
  // width of 20 leaves 2 pixels for the third.
  for (int x = inner.left; x < inner.left + filled; x += block + look.scale) {
    const ui::RECT piece = {x, inner.top, std::min(x + block, inner.left + filled), inner.bottom};
    gdi::FillRect(dc, &piece, bar);
  }
}

ui::LRESULT ProgressProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  switch (m) {
    case ui::WM_CREATE:
      internal::SetWord(w, kMax, 100);
      internal::SetWord(w, kStep, 10);
      return 0;
    case ui::WM_PAINT: return internal::PaintClient(w, Paint);
    case ui::WM_ERASEBKGND: return 1;
    case PBM_SETRANGE: {
      const ui::LRESULT previous =
          ui::MAKELPARAM(static_cast<uint16_t>(Get(w, kMin)), static_cast<uint16_t>(Get(w, kMax)));
      SetRange(w, ui::LOWORD(static_cast<uintptr_t>(lp)), ui::HIWORD(static_cast<uintptr_t>(lp)));
      return previous;
    }
    case PBM_SETRANGE32: {
      // Read before SetRange overwrites it; each limit is cut to its low 16 bits to fit the
      // answer.
      const ui::LRESULT previous =
          ui::MAKELPARAM(static_cast<uint16_t>(Get(w, kMin)), static_cast<uint16_t>(Get(w, kMax)));
      SetRange(w, static_cast<int32_t>(wp), static_cast<int32_t>(lp));
      return previous;
    }
    case PBM_GETRANGE: return wp != 0 ? Get(w, kMin) : Get(w, kMax);
    case PBM_SETPOS: return MoveTo(w, static_cast<int32_t>(wp));
    case PBM_DELTAPOS: return MoveTo(w, static_cast<int64_t>(Get(w, kPos)) + static_cast<int32_t>(wp));
    case PBM_SETSTEP: {
      const int32_t previous = Get(w, kStep);
      internal::SetWord(w, kStep, static_cast<int32_t>(wp));
      return previous;
    }
    case PBM_STEPIT: {
      // Past the end it starts again from the minimum.
      int64_t next = static_cast<int64_t>(Get(w, kPos)) + Get(w, kStep);
      // In 0 to 100, position 95 with step 10 reaches 105 and becomes 5; a result still out of
      // range is clamped by MoveTo.
      if (next > Get(w, kMax)) next = Get(w, kMin) + (next - Get(w, kMax));
      return MoveTo(w, next);
    }
    case PBM_GETPOS: return Get(w, kPos);
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

}  // namespace

namespace internal {
bool RegisterProgress() { return RegisterControl(PROGRESS_CLASS, ProgressProc, 4); }
}  // namespace internal

}  // namespace plat::controls
