/*
 * Works out control sizes from the device's dpi and draws the frames around controls. One shared
 * LookState holds the sizes and the font; CurrentLook and LookFont both lock it and let Refresh
 * rebuild it when the dpi has changed. The four frame functions differ only in the colours they
 * hand to Edge.
 */
#include "platform/controls/look.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/device/device.h"

namespace plat::controls {
namespace {

struct LookState {
  std::mutex mutex;
  int dpi = 0;
  Look look;
  gdi::HFONT font = nullptr;
};

LookState& State() {
  static LookState state;
  return state;
}

Look Compute(int dpi) {
  Look l;
  // Whole-number division: 192 dpi gives 2, 144 gives 1, and anything below 96 gives 0, which is
  // raised to 1 so that no size becomes zero.
  l.scale = std::max(1, dpi / 96);
  l.fontHeight = 12 * l.scale;
  l.lineHeight = 16 * l.scale;
  l.padding = 2 * l.scale;
  l.frame = l.scale;
  l.scrollBar = 13 * l.scale;
  l.checkBox = 13 * l.scale;
  l.thumb = 11 * l.scale;
  return l;
}

// Called with the state's mutex held.
void Refresh(LookState& s) {
  const int dpi = device::Dpi();
  // The font is tested too, so a failed creation is tried again on the next call.
  if (dpi == s.dpi && s.font != nullptr) return;
  s.dpi = dpi;
  s.look = Compute(dpi);
  gdi::LOGFONT lf;
  gdi::GetObject(gdi::GetStockObject(gdi::DEFAULT_GUI_FONT), sizeof lf, &lf);
  // A negative height asks GDI for the character height; a positive one would mean the cell
  // height, leading included.
  lf.lfHeight = -s.look.fontHeight;
  // The previous font stays alive: controls created before the change may still have it selected.
  s.font = gdi::CreateFontIndirect(&lf);
}

// Draws `width` nested one-pixel rings, each a pixel further in. The bottom and right sides are
// filled last, so they take the top right and bottom left corners.
void Edge(gdi::HDC dc, const ui::RECT& r, int width, int topLeft, int bottomRight) {
  gdi::HBRUSH tl = LookBrush(topLeft);
  gdi::HBRUSH br = LookBrush(bottomRight);
  for (int i = 0; i < width; ++i) {
    const ui::RECT top{r.left + i, r.top + i, r.right - i, r.top + i + 1};
    const ui::RECT left{r.left + i, r.top + i, r.left + i + 1, r.bottom - i};
    const ui::RECT bottom{r.left + i, r.bottom - i - 1, r.right - i, r.bottom - i};
    const ui::RECT right{r.right - i - 1, r.top + i, r.right - i, r.bottom - i};
    gdi::FillRect(dc, &top, tl);
    gdi::FillRect(dc, &left, tl);
    gdi::FillRect(dc, &bottom, br);
    gdi::FillRect(dc, &right, br);
  }
}

}  // namespace

const Look& CurrentLook() {
  LookState& s = State();
  std::lock_guard lock(s.mutex);
  Refresh(s);
  return s.look;
}

gdi::HFONT LookFont() {
  LookState& s = State();
  std::lock_guard lock(s.mutex);
  Refresh(s);
  return s.font;
}

void DrawSunkenFrame(gdi::HDC dc, const ui::RECT& rect) {
  Edge(dc, rect, CurrentLook().frame, gdi::COLOR_BTNSHADOW, gdi::COLOR_BTNHIGHLIGHT);
}

void DrawRaisedFrame(gdi::HDC dc, const ui::RECT& rect) {
  Edge(dc, rect, CurrentLook().frame, gdi::COLOR_BTNHIGHLIGHT, gdi::COLOR_BTNSHADOW);
}

void DrawPressedFrame(gdi::HDC dc, const ui::RECT& rect) {
  Edge(dc, rect, CurrentLook().frame, gdi::COLOR_BTNSHADOW, gdi::COLOR_BTNSHADOW);
}

void DrawFlatFrame(gdi::HDC dc, const ui::RECT& rect, int sysColor) {
  Edge(dc, rect, CurrentLook().frame, sysColor, sysColor);
}

ui::RECT InsideFrame(const ui::RECT& rect) {
  const int f = CurrentLook().frame;
  return {rect.left + f, rect.top + f, rect.right - f, rect.bottom - f};
}

}  // namespace plat::controls
