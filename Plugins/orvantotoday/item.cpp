/*
 * Runs the Today screen item that shows the player's title, time, seek bar and buttons and sends
 * commands back to it. CreateItem makes the single Item behind g_item and its window; ItemProc
 * offers messages to the player link first and then handles painting, timers, selection and taps.
 * TrackProc and ButtonProc serve the child windows and report to the item by message. These
 * procedures read g_item without testing it, so it must exist before a window is created and
 * outlive it. Layout is computed afresh from measures and settings whenever it is needed.
 */
#include "orvantotoday/item.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/display_scale.h"
#include "foundation/skin_preview.h"
#include "orvantotoday/bitmaps.h"
#include "orvantotoday/settings.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/menus.h"
#include "platform/controls/trackbar.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/ipc/named_event.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace today {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace ctl = plat::controls;
using orv::today::TODAYM_DRAWWATERMARK;
using orv::today::TODAYM_GETCOLOR;
using orv::today::TODAYM_TOOKSELECTION;

namespace {

constexpr size_t kTitleChars = 4096;

// State of the one item. It outlives its window: OnDestroy releases the link and the drawing
// objects, and the structure goes at the next CreateItem or in FreeItemState.
struct Item {
  std::unique_ptr<PlayerLink> link;
  char16_t title[kTitleChars] = {};
  // -1 until the link is first asked, then 0 or 1. The drawing and tap code compares with 1, so
  // the unknown state behaves like a stopped player.
  int running = -1;
  // Position among the selectable parts, not a child id; FocusedPart and IndexOfChild convert
  // between the two.
  int index = -1;
  bool hasSelection = false;
  bool remaining = false;
  TitleScroll scroll;
  // No real position equals INT_MIN, so the first paint counts as a move.
  int lastTop = INT_MIN;
  int lastWidth = -1;
  HWND window = nullptr;
  HWND today = nullptr;
  uint32_t titleChanges = 0;
  gdi::HBITMAP background = nullptr;  // the Today screen's background under the item
  // The window's screen rectangle when `background` was made; a different one makes the picture
  // stale.
  RECT backgroundRect;
  int lastHeight = 0;
  TodayBitmaps bitmaps;
  gdi::HFONT font = nullptr;
  gdi::HFONT bold = nullptr;
  plat::ipc::NamedEvent runningEvent;
};

Item* g_item = nullptr;

bool ShowTitle() { return ReadTodaySetting(kShowTitle, 1) != 0; }
bool ShowSeek() { return ReadTodaySetting(kShowSeek, 1) != 0; }
bool ShowButtons() { return ReadTodaySetting(kShowButtons, 1) != 0; }

bool IsClassicPlatform() {
  static const bool classic =
      plat::device::OsVersionMajor() == 3 && plat::device::PlatformType() != std::u16string_view(u"PocketPC");
  return classic;
}

bool IsVersion421OrLater() {
  const int major = plat::device::OsVersionMajor();
  return (major == 4 && plat::device::OsVersionMinor() == 21) || major > 4;
}

// The height is kept until the vertical DPI changes. Adding 48 before dividing by 96 rounds to
// nearest: a 17-pixel font at 144 DPI gives (2448 + 48) / 96 = 26.
int FontHeight() {
  static int height = 0;
  static int heightDpi = 0;
  if (height == 0 || heightDpi != orv::ScreenDpiY) {
    // No shell metric here: the stock system font's height stands in for it. That font is made for a
    // 96-DPI screen, while the metric grows with the screen's resolution, so it is scaled as sy() does.
    gdi::HDC dc = gdi::CreateScreenDC();
    gdi::HGDIOBJ old = gdi::SelectObject(dc, gdi::GetStockObject(gdi::SYSTEM_FONT));
    gdi::TEXTMETRIC tm;
    height = gdi::GetTextMetrics(dc, &tm) ? (tm.tmHeight * orv::ScreenDpiY + 48) / 96 : orv::ScreenDpiY * 17 / 144;
    heightDpi = orv::ScreenDpiY;
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
  }
  return height;
}

int ItemWidth() {
  int width = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  // A vertical scroll bar on the Today window takes its width from the item. The null tests let
  // measures be taken before an item exists.
  if (g_item && g_item->today && (ui::GetWindowLong(g_item->today, ui::GWL_STYLE) & ui::WS_VSCROLL))
    width -= ui::GetSystemMetrics(ui::SM_CXVSCROLL);
  return width;
}

Shown CurrentShown() { return Shown{ShowTitle(), ShowSeek(), ShowButtons(), g_item && g_item->running == 1}; }
Layout CurrentLayout() { return ComputeLayout(CurrentMeasures(), CurrentShown()); }

gdi::COLORREF TodayColour(uint32_t index) {
  return static_cast<gdi::COLORREF>(ui::SendMessage(g_item->today, TODAYM_GETCOLOR, index, 0));
}

// Starts from the font in the DC and overrides height, width, weight and face. A negative lfHeight
// asks for character height, without the internal leading. If creation fails, the stock system
// font is returned, so the result can be selected without a test.
gdi::HFONT CreateTodayFont(gdi::HDC dc, bool bold) {
  gdi::LOGFONT font;
  if (gdi::HGDIOBJ current = gdi::GetCurrentObject(dc, gdi::OBJ_FONT)) gdi::GetObject(current, sizeof font, &font);
  font.lfHeight = -FontHeight();
  font.lfWidth = 0;
  font.lfWeight = bold ? 700 : 400;
  std::u16string_view face = u"Tahoma";
  face.copy(font.lfFaceName, face.size());
  // copy() writes no terminator, so the NUL is added by hand.
  font.lfFaceName[face.size()] = u'\0';
  gdi::HFONT made = gdi::CreateFontIndirect(&font);
  return made ? made : static_cast<gdi::HFONT>(gdi::GetStockObject(gdi::SYSTEM_FONT));
}

void EnsureFonts() {
  if (g_item->font) return;
  gdi::HDC dc = ui::GetDC(g_item->window);
  g_item->font = CreateTodayFont(dc, false);
  g_item->bold = CreateTodayFont(dc, true);
  ui::ReleaseDC(g_item->window, dc);
}

// A null `area` means the whole client area. The DC is saved and restored because the Today window
// draws into it and may change its state.
void PaintItemBackground(HWND window, gdi::HDC dc, const RECT* area) {
  RECT rect;
  if (area) {
    rect = *area;
  } else {
    ui::GetClientRect(window, &rect);
  }
  const int saved = gdi::SaveDC(dc);
  if (IsClassicPlatform()) {
    gdi::FillRect(dc, &rect, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::WHITE_BRUSH)));
  } else {
    orv::today::TodayDrawWatermarkInfo info;
    info.hdc = dc;
    info.rc = rect;
    info.hwnd = window;
    // `info` is on the stack, so this has to be SendMessage, which returns only after the message
    // has been handled.
    ui::SendMessage(g_item->today, TODAYM_DRAWWATERMARK, 0, reinterpret_cast<LPARAM>(&info));
  }
  gdi::RestoreDC(dc, saved);
}

