// Row metrics, scroll range, the bar and alphabet layout, and painting through the back buffer with
// the custom-draw stages.
#include <algorithm>
#include <iterator>

#include "controls/list/uber_list_state.h"
#include "foundation/blend_color.h"
#include "foundation/display_scale.h"
#include "platform/controls/notify.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv::uber_list {

namespace gdi = plat::gdi;
namespace ui = plat::ui;
using namespace plat::controls;

namespace {

// Follows the half-open rectangle convention, so rectangles that only share an edge do not meet.
// With no overlap `out` becomes all zeros, never an inverted rectangle.
bool Intersect(RECT* out, const RECT& a, const RECT& b) {
  *out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (out->left >= out->right || out->top >= out->bottom) {
    *out = {};
    return false;
  }
  return true;
}

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The parent sets this bit when it has done the drawing itself. The matching "post" notifications
// are still sent after a skip if it asked for them.
bool Skips(LRESULT answer) { return (answer & CDRF_SKIPDEFAULT) != 0; }

// One custom-draw notification through the shared record.
LRESULT CustomDraw(State& s, uint32_t stage, uintptr_t item, UINT itemState, gdi::HDC dc, const RECT& rc) {
  // The colours and lItemlParam in the record are left untouched here. A caller that wants the
  // parent to choose colours fills them in before this call and reads them back afterwards.
  auto& cd = s.customDraw;
  cd.nmcd.dwDrawStage = stage;
  cd.nmcd.dwItemSpec = item;
  cd.nmcd.uItemState = itemState;
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = rc;
  cd.iSubItem = 0;
  return Notify(s, NM_CUSTOMDRAW, &cd.nmcd.hdr);
}

// A fade counts only while an animation runs, so a leftover `fading` flag has no effect once
// `animating` is cleared.
bool Fading(const State& s) { return s.animating && s.fading; }

void FillSolid(gdi::HDC dc, const RECT& r, gdi::COLORREF colour) {
  gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
  gdi::FillRect(dc, &r, brush);
  gdi::DeleteObject(brush);
}

// The whole text when it fits; else its longest start that fits with "..." right after it. The line's top
// stays at box.top, but the clip reaches up to `roomTop`: accents on capitals rise above the font's ascent.
void DrawFitted(gdi::HDC dc, const std::u16string& text, RECT box, uint32_t format, int roomTop) {
  gdi::TEXTMETRIC tm{};
  if (gdi::GetTextMetrics(dc, &tm) && roomTop < box.top) {
    // DT_BOTTOM works only together with DT_SINGLELINE, and it puts the line's foot on box.bottom.
    // With box.top 10, tmHeight 16 and roomTop 7 the box becomes 7 to 26, and the line still
    // occupies 10 to 26.
    box.bottom = box.top + tm.tmHeight;
    box.top = roomTop;
    format |= gdi::DT_SINGLELINE | gdi::DT_BOTTOM;
  }
  const int width = box.right - box.left;
  int fit = 0;
  gdi::SIZE size;
  gdi::GetTextExtentExPoint(dc, text.data(), static_cast<int>(text.size()), width, &fit, nullptr, &size);
  int count = static_cast<int>(text.size());
  // Centred and right-aligned text is never shortened, because the dots are placed by measuring
  // from the left edge.
  if (!(format & (gdi::DT_CENTER | gdi::DT_RIGHT)) && fit < count) {
    static constexpr char16_t kDots[] = u"...";
    gdi::SIZE dots;
    gdi::GetTextExtentPoint32(dc, kDots, 3, &dots);
    // Measures again with the dots' width taken off, and overwrites `count` with the characters
    // that still fit. For a width of 100 and dots of 12, the kept start may take 88 at most.
    gdi::GetTextExtentExPoint(dc, text.data(), count, std::max(width - dots.cx, 0), &count, nullptr, &size);
    gdi::SIZE kept{};
    // The size returned by GetTextExtentExPoint covers the whole string, so the kept part needs
    // its own measurement to place the dots directly behind it.
    if (count > 0) gdi::GetTextExtentPoint32(dc, text.data(), count, &kept);
    RECT dotsBox{box.left + kept.cx, box.top, box.right, box.bottom};
    gdi::DrawText(dc, kDots, 3, &dotsBox, format);
    box.right = dotsBox.left;
  }
  if (count > 0) gdi::DrawText(dc, text.data(), count, &box, format);
}

// `R` is the full highlight and `I` the part of it inside the paint rectangle. Drawing is limited
// to `I`, but the bitmap and gradient are positioned from `R`, so a partial repaint lines up with
// what is already on screen. A bitmap takes precedence over the gradient, and the gradient over
// the plain colour. The bitmap is drawn the same way during a fade.
void DrawHighlight(State& s, gdi::HDC dc, const RECT& I, const RECT& R) {
  const LRESULT answer = CustomDraw(s, CDDS_ITEMPREERASE, kUberListHighlightItem, CDIS_SELECTED, dc, I);
  if (!Skips(answer)) {
    const bool fading = Fading(s);
    if (s.highlightBitmap) {
      gdi::HDC mem = gdi::CreateCompatibleDC(dc);
      gdi::HGDIOBJ old = gdi::SelectObject(mem, s.highlightBitmap);
      gdi::BitBlt(dc, I.left, I.top, I.right - I.left, I.bottom - I.top, mem, I.left - R.left, I.top - R.top,
                  gdi::SRCCOPY);
      gdi::SelectObject(mem, old);
      gdi::DeleteDC(mem);
    } else if (!s.gradientFill || !(s.styleBits & ULS_GRADIENT)) {
      if (fading) {
        FillSolid(dc, I, BlendColor(s.backColour, s.highlightBackColour, static_cast<uint32_t>(s.fadeWeight)));
      } else if (s.highlightBrush) {
        gdi::FillRect(dc, &I, s.highlightBrush);
      }
    } else {
      gdi::COLORREF a = BlendColor(s.highlightBackColour, gdi::RGB(255, 255, 255), 128);
      gdi::COLORREF b = s.highlightBackColour;
      gdi::COLORREF d = BlendColor(s.backColour, s.highlightBackColour, 96);
      if (fading) {
        const auto w = static_cast<uint32_t>(s.fadeWeight);
        a = BlendColor(s.backColour, a, w);
        b = BlendColor(s.backColour, b, w);
        d = BlendColor(s.backColour, d, w);
      }
      const auto vertex = [](int x, int y, gdi::COLORREF c) {
        gdi::TRIVERTEX v;
        v.x = x;
        v.y = y;
        // Gradient vertices take 16-bit channels. Multiplying by 257 repeats the byte, so 0xFF
        // becomes 0xFFFF and 0x80 becomes 0x8080.
        v.Red = static_cast<uint16_t>((c & 0xFF) * 257);
        v.Green = static_cast<uint16_t>(((c >> 8) & 0xFF) * 257);
        v.Blue = static_cast<uint16_t>(((c >> 16) & 0xFF) * 257);
        v.Alpha = 0;
        return v;
      };
      const int middle = R.top + (R.bottom - R.top) / 2;
      // Two stacked rectangles share colour `b` at the middle, which leaves no visible seam. A
      // highlight from 100 to 141 splits at 120: the upper part runs from `a` to `b`, the lower
      // from `b` to `d`.
      const gdi::TRIVERTEX vertices[4] = {vertex(R.left, R.top, a), vertex(R.right, middle, b),
                                          vertex(R.left, middle, b), vertex(R.right, R.bottom, d)};
      const gdi::GRADIENT_RECT mesh[2] = {{0, 1}, {2, 3}};
      // The gradient covers the whole highlight; the paint rectangle clips it.
      const int saved = gdi::SaveDC(dc);
      gdi::IntersectClipRect(dc, I.left, I.top, I.right, I.bottom);
      s.gradientFill(dc, vertices, 4, mesh, 2, gdi::GRADIENT_FILL_RECT_V);
      gdi::RestoreDC(dc, saved);
    }
  }
  if (answer & CDRF_NOTIFYPOSTERASE)
    CustomDraw(s, CDDS_ITEMPOSTERASE, kUberListHighlightItem, CDIS_SELECTED, dc, I);
}

// Resolves an image the row leaves to the parent. The answer is stored in the row only if the
// parent sets LVIF_DI_SETITEM along with LVIF_IMAGE; otherwise the parent is asked again at each
// paint.
int ImageOf(State& s, int row) {
  Row& r = s.rows[row];
  if (r.image != I_IMAGECALLBACK) return r.image;
  NMLVDISPINFO info;
  info.item.mask = LVIF_IMAGE;
  info.item.iItem = row;
  info.item.iImage = I_IMAGECALLBACK;
  Notify(s, LVN_GETDISPINFOW, &info.hdr);
  if ((info.item.mask & LVIF_DI_SETITEM) && (info.item.mask & LVIF_IMAGE)) r.image = info.item.iImage;
  return info.item.iImage;
}

// Expects PaintList to have put the row's box in the shared record and the base colours in the DC.
// The parent gets its say in order: custom draw first, then WM_DRAWITEM if rows are
// owner-measured, and the built-in drawing runs only if neither took over.
void DrawRow(State& s, gdi::HDC dc, int row, bool selected, bool focusFlag) {
  auto& cd = s.customDraw;
  const RECT box = cd.nmcd.rc;
  const bool fading = Fading(s);
  // During a fade the row is reported as unselected, since its colours are still being blended
  // between the two states.
  const UINT itemState = selected && !fading ? CDIS_SELECTED | (focusFlag ? CDIS_FOCUS : 0u) : 0u;
  cd.nmcd.lItemlParam = s.rows[row].userValue;
  // Seeds the record with the DC's colours, so a parent that changes nothing gets the defaults.
  cd.clrTextBk = gdi::GetBkColor(dc);
  cd.clrText = gdi::GetTextColor(dc);
  LRESULT a = 0;
  if (s.prepaintAnswer & CDRF_NOTIFYITEMDRAW) a = CustomDraw(s, CDDS_ITEMPREPAINT, row, itemState, dc, box);
  bool skip = Skips(a);
  if (!skip && s.ownerMeasured) {
    ui::DRAWITEMSTRUCT item;
    item.CtlType = ui::ODT_LISTVIEW;
    item.CtlID = s.controlId;
    item.itemID = static_cast<UINT>(row);
    item.itemAction = ui::ODA_DRAWENTIRE;
    item.itemState = selected ? ui::ODS_SELECTED : 0;
    item.hwndItem = s.window;
    item.hDC = dc;
    item.rcItem = box;
    item.itemData = static_cast<uintptr_t>(s.rows[row].userValue);
    // A nonzero answer to WM_DRAWITEM means the parent drew the row; zero falls through to the
    // built-in drawing.
    if (s.parent && ui::SendMessage(s.parent, ui::WM_DRAWITEM, s.controlId, reinterpret_cast<LPARAM>(&item)) != 0)
      skip = true;
  }
  if (!skip) {
    // Read after the item notification so that the parent's colours count. They apply to plain
    // rows and as the starting point of a fade, while a fully selected row takes the highlight
    // colours instead.
    gdi::COLORREF back = cd.clrTextBk, text = cd.clrText;
    if (selected && fading) {
      back = BlendColor(cd.clrTextBk, s.highlightBackColour, static_cast<uint32_t>(s.fadeWeight));
      text = BlendColor(cd.clrText, s.highlightTextColour, static_cast<uint32_t>(s.fadeWeight));
    } else if (selected) {
      back = s.highlightBackColour;
      text = s.highlightTextColour;
    }
    gdi::SetBkColor(dc, back);
    gdi::SetTextColor(dc, text);
    LRESULT sub = 0;
    if (a & CDRF_NOTIFYSUBITEMDRAW) sub = CustomDraw(s, CDDS_ITEMPREPAINT | CDDS_SUBITEM, row, itemState, dc, box);
    if (!Skips(sub)) {
      const int top = s.RowTop(row);
      if (s.imageList) {
        const int image = ImageOf(s, row);
        if (image != I_IMAGENONE) {
          // The overlay index occupies the same bits in the item state as in the image list draw
          // style, so it can be passed on without shifting.
          uint32_t style = gdi::ILD_TRANSPARENT | (s.rows[row].state & LVIS_OVERLAYMASK);
          if ((itemState & CDIS_SELECTED) && !(s.styleBits & ULS_ANIMATE)) style |= gdi::ILD_SELECTED;
          gdi::ImageList_Draw(s.imageList, image, dc, s.iconMargins.left, top + s.iconMargins.top, style);
        }
      }
      // Centres the text box in the row: a row of 30 with a text height of 18 starts its text 6
      // below the row's top.
      int textTop = top + (s.rowHeight - s.textHeight) / 2;
      // A row no taller than its text keeps one pixel of the text box's two spare ones above the line.
      if (textTop <= top && s.rowHeight >= s.textHeight) textTop = top + 1;
      RECT textBox{s.iconMargins.left + s.iconWidth + s.iconMargins.right, textTop, s.listRect.right,
                   textTop + s.textHeight};
      // The row's top is passed as the upper limit, so accents may use the space above the text
      // box without being clipped.
      DrawFitted(dc, s.rows[row].text, textBox, gdi::DT_NOPREFIX, top);
    }
  }
  if (a & CDRF_NOTIFYPOSTPAINT) CustomDraw(s, CDDS_ITEMPOSTPAINT, row, itemState, dc, box);
}

void PaintBar(State& s, gdi::HDC dc, bool notify) {
  // Equal offsets mean that all rows fit. Leaving here also keeps the division by the scroll range
  // below from dividing by zero.
  if (Empty(s.barRect) || s.minOffset == s.maxOffset) return;
  LRESULT b = 0;
  if (notify) b = CustomDraw(s, CDDS_ITEMPREERASE, kUberListBarItem, 1, dc, s.barRect);
  auto& cd = s.customDraw;
  // The colours are loaded after the pre-erase notification and used after the pre-paint one, so
  // pre-paint is the stage where the parent can change the bar's colours.
  cd.clrTextBk = gdi::GetBkColor(dc);
  cd.clrText = gdi::GetTextColor(dc);
  if (!Skips(b)) {
    if (notify) CustomDraw(s, CDDS_ITEMPREPAINT, kUberListBarItem, 0, dc, s.barRect);
    gdi::SetBkColor(dc, cd.clrTextBk);
    gdi::SetTextColor(dc, cd.clrText);
    FillSolid(dc, s.barRect, cd.clrTextBk);
    // The distance the thumb's top can travel, not the bar's height.
    const int H = s.barRect.bottom - s.thumbLength;
    if (H > 0) {
      // Offsets run from maxOffset (0) down to a negative minOffset. With minOffset -600,
      // scrollOffset -150 and H 200, the thumb sits at 150 * 200 / 600 = 50.
      int pos = ((s.maxOffset - s.scrollOffset) * H) / (s.maxOffset - s.minOffset);
      if (s.styleBits & ULS_ALPHABET) pos = AlphabetThumbPosition(s, pos, H);
      // Scales a one-pixel line from 96 DPI with rounding: 96 gives 1 and 144 gives 2.
      const int w = (ScreenDpiX + 48) / 96;
      gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, w, BlendColor(cd.clrTextBk, cd.clrText, 192));
      gdi::HBRUSH brush = gdi::CreateSolidBrush(BlendColor(cd.clrTextBk, cd.clrText, 64));
      gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen), oldBrush = gdi::SelectObject(dc, brush);
      const int border = ui::GetSystemMetrics(ui::SM_CXBORDER);
      if (s.styleBits & ULS_ALPHABET) {
        const int d = (s.barRect.right - s.barRect.left) - 4 * border;
        const int left = s.barRect.left + 2 * border, top = pos + (s.thumbLength - d) / 2;
        gdi::Ellipse(dc, left, top, left + d, top + d);
        const int oldMode = gdi::SetBkMode(dc, gdi::TRANSPARENT);
        const gdi::COLORREF oldText = gdi::SetTextColor(dc, BlendColor(cd.clrTextBk, cd.clrText, 192));
        gdi::HGDIOBJ oldFont = s.letterFont ? gdi::SelectObject(dc, s.letterFont) : nullptr;
        // The thumb is two letters long, so this starts the column half a letter down and centres
        // the first letter in a thumb at position 0. Each further letter is one letterHeight
        // lower.
        int y = (s.thumbLength - s.letterHeight) / 2;
        for (const auto& [letter, count] : s.letterCounts) {
          RECT cell{s.barRect.left, y, s.barRect.right, y + s.letterHeight};
          gdi::DrawText(dc, &letter, 1, &cell, gdi::DT_CENTER);
          y += s.letterHeight;
        }
        if (oldFont) gdi::SelectObject(dc, oldFont);
        gdi::SetTextColor(dc, oldText);
        gdi::SetBkMode(dc, oldMode);
      } else {
        // The right border falls outside the window: the thumb shows as a thin bar at the edge.
        gdi::Rectangle(dc, s.barRect.left + w / 2, pos + w / 2, s.barRect.right + w, pos + s.thumbLength - w / 2);
      }
      // A pen or brush must be out of the DC before it is deleted, hence the old ones go back
      // first.
      gdi::SelectObject(dc, oldPen);
      gdi::SelectObject(dc, oldBrush);
      gdi::DeleteObject(pen);
      gdi::DeleteObject(brush);
    }
  }
  if (b & CDRF_NOTIFYPOSTERASE) CustomDraw(s, CDDS_ITEMPOSTERASE, kUberListBarItem, 1, dc, s.barRect);
}

