/*
 * Plays one MPEG audio stream at a time for the host. Mp3Play opens the reader, analyses the
 * stream, opens the writer and starts DecodeThread, which pushes compressed bytes through a
 * MediaObjectPipe and passes the PCM on to PcmDelivery. The host-side functions and that thread
 * meet in a single Mp3PlayState, mainly through its stop, seekRequest and decodedBytes atomics.
 * Mp3Init has to create and negotiate gObject first, because Mp3Play and Mp3IsOurFile refuse
 * without it. Reading stream properties for the library uses its own Mp3Info and leaves the play
 * state alone.
 */
#include "decoders/mp3/mp3_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "decoders/common/decode_thread.h"
#include "decoders/common/pcm_delivery.h"
#include "decoders/common/pending_seek.h"
#include "decoders/common/stream_pause.h"
#include "decoders/mp3/media_object.h"
#include "decoders/mp3/mp3_info.h"
#include "metadata/media_item.h"
#include "metadata/tag_helpers.h"
#include "metadata/tag_readers.h"
#include "platform/debug/debug.h"
#include "platform/sync/thread.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

using plat::debug::DebugPrintf;

constexpr std::uint32_t kPollMs = 100;
// Frames decoded and thrown away ahead of a seek target: after a jump the decoder gives silence until
// it has found its footing and the bit reservoir the frames borrow from (about five frames of a VBR file).
constexpr std::uint32_t kPrerollFrames = 10;

// The decoder-wide media object; null when the decoder is unusable.
std::shared_ptr<Mp3MediaObject> gObject;
// The 18-byte PCM format the object accepted at init.
MediaType gNegotiated;

// The plain fields are set up while no thread runs; afterwards prerollBytes and initialBytes
// belong to the decode thread, and the rest of them stay fixed until the next join. Values that
// change on both sides during playback are atomics.
struct Mp3PlayState {
  std::unique_ptr<plat::sync::Thread> thread;
  std::atomic<std::uint32_t> stop{0};
  std::int64_t dataStart = 0;
  // 0 means the length is unknown; lengthMs is then 0 too, and Mp3SetOutputTime refuses to seek.
  std::int64_t dataLength = 0;
  std::int64_t lengthMs = 0;
  std::uint32_t bitrate = 0;
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t sampleRate2 = 0;
  // A position in the stream counted in PCM bytes, not a running total: a seek sets it to the
  // target's byte position, and preroll that is thrown away is not counted.
  std::atomic<std::uint64_t> decodedBytes{0};
  std::atomic<std::uint32_t> paused{0};
  // Target in ms, or -1 for none, which is why real requests are clamped to 0 or more.
  std::atomic<std::int32_t> seekRequest{-1};
  PendingSeek shownSeek;
  // Decoded bytes still to be thrown away after a jump: the frames decoded ahead of the target only
  // refill the bit reservoir the first frames at the target borrow from.
  std::uint64_t prerollBytes = 0;
  // Bytes the analysis had read ahead of what it used. The reader is already past them, so they
  // must be fed before its next read, or dropped when a seek moves the reader. Holds one
  // reference.
  MediaBuffer* initialBytes = nullptr;
  bool hasSeekTable = false;
  // Entry i is the place of i percent of the playing time, in 256ths of the data length.
  std::uint8_t seekTable[100] = {};

  // Call this only after JoinThread: it releases the buffer the decode thread reads from and
  // resets its stop flag.
  void Clear() {
    stop = 0;
    dataStart = dataLength = lengthMs = 0;
    bitrate = channels = sampleRate = sampleRate2 = 0;
    decodedBytes = 0;
    paused = 0;
    seekRequest = -1;
    shownSeek.Clear();
    prerollBytes = 0;
    DropInitialBytes();
    hasSeekTable = false;
    std::memset(seekTable, 0, sizeof seekTable);
  }
  void DropInitialBytes() {
    if (initialBytes) initialBytes->Release();
    initialBytes = nullptr;
  }
};

Mp3PlayState& State() {
  static Mp3PlayState state;
  return state;
}

