#pragma once
// The effect chain that every decoded PCM block runs through: the equalizer, the modules plug-ins add
// by host message (in the order added), then the one selected effect module.
//
// Threads: GetSelectedDsp, DspOutputSize and RunDspChain run on decoder threads for every block while
// the user-interface thread may reset the choice. dspLock guards only the cached choice; module slots
// run outside it. Modules are never freed, so a pointer taken under the lock stays valid.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/module_registry.h"
#include "foundation/settings.h"
#include "platform/sync/critical_section.h"

namespace orv {

struct DspChainEnvironment {
  // DSPEnabled, DSPPluginFile, DSPPluginIndex, preampEnabled, wmaEqDisabled.
  const Settings* settings = nullptr;
  // The effect registry, in registration order.
  const ModuleRegistry* registry = nullptr;
  // The folder DSPPluginFile is taken from.
  std::u16string programFolder;
  // The library file that holds a module (its instance word); empty = plat::modules::GetModuleFileName.
  std::function<std::u16string(ModuleInstance)> modulePath;
  // Filters a block of 16-bit samples in place (byte count, channels); empty = no equalizer.
  std::function<void(std::int16_t* samples, std::size_t bytes, std::int32_t channels)> applyEqualizer;
  // True when the current decoder has an eqSet slot and said it equalizes itself.
  std::function<bool()> decoderEqualizes;
};

// How many modules plug-ins may add to the chain.
inline constexpr std::size_t kMaxExtraDspModules = 32;

// Bytes of a block of 16-bit samples, computed without overflow; 0 for negative counts.
std::size_t DspBlockBytes(std::int32_t frames, std::int32_t channels);

class DspChain {
 public:
  explicit DspChain(DspChainEnvironment environment);
  DspChain(const DspChain&) = delete;
  DspChain& operator=(const DspChain&) = delete;

  // The selected effect module, chosen once and cached until ResetDspSelection. With `enabled` it
  // receives DSPEnabled (0 when a fresh choice found nothing) and the cached module is the answer;
  // without it the module is the answer only while DSPEnabled is on.
  DspModule* GetSelectedDsp(std::int32_t* enabled);
  // Forgets the cached choice (the effect settings changed).
  void ResetDspSelection();

  // Frames the decoder must have room for: the selected module's maxOutput, never less than `frames`.
  std::int32_t DspOutputSize(std::int32_t frames);
  // Equalizer, added modules, selected module, in place; answers the frame count of the result. Each
  // step's answer is bounded: an added module by the frames it was given, the selected module by the
  // room DspOutputSize promised on this thread for the block (else by its maxOutput for the block, and at
  // least the frames it was given); negative answers become 0. When the selected module now answers more
  // than was promised (its settings changed in between), the block passes it untouched.
  std::int32_t RunDspChain(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                           std::int32_t sampleRate);

  // Appends a module that plug-ins added (user-interface thread, under coreLock). Decoder threads read
  // the chain without a lock, so it never moves: false when it is full or the module is null.
  bool AddExtraDsp(DspModule* module);
  std::size_t ExtraDspCount() const { return extraCount_.load(std::memory_order_acquire); }

 private:
  DspModule* ChooseDsp() const;

  DspChainEnvironment env_;
  plat::sync::CriticalSection dspLock_;
  DspModule* selectedDsp_ = nullptr;
  std::int32_t selectedDspKey_ = -1;
  std::array<std::atomic<DspModule*>, kMaxExtraDspModules> extraDspChain_{};
  std::atomic<std::size_t> extraCount_{0};
};

}  // namespace orv
