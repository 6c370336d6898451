// The hardware-button table over the registry store, and its key hook as the window system runs it: key
// sequences, the re-injected arrow, the lock.
#include <gtest/gtest.h>

#include <map>

#include "app/app_messages.h"
#include "app/button_table_state.h"
#include "button_window.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"

namespace orv::testing::app_button_table_test {
namespace {

namespace reg = plat::registry;
namespace ui = plat::ui;

// Returns the values under the buttons key by name, or an empty map if the key does not exist yet.
std::map<std::u16string, uint32_t> ButtonValues() {
  std::map<std::u16string, uint32_t> values;
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, kButtonsKey, &key) != reg::ERROR_SUCCESS) return values;
  for (reg::DWORD i = 0;; ++i) {
    char16_t name[256];
    // The enumeration call overwrites both lengths with what it found, so they are set anew for
    // each index. With size 4 a value longer than a DWORD makes the call fail, which ends the loop
    // just as running out of values does.
    reg::DWORD chars = 256, type = 0, size = 4;
    uint32_t data = 0;
    if (reg::RegEnumValue(key, i, name, &chars, &type, &data, &size) != reg::ERROR_SUCCESS) break;
    values[std::u16string(name, chars)] = data;
  }
  reg::RegCloseKey(key);
  return values;
}

// The size is in bytes, so a string passes its sizeof, terminator included. A failed assertion
// here leaves this helper only; the calling test goes on, though marked as failed.
void WriteValue(reg::HKEY root, const char16_t* path, const char16_t* name, reg::DWORD type, const void* data,
                reg::DWORD size) {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(root, path, &key), reg::ERROR_SUCCESS);
  reg::RegSetValueEx(key, name, type, data, size);
  reg::RegCloseKey(key);
}

TEST(ButtonTable, PresetsAreWrittenOnceAndEntriesNamed) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  const uint32_t obsolete = 0x75;
  // A value under a retired name is planted before the first load, which has to delete it while
  // writing the presets.
  WriteValue(reg::HKEY_CURRENT_USER, kButtonsKey, u"Volume Up (IPAQ)", reg::REG_DWORD, &obsolete, 4);
  const char16_t hardwareName[] = u"Calendar";
  // The system's own name for a hardware key. It shows up below as the name of entry 6, while
  // entry 5, given no such name here, is called "Button 1".
  WriteValue(reg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shell\\Keys\\40C2", u"Name", reg::REG_SZ, hardwareName,
             sizeof hardwareName);

  HardwareButtonTable first;
  first.Load();
  const auto written = ButtonValues();
  EXPECT_EQ(written.count(u"Volume Up (IPAQ)"), 0u);
  EXPECT_EQ(written.at(u"PresetRevisionLevel"), kButtonPresetRevision);
  EXPECT_EQ(written.at(u"'Q' Button"), 0x51u);
  EXPECT_EQ(written.at(u"Escape"), 0x1Bu);
  EXPECT_EQ(written.at(u"OK/Close"), 0x10880075u);
  EXPECT_EQ(written.at(u"Media Play/Pause"), 0xB3u);
  // 36 letters and digits, Escape, 31 other keys and the revision value itself.
  EXPECT_EQ(first.Count(), kFixedButtonCount + 36 + 1 + 31 + 1);

  // A second start changes nothing, and finds the same entries.
  const uint32_t custom = 0x00120041;  // 'A' with modifier word 2
  WriteValue(reg::HKEY_CURRENT_USER, kButtonsKey, u"My Key", reg::REG_DWORD, &custom, 4);
  HardwareButtonTable second;
  second.Load();
  // Only the key added by hand is taken out again, so the comparison shows that a second load
  // neither rewrites, adds nor drops a preset.
  auto after = ButtonValues();
  after.erase(u"My Key");
  EXPECT_EQ(after, written);
  EXPECT_EQ(second.Count(), first.Count() + 1);

  // Fixed entries come first and registry values after them. The revision value is read as an
  // entry too, and having no button name of its own it is shown by position: 36 + 1 + 31 + 1 = 69.
  // An index equal to the count gives an empty name.
  const struct {
    int index;
    std::u16string name;
  } names[] = {
      {0, u"Action"},
      {3, u"Right"},
      {4, u"Left"},
      {5, u"Button 1"},
      {6, u"Calendar"},
      {15, u"Enter"},
      {18, u"Right (Alternate)"},
      {second.FindByKeyValue(0x51), u"'Q' Button"},
      {second.FindByKeyValue(kButtonPresetRevision), u"Custom 69"},
      {second.FindByKeyValue(custom), u"My Key"},
      {second.Count(), u""},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.index);
    EXPECT_EQ(second.Name(n.index), n.name);
  }
  // FindByKey takes a bare virtual key, so 0x26 finds the plain Up arrow at 1. FindByKeyValue
  // takes the whole value with its modifier word, so 0x200026 finds the alternate Up at 16.
  EXPECT_EQ(second.FindByKey(0x26), 1);
  EXPECT_EQ(second.FindByKeyValue(0x200026), 16);
  // Looking a value up and reading it back must return the same bits. An index of -1 reads as -1.
  EXPECT_EQ(second.KeyValue(second.FindByKeyValue(custom)), static_cast<int32_t>(custom));
  EXPECT_EQ(second.KeyValue(-1), -1);
}

