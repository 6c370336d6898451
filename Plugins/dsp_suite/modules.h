/*
 * The callbacks that the record table in suite.cpp points to, and the settings that the dialogs
 * share with the audio code. A block goes through a module's ModifySamples, which returns the
 * frame count; where that may differ from the input, MaxOutput is asked first so that the room can
 * be made. The settings are atomics, so they can change while a block runs, but each one stands
 * alone: a reader may meet a new frequency together with the old gain.
 */
#pragma once
// The entry points of the eight effect modules and the state their dialogs change.
#include <atomic>
#include <cstdint>

#include "pluginapi/records.h"

namespace dsp_suite {

using Samples = std::int16_t*;

// Bass Boost and Variable Filters (one filter each, on the same settings).
std::int32_t BassBoostInit();
std::int32_t FiltersInit();
// Serves as quit for both records, so one shutdown can run it twice.
void BoostFiltersQuit();
std::int32_t BassBoostModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                    std::int32_t rate);
std::int32_t FiltersModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                  std::int32_t rate);
std::intptr_t BassBoostDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
std::intptr_t FiltersDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
struct BoostSettings {
  std::atomic<std::int32_t> frequency{60};
  std::atomic<std::int32_t> gain{15};
  std::atomic<double> q{1.0};
  std::atomic<std::int32_t> type{0};
};
// The record table takes the address of q while it is being built, so this must already work
// during static initialisation.
BoostSettings& Boost();

// Echo.
std::int32_t EchoInit();
void EchoConfig(orv::HWND owner);
std::int32_t EchoModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits, std::int32_t rate);

// Pitch Adjust.
std::int32_t PitchInit();
void PitchQuit();
// Multi-DSP passes its running count through this, so the answer must cover what
// PitchModifySamples can return for n.
std::int32_t PitchMaxOutput(std::int32_t n);
std::int32_t PitchModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                std::int32_t rate);
std::intptr_t PitchDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
std::atomic<std::int32_t>& PitchRate();

// Stereo Balance.
std::int32_t StereoInit();
void StereoQuit();
std::int32_t StereoModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                 std::int32_t rate);
std::intptr_t StereoDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
struct StereoSettings {
  std::atomic<std::int32_t> separation{0};  // s, 0..255
  std::atomic<std::int32_t> panning{0};     // p, -100..100
  std::atomic<std::int32_t> mode{0};
};
StereoSettings& Stereo();

// Surround.
std::int32_t SurroundInit();
void SurroundQuit();
std::int32_t SurroundModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                   std::int32_t rate);
std::intptr_t SurroundDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
std::atomic<std::int32_t>& SurroundAmount();

// Chorus.
std::int32_t ChorusInit();
void ChorusQuit();
std::int32_t ChorusModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                 std::int32_t rate);
std::intptr_t ChorusDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
std::atomic<std::int32_t>& ChorusSpeed();

// Multi-DSP.
std::int32_t MultiDspInit();
void MultiDspQuit();
// Besides answering, it notes the ticked entries for the next MultiDspModifySamples on the same
// thread. The answer is the largest count along the chain: 576 frames doubled to 1152 and then
// halved again still need 1152.
std::int32_t MultiDspMaxOutput(std::int32_t n);
std::int32_t MultiDspModifySamples(Samples s, std::int32_t n, std::int32_t channels, std::int32_t bits,
                                   std::int32_t rate);
std::intptr_t MultiDspDlgProc(orv::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace dsp_suite