// Returns false only when redraw is off, and then nothing is sent or painted. The parent can take
// over the fill by answering the pre-erase notification.
bool Erase(State& s, gdi::HDC dc, const RECT& r) {
  if (!s.redraw) return false;
  const LRESULT answer = CustomDraw(s, CDDS_PREERASE, 0, 0, dc, r);
  if (!Skips(answer)) {
    // With no colour of its own the list lets the parent paint its background into this DC, which
    // may be the back buffer's.
    if (s.backColour == gdi::CLR_NONE) {
      if (s.parent) ui::SendMessage(s.parent, ui::WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    } else {
      FillSolid(dc, r, s.backColour);
    }
  }
  if (answer & CDRF_NOTIFYPOSTERASE) CustomDraw(s, CDDS_POSTERASE, 0, 0, dc, r);
  return true;
}

// Paints in layers: the highlight first, then the rows over it, then the bar. A null `paint` means
// the whole list rectangle.
void PaintList(State& s, gdi::HDC dc, const RECT* paint) {
  if (s.rowHeight == 0 || !s.redraw) return;
  const RECT rc = paint ? *paint : s.listRect;
  // Kept in the state because DrawRow checks it to decide whether to send notifications for single
  // rows.
  s.prepaintAnswer = CustomDraw(s, CDDS_PREPAINT, 0, 0, dc, rc);
  if (!Skips(s.prepaintAnswer) && !s.rows.empty()) {
    // The bottom edge is exclusive, hence the -1. With scrollOffset -50, rows of 20 and a paint
    // area from 0 to 100, first is 50 / 20 = 2 and last is 149 / 20 = 7. Clamping keeps both valid
    // when the area lies beyond the rows.
    const int last = std::clamp((rc.bottom - s.scrollOffset - 1) / s.rowHeight, 0, s.RowCount() - 1);
    const int first = std::clamp((rc.top - s.scrollOffset) / s.rowHeight, 0, s.RowCount() - 1);
    RECT highlight{};
    if (s.focusRow != -1 || Fading(s)) {
      // highlightPos is measured in the scrolled content, so the moving highlight follows
      // scrolling just as one on a fixed row does.
      const int top = s.animating ? s.highlightPos + s.scrollOffset : s.scrollOffset + s.focusRow * s.rowHeight;
      highlight = {s.listRect.left, top, s.listRect.right, top + s.rowHeight};
    }
    RECT I;
    if (!Empty(highlight) && Intersect(&I, highlight, rc)) DrawHighlight(s, dc, I, highlight);
    for (int row = first; row <= last; ++row) {
      const int top = s.RowTop(row);
      RECT box{s.listRect.left + s.iconWidth + s.iconMargins.right + s.iconMargins.left, top, s.listRect.right,
               top + s.rowHeight};
      s.customDraw.nmcd.rc = box;
      RECT meet;
      const bool overlap = !Empty(highlight) && Intersect(&meet, box, highlight);
      const bool partial = overlap && !(meet == highlight);
      const int oldMode = gdi::GetBkMode(dc);
      // Opaque text would paint its background over the highlight, or over the parent's background
      // when the list has no colour.
      if (overlap || s.backColour == gdi::CLR_NONE) {
        gdi::SetBkMode(dc, gdi::TRANSPARENT);
      } else {
        gdi::SetBkColor(dc, s.backColour);
      }
      gdi::SetTextColor(dc, s.textColour);
      DrawRow(s, dc, row, overlap, partial);
      gdi::SetBkMode(dc, oldMode);
    }
    RECT barMeet;
    // A dirty bar is painted even if it lies outside the paint area; OnPaint then copies it to the
    // window separately.
    if (s.barDirty || Intersect(&barMeet, rc, s.barRect)) {
      gdi::SetBkColor(dc, s.backColour);
      gdi::SetTextColor(dc, s.textColour);
      PaintBar(s, dc, (s.prepaintAnswer & ULCDRF_NOTIFYEXTRA) != 0);
    }
  }
  if (s.prepaintAnswer & CDRF_NOTIFYPOSTPAINT) CustomDraw(s, CDDS_POSTPAINT, 0, 0, dc, rc);
}

void PaintWithFont(State& s, gdi::HDC dc, const RECT* paint) {
  gdi::HGDIOBJ old = gdi::SelectObject(dc, s.font);
  PaintList(s, dc, paint);
  gdi::SelectObject(dc, old);
}

// The font's tmHeight, measured in a memory DC; 0 when it cannot be measured.
int FontHeight(gdi::HFONT font) {
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
  gdi::TEXTMETRIC tm;
  const int height = old && gdi::GetTextMetrics(dc, &tm) ? tm.tmHeight : 0;
  if (old) gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return height;
}

}  // namespace

