// links: platform X11
// How long closing takes, from the close to the end of the process, on a private X server (Xvfb), five
// runs each (goal: under 0.5 s in every case): the player closed with the desktop's close button while it
// plays an MP3; the player asked to end (SIGTERM, as a desktop session ends it) while the playlist screen,
// Organize Playlists and Add Playlist are open, three modal dialogs deep; and orvanto-today, showing the
// player's Today item, closed with the desktop's close button. Every run must end with status 0 and, for
// the player, its playlist saved. Usage: bench_close_cost (from a release build with ORVANTO_BENCH=ON).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_dir.h"
#include "support/xvfb.h"
#include "support/player_process.h"
#include "x11_painted_window.h"
// Last: Xlib's macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScale = 3;  // the 240x320 screen on Xvfb's 1024-pixel square

std::vector<std::string> Env(const Xvfb& server) {
  return {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11",          "ORVANTO_DISPLAY=sdl",
          "ORVANTO_DEVICE=pocketpc:240x320", "ORVANTO_AUDIO=sdl",           "SDL_AUDIODRIVER=disk",
          "SDL_DISKAUDIOFILE=/dev/null"};
}

Window WaitForWindow(Display* display, const std::string& name) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  Window w = 0;
  while (!(w = PaintedWindow(display, name)) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return w;
}

// What a window manager's close button sends.
void SendDeleteWindow(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &e);
  XSync(display, False);
}

// Seconds from `close` to the end of the process, -1 when it does not end with status 0 within 10 s.
double TimeToExit(PlayerProcess& process, const std::function<void()>& close) {
  const auto begun = Clock::now();
  close();
  const int status = process.Wait(10000);
  const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  return status == 0 ? seconds : -1;
}

struct Session {
  Xvfb server;
  Display* display = nullptr;
  bool Start(benchmark::State& state) {
    std::string why;
    if (!server.Start(&why)) {
      state.SkipWithError(why.c_str());
      return false;
    }
    display = XOpenDisplay(server.display().c_str());
    if (!display) state.SkipWithError("no connection to the X server");
    return display != nullptr;
  }
  ~Session() {
    if (display) XCloseDisplay(display);
  }
  // A tap on a device point of the window.
  void Tap(Window w, int x, int y, int settleMs) {
    server.Xdotool("mousemove --window " + std::to_string(w) + " " + std::to_string(x * kScale + 1) + " " +
                   std::to_string(y * kScale + 1) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  }
};

void Report(benchmark::State& state, double seconds, bool saved) {
  if (seconds < 0 || !saved) {
    state.SkipWithError(seconds < 0 ? "the program did not end with status 0" : "the playlist was not saved");
    return;
  }
  state.SetIterationTime(seconds);
}

void BM_ClosePlayingPlayer(benchmark::State& state) {
  Session session;
  if (!session.Start(state)) return;
  TestDir media;
  const std::string mp3 = media / "tone.mp3";
  const std::string make = "ffmpeg -v error -f lavfi -i 'aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=60' -c:a pcm_s16le '" +
                           media / "tone.wav" + "' && lame --quiet -b 128 '" + media / "tone.wav" + "' '" + mp3 + "'";
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("ffmpeg and lame make the MP3");
    return;
  }
  for (auto _ : state) {
    TestDir home;
    PlayerProcess player(home.path(), {mp3}, Env(session.server), home / "err.txt");
    const Window w = WaitForWindow(session.display, "Orvanto");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = TimeToExit(player, [&] { SendDeleteWindow(session.display, w); });
    Report(state, w ? seconds : -1, std::filesystem::exists(home / "current.dat"));
  }
}
BENCHMARK(BM_ClosePlayingPlayer)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EndPlayerWithDialogsOpen(benchmark::State& state) {
  Session session;
  if (!session.Start(state)) return;
  for (auto _ : state) {
    TestDir home;
    PlayerProcess player(home.path(), {}, Env(session.server), home / "err.txt");
    const Window w = WaitForWindow(session.display, "Orvanto");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The built-in skin's PLAYLIST button, the header's chooser, "Organize Playlists", the "Add / Delete"
    // tab and "Add...".
    session.Tap(w, 215, 158, 1500);
    session.Tap(w, 60, 36, 1000);
    session.Tap(w, 67, 105, 1500);
    session.Tap(w, 180, 281, 1000);
    session.Tap(w, 55, 255, 1500);
    const double seconds = TimeToExit(player, [&] { player.Signal(SIGTERM); });
    Report(state, w ? seconds : -1, std::filesystem::exists(home / "current.dat"));
  }
}
BENCHMARK(BM_EndPlayerWithDialogsOpen)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CloseToday(benchmark::State& state) {
  Session session;
  if (!session.Start(state)) return;
  const std::string program = std::string(ORVANTO_BENCH_BIN_DIR) + "/orvanto-today";
  for (auto _ : state) {
    TestDir home;
    // With the player's own Today item shown, as a desktop has it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--register"}, {"--enable", "Orvanto"}})
      PlayerProcess(home.path(), args, {}, home / "setup.txt", program).Wait(10000);
    PlayerProcess today(home.path(), {}, Env(session.server), home / "err.txt", program);
    const Window w = WaitForWindow(session.display, "Orvanto");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = TimeToExit(today, [&] { SendDeleteWindow(session.display, w); });
    Report(state, w ? seconds : -1, true);
  }
}
BENCHMARK(BM_CloseToday)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