// ---- The hook --------------------------------------------------------------------------------------------

std::vector<std::string>* g_events = nullptr;
// Bit 16 of the event tells a press from a release and the low 16 bits hold the action: event
// 0x10002 for entry 5 is recorded as "press 2@5", and 0x2 as "release 2@5".
void Record(void*, uint32_t event, uint32_t index) {
  if (g_events)
    g_events->push_back(std::string(event & 0x10000 ? "press " : "release ") + std::to_string(event & 0xFFFF) + "@" +
                        std::to_string(index));
}

struct Step {
  uint32_t vk;
  bool down;
  bool together = false;  // arrives with the next key, before anything is handled
};

// One key sequence with its two possible outcomes: events lists what the table's callback
// received, and windowKeys the keys that went on to the window. A swallowed key appears in
// neither.
struct HookCase {
  const char* name;
  std::vector<std::pair<int, int32_t>> actions;  // entry index, action
  bool locked;
  bool permitActions;
  std::vector<Step> keys;
  std::vector<std::string> events;
  std::vector<std::string> windowKeys;
};

class ButtonHook : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events = &events;
    Settings& settings = GetSettings();
    settings.RegisterAllButtons(false);
  }
  // The events vector is declared after the window and so destroyed before it. Clearing the
  // pointer first keeps an event raised while the window closes from being written into a dead
  // vector.
  void TearDown() override { g_events = nullptr; }
  ButtonWindow w;
  std::vector<std::string> events;
};

TEST_F(ButtonHook, KeySequencesBecomeButtonEvents) {
  const int up = 1, down = 2, left = 4, upAlt = 16, action = 0, f3 = 5;
  // Registry entries have no fixed position, so their indices are looked up, unlike the constants
  // above. The low word 0x75 is the key and the high word its modifiers; other entries, such as
  // OK/Close, share that key.
  const int volumeUp = FindButtonByKeyValue(0x00100075);
  const int q = FindButtonByKey('Q');
  // Window keys are written in decimal: 37 is the Left arrow and 13 is Return. In the Action case
  // three Return messages are sent, but only the last, after Action was released, may reach the
  // window.
  const std::vector<HookCase> cases = {
      {"a mapped hardware button", {{f3, 2}}, false, false, {{0xC1, true}, {0xC1, false}}, {"press 2@5", "release 2@5"}, {}},
      {"a plain arrow waits for its marker",
       {{up, 8}, {upAlt, 9}},
       false,
       false,
       {{ui::VK_UP, true}, {ui::VK_UP, false}},
       {"press 8@1", "release 8@1"},
       {}},
      {"an arrow and its companion key are the alternate button",
       {{up, 8}, {upAlt, 9}},
       false,
       false,
       {{ui::VK_UP, true, true}, {0x83, true}, {0x83, false}, {ui::VK_UP, false}},
       {"press 9@16", "release 9@16"},
       {}},
      {"an arrow nobody takes reaches the window once",
       {{down, 9}, {upAlt, 9}},
       false,
       false,
       {{ui::VK_LEFT, true}, {ui::VK_LEFT, false}},
       {},
       {"down 37", "up 37"}},
      {"an arrow released before its marker reaches the window once, in order",
       {{down, 9}, {upAlt, 9}},
       false,
       false,
       {{ui::VK_LEFT, true, true}, {ui::VK_LEFT, false}},
       {},
       {"down 37", "up 37"}},
      {"the Action key swallows the Return keys that follow it",
       {{action, 1}},
       false,
       false,
       {{0x86, true}, {ui::VK_RETURN, true}, {ui::VK_RETURN, false}, {0x86, false}, {ui::VK_RETURN, true}},
       {"press 1@0", "release 1@0"},
       {"down 13"}},
      {"locked: other keys are swallowed",
       {{left, 6}, {f3, 17}},
       true,
       false,
       {{'Q', true}, {'Q', false}, {ui::VK_LEFT, true}, {ui::VK_LEFT, false}},
       {},
       {}},
      {"locked: a volume button works with permitted actions",
       {{q, 8}, {f3, 17}},
       true,
       true,
       {{'Q', true}, {'Q', false}},
       {"press 8@" + std::to_string(q), "release 8@" + std::to_string(q)},
       {}},
      {"locked: a volume button is swallowed without permitted actions",
       {{q, 8}, {f3, 17}},
       true,
       false,
       {{'Q', true}, {'Q', false}},
       {},
       {}},
      {"a volume key without the Windows key skips the entries that need it",
       {{volumeUp, 8}},
       false,
       false,
       {{0x75, true}, {0x75, false}},
       {"press 8@" + std::to_string(volumeUp), "release 8@" + std::to_string(volumeUp)},
       {}},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    GetSettings().permitActions = c.permitActions;
    // The last argument asks for the key hook, which is why it must be installed right afterwards.
    for (const auto& [index, act] : c.actions) Table().SetAction(index, act, nullptr, &Record, true);
    ASSERT_TRUE(ButtonHookInstalled());
    // Locking follows the assignments because it needs an entry that can unlock; the locked cases
    // give action 17 to entry 5 for this.
    if (c.locked) SetButtonLock(true);
    ASSERT_EQ(IsButtonLocked(), c.locked);
    // Cleared after the setup, so that only the case's own keys are compared.
    events.clear();
    g_windowKeys.clear();
    for (const Step& s : c.keys) {
      if (s.together)
        ui::InjectKey(s.vk, s.down);
      else
        w.Key(s.vk, s.down);
    }
    // An arrow can be put back into the queue by the hook, so the test waits until no key message
    // is left before comparing. The pump after it handles what those keys posted.
    ASSERT_TRUE(PumpMessagesUntil([] { return !ui::IsKeyMessageWaiting(GetMainWindowHandle()); }, 2000));
    w.Pump();
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(g_windowKeys, c.windowKeys);
    // The cases share one window and table, so each undoes its state. Unlocking comes first, while
    // the entry that permits the lock is still assigned.
    if (c.locked) SetButtonLock(false);
    // Action 0 with no callback frees an entry. Once the case's entries are free the hook must be
    // gone too, or the next case would start with it installed.
    for (const auto& [index, act] : c.actions) Table().SetAction(index, 0, nullptr, nullptr, true);
    EXPECT_FALSE(ButtonHookInstalled());
  }
}