void DropBackground() {
  if (g_item->background) gdi::DeleteObject(g_item->background);
  g_item->background = nullptr;
}

// The first call only notes the width. Later a changed width, as after a screen rotation or when
// the scroll bar appears, resizes the window and keeps its height.
void CheckScreenWidth() {
  const int width = ItemWidth();
  if (width == g_item->lastWidth) return;
  const bool first = g_item->lastWidth < 0;
  g_item->lastWidth = width;
  if (first) return;
  RECT r;
  ui::GetWindowRect(g_item->window, &r);
  ui::SetWindowPos(g_item->window, nullptr, 0, 0, width, r.bottom - r.top,
                   ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void EnsureBackground() {
  // The width check goes first because it can resize the window, which changes the rectangle
  // compared below.
  CheckScreenWidth();
  RECT r;
  ui::GetWindowRect(g_item->window, &r);
  if (g_item->background && r == g_item->backgroundRect) return;
  g_item->backgroundRect = r;
  DropBackground();
  RECT client;
  ui::GetClientRect(g_item->window, &client);
  // An empty client area leaves no background; PaintChildBackground then fills with a system
  // colour.
  if (client.right <= 0 || client.bottom <= 0) return;
  gdi::HDC screen = ui::GetDC(g_item->window);
  gdi::HDC memory = gdi::CreateCompatibleDC(screen);
  g_item->background = gdi::CreateCompatibleBitmap(screen, client.right, client.bottom);
  gdi::HGDIOBJ old = gdi::SelectObject(memory, g_item->background);
  PaintItemBackground(g_item->window, memory, &client);
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
  ui::ReleaseDC(g_item->window, screen);
}

// Paints a child's area with the item's background as it lies under the child.
void PaintChildBackground(HWND child, gdi::HDC dc, const RECT& area) {
  EnsureBackground();
  if (!g_item->background) {
    gdi::FillRect(dc, &area, gdi::GetSysColorBrush(gdi::COLOR_BTNFACE));
    return;
  }
  ui::POINT offset;
  // Maps the child's top-left corner into the item's coordinates. For a child at (40, 30), its own
  // point (0, 0) is copied from (40, 30) of the background.
  ui::MapWindowPoints(child, g_item->window, &offset, 1);
  gdi::HDC memory = gdi::CreateCompatibleDC(dc);
  gdi::HGDIOBJ old = gdi::SelectObject(memory, g_item->background);
  gdi::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, offset.x + area.left,
              offset.y + area.top, gdi::SRCCOPY);
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
}

// The hollow brush leaves what is already drawn inside the frame untouched, so the frame must be
// drawn after the content it surrounds.
void DrawFocusFrame(gdi::HDC dc, const RECT& r) {
  const int inset = ui::GetSystemMetrics(ui::SM_CXBORDER) / 2;
  gdi::HGDIOBJ pen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  gdi::HGDIOBJ brush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
  gdi::Rectangle(dc, r.left + inset, r.top + inset, r.right - inset, r.bottom - inset);
  gdi::SelectObject(dc, brush);
  gdi::SelectObject(dc, pen);
}

int FocusedPartNow() { return FocusedPart(g_item->index, g_item->hasSelection, g_item->running == 1, ShowSeek()); }

HWND Child(int id) { return plat::dialogs::GetDlgItem(g_item->window, id); }

// The children shown while the player runs.
constexpr int kControlIds[] = {kSeekBarId, kFirstButtonId, kFirstButtonId + 1, kFirstButtonId + 2, kFirstButtonId + 3,
                               kLastButtonId};

// `part` is kPartNone, kPartItem or a child's id. Children need an invalidation of their own
// because the item's window clips them out.
void RedrawPart(int part) {
  if (part == kPartNone) return;
  if (part == kPartItem) {
    ui::InvalidateRect(g_item->window, nullptr, false);
  } else if (HWND child = Child(part)) {
    ui::InvalidateRect(child, nullptr, false);
  }
}

// The bar works in the link's values divided by 1000: a length of 225000 becomes a maximum of 225.
// The maximum travels in the high word with 0 as minimum below it, hence the 0xFFFF cap. Negative
// answers count as 0.
void SetSeekRange() {
  const int length = std::max(0, g_item->link->GetLength());
  const int position = std::max(0, g_item->link->GetPosition());
  const HWND seek = Child(kSeekBarId);
  const uint32_t high = static_cast<uint32_t>(std::min(length / 1000, 0xFFFF));
  ui::SendMessage(seek, ctl::TBM_SETRANGE, 1, static_cast<LPARAM>(high << 16));
  ui::SendMessage(seek, ctl::TBM_SETPOS, 1, position / 1000);
}

void MoveChildren() {
  const Measures m = CurrentMeasures();
  const Layout l = ComputeLayout(m, CurrentShown());
  // The anchor is an unseen window that carries the scrolled title's position: it moves left by
  // the scroll offset, and DrawTitleAndTime starts the text where it lies.
  if (HWND anchor = Child(kTitleAnchorId))
    ui::SetWindowPos(anchor, nullptr, l.title.left - g_item->scroll.offset, l.title.top,
                     g_item->scroll.width ? g_item->scroll.width : l.title.right - l.title.left,
                     l.title.bottom - l.title.top, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  if (HWND seek = Child(kSeekBarId))
    ui::SetWindowPos(seek, nullptr, l.seek.left, l.seek.top, l.seek.right - l.seek.left, l.seek.bottom - l.seek.top,
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  for (int i = 0; i < 5; ++i) {
    // Here `right` and `bottom` hold a width and a height, not edges; they go straight into the
    // size arguments.
    const RECT b = ButtonRect(m, l.buttons, i);
    if (HWND button = Child(kFirstButtonId + i))
      ui::SetWindowPos(button, nullptr, b.left, b.top, b.right, b.bottom, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  }
}

// One step of the title's scrolling; `reset` starts it over for a new title. The measuring
// function is handed over so that TitleScrollStep can ask for the text's width in the font used
// for drawing.
void ScrollTitle(bool reset) {
  const Layout l = CurrentLayout();
  const bool moving = TitleScrollStep(
      g_item->scroll, reset,
      [&] {
        EnsureFonts();
        gdi::HDC dc = ui::GetDC(g_item->window);
        gdi::HGDIOBJ old = gdi::SelectObject(dc, g_item->font);
        gdi::SIZE size;
        const int chars = static_cast<int>(std::char_traits<char16_t>::length(g_item->title));
        if (!gdi::GetTextExtentPoint32(dc, g_item->title, chars, &size)) size.cx = 0;
        gdi::SelectObject(dc, old);
        ui::ReleaseDC(g_item->window, dc);
        return static_cast<int>(size.cx);
      },
      l.title);
  (void)moving;
  // The anchor has to move before the repaint, since the painted text takes its position from it.
  MoveChildren();
  ui::InvalidateRect(g_item->window, nullptr, false);
}

void ShowChildren(bool show) {
  for (int id : kControlIds)
    if (HWND child = Child(id)) ui::ShowWindow(child, show ? ui::SW_SHOW : ui::SW_HIDE);
}

// Also sets the refresh pace: 1.5 seconds while the player runs, 5 seconds otherwise. Setting a
// timer under an id in use replaces it, so repeated calls do not pile timers up.
void UpdateRunningState() {
  const int was = g_item->running;
  const int now = g_item->link->IsPlayerRunning() ? 1 : 0;
  if (now != was) {
    g_item->running = now;
    ui::InvalidateRect(g_item->window, nullptr, true);
  }
  if (now) {
    ShowChildren(true);
    ui::SetTimer(g_item->window, kRefreshTimer, 1500, nullptr);
  } else {
    ShowChildren(false);
    ui::SetTimer(g_item->window, kRefreshTimer, 5000, nullptr);
    // Reached when the player has just stopped or was not running at the first check; a player
    // already known to be stopped gets no further redraw.
    if (was != 0) ui::SetTimer(g_item->window, kRedrawTimer, 3000, nullptr);
  }
}

int GetItemHeight() { return ItemHeight(CurrentMeasures(), CurrentShown()); }

// The anchor's rectangle in the item's client coordinates, or an empty one when the anchor does
// not exist.
RECT AnchorRect() {
  RECT r{};
  if (HWND anchor = Child(kTitleAnchorId)) {
    ui::GetWindowRect(anchor, &r);
    ui::POINT corner{r.left, r.top};
    ui::ScreenToClient(g_item->window, &corner);
    r = {corner.x, corner.y, corner.x + (r.right - r.left), corner.y + (r.bottom - r.top)};
  }
  return r;
}

void DrawTitleAndTime(gdi::HDC dc, const Layout& l) {
  EnsureFonts();
  gdi::SetTextColor(dc, TodayColour(orv::today::TODAYCOLOR_TEXT));
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, g_item->font);
  if (g_item->running == 1) {
    const int position = g_item->link->GetPosition();
    const int length = g_item->link->GetLength();
    // A negative position or length means there is no time to show; the title is drawn all the
    // same.
    if (position >= 0 && length >= 0) {
      const std::u16string time = FormatTime(position, length, g_item->remaining);
      gdi::SelectObject(dc, g_item->bold);
      gdi::ExtTextOut(dc, l.time.left, l.time.top, gdi::ETO_CLIPPED, &l.time, time.c_str(),
                      static_cast<uint32_t>(time.size()), nullptr);
      gdi::SelectObject(dc, g_item->font);
    }
    const RECT anchor = AnchorRect();
    // The text may begin left of the title area and is clipped to it: with title.left 20 and an
    // offset of 30 it starts at -10 and shows from 20 on.
    gdi::ExtTextOut(dc, anchor.left, anchor.top, gdi::ETO_CLIPPED, &l.title, g_item->title,
                    static_cast<uint32_t>(std::char_traits<char16_t>::length(g_item->title)), nullptr);
  } else {
    char16_t text[128];
    const int chars = plat::resources::LoadString(kModule, 1001, text, 128);
    // With no player the message may use the time's area too, as no time is drawn.
    const RECT clip{l.title.left, l.title.top, l.time.right, l.title.bottom};
    gdi::ExtTextOut(dc, l.title.left, l.title.top, gdi::ETO_CLIPPED, &clip, text, static_cast<uint32_t>(chars),
                    nullptr);
  }
  gdi::SelectObject(dc, old);
}

// Compares the item's top within the Today window with the one last seen and stores the new one,
// so each move is reported once.
bool HasItemMoved() {
  RECT r;
  ui::GetWindowRect(g_item->window, &r);
  ui::POINT corner{r.left, r.top};
  ui::ScreenToClient(g_item->today, &corner);
  if (corner.y == g_item->lastTop) return false;
  g_item->lastTop = corner.y;
  return true;
}

// Painting goes through a memory bitmap of the client size, copied to the screen at the end; without
// one it goes to the window directly.
class Canvas {
 public:
  Canvas(gdi::HDC screen, const RECT& client) : screen_(screen), client_(client) {
    memory_ = gdi::CreateCompatibleDC(screen);
    bitmap_ = memory_ ? gdi::CreateCompatibleBitmap(screen, client.right, client.bottom) : nullptr;
    if (bitmap_) old_ = gdi::SelectObject(memory_, bitmap_);
  }
  ~Canvas() {
    if (bitmap_) {
      gdi::BitBlt(screen_, 0, 0, client_.right, client_.bottom, memory_, 0, 0, gdi::SRCCOPY);
      // The bitmap must leave the DC before it is deleted; a selected bitmap cannot be deleted.
      gdi::SelectObject(memory_, old_);
      gdi::DeleteObject(bitmap_);
    }
    if (memory_) gdi::DeleteDC(memory_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  gdi::HDC dc() const { return bitmap_ ? memory_ : screen_; }

 private:
  gdi::HDC screen_;
  RECT client_;
  gdi::HDC memory_ = nullptr;
  gdi::HBITMAP bitmap_ = nullptr;
  gdi::HGDIOBJ old_ = nullptr;
};

// Draws the item in layers: background, selection mark, focus, text, icon. After a move it draws
// nothing itself, but has the Today window repaint the area and comes back through the redraw
// timer.
void PaintItem(HWND window) {
  ui::PAINTSTRUCT paint;
  gdi::HDC screen = ui::BeginPaint(window, &paint);
  RECT client;
  ui::GetClientRect(window, &client);
  const Layout l = CurrentLayout();
  const Measures m = CurrentMeasures();
  if (HasItemMoved()) {
    // Another item above changed its height: let the Today screen repaint what lay below first.
    ui::EndPaint(window, &paint);
    RECT r;
    ui::GetWindowRect(window, &r);
    ui::POINT corner{r.left, r.top};
    ui::ScreenToClient(g_item->today, &corner);
    const RECT area{0, corner.y, ui::GetSystemMetrics(ui::SM_CXSCREEN), corner.y + l.contentBottom};
    // While hidden, the item does not cover the area, so the Today window can repaint what lies
    // beneath at once. SW_SHOWNA brings the item back without activating it.
    ui::ShowWindow(window, ui::SW_HIDE);
    ui::InvalidateRect(g_item->today, &area, true);
    ui::UpdateWindow(g_item->today);
    ui::ShowWindow(window, ui::SW_SHOWNA);
    ui::SetTimer(window, kRedrawTimer, 100, nullptr);
    return;
  }
  {
    // The inner block ends the canvas, which copies the picture to the screen, before EndPaint
    // gives the DC back.
    Canvas canvas(screen, client);
    gdi::HDC dc = canvas.dc();
    PaintItemBackground(window, dc, &client);
    if (g_item->hasSelection) {
      // The mark reaches halfway between icon and title: an icon ending at 20 and a title starting
      // at 26 put its edge at 23.
      const RECT mark{0, 0, (l.icon.right + l.title.left) / 2, client.bottom};
      gdi::FillRect(dc, &mark, gdi::GetSysColorBrush(gdi::COLOR_HIGHLIGHT));
    }
    if (FocusedPartNow() == kPartItem) {
      if (ShowTitle())
        DrawFocusFrame(dc, {l.title.left - m.sx(3), l.title.top, l.title.right, l.title.top + m.fontHeight + m.sy(3)});
      // With no player running, the whole item is highlighted. This must come before the text,
      // which would otherwise be covered.
      if (g_item->running != 1) gdi::FillRect(dc, &client, gdi::GetSysColorBrush(gdi::COLOR_HIGHLIGHT));
    }
    DrawTitleAndTime(dc, l);
    const int icon = ui::GetSystemMetrics(ui::SM_CXSMICON);
    if (gdi::HICON picture = gdi::LoadIcon(kModule, 129)) {
      gdi::DrawIconEx(dc, l.icon.left, l.icon.top, picture, icon, icon, 0, nullptr, 0x0003);
      gdi::DestroyIcon(picture);
    }
  }
  ui::EndPaint(window, &paint);
}

// Draws from the skin strip when there is one, else a plain face with a built-in glyph. The item's
// colours come from the Today window, and the focus frame goes on last in both cases.
void DrawButton(const ui::DRAWITEMSTRUCT& item) {
  auto dc = static_cast<gdi::HDC>(item.hDC);
  const RECT& r = item.rcItem;
  const int index = static_cast<int>(item.CtlID) - kFirstButtonId;
  const bool pressed = (item.itemState & ui::ODS_SELECTED) != 0;
  if (HBITMAP strip = g_item->bitmaps.buttons) {
    PaintChildBackground(item.hwndItem, dc, r);
    gdi::BITMAP info;
    gdi::GetObject(strip, sizeof info, &info);
    const int w = info.bmWidth, h = info.bmHeight;
    // The strip has five columns and two rows, the lower row for pressed buttons; right and bottom
    // hold the cell's size. In a 150 x 40 strip, button 2 pressed is at (60, 20), 30 wide and 20
    // high.
    const RECT cell{index * w / 5, pressed ? h / 2 : 0, w / 5, h / 2};
    const RECT fit = orv::FitPreviewRect(r, cell.right, cell.bottom);
    gdi::HDC memory = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(memory, strip);
    gdi::TransparentImage(dc, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top, memory, cell.left,
                          cell.top, cell.right, cell.bottom, g_item->bitmaps.transparent);
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
  } else {
    const gdi::COLORREF face = IsClassicPlatform() ? 0xC0C0C0 : TodayColour(orv::today::TODAYCOLOR_CONTROL);
    // A pressed button turns black, or white when its face is black already, so the press stays
    // visible.
    const gdi::COLORREF fill = pressed ? (face != 0 ? 0x000000 : 0xFFFFFF) : face;
    gdi::HBRUSH brush = gdi::CreateSolidBrush(fill);
    gdi::FillRect(dc, &r, brush);
    gdi::DeleteObject(brush);
    gdi::COLORREF ink = TodayColour(orv::today::TODAYCOLOR_TEXT);
    if (IsColourTooClose(ink, face)) ink = ContrastColour(face);
    DrawGlyph(dc, CurrentMeasures().sx(1) > 1, index, ink, r);
    gdi::HGDIOBJ pen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
    gdi::HGDIOBJ hollow = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
    gdi::Rectangle(dc, r.left, r.top, r.right, r.bottom);
    gdi::SelectObject(dc, hollow);
    gdi::SelectObject(dc, pen);
  }
  if (FocusedPartNow() == static_cast<int>(item.CtlID)) DrawFocusFrame(dc, r);
}

void OpenContextMenu(ui::POINT at) {
  auto text = [](uint32_t id) {
    // One slot for each of the ids 1000 to 1011. Being static, the texts stay valid after the
    // lambda returns; another id needs more slots.
    static char16_t buffers[12][64];
    char16_t* buffer = buffers[id - 1000];
    plat::resources::LoadString(kModule, id, buffer, 64);
    return buffer;
  };
  PlayerLink& link = *g_item->link;
  ctl::HMENU menu = ctl::CreatePopupMenu();
  ctl::AppendMenu(menu, ctl::MF_STRING, kMenuPlay, text(1002));
  ctl::AppendMenu(menu, ctl::MF_STRING, kMenuPause, text(1003));
  ctl::AppendMenu(menu, ctl::MF_STRING, kMenuStop, text(1004));
  ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
  ctl::AppendMenu(menu, ctl::MF_STRING, kMenuBack, text(1005));
  ctl::AppendMenu(menu, ctl::MF_STRING, kMenuNext, text(1006));
  ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
  ctl::AppendMenu(menu, ctl::MF_STRING, kMenuOpen, text(1007));
  ctl::AppendMenu(menu, ctl::MF_STRING | (link.GetShuffle() ? ctl::MF_CHECKED : 0), kMenuShuffle, text(1008));
  ctl::AppendMenu(menu, ctl::MF_STRING | (link.GetRepeat() ? ctl::MF_CHECKED : 0), kMenuRepeat, text(1009));
  ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
  ctl::HMENU player = ctl::CreatePopupMenu();
  ctl::AppendMenu(player, ctl::MF_STRING, kMenuActivate, text(1010));
  ctl::AppendMenu(player, ctl::MF_STRING, kMenuClose, text(1011));
  ctl::AppendMenu(menu, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(player), text(1000));
  ui::ClientToScreen(g_item->window, &at);
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and 0 when the menu is
  // dismissed, hence the test below.
  const auto command =
      static_cast<int>(ctl::TrackPopupMenuEx(menu, ctl::TPM_RETURNCMD, at.x, at.y, g_item->window, nullptr));
  // Destroying the menu also destroys the attached submenu, so `player` needs no call of its own.
  ctl::DestroyMenu(menu);
  if (command > 0) RunMenuCommand(link, command);
}

// With the player running, a tap on the time switches its display, one left of the title opens the
// menu, and one on the title brings the player forward. Below the title it only asks for the
// selection. With no player running, a tap anywhere starts it.
void OnTap(ui::POINT p) {
  const Layout l = CurrentLayout();
  auto inside = [&p](const RECT& r) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; };
  if (g_item->running == 1) {
    const bool inTime = inside(l.time);
    if (inTime || p.x < l.title.left || p.y >= l.title.bottom)
      ui::PostMessage(g_item->today, TODAYM_TOOKSELECTION, reinterpret_cast<WPARAM>(g_item->window), 0);
    if (inTime) {
      g_item->remaining = !g_item->remaining;
      RECT client;
      ui::GetClientRect(g_item->window, &client);
      const RECT inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
      ui::InvalidateRect(g_item->window, &inner, false);
    } else if (p.x < l.title.left) {
      OpenContextMenu(p);
    } else if (p.y < l.title.bottom) {
      g_item->link->BringPlayerToFront();
    }
    return;
  }
  LaunchPlayer(false);
}

void OnTitleChanged() {
  // The counter is tested before it grows, so the pictures are loaded again on changes 0, 5, 10
  // and so on, not on every title.
  if (g_item->titleChanges++ % 5 == 0) {
    // Colour settings changed in the options dialog reach the item here.
    LoadTodayBitmaps(g_item->bitmaps, orv::ScreenDpiX, ReadTodaySetting(kAdjustColors, 0) != 0,
                     ReadTodaySetting(kHueAdj, 0), ReadTodaySetting(kSatAdj, 0));
    // The seek bar and the buttons draw from them; a redraw of the item does not reach its children.
    for (int id : kControlIds) RedrawPart(id);
  }
  if (ShowTitle()) {
    g_item->title[0] = u'\0';
    // The size is passed in bytes, not characters: 8192 for 4096 two-byte units.
    g_item->link->GetTitle(g_item->title, sizeof g_item->title);
    if (HWND anchor = Child(kTitleAnchorId)) ui::SetWindowText(anchor, g_item->title);
    ScrollTitle(true);
  }
  if (ShowSeek()) SetSeekRange();
  // Runs with both title and seek bar switched off as well, so the item still notices when the
  // player starts or stops.
  UpdateRunningState();
}

// Answers 1 when the key moved within the item and 0 when it was not taken. The focused part is
// redrawn before and after the index changes, so the old frame goes and the new one appears.
LRESULT Navigate(WPARAM key) {
  ui::InvalidateRect(g_item->window, nullptr, false);
  g_item->hasSelection = true;
  RedrawPart(FocusedPartNow());
  const bool running = g_item->running == 1;
  const Navigation n = today::Navigate(g_item->index, static_cast<uint32_t>(key), running, ShowSeek(), ShowButtons());
  // Sent before the index is stored: the WM_KEYDOWN handler seeks only while the focused part is
  // the seek bar.
  if (n.seek) ui::SendMessage(g_item->window, ui::WM_KEYDOWN, key, 0);
  g_item->index = n.index;
  if (!n.taken) return 0;
  RedrawPart(FocusedPartNow());
  return 1;
}

// Runs inside CreateWindowEx, before CreateItem has the handle, so the window is stored first:
// Child, the drawing code and the child procedures find it through g_item.
void OnCreate(HWND window) {
  g_item->window = window;
  g_item->runningEvent = plat::ipc::NamedEvent::Create(kRunningEventName, false, false);
  ui::SetWindowLong(window, 0, g_item->runningEvent.valid() ? 1 : 0);
  g_item->link = CreatePlayerLink(window, true);
  g_item->link->GetTitle(g_item->title, sizeof g_item->title);
  LoadTodayBitmaps(g_item->bitmaps, orv::ScreenDpiX, ReadTodaySetting(kAdjustColors, 0) != 0,
                   ReadTodaySetting(kHueAdj, 0), ReadTodaySetting(kSatAdj, 0));
  void* instance = nullptr;
  const Layout l = CurrentLayout();
  // Created without WS_VISIBLE and left out of kControlIds, so ShowChildren does not reveal it; it
  // serves only as the title's position.
  ui::CreateWindowEx(0, ctl::WC_STATIC, g_item->title, ui::WS_CHILD, l.title.left, l.title.top,
                     l.title.right - l.title.left, l.title.bottom - l.title.top, window,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(kTitleAnchorId)), instance, nullptr);
  ui::CreateWindowEx(0, kTrackClass, u"", ui::WS_CHILD | ui::WS_VISIBLE | 0x10, l.seek.left, l.seek.top,
                     l.seek.right - l.seek.left, l.seek.bottom - l.seek.top, window,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(kSeekBarId)), instance, nullptr);
  SetSeekRange();
  static const char16_t* const kTexts[5] = {u"|<<", u">", u"||", u"[]", u">>|"};
  // The buttons start with no size and get their places from MoveChildren at the end.
  for (int i = 0; i < 5; ++i)
    ui::CreateWindowEx(0, kButtonClass, kTexts[i], ui::WS_CHILD | ui::WS_VISIBLE | ctl::BS_OWNERDRAW, 0, 0, 0, 0,
                       window, reinterpret_cast<void*>(static_cast<uintptr_t>(kFirstButtonId + i)), instance, nullptr);
  MoveChildren();
}

// Releasing the link first means that later messages to this window skip the link in ItemProc.
// Clearing `window` lets CreateItem and FreeItemState see that the item is gone.
void OnDestroy(HWND window) {
  g_item->link.reset();
  FreeTodayBitmaps(g_item->bitmaps);
  DropBackground();
  for (gdi::HFONT* font : {&g_item->font, &g_item->bold}) {
    if (*font) gdi::DeleteObject(*font);
    *font = nullptr;
  }
  g_item->runningEvent.Close();
  ui::SetWindowLong(window, 0, 0);
  g_item->window = nullptr;
}

LRESULT ItemProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The link sees each message first and may consume it. The test covers messages that arrive
  // before OnCreate has made the link and after OnDestroy has released it.
  if (g_item->link) {
    LRESULT result = 0;
    if (g_item->link->OnMessage(window, message, wParam, lParam, &result)) return result;
  }
  switch (message) {
    case ui::WM_CREATE: OnCreate(window); return 0;
    case ui::WM_DESTROY: OnDestroy(window); return 0;
    case ui::WM_SIZE: MoveChildren(); return 0;
    case ui::WM_PAINT: PaintItem(window); return 0;
    // Claims the erasing as done: PaintItem draws the whole background itself, so a separate erase
    // would only flicker.
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_DRAWITEM: DrawButton(*reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam)); return 1;
    case ui::WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam);
      const Layout l = CurrentLayout();
      measure->itemWidth = static_cast<UINT>((l.buttons.right - l.buttons.left) / 5 - CurrentMeasures().sx(2));
      measure->itemHeight = static_cast<UINT>(l.buttons.bottom - l.buttons.top);
      return 1;
    }
    case ui::WM_KEYDOWN:
      // Keys act only on a focused seek bar; a negative target means the key asks for no seek.
      if (FocusedPartNow() == kSeekBarId) {
        const int target =
            SeekKeyTarget(g_item->link->GetPosition(), g_item->link->GetLength(), static_cast<uint32_t>(wParam));
        if (target >= 0) g_item->link->SeekTo(static_cast<uint32_t>(target));
      }
      return 0;
    case ui::WM_COMMAND: {
      const int id = ui::LOWORD(wParam);
      // A non-zero high word is a notification other than a click.
      if (ui::HIWORD(wParam) != 0 || id < kFirstButtonId || id > kLastButtonId) return 0;
      // Commands in the order of the buttons: id kFirstButtonId + 1 gives kMenuPlay.
      static constexpr int kCommands[5] = {kMenuBack, kMenuPlay, kMenuPause, kMenuStop, kMenuNext};
      RunMenuCommand(*g_item->link, kCommands[id - kFirstButtonId]);
      return 0;
    }
    case ui::WM_TIMER:
      if (wParam == kRedrawTimer) {
        // Stopping the timer here makes each redraw request a single one.
        ui::KillTimer(window, kRedrawTimer);
        ui::InvalidateRect(window, nullptr, false);
        return 1;
      }
      if (ShowTitle() && g_item->running == 1) ScrollTitle(false);
      if (ShowSeek()) SetSeekRange();
      UpdateRunningState();
      return 1;
    case ui::WM_HSCROLL: {
      const auto control = reinterpret_cast<HWND>(lParam);
      const int code = ui::LOWORD(wParam);
      // Positions reported during a drag are ignored, so the player seeks once, on release.
      if (code == ctl::TB_THUMBTRACK) return 0;
      // The position is in the high word only for a thumb release; for other codes the control is
      // asked for it.
      int position = ui::HIWORD(wParam);
      if (control && code != ctl::TB_THUMBPOSITION)
        position = static_cast<int>(ui::SendMessage(control, ctl::TBM_GETPOS, 0, 0));
      g_item->link->SeekTo(static_cast<uint32_t>(std::max(0, position)));
      return 0;
    }
    case ui::WM_LBUTTONDOWN: OnTap({ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)}); return 0;
    // A child passes its own window here. It becomes the new index, and the request goes on to the
    // Today window in the item's name, since that window knows the item and not its children.
    case TODAYM_TOOKSELECTION: {
      RedrawPart(FocusedPartNow());
      g_item->index = IndexOfChild(plat::dialogs::GetDlgCtrlID(reinterpret_cast<HWND>(wParam)), ShowSeek());
      ui::PostMessage(g_item->today, TODAYM_TOOKSELECTION, reinterpret_cast<WPARAM>(window), 0);
      return 0;
    }
    case ui::WM_TODAYCUSTOM_CLEARCACHE: DropBackground(); return 0;
    case ui::WM_TODAYCUSTOM_QUERYREFRESHCACHE: {
      auto* record = reinterpret_cast<orv::today::TodayListItem*>(lParam);
      if (!record) return 0;
      const int height = GetItemHeight();
      // Answering 0 says nothing changed. A record with height 0 has not been sized yet and falls
      // through, so it is filled in.
      if (record->height != 0 && record->height == height) return 0;
      record->height = height;
      g_item->lastHeight = height;
      DropBackground();
      ui::InvalidateRect(window, nullptr, false);
      ui::SetTimer(window, kRedrawTimer, 2000, nullptr);
      return 1;
    }
    case ui::WM_TODAYCUSTOM_RECEIVEDSELECTION:
      g_item->hasSelection = true;
      // Brings an index of -1 up to 0 and one past the end down to the last part. std::clamp needs
      // at least one selectable part here, as an upper bound below 0 would be undefined.
      g_item->index =
          std::clamp(g_item->index, 0, SelectablePartCount(g_item->running == 1, ShowSeek(), ShowButtons()) - 1);
      RedrawPart(FocusedPartNow());
      ui::InvalidateRect(window, nullptr, false);
      return 1;
    case ui::WM_TODAYCUSTOM_LOSTSELECTION: {
      // The item clips its children: the focused one loses its frame by a redraw of its own.
      const int part = FocusedPartNow();
      g_item->hasSelection = false;
      RedrawPart(part);
      ui::InvalidateRect(window, nullptr, false);
      return 0;
    }
    case ui::WM_TODAYCUSTOM_USERNAVIGATION: return Navigate(wParam);
    case ui::WM_TODAYCUSTOM_ACTION: {
      const int part = FocusedPartNow();
      if (part == kPartItem) {
        // The zero lParam is a tap at (0, 0), so the action goes through OnTap like a real tap:
        // with no player running it launches one.
        ui::SendMessage(window, ui::WM_LBUTTONDOWN, 0, 0);
        ui::SendMessage(window, ui::WM_LBUTTONUP, 0, 0);
      } else if (part >= kFirstButtonId) {
        ui::SendMessage(Child(part), ctl::BM_CLICK, 0, 0);
      }
      return 0;
    }
    case kTitleChangedMessage: OnTitleChanged(); return 0;
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

