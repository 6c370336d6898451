#pragma once
// The benchmarks' look at a private X server: the shown top-level window of a title that holds a painted
// pixel across its middle.
#include <cstddef>
#include <string>

// Last: Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The shown top-level window titled `name` that holds a painted pixel, 0 while there is none. A strip
// across the middle: cheap enough to poll every millisecond.
inline Window PaintedWindow(Display* display, const std::string& name) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    XWindowAttributes attributes{};
    if (!XFetchName(display, children[i], &title)) continue;
    const bool ours = name == title;
    XFree(title);
    if (!ours || !XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    XImage* image = XGetImage(display, children[i], 0, attributes.height / 2, static_cast<unsigned>(attributes.width),
                              8, AllPlanes, ZPixmap);
    if (!image) continue;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
    for (size_t b = 0; b < bytes && !found; ++b)
      if (image->data[b] != 0) found = children[i];
    XDestroyImage(image);
  }
  if (children) XFree(children);
  return found;
}
