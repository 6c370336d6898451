/*
 * Plays caller-owned blocks through a backend and hands each back marked done. A block moves from
 * queue to finished and then to its owner: an immediate backend is fed inside waveOutWrite or
 * waveOutRestart, while a pulling one calls Pull from its own thread and a completion thread
 * returns what Pull finished. Handles are looked up in g_devices, so a closed one is refused.
 * Locks nest as deliverMutex, then runMutex, then mutex, and mutex is free while callbacks run. A
 * header must be prepared before it is written, and close succeeds only once the queue is empty.
 */
#include "platform/audio/wave_out.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/debug/debug.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace plat::audio {

// Created by waveOutOpen and deleted by waveOutClose. The headers in its two deques still belong
// to the caller, who must keep them and their data alive until they are returned.
struct WaveOutDevice {
  WaveFormat format;
  std::unique_ptr<detail::Backend> backend;
  uint32_t callbackType = CALLBACK_NULL;
  // A WaveOutProc or a sync::Event* held as an integer. callbackType says which, and zero means
  // nobody is told.
  uintptr_t callback = 0;
  uintptr_t instance = 0;

  // Whoever returns blocks holds deliverMutex from taking them to the last callback, so they come
  // back in order whichever thread returns them. Taken before `mutex`.
  std::mutex deliverMutex;
  // Orders pause and restart. A pulling backend's thread holds its own lock while it takes `mutex`, and
  // pausing it takes that lock, so the backend is told with `mutex` free. Taken before `mutex`.
  std::mutex runMutex;
  // Guards everything below it except the completion thread object and the condition variable.
  std::mutex mutex;
  std::deque<WaveHeader*> queue;     // written, not fully played
  size_t frontOffset = 0;            // bytes of queue.front() already played
  std::deque<WaveHeader*> finished;  // played, not yet returned
  // Bytes the backend has taken since open or reset. Silence that Pull adds when the queue runs
  // dry is not counted.
  uint64_t played = 0;
  bool paused = false;
  uint32_t volume = 0xFFFFFFFFu;
  std::vector<uint8_t> scratch;

  // Signalled when a pulling device gains a finished block and when stopping is set.
  std::condition_variable wake;
  bool stopping = false;
  // Started only for pulling backends; an immediate one returns its blocks on the calling thread.
  sync::Thread completion;
};