// Works from the least to the most specific source: font and icon size, then a fixed height, then
// the parent's answer to WM_MEASUREITEM. A font height of 16 with an icon of 16 and margins of 2
// and 2 gives max(20, 18) = 20. The scroll range depends on the row height, so it is always
// recomputed last.
void ComputeRowMetrics(State& s) {
  const int fontHeight = FontHeight(s.font);
  s.textHeight = fontHeight > 0 ? fontHeight + 2 : ui::GetSystemMetrics(ui::SM_CYSMICON);
  s.rowHeight = s.fixedRowHeight
                    ? s.fixedRowHeight
                    : std::max(s.iconHeight + s.iconMargins.top + s.iconMargins.bottom, s.textHeight);
  if (s.ownerMeasured && s.parent) {
    ui::MEASUREITEMSTRUCT measure;
    measure.CtlType = ui::ODT_LISTVIEW;
    measure.CtlID = s.controlId;
    measure.itemWidth = static_cast<UINT>(s.listRect.right - s.listRect.left);
    measure.itemHeight = static_cast<UINT>(s.rowHeight);
    if (ui::SendMessage(s.parent, ui::WM_MEASUREITEM, s.controlId, reinterpret_cast<LPARAM>(&measure)))
      s.rowHeight = static_cast<int>(measure.itemHeight);
  }
  ComputeScrollRange(s);
}

