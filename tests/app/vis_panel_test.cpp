// The visualization panel over the real core: binding plug-in modules from the libraries the core loaded
// at start, mode cycling, the video hand-over and events.
#include "app/vis/vis_panel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/copy_data.h"
#include "app/vis/vis_factory.h"
#include "core/decoder_host.h"
#include "core/neighbours/main_window.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/modules.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "skin/skin_view.h"
#include "support/env_guard.h"
#include "support/fifo_watch.h"
#include "support/test_dir.h"
#include "vis_plugins/vis_probe_log.h"
#include "test_paths.h"

namespace orv::app_vis_panel_test {
namespace {

namespace ui = plat::ui;

// Filled by MainProc when a message is dispatched, so posted messages show up here after a Pump.
// Tests clear it before the step they judge.
std::vector<std::pair<ui::UINT, ui::WPARAM>> g_posted;

// Records the three messages the panel sends its main window and answers 0 without acting on them.
// A recorded WMU_BUTTON_ACTION therefore changes no mode; a test that wants the effect has to call
// CycleMode itself.
ui::LRESULT MainProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == WMU_VIS_ACTIVE || message == WMU_PLAY_STATE || message == WMU_BUTTON_ACTION) {
    g_posted.emplace_back(message, wParam);
    return 0;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// Each test gets its own home, program folder, window and core. Tests choose a plug-in in the
// settings, drive the panel directly and judge it by BoundModule, the posted messages and the
// counters the probe libraries keep.
class VisPanelTest : public ::testing::Test {
 protected:
  // The order matters: the probe libraries must lie in the folder before Start, which loads them,
  // and the window, handles and environment must be set before the core is fetched, because the
  // core builds its panel through that environment.
  void SetUp() override {
    env.Set("ORVANTO_HOME", home.path());
    env.Set("ORVANTO_AUDIO", "null");
    // The program folder: the probes, and one more library copied in after the core started.
    for (const char* name : {"vis_probe.so", "vis_probe_v2.so"})
      std::filesystem::copy_file(std::string(ORVANTO_APP_VIS_PLUGINS) + "/" + name, folder / name);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = u"Orvanto";
    ui::RegisterClass(&wc);
    window = ui::CreateWindowEx(0, u"Orvanto", u"Orvanto", ui::WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                nullptr);
    SetProgramHandles(nullptr, window);
    // The environment holds a bare pointer; the fixture owns the factory and keeps it until after
    // TearDown.
    environment.factory = factory.get();
    environment.programFolder = plat::text::Utf8ToUtf16(folder.path());
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    core->Start();
    // The cast gives the concrete panel, since the tests need BoundModule, PanelWindow and the
    // other members of VisPanel.
    panel = dynamic_cast<vis::VisPanel*>(core->GetVisPanel());
    // Placed after Start on purpose: the file is a valid library on disk, so a refusal to bind it
    // can come only from its not having been loaded at start.
    std::filesystem::copy_file(folder / "vis_probe.so", folder / "vis_late.so");
    Settings& s = core->settings();
    // 4158 is 0x103E: bits 0x02 to 0x20 are set and 0x01 is clear. ModeSteps relies on this when
    // its default steps go from 2 to 3 to 0.
    s.visFlags = 4158;
    s.visFullscreen = 0;
    s.visForceFullscreen = 0;
    s.visPersistence = 0;
    panel->SetSmallRect({10, 10, 60, 30});
    // The top of 40 and bottom of 200 come back as a module's drawRect and as the answer to
    // VideoControl 2.
    panel->SetLargeRect({0, 40, 240, 200});
    Pump();
    // Whatever start-up posted has just been dispatched; dropping it lets a test compare exact
    // lists of its own messages.
    g_posted.clear();
  }
  // The core ends first, while its window and environment still exist. The environment is a member
  // of this fixture, so the global pointer to it has to be cleared before the fixture goes. The
  // last Pump keeps leftovers from reaching the next test's window.
  void TearDown() override {
    core->Stop(0);
    core->Shutdown();
    testing::ForgetPlayerCore();
    SetPlayerCoreEnvironment(nullptr);
    SetProgramHandles(nullptr, nullptr);
    ui::DestroyWindow(window);
    ui::UnregisterClass(u"Orvanto", nullptr);
    Pump();
    g_posted.clear();
  }
  // Runs until the queue is empty, so messages posted by a handler during the loop are dispatched
  // too.
  static void Pump() {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
  }
  void Choose(const std::u16string& file, int32_t index) { core->settings().SetVisPlugin(file, index); }
  // Looks up the copy of the library already loaded in the process and returns its live log by
  // reference. Counters read through it keep changing; a test that needs an earlier value must
  // copy it.
  VisProbeLog& Log(const char* library) {
    auto module = plat::modules::GetLoadedModule(plat::text::Utf8ToUtf16(folder / library));
    auto get = reinterpret_cast<VisProbeLogFn>(plat::modules::GetProcAddress(module, "VisProbeState"));
    // Stands in when the export is not found, so callers still get a valid reference. It is one
    // object shared by such calls.
    static VisProbeLog none;
    return get ? *get() : none;
  }
  // The VIS_ACTIVE values posted since the last look.
  std::vector<ui::WPARAM> Active() {
    // Posted messages reach g_posted only through MainProc, so the queue is emptied before
    // looking.
    Pump();
    std::vector<ui::WPARAM> values;
    for (auto [message, wParam] : g_posted)
      if (message == WMU_VIS_ACTIVE) values.push_back(wParam);
    // Drops the other recorded messages as well, not just the VIS_ACTIVE ones, so a test
    // interested in those must read them first.
    g_posted.clear();
    return values;
  }

  TestDir home, folder;
  EnvGuard env;
  std::unique_ptr<CoreFactory> factory = WithVisPanel(WithSkinView(MakeStandInCoreFactory()));
  CoreEnvironment environment;
  ui::HWND window = nullptr;
  PlayerCore* core = nullptr;
  vis::VisPanel* panel = nullptr;
};

TEST_F(VisPanelTest, TheProgramsFactoryMakesTheRealPanel) { ASSERT_NE(panel, nullptr); }

TEST_F(VisPanelTest, BindsOnlyModulesOfLibrariesLoadedAtStartWithAUsableHeader) {
  struct Case {
    std::u16string file;
    int32_t index;
    bool binds;
  } cases[] = {
      {u"vis_probe.so", 0, true},    {u"vis_probe_v2.so", 0, true}, {u"vis_probe.so", 2, false},  // init refuses
      {u"vis_probe.so", 4, false},                                                                 // no module
      {u"vis_late.so", 0, false},                                   // exists, not loaded at start
      {u"vis_fifo.so", 0, false},                                   // a FIFO: never opened
      {u"missing.so", 0, false},     {u"", 0, false},
  };
  // Opening a FIFO for reading normally blocks until a writer appears, so a panel that opened a
  // chosen file merely to inspect it would hang here. The watch in the loop turns that into a
  // failed expectation.
  ASSERT_EQ(::mkfifo((folder / "vis_fifo.so").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.file) + " " + std::to_string(c.index));
    Choose(c.file, c.index);
    FifoWatch watch(folder / "vis_fifo.so");
    panel->ActivateVisModule(1);
    EXPECT_TRUE(watch.Returned()) << "the panel opened the FIFO";
    EXPECT_EQ(panel->BoundModule() != nullptr, c.binds);
    // A refused binding is announced too: exactly one message is posted per activation, with 1
    // when a module is bound and 0 when none is.
    EXPECT_EQ(Active(), std::vector<ui::WPARAM>{c.binds ? 1u : 0u});
    panel->ActivateVisModule(0);
    // Discards what the unbinding posted; otherwise it would appear in the next case's list.
    Active();
  }
}

// The same binding path is run for two header versions: the newer one gets the host call, path and
// title pointers, while for version 2 those fields must stay empty.
TEST_F(VisPanelTest, BindingFillsTheExtrasAModuleAsksForAndAVersionTwoHeaderGetsNone) {
  core->settings().visFullscreen = 0;
  Choose(u"vis_probe.so", 0);
  panel->ActivateVisModule(1);
  VisModule* module = panel->BoundModule();
  ASSERT_NE(module, nullptr);
  // With persistence off the module's parent is the main window itself, not a panel window.
  EXPECT_EQ(module->hwndParent, window);
  // The DC is lent for the duration of init and withdrawn again: the log below saw one, yet the
  // field is null once binding is done.
  EXPECT_EQ(module->dc, nullptr);
  EXPECT_NE(module->hostCall, nullptr);
  EXPECT_NE(module->nowPlayingPath, nullptr);
  EXPECT_NE(module->titleBuffer, nullptr);
  EXPECT_EQ(module->hostFlags, 0u);
  EXPECT_EQ(module->drawRect.top, 40);
  EXPECT_EQ(module->drawRect.bottom, 200);
  EXPECT_EQ(module->playerState & 128u, 0u);
  // init ran with a DC lent and no parent yet.
  EXPECT_EQ(Log("vis_probe.so").inits, 1);
  EXPECT_TRUE(Log("vis_probe.so").initHadDc);
  EXPECT_FALSE(Log("vis_probe.so").initHadParent);
  panel->ActivateVisModule(0);
  EXPECT_EQ(Log("vis_probe.so").quits, 1);
  EXPECT_EQ(panel->BoundModule(), nullptr);

  Choose(u"vis_probe_v2.so", 0);
  panel->ActivateVisModule(1);
  ASSERT_NE(panel->BoundModule(), nullptr);
  EXPECT_EQ(panel->BoundModule()->hostFeatures, 0);
  EXPECT_EQ(panel->BoundModule()->hostCall, nullptr);
  panel->ActivateVisModule(0);
}

TEST_F(VisPanelTest, SwitchingThePlugInUnbindsTheRunningModuleAndBindsTheChosenOneAtOnce) {
  // The plug-in shows, as while a file plays.
  core->settings().visMode = 0x10;
  Choose(u"vis_probe.so", 0);
  panel->AttachCore(core);
  // No ActivateVisModule is needed: with 0x10 in the saved mode, setting the format binds the
  // chosen plug-in.
  panel->SetFormat(44100, 2);
  ASSERT_NE(panel->BoundModule(), nullptr);
  // Bound now: each library's inits less its quits.
  auto bound = [&](const char* library) { return Log(library).inits - Log(library).quits; };
  // One call must both save the choice and swap the modules. The old library's balance of inits
  // and quits falls from 1 to 0 and the new one's rises from 0 to 1.
  SwitchVisPlugin(u"vis_probe_v2.so", 0);
  EXPECT_EQ(bound("vis_probe.so"), 0);
  EXPECT_EQ(bound("vis_probe_v2.so"), 1);
  ASSERT_NE(panel->BoundModule(), nullptr);
  EXPECT_EQ(panel->BoundModule()->hostFeatures, 0) << "the version 2 module is the one bound";
  std::u16string file;
  EXPECT_EQ(core->settings().GetVisPlugin(&file), 0);
  EXPECT_EQ(file, u"vis_probe_v2.so");
  // Through the remote's string command as well.
  std::u16string buffer = u"vis_probe.so";
  // The command receives a bare pointer with no length. Growing the string to 260 units pads it
  // with zeros, which end the name.
  buffer.resize(260);
  EXPECT_EQ(ExecuteButtonAction(window, 8528, reinterpret_cast<ui::LPARAM>(buffer.data())), 0);
  EXPECT_EQ(bound("vis_probe_v2.so"), 0);
  EXPECT_EQ(bound("vis_probe.so"), 1);
  ASSERT_NE(panel->BoundModule(), nullptr);
  // The host call tells the two probes apart: the version 2 module has none, so a non-null value
  // shows that vis_probe.so is back.
  EXPECT_NE(panel->BoundModule()->hostCall, nullptr);
  panel->ActivateVisModule(0);
}

// The window's life is separate from the module's: with persistence on, unbinding keeps the window
// and a later binding reuses it, with bit 1 of hostFlags reporting that. Stop(1) ends both.
TEST_F(VisPanelTest, ThePanelWindowOutlivesUnbindingAndTellsTheSameLibraryItWasKept) {
  core->settings().visPersistence = 1;
  Choose(u"vis_probe.so", 0);
  panel->ActivateVisModule(1);
  ui::HWND first = panel->PanelWindow();
  ASSERT_NE(first, nullptr);
  // On the first binding the window is new, so the kept bit must be clear; otherwise the check
  // after the second binding would prove nothing.
  EXPECT_EQ(panel->BoundModule()->hostFlags & 1u, 0u);
  panel->ActivateVisModule(0);
  EXPECT_EQ(panel->PanelWindow(), first);
  panel->ActivateVisModule(1);
  EXPECT_EQ(panel->PanelWindow(), first);
  EXPECT_EQ(panel->BoundModule()->hostFlags & 1u, 1u);
  panel->Stop(1);
  EXPECT_EQ(panel->PanelWindow(), nullptr);
  EXPECT_EQ(panel->BoundModule(), nullptr);
}

TEST_F(VisPanelTest, ModeSteps) {
  // visFlags, start mode, plug-in chosen index (-1 none), direction -> mode, plug-in on.
  struct Case {
    int32_t flags, mode, plugin, direction, mode2;
    bool pluginOn;
  } cases[] = {
      {4158, 0, -1, -1, 3, false},  // stopped: off and album art toggle
      {4158, 3, -1, -1, 0, false},
      {4158, 1, -1, -1, 1, false},  // stopped: 1 and 2 stay
      {4158, 2, -1, -1, 2, false},
      {4158 & ~0x04, 0, -1, -1, 0, false},
      {4158, 2, -1, 0, 3, false},  // default flags: 2 -> 3
      {4158, 3, 0, 0, 0, true},    // then 0 with the plug-in on
      {4158, 3, 2, 0, 0, false},   // a plug-in that refuses: off, no plug-in
      {0x03, 1, -1, 0, 2, false},
      {0x03, 2, -1, 0, 0, false},
  };
  // The settings are written before the panel is attached and stepped, because each case starts
  // from the saved mode. Module 2 refuses in init, which covers a step that turns the plug-in on
  // and fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.mode) + " " + std::to_string(c.direction));
    Settings& s = core->settings();
    s.visFlags = c.flags;
    s.visMode = c.mode;
    Choose(c.plugin >= 0 ? u"vis_probe.so" : u"", c.plugin >= 0 ? c.plugin : 0);
    panel->AttachCore(core);
    panel->CycleMode(c.direction);
    EXPECT_EQ(panel->Mode(), c.mode2);
    EXPECT_EQ(panel->PluginOn(), c.pluginOn);
    EXPECT_EQ(panel->BoundModule() != nullptr, c.pluginOn);
    // The saved value packs the mode in the low bits and the plug-in in 0x10: mode 0 with the
    // plug-in is stored as 0x10, and mode 3 without it as 3.
    EXPECT_EQ(s.visMode, (c.pluginOn ? 0x10 : 0) | c.mode2);
    panel->ActivateVisModule(0);
  }
}

