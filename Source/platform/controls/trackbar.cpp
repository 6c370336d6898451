/*
 * Runs a slider whose whole state is a row of integers in the window's extra bytes. Measure
 * derives the layout afresh from those words, the style and the client size, and painting, hit
 * testing and dragging all use it, so they agree without a cache. Stylus and key input changes the
 * position through MoveTo and then reports to the parent with Tell as WM_HSCROLL or WM_VSCROLL;
 * the TBM_* messages change it silently. Painting offers the parent custom-draw stages before and
 * after the control's own drawing.
 */
#include "platform/controls/trackbar.h"

#include <algorithm>

#include "platform/controls/control_base.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/registry.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

// Words: the range, the position, page (0: a fifth of the range), line and tick frequency, and the
// stylus: what it went down on (-1 nothing, else a TB_* code) and where it holds the thumb.
constexpr int kMin = 0, kMax = 1, kPos = 2, kPage = 3, kLine = 4, kFreq = 5, kPressed = 6, kGrab = 7;
// RegisterTrackbar reserves this many words, so it must grow with any index added above.
constexpr int kWords = 8;

int32_t Get(ui::HWND w, int word) { return internal::Word(w, word); }
uint32_t Style(ui::HWND w) { return static_cast<uint32_t>(ui::GetWindowLong(w, ui::GWL_STYLE)); }
bool Vertical(ui::HWND w) { return Style(w) & TBS_VERT; }

int32_t Page(ui::HWND w) {
  const int32_t page = Get(w, kPage);
  // For a range of 0..100 the default page is 20; a range of 0..3 would give 0, so it is raised to
  // 1 to keep a page step moving.
  return page > 0 ? page : std::max<int32_t>(1, (Get(w, kMax) - Get(w, kMin)) / 5);
}

struct Layout {
  ui::RECT channel;  // along the whole travel of the thumb's centre
  ui::RECT thumb;
  int start = 0;       // the channel's first and last pixel along the bar
  int length = 0;      // the channel's length along the bar
  int tickBefore = 0;  // where ticks go across the bar: before / after the thumb (0: none)
  int tickAfter = 0;
  bool vertical = false;
};

// Rectangles are built as if horizontal (x along, y across) and turned for a vertical bar.
ui::RECT Turn(const ui::RECT& r, bool vertical) { return vertical ? ui::RECT{r.top, r.left, r.bottom, r.right} : r; }

// Example: with start 10, length 200, range 0..100 and position 25, the thumb's centre is at 10 +
// 25 * 200 / 100 = 60. An empty range puts it at the start.
Layout Measure(ui::HWND w) {
  const Look& look = CurrentLook();
  Layout l;
  l.vertical = Vertical(w);
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const int along = l.vertical ? client.bottom : client.right;
  const int across = l.vertical ? client.right : client.bottom;
  const uint32_t style = Style(w);
  const int tick = 4 * look.scale;
  const bool ticks = !(style & TBS_NOTICKS);
  const bool before = ticks && (style & (TBS_TOP | TBS_BOTH));
  // Without TBS_TOP or TBS_BOTH the ticks go after the thumb, TBS_TOP alone moves them before it,
  // and TBS_BOTH gives both sides.
  const bool after = ticks && (!(style & TBS_TOP) || (style & TBS_BOTH));
  const int bodyTop = before ? tick : 0;
  const int bodyBottom = across - (after ? tick : 0);
  const int thumbAcross = std::max(2, std::min(bodyBottom - bodyTop, 2 * look.thumb));
  const int thumbTop = bodyTop + (bodyBottom - bodyTop - thumbAcross) / 2;
  const int half = look.thumb / 2;
  // Half a thumb plus padding at each end keeps the thumb inside the client at either extreme.
  l.start = half + look.padding;
  // PositionAt divides by this length, so it stays at least 1 in a window too small for a bar.
  l.length = std::max(1, along - 2 * l.start);
  const int mid = thumbTop + thumbAcross / 2;
  const int channelHalf = 2 * look.scale;
  l.channel =
      Turn({l.start - channelHalf, mid - channelHalf, l.start + l.length + channelHalf, mid + channelHalf}, l.vertical);
  const int64_t span = static_cast<int64_t>(Get(w, kMax)) - Get(w, kMin);
  const int centre =
      l.start +
      (span > 0 ? static_cast<int>((static_cast<int64_t>(Get(w, kPos)) - Get(w, kMin)) * l.length / span) : 0);
  l.thumb = Turn({centre - half, thumbTop, centre - half + look.thumb, thumbTop + thumbAcross}, l.vertical);
  l.tickBefore = before ? thumbTop - tick / 2 : 0;
  l.tickAfter = after ? thumbTop + thumbAcross + tick / 2 : 0;
  return l;
}

