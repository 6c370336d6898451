// The device integration through the real main window and core, with the clock and power doubles: the
// display switched off after the time-out while playing, the backlight hold and its time-out override,
// the sleep timer's fade, power resume, phone calls, the display tick threads and the screen modes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_globals.h"
#include "app/button_actions.h"
#include "core/player_core.h"
#include "foundation/associations.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ipc/named_event.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/shell/shell.h"
#include "platform/time/time.h"
#include "platform/ui/screen.h"
#include "pluginapi/host_messages.h"
#include "skin/silent_wave.h"
#include "support/tool_run.h"
#include "main_window_fixture.h"

namespace app_device_test {

namespace {

using namespace app_test;
namespace power = plat::power;
namespace reg = plat::registry;
namespace shell = plat::shell;

class AppDevice : public AppMainWindow {
 protected:
  void SetUp() override {
    AppMainWindow::SetUp();
    // SDL's dummy device plays in real time: the silence lasts as long as it says.
    env_.Set("ORVANTO_AUDIO", "sdl");
    env_.Set("SDL_AUDIODRIVER", "dummy");
    clock_.SetTick(100000);
    orv::NotifyUserActivity(1);
    SetAc(false);
  }
  void TearDown() override {
    if (orv::PlayerCore* core = orv::PeekPlayerCore()) core->Stop(1);
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    AppMainWindow::TearDown();
    power::SetSimulatedPowerStatus(nullptr);
  }
  orv::PlayerCore& Core() { return *orv::PeekPlayerCore(); }
  // The core answers "paused" when nothing plays: this is the real thing.
  bool Paused() { return Core().IsPlaying() && Core().IsPaused(); }
  orv::Settings& S() { return orv::GetSettings(); }
  void SetAc(bool on) {
    power::PowerStatus status;
    status.acLineStatus = on ? 1 : 0;
    power::SetSimulatedPowerStatus(&status);
  }
  void Play() {
    if (Core().GetEntryCount() == 0) {
      const std::string path = home_ / "silence.wav";
      ASSERT_TRUE(skinview_test::WriteSilentWave(path, 120000));
      ASSERT_EQ(Request(orv::COPYDATA_ENQUEUE, plat::text::Utf8ToUtf16(path)), 0);
    }
    Core().Play(0);
    Pump([&] { return Core().IsPlaying() != 0; });
    ASSERT_TRUE(Core().IsPlaying());
  }
  void Timer(uintptr_t id) { ui::SendMessage(window_, ui::WM_TIMER, id, 0); }
  void Drain() {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
  }
  bool ScreenBlack() {
    const plat::gdi::RgbImage image = ui::ScreenImage();
    for (uint8_t v : image.rgb)
      if (v) return false;
    return true;
  }

