#pragma once
// The X connection under the presenter's SDL window. Xlib ends the process when a connection breaks (the
// server ended, an ssh -X session dropped), from whichever thread found it and whatever that thread held;
// a watched connection instead marks itself lost and lets the failed call return, and every later call on
// it fails at once. Only the presenter's thread uses these.
#include <atomic>

struct SDL_Window;

namespace plat::ui::detail {

// Watches the connection of `window`: its file descriptor, to wait on, or -1 when the window is not on X
// or the X library cannot let a broken connection return (libX11 before 1.7); a break then sets `*lost`.
int WatchX11Connection(SDL_Window* window, std::atomic<bool>* lost);
// Sends what the watched connection holds back and reads what has arrived: whether events wait.
bool X11EventsPending();
// Stops watching, before SDL closes the connection.
void UnwatchX11Connection();

}  // namespace plat::ui::detail
