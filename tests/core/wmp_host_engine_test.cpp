// The Windows Media host decoder through the real core and the real media engine: a WMA file and an ASF
// file served over a loopback HTTP URL play to their end into the output device, with gapless playback
// on (the engine's PCM goes through the player's output writer) and off (the engine's own device); a
// plain .wma URL goes to the WMA decoder, registered before the host, and plays through the HTTP reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "decoders/wma/wma_decoder.h"
#include "decoders/wmphost/wmp_host.h"
#include "foundation/settings.h"
#include "message_pump.h"
#include "platform/registry/registry.h"
#include "platform/ui/window.h"
#include "real_core_window.h"
#include "support/decoder_harness.h"
#include "support/http_server.h"
#include "support/reference_pcm.h"

namespace orv::core_wmp_host_engine_test {
namespace {

using testing::g_realCoreEndReason;
namespace reg = plat::registry;

constexpr std::uint32_t kDeferredCall = 8535;

plat::ui::WNDPROC g_coreProc = nullptr;

// The main window as the program has it: the decoder's deferred calls come back to it through the core.
plat::ui::LRESULT MainProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                           plat::ui::LPARAM lParam) {
  if (message == WMU_BUTTON_ACTION && wParam == kDeferredCall) {
    if (PlayerCore* core = PeekPlayerCore())
      core->DecoderControl(kDeferredCall, nullptr, 0, reinterpret_cast<void*>(lParam), 0);
    else
      delete reinterpret_cast<std::uint32_t*>(lParam);
    return 0;
  }
  return g_coreProc(window, message, wParam, lParam);
}

struct Case {
  const char* fixture;
  const char* served;  // "wma" goes to the WMA decoder; the others only the host decoder lists
  int gapless;
  double seconds;
  int channels;
  bool host;  // the host decoder plays it, else the WMA decoder
};

// The host builds its type filter once per process, so every extension a case serves is listed before
// the first start.
void ListHostExtensions() {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions", &key),
            0);
  const std::u16string audio = u"audio";
  for (const char16_t* ext : {u"hostwma", u"hostasf"})
    reg::RegSetValueEx(key, ext, reg::REG_SZ, audio.c_str(), static_cast<reg::DWORD>((audio.size() + 1) * 2));
  reg::RegCloseKey(key);
}

class WmpHostEngine : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    wav_ = main.home.path() + "/out.wav";
    main.env.Set("ORVANTO_AUDIO", "file:" + wav_);
    g_coreProc = reinterpret_cast<plat::ui::WNDPROC>(plat::ui::GetWindowLongPtr(main.window, plat::ui::GWL_WNDPROC));
    plat::ui::SetWindowLongPtr(main.window, plat::ui::GWL_WNDPROC, reinterpret_cast<plat::ui::LONG_PTR>(&MainProc));
  }

  testing::RealCoreWindow main{u"OrvWmpHostEngineTest"};
  std::string wav_;
};

TEST_P(WmpHostEngine, PlaysAStreamFromALoopbackServerIntoTheOutput) {
  const Case& c = GetParam();
  const dectest::Bytes file = dectest::ReadFile(dectest::Fixture("wmphost", c.fixture));
  ASSERT_FALSE(file.empty());
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& connection) {
    connection.Send("HTTP/1.0 200 OK\r\nContent-Type: video/x-ms-asf\r\nContent-Length: " +
                    std::to_string(file.size()) + "\r\n\r\n" + std::string(file.begin(), file.end()));
  });

  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  GetSettings().gaplessPlayback = c.gapless;
  ListHostExtensions();
  core->Start();

  const std::u16string url = server.WideUrl(std::string("/stream.") + c.served);
  Playlist& list = *core->GetPlaylist();
  list.Insert(url.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  EXPECT_EQ(core->CurrentDecoder(), c.host ? GetWmpHostDecoderModule() : GetWmaDecoderModule());
  ASSERT_TRUE(testing::PumpMessagesUntil([] { return g_realCoreEndReason >= 0; }, 60000));
  EXPECT_EQ(g_realCoreEndReason, static_cast<int32_t>(kEosEnded));
  core->Stop(0);

  const refpcm::WavData out = refpcm::ReadWav(wav_);
  ASSERT_GT(out.rate, 0);
  EXPECT_EQ(out.channels, c.channels);
  const double seconds = static_cast<double>(out.Samples().size()) / out.channels / out.rate;
  // Within one packet of the source's length.
  EXPECT_NEAR(seconds, c.seconds, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Streams, WmpHostEngine,
                         ::testing::Values(Case{"tone.wma", "hostwma", 1, 2.0, 1, true},
                                           Case{"tone.wma", "hostwma", 0, 2.0, 1, true},
                                           Case{"stereo.asf", "hostasf", 1, 2.0, 2, true},
                                           Case{"stereo.asf", "hostasf", 0, 2.0, 2, true},
                                           Case{"tone.wma", "wma", 1, 2.0, 1, false}));

}  // namespace
}  // namespace orv::core_wmp_host_engine_test
