/*
 * Plays PCM through a waveOut device from a ring of equal blocks, and measures decoding speed with
 * a second writer that plays nothing. Open settles on a device format; Write converts the audio,
 * blends it into the last track's queued tail if an overlap is pending, and fills and queues
 * blocks; ServiceBlocks takes finished blocks back and recounts the room. One recursive lock
 * guards this state, since the methods call each other. The start-up delay has its own mutex, so
 * it can be cut short without that lock. Track time comes from the device position, corrected by
 * frame counters that a new track or a flush sets anew.
 */
#include "core/output/wave_out_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "core/virtual_buffer.h"
#include "foundation/settings.h"
#include "platform/debug/debug.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"

namespace orv {

namespace audio = plat::audio;
using plat::sync::CriticalSectionLock;

namespace {

// Passed as a volume or pan to mean "use the player's own value": SetVolume then asks the host,
// SetPan reads the settings.
constexpr int32_t kAskPlayer = -666;

uint32_t Now() { return plat::time::GetTickCount(); }
// What a device may lag behind the audio it was given before the rest is dropped.
constexpr int64_t kPlayOutMarginMs = 1000;

// The crossfade length in ms: the options page offers 0 to 10 s; a hand-edited value acts as its nearer end.
int64_t CrossfadeMs(const Settings& settings) { return std::clamp(settings.gaplessAdjustment, 0, 10000); }

// The device is opened with a callback that does nothing; finished blocks are found by polling
// their done flag in ServiceBlocks.
void NoCallback(audio::HWAVEOUT, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}

// Compares all bytes of the structures, so both must have been filled the same way. The device
// format starts as a copy of the requested one.
bool SameFormat(const audio::WaveFormat& a, const audio::WaveFormat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Must follow any change to rate, channels or bits. 44100 Hz, 2 channels and 16 bits give a
// blockAlign of 4 and 176400 bytes per second.
void Recompute(audio::WaveFormat& f) {
  f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
  f.avgBytesPerSec = f.samplesPerSec * f.blockAlign;
}

// The next format to offer a device that refused `f`: lower rates first, then one channel fewer, then
// 8 bits fewer, each step starting again from the requested rate.
bool NextFallbackFormat(audio::WaveFormat& f, const audio::WaveFormat& requested) {
  // For 48000 Hz stereo 16-bit the offers are 44100, 22050, 11025 and 8000 Hz, then mono from
  // 48000 down again, then 8-bit stereo from 48000, and at last 8-bit mono.
  if (f.samplesPerSec > 44100) {
    f.samplesPerSec = 44100;
  } else if (f.samplesPerSec > 22050) {
    f.samplesPerSec = 22050;
  } else if (f.samplesPerSec > 11025) {
    f.samplesPerSec = 11025;
  } else if (f.samplesPerSec > 8000) {
    f.samplesPerSec = 8000;
  } else if (f.channels == 2) {
    f.channels = 1;
    f.samplesPerSec = requested.samplesPerSec;
  } else if (f.channels == 1 && f.bitsPerSample > 8) {
    f.bitsPerSample = static_cast<uint16_t>(f.bitsPerSample - 8);
    f.samplesPerSec = requested.samplesPerSec;
    f.channels = requested.channels;
  } else {
    // Reached at 8000 Hz or less when neither channels nor bits can go down. More than two
    // channels are not reduced, so such a format ends here after the rates.
    return false;
  }
  Recompute(f);
  return true;
}

// Samples are little-endian. One byte comes back unsigned, 0 to 255; wider ones are signed. Three
// bytes are placed at the top of the word and shifted back down to carry the sign: FF FF FF
// becomes FFFFFF00 and then -1.
int32_t ReadSample(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return int16_t(p[0] | p[1] << 8);
    case 3: return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    default: return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
}

void WriteSample(uint8_t* p, int bytes, int32_t v) {
  uint32_t u = uint32_t(v);
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(u >> (8 * i));
}

}  // namespace

WaveOutWriter::WaveOutWriter(Settings& settings, WaveOutHost host) : settings_(settings), host_(std::move(host)) {
  // A hand-edited setting outside the range would wrap the channel volumes.
  pan_ = std::clamp(settings_.panning, -128, 128);
}

WaveOutWriter::~WaveOutWriter() { Quit(); }

// The host's functions are called with lock_ held, so the swap waits for a call in progress. For
// the same reason they must not wait for a thread that needs this writer.
void WaveOutWriter::SetHost(WaveOutHost host) {
  CriticalSectionLock lock(lock_);
  host_ = std::move(host);
}

void WaveOutWriter::Init() {
  CriticalSectionLock lock(lock_);
  blockSize_ = kBlockSize;
}

void WaveOutWriter::Quit() {
  CriticalSectionLock lock(lock_);
  Close(true);
}

// Tells the host which handle has just been closed. It must run before device_ is cleared, or the
// host would be given zero.
void WaveOutWriter::QueryHandle() {
  if (!host_.outputQuery) return;
  uintptr_t handle = reinterpret_cast<uintptr_t>(device_);
  host_.outputQuery(&handle, sizeof handle, nullptr, 0);
}

bool WaveOutWriter::DeviceAccepts(uint32_t device, const audio::WaveFormat& format) {
  return audio::waveOutOpen(nullptr, device, &format, 0, 0, audio::WAVE_FORMAT_QUERY) == audio::MMSYSERR_NOERROR;
}

// Arming comes last because OpenTrack may flush or close the old device, and both cut the delay;
// armed earlier, the new track's delay would already be over.
int32_t WaveOutWriter::Open(int32_t rate, int32_t channels, int32_t bits) {
  CriticalSectionLock lock(lock_);
  const int32_t result = OpenTrack(rate, channels, bits);
  ArmHardwareDelay();
  return result;
}

// The counter lets Write notice, after it has let go of the lock for the delay, that the device
// was opened again meanwhile.
void WaveOutWriter::ArmHardwareDelay() {
  ++opens_;
  std::lock_guard hold(delayMutex_);
  delayCut_ = false;
}

// Takes only delayMutex_, so it gets through even while a waiting thread keeps lock_.
void WaveOutWriter::CutHardwareDelay() {
  {
    std::lock_guard hold(delayMutex_);
    delayCut_ = true;
  }
  delayWake_.notify_all();
}

void WaveOutWriter::WaitHardwareDelay(int32_t ms) {
  // The device is paused and its clock stands: the window's reads and controls go on meanwhile. Held
  // twice (a reopen writing back its audio), the lock stays, and only a cut ends the wait early.
  const bool letGo = lock_.RecursionCount() == 1;
  if (letGo) lock_.Leave();
  {
    std::unique_lock hold(delayMutex_);
    // The flag is tested before sleeping, so a cut made just before the wait still ends it at
    // once.
    delayWake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return delayCut_; });
  }
  if (letGo) lock_.Enter();
}

