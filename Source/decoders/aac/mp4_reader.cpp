/*
 * Reads the MP4 box structure of an audio file and hands out its AAC samples one by one. Mp4Open
 * must come first: it creates the state and checks the file type box. Mp4WalkAtoms then walks the
 * boxes, where rule tables pick a handler for each known type and the handlers fill the shared
 * Mp4ReaderState. At the end of the walk BuildSampleTable turns the raw tables into one list of
 * offset, time and size per sample. Only then is the state marked ready, which the getters and
 * Mp4ReadSample check before they answer. All input passes through Mp4Stream, which counts the
 * position and replays bytes already taken from the source.
 */
#include "decoders/aac/mp4_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orv::aac {

namespace {

// Size of the one scratch buffer in Mp4ReaderState, and so also the largest payload a box of
// Kind::kWhole may have. The error text in WalkBoxes spells it out as 256 KB and has to change
// with it.
constexpr std::uint32_t kPayloadBuffer = 0x40000;
// 8 header bytes plus a payload of at most 0x40000.
constexpr std::uint32_t kMaxFtyp = 0x40008;
// Deeper nesting than this is no file a muxer writes.
constexpr std::size_t kMaxDepth = 32;
// A sample table whose samples share one size costs no table bytes, so its count needs a bound of its
// own: every sample holds at least one byte of the file, and no track holds more than this many
// samples (over 100 hours of 48 kHz audio).
constexpr std::uint64_t kMaxSamples = 1u << 24;
// Stands both for a file length that is not known and for a box that runs to the end of such a
// file. Being the largest value, it lets the tests against a limit work without a special case.
constexpr std::uint64_t kUnbounded = UINT64_MAX;

// One run of the time table: `count` samples in a row that each last `delta` units of the track's
// time scale.
struct TimeToSample {
  std::uint32_t count;
  std::uint32_t delta;
};
// One run of chunks that hold the same number of samples. firstChunk counts from 1, and the run
// lasts until the firstChunk of the next entry.
struct SampleToChunk {
  std::uint32_t firstChunk;
  std::uint32_t samplesPerChunk;
  std::uint32_t descriptionIndex;
};

std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) { return (std::uint64_t{Be32(p)} << 32) | Be32(p + 4); }

}  // namespace

// Everything learned between Mp4Open and Mp4Close. The table vectors hold the boxes as read. Once
// BuildSampleTable has merged them into `samples`, it frees all but timeToSample, which
// Mp4ReadSample still needs to find a sample by its time.
struct Mp4ReaderState {
  // At most 0xFFFFFFFE, since Mp4GetDuration returns 0xFFFFFFFF when nothing is ready.
  std::uint32_t durationMs = 0;
  std::uint32_t trackCount = 0;
  Mp4TrackInfo tracks[kMp4MaxTracks];
  Mp4Tags tags;
  std::vector<Mp4SampleEntry> samples;
  std::vector<TimeToSample> timeToSample;
  // Sum of the counts in timeToSample, 64 bits wide because the 32-bit counts could overflow a
  // narrower sum.
  std::uint64_t timeToSampleTotal = 0;
  // The sample the next Mp4ReadSample delivers when it is given no time.
  std::uint32_t currentSample = 0;
  std::vector<SampleToChunk> sampleToChunk;
  // Set when the table has been seen, so that a second one fails the walk instead of mixing two
  // tracks. haveSampleSizes does the same for the sizes.
  bool haveSampleToChunk = false;
  std::vector<std::uint64_t> chunkOffsets;
  // Sample sizes as read; a constant size leaves it empty.
  std::vector<std::uint32_t> sampleSizes;
  // Nonzero when all samples share this size; 0 means that sampleSizes holds one entry per sample.
  std::uint32_t constantSize = 0;
  std::uint64_t sampleCount = 0;
  bool haveSampleSizes = false;
  // Scratch space shared by whole boxes, ReadEntries and SkipTo. A handler that was given a
  // payload pointer looks into this buffer, so it must not call either function while it still
  // needs those bytes.
  std::vector<std::uint8_t> payload;
  // Set as the last step of a successful walk; until then the getters report nothing.
  bool ready = false;
  // Set by the first udta box that is not disabled and kept for the rest of the walk; it makes
  // FindRule look into kMetaAtoms as well.
  bool insideUserData = false;
};

// ---- Stream --------------------------------------------------------------------------------------------

Mp4Stream::Mp4Stream(ReaderRecord* reader, const std::uint8_t* pushBack, std::uint32_t count) : reader_(reader) {
  // The pushed back bytes are ones the caller has already taken from the reader; a count above the
  // array's size is cut to it.
  pushBackCount_ = std::min<std::uint32_t>(count, sizeof pushBack_);
  if (pushBackCount_) std::memcpy(pushBack_, pushBack, pushBackCount_);
}

Mp4Stream::~Mp4Stream() = default;

// A reader without the callback counts as not seekable.
bool Mp4Stream::CanSeek() const { return reader_->canSeek && reader_->canSeek(reader_) != 0; }

// Delivers the held bytes first, then reads until `count` is reached or the reader returns 0 or
// less. A result below `count` therefore means the end or an error, and callers that need all
// bytes compare the two.
std::uint32_t Mp4Stream::Read(void* buffer, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  const std::uint32_t held = pushBackCount_ - pushBackNext_;
  if (held > 0 && count > 0) {
    const std::uint32_t n = std::min(held, count);
    std::memcpy(out, pushBack_ + pushBackNext_, n);
    pushBackNext_ += n;
    done = n;
  }
  while (done < count) {
    // The reader takes a signed 32-bit count, so a large request is split into pieces of at most
    // 0x40000000 bytes.
    const auto want = static_cast<std::int32_t>(std::min<std::uint32_t>(count - done, 0x40000000));
    const std::int32_t got = reader_->read(reader_, out + done, 1, want);
    if (got <= 0) break;
    // Clamped so that a reader reporting more than it was asked for cannot push `done` past
    // `count`.
    done += static_cast<std::uint32_t>(std::min(got, want));
  }
  // Held bytes count too, so the position is the one the caller sees and not the reader's own,
  // which is ahead while bytes are held.
  position_ += done;
  return done;
}

