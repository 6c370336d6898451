// links: metadata tag
// Tags read per second over 2,000 tagged MP3 files: the library's reading (ReadFileTags with the ID3
// reader) against TagLib on the same files. The files are made once, in a temporary folder, from one
// fixture's audio with a different ID3v2.3 tag each. The same for 2,000 files each of an APE tag after
// MP3 audio, Windows Media (ASF), Ogg Vorbis and MP4, built byte by byte.
#include <benchmark/benchmark.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/vorbisfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "metadata/media_item.h"
#include "metadata/tag_readers.h"
#include "platform/text/utf.h"

namespace {

namespace fs = std::filesystem;
// Sets the size of each corpus and also the factor in SetItemsProcessed, so the reported items per
// second stay files per second when it changes.
constexpr int kFiles = 2000;

// Builds one ID3v2.3 text frame from the first four characters of id. "Title 0" has 7 characters,
// so the size field holds 8 and the frame takes 10 + 8 = 18 bytes.
std::vector<std::uint8_t> Frame(const char* id, const std::string& text) {
  std::vector<std::uint8_t> f(id, id + 4);
  // The size counts the encoding byte as well as the text, but not the 10-byte frame header.
  // ID3v2.3 stores it as a plain big-endian number, unlike the 7-bit groups of the tag header.
  const auto n = static_cast<std::uint32_t>(text.size() + 1);
  for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<std::uint8_t>(n >> s));
  // Two flag bytes, then encoding 0, which is ISO-8859-1; the text that follows needs no
  // terminator.
  f.insert(f.end(), {0, 0, 0});
  f.insert(f.end(), text.begin(), text.end());
  return f;
}

struct Corpus {
  fs::path dir;
  std::vector<std::string> paths;
  std::vector<std::u16string> widePaths;

