// Files only the filter graph decodes, through the harness as a user runs it on a fresh data folder:
// info tells their format (with the file's bit rate as ffprobe gives it, not the PCM's) without opening a
// sound device, and decode plays them whole, as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/video_frames.h"

namespace decoders_graph_formats_tool_test {

namespace {

struct Case {
  const char* name;
  const char* encode;  // ffmpeg's arguments for the file after its input
  int rate;
  int channels;
};

TEST(GraphFormatsTool, InfoAndDecodeReadWhatOnlyTheGraphTakes) {
  const Case cases[] = {
      {"tone.flac", "-c:a flac", 44100, 1},
      {"tone.mka", "-c:a libvorbis -ac 2", 22050, 2},
      // The stream's own figure (192), not the file's (about 195).
      {"tone-ac3.mka", "-c:a ac3 -b:a 192k -ac 2", 48000, 2},
      {"tone.webm", "-c:a libopus -ac 2", 48000, 2},
      {"tone.opus", "-c:a libopus", 48000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    const std::string media = dir / c.name;
    ASSERT_TRUE(videotest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(c.rate) +
                                     ":duration=1 " + c.encode + " '" + media + "'"));

    // A device the harness would open is a file here: info must leave it unmade.
    const std::string device = dir / "device.wav";
    const ToolRun info = RunTool(dir, "info '" + media + "'", "file:" + device);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\nrate=" + std::to_string(c.rate) + "\nchannels=" + std::to_string(c.channels) + "\n"),
              std::string::npos)
        << info.out;
    const std::size_t length = info.out.find("length_ms=");
    ASSERT_EQ(length, 0u) << info.out;
    EXPECT_NEAR(std::atol(info.out.c_str() + 10), 1000, 60) << info.out;
    EXPECT_FALSE(std::filesystem::exists(device)) << "info opened the sound device";
    const std::size_t bitrate = info.out.find("\nbitrate=");
    ASSERT_NE(bitrate, std::string::npos) << info.out;
    const double probed = videotest::ProbeKbps(media);
    ASSERT_GT(probed, 0) << "ffprobe tells no bit rate";
    EXPECT_NEAR(std::atol(info.out.c_str() + bitrate + 9), probed, 1) << info.out;

    const ToolRun decode = RunTool(dir, "decode '" + media + "' '" + dir / "out.wav" + "'");
    ASSERT_EQ(decode.status, 0) << decode.err;
    const refpcm::WavData got = refpcm::ReadWav(dir / "out.wav");
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.channels, c.channels);
    ASSERT_TRUE(videotest::RunFfmpeg("-i '" + media + "' -c:a pcm_s16le '" + dir / "ref.wav" + "'"));
    const std::vector<int16_t> ref = refpcm::ReadWav(dir / "ref.wav").Samples(), pcm = got.Samples();
    ASSERT_GT(pcm.size(), ref.size() / 2);
    const refpcm::Match m = refpcm::BestLag(ref, pcm, -4096, 4096, c.channels, 0, 4096);
    EXPECT_GT(refpcm::SnrDb(ref, pcm, m.lag), 60) << "lag " << m.lag;
    EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(static_cast<long>(ref.size()) - m.lag),
                c.rate * c.channels / 20.0);
  }
}

}  // namespace

}  // namespace decoders_graph_formats_tool_test
