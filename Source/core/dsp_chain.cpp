#include "core/dsp_chain.h"

#include <algorithm>

#include "foundation/paths.h"
#include "platform/modules/modules.h"
#include "platform/text/case.h"

namespace orv {

namespace {

// A module's answer, kept within [0, limit].
std::int32_t Bounded(std::int32_t answer, std::int32_t limit) { return std::clamp(answer, 0, std::max(limit, 0)); }

// The room DspOutputSize promised on this thread, for the block of `frames` it was asked about.
struct Promise {
  const DspChain* chain = nullptr;
  std::int32_t frames = -1;
  std::int32_t room = 0;
};
thread_local Promise t_promise;

}  // namespace

std::size_t DspBlockBytes(std::int32_t frames, std::int32_t channels) {
  if (frames <= 0 || channels <= 0) return 0;
  // Both factors are below 2^31, so the product of three fits in 64 bits.
  return static_cast<std::size_t>(static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) *
                                  sizeof(std::int16_t));
}

DspChain::DspChain(DspChainEnvironment environment) : env_(std::move(environment)) {
  if (!env_.modulePath)
    env_.modulePath = [](ModuleInstance instance) {
      return plat::modules::GetModuleFileName(static_cast<plat::modules::Module>(instance));
    };
}

DspModule* DspChain::ChooseDsp() const {
  if (!env_.settings || !env_.registry) return nullptr;
  const std::u16string_view file(env_.settings->DSPPluginFile);
  if (file.empty()) return nullptr;
  std::u16string wanted = env_.programFolder;
  const std::u16string name = NormalizeSeparators(file);
  if (name.front() != u'/') wanted += u'/';
  wanted += name;

  std::int32_t count = 0;
  for (DspModule* module : env_.registry->DspModules()) {
    if (!plat::text::EqualsNoCase(env_.modulePath(module->hDllInstance), wanted)) continue;
    if (count == env_.settings->DSPPluginIndex) return module;
    ++count;
  }
  return nullptr;
}

DspModule* DspChain::GetSelectedDsp(std::int32_t* enabled) {
  plat::sync::CriticalSectionLock lock(dspLock_);
  std::int32_t on = env_.settings ? env_.settings->DSPEnabled : 0;
  if (selectedDspKey_ == -1) {
    selectedDspKey_ = 0;
    selectedDsp_ = ChooseDsp();
    if (!selectedDsp_ && enabled) on = 0;
  }
  if (enabled) {
    *enabled = on;
    return selectedDsp_;
  }
  return on ? selectedDsp_ : nullptr;
}

void DspChain::ResetDspSelection() {
  plat::sync::CriticalSectionLock lock(dspLock_);
  selectedDsp_ = nullptr;
  selectedDspKey_ = -1;
}

std::int32_t DspChain::DspOutputSize(std::int32_t frames) {
  DspModule* module = GetSelectedDsp(nullptr);
  if (!module || !module->maxOutput) return frames;
  // Room for less than the block itself would be no room at all: the block is already there.
  const std::int32_t room = std::max(module->maxOutput(frames), frames);
  t_promise = {this, frames, room};
  return room;
}

std::int32_t DspChain::RunDspChain(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                                   std::int32_t sampleRate) {
  if (!samples || frames <= 0) return std::max(frames, 0);
  const std::int32_t given = frames;

  if (env_.settings && env_.applyEqualizer) {
    const Settings& s = *env_.settings;
    const bool decoderDoes = s.wmaEqDisabled == 0 && env_.decoderEqualizes && env_.decoderEqualizes();
    if (s.preampEnabled && bits == 16 && s.wmaEqDisabled != 1 && !decoderDoes)
      env_.applyEqualizer(samples, DspBlockBytes(frames, channels), channels);
  }

  const std::size_t extras = extraCount_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < extras; ++i) {
    DspModule* module = extraDspChain_[i].load(std::memory_order_acquire);
    if (!module || !module->modifySamples) continue;
    frames = Bounded(module->modifySamples(samples, frames, channels, bits, sampleRate), frames);
  }

  DspModule* selected = GetSelectedDsp(nullptr);
  if (selected && selected->modifySamples) {
    // The decoder made room for what DspOutputSize promised for the block it handed in. The module is
    // asked again just before it runs (it processes with the parameters of that answer); when its
    // settings changed in between so that it would now need more, the block passes untouched.
    const bool promised = t_promise.chain == this && t_promise.frames == given;
    std::int32_t room = promised ? t_promise.room : given;
    t_promise = {};
    std::int32_t wanted = given;
    if (selected->maxOutput) wanted = std::max(selected->maxOutput(given), given);
    if (!promised) room = wanted;
    if (wanted > room) return frames;
    frames = Bounded(selected->modifySamples(samples, frames, channels, bits, sampleRate), room);
  }
  return frames;
}

bool DspChain::AddExtraDsp(DspModule* module) {
  const std::size_t count = extraCount_.load(std::memory_order_relaxed);
  if (!module || count >= kMaxExtraDspModules) return false;
  extraDspChain_[count].store(module, std::memory_order_release);
  extraCount_.store(count + 1, std::memory_order_release);
  return true;
}

}  // namespace orv
