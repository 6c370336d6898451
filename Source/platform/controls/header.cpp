/*
 * Draws a row of column titles, keeps their widths, texts, formats and images, and reports taps on
 * them to the parent. Each window owns one Header record, made at WM_NCCREATE, reached through
 * State and freed at WM_NCDESTROY. HeaderProc answers the HDM_ messages from the item vector, with
 * Store and Fetch moving the fields chosen by a mask between an item and the caller's HDITEM.
 * Painting and hit testing both take positions from ItemRect, so what is drawn and what is tapped
 * agree. A stylus press is remembered in pressed until the lift or a lost capture ends it.
 */
#include "platform/controls/header.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/registry.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls {
namespace {

struct Item {
  int32_t width = 0;
  std::u16string text;
  int32_t fmt = HDF_LEFT | HDF_STRING;
  ui::LPARAM lParam = 0;
  int32_t image = -1;
};

struct Header {
  std::vector<Item> items;
  // Both handles are borrowed: deleting the record frees neither, so whoever set them must keep
  // them alive while the header uses them.
  gdi::HIMAGELIST images = nullptr;
  gdi::HFONT font = nullptr;
  int pressed = -1;  // the item the stylus went down on
};

Header* State(ui::HWND w) { return reinterpret_cast<Header*>(ui::GetWindowLongPtr(w, 0)); }

// Adds up the widths before index, so three items of 50, 30 and 40 put item 2 at 80 to 120. The
// index must be valid; callers check it first.
ui::RECT ItemRect(ui::HWND w, const Header& h, int index) {
  ui::RECT client;
  ui::GetClientRect(w, &client);
  int x = 0;
  for (int i = 0; i < index; ++i) x += h.items[i].width;
  return {x, 0, x + h.items[index].width, client.bottom};
}

// Right and bottom edges are exclusive, so a point on a shared edge belongs to the item on its
// right and a zero-width item is never hit.
int ItemAt(ui::HWND w, const Header& h, ui::POINT p) {
  for (int i = 0; i < static_cast<int>(h.items.size()); ++i) {
    const ui::RECT r = ItemRect(w, h, i);
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
  }
  return -1;
}

// Fields outside the mask keep their old value, which lets HDM_SETITEMW change one property alone.
// A negative width becomes 0 and a null text leaves the old one.
void Store(Item& item, const HDITEM& in) {
  if (in.mask & HDI_WIDTH) item.width = std::max(0, in.cxy);
  if ((in.mask & HDI_TEXT) && in.pszText != nullptr) item.text = in.pszText;
  if (in.mask & HDI_FORMAT) item.fmt = in.fmt;
  if (in.mask & HDI_LPARAM) item.lParam = in.lParam;
  if (in.mask & HDI_IMAGE) item.image = in.iImage;
}

void Fetch(const Item& item, HDITEM& out) {
  if (out.mask & HDI_WIDTH) out.cxy = item.width;
  if ((out.mask & HDI_TEXT) && out.pszText != nullptr && out.cchTextMax > 0) {
    // One place is kept for the terminator: with cchTextMax 4, "Name" comes back as "Nam".
    const size_t n = std::min(item.text.size(), static_cast<size_t>(out.cchTextMax - 1));
    std::copy_n(item.text.data(), n, out.pszText);
    out.pszText[n] = 0;
  }
  if (out.mask & HDI_FORMAT) out.fmt = item.fmt;
  if (out.mask & HDI_LPARAM) out.lParam = item.lParam;
  if (out.mask & HDI_IMAGE) out.iImage = item.image;
}

void Paint(ui::HWND w, Header& h) {
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(w, &ps);
  const Look& look = CurrentLook();
  ui::RECT client;
  ui::GetClientRect(w, &client);
  gdi::FillRect(dc, &client, LookBrush(gdi::COLOR_BTNFACE));
  auto* oldFont = gdi::SelectObject(dc, h.font != nullptr ? h.font : LookFont());
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, LookColor(gdi::COLOR_BTNTEXT));
  int imageW = 0, imageH = 0;
  if (h.images != nullptr) gdi::ImageList_GetIconSize(h.images, &imageW, &imageH);
  for (int i = 0; i < static_cast<int>(h.items.size()); ++i) {
    const Item& item = h.items[i];
    const ui::RECT r = ItemRect(w, h, i);
    if (r.right <= r.left) continue;
    if (i == h.pressed) {
      DrawPressedFrame(dc, r);
    } else {
      DrawRaisedFrame(dc, r);
    }
    ui::RECT text{r.left + look.padding * 2, r.top, r.right - look.padding * 2, r.bottom};
    const bool image = (item.fmt & HDF_IMAGE) && h.images != nullptr && item.image >= 0;
    const bool onRight = (item.fmt & HDF_BITMAP_ON_RIGHT) != 0;
    // Room for the image is taken off before the text is drawn, so the ellipsis falls short of the
    // image.
    if (image && !onRight) text.left += imageW + look.padding;
    if (image && onRight) text.right -= imageW + look.padding;
    uint32_t format = gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS;
    const int32_t justify = item.fmt & HDF_JUSTIFYMASK;
    format |= justify == HDF_RIGHT ? gdi::DT_RIGHT : justify == HDF_CENTER ? gdi::DT_CENTER : gdi::DT_LEFT;
    gdi::DrawText(dc, item.text.c_str(), -1, &text, format);
    if (image) {
      // The image sits right beside the text, not at the far edge of a wide column.
      ui::RECT measured = text;
      gdi::DrawText(dc, item.text.c_str(), -1, &measured, gdi::DT_SINGLELINE | gdi::DT_NOPREFIX | gdi::DT_CALCRECT);
      // A text cut by the ellipsis measures wider than its space, so the width is capped at what
      // was really available.
      const int textW = std::min(measured.right - measured.left, text.right - text.left);
      int x;
      if (onRight) {
        // The image goes one padding past the text's right edge. For centred text that edge is
        // half of left + right + width: 10 to 110 with a width of 40 gives 80.
        x = justify == HDF_RIGHT
                ? text.right + look.padding
                : (justify == HDF_CENTER ? (text.left + text.right + textW) / 2 : text.left + textW) + look.padding;
      } else {
        x = r.left + look.padding * 2;
      }
      gdi::ImageList_Draw(h.images, item.image, dc, x, (r.top + r.bottom - imageH) / 2, gdi::ILD_TRANSPARENT);
    }
  }
  gdi::SelectObject(dc, oldFont);
  ui::EndPaint(w, &ps);
}