// ---- Seek bar ----------------------------------------------------------------------------------------

constexpr int kTrackPosition = 0;
// Byte offsets into the window's extra bytes. Three 4-byte slots make the 12 bytes given in
// RegisterClasses; a new slot needs a larger number there.
constexpr int kTrackRange = 4;
constexpr int kTrackDrag = 8;

// The range is packed in one value, minimum in the low word and maximum in the high word, both
// read as signed 16-bit numbers.
int TrackMin(HWND w) { return static_cast<int16_t>(ui::GetWindowLong(w, kTrackRange) & 0xFFFF); }
int TrackMax(HWND w) { return static_cast<int16_t>((ui::GetWindowLong(w, kTrackRange) >> 16) & 0xFFFF); }

// Turns a pointer position into a track position and stores it in the drag slot only. With a range
// of 0 to 200 and a width of 100, x = 25 gives 50. Positions outside the bar are held to its ends,
// and an empty range or width leaves the slot alone.
void TrackDrag(HWND w, int x) {
  RECT client;
  ui::GetClientRect(w, &client);
  const int low = TrackMin(w), high = TrackMax(w);
  if (high == low || client.right == 0) return;
  const int clamped = std::min(std::max(x, 0), static_cast<int>(client.right));
  ui::SetWindowLong(w, kTrackDrag, low + (high - low) * clamped / client.right);
}