TEST_F(VisPanelTest, AModuleThatShowsAlbumArtItselfMakesTheStepSkipAlbumArt) {
  Settings& s = core->settings();
  s.visFlags = 0x3F;
  // The saved value is 0x12: mode 2 with the plug-in on. The next step would be 3, album art,
  // which module 1 shows itself.
  s.visMode = 0x10 | 2;
  Choose(u"vis_probe.so", 1);
  panel->AttachCore(core);
  panel->ActivateVisModule(1);
  ASSERT_NE(panel->BoundModule(), nullptr);
  ASSERT_TRUE(panel->CanShowSmallWithPlugin());
  panel->CycleMode(0);
  // 3 is skipped: the step wraps to 0, which with a windowed plug-in and 0x20 goes full screen.
  EXPECT_EQ(panel->Mode(), 0);
  EXPECT_EQ(s.visFullscreen, 1);
  EXPECT_NE(panel->BoundModule(), nullptr);
  panel->ActivateVisModule(0);
}

TEST_F(VisPanelTest, VideoTakesThePanelAndGivesItBack) {
  Settings& s = core->settings();
  s.visMode = 0x10;
  Choose(u"vis_probe.so", 0);
  panel->AttachCore(core);
  panel->ActivateVisModule(1);
  Active();
  // Command 0 hands the panel to video. The running plug-in must be ended first, hence the quit
  // counted below, and the global flag has to agree with the panel's own answer.
  EXPECT_EQ(panel->VideoControl(0, nullptr, 0, nullptr, 0), 1);
  EXPECT_TRUE(panel->VideoOwnsPanel());
  EXPECT_TRUE(vis::g_videoOwnsPanel.load());
  EXPECT_EQ(panel->BoundModule(), &vis::VideoVisModule);
  EXPECT_EQ(Log("vis_probe.so").quits, 1);
  // A tap toggles full screen once, the video's module bound again.
  panel->CycleMode(1);
  EXPECT_EQ(s.visFullscreen, 1);
  EXPECT_EQ(panel->BoundModule(), &vis::VideoVisModule);
  // Undoes the tap by hand, so that video gives the panel back in the windowed state it took it
  // in.
  s.visFullscreen = 0;
  EXPECT_EQ(panel->VideoControl(1, nullptr, 0, nullptr, 0), 1);
  EXPECT_FALSE(panel->VideoOwnsPanel());
  EXPECT_FALSE(vis::g_videoOwnsPanel.load());
  // The plug-in that was on before comes back.
  ASSERT_NE(panel->BoundModule(), nullptr);
  EXPECT_EQ(std::u16string(panel->BoundModule()->description), u"Probe");
  EXPECT_TRUE(panel->PluginOn());
  panel->ActivateVisModule(0);
}