void DoNothing(HWND) {}
std::int32_t Init() { return Mp3Init(); }
std::int32_t EqSet(std::int32_t, std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t) { return 0; }
std::int32_t Control(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return -1; }
std::int32_t WriteTags(ReaderRecord*, const char16_t*, MediaItem*) { return kMp3WriteTagsAnswer; }
void SetOutputTime(std::int32_t ms) { Mp3SetOutputTime(ms); }
void GetFileInfo(ReaderRecord*, const char16_t*, char16_t*, std::int32_t*) {}

// Pairs of extension list and description, each ended by a NUL; the literal's own terminator adds
// the empty string that closes the list.
constexpr char16_t kTypeFilter[] = u"*.MP3;*.MP2;*.MP1;*.MPA\0MPEG Audio files (*.MP3;*.MP2;*.MP1;*.MPA)\0";

// The functions here also read the words the host fills in: reader, output, hostCall, and the
// optional callbacks tested for null before use. Mp3Init rewrites typeFilter, and Mp3Play rewrites
// flags for each stream.
DecModule gModule = {
    .description = u"",
    .typeFilter = kTypeFilter,
    .flags = DEC_FLAG_SEEKABLE,
    .config = DoNothing,
    .about = DoNothing,
    .init = Init,
    .quit = Mp3Quit,
    .isOurFile = Mp3IsOurFile,
    .getFileInfo = GetFileInfo,
    .play = Mp3Play,
    .pause = Mp3Pause,
    .unpause = Mp3Unpause,
    .isPaused = Mp3IsPaused,
    .stop = Mp3Stop,
    .getLength = Mp3GetLength,
    .getOutputTime = Mp3GetOutputTime,
    .setOutputTime = SetOutputTime,
    .setVolume = Mp3SetVolume,
    .setPan = Mp3SetPan,
    .eqSet = EqSet,
    .control = Control,
    .readMetadata = Mp3ReadTags,
    .writeMetadata = WriteTags,
    // No getMediaType: the library classifies the items of such a decoder as audio.
    .getMimeType = Mp3GetMimeType,
};

// The reader's state word turned into Play's answer when no frame was found.
std::int32_t ReaderFailure(const ReaderRecord* r) {
  // Bits 8 to 15 win and are returned with 0x80800000 added, so 0x0400 becomes 0x80800400,
  // negative as a signed value. Failing that, a word with any of the 0x80800000 bits is passed on
  // whole; otherwise the answer is a plain -1.
  const auto e = static_cast<std::uint32_t>(r->openFlags);
  if (e & 0xFF00) return static_cast<std::int32_t>((e & 0xFF00) | 0x80800000u);
  if (e & 0x80800000u) return static_cast<std::int32_t>(e);
  return -1;
}

// Null when the host gave no callback or made no item. The caller owns the reference and releases
// it.
MediaItem* CreateHostItem() {
  if (!gModule.hostCall) return nullptr;
  MediaItem* item = nullptr;
  gModule.hostCall(HOSTMSG_CREATE_ITEM, nullptr, 0, &item, sizeof item);
  return item;
}

void UpdateCurrentTags(MediaItem* item) {
  if (gModule.hostCall) gModule.hostCall(HOSTMSG_UPDATE_CURRENT_TAGS, item, 0, nullptr, 0);
}

// Only the first leading tag of a stream reaches the playing item.
void OnId3Tag(Mp3Info* info, const std::uint8_t* data, std::size_t size) {
  if (MediaItem* item = CreateHostItem()) {
    if (ReadId3v2Tag(data, size, -1, item)) UpdateCurrentTags(item);
    item->Release();
  }
  // Unhooking here, even when no item could be made or the tag did not parse, is what limits the
  // callback to one call.
  info->SetTagCallback(nullptr);
}

