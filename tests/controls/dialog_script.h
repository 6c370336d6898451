#pragma once
// Steps that drive a modal dialog from inside its own message loop: each runs on the window then active,
// the first once the dialog is up; a step may queue further ones.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/sync/thread.h"
#include "platform/ui/screen.h"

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

// Runs the loop until the screen shows `expected`, for at most five seconds; the frame last seen.
inline plat::gdi::RgbImage PumpUntilFrame(const plat::gdi::RgbImage& expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  plat::gdi::RgbImage now;
  for (;;) {
    Pump();
    now = plat::ui::ScreenImage();
    if (now == expected || std::chrono::steady_clock::now() >= end) return now;
    plat::sync::Sleep(2);
  }
}

// Where two frames of one size differ, for a failure's message.
inline std::string FrameDifference(const plat::gdi::RgbImage& a, const plat::gdi::RgbImage& b) {
  if (a.width != b.width || a.height != b.height) return "the frames differ in size";
  int left = a.width, top = a.height, right = -1, bottom = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
      if (std::equal(a.rgb.begin() + at, a.rgb.begin() + at + 3, b.rgb.begin() + at)) continue;
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
  if (right < 0) return "the frames are equal";
  return "the frames differ in (" + std::to_string(left) + "," + std::to_string(top) + ")-(" +
         std::to_string(right + 1) + "," + std::to_string(bottom + 1) + ")";
}

inline void Press(plat::ui::UINT vk) {
  plat::ui::InjectKey(vk, true);
  plat::ui::InjectKey(vk, false);
}

}  // namespace orv::testing
