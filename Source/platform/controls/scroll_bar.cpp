#include "platform/controls/scroll_bar.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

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
};

// Keyed by window and bar. Entries of destroyed windows are dropped when the handle is seen again dead.
struct Bars {
  std::mutex mutex;
  std::map<std::pair<ui::HWND, int>, BarState> states;
};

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

}  // namespace

int SetScrollInfo(ui::HWND window, int bar, const SCROLLINFO* info, bool redraw) {
  if (!ValidBar(window, bar) || info == nullptr || !ui::IsWindow(window)) return 0;
  int32_t pos;
  {
    Bars& bars = AllBars();
    std::lock_guard lock(bars.mutex);
    BarState& s = bars.states[{window, bar}];
    if (info->fMask & SIF_RANGE) {
      s.min = info->nMin;
      s.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) {
      const int64_t span = static_cast<int64_t>(s.max) - s.min + 1;
      s.page = static_cast<uint32_t>(std::min<int64_t>(info->nPage, span));
    }
    if (info->fMask & SIF_POS) s.pos = info->nPos;
    Clamp(s);
    pos = s.pos;
  }
  if (redraw) ui::InvalidateRect(window, nullptr, false);
  return pos;
}

bool GetScrollInfo(ui::HWND window, int bar, SCROLLINFO* info) {
  if (!ValidBar(window, bar) || info == nullptr) return false;
  Bars& bars = AllBars();
  std::lock_guard lock(bars.mutex);
  auto it = bars.states.find({window, bar});
  if (it == bars.states.end()) return false;
  if (!ui::IsWindow(window)) {
    bars.states.erase(it);
    return false;
  }
  const BarState& s = it->second;
  if (info->fMask & SIF_RANGE) {
    info->nMin = s.min;
    info->nMax = s.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s.page;
  if (info->fMask & SIF_POS) info->nPos = s.pos;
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

}  // namespace plat::controls
