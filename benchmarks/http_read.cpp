// links: core
// 200 MB from a server on 127.0.0.1, read through the HTTP reader in decoder-sized pieces, against curl
// fetching the same resource to /dev/null. The goal is the reader with the player's default settings at
// most 1.3 times curl's time; the ratios of the default-ring runs are printed at the end. The reader runs
// with the default ring (httpBufferSize, 1 MB) and, for comparison, with a 128 KB one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "core/http_reader.h"
#include "support/http_server.h"

namespace {

constexpr std::size_t kTotal = 200u << 20;
// Mean seconds of the runs: the default ring's by read size, and curl's.
std::map<std::int64_t, double> g_defaultRingSeconds;
double g_curlSeconds = 0;

LoopbackHttpServer& Server() {
  static LoopbackHttpServer server([](LoopbackHttpServer::Connection& c) {
    static const std::string block(1 << 20, 'x');
    if (!c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(kTotal) +
                "\r\n\r\n"))
      return;
    for (std::size_t sent = 0; sent < kTotal; sent += block.size())
      if (!c.Send(block)) return;
  });
  return server;
}

void BM_HttpReader(benchmark::State& state) {
  orv::HttpReaderSettings settings;  // the player's defaults, with the ring size of the second argument (0: default)
  if (state.range(1) > 0) settings.bufferSize = static_cast<std::int32_t>(state.range(1));
  orv::SetHttpReaderSettingsForTest(&settings);
  const std::string url = Server().Url("/big.mp3");
  const std::u16string wide(url.begin(), url.end());
  std::string buffer(static_cast<std::size_t>(state.range(0)), '\0');
  for (auto _ : state) {
    // Connection bring-ups are spaced a second apart; the wait is left out of the figure, which is the
    // transfer from the open to the last byte.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto start = std::chrono::steady_clock::now();
    orv::ReaderRecord reader = orv::HttpReaderRecord;
    reader.init(&reader);
    reader.open(&reader, wide.c_str());
    std::size_t total = 0;
    for (std::int32_t n; (n = reader.read(&reader, buffer.data(), 1, static_cast<std::int32_t>(buffer.size()))) > 0;)
      total += static_cast<std::size_t>(n);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (state.range(1) == 0) g_defaultRingSeconds[state.range(0)] += seconds / static_cast<double>(state.max_iterations);
    reader.close(&reader);
    reader.quit(&reader);
    if (total != kTotal) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_HttpReader)
    ->Args({4096, 0})
    ->Args({16384, 0})
    ->Args({4096, 131072})
    ->Args({16384, 131072})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_Curl(benchmark::State& state) {
  const std::string command = "curl -s -o /dev/null '" + Server().Url("/big.mp3") + "'";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    g_curlSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.max_iterations);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
  if (g_curlSeconds > 0)
    for (const auto& [readSize, seconds] : g_defaultRingSeconds)
      std::printf("reader (default ring, %lld-byte reads) / curl = %.2f (goal: at most 1.3)\n",
                  static_cast<long long>(readSize), seconds / g_curlSeconds);
}
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