// Has three ways out: keep the device and overlap the new track with the queued tail, keep the
// idle device with a fresh clock, or close it and open another. Success returns the ring's size in
// bytes, failure -1.
int32_t WaveOutWriter::OpenTrack(int32_t rate, int32_t channels, int32_t bits) {
  // Channels and bits go into 16-bit fields, so larger values would be cut to a wrong format.
  if (rate <= 0 || channels <= 0 || bits < 8 || channels > 0xFFFF || bits > 0xFFFF) return -1;
  if (device_) {
    const bool sameFormat = uint32_t(rate) == requestedFormat_.samplesPerSec && channels == requestedFormat_.channels &&
                            bits == requestedFormat_.bitsPerSample;
    // A device kept from plain playback has a ring too small to blend into.
    if (settings_.gaplessPlayback && gaplessAtOpen_ && CrossfadeMs(settings_) == adjustmentAtOpen_ &&
        sameFormat) {
      overlapTotal_ = overlapLeft_ = 0;
      blendStarted_ = false;
      if (queuedBytes_ > 0) {
        int64_t position = DevicePositionFrames();
        overlapStartFrame_ = position;
        // playedBaseFrames_ is the device position at which the queued audio ends. With it at
        // 441000, the device at 352800 and a 1 s crossfade at 44100 Hz, 88200 frames are left; the
        // limit is 44100, so the blend starts at 396900 and covers the last 44100 frames.
        int64_t frames = std::max<int64_t>(playedBaseFrames_ - position, 0);
        int64_t limit = CrossfadeMs(settings_) * deviceFormat_.samplesPerSec / 1000;
        if (frames > limit) {
          overlapStartFrame_ += frames - limit;
          frames = limit;
        }
        overlapTotal_ = overlapLeft_ = frames * frameSize_;
      } else {
        playedBaseFrames_ = 0;
      }
      // The new track counts from zero, while playedBaseFrames_ runs on with the device clock.
      writtenFrames_ = 0;
      baseMs_ = 0;
      queuedBytes_ = 0;
      paused_ = false;
      lastQueueTick_ = Now();
      stallTick_ = 0;
      stallRoom_ = -1;
      return int32_t(blockSize_ * blockCount_);
    }
    // Another format: let what is queued play out first (a paused device would never get there), for no
    // longer than that takes: a device that stopped taking audio would hold the caller (the window's
    // thread, starting the next track) until its stall is noticed.
    const uint32_t start = Now();
    const int64_t limit = BufferedMs() + kPlayOutMarginMs;
    // A paused device is not waited for, since its queue does not shrink.
    while (!paused_) {
      Service(false);
      if (queuedBytes_ <= 0 || int64_t{plat::time::TickElapsed(start, Now())} >= limit) break;
      plat::sync::Sleep(10);
    }
    if (sameFormat && !paused_ && !settings_.gaplessPlayback && !gaplessAtOpen_ &&
        settings_.audioBuffer == audioBufferAtOpen_) {
      // The same format and ring again: the idle device plays on, its clock started afresh.
      // Reopening the sound server at every track costs time and a click.
      Flush(0);
      ResetClock();
      overlapTotal_ = overlapLeft_ = 0;
      blendStarted_ = false;
      return int32_t(blockSize_ * blockCount_);
    }
    Close(true);
  }
  return OpenDevice(rate, channels, bits);
}

