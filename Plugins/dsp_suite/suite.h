#pragma once
// What the effect modules of dsp_suite share: the eight records, their texts, the settings keys and the
// small arithmetic helpers.
#include <atomic>
#include <cstdint>
#include <string>

#include "pluginapi/records.h"

namespace dsp_suite {

void RegisterResources();

// Record indexes, in the order the player asks for them.
enum ModuleIndex : std::int32_t {
  kBassBoost = 0,
  kFilters = 1,
  kEcho = 2,
  kPitch = 3,
  kStereo = 4,
  kChorus = 5,
  kMultiDsp = 6,
  kSurround = 7,
  kModuleCount = 8,
};

// The record of `index`, null past the last; index 0 loads the modules' names.
orv::DspModule* GetDspModule(orv::ModuleInstance instance, std::int32_t index);
orv::DspModule& Record(std::int32_t index);

// A text of the library's string table (empty when missing).
std::u16string Text(std::uint32_t id);

// Plug-in keys under HKCU Software\Quillora\Orvanto\Plugins.
inline constexpr char16_t kBoostKey[] = u"dsp_boost";
inline constexpr char16_t kEchoKey[] = u"dsp_echo";
inline constexpr char16_t kMultiKey[] = u"dsp_multi";

// A REG_DWORD of the key; `fallback` when the key or value is missing (nothing is written).
std::int32_t ReadSetting(const char16_t* key, const char16_t* name, std::int32_t fallback);
void WriteSetting(const char16_t* key, const char16_t* name, std::int32_t value);
// A REG_SZ of the key, read whole; empty when missing.
std::u16string ReadTextSetting(const char16_t* key, const char16_t* name);
void WriteTextSetting(const char16_t* key, const char16_t* name, const std::u16string& value);

// The output of every module whose output has as many frames as its input.
std::int32_t SameSampleCount(std::int32_t frames);

inline std::int16_t Limit16(std::int64_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// 255 x (2/3)^(amount / 255): the make-up gain of Stereo Balance and Surround.
std::int32_t MakeupGain(std::int32_t amount);

// An about box over `owner` with the text `id`.
void ShowAbout(orv::HWND owner, std::uint32_t id);

}  // namespace dsp_suite
