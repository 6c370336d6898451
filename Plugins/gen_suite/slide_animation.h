#pragma once
// The sideways slide between two pages of the browser: the new page is painted once into a memory
// picture and moved in over the old one, from the right (or from the left when going back).
#include <chrono>
#include <cstdint>

#include "platform/ui/types.h"

namespace gen_suite {

using plat::ui::HWND;

inline constexpr std::int32_t kSlideMs = 300;
inline constexpr std::uintptr_t kSlideTimer = 4;

// Before the page changes: keeps the list's current picture. direction -1 slides backwards.
void PrepareSlide(HWND dialog, std::int32_t direction);
// After the page changed: paints the new page aside and starts the frames (timer 4 of the dialog).
void StartSlide(HWND dialog);
// One frame at `elapsed` ms; the dialog's timer 4 calls it with the time since the start.
void SlideFrame(std::int32_t elapsed);
// On timer 4.
void SlideTick();
// Puts the list back and lets it paint what is still pending.
void EndSlide();
bool SlideActive();

// The animation-done event (made by the first PrepareSlide, set by EndSlide): whether it exists, and a
// wait of at most `timeout` for no slide to be pending (true when none is). Safe from any thread.
bool SlideDoneEventExists();
bool WaitForSlideDone(std::chrono::milliseconds timeout);

}  // namespace gen_suite
