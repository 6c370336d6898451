// links: playlist
// Loading and saving a 100,000-entry M3U8 playlist, as a large library list is kept.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/text/utf.h"
#include "playlist/playlist.h"

namespace {

constexpr int kEntries = 100000;

// Building the fixture writes the playlist that BM_LoadM3u8 reads back and BM_SaveM3u8 starts
// from, so both work on the same entries.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/orvanto-bench-XXXXXX";
    folder = mkdtemp(tmpl) ? tmpl : "/tmp";
    setenv("ORVANTO_HOME", folder.c_str(), 1);
    path = plat::text::Utf8ToUtf16(folder + "/big.m3u8");
    orv::Playlist p;
    for (int i = 0; i < kEntries; ++i) {
      // Entries differ in path, title and duration, and twelve share an album folder: entry 25 is
      // in "Album 2" and lasts 180025. The dash is three bytes in UTF-8, so titles are not plain
      // ASCII.
      const std::string n = std::to_string(i);
      const std::u16string title = plat::text::Utf8ToUtf16("Artist " + n + " \xe2\x80\x94 Song " + n);
      p.Insert(plat::text::Utf8ToUtf16("/home/user/Music/Album " + std::to_string(i / 12) + "/" + n + ".mp3"), -1,
               &title, 180000 + i);
    }
    p.Save(path);
  }
  ~Scratch() { std::filesystem::remove_all(folder); }
  std::string folder;
  std::u16string path;
};

// Built on the first call, which both benchmarks make before their loop, so writing the file is
// not timed.
Scratch& Files() {
  static Scratch scratch;
  return scratch;
}

void BM_LoadM3u8(benchmark::State& state) {
  const std::u16string& path = Files().path;
  for (auto _ : state) {
    // Declared inside the loop, so each round starts from an empty list and its destruction is
    // timed too.
    orv::Playlist p;
    if (p.LoadPlaylist(path) != 0 || p.GetCount() != kEntries) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(p.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_LoadM3u8)->Unit(benchmark::kMillisecond);

void BM_SaveM3u8(benchmark::State& state) {
  orv::Playlist p;
  p.LoadPlaylist(Files().path);
  // A separate output file, so saving leaves big.m3u8 as the load benchmark expects it.
  const std::u16string out = plat::text::Utf8ToUtf16(Files().folder + "/out.m3u8");
  for (auto _ : state) {
    // Save reports success as 1, LoadPlaylist as 0.
    if (p.Save(out) != 1) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SaveM3u8)->Unit(benchmark::kMillisecond);

}  // namespace
