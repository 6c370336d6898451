// links: library tag
// Tags read per second over 2,000 tagged MP3 files: the library's reading (ReadFileTags with the ID3
// reader) against TagLib on the same files. The files are made once, in a temporary folder, from one
// fixture's audio with a different ID3v2.3 tag each.
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/media_item.h"
#include "library/tag_readers.h"
#include "platform/text/utf.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 2000;

std::vector<std::uint8_t> Frame(const char* id, const std::string& text) {
  std::vector<std::uint8_t> f(id, id + 4);
  const auto n = static_cast<std::uint32_t>(text.size() + 1);
  for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(n >> s));
  f.insert(f.end(), {0, 0, 0});
  f.insert(f.end(), text.begin(), text.end());
  return f;
}

struct Corpus {
  fs::path dir;
  std::vector<std::string> paths;
  std::vector<std::u16string> widePaths;

  Corpus() {
    std::ifstream in(ORVANTO_FIXTURES_DIR "/tags/id3_none.mp3", std::ios::binary);
    const std::vector<char> audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string templ = (fs::temp_directory_path() / "orvanto-bench-tags-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    for (int i = 0; i < kFiles; ++i) {
      std::vector<std::uint8_t> body;
      for (const auto& f : {Frame("TIT2", "Title " + std::to_string(i)), Frame("TPE1", "Artist " + std::to_string(i % 97)),
                            Frame("TALB", "Album " + std::to_string(i % 211)), Frame("TRCK", std::to_string(i % 20 + 1) + "/20"),
                            Frame("TCON", "(" + std::to_string(i % 148) + ")"), Frame("TYER", std::to_string(1950 + i % 70))})
        body.insert(body.end(), f.begin(), f.end());
      body.resize(body.size() + 256, 0);  // padding, as writers leave it
      const auto n = static_cast<std::uint32_t>(body.size());
      std::vector<std::uint8_t> header = {'I', 'D', '3', 3, 0, 0, static_cast<std::uint8_t>((n >> 21) & 0x7F),
                                          static_cast<std::uint8_t>((n >> 14) & 0x7F),
                                          static_cast<std::uint8_t>((n >> 7) & 0x7F), static_cast<std::uint8_t>(n & 0x7F)};
      const fs::path path = dir / ("track" + std::to_string(i) + ".mp3");
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
      out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
      out.write(audio.data(), static_cast<std::streamsize>(audio.size()));
      paths.push_back(path.string());
      widePaths.push_back(plat::text::Utf8ToUtf16(path.string()));
    }
  }
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Corpus& Files() {
  static Corpus corpus;
  return corpus;
}

std::int32_t Mp3Answer(orv::ReaderRecord*, const char16_t*, orv::MediaItem*) {
  return static_cast<std::int32_t>(orv::kTagReadMarker | orv::kTagReadNothing | orv::TAGFMT_ID3);
}

void BM_LibraryReadFileTags(benchmark::State& state) {
  Corpus& corpus = Files();
  auto reader = orv::MakeFileReader();
  orv::DecModule decoder{};
  decoder.readMetadata = &Mp3Answer;
  decoder.reader = reader.get();
  orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
  for (auto _ : state) {
    for (const std::u16string& path : corpus.widePaths) {
      item->Reset(path.c_str());
      orv::ReadFileTags(item.get(), &decoder);
      benchmark::DoNotOptimize(item.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_LibraryReadFileTags)->Unit(benchmark::kMillisecond);

void BM_TagLibRead(benchmark::State& state) {
  Corpus& corpus = Files();
  for (auto _ : state) {
    for (const std::string& path : corpus.paths) {
      TagLib::MPEG::File file(path.c_str(), false);
      const TagLib::Tag* tag = file.tag();
      benchmark::DoNotOptimize(tag ? tag->title().size() + tag->artist().size() + tag->album().size() +
                                         tag->genre().size() + tag->track() + tag->year()
                                   : 0u);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_TagLibRead)->Unit(benchmark::kMillisecond);

}  // namespace