namespace {

std::mutex g_devicesMutex;
std::set<WaveOutDevice*> g_devices;
// Atomic because each device reads it under its own mutex, and those do not exclude one another.
std::atomic<uint32_t> g_systemVolume{0xFFFFFFFFu};

// Compares the pointer without reading through it, so a handle whose device is already deleted can
// be passed in.
bool IsLive(WaveOutDevice* device) {
  std::lock_guard lock(g_devicesMutex);
  return device && g_devices.count(device) > 0;
}

// Multiplies two 16-bit levels where 0xFFFF means 1.0. The largest product, 0xFFFF * 0xFFFF, still
// fits in 32 bits. Half of half, 0x8000 with 0x8000, gives 0x4000.
uint32_t Scale16(uint32_t a, uint32_t b) { return (a & 0xFFFF) * (b & 0xFFFF) / 0xFFFF; }

// Scales each channel by itself. Device 0x8000FFFF (right half, left full) under system 0xFFFF8000
// (right full, left half) gives 0x80008000.
uint32_t EffectiveVolume(uint32_t device) {
  uint32_t system = g_systemVolume.load();
  return Scale16(device, system) | Scale16(device >> 16, system >> 16) << 16;
}

void Notify(WaveOutDevice* device, uint32_t message, WaveHeader* header) {
  if (device->callbackType == CALLBACK_FUNCTION && device->callback) {
    reinterpret_cast<WaveOutProc>(device->callback)(device, message, device->instance,
                                                    reinterpret_cast<uintptr_t>(header), 0);
  } else if (device->callbackType == CALLBACK_EVENT && device->callback) {
    reinterpret_cast<sync::Event*>(device->callback)->Set();
  }
}

// Caller holds deliverMutex and not mutex.
void ReturnDone(WaveOutDevice* device, const std::vector<WaveHeader*>& batch) {
  // The flags change in one store, so no reader sees a block that is neither queued nor done: 0x12
  // (queued, prepared) becomes 0x03 (prepared, done). The store comes before Notify so that
  // whoever is woken already finds the block done. deliverMutex is held during the callback, which
  // is why a callback must not write or reset: it would wait for a mutex its own thread holds.
  for (WaveHeader* header : batch) {
    std::atomic_ref<uint32_t> flags(header->flags);
    flags.store((flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
    Notify(device, WOM_DONE, header);
  }
}

// Caller holds mutex. Emptying finished in the same step means a block is handed to one returning
// thread only.
std::vector<WaveHeader*> TakeFinishedLocked(WaveOutDevice* device) {
  std::vector<WaveHeader*> batch(device->finished.begin(), device->finished.end());
  device->finished.clear();
  return batch;
}

// Immediate backends: everything queued is played now unless paused. Caller holds mutex.
void ConsumeLocked(WaveOutDevice* device) {
  if (!device->backend->Immediate()) return;
  uint32_t volume = EffectiveVolume(device->volume);
  // Full volume skips the copy and passes the caller's bytes on as they are.
  bool scale = device->backend->WantsVolume() && volume != 0xFFFFFFFFu;
  while (!device->paused && !device->queue.empty()) {
    WaveHeader* header = device->queue.front();
    const uint8_t* data = header->data + device->frontOffset;
    size_t size = header->bufferLength - device->frontOffset;
    if (scale) {
      // Scaled in a copy, because the block belongs to the caller and must come back with its
      // samples unchanged.
      device->scratch.assign(data, data + size);
      detail::ApplyVolume(device->format, device->scratch.data(), size, volume & 0xFFFF, volume >> 16, device->played);
      data = device->scratch.data();
    }
    device->backend->Consume(data, size);
    device->played += size;
    device->frontOffset = 0;
    device->queue.pop_front();
    device->finished.push_back(header);
  }
}

// Pulling backends: the backend's thread takes bytes here.
void Pull(WaveOutDevice* device, uint8_t* out, size_t size) {
  size_t copied = 0;
  bool any = false;
  uint64_t start = 0;
  uint32_t volume = 0;
  {
    std::lock_guard lock(device->mutex);
    // Position of the first byte copied below, read before played advances, because ApplyVolume is
    // given where its data starts.
    start = device->played;
    volume = EffectiveVolume(device->volume);
    while (copied < size && !device->queue.empty()) {
      WaveHeader* header = device->queue.front();
      // One request may span blocks, and one block several requests. With blocks of 6 and 10 bytes
      // and a request for 8, the first gives 6 and is finished, the second gives 2 and stays in
      // front with frontOffset 2.
      size_t n = std::min<size_t>(size - copied, header->bufferLength - device->frontOffset);
      std::memcpy(out + copied, header->data + device->frontOffset, n);
      copied += n;
      device->frontOffset += n;
      if (device->frontOffset >= header->bufferLength) {
        device->frontOffset = 0;
        device->queue.pop_front();
        device->finished.push_back(header);
        any = true;
      }
    }
    device->played += copied;
  }
  // Works on the backend's buffer, so it needs no lock and leaves the caller's blocks alone.
  if (volume != 0xFFFFFFFFu) detail::ApplyVolume(device->format, out, copied, volume & 0xFFFF, volume >> 16, start);
  // Fills what the queue could not supply with silence. Unsigned 8-bit samples rest at 0x80; the
  // wider integer formats and float rest at zero.
  std::memset(out + copied, device->format.bitsPerSample == 8 ? 0x80 : 0, size - copied);
  if (any) device->wake.notify_one();
}

uint32_t CompletionBody(WaveOutDevice* device) {
  for (;;) {
    {
      std::unique_lock lock(device->mutex);
      // Stopping alone does not end the thread: while finished holds blocks the loop goes on to
      // return them, and it exits only when both conditions meet.
      device->wake.wait(lock, [&] { return device->stopping || !device->finished.empty(); });
      if (device->finished.empty()) return 0;
    }
    // mutex was released first, since deliverMutex must be taken before it. In that gap
    // waveOutReset may have taken the finished blocks; the batch is then empty and the loop waits
    // again.
    std::lock_guard deliver(device->deliverMutex);
    std::vector<WaveHeader*> batch;
    {
      std::lock_guard lock(device->mutex);
      batch = TakeFinishedLocked(device);
    }
    ReturnDone(device, batch);
  }
}

std::mutex g_factoryMutex;
// When set, replaces the choice made from the environment.
std::function<std::unique_ptr<detail::Backend>()> g_factory;

std::unique_ptr<detail::Backend> ChooseBackend(MMRESULT* error) {
  {
    std::lock_guard lock(g_factoryMutex);
    // Runs with g_factoryMutex held, so the factory must not open a device or set another factory.
    if (g_factory) return g_factory();
  }
  const char* env = std::getenv("ORVANTO_AUDIO");
  std::string choice = env ? env : "";
  if (choice.empty() || choice == "sdl") return detail::MakeSdlBackend();
  if (choice == "null") return detail::MakeNullBackend();
  // Tests for the prefix only; the rest is the path, so "file:out.wav" gives "out.wav".
  if (choice.rfind("file:", 0) == 0) {
    if (choice.size() > 5) return detail::MakeFileBackend(choice.substr(5));
    debug::DebugPrintf("audio: ORVANTO_AUDIO=file: needs a path\r\n");
    *error = MMSYSERR_ERROR;
    return nullptr;
  }
  debug::DebugPrintf("audio: unknown ORVANTO_AUDIO value \"%s\" (sdl, null or file:PATH)\r\n", choice.c_str());
  *error = MMSYSERR_NODRIVER;
  return nullptr;
}

// Everything later relies on this check: blockAlign and samplesPerSec are divisors in
// waveOutGetPosition and are at least 1 once it passes.
bool ValidFormat(const WaveFormat& f) {
  if (f.formatTag == WAVE_FORMAT_PCM) {
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32) return false;
  } else if (f.formatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.bitsPerSample != 32) return false;
  } else {
    return false;
  }
  if (f.channels < 1 || f.channels > 8) return false;
  if (f.samplesPerSec < 1 || f.samplesPerSec > 768000) return false;
  // 16-bit stereo needs 2 * 16 / 8 = 4. The average byte rate is not checked.
  return f.blockAlign == f.channels * f.bitsPerSample / 8;
}

WaveOutDevice* Checked(HWAVEOUT device) { return IsLive(device) ? device : nullptr; }

}  // namespace

