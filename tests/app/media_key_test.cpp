// Media keys from the player's queue (a headset or remote) through DeliverMediaKey and the real main
// window: the play/pause filter by playback state and `buttonFlags`, the ids counted from 27, and the
// Assign Button dialog receiving the key instead of its action running.
#include <gtest/gtest.h>

#include <vector>

#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/button_keys.h"
#include "app/queue_thread.h"
#include "foundation/neighbours/button_table.h"
#include "main_window_fixture.h"

namespace app_media_key_test {

namespace {

using namespace app_test;

struct Posted {
  ui::UINT message;
  ui::WPARAM wParam;
  ui::LPARAM lParam;
  bool operator==(const Posted&) const = default;
};

std::vector<Posted> g_owned;

ui::LRESULT OwnerProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == orv::WMU_BUTTON_ACTION) g_owned.push_back({message, wParam, lParam});
  return ui::DefWindowProc(window, message, wParam, lParam);
}

class AppMediaKeys : public AppMainWindow {
 protected:
  std::vector<Posted> Take() {
    std::vector<Posted> posted;
    ui::MSG msg;
    while (ui::PeekMessage(&msg, receiver_, 0, 0, ui::PM_REMOVE)) posted.push_back({msg.message, msg.wParam, msg.lParam});
    return posted;
  }
};

std::vector<Posted> Action(int32_t action) {
  return {{orv::WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(action), orv::kButtonQueuedPress},
          {orv::WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(action), orv::kButtonQueuedRelease}};
}

TEST_F(AppMediaKeys, PlayAndPauseAreFilteredByWhatThePlayerDoes) {
  enum State { kStopped, kPlaying, kPaused };
  struct Case {
    uint32_t operation;
    State state;
    int32_t flags;
    int32_t action;  // 0: nothing is posted
    bool hotKeys = false;  // the buttons' hot keys are registered
  } cases[] = {
      {0x44, kStopped, 0, 1},    {0x1B, kStopped, 0, 1},     // 27 counts as play (27 + 41)
      {0x44, kPlaying, 0, 1},    {0x44, kPlaying, 0x8, 0},   {0x44, kPaused, 0x8, 1},
      {0x46, kPlaying, 0, 1},    {0x46, kStopped, 0, 1},     {0x46, kStopped, 0x20, 0},
      {0x46, kPaused, 0, 0},     {0x46, kPaused, 0x10, 1},   {0x1D, kPaused, 0x10, 1},  // 29: pause
      {0x45, kPlaying, 0x8, 4},  {0x4B, kStopped, 0x20, 5},  {0x22, kStopped, 0, 5},     // 34: next
      {0x4C, kStopped, 0, 6},    {0x47, kStopped, 0, 0},     {0x4B, kStopped, 0x40, 0},
      {0x44, kStopped, 0x40, 0},
      // Bit 6 holds keys back only while the hot keys are not registered.
      {0x4B, kStopped, 0x40, 5, true}, {0x44, kStopped, 0x40, 1, true}, {0x46, kStopped, 0x60, 0, true},
  };
  for (const Case& c : cases) {
    orv::MediaKeyState state;
    state.playing = c.state != kStopped;
    state.paused = c.state == kPaused;
    state.buttonFlags = c.flags;
    state.hotKeysRegistered = c.hotKeys;
    orv::DeliverMediaKey(receiver_, c.operation, state);
    EXPECT_EQ(Take(), c.action ? Action(c.action) : std::vector<Posted>{})
        << "operation " << c.operation << " state " << c.state << " flags " << c.flags << " hot keys " << c.hotKeys;
  }
}

TEST_F(AppMediaKeys, AnOwnerWindowReceivesTheKeyToAssign) {
  ui::WNDCLASS wc;
  wc.lpfnWndProc = &OwnerProc;
  wc.lpszClassName = u"AppTestButtonOwner";
  ui::RegisterClass(&wc);
  ui::HWND owner = ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  orv::SetButtonOwnerWindow(owner);
  const int entry = orv::FindButtonByKeyValue(0xB0);
  ASSERT_GE(entry, 0);

  orv::DeliverMediaKey(receiver_, 0x4B, {});
  const auto hotKey = static_cast<ui::WPARAM>(entry + 1);
  EXPECT_EQ(Take(), (std::vector<Posted>{{ui::WM_KEYDOWN, 0xB0, 0x10001},
                                         {ui::WM_HOTKEY, hotKey, 0},
                                         {ui::WM_HOTKEY, hotKey, ui::MOD_KEYUP},
                                         {ui::WM_KEYUP, 0xB0, static_cast<ui::LPARAM>(0xC0010001u)}}));

  // Through the main window the owner sees the entry pressed, then released.
  orv::DeliverMediaKey(window_, 0x4B, {});
  Pump([] { return g_owned.size() >= 2; });
  ASSERT_GE(g_owned.size(), 2u);
  EXPECT_EQ(g_owned.front(), (Posted{orv::WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(entry), 0}));
  EXPECT_EQ(g_owned.back(), (Posted{orv::WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(entry), 2}));
  orv::ReleaseIdleButtonHook();
  ui::DestroyWindow(owner);
}

}  // namespace

}  // namespace app_media_key_test