// Needs no length check: a shorter text differs from the prefix at its terminating NUL, so nothing
// behind it is read. The comparison is case-sensitive.
bool StartsWith(const char16_t* text, std::u16string_view prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

void JoinThread() {
  Mp3PlayState& s = State();
  if (!s.thread) return;
  // The flag the decode loops poll must be up before the join, or a thread in mid-stream would
  // keep decoding while the caller waits.
  s.stop = 1;
  StopAndJoin(s.thread);
}

// Fills the 30-byte MPEG layer-3 format record the object is offered.
void WriteMp3Format(MediaType* t) {
  MoInitMediaType(t, kMpegLayer3FormatSize);
  std::uint8_t* f = t->format.data();
  // Writing byte by byte keeps the record packed and little-endian on any machine: 44100 (0xAC44)
  // at offset 4 becomes 44 AC 00 00.
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    f[at] = static_cast<std::uint8_t>(v);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put16(0, 0x55);  // MPEG layer 3
  put16(2, 2);     // channels
  put32(4, 44100);
  put32(8, 176400);
  put16(12, 4);    // block align
  put16(14, 0);    // bits per sample
  // The 12 bytes that follow the 18-byte base record, making the 30 allocated above.
  put16(16, 12);   // extra bytes
  put16(18, 1);    // MPEG
  put32(20, 2);    // padding off
  put16(24, 417);  // block size
  put16(26, 1);    // frames per block
  put16(28, 0);    // codec delay
}

// The format the object accepted, tried over its input and output types.
bool Negotiate(Mp3MediaObject& object) {
  // The input type is set before output types are asked for, and each enumeration runs until the
  // object reports no further index. One accepted pair is enough. Both stream counts must be 1, so
  // the same stream number serves input and output.
  std::uint32_t inputs = 0, outputs = 0;
  if (Failed(object.GetStreamCount(&inputs, &outputs)) || inputs != 1 || outputs != 1) return false;
  for (std::uint32_t stream = 0; stream < inputs; ++stream) {
    MediaType in;
    for (std::uint32_t i = 0; Succeeded(object.GetInputType(stream, i, &in)); ++i) {
      // A type with neither major type nor subtype is taken as open to anything and filled in as
      // MP3.
      if (in.majorType == kGuidNull && in.subtype == kGuidNull) {
        in.majorType = kMediaMajorAudio;
        in.subtype = kMediaSubtypeMp3;
      }
      bool accepted = false;
      if (in.majorType == kMediaMajorAudio && in.subtype == kMediaSubtypeMp3) {
        in.formatType = kFormatWaveFormatEx;
        WriteMp3Format(&in);
        if (object.SetInputType(stream, &in, 0) == S_OK) {
          MediaType out;
          for (std::uint32_t o = 0; object.GetOutputType(stream, o, &out) == S_OK; ++o) {
            const bool pcm = out.majorType == kMediaMajorAudio && out.subtype == kMediaSubtypePcm;
            // A PCM type without a format block leaves the layout to the caller, so 16-bit stereo
            // at 44.1 kHz is proposed. If it names a format type but brings no record, it is
            // passed over.
            if (pcm && out.format.empty()) {
              if (out.formatType != kGuidNull) {
                MoFreeMediaType(&out);
                continue;
              }
              out.formatType = kFormatWaveFormatEx;
              WritePcmFormat(&out, 2, 44100, 16);
            }
            std::uint16_t channels = 0, bits = 0;
            std::uint32_t rate = 0;
            if (pcm && ReadPcmFormat(out, &channels, &rate, &bits) && object.SetOutputType(stream, &out, 0) == S_OK) {
              gNegotiated = out;
              accepted = true;
            }
            MoFreeMediaType(&out);
            if (accepted) break;
          }
        }
      }
      MoFreeMediaType(&in);
      if (accepted) return true;
    }
  }
  return false;
}

// ---- Decode thread ----------------------------------------------------------------------------------

// Fills `to` (capacity bytes) from the unread analysis bytes, then the reader. Negative on a read error.
std::int64_t FillInput(Mp3PlayState& s, ReaderRecord* r, std::uint8_t* to, std::uint32_t capacity) {
  // For example, with 5000 analysis bytes and a capacity of 2048, two calls return 2048 bytes each
  // from the buffer; the third takes the last 904 and asks the reader for 1144 more. A result of 0
  // means both sources are empty.
  std::uint32_t total = 0;
  if (s.initialBytes) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    s.initialBytes->GetBufferAndLength(&data, &length);
    const std::uint32_t n = std::min(length, capacity);
    std::memcpy(to, data, n);
    total = n;
    if (n == length) {
      s.DropInitialBytes();
    } else {
      // What is left moves to the front of the buffer.
      std::memmove(data, data + n, length - n);
      s.initialBytes->SetLength(length - n);
    }
  }
  if (total < capacity) {
    const std::int32_t got = r->read(r, to + total, 1, static_cast<std::int32_t>(capacity - total));
    if (got < 0) return got;
    // A short read is fine, as the caller feeds whatever count comes back. The cap keeps the total
    // within the capacity even if the reader reports more than it was asked for.
    total += std::min<std::uint32_t>(static_cast<std::uint32_t>(got), capacity - total);
  }
  return total;
}

