// The key hook and hot keys of the hardware-button table, the key sequences, and the button lock.
#include <algorithm>
#include <atomic>
#include <deque>

#include "app/app_messages.h"
#include "app/button_table_state.h"
#include "core/neighbours/main_window.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;

constexpr uint32_t kActionKey = 0x86;
constexpr uint32_t kCompanion83 = 0x83;
constexpr uint32_t kCompanion84 = 0x84;
constexpr uint32_t kLeftWin = 0x5B;
constexpr uint32_t kRightWin = 0x5C;
constexpr uint32_t kPowerKey = 0xDF;
constexpr uint32_t kContextKey = 0x5D;
constexpr int kCompanionHotKey83 = 1023;
constexpr int kCompanionHotKey84 = 1024;
// dwExtraInfo of the keys the hook injects: its marker behind a held-back arrow, and keys it hands back
// to the system (which must pass the hook untouched, or an arrow nobody takes is held back forever).
constexpr uintptr_t kMarkerTag = 0x4F56'4D4B;
constexpr uintptr_t kReplayTag = 0x4F56'5250;

// Key-sequence states.
enum Sequence : int {
  kIdle = 0,
  kActionKeyTaken = 1,
  kArrowHeld = 2,
  kAfterLeftWin = 3,
  kLeftWinTaken = 4,
  kAfterRightWin = 7,
};

struct HookState {
  ui::HWND owner = nullptr;
  ui::HWND hotKeyWindow = nullptr;
  ui::HHOOK hook = nullptr;
  // Read by the queue thread too.
  std::atomic<bool> hotKeysRegistered{false};
  bool allButtons = false;
  std::vector<int> hotKeyIds;
  int sequence = kIdle;  // S
  uint32_t pending = 0;  // P: the held-back arrow, or the key taken after the Windows key
  uint32_t companion = 0;  // Q
  int repeats = 0;         // N
  bool markerDue = false;  // the held-back arrow waits for its marker
  bool locked = false;
  bool notificationShown = false;
  // Keys handed back to the system, in order: they pass untouched when they come round again (else an
  // arrow nobody takes would be held back again without end).
  std::deque<std::pair<uint32_t, bool>> replays;
};

HookState& H() {
  static HookState state;
  return state;
}

bool ValidOwner() { return H().owner != nullptr && ui::IsWindow(H().owner); }

// U: the flag masks of the entries that take part, as they are now (actions change while the hook is in).
uint32_t UnionFlags() {
  uint32_t flags = 0;
  for (const ButtonEntry& e : Table().Entries())
    if (H().allButtons || e.action != 0) flags |= e.flags;
  return flags;
}

bool IsLockAction(int32_t action) { return action == 17 || action == 18 || action == 29; }

int32_t MapAllButtons() {
  Settings* s = PeekSettings();
  return s ? s->mapAllButtons : 0;
}

bool TrapAllWhenLocked() {
  Settings* s = PeekSettings();
  return s && s->trapAllWhenLocked;
}

// Step 6: the first entry that takes the key event. True when one did (the event is swallowed).
bool MatchEntry(uint32_t key, bool down, uint32_t required, uint32_t excluded) {
  const std::vector<ButtonEntry> entries = Table().Entries();
  const bool owner = ValidOwner();
  Settings* settings = PeekSettings();
  for (size_t i = 0; i < entries.size(); ++i) {
    const ButtonEntry& e = entries[i];
    if (e.key != key || (e.flags & required) != required || (e.flags & excluded) != 0) continue;
    if (owner) {
      ui::SendMessage(H().owner, WMU_BUTTON_ACTION, i, down ? 0 : 2);
      return true;
    }
    if (e.callback == nullptr) continue;
    if (H().locked && !IsLockAction(e.action) && !(settings && settings->IsActionPermitted(e.action))) continue;
    e.callback(e.context, static_cast<uint32_t>(e.action) | (down ? 0x10000u : 0x20000u), static_cast<uint32_t>(i));
    return true;
  }
  return false;
}

void Inject(uint32_t key, bool down, uintptr_t tag) {
  if (tag == kReplayTag) H().replays.emplace_back(key, down);
  ui::keybd_event(static_cast<uint8_t>(key), 0, ui::KEYEVENTF_SILENT | (down ? 0 : ui::KEYEVENTF_KEYUP), tag);
}

uint32_t CompanionFlag(uint32_t companion) {
  return companion == kCompanion83 ? kButtonCompanion83 : companion == kCompanion84 ? kButtonCompanion84 : 0;
}

// The held-back arrow's press, with the companion seen before its marker; handed back when nobody takes it.
void DeliverHeldArrow() {
  HookState& h = H();
  h.markerDue = false;
  if (!MatchEntry(h.pending, true, CompanionFlag(h.companion), 0)) Inject(h.pending, true, kReplayTag);
}