// Call this after the row count, row height or list height changes. It pulls scrollOffset back
// into minOffset to 0 and repaints the window if it had to move.
void ComputeScrollRange(State& s) {
  s.maxOffset = 0;
  // Fifty rows of 20 in a list 300 high give 300 - 1000 = -700. Rows that all fit give 0, which
  // also hides the bar.
  s.minOffset = std::min(s.listRect.bottom - s.RowCount() * s.rowHeight, 0);
  if (s.scrollOffset >= 1) {
    s.scrollOffset = 0;
    ui::InvalidateRect(s.window, nullptr, true);
  } else if (s.scrollOffset < s.minOffset) {
    s.scrollOffset = s.minOffset;
    ui::InvalidateRect(s.window, nullptr, true);
  }
  LayoutBar(s);
}

void LayoutBar(State& s) {
  // Starts from the client area each time, so repeated calls do not narrow the list further.
  s.listRect = s.clientRect;
  s.barRect = s.listRect;
  s.thumbWidth = s.thumbLength = 0;
  if (s.minOffset != s.maxOffset) {
    const bool alphabet = s.styleBits & ULS_ALPHABET;
    const int width = alphabet
                          ? (ui::GetSystemMetrics(ui::SM_CXICON) + ui::GetSystemMetrics(ui::SM_CXSMICON)) / 2
                          : ui::GetSystemMetrics(ui::SM_CXBORDER);
    s.listRect.right = std::max(s.listRect.right - width, s.listRect.left);
    if (alphabet) {
      s.thumbLength = 2 * s.letterHeight;
      s.thumbWidth = width;
    } else {
      const int H = s.barRect.bottom;
      const int range = H + s.maxOffset - s.minOffset;
      // The thumb's share of the bar equals the visible share of the content: for H 300 and
      // minOffset -700 it is 300 * 300 / 1000 = 90. The lower limit keeps it large enough to grab
      // in long lists.
      s.thumbLength = std::max(range > 0 ? H * H / range : 0, ui::GetSystemMetrics(ui::SM_CYSMICON));
      // The zone for grabbing is as wide as a normal scroll bar, although the visible bar is only
      // a border wide.
      s.thumbWidth = ui::GetSystemMetrics(ui::SM_CXVSCROLL);
    }
  }
  // Must come before the list is shortened for row dragging, or the visible bar would widen to
  // fill the whole grab zone.
  s.barRect.left = s.listRect.right;
  // A press within thumbWidth of the right edge drags the bar before any row is hit: where rows can be
  // dragged, they end short of that zone, so a row's own grip at its right end stays a row's.
  if ((s.styleBits & ULS_DRAGROWS) && s.thumbWidth > 0)
    s.listRect.right = std::max(std::min(s.listRect.right, s.barRect.right - s.thumbWidth), s.listRect.left);
}

