// The engine's system calls, replaced: its PCM goes through the player's output chain (visualization,
// effects, output writer) instead of the device, its reads of the file being played go through the
// player's reader, and the control's message boxes never appear. The player's wave-out handle is the
// address of the bound output writer and its file handle the address of the bound reader; every other
// handle goes to the function that was replaced.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <thread>

#include "decoders/wmphost/wmp_host.h"
#include "decoders/wmphost/wmp_host_internal.h"
#include "platform/text/case.h"
#include "platform/time/time.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace wmphost {
namespace {

namespace audio = plat::audio;
namespace media = plat::media;
using audio::HWAVEOUT;
using audio::MMRESULT;
using audio::WaveHeader;

// Bounds a buffer at both prepare and write, which also keeps its byte and frame counts within the
// 32-bit arguments of the effect and writer calls.
constexpr std::uint32_t kMaxBuffer = 16777216;
constexpr std::uint32_t kVisFrames = 576;
constexpr std::uint32_t kRoomFrames = 4096;
constexpr std::uint32_t kPollMs = 50;
// Steps of this many frames or fewer are given up, and the buffer then goes out without the effect
// chain.
constexpr std::int32_t kMinStep = 511;
constexpr std::int32_t kWriterBusy = 0x103;
constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kFileAttributeNormal = 0x80;
constexpr std::uint32_t kFileCurrent = 1;
// Without a length the reader's source is a live stream: its size is reported as unknown (both words
// all ones), never as a size the engine would stop reading at.
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;

media::EngineImports g_original{};
bool g_installed = false;
std::int64_t g_holdLimitFrames = 0;  // 0: one minute of the stream's audio

// Guards the two containers below. It is released before any reader or system function is called,
// so a slow read or open does not block other handle checks.
std::mutex g_handlesLock;
// Remembers the name each system handle was opened with, so that Adopt can recognise the playing
// file at a later read. Entries go at the close, because the system may give the same handle value
// to another file.
std::map<media::EngineFile, std::u16string> g_fileHandles;  // FileHandleMap
// Reader handles given to the engine and not yet closed by it. The engine may close (or read) its handle
// after a stop has unbound the reader; such a handle is still ours and never reaches the system calls.
std::set<media::EngineFile> g_readerHandles;

bool IsGivenReaderHandle(media::EngineFile f) {
  std::lock_guard<std::mutex> guard(g_handlesLock);
  return g_readerHandles.count(f) != 0;
}

// Until the installation has finished, g_original may be empty, so the platform's own table
// answers.
const media::EngineImports& Original() { return g_installed ? g_original : media::GetPlatformEngineImports(); }

OutModule* Writer() { return Host().output; }
ReaderRecord* Reader() { return Host().reader; }
// The null check keeps a null handle from matching while no writer is bound.
bool IsOurDevice(HWAVEOUT h) { return h && reinterpret_cast<void*>(h) == reinterpret_cast<void*>(Writer()); }
bool IsReaderHandle(media::EngineFile f) { return f && f != media::kInvalidFile && f == Reader(); }
bool IsOurFile(media::EngineFile f) {
  return f && f != media::kInvalidFile &&
         (IsReaderHandle(f) || f == State().adoptedHandle.load() || IsGivenReaderHandle(f));
}

// Returns a copy, so a caller works with one consistent format even when another thread opens the
// output meanwhile.
PcmFormat Format() {
  WmpHostState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.outputFormat;
}

void CopyFormat(const audio::WaveFormat* format) {
  WmpHostState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // A rate of zero becomes 8000 because the rate is a divisor later. Channels and bits are taken
  // as they are, and a write refuses a format whose frame size comes out as zero.
  s.outputFormat.rate = format->samplesPerSec ? format->samplesPerSec : 8000;
  s.outputFormat.channels = format->channels;
  s.outputFormat.bits = format->bitsPerSample;
  s.outputFormat.avgBytesPerSec = format->avgBytesPerSec;
  s.formatKnown = 1;
}

void KeepCallback(std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags) {
  WmpHostState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Other callback kinds leave the pair null, as RedirectWaveOutOpen set it. No buffers are queued
  // and no messages are sent in that case.
  if ((flags & audio::CALLBACK_TYPEMASK) == audio::CALLBACK_FUNCTION) {
    s.engineCallback = reinterpret_cast<audio::WaveOutProc>(callback);
    s.engineCallbackInstance = instance;
  }
}

// With an engine callback: completes every queued buffer, then sends `message`.
void CompleteAllAndSignal(std::uint32_t message) {
  WmpHostState& s = State();
  audio::WaveOutProc callback;
  std::uintptr_t instance;
  {
    // The pair is copied so that the final message goes out without the lock held.
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    callback = s.engineCallback;
    instance = s.engineCallbackInstance;
  }
  if (!callback) return;
  CompleteQueuedHeaders(nullptr);
  callback(reinterpret_cast<HWAVEOUT>(Writer()), message, instance, 0, 0);
}

// A negative result of the writer is a failure; any other except the busy code gives the early
// margin, three quarters of it: 2000 becomes 1500. CompleteQueuedHeaders uses that margin to
// release buffers ahead of time.
MMRESULT OpenRedirectedOutput(const PcmFormat& f) {
  WmpHostState& s = State();
  OutModule* w = Writer();
  const std::int32_t r = w->open(static_cast<std::int32_t>(f.rate), static_cast<std::int32_t>(f.channels),
                                 static_cast<std::int32_t>(f.bits));
  if (r < 0) return audio::MMSYSERR_INVALPARAM;
  if (w->setVolume) w->setVolume(-666);
  if (w->setPan) w->setPan(-666);
  if (r == kWriterBusy) return audio::MMSYSERR_ERROR;
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.earlyMargin = static_cast<std::int64_t>(r) * 6 / 8;
  return audio::MMSYSERR_NOERROR;
}

MMRESULT RedirectWaveOutOpen(HWAVEOUT* out, std::uint32_t device, const audio::WaveFormat* format,
                             std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags) {
  WmpHostState& s = State();
  {
    // Cleared before anything can fail, so a refused open does not leave the previous callback in
    // place.
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.engineCallback = nullptr;
    s.engineCallbackInstance = 0;
  }
  const bool query = flags & audio::WAVE_FORMAT_QUERY;
  // Without redirection the real device is opened, but the format is still recorded and announced.
  // A mere query records it without announcing it.
  if (!s.redirectAudio || !Writer()) {
    if (format) {
      CopyFormat(format);
      if (!query) {
        PostDeferredCall(kDeferredAnnounceFormat);
        s.formatAnnouncePosted = 1;
      }
    }
    return Original().waveOutOpen(out, device, format, callback, instance, flags);
  }
  if (format && format->formatTag == audio::WAVE_FORMAT_PCM) {
    if (!out && query) return audio::MMSYSERR_NOERROR;
    s.formatRefused = 0;
    OutModule* w = Writer();
    if (s.outputOpen.load() == w) {
      // The engine reopens between tracks: the writer stays open, which is what makes playback gapless.
      if (out) *out = reinterpret_cast<HWAVEOUT>(w);
      KeepCallback(callback, instance, flags);
      CompleteAllAndSignal(audio::WOM_OPEN);
      w->pause(0);
      return audio::MMSYSERR_NOERROR;
    }
    // The format must be stored first: the deferred announcement and the writer's open both work
    // from the stored copy.
    CopyFormat(format);
    PostDeferredCall(kDeferredAnnounceFormat);
    s.formatAnnouncePosted = 1;
    if (const MMRESULT r = OpenRedirectedOutput(Format()); r != audio::MMSYSERR_NOERROR) return r;
    if (out) *out = reinterpret_cast<HWAVEOUT>(w);
    s.outputOpen = w;
    KeepCallback(callback, instance, flags);
    CompleteAllAndSignal(audio::WOM_OPEN);
    // The preset 256 lies just outside the accepted range, so a host that gives no answer leaves
    // the current volume unchanged.
    std::uint32_t prop = HOSTPROP_VOLUME, volume = 256;
    if (Host().hostCall) Host().hostCall(HOSTMSG_GET_PROPERTY, &prop, sizeof prop, &volume, sizeof volume);
    if (volume < 256) s.volume = volume;
    s.bytesAccepted = 0;
    // An output opened during a pause counts as a hold request, so the first write puts its audio
    // in the hold buffer instead of playing it.
    if (s.paused) ++s.pauseHoldCount;
    return audio::MMSYSERR_NOERROR;
  }
  const std::uint16_t tag = format ? format->formatTag : 0;
  // The listed tags are refused like the others, but without marking the format as refused or
  // starting the stall clock.
  if (tag != 10 && tag != 0x160 && tag != 0x161 && tag != 0x162 && tag != 0x163) {
    s.formatRefused = 1;
    const std::uint32_t now = Now();
    // Zero is the cleared value of this field, so a tick of exactly 0 is stored as 1.
    s.stallStart = now ? now : 1;
  }
  if (out) *out = nullptr;
  return audio::WAVERR_BADFORMAT;
}

// Writes all of `bytes` to the writer as it makes room; false once the playback stops (the wait then
// ends within one poll step instead of waiting for room that never comes).
bool WriteAll(const std::uint8_t* data, std::int64_t bytes, std::int64_t fb) {
  WmpHostState& s = State();
  while (bytes > 0) {
    OutModule* w = Writer();
    // Both are read again on each pass, since a stop on another thread may change them while this
    // one sleeps.
    if (!s.acceptPcm || !w) return false;
    const std::int64_t space = w->canWrite();
    // Waits for room for 4096 frames, or for the rest when that is less. With 16-bit stereo that
    // is 16384 bytes, which keeps the writer from being fed in tiny pieces.
    if (space < std::min<std::int64_t>(fb * kRoomFrames, bytes)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    std::int64_t n = std::min(space, bytes);
    // Only whole frames are written, so channels and sample bytes stay aligned. The result is zero
    // only when less than one frame remains; that remainder then goes out as it is, since the loop
    // would otherwise never end.
    n -= n % fb;
    if (n <= 0) n = bytes;
    w->write(data, static_cast<std::int32_t>(n));
    data += n;
    bytes -= n;
  }
  return true;
}

// Processes `frames` of `data` through the effect chain piece by piece in the scratch buffer and hands
// each processed piece to `sink`.
template <class Sink>
bool InSteps(const std::uint8_t* data, std::int64_t frames, std::int32_t step, const PcmFormat& f, Sink sink) {
  WmpHostState& s = State();
  DecModule& m = Host();
  const std::int64_t fb = f.FrameBytes();
  while (frames > 0) {
    const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(step, frames));
    // The chain works in place and may return more frames than it got, so each piece is processed
    // in the scratch buffer, where the chosen step leaves room for growth.
    std::memcpy(s.scratch.data(), data, static_cast<std::size_t>(n * fb));
    std::int32_t got =
        m.dspProcess(reinterpret_cast<std::int16_t*>(s.scratch.data()), n, static_cast<std::int32_t>(f.channels),
                     static_cast<std::int32_t>(f.bits), static_cast<std::int32_t>(f.rate));
    // Limits a returned count to what the scratch buffer holds, 2304 frames for 16-bit stereo, so
    // the sink never reads past its end.
    got = std::clamp<std::int32_t>(got, 0, static_cast<std::int32_t>(kScratchBytes / fb));
    if (!sink(s.scratch.data(), got * fb)) return false;
    data += n * fb;
    frames -= n;
  }
  return true;
}

// Appends to the hold buffer; false when it cannot take them (no memory, or the limit reached).
bool Hold(const std::uint8_t* data, std::int64_t bytes, const PcmFormat& f) {
  WmpHostState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  const std::int64_t fb = f.FrameBytes();
  const std::int64_t frames = bytes / fb;
  const std::int64_t held = s.heldFrames;
  // By default this is 60 seconds of audio, 2646000 frames at 44.1 kHz.
  const std::int64_t limit = g_holdLimitFrames > 0 ? g_holdLimitFrames : static_cast<std::int64_t>(f.rate) * 60;
  if (held + frames > limit) return false;
  const std::int64_t need = (held + frames) * fb;
  if (static_cast<std::int64_t>(s.holdBuffer.size()) < need) {
    try {
      // Grows with one extra second in reserve, so that not each write reallocates, but never past
      // the limit. The first 4096 frames at 44.1 kHz make room for 48196.
      s.holdBuffer.resize(static_cast<std::size_t>(std::min(limit, held + f.rate + frames) * fb));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::memcpy(s.holdBuffer.data() + held * fb, data, static_cast<std::size_t>(frames * fb));
  s.heldFrames = held + frames;
  return true;
}

// The held frames go out before anything newer.
bool WriteHeld(const PcmFormat& f) {
  WmpHostState& s = State();
  if (s.heldFrames <= 0) return true;
  std::vector<std::uint8_t> held;
  {
    // The frames are moved out under the lock and written after it is released, because WriteAll
    // may sleep for a long time. The count is zeroed here, so frames left over when playback stops
    // are dropped and not written twice.
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    held.assign(s.holdBuffer.begin(), s.holdBuffer.begin() + s.heldFrames * f.FrameBytes());
    s.heldFrames = 0;
  }
  return WriteAll(held.data(), static_cast<std::int64_t>(held.size()), f.FrameBytes());
}

// While the player is paused the frames wait in the hold buffer; when it is full the engine's thread
// waits for the unpause (or the stop) instead of losing audio.
bool HoldOrWait(const std::uint8_t* data, std::int64_t bytes, const PcmFormat& f) {
  WmpHostState& s = State();
  while (s.acceptPcm) {
    // The flag is tested on each pass, so an unpause during the wait sends the held audio first
    // and this buffer after it.
    if (!s.holding) return WriteHeld(f) && WriteAll(data, bytes, f.FrameBytes());
    if (Hold(data, bytes, f)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return false;
}

bool Deliver(const std::uint8_t* data, std::int64_t bytes, const PcmFormat& f) {
  WmpHostState& s = State();
  if (s.holding) return HoldOrWait(data, bytes, f);
  return WriteHeld(f) && WriteAll(data, bytes, f.FrameBytes());
}

// Passes the engine's buffer through visualization, effects and delivery, and only then queues its
// header for completion. Delivery can block while the writer is full or the player is paused, and
// this is what holds the engine back. The argument checks come before the device check, so they
// apply to a real device too.
MMRESULT RedirectWaveOutWrite(HWAVEOUT h, WaveHeader* header, std::uint32_t size) {
  if (!h || !header) return audio::MMSYSERR_INVALHANDLE;
  if (size != sizeof(WaveHeader)) return audio::MMSYSERR_INVALPARAM;
  if (!(header->flags & audio::WHDR_PREPARED)) return audio::WAVERR_UNPREPARED;
  if (!header->data || header->bufferLength < 1 || header->bufferLength > kMaxBuffer) return audio::MMSYSERR_INVALPARAM;
  if (!IsOurDevice(h)) return Original().waveOutWrite(h, header, size);
  WmpHostState& s = State();
  DecModule& m = Host();
  const PcmFormat f = Format();
  const std::int64_t fb = f.FrameBytes();
  // Both values are divisors below; fewer than 8 bits or no channels make the frame size zero.
  if (fb == 0 || f.rate == 0) return audio::MMSYSERR_INVALPARAM;
  const std::int64_t length = header->bufferLength;
  std::uint8_t* data = header->data;
  const auto ch = static_cast<std::int32_t>(f.channels), bits = static_cast<std::int32_t>(f.bits),
             rate = static_cast<std::int32_t>(f.rate);

  // One 576-frame block per 66 ms of audio for the visualization.
  const std::int64_t chunk = std::max<std::int64_t>(static_cast<std::int64_t>(f.rate) * 66 / 1000, kVisFrames) * fb;
  // Taken before this buffer is added, so the timestamps count from its first frame. With 441000
  // frames delivered, the second block at 44.1 kHz gets (441000 + 2910) * 1000 / 44100 = 10065 ms.
  const std::int64_t delivered = s.framesDelivered;
  for (std::int64_t offset = 0; offset + chunk <= length; offset += chunk) {
    const auto ts = static_cast<std::int32_t>((delivered + offset / fb) * 1000 / f.rate);
    const auto visBytes = static_cast<std::int32_t>(kVisFrames * fb);
    if (m.visAddSamples) m.visAddSamples(data + offset, visBytes, ch, bits, ts);
    if (m.visReserved) m.visReserved(data + offset, visBytes, ch, bits, ts);
  }
  s.framesDelivered += length / fb;
  const std::uint32_t now = Now();
  s.lastWriteTick = now;
  if (s.firstWriteTick == 0) s.firstWriteTick = now ? now : 1;

  std::int64_t frames = length / fb;
  std::int32_t step = 0;
  if (m.dspOutputSize && m.dspProcess) {
    const std::int32_t wanted = m.dspOutputSize(static_cast<std::int32_t>(frames));
    // Output that does not grow can be processed in place in the engine's buffer. The clamp keeps
    // the chain's answer within the frames that buffer holds.
    if (wanted <= frames) {
      frames = std::clamp<std::int64_t>(
          m.dspProcess(reinterpret_cast<std::int16_t*>(data), static_cast<std::int32_t>(frames), ch, bits, rate), 0,
          frames);
    } else {
      const std::int64_t cap = static_cast<std::int64_t>(kScratchBytes) / fb;
      // Picks a step whose output should fill at most half of the scratch buffer. For 16-bit
      // stereo half is 1152 frames; if 4608 frames would grow to 5069, the step is 1152 * 4608 /
      // 5069 = 1047. The loop then shrinks it by an eighth at a time while the chain still asks
      // for more than half.
      auto st = static_cast<std::int32_t>((cap / 2) * frames / wanted);
      while (st > kMinStep && m.dspOutputSize(st) > cap / 2) st = st * 7 / 8;
      step = st > kMinStep ? st : 0;
    }
  }

  // A requested hold begins here, on the engine's thread, before this buffer is delivered. The
  // buffer therefore already goes to the hold buffer, and the posted call lets the control's side
  // follow.
  if (s.pauseHoldCount != 0 && s.acceptPcm) {
    s.holding = 1;
    if (OutModule* w = Writer()) w->pause(1);
    PostDeferredCall(kDeferredPauseHold);
  }
  if (s.acceptPcm) {
    if (step > 0)
      InSteps(data, frames, step, f, [&](const std::uint8_t* p, std::int64_t n) { return Deliver(p, n, f); });
    else
      Deliver(data, frames * fb, f);
  }

  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The header is handed over only after its data was copied out, because its completion lets
    // the engine reuse the memory. Without a callback nothing is queued.
    if (s.engineCallback) CompleteQueuedHeaders(header);
  }
  // Counts the engine's own bytes, before any change of length by the effects, so that it can be
  // compared with the buffer lengths in CompleteQueuedHeaders.
  s.bytesAccepted += static_cast<std::uint64_t>(length);
  const std::int64_t len = WmpHostGetLength();
  // Set once less than about 1.5 seconds remain. A stream of 180000 ms at 44.1 kHz has 7938000
  // frames, so the mark comes at 7871850. An unknown length never sets it.
  if (len > 0 && len * f.rate / 1000 <= s.framesDelivered + static_cast<std::int64_t>(f.rate) * 1500 / 1000 && !s.ended)
    s.nearEnd = 1;
  return audio::MMSYSERR_NOERROR;
}

MMRESULT RedirectWaveOutClose(HWAVEOUT h) {
  if (!IsOurDevice(h)) return Original().waveOutClose(h);
  // The writer itself stays open, which lets the next RedirectWaveOutOpen take it over without a
  // gap.
  CompleteAllAndSignal(audio::WOM_CLOSE);
  return audio::MMSYSERR_NOERROR;
}

MMRESULT RedirectWaveOutReset(HWAVEOUT h) {
  if (!IsOurDevice(h)) return Original().waveOutReset(h);
  CompleteQueuedHeaders(nullptr);
  return audio::MMSYSERR_NOERROR;
}

MMRESULT RedirectWaveOutPause(HWAVEOUT h) {
  // The engine gets a success but the writer is left alone; pausing it is up to the player.
  return IsOurDevice(h) ? audio::MMSYSERR_NOERROR : Original().waveOutPause(h);
}
MMRESULT RedirectWaveOutRestart(HWAVEOUT h) {
  return IsOurDevice(h) ? audio::MMSYSERR_NOERROR : Original().waveOutRestart(h);
}

MMRESULT RedirectWaveOutPrepareHeader(HWAVEOUT h, WaveHeader* header, std::uint32_t size) {
  if (!IsOurDevice(h)) return Original().waveOutPrepareHeader(h, header, size);
  if (!header) return audio::MMSYSERR_NOERROR;
  // Nonzero flags are refused, so a header that is already prepared or queued cannot be prepared
  // again.
  if (!header->data || header->bufferLength < 1 || header->bufferLength > kMaxBuffer || header->flags != 0)
    return audio::MMSYSERR_INVALPARAM;
  header->flags = audio::WHDR_PREPARED;
  header->next = nullptr;
  header->reserved = 0;
  return audio::MMSYSERR_NOERROR;
}

MMRESULT RedirectWaveOutUnprepareHeader(HWAVEOUT h, WaveHeader* header, std::uint32_t size) {
  if (!IsOurDevice(h)) return Original().waveOutUnprepareHeader(h, header, size);
  if (header) header->flags &= ~audio::WHDR_PREPARED;
  return audio::MMSYSERR_NOERROR;
}

MMRESULT RedirectWaveOutGetPosition(HWAVEOUT h, audio::MMTime* time, std::uint32_t size) {
  if (!IsOurDevice(h)) return Original().waveOutGetPosition(h, time, size);
  if (size != sizeof(audio::MMTime)) return audio::MMSYSERR_INVALHANDLE;
  if (!time) return audio::MMSYSERR_ERROR;
  WmpHostState& s = State();
  const PcmFormat f = Format();
  const std::int64_t fb = f.FrameBytes();
  std::int64_t bytes = 0;
  if (s.firstWriteTick != 0) {
    if (!s.videoShown) {
      // Without video the position runs 200 ms ahead of the accepted data: 8820 frames or 35280
      // bytes for 16-bit stereo at 44.1 kHz. With video the writer's output time is used, so the
      // pictures follow what is heard. Before the first write the position is zero.
      bytes = static_cast<std::int64_t>(s.bytesAccepted) + static_cast<std::int64_t>(f.rate) * 200 / 1000 * fb;
    } else if (OutModule* w = Writer()) {
      bytes = static_cast<std::int64_t>(f.rate) * w->getOutputTime() / 1000 * fb;
    }
  }
  switch (time->type) {
    case audio::TIME_BYTES: time->value = static_cast<std::uint32_t>(bytes); return audio::MMSYSERR_NOERROR;
    case audio::TIME_SAMPLES:
      if (fb == 0) return audio::MMSYSERR_ERROR;
      time->value = static_cast<std::uint32_t>(bytes / fb);
      return audio::MMSYSERR_NOERROR;
    case audio::TIME_MS:
      if (fb == 0 || f.rate == 0) return audio::MMSYSERR_ERROR;
      time->value = static_cast<std::uint32_t>(bytes / fb * 1000 / f.rate);
      return audio::MMSYSERR_NOERROR;
    default: return audio::MMSYSERR_ERROR;
  }
}

MMRESULT RedirectWaveOutGetVolume(HWAVEOUT h, std::uint32_t* volume) {
  if (!IsOurDevice(h)) return Original().waveOutGetVolume(h, volume);
  // Full volume in both 16-bit channel halves.
  if (volume) *volume = 0xFFFFFFFFu;
  return audio::MMSYSERR_NOERROR;
}

MMRESULT RedirectWaveOutSetVolume(HWAVEOUT h, std::uint32_t volume) {
  // While the redirected output is open the request is swallowed for other devices as well, so the
  // engine cannot change the system's volume behind the player.
  if (IsOurDevice(h) || State().outputOpen.load()) return audio::MMSYSERR_NOERROR;
  return Original().waveOutSetVolume(h, volume);
}

// The helper file counts as a name for the current stream, but only while there is one.
bool IsEnginePath(std::u16string_view name, const std::u16string& current) {
  return !current.empty() && (plat::text::EqualsNoCase(name, current) || plat::text::EqualsNoCase(name, kHelperFile));
}

media::EngineFile RedirectCreateFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                                     std::uint32_t creation, std::uint32_t attributes) {
  WmpHostState& s = State();
  const std::u16string current = CurrentPath();
  ReaderRecord* reader = Reader();
  // The reader serves one engine open at a time; a further open of the same file goes to the
  // system. It is opened with the current path and not with `name`, so the helper's name leads to
  // the real stream.
  if (name && reader && !s.readerOpenForEngine && s.acceptPcm && creation == kOpenExisting &&
      IsEnginePath(name, current)) {
    // A reader that fails does not fall back to the system's open, because the name may be the
    // helper's and the path may be a stream.
    if (!reader->open || reader->open(reader, current.c_str()) != 0) return media::kInvalidFile;
    s.readerOpenForEngine = 1;
    if (reader->getLength) reader->getLength(reader);
    {
      std::lock_guard<std::mutex> guard(g_handlesLock);
      g_readerHandles.insert(reader);
    }
    return reader;
  }
  media::EngineFile file = Original().CreateFileW(name, access, share, creation, attributes);
  if (file && file != media::kInvalidFile && name) {
    std::lock_guard<std::mutex> guard(g_handlesLock);
    g_fileHandles[file] = name;
  }
  return file;
}

void RefreshReaderFlags(ReaderRecord* reader) {
  const bool seekable = reader->canSeek && reader->canSeek(reader);
  SetFlagBits(seekable ? 1 : 0, (ReaderCaps(*reader) & READER_CAP_LIVE) ? 1 : 0);
}

// A file the engine opened itself that turns out to be the one playing: the reader takes it over.
bool Adopt(media::EngineFile file) {
  WmpHostState& s = State();
  ReaderRecord* reader = Reader();
  // Checked before the name lookup: only one handle can be adopted, and not while the reader
  // already serves an open of the engine.
  if (!reader || s.adoptedHandle.load() != media::kInvalidFile || s.readerOpenForEngine || !s.acceptPcm) return false;
  std::u16string name;
  {
    std::lock_guard<std::mutex> guard(g_handlesLock);
    const auto it = g_fileHandles.find(file);
    if (it == g_fileHandles.end()) return false;
    name = it->second;
  }
  const std::u16string current = CurrentPath();
  if (current.empty() || !plat::text::EqualsNoCase(name, current)) return false;
  if (!reader->open || reader->open(reader, name.c_str()) != 0) return false;
  s.readerOpenForEngine = 1;
  s.adoptedHandle = file;
  std::int32_t high = 0;
  // Moving by zero from the current position only asks where the file stands. A high word of 1 and
  // a low word of 0 give 4294967296, and the reader goes on from there. The system handle stays
  // open until RedirectCloseHandle.
  const std::uint32_t low = Original().SetFilePointer(file, 0, &high, kFileCurrent);
  const std::int64_t position = (static_cast<std::int64_t>(high) << 32) | low;
  if (reader->seek) reader->seek(reader, 0, position);
  return true;
}

bool RedirectReadFile(media::EngineFile file, void* buffer, std::uint32_t count, std::uint32_t* read) {
  // Adoption is tried on reads only; a handle that does not qualify is read by the system as
  // before.
  if (!IsOurFile(file) && !Adopt(file)) return Original().ReadFile(file, buffer, count, read);
  ReaderRecord* reader = Reader();
  // The handle is one of ours but the reader has been unbound by a stop. The read must fail here,
  // since the system does not know such a handle.
  if (!reader) {
    if (read) *read = 0;
    return false;
  }
  RefreshReaderFlags(reader);
  const std::int32_t n = reader->read ? reader->read(reader, buffer, 1, static_cast<std::int32_t>(count)) : -1;
  if (read) *read = n >= 0 ? static_cast<std::uint32_t>(n) : 0;
  return n >= 0;
}

// 64-bit positions: the high word is honoured, so files of 4 GB and more seek correctly.
std::uint32_t RedirectSetFilePointer(media::EngineFile file, std::int32_t distance, std::int32_t* high,
                                     std::uint32_t method) {
  if (!IsOurFile(file)) return Original().SetFilePointer(file, distance, high, method);
  ReaderRecord* reader = Reader();
  if (!reader) return 0xFFFFFFFFu;
  // With a high word the low word is unsigned: high 0 and distance -1 mean 4294967295. Without one
  // the distance is signed and means one byte back.
  const std::int64_t offset =
      high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) |
                                       static_cast<std::uint32_t>(distance))
           : distance;
  // Moving by zero from the current position is a query, so the reader is not made to seek for it.
  if (!(offset == 0 && method == kFileCurrent) && reader->seek &&
      reader->seek(reader, static_cast<std::int32_t>(method), offset) < 0) {
    if (high) *high = -1;
    return 0xFFFFFFFFu;
  }
  const std::int64_t position = reader->getPosition ? reader->getPosition(reader) : 0;
  if (high) *high = static_cast<std::int32_t>(position >> 32);
  return static_cast<std::uint32_t>(position);
}

std::uint32_t RedirectGetFileSize(media::EngineFile file, std::uint32_t* high) {
  if (!IsOurFile(file)) return Original().GetFileSize(file, high);
  ReaderRecord* reader = Reader();
  const std::int64_t length = reader && reader->getLength ? reader->getLength(reader) : -1;
  if (length < 0) {
    if (high) *high = kUnknownSize;
    return kUnknownSize;
  }
  // A length of 5368709120 bytes is returned as a high word of 1 and a low word of 1073741824.
  if (high) *high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(length) >> 32);
  return static_cast<std::uint32_t>(length);
}