// Takes origin 0 (from the start) and, on a seekable source, origin 1 (from the current position);
// others give -1. The reader is handed an absolute target in both cases, because its own position
// may be ahead by the held bytes.
std::int32_t Mp4Stream::Seek(std::int64_t offset, std::int32_t origin) {
  std::int64_t target;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1 && CanSeek()) {
    target = static_cast<std::int64_t>(position_) + offset;
  } else {
    return -1;
  }
  if (target < 0) return -1;
  // Held bytes belong to the old position and would otherwise be delivered at the new one.
  pushBackCount_ = pushBackNext_ = 0;
  if (reader_->seek(reader_, 0, target) < 0) return -1;
  position_ = static_cast<std::uint64_t>(target);
  return 0;
}

namespace {

// Records the reason and returns false, so a caller can fail in one return statement. Outer levels
// may overwrite the text with a more general one.
bool Fail(Mp4Stream* stream, const char* why) {
  stream->error = why;
  return false;
}

// Moves forward to `end`: by seeking when the source allows it, else by reading through the payload buffer.
bool SkipTo(Mp4Stream* stream, std::uint64_t end) {
  const std::uint64_t pos = stream->Tell();
  if (end < pos) return false;
  if (end == pos) return true;
  if (stream->CanSeek()) return stream->Seek(static_cast<std::int64_t>(end), 0) == 0;
  std::vector<std::uint8_t>& piece = stream->state->payload;
  for (std::uint64_t left = end - pos; left > 0;) {
    // Relies on the payload buffer having been sized by Mp4Open; with an empty one the pieces
    // would be 0 bytes and the loop would not end.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, piece.size()));
    if (stream->Read(piece.data(), n) != n) return false;
    left -= n;
  }
  return true;
}

// ---- Box walk -----------------------------------------------------------------------------------------

enum class Kind { kStream, kWhole, kContainer };

struct Walk;
// Whole boxes get their payload; stream boxes read theirs (`size` bytes) from the stream.
using Handler = bool (*)(Walk& w, const std::uint8_t* payload, std::uint64_t size);

// A null handler is allowed and means that the box needs nothing beyond what its kind does.
struct AtomRule {
  std::uint32_t type;
  Kind kind;
  Handler handler;
};

// What a handler gets to work with: the stream, the state and the switches that keep the tables of
// tracks other than audio out of the state. Current() is the track opened last, or null before the
// first trak box.
struct Walk {
  Mp4Stream* stream;
  Mp4ReaderState& s;
  bool disabled[6] = {};  // stco, co64, stsc, stts, stsz, udta
  // The qualified name is needed: inside this member a plain Fail would find the member itself.
  bool Fail(const char* why) { return orv::aac::Fail(stream, why); }
  Mp4TrackInfo* Current() { return s.trackCount ? &s.tracks[s.trackCount - 1] : nullptr; }
};
// Indexes into Walk::disabled. A new row also needs a larger array, a place in the loop in OnStsd
// and a line in DisabledIndex.
enum DisabledRow { kRowStco, kRowCo64, kRowStsc, kRowStts, kRowStsz, kRowUdta };

bool OnMvhd(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  // Version 1 has 64-bit creation and modification times and a 64-bit duration.
  const bool wide = size >= 1 && p[0] == 1;
  // Testing the size first keeps an empty payload from being read at p[0]; the exact size then
  // covers all fields used below.
  if (size != (wide ? 112u : 100u) || p[0] > 1) return w.Fail("movie header is malformed");
  const std::uint32_t scale = Be32(p + (wide ? 20 : 12));
  if (scale == 0) return w.Fail("movie header has a time scale of 0");
  const std::uint64_t duration = wide ? Be64(p + 24) : Be32(p + 16);
  // 128 bits because a 64-bit duration times 1000 can overflow. The division rounds down: a
  // duration of 90300 at a scale of 600 gives 150500 ms.
  const unsigned __int128 ms = static_cast<unsigned __int128>(duration) * 1000 / scale;
  w.s.durationMs = ms > 0xFFFFFFFE ? 0xFFFFFFFE : static_cast<std::uint32_t>(ms);
  return true;
}

// Opens a new track, which the boxes that follow fill through Walk::Current. The bound protects
// the fixed array; the message names the limit, so it has to follow kMp4MaxTracks.
bool OnTrak(Walk& w, const std::uint8_t*, std::uint64_t) {
  if (w.s.trackCount >= kMp4MaxTracks) return w.Fail("more than 16 tracks");
  w.s.tracks[w.s.trackCount++] = Mp4TrackInfo{};
  return true;
}

// A media header before any track is ignored, not an error. The time scale stored here is the unit
// of the sample times.
bool OnMdhd(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  Mp4TrackInfo* t = w.Current();
  if (!t) return true;
  if (size < 4 || p[0] > 1) return w.Fail("media header is malformed");
  // Version 1 has 64-bit creation and modification times before the time scale.
  const std::uint64_t at = p[0] == 1 ? 20 : 12;
  if (size < at + 4) return w.Fail("media header is cut short");
  t->timeScale = Be32(p + at);
  return true;
}

bool OnHdlr(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  if (size < 12) return w.Fail("handler box is cut short");
  if (Mp4TrackInfo* t = w.Current()) t->handlerType = Be32(p + 8);
  return true;
}

// An MPEG-4 descriptor header at p[*at]: tag and expandable length. False when it runs past `end`.
bool Descriptor(const std::uint8_t* p, std::uint64_t end, std::uint64_t* at, std::uint8_t* tag, std::uint64_t* length) {
  if (*at >= end) return false;
  *tag = p[(*at)++];
  // Each length byte gives 7 bits and its top bit says that another follows, for at most four
  // bytes. 0x81 0x00 gives (1 << 7) | 0 = 128, and the padded form 0x80 0x80 0x80 0x22 gives 34.
  std::uint64_t n = 0;
  for (int i = 0; i < 4; ++i) {
    if (*at >= end) return false;
    const std::uint8_t b = p[(*at)++];
    n = (n << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *length = n;
      // On success the whole body lies before `end`, so callers may read `length` bytes at *at
      // without another test.
      return *at + n <= end;
    }
  }
  return false;
}

// Indexed by the sampling index; 13 and 14 are refused before the lookup and 15 means that an
// explicit rate follows.
constexpr std::uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};

