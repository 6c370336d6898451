#pragma once
// What the skin benchmarks share: a headless 480x640 Pocket PC with its data in a fresh temporary folder,
// and a window that hands its messages to the skin being timed.
#include <cstdlib>

#include "platform/text/bstr.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "skin/skin.h"
#include "skin/skin_view.h"

namespace skin_bench {

inline constexpr int kWidth = 480, kHeight = 640;

// Set before anything reads the environment; `home` is a mkdtemp template.
inline bool UseHeadlessDevice(char* home) {
  setenv("ORVANTO_DISPLAY", "none", 1);
  setenv("ORVANTO_DEVICE", "pocketpc:480x640", 1);
  setenv("ORVANTO_AUDIO", "null", 1);
  if (mkdtemp(home)) setenv("ORVANTO_HOME", home, 1);
  return true;
}

// The skin the window hands its messages to (none: the default procedure).
inline orv::Skin* g_skin = nullptr;

inline plat::ui::LRESULT SkinWindowProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                        plat::ui::LPARAM lParam) {
  if (g_skin && g_skin->HandleWindowMessage(window, message, wParam, lParam, true)) return 0;
  if (message == orv::WMU_TITLE_CHANGED) {
    plat::text::SysFreeString(reinterpret_cast<plat::text::Bstr>(lParam));
    return 0;
  }
  return plat::ui::DefWindowProc(window, message, wParam, lParam);
}

inline void DispatchPending() {
  plat::ui::MSG msg;
  while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
}

}  // namespace skin_bench