// Commands 2 and 3 fill a rectangle and command 0 or 1 moves ownership; numbers outside that
// range, such as 4 and -1, are answered with 0.
TEST_F(VisPanelTest, VideoControlAnswersTheRectanglesOnlyIntoWholeBuffers) {
  uint8_t small[8];
  std::memset(small, 0xAB, sizeof small);
  // Eight bytes cannot hold a RECT. The command still answers 1 but must write nothing, not even a
  // part; the 0xAB fill would reveal any byte touched.
  EXPECT_EQ(panel->VideoControl(2, nullptr, 0, small, sizeof small), 1);
  for (uint8_t b : small) EXPECT_EQ(b, 0xAB);
  ui::RECT r{};
  EXPECT_EQ(panel->VideoControl(2, nullptr, 0, &r, sizeof r), 1);
  EXPECT_EQ(r, (ui::RECT{0, 40, 240, 200}));
  EXPECT_EQ(panel->VideoControl(3, nullptr, 0, &r, sizeof r), 1);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(panel->VideoControl(4, nullptr, 0, &r, sizeof r), 0);
  EXPECT_EQ(panel->VideoControl(-1, nullptr, 0, nullptr, 0), 0);
}

TEST_F(VisPanelTest, EventsAndKeysReachAModuleThatAskedForThem) {
  // Persistence makes the panel create a window of its own, and the key checks below need that
  // window to send messages to.
  core->settings().visPersistence = 1;
  Choose(u"vis_probe.so", 0);
  panel->ActivateVisModule(1);
  VisProbeLog& log = Log("vis_probe.so");
  panel->OnHostMessage(EVT_TRACK_CHANGED, nullptr, 0, nullptr, 0);
  EXPECT_EQ(log.lastEvent, EVT_TRACK_CHANGED);
  // The panel window offers its messages first; an answer above 0 consumes them.
  ui::HWND panelWindow = panel->PanelWindow();
  ASSERT_NE(panelWindow, nullptr);
  log.keyAnswer = 1;
  // With the probe answering 1 the message is consumed and SendMessage yields 7. With 0, further
  // down, it falls through to ordinary handling and yields 0.
  EXPECT_EQ(ui::SendMessage(panelWindow, ui::WM_KEYDOWN, 13, 0), 7);
  EXPECT_EQ(log.lastEvent, EVT_KEY);
  EXPECT_EQ(log.lastKeyMessage, ui::WM_KEYDOWN);
  log.keyAnswer = 0;
  EXPECT_EQ(ui::SendMessage(panelWindow, ui::WM_KEYDOWN, 13, 0), 0);
  panel->Stop(1);

  // The version-2 module hears nothing.
  Choose(u"vis_probe.so", 2);
  const int32_t before = log.events;
  panel->OnHostMessage(EVT_TRACK_CHANGED, nullptr, 0, nullptr, 0);
  EXPECT_EQ(log.events, before);
}

