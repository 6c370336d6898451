#pragma once
// WMA files for the tests: the committed fixtures, ffmpeg's own decodes of them, and longer files that
// ffmpeg encodes while the test runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace wmatest {

inline std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/wma/" + name + ".wma"; }

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// ffmpeg's decode of `wma` as 16-bit samples (interleaved, at most two channels).
inline refpcm::WavData Reference(const TestDir& dir, const std::string& wma) {
  const std::string out = dir / "reference.wav";
  EXPECT_TRUE(Run("ffmpeg -v error -y -i '" + wma + "' -c:a pcm_s16le '" + out + "'")) << "ffmpeg decode of " << wma;
  return refpcm::ReadWav(out);
}

// A stereo WMA v2 file of `seconds` of two tones at `rate` Hz, encoded into `dir`.
inline std::string Encode(const TestDir& dir, const std::string& name, int seconds, int rate,
                          const std::string& bitRate = "32k") {
  const std::string out = dir / name;
  const std::string tones = "0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)";
  EXPECT_TRUE(Run("ffmpeg -v error -y -f lavfi -i 'aevalsrc=" + tones + ":s=" + std::to_string(rate) +
                  ":d=" + std::to_string(seconds) + "' -c:a wmav2 -b:a " + bitRate + " '" + out + "'"))
      << "ffmpeg encode of " << out;
  return out;
}

}  // namespace wmatest
