/*
 * Turns raw MPEG audio bytes into stream facts. Analyze drives the work in a fixed order:
 * SkipId3v2 moves past leading tags, FindFrame locates the first frame, then ReadXingHeader
 * supplies a frame count or, failing that, Analyze samples further frames. The steps hand results
 * to one another through the stream's position, the shared scratch block and the `header` member,
 * so each step must leave the position where the next expects it. ReaderStream underneath keeps
 * recent bytes in a window, which lets these steps go back even when the reader itself cannot.
 */
#include "decoders/mp3/mp3_info.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "metadata/tag_readers.h"

namespace orv {
namespace {

// Three groups of three: MPEG-1, MPEG-2, MPEG-2.5. ParseMp3FrameHeader adds 0, 3 or 6 to the
// two-bit rate field to reach the right group, so the order must stay.
constexpr std::uint32_t kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

// [MPEG-2/2.5][layer - 1][index]; MPEG-2.5 shares the MPEG-2 table.
constexpr std::uint16_t kKbps[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// Size of one search block, and also the most that is read of the first frame when looking for a
// Xing/Info header.
constexpr std::size_t kScratch = 8192;
// Used both as the fewest bytes worth searching and as the shortest frame accepted. The second use
// drops headers with bitrate index 0, whose computed length is at most 4 bytes.
constexpr std::uint32_t kMinFrame = 24;

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Digits from `at` inside text[0..n); -1 when none.
int ParseNumber(const char* text, std::size_t n, std::size_t* at) {
  // Starting from -1 lets the caller tell "no digits" from a real 0.
  int value = -1;
  while (*at < n && text[*at] >= '0' && text[*at] <= '9') {
    value = (value < 0 ? 0 : value * 10) + (text[*at] - '0');
    // Clamping on each digit keeps the next multiplication by ten within int, however long the
    // digit run.
    if (value > 100000) value = 100000;
    ++*at;
  }
  return value;
}

}  // namespace

std::uint32_t Mp3FrameHeader::SampleRate() const { return rateIndex < 9 ? kRates[rateIndex] : 0; }

std::uint32_t Mp3FrameHeader::Kbps() const {
  // A default-constructed header has layer 0, which would index outside the table without this
  // test.
  if (layer < 1 || layer > 3 || bitrateIndex > 15) return 0;
  return kKbps[lsf ? 1 : 0][layer - 1][bitrateIndex];
}

// Layer III at the low sampling rates carries half the samples; the frame length formula doubles
// the rate there for the same reason.
std::uint32_t Mp3SamplesPerFrame(std::uint32_t layer, std::uint32_t lsf) {
  if (layer == 1) return 384;
  if (layer == 3 && lsf) return 576;
  return 1152;
}

// Needs four readable bytes. Checks the eleven sync bits, then refuses the reserved version, layer
// and emphasis values, bitrate index 15 and rate index 3. Bitrate index 0 passes here and is
// dropped later by FindFrame's length test.
bool IsValidMp3Header(const std::uint8_t* b) {
  const std::uint32_t h = Be32(b);
  return (h & 0xFFE00000u) == 0xFFE00000u && ((h >> 19) & 3) != 1 && ((h >> 17) & 3) != 0 && ((h >> 12) & 0xF) != 15 &&
         ((h >> 10) & 3) != 3 && (h & 3) != 2;
}

bool ParseMp3FrameHeader(const std::uint8_t* b, Mp3FrameHeader* out) {
  if (!IsValidMp3Header(b)) return false;
  const std::uint32_t h = Be32(b);
  Mp3FrameHeader f;
  // Bit 20 clear can only mean MPEG-2.5 at this point, because the validity check has refused the
  // reserved pair 01.
  if (h & (1u << 20)) {
    f.lsf = (h & (1u << 19)) ? 0 : 1;
  } else {
    f.lsf = 1;
    f.mpeg25 = 1;
  }
  // The field counts backwards: 3 is layer 1, 2 is layer 2, 1 is layer 3.
  f.layer = 4 - ((h >> 17) & 3);
  f.crc = ((h >> 16) & 1) ? 0 : 1;
  f.bitrateIndex = (h >> 12) & 0xF;
  f.rateIndex = ((h >> 10) & 3) + (f.mpeg25 ? 6 : f.lsf ? 3 : 0);
  f.padding = (h >> 9) & 1;
  f.privateBit = (h >> 8) & 1;
  f.mode = (h >> 6) & 3;
  f.modeExtension = (h >> 4) & 3;
  f.copyright = (h >> 3) & 1;
  f.original = (h >> 2) & 1;
  f.emphasis = h & 3;
  f.channels = f.mode == 3 ? 1 : 2;
  const std::uint32_t kbps = f.Kbps();
  const std::uint32_t rate = f.SampleRate();
  if (f.layer == 1) {
    f.frameLength = (12000 * kbps / rate + f.padding) * 4;
  } else if (f.layer == 2) {
    f.frameLength = 144000 * kbps / rate + f.padding;
  } else {
    // 128 kbit/s at 44100 gives 144000 * 128 / 44100 = 417 bytes, or 418 with padding; 64 kbit/s
    // at 22050 divides by 44100 and gives 208.
    f.frameLength = 144000 * kbps / (f.lsf ? rate * 2 : rate) + f.padding;
  }
  *out = f;
  return true;
}

// ---- ReaderStream -----------------------------------------------------------------------------------

ReaderStream::ReaderStream(ReaderRecord* reader) : reader_(reader), window_(kWindow) {
  // Positions are the reader's own, so a reader that has already advanced is taken up from where
  // it stands.
  const std::int64_t at = reader_ && reader_->getPosition ? reader_->getPosition(reader_) : 0;
  windowStart_ = at > 0 ? at : 0;
}

bool ReaderStream::IsUnseekable() { return !reader_->canSeek || reader_->canSeek(reader_) == 0; }

std::int64_t ReaderStream::Length() { return reader_->getLength ? reader_->getLength(reader_) : -1; }

std::int64_t ReaderStream::Position() { return windowStart_ + static_cast<std::int64_t>(index_); }

// Hands out a pointer into the window without consuming anything. A later Read may shift or
// overwrite those bytes, so use them before the next call.
void ReaderStream::Buffered(const std::uint8_t** data, std::size_t* count) {
  *data = window_.data() + index_;
  *count = fill_ - index_;
}

std::size_t ReaderStream::ReadReader(std::uint8_t* to, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // The reader takes a signed 32-bit count, so one request is kept to 1 GiB.
    const std::size_t ask = std::min<std::size_t>(count - done, 1u << 30);
    const std::int32_t got = reader_->read(reader_, to + done, 1, static_cast<std::int32_t>(ask));
    // A short answer is not the end; the loop asks again until the reader returns zero or a
    // negative value.
    if (got <= 0) break;
    done += std::min<std::size_t>(static_cast<std::size_t>(got), ask);
  }
  return done;
}

// Serves the request in up to three parts: what the window still holds, any excess over one window
// straight to the caller, and the rest through the window so that it can be stepped back over.
// Asking for 100000 bytes with an empty window reads 34464 directly and 65536 through it.
bool ReaderStream::Read(void* buffer, std::size_t count, std::size_t* got) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = std::min(count, fill_ - index_);
  std::memcpy(out, window_.data() + index_, done);
  index_ += done;
  std::size_t rest = count - done;
  if (rest > kWindow) {
    // Straight into the caller's buffer; the window starts again behind what came.
    const std::size_t direct = rest - kWindow;
    const std::size_t n = ReadReader(out + done, direct);
    // Keeps the rule that the reader stands at windowStart_ + fill_: the old window and the direct
    // bytes both lie behind the new start.
    windowStart_ += static_cast<std::int64_t>(fill_ + n);
    fill_ = index_ = 0;
    done += n;
    rest -= n;
    // The reader ended early, so the windowed part below is not attempted.
    if (n < direct) rest = 0;
  }
  if (rest > 0) {
    if (fill_ + rest > kWindow) {
      // Drops just enough of the oldest bytes. With 65000 held and 4096 wanted, 3560 go and 61440
      // stay for stepping back. The unread part is empty here, so index_ equals fill_ and neither
      // can fall below zero.
      const std::size_t drop = fill_ + rest - kWindow;
      std::memmove(window_.data(), window_.data() + drop, fill_ - drop);
      windowStart_ += static_cast<std::int64_t>(drop);
      fill_ -= drop;
      index_ -= drop;
    }
    const std::size_t n = ReadReader(window_.data() + fill_, rest);
    fill_ += n;
    std::memcpy(out + done, window_.data() + index_, n);
    index_ += n;
    done += n;
  }
  if (got) *got = done;
  return done > 0;
}