// The position under `along` (pixels along the bar), rounded to the nearest.
int32_t PositionAt(ui::HWND w, const Layout& l, int along) {
  // With start 10, length 200 and range 0..100, `along` 61 is offset 51 and gives (51 * 100 + 100)
  // / 200 = 26. Points beyond the channel count as its nearer end.
  const int64_t span = static_cast<int64_t>(Get(w, kMax)) - Get(w, kMin);
  const int64_t offset = std::clamp(along - l.start, 0, l.length);
  return static_cast<int32_t>(Get(w, kMin) + (offset * span + l.length / 2) / l.length);
}

// Answers whether it moved.
bool MoveTo(ui::HWND w, int64_t position) {
  // The maximum may be below the minimum while the two are set one by one; raising `hi` to `lo`
  // keeps std::clamp valid and pins the position to the minimum. The 64-bit argument lets Step add
  // a page without overflow.
  const int32_t lo = Get(w, kMin), hi = std::max(Get(w, kMin), Get(w, kMax));
  const auto next = static_cast<int32_t>(std::clamp<int64_t>(position, lo, hi));
  if (next == Get(w, kPos)) return false;
  internal::SetWord(w, kPos, next);
  ui::InvalidateRect(w, nullptr, false);
  return true;
}

// Only thumb codes carry the position, cut to 16 bits; for the others the parent asks with
// TBM_GETPOS. The window handle in lParam lets it tell several trackbars apart.
void Tell(ui::HWND w, uint16_t code) {
  const bool thumb = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
  const ui::WPARAM wParam =
      code | (thumb ? static_cast<ui::WPARAM>(static_cast<uint16_t>(Get(w, kPos))) << 16 : ui::WPARAM{0});
  ui::SendMessage(ui::GetParent(w), Vertical(w) ? ui::WM_VSCROLL : ui::WM_HSCROLL, wParam,
                  reinterpret_cast<ui::LPARAM>(w));
}

// Steps by a line or a page, or to an end; tells the parent.
void Step(ui::HWND w, uint16_t code) {
  int64_t target = Get(w, kPos);
  switch (code) {
    case TB_LINEUP: target -= std::max(1, Get(w, kLine)); break;
    case TB_LINEDOWN: target += std::max(1, Get(w, kLine)); break;
    case TB_PAGEUP: target -= Page(w); break;
    case TB_PAGEDOWN: target += Page(w); break;
    case TB_TOP: target = Get(w, kMin); break;
    case TB_BOTTOM: target = Get(w, kMax); break;
    default: break;
  }
  // Move before telling, because SendMessage runs the parent's handler at once and it may read the
  // position. The parent is told even when the thumb was already at the end.
  MoveTo(w, target);
  Tell(w, code);
}

// One custom-draw stage; answers the parent's CDRF_* (0 without a parent).
ui::LRESULT AskParent(ui::HWND w, uint32_t stage, gdi::HDC dc, const ui::RECT& rect, uintptr_t part) {
  NMCUSTOMDRAW cd;
  cd.dwDrawStage = stage;
  cd.hdc = dc;
  cd.rc = rect;
  cd.dwItemSpec = part;
  cd.uItemState = ui::GetFocus() == w ? CDIS_FOCUS : 0;
  return SendNotify(w, NM_CUSTOMDRAW, &cd.hdr);
}

