// Test effect library with two modules that scale the samples: "Half Gain" brings a settings dialog to
// embed, "Quarter Gain [-12 dB]" (brackets of its own) a configuration box only. What reaches them is kept in a log the
// tests read through the exported DspGainLog.
#include <cstring>

#include "pluginapi/records.h"

namespace dsp_gain {
void RegisterResources();
}

namespace {

constexpr std::uint32_t kInitDialog = 0x0110;
constexpr std::uint32_t kCommand = 0x0111;
constexpr std::uint32_t kDestroy = 0x0002;
constexpr std::uintptr_t kOk = 1;
constexpr std::uintptr_t kCancel = 2;
constexpr std::uint32_t kDialog = 101;

char g_log[4096];

void Log(const char* line) {
  const std::size_t used = std::strlen(g_log), length = std::strlen(line);
  if (used + length + 2 > sizeof g_log) return;
  std::memcpy(g_log + used, line, length);
  g_log[used + length] = '\n';
  g_log[used + length + 1] = '\0';
}

std::int32_t Scale(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits, int shift) {
  if (bits != 16 || frames <= 0 || channels <= 0) return frames;
  for (std::int32_t i = 0; i < frames * channels; ++i)
    samples[i] = static_cast<std::int16_t>(samples[i] / (1 << shift));
  return frames;
}

std::int32_t Half(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits, std::int32_t) {
  return Scale(samples, frames, channels, bits, 1);
}
std::int32_t Quarter(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                     std::int32_t) {
  return Scale(samples, frames, channels, bits, 2);
}

std::intptr_t HalfDialog(orv::HWND, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
  switch (message) {
    case kInitDialog: Log("half dialog init"); return 1;
    case kCommand:
      if ((wParam & 0xFFFF) == kOk) Log("half dialog ok");
      if ((wParam & 0xFFFF) == kCancel) Log("half dialog cancel");
      return 0;
    case kDestroy: Log("half dialog destroy"); return 0;
    default: return 0;
  }
}

void HalfAbout(orv::HWND owner) { Log(owner ? "half about" : "half about without owner"); }
void QuarterConfig(orv::HWND owner) { Log(owner ? "quarter config" : "quarter config without owner"); }
void QuarterAbout(orv::HWND owner) { Log(owner ? "quarter about" : "quarter about without owner"); }

orv::DspModule records[2] = {
    {.versionAndFlags = orv::DSP_MODULE_VERSION | (orv::DSP_FLAG_DIALOG << 16),
     .description = u"Half Gain",
     .about = HalfAbout,
     .modifySamples = Half,
     .dialogId = kDialog,
     .dialogProc = HalfDialog},
    {.description = u"Quarter Gain [-12 dB]", .config = QuarterConfig, .about = QuarterAbout, .modifySamples = Quarter},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) orv::DspModule* OrvantoGetDSPModule(void*, int index) {
  dsp_gain::RegisterResources();
  return index >= 0 && index < 2 ? &records[index] : nullptr;
}

// The calls the modules saw, one line each; reading it empties it.
extern "C" __attribute__((visibility("default"))) void DspGainLog(char* out, std::size_t size) {
  if (size == 0) return;
  std::strncpy(out, g_log, size - 1);
  out[size - 1] = '\0';
  g_log[0] = '\0';
}
