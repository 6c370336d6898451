// The player program: argv joined into the player's one command line, the presenter, and the signals
// and the lost display that close the player as its Exit does.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_entry.h"
#include "app/app_globals.h"
#include "app/command_line.h"
#include "platform/debug/debug.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"

namespace {

constexpr const char* kUsage =
    "usage: orvanto [SWITCH...] [FILE|FOLDER|URL|SKIN...]\n"
    "  FILE...            play the files (several become one list; a folder adds its tree)\n"
    "  SKIN.osz           use the skin\n"
    "  /ENQUEUE FILE...   add to the playlist of the running player\n"
    "  /VOLUME=N          set the volume (0-255) and unmute, then do the rest\n"
    "  /COMMAND N...      run up to five button actions (2 play, 3 pause, 4 stop, 19 next, 20 back)\n"
    "  /SILENT            start or hand over without showing the window\n"
    "  /WAKEUP            tell a running player the device woke up; starts nothing\n"
    "A running player of the same data folder ($ORVANTO_HOME) is handed the command line.\n";

// Closes the player as its Exit does, its state saved; before its window is made there is nothing to save.
void CloseAsExit() {
  if (const plat::ui::HWND window = orv::App().mainWindow)
    plat::ui::PostMessage(window, plat::ui::WM_CLOSE, 1, 0);
  else
    _exit(1);
}

std::atomic<bool> g_displayLost{false};

// The X display went away under the window (the server ended, an ssh -X session dropped): the player
// closes as at Exit and ends with status 1.
void OnDisplayLost() {
  g_displayLost = true;
  const char* display = std::getenv("DISPLAY");
  plat::debug::DebugPrintf("The X display %s went away: closing as Exit does\n", display ? display : "");
  CloseAsExit();
}

// SIGINT, SIGTERM and SIGHUP close the player as its Exit does; the watcher is joined before exit.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&set_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
    // Blocked before any thread starts, so that every thread leaves them to the watcher.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    signalFd_ = signalfd(-1, &set_, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ >= 0 && stopFd_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~SignalWatch() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      (void)!write(stopFd_, &one, sizeof one);
      thread_.join();
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (stopFd_ >= 0) close(stopFd_);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      signalfd_siginfo info;
      if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      CloseAsExit();
    }
  }

  sigset_t set_;
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  orv::PlayerStart start;
  std::string error;
  if (!orv::JoinArguments(args, cwd, &start.commandLine, &error)) {
    std::fprintf(stderr, "orvanto: %s\n", error.c_str());
    return 1;
  }
  SignalWatch signals;
  start.beforeWindow = [] {
    plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
    // The window opens while the player builds its own window and skin.
    plat::ui::SetPresenterLostHandler(OnDisplayLost);
    plat::ui::BeginPresenter([](const std::string& reason) {
      std::fprintf(stderr, "orvanto: running headless%s\n",
                   reason.empty() ? " (ORVANTO_DISPLAY=none or no display)" : (": " + reason).c_str());
    });
  };
  const int status = orv::RunPlayer(start);
  plat::ui::StopPresenter();
  return g_displayLost ? 1 : status;
}