  // Reads the fixture's audio once and writes it behind a freshly built tag for each file. The
  // values depend on the index alone, so the corpus has the same content on every run.
  Corpus() {
    std::ifstream in(ORVANTO_FIXTURES_DIR "/tags/id3_none.mp3", std::ios::binary);
    const std::vector<char> audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string templ = (fs::temp_directory_path() / "orvanto-bench-tags-XXXXXX").string();
    // mkdtemp replaces the X characters in place and creates the folder, hence the writable string
    // rather than a literal.
    dir = ::mkdtemp(templ.data());
    for (int i = 0; i < kFiles; ++i) {
      std::vector<std::uint8_t> body;
      // The moduli make artists, albums and genres repeat across files as in a real collection.
      // TCON holds a genre number in parentheses, from "(0)" to "(147)".
      for (const auto& f :
           {Frame("TIT2", "Title " + std::to_string(i)), Frame("TPE1", "Artist " + std::to_string(i % 97)),
            Frame("TALB", "Album " + std::to_string(i % 211)), Frame("TRCK", std::to_string(i % 20 + 1) + "/20"),
            Frame("TCON", "(" + std::to_string(i % 148) + ")"), Frame("TYER", std::to_string(1950 + i % 70))})
        body.insert(body.end(), f.begin(), f.end());
      // The zeros count towards the tag size below, so the audio must start after them; a zero
      // byte where a frame id should stand tells a reader that the frames have ended.
      body.resize(body.size() + 256, 0);  // padding, as writers leave it
      const auto n = static_cast<std::uint32_t>(body.size());
      // The tag size leaves out these 10 header bytes and carries 7 bits per byte, so that no size
      // byte has its top bit set. File 0 has 99 bytes of frames and 256 of padding: 355 is written
      // as 0, 0, 2, 99.
      std::vector<std::uint8_t> header = {'I',
                                          'D',
                                          '3',
                                          3,
                                          0,
                                          0,
                                          static_cast<std::uint8_t>((n >> 21) & 0x7F),
                                          static_cast<std::uint8_t>((n >> 14) & 0x7F),
                                          static_cast<std::uint8_t>((n >> 7) & 0x7F),
                                          static_cast<std::uint8_t>(n & 0x7F)};
      const fs::path path = dir / ("track" + std::to_string(i) + ".mp3");
      // The stream is local to the loop body, so the file is flushed and closed before the next
      // one starts.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
      out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
      out.write(audio.data(), static_cast<std::streamsize>(audio.size()));
      paths.push_back(path.string());
      // The library takes UTF-16 paths and TagLib narrow ones. Keeping both lists means no
      // conversion falls into the timed loops.
      widePaths.push_back(plat::text::Utf8ToUtf16(path.string()));
    }
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~Corpus() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on the first call and shared by both MP3 benchmarks, which call it before their timed
// loops, so writing the files is not measured. The folder goes when statics are destroyed at exit.
Corpus& Files() {
  static Corpus corpus;
  return corpus;
}

// Reads nothing itself: it ignores its arguments and returns the code for the ID3 format, which
// leaves the reading to ReadFileTags.
std::int32_t Mp3Answer(orv::ReaderRecord*, const char16_t*, orv::MediaItem*) {
  return orv::HostTagReadCode(orv::TAGFMT_ID3);
}

void BM_LibraryReadFileTags(benchmark::State& state) {
  Corpus& corpus = Files();
  auto reader = orv::MakeFileReader();
  // Value-initialised, so the members not set below are zero or null. The decoder gets a raw
  // pointer to the reader, which therefore has to stay alive as long as the decoder is used.
  orv::DecModule decoder{};
  decoder.readMetadata = &Mp3Answer;
  decoder.reader = reader.get();
  // One item serves the whole run and is reset to each path, which keeps item creation out of the
  // measurement.
  orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
  for (auto _ : state) {
    // One iteration is a pass over the whole corpus, so the reported milliseconds are for 2,000
    // files.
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
      // The false argument turns off reading of audio properties, so that tags alone are compared.
      // Opening and closing the file is part of the measured work.
      TagLib::MPEG::File file(path.c_str(), false);
      const TagLib::Tag* tag = file.tag();
      // Uses six fields, so that the cost of fetching the values is counted and the compiler
      // cannot drop it.
      benchmark::DoNotOptimize(tag ? tag->title().size() + tag->artist().size() + tag->album().size() +
                                         tag->genre().size() + tag->track() + tag->year()
                                   : 0u);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_TagLibRead)->Unit(benchmark::kMillisecond);

// ---- The other container formats -------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Appends in place; more must not be b itself, since a vector cannot insert a range of its own
// elements.
void Put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Copies the characters without a length or terminator; callers add whichever their format needs.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Little-endian, lowest byte first: Le(0x161, 2) gives 61 01. Bits that do not fit in n bytes are
// dropped.
Bytes Le(std::uint64_t v, int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
// Big-endian, filled from the last byte backwards: Be(1, 4) gives 00 00 00 01.
Bytes Be(std::uint64_t v, int n) {
  Bytes b(n);
  for (int i = 0; i < n; ++i) b[n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

struct Values {
  std::string title, artist, album, genre;
  int track, year;
};
// Derives the values from the index alone. Index 100 gives Artist 3, Album 100, Genre 10, track 1
// and year 1980. Index 0 must keep the title "Title 0", which LibraryRead and TagLibRead check
// before they time anything.
Values ValuesOf(int i) {
  return {"Title " + std::to_string(i),
          "Artist " + std::to_string(i % 97),
          "Album " + std::to_string(i % 211),
          "Genre " + std::to_string(i % 30),
          i % 20 + 1,
          1950 + i % 70};
}

// APEv2 tag with header and footer after MP3 audio.
Bytes ApeFile(const Values& v) {
  std::ifstream in(ORVANTO_FIXTURES_DIR "/tags/id3_none.mp3", std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Items are gathered first because the header in front of them already states their total size
  // and count.
  Bytes items;
  int count = 0;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"Title", v.title},
                                   {"Artist", v.artist},
                                   {"Album", v.album},
                                   {"Genre", v.genre},
                                   {"Track", std::to_string(v.track)},
                                   {"Year", std::to_string(v.year)}}) {
    // An APE item is the value's length, its flags, the key, a zero byte and the value. The length
    // covers the value alone, and flags of 0 mark it as UTF-8 text.
    Put(items, Le(value.size(), 4));
    Put(items, Le(0, 4));
    Put(items, Str(key));
    items.push_back(0);
    Put(items, Str(value));
    ++count;
  }
  // Header and footer are the same 32 bytes except for bit 29, which marks the header; bit 31 says
  // that the tag has one. The lambda reads items and count by reference, so it may run only once
  // both are final.
  auto head = [&](bool isHeader) {
    Bytes h = Str("APETAGEX");
    Put(h, Le(2000, 4));
    // The size covers the items and the 32-byte footer but not the header. For file 0 the items
    // take 118 bytes, so 150 is written.
    Put(h, Le(items.size() + 32, 4));
    Put(h, Le(count, 4));
    Put(h, Le(0x80000000u | (isHeader ? 0x20000000u : 0), 4));
    Put(h, Bytes(8, 0));
    return h;
  };
  Put(file, head(true));
  Put(file, items);
  Put(file, head(false));
  return file;
}

// The first three fields are stored little-endian and the last eight bytes in written order, so
// 0x75b22630 starts the file as 30 26 B2 75.
Bytes Guid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::uint64_t d4) {
  Bytes b = Le(d1, 4);
  Put(b, Le(d2, 2));
  Put(b, Le(d3, 2));
  Put(b, Be(d4, 8));
  return b;
}
// The size field counts the whole object: 16 bytes of GUID, 8 of the size itself, then the body.
Bytes AsfObject(const Bytes& guid, const Bytes& body) {
  Bytes o = guid;
  Put(o, Le(24 + body.size(), 8));
  Put(o, body);
  return o;
}
// Widens each character to UTF-16LE by adding a zero byte, which is right for the ASCII values
// used here. The terminator counts in the lengths the callers write: "Title 0" takes 16 bytes.
Bytes Wide(const std::string& s) {
  Bytes b;
  for (char c : s) Put(b, {static_cast<std::uint8_t>(c), 0});
  Put(b, {0, 0});
  return b;
}

// Header object (file properties, an audio stream, content description, extended content description),
// then a data object of silence.
Bytes AsfFile(const Values& v) {
  Bytes fileProps = Guid(0, 0, 0, 0);  // file id
  Put(fileProps, Le(0, 8 * 5));        // size, date, packets, duration, send duration
  Put(fileProps, Le(0, 8));            // preroll
  Put(fileProps, Le(2, 4));            // flags: seekable
  // Smallest and largest packet size are equal, as ASF requires, and match the 3,200 bytes of
  // silence in the data object.
  Put(fileProps, Le(3200, 4));
  Put(fileProps, Le(3200, 4));
  // Maximum bit rate, in step with the 16,000 bytes per second in the wave format: 16,000 x 8 =
  // 128,000.
  Put(fileProps, Le(128000, 4));
  // An 18-byte WAVEFORMATEX: format, channels, sample rate, bytes per second, block size, bits per
  // sample and a zero count of extra bytes.
  Bytes wave = Le(0x161, 2);
  Put(wave, Le(2, 2));
  Put(wave, Le(44100, 4));
  Put(wave, Le(16000, 4));
  Put(wave, Le(2973, 2));
  Put(wave, Le(16, 2));
  Put(wave, Le(0, 2));
  Bytes stream = Guid(0xf8699e40, 0x5b4d, 0x11cf, 0xa8fd00805f5c442bull);
  Put(stream, Guid(0x20fb5700, 0x5b55, 0x11cf, 0xa8fd00805f5c442bull));
  Put(stream, Le(0, 8));
  // The length of the wave format, then a zero length for the error correction data, which is left
  // out.
  Put(stream, Le(wave.size(), 4));
  Put(stream, Le(0, 4));
  Put(stream, Le(1, 2));
  Put(stream, Le(0, 4));
  Put(stream, wave);
  const Bytes t = Wide(v.title), a = Wide(v.artist);
  Bytes cd = Le(t.size(), 2);
  Put(cd, Le(a.size(), 2));
  Put(cd, Le(0, 6));
  Put(cd, t);
  Put(cd, a);
  // The number of descriptors; it has to match the list below.
  Bytes ecd = Le(4, 2);
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"WM/AlbumTitle", v.album},
                                    {"WM/Genre", v.genre},
                                    {"WM/TrackNumber", std::to_string(v.track)},
                                    {"WM/Year", std::to_string(v.year)}}) {
    const Bytes n = Wide(name), d = Wide(value);
    Put(ecd, Le(n.size(), 2));
    Put(ecd, n);
    // Value type 0 is a Unicode string, so track number and year are stored as text too.
    Put(ecd, Le(0, 2));
    Put(ecd, Le(d.size(), 2));
    Put(ecd, d);
  }
  Bytes objects = AsfObject(Guid(0x8cabdca1, 0xa947, 0x11cf, 0x8ee400c00c205365ull), fileProps);
  Put(objects, AsfObject(Guid(0xb7dc0791, 0xa9b7, 0x11cf, 0x8ee600c00c205365ull), stream));
  Put(objects, AsfObject(Guid(0x75b22633, 0x668e, 0x11cf, 0xa6d900aa0062ce6cull), cd));
  Put(objects, AsfObject(Guid(0xd2d0a440, 0xe307, 0x11d2, 0x97f000a0c95ea850ull), ecd));
  Bytes file = Guid(0x75b22630, 0x668e, 0x11cf, 0xa6d900aa0062ce6cull);
  // The header object has six more bytes than AsfObject's 24: the 4-byte object count and two
  // reserved bytes. The size is therefore 30 plus the objects, and the count of 4 must match what
  // was put in.
  Put(file, Le(30 + objects.size(), 8));
  Put(file, Le(4, 4));
  Put(file, {1, 2});
  Put(file, objects);
  Bytes data = Guid(0, 0, 0, 0);
  Put(data, Le(0, 8));
  Put(data, {1, 1});
  Put(data, Bytes(3200, 0));
  Put(file, AsfObject(Guid(0x75b22636, 0x668e, 0x11cf, 0xa6d900aa0062ce6cull), data));
  return file;
}

