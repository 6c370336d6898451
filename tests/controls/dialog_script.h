#pragma once
// Steps that drive a modal dialog from inside its own message loop: each runs on the window then active,
// the first once the dialog is up; a step may queue further ones.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv::testing {

inline std::vector<std::pair<uint32_t, std::function<void(plat::ui::HWND)>>> g_steps;

inline void RunStep(plat::ui::HWND, plat::ui::UINT, uintptr_t id, uint32_t) {
  plat::ui::KillTimer(nullptr, id);
  if (g_steps.empty()) return;
  auto step = std::move(g_steps.front());
  g_steps.erase(g_steps.begin());
  if (!g_steps.empty()) plat::ui::SetTimer(nullptr, 0, g_steps.front().first, &RunStep);
  step.second(plat::ui::GetActiveWindow());
}

// Each step runs `delayMs` after the one before it.
inline void Script(std::vector<std::pair<uint32_t, std::function<void(plat::ui::HWND)>>> steps) {
  g_steps = std::move(steps);
  plat::ui::SetTimer(nullptr, 0, g_steps.front().first, &RunStep);
}

// A captioned popup without controls, for a test's own page.
inline constexpr uint8_t kPlainDialogTemplate[] = {
    0x00, 0x00, 0xC0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 100, 0, 0, 0, 0, 0, 0, 0,
};

inline void Pump() {
  plat::ui::MSG msg;
  while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) {
    plat::ui::TranslateMessage(&msg);
    plat::ui::DispatchMessage(&msg);
  }
}

inline void Press(plat::ui::UINT vk) {
  plat::ui::InjectKey(vk, true);
  plat::ui::InjectKey(vk, false);
}

}  // namespace orv::testing