// Hands one PCM block to the visualization, the effect chain and the writer. False when the thread is
// to stop pulling (stop or seek request while the writer was full).
bool DeliverBlock(Mp3PlayState& s, PcmDelivery& delivery, std::uint8_t* data, std::uint32_t length) {
  // With 46040 preroll bytes and blocks of 4608, nine blocks vanish whole, then 4568 bytes of the
  // tenth go and its last 40 are played. A block used up entirely returns true so that pulling
  // goes on.
  if (s.prerollBytes > 0) {
    const auto dropped = static_cast<std::uint32_t>(std::min<std::uint64_t>(s.prerollBytes, length));
    s.prerollBytes -= dropped;
    data += dropped;
    length -= dropped;
    if (length == 0) return true;
  }
  if (!delivery.WaitForRoom(static_cast<std::int32_t>(length),
                            [&s] { return s.stop.load() != 0 || s.seekRequest.load() != -1; })) {
    // The block is given up without advancing decodedBytes; a waiting seek sets a new position
    // anyway.
    return false;
  }
  const std::uint64_t decoded = s.decodedBytes.load();
  // Whole sample frames first, then ms: 176400 bytes of 44.1 kHz stereo are 44100 frames, or 1000
  // ms. Channels and rate must not be 0 here.
  const auto position = static_cast<std::int32_t>(decoded / (s.channels * 2) * 1000 / s.sampleRate);
  const PcmBlock block{data, static_cast<std::int32_t>(length), static_cast<std::int32_t>(s.channels), 16,
                       static_cast<std::int32_t>(s.sampleRate)};
  // The position advances by the decoder's byte count, not by what the effects return, so an
  // effect that stretches or shortens the block does not shift the stream time.
  delivery.Deliver(block, position, EffectRoom::UpToTwiceInACopy(), [&] { s.decodedBytes = decoded + length; });
  return true;
}