void PaintTrack(HWND w) {
  ui::PAINTSTRUCT paint;
  gdi::HDC screen = ui::BeginPaint(w, &paint);
  RECT client;
  ui::GetClientRect(w, &client);
  {
    Canvas canvas(screen, client);
    gdi::HDC dc = canvas.dc();
    PaintChildBackground(w, dc, client);
    const bool dragging = ui::GetCapture() == w;
    const int width = client.right, height = client.bottom - 1;
    const int range = TrackMax(w) - TrackMin(w);
    // During a drag the thumb follows the drag slot, so position updates from the refresh timer do
    // not pull it away from the pointer.
    const int p = static_cast<int>(ui::GetWindowLong(w, dragging ? kTrackDrag : kTrackPosition)) - TrackMin(w);
    const TodayBitmaps& b = g_item->bitmaps;
    if (b.track && b.slider) {
      gdi::BITMAP track, slider;
      gdi::GetObject(b.track, sizeof track, &track);
      gdi::GetObject(b.slider, sizeof slider, &slider);
      const int wt = track.bmWidth, ht = track.bmHeight, ws = slider.bmWidth, hs = slider.bmHeight;
      gdi::HDC source = gdi::CreateCompatibleDC(dc);
      gdi::HGDIOBJ old = gdi::SelectObject(source, b.track);
      // The upper half of the track picture is the empty bar; the lower half is laid over it below
      // up to the thumb's centre.
      gdi::TransparentImage(dc, 0, 0, width, height, source, 0, 0, wt, ht / 2, b.transparent);
      if (range != 0 && hs >= 2 && ht >= 2 && wt > 0 && height > 0) {
        // Scales the slider as the track is scaled. With width 100, height 20, a 200 x 20 track
        // and a 10 x 20 slider, trackScaled is 400 and s is 20 * 100 / 400 = 5; halfway, the
        // centre is 47 + 2 = 49.
        const int trackScaled = wt * height / (ht / 2);
        const int s = trackScaled ? (ws * height / (hs / 2)) * width / trackScaled : 0;
        const int centre = (width - s) * p / range + s / 2;
        if (centre > 0)
          gdi::TransparentImage(dc, 0, 0, centre, height, source, 0, ht / 2, centre * wt / width, ht / 2,
                                b.transparent);
        gdi::SelectObject(source, b.slider);
        gdi::TransparentImage(dc, p * (width - s) / range, 0, s, height, source, 0, dragging ? hs / 2 : 0, ws, hs / 2,
                              b.transparent);
      }
      gdi::SelectObject(source, old);
      gdi::DeleteDC(source);
    } else {
      const int o = std::min(height, std::max(3, height / 4));
      gdi::COLORREF fill = gdi::GetSysColor(gdi::COLOR_WINDOW);
      if (range == 0) fill = IsClassicPlatform() ? 0xC0C0C0 : TodayColour(orv::today::TODAYCOLOR_CONTROL);
      gdi::HBRUSH brush = gdi::CreateSolidBrush(fill);
      gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, gdi::GetSysColor(gdi::COLOR_WINDOWFRAME));
      gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
      gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
      const int top = height / 2 - o / 2 - 1;
      gdi::Rectangle(dc, 0, top, width, top + o);
      if (range != 0) {
        // The thumb is 2 * o wide, so its travel is shortened by that. With width 100 and o = 4
        // the left edge runs from 0 to 91, and the right edge ends at 99, inside the bar.
        const int x0 = (width - 2 * o - 1) * p / range;
        const ui::POINT thumb[6] = {
            {x0, 0}, {x0 + 2 * o, 0}, {x0 + 2 * o, height - o - 1}, {x0 + o, height - 1}, {x0, height - o - 1},
            {x0, 0}};
        gdi::HBRUSH face = gdi::CreateSolidBrush(gdi::GetSysColor(dragging ? gdi::COLOR_BTNFACE : gdi::COLOR_WINDOW));
        gdi::SelectObject(dc, face);
        gdi::Polygon(dc, thumb, 6);
        // Puts the other brush back first, because a brush still selected into a DC must not be
        // deleted.
        gdi::SelectObject(dc, brush);
        gdi::DeleteObject(face);
      }
      gdi::SelectObject(dc, oldBrush);
      gdi::SelectObject(dc, oldPen);
      gdi::DeleteObject(brush);
      gdi::DeleteObject(pen);
    }
    if (FocusedPartNow() == kSeekBarId) DrawFocusFrame(dc, client);
  }
  ui::EndPaint(w, &paint);
}