// An empty function brings back the choice by ORVANTO_AUDIO.
void detail::SetBackendFactoryForTest(std::function<std::unique_ptr<Backend>()> make) {
  std::lock_guard lock(g_factoryMutex);
  g_factory = std::move(make);
}

// For 44100 Hz, 2 channels and 16 bits, blockAlign is 4 and avgBytesPerSec 176400. Nothing is
// validated here; waveOutOpen does that.
WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
  WaveFormat f;
  f.formatTag = WAVE_FORMAT_PCM;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  f.cbSize = 0;
  return f;
}

uint32_t HeaderFlags(const WaveHeader& header) {
  // atomic_ref needs a non-const object, hence the cast; the flags are only read.
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(header.flags)).load();
}

// Makes a backend just to ask it and drops it on return; devices already open are not involved.
uint32_t waveOutGetNumDevs() {
  MMRESULT error = 0;
  auto backend = ChooseBackend(&error);
  return backend ? backend->DeviceCount() : 0;
}

MMRESULT waveOutOpen(HWAVEOUT* out, uint32_t device, const WaveFormat* format, uintptr_t callback, uintptr_t instance,
                     uint32_t flags) {
  bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  uint32_t type = flags & CALLBACK_TYPEMASK;
  if (flags & ~(WAVE_FORMAT_QUERY | CALLBACK_TYPEMASK)) return MMSYSERR_INVALFLAG;
  if (type != CALLBACK_NULL && type != CALLBACK_FUNCTION && type != CALLBACK_EVENT) return MMSYSERR_INVALFLAG;
  if (!format || (!query && !out)) return MMSYSERR_INVALPARAM;
  // Cleared early so that a later failure leaves the caller a null handle.
  if (out) *out = nullptr;
  if (!ValidFormat(*format)) return WAVERR_BADFORMAT;

  MMRESULT error = MMSYSERR_NOERROR;
  std::unique_ptr<detail::Backend> backend = ChooseBackend(&error);
  if (!backend) return error;
  uint32_t count = backend->DeviceCount();
  if (count == 0) return MMSYSERR_NODRIVER;
  if (device != WAVE_MAPPER && device >= count) return MMSYSERR_BADDEVICEID;
  MMRESULT result = backend->Open(device, *format, query);
  // A query ends here, and the backend goes away with its unique_ptr.
  if (result != MMSYSERR_NOERROR || query) return result;

  auto* dev = new WaveOutDevice;
  dev->format = *format;
  dev->backend = std::move(backend);
  dev->callbackType = type;
  dev->callback = callback;
  dev->instance = instance;
  if (!dev->backend->Immediate()) {
    // Puller and completion thread are set up before Run(true), so blocks can be both taken and
    // returned from the start.
    dev->backend->SetPuller([dev](uint8_t* data, size_t size) { Pull(dev, data, size); });
    if (!dev->completion.Start([dev](sync::StopToken) { return CompletionBody(dev); })) {
      // The device is not registered yet and *out is still null, so it can be deleted directly.
      dev->backend->Close();
      delete dev;
      return MMSYSERR_NOMEM;
    }
  }
  {
    std::lock_guard lock(g_devicesMutex);
    g_devices.insert(dev);
  }
  *out = dev;
  dev->backend->Run(true);
  // Sent after *out is stored and the device registered, so the handle is already valid for
  // whoever is woken.
  Notify(dev, WOM_OPEN, nullptr);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard lock(device->mutex);
    // A paused device with blocks waiting is refused too; waveOutReset or a restart has to empty
    // the queue first.
    if (!device->queue.empty()) return WAVERR_STILLPLAYING;
  }
  {
    std::lock_guard lock(g_devicesMutex);
    // From here on other calls with this handle get MMSYSERR_INVALHANDLE.
    g_devices.erase(device);
  }
  // The backend stops before the completion thread does, so that thread is still there for blocks
  // the last pulls finish.
  device->backend->Run(false);
  device->backend->Close();
  if (device->completion.Joinable()) {
    {
      std::lock_guard lock(device->mutex);
      // Set under mutex, or the thread could test its condition, miss the notify and sleep on, and
      // Join would not return.
      device->stopping = true;
    }
    device->wake.notify_all();
    device->completion.RequestStop();
    device->completion.Join();
  }
  {
    // Blocks an immediate backend finished are already returned; this only covers a pulling one.
    std::lock_guard deliver(device->deliverMutex);
    std::vector<WaveHeader*> batch;
    {
      std::lock_guard lock(device->mutex);
      batch = TakeFinishedLocked(device);
    }
    ReturnDone(device, batch);
  }
  // The last message, after all blocks are back and before the device is deleted.
  Notify(device, WOM_CLOSE, nullptr);
  delete device;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t size) {
  if (!Checked(handle)) return MMSYSERR_INVALHANDLE;
  if (!header || size != sizeof(WaveHeader) || !header->data) return MMSYSERR_INVALPARAM;
  std::atomic_ref<uint32_t> flags(header->flags);
  if (flags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Adds the bit and keeps the others, so preparing a block twice does no harm.
  flags.store(flags.load() | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t size) {
  if (!Checked(handle)) return MMSYSERR_INVALHANDLE;
  if (!header || size != sizeof(WaveHeader)) return MMSYSERR_INVALPARAM;
  std::atomic_ref<uint32_t> flags(header->flags);
  if (flags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  flags.store(flags.load() & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WaveHeader* header, uint32_t size) {
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!header || size != sizeof(WaveHeader) || !header->data) return MMSYSERR_INVALPARAM;
  std::atomic_ref<uint32_t> flags(header->flags);
  if (!(flags.load() & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // Marked before the block is queued. Marked afterwards, a block the completion thread had
  // already returned would look queued for good.
  flags.store((flags.load() & ~WHDR_DONE) | WHDR_INQUEUE);
  std::lock_guard deliver(device->deliverMutex);
  std::vector<WaveHeader*> batch;
  {
    std::lock_guard lock(device->mutex);
    // An empty block has nothing to play, so it goes straight to finished.
    if (header->bufferLength == 0) {
      device->finished.push_back(header);
    } else {
      device->queue.push_back(header);
    }
    ConsumeLocked(device);
    // While paused, ConsumeLocked takes nothing and the block stays queued until waveOutRestart.
    if (device->backend->Immediate()) batch = TakeFinishedLocked(device);
  }
  // Pull may not run soon, or at all while paused, so the completion thread is woken here.
  if (!device->backend->Immediate() && header->bufferLength == 0) device->wake.notify_one();
  ReturnDone(device, batch);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT handle) {
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard run(device->runMutex);
  {
    std::lock_guard lock(device->mutex);
    // The flag is what holds back an immediate backend in ConsumeLocked; Pull does not look at it,
    // so a pulling one is held by Run(false). runMutex keeps the two in step when pause and
    // restart race.
    device->paused = true;
  }
  device->backend->Run(false);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  // Taken before runMutex to keep the lock order, as blocks may be returned below.
  std::lock_guard deliver(device->deliverMutex);
  std::vector<WaveHeader*> batch;
  {
    std::lock_guard run(device->runMutex);
    {
      std::lock_guard lock(device->mutex);
      device->paused = false;
    }
    if (!device->backend->Run(true)) {
      // Nothing takes the audio: the device stays paused and the caller hears why.
      std::lock_guard lock(device->mutex);
      device->paused = true;
      return MMSYSERR_ERROR;
    }
  }
  {
    std::lock_guard lock(device->mutex);
    // Plays what was written to an immediate device during the pause. It tests paused again, so a
    // pause that slipped in after runMutex was released still holds.
    ConsumeLocked(device);
    if (device->backend->Immediate()) batch = TakeFinishedLocked(device);
  }
  ReturnDone(device, batch);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard deliver(device->deliverMutex);
  std::vector<WaveHeader*> batch;
  {
    std::lock_guard lock(device->mutex);
    // Finished blocks come first because they were played before those still queued, which keeps
    // the order of writing.
    batch = TakeFinishedLocked(device);
    batch.insert(batch.end(), device->queue.begin(), device->queue.end());
    device->queue.clear();
    // The front block may have been partly played; a leftover offset would skip the start of the
    // next one written.
    device->frontOffset = 0;
    device->played = 0;
  }
  ReturnDone(device, batch);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTime* time, uint32_t size) {
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  if (!time || size != sizeof(MMTime)) return MMSYSERR_INVALPARAM;
  uint64_t bytes = 0;
  {
    std::lock_guard lock(device->mutex);
    bytes = device->played;
  }
  // For 16-bit stereo at 44100 Hz, 176400 bytes are 44100 frames or 1000 ms. An incomplete frame
  // is rounded down, and the 64-bit count is cut to 32 bits only when stored.
  uint64_t frames = bytes / device->format.blockAlign;
  switch (time->type) {
    case TIME_SAMPLES: time->value = static_cast<uint32_t>(frames); break;
    case TIME_MS: time->value = static_cast<uint32_t>(frames * 1000 / device->format.samplesPerSec); break;
    default:  // a kind the device does not keep reads as bytes, as on the device
      time->type = TIME_BYTES;
      time->value = static_cast<uint32_t>(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT handle, uint32_t volume) {
  if (!handle) {
    g_systemVolume.store(volume);
    return MMSYSERR_NOERROR;
  }
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(device->mutex);
  // Heard from the next bytes taken, since Pull and ConsumeLocked read the volume on each run.
  device->volume = volume;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT handle, uint32_t* volume) {
  if (!volume) return MMSYSERR_INVALPARAM;
  if (!handle) {
    *volume = g_systemVolume.load();
    return MMSYSERR_NOERROR;
  }
  WaveOutDevice* device = Checked(handle);
  if (!device) return MMSYSERR_INVALHANDLE;
  std::lock_guard lock(device->mutex);
  *volume = device->volume;
  return MMSYSERR_NOERROR;
}

bool DevicePlaysInRealTime(HWAVEOUT handle) {
  WaveOutDevice* device = Checked(handle);
  // A null or closed handle also gives false.
  return device && !device->backend->Immediate();
}

MMRESULT waveOutMessage(HWAVEOUT handle, uint32_t message, uintptr_t param1, uintptr_t param2) {
  uintptr_t id = reinterpret_cast<uintptr_t>(handle);
  // The mapper id is accepted both as 0xFFFFFFFF and as a pointer-wide -1, because a cast to
  // HWAVEOUT can produce either on 64-bit.
  if (id != WAVE_MAPPER && id != UINTPTR_MAX && !Checked(handle)) return MMSYSERR_INVALHANDLE;
  if (message != DRVM_MAPPER_PREFERRED_GET) return MMSYSERR_NOTSUPPORTED;
  if (!param1) return MMSYSERR_INVALPARAM;
  if (waveOutGetNumDevs() == 0) return MMSYSERR_NODRIVER;
  *reinterpret_cast<uint32_t*>(param1) = 0;  // the backend's first device is its default
  if (param2) *reinterpret_cast<uint32_t*>(param2) = 0;
  return MMSYSERR_NOERROR;
}

}  // namespace plat::audio