TEST_F(VisPanelTest, ASwitchTellsTheChosenModuleTheDecodersRateAndBindsItOnce) {
  core->settings().visMode = 0x10;
  Choose(u"vis_probe_v2.so", 0);
  panel->AttachCore(core);
  // A 22,050 Hz mono stream, reported as a decoder reports it: kHz for the skin, Hz for the panel.
  DecoderSetInfo(32, 22, 1, 0);
  // The core keeps 22 and the panel 22050. A switch that worked the rate out from the core's kHz
  // value would hand the module 22000 and fail the checks in the loop.
  HostVisSelect(22050, 1);
  ASSERT_EQ(core->GetSampleRate(), 22);
  ASSERT_NE(panel->BoundModule(), nullptr);

  std::u16string name = u"vis_probe.so";
  std::u16string buffer = name;
  buffer.resize(260);
  const struct {
    const char* way;
    std::function<void()> send;
  } ways[] = {
      {"the main window's request",
       [&] {
         ui::COPYDATASTRUCT data;
         data.dwData = COPYDATA_SET_VIS_PLUGIN;
         // The size is in bytes and includes the terminator: 12 characters plus one, times two, is
         // 26.
         data.cbData = static_cast<uint32_t>((name.size() + 1) * sizeof(char16_t));
         data.lpData = name.data();
         EXPECT_EQ(OnCopyData(window, 0, &data), 1);
       }},
      {"the remote's string command",
       [&] { EXPECT_EQ(ExecuteButtonAction(window, 8528, reinterpret_cast<ui::LPARAM>(buffer.data())), 0); }},
      {"the options' call", [&] { SwitchVisPlugin(name, 0); }},
  };
  for (const auto& way : ways) {
    // Puts each way at the same start, with nothing bound and the other plug-in chosen. The quit
    // this may cause in vis_probe.so happens before the counters are copied, so it is not charged
    // to the way under test.
    panel->ActivateVisModule(0);
    Choose(u"vis_probe_v2.so", 0);
    // A copy, because the log behind the reference goes on counting during the switch.
    const VisProbeLog before = Log("vis_probe.so");
    way.send();
    const VisProbeLog& after = Log("vis_probe.so");
    // One init and no quit rules out binding first with an old format and then again with the
    // right one, which would count two inits and one quit.
    EXPECT_EQ(after.inits - before.inits, 1) << way.way;
    EXPECT_EQ(after.quits - before.quits, 0) << way.way;
    EXPECT_EQ(after.initRate, 22050u) << way.way;
    ASSERT_NE(panel->BoundModule(), nullptr) << way.way;
    EXPECT_EQ(panel->BoundModule()->sampleRate, 22050u) << way.way;
    EXPECT_EQ(panel->BoundModule()->channelCount, 1) << way.way;
  }
  panel->ActivateVisModule(0);
}

