// The decoder the real core binds to files in the common containers once the media engine has listed
// its formats: the Windows Media host takes the video containers, the player's own decoders keep MP4
// audio (.m4a, and .mp4 files without a picture), MP3 and WMA, and what the engine cannot open stays
// unclaimed.
#include <gtest/gtest.h>

#include <string>

#include "core/player_core.h"
#include "decoders/aac/aac_decoder.h"
#include "decoders/mp3/mp3_decoder.h"
#include "decoders/wma/wma_decoder.h"
#include "decoders/wmphost/wmp_host.h"
#include "platform/media/engine_formats.h"
#include "platform/text/utf.h"
#include "real_core_window.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::core_video_containers_core_test {
namespace {

TEST(VideoContainersCore, TheHostTakesVideoContainersAndTheOwnDecodersKeepTheirs) {
  if (!plat::media::IsEngineInstalled()) GTEST_SKIP() << "FFmpeg's libraries are not installed";
  testing::RealCoreWindow main{u"OrvVideoContainersCoreTest"};
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  struct Case {
    const char16_t* path;
    DecModule* decoder;
  };
  DecModule* const host = GetWmpHostDecoderModule();
  const Case cases[] = {{u"/m/clip.mp4", host},
                        {u"/m/clip.MOV", host},
                        {u"/m/clip.avi", host},
                        {u"/m/clip.mpg", host},
                        {u"/m/clip.mpeg", host},
                        {u"/m/clip.3gp", host},
                        {u"/m/clip.m4v", host},
                        {u"/m/clip.wmv", host},
                        {u"/m/clip.rmvb", host},
                        {u"/m/song.ra", host},
                        {u"/m/song.wma", GetWmaDecoderModule()},
                        {u"/m/song.m4a", GetAacDecoderModule()},
                        {u"/m/song.mp3", Mp3GetModule()},
                        {u"/m/list.ram", nullptr},
                        {u"/m/session.sdp", nullptr}};
  for (const Case& c : cases) {
    DecModule* chosen = core->modules().ChooseDecoder(c.path);
    const std::string path = plat::text::Utf16ToUtf8(c.path);
    EXPECT_EQ(chosen, c.decoder) << path;
  }
  // An MP4 file that holds only sound stays with the AAC decoder; one with a picture goes to the host.
  TestDir dir;
  WriteText(dir / "song.mp4", ReadText(ORVANTO_FIXTURES "/aac/tags.m4a"));
  const struct {
    std::string path;
    DecModule* decoder;
  } files[] = {{dir / "song.mp4", GetAacDecoderModule()}, {ORVANTO_FIXTURES "/video/h264_aac.mp4", host}};
  for (const auto& f : files)
    EXPECT_EQ(core->modules().ChooseDecoder(plat::text::Utf8ToUtf16(f.path).c_str()), f.decoder) << f.path;
}

}  // namespace
}  // namespace orv::core_video_containers_core_test