ui::LRESULT HeaderProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  Header* h = State(w);
  switch (m) {
    case ui::WM_NCCREATE: ui::SetWindowLongPtr(w, 0, reinterpret_cast<ui::LONG_PTR>(new Header)); return 1;
    case ui::WM_NCDESTROY:
      delete h;
      ui::SetWindowLongPtr(w, 0, 0);
      return 0;
  }
  if (h == nullptr) return ui::DefWindowProc(w, m, wp, lp);
  switch (m) {
    case HDM_GETITEMCOUNT: return static_cast<ui::LRESULT>(h->items.size());
    case HDM_INSERTITEMW: {
      const auto* in = reinterpret_cast<const HDITEM*>(lp);
      if (in == nullptr) return -1;
      // An index past the end appends: 10 with three items becomes 3, and the place really used is
      // returned.
      const int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(h->items.size()));
      Item item;
      Store(item, *in);
      h->items.insert(h->items.begin() + at, item);
      ui::InvalidateRect(w, nullptr, true);
      return at;
    }
    case HDM_DELETEITEM:
      if (wp >= h->items.size()) return 0;
      h->items.erase(h->items.begin() + static_cast<ptrdiff_t>(wp));
      ui::InvalidateRect(w, nullptr, true);
      return 1;
    case HDM_GETITEMW:
    case HDM_SETITEMW: {
      auto* io = reinterpret_cast<HDITEM*>(lp);
      if (io == nullptr || wp >= h->items.size()) return 0;
      if (m == HDM_GETITEMW) {
        Fetch(h->items[wp], *io);
      } else {
        Store(h->items[wp], *io);
        ui::InvalidateRect(w, nullptr, true);
      }
      return 1;
    }
    case HDM_GETITEMRECT: {
      auto* out = reinterpret_cast<ui::RECT*>(lp);
      if (out == nullptr || wp >= h->items.size()) return 0;
      *out = ItemRect(w, *h, static_cast<int>(wp));
      return 1;
    }
    case HDM_SETIMAGELIST: {
      gdi::HIMAGELIST old = h->images;
      h->images = reinterpret_cast<gdi::HIMAGELIST>(lp);
      ui::InvalidateRect(w, nullptr, true);
      return reinterpret_cast<ui::LRESULT>(old);
    }
    case HDM_GETIMAGELIST: return reinterpret_cast<ui::LRESULT>(h->images);
    case ui::WM_SETFONT:
      h->font = reinterpret_cast<gdi::HFONT>(wp);
      if (ui::LOWORD(static_cast<uintptr_t>(lp))) ui::InvalidateRect(w, nullptr, true);
      return 0;
    case ui::WM_GETFONT: return reinterpret_cast<ui::LRESULT>(h->font);
    // Paint fills the whole client area itself, so erasing first would only add flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_PAINT: Paint(w, *h); return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
      // Without HDS_BUTTONS pressed stays -1, so the matching lift sends nothing either.
      if (!(ui::GetWindowLong(w, ui::GWL_STYLE) & HDS_BUTTONS)) return 0;
      h->pressed = ItemAt(w, *h, {ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)});
      if (h->pressed >= 0) {
        // Capture brings the lift here even when the stylus leaves the header.
        ui::SetCapture(w);
        ui::InvalidateRect(w, nullptr, false);
      }
      return 0;
    case ui::WM_LBUTTONUP: {
      const int pressed = h->pressed;
      if (pressed < 0) return 0;
      // Cleared before the capture is released, so a WM_CAPTURECHANGED caused by that release
      // finds no press to cancel.
      h->pressed = -1;
      ui::ReleaseCapture();
      ui::InvalidateRect(w, nullptr, false);
      // A lift over another item or outside the row drops the tap.
      if (ItemAt(w, *h, {ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)}) == pressed) {
        NMHEADER note;
        note.iItem = pressed;
        SendNotify(w, HDN_ITEMCLICKW, &note.hdr);
      }
      return 0;
    }
    case ui::WM_CAPTURECHANGED:
      if (h->pressed >= 0) {
        h->pressed = -1;
        ui::InvalidateRect(w, nullptr, false);
      }
      return 0;
  }
  return ui::DefWindowProc(w, m, wp, lp);
}

}  // namespace

namespace internal {
bool RegisterHeader() { return RegisterControlClass(WC_HEADER, HeaderProc); }
}  // namespace internal

}  // namespace plat::controls