void OggPage(Bytes& out, std::uint8_t flags, std::uint64_t granule, std::uint32_t sequence,
             const std::vector<Bytes>& packets) {
  // The lacing table gives packet lengths as runs of 255 ended by a smaller byte: 1,000 bytes
  // become 255, 255, 255, 235. A length that is an exact multiple of 255 still needs a closing 0,
  // which is why the push after the loop is unconditional.
  Bytes lacing, body;
  for (const Bytes& p : packets) {
    std::size_t n = p.size();
    for (; n >= 255; n -= 255) lacing.push_back(255);
    lacing.push_back(static_cast<std::uint8_t>(n));
    Put(body, p);
  }
  Put(out, Str("OggS"));
  Put(out, {0, flags});
  Put(out, Le(granule, 8));
  // The same serial number on each page ties the pages to one logical stream.
  Put(out, Le(0x1234, 4));
  Put(out, Le(sequence, 4));
  Put(out, Le(0, 4));
  // The segment count is a single byte, so the packets given to one page may need at most 255
  // lacing entries.
  out.push_back(static_cast<std::uint8_t>(lacing.size()));
  Put(out, lacing);
  Put(out, body);
}

Bytes OggFile(const Values& v) {
  Bytes ident = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  Put(ident, Le(0, 4));
  ident.push_back(2);
  Put(ident, Le(44100, 4));
  Put(ident, Le(0, 4));
  Put(ident, Le(128000, 4));
  Put(ident, Le(0, 4));
  // The first byte packs the two block sizes as powers of two: 8 for 256 and 11 for 2,048 samples.
  // The 1 is the framing bit that ends the packet.
  Put(ident, {0xB8, 1});
  Bytes comment = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  const std::string vendor = "Xiph.Org libVorbis I 20200704";
  Put(comment, Le(vendor.size(), 4));
  Put(comment, Str(vendor));
  const std::vector<std::string> comments = {"TITLE=" + v.title,
                                             "ARTIST=" + v.artist,
                                             "ALBUM=" + v.album,
                                             "GENRE=" + v.genre,
                                             "TRACKNUMBER=" + std::to_string(v.track),
                                             "DATE=" + std::to_string(v.year)};
  // The count and the length before each "NAME=value" entry are little-endian, unlike most
  // container formats with big-endian sizes.
  Put(comment, Le(comments.size(), 4));
  for (const std::string& c : comments) {
    Put(comment, Le(c.size(), 4));
    Put(comment, Str(c));
  }
  comment.push_back(1);
  Bytes setup = {5, 'v', 'o', 'r', 'b', 'i', 's'};
  // Filler behind a valid packet signature: enough for reading tags, but no decoder could set
  // itself up from it.
  Put(setup, Bytes(3000, 0x42));
  Bytes file;
  // Vorbis wants the identification packet alone on the first page, which flag 2 marks as the
  // start of the stream; comment and setup share the second.
  OggPage(file, 2, 0, 0, {ident});
  OggPage(file, 0, 0, 1, {comment, setup});
  // Sequence numbers run on from 2 to 5, and flag 4 marks the last page. Its granule position,
  // 17,640 samples at 44,100 Hz, makes the stream 0.4 seconds long.
  for (int i = 0; i < 4; ++i) OggPage(file, i == 3 ? 4 : 0, 4410 * (i + 1), 2 + i, {Bytes(1000, 0x5A)});
  return file;
}

