// links: core
// Throughput of the file reader on a 64 MB file, with and without the read-ahead thread, for a few
// decoder read sizes. Every transfer takes the reader's spin lock, whose last unlock sleeps 1 ms, so
// small reads are bound by the lock rather than by the disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/file_reader.h"
#include "platform/text/utf.h"

namespace {

constexpr std::size_t kFileSize = 64u << 20;

const std::string& TestFile() {
  static const std::string path = [] {
    char templ[] = "/tmp/orvanto-bench-XXXXXX";
    const int fd = ::mkstemp(templ);
    std::vector<char> block(1 << 20, 'x');
    for (std::size_t done = 0; fd >= 0 && done < kFileSize; done += block.size()) {
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    }
    if (fd >= 0) ::close(fd);
    std::atexit([] { std::remove(TestFile().c_str()); });
    return std::string(templ);
  }();
  return path;
}

// range(0): read size; range(1): 1 = read-ahead thread (agressiveBuffers with a 2 MB ring).
void BM_ReadWholeFile(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  const bool readAhead = state.range(1) != 0;
  orv::FileReaderSettings settings;
  settings.fileCacheSize = readAhead ? 2048 : 64;
  settings.agressiveBuffers = readAhead ? 1 : 0;
  orv::SetFileReaderSettingsForTest(&settings);
  const std::u16string path = plat::text::Utf8ToUtf16(TestFile());
  std::vector<char> buffer(chunk);
  for (auto _ : state) {
    orv::ReaderRecord r = orv::FileReaderRecord;
    r.init(&r);
    if (r.open(&r, path.c_str()) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    std::size_t total = 0;
    while (const std::int32_t n = r.read(&r, buffer.data(), 1, static_cast<std::int32_t>(chunk))) total += n;
    r.close(&r);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  orv::SetFileReaderSettingsForTest(nullptr);
}
BENCHMARK(BM_ReadWholeFile)
    ->ArgsProduct({{4096, 16384, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