// Fills the track's rate and channels from the configuration and refuses what is not plain AAC.
// For the bytes 0x12 0x10 the bits 00010 0100 0010 give object type 2, index 4 (44100 Hz) and
// channel configuration 2.
bool CheckAudioConfig(Walk& w, Mp4TrackInfo* t, const std::uint8_t* c, std::uint64_t n) {
  // Object type (5 bits), sampling index (4), [explicit rate (24)], channel configuration (4).
  std::uint64_t bits = 0;
  int have = 0;
  std::uint64_t at = 0;
  // Takes the next `count` bits, highest first, pulling in whole bytes as needed. `have` is the
  // number of bits not yet used at the low end of `bits`; older ones stay above them and are
  // masked off. At most 24 + 7 bits are pending, so 64 bits are ample.
  auto take = [&](int count, std::uint32_t* out) {
    while (have < count) {
      if (at >= n) return false;
      bits = (bits << 8) | c[at++];
      have += 8;
    }
    *out = static_cast<std::uint32_t>((bits >> (have - count)) & ((1u << count) - 1));
    have -= count;
    return true;
  };
  std::uint32_t object = 0, index = 0, rate = 0, channels = 0;
  if (!take(5, &object)) return w.Fail("audio configuration is cut short");
  // Types 1 to 7 without 5, which signals spectral band replication and has a different layout
  // after the channel field. The escape value 31 is refused here as well.
  if (object < 1 || object > 7 || object == 5) return w.Fail("audio object type is not AAC");
  if (!take(4, &index)) return w.Fail("audio configuration is cut short");
  if (index == 13 || index == 14) return w.Fail("audio configuration has a reserved sampling index");
  if (index == 15) {
    if (!take(24, &rate)) return w.Fail("audio configuration is cut short");
  } else {
    rate = kSampleRates[index];
  }
  if (!take(4, &channels)) return w.Fail("audio configuration is cut short");
  // Configuration 0 means that the channel layout is described elsewhere in the stream, which is
  // not read here.
  if (channels == 0) return w.Fail("audio configuration has no channel configuration");
  t->sampleRate = rate;
  t->channelConfig = static_cast<std::uint8_t>(channels);
  return true;
}

// Decides whether the current track is audio and, if so, digs the audio specific configuration out
// of the nested descriptors. The way leads from the sample entry to its esds box, the ES
// descriptor (tag 3), the decoder configuration (tag 4) and the configuration itself (tag 5), each
// checked against the end of its parent.
bool OnStsd(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  Mp4TrackInfo* t = w.Current();
  if (!t) return true;
  if (size < 16) return w.Fail("sample description is cut short");
  const std::uint32_t type = Be32(p + 12);
  t->sampleEntryType = type;
  const bool audio = type == FourCc("mp4a") || type == FourCc("drms");
  // Takes effect for the boxes after this one until the next stsd, so it works because stsd
  // precedes the sample tables. For a video track the tables are skipped and do not overwrite
  // those of the audio track.
  for (int row : {kRowStco, kRowCo64, kRowStsc, kRowStts, kRowStsz, kRowUdta}) w.disabled[row] = !audio;
  if (!audio) return true;

  // Exactly one entry, and it must fill the box after the 8 bytes of version, flags and count.
  if (Be32(p + 4) != 1 || Be32(p + 8) != size - 8) return w.Fail("audio sample description is not one entry");
  if (size < 52) return w.Fail("audio sample entry has no configuration box");
  // The first child box of the entry: 8 bytes before the entry, 8 of its header, 8 of common
  // fields and 20 of audio fields make 44.
  const std::uint64_t childSize = Be32(p + 44);
  if (Be32(p + 48) != FourCc("esds")) return w.Fail("audio sample entry has no esds box");
  if (childSize < 12 || 44 + childSize > size) return w.Fail("esds box does not fit its sample entry");
  const std::uint64_t end = 44 + childSize;
  std::uint64_t at = 44 + 12;  // box header and version/flags
  std::uint8_t tag = 0;
  std::uint64_t length = 0;
  // 15 bytes cover the two id bytes and the flags read next without a test of their own.
  if (!Descriptor(p, end, &at, &tag, &length) || tag != 3 || length < 15) return w.Fail("esds has no ES descriptor");
  const std::uint64_t esEnd = at + length;
  at += 2;  // ES id
  const std::uint8_t flags = p[at++];
  // The flags announce optional fields that must be stepped over: 2 bytes for 0x80, a length byte
  // with that many characters for 0x40 and 2 bytes for 0x20. The test at the next descriptor
  // catches a position moved past the end.
  if (flags & 0x80) at += 2;
  if (flags & 0x40) {
    if (at >= esEnd) return w.Fail("ES descriptor is cut short");
    at += 1 + p[at];
  }
  if (flags & 0x20) at += 2;
  if (at >= esEnd || !Descriptor(p, esEnd, &at, &tag, &length) || tag != 4 || length < 13) {
    return w.Fail("ES descriptor has no decoder configuration");
  }
  if (p[at] != 0x40) return w.Fail("decoder configuration is not MPEG-4 audio");
  // The 13 fixed bytes are object type (1), stream type (1), buffer size (3), maximum rate (4) and
  // average rate (4), which puts the average at offset 9.
  t->averageBitRate = Be32(p + at + 9);
  const std::uint64_t configEnd = at + length;
  if (length == 13) return w.Fail("decoder configuration has no audio specific configuration");
  at += 13;
  if (!Descriptor(p, configEnd, &at, &tag, &length) || tag != 5) {
    return w.Fail("decoder configuration has no audio specific configuration");
  }
  // The configuration must be shorter than kMp4ConfigBytes, which bounds the copy into the track
  // below.
  if (length >= kMp4ConfigBytes) return w.Fail("audio specific configuration is too long");
  t->configLength = static_cast<std::uint32_t>(length);
  std::memcpy(t->config, p + at, length);
  return CheckAudioConfig(w, t, p + at, length);
}

