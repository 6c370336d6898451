// Plug-in commands through the core (numbering, menu texts, modes, the skin's named fallback, the
// Actions list) and the core's own handler (power requirement, flags, the folder-browser service).
#include <string>
#include <vector>

#include "core/power_handler.h"
#include "core_fixture.h"
#include "platform/modules/modules.h"
#include "platform/power/power.h"
#include "pluginapi/folder_browser.h"

namespace orv::testing::core_plugin_commands_test {
namespace {

// Two plug-in records: "a" names its command "Louder" and turns a menu invocation into mode 6; "b" leaves
// the menu text empty.
std::vector<std::string> g_events;
int32_t g_modeAnswer = -1;  // what "a" writes into EVT_COMMAND_MODE's word (-1: leaves it)

int32_t Record(const char* who, uint32_t event, void* in, uint32_t inSize, void* out, uint32_t outSize) {
  int32_t word = 0;
  if (in && inSize == 4) std::memcpy(&word, in, 4);
  g_events.push_back(std::string(who) + ":" + std::to_string(event - EVT_STARTED + 4) + ":" + std::to_string(word));
  if (event == EVT_MENU_TEXT && who[0] == 'a' && out && outSize >= 14) std::memcpy(out, u"Louder", 14);
  if (event == EVT_COMMAND_MODE && who[0] == 'a' && g_modeAnswer >= 0) std::memcpy(in, &g_modeAnswer, 4);
  return 0;
}
int32_t NotifyA(uint32_t e, void* in, uint32_t is, void* out, uint32_t os) { return Record("a", e, in, is, out, os); }
int32_t NotifyB(uint32_t e, void* in, uint32_t is, void* out, uint32_t os) { return Record("b", e, in, is, out, os); }

// Events by their offset from EVT_STARTED + 4: 6 menu text, 7 command, 8 release, 9 mode.
std::string Ev(const char* who, uint32_t event, int32_t word) {
  return std::string(who) + ":" + std::to_string(event - EVT_STARTED + 4) + ":" + std::to_string(word);
}

class PluginCommandsTest : public CoreFixture {
 protected:
  PluginCommandsTest() {
    g_events.clear();
    g_modeAnswer = -1;
    a.version = b.version = 2;
    a.notify = NotifyA;
    b.notify = NotifyB;
  }
  GenModule a{}, b{};
  const std::u16string program = plat::modules::GetModuleFileName(nullptr);
};

TEST_F(PluginCommandsTest, CommandsAreNumberedFrom34AndRunThroughTheirRecord) {
  PlayerCore& c = MakeCore();
  EXPECT_EQ(c.AddCommand(&a), 34);
  EXPECT_EQ(c.AddCommand(&b), 35);
  EXPECT_EQ(c.AddCommand(nullptr), 0);

  // Ids outside 34..35 are refused and send nothing.
  char16_t text[kMenuTextChars];
  for (int32_t id : {0, 33, 36}) {
    EXPECT_EQ(c.RunCommand(id, kCommandPress, nullptr), 0) << id;
    EXPECT_EQ(c.RunCommand(id, kCommandMenu, text), 0) << id;
  }
  EXPECT_TRUE(g_events.empty());

  // Menu texts: the plug-in's, else "Action <id>".
  std::fill_n(text, kMenuTextChars, u'x');
  ASSERT_EQ(c.RunCommand(34, kCommandMenu, text), 1);
  EXPECT_EQ(std::u16string(text), u"Louder");
  ASSERT_EQ(c.RunCommand(35, kCommandMenu, text), 1);
  EXPECT_EQ(std::u16string(text), u"Action 35");

  g_events.clear();
  c.RunCommand(35, kCommandPress, nullptr);
  c.RunCommand(35, kCommandRelease, nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{Ev("b", EVT_COMMAND_MODE, 1), Ev("b", EVT_COMMAND, 35),
                                                Ev("b", EVT_COMMAND_MODE, 2), Ev("b", EVT_COMMAND_RELEASE, 35)}));

  // A plug-in that turns the menu mode into 6 gets a release.
  g_events.clear();
  g_modeAnswer = 6;
  c.RunCommand(34, kCommandMenu, nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{Ev("a", EVT_COMMAND_MODE, 0), Ev("a", EVT_COMMAND_RELEASE, 34)}));
}

