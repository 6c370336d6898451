#pragma once
// What a wave-out backend does for the device: accept the format, and either consume bytes at once
// (immediate backends) or pull them on its own thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/wave_out.h"

namespace plat::audio::detail {

class Backend {
 public:
  virtual ~Backend() = default;
  // Immediate backends consume in the caller's write or restart; the others pull.
  virtual bool Immediate() const = 0;
  // Applies the device volume before the bytes reach it.
  virtual bool WantsVolume() const = 0;
  virtual uint32_t DeviceCount() = 0;
  // Checks the format (already validated as a format) against the device; opens it unless query.
  virtual MMRESULT Open(uint32_t device, const WaveFormat& format, bool query) = 0;
  // Immediate backends: the bytes played.
  virtual void Consume(const uint8_t* data, size_t size) { (void)data, (void)size; }
  // Pulling backends: fill(out, size) copies device bytes (volume applied), padding with silence.
  virtual void SetPuller(std::function<void(uint8_t*, size_t)> fill) { (void)fill; }
  // False when a resume finds no device to play on (a device closed while paused cannot be opened again).
  virtual bool Run(bool running) {
    (void)running;
    return true;
  }
  // Ends the device; pulling stops before this returns.
  virtual void Close() = 0;
};

std::unique_ptr<Backend> MakeNullBackend();
std::unique_ptr<Backend> MakeFileBackend(const std::string& path);
std::unique_ptr<Backend> MakeSdlBackend();

// For tests: devices opened from now on get their backend from `make` instead of ORVANTO_AUDIO;
// an empty function goes back to ORVANTO_AUDIO.
void SetBackendFactoryForTest(std::function<std::unique_ptr<Backend>()> make);

// Scales samples of `format` in place by the 16-bit left/right volumes (other channels take left).
void ApplyVolume(const WaveFormat& format, uint8_t* data, size_t size, uint32_t left, uint32_t right, size_t startByte);

}  // namespace plat::audio::detail
