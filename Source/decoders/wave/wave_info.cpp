// File information and tags of WAVE and AU files, read through a reader instance of the caller's.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decoders/wave/wave_decoder.h"
#include "decoders/wave/wave_state.h"
#include "metadata/media_item.h"
#include "metadata/tag_helpers.h"

namespace orv {
namespace {

using namespace plat::acm;

// A larger fmt chunk ends the tag walk and makes the length lookup return -1. Both places size
// their stack buffer from this bound, so the check has to come before the read.
constexpr std::uint32_t kMaxFormatForTags = 1024;
constexpr std::uint32_t kMaxInfoChunk = 1024;
constexpr std::uint32_t kMaxReplayGainChunk = 1023;
constexpr std::uint32_t kSkipPiece = 1024;

// The fifth byte of id only holds the literal's NUL; the lookup compares four bytes, since ids in
// the file are not terminated.
struct InfoTag {
  char id[5];
  TagId tag;
};
constexpr InfoTag kInfoTags[] = {
    {"ICMT", TAG_COMMENT},          {"ICOP", TAG_COPYRIGHT},     {"IART", TAG_ARTIST}, {"IGNR", TAG_GENRE},
    {"IKEY", TAG_CATEGORY},         {"IMED", TAG_MEDIA},         {"INAM", TAG_TITLE},  {"ICRD", TAG_CREATION_DATE},
    {"IENG", TAG_PRODUCER},         {"ISFT", TAG_DATA_PROVIDER}, {"ITCH", TAG_WRITER}, {"ISBJ", TAG_SUBGENRE},
    {"ISRF", TAG_CONTENT_PROVIDER}, {"ISRC", TAG_LABEL},
};

// The top byte is widened before the shift because a value of 0x80 or more would not fit a signed
// int. Bytes 10 01 00 00 (hex) give 0x110, which is 272.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint32_t Be32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// With an item size of 1 the reader's result is a byte count, so a short read and an error both
// come out as false. Bytes already consumed are not put back.
bool ReadExact(ReaderRecord* r, void* buffer, std::uint32_t bytes) {
  return r->read(r, buffer, 1, static_cast<std::int32_t>(bytes)) == static_cast<std::int32_t>(bytes);
}

// 8-bit tag text, up to its first NUL, in the code page the tagDefEncoding setting names.
void SetText(MediaItem* item, TagId tag, const std::uint8_t* bytes, std::size_t size) {
  const std::u16string text = DecodeCodePageText(TagCodePage(), bytes, size);
  item->SetString(tag, text.c_str());
}

// Divides the length of the whole source, headers included, by the byte rate: 1,764,000 bytes at
// 176,400 per second give 10,000 ms. The product is formed in 64 bits and capped at INT32_MAX. An
// unknown length or a zero rate gives 0.
std::int32_t LengthMs(std::int64_t sourceLength, std::uint32_t avgBytes) {
  if (avgBytes == 0 || sourceLength <= 0) return 0;
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(sourceLength) * 1000 / avgBytes, INT32_MAX));
}

// Rates are capped because the tags are signed 32-bit values. A zero byte rate leaves TAG_LENGTH
// unset, which ReadRiffTags relies on after a short fmt read.
void SetFormatTags(MediaItem* item, const WAVEFORMATEX& f, std::int64_t sourceLength) {
  item->SetInt(TAG_FORMAT_TAG, f.wFormatTag);
  item->SetInt(TAG_BITS_PER_SAMPLE, f.wBitsPerSample);
  item->SetInt(TAG_BIT_RATE,
               static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{f.nAvgBytesPerSec} * 8, INT32_MAX)));
  item->SetInt(TAG_CHANNELS, f.nChannels);
  item->SetInt(TAG_SAMPLE_RATE, static_cast<std::int32_t>(std::min<std::uint32_t>(f.nSamplesPerSec, INT32_MAX)));
  if (f.nAvgBytesPerSec != 0) item->SetInt(TAG_LENGTH, LengthMs(sourceLength, f.nAvgBytesPerSec));
}