  plat::time::FakeClock clock_;
  plat::time::ScopedTestClock scoped_{clock_};
};

TEST_F(AppDevice, DimmingFollowsTheTimeOutThePlayStateAndThePowerSource) {
  struct Case {
    const char* name;
    bool play, ac, allowDimOnAC;
    uint32_t idleMs;
    bool off;
    int32_t timeout = 60;
  } cases[] = {
      {"playing, at the time-out + 5 s", true, false, false, 65000, false},
      {"playing, past it", true, false, false, 65001, true},
      {"stopped", false, false, false, 70000, false},
      {"on AC", true, true, false, 70000, false},
      {"on AC, allowed", true, true, true, 70000, true},
      // Hand-edited time-outs act as the ends of what the page lets the user type, 0 and 32767 s.
      {"a time-out past the page's, at its end + 5 s", true, false, false, 32772000, false, INT32_MAX},
      {"a time-out past the page's, beyond that", true, false, false, 32772001, true, INT32_MAX},
      {"a time-out below 0, past 5 s", true, false, false, 5001, true, INT32_MIN},
  };
  S().enableDimming = 1;
  for (const Case& c : cases) {
    S().dimmingTimeout = c.timeout;
    if (c.play && !Core().IsPlaying()) Play();
    if (!c.play) Core().Stop(1);
    SetAc(c.ac);
    S().allowDimOnAC = c.allowDimOnAC;
    orv::NotifyUserActivity(0);
    clock_.Advance(c.idleMs);
    Timer(orv::TIMER_STARTUP_POWER);
    EXPECT_EQ(orv::IsDisplayOff(), c.off) << c.name;
    EXPECT_EQ(ScreenBlack(), c.off) << c.name;
    EXPECT_EQ(ui::IsScreenLit(), !c.off) << c.name;
    if (c.off) {
      // A tap brings the screen back and is swallowed by the switch.
      ui::SendMessage(window_, ui::WM_LBUTTONDOWN, 1, ui::MAKELPARAM(5, 5));
      EXPECT_FALSE(orv::IsDisplayOff()) << c.name;
      EXPECT_TRUE(ui::IsScreenLit()) << c.name;
    }
  }
  // Dark by time-out on battery: plugging in brings it back at the next policy tick.
  S().dimmingTimeout = 60;
  S().allowDimOnAC = 0;
  SetAc(false);
  orv::NotifyUserActivity(0);
  clock_.Advance(70000);
  Timer(orv::TIMER_STARTUP_POWER);
  ASSERT_TRUE(orv::IsDisplayOff());
  SetAc(true);
  clock_.Advance(4000);
  Timer(orv::TIMER_STARTUP_POWER);
  EXPECT_FALSE(orv::IsDisplayOff());
}

TEST_F(AppDevice, BacklightHoldTwiceReleasedOnceAndScreenSaver) {
  S().videoScreenPowerOn = 1;
  EXPECT_EQ(orv::SetBacklightHold(true), 1);
  EXPECT_EQ(orv::SetBacklightHold(true), 1);
  EXPECT_EQ(power::HeldRequirements(power::kBacklightDevice), 1);
  EXPECT_TRUE(ui::IsScreenSaverHeld());
  orv::SetBacklightHold(false);
  EXPECT_EQ(power::HeldRequirements(power::kBacklightDevice), 0);
  EXPECT_FALSE(ui::IsScreenSaverHeld());

  // The decoder's video queries hold and release it.
  Core().DecoderHostQuery(0, nullptr, 0, nullptr, 0);
  EXPECT_EQ(power::HeldRequirements(power::kBacklightDevice), 1);
  Core().DecoderHostQuery(1, nullptr, 0, nullptr, 0);
  EXPECT_EQ(power::HeldRequirements(power::kBacklightDevice), 0);
}

TEST_F(AppDevice, OlderDevicesRestoreTheTimeOutsAfterACrashAndDimThroughTheDisplayDriver) {
  plat::device::Profile profile = plat::device::CurrentProfile();
  profile.osMajor = 3;
  plat::device::ScopedProfile older(profile);
  // A player that died while holding the backlight left the override behind.
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, u"ControlPanel\\Power", u"Display", 18000);
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, u"ControlPanel\\Power", u"OVOldDisplay", 60);
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"BatteryTimeout", 18000000);
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"OVOldBatteryTimeout", 30);
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, u"ControlPanel\\Backlight", u"ACTimeout", 18000000);
  auto value = [](const char16_t* key, const char16_t* name) {
    reg::DWORD v = 0;
    return reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, key, name, &v) == reg::S_OK ? int64_t{v} : -1;
  };
  orv::SelectPowerDriver();
  orv::StartPowerDriver(window_);  // releases the hold
  EXPECT_EQ(value(u"ControlPanel\\Power", u"Display"), 60);
  EXPECT_EQ(value(u"ControlPanel\\Power", u"OVOldDisplay"), -1);
  EXPECT_EQ(value(u"ControlPanel\\Backlight", u"BatteryTimeout"), 30);
  EXPECT_EQ(value(u"ControlPanel\\Backlight", u"OVOldBatteryTimeout"), -1);
  EXPECT_EQ(value(u"ControlPanel\\Backlight", u"ACTimeout"), 18000000) << "nothing saved, nothing restored";

  S().videoScreenPowerOn = 1;
  orv::SetBacklightHold(true);
  EXPECT_EQ(value(u"ControlPanel\\Power", u"Display"), 18000);
  EXPECT_EQ(value(u"ControlPanel\\Power", u"OVOldDisplay"), 60);
  EXPECT_EQ(value(u"ControlPanel\\Backlight", u"OVOldBatteryTimeout"), 30);
  orv::SetBacklightHold(false);
  EXPECT_EQ(value(u"ControlPanel\\Power", u"Display"), 60);

  // The display driver's escapes switch the screen; one switched on behind the player's back is adopted.
  orv::DimDisplay(true, true, true);
  EXPECT_EQ(power::GetVideoPowerState(), power::kVideoPowerOff);
  EXPECT_TRUE(ScreenBlack());
  power::SetVideoPowerState(power::kVideoPowerOn);
  orv::PollDisplayState();
  EXPECT_FALSE(orv::IsDisplayOff());
  // Refused when the driver finds the video on already (status checks on): the switch reports 1.
  orv::DimDisplay(true, true, true);
  power::SetVideoPowerState(power::kVideoPowerOn);
  EXPECT_EQ(orv::NotifyUserActivity(0), 1);
  EXPECT_FALSE(orv::IsDisplayOff());
  EXPECT_EQ(orv::HasKeyLight(), 0);
  orv::ClosePowerDriver();
  power::SetVideoPowerState(power::kVideoPowerOn);
}