// Reads `count` entries of `entryBytes` each from the stream in pieces through the payload buffer.
template <typename T, typename Decode>
bool ReadEntries(Walk& w, std::uint64_t count, std::uint32_t entryBytes, std::vector<T>* out, Decode decode) {
  std::vector<std::uint8_t>& piece = w.s.payload;
  const std::uint64_t perPiece = piece.size() / entryBytes;
  out->clear();
  for (std::uint64_t left = count; left > 0;) {
    const std::uint64_t n = std::min(left, perPiece);
    const auto bytes = static_cast<std::uint32_t>(n * entryBytes);
    if (w.stream->Read(piece.data(), bytes) != bytes) return w.Fail("file ends inside a sample table");
    for (std::uint64_t i = 0; i < n; ++i) out->push_back(decode(piece.data() + i * entryBytes));
    left -= n;
  }
  return true;
}

bool ReadFullBoxHeader(Walk& w, std::uint64_t size, std::uint8_t* head, std::uint32_t bytes) {
  if (size < bytes) return w.Fail("sample table box is cut short");
  if (w.stream->Read(head, bytes) != bytes) return w.Fail("file ends inside a sample table");
  return true;
}

// Since the flag is shared by the whole file, a second audio track with its own table fails the
// walk.
bool OnStsc(Walk& w, const std::uint8_t*, std::uint64_t size) {
  if (w.s.haveSampleToChunk) return w.Fail("second sample-to-chunk table");
  std::uint8_t head[8];
  if (!ReadFullBoxHeader(w, size, head, 8)) return false;
  const std::uint64_t count = Be32(head + 4);
  // The count is held in 64 bits, so the product cannot wrap round and match a small box by
  // chance.
  if (count * 12 + 8 != size) return w.Fail("sample-to-chunk count does not match its box");
  w.s.haveSampleToChunk = true;
  return ReadEntries(w, count, 12, &w.s.sampleToChunk, [](const std::uint8_t* e) {
    return SampleToChunk{Be32(e), Be32(e + 4), Be32(e + 8)};
  });
}

// Shared by the 32-bit and 64-bit tables, which both fill chunkOffsets; the later box replaces the
// earlier. An empty or very short box is no error here but leaves the list empty, and
// BuildSampleTable then refuses the file. Bytes after the last entry are allowed and skipped by
// the walk.
bool ReadChunkOffsets(Walk& w, std::uint64_t size, std::uint32_t width) {
  w.s.chunkOffsets.clear();
  if (size < 8) return true;
  std::uint8_t head[8];
  if (!ReadFullBoxHeader(w, size, head, 8)) return false;
  const std::uint64_t count = Be32(head + 4);
  if (count == 0) return true;
  if (count * width + 8 > size) return w.Fail("chunk offset count does not fit its box");
  if (width == 8) {
    return ReadEntries(w, count, 8, &w.s.chunkOffsets, [](const std::uint8_t* e) { return Be64(e); });
  }
  return ReadEntries(w, count, 4, &w.s.chunkOffsets, [](const std::uint8_t* e) { return std::uint64_t{Be32(e)}; });
}

bool OnStco(Walk& w, const std::uint8_t*, std::uint64_t size) { return ReadChunkOffsets(w, size, 4); }
bool OnCo64(Walk& w, const std::uint8_t*, std::uint64_t size) { return ReadChunkOffsets(w, size, 8); }

// Arrives as a whole payload, so the 256 KB limit bounds the table to fewer than 32768 runs.
bool OnStts(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  if (size < 8) return w.Fail("time-to-sample table is cut short");
  const std::uint64_t count = Be32(p + 4);
  if (count == 0) return w.Fail("time-to-sample table is empty");
  if (count * 8 + 8 > size) return w.Fail("time-to-sample count does not fit its box");
  w.s.timeToSample.clear();
  w.s.timeToSampleTotal = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const TimeToSample e{Be32(p + 8 + i * 8), Be32(p + 12 + i * 8)};
    w.s.timeToSample.push_back(e);
    w.s.timeToSampleTotal += e.count;
  }
  return true;
}

// Reads either one size for all samples or a table with one size each. haveSampleSizes is set
// before the checks that can still fail, which is harmless since a failure ends the walk.
bool OnStsz(Walk& w, const std::uint8_t*, std::uint64_t size) {
  if (w.s.haveSampleSizes) return w.Fail("second sample-size table");
  std::uint8_t head[12];
  if (!ReadFullBoxHeader(w, size, head, 12)) return false;
  w.s.haveSampleSizes = true;
  const std::uint32_t constant = Be32(head + 4);
  const std::uint64_t count = Be32(head + 8);
  w.s.constantSize = constant;
  w.s.sampleCount = count;
  w.s.sampleSizes.clear();
  if (constant != 0) {
    const std::int64_t length = w.stream->reader()->getLength(w.stream->reader());
    // With a shared size nothing in the box backs the count, so it is tested against the file:
    // 1000000 bytes at 400 bytes a sample allow 2500. When the length is not known, only
    // kMaxSamples holds it back.
    if (count > kMaxSamples || (length > 0 && count > static_cast<std::uint64_t>(length) / constant)) {
      return w.Fail("sample count is larger than the file can hold");
    }
    return true;
  }
  // 12 bytes before the entries are three words, hence count + 3.
  if ((count + 3) * 4 != size) return w.Fail("sample-size count does not match its box");
  return ReadEntries(w, count, 4, &w.s.sampleSizes, [](const std::uint8_t* e) { return Be32(e); });
}