// A target equal to the source length is allowed; the next header read then fails and ends the
// walk. When the length is not known, the bound is skipped and the reader's own answer decides.
bool SeekTo(ReaderRecord* r, std::uint64_t target, std::int64_t sourceLength) {
  if (sourceLength > 0 && target > static_cast<std::uint64_t>(sourceLength)) return false;
  // 0 from a file reader, the new position from the HTTP reader.
  return r->seek(r, 0, static_cast<std::int64_t>(target)) >= 0;
}

// Reads the sub-chunks of a LIST/INFO chunk whose content ends at `end`. False ends the outer walk.
bool ReadInfoList(ReaderRecord* r, std::uint64_t end, std::int64_t sourceLength, MediaItem* item) {
  for (;;) {
    const std::int64_t pos = r->getPosition(r);
    // The pad byte of the last sub-chunk may carry the position past the end, hence >= and not
    // equality. True lets the outer walk go on to the next chunk.
    if (pos < 0 || static_cast<std::uint64_t>(pos) >= end) return true;
    std::uint8_t head[8];
    if (!ReadExact(r, head, 8)) return false;
    const std::uint32_t size = Le32(head + 4);
    // An oversized entry ends the outer walk too, not just this list.
    if (size > kMaxInfoChunk) return false;
    const std::int64_t q = r->getPosition(r);
    if (q < 0) return false;
    const auto known = std::find_if(std::begin(kInfoTags), std::end(kInfoTags),
                                    [&](const InfoTag& t) { return std::memcmp(t.id, head, 4) == 0; });
    bool stop = false;
    // Empty entries, unknown ids and a size of exactly 1024 pass the check above but are not read;
    // the seek below steps over them.
    if (known != std::end(kInfoTags) && size >= 1 && size <= kMaxInfoChunk - 1) {
      std::uint8_t text[kMaxInfoChunk];
      const std::int32_t got = r->read(r, text, 1, static_cast<std::int32_t>(size));
      if (got > 0) SetText(item, known->tag, text, static_cast<std::size_t>(got));
      // Text from a short read is still stored, but the walk ends after it.
      stop = got != static_cast<std::int32_t>(size);
    }
    if (stop) return false;
    // Content is padded to an even size: an entry of 5 bytes starting at 100 is followed by the
    // next header at 106.
    if (!SeekTo(r, static_cast<std::uint64_t>(q) + size + (size & 1), sourceLength)) return false;
  }
}