// The size includes the 8 bytes of size and type, so nested atoms are built from the inside out.
// The type must be four characters long.
Bytes Atom(const std::string& type, const Bytes& body) {
  Bytes a = Be(8 + body.size(), 4);
  Put(a, Str(type));
  Put(a, body);
  return a;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) Put(b, p);
  return b;
}
// The data atom starts with type 1, UTF-8 text, and a zero locale. "Title 0" gives a 23-byte data
// atom inside a 31-byte item.
Bytes Mp4Text(const std::string& type, const std::string& text) {
  return Atom(type, Atom("data", Cat({Be(1, 4), Be(0, 4), Str(text)})));
}

// ftyp, media data, then the movie: one audio track and the item list.
Bytes Mp4File(const Values& v) {
  // Kept apart from the names because a hex escape takes in any hex digits that follow: the A of
  // "ART", the a of "alb" and the d of "day" would become part of it.
  const std::string c = "\xA9";
  // The track item differs from the text items: its type is 0, for binary, and its value is 8
  // bytes with the track number and the total of 20 as 16-bit numbers.
  const Bytes ilst =
      Atom("ilst", Cat({Mp4Text(c + "nam", v.title), Mp4Text(c + "ART", v.artist), Mp4Text(c + "alb", v.album),
                        Mp4Text(c + "gen", v.genre), Mp4Text(c + "day", std::to_string(v.year)),
                        Atom("trkn", Atom("data", Cat({Be(0, 8), Be(0, 2), Be(v.track, 2), Be(20, 2), Be(0, 2)})))}));
  // The first four bytes are version and flags, which meta carries before its child atoms.
  const Bytes meta = Atom("meta", Cat({Be(0, 4), Atom("hdlr", Cat({Be(0, 8), Str("mdirappl"), Be(0, 9)})), ilst}));
  // The duration is in units of the time scale: 44,100 x 3 is 3 seconds, the same as the 3,000 at
  // 1,000 per second in mvhd.
  const Bytes mdhd = Atom("mdhd", Cat({Be(0, 12), Be(44100, 4), Be(44100 * 3, 4), Be(0, 4)}));
  const Bytes mp4a =
      Atom("mp4a", Cat({Be(0, 6), Be(1, 2), Be(0, 8), Be(2, 2), Be(16, 2), Be(0, 4), Be(44100, 2), Be(0, 2)}));
  const Bytes stsd = Atom("stsd", Cat({Be(0, 4), Be(1, 4), mp4a}));
  const Bytes trak = Atom("trak", Atom("mdia", Cat({mdhd, Atom("minf", Atom("stbl", stsd))})));
  const Bytes mvhd = Atom("mvhd", Cat({Be(0, 12), Be(1000, 4), Be(3000, 4), Be(0, 80)}));
  // With moov last, a reader has to step over the 4,008 bytes of mdat before it finds the tags.
  return Cat({Atom("ftyp", Cat({Str("M4A "), Be(0, 4), Str("M4A isom")})), Atom("mdat", Bytes(4000, 0)),
              Atom("moov", Cat({mvhd, trak, Atom("udta", meta)}))});
}