// Moves the reader itself and, on success, empties the window. The position the reader reports
// wins over the one requested; a seek from the end has no other source for it and fails without
// one.
bool ReaderStream::SeekReader(std::int64_t target, int origin) {
  if (!reader_->seek || reader_->seek(reader_, origin, target) < 0) return false;
  std::int64_t at = origin == 0 ? target : -1;
  if (reader_->getPosition) {
    const std::int64_t p = reader_->getPosition(reader_);
    if (p >= 0) at = p;
  }
  if (at < 0) return false;
  windowStart_ = at;
  fill_ = index_ = 0;
  return true;
}

bool ReaderStream::Seek(std::int64_t offset, int origin) {
  if (origin == 2) return SeekReader(offset, 2);
  if (origin != 0 && origin != 1) return false;
  const std::int64_t target = origin == 0 ? offset : Position() + offset;
  if (target < 0) return false;
  const std::int64_t end = windowStart_ + static_cast<std::int64_t>(fill_);
  // The end of the window counts as inside: index_ then equals fill_ and the next Read goes to the
  // reader.
  if (target >= windowStart_ && target <= end) {
    index_ = static_cast<std::size_t>(target - windowStart_);
    return true;
  }
  // Forward: read up to the target when it is near, or when the reader could not seek there anyway.
  if (target > end && (target - end <= static_cast<std::int64_t>(kWindow) || IsUnseekable())) {
    // The distance left is counted from the window's end, so the unread bytes must be given up
    // first.
    index_ = fill_;
    std::uint8_t sink[4096];
    std::int64_t left = target - end;
    while (left > 0) {
      std::size_t n = 0;
      Read(sink, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof sink)), &n);
      if (n == 0) break;
      left -= static_cast<std::int64_t>(n);
    }
    if (left == 0) return true;
  }
  return SeekReader(target, 0);
}