// Step 2. True when the event was taken (handled or held back).
bool HandleArrowSequence(uint32_t key, bool down, bool* result) {
  HookState& h = H();
  const bool arrow = key >= ui::VK_LEFT && key <= ui::VK_DOWN;
  const bool companion = key == kCompanion83 || key == kCompanion84;
  if (h.sequence == kArrowHeld && companion && h.markerDue && (UnionFlags() & CompanionFlag(key))) {
    if (down) h.companion = key;
    *result = true;
    return true;
  }
  if (h.sequence == kArrowHeld && companion && key == h.companion) {
    *result = true;  // the companion's key-up
    return true;
  }
  if (!arrow) return false;
  if (h.sequence == kArrowHeld && key == h.pending) {
    const uint32_t required = CompanionFlag(h.companion);
    if (down) {
      if (h.markerDue) {
        *result = true;  // still waiting for the marker
        return true;
      }
      ++h.repeats;
      *result = MatchEntry(key, true, required, 0);
      return true;
    }
    if (h.markerDue) {
      // Released before its marker: press and release together, or both back to the system in order.
      h.markerDue = false;
      if (MatchEntry(key, true, required, 0)) {
        MatchEntry(key, false, required, 0);
      } else {
        Inject(key, true, kReplayTag);
        Inject(key, false, kReplayTag);
      }
      *result = true;
    } else {
      *result = MatchEntry(key, false, required, 0);
    }
    h.sequence = kIdle;
    h.repeats = 0;
    h.companion = 0;
    return true;
  }
  if (!down || !(UnionFlags() & (kButtonCompanion83 | kButtonCompanion84))) return false;
  h.sequence = kArrowHeld;
  h.pending = key;
  h.companion = 0;
  h.repeats = 0;
  h.markerDue = true;
  Inject(0, false, kMarkerTag);
  *result = true;
  return true;
}

// Step 7's replay: the lock buttons held while the Windows key went down.
void ReplayHeldLockButtons() {
  ui::HWND main = GetMainWindowHandle();
  for (const ButtonEntry& e : Table().Entries()) {
    if (!IsLockAction(e.action) || !(ui::GetAsyncKeyState(static_cast<int>(e.key)) & 0x8000)) continue;
    if (e.key < 0xA0)
      HandleButtonKeyMessage(main, ui::WM_KEYDOWN, e.key, 0);
    else
      HandleButtonKeyMessage(main, ui::WM_HOTKEY, 0, static_cast<ui::LPARAM>(e.key << 16 | ui::MOD_WIN));
  }
}

// Steps 3-7 for one key event; true when it is swallowed.
bool RunHook(uint32_t key, bool down, uintptr_t extraInfo) {
  HookState& h = H();
  if (key == kPowerKey) return false;
  // The marker: injected behind a held-back arrow; without the hook it comes back as a key-up of key 0.
  if (extraInfo == kMarkerTag || (key == 0 && !down)) {
    if (h.sequence == kArrowHeld && h.markerDue && !down) DeliverHeldArrow();
    return true;
  }
  bool arrowResult = false;
  if (HandleArrowSequence(key, down, &arrowResult)) return arrowResult || (h.locked && !ValidOwner());
  if (h.sequence != kArrowHeld) h.repeats = 0;

  if (h.sequence == kActionKeyTaken) {
    if (key == ui::VK_RETURN) return true;
    if (key == kActionKey && !down) {
      h.sequence = kIdle;
      return MatchEntry(key, false, 0, 0) || true;
    }
  }
  if (h.sequence == kLeftWinTaken) {
    if (key == kLeftWin && !down) return true;
    if (key == h.pending && !down) {
      h.sequence = kIdle;
      MatchEntry(key, false, 0, 0);
      return true;
    }
  }
  if (h.sequence == kAfterRightWin && key == kRightWin && !down) {
    h.sequence = kIdle;
    return true;
  }

  const bool afterWin = h.sequence == kAfterLeftWin || h.sequence == kAfterRightWin;
  uint32_t required = 0, excluded = 0;
  if (key == 0x75 || key == 0x76) {
    if (afterWin)
      required = kButtonWinPrefix;
    else
      excluded = kButtonWinPrefix;
  }
  const bool matched = MatchEntry(key, down, required, excluded);
  if (matched) {
    if (key == kActionKey && down) h.sequence = kActionKeyTaken;
    if (h.sequence == kAfterLeftWin && down) {
      h.sequence = kLeftWinTaken;
      h.pending = key;
    }
    return true;
  }
  if (down && key == kLeftWin && h.sequence != kAfterLeftWin) {
    if (h.locked && TrapAllWhenLocked()) ReplayHeldLockButtons();
    h.sequence = kAfterLeftWin;
    return true;
  }
  if (down && key == kRightWin) {
    h.sequence = kAfterRightWin;
    return true;
  }
  if (h.sequence == kAfterLeftWin && key != kLeftWin) {
    // Nobody takes the pair: the system gets it back as it came.
    h.sequence = kIdle;
    Inject(kLeftWin, false, kReplayTag);
    Inject(key, false, kReplayTag);
    Inject(kLeftWin, true, kReplayTag);
    Inject(key, down, kReplayTag);
    return true;
  }
  return h.locked && !ValidOwner();
}