bool OnUdta(Walk& w, const std::uint8_t*, std::uint64_t) {
  w.s.insideUserData = true;
  return true;
}

// A metadata item's first child: a "data" box; the value follows its type and locale words.
bool ItemValue(const std::uint8_t* p, std::uint64_t size, std::uint32_t* type, const std::uint8_t** value,
               std::uint64_t* valueSize) {
  // Layout: size, "data", type, locale, then the value from byte 16 on. A data box of 20 bytes
  // thus holds a 4-byte value. The returned pointer looks into the payload buffer and is good only
  // while the handler runs.
  if (size < 16) return false;
  const std::uint64_t dataSize = Be32(p);
  if (Be32(p + 4) != FourCc("data") || dataSize < 16 || dataSize > size) return false;
  *type = Be32(p + 8) & 0xFFFFFF;
  *value = p + 16;
  *valueSize = dataSize - 16;
  return true;
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::uint8_t* value, std::uint64_t n) {
  // Keeps one place for the closing zero; longer text is cut at N - 1 bytes.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, N - 1));
  std::memcpy(field, value, count);
  field[count] = 0;
}

template <std::size_t N>
bool TextItem(Walk& w, char (&field)[N], const std::uint8_t* p, std::uint64_t size) {
  std::uint32_t type;
  const std::uint8_t* value;
  std::uint64_t n;
  if (!ItemValue(p, size, &type, &value, &n)) return w.Fail("metadata item has no data box");
  // Type 1 is UTF-8 text. Another type leaves the field as it was and does not fail the walk,
  // whereas a missing data box does.
  if (type == 1) CopyText(field, value, n);
  return true;
}

// Makes one handler per text tag, because a rule holds a plain function pointer and cannot carry
// the field it should fill.
#define TEXT_ITEM(name, field) \
  bool name(Walk& w, const std::uint8_t* p, std::uint64_t size) { return TextItem(w, w.s.tags.field, p, size); }
TEXT_ITEM(OnName, title)
TEXT_ITEM(OnArtist, artist)
TEXT_ITEM(OnAlbumArtist, albumArtist)
TEXT_ITEM(OnAlbum, album)
TEXT_ITEM(OnGenre, genre)
TEXT_ITEM(OnDate, date)
TEXT_ITEM(OnComment, comment)
TEXT_ITEM(OnTool, encodingTool)
#undef TEXT_ITEM

bool PairItem(Walk& w, const std::uint8_t* p, std::uint64_t size, std::uint16_t* number, std::uint16_t* total) {
  std::uint32_t type;
  const std::uint8_t* value;
  std::uint64_t n;
  if (!ItemValue(p, size, &type, &value, &n)) return w.Fail("metadata item has no data box");
  // The number is at byte 2 and the total at byte 4, and some values end with 2 more bytes. 00 00
  // 00 03 00 0C 00 00 is number 3 of 12. Values of other lengths leave both fields unchanged.
  if (type == 0 && (n == 6 || n == 8)) {
    *number = static_cast<std::uint16_t>(Be16(value + 2));
    *total = static_cast<std::uint16_t>(Be16(value + 4));
  }
  return true;
}
bool OnTrkn(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  return PairItem(w, p, size, &w.s.tags.trackNumber, &w.s.tags.trackTotal);
}
bool OnDisk(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  return PairItem(w, p, size, &w.s.tags.discNumber, &w.s.tags.discTotal);
}

bool OnCpil(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  std::uint32_t type;
  const std::uint8_t* value;
  std::uint64_t n;
  if (!ItemValue(p, size, &type, &value, &n)) return w.Fail("metadata item has no data box");
  // The condition covers both tests, so a value of another type or an empty one stores 0.
  w.s.tags.compilation = type == 21 && n >= 1 ? value[0] : 0;
  return true;
}

bool OnTmpo(Walk& w, const std::uint8_t* p, std::uint64_t size) {
  std::uint32_t type;
  const std::uint8_t* value;
  std::uint64_t n;
  if (!ItemValue(p, size, &type, &value, &n)) return w.Fail("metadata item has no data box");
  if (type == 21) {
    std::uint32_t v = 0;
    // Accepts one or two bytes, highest first: 0x78 and 0x00 0x78 both give 120.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(n, 2); ++i) v = (v << 8) | value[i];
    w.s.tags.tempo = static_cast<std::uint16_t>(v);
  }
  return true;
}

constexpr std::uint32_t kCopyright = 0xA9;
// Builds the types that start with the byte 0xA9: Meta('n', 'a', 'm') is 0xA96E616D. The casts
// keep a char with its top bit set from spreading its sign over the higher bytes.
constexpr std::uint32_t Meta(char a, char b, char c) {
  return (kCopyright << 24) | (std::uint32_t{static_cast<std::uint8_t>(a)} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(b)} << 8) | static_cast<std::uint8_t>(c);
}

// Boxes known at any place in the file. A type without a rule is skipped together with its
// children, so a nested box is reached only if all its parents are listed as containers.
const AtomRule kAtoms[] = {
    {FourCc("mdat"), Kind::kStream, nullptr},    {FourCc("moov"), Kind::kContainer, nullptr},
    {FourCc("mvhd"), Kind::kWhole, OnMvhd},      {FourCc("trak"), Kind::kContainer, OnTrak},
    {FourCc("mdia"), Kind::kContainer, nullptr}, {FourCc("mdhd"), Kind::kWhole, OnMdhd},
    {FourCc("minf"), Kind::kContainer, nullptr}, {FourCc("dinf"), Kind::kContainer, nullptr},
    {FourCc("stbl"), Kind::kContainer, nullptr}, {FourCc("stsd"), Kind::kWhole, OnStsd},
    {FourCc("hdlr"), Kind::kWhole, OnHdlr},      {FourCc("stco"), Kind::kStream, OnStco},
    {FourCc("co64"), Kind::kStream, OnCo64},     {FourCc("stsc"), Kind::kStream, OnStsc},
    {FourCc("stts"), Kind::kWhole, OnStts},      {FourCc("stsz"), Kind::kStream, OnStsz},
    {FourCc("udta"), Kind::kContainer, OnUdta},
};