// The outer loop alternates between decoding and draining; the inner one takes a pending seek,
// feeds one input buffer and pulls PCM until the pipe has no more. Errors do not return early:
// they set the flag that ends the decoding and is reported through the drain, so the cleanup at
// the bottom always runs.
std::uint32_t DecodeThread(plat::sync::StopToken token) {
  Mp3PlayState& s = State();
  DecModule& m = gModule;
  ReaderRecord* r = m.reader;
  OutModule* w = m.output;
  PcmDelivery delivery(m, token, kPollMs);
  if (m.applyThreadPriority) m.applyThreadPriority();

  bool error = false;
  MediaObjectPipe pipe;
  MediaBuffer* input = nullptr;
  std::uint8_t* inData = nullptr;
  std::uint32_t capacity = 0;
  // The stream's own layout, so that the byte counts in the seek and position arithmetic match the
  // PCM that comes out.
  const PcmFormat format{static_cast<std::uint16_t>(s.channels), s.sampleRate};
  if (Failed(pipe.Open(gObject, format)) || Failed(CreateMediaBuffer(nullptr, pipe.InputSize(), true, &input)) ||
      Failed(input->GetBufferAndLength(&inData, &capacity))) {
    DebugPrintf("MP3 decoder: the media object did not open\n");
    error = true;
  }

  // A seek while the writer plays out the end goes back to decoding.
  for (;;) {
    bool endOfInput = false;
    while (!endOfInput && !s.stop.load() && !error) {
      // Taking and clearing the request in one step means that a newer one, arriving while this
      // one is carried out, stays in place for the next round.
      const std::int32_t target = s.seekRequest.exchange(-1);
      if (target != -1) {
        s.DropInitialBytes();
        // Dividing down to whole sample frames before multiplying by the frame size keeps the
        // count frame-aligned: 10000 ms of 44.1 kHz stereo gives 441000 frames, 1764000 bytes.
        s.decodedBytes = std::uint64_t{static_cast<std::uint32_t>(target)} * s.sampleRate / 1000 * s.channels * 2;
        // Start early and throw the first frames away, so that sound resumes at the target itself.
        const std::int32_t preroll = std::min<std::int32_t>(
            target, static_cast<std::int32_t>(kPrerollFrames * 1152 * 1000 / std::max<std::uint32_t>(s.sampleRate, 1)));
        // At 44.1 kHz ten frames of 1152 samples last 261 ms, so a seek to 10000 aims the reader
        // at 9739. Near the start the preroll shrinks to the target itself, so the aim never goes
        // below 0.
        const std::int64_t offset =
            Mp3SeekOffset(s.dataLength, s.lengthMs, target - preroll, s.hasSeekTable ? s.seekTable : nullptr);
        // Offsets are relative to the audio data, so its start in the file is added. The pipe and
        // the writer drop what they hold only once the reader has really moved.
        if (r->seek(r, 0, s.dataStart + offset) >= 0) {
          pipe.Flush();
          w->flush(target);
          // The preroll in PCM bytes: 261 ms of 44.1 kHz stereo is 11510 frames, or 46040 bytes
          // for DeliverBlock to discard.
          s.prerollBytes = std::uint64_t{static_cast<std::uint32_t>(preroll)} * s.sampleRate / 1000 * s.channels * 2;
        }
        s.shownSeek.Done(target);
      }
      const std::int64_t total = FillInput(s, r, inData, capacity);
      if (total < 0) {
        error = true;
        break;
      }
      if (total == 0) {
        endOfInput = true;
        // An end of input short of the reader's known length counts as an error, but the PCM still
        // held is fed through and pulled below. A length of 0 or less is taken as unknown.
        const std::int64_t length = r->getLength(r);
        if (length > 0 && length != r->getPosition(r)) error = true;
      }
      // At the end of input this passes 0 bytes, which tells the pipe that no more will come.
      const HRESULT fed = pipe.Feed(inData, static_cast<std::uint32_t>(total));
      if (Failed(fed)) {
        error = true;
        continue;
      }
      if (fed != S_OK) continue;
      for (;;) {
        MediaBuffer* out = nullptr;
        const HRESULT pulled = pipe.Pull(&out);
        // A failed pull leaves no buffer to release. It ends this round without setting the error
        // flag, so decoding goes on with the next input.
        if (Failed(pulled)) break;
        // S_FALSE still comes with a buffer, which has to be released here.
        if (pulled == S_FALSE) {
          out->Release();
          break;
        }
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        if (Failed(out->GetBufferAndLength(&data, &length))) {
          error = true;
          out->Release();
          break;
        }
        const bool go = !s.stop.load() && DeliverBlock(s, delivery, data, length);
        out->Release();
        // After a stop or seek request the outer loop takes over; an empty block also ends the
        // round, so that the loop cannot spin on it.
        if (!go || length == 0) break;
      }
    }
    s.DropInitialBytes();

    // Drain: the writer plays out what it holds.
    if (delivery.DrainThenEnd(error ? 1 : 0,
                              [&s, error] { return s.stop.load() != 0 || (!error && s.seekRequest.load() != -1); }) ||
        s.stop.load() != 0)
      break;
  }
  if (input) input->Release();
  pipe.Close();
  return 0;
}

}  // namespace

DecModule* Mp3GetModule() { return &gModule; }

// Always answers 0; an unusable decoder shows as a null gObject. The old thread is joined before
// the state is cleared and the object replaced, because it uses both.
std::int32_t Mp3Init() {
  JoinThread();
  State().Clear();
  gModule.typeFilter = kTypeFilter;
  gObject = Mp3MediaObject::Create();
  if (!gObject) {
    DebugPrintf("MP3 decoder: no MPEG audio decoder object\n");
    gModule.typeFilter = u"";
    return 0;
  }
  if (!Negotiate(*gObject)) {
    DebugPrintf("MP3 decoder: the decoder object takes no MPEG audio to PCM\n");
    gObject.reset();
  }
  return 0;
}

void Mp3Quit() {
  JoinThread();
  State().Clear();
  gObject.reset();
}

