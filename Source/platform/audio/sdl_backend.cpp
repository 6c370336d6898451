// The SDL2 backend: whatever sound server SDL finds. SDL has no packed 24-bit samples, so those
// are widened to 32 bits on the way.
//
// A paused SDL device still runs its thread, which wakes for every buffer to hand the server silence.
// So a device that stays paused for a while is closed, and opened again with the same format when
// playback resumes; the bytes not yet pulled wait in the wave-out queue meanwhile, so nothing is lost
// or played twice. A short pause (a track's start, a seek) keeps the device.
#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/base/sdl_api.h"
#include "platform/debug/debug.h"

namespace plat::audio::detail {

namespace {

#define ORVANTO_SDL_FUNCTIONS(X)                                                                                \
  X(SDL_CloseAudioDevice)                                                                                       \
  X(SDL_GetAudioDeviceName)                                                                                     \
  X(SDL_GetError) X(SDL_GetNumAudioDevices) X(SDL_InitSubSystem) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) \
      X(SDL_QuitSubSystem)

ORVANTO_SDL_API(SdlApi, ORVANTO_SDL_FUNCTIONS)

const SdlApi& Sdl() { return LoadSdlApi(); }

// How long a device stays paused before it is closed.
constexpr auto kIdleClose = std::chrono::milliseconds(1000);

class SdlBackend : public Backend {
 public:
  ~SdlBackend() override {
    Close();
    if (initialised_) {
      std::lock_guard lock(plat::detail::SdlAudioListMutex());
      Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }
  bool Immediate() const override { return false; }
  bool WantsVolume() const override { return true; }

  uint32_t DeviceCount() override {
    if (!Init()) return 0;
    int n = 0;
    {
      std::lock_guard lock(plat::detail::SdlAudioListMutex());
      n = Sdl().SDL_GetNumAudioDevices(0);
    }
    // Some servers list no devices yet still take the default one.
    return n > 0 ? uint32_t(n) : 1;
  }

  MMRESULT Open(uint32_t device, const WaveFormat& format, bool query) override {
    if (!Init()) return MMSYSERR_NODRIVER;
    if (query) return MMSYSERR_NOERROR;
    format_ = format;
    want_ = SDL_AudioSpec{};
    want_.freq = int(format.samplesPerSec);
    want_.channels = uint8_t(format.channels);
    want_.format = format.formatTag == WAVE_FORMAT_IEEE_FLOAT ? AUDIO_F32LSB
                   : format.bitsPerSample == 8                ? AUDIO_U8
                   : format.bitsPerSample == 16               ? AUDIO_S16LSB
                                                              : AUDIO_S32LSB;
    want_.samples = 1024;
    want_.callback = &SdlBackend::Callback;
    want_.userdata = this;
    name_.clear();
    named_ = false;
    if (device != WAVE_MAPPER) {
      std::lock_guard lock(plat::detail::SdlAudioListMutex());
      if (Sdl().SDL_GetNumAudioDevices(0) > 0) {
        if (const char* listed = Sdl().SDL_GetAudioDeviceName(int(device), 0)) {
          name_ = listed;
          named_ = true;
        }
      }
    }
    std::lock_guard lock(mutex_);
    if (!OpenDeviceLocked()) return MMSYSERR_ERROR;
    if (!closer_.joinable()) closer_ = std::thread([this] { CloseWhenIdle(); });
    return MMSYSERR_NOERROR;
  }

  void SetPuller(std::function<void(uint8_t*, size_t)> fill) override { fill_ = std::move(fill); }

  bool Run(bool running) override {
    // Waits for a closing in progress, which holds the lock: the device is then opened again.
    std::lock_guard lock(mutex_);
    if (running) {
      closeDue_ = false;
      if (!id_ && opened_ && !OpenDeviceLocked()) return false;
      if (id_) Sdl().SDL_PauseAudioDevice(id_, 0);
      return true;
    }
    if (!id_) return true;
    Sdl().SDL_PauseAudioDevice(id_, 1);  // no callback runs once this returns
    closeAt_ = std::chrono::steady_clock::now() + kIdleClose;
    closeDue_ = true;
    wake_.notify_all();
    return true;
  }

  void Close() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
    }
    if (closer_.joinable()) closer_.join();
    std::lock_guard lock(mutex_);
    if (id_) Sdl().SDL_CloseAudioDevice(id_);  // returns once the callback has ended
    id_ = 0;
    opened_ = false;
    stopping_ = false;
    closeDue_ = false;
  }

