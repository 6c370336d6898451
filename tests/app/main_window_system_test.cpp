// The main window's links to the skin, the notifications and the system, through the real core: taps and
// skin notifications reaching the view, the skin's playlist colours, the bubble's links, the keep-awake
// tick, and the message-queue thread's device and power events.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>
#include <string>

#include "app/app_entry.h"
#include "app/button_actions.h"
#include "app/queue_thread.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/device/notifications.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/shell/shell.h"
#include "platform/sync/event.h"
#include "platform/ui/system.h"
#include "playlist/color_scheme.h"
#include "skin/skin.h"
#include "skin/silent_wave.h"
#include "skin/skin_view.h"
#include "support/classic_skin_archive.h"
#include "main_window_fixture.h"

namespace app_main_window_system_test {

namespace {

using namespace app_test;
namespace shell = plat::shell;

// {4A12308B-1064-4A40-AFA2-CD0351D5DE04}: the now-playing bubble.
constexpr plat::text::Guid kBubbleClass{0x4A12308B, 0x1064, 0x4A40, {0xAF, 0xA2, 0xCD, 0x03, 0x51, 0xD5, 0xDE, 0x04}};

class AppMainWindowSystem : public AppMainWindow {
 protected:
  void TearDown() override {
    // The titles that playback posted are freed by the window that takes them: it takes them before it goes.
    if (orv::PlayerCore* core = orv::PeekPlayerCore()) core->Stop(1);
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    AppMainWindow::TearDown();
  }
  orv::PlayerCore& Core() { return *orv::PeekPlayerCore(); }
  // A minute of silence: it is still playing whenever the test looks.
  void Enqueue() {
    const std::string path = home_ / "silence.wav";
    ASSERT_TRUE(skinview_test::WriteSilentWave(path, 60000));
    ASSERT_EQ(Request(orv::COPYDATA_ENQUEUE, plat::text::Utf8ToUtf16(path)), 0);
  }
  // Takes the main window's messages of one kind as they come: how many arrived within `ms`.
  int Take(ui::UINT message, int ms) {
    int n = 0;
    for (int waited = 0; waited < ms; waited += 5) {
      ui::MSG msg;
      while (ui::PeekMessage(&msg, window_, message, message, ui::PM_REMOVE)) ++n;
      plat::sync::Sleep(5);
    }
    return n;
  }
  // Waits for the first message of that kind, then as long again for any that should not follow.
  int TakeOne(ui::UINT message) {
    int n = 0;
    for (int waited = 0; waited < 3000 && n == 0; waited += 5) n += Take(message, 5);
    return n + Take(message, 250);
  }
};

TEST_F(AppMainWindowSystem, TapsAndSkinNotificationsReachTheView) {
  Enqueue();
  ui::RECT play{};
  ASSERT_TRUE(Core().GetSkinView()->GetElementArea(u"PLAY", &play));
  const ui::LPARAM at = ui::MAKELPARAM((play.left + play.right) / 2, (play.top + play.bottom) / 2);
  ui::SendMessage(window_, ui::WM_LBUTTONDOWN, 1, at);
  ui::SendMessage(window_, ui::WM_LBUTTONUP, 0, at);
  Pump([&] { return Core().IsPlaying(); });
  EXPECT_TRUE(Core().IsPlaying()) << "a tap on PLAY plays";

  auto* view = dynamic_cast<orv::SkinView*>(Core().GetSkinView());
  ASSERT_NE(view, nullptr);
  orv::SkinElement* stop = view->GetSkin()->FindElementByName(u"STOP");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(ui::SendMessage(window_, orv::WMU_SKIN_CLICKED, 0, reinterpret_cast<ui::LPARAM>(stop)), 0);
  EXPECT_FALSE(Core().IsPlaying()) << "STOP's notification runs its action";
}

TEST_F(AppMainWindowSystem, AppliedSkinAndScrollOriginLoadThePlaylistColours) {
  const std::string skin = home_ / "colours.wsz";
  classic_skin_test::ClassicArchiveOptions options;
  options.extra.emplace_back("pledit.txt", "[Text]\r\nNormal=#00FF00\r\nNormalBG=#0000FF\r\n");
  ASSERT_TRUE(classic_skin_test::WriteClassicArchive(skin, options));
  orv::GetSettings().playlistFontSize = 13;
  orv::PlaylistColorScheme& scheme = orv::GetPlaylistColorScheme();
  scheme.normal = 0x123456;

  EXPECT_EQ(Request(orv::COPYDATA_SET_SKIN, plat::text::Utf8ToUtf16(skin)), 1);
  Pump([&] { return scheme.normal == 0x00FF00u; });
  EXPECT_EQ(scheme.normal, 0x00FF00u) << "PLEDIT.TXT of the applied skin";
  EXPECT_EQ(scheme.normalBG, 0xFF0000u);
  EXPECT_EQ(scheme.fontSize, -13);

  // A size beyond any the options offer (a hand-edited registry, to INT32_MIN) is held to the largest.
  uint16_t origin = 10;
  for (auto [stored, loaded] : {std::pair{INT32_MIN, 25}, {INT32_MAX, -25}, {-12, 12}}) {
    orv::GetSettings().playlistFontSize = stored;
    Core().SendPlayerEvent(13, ui::MAKELPARAM(origin++, 2));  // a moved scroll origin reloads them
    EXPECT_EQ(scheme.fontSize, loaded) << stored;
  }

  // The skin's scroll origin moving reloads them too.
  scheme.normal = 0x123456;
  Core().SendPlayerEvent(13, ui::MAKELPARAM(4, 2));
  EXPECT_EQ(scheme.normal, 0x00FF00u);
  scheme.normal = 0x123456;
  Core().SendPlayerEvent(13, ui::MAKELPARAM(4, 2));
  EXPECT_EQ(scheme.normal, 0x123456u) << "an unchanged origin reloads nothing";
}

TEST_F(AppMainWindowSystem, BubbleLinksRunTheirCommands) {
  Enqueue();
  auto link = [&](const char16_t* text, ui::WPARAM id, uint32_t* dwReturn) {
    shell::NMSHN notify;
    notify.hdr.hwndFrom = window_;
    notify.hdr.idFrom = 1023;
    notify.hdr.code = shell::SHNN_LINKSEL;
    notify.pszLink = text;
    const ui::LRESULT result = ui::SendMessage(window_, ui::WM_NOTIFY, id, reinterpret_cast<ui::LPARAM>(&notify));
    *dwReturn = notify.dwReturn;
    return result;
  };
  struct Case {
    const char16_t* link;
    ui::WPARAM id;
    ui::LRESULT result;
    uint32_t dwReturn;
    bool playing, paused;
  } const cases[] = {
      {u"ov-11", 1023, 1, 2, true, false},  // play when stopped
      {u"ov-12", 1023, 1, 2, true, true},   // pause while playing
      {u"ov-11", 1023, 1, 2, true, false},  // toggles the pause back
      {u"ov-12", 1022, 0, 0, true, false},  // another id is not the bubble's
      {u"ov-16", 1023, 1, 2, true, false},  // nothing to do
      {u"ov-20", 1023, 0, 0, true, false},  // a number without a command
      {u"ov-9", 1023, 0, 0, true, false},
      {u"ov-", 1023, 0, 0, true, false},
      {u"ov-13x", 1023, 0, 0, true, false},
      {u"ov-13", 1023, 1, 2, false, false},  // stop
  };
  for (const Case& c : cases) {
    uint32_t dwReturn = 0;
    EXPECT_EQ(link(c.link, c.id, &dwReturn), c.result) << plat::text::Utf16ToUtf8(c.link);
    EXPECT_EQ(dwReturn, c.dwReturn) << plat::text::Utf16ToUtf8(c.link);
    EXPECT_EQ(Core().IsPlaying(), c.playing) << plat::text::Utf16ToUtf8(c.link);
    EXPECT_EQ(Core().IsPlaying() && Core().IsPaused(), c.paused) << plat::text::Utf16ToUtf8(c.link);
  }

  // The lock notification's "Unlock" keeps its bubble open.
  orv::GetSettings().SetButtonCommand(5, 17);  // Lock (hold to unlock)
  orv::SetButtonLock(true);
  ASSERT_TRUE(orv::IsButtonLocked());
  uint32_t dwReturn = 0;
  EXPECT_EQ(link(u"ov-23", 1023, &dwReturn), 0);
  EXPECT_EQ(dwReturn, shell::kLinkKeepsBubble);
  EXPECT_FALSE(orv::IsButtonLocked());
}

TEST_F(AppMainWindowSystem, ShownBubbleShowsTheTitleAsText) {
  shell::SHNOTIFICATIONDATA data;
  data.dwID = 1023;
  data.clsid = kBubbleClass;
  data.hwndSink = window_;
  data.grfFlags = shell::SHNF_STRAIGHTTOTRAY | shell::SHNF_SILENT;
  data.pszHTML = u"-";
  ASSERT_EQ(shell::SHNotificationAdd(&data), 0u);
  orv::DisplayTitleBuffer() = u"<a href=\"ov-13\">Song</a> & Co";
  shell::NMSHN notify;
  notify.hdr.hwndFrom = window_;
  notify.hdr.idFrom = 1023;
  notify.hdr.code = shell::SHNN_SHOW;
  EXPECT_EQ(ui::SendMessage(window_, ui::WM_NOTIFY, 1023, reinterpret_cast<ui::LPARAM>(&notify)), 0);

  shell::SHNOTIFICATIONDATA shown;
  ASSERT_EQ(shell::SHNotificationGetData(&kBubbleClass, 1023, &shown), 0u);
  const std::u16string html = shown.pszHTML ? shown.pszHTML : u"";
  shell::SHNotificationFreeData(&shown);
  shell::SHNotificationRemove(&kBubbleClass, 1023);
  EXPECT_NE(html.find(u">Now Playing</a>:"), std::u16string::npos) << plat::text::Utf16ToUtf8(html);
  EXPECT_NE(html.find(u"<b>&lt;a href=&quot;ov-13&quot;&gt;Song&lt;/a&gt; &amp; Co</b>"), std::u16string::npos)
      << plat::text::Utf16ToUtf8(html);
  for (const char16_t* control : {u"\"ov-11\"", u"\"ov-12\"", u"\"ov-13\"", u"\"ov-14\"", u"\"ov-15\""})
    EXPECT_NE(html.find(control), std::u16string::npos) << plat::text::Utf16ToUtf8(control);
}

TEST_F(AppMainWindowSystem, KeepAwakeTickResetsTheIdleTimerOnlyWhilePlaying) {
  Enqueue();
  const uint64_t before = plat::power::IdleTimerResets();
  ui::SendMessage(window_, ui::WM_TIMER, orv::TIMER_KEEP_AWAKE, 0);
  EXPECT_EQ(plat::power::IdleTimerResets(), before) << "stopped";
  Core().Play(0);
  Pump([&] { return Core().IsPlaying(); });
  ui::SendMessage(window_, ui::WM_TIMER, orv::TIMER_KEEP_AWAKE, 0);
  EXPECT_EQ(plat::power::IdleTimerResets(), before + 1) << "playing";
  Core().TogglePause();
  ui::SendMessage(window_, ui::WM_TIMER, orv::TIMER_KEEP_AWAKE, 0);
  EXPECT_EQ(plat::power::IdleTimerResets(), before + 1) << "paused";
}

TEST_F(AppMainWindowSystem, NoInputPanelToShow) {
  orv::ShowSip(true);
  ui::SIPINFO info;
  ASSERT_TRUE(shell::SipGetInfo(&info));
  EXPECT_EQ(info.fdwFlags & ui::SIPF_ON, 0u) << "the desktop keeps no panel up";
  orv::ShowSip(false);
}

TEST_F(AppMainWindowSystem, QueueThreadPostsDeviceChangesAndResumes) {
  namespace device = plat::device;
  namespace power = plat::power;
  const auto& audio = device::kAudioOutputClass;
  auto stop = std::make_shared<plat::sync::Event>(false, false);
  auto thread = orv::StartMessageQueueThread(stop);
  ASSERT_NE(thread, nullptr);
  // It listens before Start returns: a resume at once is not lost.
  power::NotifyPowerEvent(power::PBT_RESUME, 0);
  EXPECT_EQ(TakeOne(orv::WMU_POWER_RESUMED), 1);

  // The first output is the one in use; another class is not listened to; a second output is a change.
  device::NotifyDeviceChange(audio, u"Speakers", true);
  device::NotifyDeviceChange(plat::text::Guid{1, 2, 3, {}}, u"Modem", true);
  device::NotifyDeviceChange(audio, u"Headset", true);
  EXPECT_EQ(TakeOne(orv::WMU_AUDIO_DEVICE_CHANGED), 1);
  // The same output back after it went is no change; a different one is.
  device::NotifyDeviceChange(audio, u"Headset", false);
  device::NotifyDeviceChange(audio, u"HEADSET", true);
  device::NotifyDeviceChange(audio, u"Dock", true);
  EXPECT_EQ(TakeOne(orv::WMU_AUDIO_DEVICE_CHANGED), 1);

  // A resume counts only when the system is awake.
  power::SetSystemPowerState(power::POWER_STATE_SUSPEND);
  power::NotifyPowerEvent(power::PBT_RESUME, 0);
  EXPECT_EQ(Take(orv::WMU_POWER_RESUMED, 150), 0);
  power::SetSystemPowerState(power::POWER_STATE_ON);
  power::NotifyPowerEvent(power::PBT_RESUME, 0);
  EXPECT_EQ(TakeOne(orv::WMU_POWER_RESUMED), 1);

  // Going unattended while playing, with the setting's bit, keeps the system idle and shows the player.
  Enqueue();
  Core().Play(0);
  Pump([&] { return Core().IsPlaying(); });
  orv::GetSettings().buttonFlags |= 0x4;
  ui::ShowWindow(window_, ui::SW_HIDE);
  power::NotifyPowerEvent(power::PBT_TRANSITION, power::POWER_STATE_UNATTENDED);
  for (int i = 0; i < 600 && !ui::IsWindowVisible(window_); ++i) plat::sync::Sleep(5);
  EXPECT_TRUE(ui::IsWindowVisible(window_));
  EXPECT_EQ(power::GetSystemPowerState(), power::POWER_STATE_IDLE);
  power::SetSystemPowerState(power::POWER_STATE_ON);

  // A stop ends the new device's settling time at once, however long the registry makes it.
  ASSERT_EQ(plat::registry::RegistrySetDWORD(plat::registry::HKEY_LOCAL_MACHINE,
                                             u"SOFTWARE\\Microsoft\\MediaPlayer\\Preferences",
                                             u"AudioDeviceChangeDelay", 600000),
            plat::registry::S_OK);
  EXPECT_EQ(orv::GetAudioDeviceChangeDelay(), 600000u);
  device::NotifyDeviceChange(audio, u"Line out", true);
  plat::sync::Sleep(50);
  thread->Stop();
  EXPECT_EQ(Take(orv::WMU_AUDIO_DEVICE_CHANGED, 5), 0);
  for (const char16_t* name : {u"Speakers", u"HEADSET", u"Dock", u"Line out"}) device::NotifyDeviceChange(audio, name, false);
  device::NotifyDeviceChange(plat::text::Guid{1, 2, 3, {}}, u"Modem", false);
}

}  // namespace

}  // namespace app_main_window_system_test
