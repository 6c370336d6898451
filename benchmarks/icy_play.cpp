// links: platform
// CPU time of `orvanto-tool play` of a 128 kbit/s ICY stream into the null audio device. A server on
// 127.0.0.1 sends the stream at its real rate (16,000 bytes a second, a metadata block every 16,000 bytes, a new title
// each minute) for ORVANTO_ICY_SECONDS seconds (default 15), then ends it. The tool's own CPU time (user + system, from
// wait4) less that of a 2 s run (the start-up) is reported per second of streaming, as a share of one core
// ("cpu_share_pct") and scaled to a 60 s run ("cpu_s_per_60s"). Goal: under 2% of one core (the decoder and the receive
// thread wait for data instead of polling).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/http_server.h"
#include "support/icy_stream.h"
#include "support/test_dir.h"

extern char** environ;

namespace {

constexpr std::size_t kBytesPerSecond = 16000;  // 128 kbit/s
constexpr std::size_t kMetaInterval = 16000;
constexpr int kPiecesPerSecond = 10;

int Seconds() {
  const char* text = std::getenv("ORVANTO_ICY_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 15;
}

// The stream: the fixture's MP3 frames over and over, with a title block after every kMetaInterval
// bytes, sent in tenths of a second.
void SendStream(LoopbackHttpServer::Connection& c, const std::string& mp3, int seconds) {
  if (!c.Send("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-metaint: " + std::to_string(kMetaInterval) +
              "\r\nContent-Type: audio/mpeg\r\n\r\n"))
    return;
  const std::size_t piece = kBytesPerSecond / kPiecesPerSecond;
  std::size_t audioSent = 0, blocks = 0, at = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < seconds * kPiecesPerSecond; ++n) {
    std::string out;
    for (std::size_t left = piece; left > 0;) {
      const std::size_t take = std::min({left, mp3.size() - at, kMetaInterval - audioSent % kMetaInterval});
      out.append(mp3, at, take);
      at = (at + take) % mp3.size();
      audioSent += take;
      left -= take;
      // A block every second; the title changes once a minute, as a radio's songs do.
      if (audioSent % kMetaInterval == 0) out += MetaBlock("StreamTitle='Song " + std::to_string(blocks++ / 60) + "';");
    }
    if (!c.Send(out)) return;
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (n + 1)));
  }
}

std::string ToolPath() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "orvanto-tool").string();
}

struct Usage {
  double cpu = -1, wall = 0;  // cpu < 0: the run failed
};

// One `orvanto-tool play` of a stream of `seconds` seconds: its CPU time (user + system) and wall time.
Usage PlayOnce(const std::string& mp3, int seconds) {
  int connections = 0;
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    // One pass: the reader's reconnect after the end finds the station off the air.
    if (++connections > 1) {
      c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
      return;
    }
    SendStream(c, mp3, seconds);
  });
  const std::string tool = ToolPath(), url = server.Url("/stream");
  TestDir home;
  setenv("ORVANTO_HOME", home.path().c_str(), 1);
  setenv("ORVANTO_AUDIO", "null", 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("play"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  Usage usage;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return usage;
  int status = 0;
  rusage r{};
  wait4(pid, &status, 0, &r);
  usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    usage.cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  return usage;
}

// The start-up (settings, library, plug-ins) is left out of the figure: a run of kShortSeconds is
// taken from the long run, and the difference is the CPU time of the extra seconds of streaming.
constexpr int kShortSeconds = 2;

void BM_IcyPlayCpu(benchmark::State& state) {
  const int seconds = std::max(Seconds(), kShortSeconds + 1);
  const std::string mp3 = ReadText(ORVANTO_FIXTURES_DIR "/mp3/cbr128.mp3");
  if (mp3.empty()) {
    state.SkipWithError("no fixture");
    return;
  }
  for (auto _ : state) {
    const Usage shortRun = PlayOnce(mp3, kShortSeconds);
    const Usage longRun = PlayOnce(mp3, seconds);
    if (shortRun.cpu < 0 || longRun.cpu < 0) {
      state.SkipWithError("orvanto-tool play failed");
      break;
    }
    state.SetIterationTime(longRun.wall);
    const double perSecond = std::max(0.0, longRun.cpu - shortRun.cpu) / (seconds - kShortSeconds);
    state.counters["cpu_s_long_run"] = longRun.cpu;
    state.counters["cpu_s_short_run"] = shortRun.cpu;
    state.counters["cpu_share_pct"] = 100.0 * perSecond;
    state.counters["cpu_s_per_60s"] = 60.0 * perSecond;
  }
}
BENCHMARK(BM_IcyPlayCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
