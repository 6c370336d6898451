// orvanto-tool decode and info of Ogg Vorbis files, through the player core, against reference decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_dir.h"

namespace {

const std::string kFixtures = ORVANTO_FIXTURES "/ogg/";

std::string RunTool(const TestDir& dir, const std::string& args, int* status) {
  const std::string command = "ORVANTO_HOME='" + dir.path() + "' XDG_CONFIG_HOME='" + dir.path() +
                              "/config' ORVANTO_AUDIO=null '" ORVANTO_BIN_DIR "/orvanto-tool' " + args + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

std::vector<int16_t> WavSamples(const std::string& file) {
  for (size_t at = 12; file.compare(0, 4, "RIFF") == 0 && at + 8 <= file.size();) {
    uint32_t size;
    std::memcpy(&size, file.data() + at + 4, 4);
    if (file.compare(at, 4, "data") == 0) {
      std::vector<int16_t> s(std::min<size_t>(size, file.size() - at - 8) / 2);
      std::memcpy(s.data(), file.data() + at + 8, s.size() * 2);
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

class OggTool : public ::testing::TestWithParam<const char*> {};

TEST_P(OggTool, DecodeMatchesTheReference) {
  TestDir dir;
  const std::string name = GetParam();
  int status = -1;
  const std::string err = RunTool(dir, "decode '" + kFixtures + name + ".ogg' '" + dir / "out.wav" + "'", &status);
  ASSERT_EQ(status, 0) << err;
  const std::vector<int16_t> got = WavSamples(ReadText(dir / "out.wav"));
  const std::vector<int16_t> want = WavSamples(ReadText(kFixtures + name + ".ref.wav"));
  ASSERT_FALSE(want.empty());
  // Within one Vorbis frame (at most 8192 samples a channel) of the reference's length.
  EXPECT_LE(std::abs(static_cast<long>(got.size()) - static_cast<long>(want.size())), 2 * 8192);
  double signal = 0, noise = 0;
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    signal += double(want[i]) * want[i];
    noise += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
  }
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OggTool, ::testing::Values("stereo", "mono", "chained"));

TEST(OggToolInfo, PrintsTheStream) {
  TestDir dir;
  int status = -1;
  const std::string out = RunTool(dir, "info '" + kFixtures + "mono.ogg'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("length_ms=500\nrate=44100\nchannels=1\n"), std::string::npos) << out;
}

}  // namespace