// The letters are entered with zero counts before the rows are filed under them. A null or empty
// string leaves no letters, and with fewer than two the letter metrics are not recomputed.
void SetAlphabet(State& s, const char16_t* letters) {
  s.letterCounts.clear();
  for (const char16_t* p = letters; p && *p; ++p) s.letterCounts.emplace(*p, 0);
  for (const Row& row : s.rows) FileRow(s, row.text, +1);
  if (s.letterCounts.size() >= 2) ComputeLetterMetrics(s);
}

void ComputeLetterMetrics(State& s) {
  gdi::DeleteObject(s.letterFont);
  s.letterFont = nullptr;
  // One extra slot leaves half a letter free above and below the column, matching the start
  // PaintBar uses. A height of 270 with 26 letters gives 10.
  s.letterHeight = s.listRect.bottom / (static_cast<int>(s.letterCounts.size()) + 1);
  gdi::LOGFONT lf;
  // A smaller bold font is made only when letters in the list's font would be too tall. Otherwise
  // letterFont stays null and PaintBar draws with the font already selected.
  if (s.letterHeight < FontHeight(s.font) && gdi::GetObject(s.font, sizeof lf, &lf)) {
    lf.lfWeight = 700;
    lf.lfHeight = s.letterHeight;
    s.letterFont = gdi::CreateFontIndirect(&lf);
  }
  // The alphabet thumb's length comes from letterHeight, so the bar has to be laid out again.
  LayoutBar(s);
}

