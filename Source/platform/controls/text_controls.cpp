#include "platform/controls/text_controls.h"

#include <algorithm>

#include "platform/controls/look.h"
#include "platform/controls/scroll_bar.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace plat::controls::internal {

MeasureDC::MeasureDC(gdi::HFONT font) : dc_(gdi::CreateCompatibleDC(nullptr)) { gdi::SelectObject(dc_, FontOr(font)); }

MeasureDC::~MeasureDC() { gdi::DeleteDC(dc_); }

bool RegisterStateClass(const char16_t* name, ui::WNDPROC procedure, ui::UINT classStyle) {
  ui::WNDCLASS wc;
  wc.style = classStyle;
  wc.lpfnWndProc = procedure;
  wc.cbWndExtra = kStateBytes;
  wc.lpszClassName = name;
  return ui::RegisterClass(&wc) != 0;
}

int TextWidth(gdi::HDC dc, std::u16string_view text) {
  if (text.empty()) return 0;
  gdi::SIZE size;
  gdi::GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int LineHeightOf(gdi::HDC dc) {
  gdi::TEXTMETRIC tm;
  gdi::GetTextMetrics(dc, &tm);
  return std::max(1, tm.tmHeight);
}

// ---- The vertical bar --------------------------------------------------------------------------------

namespace {

struct BarParts {
  ui::RECT bar, up, down, thumb;
  int channelTop = 0, channelSpan = 0;  // where the thumb can go
  SCROLLINFO info;
};

BarParts Parts(ui::HWND window) {
  BarParts p;
  p.bar = VBarRect(window);
  const int arrow = std::min(CurrentLook().scrollBar, (p.bar.bottom - p.bar.top) / 2);
  p.up = {p.bar.left, p.bar.top, p.bar.right, p.bar.top + arrow};
  p.down = {p.bar.left, p.bar.bottom - arrow, p.bar.right, p.bar.bottom};
  p.info.fMask = SIF_ALL;
  if (!GetScrollInfo(window, SB_VERT, &p.info)) p.info = SCROLLINFO{};
  const int channel = p.down.top - p.up.bottom;
  const int range = p.info.nMax - p.info.nMin + 1;
  const int page = std::max<int>(1, static_cast<int>(p.info.nPage));
  int thumb = range > 0 ? channel * std::min(page, range) / range : channel;
  thumb = std::clamp(thumb, std::min(channel, CurrentLook().scrollBar / 2), channel);
  const int moves = std::max(0, range - page);
  p.channelTop = p.up.bottom;
  p.channelSpan = channel - thumb;
  const int offset = moves > 0 ? p.channelSpan * (p.info.nPos - p.info.nMin) / moves : 0;
  p.thumb = {p.bar.left, p.up.bottom + offset, p.bar.right, p.up.bottom + offset + thumb};
  return p;
}

bool Inside(const ui::RECT& r, ui::POINT pt) {
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

void Send(ui::HWND window, uint16_t code, int pos = 0) {
  ui::SendMessage(window, ui::WM_VSCROLL, code | (static_cast<ui::WPARAM>(static_cast<uint16_t>(pos)) << 16), 0);
}

// Where the drag of the thumb began: the offset of the stylus inside the thumb.
thread_local int dragOffset = 0;

}  // namespace

ui::RECT VBarRect(ui::HWND window) {
  ui::RECT client;
  ui::GetClientRect(window, &client);
  if (!(ui::GetWindowLong(window, ui::GWL_STYLE) & ui::WS_VSCROLL)) return {client.right, 0, client.right, 0};
  return {std::max(0, client.right - CurrentLook().scrollBar), 0, client.right, client.bottom};
}

ui::RECT ClientLessBar(ui::HWND window) {
  ui::RECT client;
  ui::GetClientRect(window, &client);
  if (ui::GetWindowLong(window, ui::GWL_STYLE) & ui::WS_VSCROLL) client.right = VBarRect(window).left;
  return client;
}

void PaintVBar(ui::HWND window, gdi::HDC dc) {
  const BarParts p = Parts(window);
  if (p.bar.right <= p.bar.left) return;
  gdi::FillRect(dc, &p.bar, LookBrush(gdi::COLOR_SCROLLBAR));
  const bool active = ui::IsWindowEnabled(window) && p.info.nMax - p.info.nMin + 1 > static_cast<int>(p.info.nPage);
  ui::RECT up = p.up, down = p.down;
  const uint32_t state = active ? 0 : gdi::DFCS_INACTIVE;
  gdi::DrawFrameControl(dc, &up, gdi::DFC_SCROLL, gdi::DFCS_SCROLLUP | state);
  gdi::DrawFrameControl(dc, &down, gdi::DFC_SCROLL, gdi::DFCS_SCROLLDOWN | state);
  if (active) {
    gdi::FillRect(dc, &p.thumb, LookBrush(gdi::COLOR_BTNFACE));
    DrawRaisedFrame(dc, p.thumb);
  }
}

bool VBarStylus(ui::HWND window, ui::UINT message, ui::LPARAM lParam, bool* tracking) {
  const ui::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
  const BarParts p = Parts(window);
  if (message == ui::WM_LBUTTONDOWN || message == ui::WM_LBUTTONDBLCLK) {
    if (!Inside(p.bar, pt)) return false;
    if (Inside(p.up, pt)) {
      Send(window, SB_LINEUP);
    } else if (Inside(p.down, pt)) {
      Send(window, SB_LINEDOWN);
    } else if (Inside(p.thumb, pt)) {
      *tracking = true;
      dragOffset = pt.y - p.thumb.top;
      ui::SetCapture(window);
      return true;
    } else {
      Send(window, pt.y < p.thumb.top ? SB_PAGEUP : SB_PAGEDOWN);
    }
    Send(window, SB_ENDSCROLL);
    return true;
  }
  if (!*tracking) return false;
  const int range = std::max(0, p.info.nMax - p.info.nMin + 1 - std::max<int>(1, static_cast<int>(p.info.nPage)));
  const int y = pt.y - dragOffset - p.channelTop;
  const int pos = p.info.nMin + (p.channelSpan > 0 ? std::clamp(y, 0, p.channelSpan) * range / p.channelSpan : 0);
  if (message == ui::WM_MOUSEMOVE) {
    Send(window, SB_THUMBTRACK, pos);
  } else if (message == ui::WM_LBUTTONUP) {
    *tracking = false;
    ui::ReleaseCapture();
    Send(window, SB_THUMBPOSITION, pos);
    Send(window, SB_ENDSCROLL);
  }
  return true;
}

int ScrolledRow(ui::WPARAM wParam, int first, int rows, int perPage) {
  perPage = std::max(1, perPage);
  int row = first;
  switch (ui::LOWORD(wParam)) {
    case SB_LINEUP: row = first - 1; break;
    case SB_LINEDOWN: row = first + 1; break;
    case SB_PAGEUP: row = first - perPage; break;
    case SB_PAGEDOWN: row = first + perPage; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: row = static_cast<int16_t>(ui::HIWORD(wParam)); break;
    case SB_TOP: row = 0; break;
    case SB_BOTTOM: row = rows; break;
    default: break;
  }
  return std::clamp(row, 0, std::max(0, rows - perPage));
}

void SetRowScroll(ui::HWND window, int rows, int perPage, int first) {
  if (!(ui::GetWindowLong(window, ui::GWL_STYLE) & ui::WS_VSCROLL)) return;
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  info.nMin = 0;
  info.nMax = std::max(0, rows - 1);
  info.nPage = static_cast<uint32_t>(std::max(1, perPage));
  info.nPos = first;
  SetScrollInfo(window, SB_VERT, &info, false);
}

}  // namespace plat::controls::internal