TEST_F(VisPanelTest, AFormatChangeBindsThePluginAgainWithTheNewFormat) {
  Settings& s = core->settings();
  s.visMode = 0x10;
  Choose(u"vis_probe.so", 0);
  panel->AttachCore(core);
  panel->SetFormat(44100, 2);
  ASSERT_NE(panel->BoundModule(), nullptr);
  EXPECT_EQ(panel->BoundModule()->sampleRate, 44100u);
  EXPECT_EQ(panel->BoundModule()->channelCount, 2);
  // The module is told its format when it is bound, so a new format has to lead to a binding that
  // carries the new values; the old 44100 and 2 must not survive.
  panel->SetFormat(22050, 1);
  ASSERT_NE(panel->BoundModule(), nullptr);
  EXPECT_EQ(panel->BoundModule()->sampleRate, 22050u);
  EXPECT_EQ(panel->BoundModule()->channelCount, 1);
  panel->Close();
  EXPECT_EQ(panel->BoundModule(), nullptr);
}

}  // namespace
}  // namespace orv::app_vis_panel_test

namespace orv::app_vis_panel_test {
namespace {

// 576 frames of 16-bit stereo, loud enough to feed a module.
std::vector<int16_t> Block() {
  std::vector<int16_t> pcm(576 * 2);
  // The samples run from -10000 to 9999. The sum is unsigned, so for i = 0 the subtraction wraps,
  // and the cast to 16 bits brings it back to -10000.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 997) % 20000 - 10000);
  return pcm;
}

namespace gdi = plat::gdi;

class VisPanelTicks : public VisPanelTest {
 protected:
  // Binds the probe's module `index` with a ring open and a block due at the stopped core's position 0.
  void BindWithDueBlock(int32_t index) {
    // The mode must be saved before AttachCore, and Open must come before AddSamples, because
    // samples are kept only once there is a ring to hold them.
    core->settings().visMode = 0x10;
    Choose(u"vis_probe.so", index);
    panel->AttachCore(core);
    panel->Open(5000, 44100);
    panel->ActivateVisModule(1);
    ASSERT_NE(panel->BoundModule(), nullptr);
    const std::vector<int16_t> pcm = Block();
    // 1152 values of two bytes are 2304 bytes, exactly one block of 576 stereo frames. The stamp
    // of -50 lies just before position 0, so the block is due at once; the ring's own tests show
    // that a fresh ring would not store one stamped 0.
    panel->AddSamples(pcm.data(), static_cast<int32_t>(pcm.size() * 2), 2, 16, -50);
    // Looking at the due block does not use it up, so it is still there for the test's first
    // render.
    ASSERT_TRUE(panel->DueBlockStamp());
    Pump();
    g_posted.clear();
  }
};

TEST_F(VisPanelTicks, AFailedRenderStepsTheModeWhichMovesAWindowedPlugInFullScreenOrEndsIt) {
  struct Case {
    int32_t flags;
    bool boundAfter;
    int32_t fullScreenAfter;
  } cases[] = {
      {0x3F & ~0x10, true, 1},  // full screen allowed: bound again over the whole window
      {0x07, false, 0},         // neither large nor full screen: the plug-in ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    core->settings().visFlags = c.flags;
    core->settings().visFullscreen = 0;
    // Module 3 is the one whose render fails. The flags are set beforehand, since they decide
    // where the later step can go.
    BindWithDueBlock(3);
    const int32_t renders = Log("vis_probe.so").renders;
    panel->RenderFrame(0);
    EXPECT_EQ(Log("vis_probe.so").renders, renders + 1);
    Pump();
    std::vector<std::pair<ui::UINT, ui::WPARAM>> steps;
    // Only the button actions are compared, so other messages posted on the way do not matter. The
    // failed render must ask for exactly one step, by message and not by a direct call.
    for (auto posted : g_posted)
      if (posted.first == WMU_BUTTON_ACTION) steps.push_back(posted);
    EXPECT_EQ(steps, (std::vector<std::pair<ui::UINT, ui::WPARAM>>{{WMU_BUTTON_ACTION, 0x1008B}}));
    // What the step leads to while playing.
    panel->CycleMode(1);
    EXPECT_EQ(panel->BoundModule() != nullptr, c.boundAfter);
    EXPECT_EQ(core->settings().visFullscreen, c.fullScreenAfter);
    panel->Close();
  }
}

TEST_F(VisPanelTicks, WithoutARingAModuleAskingForIdleTicksHearsEachTickWithTheRepaintFlag) {
  struct Case {
    int32_t index;
    int32_t repaint;
    int32_t idleTicks;  // more than before
    int32_t lastRepaint;
  } cases[] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {1, 1, 0, -1}};  // module 1 did not ask
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.repaint));
    Choose(u"vis_probe.so", c.index);
    core->settings().visMode = 0x10;
    // Open is not called, so there is no ring and RenderFrame takes its idle path.
    panel->AttachCore(core);
    panel->ActivateVisModule(1);
    ASSERT_NE(panel->BoundModule(), nullptr);
    VisProbeLog& log = Log("vis_probe.so");
    // -1 is neither repaint value, so it survives when the module is not called, as the case of
    // module 1 expects.
    log.lastRepaint = -1;
    const int32_t before = log.idleTicks, renders = log.renders;
    panel->RenderFrame(c.repaint);
    EXPECT_EQ(log.idleTicks - before, c.idleTicks);
    EXPECT_EQ(log.lastRepaint, c.lastRepaint);
    EXPECT_EQ(log.renders, renders);  // nothing is drawn without samples
    panel->ActivateVisModule(0);
  }
}