std::uint32_t RedirectGetFileAttributes(const char16_t* name) {
  // The helper is reported as an ordinary file without looking at the disk; RedirectCreateFile
  // gives it its content.
  if (name && plat::text::EqualsNoCase(name, kHelperFile)) return kFileAttributeNormal;
  return Original().GetFileAttributesW(name);
}

std::int32_t RedirectMessageBox(plat::ui::HWND, const char16_t* text, const char16_t*, std::uint32_t) {
  // The error the control would show ends the stream as a failure, also while the player is paused.
  WmpHostState& s = State();
  // Set before WmpHostFinish, so that the end of the stream can already be told from a normal one.
  s.engineError = 1;
  (void)text;
  WmpHostFinish();
  return 0;
}

}  // namespace

bool RedirectCloseHandle(media::EngineFile file) {
  if (!file || file == media::kInvalidFile) return true;
  WmpHostState& s = State();
  if (IsOurFile(file)) {
    ReaderRecord* reader = Reader();
    // The exchange lets just one caller close the reader, even when the engine and the player's
    // side close at the same time.
    if (s.readerOpenForEngine.exchange(0) && reader && reader->close) reader->close(reader);
    // An adopted handle is also a real system handle and has to be closed as such, while a reader
    // handle is only an address and must not reach the system. Its name entry goes too.
    if (file == s.adoptedHandle.load()) {
      Original().CloseHandle(file);
      {
        std::lock_guard<std::mutex> guard(g_handlesLock);
        g_fileHandles.erase(file);
      }
      s.adoptedHandle = media::kInvalidFile;
    }
    return true;
  }
  {
    std::lock_guard<std::mutex> guard(g_handlesLock);
    g_fileHandles.erase(file);
  }
  return Original().CloseHandle(file);
}

