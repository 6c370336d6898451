/*
 * Moves a new list page in over the old one by copying a memory picture to the list's own DC at
 * changing offsets. PrepareSlide takes the old page's picture, the caller changes the rows, and
 * StartSlide paints the new page over that picture and starts a timer. SlideTick then turns the
 * elapsed time into frames through SlideFrame until EndSlide frees the pictures. These steps share
 * g_slide, which has no lock, so they belong on the dialog's thread; the done state that other
 * threads wait on is kept apart under its own mutex.
 */
#include "gen_suite/slide_animation.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "gen_suite/browser_helpers.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace gen_suite {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

namespace {

constexpr int kListId = 1000;

struct Slide {
  bool active = false;
  bool backwards = false;
  bool lastFrame = false;
  HWND dialog = nullptr;
  HWND list = nullptr;
  ui::RECT listRect{};  // in the dialog's client coordinates
  int width = 0, height = 0;
  // The focused row when the picture was last painted; a different row now means the picture is
  // out of date.
  int focusRow = -1;
  std::uint32_t start = 0;
  gdi::HDC screen = nullptr;
  gdi::HDC memory = nullptr;
  gdi::HBITMAP bitmap = nullptr;
  gdi::HGDIOBJ oldBitmap = nullptr;
};

Slide g_slide;

int FocusedRow(HWND list) {
  return static_cast<int>(ui::SendMessage(list, plat::controls::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1),
                                          plat::controls::LVNI_FOCUSED));
}

void PaintNewPage() {
  ui::SendMessage(g_slide.list, ui::WM_ERASEBKGND, reinterpret_cast<ui::WPARAM>(g_slide.memory), 0);
  ui::SendMessage(g_slide.list, ui::WM_PAINT, reinterpret_cast<ui::WPARAM>(g_slide.memory), 0);
  g_slide.focusRow = FocusedRow(g_slide.list);
}

// The old bitmap is selected back first, since GDI does not delete a bitmap that a DC still holds.
// The handles are nulled, so a second call does nothing.
void FreePictures() {
  if (g_slide.memory) {
    gdi::SelectObject(g_slide.memory, g_slide.oldBitmap);
    gdi::DeleteDC(g_slide.memory);
  }
  if (g_slide.bitmap) gdi::DeleteObject(g_slide.bitmap);
  if (g_slide.screen) ui::ReleaseDC(g_slide.list, g_slide.screen);
  g_slide.memory = nullptr;
  g_slide.bitmap = nullptr;
  g_slide.screen = nullptr;
}

// The animation-done event the album-art worker waits on: made by the first slide, set when a slide ends.
struct SlideDone {
  std::mutex mutex;
  std::condition_variable changed;
  bool exists = false;
  bool pending = false;
};

SlideDone& Done() {
  static SlideDone done;
  return done;
}

void SetSlideDone(bool done) {
  {
    std::lock_guard lock(Done().mutex);
    Done().exists = true;
    Done().pending = !done;
  }
  Done().changed.notify_all();
}

}  // namespace

bool SlideDoneEventExists() {
  std::lock_guard lock(Done().mutex);
  return Done().exists;
}

bool WaitForSlideDone(std::chrono::milliseconds timeout) {
  std::unique_lock lock(Done().mutex);
  // The predicate absorbs wakeups without a change and gives true at once when nothing is pending,
  // also before the first slide.
  return Done().changed.wait_for(lock, timeout, [] { return !Done().pending; });
}

void PrepareSlide(HWND dialog, std::int32_t direction) {
  // Ends a running slide while g_slide still holds its timer and pictures; the reset below would
  // lose the handles.
  EndSlide();
  SetSlideDone(false);
  g_slide = Slide{};
  g_slide.dialog = dialog;
  g_slide.list = plat::dialogs::GetDlgItem(dialog, kListId);
  g_slide.backwards = direction == -1;
  if (!g_slide.list) return;
  ui::RECT r;
  ui::GetClientRect(g_slide.list, &r);
  g_slide.listRect = r;
  g_slide.width = r.right - r.left;
  g_slide.height = r.bottom - r.top;
  if (g_slide.width <= 0 || g_slide.height <= 0) return;
  // The list's own DC: the frames are drawn where the list is.
  g_slide.screen = ui::GetDC(g_slide.list);
  g_slide.memory = g_slide.screen ? gdi::CreateCompatibleDC(g_slide.screen) : nullptr;
  // Made from the list's DC, because a fresh memory DC holds a one-bit bitmap and would give a
  // monochrome picture.
  g_slide.bitmap = g_slide.memory ? gdi::CreateCompatibleBitmap(g_slide.screen, g_slide.width, g_slide.height) : nullptr;
  if (!g_slide.bitmap) {
    FreePictures();
    return;
  }
  g_slide.oldBitmap = gdi::SelectObject(g_slide.memory, g_slide.bitmap);
  gdi::BitBlt(g_slide.memory, 0, 0, g_slide.width, g_slide.height, g_slide.screen, g_slide.listRect.left,
              g_slide.listRect.top, gdi::SRCCOPY);
}