LRESULT TrackProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case ctl::TBM_GETPOS: return ui::GetWindowLong(w, kTrackPosition);
    case ctl::TBM_GETRANGEMIN: return TrackMin(w);
    case ctl::TBM_GETRANGEMAX: return TrackMax(w);
    case ctl::TBM_SETPOS:
    case ctl::TBM_SETRANGE: {
      const int slot = message == ctl::TBM_SETPOS ? kTrackPosition : kTrackRange;
      const auto value = static_cast<int32_t>(lParam);
      // An unchanged value causes no repaint, which matters as the refresh timer keeps sending the
      // range and position.
      if (ui::GetWindowLong(w, slot) != value) {
        ui::SetWindowLong(w, slot, value);
        if (wParam) ui::InvalidateRect(w, nullptr, false);
      }
      return 0;
    }
    case ui::WM_LBUTTONDOWN:
      // With the capture the bar goes on getting moves outside its area. PaintTrack also takes the
      // capture as the sign of a drag.
      ui::SetCapture(w);
      TrackDrag(w, ui::GET_X_LPARAM(lParam));
      ui::InvalidateRect(w, nullptr, false);
      return 1;
    case ui::WM_MOUSEMOVE:
      if (ui::GetCapture() == w) TrackDrag(w, ui::GET_X_LPARAM(lParam));
      ui::InvalidateRect(w, nullptr, false);
      return 1;
    case ui::WM_LBUTTONUP: {
      TrackDrag(w, ui::GET_X_LPARAM(lParam));
      ui::ReleaseCapture();
      const auto position = static_cast<int32_t>(ui::GetWindowLong(w, kTrackDrag));
      // Storing the new position at once keeps the thumb where it was dropped until the next
      // refresh reads the player.
      ui::SetWindowLong(w, kTrackPosition, position);
      ui::SendMessage(g_item->window, ui::WM_HSCROLL,
                      ctl::TB_THUMBPOSITION | (static_cast<WPARAM>(position & 0xFFFF) << 16),
                      reinterpret_cast<LPARAM>(w));
      ui::PostMessage(g_item->window, TODAYM_TOOKSELECTION, reinterpret_cast<WPARAM>(w), 0);
      ui::InvalidateRect(w, nullptr, false);
      return 1;
    }
    case ui::WM_PAINT: PaintTrack(w); return 0;
    case ui::WM_ERASEBKGND: return 1;
    default: return ui::DefWindowProc(w, message, wParam, lParam);
  }
}

