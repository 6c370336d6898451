#include "decoders/ogg/ogg_decoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoders/common/decode_thread.h"
#include "decoders/common/pcm_delivery.h"
#include "decoders/common/pending_seek.h"
#include "decoders/common/stream_pause.h"
#include "platform/debug/debug.h"
#include "platform/resources/resources.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "tremor/ivorbisfile.h"
#include "tremor_eq/vorbis_eq.h"

namespace orv {
namespace {

using plat::debug::DebugPrintf;

constexpr std::uint32_t kPollMs = 50;
constexpr std::uint32_t kChunkPerChannel = 8192;
constexpr std::size_t kTagChars = 128;
constexpr std::uint32_t kStrUnknownArtist = 210;
constexpr std::uint32_t kStrUntitled = 211;
// Rounds in a row that end in a decode error without any audio before the stream counts as ended
// (a source that fails for good would otherwise keep the thread busy).
constexpr int kMaxFailedRounds = 64;
constexpr std::int32_t kTagAnswer = HostTagReadCode(TAGFMT_VORBIS);

constexpr plat::resources::StringEntry kStrings[] = {
    {kStrUnknownArtist, u"Unknown Artist"},
    {kStrUntitled, u"Untitled"},
};
const plat::resources::StringTableRegistrar kRegistrar(plat::resources::kProgram, kStrings);

struct EqSetting {
  bool on = false;
  std::int8_t bands[vorbis_eq::kBands] = {};
  std::int8_t preamp = 0;
};

struct OggDecoderState {
  // Play, stop, the equalizer and the playing stream's information are called from the interface
  // thread; the lock keeps a late call from meeting a half-cleared record.
  std::mutex lock;
  std::atomic<std::uint32_t> paused{0};
  std::uint32_t lengthMs = 0;
  OggVorbis_File file{};
  bool fileOpen = false;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::atomic<std::uint32_t> stop{0};
  std::unique_ptr<plat::sync::Thread> thread;
  std::atomic<std::int32_t> seekTarget{-1};
  PendingSeek shownSeek;
  std::atomic<std::uint32_t> decodePosition{0};
  std::vector<std::uint8_t> pcm;  // 2 x decodeSize bytes: room for effects that lengthen the audio
  std::uint32_t decodeSize = 0;
  std::uint32_t chunk = 0;
  std::int32_t writerBytes = 0;
  std::atomic<std::int32_t> currentLink{-1};
  bool eqLive = false;
  EqSetting eq;
  std::u16string path;
};

OggDecoderState& State() {
  static OggDecoderState state;
  return state;
}

void Config(HWND) {}
std::int32_t IsOurFile(const char16_t*) { return 0; }
void Quit() {}
std::int32_t Control(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return -1; }
std::int32_t TagAnswer(ReaderRecord*, const char16_t*, MediaItem*) { return kTagAnswer; }
void SetVolume(std::int32_t volume);
void SetPan(std::int32_t pan);

DecModule gModule = {
    .description = u"Quillora Tremor OGG Decoder",
    .typeFilter = u"*.OGG\0Ogg Vorbis files (*.OGG)\0",
    .flags = DEC_FLAG_SEEKABLE,
    .config = Config,
    .about = Config,
    .init = OggInit,
    .quit = Quit,
    .isOurFile = IsOurFile,
    .getFileInfo = OggGetFileInfo,
    .play = OggPlay,
    .pause = OggPause,
    .unpause = OggUnPause,
    .isPaused = OggIsPaused,
    .stop = OggStop,
    .getLength = OggGetLength,
    .getOutputTime = OggGetOutputTime,
    .setOutputTime = OggSetOutputTime,
    .setVolume = SetVolume,
    .setPan = SetPan,
    .eqSet = OggSetEq,
    .control = Control,
    .readMetadata = TagAnswer,
    .writeMetadata = TagAnswer,
};

void SetVolume(std::int32_t volume) {
  if (gModule.output) gModule.output->setVolume(volume);
}
void SetPan(std::int32_t pan) {
  if (gModule.output) gModule.output->setPan(pan);
}

// ---- Reader callbacks -----------------------------------------------------------------------------------

void UpdateFlags(ReaderRecord* r) {
  ModuleWord flags = r->canSeek(r) ? DEC_FLAG_SEEKABLE : 0;
  if (ReaderCaps(*r) & READER_CAP_LIVE) flags |= DEC_FLAG_NO_PAUSE;
  std::atomic_ref<ModuleWord>(gModule.flags).store(flags, std::memory_order_relaxed);
}

std::size_t ReadCallback(void* buffer, std::size_t size, std::size_t count, void* source) {
  auto* r = static_cast<ReaderRecord*>(source);
  // Only the playing stream speaks for the record's flags, not a file whose information is read.
  if (r == gModule.reader) UpdateFlags(r);
  const std::int32_t got = r->read(r, buffer, static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX)),
                                   static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX)));
  // The library tells the end (0, errno clear) from a failure (0, errno set).
  if (got <= 0) {
    errno = got < 0 ? EIO : 0;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

int SeekCallback(void* source, ogg_int64_t offset, int origin) {
  auto* r = static_cast<ReaderRecord*>(source);
  if (!r->canSeek(r)) return -1;
  if (origin < 0 || origin > 2) origin = 1;
  return r->seek(r, origin, offset) < 0 ? -1 : 0;
}

int CloseCallback(void* source) {
  auto* r = static_cast<ReaderRecord*>(source);
  r->close(r);
  return 0;
}

long TellCallback(void* source) {
  auto* r = static_cast<ReaderRecord*>(source);
  return r ? static_cast<long>(r->getPosition(r)) : -1;
}

constexpr ov_callbacks kCallbacks = {ReadCallback, SeekCallback, CloseCallback, TellCallback};
// For a source found unseekable only while the library looked at its end.
constexpr ov_callbacks kStreamCallbacks = {ReadCallback, nullptr, CloseCallback, TellCallback};

// Opens `vf` over an open reader; on failure the reader is closed. The library asks whether the source
// seeks before it reads anything, and a network source only knows once its answer came: the first bytes
// are read before it asks, and handed to it. A server that claims byte ranges and then answers the look
// at the end with the whole file is read as a stream from its start (still at hand), without a length.
bool OpenStream(ReaderRecord* r, OggVorbis_File* vf) {
  const std::int64_t start = r->getPosition(r);
  char first[64];
  std::size_t got = ReadCallback(first, 1, sizeof first, r);
  const bool seekable = r->canSeek(r) != 0;
  bool open = ov_open_callbacks(r, vf, first, static_cast<long>(got), kCallbacks) == 0;
  if (!open && seekable && !r->canSeek(r) && r->seek(r, 0, start) >= 0) {
    got = ReadCallback(first, 1, sizeof first, r);
    open = ov_open_callbacks(r, vf, first, static_cast<long>(got), kStreamCallbacks) == 0;
  }
  if (!open) {
    r->close(r);
    return false;
  }
  // The time functions divide by the rate.
  for (int i = 0; i < vf->links; ++i) {
    if (vf->vi[i].rate == 0) vf->vi[i].rate = 1;
  }
  return true;
}

// 0 when the stream's end is not known.
std::uint32_t TotalMs(OggVorbis_File* vf) {
  const ogg_int64_t total = ov_time_total(vf, -1);
  return total > 0 ? static_cast<std::uint32_t>(std::min<ogg_int64_t>(total, INT32_MAX)) : 0;
}

// Bytes decoded per round at most (twice as many are kept), by bit rate: more for richer streams.
std::uint32_t DecodeSize(long bitRate, std::uint32_t channels) {
  const std::int64_t c = channels;
  if (bitRate <= 0) return static_cast<std::uint32_t>(c * 49152);
  if (bitRate <= 98304) return static_cast<std::uint32_t>(c * 32768);
  if (bitRate >= 327680) return static_cast<std::uint32_t>(c * 65536);
  const std::int64_t x = c * 32768 + ((bitRate / 1024 - 96) * c * 32768) / 224;
  const std::int64_t step = c * 2048;
  return static_cast<std::uint32_t>(x - x % step + step);
}

// The equalizer setting as the library takes it.
bool ApplyEq(OggVorbis_File* vf, const EqSetting& eq) {
  return SetVorbisEq(vf, eq.on, vorbis_eq::kBands, eq.bands, eq.preamp);
}

// ---- Decode thread ------------------------------------------------------------------------------------

std::uint32_t DecodeThread(plat::sync::StopToken token) {
  OggDecoderState& s = State();
  DecModule& m = gModule;
  OutModule* w = m.output;
  PcmDelivery delivery(m, token, kPollMs);
  if (m.applyThreadPriority) m.applyThreadPriority();
  const std::uint32_t channels = s.channels;
  const std::uint32_t rate = s.rate;
  const std::uint32_t frameBytes = channels * 2;
  const std::uint32_t half = s.decodeSize / 2;
  std::uint8_t* const buffer = s.pcm.data();
  // The buffer holds twice the decode size, so that effects may lengthen a round; a chain may ask for at
  // most the decode size.
  const EffectRoom room = EffectRoom::InBuffer(static_cast<std::int32_t>(s.pcm.size() / frameBytes),
                                               static_cast<std::int32_t>(s.decodeSize / frameBytes));
  // The position counts whole frames from the last seek, so that rounding never adds up.
  std::uint32_t base = 0;
  std::uint64_t framesSinceBase = 0;
  bool endOfData = false;
  int failedRounds = 0;
  while (!s.stop.load()) {
    const std::int32_t target = s.seekTarget.exchange(-1);
    if (target != -1) {
      endOfData = false;
      failedRounds = 0;
      // A source that refuses the seek goes on where it was, and the position says so.
      const auto at = static_cast<std::uint32_t>(std::max(target, 0));
      if (ov_time_seek(&s.file, at) == 0) {
        base = at;
        framesSinceBase = 0;
        s.decodePosition = base;
        w->flush(static_cast<std::int32_t>(base));
      }
      s.shownSeek.Done(target);
    }
    if (endOfData) {
      if (delivery.PlayedOut()) {
        delivery.EndOfStream(0);
        break;
      }
      delivery.Nap();
      continue;
    }
    // A round decodes only into room the writer already has; a stop or a seek ends the wait.
    if (!delivery.WaitForRoom(static_cast<std::int32_t>(half),
                              [&s] { return s.stop.load() != 0 || s.seekTarget.load() != -1; })) {
      continue;
    }
    std::uint32_t total = 0;
    bool failed = false;
    while (total + s.chunk <= half) {
      int link = -1;
      const long got = ov_read(&s.file, reinterpret_cast<char*>(buffer + total), static_cast<int>(s.chunk), &link);
      if (got < 0) {
        // A hole or a damaged packet: what was decoded before it still plays.
        failed = true;
        break;
      }
      if (got == 0) break;
      s.currentLink = link;
      total += static_cast<std::uint32_t>(got);
    }
    total -= total % frameBytes;
    if (total == 0) {
      if (!failed || ++failedRounds >= kMaxFailedRounds) {
        endOfData = true;
      }
      continue;
    }
    failedRounds = 0;
    const PcmBlock block{buffer, static_cast<std::int32_t>(total), static_cast<std::int32_t>(channels), 16,
                         static_cast<std::int32_t>(rate)};
    delivery.Deliver(block, static_cast<std::int32_t>(s.decodePosition.load()), room, [&] {
      framesSinceBase += total / frameBytes;
      s.decodePosition = base + static_cast<std::uint32_t>(framesSinceBase * 1000 / rate);
    });
  }
  return 0;
}

// ---- File information ----------------------------------------------------------------------------------

// UTF-8 tag text as at most kTagChars UTF-16 units, never half a surrogate pair.
std::u16string TagText(const char* utf8) {
  std::u16string text = plat::text::Utf8ToUtf16(utf8);
  if (text.size() > kTagChars) {
    std::size_t n = kTagChars;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
  }
  return text;
}

std::u16string ProgramString(std::uint32_t id) {
  const auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string();
}

// "Artist - Title" from the comments; empty when they name neither.
std::u16string CommentTitle(vorbis_comment* vc) {
  if (!vc) return {};
  char artistKey[] = "artist";
  char titleKey[] = "title";
  const char* artist = vorbis_comment_query(vc, artistKey, 0);
  const char* title = vorbis_comment_query(vc, titleKey, 0);
  if ((!artist || !*artist) && (!title || !*title)) return {};
  std::u16string out;
  if (artist) out = *artist ? TagText(artist) : ProgramString(kStrUnknownArtist);
  if (title) {
    if (artist) out += u" - ";
    out += *title ? TagText(title) : ProgramString(kStrUntitled);
  }
  return out;
}

void WriteTitle(ReaderRecord* r, const char16_t* path, vorbis_comment* vc, char16_t* title) {
  if (!title) return;
  const std::u16string text = CommentTitle(vc);
  if (text.empty()) {
    r->getTitle(r, path, title);
    return;
  }
  std::copy(text.begin(), text.end(), title);
  title[text.size()] = 0;
}

// Stops and joins the decode thread (whether it ended on its own or not) and clears the record, which
// closes the reader. The caller holds the lock.
void EndStream(OggDecoderState& s) {
  if (s.thread) {
    s.stop = 1;
    if (gModule.reader) gModule.reader->openFlags |= READER_OPEN_ABORT;
    StopAndJoin(s.thread);
  }
  if (s.fileOpen) {
    ov_clear(&s.file);
    s.fileOpen = false;
  }
  s.eqLive = false;
  s.pcm = {};
  s.paused = 0;
}

}  // namespace