// ---- Mp3Info ----------------------------------------------------------------------------------------

bool Mp3Info::Attach(std::unique_ptr<ReaderStream> s) {
  // Refuses a second stream instead of replacing the first; the refused one is destroyed with the
  // parameter.
  if (stream || !s) return false;
  stream = std::move(s);
  return true;
}

bool Mp3Info::Matches(const Mp3FrameHeader& h) const {
  return (requiredLayer < 0 || h.layer == static_cast<std::uint32_t>(requiredLayer)) &&
         (requiredRateIndex < 0 || h.rateIndex == static_cast<std::uint32_t>(requiredRateIndex)) &&
         (requiredChannels < 0 || h.channels == static_cast<std::uint32_t>(requiredChannels));
}

// Loops because several tags may follow one another. `mark` is the start of the ten bytes being
// examined, so leaving the loop for whatever reason returns the stream to the first byte not
// recognised or not passed.
void Mp3Info::SkipId3v2() {
  std::int64_t mark = stream->Position();
  std::uint8_t head[10];
  std::size_t got = 0;
  stream->Read(head, sizeof head, &got);
  while (got == 10 && Id3v2TagLength(head) != 0) {
    const auto size = static_cast<std::uint32_t>(Id3v2TagLength(head) - 10);
    if (size != 0) {
      // Seeking over the body is possible only when nobody wants its bytes; with a callback set,
      // or on an unseekable source, the whole tag is read into memory, within a size limit.
      if (!tagCallback && !stream->IsUnseekable()) {
        if (!stream->Seek(size, 1)) break;
      } else {
        const std::int64_t length = stream->Length();
        // A stream that does not know its length cannot tell a tag too long for it.
        if ((length > 0 && length < size) || size > kMaxId3v2TagBytes) break;
        std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size + 10]);
        if (!block) break;
        std::memcpy(block.get(), head, 10);
        std::size_t body = 0;
        stream->Read(block.get() + 10, size, &body);
        if (body != size) break;
        if (tagCallback) tagCallback(this, block.get(), size + 10);
      }
    }
    mark = stream->Position();
    got = 0;
    stream->Read(head, sizeof head, &got);
  }
  stream->Seek(mark, 0);
}