TEST_F(ButtonHook, HotKeysWithoutTheHook) {
  // With false as the last argument the same assignments work without the hook, so the events have
  // to come by the hot key and the window's ordinary key handling.
  Table().SetAction(5, 2, nullptr, &Record, false);
  Table().SetAction(1, 8, nullptr, &Record, false);
  EXPECT_FALSE(ButtonHookInstalled());
  // What the queue thread asks before it holds a media key back.
  EXPECT_TRUE(ButtonHotKeysRegistered());
  // The hardware button comes as a hot key with its release; the arrow as an ordinary key.
  for (const Step& s : std::vector<Step>{{0xC1, true}, {0xC1, false}, {ui::VK_UP, true}, {ui::VK_UP, false}})
    w.Key(s.vk, s.down);
  // The wait's result is not checked: if events are missing, the comparison below fails and prints
  // the ones that did arrive.
  PumpMessagesUntil([&] { return events.size() >= 4; }, 2000);
  EXPECT_EQ(events, (std::vector<std::string>{"press 2@5", "release 2@5", "press 8@1", "release 8@1"}));
  // Even without a hook, keys that were turned into button events must not also count as window
  // input.
  EXPECT_TRUE(g_windowKeys.empty());
}

TEST_F(ButtonHook, LockNeedsAWayBackAndPostsItsChanges) {
  GetSettings().showLockNotificationIcon = 1;
  // Nothing is assigned to unlock with yet, so this request must change nothing, and the
  // notification must stay hidden although the setting allows it.
  SetButtonLock(true);
  EXPECT_FALSE(IsButtonLocked());
  EXPECT_FALSE(IsLockNotificationShown());

  // Action 17 locks, and unlocks when held; 18 unlocks. With these assigned the same request
  // succeeds.
  Table().SetAction(5, 17, nullptr, &Record, true);
  Table().SetAction(6, 18, nullptr, &Record, true);
  SetButtonLock(true);
  EXPECT_TRUE(IsButtonLocked());
  EXPECT_TRUE(IsLockNotificationShown());
  SetButtonLock(false);
  EXPECT_FALSE(IsButtonLocked());
  EXPECT_FALSE(IsLockNotificationShown());
  ui::MSG msg;
  std::vector<ui::WPARAM> changes;
  // The changes are posted, so they still wait in the queue and are taken out here in order,
  // filtered to this one message.
  while (ui::PeekMessage(&msg, w.window, WMU_BUTTON_LOCK_CHANGED, WMU_BUTTON_LOCK_CHANGED, ui::PM_REMOVE))
    changes.push_back(msg.wParam);
  // Three requests but two messages, 1 for locked and 0 for unlocked: the refused first request
  // posts none.
  EXPECT_EQ(changes, (std::vector<ui::WPARAM>{1, 0}));
}

}  // namespace
}  // namespace orv::testing::app_button_table_test
