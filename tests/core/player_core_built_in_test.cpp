// The core as the program gets it, GetPlayerCore with nothing installed: its own module host lists the
// built-in decoders, and each built-in format plays through the file reader and the null output to its
// end of stream.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/player_core.h"
#include "message_pump.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv {
namespace {

constexpr char16_t kClass[] = u"OrvBuiltInTest";
int32_t g_endReason = -1;

plat::ui::LRESULT MainProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                           plat::ui::LPARAM lParam) {
  if (message == WMU_END_OF_STREAM) {
    g_endReason = static_cast<int32_t>(wParam);
    if (PlayerCore* core = PeekPlayerCore()) core->OnEndOfStream(static_cast<uint32_t>(wParam));
    return 0;
  }
  return plat::ui::DefWindowProc(window, message, wParam, lParam);
}

class BuiltInPlayback : public ::testing::TestWithParam<const char*> {
 protected:
  BuiltInPlayback() {
    env.Set("ORVANTO_HOME", home.path());
    env.Set("ORVANTO_AUDIO", "null");
    plat::ui::WNDCLASS wc;
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = kClass;
    plat::ui::RegisterClass(&wc);
    window = plat::ui::CreateWindowEx(0, kClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetProgramHandles(nullptr, window);
    g_endReason = -1;
  }
  ~BuiltInPlayback() override {
    if (PlayerCore* core = PeekPlayerCore()) {
      core->Stop(0);
      core->Shutdown();
    }
    testing::ForgetPlayerCore();
    SetProgramHandles(nullptr, nullptr);
    plat::ui::DestroyWindow(window);
    plat::ui::UnregisterClass(kClass, nullptr);
  }
  TestDir home;
  EnvGuard env;
  plat::ui::HWND window = nullptr;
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

  ASSERT_TRUE(testing::PumpMessagesUntil([] { return g_endReason >= 0; }, 60000));
  EXPECT_EQ(g_endReason, static_cast<int32_t>(kEosEnded));
  // The only entry ended: the player stopped on it.
  EXPECT_FALSE(core->IsPlaying());
  EXPECT_EQ(core->GetCurrentFile(), path);
}

INSTANTIATE_TEST_SUITE_P(Formats, BuiltInPlayback,
                         ::testing::Values("mp3/mono.mp3", "ogg/mono.ogg", "aac/tags.m4a", "wave/pcm_s16_stereo.wav"));

}  // namespace
}  // namespace orv