// Finds a format the device takes, sizes and allocates the ring, and leaves the device paused
// until the first write. A failure returns -1 with device_ null.
int32_t WaveOutWriter::OpenDevice(int32_t rate, int32_t channels, int32_t bits) {
  requestedFormat_ = audio::MakePcmFormat(uint32_t(rate), uint16_t(channels), uint16_t(bits));
  deviceFormat_ = requestedFormat_;

  uint32_t id = 0;
  // Zero means the system's preferred device; other values count from one, so 3 opens device 2.
  if (settings_.waveOutDevice2 != 0) {
    // The registry word less one, as the system counts: a value no device has falls back to the mapper.
    id = uint32_t(settings_.waveOutDevice2) - 1u;
  } else {
    uint32_t flags = 0;
    if (audio::waveOutMessage(reinterpret_cast<audio::HWAVEOUT>(uintptr_t{audio::WAVE_MAPPER}),
                              audio::DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<uintptr_t>(&id),
                              reinterpret_cast<uintptr_t>(&flags)) != audio::MMSYSERR_NOERROR)
      id = 0;
  }
  // The host may put another device number in place of this one.
  if (host_.outputQuery) host_.outputQuery(&id, sizeof id, &id, sizeof id);

  bool mapper = false;
  // Works once: the second call returns false, which ends the search. The requested format is
  // restored because the fallbacks may have reduced it, and the mapper is to be offered the full
  // one.
  auto toMapper = [&] {
    if (mapper) return false;
    mapper = true;
    deviceFormat_ = requestedFormat_;
    return true;
  };
  // Each pass tries one format on one target. The host is shown each candidate first and may
  // change it.
  for (;;) {
    if (host_.outputQuery)
      host_.outputQuery(&requestedFormat_, sizeof requestedFormat_, &deviceFormat_, sizeof deviceFormat_);
    uint32_t target = mapper ? audio::WAVE_MAPPER : id;
    if (!mapper) {
      const audio::WaveFormat& f = deviceFormat_;
      // A device addressed directly must get 8 to 16 bits and one or two channels within the rate
      // limit, where 0 or less means no limit. The mapper is not held to this.
      bool inRange = f.bitsPerSample >= 8 && f.bitsPerSample <= 16 && f.channels >= 1 && f.channels <= 2 &&
                     (settings_.maxSampleRate <= 0 || f.samplesPerSec <= uint32_t(settings_.maxSampleRate));
      if (!inRange || !DeviceAccepts(target, f)) {
        if (NextFallbackFormat(deviceFormat_, requestedFormat_) || toMapper()) continue;
        return -1;
      }
    } else if (!DeviceAccepts(target, deviceFormat_)) {
      return -1;
    }
    // More than two channels or 32 bits fail here even if the mapper accepts them, since toMapper
    // says no the second time. Audio above 16 bits is not reduced to 8; the mapper is tried with
    // the full format instead.
    if (requestedFormat_.channels > 2 || requestedFormat_.bitsPerSample > 32 ||
        (deviceFormat_.bitsPerSample == 8 && requestedFormat_.bitsPerSample > 16)) {
      if (toMapper()) continue;
      return -1;
    }
    audio::HWAVEOUT handle = nullptr;
    if (audio::waveOutOpen(&handle, target, &deviceFormat_, reinterpret_cast<uintptr_t>(&NoCallback), 0,
                           audio::CALLBACK_FUNCTION) == audio::MMSYSERR_NOERROR) {
      device_ = handle;
      break;
    }
    // A device can accept a format when asked and still refuse to open, so the fallbacks go on
    // from here too.
    if (!mapper && NextFallbackFormat(deviceFormat_, requestedFormat_)) continue;
    if (toMapper()) continue;
    return -1;
  }

  if (host_.outputQuery) {
    uintptr_t handle = reinterpret_cast<uintptr_t>(device_);
    host_.outputQuery(nullptr, 0, &handle, sizeof handle);
  }
  blockSize_ = kBlockSize;
  int64_t bufferMs = settings_.audioBuffer;
  paddingMs_ = settings_.gaplessPadding == 0 ? 4000 : std::clamp(settings_.gaplessPadding, 1000, 10000);
  // The gapless ring must hold the padding and the crossfade with a second to spare. A padding
  // setting of 0 counts as 4000 ms; with a 2000 ms crossfade and a 2000 ms audio buffer the ring
  // becomes 7000 ms.
  if (settings_.gaplessPlayback && bufferMs < paddingMs_ + CrossfadeMs(settings_))
    bufferMs = paddingMs_ + CrossfadeMs(settings_) + 1000;
  // These three record what the ring was built for; OpenTrack compares them with the current
  // settings before it keeps the device.
  adjustmentAtOpen_ = static_cast<int32_t>(CrossfadeMs(settings_));
  gaplessAtOpen_ = settings_.gaplessPlayback != 0;
  audioBufferAtOpen_ = settings_.audioBuffer;

  frameSize_ = deviceFormat_.blockAlign;
  int64_t framesPerBlock = blockSize_ / frameSize_;
  // Blocks for bufferMs, rounded down, plus two. With 1024 frames in a block, 7000 ms at 44100 Hz
  // gives 301 + 2 = 303.
  int64_t count = int64_t(deviceFormat_.samplesPerSec) * bufferMs / (framesPerBlock * 1000) + 2;
  // Keeps the ring's byte size times 1000 within 32 bits, so the size returned as int32_t cannot
  // overflow.
  int64_t most = int64_t(INT32_MAX) / (int64_t(blockSize_) * 1000) - 1;
  count = std::clamp<int64_t>(count, 4, most);

  // When memory is short the ring shrinks block by block until the allocation succeeds; at zero
  // the open fails.
  for (; count > 0; --count) {
    memory_ = static_cast<uint8_t*>(VirtualBufferAlloc(size_t(count) * blockSize_));
    if (memory_) break;
  }
  if (!memory_) {
    audio::waveOutClose(device_);
    QueryHandle();
    device_ = nullptr;
    return -1;
  }
  blockCount_ = uint32_t(count);
  blocks_.assign(blockCount_, Block{});
  recent_.clear();
  ResetClock();
  paused_ = false;
  holdUntilFull_ = holdFirstWrite_ = true;
  lowFlag_ = false;
  currentBlock_ = 1;
  room_ = int64_t(blockSize_) * blockCount_;
  queuedBytes_ = 0;
  // Restarted before it is paused so that resumeFailed_ speaks for this device and not for the one
  // before.
  Restart();
  audio::waveOutPause(device_);  // playback starts with the first write
  return int32_t(blockSize_ * blockCount_);
}

void WaveOutWriter::ResetClock() {
  baseMs_ = 0;
  writtenFrames_ = 0;
  playedBaseFrames_ = 0;
  lastDevicePosition_ = 0;
  lastQueueTick_ = Now();
  pausedElapsed_ = 0;
  stallTick_ = 0;
  stallRoom_ = -1;
  pausedPosition_ = 0;
}

// If the device refuses the block, it stays unqueued with its bytes, and a later pass can send it
// again; callers check block.queued.
void WaveOutWriter::QueueBlock(Block& block) {
  if (audio::waveOutWrite(device_, &block.header, sizeof block.header) != audio::MMSYSERR_NOERROR) return;
  block.queued = true;
  // Newest first. Blend and Reopen read queued audio back through this list, so it keeps no more
  // entries than the ring has blocks; older ones would point at memory that has been filled again.
  recent_.push_front({block.header.data, block.header.bufferLength});
  while (recent_.size() > blockCount_) recent_.pop_back();
}

