// The core as the program gets it, GetPlayerCore with nothing installed: its own module host lists the
// built-in decoders, and each built-in format plays through the file reader and the null output to its
// end of stream.
#include <gtest/gtest.h>

#include <string>

#include "message_pump.h"
#include "platform/text/utf.h"
#include "real_core_window.h"
#include "test_paths.h"

namespace orv::core_player_core_built_in_test {
namespace {

using testing::g_realCoreEndReason;

class BuiltInPlayback : public ::testing::TestWithParam<const char*> {
 protected:
  testing::RealCoreWindow main{u"OrvBuiltInTest"};
};

TEST_P(BuiltInPlayback, PlaysToTheEndOfStream) {
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  const std::u16string path = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/" + GetParam());
  Playlist& list = *core->GetPlaylist();
  list.Insert(path.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  DecModule* decoder = core->CurrentDecoder();
  ASSERT_NE(decoder, nullptr);
  EXPECT_NE(decoder, &DefaultDecoderModule);
  EXPECT_GT(core->GetLength(), 0);

  ASSERT_TRUE(testing::PumpMessagesUntil([] { return g_realCoreEndReason >= 0; }, 60000));
  EXPECT_EQ(g_realCoreEndReason, static_cast<int32_t>(kEosEnded));
  // The only entry ended: the player stopped on it.
  EXPECT_FALSE(core->IsPlaying());
  EXPECT_EQ(core->GetCurrentFile(), path);
}

// Started paused, the decoder holds its writer before its thread runs: left to the core after play
// returned, a loaded machine let the thread write audio first, and a short file ended while "paused".
TEST_P(BuiltInPlayback, StartsPausedBeforeAnyAudio) {
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  const std::u16string path = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/" + GetParam());
  core->GetPlaylist()->Insert(path.c_str(), -1, nullptr, -2);
  core->GetPlaylist()->SetCurrent(0);
  core->Play(1);
  ASSERT_TRUE(core->IsPlaying());
  DecModule* decoder = core->CurrentDecoder();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->startFlags & DEC_START_PAUSED, 0u) << "the decoder left the paused start to the core";
  EXPECT_EQ(core->IsPaused(), 1);
  // Past the whole file's length it still waits, at its start.
  testing::PumpMessagesUntil([] { return g_realCoreEndReason >= 0; }, static_cast<uint32_t>(core->GetLength()) + 500);
  EXPECT_EQ(g_realCoreEndReason, -1);
  EXPECT_TRUE(core->IsPlaying());
  // AAC counts its first frame's priming.
  EXPECT_LT(core->GetPosition(), 100);
}

INSTANTIATE_TEST_SUITE_P(Formats, BuiltInPlayback,
                         ::testing::Values("mp3/mono.mp3", "ogg/mono.ogg", "aac/tags.m4a", "wave/pcm_s16_stereo.wav",
                                           "wma/v2_stereo.wma"));

}  // namespace
}  // namespace orv::core_player_core_built_in_test
