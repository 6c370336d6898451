// orvanto-tool decode and info of Ogg Vorbis files, through the player core, against reference decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace decoders_ogg_tool_test {

namespace {

const std::string kFixtures = ORVANTO_FIXTURES "/ogg/";

class OggTool : public ::testing::TestWithParam<const char*> {};

TEST_P(OggTool, DecodeMatchesTheReference) {
  TestDir dir;
  const std::string name = GetParam();
  const ToolRun run = RunTool(dir, "decode '" + kFixtures + name + ".ogg' '" + dir / "out.wav" + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<int16_t> got = refpcm::ReadWav(dir / "out.wav").Samples();
  const std::vector<int16_t> want = refpcm::ReadWav(kFixtures + name + ".ref.wav").Samples();
  ASSERT_FALSE(want.empty());
  // Within one Vorbis frame (at most 8192 samples a channel) of the reference's length.
  EXPECT_LE(std::abs(static_cast<long>(got.size()) - static_cast<long>(want.size())), 2 * 8192);
  EXPECT_GT(refpcm::SnrDb(want, got), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OggTool, ::testing::Values("stereo", "mono", "chained"));

TEST(OggToolInfo, PrintsTheStream) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "info '" + kFixtures + "mono.ogg'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("length_ms=500\nrate=44100\nchannels=1\n"), std::string::npos) << run.out;
}

}  // namespace

}  // namespace decoders_ogg_tool_test
