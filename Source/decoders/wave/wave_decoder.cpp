/*
 * Plays WAVE and AU sources: host calls set up a stream, and a decode thread reads, converts and
 * delivers it. WavePlay parses the header through the reader, picks the output format and codec,
 * opens the writer, sizes the blocks and starts the thread, which from then on does the reading
 * and closes the reader when it ends. Both sides meet in one state record, where stop and seek
 * requests are flags the thread polls. Host calls that drop the codec join the thread first,
 * because it converts with that object.
 */
#include "decoders/wave/wave_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "decoders/common/decode_thread.h"
#include "decoders/common/pcm_delivery.h"
#include "decoders/common/stream_pause.h"
#include "decoders/wave/wave_plugin.h"
#include "decoders/wave/wave_state.h"
#include "metadata/com.h"
#include "metadata/tag_readers.h"
#include "platform/debug/debug.h"
#include "platform/ui/types.h"

namespace orv {
namespace wave_detail {

// One record, built at the first call and shared by the host calls and the decode thread, so there
// is one stream at a time.
WaveDecoderState& State() {
  static WaveDecoderState state;
  return state;
}

}  // namespace wave_detail

using namespace wave_detail;
using plat::debug::DebugPrintf;

namespace {

using namespace plat::acm;

// A format record larger than this is no wave format: the extra size field is 16 bits.
constexpr std::uint64_t kMaxFormatChunk = sizeof(WAVEFORMATEX) + 0xFFFF;
// Codec blocks beyond this mean a header that lies about its block sizes.
constexpr std::uint64_t kMaxInputBlock = 16u << 20;
// The decode thread allocates twice the output block, so this bounds that buffer at 128 MB.
constexpr std::uint64_t kMaxOutputBlock = 64u << 20;
constexpr std::uint32_t kPollMs = 50;
// A chunk a reader cannot seek past is read through only up to this size.
constexpr std::uint64_t kMaxSkipRead = 16u << 20;
constexpr std::uint16_t kDeviceChannels = 2;

void Config(plat::ui::HWND) {}
std::int32_t Init() { return WaveInit(); }
std::int32_t IsOurFile(const char16_t*) { return 0; }
std::int32_t Control(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return -1; }
std::int32_t WriteMetadata(ReaderRecord*, const char16_t*, MediaItem*) { return E_FAIL; }

// The host reaches the decoder through this table, and the code below finds the reader, the writer
// and the optional callbacks in it. typeFilter holds pattern and label pairs split by NULs, so
// code that stops at the first NUL would see just the first pattern.
DecModule gModule = {
    .description = u"Quillora WAVE Decoder",
    .typeFilter = u"*.WAV\0Wave files (*.WAV)\0*.AU\0AU files\0",
    .flags = DEC_FLAG_SEEKABLE,
    .config = Config,
    .about = Config,
    .init = Init,
    .quit = WaveQuit,
    .isOurFile = IsOurFile,
    .getFileInfo = WaveGetFileInfo,
    .play = WavePlay,
    .pause = WavePause,
    .unpause = WaveUnPause,
    .isPaused = WaveIsPaused,
    .stop = WaveStop,
    .getLength = WaveGetLength,
    .getOutputTime = WaveGetOutputTime,
    .setOutputTime = WaveSetOutputTime,
    .setVolume = WaveSetVolume,
    .setPan = WaveSetPan,
    .control = Control,
    .readMetadata = WaveReadMetadata,
    .writeMetadata = WriteMetadata,
};

// The top byte is widened before its shift: as an int, a value of 0x80 or more would shift into
// the sign bit.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint32_t Be32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// A short read counts as a failure, so a caller has either a full buffer or a reason to give up.
bool ReadExact(ReaderRecord* r, void* buffer, std::uint32_t bytes) {
  return r->read(r, buffer, 1, static_cast<std::int32_t>(bytes)) == static_cast<std::int32_t>(bytes);
}

// Moves the reader forward to target. The record's seek answers 0 (files) or the new position (HTTP),
// -1 when it cannot seek there; a reader that cannot seek (a server without byte ranges) still passes
// the chunks before the samples: what lies between is read and dropped, up to a bound.
bool SkipTo(ReaderRecord* r, std::uint64_t target) {
  if (r->seek(r, 0, static_cast<std::int64_t>(target)) >= 0) return true;
  const std::int64_t at = r->getPosition(r);
  // Reading moves only forward, so a target behind the position fails, as does a gap above the
  // bound.
  if (at < 0 || static_cast<std::uint64_t>(at) > target || target - static_cast<std::uint64_t>(at) > kMaxSkipRead)
    return false;
  std::uint8_t sink[4096];
  // Drops the gap in pieces of up to 4096 bytes: 10000 bytes go as 4096, 4096 and 1808.
  for (std::uint64_t left = target - static_cast<std::uint64_t>(at); left > 0;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, sizeof sink));
    if (!ReadExact(r, sink, n)) return false;
    left -= n;
  }
  return true;
}