namespace {

// The engine's own close: after it the handle is no longer the engine's.
bool EngineCloseHandle(media::EngineFile file) {
  // Has to be asked before the close, which clears the adopted handle and would turn the answer
  // around. The set is changed only here, because after a close from the player's side the engine
  // may still use its handle.
  const bool ours = IsOurFile(file);
  const bool closed = RedirectCloseHandle(file);
  if (ours) {
    std::lock_guard<std::mutex> guard(g_handlesLock);
    g_readerHandles.erase(file);
  }
  return closed;
}

}  // namespace

void CompleteQueuedHeaders(WaveHeader* header) {
  WmpHostState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  OutModule* w = Writer();
  if (!s.engineCallback || !w) return;
  const PcmFormat& f = s.outputFormat;
  const std::int64_t fb = f.FrameBytes();
  std::int64_t played = 0;
  if (header) {
    // What was written but not yet heard is subtracted from the accepted bytes. With 352800 bytes
    // accepted and 500 ms ahead in 16-bit stereo at 44.1 kHz, 88200 bytes are pending and 264600
    // have been played.
    const std::int64_t aheadMs = static_cast<std::int64_t>(w->getWrittenTime()) - w->getOutputTime();
    played = static_cast<std::int64_t>(s.bytesAccepted) - static_cast<std::int64_t>(f.rate) * aheadMs / 1000 * fb;
  }
  while (!s.queue.empty()) {
    WaveHeader* front = s.queue.front();
    const std::int64_t end = s.completedBytes + front->bufferLength;
    const bool heard = played >= end;
    // With four or more buffers queued and no video, the front one may go early by the margin, so
    // the engine gets memory back for its next data. With video the completions keep to what was
    // heard.
    const bool early = s.queue.size() >= 4 && !s.videoShown && played + s.earlyMargin >= end;
    // Buffers complete strictly in order, so the first one not yet due ends the loop. A null
    // header takes them all.
    if (header && !heard && !early) break;
    // The flags are set before the callback, which may look at the header or reuse it at once.
    front->flags = audio::WHDR_DONE | audio::WHDR_PREPARED;
    s.engineCallback(reinterpret_cast<HWAVEOUT>(w), audio::WOM_DONE, s.engineCallbackInstance,
                     reinterpret_cast<std::uintptr_t>(front), 0);
    s.completedBytes += front->bufferLength;
    s.queue.pop_front();
  }
  if (header) {
    // Queued after the loop, so a buffer is never completed by the write that brought it.
    header->flags = audio::WHDR_PREPARED | audio::WHDR_INQUEUE;
    s.queue.push_back(header);
  } else {
    s.completedBytes = 0;
  }
}