 private:
  bool OpenDeviceLocked() {
    SDL_AudioSpec have{};
    id_ = Sdl().SDL_OpenAudioDevice(named_ ? name_.c_str() : nullptr, 0, &want_, &have, 0);
    if (id_ == 0 && named_) {
      // The chosen device is gone (unplugged while paused): the default one takes over, as it would
      // have at a first open that found no such device.
      debug::DebugPrintf("audio: SDL cannot open %s again: %s\r\n", name_.c_str(), Sdl().SDL_GetError());
      id_ = Sdl().SDL_OpenAudioDevice(nullptr, 0, &want_, &have, 0);
    }
    if (id_ == 0) {
      debug::DebugPrintf("audio: SDL cannot open the output device: %s\r\n", Sdl().SDL_GetError());
      return false;
    }
    opened_ = true;
    return true;
  }

  // The closer's thread, from Open to Close: closes the device once it has stayed paused for kIdleClose.
  // It sleeps without a time-out while nothing is due, so a paused player has no thread that wakes.
  void CloseWhenIdle() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (!closeDue_) {
        wake_.wait(lock);
        continue;
      }
      if (wake_.wait_until(lock, closeAt_) != std::cv_status::timeout) continue;
      if (!closeDue_ || stopping_ || std::chrono::steady_clock::now() < closeAt_) continue;
      closeDue_ = false;
      if (id_) Sdl().SDL_CloseAudioDevice(id_);  // returns once SDL's thread has ended
      id_ = 0;
    }
  }

  bool Init() {
    if (initialised_) return true;
    if (!Sdl().loaded) {
      debug::DebugPrintf("audio: the SDL2 library cannot be loaded\r\n");
      return false;
    }
    std::lock_guard lock(plat::detail::SdlAudioListMutex());
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      debug::DebugPrintf("audio: SDL audio is not available: %s\r\n", Sdl().SDL_GetError());
      return false;
    }
    initialised_ = true;
    return true;
  }

  static void Callback(void* self, Uint8* stream, int length) {
    static_cast<SdlBackend*>(self)->Fill(stream, size_t(length));
  }

  void Fill(uint8_t* out, size_t size) {
    if (!fill_) return;
    if (format_.formatTag != WAVE_FORMAT_PCM || format_.bitsPerSample != 24) {
      fill_(out, size);
      return;
    }
    size_t samples = size / 4;
    packed_.resize(samples * 3);
    fill_(packed_.data(), packed_.size());
    for (size_t i = 0; i < samples; ++i) {
      out[i * 4] = 0;
      out[i * 4 + 1] = packed_[i * 3];
      out[i * 4 + 2] = packed_[i * 3 + 1];
      out[i * 4 + 3] = packed_[i * 3 + 2];
    }
  }

  bool initialised_ = false;
  // Guards the device id and the closer's state; the callback never takes it.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread closer_;
  std::chrono::steady_clock::time_point closeAt_;
  bool closeDue_ = false;  // the device is paused and will be closed at closeAt_
  bool stopping_ = false;
  bool opened_ = false;  // opened by Open (and not yet closed by Close): a resume may open it again
  SDL_AudioDeviceID id_ = 0;
  SDL_AudioSpec want_{};
  std::string name_;
  bool named_ = false;
  WaveFormat format_;
  std::function<void(uint8_t*, size_t)> fill_;
  std::vector<uint8_t> packed_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace plat::audio::detail