// Metadata boxes, looked up only after a udta box was opened; elsewhere these types are skipped as
// unknown.
const AtomRule kMetaAtoms[] = {
    {FourCc("meta"), Kind::kContainer, nullptr},    {FourCc("ilst"), Kind::kContainer, nullptr},
    {Meta('n', 'a', 'm'), Kind::kWhole, OnName},    {Meta('A', 'R', 'T'), Kind::kWhole, OnArtist},
    {FourCc("aART"), Kind::kWhole, OnAlbumArtist},  {Meta('a', 'l', 'b'), Kind::kWhole, OnAlbum},
    {Meta('g', 'e', 'n'), Kind::kWhole, OnGenre},   {Meta('d', 'a', 'y'), Kind::kWhole, OnDate},
    {Meta('c', 'm', 't'), Kind::kWhole, OnComment}, {Meta('t', 'o', 'o'), Kind::kWhole, OnTool},
    {FourCc("trkn"), Kind::kWhole, OnTrkn},         {FourCc("disk"), Kind::kWhole, OnDisk},
    {FourCc("cpil"), Kind::kWhole, OnCpil},         {FourCc("tmpo"), Kind::kWhole, OnTmpo},
};

// The row of a type that OnStsd can switch off, or -1 for one that applies whatever the track
// holds.
int DisabledIndex(std::uint32_t type) {
  if (type == FourCc("stco")) return kRowStco;
  if (type == FourCc("co64")) return kRowCo64;
  if (type == FourCc("stsc")) return kRowStsc;
  if (type == FourCc("stts")) return kRowStts;
  if (type == FourCc("stsz")) return kRowStsz;
  if (type == FourCc("udta")) return kRowUdta;
  return -1;
}

// Null tells WalkBoxes to skip the box, either because the type is unknown or because its row is
// disabled.
const AtomRule* FindRule(const Walk& w, std::uint32_t type) {
  for (const AtomRule& r : kAtoms) {
    if (r.type == type) {
      const int row = DisabledIndex(type);
      return row >= 0 && w.disabled[row] ? nullptr : &r;
    }
  }
  if (w.s.insideUserData) {
    for (const AtomRule& r : kMetaAtoms) {
      if (r.type == type) return &r;
    }
  }
  return nullptr;
}

// The per-sample table: each sample's file offset (its chunk's offset plus the samples before it in the
// chunk) and time (the sum of the deltas before it).
bool BuildSampleTable(Mp4Stream* stream, Mp4ReaderState& s) {
  if (s.timeToSample.empty() || !s.haveSampleSizes || s.sampleCount == 0 || s.chunkOffsets.empty()) {
    return Fail(stream, "the audio track's sample tables are incomplete");
  }
  // Tested before the reserve below, so that a sample count the time table does not cover costs no
  // memory.
  if (s.timeToSampleTotal < s.sampleCount) return Fail(stream, "time-to-sample table ends before the last sample");
  const std::uint64_t chunks = s.chunkOffsets.size();
  std::vector<Mp4SampleEntry> table;
  table.reserve(static_cast<std::size_t>(s.sampleCount));
  std::size_t stts = 0;
  std::uint32_t sttsLeft = 0;
  std::size_t stsc = 0;
  std::uint64_t chunk = 0;  // 1-based; 0 before the first
  std::uint32_t leftInChunk = 0;
  std::uint64_t offset = 0;
  std::uint64_t time = 0;
  for (std::uint64_t i = 0; i < s.sampleCount; ++i) {
    // A loop and not a single test, because runs with a count of 0 are allowed and must be stepped
    // over.
    while (sttsLeft == 0) {
      if (stts >= s.timeToSample.size()) return Fail(stream, "time-to-sample table ends before the last sample");
      sttsLeft = s.timeToSample[stts++].count;
    }
    if (leftInChunk == 0) {
      // The next chunk of a run that holds samples: a run lasts until the next entry's first chunk, the
      // last one until the last chunk.
      ++chunk;
      for (;;) {
        if (stsc >= s.sampleToChunk.size()) return Fail(stream, "sample-to-chunk table ends before the last sample");
        const SampleToChunk& e = s.sampleToChunk[stsc];
        const std::uint64_t end = stsc + 1 < s.sampleToChunk.size() ? s.sampleToChunk[stsc + 1].firstChunk : chunks + 1;
        // Moves on to the start of a run that lies ahead. Since chunk is at least 1 here, even a
        // firstChunk of 0 keeps the index chunk - 1 in range.
        chunk = std::max<std::uint64_t>(chunk, e.firstChunk);
        // A run is left when the chunk lies past its end or when its chunks hold no samples. In
        // the example above, chunk 3 is not below the first run's end of 3, so the second run
        // takes over with an end of 5.
        if (chunk < end && chunk <= chunks && e.samplesPerChunk > 0) {
          leftInChunk = e.samplesPerChunk;
          break;
        }
        ++stsc;
      }
      offset = s.chunkOffsets[chunk - 1];
    }
    const std::uint32_t size = s.constantSize ? s.constantSize : s.sampleSizes[i];
    table.push_back(Mp4SampleEntry{time, offset, size});
    offset += size;
    // stts already points past the run in use, hence the - 1.
    time += s.timeToSample[stts - 1].delta;
    --sttsLeft;
    --leftInChunk;
  }
  s.samples = std::move(table);
  // Assigning empty vectors gives the memory back; `samples` replaces these tables from here on.
  s.sampleSizes = {};
  s.sampleToChunk = {};
  s.chunkOffsets = {};
  return true;
}