// ---- Buttons -----------------------------------------------------------------------------------------

constexpr int kButtonTracking = 0;
constexpr int kButtonPoint = 4;
constexpr int kButtonPressed = 8;

bool InsideClient(HWND w, LPARAM lParam) {
  RECT client;
  ui::GetClientRect(w, &client);
  const int x = ui::GET_X_LPARAM(lParam), y = ui::GET_Y_LPARAM(lParam);
  return x >= 0 && y >= 0 && x < client.right && y < client.bottom;
}

// Does nothing when the state is unchanged, which spares repaints on each mouse move. With `now`
// the button is painted before the call returns instead of when the queue gets to it.
void SetPressed(HWND w, bool pressed, bool now) {
  if ((ui::GetWindowLong(w, kButtonPressed) != 0) == pressed) return;
  ui::SetWindowLong(w, kButtonPressed, pressed ? 1 : 0);
  ui::InvalidateRect(w, nullptr, false);
  if (now) ui::UpdateWindow(w);
}

LRESULT ButtonProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto id = static_cast<UINT>(ui::GetWindowLong(w, ui::GWL_ID));
  switch (message) {
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT paint;
      gdi::HDC dc = ui::BeginPaint(w, &paint);
      ui::DRAWITEMSTRUCT item;
      item.CtlType = ui::ODT_BUTTON;
      item.CtlID = id;
      item.itemAction = ui::ODA_DRAWENTIRE;
      item.itemState = ui::GetWindowLong(w, kButtonPressed) ? ui::ODS_SELECTED : 0;
      item.hwndItem = w;
      item.hDC = dc;
      ui::GetClientRect(w, &item.rcItem);
      // The item draws the button while the DC from BeginPaint is valid, so the message must be
      // sent, not posted.
      ui::SendMessage(g_item->window, ui::WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&item));
      ui::EndPaint(w, &paint);
      return 0;
    }
    case ui::WM_ERASEBKGND: return 1;
    case ui::WM_GETDLGCODE: return 256;
    case ctl::BM_GETSTATE: return ui::GetWindowLong(w, kButtonPressed) ? 4 : 0;
    case ctl::BM_CLICK:
      // The command below runs before this handler returns, so the pressed look has to be painted
      // immediately or it might not be seen.
      SetPressed(w, true, true);
      ui::SendMessage(g_item->window, ui::WM_COMMAND, id, reinterpret_cast<LPARAM>(w));
      SetPressed(w, false, false);
      return 0;
    case ui::WM_LBUTTONDOWN:
      ui::SetWindowLong(w, kButtonTracking, 1);
      ui::SetWindowLong(w, kButtonPoint, static_cast<int32_t>(lParam));
      // Clears any old pressed state so that SetPressed sees a change and repaints.
      ui::SetWindowLong(w, kButtonPressed, 0);
      ui::SetCapture(w);
      SetPressed(w, InsideClient(w, lParam), true);
      return 0;
    case ui::WM_MOUSEMOVE:
      // Sliding off the button releases its look and sliding back presses it again; the tracking
      // flag stays set throughout.
      if (ui::GetWindowLong(w, kButtonTracking)) SetPressed(w, InsideClient(w, lParam), false);
      return 0;
    case ui::WM_LBUTTONUP:
      if (!ui::GetWindowLong(w, kButtonTracking)) return 0;
      ui::SetWindowLong(w, kButtonTracking, 0);
      ui::ReleaseCapture();
      // A release outside the button cancels the click. The look is reset and the selection
      // requested either way.
      if (InsideClient(w, lParam)) ui::SendMessage(g_item->window, ui::WM_COMMAND, id, reinterpret_cast<LPARAM>(w));
      SetPressed(w, false, false);
      ui::PostMessage(g_item->window, TODAYM_TOOKSELECTION, reinterpret_cast<WPARAM>(w), 0);
      return 0;
    default: return ui::DefWindowProc(w, message, wParam, lParam);
  }
}