DecModule* GetOggDecoderModule() { return &gModule; }

std::int32_t OggInit() {
  OggDecoderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  EndStream(s);
  s.lengthMs = 0;
  s.rate = s.channels = 0;
  s.stop = 0;
  s.seekTarget = -1;
  s.shownSeek.Clear();
  s.decodePosition = 0;
  s.decodeSize = s.chunk = 0;
  s.writerBytes = 0;
  s.currentLink = -1;
  s.eqLive = false;
  s.eq = EqSetting{};
  s.path.clear();
  return 0;
}

std::int32_t OggPlay(const char16_t* path) {
  OggDecoderState& s = State();
  DecModule& m = gModule;
  ReaderRecord* r = m.reader;
  OutModule* w = m.output;
  if (!path || !r || !w) {
    DebugPrintf("Ogg: play without a path, a reader or a writer\r\n");
    return -1;
  }
  std::lock_guard<std::mutex> guard(s.lock);
  // A previous stream that ended on its own still holds its record and thread.
  EndStream(s);
  if (r->open(r, path) < 0) {
    DebugPrintf("Input Open error\r\n");
    return -1;
  }
  UpdateFlags(r);
  if (!OpenStream(r, &s.file)) {
    DebugPrintf("ov_open_callbacks error\r\n");
    return -1;
  }
  s.fileOpen = true;
  auto failure = [&](const char* why) {
    DebugPrintf("%s", why);
    ov_clear(&s.file);
    s.fileOpen = false;
    s.pcm = {};
    return -1;
  };
  s.path = path;
  s.lengthMs = TotalMs(&s.file);
  if (s.lengthMs == 0) s.lengthMs = 1000;
  s.paused = 0;
  s.decodePosition = 0;
  s.seekTarget = -1;
  s.shownSeek.Clear();
  vorbis_info* info = ov_info(&s.file, -1);
  if (!info || info->channels < 1) return failure("Ogg: the stream has no channels\r\n");
  if (info->channels > 2) return failure("Ogg: more than two channels\r\n");
  s.rate = static_cast<std::uint32_t>(info->rate);
  s.channels = static_cast<std::uint32_t>(info->channels);
  // The library divides by the total time, which a cut file may not have.
  const long bitRate = s.file.seekable && TotalMs(&s.file) == 0 ? 0 : ov_bitrate(&s.file, -1);
  s.chunk = s.channels * kChunkPerChannel;
  s.decodeSize = DecodeSize(bitRate, s.channels);
  try {
    s.pcm.assign(std::size_t{s.decodeSize} * 2, 0);
  } catch (const std::bad_alloc&) {
    return failure("pcmout == NULL\r\n");
  }
  s.currentLink = -1;
  s.writerBytes = w->open(static_cast<std::int32_t>(s.rate), static_cast<std::int32_t>(s.channels), 16);
  if (s.writerBytes < 0) return failure("iMaxLatency < 0\r\n");
  w->setVolume(-666);
  w->setPan(-666);
  s.eqLive = true;
  if (!ApplyEq(&s.file, s.eq)) DebugPrintf("Ogg: no memory for the equalizer's tables; it stays off\r\n");
  const auto ch = static_cast<std::int32_t>(s.channels);
  const auto hz = static_cast<std::int32_t>(s.rate);
  if (m.setInfo) m.setInfo(static_cast<std::int32_t>(bitRate / 1000), hz / 1000, ch, 1);
  if (m.visOpen) {
    m.visOpen(static_cast<std::int32_t>(std::int64_t{s.writerBytes} * 1000 / (std::int64_t{ch} * hz * 2)), hz);
  }
  if (m.visSelect) m.visSelect(hz, ch);
  s.stop = 0;
  s.paused = StartPausedIfAsked(m) ? 1 : 0;
  s.thread = std::make_unique<plat::sync::Thread>();
  if (!s.thread->Start(DecodeThread)) {
    s.thread.reset();
    s.eqLive = false;
    w->close();
    return failure("Ogg: the decode thread did not start\r\n");
  }
  return 0;
}