// Walks the boxes in file order without recursion: the ends of the open containers lie on a stack,
// and a container is closed when the position reaches its end. Returns true at the file's end, at
// a box type of 0 or at media data it need not or cannot pass; whether enough was found is left to
// BuildSampleTable.
bool WalkBoxes(Walk& w) {
  Mp4Stream* stream = w.stream;
  ReaderRecord* reader = stream->reader();
  const std::int64_t length = reader->getLength ? reader->getLength(reader) : -1;
  const std::uint64_t fileEnd = length > 0 ? static_cast<std::uint64_t>(length) : kUnbounded;
  std::vector<std::uint64_t> ends;  // where the open containers end
  for (;;) {
    std::uint64_t pos = stream->Tell();
    while (!ends.empty() && pos >= ends.back()) ends.pop_back();
    // No box may reach past its parent, or at the top level past the file.
    const std::uint64_t limit = ends.empty() ? fileEnd : ends.back();
    if (pos >= limit) break;
    if (limit - pos < 8) {
      // Padding too short for a box (a container's closing zero word, a file's stray bytes).
      if (ends.empty()) break;
      if (!SkipTo(stream, limit)) return w.Fail("file ends inside a box");
      continue;
    }
    std::uint8_t head[16];
    const std::uint32_t got = stream->Read(head, 8);
    if (got == 0 && limit == kUnbounded) break;  // the end of a stream of unknown length
    if (got != 8) return w.Fail("file ends inside a box header");
    const std::uint32_t type = Be32(head + 4);
    if (type == 0) break;
    std::uint64_t size = Be32(head);
    // A size of 1 means that the real size follows in 8 more bytes, which count as part of the
    // box; the size therefore cannot be below 16.
    if (size == 1) {
      if (limit - pos < 16) return w.Fail("64-bit box size runs past its parent");
      if (stream->Read(head + 8, 8) != 8) return w.Fail("file ends inside a box header");
      size = Be64(head + 8);
      if (size < 16) return w.Fail("64-bit box size is smaller than its header");
    } else if (size == 0) {
      size = limit == kUnbounded ? kUnbounded : limit - pos;  // to the end of its parent or the file
    } else if (size < 8) {
      return w.Fail("box size is smaller than its header");
    }
    const bool unbounded = size == kUnbounded;
    const std::uint64_t end = unbounded ? kUnbounded : pos + size;
    // The first test catches a 64-bit size that wraps round when added to the position.
    if (!unbounded && (end < pos || end > limit)) {
      // Media data cut short still plays as far as it goes once the tracks are known.
      const bool cutMedia = type == FourCc("mdat") && ends.empty() && w.s.trackCount > 0;
      if (!cutMedia) return w.Fail(ends.empty() ? "box runs past the end of the file" : "box runs past its parent");
    }
    const std::uint64_t payloadStart = stream->Tell();
    const std::uint64_t payload = unbounded ? kUnbounded : end - payloadStart;

    if (type == FourCc("mdat")) {
      // With the tracks known the walk stops just behind the media data's header. A source that
      // cannot seek then needs no seek for the first sample, provided that sample starts right
      // there.
      if (w.s.trackCount > 0) break;
      // The movie box may follow the media data.
      if (unbounded || stream->Seek(0, 1) != 0 || !SkipTo(stream, end)) break;
      continue;
    }
    const AtomRule* rule = FindRule(w, type);
    if (!rule) {
      if (unbounded) break;
      if (!SkipTo(stream, end)) return w.Fail("cannot skip a box");
      continue;
    }
    switch (rule->kind) {
      case Kind::kContainer:
        if (ends.size() >= kMaxDepth) return w.Fail("boxes are nested too deep");
        // The meta box has 4 bytes of version and flags before its children; read as part of a
        // child header, they would put every box after them out of step.
        if (type == FourCc("meta")) {
          std::uint8_t versionFlags[4];
          if (payload < 4 || stream->Read(versionFlags, 4) != 4) return w.Fail("meta box is cut short");
        }
        if (rule->handler && !rule->handler(w, nullptr, 0)) return false;
        // Pushed after the handler has run, so a refused container is not opened. The children
        // follow in the next rounds of the loop.
        ends.push_back(end);
        break;
      case Kind::kWhole: {
        if (payload > kPayloadBuffer) return w.Fail("box is larger than 256 KB");
        const auto n = static_cast<std::uint32_t>(payload);
        if (stream->Read(w.s.payload.data(), n) != n) return w.Fail("file ends inside a box");
        if (rule->handler && !rule->handler(w, w.s.payload.data(), n)) return false;
        break;
      }
      case Kind::kStream:
        // A table needs its payload size to check the count against, which a box of open size
        // cannot give.
        if (unbounded) return w.Fail("sample table box has no size");
        if (rule->handler && !rule->handler(w, nullptr, payload)) return false;
        if (stream->Tell() > end) return w.Fail("box runs past its end");
        // The handler may stop early, for example after the count; this brings the stream to the
        // next box.
        if (!SkipTo(stream, end)) return w.Fail("file ends inside a box");
        break;
    }
  }
  return true;
}

}  // namespace

// ---- Interface ----------------------------------------------------------------------------------------