ui::LRESULT HookProc(int code, ui::WPARAM message, ui::LPARAM lParam) {
  return ButtonKeyboardHookProc(code, message, lParam);
}

// True (and forgotten) when the event is the next key the hook handed back.
bool TakeReplay(uint32_t key, bool down) {
  auto& replays = H().replays;
  if (replays.empty() || replays.front() != std::make_pair(key, down)) return false;
  replays.pop_front();
  return true;
}

}  // namespace

ui::LRESULT ButtonKeyboardHookProc(int code, ui::WPARAM message, ui::LPARAM keyRecord) {
  const auto* record = reinterpret_cast<const ui::KBDLLHOOKSTRUCT*>(keyRecord);
  if (code != ui::HC_ACTION || record == nullptr || (message != ui::WM_KEYDOWN && message != ui::WM_KEYUP))
    return ui::CallNextHookEx(H().hook, code, message, keyRecord);
  if ((record->flags & ui::LLKHF_INJECTED) && record->dwExtraInfo == kReplayTag) {
    TakeReplay(record->vkCode, message == ui::WM_KEYDOWN);
    return ui::CallNextHookEx(H().hook, code, message, keyRecord);
  }
  const uintptr_t extra = (record->flags & ui::LLKHF_INJECTED) ? record->dwExtraInfo : 0;
  if (RunHook(record->vkCode, message == ui::WM_KEYDOWN, extra)) return -1;
  return ui::CallNextHookEx(H().hook, code, message, keyRecord);
}

void InstallButtonHooks(bool useHook, bool allButtons) {
  Table().Load();
  HookState& h = H();
  if (h.hook != nullptr) return;
  if (h.hotKeysRegistered) {
    if (!useHook) UninstallButtonHooks();
    if (h.hotKeysRegistered) return;
  }
  if (useHook) h.hook = ui::SetWindowsHookEx(ui::WH_KEYBOARD_LL, &HookProc, nullptr, 0);
  h.allButtons = allButtons;
  if (h.hook != nullptr) return;
  const std::vector<ButtonEntry> entries = Table().Entries();
  auto takesPart = [&](const ButtonEntry& e) { return allButtons || e.action != 0; };

  h.hotKeyWindow = ValidOwner() ? h.owner : GetMainWindowHandle();
  if (h.hotKeyWindow == nullptr || !ui::IsWindow(h.hotKeyWindow)) return;
  auto add = [&](int id, ui::UINT modifiers, ui::UINT key) {
    if (std::find(h.hotKeyIds.begin(), h.hotKeyIds.end(), id) != h.hotKeyIds.end()) return;
    // Releases come as hot keys too: a held button needs its release.
    if (ui::RegisterHotKey(h.hotKeyWindow, id, modifiers | ui::MOD_KEYUP, key)) h.hotKeyIds.push_back(id);
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const ButtonEntry& e = entries[i];
    if (!takesPart(e)) continue;
    ui::UINT modifiers = e.modifiers;
    if (modifiers == 0 && (e.key & 0xC0) == 0xC0) modifiers = ui::MOD_WIN;
    if (e.flags & kButtonCompanion83)
      add(kCompanionHotKey83, 0, kCompanion83);
    else if (e.flags & kButtonCompanion84)
      add(kCompanionHotKey84, 0, kCompanion84);
    else if (e.flags & kButtonMenuBarKey)
      continue;  // the menu bar has no key of its own here: the key reaches the window as it is
    else if (e.key >= 0xA0 || (e.flags & kButtonWinPrefix))
      add(static_cast<int>(i) + 1, modifiers & ~ui::MOD_KEYUP, e.key);
  }
  h.hotKeysRegistered = true;
}

bool ButtonHotKeysRegistered() { return H().hotKeysRegistered; }

