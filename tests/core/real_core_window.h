#pragma once
// The core as the program gets it (GetPlayerCore with nothing installed), over a data folder of its own
// and the null audio device, with a main window that hands each end of stream to the core.
#include <cstdint>

#include "core/player_core.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::testing {

// The reason of the last end of stream the main window handled, -1 before one.
inline int32_t g_realCoreEndReason = -1;

inline plat::ui::LRESULT RealCoreMainProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                          plat::ui::LPARAM lParam) {
  if (message == WMU_END_OF_STREAM) {
    g_realCoreEndReason = static_cast<int32_t>(wParam);
    if (PlayerCore* core = PeekPlayerCore()) core->OnEndOfStream(static_cast<uint32_t>(wParam));
    return 0;
  }
  return plat::ui::DefWindowProc(window, message, wParam, lParam);
}

class RealCoreWindow {
 public:
  explicit RealCoreWindow(const char16_t* className) : className_(className) {
    env.Set("ORVANTO_HOME", home.path());
    env.Set("ORVANTO_AUDIO", "null");
    plat::ui::WNDCLASS wc;
    wc.lpfnWndProc = &RealCoreMainProc;
    wc.lpszClassName = className_;
    plat::ui::RegisterClass(&wc);
    window = plat::ui::CreateWindowEx(0, className_, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetProgramHandles(nullptr, window);
    g_realCoreEndReason = -1;
  }
  ~RealCoreWindow() {
    if (PlayerCore* core = PeekPlayerCore()) {
      core->Stop(0);
      core->Shutdown();
    }
    ForgetPlayerCore();
    SetProgramHandles(nullptr, nullptr);
    plat::ui::DestroyWindow(window);
    plat::ui::UnregisterClass(className_, nullptr);
  }
  RealCoreWindow(const RealCoreWindow&) = delete;
  RealCoreWindow& operator=(const RealCoreWindow&) = delete;

  TestDir home;
  EnvGuard env;
  plat::ui::HWND window = nullptr;

 private:
  const char16_t* className_;
};

}  // namespace orv::testing
