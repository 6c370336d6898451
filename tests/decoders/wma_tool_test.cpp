// orvanto-tool decode, info and tags of WMA files, through the player core, against ffmpeg's own decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "wma_support.h"

namespace decoders_wma_tool_test {

namespace {

// Runs orvanto-tool on WMA files and judges it by exit status, printed text and the WAV file it
// writes. Decoding is compared with ffmpeg's decode of the same fixture, made during the test, so
// ffmpeg must be installed. Each test works in its own TestDir, which takes the output and the
// damaged copies.
struct Case {
  const char* name;
  int rate;
  int channels;
};

class WmaTool : public ::testing::TestWithParam<Case> {};

TEST_P(WmaTool, DecodeMatchesFfmpeg) {
  TestDir dir;
  const Case c = GetParam();
  const std::string wma = wmatest::Fixture(c.name);
  // The / binds tighter than +, so the directory and file name are joined before the quotes are
  // added around them.
  const ToolRun run = RunTool(dir, "decode '" + wma + "' '" + dir / "out.wav" + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const refpcm::WavData got = refpcm::ReadWav(dir / "out.wav");
  const refpcm::WavData want = wmatest::Reference(dir, wma);
  EXPECT_EQ(got.rate, c.rate);
  EXPECT_EQ(got.channels, c.channels);
  const std::vector<int16_t> g = got.Samples(), w = want.Samples();
  ASSERT_FALSE(w.empty());
  // Within one packet's frames (2048 a channel) of ffmpeg's length.
  EXPECT_LE(std::abs(static_cast<long>(g.size()) - static_cast<long>(w.size())), 2048L * c.channels);
  // 60 dB allows an RMS error of about a thousandth of the signal's, so small rounding differences
  // between the decoders pass.
  EXPECT_GT(refpcm::SnrDb(w, g), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WmaTool,
                         ::testing::Values(Case{"v1_mono", 22050, 1}, Case{"v1_stereo", 44100, 2},
                                           Case{"v2_mono", 32000, 1}, Case{"v2_stereo", 44100, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WmaToolInfo, PrintsTheStream) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "info '" + wmatest::Fixture("v2_stereo") + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // The header's play duration, which ffmpeg's muxer rounds up a little.
  EXPECT_NE(run.out.find("length_ms=15"), std::string::npos) << run.out;
  // The leading line break ties the match to whole lines in this order; the bit rate is in kbit/s.
  EXPECT_NE(run.out.find("\nrate=44100\nchannels=2\nbitrate=64\n"), std::string::npos) << run.out;
}

TEST(WmaToolTags, AsfContentDescriptionThroughTheTagReader) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "tags '" + wmatest::Fixture("v1_stereo") + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Song title=Tone v1_stereo\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Artist=Orvanto Tests\n"), std::string::npos) << run.out;
}

// Damaged files end with a clear error and never hang (the test's time limit would show a hang).
TEST(WmaToolDamaged, TruncatedAndCorruptFilesFail) {
  TestDir dir;
  std::ifstream in(wmatest::Fixture("v2_stereo"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 8000u);
  WriteText(dir / "cut.wma", bytes.substr(0, bytes.size() / 2));
  std::string corrupt = bytes;
  // Leaves the first 40 bytes intact and damages every seventh byte after them. XOR with a nonzero
  // value is certain to change the byte.
  for (std::size_t i = 40; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  WriteText(dir / "corrupt.wma", corrupt);
  for (const char* name : {"cut.wma", "corrupt.wma"}) {
    const ToolRun run = RunTool(dir, "decode '" + dir / name + "' '" + dir / "out.wav" + "'");
    EXPECT_NE(run.status, 0) << name;
    // A nonzero status alone could also come from a crash; the message shows that the tool noticed
    // the failure itself.
    EXPECT_NE(run.err.find("cannot"), std::string::npos) << name << ": " << run.err;
  }
}

}  // namespace

}  // namespace decoders_wma_tool_test