// One pass over the ring that rebuilds room_, queuedBytes_ and currentBlock_ from the block
// headers. With force the partly filled block is sent as well. The result is the room in bytes of
// the caller's format, not the device's.
int32_t WaveOutWriter::ServiceBlocks(bool force) {
  if (!device_) return 0;
  if (paused_) {
    audio::MMTime t;
    t.type = audio::TIME_SAMPLES;
    // A position that moved during a pause means the device is playing after all, so it is paused
    // again.
    if (audio::waveOutGetPosition(device_, &t, sizeof t) == audio::MMSYSERR_NOERROR && t.value != pausedPosition_) {
      audio::waveOutPause(device_);
      pausedPosition_ = t.value;
    }
  }
  room_ = 0;
  queuedBytes_ = 0;
  int partial = -1, firstEmpty = -1;
  uint32_t inFlight = 0, finished = 0;
  for (uint32_t i = 0; i < blockCount_; ++i) {
    Block& b = blocks_[i];
    // The block is cleared only once the device has let go of the header; if that fails it stays
    // counted as queued and is tried again on the next pass.
    if (b.queued && (audio::HeaderFlags(b.header) & audio::WHDR_DONE) &&
        audio::waveOutUnprepareHeader(b.preparedWith, &b.header, sizeof b.header) == audio::MMSYSERR_NOERROR) {
      b = Block{};
      ++finished;
    }
    // A block is empty (not prepared), being filled (prepared, not queued) or queued. The first
    // two offer room, the last two hold audio.
    if (!b.preparedWith) {
      room_ += blockSize_;
      if (firstEmpty < 0) firstEmpty = int(i);
    } else if (!b.queued) {
      partial = int(i);
      room_ += blockSize_ - b.header.bufferLength;
      queuedBytes_ += b.header.bufferLength;
    } else {
      queuedBytes_ += b.header.bufferLength;
      ++inFlight;
    }
  }
  // Counts from one, with 0 for "no block free". The partly filled block comes before an empty
  // one, which keeps the audio in order.
  currentBlock_ = partial >= 0 ? uint32_t(partial + 1) : firstEmpty >= 0 ? uint32_t(firstEmpty + 1) : 0;
  bool low = inFlight < blockCount_ / 4 + 1;
  // Low means fewer than a quarter of the blocks plus one are in the device, under 5 of 16. A
  // short block goes out only when two passes in a row found this, so a single dip does not break
  // up the blocks.
  if ((force || (low && lowFlag_)) && partial >= 0 && blocks_[partial].header.bufferLength > 0) {
    // Sending a block short gives up its unused end, which was counted as room above.
    room_ -= blockSize_ - blocks_[partial].header.bufferLength;
    QueueBlock(blocks_[partial]);
    if (blocks_[partial].queued) ++inFlight;
    lastQueueTick_ = Now();
    currentBlock_ = firstEmpty >= 0 ? uint32_t(firstEmpty + 1) : 0;
  }
  lowFlag_ = low;
  // The overlap is mixed into blocks already queued and needs no new space, so it counts as room
  // for the new track and not as audio still queued.
  room_ += overlapLeft_;
  queuedBytes_ -= overlapLeft_;

  // Stall watch: progress is a block the device has finished since the last pass. Only blocks in the
  // device can make progress; a device with none (the end of a stream, a decoder that feeds nothing)
  // is idle, not stalled. Room alone is no measure: writes keep it low while the device plays on.
  if (inFlight > 0 && !paused_) {
    uint32_t now = Now();
    if (stallRoom_ < 0 || finished > 0) {
      stallTick_ = now;
      stallRoom_ = room_;
    } else if (deviceFormat_.samplesPerSec > 0 &&
               plat::time::TickElapsed(stallTick_, now) >=
                   int64_t(32) * (blockSize_ / frameSize_) * 1000 / deviceFormat_.samplesPerSec) {
      plat::debug::DebugPrintf("waveOut: no progress, resetting the device\r\n");
      // The time is read before the flush clears the counters and becomes the new base, so the
      // track's clock goes on from the same point while the queued audio is dropped.
      Flush(OutputTime());
    }
  } else {
    stallRoom_ = -1;
  }

  // Read again because a flush just above changes room_. Scaled by byte rates: 88200 bytes for a
  // 44100 Hz mono device are 192000 bytes of 48000 Hz stereo, both 16-bit.
  int64_t room = room_;
  if (!SameFormat(deviceFormat_, requestedFormat_) && deviceFormat_.avgBytesPerSec > 0)
    room = room * requestedFormat_.avgBytesPerSec / deviceFormat_.avgBytesPerSec;
  return int32_t(std::clamp<int64_t>(room, 0, INT32_MAX));
}

int32_t WaveOutWriter::CanWrite() {
  CriticalSectionLock lock(lock_);
  return ServiceBlocks(false);
}

// Works in place, which is possible because each step makes the data smaller or leaves it alone:
// channels first, then bits, then rate. Returns the new length in bytes.
size_t ConvertToDeviceFormat(const audio::WaveFormat& req, const audio::WaveFormat& dev, uint8_t* data, size_t length) {
  int bytes = req.bitsPerSample / 8;
  int channels = req.channels;
  // Drops a trailing partial frame: 10 bytes of 16-bit stereo become 8.
  size_t n = length / (size_t(bytes) * channels) * bytes * channels;
  if (dev.channels < channels && channels == 2) {
    size_t frames = n / (2 * bytes);
    for (size_t i = 0; i < frames; ++i) {
      int64_t l = ReadSample(data + i * 2 * bytes, bytes), r = ReadSample(data + i * 2 * bytes + bytes, bytes);
      if (bytes == 1) {  // unsigned: the mean of the signed values
        data[i] = uint8_t(((l - 128) + (r - 128)) / 2 + 128);
      } else {
        WriteSample(data + i * bytes, bytes, int32_t((l + r) / 2));
      }
    }
    n = frames * bytes;
    channels = 1;
  }
  if (dev.bitsPerSample == 16 && bytes > 2) {
    size_t samples = n / bytes;
    // Keeps the top 16 bits: a 24-bit sample is shifted by 8, a 32-bit one by 16.
    for (size_t i = 0; i < samples; ++i)
      WriteSample(data + i * 2, 2, ReadSample(data + i * bytes, bytes) >> (8 * bytes - 16));
    n = samples * 2;
    bytes = 2;
  } else if (dev.bitsPerSample == 8 && bytes > 1) {
    size_t samples = n / bytes;
    // Eight-bit audio is unsigned, hence the 128: a 16-bit -32768 becomes 0, and 0 becomes 128.
    for (size_t i = 0; i < samples; ++i)
      data[i] = uint8_t((ReadSample(data + i * bytes, bytes) >> (8 * bytes - 8)) + 128);
    n = samples;
    bytes = 1;
  }
  int frame = bytes * channels;
  if (dev.samplesPerSec < req.samplesPerSec && (frame == 1 || frame == 2 || frame == 4)) {
    size_t inFrames = n / frame;
    size_t out = 0;
    for (;; ++out) {
      // Picks the nearest earlier input frame without interpolation. From 48000 to 44100 Hz,
      // output frame 100 takes input frame 108. The source is at or after the target, so no frame
      // is overwritten before it has been read.
      uint64_t from = uint64_t(out) * req.samplesPerSec / dev.samplesPerSec;
      if (from >= inFrames) break;
      std::memmove(data + out * frame, data + from * frame, frame);
    }
    n = out * frame;
  }
  return n;
}

