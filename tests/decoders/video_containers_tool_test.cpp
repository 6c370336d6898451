// Video files in the common containers through the harness as a user runs it: the Windows Media host
// plays them through the media engine (their sound against ffmpeg's own decode of the same file),
// info tells their sound's format and render-video shows their pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/video_frames.h"
#include "test_paths.h"

namespace decoders_video_containers_tool_test {

namespace {

std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/video/" + name; }

struct Case {
  const char* file;
  const char* at;  // seconds into the file for the picture
};

class VideoContainerTool : public ::testing::TestWithParam<Case> {};

TEST_P(VideoContainerTool, DecodeMatchesFfmpeg) {
  const Case& c = GetParam();
  TestDir dir;
  const std::string media = Fixture(c.file);
  const ToolRun run = RunTool(dir, "decode '" + media + "' '" + dir / "out.wav" + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const refpcm::WavData got = refpcm::ReadWav(dir / "out.wav");
  EXPECT_EQ(got.rate, 44100);
  EXPECT_EQ(got.channels, 2);
  ASSERT_TRUE(videotest::RunFfmpeg("-i '" + media + "' -vn -c:a pcm_s16le '" + dir / "ref.wav" + "'"));
  const std::vector<int16_t> ref = refpcm::ReadWav(dir / "ref.wav").Samples(), pcm = got.Samples();
  ASSERT_GT(pcm.size(), 44100u);
  const refpcm::Match m = refpcm::BestLag(ref, pcm, -8192, 8192, 2, 0, 8192);
  EXPECT_GT(refpcm::SnrDb(ref, pcm, m.lag), 60) << "lag " << m.lag;
  EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(static_cast<long>(ref.size()) - m.lag), 4096);
}

// The engine keeps the sound of a video on its own device: info still tells its format.
TEST_P(VideoContainerTool, InfoTellsTheSound) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "info '" + Fixture(GetParam().file) + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nrate=44100\nchannels=2\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.rfind("length_ms=", 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("length_ms=0\n"), std::string::npos) << run.out;
}

// The bit rate info tells is the file's: an MP4 file with sound alone is the AAC decoder's, as an .m4a
// is, and a video's comes from its container, not from the PCM it decodes to (1411 for 44.1 kHz stereo).
TEST(VideoContainerInfo, TheBitRateIsTheFiles) {
  TestDir dir;
  const std::string m4a = std::string(ORVANTO_FIXTURES) + "/aac/tags.m4a";
  WriteText(dir / "song.mp4", ReadText(m4a));
  const auto info = [&](const std::string& path) {
    const ToolRun run = RunTool(dir, "info '" + path + "'");
    EXPECT_EQ(run.status, 0) << path << ": " << run.err;
    return run.out;
  };
  const auto field = [](const std::string& out, const std::string& name) {
    const std::size_t at = ("\n" + out).find("\n" + name + "=");
    return at == std::string::npos ? -1L : std::atol(out.c_str() + at + name.size() + 1);
  };
  const std::string audio = info(m4a);
  EXPECT_EQ(info(dir / "song.mp4"), audio);
  const long audioKbps = field(audio, "bitrate");
  EXPECT_GT(audioKbps, 0) << audio;
  EXPECT_LT(audioKbps, 200) << audio;
  const std::string video = Fixture("h264_aac.mp4");
  const std::string out = info(video);
  const long lengthMs = field(out, "length_ms");
  ASSERT_GT(lengthMs, 0) << out;
  const double fileKbps = static_cast<double>(ReadText(video).size()) * 8 / static_cast<double>(lengthMs);
  EXPECT_NEAR(static_cast<double>(field(out, "bitrate")), fileKbps, fileKbps / 4) << out;
}

TEST_P(VideoContainerTool, RenderVideoShowsThePicture) {
  const Case& c = GetParam();
  TestDir dir;
  const std::string media = Fixture(c.file), out = dir / "frame.png";
  const ToolRun run = RunTool(dir, "render-video '" + media + "' '" + out + "' --at " + c.at);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string error;
  const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->width, 240);
  ASSERT_EQ(image->height, 320);
  // 160x120 fits the 240x320 screen as 240x180, centred.
  EXPECT_GT(videotest::PsnrDb(videotest::Crop(*image, 0, 70, 240, 180),
                              videotest::ReferenceFrame(dir, media, std::atof(c.at), 240, 180)),
            28.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VideoContainerTool,
                         ::testing::Values(Case{"h264_aac.mp4", "0.5"}, Case{"mpeg4_mp3.avi", "0.5"},
                                           Case{"h264_aac.mov", "0.5"}, Case{"mpeg1.mpg", "0"}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

}  // namespace

}  // namespace decoders_video_containers_tool_test