TEST_F(PluginCommandsTest, CommandsAreFoundByPluginFileAndMenuText) {
  PlayerCore& c = MakeCore();
  c.AddCommand(&a);
  c.AddCommand(&b);
  EXPECT_EQ(c.FindCommand(program, u"Louder"), 34);
  EXPECT_EQ(c.FindCommand(program, u"Action 35"), 35);
  EXPECT_EQ(c.FindCommand(program, u"louder"), 0);  // the text compares exactly
  EXPECT_EQ(c.FindCommand(u"/elsewhere/gen_x.so", u"Louder"), 0);

  std::u16string file, text;
  ASSERT_TRUE(c.GetCommandInfo(35, &file, &text));
  EXPECT_EQ(file, program);
  EXPECT_EQ(text, u"Action 35");
  EXPECT_FALSE(c.GetCommandInfo(36, &file, &text));
}

TEST_F(PluginCommandsTest, ASkinControlNamedLikeACommandRunsItOnAClick) {
  PlayerCore& c = MakeCore();
  c.AddCommand(&a);
  struct Case {
    const char16_t* name;
    plat::ui::UINT message;
    int32_t answer;
    bool runs;
  };
  for (const Case& k : {Case{u"LOUDER", WMU_SKIN_CLICKED, 1, true}, Case{u"louder", WMU_SKIN_TOGGLED, 1, true},
                        Case{u"Louder", WMU_SKIN_LABELCLICKED, 1, true},
                        Case{u"Louder", WMU_SKIN_CLICKED + 1, 1, false}, Case{u"Softer", WMU_SKIN_CLICKED, 0, false}}) {
    g_events.clear();
    EXPECT_EQ(c.RunNamedSkinCommand(k.name, k.message, 0), k.answer) << U8(k.name);
    std::vector<std::string> run;
    for (const std::string& e : g_events)
      if (e != Ev("a", EVT_MENU_TEXT, 34)) run.push_back(e);
    if (k.runs) {
      EXPECT_EQ(run, (std::vector<std::string>{Ev("a", EVT_COMMAND_MODE, 1), Ev("a", EVT_COMMAND, 34),
                                               Ev("a", EVT_COMMAND_MODE, 2), Ev("a", EVT_COMMAND_RELEASE, 34)}));
    } else {
      EXPECT_TRUE(run.empty()) << U8(k.name);
    }
  }
}

// Button actions kept by plug-in file and text find their command again under its new number.
TEST_F(PluginCommandsTest, TheActionsListResolvesThroughTheCommandTable) {
  ASSERT_GE(settings.buttonCommands.size(), 2u);
  PluginCommandTable before;
  before.AddCommand(&a);  // 34 "Louder"
  before.AddCommand(&b);  // 35 "Action 35"
  settings.buttonCommands[0] = 34;
  settings.buttonCommands[1] = 35;
  settings.SaveActions(before);

  // This time "b" registers first: "Louder" is 35 and "Action 35" is offered by nobody.
  PlayerCore& c = MakeCore();
  c.AddCommand(&b);
  c.AddCommand(&a);
  c.Start();
  EXPECT_EQ(settings.buttonCommands[0], 35);
  EXPECT_EQ(settings.buttonCommands[1], 0);
  c.Shutdown();
}

// ---- The core's own handler --------------------------------------------------------------------------

class PowerHandlerTest : public CoreFixture {
 protected:
  int32_t Send(uint32_t code, uint32_t word = 0, bool withWord = false) {
    return modules.DispatchRequest(code, withWord ? &word : nullptr, withWord ? 4 : 0, nullptr, 0);
  }
  static int32_t Held() { return plat::power::HeldRequirements(kAudioPowerDevice); }
  bool StatusTimerStarted() {
    return std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("timer:2,"); }) > 0;
  }
};

TEST_F(PowerHandlerTest, PlayHoldsTheAudioDeviceUntilPauseOrIdle) {
  settings.buttonFlags = kButtonFlagKeepAudioPowered;
  PlayerCore& c = MakeCore();
  c.Start();
  ASSERT_EQ(handlers.Entries().back().handler, &PlaybackPowerHandler);

  // The handler watches: it never takes a request over.
  EXPECT_LT(Send(HOSTREQ_PLAYING), 0);
  EXPECT_EQ(Held(), 1);
  EXPECT_TRUE(plat::power::UnattendedMode());
  EXPECT_EQ(AudioActiveFlag(), 1u);
  EXPECT_EQ(PlaybackIdleFlag(), 0u);
  EXPECT_TRUE(StatusTimerStarted());
  Send(HOSTREQ_PLAYING);  // a second play makes no second requirement
  EXPECT_EQ(Held(), 1);

  EXPECT_LT(Send(HOSTREQ_PAUSE), 0);
  EXPECT_EQ(Held(), 0);
  EXPECT_FALSE(plat::power::UnattendedMode());
  EXPECT_EQ(AudioActiveFlag(), 0u);
  EXPECT_EQ(PlaybackIdleFlag(), 0u);

  Send(HOSTREQ_RESUME);
  EXPECT_EQ(Held(), 1);
  Send(HOSTREQ_IDLE);
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(PlaybackIdleFlag(), 1u);

  // A stop that is followed by neither play nor idle lets go as well, once the decoder stopped.
  Send(HOSTREQ_PLAYING);
  Send(HOSTREQ_STOPPED, 0, true);
  EXPECT_EQ(Held(), 1);
  Send(HOSTREQ_STOPPED, 1, true);
  EXPECT_EQ(Held(), 0);
  EXPECT_FALSE(plat::power::UnattendedMode());

  // And so does shutting down while playing.
  Send(HOSTREQ_PLAYING);
  c.Shutdown();
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(AudioActiveFlag(), 0u);
}

