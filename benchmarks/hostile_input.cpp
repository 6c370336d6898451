// links: metadata playlist
// Hostile files that once stalled the readers: an Ogg Vorbis comment header repeating TITLE 30,000 and
// 100,000 times, an ID3 genre frame of 20,000 references, a genre text of "((" runs (309 KB and 1 MB),
// and a one-line ASX playlist of 20,000 and 100,000 entries, also behind a value full of '<param '.
// Each is made here, in memory or in a temporary folder; the time per read must grow with the file's
// size, not with its square.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "metadata/media_item.h"
#include "metadata/stream.h"
#include "metadata/tag_readers.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Pages of at most 255 lacing values carrying `packets` in order, the first page opening the stream.
Bytes Paginate(const std::vector<Bytes>& packets, std::uint64_t lastGranule) {
  std::vector<std::uint8_t> lacing;
  Bytes body;
  for (const Bytes& p : packets) {
    std::size_t n = p.size();
    for (; n >= 255; n -= 255) lacing.push_back(255);
    lacing.push_back(static_cast<std::uint8_t>(n));
    body.insert(body.end(), p.begin(), p.end());
  }
  Bytes out;
  std::size_t lace = 0, at = 0;
  for (std::uint32_t sequence = 0; lace < lacing.size(); ++sequence) {
    const std::size_t count = std::min<std::size_t>(255, lacing.size() - lace);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += lacing[lace + i];
    const bool last = lace + count == lacing.size();
    PutText(out, "OggS");
    out.push_back(0);
    out.push_back(sequence == 0 ? 2 : last ? 4 : 0);
    PutLe(out, last ? lastGranule : 0, 8);
    PutLe(out, 7, 4);
    PutLe(out, sequence, 4);
    PutLe(out, 0, 4);
    out.push_back(static_cast<std::uint8_t>(count));
    out.insert(out.end(), lacing.begin() + static_cast<std::ptrdiff_t>(lace),
               lacing.begin() + static_cast<std::ptrdiff_t>(lace + count));
    out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
               body.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    lace += count;
    at += bytes;
  }
  return out;
}

Bytes OggWithTitles(int titles) {
  Bytes ident = {1};
  PutText(ident, "vorbis");
  PutLe(ident, 0, 4);
  ident.push_back(2);
  PutLe(ident, 44100, 4);
  PutLe(ident, 0, 4);
  PutLe(ident, 128000, 4);
  PutLe(ident, 0, 4);
  ident.insert(ident.end(), {0xB8, 1});
  Bytes comment = {3};
  PutText(comment, "vorbis");
  PutLe(comment, 4, 4);
  PutText(comment, "test");
  PutLe(comment, static_cast<std::uint64_t>(titles), 4);
  for (int i = 0; i < titles; ++i) {
    const std::string c = "TITLE=Title number " + std::to_string(i);
    PutLe(comment, c.size(), 4);
    PutText(comment, c);
  }
  comment.push_back(1);
  Bytes setup = {5};
  PutText(setup, "vorbis");
  setup.resize(setup.size() + 20);
  return Paginate({ident, comment, setup, Bytes(400, 0x11)}, 44100 * 3);
}

// An ID3v2.3 tag holding one TCON frame with `text`.
Bytes GenreTag(const std::string& text) {
  const auto frameSize = static_cast<std::uint32_t>(text.size() + 1);
  Bytes tag;
  PutText(tag, "ID3");
  tag.insert(tag.end(), {3, 0, 0});
  const std::uint32_t size = frameSize + 10;
  for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
  PutText(tag, "TCON");
  for (int shift = 24; shift >= 0; shift -= 8) tag.push_back(static_cast<std::uint8_t>(frameSize >> shift));
  tag.insert(tag.end(), {0, 0, 0});
  PutText(tag, text);
  return tag;
}

void BM_OggRepeatedTitles(benchmark::State& state) {
  const Bytes file = OggWithTitles(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    orv::ComPtr<orv::MemoryStream> stream(orv::MemoryStream::Create(file));
    auto reader = orv::MakeStreamReader(stream.get());
    orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
    benchmark::DoNotOptimize(orv::ReadOggTags(reader.get(), u"/hostile.ogg", item.get()));
  }
  state.counters["file_kb"] = static_cast<double>(file.size()) / 1024;
}
BENCHMARK(BM_OggRepeatedTitles)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ReadGenreTag(benchmark::State& state, const Bytes& tag) {
  for (auto _ : state) {
    orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
    benchmark::DoNotOptimize(orv::ReadId3v2Tag(tag.data(), tag.size(), -1, item.get()));
  }
  state.counters["file_kb"] = static_cast<double>(tag.size()) / 1024;
}

void BM_Id3GenreReferences(benchmark::State& state) {
  std::string refs;
  for (int i = 0; i < state.range(0); ++i) refs += "(" + std::to_string(i % 148) + ")";
  ReadGenreTag(state, GenreTag(refs));
}
BENCHMARK(BM_Id3GenreReferences)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_Id3GenreParenRuns(benchmark::State& state) {
  ReadGenreTag(state, GenreTag(std::string(static_cast<std::size_t>(state.range(0)), '(')));
}
BENCHMARK(BM_Id3GenreParenRuns)->Arg(309 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/orvanto-bench-XXXXXX";
    folder = mkdtemp(tmpl) ? tmpl : "/tmp";
    setenv("ORVANTO_HOME", folder.c_str(), 1);
  }
  ~Scratch() { std::filesystem::remove_all(folder); }
  std::string folder;
};

// A one-line ASX list of `entries` entries, behind a PARAM whose value holds `paramsInValue` times
// '<param ' (each looks like the start of a PARAM tag to the encoding search), loaded per iteration.
void LoadOneLineAsx(benchmark::State& state, const char* name, int paramsInValue) {
  static Scratch scratch;
  const int entries = static_cast<int>(state.range(0));
  const std::string path = scratch.folder + "/" + name + "-" + std::to_string(entries) + ".asx";
  {
    std::ofstream out(path, std::ios::binary);
    out << "<asx version=\"3.0\">";
    if (paramsInValue > 0) {
      out << "<param name=\"note\" value=\"";
      for (int i = 0; i < paramsInValue; ++i) out << "<param ";
      out << "\"/>";
    }
    for (int i = 0; i < entries; ++i) out << "<entry><ref href=\"http://radio.example/" << i << "\"/></entry>";
    out << "</asx>";
  }
  const std::u16string widePath = plat::text::Utf8ToUtf16(path);
  for (auto _ : state) {
    orv::Playlist playlist;
    playlist.LoadPlaylist(widePath);
    if (playlist.GetCount() != entries) state.SkipWithError("wrong entry count");
  }
  state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
}

void BM_AsxOneLine(benchmark::State& state) { LoadOneLineAsx(state, "one-line", 0); }
BENCHMARK(BM_AsxOneLine)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AsxTagsInsideAValue(benchmark::State& state) {
  LoadOneLineAsx(state, "in-value", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_AsxTagsInsideAValue)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