// Replaces the buffer with one of the current client size. For an empty client area it stays null,
// and painting then goes straight to the window.
void CreateBackBuffer(State& s) {
  gdi::DeleteObject(s.backBuffer);
  s.backBuffer = nullptr;
  RECT client;
  ui::GetClientRect(s.window, &client);
  if (client.right <= 0 || client.bottom <= 0) return;
  // The bitmap is made from a screen DC because one compatible with a fresh memory DC would be
  // monochrome.
  gdi::HDC screen = gdi::GetDC(nullptr);
  s.backBuffer = gdi::CreateCompatibleBitmap(screen, client.right, client.bottom);
  gdi::ReleaseDC(nullptr, screen);
}

void OnPaint(State& s, gdi::HDC givenDc) {
  if (givenDc) {
    RECT client;
    ui::GetClientRect(s.window, &client);
    // With a back buffer OnEraseBackground paints nothing, so the background has to be drawn here
    // for a DC supplied by the caller.
    if (s.backBuffer) Erase(s, givenDc, client);
    PaintWithFont(s, givenDc, nullptr);
    return;
  }
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(s.window, &ps);
  // BeginPaint and EndPaint run even with redraw off, since they validate the window; otherwise
  // WM_PAINT would keep coming.
  if (!s.redraw) {
    ui::EndPaint(s.window, &ps);
    return;
  }
  if (s.backBuffer) {
    gdi::HDC mem = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(mem, s.backBuffer);
    const RECT r = ps.rcPaint;
    Erase(s, mem, r);
    PaintWithFont(s, mem, &r);
    // While changes are being collected, the buffer is updated but the window is not.
    // FlushBackBuffer later copies the recorded rectangles.
    if (!s.collectDirty) {
      gdi::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, gdi::SRCCOPY);
    } else {
      s.dirtyRects.push_back(r);
    }
    if (s.barDirty) {
      if (s.collectDirty) {
        s.dirtyRects.push_back(s.barRect);
      } else {
        const RECT& b = s.barRect;
        // The DC from BeginPaint is clipped to the update region, which may not include the bar,
        // so the bar is copied through a separate window DC.
        gdi::HDC window = ui::GetDC(s.window);
        gdi::BitBlt(window, b.left, b.top, b.right - b.left, b.bottom - b.top, mem, b.left, b.top, gdi::SRCCOPY);
        ui::ReleaseDC(s.window, window);
      }
      s.barDirty = false;
    }
    gdi::SelectObject(mem, old);
    gdi::DeleteDC(mem);
  } else {
    // Without a buffer the background was already handled through OnEraseBackground, so only the
    // contents are painted.
    PaintWithFont(s, dc, &ps.rcPaint);
  }
  ui::EndPaint(s.window, &ps);
}

