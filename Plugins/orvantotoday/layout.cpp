/*
 * Works out where the item's parts lie, which part holds the selection, how a long title scrolls
 * and what the time text says, from the arguments alone. ItemHeight builds on ComputeLayout, and
 * Navigate on FocusedPart and SelectablePartCount, so those pairs must change together. The scroll
 * state belongs to the caller and is passed back in at each tick.
 */
#include "orvantotoday/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/input.h"

namespace today {

namespace ui = plat::ui;

// At 96 dpi, width 240, font height 13, v421 and all parts shown, the title is {28, 3, 174, 22},
// the time {192, 3, 232, 22}, the seek bar {28, 22, 232, 41} and the buttons {42, 42, 212, 75}.
Layout ComputeLayout(const Measures& m, const Shown& s) {
  Layout l;
  const int line = std::max(m.fontHeight, m.sy(13));
  const int timeWidth = m.fontHeight * m.sx(40) / m.sy(13);
  const int w = m.width;
  l.title = {m.sx(30), 0, w - m.sx(8) - m.sx(16) - timeWidth, line * 3 / 2};
  l.time = {w - m.sx(8) - timeWidth, 0, w - m.sx(8), line * 3 / 2};
  l.icon = {m.sx(2), m.sy(1), m.sx(18), m.sy(17)};
  if (m.v421) {
    l.title = {l.title.left - m.sx(2), l.title.top + m.sy(3), l.title.right - m.sx(2), l.title.bottom + m.sy(3)};
    l.time = {l.time.left, l.time.top + m.sy(3), l.time.right, l.time.bottom + m.sy(3)};
    l.icon = {l.icon.left, l.icon.top + m.sy(1), l.icon.right, l.icon.bottom + m.sy(1)};
  }
  // Collapsing the title to its top edge also moves the seek bar and buttons up, because both are
  // placed from its bottom.
  if (!s.title && s.running) {
    l.title.right = l.title.left;
    l.title.bottom = l.title.top;
    l.time.right = l.time.left;
    l.time.bottom = l.time.top;
  }
  const RECT& t = l.title;
  // A hidden part gets a rectangle above and left of the item's origin, so it covers nothing
  // visible.
  l.seek = s.seek ? RECT{t.left, t.bottom, w - m.sx(8), t.bottom + m.sy(19)} : RECT{-1, -1, 0, 0};
  if (s.buttons) {
    l.buttons = {t.left + m.sx(14), t.bottom + (s.seek ? m.sy(19) + m.sy(1) : m.sx(2)), w - m.sx(28),
                 t.bottom + m.sy(32) + (s.seek ? m.sy(19) + 2 * m.sy(1) : m.sx(2) + m.sy(1))};
  } else {
    l.buttons = {-1, -1, 0, 0};
  }
  l.contentBottom = t.bottom + m.sy(19) + m.sy(32) + m.sx(2) + m.sy(1);
  return l;
}

// With the sample measures at ComputeLayout the title gives 22 + 7 = 29, the seek bar adds 12 and
// the buttons 36, which makes 77.
int ItemHeight(const Measures& m, const Shown& s) {
  if (!s.running || (!s.title && !s.seek && !s.buttons)) return m.sy(20);
  const Layout l = ComputeLayout(m, s);
  int h = l.title.bottom + m.sy(7);
  if (s.seek) h += m.sy(19) - m.sy(7);
  if (s.buttons) h += m.sy(32) + m.sy(3) + m.sy(1);
  return h;
}

RECT ButtonRect(const Measures& m, const RECT& b, int i) {
  // Multiplying before dividing spreads the remainder: for a width of 172, button 4 starts at 137,
  // not at 4 * 34 = 136.
  const int x = b.left + i * (b.right - b.left) / 5;
  return {x, b.top, (b.right - b.left) / 5 - m.sx(2), b.bottom - b.top};
}

int FocusedPart(int index, bool hasSelection, bool running, bool showSeek) {
  if (!hasSelection) return kPartNone;
  if (index == 0) return kPartItem;
  if (!running) return kPartNone;
  if (index == 1 && showSeek) return kSeekBarId;
  // With the seek bar, index 2 gives 2350, the first button; without it the buttons start at index
  // 1, hence the added 1. IndexOfChild is the inverse and must keep the same offsets.
  const int id = index + 2348 + (showSeek ? 0 : 1);
  return id >= kFirstButtonId && id <= kLastButtonId ? id : kPartNone;
}

int SelectablePartCount(bool running, bool showSeek, bool showButtons) {
  return 1 + (running && showButtons ? 5 : 0) + (running && showSeek ? 1 : 0);
}

int IndexOfChild(int childId, bool showSeek) {
  if (childId == kSeekBarId) return 1;
  if (childId >= kFirstButtonId && childId <= kLastButtonId) return childId - 2349 + (showSeek ? 1 : 0);
  return 0;
}

Navigation Navigate(int index, uint32_t key, bool running, bool showSeek, bool showButtons) {
  Navigation n{index, false, false};
  const int part = FocusedPart(index, true, running, showSeek);
  if (key == ui::VK_UP) {
    --n.index;
  } else if (key == ui::VK_DOWN) {
    ++n.index;
  } else if (key == ui::VK_LEFT || key == ui::VK_RIGHT) {
    if (part == kSeekBarId) {
      n.seek = true;
    } else if (part >= kFirstButtonId) {
      // Right on the last button goes past it, so the Today screen moves on; left stops at the first.
      if (key == ui::VK_LEFT && part != kFirstButtonId) --n.index;
      if (key == ui::VK_RIGHT) ++n.index;
    }
  }
  // Up from index 0 returns -1 with taken false, so the caller must check taken before it stores
  // the index.
  n.taken = n.index >= 0 && n.index < SelectablePartCount(running, showSeek, showButtons);
  return n;
}

int SeekKeyTarget(int positionMs, int lengthMs, uint32_t key) {
  const int seconds = positionMs / 1000;
  if (seconds < 0 || lengthMs <= 0) return -1;
  int target = seconds;
  if (key == ui::VK_LEFT) target -= 10;
  if (key == ui::VK_RIGHT) target += 10;
  // The target stays a second short of the end: at 95 s of a 100 s track, right gives 99, not 105.
  target = std::clamp(target, 0, std::max(0, lengthMs / 1000 - 1));
  return target == seconds ? -1 : target;
}

bool TitleScrollStep(TitleScroll& s, bool reset, const std::function<int()>& measure, const RECT& t) {
  const int room = t.right - t.left;
  auto standStill = [&s] {
    s.width = 0;
    s.offset = 0;
    return false;
  };
  if (reset) return standStill();
  // A title that fits keeps width 0 and is measured again at each tick; a longer one is measured
  // once, so a changed title needs a reset.
  if (s.width == 0) {
    const int text = measure();
    if (text <= room) return standStill();
    s.width = text + 2;
    s.offset = 0;
  }
  const int step = (t.bottom - t.top) / 2;
  const int most = s.width - room;
  if (s.direction > 0) {
    s.offset += step;
    if (s.offset > most) {
      s.offset = most;
      s.direction = 0;
      s.pause = 3;
    }
  } else if (s.direction < 0) {
    s.offset -= step;
    if (s.offset < 1) {
      s.offset = 0;
      s.direction = 0;
      s.pause = 3;
    }
  }
  if (s.direction == 0) {
    // The tick that reaches an end already counts: pause goes 3, 2, 1, the direction turns two
    // ticks later, and the tick after that moves.
    if (s.pause-- == 1) s.direction = s.offset != 0 ? -1 : 1;
  }
  return true;
}

std::u16string FormatTime(int positionMs, int lengthMs, bool remaining) {
  // A position reported past the length (the last block still playing out) shows no time left, not
  // "00:-1".
  const int v = std::max(remaining && lengthMs != 0 ? lengthMs - positionMs : positionMs, 0);
  char text[32];
  // Minutes are not carried into hours: 3725000 ms gives "62:05".
  std::snprintf(text, sizeof text, "%02d:%02d", v / 60000, (v % 60000) / 1000);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

namespace {
int R(COLORREF c) { return c & 0xFF; }
int G(COLORREF c) { return (c >> 8) & 0xFF; }
int B(COLORREF c) { return (c >> 16) & 0xFF; }
COLORREF Rgb(int r, int g, int b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
}  // namespace

bool IsColourTooClose(COLORREF a, COLORREF b) {
  // All three channels must be within 31 of each other; one clear difference is enough to tell the
  // colours apart.
  return std::abs(R(a) - R(b)) < 32 && std::abs(G(a) - G(b)) < 32 && std::abs(B(a) - B(b)) < 32;
}

COLORREF ContrastColour(COLORREF c) {
  const int r = R(c), g = G(c), b = B(c);
  // One bright channel selects darkening, which leaves channels below 128 alone: (255, 128, 0)
  // becomes (143, 16, 0). Otherwise each channel is at most 127, so adding 128 cannot overflow.
  if (r >= 128 || g >= 128 || b >= 128) {
    auto lower = [](int v) { return v >= 128 ? v - 0x70 : v; };
    return Rgb(lower(r), lower(g), lower(b));
  }
  return Rgb(r + 128, g + 128, b + 128);
}

std::vector<std::u16string> SkinCandidates(const std::u16string& folder, const std::u16string& base, int dpi) {
  std::u16string dpiText;
  for (char ch : std::to_string(dpi)) dpiText += static_cast<char16_t>(ch);
  std::vector<std::u16string> names;
  // Pictures for the exact dpi come first, then the 96 dpi ones, then names without a number; at
  // 96 dpi the first two groups are the same.
  for (const std::u16string& middle : {dpiText, std::u16string(u"96"), std::u16string()})
    for (const char16_t* ext : {u".gif", u".jpg", u".bmp"}) names.push_back(folder + u"/" + base + middle + ext);
  return names;
}

}  // namespace today
