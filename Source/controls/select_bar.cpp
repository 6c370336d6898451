/*
 * Draws a two-item bar and turns taps and keys into popup menus. Paint works out each item's
 * rectangles, and the mouse handling tests taps against those, so an item can be hit only after it
 * has been painted with a text. Handle moves an item's state bits through press and release and
 * calls OpenMenu, which gets the menu from the item or from the parent and returns when it has
 * closed. The parent may delete the bar during that call, so code after it must not touch the
 * object unchecked.
 */
#include "controls/select_bar.h"

#include <algorithm>

#include "controls/option_tree.h"
#include "foundation/display_scale.h"
#include "platform/base/errors.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace ctl = plat::controls;

constexpr ui::UINT kClassRedraw = 0x0001 | 0x0002;  // CS_VREDRAW | CS_HREDRAW

// Scales a length given for 96 DPI, rounded to the nearest pixel: 12 at 131 DPI is (1572 + 48) /
// 96 = 16.
int Sx(int n) { return (n * ScreenDpiX + 48) / 96; }
int Sy(int n) { return (n * ScreenDpiY + 48) / 96; }

bool Inside(const ui::RECT& r, ui::POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

int Width(gdi::HDC dc, const std::u16string& text) {
  gdi::SIZE size{};
  if (!text.empty()) gdi::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// False for null and for the kSelectBarMenuIcon marker, neither of which may be resized, drawn or
// destroyed.
bool RealIcon(gdi::HICON icon) { return icon != nullptr && icon != kSelectBarMenuIcon; }

// Runs for each bar; once the class exists a further registration just fails, so the result is not
// looked at.
void Register() {
  ui::WNDCLASS wc;
  wc.style = kClassRedraw;
  wc.lpfnWndProc = &CeSelectBar::WindowProc;
  // A window class takes a system colour as its index plus one.
  wc.hbrBackground = reinterpret_cast<void*>(static_cast<intptr_t>(gdi::COLOR_BTNFACE + 1));
  wc.lpszClassName = kSelectBarClass;
  ui::RegisterClass(&wc);
}

// The icon at the bar's size; the caller's icon is replaced.
gdi::HICON Resized(gdi::HICON icon) {
  if (RealIcon(icon)) ResizeIcon(&icon, Sx(16), Sy(16));
  return icon;
}

const std::u16string& ShownText(const CeSelectBar::Item& item) {
  return (item.state & 8) ? item.menuTitle : item.label;
}

// The menu's icon stands in while the menu's title is shown, and at other times when the label's
// icon is the marker.
gdi::HICON ShownIcon(const CeSelectBar::Item& item) {
  return ((item.state & 8) || item.labelIcon == kSelectBarMenuIcon) ? item.menuIcon : item.labelIcon;
}

// An item needs something to open, a menu or a menu title, and some text to tap on. A label alone
// is plain text and ignores taps.
bool TakesTaps(const CeSelectBar::Item& item) {
  return (item.menu != nullptr || !item.menuTitle.empty()) && !(item.label.empty() && item.menuTitle.empty());
}

// The null brush leaves the inside unfilled, so the text drawn before stays visible; the line
// comes from the pen Paint has selected.
void Frame(gdi::HDC dc, const ui::RECT& r) {
  gdi::HGDIOBJ brush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  gdi::Rectangle(dc, r.left, r.top, r.right, r.bottom);
  gdi::SelectObject(dc, brush);
}

}  // namespace

CeSelectBar::CeSelectBar(ui::HWND parent, uint32_t style, int id) {
  InitDisplayScale();
  Register();
  gdi::LOGFONT lf{};
  gdi::GetObject(gdi::GetStockObject(gdi::SYSTEM_FONT), sizeof lf, &lf);
  lf.lfWeight = 700;
  // Negative, so it gives the height of the characters and not of the whole line cell.
  lf.lfHeight = -Sy(11);
  lf.lfWidth = 0;
  font_ = gdi::CreateFontIndirect(&lf);
  ui::RECT client{};
  ui::GetClientRect(parent, &client);
  window_ = ui::CreateWindowEx(0, kSelectBarClass, u"", style | ui::WS_CHILD, client.left, client.top,
                               client.right - client.left, Sy(23), parent,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  // Messages sent while the window was being created found no object here and went to
  // DefWindowProc.
  if (window_ != nullptr) ui::SetWindowLongPtr(window_, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
}

CeSelectBar::~CeSelectBar() {
  // Detached first: the window's WM_DESTROY then leaves this object to the one deleting it.
  if (window_ != nullptr && ui::IsWindow(window_)) {
    ui::SetWindowLongPtr(window_, ui::GWL_USERDATA, 0);
    ui::DestroyWindow(window_);
  }
  if (font_ != nullptr) gdi::DeleteObject(font_);
  for (Item& item : items_) {
    for (gdi::HICON icon : {item.labelIcon, item.menuIcon})
      if (RealIcon(icon)) gdi::DestroyIcon(icon);
    if (item.menu != nullptr) ctl::DestroyMenu(item.menu);
  }
}

void CeSelectBar::GetPreferredSize(gdi::SIZE* size, uint32_t, bool flag) {
  if (size == nullptr) return;
  if (flag) {
    GetPreferredSize(size);
  } else {
    *size = {0, 0};
  }
}

void CeSelectBar::GetPreferredSize(gdi::SIZE* size) {
  if (size == nullptr) return;
  ui::RECT client{};
  if (window_ != nullptr) ui::GetClientRect(ui::GetParent(window_), &client);
  *size = {client.right - client.left, Sy(23)};
}

// Takes over the menu and the icon and destroys the ones they replace, unless the same handle is
// passed again. A null icon clears the item's menu icon. Only the lowest bit of the index counts,
// so 0 and 2 both mean the left item.
void CeSelectBar::SetItemMenu(int index, const char16_t* title, ctl::HMENU menu, gdi::HICON icon) {
  Item& item = items_[static_cast<size_t>(index & 1)];
  item.menuTitle = title != nullptr ? title : u"";
  if (item.menu != nullptr && item.menu != menu) ctl::DestroyMenu(item.menu);
  item.menu = menu;
  if (RealIcon(item.menuIcon) && item.menuIcon != icon) gdi::DestroyIcon(item.menuIcon);
  item.menuIcon = Resized(icon);
  Repaint(false);
}

void CeSelectBar::SetItemLabel(int index, const char16_t* text, gdi::HICON icon) {
  Item& item = items_[static_cast<size_t>(index & 1)];
  item.label = text != nullptr ? text : u"";
  // Unlike SetItemMenu, a null icon here keeps the one already set.
  if (icon != nullptr) {
    if (RealIcon(item.labelIcon) && item.labelIcon != icon) gdi::DestroyIcon(item.labelIcon);
    item.labelIcon = Resized(icon);
  }
  Repaint(false);
}

// Character 0 brings the triangle back. An index outside the array is ignored, and PaintBox reads
// just entries 0 and 1.
void CeSelectBar::SetItemKey(int index, char16_t character) {
  if (index >= 0 && index < static_cast<int>(keys_.size())) keys_[static_cast<size_t>(index)] = character;
  Repaint(false);
}

// Uses the box as last painted: one from 228 to 240 by 3 to 23 is tapped at (234, 13). Before the
// first painting the box is empty, and the tap opens nothing.
void CeSelectBar::ActivateItem(int index) {
  const ui::RECT& box = items_[static_cast<size_t>(index & 1)].menuRect;
  const ui::LPARAM centre = ui::MAKELPARAM(static_cast<uint16_t>((box.left + box.right) / 2),
                                           static_cast<uint16_t>((box.top + box.bottom) / 2));
  // Kept in a local because the press opens the menu and comes back only when it has closed, by
  // which time this object may be deleted.
  ui::HWND window = window_;
  ui::SendMessage(window, ui::WM_LBUTTONDOWN, 0, centre);
  if (ui::IsWindow(window)) ui::SendMessage(window, ui::WM_LBUTTONUP, 0, centre);
}

void CeSelectBar::Repaint(bool now) {
  if (window_ == nullptr) return;
  ui::InvalidateRect(window_, nullptr, true);
  // Paints at once, for callers about to open a menu that would otherwise hold up the painting.
  if (now) ui::UpdateWindow(window_);
}

void CeSelectBar::PaintBox(gdi::HDC dc, int index, int x) {
  const Item& item = items_[static_cast<size_t>(index)];
  const int width = Sx(12);
  gdi::COLORREF ink = gdi::GetSysColor(gdi::COLOR_BTNTEXT);
  if (item.state & 1) {
    const ui::RECT pressed{x, Sy(2), x + width, Sy(2) + Sy(20)};
    gdi::FillRect(dc, &pressed, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
    // White on the black pressed box, for the key character as well as for the triangle.
    ink = gdi::RGB(255, 255, 255);
  }
  if (const char16_t key = keys_[static_cast<size_t>(index)]; key != 0) {
    gdi::SIZE size{};
    gdi::GetTextExtentPoint32(dc, &key, 1, &size);
    const gdi::COLORREF old = gdi::SetTextColor(dc, ink);
    gdi::ExtTextOut(dc, x + (width - size.cx) / 2, Sy(2) + (Sy(20) - Sy(16)) / 2, 0, nullptr, &key, 1, nullptr);
    gdi::SetTextColor(dc, old);
    return;
  }
  const int x1 = x + Sx(3), y1 = Sy(2) + Sy(9);
  // At 96 DPI with x = 228 the corners are (231, 11), (234, 14) and (237, 11): six wide, three
  // high, pointing down.
  const ui::POINT triangle[] = {{x1, y1}, {x1 + Sx(3), y1 + Sy(3)}, {x1 + Sx(6), y1}};
  gdi::SolidPolygon(dc, triangle, 3, ink);
}

// The right item is drawn first and at full width; the left one then gets what remains and is
// shortened to fit.
void CeSelectBar::Paint(gdi::HDC dc) {
  ui::RECT client;
  ui::GetClientRect(window_, &client);
  gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, font_);
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, gdi::GetSysColor(gdi::COLOR_BTNTEXT));
  gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::GetSysColor(gdi::COLOR_WINDOWFRAME));
  gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
  gdi::HBRUSH frame = gdi::CreateSolidBrush(gdi::GetSysColor(gdi::COLOR_WINDOWFRAME));
  const ui::RECT border{client.left, client.bottom - Sy(1), client.right, client.bottom};
  gdi::FillRect(dc, &border, frame);
  gdi::DeleteObject(frame);

  const int box = Sx(12), gap = Sx(2), iconRoom = Sx(19), top = Sy(4);
  // Emptied first, so an item without a text keeps no old area that could still be tapped.
  for (Item& item : items_) item.labelRect = item.menuRect = {};
  int rightLimit = client.right;
  Item& right = items_[1];
  if (const std::u16string& text = ShownText(right); !text.empty()) {
    // Placed from the right edge inwards. At 96 DPI, 240 wide with a text of 50: box at 228, text
    // at 176, icon at 157, label area from 155, which becomes the left item's limit.
    const int boxX = client.right - box;
    right.menuRect = {boxX, Sy(3), boxX + box, Sy(23)};
    PaintBox(dc, 1, boxX);
    const int textLeft = boxX - gap - Width(dc, text);
    int left = textLeft;
    if (gdi::HICON icon = ShownIcon(right); RealIcon(icon)) {
      left = textLeft - iconRoom;
      gdi::DrawIconEx(dc, left, Sy(3), icon, Sx(16), Sy(16), 0, nullptr, gdi::DI_NORMAL);
    }
    gdi::ExtTextOut(dc, textLeft, top, 0, nullptr, text.c_str(), static_cast<int>(text.size()), nullptr);
    right.labelRect = {left - gap, Sy(2), client.right - Sx(1), client.bottom - Sy(2)};
    // A frame shows an armed label or the item with the keyboard focus; focus_ is negative while
    // the bar has none.
    if ((right.state & 4) || focus_ == 1) Frame(dc, right.labelRect);
    rightLimit = right.labelRect.left;
  }
  Item& left = items_[0];
  // A copy, since the shortening below must not change the item's own text.
  if (std::u16string text = ShownText(left); !text.empty()) {
    int x = Sx(4);
    if (gdi::HICON icon = ShownIcon(left); RealIcon(icon)) {
      gdi::DrawIconEx(dc, Sx(4), Sy(3), icon, Sx(16), Sy(16), 0, nullptr, gdi::DI_NORMAL);
      x += iconRoom;
    }
    // The text, its gap and its box end before the right item begins.
    const int room = rightLimit - gap - box - gap - x;
    if (Width(dc, text) > room) {
      // The dots go on first, then the character just before them is dropped until the text fits
      // or one character remains: "Settings..." becomes "Setting...". With the limit 155 and an
      // icon, the room is 155 - 2 - 12 - 2 - 23 = 116.
      text += u"...";
      while (text.size() > 4 && Width(dc, text) > room) text.erase(text.size() - 4, 1);
    }
    gdi::ExtTextOut(dc, x, top, 0, nullptr, text.c_str(), static_cast<int>(text.size()), nullptr);
    const int boxX = x + Width(dc, text) + gap;
    left.menuRect = {boxX, Sy(3), boxX + box, Sy(23)};
    PaintBox(dc, 0, boxX);
    left.labelRect = {Sx(3), Sy(2), boxX + box, client.bottom - Sy(2)};
    if ((left.state & 4) || focus_ == 0) Frame(dc, left.labelRect);
  }
  // The old pen goes back before the new one is deleted, as a pen must not be deleted while
  // selected.
  gdi::SelectObject(dc, oldPen);
  gdi::DeleteObject(pen);
  gdi::SelectObject(dc, oldFont);
}

// An item with its own menu opens that one. Otherwise an empty menu is made and offered to the
// parent with SBN_FILLMENU; if the parent answers 0, the menu is dropped and it gets WM_COMMAND in
// its place.
void CeSelectBar::OpenMenu(int index) {
  Item& item = items_[static_cast<size_t>(index)];
  ui::RECT bar;
  ui::GetWindowRect(window_, &bar);
  ui::HWND window = window_;
  ui::HWND parent = ui::GetParent(window);
  const auto id = static_cast<uintptr_t>(ui::GetWindowLong(window, ui::GWL_ID));
  ctl::HMENU menu = item.menu;
  ctl::HMENU made = nullptr;
  if (menu == nullptr) {
    made = menu = ctl::CreatePopupMenu();
    NMSELECTBAR note;
    note.hdr = {window, id, SBN_FILLMENU};
    note.item = index;
    note.menu = menu;
    if (ui::SendMessage(parent, ui::WM_NOTIFY, id, reinterpret_cast<ui::LPARAM>(&note)) == 0) {
      ctl::DestroyMenu(made);
      made = menu = nullptr;
      ui::SendMessage(parent, ui::WM_COMMAND, id, reinterpret_cast<ui::LPARAM>(window));
    }
  }
  if (menu != nullptr) {
    const ui::UINT align = index == 0 ? ctl::TPM_LEFTALIGN : ctl::TPM_RIGHTALIGN;
    // Opens below the bar, overlapping its last pixel row: the left item's menu from the left
    // edge, the right item's ending at the right edge. The chosen command goes to the parent.
    ctl::TrackPopupMenuEx(menu, align | ctl::TPM_TOPALIGN, index == 0 ? bar.left : bar.right, bar.bottom - 1, parent,
                          nullptr);
  }
  // Only a menu made here is destroyed; the item keeps its own for the next time.
  if (made != nullptr) ctl::DestroyMenu(made);
  // The parent may have deleted the bar while its menu was open.
  if (!ui::IsWindow(window) || ui::GetWindowLongPtr(window, ui::GWL_USERDATA) != reinterpret_cast<ui::LONG_PTR>(this))
    return;
  // Reached only while this object still belongs to the window, so the reference to the item is
  // still good.
  item.state = 0;
  Repaint(false);
}

// Item states used here: 9 is a pressed box with the menu's title, 6 an armed and framed label, 8
// a released label whose menu is open.
ui::LRESULT CeSelectBar::Handle(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  const ui::POINT at{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
  switch (message) {
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      gdi::HDC dc = ui::BeginPaint(window_, &ps);
      Paint(dc);
      ui::EndPaint(window_, &ps);
      return 0;
    }
    case ui::WM_LBUTTONDOWN:
      for (int i = 0; i < 2; ++i) {
        Item& item = items_[static_cast<size_t>(i)];
        // An item whose state is not 0 takes no new press; the tap then falls through and clears
        // both items.
        if (!TakesTaps(item) || item.state != 0) continue;
        // The box is tested before the label, because the label's area overlaps it.
        if (Inside(item.menuRect, at)) {
          item.state = 9;
          // Painted now, so the pressed box is visible while the menu is open.
          Repaint(true);
          OpenMenu(i);
          return 0;
        }
        if (Inside(item.labelRect, at)) {
          item.state = 6;
          // Captured, so the release arrives even when the pen has left the bar, and the label can
          // be disarmed.
          ui::SetCapture(window_);
          Repaint(false);
          return 0;
        }
      }
      for (Item& item : items_) item.state = 0;
      Repaint(false);
      return 0;
    case ui::WM_LBUTTONUP: {
      if (ui::GetCapture() == window_) ui::ReleaseCapture();
      // Turns 0 into -1 and 1 into -2, which hides the focus frame but remembers the item; the
      // same sum turns it back. The starting value -1 therefore means the left item.
      if (focus_ >= 0) focus_ = -1 - focus_;
      for (int i = 0; i < 2; ++i) {
        Item& item = items_[static_cast<size_t>(i)];
        // The menu opens only if the pen is lifted over the label it pressed; lifted elsewhere, it
        // just resets the state.
        if ((item.state & 2) && Inside(item.labelRect, at)) {
          item.state = 8;
          Repaint(true);
          OpenMenu(i);
          return 0;
        }
        item.state = 0;
      }
      Repaint(false);
      return 0;
    }
    case ui::WM_KEYDOWN:
      if (wParam == ui::VK_LEFT || wParam == ui::VK_UP) focus_ = 0;
      if (wParam == ui::VK_RIGHT || wParam == ui::VK_DOWN) focus_ = 1;
      if (wParam == ui::VK_RETURN && focus_ >= 0) {
        // Returns straight afterwards, without a repaint, since the bar may be gone.
        ActivateItem(focus_);
        return 0;
      }
      Repaint(false);
      return 0;
    case ui::WM_SETFOCUS:
      if (focus_ < 0) focus_ = -1 - focus_;
      Repaint(false);
      return 0;
    case ui::WM_KILLFOCUS:
      if (focus_ >= 0) focus_ = -1 - focus_;
      Repaint(false);
      return 0;
    // Tells the dialog which keys the bar wants. An arrow that would leave the bar, left on item 0
    // or right on item 1, is given back, so the dialog moves to the next control; Tab is given
    // back too.
    case ui::WM_GETDLGCODE: {
      const auto* msg = reinterpret_cast<const ui::MSG*>(lParam);
      if (msg == nullptr || msg->message != ui::WM_KEYDOWN) return ui::DLGC_WANTARROWS;
      const ui::WPARAM key = msg->wParam;
      if ((key == ui::VK_LEFT || key == ui::VK_UP) && focus_ == 0) return 0;
      if ((key == ui::VK_RIGHT || key == ui::VK_DOWN) && focus_ == 1) return 0;
      if (key == ui::VK_TAB || key == 0) return 0;
      // Claimed in full, or the dialog would press its default button and the focused item would
      // not open.
      if (key == ui::VK_RETURN) return ui::DLGC_WANTALLKEYS;
      return ui::DLGC_WANTARROWS;
    }
    default: return ui::DefWindowProc(window_, message, wParam, lParam);
  }
}

// Finds the object through the window's user data, which is null before the constructor sets it
// and after either side has let go. As WM_DESTROY deletes the object, a bar must be created with
// new.
ui::LRESULT CeSelectBar::WindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* bar = reinterpret_cast<CeSelectBar*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  if (bar == nullptr) return ui::DefWindowProc(window, message, wParam, lParam);
  if (message == ui::WM_DESTROY) {
    // The window goes first: the object is deleted with it, without destroying it again.
    ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
    // Makes the destructor skip its DestroyWindow, as this window is already being destroyed.
    bar->window_ = nullptr;
    delete bar;
    return 0;
  }
  return bar->Handle(message, wParam, lParam);
}

}  // namespace orv
