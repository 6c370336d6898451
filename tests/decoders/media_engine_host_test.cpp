// The Windows Media host decoder playing through the real media engine, end to end through the harness:
// the engine's PCM reaches the player's output writer through the host's redirection. Built only once the
// host decoder replaces its placeholder (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "platform/media/media_player_control.h"
#include "platform/registry/registry.h"
#include "support/env_guard.h"
#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace decoders_media_engine_host_test {

namespace {

namespace reg = plat::registry;

bool RunFfmpeg(const std::string& args) {
  return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " 2>&1").c_str()) == 0;
}

// The engine's formats in the data folder's registry, one audio extension that no other decoder takes
// (so the core hands the file to the host), and gapless playback on (so the host redirects the PCM).
void PrepareRegistry(const TestDir& dir) {
  EnvGuard env;
  env.Set("ORVANTO_HOME", dir.path());
  ASSERT_EQ(reg::Open(reg::DefaultPath()), reg::ERROR_SUCCESS);
  ASSERT_TRUE(plat::media::RegisterMediaEngineFormats());
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions", &key),
            reg::ERROR_SUCCESS);
  EXPECT_EQ(reg::RegSetValueEx(key, u"wmx", reg::REG_SZ, u"audio", 12), reg::ERROR_SUCCESS);
  reg::RegCloseKey(key);
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, orv::kSettingsKey, &key), reg::ERROR_SUCCESS);
  const uint32_t on = 1;
  EXPECT_EQ(reg::RegSetValueEx(key, u"gaplessPlayback", reg::REG_DWORD, &on, 4), reg::ERROR_SUCCESS);
  reg::RegCloseKey(key);
  reg::Close();
}

TEST(MediaEngineHost, TheHostDecoderPlaysThroughTheEngine) {
  TestDir dir;
  const std::string media = dir / "tone.wmx";
  const std::string reference = dir / "reference.wav";
  ASSERT_TRUE(
      RunFfmpeg("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=3\" -c:a wmav2 "
                "-b:a 128k -f asf \"" +
                media + "\""));
  ASSERT_TRUE(RunFfmpeg("-i \"" + media + "\" -c:a pcm_s16le \"" + reference + "\""));
  PrepareRegistry(dir);

  const std::string out = dir / "out.wav";
  const ToolRun run = RunTool(dir, "decode '" + media + "' '" + out + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<int16_t> ref = refpcm::ReadWav(reference).Samples();
  const std::vector<int16_t> got = refpcm::ReadWav(out).Samples();
  ASSERT_GT(got.size(), 16384u);
  const refpcm::Match m = refpcm::BestLag(ref, got, -8192, 8192, 2, 0, 8192);
  EXPECT_GT(refpcm::SnrDb(ref, got, m.lag), 60) << "lag " << m.lag;
  EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(static_cast<long>(ref.size()) - m.lag), 4096);
}

}  // namespace

}  // namespace decoders_media_engine_host_test