// A sync pattern can occur by chance in other data, so a candidate counts only when a second valid
// header with the same layer, rate and channel count stands exactly one frame length further on.
bool Mp3Info::FindFrame() {
  const std::int64_t length = stream->Length();
  std::int64_t base = stream->Position();
  if (length > 0 && base + 24 > length) return false;
  // With a known length the reads run out by themselves; an endless stream needs the limit.
  const std::int64_t searchEnd = length > 0 ? INT64_MAX : base + kUnboundedSearchLimit;
  std::uint8_t* buf = scratch_.data();
  std::size_t count = 0;
  stream->Read(buf, kScratch, &count);
  while (count >= kMinFrame) {
    for (std::size_t i = 0; i + 3 < count; ++i) {
      // A cheap filter to pass most bytes quickly; the full header test follows.
      if (buf[i] != 0xFF || (buf[i + 1] & 0xE0) == 0) continue;
      Mp3FrameHeader candidate;
      if (!ParseMp3FrameHeader(buf + i, &candidate)) continue;
      header = candidate;
      if (candidate.frameLength < kMinFrame || !Matches(candidate)) continue;
      std::uint8_t next[4];
      const std::size_t at = i + candidate.frameLength;
      if (at + 3 < count) {
        std::memcpy(next, buf + at, 4);
      } else {
        std::size_t n = 0;
        // This moves the stream away from the block, which does no harm to the loop: later offsets
        // are computed from `base` and reached by absolute seeks.
        if (!stream->Seek(base + static_cast<std::int64_t>(at), 0)) return false;
        stream->Read(next, 4, &n);
        if (n < 4) return false;
      }
      Mp3FrameHeader confirm;
      if (!ParseMp3FrameHeader(next, &confirm) || confirm.layer != candidate.layer ||
          confirm.rateIndex != candidate.rateIndex || confirm.channels != candidate.channels) {
        continue;
      }
      header = confirm;
      return stream->Seek(base + static_cast<std::int64_t>(i), 0);
    }
    // The next block starts at the first offset this one could not examine whole.
    base += static_cast<std::int64_t>(count - 3);
    if (base >= searchEnd) return false;
    if (!stream->Seek(base, 0)) return false;
    count = 0;
    stream->Read(buf, kScratch, &count);
  }
  return false;
}

