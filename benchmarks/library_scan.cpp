// links: library core playlist decoders metadata foundation platform
// A library scan of 5,000 small tagged files (MP3, Ogg Vorbis and M4A in equal parts, each with tags of
// its own), made once in a temporary folder from the test fixtures, through the player core: the first
// scan into an empty library, an unchanged rescan, and, for comparison, reading the same files' tags
// through the core without a library. Counters: files per second, and the library file's bytes per
// track after the first scan.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "folder_scan.h"
#include "platform/text/utf.h"
#include "support/scan_core.h"

namespace {

namespace fs = std::filesystem;
// Builds a folder of small audio files by patching tag text in three fixtures, then measures
// reading and scanning them. Files makes the set on first use, and the three benchmarks share it,
// each with data folders of its own below the same root. Rates come from iterations times kFiles,
// and the scan benchmarks check the counts of their last scan so that a scan which skipped files
// is reported as an error.
constexpr int kFiles = 5000;

using Bytes = std::string;

Bytes ReadFixture(const char* name) {
  // Binary mode keeps the bytes exact; a file that can't be opened gives an empty string.
  std::ifstream in(std::string(ORVANTO_FIXTURES_DIR "/") + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces the first `from` by `to` of the same length, so no size field changes.
void Patch(Bytes& file, const std::string& from, const std::string& to) {
  const size_t at = file.find(from);
  // A text that is missing or of another length leaves the file as it was, without any report.
  // "Rising Tone" and "Track 00042" are both 11 bytes, so that pair is replaced.
  if (at != Bytes::npos && from.size() == to.size()) file.replace(at, to.size(), to);
}

std::string Number(const char* format, int n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// The Ogg page CRC (polynomial 0x04C11DB7, not reflected) over a page with its CRC field zeroed.
void FixOggPageCrcs(Bytes& file) {
  static uint32_t table[256];
  // Entry 1 works out to the polynomial itself, which is not zero, so it doubles as the mark that
  // the table is built.
  if (!table[1])
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      table[i] = r;
    }
  for (size_t at = file.find("OggS"); at != Bytes::npos && at + 27 <= file.size(); at = file.find("OggS", at + 4)) {
    const size_t segments = static_cast<uint8_t>(file[at + 26]);
    size_t length = 27 + segments;
    // A page is its 27-byte header, the segment table and the sum of the table's sizes: two
    // segments of 255 and 10 bytes give 27 + 2 + 265 = 294.
    for (size_t s = 0; s < segments && at + 27 + s < file.size(); ++s)
      length += static_cast<uint8_t>(file[at + 27 + s]);
    // A page running past the end of the file is left untouched.
    if (at + length > file.size()) break;
    for (int i = 22; i < 26; ++i) file[at + i] = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i)
      crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<uint8_t>(file[at + i])) & 0xFF];
    // The checksum is stored low byte first, at bytes 22 to 25 of the page.
    for (int i = 0; i < 4; ++i) file[at + 22 + i] = static_cast<char>(crc >> (8 * i));
  }
}

Bytes MakeFile(int i) {
  switch (i % 3) {
    case 0: {
      Bytes file = ReadFixture("mp3/tagged.mp3");
      Patch(file, "Rising Tone", Number("Track %05d", i));
      Patch(file, "Orvanto Tests", Number("Orvanto T%04d", i % 97));
      Patch(file, "Fixtures", Number("Album%03d", i % 211));
      return file;
    }
    case 1: {
      Bytes file = ReadFixture("tags/tagged.ogg");
      Patch(file, "title=Ogg Title", Number("title=Ogg %05d", i));
      Patch(file, "album=Ogg Album", Number("album=Album%03d", i % 211));
      Patch(file, "artist=First", Number("artist=A%04d", i % 97));
      // Patched text no longer matches the checksum of its page, and Ogg readers discard such
      // pages, so this must follow the last patch.
      FixOggPageCrcs(file);
      return file;
    }
    default: {
      Bytes file = ReadFixture("aac/tags.m4a");
      Patch(file, "Two Sines", Number("Sine %04d", i % 10000));
      Patch(file, "Orvanto", Number("Art %03d", i % 97));
      return file;
    }
  }
}

struct Corpus {
  fs::path root;
  std::u16string music;
  std::vector<std::u16string> paths;

  Corpus() {
    std::string templ = (fs::temp_directory_path() / "orvanto-bench-scan-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
    // writable buffer.
    root = ::mkdtemp(templ.data());
    const fs::path folder = root / "music";
    static const char* kExtensions[] = {".mp3", ".ogg", ".m4a"};
    for (int i = 0; i < kFiles; ++i) {
      // Fifty files to a folder makes 100 folders, album0 to album99.
      const fs::path dir = folder / ("album" + std::to_string(i / 50));
      fs::create_directories(dir);
      const fs::path path = dir / ("track" + std::to_string(i) + kExtensions[i % 3]);
      const Bytes bytes = MakeFile(i);
      // The temporary stream closes at the end of this statement, so the file is fully written
      // before anything scans it.
      std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      paths.push_back(plat::text::Utf8ToUtf16(path.string()));
    }
    music = plat::text::Utf8ToUtf16(folder.string());
  }
  ~Corpus() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which matters in a destructor.
    fs::remove_all(root, ec);
  }
};

Corpus& Files() {
  static Corpus corpus;
  return corpus;
}

using Core = orv::testing::ScanCore;

void BM_ReadTagsAlone(benchmark::State& state) {
  Corpus& corpus = Files();
  Core core(corpus.root / "no-library", false);
  for (auto _ : state) {
    for (const std::u16string& path : corpus.paths) benchmark::DoNotOptimize(core.core().ReadTrackItem(path));
  }
  // kIsRate divides by the elapsed time: 3 iterations make 15,000 files over the total seconds.
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadTagsAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FirstScan(benchmark::State& state) {
  Corpus& corpus = Files();
  int run = 0;
  tool::ScanCounts counts;
  double bytesPerTrack = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder for each run keeps the library empty at the start; reusing one would measure a
    // rescan from the second run on.
    const fs::path data = corpus.root / ("first" + std::to_string(run++));
    {
      // The inner scope destroys the core while timing is paused, so neither its construction nor
      // its teardown is counted, and the database size is read after it is gone.
      Core core(data, true);
      state.ResumeTiming();
      counts = tool::ScanFolders(core.core(), {corpus.music});
      state.PauseTiming();
    }
    bytesPerTrack = static_cast<double>(fs::file_size(data / "metadata.db")) / kFiles;
    state.ResumeTiming();
  }
  if (counts.stored != kFiles) state.SkipWithError(("stored " + std::to_string(counts.stored)).c_str());
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
  state.counters["db_bytes_per_track"] = bytesPerTrack;
}
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnchangedRescan(benchmark::State& state) {
  Corpus& corpus = Files();
  Core core(corpus.root / "rescan", true);
  // This untimed scan fills the library, so the timed ones should find all 5,000 files unchanged.
  tool::ScanFolders(core.core(), {corpus.music});
  tool::ScanCounts counts;
  for (auto _ : state) counts = tool::ScanFolders(core.core(), {corpus.music});
  if (counts.unchanged != kFiles) state.SkipWithError(("unchanged " + std::to_string(counts.unchanged)).c_str());
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
