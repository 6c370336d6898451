// links: platform X11
// The orvanto program with its window shown on a private X server (Xvfb): the time from its start to
// its first frame on the server at 240x320 (goal: under 400 ms, the 200 ms start pause included), and
// its CPU share of one core while the window shows, stopped for 60 s (goal: under 0.5 %) and playing
// an MP3 for 30 s (goal: under 3 %). The sound goes through SDL's disk driver to /dev/null, paced as a
// sound card would pace it. The X server's own share is given beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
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

std::vector<std::string> PlayerEnv(const Xvfb& server) {
  return {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11",          "ORVANTO_DISPLAY=sdl",
          "ORVANTO_DEVICE=pocketpc:240x320", "ORVANTO_AUDIO=sdl",           "SDL_AUDIODRIVER=disk",
          "SDL_DISKAUDIOFILE=/dev/null"};
}

// Polls until the player's first frame is on the server; false after 20 s.
bool WaitForFirstFrame(Display* display) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!PaintedWindow(display, "Orvanto")) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// User + system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Starts the player with `args`, waits for its first frame and a settling pause, then measures the CPU
// share of it and of the X server over `seconds`.
void MeasureShare(benchmark::State& state, const std::vector<std::string>& args, int seconds) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  TestDir home;
  Display* display = XOpenDisplay(server.display().c_str());
  PlayerProcess player(home.path(), args, PlayerEnv(server), home / "err.txt");
  if (!display || !WaitForFirstFrame(display)) {
    state.SkipWithError("the player showed no frame");
    if (display) XCloseDisplay(display);
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  double playerShare = 0, serverShare = 0;
  for (auto _ : state) {
    const double player0 = CpuSeconds(player.Pid()), server0 = CpuSeconds(server.Pid());
    const auto begun = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - begun).count();
    playerShare = (CpuSeconds(player.Pid()) - player0) / wall * 100;
    serverShare = (CpuSeconds(server.Pid()) - server0) / wall * 100;
    state.SetIterationTime(wall);
  }
  state.counters["player_cpu_percent"] = playerShare;
  state.counters["xvfb_cpu_percent"] = serverShare;
  XCloseDisplay(display);
  player.Signal(SIGTERM);
  player.Wait(10000);
}

void BM_StoppedWindowCpuShare(benchmark::State& state) { MeasureShare(state, {}, 60); }
BENCHMARK(BM_StoppedWindowCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PlayingMp3CpuShare(benchmark::State& state) {
  TestDir media;
  const std::string mp3 = media / "tone.mp3";
  const std::string make = "ffmpeg -v error -f lavfi -i 'aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=90' "
                           "-c:a pcm_s16le '" + media / "tone.wav" + "' && lame --quiet -b 128 '" + media / "tone.wav" +
                           "' '" + mp3 + "'";
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("ffmpeg and lame make the MP3");
    return;
  }
  MeasureShare(state, {mp3}, 30);
}
BENCHMARK(BM_PlayingMp3CpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// From the program's start to its first frame on the server, a data folder that has been used once.
void BM_StartToFirstFrame(benchmark::State& state) {
  Xvfb server;
  std::string why;
  if (!server.Start(&why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  Display* display = XOpenDisplay(server.display().c_str());
  TestDir home;
  auto startOnce = [&](double* seconds) {
    const auto begun = Clock::now();
    PlayerProcess player(home.path(), {}, PlayerEnv(server), home / "err.txt");
    const bool shown = WaitForFirstFrame(display);
    *seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    player.Signal(SIGTERM);
    return player.Wait(10000) == 0 && shown;
  };
  double seconds = 0;
  if (!display || !startOnce(&seconds)) {
    state.SkipWithError("the player showed no frame");
    if (display) XCloseDisplay(display);
    return;
  }
  for (auto _ : state) {
    if (!startOnce(&seconds)) {
      state.SkipWithError("the player showed no frame");
      break;
    }
    state.SetIterationTime(seconds);
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