void RegisterClasses() {
  struct Class {
    const char16_t* name;
    ui::WNDPROC proc;
    int extra;
  };
  for (const Class& c :
       {Class{kItemClass, ItemProc, 4}, Class{kTrackClass, TrackProc, 12}, Class{kButtonClass, ButtonProc, 12}}) {
    // Removing an earlier registration first lets CreateItem run again in the same process and
    // register the current procedures.
    ui::UnregisterClass(c.name, nullptr);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = c.proc;
    wc.cbWndExtra = c.extra;
    wc.lpszClassName = c.name;
    ui::RegisterClass(&wc);
  }
}

}  // namespace

Measures CurrentMeasures() {
  // The scale must be set up before the DPI values are read, including by FontHeight.
  orv::InitDisplayScale();
  Measures m;
  m.dpiX = orv::ScreenDpiX;
  m.dpiY = orv::ScreenDpiY;
  m.fontHeight = FontHeight();
  m.classic = IsClassicPlatform();
  m.v421 = IsVersion421OrLater();
  m.width = ItemWidth();
  return m;
}

// Shared by the context menu and the five buttons. Shuffle and repeat are switched from the state
// the link reports at this moment, and an unknown command is ignored.
void RunMenuCommand(PlayerLink& link, int command) {
  switch (command) {
    case kMenuPlay: link.Play(); break;
    case kMenuPause: link.Pause(); break;
    case kMenuStop: link.Stop(); break;
    case kMenuBack: link.Back(); break;
    case kMenuNext: link.Next(); break;
    case kMenuOpen:
      link.BringPlayerToFront();
      link.OpenMedia();
      break;
    case kMenuShuffle: link.SetShuffle(link.GetShuffle() ? 0 : 1); break;
    case kMenuRepeat: link.SetRepeat(link.GetRepeat() ? 0 : 1); break;
    case kMenuActivate: link.BringPlayerToFront(); break;
    case kMenuClose: link.ClosePlayer(); break;
    default: break;
  }
}

