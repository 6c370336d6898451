#pragma once
// The classic visualizations (flat indexes 6-10): oscilloscope, spectrum, VU meters with a spectral
// print, a zooming oscilloscope, and an oscilloscope over a spectral print, drawn in the host's colours.
#include <cstdint>

#include "pluginapi/records.h"

namespace vis_suite {

// The three buffered modules' picture: a 24-bit DIB of w x 2h, the visible half on top.
struct ClassicBuffer {
  std::int32_t frames = 0;
  void* bitmap = nullptr;  // HBITMAP
  std::uint8_t* bits = nullptr;
  std::int32_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

void ClassicVisConfig(orv::VisModule* module);
std::int32_t ClassicVisInit(orv::VisModule* module);
std::int32_t ClassicVisInitBuffered(orv::VisModule* module);
void ClassicVisQuit(orv::VisModule* module);
void ClassicVisQuitBuffered(orv::VisModule* module);
std::int32_t RenderOscilloscope(orv::VisModule* module);
std::int32_t RenderSpectrum(orv::VisModule* module);
std::int32_t RenderVuSpectralPrint(orv::VisModule* module);
std::int32_t RenderOscillozoom(orv::VisModule* module);
std::int32_t RenderOscilloSpectralPrint(orv::VisModule* module);

// A VU meter's level (0-127) from 576 waveform bytes read as unsigned values.
std::int32_t VuLevel(const std::int8_t* samples);

}  // namespace vis_suite