LRESULT OnEraseBackground(State& s, gdi::HDC dc) {
  // Claims the erase without painting. OnPaint fills the buffer instead, so the window never shows
  // a bare background before the rows.
  if (s.backBuffer) return 1;
  RECT client;
  ui::GetClientRect(s.window, &client);
  return Erase(s, dc, client) ? 1 : 0;
}

// Ends the collecting started elsewhere and brings the window up to date in one go. Does nothing
// when no collecting is under way.
void FlushBackBuffer(State& s, gdi::HDC dc) {
  if (!s.collectDirty) return;
  s.collectDirty = false;
  if (s.backBuffer) {
    gdi::HDC mem = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(mem, s.backBuffer);
    const auto copy = [&](const RECT& r) {
      gdi::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, gdi::SRCCOPY);
    };
    // After a scroll inside the buffer everything may have moved, so the dirty rectangles are not
    // enough and the whole area up to the bar's right edge is copied.
    if (s.bufferScrolled) {
      copy({0, 0, s.barRect.right, s.listRect.bottom});
    } else {
      for (const RECT& r : s.dirtyRects) copy(r);
    }
    gdi::SelectObject(mem, old);
    gdi::DeleteDC(mem);
  }
  s.dirtyRects.clear();
  s.bufferScrolled = false;
}

