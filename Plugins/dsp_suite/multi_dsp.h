#pragma once
// The Multi-DSP chain: every effect module found in the dsp_*.so libraries beside this one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/modules/modules.h"
#include "pluginapi/records.h"

namespace dsp_suite {

struct ChainEntry {
  std::u16string path;  // the library file
  plat::modules::Module library = nullptr;
  std::int32_t index = 0;
  orv::DspModule* module = nullptr;
  std::atomic<std::int32_t> enabled{0};  // ticked in the dialog (user-interface thread)
};

// Discovery order; built once at init and never moved, so the decoding thread reads it without a lock.
const std::vector<std::unique_ptr<ChainEntry>>& Chain();
// "\" + the library's file name + "," + index + "\".
std::u16string ChainToken(const ChainEntry& entry);
// The library's file name, after the last '/'.
std::u16string LibraryFileName(const std::u16string& path);

}  // namespace dsp_suite