void ReleaseHold() {
  WmpHostState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.heldFrames = 0;
  s.holdBuffer.clear();
  // Clearing alone would keep the memory, which after a minute of 16-bit stereo at 44.1 kHz is
  // 10584000 bytes.
  s.holdBuffer.shrink_to_fit();
}

bool EngineRedirectionInstalled() { return g_installed; }

void InstallEngineRedirection() {
  // A second installation would save the replacements as the originals, and each forwarded call
  // would then call itself.
  if (g_installed) return;
  media::EngineImports& imports = media::GetEngineImports();
  g_original = imports;
  imports.waveOutOpen = RedirectWaveOutOpen;
  imports.waveOutGetVolume = RedirectWaveOutGetVolume;
  imports.waveOutSetVolume = RedirectWaveOutSetVolume;
  imports.waveOutClose = RedirectWaveOutClose;
  imports.waveOutPrepareHeader = RedirectWaveOutPrepareHeader;
  imports.waveOutUnprepareHeader = RedirectWaveOutUnprepareHeader;
  imports.waveOutWrite = RedirectWaveOutWrite;
  imports.waveOutPause = RedirectWaveOutPause;
  imports.waveOutRestart = RedirectWaveOutRestart;
  imports.waveOutReset = RedirectWaveOutReset;
  imports.waveOutGetPosition = RedirectWaveOutGetPosition;
  imports.CreateFileW = RedirectCreateFile;
  imports.CloseHandle = EngineCloseHandle;
  imports.GetFileSize = RedirectGetFileSize;
  imports.ReadFile = RedirectReadFile;
  imports.SetFilePointer = RedirectSetFilePointer;
  imports.GetFileAttributesW = RedirectGetFileAttributes;
  imports.MessageBoxW = RedirectMessageBox;
  g_installed = true;
}

}  // namespace wmphost

// Zero or a negative value brings back the default of one minute.
void SetWmpHostHoldLimitFrames(std::int64_t frames) { wmphost::g_holdLimitFrames = frames; }

}  // namespace orv
