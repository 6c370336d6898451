#pragma once
// Where a property sheet's tabs go along its strip. While every title fits an equal share of the strip the
// tabs share it equally; otherwise each tab is as wide as its title and, when they are wider together than
// the strip, the strip scrolls one tab at a time under two arrow buttons at its right end.
#include <span>
#include <vector>

#include "platform/ui/types.h"

namespace plat::dialogs {

struct TabStripMetrics {
  int padding = 5;      // room on either side of a title inside its tab
  int arrowWidth = 13;  // each of the two arrow buttons
};

struct TabStripLayout {
  // One per title, where the tab lies; a tab scrolled off lies partly or wholly outside `view`.
  std::vector<ui::RECT> tabs;
  ui::RECT view{};      // the part of the strip that shows tabs
  int first = 0;        // the first tab shown, brought within the range the strip can scroll
  bool arrows = false;  // the strip scrolls: the arrow buttons show
  ui::RECT back{}, forward{};
  bool canBack = false, canForward = false;  // an arrow at its end is greyed

  // The tab under a point of the view, -1 for none.
  int TabAt(int x, int y) const;
  // Whether tab `i` shows whole.
  bool Shows(int i) const;
};

// `titleWidths` are the titles' text widths; `first` is the tab the strip starts with.
TabStripLayout LayOutTabStrip(std::span<const int> titleWidths, const ui::RECT& strip, int first,
                              const TabStripMetrics& metrics);

// The first tab to show so that tab `index` shows whole, the strip moving no more than it must.
int FirstShowingTab(std::span<const int> titleWidths, const ui::RECT& strip, int first, int index,
                    const TabStripMetrics& metrics);

}  // namespace plat::dialogs