// Mixes the start of a new track over the last track's queued audio, in the blocks the device has
// yet to play. Returns the bytes used up this way; the caller puts the rest into fresh blocks.
size_t WaveOutWriter::Blend(const uint8_t* data, size_t length, bool* blended) {
  if (overlapLeft_ <= 0) return 0;
  if (!blendStarted_) {
    blendStarted_ = true;
    // The old track's unfinished block is sent first, so that recent_ holds its tail right to the
    // end.
    for (Block& b : blocks_)
      if (b.preparedWith && !b.queued && b.header.bufferLength > 0) QueueBlock(b);
  }
  int64_t position = DevicePositionFrames();
  const int64_t rate = deviceFormat_.samplesPerSec;
  // The device frame at which the next blended byte will be heard. If the device is already past
  // it, writing there would change audio that has been played.
  int64_t target = overlapStartFrame_ + (overlapTotal_ - overlapLeft_) / frameSize_;
  if (position > target) {
    int64_t lagFrames = position - target;
    if (overlapLeft_ == overlapTotal_) {
      int64_t lagMs = lagFrames * 1000 / rate;
      if (lagMs >= 1 && lagMs <= 1999) {
        // The first chunk came too late, so the padding grows. A lag of 300 ms with 4000 ms of
        // padding gives 900 + 4000 + 250 = 5150, and a setting of 4000 moves to 4575.
        int64_t p = 3 * std::max<int64_t>(lagMs, 250) + paddingMs_ + 250;
        if (p < 10000) {
          settings_.gaplessPadding = int32_t((settings_.gaplessPadding + p) / 2);
          int64_t needed = (CrossfadeMs(settings_) + p / 2 + 1000) * rate / 1000 * frameSize_;
          // The larger padding applies to this device only if its ring can hold it; the changed
          // setting is read again at the next OpenDevice.
          if (needed <= int64_t(blockSize_) * blockCount_) paddingMs_ = int32_t(p);
        }
      }
      // Gives up the frames already played and half a second more, which puts the blend ahead of
      // the device again.
      overlapLeft_ = std::max<int64_t>(overlapLeft_ - (lagFrames + rate / 2) * frameSize_, 0);
    } else {
      // Late in the middle of a blend: the rest of it is dropped, and the new track goes on in
      // fresh blocks.
      overlapLeft_ = 0;
    }
    // What remains of the overlap lies beyond what the device has reached; blend into it now.
    if (overlapLeft_ <= 0) return 0;
  }
  if (deviceFormat_.bitsPerSample != 8 && deviceFormat_.bitsPerSample != 16) {
    overlapLeft_ = 0;
    return 0;
  }
  int64_t held = 0;
  for (const Recent& r : recent_) held += r.length;
  // The blend cannot reach further back than the blocks still listed.
  if (held < overlapLeft_) overlapLeft_ = held;
  // From the blend point, overlapLeft bytes before the end of the queued audio, through the newer
  // blocks until the chunk or the overlap is used up.
  size_t done = 0;
  while (overlapLeft_ > 0 && length - done >= frameSize_) {
    int64_t back = overlapLeft_;
    const Recent* block = nullptr;
    // Finds the block holding the byte overlapLeft_ before the end. With 4096-byte blocks and 6000
    // bytes left, the newest block takes 4096 off, and the remaining 1904 point to offset 2192 in
    // the one before it.
    for (const Recent& r : recent_) {
      if (back <= r.length) {
        block = &r;
        break;
      }
      back -= r.length;
    }
    if (!block) break;
    uint8_t* old = block->data + (block->length - back);
    const uint8_t* in = data + done;
    int64_t n = std::min<int64_t>({int64_t(length - done), back, overlapLeft_});
    n -= n % frameSize_;
    if (n <= 0) break;
    for (int64_t f = 0; f < n; f += frameSize_) {
      // The old track's weight falls from 256 to 0 over the whole overlap; halfway both tracks
      // count 128. If the start was skipped, the fade begins at the lower weight that belongs to
      // that point.
      int64_t w = 256 * (overlapLeft_ - f) / overlapTotal_;
      if (deviceFormat_.bitsPerSample == 16) {
        for (uint32_t s = 0; s < frameSize_; s += 2) {
          int32_t o = ReadSample(old + f + s, 2), v = ReadSample(in + f + s, 2);
          WriteSample(old + f + s, 2, int32_t(v * (256 - w) / 256 + o * w / 256));
        }
      } else {
        for (uint32_t s = 0; s < frameSize_; ++s) {
          int32_t o = old[f + s], v = in[f + s];
          old[f + s] = uint8_t(((o - 128) * w + (v - 128) * (256 - w)) / 256 + 128);
        }
      }
    }
    overlapLeft_ -= n;
    done += size_t(n);
  }
  if (done == 0) return 0;
  *blended = true;
  return done;
}

