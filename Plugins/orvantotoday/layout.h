#pragma once
// The item's geometry and the rules of its selection, title scrolling and seeking: plain functions of
// the screen's measures and the item's state, so that the window procedures stay thin.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace today {

using plat::gdi::COLORREF;
using plat::ui::RECT;

// What the layout depends on besides the settings.
struct Measures {
  int dpiX = 96;
  int dpiY = 96;
  int fontHeight = 0;  // F, pixels
  bool classic = false;
  bool v421 = true;  // 4.21 or later
  int width = 240;   // item width W
  int sx(int n) const { return (dpiX * n + 48) / 96; }
  int sy(int n) const { return (dpiY * n + 48) / 96; }
};

struct Shown {
  bool title = true;
  bool seek = true;
  bool buttons = true;
  bool running = false;
};

struct Layout {
  RECT title;
  RECT time;
  RECT icon;
  RECT seek;
  RECT buttons;
  int contentBottom = 0;
};

Layout ComputeLayout(const Measures& m, const Shown& s);
int ItemHeight(const Measures& m, const Shown& s);
// Button i (0-4) of the buttons rectangle, as (x, y, width, height).
RECT ButtonRect(const Measures& m, const RECT& buttons, int i);

// ---- Selection ---------------------------------------------------------------------------------------

inline constexpr int kTitleAnchorId = 2321;
inline constexpr int kSeekBarId = 2322;
inline constexpr int kFirstButtonId = 2350;
inline constexpr int kLastButtonId = 2354;

// The focused part: 0 none, 1 the item itself, kSeekBarId, or a button id.
inline constexpr int kPartNone = 0;
inline constexpr int kPartItem = 1;
int FocusedPart(int index, bool hasSelection, bool running, bool showSeek);
int SelectablePartCount(bool running, bool showSeek, bool showButtons);
// The index a child takes when it is tapped.
int IndexOfChild(int childId, bool showSeek);

struct Navigation {
  int index;   // the new selection index
  bool seek;   // the key goes to the seek bar as a seek
  bool taken;  // the answer to the Today screen
};
Navigation Navigate(int index, uint32_t key, bool running, bool showSeek, bool showButtons);

// ---- Seeking -----------------------------------------------------------------------------------------

// The seek key's target in seconds, or -1 when nothing is sent (no length, unknown position, no change).
int SeekKeyTarget(int positionMs, int lengthMs, uint32_t key);

// ---- Title scrolling ---------------------------------------------------------------------------------

struct TitleScroll {
  int width = 0;  // measured text width + 2; 0 = not measured or fits
  int offset = 0;
  int direction = 1;
  int pause = 0;
};
// One refresh tick. `measure` gives the title's width in pixels (asked only when not yet measured).
// Returns false when the title stands still at the rectangle's left (a reset, or a title that fits).
bool TitleScrollStep(TitleScroll& scroll, bool reset, const std::function<int()>& measure, const RECT& title);

// ---- Time --------------------------------------------------------------------------------------------

// "%02d:%02d" of the position, or of the time left when asked and the length is known.
std::u16string FormatTime(int positionMs, int lengthMs, bool remaining);

// ---- Colours -----------------------------------------------------------------------------------------

bool IsColourTooClose(COLORREF a, COLORREF b);
COLORREF ContrastColour(COLORREF c);

// ---- Skin files --------------------------------------------------------------------------------------

// The file names tried for one skin picture, in order, in one folder.
std::vector<std::u16string> SkinCandidates(const std::u16string& folder, const std::u16string& base, int dpi);

}  // namespace today