void OggStop() {
  OggDecoderState& s = State();
  DecModule& m = gModule;
  std::lock_guard<std::mutex> guard(s.lock);
  EndStream(s);
  if (m.output) m.output->close();
  if (m.visClose) m.visClose();
}

void OggPause() {
  State().paused = 1;
  PauseWriterAndReader(gModule, true);
}

void OggUnPause() {
  State().paused = 0;
  PauseWriterAndReader(gModule, false);
}

std::int32_t OggIsPaused() { return static_cast<std::int32_t>(State().paused.load()); }

std::int32_t OggGetLength() {
  OggDecoderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<std::int32_t>(s.lengthMs);
}

std::int32_t OggGetOutputTime() {
  OggDecoderState& s = State();
  if (const auto shown = s.shownSeek.Shown()) return *shown;
  const auto position = static_cast<std::int32_t>(s.decodePosition.load());
  OutModule* w = gModule.output;
  if (!w) return position;
  return w->getOutputTime() - w->getWrittenTime() + position;
}

void OggSetOutputTime(std::int32_t ms) {
  OggDecoderState& s = State();
  s.shownSeek.Ask(std::max(ms, 0));
  s.seekTarget = std::max(ms, 0);
}

std::int32_t OggSetEq(std::int32_t code, std::int32_t size, const std::uint8_t* values, std::int32_t, std::int32_t) {
  if ((code != 1 && code != 2) || !values || size < vorbis_eq::kBands + 1) return 0;
  OggDecoderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.eq.on = code == 1;
  for (int i = 0; i < vorbis_eq::kBands; ++i) s.eq.bands[i] = static_cast<std::int8_t>(values[i]);
  s.eq.preamp = static_cast<std::int8_t>(values[vorbis_eq::kBands]);
  if (s.eqLive && !ApplyEq(&s.file, s.eq)) DebugPrintf("Ogg: no memory for the equalizer's tables; it stays off\r\n");
  return 1;
}

void OggGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs) {
  if (path && *path) {
    if (!reader) return;
    reader->openFlags = READER_OPEN_QUICK;
    const std::int32_t opened = reader->open(reader, path);
    reader->openFlags = 0;
    if (opened < 0) return;
    auto vf = std::make_unique<OggVorbis_File>();
    if (!OpenStream(reader, vf.get())) return;
    if (lengthMs) *lengthMs = static_cast<std::int32_t>(TotalMs(vf.get()));
    WriteTitle(reader, path, ov_comment(vf.get(), -1), title);
    ov_clear(vf.get());  // closes the reader
    return;
  }
  OggDecoderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (lengthMs) *lengthMs = static_cast<std::int32_t>(s.lengthMs);
  ReaderRecord* playing = gModule.reader;
  if (!s.fileOpen || !playing) return;
  // The decode thread moves the library's own link number; ours is read safely.
  WriteTitle(playing, s.path.c_str(), ov_comment(&s.file, std::max<std::int32_t>(s.currentLink.load(), 0)), title);
}

}  // namespace orv
