/*
 * Registers window classes and keeps a simple control's state in the window's extra bytes: a font
 * handle first, then numbered 4-byte words. HandleFont and FontOf share the font slot, while Word
 * and SetWord reach the numbers behind it. For painting, PaintClient brackets the drawing, and
 * StaticColors prepares the DC and yields the background brush.
 */
#include "platform/controls/control_base.h"

#include "platform/controls/look.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::controls::internal {

bool RegisterControl(const char16_t* name, ui::WNDPROC proc, int words, ui::UINT style) {
  ui::WNDCLASS wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  // With 8-byte pointers and two words this reserves 8 + 4 * 2 = 16 bytes; valid word indexes run
  // from 0 to words - 1.
  wc.cbWndExtra = kFirstWord + 4 * words;
  wc.lpszClassName = name;
  return ui::RegisterClass(&wc) != 0;
}

int32_t Word(ui::HWND control, int index) {
  return static_cast<int32_t>(ui::GetWindowLong(control, kFirstWord + 4 * index));
}

void SetWord(ui::HWND control, int index, int32_t value) { ui::SetWindowLong(control, kFirstWord + 4 * index, value); }

gdi::HFONT FontOf(ui::HWND control) {
  auto font = reinterpret_cast<gdi::HFONT>(ui::GetWindowLongPtr(control, kFontSlot));
  return font != nullptr ? font : LookFont();
}

bool HandleFont(ui::HWND control, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) {
  if (message == ui::WM_SETFONT) {
    // The handle itself is stored, so the font must outlive its use here; null brings back the
    // look's font.
    ui::SetWindowLongPtr(control, kFontSlot, static_cast<ui::LONG_PTR>(wParam));
    if (lParam != 0) ui::InvalidateRect(control, nullptr, true);
    *result = 0;
    return true;
  }
  if (message == ui::WM_GETFONT) {
    *result = ui::GetWindowLongPtr(control, kFontSlot);
    return true;
  }
  return false;
}

gdi::HBRUSH StaticColors(ui::HWND control, gdi::HDC dc) {
  gdi::SelectObject(dc, FontOf(control));
  gdi::SetTextColor(dc, LookColor(gdi::COLOR_STATICTEXT));
  gdi::SetBkColor(dc, LookColor(gdi::COLOR_STATIC));
  // Asked after the default colours are set, so the parent can replace them in the DC.
  auto brush = reinterpret_cast<gdi::HBRUSH>(ui::SendMessage(ui::GetParent(control), ui::WM_CTLCOLORSTATIC,
                                                             reinterpret_cast<ui::WPARAM>(dc),
                                                             reinterpret_cast<ui::LPARAM>(control)));
  // Set after the parent's answer, so grey text wins on a disabled control.
  if (!ui::IsWindowEnabled(control)) gdi::SetTextColor(dc, LookColor(gdi::COLOR_GRAYTEXT));
  return brush != nullptr ? brush : LookBrush(gdi::COLOR_STATIC);
}

ui::LRESULT PaintClient(ui::HWND control, void (*paint)(ui::HWND, gdi::HDC)) {
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(control, &ps);
  if (dc != nullptr) paint(control, dc);
  ui::EndPaint(control, &ps);
  return 0;
}

}  // namespace plat::controls::internal
