// The SDL2 backend: whatever sound server SDL finds. SDL has no packed 24-bit samples, so those
// are widened to 32 bits on the way.
#include <SDL2/SDL.h>

#include <mutex>
#include <string>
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
    SDL_AudioSpec want{};
    want.freq = int(format.samplesPerSec);
    want.channels = uint8_t(format.channels);
    want.format = format.formatTag == WAVE_FORMAT_IEEE_FLOAT ? AUDIO_F32LSB
                  : format.bitsPerSample == 8                ? AUDIO_U8
                  : format.bitsPerSample == 16               ? AUDIO_S16LSB
                                                             : AUDIO_S32LSB;
    want.samples = 1024;
    want.callback = &SdlBackend::Callback;
    want.userdata = this;
    std::string name;
    bool named = false;
    if (device != WAVE_MAPPER) {
      std::lock_guard lock(plat::detail::SdlAudioListMutex());
      if (Sdl().SDL_GetNumAudioDevices(0) > 0) {
        if (const char* listed = Sdl().SDL_GetAudioDeviceName(int(device), 0)) {
          name = listed;
          named = true;
        }
      }
    }
    SDL_AudioSpec have{};
    id_ = Sdl().SDL_OpenAudioDevice(named ? name.c_str() : nullptr, 0, &want, &have, 0);
    if (id_ == 0) {
      debug::DebugPrintf("audio: SDL cannot open the output device: %s\r\n", Sdl().SDL_GetError());
      return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
  }

  void SetPuller(std::function<void(uint8_t*, size_t)> fill) override { fill_ = std::move(fill); }

  void Run(bool running) override {
    if (id_) Sdl().SDL_PauseAudioDevice(id_, running ? 0 : 1);
  }

  void Close() override {
    if (id_) Sdl().SDL_CloseAudioDevice(id_);  // returns once the callback has ended
    id_ = 0;
  }

 private:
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
  SDL_AudioDeviceID id_ = 0;
  WaveFormat format_;
  std::function<void(uint8_t*, size_t)> fill_;
  std::vector<uint8_t> packed_;
};

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace plat::audio::detail