void StartSlide(HWND dialog) {
  if (!g_slide.memory || dialog != g_slide.dialog) {
    // Also releases the waiters when PrepareSlide gave up early, since it had already marked a
    // slide as pending.
    EndSlide();
    return;
  }
  // The step may have made the list shorter (the search box takes the bottom of its place): the slide
  // covers only what the list still holds, so the old page's last rows are not drawn over the box.
  ui::RECT now;
  ui::GetClientRect(g_slide.list, &now);
  g_slide.width = std::min(g_slide.width, static_cast<int>(now.right - now.left));
  g_slide.height = std::min(g_slide.height, static_cast<int>(now.bottom - now.top));
  if (g_slide.width <= 0 || g_slide.height <= 0) {
    EndSlide();
    return;
  }
  // The old page stays on the screen while the new one is painted aside.
  gdi::BitBlt(g_slide.screen, g_slide.listRect.left, g_slide.listRect.top, g_slide.width, g_slide.height,
              g_slide.memory, 0, 0, gdi::SRCCOPY);
  PaintNewPage();
  // Without this the list would paint the new page in place at once and spoil the slide.
  ui::ValidateRect(g_slide.list, nullptr);
  g_slide.start = plat::time::GetTickCount();
  g_slide.active = true;
  ui::SetTimer(dialog, kSlideTimer, 1, nullptr);
}

void SlideFrame(std::int32_t elapsed) {
  if (!g_slide.memory) return;
  if (FocusedRow(g_slide.list) != g_slide.focusRow || elapsed >= kSlideMs) PaintNewPage();
  // With a width of 240, an eased value of 150 gives offset 120: the picture stands 120 pixels
  // right of its place, or left of it when going back.
  int offset = EaseSlide(elapsed, kSlideMs) * g_slide.width / kSlideMs;
  int x = g_slide.width - offset;
  if (g_slide.backwards) x = -x;
  gdi::BitBlt(g_slide.screen, g_slide.listRect.left + x, g_slide.listRect.top, g_slide.width, g_slide.height,
              g_slide.memory, 0, 0, gdi::SRCCOPY);
}

void SlideTick() {
  if (!g_slide.active) return;
  if (g_slide.lastFrame) {
    EndSlide();
    return;
  }
  // The unsigned subtraction survives the tick counter's wrap: 0x10 - 0xFFFFFFF0 is 32 ms.
  std::int32_t elapsed = static_cast<std::int32_t>(plat::time::GetTickCount() - g_slide.start);
  if (elapsed >= kSlideMs) {
    elapsed = kSlideMs;
    g_slide.lastFrame = true;
  }
  SlideFrame(elapsed);
}

void EndSlide() {
  if (g_slide.dialog) ui::KillTimer(g_slide.dialog, kSlideTimer);
  const bool wasActive = g_slide.active;
  g_slide.active = false;
  if (SlideDoneEventExists()) SetSlideDone(true);
  if (!g_slide.memory) return;
  const bool drawn = g_slide.lastFrame && FocusedRow(g_slide.list) == g_slide.focusRow;
  FreePictures();
  // StartSlide validated the list, so a slide cut short, or a focus moved since the last frame,
  // needs a full repaint.
  if (wasActive && !drawn && g_slide.list) {
    ui::InvalidateRect(g_slide.list, nullptr, true);
    ui::UpdateWindow(g_slide.list);
  }
}

bool SlideActive() { return g_slide.active; }

}  // namespace gen_suite