// The two entry points differ in what they use up: PaintInto leaves the due block and the render
// count alone, while Paint renders once and takes the block.
TEST_F(VisPanelTicks, PaintIntoKeepsTheSkinsPaintFromRenderingAndPaintAloneRenders) {
  BindWithDueBlock(0);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const int32_t renders = Log("vis_probe.so").renders;
  // The skin paints itself into the module's DC, and with it the panel's paint: no frame is rendered.
  panel->PaintInto(dc);
  EXPECT_EQ(Log("vis_probe.so").renders, renders);
  EXPECT_TRUE(panel->DueBlockStamp());
  panel->Paint(dc);
  EXPECT_EQ(Log("vis_probe.so").renders, renders + 1);
  EXPECT_FALSE(panel->DueBlockStamp());
  gdi::DeleteDC(dc);
  panel->Close();
}


// The window modes the panel asks the main window for.
class ModeRecorder final : public MainWindowLink {
 public:
  void SetTimer(uint32_t, uint32_t) override {}
  void KillTimer(uint32_t) override {}
  // Keeps the requested modes in order; the other overrides do nothing or answer no.
  void SetMainWindowMode(uint32_t mode) override { modes.push_back(mode); }
  bool AskYesNo(const std::u16string&, const std::u16string&) override { return false; }
  bool IsStylusDown() override { return false; }
  void NotifyUserActivity(uint32_t) override {}
  std::vector<uint32_t> modes;
};

