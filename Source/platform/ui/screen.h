#pragma once
// The presenter: shows the device screen surface after paints.
//
// ORVANTO_DISPLAY=sdl (the default when DISPLAY or WAYLAND_DISPLAY is set) opens one SDL2 window showing
// the screen scaled up by a whole factor; its mouse is the stylus (the wheel drags lists, see
// InjectWheel) and its keyboard the device's keys (see KeyForSdl), while the text typed comes from the
// desktop's keyboard layout and input method as WM_CHAR (see InjectText). Closing it posts WM_CLOSE to the active window (wParam 1 for an unowned one, the
// program's own window). ORVANTO_DISPLAY=none (or no display) is headless: nothing is shown and
// ScreenImage reads the frame. The presenter sleeps until something is drawn or input arrives; it never
// polls.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/png.h"
#include "platform/ui/types.h"

namespace plat::ui {

enum class PresenterKind { Headless, Sdl };

// Chooses by ORVANTO_DISPLAY and starts it. An SDL presenter that cannot open falls back to headless
// with the reason in `error` (when given). Starting again while one runs does nothing.
PresenterKind StartPresenter(std::string* error);
// Starts it as StartPresenter does but without waiting for the window, so that the program's own start
// runs while SDL opens the display. Every call that needs the window's answer waits for it. A fall back
// to headless is told to `headless` with the reason (empty: chosen so), on the presenter's thread when SDL
// failed.
void BeginPresenter(std::function<void(const std::string& reason)> headless);
// The title of the window the next StartPresenter opens ("Orvanto" unless a program names its own).
void SetPresenterTitle(std::string title);
// Closes the window and joins the presenter's thread.
void StopPresenter();
PresenterKind CurrentPresenter();

// The device screen as it is now (headless or not).
gdi::RgbImage ScreenImage();
// What the SDL window shows, read back from it, at the device screen's size; empty when headless.
gdi::RgbImage PresentedImage();
// How many frames the presenter has shown.
uint64_t PresentedFrames();

// The scale factor: the largest whole factor whose window fits the usable area (the display's, less the
// window's frame), at least 1.
int PresenterScale(int screenWidth, int screenHeight, int usableWidth, int usableHeight);
// The factor the SDL window shows the device screen at; 1 when headless.
int CurrentPresenterScale();

// The device screen's light. Off: the SDL window (headless, ScreenImage) shows black and no frame is
// presented until it is on again. On at start.
void SetScreenLit(bool lit);
bool IsScreenLit();

// Holds the desktop's screen saver off (a video plays) or lets it go again.
void HoldScreenSaver(bool hold);
bool IsScreenSaverHeld();

// Minimises the SDL window or restores it and brings it to the front; nothing when headless.
void MinimizePresenter();
void RestorePresenter();
// Called on the presenter's thread when the desktop restores the minimised window (null: nothing).
void SetPresenterRestoredHandler(void (*handler)());
// Called on the presenter's thread when the X display the SDL window is on went away (the server ended, an
// ssh -X session dropped) instead of the process ending: the presenter has stopped and is headless.
void SetPresenterLostHandler(void (*handler)());

// The keyboard map: an SDL key code to a virtual key (0: not a device key).
//   arrows, Return, Escape, Tab, Home, End, Backspace, Delete, space, letters and digits: themselves;
//   F1/F2: the soft keys; F8/F9: '*' and '#'; Menu (application key): VK_APPS; Left Alt: VK_MENU;
//   F3-F7: hardware buttons 1-5 (0xC1-0xC5); the punctuation keys: VK_OEM_* (typed as on a US keyboard).
UINT KeyForSdl(int32_t sdlKey);
// The keys whose characters the desktop types as text (letters, digits, space, punctuation): while its
// text input runs, their own messages make no WM_CHAR.
bool TypesText(UINT vk);

}  // namespace plat::ui