// Expects the reader just past the 12-byte RIFF/WAVE header. The walk has no result: it ends at
// the first failed read or seek, and tags set up to then stay on the item.
void ReadRiffTags(ReaderRecord* r, std::int64_t sourceLength, MediaItem* item) {
  for (;;) {
    std::uint8_t head[8];
    if (!ReadExact(r, head, 8)) return;
    const std::uint32_t size = Le32(head + 4);
    const std::int64_t pos = r->getPosition(r);
    if (pos < 0) return;
    // Start of the chunk's content. The seek at the loop's end counts from here, so a branch may
    // read any part of its chunk without upsetting the walk.
    const std::uint64_t p = static_cast<std::uint64_t>(pos);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size > kMaxFormatForTags) return;
      // The zeroed buffer is longer than the largest chunk, so copying a whole WAVEFORMATEX stays
      // in bounds and a 16-byte fmt chunk, which has no cbSize, reads it as 0.
      std::uint8_t buffer[kMaxFormatForTags + sizeof(WAVEFORMATEX)] = {};
      WAVEFORMATEX f;
      const bool ok = ReadExact(r, buffer, size);
      std::memcpy(&f, buffer, sizeof f);
      if (ok && f.wFormatTag == WAVE_FORMAT_PCM) {
        RecomputePcmFields(&f);
        item->SetInt(TAG_IS_LOSSLESS, 1);
      }
      // After a short read the remaining fields are still tagged, but with no byte rate no length
      // is derived from them.
      if (!ok) f.nAvgBytesPerSec = 0;
      SetFormatTags(item, f, sourceLength);
    } else if (std::memcmp(head, "DISP", 4) == 0) {
      std::uint8_t type[4];
      if (!ReadExact(r, type, 4)) return;
      // The size counts the 4-byte type just read, so 5 to 1027 leaves 1 to 1023 bytes of text,
      // which is what the buffer holds.
      if (Le32(type) == 1 && size >= 5 && size <= 1027) {
        std::uint8_t text[1023];
        const std::int32_t got = r->read(r, text, 1, static_cast<std::int32_t>(size - 4));
        if (got > 0) SetText(item, TAG_DISPLAY_TITLE, text, static_cast<std::size_t>(got));
        if (got != static_cast<std::int32_t>(size - 4)) return;
      }
    } else if (std::memcmp(head, "LIST", 4) == 0) {
      std::uint8_t type[4];
      if (!ReadExact(r, type, 4)) return;
      // Lists of another type (cue labels, for one) are passed over like any other chunk.
      if (std::memcmp(type, "INFO", 4) == 0 && !ReadInfoList(r, p + size, sourceLength, item)) return;
    } else if (std::memcmp(head, "rgad", 4) == 0 && size >= 8 && size <= kMaxReplayGainChunk) {
      std::uint8_t record[kMaxReplayGainChunk];
      if (!ReadExact(r, record, size)) return;
      SetReplayGainTags(record, size, item);
    }
    // "data" and every other chunk: skipped, so that INFO after the samples is found.
    if (!SeekTo(r, p + size + (size & 1), sourceLength)) return;
  }
}

// Skips `size` bytes (and the pad byte of an odd size) by reading them; false on a short read.
bool SkipByReading(ReaderRecord* r, std::uint64_t size) {
  std::uint8_t piece[kSkipPiece];
  // Held in 64 bits so that adding the pad byte to the largest odd 32-bit size cannot wrap. A size
  // of 2,499 becomes 2,500 and is read as 1024, 1024 and 452.
  std::uint64_t left = size + (size & 1);
  while (left > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kSkipPiece));
    if (!ReadExact(r, piece, n)) return false;
    left -= n;
  }
  return true;
}

// The length of a RIFF/WAVE source from its fmt chunk; -1 when it has none that says.
std::int32_t RiffLengthMs(ReaderRecord* r, std::int64_t sourceLength) {
  std::uint8_t head[12];
  if (!ReadExact(r, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return -1;
  }
  for (;;) {
    std::uint8_t chunk[8];
    if (!ReadExact(r, chunk, 8)) return -1;
    const std::uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size > kMaxFormatForTags) return -1;
      std::uint8_t buffer[kMaxFormatForTags + sizeof(WAVEFORMATEX)] = {};
      r->read(r, buffer, 1, static_cast<std::int32_t>(size));
      WAVEFORMATEX f;
      std::memcpy(&f, buffer, sizeof f);
      // A PCM header without a sample size gets one from its other fields, before
      // RecomputePcmFields runs on the structure. A block of 4 bytes over 2 channels gives 16
      // bits; without a block size, 176,400 bytes per second at 44,100 Hz and 2 channels also
      // gives 16.
      if (f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 0 && f.nChannels != 0) {
        if (f.nBlockAlign != 0) {
          f.wBitsPerSample = static_cast<std::uint16_t>(f.nBlockAlign * 8u / f.nChannels);
        } else if (f.nSamplesPerSec != 0) {
          f.wBitsPerSample = static_cast<std::uint16_t>(std::uint64_t{f.nAvgBytesPerSec} * 8 /
                                                        (std::uint64_t{f.nSamplesPerSec} * f.nChannels));
        }
      }
      if (f.wFormatTag == WAVE_FORMAT_PCM) RecomputePcmFields(&f);
      return f.nAvgBytesPerSec != 0 ? LengthMs(sourceLength, f.nAvgBytesPerSec) : -1;
    }
    // Samples ahead of any fmt chunk end the search, as chunks are passed here by reading and this
    // would mean reading all the audio.
    if (std::memcmp(chunk, "data", 4) == 0) return -1;
    if (sourceLength > 0) {
      const std::int64_t pos = r->getPosition(r);
      // A chunk that claims to run past the end of the source is refused before any of it is read.
      if (pos < 0 || static_cast<std::uint64_t>(pos) + size > static_cast<std::uint64_t>(sourceLength)) return -1;
    }
    if (!SkipByReading(r, size)) return -1;
  }
}

}  // namespace

