// The list window's drawing: rows (number, title, duration, marquee), the empty list's hint, the
// totals strip and the background.
#include <algorithm>

#include "app/playlist_screen/playlist_view_internal.h"
#include "controls/list/uber_list.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/controls/notify.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"

namespace orv {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace lv = plat::controls;

namespace {

// Stands inside a title between the artist and the rest; DrawTitle replaces it with "-" before
// anything reaches the screen.
constexpr char16_t kNotSign = u'\u00AC';
// Shared by all list windows: DrawRow starts the marquee timer with it, and OnMarqueeTimer
// lengthens it when a redraw is slow.
uint32_t g_marqueeIntervalMs = 200;

// Measures with the font now selected in `dc`, so the result only fits text drawn with that same
// font. Empty text gives 0 without a call.
int TextWidth(gdi::HDC dc, std::u16string_view text) {
  gdi::SIZE size{};
  if (!text.empty()) gdi::GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void FillSolid(gdi::HDC dc, const ui::RECT& r, COLORREF colour) {
  gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
  gdi::FillRect(dc, &r, brush);
  gdi::DeleteObject(brush);
}

// Works on each colour byte as (a * wa + b * wb) >> shift. The weights must add up to 1 << shift,
// or a byte could pass 255 and wrap. With weights 3 and 1 and shift 2, bytes 255 and 0 give 765 >>
// 2 = 191.
COLORREF Mix(COLORREF a, int wa, COLORREF b, int wb, int shift) {
  COLORREF out = 0;
  for (int c = 0; c < 3; ++c) {
    const uint32_t x = (a >> (8 * c)) & 0xFF, y = (b >> (8 * c)) & 0xFF;
    out |= ((x * static_cast<uint32_t>(wa) + y * static_cast<uint32_t>(wb)) >> shift & 0xFF) << (8 * c);
  }
  return out;
}

// The longest start of `title` that fits `width` with "..." after it; titles under four characters stay.
std::u16string Shorten(gdi::HDC dc, const std::u16string& title, int width) {
  if (title.size() < 4 || TextWidth(dc, title) <= width) return title;
  std::u16string text = title;
  // Each pass drops one character and measures again with the dots. If not even one character
  // fits, the text runs empty and "..." is returned alone, even if that is wider than `width`.
  while (!text.empty()) {
    text.pop_back();
    if (TextWidth(dc, text + u"...") <= width) break;
  }
  return text + u"...";
}

void DrawTextAt(gdi::HDC dc, int x, int y, const ui::RECT& clip, std::u16string_view text, COLORREF colour) {
  gdi::SetTextColor(dc, colour);
  gdi::ExtTextOut(dc, x, y, gdi::ETO_CLIPPED, &clip, text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

// A title with the not sign: the artist in the text colour, "-" and the rest dimmed.
void DrawTitle(gdi::HDC dc, int x, int y, const ui::RECT& clip, const std::u16string& text, COLORREF colour,
               COLORREF back, bool selected) {
  const size_t sign = text.find(kNotSign);
  // A selected row has one text colour, so the title can go out in a single call.
  if (selected || sign == std::u16string::npos) {
    std::u16string shown = text;
    std::replace(shown.begin(), shown.end(), kNotSign, u'-');
    DrawTextAt(dc, x, y, clip, shown, colour);
    return;
  }
  const std::u16string first = text.substr(0, sign);
  // Only the first sign splits the title; later ones become plain dashes. "A¬B¬C" is drawn as "A"
  // and, dimmed, "-B-C".
  std::u16string rest = u"-" + text.substr(sign + 1);
  std::replace(rest.begin(), rest.end(), kNotSign, u'-');
  DrawTextAt(dc, x, y, clip, first, colour);
  DrawTextAt(dc, x + TextWidth(dc, first), y, clip, rest, DimPlaylistText(colour, back));
}

void DrawEmptyHint(const PlaylistViewState& s, gdi::HDC dc) {
  ui::RECT client;
  ui::GetClientRect(s.list, &client);
  const int h = RowHeight(s);
  // Two row heights of margin at the sides and one and a half above. With rows of 20 and a client
  // width of 240 the text runs from 40 to 200 and starts at 30.
  ui::RECT box{client.left + 2 * h, client.top + h * 3 / 2, client.right - 2 * h, client.bottom + h * 3 / 2};
  const std::u16string text =
      PlaylistText(346, u"Choose Browse in the menu, or the eject button, to add items for playback.");
  // A short list moves the hint up, and then widens it, rather than cut its last lines off.
  const auto textHeight = [&](const ui::RECT& in) {
    // DT_CALCRECT writes the needed size into the rectangle, so a copy is measured and `box` keeps
    // its place.
    ui::RECT measured = in;
    gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &measured,
                  gdi::DT_WORDBREAK | gdi::DT_CENTER | gdi::DT_CALCRECT);
    return measured.bottom - measured.top;
  };
  int height = textHeight(box);
  if (height > client.bottom - client.top) {
    box.left = client.left + h / 2;
    box.right = client.right - h / 2;
    height = textHeight(box);
  }
  // Lifts the text until its last line ends at the client's bottom, but not above the client's
  // top. In a client 100 high, text of 80 starting at 30 would end at 110, so it starts at 20.
  if (box.top + height > client.bottom) box.top = std::max(client.top, client.bottom - height);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, s.normalText);
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &box, gdi::DT_WORDBREAK | gdi::DT_CENTER);
}

// Draws the whole row, as OnCustomDraw then tells the control to skip its own drawing. The
// background comes first because the text is transparent; `left` and `right` then close in as
// icons, number and duration take their share, and the title gets what remains. Drawing also moves
// the marquee on, so it changes `s`.
void DrawRow(ui::HWND window, PlaylistViewState& s, lv::NMLVCUSTOMDRAW* draw) {
  gdi::HDC dc = draw->nmcd.hdc;
  const int row = static_cast<int>(draw->nmcd.dwItemSpec);
  const bool selected = (draw->nmcd.uItemState & lv::CDIS_SELECTED) != 0;
  const bool current = row == s.current;
  char16_t buffer[261] = {};
  UberListGetItemText(s.list, row, 0, buffer, 261);
  const std::u16string title = buffer;
  const ui::LPARAM value = draw->nmcd.lItemlParam;
  // From the list's left edge to the row's right end, which stays clear of the scroll bar's zone.
  ui::RECT box = draw->nmcd.rc;
  ui::RECT client;
  ui::GetClientRect(s.list, &client);
  box.left = client.left;
  const int border = ui::GetSystemMetrics(ui::SM_CXBORDER);
  const int32_t flags = PeekSettings() ? PeekSettings()->playlistWindowFlags : 3;

  // The row's own background where it is not the list's plain one.
  if (!selected) {
    // The current row's colour wins over the stripes, and the stripes over the brush. Stripes fall
    // on odd indexes, which are the rows numbered 2, 4 and so on.
    if (current && s.currentBackOn) {
      FillSolid(dc, box, s.currentBack);
    } else if (s.alternateOn && (row & 1)) {
      FillSolid(dc, box, s.alternateColour);
    } else if (s.rowBrush) {
      // Starts the brush's pattern at the row's top, so that it looks the same in each row
      // wherever the list is scrolled.
      gdi::SetBrushOrgEx(dc, 0, box.top, nullptr);
      gdi::FillRect(dc, &box, s.rowBrush);
    }
  }

  int left = box.left + 2 * border, right = box.right - 2 * border;
  if (s.editMode && s.icons) {
    const int icon = ui::GetSystemMetrics(ui::SM_CXSMICON);
    const int y = box.top + (box.bottom - box.top - icon) / 2;
    const uint32_t style = gdi::ILD_TRANSPARENT | (selected ? gdi::ILD_SELECTED : 0u);
    gdi::ImageList_Draw(s.icons, 0, dc, box.left + border, y, style);
    gdi::ImageList_Draw(s.icons, 1, dc, box.right - icon - border, y, style);
    left += icon + 2 * border;
    right -= ui::GetSystemMetrics(ui::SM_CXICON) + 2 * border;
  }
  gdi::TEXTMETRIC metrics;
  gdi::GetTextMetrics(dc, &metrics);
  const int textTop = box.top + (box.bottom - box.top - metrics.tmHeight) / 2;

  std::u16string duration;
  if ((flags & PLWF_DURATIONS) && !s.editMode && s.playlist) {
    // A length of zero or less leaves `duration` empty, and the title then gets its room as well.
    const int32_t length = s.playlist->GetEntryLength(row);
    if (length > 0) duration = FormatPlaylistDuration(length);
  }
  // Information is asked for when a row that lacks it gets drawn, through a timer one second
  // later, so rows out of view cause no request here.
  if (value == kInfoPending) {
    if (PlayerCore* core = PeekPlayerCore()) core->ScheduleDeferred(window, kInfoTimer, 1000);
  }

  const COLORREF text = selected ? s.selectedText : current ? s.currentText : s.normalText;
  // Nothing is filled with this colour; DrawTitle mixes it into the text colour for the dimmed
  // part.
  const COLORREF back = selected                   ? s.selectedBack
                        : current                  ? s.currentBack
                        : s.alternateOn && (row & 1) ? s.alternateColour
                                                   : s.normalBack;
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  const ui::RECT clipAll{left, box.top, right, box.bottom};

  if (flags & PLWF_NUMBERS) {
    const std::u16string number = plat::text::Format(u"%d", row + 1);
    DrawTextAt(dc, left, textTop, clipAll, number, text);
    // The column is as wide as the row count's own text, so that titles line up: with 120 rows,
    // row 7 also leaves room for "120". The gap is 4 pixels at 96 dpi, scaled to the screen; the
    // added 12 makes the division round to nearest.
    left += TextWidth(dc, plat::text::Format(u"%d", RowCount(s))) + (ScreenDpiX() + 12) * 4 / 96;
  }
  const int durationWidth = duration.empty() ? 0 : TextWidth(dc, duration) + (ScreenDpiX() + 12) * 4 / 96;
  const int room = right - left - durationWidth;
  const int titleWidth = TextWidth(dc, title);
  bool drawDuration = !duration.empty();
  if (titleWidth <= room) {
    DrawTitle(dc, left, textTop, {left, box.top, right - durationWidth, box.bottom}, title, text, back, selected);
  } else if (selected && !s.editMode) {
    // The count goes up with each draw of the same selected row, whatever caused the draw. Another
    // row starts over at 1, and dragging several rows stops the marquee with the title back at its
    // start.
    if (s.marqueeRow != row) {
      s.marqueeRow = row;
      s.marqueeCount = 1;
    } else if (s.drag.size() > 1) {
      s.marqueeCount = 0;
      ui::KillTimer(window, kMarqueeTimer);
    } else {
      ++s.marqueeCount;
    }
    // The duration gives way, so the title can use the full width of the row.
    drawDuration = false;
    const int step = std::max(1, metrics.tmAveCharWidth / 2);
    // Measured against the width without the duration. A title that was too long only beside the
    // duration now fits: `steps` is 0, and it stands still with no timer. Otherwise the steps are
    // rounded up to bring the end into view: an overflow of 50 with a step of 4 makes 13 steps, 52
    // pixels.
    const int overflow = titleWidth - (right - left);
    const int steps = overflow > 0 ? (overflow + step - 1) / step : 0;
    const int shift = MarqueeShift(s.marqueeCount, steps) * step;
    DrawTitle(dc, left - shift, textTop, {left, box.top, right, box.bottom}, title, text, back, selected);
    const Settings* settings = PeekSettings();
    // OnMarqueeTimer stops the timer before its redraw, so each draw has to start it again for the
    // scrolling to go on.
    if (steps > 0 && s.drag.size() <= 1 && (!settings || settings->scrollTitle != 2))
      ui::SetTimer(window, kMarqueeTimer, g_marqueeIntervalMs, nullptr);
  } else {
    DrawTitle(dc, left, textTop, {left, box.top, right - durationWidth, box.bottom},
              Shorten(dc, title, std::max(0, room)), text, back, selected);
  }
  if (drawDuration) {
    const int width = TextWidth(dc, duration);
    DrawTextAt(dc, right - width, textTop, clipAll, duration, text);
  }
  if (!selected) {
    // A separating line of three parts background and one part text colour, drawn last so that the
    // row's other parts can't cover it.
    const COLORREF line = Mix(s.normalBack, 3, s.normalText, 1, 2);
    FillSolid(dc, {box.left, box.bottom - 1, box.right, box.bottom}, line);
  }
}

}  // namespace

// Whole seconds, cut off and not rounded: 59999 ms gives "0:59". Hours appear from 3600000 ms on,
// so 3725000 ms gives "1:02:05".
std::u16string FormatPlaylistDuration(int64_t ms) {
  const int64_t seconds = ms / 1000;
  if (ms < 3600000) return plat::text::Format(u"%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  return plat::text::Format(u"%d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                            static_cast<int>(seconds % 60));
}

// With the fallback texts, 3 entries, 600000 ms and 2 pending give "3 Items: 10:00 (est.)". A
// total of 0 leaves out both the time and the mark for an estimate.
std::u16string FormatPlaylistTotals(int32_t count, int64_t totalMs, int32_t pending) {
  std::u16string text = count == 1 ? PlaylistText(326, u"1 Item") : plat::text::Format(PlaylistText(327, u"%d Items"), count);
  if (totalMs != 0) {
    text += u": " + FormatPlaylistDuration(totalMs);
    if (pending > 0) text += PlaylistText(328, u" (est.)");
  }
  return text;
}

// The weights 0xB0 and 0x50 add up to 0x100, which the shift by 8 divides out again: about 11/16
// text and 5/16 background.
COLORREF DimPlaylistText(COLORREF text, COLORREF background) { return Mix(text, 0xB0, background, 0x50, 8); }

// Turns the running count into a step from 0 to `steps`, in a cycle of steps + 6 counts that rests
// at both ends before jumping back. With 2 steps the counts 0 to 7 give 0, 0, 0, 0, 1, 2, 2, 2.
int32_t MarqueeShift(int32_t count, int32_t steps) {
  if (steps <= 0) return 0;
  const int32_t k = count % (steps + 6);
  return k >= 3 ? std::min(k, steps + 3) - 3 : 0;
}

ui::LRESULT OnCustomDraw(ui::HWND window, PlaylistViewState& s, lv::NMLVCUSTOMDRAW* draw) {
  switch (draw->nmcd.dwDrawStage) {
    case lv::CDDS_PREPAINT:
      // An empty list has no item stage to draw in, so the hint goes out here.
      if (RowCount(s) == 0) DrawEmptyHint(s, draw->nmcd.hdc);
      return lv::CDRF_NOTIFYITEMDRAW;
    case lv::CDDS_ITEMPREPAINT:
      // Guards against an index the playlist no longer has; DrawRow relies on a valid row.
      if (draw->nmcd.dwItemSpec >= static_cast<uintptr_t>(RowCount(s))) return lv::CDRF_DODEFAULT;
      DrawRow(window, s, draw);
      return lv::CDRF_SKIPDEFAULT;
    default: return lv::CDRF_DODEFAULT;
  }
}

// Must mark the same strip that PaintTotals fills. A negative total means there is nothing to show
// yet, and PaintTotals makes the same test. The erase flag matters because the text is drawn
// transparently and would otherwise land on the old one.
void InvalidateTotals(ui::HWND window, const PlaylistViewState& s) {
  if (s.totalMs < 0) return;
  ui::RECT client;
  ui::GetClientRect(window, &client);
  client.top = std::max(client.top, client.bottom - FontPixelHeight(s));
  ui::InvalidateRect(window, &client, true);
}

void PaintTotals(ui::HWND window, PlaylistViewState& s) {
  ui::PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even when there is nothing to show; without them the window would
  // stay invalid and be asked to paint again and again.
  gdi::HDC dc = ui::BeginPaint(window, &paint);
  if (dc && s.totalMs >= 0 && s.playlist) {
    ui::RECT strip;
    ui::GetClientRect(window, &strip);
    strip.top = std::max(strip.top, strip.bottom - FontPixelHeight(s));
    const int border = ui::GetSystemMetrics(ui::SM_CXBORDER);
    strip.left += border;
    strip.right -= border;
    // Selected before TextWidth measures the totals below, and put back before EndPaint gives up
    // the device context.
    gdi::HGDIOBJ oldFont = s.font ? gdi::SelectObject(dc, s.font) : nullptr;
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, s.normalText);
    const std::u16string totals = FormatPlaylistTotals(RowCount(s), s.totalMs, s.pendingCount);
    ui::RECT right = strip;
    gdi::DrawText(dc, totals.c_str(), static_cast<int>(totals.size()), &right,
                  gdi::DT_RIGHT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
    ui::RECT left = strip;
    // The totals keep their full width, and the title ends two borders before them, cut with an
    // ellipsis. The max keeps the rectangle from turning inside out in a narrow window.
    left.right = std::max(left.left, strip.right - TextWidth(dc, totals) - 2 * border);
    const std::u16string title = s.playlist->GetTitle();
    gdi::DrawText(dc, title.c_str(), static_cast<int>(title.size()), &left,
                  gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
    if (oldFont) gdi::SelectObject(dc, oldFont);
  }
  ui::EndPaint(window, &paint);
}

void EraseBackground(ui::HWND window, const PlaylistViewState& s, gdi::HDC dc) {
  if (!dc) return;
  ui::RECT client;
  ui::GetClientRect(window, &client);
  if (s.rowBrush) {
    gdi::FillRect(dc, &client, s.rowBrush);
  } else {
    FillSolid(dc, client, s.normalBack);
  }
}

// Redraws the marquee's row, which makes DrawRow advance the count and start the timer again if
// there is still something to scroll. A row that is not drawn, such as one out of view, thus lets
// the timer end.
void OnMarqueeTimer(ui::HWND window, PlaylistViewState& s) {
  ui::KillTimer(window, kMarqueeTimer);
  if (!s.list || s.marqueeRow < 0 || s.marqueeRow >= RowCount(s)) return;
  const uint32_t start = plat::time::GetTickCount();
  UberListRedrawItems(s.list, s.marqueeRow, s.marqueeRow);
  // Paints at once instead of with a later message, so that the time taken covers the drawing.
  ui::UpdateWindow(s.list);
  const uint32_t took = plat::time::GetTickCount() - start;
  // Leaves at least 200 ms free between slow redraws: one of 350 ms gives 550. The draw just done
  // used the old interval, so the new one counts from the next start of the timer.
  g_marqueeIntervalMs = took > 200 ? took + 200 : 200;
}

}  // namespace orv
