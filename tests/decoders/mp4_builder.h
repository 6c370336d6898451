/*
 * Assembles MP4 bytes from the inside out: leaf builders fill a payload, Full puts version and
 * flags before it, and Box wraps it with size and type, so sizes are known before an outer box is
 * written. Parts holds ready-made boxes that agree with one another, and Build joins them into a
 * file once the chunk offsets can be computed. The functions after Build work the other way: they
 * walk the boxes of finished bytes, swap one and repair the sizes and offsets that depended on it.
 */
#pragma once
// Builds small MP4 files box by box for the container and AAC decoder tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/byte_builder.h"

namespace mp4test {

using namespace bytebuild;

inline void PutBe64(Bytes& b, std::uint64_t v) {
  PutBe32(b, static_cast<std::uint32_t>(v >> 32));
  PutBe32(b, static_cast<std::uint32_t>(v));
}
inline void Text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) Append(b, p);
  return b;
}

// A box: 32-bit size (or `sizeField` as given), type, payload.
inline Bytes Box(const std::string& type, const Bytes& payload, std::int64_t sizeField = -1) {
  // The size counts the 8 header bytes, so a 4-byte payload gives 12. A sizeField of 0 or more is
  // written unchecked, which lets a test claim a false size. `type` must have four characters,
  // since Text adds whatever it gets.
  Bytes b;
  PutBe32(b, sizeField >= 0 ? static_cast<std::uint32_t>(sizeField) : static_cast<std::uint32_t>(payload.size() + 8));
  Text(b, type);
  Append(b, payload);
  return b;
}
// A box with the 64-bit size form.
inline Bytes LargeBox(const std::string& type, const Bytes& payload) {
  Bytes b;
  // A 32-bit size of 1 announces that the real size follows the type as 64 bits, hence a header of
  // 16 bytes instead of 8.
  PutBe32(b, 1);
  Text(b, type);
  PutBe64(b, payload.size() + 16);
  Append(b, payload);
  return b;
}
// Version fills the top byte and flags the lower 24 bits; larger flags would spill into the
// version.
inline Bytes Full(std::uint8_t version, std::uint32_t flags, const Bytes& rest) {
  Bytes b;
  PutBe32(b, (std::uint32_t{version} << 24) | flags);
  Append(b, rest);
  return b;
}

inline Bytes Ftyp(const std::string& major = "M4A ") {
  Bytes p;
  Text(p, major);
  PutBe32(p, 0);
  Text(p, major);
  Text(p, "mp42");
  return Box("ftyp", p);
}

// Version 1 has 64-bit times and duration.
inline Bytes Mvhd(std::uint32_t scale, std::uint64_t duration, std::uint8_t version = 0) {
  Bytes p;
  if (version == 1) {
    PutBe64(p, 0);  // creation
    PutBe64(p, 0);  // modification
    PutBe32(p, scale);
    PutBe64(p, duration);
  } else {
    PutBe32(p, 0);
    PutBe32(p, 0);
    PutBe32(p, scale);
    // Version 0 keeps only the low 32 bits of the duration.
    PutBe32(p, static_cast<std::uint32_t>(duration));
  }
  p.resize(p.size() + 80, 0);  // rate, volume, matrix, next track id
  return Box("mvhd", Full(version, 0, p));
}

inline Bytes Mdhd(std::uint32_t scale, std::uint8_t version = 0) {
  Bytes p;
  if (version == 1) {
    PutBe64(p, 0);
    PutBe64(p, 0);
    PutBe32(p, scale);
    // Too large for 32 bits, so a reader that takes the duration as 32 bits gets a different
    // number.
    PutBe64(p, 123456789012ull);
  } else {
    PutBe32(p, 0);
    PutBe32(p, 0);
    PutBe32(p, scale);
    PutBe32(p, 1000);
  }
  PutBe32(p, 0);  // language, quality
  return Box("mdhd", Full(version, 0, p));
}

inline Bytes Hdlr(const std::string& handler) {
  Bytes p;
  PutBe32(p, 0);
  Text(p, handler);
  // Pads to 24 bytes in total, counting the 8 already written: reserved fields, then an empty
  // name.
  p.resize(24, 0);
  return Box("hdlr", Full(0, 0, p));
}