TEST_F(PowerHandlerTest, WithoutTheButtonFlagOnlyTheFlagsChange) {
  settings.buttonFlags = 0;
  PlayerCore& c = MakeCore();
  c.Start();
  Send(HOSTREQ_PLAYING);
  EXPECT_EQ(Held(), 0);
  EXPECT_FALSE(plat::power::UnattendedMode());
  EXPECT_EQ(AudioActiveFlag(), 1u);
  EXPECT_EQ(PlaybackIdleFlag(), 0u);
  EXPECT_TRUE(StatusTimerStarted());
  Send(HOSTREQ_IDLE);
  EXPECT_EQ(AudioActiveFlag(), 0u);
  EXPECT_EQ(PlaybackIdleFlag(), 1u);
  c.Shutdown();
}

TEST_F(PowerHandlerTest, TheFolderBrowserServiceIsMadeForItsInterfaceIdOnly) {
  PlayerCore& c = MakeCore();
  c.Start();
  uint8_t iid[16];
  std::memcpy(iid, kFolderBrowserServiceIid, sizeof iid);
  void* object = reinterpret_cast<void*>(1);
  ASSERT_EQ(modules.DispatchRequest(HOSTREQ_CREATE_OBJECT, iid, sizeof iid, &object, sizeof object), 0);
  auto* service = static_cast<FolderBrowserService*>(object);
  ASSERT_NE(service, nullptr);

  // Another id, a short in buffer or a 4-byte out are not this handler's.
  uint8_t other[16] = {1};
  void* none = nullptr;
  EXPECT_LT(modules.DispatchRequest(HOSTREQ_CREATE_OBJECT, other, sizeof other, &none, sizeof none), 0);
  EXPECT_LT(modules.DispatchRequest(HOSTREQ_CREATE_OBJECT, iid, 8, &none, sizeof none), 0);
  EXPECT_LT(modules.DispatchRequest(HOSTREQ_CREATE_OBJECT, iid, sizeof iid, &none, 4), 0);
  EXPECT_EQ(none, nullptr);

  void* same = nullptr;
  EXPECT_EQ(service->QueryInterface(kUnknownIid, &same), S_OK);
  EXPECT_EQ(same, object);
  same = reinterpret_cast<void*>(1);
  EXPECT_EQ(service->QueryInterface(other, &same), E_NOINTERFACE);
  EXPECT_EQ(same, nullptr);
  uint32_t word = 0;
  EXPECT_EQ(service->Query(&word), S_OK);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(service->Query(nullptr), E_POINTER);

  char16_t path[kFolderPathChars] = u"untouched";
  FolderBrowseRequest request{nullptr, u"Pick", path};
  EXPECT_EQ(service->BrowseForFolder(nullptr), E_POINTER);
  EXPECT_EQ(service->BrowseForFolder(&request), E_FAIL);  // cancelled
  mainWindow.browseAnswer = std::u16string(kFolderPathChars, u'a');
  EXPECT_EQ(service->BrowseForFolder(&request), E_FAIL);  // would not fit
  EXPECT_EQ(std::u16string(path), u"untouched");
  mainWindow.browseAnswer = u"/music/new";
  EXPECT_EQ(service->BrowseForFolder(&request), S_OK);
  EXPECT_EQ(std::u16string(path), u"/music/new");
  EXPECT_NE(std::find(log.begin(), log.end(), "browse:Pick"), log.end());

  EXPECT_EQ(service->Release(), 1u);  // the QueryInterface above
  EXPECT_EQ(service->Release(), 0u);
  c.Shutdown();
}

}  // namespace
}  // namespace orv::testing::core_plugin_commands_test