// Expects the stream at the first frame and returns it there before parsing from memory. The frame
// length bounds the read, so a tag field cannot be taken from the following frame.
bool Mp3Info::ReadXingHeader() {
  const std::int64_t start = stream->Position();
  std::uint8_t* frame = scratch_.data();
  std::size_t got = 0;
  stream->Read(frame, 4, &got);
  Mp3FrameHeader h;
  if (got < 4 || !ParseMp3FrameHeader(frame, &h) || h.layer != 3) {
    stream->Seek(start, 0);
    return false;
  }
  const std::size_t frameLength = std::min<std::size_t>(h.frameLength, kScratch);
  std::size_t body = 0;
  if (frameLength > 4) stream->Read(frame + 4, frameLength - 4, &body);
  const std::size_t have = 4 + body;
  stream->Seek(start, 0);

  // The tag follows the side information, whose size depends on version and channels: offset 36
  // for MPEG-1 stereo, 21 for MPEG-1 mono or low-rate stereo, 13 for low-rate mono.
  std::size_t at = 4 + (h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32));
  auto take32 = [&](std::uint32_t* v) {
    if (at + 4 > have) return false;
    *v = Be32(frame + at);
    at += 4;
    return true;
  };
  std::uint32_t tag = 0;
  if (!take32(&tag)) return false;
  if (std::memcmp(frame + at - 4, "Xing", 4) == 0) {
    xing.kind = 1;
  } else if (std::memcmp(frame + at - 4, "Info", 4) == 0) {
    xing.kind = 0;
  } else {
    return false;
  }
  // The optional fields are packed without gaps in this order, so each must be consumed when its
  // flag is set or the later ones are read from the wrong place.
  if (!take32(&xing.flags)) return false;
  if ((xing.flags & kXingFrames) && !take32(&xing.frames)) return false;
  if ((xing.flags & kXingBytes) && !take32(&xing.bytes)) return false;
  if (xing.flags & kXingToc) {
    if (at + 100 > have) return false;
    std::memcpy(xing.toc, frame + at, 100);
    xing.hasToc = true;
    at += 100;
  }
  xing.quality = -1;
  if (xing.flags & kXingQuality) {
    std::uint32_t q = 0;
    if (!take32(&q)) return false;
    xing.quality = static_cast<std::int32_t>(q);
  }

  const std::size_t rem = have > at ? have - at : 0;
  // The gain bytes start at offset 11 and take 8, so 19 bytes must remain.
  if (rem > 18) {
    const std::uint8_t* magic = frame + at;
    const char* version = reinterpret_cast<const char*>(magic + 4);
    std::memcpy(lame.replayGain, magic + 11, 8);
    lame.present = std::any_of(lame.replayGain, lame.replayGain + 8, [](std::uint8_t b) { return b != 0; });
    lame.referenceAdjustment = 0.0f;
    if (lame.present && std::memcmp(magic, "LAME", 4) == 0) {
      std::size_t p = 0;
      const int major = ParseNumber(version, 5, &p);
      int minor = -1;
      if (major >= 0 && p < 5 && version[p] == '.') {
        ++p;
        minor = ParseNumber(version, 5, &p);
      }
      const char fifth = version[4];
      if (major >= 4 || (major == 3 && (minor >= 96 || (minor == 95 && fifth == '.')))) {
        lame.referenceAdjustment = 6.0f;
      }
      // From these versions on the peak is stored as fixed point with 23 fraction bits, so
      // 0x00800000 becomes 1.0. It is rewritten as a float, byte by byte, to be little-endian on
      // any host; the other four bytes stay as stored.
      if (major >= 4 || (major == 3 && (minor >= 95 || (minor == 94 && fifth > 'a')))) {
        const auto fixed = static_cast<std::int32_t>(Be32(lame.replayGain));
        const float peak = static_cast<float>(fixed) / 8388608.0f;
        std::uint32_t bits;
        std::memcpy(&bits, &peak, 4);
        for (int i = 0; i < 4; ++i) lame.replayGain[i] = static_cast<std::uint8_t>(bits >> (8 * i));
      }
    }
  }
  // A header without a frame count is reported as not found, which makes Analyze sample frames and
  // keeps its division by the count away from zero.
  return xing.frames != 0;
}

// Uses afterTags and bytesAfterTags, so Analyze must set them first. Restores the position whether
// or not a tag is found.
bool Mp3Info::HasId3v1() {
  if (stream->IsUnseekable()) return false;
  const std::int64_t mark = stream->Position();
  const std::int64_t at = afterTags + bytesAfterTags - 128;
  bool found = false;
  if (at >= 1 && stream->Seek(at, 0)) {
    std::uint8_t tag[3];
    std::size_t got = 0;
    stream->Read(tag, 3, &got);
    found = got == 3 && std::memcmp(tag, "TAG", 3) == 0;
  }
  stream->Seek(mark, 0);
  return found;
}