void DrawTicks(ui::HWND w, gdi::HDC dc, const Layout& l) {
  const Look& look = CurrentLook();
  const int64_t span = static_cast<int64_t>(Get(w, kMax)) - Get(w, kMin);
  // At least 1, since a frequency of 0 would divide by zero below and never advance the loop.
  const int32_t freq = (Style(w) & TBS_AUTOTICKS) ? std::max(1, Get(w, kFreq)) : 0;
  gdi::HBRUSH ink = LookBrush(gdi::COLOR_BTNTEXT);
  auto mark = [&](int64_t value) {
    const int at = l.start + (span > 0 ? static_cast<int>((value - Get(w, kMin)) * l.length / span) : 0);
    for (int across : {l.tickBefore, l.tickAfter}) {
      if (across == 0) continue;
      const ui::RECT r = Turn({at, across - look.scale, at + look.scale, across + look.scale}, l.vertical);
      gdi::FillRect(dc, &r, ink);
    }
  };
  mark(Get(w, kMin));
  // Inner ticks are left out when they would outnumber the pixels: 0..1000 over a length of 200
  // draws them at frequency 10 but not at 1. The two end ticks are drawn regardless.
  if (freq > 0 && span / freq <= l.length) {
    // A 64-bit counter can't wrap when the maximum is close to the int32 limit.
    for (int64_t v = static_cast<int64_t>(Get(w, kMin)) + freq; v < Get(w, kMax); v += freq) mark(v);
  }
  mark(Get(w, kMax));
}

void Paint(ui::HWND w, gdi::HDC dc) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  const Layout l = Measure(w);
  // The answer steers the rest: CDRF_SKIPDEFAULT drops the background, the parts and the focus
  // mark, CDRF_NOTIFYITEMDRAW asks again for each part, and CDRF_NOTIFYPOSTPAINT brings a last
  // call at the end.
  const ui::LRESULT wants = AskParent(w, CDDS_PREPAINT, dc, client, 0);
  gdi::HBRUSH background = internal::StaticColors(w, dc);
  if (!(wants & CDRF_SKIPDEFAULT)) gdi::FillRect(dc, &client, background);
  const bool perPart = wants & CDRF_NOTIFYITEMDRAW;
  // Draws one part unless the parent took it over. The post-paint call depends only on the
  // parent's answer, so it also follows a part the parent drew itself.
  auto part = [&](uintptr_t which, const ui::RECT& rect, auto draw) {
    const ui::LRESULT answer = perPart ? AskParent(w, CDDS_ITEMPREPAINT, dc, rect, which) : CDRF_DODEFAULT;
    if (!(answer & CDRF_SKIPDEFAULT)) draw();
    if (answer & CDRF_NOTIFYPOSTPAINT) AskParent(w, CDDS_ITEMPOSTPAINT, dc, rect, which);
  };
  if (!(wants & CDRF_SKIPDEFAULT)) {
    // The order matters: the thumb comes last so that it covers the channel.
    part(TBCD_TICS, client, [&] { DrawTicks(w, dc, l); });
    part(TBCD_CHANNEL, l.channel, [&] {
      gdi::FillRect(dc, &l.channel, LookBrush(gdi::COLOR_WINDOW));
      DrawSunkenFrame(dc, l.channel);
    });
    part(TBCD_THUMB, l.thumb, [&] {
      const bool enabled = ui::IsWindowEnabled(w);
      const bool pressed = Get(w, kPressed) == TB_THUMBTRACK;
      gdi::FillRect(dc, &l.thumb, LookBrush(enabled ? gdi::COLOR_BTNFACE : gdi::COLOR_BTNSHADOW));
      if (pressed) {
        DrawPressedFrame(dc, l.thumb);
      } else {
        DrawRaisedFrame(dc, l.thumb);
      }
    });
    if (ui::GetFocus() == w) gdi::DrawFocusRect(dc, &client);
  }
  if (wants & CDRF_NOTIFYPOSTPAINT) AskParent(w, CDDS_POSTPAINT, dc, client, 0);
}