// Waits until there is room, then copies the audio into the ring. Returns how many of the caller's
// bytes were taken, 0 without a device or input.
int32_t WaveOutWriter::Write(const uint8_t* input, int32_t length) {
  CriticalSectionLock lock(lock_);
  if (!device_ || !input || length <= 0) return 0;
  int64_t whole = int64_t(blockSize_) * blockCount_;
  int64_t wanted = std::min<int64_t>(length, whole);  // a write larger than the buffer fills it in rounds
  int32_t room = ServiceBlocks(false);
  // A paused device frees no blocks, so a paused writer does not wait and takes only what fits.
  while (!paused_ && room < wanted) {
    plat::sync::Sleep(10);
    room = ServiceBlocks(false);
  }
  size_t n = size_t(length);
  const uint8_t* data = input;
  if (!SameFormat(deviceFormat_, requestedFormat_)) {
    // The caller's block is read-only to us: converted in a buffer kept from write to write.
    converted_.assign(input, input + n);
    n = ConvertToDeviceFormat(requestedFormat_, deviceFormat_, converted_.data(), n);
    data = converted_.data();
  }

  size_t pos = 0, blendedBytes = 0, counted = 0;
  bool failed = false;
  // Ends when the ring has no free block, the input is used up or the device refuses a header.
  while (currentBlock_ && pos < n && !failed) {
    lastQueueTick_ = Now();
    size_t before = pos;
    bool blended = false;
    size_t used = Blend(data + pos, n - pos, &blended);
    pos += used;
    blendedBytes += used;
    Block& b = blocks_[currentBlock_ - 1];
    if (!b.preparedWith) {
      b.header = audio::WaveHeader{};
      // Each block owns a fixed slice of the ring's memory, found by its index.
      b.header.data = memory_ + size_t(currentBlock_ - 1) * blockSize_;
      if (audio::waveOutPrepareHeader(device_, &b.header, sizeof b.header) != audio::MMSYSERR_NOERROR) {
        failed = true;
        break;
      }
      b.preparedWith = device_;
    }
    // Only whole frames go into a block, so no frame is split between two of them.
    size_t space = (blockSize_ - b.header.bufferLength) / frameSize_ * frameSize_;
    size_t take = std::min(space, (n - pos) / frameSize_ * frameSize_);
    std::memcpy(b.header.data + b.header.bufferLength, data + pos, take);
    b.header.bufferLength += uint32_t(take);
    pos += take;
    // A block is sent when another frame would not fit, or at once if this round blended audio.
    if (b.header.bufferLength > 0 && (b.header.bufferLength + frameSize_ > blockSize_ || blended)) QueueBlock(b);
    if (holdUntilFull_ && !paused_ && !holdFirstWrite_) {
      uint32_t queued = 0;
      for (const Block& q : blocks_) queued += q.queued ? 1 : 0;
      if (queued + 1 >= blockCount_) {
        holdUntilFull_ = false;
        Restart();
      }
    }
    if (pos == before) break;  // only a partial frame is left
    if (pos < n) {
      // Chooses the next block and recounts queuedBytes_ from the headers, so only bytes written
      // after this pass are added at the end.
      ServiceBlocks(false);
      counted = pos;
    }
  }
  writtenFrames_ += int64_t(pos) / frameSize_;
  // Blended frames replace queued ones and do not lengthen the queue. Of 1000 frames with 400
  // blended, the track advances by 1000 and the end of the queue by 600.
  playedBaseFrames_ += int64_t(pos - blendedBytes) / frameSize_;
  queuedBytes_ += int64_t(pos - counted);  // a service pass in the loop has counted the rest

  if (holdFirstWrite_ && !paused_) {
    // The device stays paused over the hardware delay, so the start of the track is not lost while
    // it settles. WaitHardwareDelay may let go of the lock, hence the copy of opens_.
    audio::waveOutPause(device_);
    const uint32_t opens = opens_;
    if (settings_.audioHardwareDelay > 0 && audio::DevicePlaysInRealTime(device_))
      WaitHardwareDelay(settings_.audioHardwareDelay);
    // Meanwhile the device may have been closed, reopened, paused or started by a flush.
    if (device_ && opens == opens_ && holdFirstWrite_ && !paused_) {
      Restart();
      holdUntilFull_ = holdFirstWrite_ = false;
      // Nothing played during the delay: neither the clock nor the stall watch counts it.
      lastQueueTick_ = Now();
      stallTick_ = 0;
      stallRoom_ = -1;
    }
  }
  if (pos >= n) return length;
  // Turns converted bytes back into the caller's: 4410 of 8820 taken from an input of 19200 bytes
  // are reported as 9600.
  return int32_t(int64_t(pos) * length / int64_t(n));
}

// The audio that must still be queued when the next track starts: the crossfade plus half the
// padding. A crossfade of 2000 ms and 4000 ms of padding make 4000 ms, or 705600 bytes at 44100 Hz
// stereo 16-bit.
int64_t WaveOutWriter::ReserveBytes() {
  if (!settings_.gaplessPlayback) return 0;
  return (CrossfadeMs(settings_) + paddingMs_ / 2) * deviceFormat_.samplesPerSec / 1000 * frameSize_;
}

int32_t WaveOutWriter::IsPlaying() {
  CriticalSectionLock lock(lock_);
  if (!device_) return 0;
  // Asked once the stream has ended: the partly filled last block goes to the device, else it would
  // wait for more audio that never comes.
  ServiceBlocks(true);
  // With gapless playback this turns to 0 while the reserve is still playing, which leaves the
  // next track time to blend into it.
  return queuedBytes_ > ReserveBytes() ? 1 : 0;
}

void WaveOutWriter::Restart() {
  resumeFailed_ = audio::waveOutRestart(device_) != audio::MMSYSERR_NOERROR;
  if (resumeFailed_) plat::debug::DebugPrintf("waveOut: the device does not play again\r\n");
}

bool WaveOutWriter::ResumeFailed() {
  CriticalSectionLock lock(lock_);
  return device_ && resumeFailed_;
}

void WaveOutWriter::PauseDevice(bool pause) {
  if (pause) {
    audio::waveOutPause(device_);
  } else {
    Restart();
  }
}

int32_t WaveOutWriter::Pause(int32_t pause) {
  // Comes before the lock: a thread waiting out the delay may be holding it, and the pause would
  // have to wait too.
  if (pause) CutHardwareDelay();
  CriticalSectionLock lock(lock_);
  if (!device_) return 0;
  if (pause) {
    audio::waveOutPause(device_);
    paused_ = true;
    // Freezes the time since the last queued block. On resume lastQueueTick_ is set back by the
    // same amount, so 300 ms before a long pause still count as 300 ms after it.
    pausedElapsed_ = plat::time::TickElapsed(lastQueueTick_, Now());
    audio::MMTime t;
    t.type = audio::TIME_SAMPLES;
    if (audio::waveOutGetPosition(device_, &t, sizeof t) == audio::MMSYSERR_NOERROR) pausedPosition_ = t.value;
  } else {
    paused_ = false;
    Restart();
    // The device stays paused, and is closed, not kept, when the track ends.
    if (resumeFailed_) paused_ = true;
    lastQueueTick_ = Now() - pausedElapsed_;
  }
  return resumeFailed_ ? -1 : 0;
}

// Throws away everything queued and makes ms the track time at the device's new position zero. The
// reset comes first because it makes the device hand back its blocks, which can then be
// unprepared.
void WaveOutWriter::Flush(int32_t ms) {
  CutHardwareDelay();
  CriticalSectionLock lock(lock_);
  if (!device_) return;
  audio::waveOutReset(device_);
  for (Block& b : blocks_) {
    if (b.preparedWith) audio::waveOutUnprepareHeader(b.preparedWith, &b.header, sizeof b.header);
    b = Block{};
  }
  if (memory_) std::memset(memory_, 0, size_t(blockSize_) * blockCount_);
  recent_.clear();  // nothing is left to blend into
  writtenFrames_ = 0;
  playedBaseFrames_ = 0;
  queuedBytes_ = 0;
  room_ = int64_t(blockSize_) * blockCount_;
  currentBlock_ = blockCount_ ? 1 : 0;
  baseMs_ = ms;
  // Puts the device back into the state paused_ stands for, since the reset does not keep track of
  // it.
  PauseDevice(paused_);
  lastQueueTick_ = Now();
  stallTick_ = 0;
  stallRoom_ = -1;
}

