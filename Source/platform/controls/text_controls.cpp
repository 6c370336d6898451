/*
 * Registers classes that keep a state pointer in their extra bytes, and measures text through a
 * memory DC that lives as long as its MeasureDC object.
 */
#include "platform/controls/text_controls.h"

#include <algorithm>

#include "platform/controls/look.h"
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
  // An empty view may hold a null pointer, so GDI isn't asked.
  if (text.empty()) return 0;
  gdi::SIZE size;
  gdi::GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int LineHeightOf(gdi::HDC dc) {
  gdi::TEXTMETRIC tm;
  gdi::GetTextMetrics(dc, &tm);
  // At least 1, so a caller can divide by it.
  return std::max(1, tm.tmHeight);
}

}  // namespace plat::controls::internal