TEST_F(AppDevice, SleepTimerFadesStopsAndPutsTheVolumeBack) {
  S().enableSleep = 1;
  Play();
  Core().SetVolume(25);
  for (int32_t expected : {15, 5, 0}) {
    Timer(orv::TIMER_SLEEP);
    EXPECT_EQ(Core().GetVolume(), expected);
    EXPECT_TRUE(Core().IsPlaying());
  }
  Timer(orv::TIMER_SLEEP);
  EXPECT_FALSE(Core().IsPlaying()) << "stops on the fourth tick";
  Timer(orv::TIMER_SLEEP);
  EXPECT_EQ(Core().GetVolume(), 25);
  EXPECT_TRUE(orv::IsDisplayOff()) << "the power key darkens the screen";
  EXPECT_FALSE(orv::App().stoppedBySleep);

  // A key during the fade puts the volume back and arms the timer again.
  Core().Play(0);
  Pump([&] { return Core().IsPlaying() != 0; });
  Timer(orv::TIMER_SLEEP);
  Timer(orv::TIMER_SLEEP);
  ASSERT_EQ(Core().GetVolume(), 5);
  ui::SendMessage(window_, ui::WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(Core().GetVolume(), 25);
  EXPECT_EQ(orv::App().sleepSavedVolume, -1);
}

TEST_F(AppDevice, PowerResumePausesOnlyLongAfterThePlayCommand) {
  S().stopAtSuspend = 1;
  Play();
  // The play command as long ago as each case says (the clock stays, so playback runs on as it was).
  auto resumeAfter = [&](uint32_t ms) {
    orv::GetButtonDeviceLink().RecordPlayCommand();
    orv::App().lastPlayTick -= ms;
    plat::time::FileTime then = 0;
    plat::time::SystemTimeToFileTime(orv::App().lastPlayTime, &then);
    plat::time::FileTimeToSystemTime(then - plat::time::FileTime{ms} * plat::time::kFileTimeTicksPerMs,
                                     &orv::App().lastPlayTime);
    ui::SendMessage(window_, orv::WMU_POWER_RESUMED, 0, 0);
  };
  resumeAfter(10000);
  EXPECT_FALSE(Paused()) << "the work waits behind the queued messages";
  Drain();
  ASSERT_TRUE(Core().IsPlaying());
  EXPECT_FALSE(Paused()) << "10 s after the play command";
  resumeAfter(20000);
  Drain();
  EXPECT_TRUE(Paused()) << "20 s after it";
}

TEST_F(AppDevice, PhoneStatusPausesAndTheCallsEndResumes) {
  S().autoPauseDuringCall = 1;
  S().autoUnpauseAfterCall = 1;
  S().autoFadeDuringCall = 0;
  Play();
  Core().SetVolume(100);
  struct Step {
    uint32_t status;
    bool paused;
  } steps[] = {
      {0x21000, false},  // ringing while another call is held: held back
      {0x01000, false},  // the held-back change settles
      {0x20000, true},   // ringing
  };
  for (const Step& s : steps) {
    ui::SendMessage(window_, orv::WMU_PHONE_STATUS, s.status, 0);
    Drain();
    EXPECT_EQ(Paused(), s.paused) << std::hex << s.status;
  }
  EXPECT_EQ(Core().GetVolume(), 100) << "no fade: the volume is not touched";
  ui::SendMessage(window_, orv::WMU_PHONE_STATUS, 0, 0);
  Drain();
  Timer(orv::TIMER_RESUME_AFTER_CALL);
  ASSERT_TRUE(Core().IsPlaying());
  EXPECT_FALSE(Paused());
  EXPECT_EQ(Core().GetVolume(), 100) << "faded back in";

  // Another phone handler silences ours.
  plat::ipc::NamedEvent other = plat::ipc::NamedEvent::Create(u"OrvantoPhoneHandler1", true, false);
  other.Set();
  ui::SendMessage(window_, orv::WMU_PHONE_STATUS, 0x20000, 0);
  Drain();
  EXPECT_FALSE(Paused());
  other.Reset();

  // With the fade, through the registry value as another process (a phone's state broker) writes it.
  S().autoFadeDuringCall = 1;
  ASSERT_TRUE(Core().IsPlaying());
  ASSERT_EQ(RunTool(home_, "registry set 'HKLM\\System\\State\\Phone' Status dword:0x10000").status, 0);
  Pump([&] { return Paused(); });
  EXPECT_TRUE(Paused());
  EXPECT_EQ(Core().GetVolume(), 100) << "put back once paused";
}

TEST_F(AppDevice, TickThreadsAreReplacedAndJoinedBeforeTheCoreGoes) {
  const uint64_t before = orv::App().tickRounds.load();
  ui::SendMessage(window_, orv::WMU_PLAY_STATE, 1, 20);
  ui::SendMessage(window_, orv::WMU_PLAY_STATE, 1, 20);
  Pump([&] { return orv::App().tickRounds.load() > before + 3; });
  EXPECT_GT(orv::App().tickRounds.load(), before + 3);

  // Paused: one round, then only the repaint event brings another.
  Play();
  Core().TogglePause();
  Drain();
  ui::SendMessage(window_, orv::WMU_PLAY_STATE, 1, 20);
  // Nothing is dispatched from here on, so no paint sets the repaint event.
  auto waitFor = [](uint64_t rounds) {
    for (int i = 0; i < 1000 && orv::App().tickRounds.load() < rounds; ++i) plat::sync::Sleep(2);
    return orv::App().tickRounds.load();
  };
  // The new thread's first round, and one more for the repaint event the state change itself sets.
  uint64_t first = waitFor(orv::App().tickRounds.load() + 1);
  for (uint64_t settled = 0; settled != first;) {
    settled = first;
    plat::sync::Sleep(300);
    first = orv::App().tickRounds.load();
  }
  plat::sync::Sleep(100);
  EXPECT_EQ(orv::App().tickRounds.load(), first);
  orv::App().repaintEvent->Set();
  EXPECT_EQ(waitFor(first + 1), first + 1);

  // WM_CLOSE joins the thread before the core shuts down (the sanitizers watch the rest).
  ui::SendMessage(window_, ui::WM_CLOSE, 1, 0);
  EXPECT_EQ(orv::PeekPlayerCore(), nullptr);
}

TEST_F(AppDevice, ScreenModesAndTheMenuBar) {
  S().taskbar = 1;
  orv::SetMainWindowMode(0x90);
  EXPECT_TRUE(orv::App().minimized);
  EXPECT_EQ(S().taskbar, 1) << "a temporary minimise keeps the stored mode";
  orv::SetMainWindowMode(0x20);
  EXPECT_FALSE(orv::App().minimized);
  EXPECT_TRUE(ui::IsWindowVisible(window_));

  orv::SetMainWindowMode(1);
  struct {
    ui::HWND bar;
    uint32_t first, last;
  } answer{};
  Core().SendHostMessage(orv::HOSTMSG_GET_MENU_BAR, nullptr, 0, &answer, sizeof answer);
  EXPECT_EQ(answer.bar, orv::App().menuBar);
  EXPECT_EQ(answer.first, 40083u);
  EXPECT_EQ(answer.last, 40086u);
}

TEST_F(AppDevice, BubbleInstallFollowsTheSetting) {
  constexpr plat::text::Guid kClass{0x4A12308B, 0x1064, 0x4A40, {0xAF, 0xA2, 0xCD, 0x03, 0x51, 0xD5, 0xDE, 0x04}};
  const char16_t key[] = u"ControlPanel\\Notifications\\{4A12308B-1064-4A40-AFA2-CD0351D5DE04}";
  shell::SHNotificationRemove(&kClass, 1023);
  for (int on : {0, 1}) {
    S().showNotificationIcon = on;
    orv::SetMainWindowMode(0);
    reg::DWORD duration = 7, options = 0;
    EXPECT_EQ(reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, key, u"Duration", &duration), reg::S_OK);
    EXPECT_EQ(reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, key, u"Options", &options), reg::S_OK);
    EXPECT_EQ(duration, 0u);
    EXPECT_EQ(options, 8u);
    shell::SHNOTIFICATIONDATA data;
    const bool added = shell::SHNotificationGetData(&kClass, 1023, &data) == 0;
    EXPECT_EQ(added, on == 1);
    if (added) shell::SHNotificationFreeData(&data);
  }
  orv::SetMainWindowMode(0x40);
  shell::SHNOTIFICATIONDATA data;
  EXPECT_NE(shell::SHNotificationGetData(&kClass, 1023, &data), 0u);

  orv::DisplayTitleBuffer().clear();
  const std::u16string header =
      u"<table width=\"100%\"><tr><td width=40% align=right><nobr><a href=\"ov-10\">Orvanto</a>:</nobr></td></tr>"
      u"</table><hr size=1><html><body>";
  EXPECT_EQ(orv::BubbleHtml().substr(0, header.size()), header);
}

TEST_F(AppDevice, FirstRunSetupAndTheWakeupCompanion) {
  S().setAssociations = 0;
  orv::FinishFirstRunSetup();
  EXPECT_EQ(S().setAssociations, 1);
  EXPECT_TRUE(orv::IsExtensionOwned(u"mp3"));

  const std::string companion = plat::text::Utf16ToUtf8(orv::GetWakeupCompanionPath());
  ASSERT_FALSE(companion.empty());
  const std::string target = home_ / "kept";
  std::ofstream(target) << "x";
  ASSERT_EQ(::symlink(target.c_str(), companion.c_str()), 0);
  EXPECT_FALSE(orv::DeleteWakeupCompanion(orv::GetWakeupCompanionPath())) << "never through a link";
  EXPECT_TRUE(std::filesystem::exists(target));
  std::filesystem::remove(companion);
  std::ofstream(companion) << "x";
  EXPECT_TRUE(orv::DeleteWakeupCompanion(orv::GetWakeupCompanionPath()));
  EXPECT_FALSE(std::filesystem::exists(companion));
}

}  // namespace

}  // namespace app_device_test
