// Where a property sheet's tabs go: equal shares while every title fits one, title-wide tabs otherwise, and a
// strip that scrolls under two arrows when they are wider together than it is.
#include "platform/dialogs/tab_strip.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform_tab_strip_test {

namespace {

namespace dlg = plat::dialogs;
using plat::ui::RECT;

constexpr RECT kStrip{0, 300, 240, 320};
constexpr dlg::TabStripMetrics kMetrics{5, 13};

// Tabs' left and right edges, in order.
std::vector<int> Edges(const dlg::TabStripLayout& layout) {
  std::vector<int> edges;
  for (const RECT& r : layout.tabs) {
    edges.push_back(r.left);
    edges.push_back(r.right);
  }
  return edges;
}

TEST(TabStrip, LaysOutEqualTitleWideAndScrolledStrips) {
  const std::vector<int> nine(9, 40);  // 50 pixels a tab with its padding: 450 in all
  struct Case {
    const char* what;
    std::vector<int> titles;
    int first;
    std::vector<int> edges;
    int shownFirst;
    bool arrows, canBack, canForward;
  };
  const Case cases[] = {
      {"every title fits its share", {40, 30, 70}, 0, {0, 80, 80, 160, 160, 240}, 0, false, false, false},
      {"no titles", {}, 0, {}, 0, false, false, false},
      // 160 + 30 + 30 = 220: the 20 left over is spread.
      {"one title too wide for a share", {150, 20, 20}, 3, {0, 166, 166, 203, 203, 240}, 0, false, false, false},
      {"scrolling, at the start",
       nine,
       0,
       {0, 50, 50, 100, 100, 150, 150, 200, 200, 250, 250, 300, 300, 350, 350, 400, 400, 450},
       0,
       true,
       false,
       true},
      {"scrolling, three tabs on",
       nine,
       3,
       {-150, -100, -100, -50, -50, 0, 0, 50, 50, 100, 100, 150, 150, 200, 200, 250, 250, 300},
       3,
       true,
       true,
       true},
      // The view (240 less two 13-pixel arrows) holds the last four tabs whole from the sixth on.
      {"scrolling past the end stops at the last tabs",
       nine,
       99,
       {-250, -200, -200, -150, -150, -100, -100, -50, -50, 0, 0, 50, 50, 100, 100, 150, 150, 200},
       5,
       true,
       true,
       false},
      {"scrolling before the start",
       nine,
       -2,
       {0, 50, 50, 100, 100, 150, 150, 200, 200, 250, 250, 300, 300, 350, 350, 400, 400, 450},
       0,
       true,
       false,
       true},
      {"a title wider than the view is cut to it", {500, 10}, 0, {0, 214, 214, 234}, 0, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const dlg::TabStripLayout layout = dlg::LayOutTabStrip(c.titles, kStrip, c.first, kMetrics);
    EXPECT_EQ(Edges(layout), c.edges);
    EXPECT_EQ(layout.first, c.shownFirst);
    EXPECT_EQ(layout.arrows, c.arrows);
    EXPECT_EQ(layout.canBack, c.canBack);
    EXPECT_EQ(layout.canForward, c.canForward);
    for (const RECT& tab : layout.tabs) EXPECT_EQ(tab.top, 300) << tab.left;
    if (c.arrows) {
      EXPECT_EQ(layout.view, (RECT{0, 300, 214, 320}));
      EXPECT_EQ(layout.back, (RECT{214, 300, 227, 320}));
      EXPECT_EQ(layout.forward, (RECT{227, 300, 240, 320}));
    } else {
      EXPECT_EQ(layout.view, kStrip);
    }
  }
}

TEST(TabStrip, TapsFindTheTabShownAndAChosenTabScrollsIntoView) {
  const std::vector<int> nine(9, 40);
  const dlg::TabStripLayout layout = dlg::LayOutTabStrip(nine, kStrip, 3, kMetrics);
  // The view shows tabs 3 to 6 whole and the start of 7; the arrows and the page above take no tab.
  EXPECT_EQ(layout.TabAt(10, 310), 3);
  EXPECT_EQ(layout.TabAt(210, 310), 7);
  EXPECT_EQ(layout.TabAt(220, 310), -1);
  EXPECT_EQ(layout.TabAt(10, 299), -1);
  EXPECT_TRUE(layout.Shows(6));
  EXPECT_FALSE(layout.Shows(7));
  EXPECT_FALSE(layout.Shows(2));

  struct Case {
    std::vector<int> titles;
    int first, index, expected;
  };
  const Case cases[] = {
      {nine, 0, 2, 0},          // shown already: the strip stays
      {nine, 0, 4, 1},          // cut by the arrows: one tab goes off the left
      {nine, 0, 8, 5},          // the last: as far as the strip goes
      {nine, 5, 1, 1},          // off the left: it comes first
      {nine, 3, 9, 3},          // no such tab
      {{40, 30, 70}, 0, 2, 0},  // a strip that does not scroll
  };
  for (const Case& c : cases) {
    const int first = dlg::FirstShowingTab(c.titles, kStrip, c.first, c.index, kMetrics);
    EXPECT_EQ(first, c.expected) << c.first << " -> " << c.index;
    if (c.index < static_cast<int>(c.titles.size())) {
      EXPECT_TRUE(dlg::LayOutTabStrip(c.titles, kStrip, first, kMetrics).Shows(c.index)) << c.index;
    }
  }
}

}  // namespace

}  // namespace platform_tab_strip_test
