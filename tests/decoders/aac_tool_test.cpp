// `orvanto-tool decode` of the AAC fixtures through the player core, against ffmpeg's decode of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "aac_harness.h"
#include "support/test_dir.h"

namespace {

using namespace aactest;

constexpr int kFrame = 1024;

int RunTool(const TestDir& dir, const std::string& args) {
  const std::string command = "ORVANTO_HOME='" + dir.path() + "' XDG_CONFIG_HOME='" + dir.path() +
                              "/config' ORVANTO_AUDIO=null '" ORVANTO_BIN_DIR "/orvanto-tool' " + args + " >/dev/null";
  return std::system(command.c_str());
}

class AacTool : public ::testing::TestWithParam<const char*> {};

// ffmpeg drops an MP4 track's priming by its edit list; the decoder drops the first frame instead, which
// is the same 1024 samples. For ADTS ffmpeg keeps the priming frame and FAAD2 holds back its first output,
// so the decode starts one frame later. Either way the lengths agree within a frame.
TEST_P(AacTool, DecodeMatchesTheReference) {
  TestDir dir;
  const std::string out = dir / "out.wav";
  ASSERT_EQ(RunTool(dir, "decode '" + Fixture(GetParam()) + "' '" + out + "'"), 0);
  int refChannels = 0, outChannels = 0;
  const auto reference = WavSamples(wavetest::ReadFile(Fixture(std::string(GetParam()) + ".ref.wav")), &refChannels);
  const auto decoded = WavSamples(wavetest::ReadFile(out), &outChannels);
  ASSERT_GT(refChannels, 0);
  ASSERT_EQ(outChannels, 2);
  const std::size_t refFrames = reference.size() / refChannels, outFrames = decoded.size() / outChannels;
  EXPECT_LE(std::abs(static_cast<long>(refFrames) - static_cast<long>(outFrames)), kFrame);
  for (int c = 0; c < outChannels; ++c) {
    SCOPED_TRACE(c);
    const Match m = BestMatch(Channel(reference, refChannels, c % refChannels), Channel(decoded, outChannels, c));
    EXPECT_LE(std::abs(m.lag), kFrame);
    EXPECT_GT(m.snrDb, 40.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AacTool, ::testing::Values("tags.m4a", "mono.aac"));

}  // namespace