bool Mp3Info::Analyze() {
  if (!stream) return false;
  scratch_.assign(kScratch, 0);
  // The first search takes any format. The values found are then required of later frames, so that
  // sampling does not pick up a chance match of another kind.
  requiredChannels = requiredLayer = requiredRateIndex = -1;

  SkipId3v2();
  afterTags = stream->Position();
  const std::int64_t length = stream->Length();
  bytesAfterTags = length > afterTags ? length - afterTags : 0;

  if (!FindFrame()) return false;
  dataStart = stream->Position();
  dataLength = length > dataStart ? length - dataStart : 0;
  requiredRateIndex = static_cast<std::int32_t>(header.rateIndex);
  requiredChannels = static_cast<std::int32_t>(header.channels);
  firstLsf = header.lsf;
  firstMpeg25 = header.mpeg25;
  channels = header.channels;
  sampleRate = header.SampleRate();
  layer = header.layer;
  version = header.mpeg25 ? 2 : header.lsf ? 1 : 0;
  samplesPerFrame = Mp3SamplesPerFrame(header.layer, header.lsf);
  bitrateField = header.Kbps();
  requiredLayer = static_cast<std::int32_t>(header.layer);

  if (HasId3v1()) dataLength = dataLength > 128 ? dataLength - 128 : 0;

  vbr = 0;
  xingFound = ReadXingHeader();
  if (!stream->Seek(dataStart, 0)) return false;

  std::uint64_t averageFrame = header.frameLength;
  if (!xingFound) {
    const std::uint32_t startIndex = header.bitrateIndex;
    std::uint64_t lengthSum = header.frameLength;
    std::uint64_t kbpsSum = header.Kbps();
    std::uint64_t count = 1;
    // A stream that cannot seek has to find its way back to the first frame through the window.
    const bool unseekable = stream->IsUnseekable();
    // Leaves room in the window for one more search block and 4096 bytes beyond it, so the first
    // frame is still held: 65536 - 8192 - 4096 = 53248 bytes.
    const auto reach = static_cast<std::int64_t>(ReaderStream::kWindow - kScratch - 4096);
    for (int step = 0; step < 10; ++step) {
      if (!FindFrame()) break;
      if (header.bitrateIndex != startIndex) vbr = 1;
      lengthSum += header.frameLength;
      kbpsSum += header.Kbps();
      ++count;
      if (unseekable && stream->Position() + static_cast<std::int64_t>(lengthSum) - dataStart > reach) break;
      // The stride is the running sum, so it grows with each step: with frames of 417 bytes it is
      // 834, then 1251, then 1668, which spreads a few samples over more of the stream.
      if (!stream->Seek(static_cast<std::int64_t>(lengthSum), 1)) break;
    }
    bitrateField = static_cast<std::uint32_t>(kbpsSum / count);
    averageFrame = lengthSum / count;
  } else {
    // An "Info" header marks a constant rate, so the length then comes from the data size and not
    // from the stored frame count.
    vbr = xing.kind;
  }

  const std::uint64_t data = dataLength > 0 ? static_cast<std::uint64_t>(dataLength) : 0;
  if (!vbr) {
    frameLengthUsed = header.frameLength;
    framesCounted = frameLengthUsed ? data / frameLengthUsed : 0;
  } else if (xingFound) {
    framesCounted = xing.frames;
    frameLengthUsed = data / framesCounted;
  } else {
    frameLengthUsed = averageFrame;
    framesCounted = frameLengthUsed ? data / frameLengthUsed : 0;
  }
  // Multiplies before dividing to keep the milliseconds: 1000 frames of 1152 samples at 44100 give
  // 26122.
  lengthMs = sampleRate ? static_cast<std::int64_t>(framesCounted * samplesPerFrame * 1000 / sampleRate) : 0;
  if (vbr && lengthMs > 0) {
    // Under a second the whole-second divisor would be 0: take the exact rate then.
    const std::uint64_t perSecond =
        lengthMs >= 1000 ? data / static_cast<std::uint64_t>(lengthMs / 1000) : data * 1000 / lengthMs;
    // The cap keeps GetBitrate's multiplication by 1000 within 32 bits. For 4000000 bytes over
    // 200500 ms, the divisor is 200 seconds, giving 20000 bytes per second and 160 kbit/s.
    bitrateField = static_cast<std::uint32_t>(std::min<std::uint64_t>(perSecond * 8 / 1000, UINT32_MAX / 1000));
  }
  // Sampling has moved the stream on; the caller gets it back at the first frame or is told of the
  // failure.
  return stream->Seek(dataStart, 0);
}

}  // namespace orv
