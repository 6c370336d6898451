// `orvanto-tool decode` of the AAC fixtures through the player core, against ffmpeg's decode of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "aac_harness.h"
#include "mp4_builder.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace decoders_aac_tool_test {

namespace {

using namespace aactest;

constexpr int kFrame = 1024;

class AacTool : public ::testing::TestWithParam<const char*> {};

// ffmpeg drops an MP4 track's priming by its edit list; the decoder drops the first frame instead, which
// is the same 1024 samples. For ADTS ffmpeg keeps the priming frame and FAAD2 holds back its first output,
// so the decode starts one frame later. Either way the lengths agree within a frame.
TEST_P(AacTool, DecodeMatchesTheReference) {
  TestDir dir;
  const std::string out = dir / "out.wav";
  const ToolRun run = RunTool(dir, "decode '" + Fixture(GetParam()) + "' '" + out + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const refpcm::WavData reference = refpcm::ReadWav(Fixture(std::string(GetParam()) + ".ref.wav"));
  const refpcm::WavData decoded = refpcm::ReadWav(out);
  ASSERT_GT(reference.channels, 0);
  ASSERT_EQ(decoded.channels, 2);
  const std::vector<std::int16_t> refSamples = reference.Samples(), outSamples = decoded.Samples();
  const std::size_t refFrames = refSamples.size() / reference.channels, outFrames = outSamples.size() / 2;
  EXPECT_LE(std::abs(static_cast<long>(refFrames) - static_cast<long>(outFrames)), kFrame);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    // Every fourth sample is enough to find the alignment.
    const refpcm::Match m =
        refpcm::BestLag(Channel(refSamples, reference.channels, c % reference.channels), Channel(outSamples, 2, c),
                        -2048, 2048, 1, 0, std::numeric_limits<std::size_t>::max(), 4);
    EXPECT_LE(std::abs(m.lag), kFrame);
    EXPECT_GT(m.snrDb, 40.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AacTool, ::testing::Values("tags.m4a", "mono.aac"));

// A movie header of version 1 (64-bit times) plays as version 0 does, with its length and tags.
TEST(AacToolMovieHeader, Version1PlaysWithItsLengthAndTags) {
  TestDir dir;
  const std::string path = dir / "wide.m4a";
  const Bytes file = mp4test::ReplaceBox(ReadFile(Fixture("tags.m4a")), {"moov", "mvhd"}, mp4test::Mvhd(1000, 500, 1));
  ASSERT_FALSE(file.empty());
  WriteText(path, std::string(file.begin(), file.end()));

  const ToolRun info = RunTool(dir, "info '" + path + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(("\n" + info.out).find("\nlength_ms=500\n"), std::string::npos) << info.out;

  const std::string out = dir / "out.wav";
  const ToolRun decode = RunTool(dir, "decode '" + path + "' '" + out + "'");
  ASSERT_EQ(decode.status, 0) << decode.err;
  const std::size_t refFrames = refpcm::ReadWav(Fixture("tags.m4a.ref.wav")).Samples().size() / 2;
  const std::size_t outFrames = refpcm::ReadWav(out).Samples().size() / 2;
  EXPECT_LE(std::abs(static_cast<long>(refFrames) - static_cast<long>(outFrames)), kFrame);

  const ToolRun tags = RunTool(dir, "tags '" + path + "'");
  ASSERT_EQ(tags.status, 0) << tags.err;
  EXPECT_NE(("\n" + tags.out).find("\nSong title=Two Sines\n"), std::string::npos) << tags.out;
}

}  // namespace

}  // namespace decoders_aac_tool_test