// Without a reader or path it answers for the current stream, using the module's own reader and
// path. Otherwise *lengthMs is written only when a length was found, so callers should preset it.
// The title is asked for even if the open failed.
void WaveGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs) {
  using namespace wave_detail;
  ReaderRecord* titleReader = reader;
  const char16_t* titlePath = path;
  if (!reader || !path || !path[0]) {
    if (lengthMs) *lengthMs = WaveGetLength();
    titleReader = Module().reader;
    titlePath = State().path;
  } else if (reader->canSeek(reader)) {
    reader->openFlags = READER_OPEN_QUICK;
    // The quick flag is set for this one open and cleared whatever the outcome, as the record
    // belongs to the caller and may be reused.
    const bool opened = reader->open(reader, path) >= 0;
    reader->openFlags = 0;
    if (opened) {
      const std::int32_t ms = RiffLengthMs(reader, reader->getLength(reader));
      if (ms >= 0 && lengthMs) *lengthMs = ms;
      reader->close(reader);
    }
  }
  if (title && titleReader && titleReader->getTitle) titleReader->getTitle(titleReader, titlePath, title);
}

std::int32_t WaveReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item) {
  if (!reader || !path || !path[0] || !item) return E_FAIL;
  if (!reader->canSeek(reader)) return 1;
  reader->openFlags = READER_OPEN_QUICK;
  const bool opened = reader->open(reader, path) >= 0;
  reader->openFlags = 0;
  if (!opened) return E_FAIL;

  const std::int64_t sourceLength = reader->getLength(reader);
  // Becomes 0 as soon as a header is recognised, so a file cut off later still counts as read.
  std::int32_t result = 1;
  std::uint8_t first[8];
  if (ReadExact(reader, first, 8)) {
    if (std::memcmp(first, ".snd", 4) == 0) {
      // Follows the 8 bytes already read; the encoding, sample rate and channel count are
      // big-endian at offsets 4, 8 and 12.
      std::uint8_t h[16];
      if (ReadExact(reader, h, sizeof h)) {
        result = 0;
        const std::uint32_t encoding = Be32(h + 4);
        if (encoding >= 2 && encoding <= 7) item->SetInt(TAG_IS_LOSSLESS, 1);
        WAVEFORMATEX f{};
        if (AuHeaderToWaveFormat(&f, encoding, Be32(h + 8), Be32(h + 12))) SetFormatTags(item, f, sourceLength);
      }
    } else if (std::memcmp(first, "RIFF", 4) == 0) {
      std::uint8_t wave[4];
      if (ReadExact(reader, wave, 4) && std::memcmp(wave, "WAVE", 4) == 0) {
        result = 0;
        ReadRiffTags(reader, sourceLength, item);
      }
    }
  }

  char16_t name[wave_detail::kPathChars] = {};
  if (reader->getTitle) reader->getTitle(reader, path, name);
  name[wave_detail::kPathChars - 1] = 0;
  if (name[0]) {
    Bstr existing = nullptr;
    // The reader's title is only a fallback: a display title already on the item, such as one from
    // a DISP chunk, is kept, and the string fetched for the test is freed.
    if (Failed(item->GetString(TAG_DISPLAY_TITLE, &existing))) {
      item->SetString(TAG_DISPLAY_TITLE, name);
    } else {
      plat::text::SysFreeString(existing);
    }
  }
  reader->close(reader);
  return result;
}

}  // namespace orv
