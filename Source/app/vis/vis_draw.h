#pragma once
// The visualization's arithmetic and its built-in drawing: the spectrum handed to modules, colour
// adjustment and cycling, and the oscilloscope and analyser composed into a 24-bit top-down image.
#include <cstdint>

#include "pluginapi/records.h"

namespace orv::vis {

// 576 signed samples -> 576 magnitude bytes (512 transform bins, the rest 0); loud bins saturate at 255.
void ComputeVisSpectrum(const int8_t* samples, uint8_t* spectrum);

// A colour with its hue turned by (or, when absolute, set to) `hueDegrees` and its saturation and
// lightness moved by the deltas. Grey colours keep hue and saturation unless the hue is absolute.
uint32_t AdjustColorHls(uint32_t colour, int32_t hueDegrees, int32_t saturationDelta, int32_t lightnessDelta,
                        bool absoluteHue);

struct VisCycleState {
  int64_t elapsed = 0;  // ms into the two-minute cycle, scaled by the speed
  int32_t hue = 0;
  int32_t saturation = 0;
  int32_t phase = 0;  // 0-3
};

// One colour-cycle step of a frame interval: recomputes `working` from `source`. A speed of 0 does nothing.
void CycleVisColors(VisCycleState& state, int32_t speed, int32_t fps, const VisColorBlock& source,
                    VisColorBlock& working);

// A 24-bit top-down image: rows of `stride` bytes, blue green red.
struct VisImage {
  uint8_t* bits = nullptr;
  int32_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;  // of the half drawn into (rows 0..height-1)
};

void PutVisPixel(const VisImage& image, int32_t x, int32_t y, uint32_t colour);

// The upper half without a skin background: colour 0, with colour 1 on odd rows and even columns.
void FillVisDots(const VisImage& image, const VisColorBlock& colors);

// Copies rows height..2*height-1 (the kept skin background) over rows 0..height-1.
void RestoreVisBackground(const VisImage& image);

// `samples`: 576 interleaved stereo frames. `areaHeight`: the small rectangle's height; under 2 nothing.
void DrawOscilloscope(const VisImage& image, int32_t areaHeight, const int8_t* samples, int32_t style,
                      const VisColorBlock& colors);

struct VisBand {
  int32_t lo = 0, hi = 0;  // transform bins, hi exclusive
};

// The analyser's band layout and falling levels. The panel uses one for the life of the process.
struct VisAnalyser {
  bool ready = false;
  int32_t edges[15]{};
  VisBand bands[15]{};
  int32_t level[15]{};
  int32_t peak[15]{};
  int32_t hold[15]{};

  void Prepare();  // on first use: tables built, levels cleared
  // One analyser frame from `n` bytes of interleaved stereo samples.
  void Draw(const VisImage& image, int32_t n, const int8_t* samples, int32_t fps, int32_t style,
            const VisColorBlock& colors);
};

VisAnalyser& ProcessAnalyser();

}  // namespace orv::vis