void ReorderAuSamples(std::uint8_t* data, std::uint32_t bytes) {
  const WaveDecoderState& s = State();
  // AU's 8-bit PCM is signed and WAVE's is unsigned around 128: flipping the top bit turns 0x00
  // into 0x80 and 0xFF (-1) into 0x7F. Wider samples are big-endian and are reversed in place. A
  // partial sample at the end stays as it is, so 7 bytes at width 3 swap two samples. RIFF streams
  // leave both settings off.
  if (s.flipSign8) {
    for (std::uint32_t i = 0; i < bytes; ++i) data[i] ^= 0x80;
  } else if (s.swapWidth > 1) {
    for (std::uint32_t i = 0; i + s.swapWidth <= bytes; i += s.swapWidth)
      std::reverse(data + i, data + i + s.swapWidth);
  }
}

// The parsed stream: its format (with extra bytes) and where its samples lie.
struct ParsedStream {
  std::vector<std::uint8_t> format;  // empty without a format
  std::uint64_t dataLength = 0;
  bool dataFound = false;
  std::uint32_t auEncoding = 0;
  // Points into the vector, so it holds until format is replaced, and is of use only when format
  // is not empty.
  WAVEFORMATEX* Format() { return reinterpret_cast<WAVEFORMATEX*>(format.data()); }
};

// Returns false so that a parser can log and leave in one statement.
bool Fail(const char* why) {
  DebugPrintf("WAVE decoder: %s\n", why);
  return false;
}

// The caller has read the magic and the data offset; the 16 bytes read here complete the 24-byte
// fixed header with size, encoding, rate and channels as big-endian words.
bool ParseAu(ReaderRecord* r, const std::uint8_t* first8, std::int64_t sourceLength, ParsedStream* out) {
  std::uint8_t h[16];
  if (!ReadExact(r, h, sizeof h)) return Fail("AU header is cut short");
  const std::uint32_t offset = Be32(first8 + 4);
  std::uint64_t size = Be32(h);
  const std::uint32_t encoding = Be32(h + 4);
  WAVEFORMATEX f{};
  if (!AuHeaderToWaveFormat(&f, encoding, Be32(h + 8), Be32(h + 12))) {
    DebugPrintf("WAVE decoder: AU encoding %u is not supported\n", encoding);
    return false;
  }
  if (offset < 24) return Fail("AU data offset lies inside the header");
  const bool known = sourceLength > 0;
  if (known && offset > static_cast<std::uint64_t>(sourceLength)) return Fail("AU data offset lies past the end");
  // All ones stand for an unknown size: it becomes the rest of the source, or open-ended when the
  // reader gives no length. The check before it keeps the subtraction from wrapping.
  if (size == 0xFFFFFFFF) size = known ? static_cast<std::uint64_t>(sourceLength) - offset : kUnboundedData;
  // An annotation may lie between header and samples. This leaves the reader on the first sample,
  // where WavePlay takes the data start.
  if (!SkipTo(r, offset)) return Fail("cannot reach the AU data");
  out->format.assign(sizeof f, 0);
  std::memcpy(out->format.data(), &f, sizeof f);
  out->dataLength = size;
  out->dataFound = true;
  out->auEncoding = encoding;
  return true;
}