std::int32_t Mp4Open(Mp4Stream* stream) {
  // Expects the stream at the start of the file and leaves it behind the file type box, where
  // Mp4WalkAtoms goes on. A new state is made each time, so earlier results and pointers into them
  // are gone after this call.
  if (!stream) return -1;
  stream->error.clear();
  stream->state = std::make_unique<Mp4ReaderState>();
  Mp4ReaderState& s = *stream->state;
  s.payload.assign(kPayloadBuffer, 0);
  std::uint8_t head[8];
  if (stream->Read(head, 8) != 8 || Be32(head + 4) != FourCc("ftyp")) {
    Fail(stream, "no file type box");
    return -1;
  }
  const std::uint32_t size = Be32(head);
  if (size < 8 || size > kMaxFtyp) {
    Fail(stream, "file type box has an impossible size");
    return -1;
  }
  const std::uint32_t n = size - 8;
  std::vector<std::uint8_t> payload(n);
  if (stream->Read(payload.data(), n) != n) {
    Fail(stream, "file type box is cut short");
    return -1;
  }
  auto accepted = [](const std::uint8_t* brand) {
    static const char* const kBrands[] = {"mp41", "mp42", "mmp4", "isom", "m4a "};
    for (const char* b : kBrands) {
      bool same = true;
      for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>(brand[i]);
        // Letters are compared in lower case, so "M4A " in the file matches "m4a " in the list;
        // the closing space counts.
        same = same && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == b[i];
      }
      if (same) return true;
    }
    return false;
  };
  // The main brand is at byte 0 and the compatible ones start at byte 8; bytes 4 to 7 hold the
  // minor version and are not compared. One match in either place is enough.
  bool ok = n >= 4 && accepted(payload.data());
  for (std::uint32_t at = 8; !ok && at + 4 <= n; at += 4) ok = accepted(payload.data() + at);
  if (!ok) {
    Fail(stream, "no accepted brand in the file type box");
    return -1;
  }
  return 0;
}

// Needs a successful Mp4Open just before it. After a failure `ready` stays false and the getters
// go on reporting nothing, with the reason in the stream's error.
std::int32_t Mp4WalkAtoms(Mp4Stream* stream) {
  if (!stream || !stream->state) return -1;
  Mp4ReaderState& s = *stream->state;
  Walk w{stream, s};
  if (!WalkBoxes(w) || !BuildSampleTable(stream, s)) return -1;
  s.currentSample = 0;
  s.ready = true;
  return 0;
}

std::uint32_t Mp4GetTrackCount(const Mp4Stream* stream) {
  return stream && stream->state && stream->state->ready ? stream->state->trackCount : 0;
}

std::int32_t Mp4GetTrack(const Mp4Stream* stream, std::uint32_t index, Mp4TrackInfo* out) {
  if (!out || index >= Mp4GetTrackCount(stream)) return -1;
  *out = stream->state->tracks[index];
  return 0;
}

std::int32_t Mp4GetTags(const Mp4Stream* stream, Mp4Tags* out) {
  if (!out || !stream || !stream->state || !stream->state->ready) return -1;
  *out = stream->state->tags;
  return 0;
}

std::uint32_t Mp4GetDuration(const Mp4Stream* stream) {
  return stream && stream->state && stream->state->ready ? stream->state->durationMs : 0xFFFFFFFF;
}

std::uint32_t Mp4GetSampleCount(const Mp4Stream* stream) {
  return stream && stream->state && stream->state->ready ? static_cast<std::uint32_t>(stream->state->samples.size())
                                                         : 0;
}

// The pointer looks into the state and is good until Mp4Close or the next Mp4Open.
const Mp4SampleEntry* Mp4GetSample(const Mp4Stream* stream, std::uint32_t index) {
  return index < Mp4GetSampleCount(stream) ? &stream->state->samples[index] : nullptr;
}

// Reads the sample that covers *time, or the next in order when time is null or holds kMp4NoTime.
// *size gives the buffer's room on entry and the bytes read on return. *time is overwritten with
// the sample's start, so a caller reading in order must set it back to kMp4NoTime, or the same
// sample is found again.
std::int32_t Mp4ReadSample(Mp4Stream* stream, void* buffer, std::uint32_t* size, std::uint64_t* time) {
  if (!stream || !stream->state || !stream->state->ready || !size) return -1;
  Mp4ReaderState& s = *stream->state;
  if (time && *time != kMp4NoTime) {
    std::uint64_t start = 0, before = 0;
    bool found = false;
    // Steps over whole runs, then divides within the one that covers the time. For runs {2 samples
    // of 1024} and {3 of 512}, time 2600 lies 552 past the second run's start at 2048, so the
    // index is 2 + 552 / 512 = 3, and that sample starts at 2560.
    for (const TimeToSample& e : s.timeToSample) {
      const std::uint64_t span = std::uint64_t{e.count} * e.delta;
      // A run with a delta of 0 covers no time and would divide by zero, so it is passed over but
      // still counted in `before`.
      if (e.count != 0 && e.delta != 0 && *time >= start && *time - start < span) {
        const std::uint64_t index = before + (*time - start) / e.delta;
        if (index >= s.samples.size()) return -1;
        s.currentSample = static_cast<std::uint32_t>(index);
        found = true;
        break;
      }
      start += span;
      before += e.count;
    }
    if (!found) return -1;
  }
  if (s.currentSample >= s.samples.size()) {
    *size = 0;
    return -1;
  }
  const Mp4SampleEntry& e = s.samples[s.currentSample];
  // Samples that follow each other in the file are read without a seek.
  if (stream->Tell() != e.offset && stream->Seek(static_cast<std::int64_t>(e.offset), 0) != 0) {
    stream->error = "cannot reach a sample";
    return -1;
  }
  if (time) *time = e.time;
  // Too little room returns 0 with *size at 0 and does not move on, so the same sample can be
  // asked for again with a larger buffer.
  if (e.size > *size) {
    *size = 0;
    return 0;
  }
  *size = buffer ? stream->Read(buffer, e.size) : 0;
  // Moves on even after a short read at the file's end, so *size has to be compared with the
  // sample's size to notice one. A null buffer skips the sample.
  ++s.currentSample;
  return 0;
}

// Drops the state with all tables; the stream object and its reader stay with the caller. A second
// call returns -1.
std::int32_t Mp4Close(Mp4Stream* stream) {
  if (!stream || !stream->state) return -1;
  stream->state.reset();
  return 0;
}

}  // namespace orv::aac
