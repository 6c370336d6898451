/*
 * Works out tab positions from title widths alone, without drawing or keeping state. TabWidths
 * chooses between equal, title-sized and scrolling tabs, LayOutTabStrip turns those widths into
 * rectangles, and FirstShowingTab tries a layout to find how far to scroll. The caller keeps the
 * first tab and passes it in each time; it is brought into range here.
 */
#include "platform/dialogs/tab_strip.h"

#include <algorithm>

namespace plat::dialogs {

namespace {

struct Widths {
  std::vector<int> tabs;
  bool equal = true;
  bool arrows = false;
  int view = 0;  // the width that shows tabs
};

Widths TabWidths(std::span<const int> titles, const ui::RECT& strip, const TabStripMetrics& m) {
  Widths w;
  const int n = static_cast<int>(titles.size());
  const int width = std::max(0, static_cast<int>(strip.right - strip.left));
  w.view = width;
  for (int i = 0; i < n; ++i) {
    // Taking differences of running totals loses no pixel to rounding: a width of 100 over three
    // tabs gives 33, 33 and 34.
    const int share = width * (i + 1) / n - width * i / n;
    w.equal = w.equal && titles[static_cast<size_t>(i)] + 2 * m.padding <= share;
  }
  if (w.equal) {
    for (int i = 0; i < n; ++i) w.tabs.push_back(width * (i + 1) / n - width * i / n);
    return w;
  }
  long total = 0;
  for (int t : titles) total += std::max(0, t) + 2 * m.padding;
  if (total <= width) {
    // Wider titles get wider tabs, and what is left over is spread so that the tabs fill the strip.
    const int extra = width - static_cast<int>(total);
    for (int i = 0; i < n; ++i)
      w.tabs.push_back(std::max(0, titles[static_cast<size_t>(i)]) + 2 * m.padding + extra * (i + 1) / n -
                       extra * i / n);
    return w;
  }
  w.arrows = true;
  w.view = std::max(0, width - 2 * m.arrowWidth);
  // No tab is wider than the view, so each can be scrolled to show whole while the view has any
  // width.
  for (int t : titles) w.tabs.push_back(std::max(1, std::min(std::max(0, t) + 2 * m.padding, w.view)));
  return w;
}

// The greatest first tab: past it the strip would show empty room after the last tab.
int LastFirst(const Widths& w) {
  int first = static_cast<int>(w.tabs.size());
  for (int sum = 0; first > 0 && sum + w.tabs[static_cast<size_t>(first - 1)] <= w.view; --first)
    sum += w.tabs[static_cast<size_t>(first - 1)];
  return std::min(first, std::max(0, static_cast<int>(w.tabs.size()) - 1));
}

}  // namespace

int TabStripLayout::TabAt(int x, int y) const {
  // The right and bottom edges are excluded, so neighbouring tabs never share a point, and a tab
  // running under the arrows is not hit there.
  if (x < view.left || x >= view.right || y < view.top || y >= view.bottom) return -1;
  for (size_t i = 0; i < tabs.size(); ++i)
    if (x >= tabs[i].left && x < tabs[i].right) return static_cast<int>(i);
  return -1;
}

bool TabStripLayout::Shows(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= tabs.size()) return false;
  const ui::RECT& t = tabs[static_cast<size_t>(i)];
  return t.left >= view.left && t.right <= view.right;
}

TabStripLayout LayOutTabStrip(std::span<const int> titleWidths, const ui::RECT& strip, int first,
                              const TabStripMetrics& metrics) {
  const Widths w = TabWidths(titleWidths, strip, metrics);
  TabStripLayout layout;
  layout.arrows = w.arrows;
  layout.view = {strip.left, strip.top, strip.left + w.view, strip.bottom};
  layout.first = w.arrows ? std::clamp(first, 0, LastFirst(w)) : 0;
  int x = strip.left;
  // Starts left of the strip by the width of the tabs scrolled off, so tab `first` lands on the
  // strip's left edge.
  for (int i = 0; i < layout.first; ++i) x -= w.tabs[static_cast<size_t>(i)];
  for (int width : w.tabs) {
    layout.tabs.push_back({x, strip.top, x + width, strip.bottom});
    x += width;
  }
  if (w.arrows) {
    layout.back = {layout.view.right, strip.top, layout.view.right + metrics.arrowWidth, strip.bottom};
    layout.forward = {layout.back.right, strip.top, strip.right, strip.bottom};
    layout.canBack = layout.first > 0;
    layout.canForward = layout.first < LastFirst(w);
  }
  return layout;
}

int FirstShowingTab(std::span<const int> titleWidths, const ui::RECT& strip, int first, int index,
                    const TabStripMetrics& metrics) {
  const TabStripLayout now = LayOutTabStrip(titleWidths, strip, first, metrics);
  // An index outside the tabs scrolls nothing, but the answer is still the corrected first tab.
  if (index < 0 || static_cast<size_t>(index) >= now.tabs.size() || now.Shows(index)) return now.first;
  if (index < now.first) return index;
  // Past the view's right end: the fewest tabs scrolled off the left that bring its right end in.
  const auto left = [&](int i) { return now.tabs[static_cast<size_t>(i)].left; };
  // With tabs of 50, a view of 74 and the strip at 0, tab 1 ends at 100; dropping one tab brings
  // that to 50, so the answer is 1.
  int f = now.first;
  while (f < index && now.tabs[static_cast<size_t>(index)].right - (left(f) - left(now.first)) > now.view.right) ++f;
  return f;
}

}  // namespace plat::dialogs