// Starts after the RIFF magic and its size, which is not consulted. Walks the chunks up to the
// data chunk and returns with the reader on its first byte, which WavePlay takes as the data
// start. A fmt chunk has to come before the data.
bool ParseRiff(ReaderRecord* r, std::int64_t sourceLength, ParsedStream* out) {
  std::uint8_t wave[4];
  if (!ReadExact(r, wave, 4) || std::memcmp(wave, "WAVE", 4) != 0) return Fail("not a RIFF/WAVE file");
  const bool known = sourceLength > 0;
  const std::uint64_t length = known ? static_cast<std::uint64_t>(sourceLength) : 0;
  for (;;) {
    std::uint8_t head[8];
    if (!ReadExact(r, head, 8)) {
      if (!out->format.empty() && out->dataFound) break;
      return Fail(out->format.empty() ? "no fmt chunk" : "no data chunk");
    }
    const std::uint32_t size = Le32(head + 4);
    const std::int64_t pos = r->getPosition(r);
    if (pos < 0) return Fail("the reader lost its position");
    const std::uint64_t p = static_cast<std::uint64_t>(pos);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size > kMaxFormatChunk) {
        DebugPrintf("WAVE decoder: fmt chunk of %u bytes is larger than any wave format\n", size);
        return false;
      }
      if (known && p + size > length) return Fail("fmt chunk runs past the end of the file");
      // A 16-byte fmt chunk has no extra-size field; the zeroed buffer, at least one full record
      // long, makes cbSize read as 0. With the 18-byte record, a 50-byte chunk that claims 100
      // extra bytes is cut to 32.
      std::vector<std::uint8_t> buffer(std::max<std::uint32_t>(size, sizeof(WAVEFORMATEX)) + 4, 0);
      if (!ReadExact(r, buffer.data(), size)) return Fail("fmt chunk is cut short");
      auto* f = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
      // The extra size never reaches past what the chunk holds.
      f->cbSize = static_cast<std::uint16_t>(
          std::min<std::uint32_t>(f->cbSize, size > sizeof(WAVEFORMATEX) ? size - sizeof(WAVEFORMATEX) : 0));
      // For PCM, block align and byte rate follow from channels, bits and rate, so the header's
      // values are replaced; seeking and block sizes depend on them. Other formats keep theirs.
      if (f->wFormatTag == WAVE_FORMAT_PCM) RecomputePcmFields(f);
      out->format = std::move(buffer);
      // RIFF pads odd chunks to an even size.
      if (size & 1) {
        std::uint8_t pad;
        if (!ReadExact(r, &pad, 1)) return Fail("no data chunk");
      }
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (out->format.empty()) return Fail("data chunk comes before the fmt chunk");
      out->dataLength = size;
      out->dataFound = true;
      break;
    } else {
      // Summed in 64 bits, since a size near 4 GB would wrap. A 27-byte chunk whose body starts at
      // 44 puts the next header at 44 + 27 + 1 = 72.
      const std::uint64_t next = p + size + (size & 1);
      if (known && next > length) return Fail(out->format.empty() ? "no fmt chunk" : "no data chunk");
      if (!SkipTo(r, next)) return Fail("cannot skip a chunk");
    }
  }
  return true;
}

