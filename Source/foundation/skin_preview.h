#pragma once
// The skin preview: a control whose procedure is replaced by SkinPreviewProc shows a bitmap scaled to fit
// its client area, centred, keeping the bitmap's aspect ratio, on white.
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv {

// WM_USER with lParam a bitmap: the control takes it (null: none) and deletes the one it held. The bitmap
// it holds is deleted with the window.
plat::ui::LRESULT SkinPreviewProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                  plat::ui::LPARAM lParam);

// The largest rectangle of the bitmap's aspect ratio inside `area`, centred; an area or bitmap without
// width or height gives an empty rectangle at the area's centre.
plat::ui::RECT FitPreviewRect(const plat::ui::RECT& area, int bitmapWidth, int bitmapHeight);

}  // namespace orv