// Claims stream URLs by their scheme and answers 0 for everything else, local MPEG files included;
// those are described by typeFilter.
std::int32_t Mp3IsOurFile(const char16_t* path) {
  if (!gObject || !path) return 0;
  return StartsWith(path, u"http://") || StartsWith(path, u"daap://") || StartsWith(path, u"ov.upnp://") ? 1 : 0;
}

std::int32_t Mp3Play(const char16_t* path) {
  Mp3PlayState& s = State();
  // Each failure below undoes what was opened so far, and info goes before the reader is closed
  // because its stream wraps that reader. The thread starts last, when all the state it reads is
  // in place.
  DecModule& m = gModule;
  // A thread that ended on its own is still to be joined.
  JoinThread();
  s.Clear();
  if (!gObject) return -1;
  ReaderRecord* r = m.reader;
  OutModule* w = m.output;
  if (!path || !r || !w) return -1;

  const bool seekable = r->canSeek && r->canSeek(r) != 0;
  if (r->open(r, path) < 0) return -1;
  auto info = std::make_unique<Mp3Info>();
  // A stream that cannot be rewound shows its tags just once, so they are caught during the
  // analysis.
  if (!seekable) info->SetTagCallback(&OnId3Tag);
  info->Attach(std::make_unique<ReaderStream>(r));
  if (!info->Analyze()) {
    DebugPrintf("MP3 decoder: no MPEG audio frame found\n");
    info.reset();
    // Taken before close, so the answer does not depend on what closing does to the reader's state
    // word.
    const std::int32_t failure = ReaderFailure(r);
    r->close(r);
    return failure;
  }
  if (!seekable) {
    if (MediaItem* item = CreateHostItem()) {
      Mp3SetStreamTags(*info, item);
      UpdateCurrentTags(item);
      item->Release();
    }
  }

  s.dataLength = info->dataLength < 1 ? 0 : info->dataLength;
  s.bitrate = info->GetBitrate();
  // Capped because the host is given the length as a 32-bit number.
  s.lengthMs = s.dataLength == 0 ? 0 : std::min<std::int64_t>(info->lengthMs, INT32_MAX);
  s.channels = info->channels;
  s.sampleRate = s.sampleRate2 = info->sampleRate;
  std::uint32_t flags = seekable ? DEC_FLAG_SEEKABLE : 0;
  if (ReaderCaps(*r) & READER_CAP_LIVE) flags |= DEC_FLAG_NO_PAUSE;
  m.flags = flags;
  s.decodedBytes = 0;
  s.paused = 0;
  s.seekRequest = -1;
  s.shownSeek.Clear();
  s.stop = 0;
  s.dataStart = info->dataStart;

  const std::int32_t latency =
      w->open(static_cast<std::int32_t>(s.sampleRate), static_cast<std::int32_t>(s.channels), 16);
  if (latency < 0) {
    info.reset();
    r->close(r);
    return -1;
  }
  const auto rate = static_cast<std::int32_t>(s.sampleRate);
  const auto channels = static_cast<std::int32_t>(s.channels);
  if (m.setInfo) m.setInfo(static_cast<std::int32_t>(s.bitrate / 1000), rate / 1000, channels, 0);
  if (m.visOpen) {
    m.visOpen(static_cast<std::int32_t>(std::int64_t{latency} * 1000 / (std::int64_t{rate} * channels * 2)), rate);
  }
  if (m.visSelect) m.visSelect(rate, channels);
  w->setVolume(-666);
  w->setPan(-666);
  // A one-shot request, so the flag is cleared. This has to follow the setting of lengthMs,
  // without which the seek is refused, and the reset of seekRequest, which would wipe it out. The
  // thread carries out the seek before its first read.
  if (m.startFlags & DEC_START_AT_POSITION) {
    m.startFlags &= ~ModuleWord{DEC_START_AT_POSITION};
    Mp3SetOutputTime(static_cast<std::int32_t>(m.startPosition));
  }

  const std::uint8_t* unread = nullptr;
  std::size_t unreadCount = 0;
  info->Stream()->Buffered(&unread, &unreadCount);
  // A copy, because the bytes belong to the stream inside info, which is destroyed a few lines
  // down.
  if (unreadCount > 0) CreateMediaBuffer(unread, static_cast<std::uint32_t>(unreadCount), true, &s.initialBytes);
  if (info->xing.hasToc) {
    s.hasSeekTable = true;
    std::memcpy(s.seekTable, info->xing.toc, sizeof s.seekTable);
  }
  info.reset();

  // Set before the thread starts, so the stream does not begin to sound first.
  s.paused = StartPausedIfAsked(m) ? 1 : 0;
  s.thread = std::make_unique<plat::sync::Thread>();
  if (!s.thread->Start(DecodeThread)) {
    s.thread.reset();
    s.DropInitialBytes();
    w->close();
    r->close(r);
    return -1;
  }
  return 0;
}