// The writer's PCM for an input format, as the compression manager suggests it.
WAVEFORMATEX ChooseOutputFormat(const WAVEFORMATEX* in) {
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  // The flag fixes just the format tag, so the manager is free to choose rate, width and channels.
  const MMRESULT r = acmFormatSuggest(nullptr, in, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG);
  const bool pcm = in->wFormatTag == WAVE_FORMAT_PCM;
  const bool standardRate = in->nSamplesPerSec == 44100 || in->nSamplesPerSec == 22050 || in->nSamplesPerSec == 11025;
  // PCM at another rate, or without a suggestion, becomes 16-bit at the next rate down in the
  // list: 48000 gives 44100 and 16000 gives 11025. Below 11025 it is 8000, even for slower input.
  if (pcm && (r != MMSYSERR_NOERROR || !standardRate)) {
    out = *in;
    out.cbSize = 0;
    out.wBitsPerSample = 16;
    const std::uint32_t rate = in->nSamplesPerSec;
    out.nSamplesPerSec = rate >= 44100 ? 44100 : rate >= 22050 ? 22050 : rate >= 11025 ? 11025 : 8000;
    RecomputePcmFields(&out);
  } else if (r == MMSYSERR_NOERROR) {
    // The suggestion stands.
  } else if (r == MMSYSERR_NODRIVER) {
    // The manager has no driver, but a registered codec may still take the format: keep rate and
    // channels and ask for 16 bits, the width G711Codec requires.
    out = *in;
    out.cbSize = 0;
    out.wFormatTag = WAVE_FORMAT_PCM;
    out.wBitsPerSample = 16;
    RecomputePcmFields(&out);
  } else {
    // After another error, propose 16 bits at the input's rate and channels and ask again with
    // those four fields fixed. If that fails too, the proposal stands and ChooseWaveCodec finds
    // out whether a codec can do it.
    out = WAVEFORMATEX{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    out.nChannels = in->nChannels;
    out.nSamplesPerSec = in->nSamplesPerSec;
    out.wBitsPerSample = 16;
    RecomputePcmFields(&out);
    WAVEFORMATEX completed = out;
    if (acmFormatSuggest(nullptr, in, &completed, sizeof completed,
                         ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS |
                             ACM_FORMATSUGGESTF_NSAMPLESPERSEC | ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ==
        MMSYSERR_NOERROR) {
      out = completed;
    }
  }
  // The device plays at most two channels; the compression manager mixes more down.
  if (out.nChannels > kDeviceChannels) {
    out.nChannels = kDeviceChannels;
    RecomputePcmFields(&out);
  }
  return out;
}

// Runs until a stop or the end of playback, and closes the reader on both ways out; the writer is
// left to WaveStop. Each pass serves a pending seek first, then reads, converts and delivers one
// block, or waits for the writer to play out once the input is over.
std::uint32_t DecodeThread(plat::sync::StopToken token) {
  WaveDecoderState& s = State();
  DecModule& m = gModule;
  ReaderRecord* r = m.reader;
  OutModule* w = m.output;
  PcmDelivery delivery(m, token, kPollMs);
  if (m.applyThreadPriority) m.applyThreadPriority();
  if (!s.codec) {
    r->close(r);
    return 0;
  }
  const std::uint32_t inBlock = s.inputBlock;
  const std::uint32_t outBlock = s.outputBlock;
  const WAVEFORMATEX in = s.inFormat;
  const WAVEFORMATEX out = s.outFormat;
  const std::uint32_t frameBytes = out.nChannels * out.wBitsPerSample / 8u;
  const std::uint64_t outBytesPerSecond = std::uint64_t{frameBytes} * out.nSamplesPerSec;
  std::vector<std::uint8_t> input(inBlock, 0);
  // Twice the converted block, so that effects may lengthen it.
  std::vector<std::uint8_t> output(std::size_t{outBlock} * 2, 0);

  // One header serves the whole stream: it is prepared once at full block size, and the loop
  // changes only its lengths.
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = input.data();
  h.cbSrcLength = inBlock;
  h.pbDst = output.data();
  h.cbDstLength = outBlock;
  s.codec->PrepareHeader(&h);

  const bool bounded = s.dataLength != kUnboundedData;
  const std::uint64_t dataEnd = bounded ? s.dataStart + s.dataLength : 0;
  bool more = true;
  while (!s.stop.load()) {
    if (s.seekPending.load()) {
      // Cleared before the target is read: a newer request that arrives in between raises the flag
      // again and is served on the next pass. In the other order it could be lost.
      s.seekPending = 0;
      // A seek after the input ran out starts the reading again.
      more = true;
      const std::uint32_t target = s.seekTarget.load();
      s.decodePosition = target;
      w->flush(static_cast<std::int32_t>(target));
      // Time becomes bytes by the average rate, rounded down to a block start, as decoding cannot
      // begin in mid-block. At 11100 bytes a second with blocks of 1024, 2500 ms is 27750, rounded
      // down to 27648.
      std::uint64_t offset = std::uint64_t{in.nAvgBytesPerSec} * target / 1000;
      offset -= offset % in.nBlockAlign;
      r->seek(r, 0, static_cast<std::int64_t>(s.dataStart + offset));
      // The reader is asked where it really is, because readPosition decides where the data ends.
      // If it cannot tell, the offset asked for is used.
      const std::int64_t now = r->getPosition(r);
      s.readPosition = now < 0 ? s.dataStart + offset : static_cast<std::uint64_t>(now);
      s.shownSeek.Done(static_cast<std::int32_t>(target));
    }
    if (more) {
      std::int32_t got = s.stop.load() ? 0 : r->read(r, input.data(), 1, static_cast<std::int32_t>(inBlock));
      std::uint64_t n = got > 0 ? static_cast<std::uint64_t>(got) : 0;
      n = std::min<std::uint64_t>(n, inBlock);
      // Kept for the trim below: with data ending at 10000, a read of 4096 from 8192 reaches
      // 12288, so 2288 bytes are cut and 1808 remain. A read that starts past the end is cut to
      // nothing, which ends the input.
      const std::uint64_t before = s.readPosition;
      s.readPosition += n;
      // Bytes past the data chunk (other chunks) are never played.
      if (bounded && s.readPosition > dataEnd) n -= std::min(n, s.readPosition - std::max(before, dataEnd));
      // End of data, a read error and a stop all arrive here as zero bytes. Reading rests until a
      // seek, while the writer plays what it holds.
      if (n == 0) {
        more = false;
        delivery.Nap();
        continue;
      }
      // Has to come before the conversion, since the codecs read samples in WAVE's order and sign.
      ReorderAuSamples(input.data(), static_cast<std::uint32_t>(n));
      h.cbSrcLength = static_cast<std::uint32_t>(n);
      h.cbDstLength = outBlock;
      std::uint32_t bytes = 0;
      if (s.codec->Convert(&h) == kCodecOk) bytes = std::min(h.cbDstLengthUsed, outBlock);
      // A partial frame would shift the channels of what is written after it.
      bytes -= bytes % frameBytes;
      // A seek ends the wait as a stop does: the block that waits belongs to the place left.
      if (!delivery.WaitForRoom(static_cast<std::int32_t>(bytes),
                                [&s] { return s.stop.load() != 0 || s.seekPending.load() != 0; })) {
        // The block is dropped either way: a stop leaves the loop, a seek goes back to the top to
        // be served.
        if (s.stop.load()) break;
        continue;
      }
      const PcmBlock block{output.data(), static_cast<std::int32_t>(bytes), static_cast<std::int32_t>(out.nChannels),
                           static_cast<std::int32_t>(out.wBitsPerSample),
                           static_cast<std::int32_t>(out.nSamplesPerSec)};
      // Counts the whole buffer, twice the converted block: an output block of 16384 bytes with
      // 4-byte frames gives effects room for 8192 frames.
      const auto bufferFrames = static_cast<std::int32_t>(output.size() / frameBytes);
      delivery.Deliver(block, static_cast<std::int32_t>(s.decodePosition.load()),
                       EffectRoom::InBuffer(bufferFrames, bufferFrames));
      // Uses the byte count from before the effects, so the position follows the source's time
      // even when they change the block's length. 32768 bytes at 176400 a second add 185 ms.
      s.decodePosition += static_cast<std::uint32_t>(std::uint64_t{bytes} * 1000 / outBytesPerSecond);
      delivery.PauseAfterWrite(static_cast<std::int32_t>(bytes));
    } else if (delivery.PlayedOut()) {
      // The input is over and the writer has finished; the raised flag ends the loop at its next
      // check.
      s.stop = 1;
      delivery.EndOfStream(0);
    } else {
      delivery.Nap();
    }
  }
  r->close(r);
  // The manager wants a header unprepared with the source length it was prepared with, and the
  // last block may have been shorter.
  h.cbSrcLength = inBlock;
  s.codec->UnprepareHeader(&h);
  s.codec.reset();
  return 0;
}

// Joins the decode thread, whether it ended on its own or was asked to.
void JoinThread() {
  WaveDecoderState& s = State();
  StopAndJoin(s.thread);
}

}  // namespace

namespace wave_detail {
DecModule& Module() { return gModule; }
}  // namespace wave_detail

DecModule* GetWaveDecoderModule() {
  // Whoever registers the decoder also gets its RIFF INFO tags read by the library's tag reading.
  SetRiffTagReader(&WaveReadMetadata);
  return &gModule;
}

std::int32_t WaveInit() {
  WaveDecoderState& s = State();
  // The thread uses the record, so it has to be gone before the fields are reset.
  JoinThread();
  s.codec.reset();
  s.inputBlock = 4096;
  // With no output block, WaveGetLength answers 0 until a stream is set up.
  s.outputBlock = 0;
  s.stop = 0;
  s.paused = 0;
  s.outFormat = s.inFormat = WAVEFORMATEX{};
  s.dataStart = s.dataLength = s.readPosition = 0;
  s.seekPending = 0;
  s.seekTarget = 0;
  s.shownSeek.Clear();
  s.decodePosition = 0;
  s.path[0] = 0;
  s.swapWidth = 0;
  s.flipSign8 = false;
  // List order is precedence, so the built-in G.711 codec comes before the plug-ins. A later init
  // adds no duplicates.
  RegisterCodecFactory(G711CodecFactory);
  LoadPluginCodecs();
  RegisterCodecFactory(PluginCodecFactory);
  return 0;
}

void WaveQuit() { FreePluginCodecs(); }

std::int32_t WavePlay(const char16_t* path) {
  WaveDecoderState& s = State();
  DecModule& m = gModule;
  ReaderRecord* r = m.reader;
  OutModule* w = m.output;
  if (!path || !r || !w) {
    Fail("play without a path, a reader or a writer");
    return -1;
  }
  // A thread that ended on its own is still to be joined.
  JoinThread();
  s.paused = 0;
  s.codec.reset();
  s.stop = 0;
  s.decodePosition = 0;
  s.seekPending = 0;
  s.shownSeek.Clear();
  s.swapWidth = 0;
  s.flipSign8 = false;
  std::size_t n = 0;
  // The bound leaves room for the terminator. A longer path is cut in this copy, while the reader
  // gets the full one.
  for (; path[n] && n + 1 < kPathChars; ++n) s.path[n] = path[n];
  s.path[n] = 0;

  std::uint32_t flags = r->canSeek(r) ? DEC_FLAG_SEEKABLE : 0;
  if (ReaderCaps(*r) & READER_CAP_LIVE) flags |= DEC_FLAG_NO_PAUSE;
  m.flags = flags;

  if (r->open(r, path) < 0) {
    Fail("the reader did not open the source");
    return -1;
  }
  bool writerOpen = false;
  // Undoes the set-up made so far, closing the writer only if it was opened. A null reason means
  // that the message is already out.
  auto failure = [&](const char* why) {
    if (why) Fail(why);
    s.codec.reset();
    if (writerOpen) w->close();
    r->close(r);
    return -1;
  };
  const std::int64_t sourceLength = r->getLength(r);
  // Eight bytes tell the formats apart; ParseAu takes its data offset from the last four.
  std::uint8_t first[8];
  if (!ReadExact(r, first, 8)) return failure("the source is shorter than any header");

  ParsedStream parsed;
  if (std::memcmp(first, ".snd", 4) == 0) {
    if (!ParseAu(r, first, sourceLength, &parsed)) return failure(nullptr);
  } else if (std::memcmp(first, "RIFF", 4) == 0) {
    if (!ParseRiff(r, sourceLength, &parsed)) return failure(nullptr);
  } else {
    return failure("neither a RIFF/WAVE nor an AU file");
  }
  WAVEFORMATEX* in = parsed.Format();
  const std::int64_t start = r->getPosition(r);
  if (start < 0) return failure("the reader lost its position");
  s.dataStart = static_cast<std::uint64_t>(start);
  const bool known = sourceLength > 0;
  const std::uint64_t length = known ? static_cast<std::uint64_t>(sourceLength) : 0;
  std::uint64_t dataLength = parsed.dataLength;
  // A size of zero is read as not filled in: the data then runs to the end of the source, or
  // without a bound when the length is unknown.
  if (dataLength == 0) dataLength = known ? (length > s.dataStart ? length - s.dataStart : 0) : kUnboundedData;
  // A size that runs past the file ends at the file's end.
  if (known && dataLength != kUnboundedData && s.dataStart + dataLength > length) {
    // In a file of 1000000 bytes with data from 44, a stated size of 2000000 becomes 999956.
    dataLength = length > s.dataStart ? length - s.dataStart : 0;
  }
  s.dataLength = dataLength;
  if (in->nBlockAlign == 0) in->nBlockAlign = 1;
  if (in->nChannels == 0) in->nChannels = 1;
  if (in->nSamplesPerSec == 0) in->nSamplesPerSec = 8000;
  if (in->nAvgBytesPerSec == 0) {
    in->nAvgBytesPerSec = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{in->wBitsPerSample} * in->nChannels * in->nSamplesPerSec / 8, UINT32_MAX));
  }
  s.readPosition = s.dataStart;
  // Encodings 2 to 7 are linear or float samples: 8-bit ones need a sign flip, the others a swap
  // of 2, 3, 4 or 8 bytes. Coded bytes, such as u-law (1), pass unchanged.
  if (parsed.auEncoding >= 2 && parsed.auEncoding <= 7) {
    s.flipSign8 = parsed.auEncoding == 2;
    s.swapWidth = parsed.auEncoding == 2 ? 0 : in->wBitsPerSample / 8u;
  }

  const WAVEFORMATEX out = ChooseOutputFormat(in);
  // The codec is given the parsed record, with its extra bytes, which compressed formats may need
  // to be opened.
  if (ChooseWaveCodec(&s.codec, in, &out) != kCodecOk) {
    DebugPrintf("WAVE decoder: no codec converts format tag 0x%04X (%u channels, %u bits, %u Hz)\n", in->wFormatTag,
                in->nChannels, in->wBitsPerSample, in->nSamplesPerSec);
    return failure(nullptr);
  }
  // Keeps the fixed part alone. cbSize may still name extra bytes that do not follow this copy, so
  // it is no source for a full format.
  std::memcpy(&s.inFormat, in, sizeof s.inFormat);
  s.outFormat = out;

  const std::int32_t opened =
      w->open(static_cast<std::int32_t>(out.nSamplesPerSec), static_cast<std::int32_t>(out.nChannels),
              static_cast<std::int32_t>(out.wBitsPerSample));
  if (opened < 0) return failure("the writer did not open");
  // From here on, a failure has to close the writer too.
  writerOpen = true;
  const std::uint64_t outBytesPerSecond = std::uint64_t{out.nChannels} * out.wBitsPerSample * out.nSamplesPerSec / 8;
  if (outBytesPerSecond == 0) return failure("the output format has no bytes");
  // The writer's answer is taken as a buffer size in bytes, of which at most one second is
  // counted.
  const std::uint64_t writerBytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(opened), outBytesPerSecond);

  const std::uint64_t align = in->nBlockAlign;
  // Begins with about a second of input: for PCM, one frame for each output frame of a second,
  // else the header's average rate. The bounds keep odd headers from giving tiny or huge blocks.
  std::uint64_t inBlock = in->wFormatTag == WAVE_FORMAT_PCM ? align * out.nSamplesPerSec : in->nAvgBytesPerSec;
  inBlock = std::min(std::max<std::uint64_t>(inBlock, 16384), kMaxInputBlock);
  // Reads have to hold whole codec blocks. Zero after the rounding means that a single block is
  // larger than the input block.
  inBlock -= inBlock % align;
  if (inBlock == 0) return failure("the input block is empty");
  std::uint32_t outSize = 0;
  if (s.codec->OutputSize(static_cast<std::uint32_t>(inBlock), &outSize) == kCodecOk && outSize != 0 &&
      outSize > writerBytes / 2) {
    // Scales the input so that its output fills at most half the writer's buffer; a larger block
    // would find room only when the buffer is nearly empty. With 176400 bytes in and out and a
    // 65536-byte buffer, the block becomes 32768.
    inBlock = (writerBytes / 2) * inBlock / outSize;
    inBlock -= inBlock % align;
    if (inBlock == 0) return failure("the input block is empty");
  }
  s.inputBlock = static_cast<std::uint32_t>(inBlock);
  // Asked again because the input block may have shrunk. The result sizes the thread's buffer and
  // is a divisor in WaveGetLength, so zero is refused.
  if (s.codec->OutputSize(s.inputBlock, &outSize) != kCodecOk || outSize == 0 || outSize > kMaxOutputBlock) {
    return failure("the codec gives no output size for a block");
  }
  s.outputBlock = outSize;

  w->setVolume(-666);
  w->setPan(-666);
  // The host is told kilobits a second and whole kilohertz: 176400 bytes and 44100 Hz give 1411
  // and 44.
  if (m.setInfo) {
    m.setInfo(static_cast<std::int32_t>(std::uint64_t{in->nAvgBytesPerSec} * 8 / 1000),
              static_cast<std::int32_t>(in->nSamplesPerSec / 1000), in->nChannels, 1);
  }
  // Passes the writer's buffer as time: 65536 bytes at 176400 a second are 371 ms.
  if (m.visOpen) {
    m.visOpen(static_cast<std::int32_t>(writerBytes * 1000 / outBytesPerSecond),
              static_cast<std::int32_t>(out.nSamplesPerSec));
  }
  if (m.visSelect) m.visSelect(static_cast<std::int32_t>(out.nSamplesPerSec), out.nChannels);

  s.paused = StartPausedIfAsked(m) ? 1 : 0;
  s.thread = std::make_unique<plat::sync::Thread>();
  // Once started, the thread closes the reader itself. If it did not start, failure closes both
  // reader and writer.
  if (!s.thread->Start(DecodeThread)) {
    s.thread.reset();
    return failure("the decode thread did not start");
  }
  return 0;
}

