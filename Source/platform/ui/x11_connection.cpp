// Apart from the presenter: Xlib's macros (None, Bool, Status ...) would clash with the window system's names.
#include "platform/ui/x11_connection.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <mutex>

#include "platform/base/lazy_library.h"
#include "platform/base/sdl_api.h"

namespace plat::ui::detail {

namespace {

#define ORVANTO_SDL_WM(X) X(SDL_GetWindowWMInfo)
ORVANTO_SDL_API(SdlWm, ORVANTO_SDL_WM)

#define ORVANTO_X11(X)      \
  X(XSetIOErrorHandler)     \
  X(XSetIOErrorExitHandler) \
  X(XPending)
ORVANTO_LAZY_API(X11, "libX11.so.6", "a lost X display ends the player without saving", ORVANTO_X11)

std::atomic<Display*> g_watched{nullptr};
std::atomic<std::atomic<bool>*> g_lost{nullptr};
XIOErrorHandler g_xlibHandler = nullptr;

// Xlib calls this, then the connection's exit handler, and would end the process after either.
int OnBrokenConnection(Display* display) {
  if (display != g_watched.load()) return g_xlibHandler(display);
  g_lost.load()->store(true);
  return 0;
}

// Returning lets the call that found the break fail; the connection stays marked broken.
void ReturnFromBrokenConnection(Display*, void*) {}

}  // namespace

int WatchX11Connection(SDL_Window* window, std::atomic<bool>* lost) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  const SdlWm& sdl = LoadSdlWm();
  if (!sdl.loaded || !sdl.SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
  const X11& x11 = LoadX11();
  if (!x11.loaded) return -1;
  // One handler for the process, as Xlib has; a connection not watched goes on to Xlib's own.
  static std::once_flag installed;
  std::call_once(installed, [&] { g_xlibHandler = x11.XSetIOErrorHandler(OnBrokenConnection); });
  Display* display = info.info.x11.display;
  x11.XSetIOErrorExitHandler(display, ReturnFromBrokenConnection, nullptr);
  g_lost = lost;
  g_watched = display;
  return ConnectionNumber(display);
}

bool X11EventsPending() {
  Display* display = g_watched.load();
  return display != nullptr && LoadX11().XPending(display) > 0;
}

void UnwatchX11Connection() { g_watched = nullptr; }

}  // namespace plat::ui::detail