void UninstallButtonHooks() {
  HookState& h = H();
  if (h.hook != nullptr) ui::UnhookWindowsHookEx(h.hook);
  h.hook = nullptr;
  if (h.hotKeysRegistered) {
    for (int id : h.hotKeyIds) ui::UnregisterHotKey(h.hotKeyWindow, id);
    h.hotKeyIds.clear();
    h.hotKeysRegistered = false;
  }
  h.sequence = kIdle;
  h.pending = h.companion = 0;
  h.repeats = 0;
  h.markerDue = false;
  h.replays.clear();
  if (h.locked) {
    // Quietly: SetButtonLock(false) would put the hooks straight back.
    h.locked = false;
    RemoveLockNotification();
    if (ui::HWND main = GetMainWindowHandle()) ui::PostMessage(main, WMU_BUTTON_LOCK_CHANGED, 0, 0);
  }
  h.hotKeyWindow = nullptr;
  h.allButtons = false;
}

bool ButtonHookInstalled() { return H().hook != nullptr; }

void SetButtonOwnerWindow(ui::HWND window) {
  H().owner = window;
  InstallButtonHooks(MapAllButtons() != 0, true);
}

ui::HWND GetButtonOwnerWindow() { return ValidOwner() ? H().owner : nullptr; }

void ReleaseIdleButtonHook() {
  H().owner = nullptr;
  if (!Table().AnyAction()) UninstallButtonHooks();
}

intptr_t HandleButtonKeyMessage(ui::HWND, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  uint32_t key = 0;
  bool down = true;
  if (message == ui::WM_KEYDOWN || message == ui::WM_KEYUP) {
    key = static_cast<uint32_t>(wParam) & 0xFFFF;
    down = message == ui::WM_KEYDOWN;
    if (plat::device::IsSmartphone() && key == ui::VK_RETURN && ((lParam >> 16) & 0xFF) != 0) key = kActionKey;
    // With the hook in, the window only gets what the hook passed on; without, the keys handed back
    // come round as messages.
    if (ButtonHookInstalled() || TakeReplay(key, down)) return 0;
    if (!down && key == kContextKey) RunHook(key, true, 0);
    if (down && key >= 0xA0) return 0;
  } else if (message == ui::WM_HOTKEY) {
    key = (static_cast<uint32_t>(lParam) >> 16) & 0xFFFF;
    const int id = static_cast<int>(wParam);
    if (key == 0) {
      const std::vector<ButtonEntry> entries = Table().Entries();
      if (id >= 1 && static_cast<size_t>(id) <= entries.size())
        key = entries[static_cast<size_t>(id) - 1].key;
      else if (id == kCompanionHotKey83)
        key = kCompanion83;
      else if (id == kCompanionHotKey84)
        key = kCompanion84;
    }
    down = (lParam & ui::MOD_KEYUP) == 0;
  } else {
    return 0;
  }
  ui::KBDLLHOOKSTRUCT record{key, 0, 0, plat::time::GetTickCount(), 0};
  return ButtonKeyboardHookProc(ui::HC_ACTION, down ? ui::WM_KEYDOWN : ui::WM_KEYUP,
                                reinterpret_cast<ui::LPARAM>(&record)) == -1
             ? 1
             : 0;
}

bool IsButtonActionHeld(int32_t action, bool clear) {
  for (const ButtonEntry& e : Table().Entries()) {
    if (e.action != action) continue;
    uint32_t key = e.key;
    if (key == kActionKey && plat::device::IsSmartphone()) key = ui::VK_RETURN;
    const int16_t state = ui::GetAsyncKeyState(static_cast<int>(key));
    (void)clear;  // reading the state clears its pressed-since bit anyway
    if (state & 0x8000) return true;
  }
  return false;
}

bool IsButtonLocked() { return H().locked; }

void SetButtonLock(bool on) {
  HookState& h = H();
  if (on && h.notificationShown) SetButtonLock(false);
  ui::HWND main = GetMainWindowHandle();
  if (!on) {
    RemoveLockNotification();
    const bool was = h.locked;
    h.locked = false;
    if (was) InstallButtonHooks(MapAllButtons() != 0, false);
    if (main) ui::PostMessage(main, WMU_BUTTON_LOCK_CHANGED, 0, 0);
    return;
  }
  const std::vector<ButtonEntry> entries = Table().Entries();
  auto lockEntry = std::find_if(entries.begin(), entries.end(), [](const ButtonEntry& e) { return IsLockAction(e.action); });
  if (lockEntry == entries.end()) return;
  ShowLockNotification(static_cast<int>(lockEntry - entries.begin()));
  const bool was = h.locked;
  if (!was) InstallButtonHooks(MapAllButtons() != 0, true);
  h.locked = true;
  if (main) ui::PostMessage(main, WMU_BUTTON_LOCK_CHANGED, 1, 0);
}

void SetLockNotificationShown(bool shown) { H().notificationShown = shown; }
bool IsLockNotificationShown() { return H().notificationShown; }

}  // namespace orv
