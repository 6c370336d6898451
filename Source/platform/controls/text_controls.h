#pragma once
// What the edit, list box and combo box share: their state in the window's first extra slot and measuring
// text outside painting.
#include <string_view>

#include "platform/controls/look.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/types.h"
#include "platform/ui/window.h"

namespace plat::controls::internal {

// Between a combo box and its drop-down list box. To the list: wParam 1 makes it a drop-down (the stylus
// is captured while it shows; a tap outside cancels, lifting the stylus on an item chooses it). To the
// combo box: wParam 1 = an item was chosen, 0 = cancelled.
inline constexpr ui::UINT kDropListMode = ui::WM_USER + 0x500;
inline constexpr ui::UINT kDropListDone = ui::WM_USER + 0x501;

// Extra window bytes every one of these classes asks for: one pointer to its state.
inline constexpr int kStateBytes = sizeof(void*);

template <class T>
T* StateOf(ui::HWND window) {
  return reinterpret_cast<T*>(ui::GetWindowLongPtr(window, 0));
}
template <class T>
void SetState(ui::HWND window, T* state) {
  ui::SetWindowLongPtr(window, 0, reinterpret_cast<ui::LONG_PTR>(state));
}

// Registers a class whose windows keep their state in the first extra slot.
bool RegisterStateClass(const char16_t* name, ui::WNDPROC procedure, ui::UINT classStyle);

// WM_PAINT: `paint(dc)` draws into the DC in wParam when one is given (a subclass painting the control
// into its own DC), else between BeginPaint and EndPaint.
template <class Paint>
ui::LRESULT PaintMessage(ui::HWND window, ui::WPARAM wParam, Paint paint) {
  if (wParam != 0) {
    paint(reinterpret_cast<gdi::HDC>(wParam));
    return 0;
  }
  ui::PAINTSTRUCT ps;
  paint(ui::BeginPaint(window, &ps));
  ui::EndPaint(window, &ps);
  return 0;
}

// The control's font: the one WM_SETFONT gave, else the look's.
inline gdi::HFONT FontOr(gdi::HFONT font) { return font != nullptr ? font : LookFont(); }

// A memory DC with `font` selected, for measuring text outside WM_PAINT.
class MeasureDC {
 public:
  explicit MeasureDC(gdi::HFONT font);
  ~MeasureDC();
  MeasureDC(const MeasureDC&) = delete;
  MeasureDC& operator=(const MeasureDC&) = delete;
  gdi::HDC get() const { return dc_; }

 private:
  gdi::HDC dc_;
};

int TextWidth(gdi::HDC dc, std::u16string_view text);
// Height of one line of text in the DC's font.
int LineHeightOf(gdi::HDC dc);

}  // namespace plat::controls::internal