int Along(ui::HWND w, ui::LPARAM lp) { return Vertical(w) ? ui::GET_Y_LPARAM(lp) : ui::GET_X_LPARAM(lp); }

bool OnThumb(const Layout& l, ui::LPARAM lp) {
  const int x = ui::GET_X_LPARAM(lp), y = ui::GET_Y_LPARAM(lp);
  return x >= l.thumb.left && x < l.thumb.right && y >= l.thumb.top && y < l.thumb.bottom;
}

void StylusDown(ui::HWND w, ui::LPARAM lp) {
  if (ui::GetFocus() != w) ui::SetFocus(w);
  // Capture keeps the moves and the lift coming here when the stylus slides off the control.
  ui::SetCapture(w);
  const Layout l = Measure(w);
  const int along = Along(w, lp);
  if (OnThumb(l, lp)) {
    const int centre = l.vertical ? (l.thumb.top + l.thumb.bottom) / 2 : (l.thumb.left + l.thumb.right) / 2;
    internal::SetWord(w, kPressed, TB_THUMBTRACK);
    // The grab is measured from the thumb's centre: a touch at 63 on a thumb centred at 60 stores
    // 3, and a move to 83 then puts the centre at 80.
    internal::SetWord(w, kGrab, along - centre);
    ui::InvalidateRect(w, nullptr, false);
    return;
  }
  const int thumbStart = l.vertical ? l.thumb.top : l.thumb.left;
  const uint16_t code = along < thumbStart ? TB_PAGEUP : TB_PAGEDOWN;
  // Recorded before Step, whose message to the parent may take away the focus or the capture;
  // StylusUp must then find a press to end.
  internal::SetWord(w, kPressed, code);
  Step(w, code);
}

void StylusMove(ui::HWND w, ui::LPARAM lp) {
  if (Get(w, kPressed) != TB_THUMBTRACK) return;
  // The parent hears about a move only when the rounded position has changed.
  if (MoveTo(w, PositionAt(w, Measure(w), Along(w, lp) - Get(w, kGrab)))) Tell(w, TB_THUMBTRACK);
}

void StylusUp(ui::HWND w) {
  const int32_t pressed = Get(w, kPressed);
  if (pressed < 0) return;
  // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED, which would
  // otherwise come back here and report the end twice.
  internal::SetWord(w, kPressed, -1);
  if (ui::GetCapture() == w) ui::ReleaseCapture();
  if (pressed == TB_THUMBTRACK) {
    ui::InvalidateRect(w, nullptr, false);
    // The final position goes out before TB_ENDTRACK, which closes a press of either kind.
    Tell(w, TB_THUMBPOSITION);
  }
  Tell(w, TB_ENDTRACK);
}