// Only for a device that has been closed: queued headers point into this memory.
void WaveOutWriter::FreeBuffers() {
  VirtualBufferFree(memory_);
  memory_ = nullptr;
  blocks_.clear();
  recent_.clear();
  blockCount_ = 0;
  currentBlock_ = 0;
}

void WaveOutWriter::Close(bool force) {
  CutHardwareDelay();
  CriticalSectionLock lock(lock_);
  if (!device_) return;
  // Kept for the next track: with gapless transitions always, otherwise once no more than the
  // reserve is left to play (none without gapless playback), which is the end of a track.
  if (!force && !paused_) {
    if (settings_.gaplessPlayback && settings_.gaplessTransitions) return;
    ServiceBlocks(false);
    if (queuedBytes_ <= ReserveBytes()) return;
  }
  audio::waveOutPause(device_);
  // Takes the blocks back from the device, because waveOutClose fails while any are still queued.
  Flush(0);
  audio::waveOutClose(device_);
  QueryHandle();
  device_ = nullptr;
  FreeBuffers();
  paused_ = false;
  ResetClock();
  room_ = queuedBytes_ = 0;
  if (force) {
    overlapTotal_ = overlapLeft_ = 0;
    blendStarted_ = false;
  }
}

// An estimate without asking the device: queued time less the time since the last block was
// queued. 176400 bytes at 44100 Hz stereo 16-bit are 1000 ms, and 250 ms later 750 remain.
int64_t WaveOutWriter::BufferedMs() {
  if (deviceFormat_.samplesPerSec == 0 || frameSize_ == 0) return 0;
  int64_t ms = (queuedBytes_ / frameSize_) * 1000 / deviceFormat_.samplesPerSec;
  if (paused_)
    ms -= pausedElapsed_;
  else if (queuedBytes_ > 0)
    ms -= plat::time::TickElapsed(lastQueueTick_, Now());
  return std::max<int64_t>(ms, 0);
}

int64_t WaveOutWriter::DevicePositionFrames() {
  const int64_t rate = deviceFormat_.samplesPerSec;
  audio::MMTime t;
  t.type = audio::TIME_SAMPLES;
  // The device may answer in another unit than the one asked for, so the type is checked
  // afterwards. Without a usable answer the position is worked out backwards from the time
  // estimate.
  if (device_ && audio::waveOutGetPosition(device_, &t, sizeof t) == audio::MMSYSERR_NOERROR) {
    if (t.type == audio::TIME_SAMPLES) return lastDevicePosition_ = t.value;
    if (t.type == audio::TIME_MS) return lastDevicePosition_ = int64_t(t.value) * rate / 1000;
  }
  return ((WrittenTime() - BufferedMs() - baseMs_) * rate / 1000) - writtenFrames_ + playedBaseFrames_;
}

int32_t WaveOutWriter::WrittenTime() {
  if (!device_) return 0;
  if (deviceFormat_.samplesPerSec == 0) return int32_t(baseMs_);
  return int32_t(baseMs_ + writtenFrames_ * 1000 / deviceFormat_.samplesPerSec);
}

int32_t WaveOutWriter::OutputTime() {
  if (!device_) return 0;
  int64_t estimate = WrittenTime() - BufferedMs();
  const int64_t rate = deviceFormat_.samplesPerSec;
  if (rate > 0) {
    audio::MMTime t;
    t.type = audio::TIME_SAMPLES;
    if (audio::waveOutGetPosition(device_, &t, sizeof t) == audio::MMSYSERR_NOERROR &&
        (t.type == audio::TIME_SAMPLES || t.type == audio::TIME_MS)) {
      int64_t position = t.type == audio::TIME_SAMPLES ? int64_t(t.value) : int64_t(t.value) * rate / 1000;
      // While frames are blended writtenFrames_ grows and playedBaseFrames_ does not, which puts
      // time zero at the start of the blend. With 44100 frames blended and the queue ending at
      // 441000, device position 396900 gives 0.
      int64_t time = baseMs_ + (position + writtenFrames_ - playedBaseFrames_) * 1000 / rate;
      // The device's position is trusted only within a second of the estimate; otherwise the
      // estimate stands.
      if (std::abs(time - estimate) <= 1000) estimate = time;
    }
  }
  // A gapless track counts from the start of its blend: while the last track's tail still plays alone
  // the device has not reached it yet.
  return int32_t(std::max<int64_t>(estimate, 0));
}

int32_t WaveOutWriter::GetWrittenTime() {
  CriticalSectionLock lock(lock_);
  return WrittenTime();
}

int32_t WaveOutWriter::GetOutputTime() {
  CriticalSectionLock lock(lock_);
  return OutputTime();
}

void WaveOutWriter::ApplyVolume() {
  // 257 spreads 0 to 255 over 0 to 65535. The left channel is the low word, the right the high
  // one. Pan lowers the opposite side: -64 halves the right channel to 32767, -128 silences it. An
  // open mono device gets no pan.
  uint32_t left = uint32_t(volume_) * 257, right = left;
  if (!device_ || deviceFormat_.channels > 1) {
    if (pan_ < 0) right = right * uint32_t(pan_ + 128) / 128;
    if (pan_ > 0) left = left * uint32_t(128 - pan_) / 128;
  }
  uint32_t value = left | right << 16;
  bool oldSystem = plat::device::OsVersionMajor() < 4;
  // When the system volume carries the level, the device itself is set to full, or the level would
  // be applied twice.
  if (device_) audio::waveOutSetVolume(device_, oldSystem || !settings_.useSystemVolume ? value : 0xFFFFFFFFu);
  if (oldSystem || settings_.useSystemVolume) {
    audio::waveOutSetVolume(nullptr, value);
    plat::registry::HKEY key{};
    if (plat::registry::RegCreateKeyEx(plat::registry::HKEY_CURRENT_USER, u"ControlPanel\\Volume", &key) ==
        plat::ERROR_SUCCESS) {
      plat::registry::RegSetValueEx(key, u"Volume", plat::registry::REG_DWORD, &value, sizeof value);
      plat::registry::RegCloseKey(key);
    }
  }
}

void WaveOutWriter::SetVolume(int32_t volume) {
  CriticalSectionLock lock(lock_);
  if (volume == kAskPlayer) volume = host_.resolveDeviceVolume ? host_.resolveDeviceVolume() : kAskPlayer;
  // Values above 255 are ignored and negative ones count as 0. Without an answer from the host the
  // last volume stays, and it is still applied to the device.
  if (volume != kAskPlayer && volume <= 255) volume_ = std::max(volume, 0);
  ApplyVolume();
}