class VisPanelActivation : public VisPanelTest {
 protected:
  // The constructor runs before SetUp, so the link is in place when the core is made. The recorder
  // is destroyed before the base fixture's members, but TearDown has shut the core down by then.
  VisPanelActivation() { environment.mainWindow = &recorder; }
  ModeRecorder recorder;
};

// Coming back to the foreground: a plug-in full screen asks for the full-screen window again; with video
// the decoder's own full-screen state wins (no decoder answers here: not full screen).
TEST_F(VisPanelActivation, ActivationAsksForTheFullScreenWindowAgain) {
  struct Case {
    bool bind, video;
    int32_t force, fullScreen;
    std::vector<uint32_t> modes;
    int32_t fullScreenAfter;
  } cases[] = {
      {true, false, 1, 1, {388}, 1}, {true, false, 1, 0, {}, 0}, {true, false, 0, 1, {}, 1},
      {false, false, 1, 1, {}, 1},   {true, true, 1, 1, {1}, 0},
  };
  // A request for 388 needs a bound plug-in, the force setting and full screen together; the cases
  // drop them one at a time. With video, mode 1 is asked for instead and the saved full-screen
  // setting falls from 1 to 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bind) + std::to_string(c.video) + std::to_string(c.force) +
                 std::to_string(c.fullScreen));
    Settings& s = core->settings();
    s.visForceFullscreen = c.force;
    s.visFullscreen = c.fullScreen;
    s.visMode = 0x10;
    Choose(u"vis_probe.so", 0);
    panel->AttachCore(core);
    if (c.bind) panel->ActivateVisModule(1);
    if (c.video) panel->VideoControl(0, nullptr, 0, nullptr, 0);
    // Binding and the video hand-over may have asked for modes already; what counts is the answer
    // to the activation event.
    recorder.modes.clear();
    panel->OnHostMessage(EVT_ACTIVATED, nullptr, 0, nullptr, 0);
    EXPECT_EQ(recorder.modes, c.modes);
    EXPECT_EQ(s.visFullscreen, c.fullScreenAfter);
    // Video must give the panel back before the next case. That can bind the plug-in again, so the
    // unbinding comes last.
    if (c.video) panel->VideoControl(1, nullptr, 0, nullptr, 0);
    panel->ActivateVisModule(0);
  }
}

}  // namespace
}  // namespace orv::app_vis_panel_test