ui::LRESULT TrackbarProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  ui::LRESULT result = 0;
  if (internal::HandleFont(w, m, wp, lp, &result)) return result;
  switch (m) {
    case ui::WM_CREATE:
      internal::SetWord(w, kMax, 100);
      internal::SetWord(w, kLine, 1);
      internal::SetWord(w, kFreq, 1);
      // Any value from 0 up counts as a press, so the idle state must be set explicitly.
      internal::SetWord(w, kPressed, -1);
      return 0;
    case ui::WM_PAINT: return internal::PaintClient(w, Paint);
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_ENABLE:
    case ui::WM_SETFOCUS: ui::InvalidateRect(w, nullptr, false); return 0;
    case ui::WM_KILLFOCUS:
      // Losing the focus in mid-press ends it as a lift would, so the parent still gets its
      // closing message.
      if (Get(w, kPressed) >= 0) StylusUp(w);
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    // Makes a dialog pass the arrow keys to the control instead of moving the focus with them.
    case ui::WM_GETDLGCODE: return ui::DLGC_WANTARROWS;
    case ui::WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick taps arrives under this
    // message; treating it as a press gives two page steps.
    case ui::WM_LBUTTONDBLCLK: StylusDown(w, lp); return 0;
    case ui::WM_MOUSEMOVE: StylusMove(w, lp); return 0;
    case ui::WM_LBUTTONUP: StylusUp(w); return 0;
    case ui::WM_CAPTURECHANGED:
      // Covers a capture taken by another window, after which no lift would arrive here.
      if (Get(w, kPressed) >= 0 && reinterpret_cast<ui::HWND>(lp) != w) StylusUp(w);
      return 0;
    case ui::WM_KEYDOWN:
      switch (wp) {
        case ui::VK_LEFT:
        case ui::VK_UP: Step(w, TB_LINEUP); return 0;
        case ui::VK_RIGHT:
        case ui::VK_DOWN: Step(w, TB_LINEDOWN); return 0;
        case ui::VK_HOME: Step(w, TB_TOP); return 0;
        case ui::VK_END: Step(w, TB_BOTTOM); return 0;
        default: return 0;
      }
    case ui::WM_KEYUP:
      // The same six keys that step on the way down. A held key repeats WM_KEYDOWN, but its
      // release closes the run with one TB_ENDTRACK.
      if (wp == ui::VK_LEFT || wp == ui::VK_UP || wp == ui::VK_RIGHT || wp == ui::VK_DOWN || wp == ui::VK_HOME ||
          wp == ui::VK_END) {
        Tell(w, TB_ENDTRACK);
      }
      return 0;
    case TBM_GETPOS: return Get(w, kPos);
    case TBM_GETRANGEMIN: return Get(w, kMin);
    case TBM_GETRANGEMAX: return Get(w, kMax);
    case TBM_SETPOS: MoveTo(w, static_cast<int32_t>(lp)); return 0;
    case TBM_SETRANGE:
      // Both halves are signed, so a low word of 0xFFCE is a minimum of -50.
      internal::SetWord(w, kMin, static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lp))));
      internal::SetWord(w, kMax, static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lp))));
      // Moving to the current position clamps it to the new range: 80 becomes 50 in 0..50. MoveTo
      // repaints only on a change, yet the thumb and ticks shift with the range anyway, hence the
      // separate invalidate.
      MoveTo(w, Get(w, kPos));
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
      internal::SetWord(w, m == TBM_SETRANGEMIN ? kMin : kMax, static_cast<int32_t>(lp));
      MoveTo(w, Get(w, kPos));
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    case TBM_SETTICFREQ:
      internal::SetWord(w, kFreq, static_cast<int32_t>(wp));
      ui::InvalidateRect(w, nullptr, false);
      return 0;
    case TBM_SETPAGESIZE: {
      // Answers the page in effect, so an unset page in 0..100 reports 20. Storing 0 goes back to
      // a fifth of the range.
      const int32_t previous = Page(w);
      internal::SetWord(w, kPage, static_cast<int32_t>(lp));
      return previous;
    }
    case TBM_GETPAGESIZE: return Page(w);
    case TBM_SETLINESIZE: {
      const int32_t previous = Get(w, kLine);
      internal::SetWord(w, kLine, static_cast<int32_t>(lp));
      return previous;
    }
    case TBM_GETLINESIZE: return Get(w, kLine);
    case TBM_GETTHUMBRECT:
    case TBM_GETCHANNELRECT:
      // A null pointer is ignored; otherwise the rectangle is measured now, in client coordinates.
      if (lp != 0) {
        const Layout l = Measure(w);
        *reinterpret_cast<ui::RECT*>(lp) = m == TBM_GETTHUMBRECT ? l.thumb : l.channel;
      }
      return 0;
    default: return ui::DefWindowProc(w, m, wp, lp);
  }
}

}  // namespace

namespace internal {
bool RegisterTrackbar() { return RegisterControl(TRACKBAR_CLASS, TrackbarProc, kWords, ui::CS_DBLCLKS); }
}  // namespace internal

}  // namespace plat::controls