void Mp3Stop() {
  Mp3PlayState& s = State();
  DecModule& m = gModule;
  if (s.thread) {
    s.stop = 1;
    // Asks the reader to give up a read the thread may be blocked in. With stop already set, the
    // failed read ends the thread instead of starting a drain.
    if (m.reader) m.reader->openFlags |= READER_OPEN_ABORT;
    JoinThread();
  }
  // The reader and the writer are closed after the join, since the thread uses both until it ends.
  // This part also runs when no thread exists.
  if (m.reader && m.reader->close) m.reader->close(m.reader);
  s.paused = 0;
  if (m.output) m.output->close();
  if (m.visClose) m.visClose();
}

void Mp3Pause() {
  State().paused = 1;
  PauseWriterAndReader(gModule, true);
}

void Mp3Unpause() {
  State().paused = 0;
  PauseWriterAndReader(gModule, false);
}

std::int32_t Mp3IsPaused() { return static_cast<std::int32_t>(State().paused.load()); }

std::int32_t Mp3GetLength() {
  const std::int64_t length = State().lengthMs;
  return length >= 1 ? static_cast<std::int32_t>(length) : 0;
}

std::int32_t Mp3GetOutputTime() {
  const Mp3PlayState& s = State();
  // While a seek is pending its target is reported, so the shown time does not jump back to the
  // old position.
  if (const auto shown = s.shownSeek.Shown()) return *shown;
  if (s.channels == 0 || s.sampleRate == 0) return 0;
  const std::uint64_t ms = s.decodedBytes.load() / (s.channels * 2) * 1000 / s.sampleRate;
  OutModule* w = gModule.output;
  std::int64_t t = static_cast<std::int64_t>(ms);
  // Takes off what the writer holds but has not played yet: decoded up to 12000 ms, with 7000
  // written and 6500 played, gives 11500. Only the difference counts, so the writer's clock may
  // start anywhere.
  if (w) t = t - w->getWrittenTime() + w->getOutputTime();
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

std::int32_t Mp3SetOutputTime(std::int32_t ms) {
  Mp3PlayState& s = State();
  if (s.lengthMs < 1) {
    s.seekRequest = -1;
    return -1;
  }
  // Announced before the request is posted; the other way round, the thread could finish the seek
  // and call Done before Ask had been made.
  s.shownSeek.Ask(std::max(ms, 0));
  s.seekRequest = std::max(ms, 0);
  // Returns the value as given, while a negative one is carried out as a seek to 0.
  return ms;
}

void Mp3SetVolume(std::int32_t volume) {
  if (gModule.output) gModule.output->setVolume(volume);
}

void Mp3SetPan(std::int32_t pan) {
  if (gModule.output) gModule.output->setPan(pan);
}

// Answers 1 for each index from 0 to 5, even without a buffer, so a caller can count up until it
// gets 0. A name that does not fit is cut and still terminated: six characters of room give
// "audio".
std::int32_t Mp3GetMimeType(std::int32_t index, char16_t* out, std::int32_t outChars) {
  static constexpr std::u16string_view kTypes[] = {u"audio/mpeg",     u"audio/x-mpeg", u"audio/mpeg3",
                                                   u"audio/x-mpeg-3", u"audio/x-mp3",  u"x-audio/mp3"};
  if (index < 0 || index >= 6) return 0;
  if (out && outChars > 0) {
    const std::u16string_view t = kTypes[index];
    const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(outChars) - 1);
    std::copy_n(t.data(), n, out);
    out[n] = 0;
  }
  return 1;
}

