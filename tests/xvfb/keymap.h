// Characters a desktop's layout has, put on the test server's keyboard before anything is typed: xdotool
// then presses keys the layout already holds, instead of mapping a spare key for each character and
// back while the player may be reading the map.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace xvfb_keymap {

// The key symbol of a Unicode character beyond Latin-1, as X names it.
constexpr KeySym UnicodeKeysym(char32_t c) { return 0x01000000 + c; }

// Puts each of `keysyms` on a key of its own that holds nothing, and waits until the server's map reads
// them back; "" when done, else what went wrong.
inline std::string PutOnKeyboard(const std::string& displayName, const std::vector<KeySym>& keysyms) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return "cannot open " + displayName;
  int low = 0, high = 0, width = 0;
  XDisplayKeycodes(display, &low, &high);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &width);
  std::vector<int> spare;
  for (int code = high; code >= low && spare.size() < keysyms.size(); --code) {
    bool empty = true;
    for (int level = 0; level < width; ++level) empty = empty && map[(code - low) * width + level] == NoSymbol;
    if (empty) spare.push_back(code);
  }
  XFree(map);
  std::string why;
  if (spare.size() < keysyms.size()) why = "too few free keys";
  for (size_t i = 0; why.empty() && i < keysyms.size(); ++i) {
    // Both levels: the character needs no Shift whatever its case.
    KeySym both[2] = {keysyms[i], keysyms[i]};
    XChangeKeyboardMapping(display, spare[i], 2, both, 1);
  }
  XSync(display, False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (bool seen = false; why.empty() && !seen;) {
    seen = true;
    for (size_t i = 0; i < keysyms.size(); ++i) {
      int per = 0;
      KeySym* read = XGetKeyboardMapping(display, static_cast<KeyCode>(spare[i]), 1, &per);
      seen = seen && read && per > 0 && read[0] == keysyms[i];
      if (read) XFree(read);
    }
    if (!seen && std::chrono::steady_clock::now() > deadline) why = "the server's map does not show the keys";
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return why;
}

}  // namespace xvfb_keymap
