// Plug-in libraries that know only the plug-in headers, loaded from the program folder as the player
// loads its plug-ins: one registers a handler, a command, a reader and a position marker through host
// messages and hears a file play; one sends every message id with missing, short and oversized buffers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/plugin_commands.h"
#include "core/power_handler.h"
#include "message_pump.h"
#include "platform/modules/modules.h"
#include "platform/power/power.h"
#include "platform/text/utf.h"
#include "pluginapi/host_requests.h"
#include "real_core_window.h"
#include "test_paths.h"

namespace orv::core_host_plugins_test {
namespace {

const std::u16string kFolder = plat::text::Utf8ToUtf16(ORVANTO_HOST_TEST_PLUGINS);

class HostPlugins : public ::testing::Test {
 protected:
  HostPlugins() {
    environment.programFolder = kFolder;
    SetPlayerCoreEnvironment(&environment);
  }
  ~HostPlugins() override {
    for (plat::modules::Module m : libraries) plat::modules::FreeLibrary(m);
  }
  // The plug-in's own export (the library the core loaded: loading it again gives the same one).
  void* Export(const char16_t* file, const char* name) {
    plat::modules::Module m = plat::modules::LoadLibrary(kFolder + u"/" + file);
    if (!m) return nullptr;
    libraries.push_back(m);
    return plat::modules::GetProcAddress(m, name);
  }
  std::vector<std::string> HostLog() {
    auto log = reinterpret_cast<const char* (*)()>(Export(u"gen_host.so", "GenHostLog"));
    std::vector<std::string> lines;
    if (!log) return lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  static bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  static std::string StartsWith(const std::vector<std::string>& log, const std::string& prefix) {
    for (const std::string& line : log)
      if (line.starts_with(prefix)) return line;
    return {};
  }

  CoreEnvironment environment;
  testing::RealCoreWindow main{u"OrvHostPluginsTest"};
  std::vector<plat::modules::Module> libraries;
};

TEST_F(HostPlugins, APluginRegistersThroughHostMessagesAndHearsAFilePlay) {
  GetSettings().buttonFlags = kButtonFlagKeepAudioPowered;
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();

  std::vector<std::string> log = HostLog();
  ASSERT_TRUE(Has(log, "init"));
  EXPECT_TRUE(Has(log, "handler:0"));
  // The command id comes back in out; the answer is -1 even so.
  EXPECT_TRUE(Has(log, "command.add:-1:34"));
  EXPECT_TRUE(Has(log, "reader:0"));
  EXPECT_TRUE(Has(log, "reader.init"));
  const std::string marker = StartsWith(log, "marker.add:0:");
  ASSERT_FALSE(marker.empty());
  const std::string markerId = marker.substr(std::string("marker.add:0:").size());
  EXPECT_NE(markerId, "0");
  EXPECT_TRUE(Has(log, "started"));

  // The command is the player's: found by its library and menu text, run as a press.
  EXPECT_EQ(core->FindCommand(kFolder + u"/gen_host.so", u"Host Test"), kFirstPluginAction);
  EXPECT_EQ(core->RunCommand(kFirstPluginAction, kCommandPress, nullptr), 1);
  EXPECT_TRUE(Has(HostLog(), "command:34"));

  const std::u16string path = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/wave/pcm_s16_stereo.wav");
  Playlist& list = *core->GetPlaylist();
  list.Insert(path.c_str(), -1, nullptr, -2);
  list.SetCurrent(0);
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  EXPECT_EQ(plat::power::HeldRequirements(kAudioPowerDevice), 1);
  // The status refresh passes the marker on to the handler that placed it.
  ASSERT_TRUE(testing::PumpMessagesUntil(
      [&] {
        core->UpdateDisplay();
        return testing::g_realCoreEndReason >= 0;
      },
      60000));
  log = HostLog();
  EXPECT_TRUE(Has(log, "req:" + std::to_string(HOSTREQ_TRACK_STARTING)));
  EXPECT_TRUE(Has(log, "req:" + std::to_string(HOSTREQ_PLAYING)));
  EXPECT_TRUE(Has(log, "req:" + std::to_string(HOSTREQ_POSITION_MARKER) + ":" + markerId));
  EXPECT_FALSE(core->IsPlaying());
  EXPECT_EQ(plat::power::HeldRequirements(kAudioPowerDevice), 0);

  // A stop inside the player (not the user's), followed by nothing, lets go of the audio device too.
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  EXPECT_EQ(plat::power::HeldRequirements(kAudioPowerDevice), 1);
  core->Stop(0);
  EXPECT_EQ(plat::power::HeldRequirements(kAudioPowerDevice), 0);
  EXPECT_FALSE(plat::power::UnattendedMode());
  EXPECT_EQ(AudioActiveFlag(), 0u);

  core->Shutdown();
  EXPECT_TRUE(Has(HostLog(), "shutdown"));
}

// Under the sanitizers: no id reads or writes past what the caller gave, and the player goes on working.
TEST_F(HostPlugins, EveryIdWithMissingShortAndOversizedBuffersIsAnsweredSafely) {
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  auto sendAll = reinterpret_cast<int (*)()>(Export(u"gen_hostcall_fuzz.so", "GenFuzzSendAll"));
  ASSERT_NE(sendAll, nullptr);
  EXPECT_GT(sendAll(), 0);

  const std::u16string path = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/wave/pcm_s16_stereo.wav");
  core->GetPlaylist()->Clear();
  core->GetPlaylist()->Insert(path.c_str(), -1, nullptr, -2);
  core->GetPlaylist()->SetCurrent(0);
  core->Play(0);
  EXPECT_TRUE(core->IsPlaying());
  core->Stop(1);
  core->Shutdown();
}

}  // namespace
}  // namespace orv::core_host_plugins_test
