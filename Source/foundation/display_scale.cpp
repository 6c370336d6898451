/*
 * Reads the screen's resolution once, under a mutex, into two globals that start at 96.
 */
#include "foundation/display_scale.h"

#include <mutex>

#include "platform/gdi/gdi.h"

namespace orv {

int ScreenDpiX = 96;
int ScreenDpiY = 96;

namespace {
std::mutex scaleMutex;
bool scaleRead = false;
}  // namespace

void InitDisplayScale() {
  std::lock_guard lock(scaleMutex);
  if (scaleRead) return;
  plat::gdi::HDC dc = plat::gdi::GetDC(nullptr);
  // scaleRead stays false here, so the present values remain and a later call tries again.
  if (!dc) return;
  ScreenDpiX = plat::gdi::GetDeviceCaps(dc, plat::gdi::LOGPIXELSX);
  ScreenDpiY = plat::gdi::GetDeviceCaps(dc, plat::gdi::LOGPIXELSY);
  plat::gdi::ReleaseDC(nullptr, dc);
  scaleRead = true;
}

void ResetDisplayScale() {
  std::lock_guard lock(scaleMutex);
  scaleRead = false;
  ScreenDpiX = ScreenDpiY = 96;
}

}  // namespace orv