void WaveOutWriter::SetPan(int32_t pan) {
  CriticalSectionLock lock(lock_);
  if (pan == kAskPlayer) pan = settings_.panning;
  if (pan >= -128 && pan <= 128) pan_ = pan;
  ApplyVolume();
}

// Returns 0 once everything has played and the device is closed, or if there was none, and 1 if
// audio is left. An ms of 0 checks once, a negative one sets no time limit.
int32_t WaveOutWriter::Drain(int32_t ms) {
  uint32_t start = Now();
  for (;;) {
    {
      // Held for one pass only, so other threads can pause or close during the sleep; that is why
      // device_ is tested again each time.
      CriticalSectionLock lock(lock_);
      if (!device_) return 0;
      ServiceBlocks(false);
      if (queuedBytes_ <= 0) {
        Close(true);
        return 0;
      }
      if (paused_) return 1;  // nothing plays while paused: waiting would never end
    }
    if (ms == 0 || (ms > 0 && plat::time::TickElapsed(start, Now()) >= uint32_t(ms))) return 1;
    plat::sync::Sleep(10);
  }
}

// Closes the device and opens it again in the requested format, carrying over audio not yet
// played. Returns 0 only if the new open fails; without a device there is nothing to do and it
// returns 1.
int32_t WaveOutWriter::Reopen() {
  CriticalSectionLock lock(lock_);
  if (!device_) return 1;
  // Queued so that the unfinished block is in recent_ and can be saved with the others.
  for (Block& b : blocks_)
    if (b.preparedWith && !b.queued && b.header.bufferLength > 0) QueueBlock(b);
  audio::waveOutPause(device_);
  plat::sync::ThreadId self = plat::sync::GetCurrentThreadId();
  int previousPriority = plat::sync::GetThreadPriority(self);
  plat::sync::SetThreadPriority(self, plat::sync::THREAD_PRIORITY_LOWEST);

  // The queued audio not yet played lies at the end of the recent blocks.
  int64_t unplayed = 0;
  for (const Block& b : blocks_)
    if (b.queued && !(audio::HeaderFlags(b.header) & audio::WHDR_DONE)) unplayed += b.header.bufferLength;
  unplayed = std::min<int64_t>(unplayed, 2000000);
  std::vector<uint8_t> saved;
  // One second or less is not worth carrying over and is dropped.
  if (unplayed > int64_t(deviceFormat_.avgBytesPerSec)) {
    saved.resize(size_t(unplayed));
    int64_t end = unplayed;
    // Fills the copy from its end. With 10000 bytes unplayed in 4096-byte blocks, the newest goes
    // to offset 5904, the next to 1808, and the last 1808 bytes of the third to 0.
    for (const Recent& r : recent_) {
      int64_t n = std::min<int64_t>(r.length, end);
      std::memcpy(saved.data() + (end - n), r.data + (r.length - n), size_t(n));
      end -= n;
      if (end == 0) break;
    }
    // The list held less than was counted: the unfilled front is cut off so that it is not played.
    if (end > 0) saved.erase(saved.begin(), saved.begin() + end);
  }
  bool wasPaused = paused_;
  // Both formats are copied because OpenDevice overwrites them.
  audio::WaveFormat oldDevice = deviceFormat_;
  audio::WaveFormat requested = requestedFormat_;
  Close(true);
  int32_t result = OpenDevice(int32_t(requested.samplesPerSec), requested.channels, requested.bitsPerSample);
  ArmHardwareDelay();
  if (result >= 0) {
    SetVolume(kAskPlayer);
    // Paused before the saved audio is written, so that Write does not start the device.
    if (wasPaused) Pause(1);
    if (!saved.empty() && SameFormat(oldDevice, deviceFormat_)) {
      // Already in the device format: written as it is.
      audio::WaveFormat keep = requestedFormat_;
      // With both formats equal Write skips the conversion, which this audio has already been
      // through. The requested format is put back for the decoder's next blocks.
      requestedFormat_ = deviceFormat_;
      Write(saved.data(), int32_t(saved.size()));
      requestedFormat_ = keep;
    }
  }
  if (previousPriority != plat::sync::THREAD_PRIORITY_ERROR_RETURN)
    plat::sync::SetThreadPriority(self, previousPriority);
  return result >= 0 ? 1 : 0;
}

// ---- Null and profiling writers --------------------------------------------------------------------

void NullWriter::Init() {}

void ProfileWriter::Init() {}

int32_t ProfileWriter::Open(int32_t rate, int32_t channels, int32_t bits) {
  // Multiplied in 64 bits so that high rates do not overflow on the way: 44100 Hz stereo 16-bit
  // gives 176400.
  bytesPerSecond_ = int32_t(int64_t(rate) * channels * bits / 8);
  startTick_ = Now();
  active_ = true;
  bytes_ = 0;
  return 3 * bytesPerSecond_;
}

int32_t ProfileWriter::Write(const uint8_t*, int32_t length) {
  bytes_ += length;
  return length;
}

int32_t ProfileWriter::GetTime() const { return int32_t(plat::time::TickElapsed(startTick_, Now())); }

void ProfileWriter::Close() {
  // A second Close without a new Open reports nothing.
  if (!active_) return;
  active_ = false;
  int64_t elapsed = plat::time::TickElapsed(startTick_, Now());
  // Runs of a second or less give no report, and a zero byte rate would be divided by below.
  if (elapsed <= 1000 || bytesPerSecond_ == 0) return;
  int64_t duration = bytes_ * 10 / bytesPerSecond_;  // the audio's length in hundredths of its seconds
  // Decoding time as a share of playing time, in hundredths of a percent. 60 s of audio give a
  // duration of 600; decoded in 3000 ms that makes 500, printed as 5.00%.
  int64_t hundredths = duration > 0 ? std::llround(double(elapsed) * 100.0 / double(duration)) : 0;
  std::string text = std::to_string(elapsed) + " msec elapsed. " + std::to_string(bytes_) + " bytes written. " +
                     std::to_string(hundredths / 100) + "." + (hundredths % 100 < 10 ? "0" : "") +
                     std::to_string(hundredths % 100) + "% Usage";
  if (report_) report_(plat::text::Utf8ToUtf16(text).c_str());
}

}  // namespace orv
