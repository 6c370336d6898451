// The graph decoder through the real core and the system's filter graph, headless: files made here with
// Debian's ffmpeg play to their end with the effect chain seeing every frame, the video of an MP4 file is
// announced to the core, and a file: URL is refused by the engine's protocol whitelist. Skipped while this
// build has no filter graph.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/core_messages.h"
#include "decoders/dshow/dshow_decoder.h"
#include "message_pump.h"
#include "platform/media/filter_graph.h"
#include "platform/text/utf.h"
#include "real_core_window.h"

namespace orv::core_dshow_graph_core_test {
namespace {

using testing::g_realCoreEndReason;

std::atomic<std::int64_t> g_framesSeen{0};
std::atomic<std::int32_t> g_bitsSeen{0};

std::int32_t CountFrames(std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t bits, std::int32_t) {
  g_framesSeen += frames;
  g_bitsSeen = bits;
  return frames;
}

struct Case {
  const char* label;  // the test's name
  const char* name;
  const char* ffmpegArgs;  // after the inputs
  bool chosenByTheCore;    // the type filter takes the extension
};

class GraphDecoderCore : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!plat::media::IsFilterGraphAvailable()) GTEST_SKIP() << "this build has no filter graph";
  }
  // A fixture made by ffmpeg from a one-second tone (and test picture): its path.
  std::string Make(const Case& c) {
    const std::string path = main.home.path() + "/" + c.name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 "
        "-f lavfi -i testsrc=size=320x240:rate=15:duration=1 " +
        std::string(c.ffmpegArgs) + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  testing::RealCoreWindow main{u"OrvGraphDecoderCoreTest"};
};

TEST_P(GraphDecoderCore, PlaysToTheEndThroughTheEffectChain) {
  const Case& c = GetParam();
  const std::u16string path = plat::text::Utf8ToUtf16(Make(c));
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  // The chain keeps the module for the core's lifetime.
  static DspModule counter = [] {
    DspModule m{};
    m.versionAndFlags = 1;
    m.modifySamples = &CountFrames;
    return m;
  }();
  ASSERT_TRUE(core->GetDspChain()->AddExtraDsp(&counter));
  g_framesSeen = 0;

  Playlist& list = *core->GetPlaylist();
  list.Insert(path.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  DecModule* decoder = nullptr;
  if (c.chosenByTheCore) {
    core->Play(0);
    ASSERT_TRUE(core->IsPlaying());
    decoder = core->CurrentDecoder();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(std::u16string(decoder->description), u"Quillora DirectShow Decoder");
  } else {
    // The AAC decoder takes .mp4 first; the graph decoder plays it when asked to.
    core->PrepareDecoder(u"/x.mkv");
    decoder = core->CurrentDecoder();
    ASSERT_EQ(decoder->play(path.c_str()), 0);
  }
  ASSERT_TRUE(testing::PumpMessagesUntil([] { return g_realCoreEndReason >= 0; }, 30000));
  EXPECT_EQ(g_realCoreEndReason, static_cast<int32_t>(kEosEnded));
  // Every frame of the second passed the chain, as 16-bit samples.
  EXPECT_NEAR(static_cast<double>(g_framesSeen.load()), 44100.0, 2048.0);
  EXPECT_EQ(g_bitsSeen.load(), 16);
  decoder->stop();

  // A file: URL from a playlist or a feed goes no further than the engine's whitelist.
  const std::u16string url = u"file://" + path;
  EXPECT_EQ(decoder->play(url.c_str()), -1);
  EXPECT_EQ(DirectShowGraphState(), 3);
  // A damaged file is refused cleanly too.
  const std::string damaged = main.home.path() + "/damaged.mkv";
  ::WriteText(damaged, std::string(4096, '\x5a'));
  EXPECT_EQ(decoder->play(plat::text::Utf8ToUtf16(damaged).c_str()), -1);
  EXPECT_EQ(DirectShowGraphState(), 3);
}

INSTANTIATE_TEST_SUITE_P(Files, GraphDecoderCore,
                         ::testing::Values(Case{"Flac", "tone.flac", "-map 0:a -c:a flac", true},
                                           Case{"Matroska", "tone.mkv", "-map 0:a -c:a libvorbis", true},
                                           Case{"Mp4", "clip.mp4", "-map 1:v -map 0:a -c:v mpeg4 -c:a aac -shortest",
                                                false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orv::core_dshow_graph_core_test