// Answers null when the record is missing or disabled, when an item window is still alive, or when
// the window cannot be made.
HWND CreateItem(orv::today::TodayListItem* record, HWND todayWindow) {
  EnsureTodaySettings();
  if (!record || record->enabled == 0) return nullptr;
  orv::InitDisplayScale();
  ctl::InitCommonControls();
  if (g_item && g_item->window && ui::IsWindow(g_item->window)) return nullptr;  // one item per process
  delete g_item;
  // Has to exist before the window: ItemProc reads g_item for messages sent during creation.
  g_item = new Item;
  g_item->today = todayWindow;
  RegisterClasses();
  g_item->lastTop = INT_MIN;
  const HWND window =
      ui::CreateWindowEx(0, kItemClass, u"OrvantoTodayScreen", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 0,
                         0, ui::GetSystemMetrics(ui::SM_CXSCREEN), 0, todayWindow, nullptr, nullptr, nullptr);
  if (!window) return nullptr;
  // `running` is still -1 here, so this first call counts as a change and sets the children's
  // visibility and the refresh timer.
  UpdateRunningState();
  ui::SetTimer(window, kRedrawTimer, 3000, nullptr);
  return window;
}

// Does nothing while the window lives, as its procedures still use g_item.
void FreeItemState() {
  if (g_item && g_item->window && ui::IsWindow(g_item->window)) return;
  delete g_item;
  g_item = nullptr;
}

// The link in the view is borrowed: the item keeps owning it and releases it in OnDestroy. False
// leaves `out` untouched.
bool GetItemView(ItemView* out) {
  if (!g_item || !g_item->window || !ui::IsWindow(g_item->window)) return false;
  *out = ItemView{g_item->link.get(), g_item->running, g_item->index, g_item->hasSelection,
                  g_item->remaining,  g_item->title,   g_item->scroll};
  return true;
}

}  // namespace today