// AAC LC, 32 kHz (index 5), `channels`: the two-byte audio specific configuration.
inline Bytes Asc(std::uint32_t object = 2, std::uint32_t rateIndex = 5, std::uint32_t channels = 2) {
  // Five bits of object type, four of rate index, four of channels, three zero bits. The defaults
  // give 0x1000 + 0x280 + 0x10 = 0x1290, so the bytes 0x12 0x90. A value wider than its field
  // would change its neighbour.
  const std::uint32_t v = object << 11 | rateIndex << 7 | channels << 3;
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Nested descriptors, built innermost first because each length covers what it encloses. A 2-byte
// asc gives lengths 2, 17 and 25. Lengths are written as one byte, whose high bit would mean that
// more length bytes follow, so asc may have at most 104 bytes.
inline Bytes Esds(const Bytes& asc, std::uint8_t objectType = 0x40) {
  Bytes dsi = {0x05, static_cast<std::uint8_t>(asc.size())};
  Append(dsi, asc);
  Bytes dcd = {0x04, static_cast<std::uint8_t>(13 + dsi.size()), objectType, 0x15, 0, 0, 0};
  PutBe32(dcd, 128000);  // max bit rate
  PutBe32(dcd, 64000);   // average bit rate
  Append(dcd, dsi);
  Bytes es = {0x03, static_cast<std::uint8_t>(3 + dcd.size() + 3), 0, 1, 0};
  Append(es, dcd);
  Append(es, Bytes{0x06, 0x01, 0x02});  // SL config
  return Box("esds", Full(0, 0, es));
}

// The fixed fields take 28 bytes, and the esds box follows them. Channels and rate here stay 2 and
// 32000 whatever the configuration inside esds says.
inline Bytes Mp4aEntry(const Bytes& esds, const std::string& type = "mp4a") {
  Bytes p(6, 0);
  PutBe16(p, 1);  // data reference index
  p.resize(p.size() + 8, 0);
  PutBe16(p, 2);   // channels
  PutBe16(p, 16);  // sample size
  PutBe32(p, 0);
  // The rate is 16.16 fixed point, so the whole hertz go in the upper half.
  PutBe32(p, 32000u << 16);
  Append(p, esds);
  return Box(type, p);
}

inline Bytes Stsd(const Bytes& entry) {
  Bytes p;
  PutBe32(p, 1);
  Append(p, entry);
  return Box("stsd", Full(0, 0, p));
}

inline Bytes Stts(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
  Bytes p;
  PutBe32(p, static_cast<std::uint32_t>(runs.size()));
  for (auto [count, delta] : runs) {
    PutBe32(p, count);
    PutBe32(p, delta);
  }
  return Box("stts", Full(0, 0, p));
}

inline Bytes Stsc(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
  Bytes p;
  PutBe32(p, static_cast<std::uint32_t>(runs.size()));
  // Chunk numbers start at 1, and a run lasts until the next run's first chunk: {1, 4}, {2, 2}
  // puts four samples in chunk 1 and two in each later one.
  for (auto [first, perChunk] : runs) {
    PutBe32(p, first);
    PutBe32(p, perChunk);
    PutBe32(p, 1);
  }
  return Box("stsc", Full(0, 0, p));
}

inline Bytes StszConstant(std::uint32_t size, std::uint32_t count) {
  Bytes p;
  // A size other than zero applies to every sample, so no table follows the count.
  PutBe32(p, size);
  PutBe32(p, count);
  return Box("stsz", Full(0, 0, p));
}

inline Bytes StszSizes(const std::vector<std::uint32_t>& sizes) {
  Bytes p;
  // Zero here says that the sizes are listed one by one after the count.
  PutBe32(p, 0);
  PutBe32(p, static_cast<std::uint32_t>(sizes.size()));
  for (std::uint32_t s : sizes) PutBe32(p, s);
  return Box("stsz", Full(0, 0, p));
}

inline Bytes Stco(const std::vector<std::uint64_t>& offsets, bool wide = false) {
  Bytes p;
  PutBe32(p, static_cast<std::uint32_t>(offsets.size()));
  for (std::uint64_t o : offsets) {
    if (wide) {
      PutBe64(p, o);
    } else {
      // Offsets past 32 bits need `wide`; here the upper half is dropped.
      PutBe32(p, static_cast<std::uint32_t>(o));
    }
  }
  return Box(wide ? "co64" : "stco", Full(0, 0, p));
}

// `tables` is the other sample table boxes already joined; they become siblings of stsd inside
// stbl.
inline Bytes Trak(const std::string& handler, const Bytes& stsd, const Bytes& tables, const Bytes& mdhd = Mdhd(32000)) {
  return Box("trak", Box("mdia", Cat({mdhd, Hdlr(handler), Box("minf", Box("stbl", Cat({stsd, tables})))})));
}

inline Bytes DataItem(const std::string& type, std::uint32_t valueType, const Bytes& value) {
  Bytes d;
  PutBe32(d, valueType);
  PutBe32(d, 0);  // locale
  Append(d, value);
  return Box(type, Box("data", d));
}
// Value type 1 marks UTF-8 text. No terminator is written, as the box size gives the length.
inline Bytes TextItem(const std::string& type, const std::string& text) {
  return DataItem(type, 1, Bytes(text.begin(), text.end()));
}

inline Bytes Udta(const Bytes& items) {
  return Box("udta", Box("meta", Full(0, 0, Cat({Hdlr("mdir"), Box("ilst", items)}))));
}

// "\xA9nam" and its kin.
inline std::string Meta(const char* three) { return std::string("\xA9") + three; }

// The pieces of a file, so that each case changes one.
struct Parts {
  Bytes ftyp = Ftyp();
  Bytes mvhd = Mvhd(1000, 2000);
  Bytes mdhd = Mdhd(32000);
  Bytes stsd = Stsd(Mp4aEntry(Esds(Asc())));
  // Must agree with stsc and stsz: six samples here, 4 + 2 in two chunks, six sizes. Changing one
  // alone makes an inconsistent file.
  Bytes stts = Stts({{6, 1024}});
  Bytes stsc = Stsc({{1, 4}, {2, 2}});
  Bytes stsz = StszSizes({10, 11, 12, 13, 14, 15});
  Bytes stco;  // filled by Build: two chunks inside mdat
  bool wideOffsets = false;
  Bytes extraTraks;  // after the audio track
  // The track number item holds 16-bit fields: track 3 of 12.
  Bytes udta = Udta(Cat({TextItem(Meta("nam"), "Title"), TextItem(Meta("ART"), "Artist"),
                         DataItem("trkn", 0, Bytes{0, 0, 0, 3, 0, 12, 0, 0})}));
  bool mdatFirst = false;
  bool largeMoov = false;
};

// 75 bytes, the sum of the default stsz sizes; Build writes this many even when a test replaces
// stsz.
constexpr std::uint32_t kSampleBytes = 10 + 11 + 12 + 13 + 14 + 15;

// ftyp, moov, mdat (or ftyp, mdat, moov); the chunk offsets point at the mdat payload.
inline Bytes Build(Parts p) {
  auto moovFor = [&](std::uint64_t mdatPayload) {
    // The second chunk starts after the first four samples, 46 bytes in. An stco set by the test
    // is used as it is.
    const Bytes stco = p.stco.empty() ? Stco({mdatPayload, mdatPayload + 10 + 11 + 12 + 13}, p.wideOffsets) : p.stco;
    const Bytes trak = Trak("soun", p.stsd, Cat({p.stts, p.stsc, p.stsz, stco}), p.mdhd);
    const Bytes body = Cat({p.mvhd, trak, p.extraTraks, p.udta});
    return p.largeMoov ? LargeBox("moov", body) : Box("moov", body);
  };
  Bytes samples;
  // Each byte equals its offset in the payload, so the samples start with 0, 10, 21, 33, 46 and 60
  // and a misplaced read shows.
  for (std::uint32_t i = 0; i < kSampleBytes; ++i) samples.push_back(static_cast<std::uint8_t>(i));
  const Bytes mdat = Box("mdat", samples);
  if (p.mdatFirst) return Cat({p.ftyp, mdat, moovFor(p.ftyp.size() + 8)});
  // The moov size is needed to know where mdat lands, yet moov contains that position. Offsets
  // have a fixed width, so a trial with 0 has the final size; the 8 added below is the mdat
  // header.
  const std::size_t moovSize = moovFor(0).size();
  return Cat({p.ftyp, moovFor(p.ftyp.size() + moovSize + 8), mdat});
}

// No bounds check: four bytes must exist from `at`.
inline std::uint32_t GetBe32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline void SetBe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The offsets of the boxes of `type` among the boxes in [begin, end) (32-bit sizes only).
inline std::vector<std::size_t> FindBoxes(const Bytes& b, std::size_t begin, std::size_t end, const std::string& type) {
  std::vector<std::size_t> found;
  for (std::size_t at = begin; at + 8 <= end;) {
    const std::uint32_t size = GetBe32(b, at);
    // Stops at a size that cannot hold a header or runs past the end, keeping what was found so
    // far. Without this, a size of 0 would loop forever.
    if (size < 8 || at + size > end) break;
    if (std::string(b.begin() + static_cast<std::ptrdiff_t>(at) + 4, b.begin() + static_cast<std::ptrdiff_t>(at) + 8) ==
        type)
      found.push_back(at);
    at += size;
  }
  return found;
}
// Where the children of the box at `at` begin: a meta box has version and flags before them.
inline std::size_t ChildrenOf(const Bytes& b, std::size_t at) {
  return at + 8 +
         (std::string(b.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                      b.begin() + static_cast<std::ptrdiff_t>(at) + 8) == "meta"
              ? 4
              : 0);
}

// A real file with the first box along `path` (types from the top down) replaced by `box`: the boxes around
// it grow with it, and when the movie box comes before the media data the chunk offsets move too.
inline Bytes ReplaceBox(const Bytes& file, const std::vector<std::string>& path, const Bytes& box) {
  std::vector<std::size_t> parents;
  std::size_t begin = 0, end = file.size(), at = 0;
  for (std::size_t level = 0; level < path.size(); ++level) {
    const std::vector<std::size_t> found = FindBoxes(file, begin, end, path[level]);
    // A missing step gives an empty result. The path can end at stsd but not pass through it,
    // because ChildrenOf skips extra fields for meta only.
    if (found.empty()) return {};
    at = found.front();
    if (level + 1 < path.size()) parents.push_back(at);
    begin = ChildrenOf(file, at);
    end = at + GetBe32(file, at);
  }
  const std::size_t oldSize = GetBe32(file, at);
  // Signed, since the new box may be smaller: 100 bytes replaced by 60 gives -40.
  const auto delta = static_cast<std::int64_t>(box.size()) - static_cast<std::int64_t>(oldSize);
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  Append(out, box);
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at + oldSize), file.end());
  // Parents start before the replaced box, so their positions from the old file still hold in
  // `out`. Their sizes must be right before FindBoxes walks `out` below.
  for (std::size_t parent : parents) SetBe32(out, parent, static_cast<std::uint32_t>(GetBe32(out, parent) + delta));

  const std::vector<std::size_t> moov = FindBoxes(out, 0, out.size(), "moov");
  const std::vector<std::size_t> mdat = FindBoxes(out, 0, out.size(), "mdat");
  if (moov.empty() || mdat.empty() || moov.front() > mdat.front()) return out;
  for (std::size_t trak :
       FindBoxes(out, ChildrenOf(out, moov.front()), moov.front() + GetBe32(out, moov.front()), "trak")) {
    std::size_t inner = trak;
    for (const char* type : {"mdia", "minf", "stbl", "stco"}) {
      const std::vector<std::size_t> f = FindBoxes(out, ChildrenOf(out, inner), inner + GetBe32(out, inner), type);
      // Only 32-bit stco tables are handled; a track without one, such as one using co64, gives an
      // empty result.
      if (f.empty()) return {};
      inner = f.front();
    }
    // The count follows 8 header bytes and 4 of version and flags; the entries start at 16.
    const std::uint32_t count = GetBe32(out, inner + 12);
    for (std::uint32_t i = 0; i < count; ++i)
      SetBe32(out, inner + 16 + 4 * i, static_cast<std::uint32_t>(GetBe32(out, inner + 16 + 4 * i) + delta));
  }
  return out;
}

}  // namespace mp4test
