#pragma once
// The screen's resolution, read once at start-up: the list control, the select bar and the name-list
// dialog scale their 96-dpi lengths by it, mostly as (n x dpi + 48) / 96.
namespace orv {

// Dots per inch across and down the screen; 96 until InitDisplayScale has run.
extern int ScreenDpiX;
extern int ScreenDpiY;

// Reads the screen's LOGPIXELSX and LOGPIXELSY into ScreenDpiX and ScreenDpiY; later calls do nothing.
void InitDisplayScale();
// Forgets the values read, so the next InitDisplayScale reads them again (tests that switch the device).
void ResetDisplayScale();

}  // namespace orv