struct FormatCorpus {
  fs::path dir;
  std::vector<std::string> paths;
  std::vector<std::u16string> widePaths;

  // Calls make once per file for the complete bytes, while the benchmarks are still outside their
  // timed loops.
  FormatCorpus(const std::string& ext, const std::function<Bytes(const Values&)>& make) {
    std::string templ = (fs::temp_directory_path() / ("orvanto-bench-" + ext + "-XXXXXX")).string();
    dir = ::mkdtemp(templ.data());
    for (int i = 0; i < kFiles; ++i) {
      const Bytes bytes = make(ValuesOf(i));
      const fs::path path = dir / ("track" + std::to_string(i) + "." + ext);
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      paths.push_back(path.string());
      widePaths.push_back(plat::text::Utf8ToUtf16(path.string()));
    }
  }
  ~FormatCorpus() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// readMetadata is a plain function pointer that cannot carry state, so the format is a template
// argument and each format gets its own function.
template <int Format>
std::int32_t FormatAnswer(orv::ReaderRecord*, const char16_t*, orv::MediaItem*) {
  return orv::HostTagReadCode(Format);
}

std::string TitleOf(orv::MediaItem* item) {
  orv::Bstr s = nullptr;
  if (orv::Failed(item->GetString(orv::TAG_TITLE, &s)) || !s) return {};
  // Takes over the string, so it is freed after the UTF-8 copy for the return value has been made.
  plat::text::BstrPtr owned(s);
  return plat::text::Utf16ToUtf8(plat::text::BstrView(s));
}

// The library's reading of every file of a corpus; the first file must give its title.
void LibraryRead(benchmark::State& state, FormatCorpus& corpus,
                 std::int32_t (*answer)(orv::ReaderRecord*, const char16_t*, orv::MediaItem*)) {
  auto reader = orv::MakeFileReader();
  orv::DecModule decoder{};
  decoder.readMetadata = answer;
  decoder.reader = reader.get();
  orv::ComPtr<orv::MemoryMediaItem> item(orv::CreateMemoryMediaItem());
  item->Reset(corpus.widePaths[0].c_str());
  orv::ReadFileTags(item.get(), &decoder);
  // Without this check, a reader that rejected the files would be timed doing almost nothing and
  // look fast.
  if (TitleOf(item.get()) != "Title 0") return state.SkipWithError("the library does not read the corpus");
  for (auto _ : state) {
    for (const std::u16string& path : corpus.widePaths) {
      item->Reset(path.c_str());
      orv::ReadFileTags(item.get(), &decoder);
      benchmark::DoNotOptimize(item.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

std::size_t TagSum(const TagLib::Tag* tag) {
  return tag ? tag->title().size() + tag->artist().size() + tag->album().size() + tag->genre().size() + tag->track() +
                   tag->year()
             : 0u;
}

// TagLib's reading of every file of a corpus (tags only, no audio properties), checked the same way.
template <typename File>
void TagLibRead(benchmark::State& state, FormatCorpus& corpus, const TagLib::Tag* (*tagOf)(File&)) {
  {
    // The inner block closes this file before timing starts.
    File first(corpus.paths[0].c_str(), false);
    const TagLib::Tag* tag = tagOf(first);
    if (!tag || tag->title() != "Title 0") return state.SkipWithError("TagLib does not read the corpus");
  }
  for (auto _ : state) {
    for (const std::string& path : corpus.paths) {
      File file(path.c_str(), false);
      benchmark::DoNotOptimize(TagSum(tagOf(file)));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

FormatCorpus& ApeFiles() {
  // The extension is mp3 because the APE tag sits behind MP3 audio.
  static FormatCorpus c("mp3", ApeFile);
  return c;
}
FormatCorpus& AsfFiles() {
  static FormatCorpus c("wma", AsfFile);
  return c;
}
FormatCorpus& OggFiles() {
  static FormatCorpus c("ogg", OggFile);
  return c;
}
FormatCorpus& Mp4Files() {
  static FormatCorpus c("m4a", Mp4File);
  return c;
}

void BM_LibraryApe(benchmark::State& s) { LibraryRead(s, ApeFiles(), &FormatAnswer<orv::TAGFMT_APE>); }
void BM_TagLibApe(benchmark::State& s) {
  // APETag is asked for directly, since tag() on an MPEG file combines the ID3 and APE tags. The
  // written return type turns the derived pointer into the base pointer that TagLibRead's function
  // pointer needs.
  TagLibRead<TagLib::MPEG::File>(s, ApeFiles(), [](TagLib::MPEG::File& f) -> const TagLib::Tag* { return f.APETag(); });
}
void BM_LibraryAsf(benchmark::State& s) { LibraryRead(s, AsfFiles(), &FormatAnswer<orv::TAGFMT_ASF>); }
void BM_TagLibAsf(benchmark::State& s) {
  TagLibRead<TagLib::ASF::File>(s, AsfFiles(), [](TagLib::ASF::File& f) -> const TagLib::Tag* { return f.tag(); });
}
void BM_LibraryOgg(benchmark::State& s) { LibraryRead(s, OggFiles(), &FormatAnswer<orv::TAGFMT_VORBIS>); }
void BM_TagLibOgg(benchmark::State& s) {
  TagLibRead<TagLib::Ogg::Vorbis::File>(s, OggFiles(),
                                        [](TagLib::Ogg::Vorbis::File& f) -> const TagLib::Tag* { return f.tag(); });
}
void BM_LibraryMp4(benchmark::State& s) { LibraryRead(s, Mp4Files(), &FormatAnswer<orv::TAGFMT_MP4>); }
void BM_TagLibMp4(benchmark::State& s) {
  TagLibRead<TagLib::MP4::File>(s, Mp4Files(), [](TagLib::MP4::File& f) -> const TagLib::Tag* { return f.tag(); });
}
// Both benchmarks of a format share one corpus, which is written by whichever runs first, so
// either can also be run alone.
BENCHMARK(BM_LibraryApe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLibApe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryAsf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLibAsf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLibOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryMp4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagLibMp4)->Unit(benchmark::kMillisecond);

}  // namespace
