#pragma once
// Closing an SDL window under Xvfb the way a window manager's close button does. Include it last: Xlib's
// macros (None, Bool, Status ...) clash with other names.
#include <gtest/gtest.h>

#include <string>

#include <X11/Xlib.h>

// What a window manager's close button sends: WM_DELETE_WINDOW. xdotool has no way to send it.
inline void SendDeleteWindow(const std::string& displayName, unsigned long window) {
  Display* display = XOpenDisplay(displayName.c_str());
  ASSERT_NE(display, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // A window that is gone fails the test, not the whole program (Xlib's default handler exits).
  static bool failed;
  failed = false;
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    failed = true;
    return 0;
  });
  XSendEvent(display, window, False, NoEventMask, &e);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  EXPECT_FALSE(failed) << "window " << window << " is gone";
}