std::int32_t Mp3ReadTags(ReaderRecord* reader, const char16_t* path, MediaItem* item) {
  if (!reader || !path || !path[0] || !item) return E_FAIL;
  // A source that cannot seek is left unopened and its item untouched; its properties are set when
  // it is played.
  if (!reader->canSeek || reader->canSeek(reader) == 0) return kMp3TagsRead;
  // The flag has to be set before open and is cleared right after it, even on failure, so that a
  // later open of the same reader is an ordinary one.
  reader->openFlags = READER_OPEN_QUICK;
  const std::int32_t opened = reader->open(reader, path);
  reader->openFlags = 0;
  if (opened < 0) return kMp3TagsUnread;
  {
    // The inner scope destroys info, and the stream wrapped around the reader, before the reader
    // is closed.
    Mp3Info info;
    info.Attach(std::make_unique<ReaderStream>(reader));
    if (info.Analyze()) Mp3SetStreamTags(info, item);
  }
  reader->close(reader);
  return kMp3TagsRead;
}

void Mp3SetStreamTags(const Mp3Info& info, MediaItem* item) {
  item->SetInt(TAG_IS_VBR, static_cast<std::int32_t>(info.vbr));
  if (const Mp3LameInfo* lame = info.GetLameInfo()) {
    SetReplayGainTags(lame->replayGain, sizeof lame->replayGain, item);
    if (lame->referenceAdjustment != 0.0f) {
      float reference = 0.0f;
      // The adjustment is relative: without a reference in the item it counts from 83, so an
      // adjustment of 6 stores 89.
      if (Failed(item->GetReal(TAG_REPLAYGAIN_REFERENCE_VOLUME, &reference))) reference = 83.0f;
      item->SetReal(TAG_REPLAYGAIN_REFERENCE_VOLUME, reference + lame->referenceAdjustment);
    }
  }
  item->SetInt(TAG_BITS_PER_SAMPLE, 16);
  item->SetInt(TAG_BIT_RATE, static_cast<std::int32_t>(info.GetBitrate()));
  item->SetInt(TAG_CHANNELS, static_cast<std::int32_t>(info.channels));
  item->SetInt(TAG_SAMPLE_RATE, static_cast<std::int32_t>(info.sampleRate));
  // A negative length means unknown, and the tag is then left unset.
  if (info.lengthMs >= 0)
    item->SetInt(TAG_LENGTH, static_cast<std::int32_t>(std::min<std::int64_t>(info.lengthMs, INT32_MAX)));
}

std::int64_t Mp3SeekOffset(std::int64_t dataLength, std::int64_t lengthMs, std::int64_t targetMs,
                           const std::uint8_t* table) {
  // Without a usable length or target the answer is the start of the data, which also keeps the
  // divisions below away from zero.
  if (dataLength <= 0 || lengthMs <= 0 || targetMs <= 0) return 0;
  targetMs = std::min(targetMs, lengthMs);
  // The 128-bit product cannot overflow, whatever the two 64-bit factors are.
  std::int64_t offset = static_cast<std::int64_t>(static_cast<__int128>(dataLength) * targetMs / lengthMs);
  // The target in hundredths of a percent. With 1000000 bytes, 200000 ms and a target of 51000, p
  // is 2550: entry 25, and 50 hundredths of the way to entry 26. If these hold 60 and 64, the
  // offset runs from 234375 towards 250000 and lands on 242187, where plain proportion gives
  // 255000.
  const std::int64_t p = targetMs * 10000 / lengthMs;
  if (table && p < 9901) {
    const std::int64_t i = std::max<std::int64_t>(p / 100, 0);
    const std::int64_t f = p % 100;
    const std::int64_t a = dataLength * table[i] / 256;
    // Entry 99 has no successor, so the end of the data stands in for it and the table is not read
    // past its 100 entries.
    const std::int64_t b = i < 99 ? dataLength * table[i + 1] / 256 : dataLength;
    offset = a + (b - a) * f / 100;
  }
  // Keeps the result inside the data even if the table holds odd or falling values.
  return std::clamp<std::int64_t>(offset, 0, dataLength);
}

}  // namespace orv