// Turns a linear thumb position into one beside the letter of the row in the middle of the view.
// With 5 letters of 6 rows each, lh 20, H 80 and 6 visible rows, pos 40 gives row 40 * 24 / 80 + 3
// = 15. That is halfway through the third letter, so f is 10 and the result is 50 - 7 = 43.
int AlphabetThumbPosition(const State& s, int pos, int H) {
  const int L = static_cast<int>(s.letterCounts.size());
  const int lh = s.letterHeight, N = s.RowCount();
  if (L < 2 || H <= 0 || lh <= 0 || s.rowHeight == 0) return pos;
  const int P = s.listRect.bottom / s.rowHeight;
  const int c = std::min(pos * (N == P ? 1 : N - P) / H + P / 2, N - 1);
  int sum = 0, k = 0, count = 0;
  bool found = false;
  for (const auto& [letter, n] : s.letterCounts) {
    // A row on the boundary goes to the earlier letter, since the upper end is included.
    if (c >= sum && c <= sum + n) {
      count = n;
      found = true;
      break;
    }
    sum += n;
    ++k;
  }
  // The letter counts do not reach this row, so the thumb goes near the end of its travel.
  if (!found) return H - 1;
  int f = count ? (c - sum) * lh / count : 0;
  // The first and last letters have only half a letter of travel, so their rows are squeezed into
  // the lower half of the first and the upper half of the last.
  if (k == 0) {
    f = lh / 2 + f / 2;
  } else if (k == L - 1) {
    f = f / 2;
  }
  const int m = H / L == 1 ? 1 : H / L - 1;
  return std::clamp(((f + lh * k) * H) / ((L - 1) * lh) - m / 2, 0, H);
}

// The reverse of AlphabetThumbPosition: turns a point on the letter column into a linear position.
// In the same example y 43 falls in slot 2 with frac 13, which gives row 12 + 6 * 13 / 20 = 15 and
// then (15 - 3) * 80 / 24 = 40. Integer division means the round trip is not exact everywhere.
int AlphabetBarPoint(const State& s, int y, int H) {
  const int L = static_cast<int>(s.letterCounts.size());
  const int lh = s.letterHeight, N = s.RowCount();
  if (L < 2 || N == 0 || lh <= 0 || s.rowHeight == 0) return y;
  const int P = s.listRect.bottom / s.rowHeight;
  const int slot = std::max(H / (L - 1), 1);
  // Adding half a slot makes each letter's slot centre on its point; the limit keeps the lowest
  // points on the last letter.
  const int k = std::min((y + slot / 2) / slot, L - 1);
  const int frac = ((y + slot / 2 - k * slot) * lh) / slot;
  int before = 0, cnt = 0, i = 0;
  for (const auto& [letter, n] : s.letterCounts) {
    if (i++ == k) {
      cnt = n;
      break;
    }
    before += n;
  }
  // Undoes the squeezing at both ends: half a slot of movement there covers all the letter's rows.
  // With lh 20, y 0 gives frac 10 and g 0, the first row.
  int g = k == 0 ? (frac - lh / 2) * 2 : k == L - 1 ? frac * 2 : frac;
  g = std::clamp(g, 0, lh);
  const int row = before + cnt * g / lh;
  return (std::max(row - P / 2, 0) * H) / (N == P ? 1 : N - P);
}

}  // namespace orv::uber_list