void WaveStop() {
  WaveDecoderState& s = State();
  DecModule& m = gModule;
  // The stop flag and the reader's abort flag go up before the join, because the thread may be
  // inside a read or a wait.
  s.stop = 1;
  if (m.reader) m.reader->openFlags |= READER_OPEN_ABORT;
  JoinThread();
  s.paused = 0;
  s.decodePosition = 0;
  // Closed after the join, when the thread can no longer write to it.
  if (m.output) m.output->close();
  s.codec.reset();
  if (m.visClose) m.visClose();
}

void WavePause() {
  State().paused = 1;
  PauseWriterAndReader(gModule, true);
}

void WaveUnPause() {
  // The reader goes on before the writer does, so that it has data ready.
  PauseReader(gModule, false);
  State().paused = 0;
  if (gModule.output) gModule.output->pause(0);
}

std::int32_t WaveIsPaused() { return static_cast<std::int32_t>(State().paused.load()); }

std::int32_t WaveGetLength() {
  const WaveDecoderState& s = State();
  // Zero means an unknown length: no stream set up yet, or data without a known end.
  if (s.inputBlock == 0 || s.outputBlock == 0 || s.outFormat.nBlockAlign == 0 || s.outFormat.nSamplesPerSec == 0 ||
      s.dataLength == kUnboundedData) {
    return 0;
  }
  // The input's bytes per second as the codec sees them.
  const std::uint64_t perSecond =
      std::uint64_t{s.outFormat.nBlockAlign} * s.outFormat.nSamplesPerSec * s.inputBlock / s.outputBlock;
  if (perSecond == 0) return 0;
  // For 80000 bytes of mono u-law at 8000 Hz, the output runs at 16000 bytes a second and is twice
  // the input, so perSecond is 8000 and the length 10000 ms. Longer results are capped at what 32
  // bits hold.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(s.dataLength * 1000 / perSecond, INT32_MAX));
}

std::int32_t WaveGetOutputTime() {
  const WaveDecoderState& s = State();
  // While a seek is under way, the time asked for is shown, as the writer's counters still belong
  // to the old place.
  if (const auto shown = s.shownSeek.Shown()) return *shown;
  OutModule* w = gModule.output;
  if (!w) return static_cast<std::int32_t>(s.decodePosition.load());
  // The writer's two times differ by what it still has to play. With 5000 ms decoded, 5000 written
  // and 4700 played, the answer is 4700.
  return w->getOutputTime() - w->getWrittenTime() + static_cast<std::int32_t>(s.decodePosition.load());
}

void WaveSetOutputTime(std::int32_t ms) {
  WaveDecoderState& s = State();
  // The flag is raised last, since the decode thread reads the target as soon as it sees it.
  // Negative times become 0.
  s.shownSeek.Ask(std::max(ms, 0));
  s.seekTarget = static_cast<std::uint32_t>(std::max(ms, 0));
  s.seekPending = 1;
}

void WaveSetVolume(std::int32_t volume) {
  if (gModule.output) gModule.output->setVolume(volume);
}

void WaveSetPan(std::int32_t pan) {
  if (gModule.output) gModule.output->setPan(pan);
}

}  // namespace orv
