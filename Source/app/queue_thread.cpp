/*
 * Runs a background thread that sleeps in poll on several queues and turns what arrives into
 * messages posted to the main window. StartMessageQueueThread creates the wake descriptor and the
 * thread, and waits until QueueThreadBody has opened its queues. On each wake-up the body drains
 * device notices, power notices and the named queues in that order, passing records through
 * DecodeQueueRecord to CommandMessages or DeliverMediaKey. Power handling is the exception to
 * posting: it can change the power state and show the window directly. Stopping needs both the
 * stop event and the wake descriptor, since poll does not see the event.
 */
#include "app/queue_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/button_keys.h"
#include "core/player_core.h"
#include "foundation/neighbours/button_table.h"
#include "foundation/settings.h"
#include "platform/device/notifications.h"
#include "platform/ipc/local_queue.h"
#include "platform/ipc/msg_queue.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/text/utf.h"
#include "platform/sync/waitable.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;

namespace {

// The two limits of StormGuard: more than 50 empty wake-ups inside one 5000 ms window end the
// thread.
constexpr uint32_t kStormWindowMs = 5000;
constexpr uint32_t kStormLimit = 50;
// Device notices are read up to 160 bytes.
constexpr size_t kDeviceRecordMax = 160;
constexpr char16_t kMediaPlayerPreferences[] = u"SOFTWARE\\Microsoft\\MediaPlayer\\Preferences";

constexpr uint32_t kVkMediaNext = 0xB0;
constexpr uint32_t kVkMediaPrevious = 0xB1;
constexpr uint32_t kVkMediaStop = 0xB2;
constexpr uint32_t kVkMediaPlayPause = 0xB3;
constexpr uint32_t kVkMediaRewind = 0xB6;
constexpr uint32_t kVkMediaForward = 0xB7;
constexpr uint32_t kOperationPlay = 0x44;
constexpr uint32_t kOperationPause = 0x46;
constexpr int32_t kActionPlayPause = 1;

// Built byte by byte, so the record needs no alignment and reads the same on a host of either byte
// order: 01 DE C0 00 gives 0x00C0DE01.
uint32_t ReadWord(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Play and pause arrive as one play/pause key, so they are filtered by what the player does now.
bool DeliverPlayPause(uint32_t operation, const MediaKeyState& state) {
  // Anything but play is treated as pause, so callers pass just these two operations.
  const bool play = operation == kOperationPlay;
  // Playing: pause always passes, and play passes unless flag 0x8 is set. When it passes, the
  // toggle pauses the player.
  if (state.playing && !state.paused) return play ? (state.buttonFlags & 0x8) == 0 : true;
  // Stopped: play always passes, while pause passes unless flag 0x20 is set.
  if (!state.playing) return play ? true : (state.buttonFlags & 0x20) == 0;
  // Paused: here the flag works the other way round, as pause passes only when 0x10 is set, so
  // with no flags set a pause leaves a paused player alone.
  return play ? true : (state.buttonFlags & 0x10) != 0;
}

// Takes the player's state at the moment of delivery, on the queue thread. A missing core counts
// as stopped and missing settings as no flags; DeliverMediaKey then drops the key anyway for want
// of settings.
void DeliverQueuedMediaKey(ui::HWND window, uint32_t operation) {
  PlayerCore* core = PeekPlayerCore();
  const Settings* settings = PeekSettings();
  MediaKeyState state;
  state.playing = core && core->IsPlaying();
  state.paused = state.playing && core->IsPaused();
  state.buttonFlags = settings ? settings->buttonFlags : 0;
  state.hotKeysRegistered = ButtonHotKeysRegistered();
  DeliverMediaKey(window, operation, state);
}

}  // namespace

void DeliverMediaKey(ui::HWND window, uint32_t operation, const MediaKeyState& state) {
  // Moves the low ids onto the range MediaKeyForOperation knows: 27 becomes 68 (0x44, play) and 29
  // becomes 70 (0x46, pause). An id such as 0 becomes 41, which has no key and is dropped below.
  if (operation < 37) operation += 41;
  const uint32_t key = MediaKeyForOperation(operation);
  if (!key) return;
  const Settings* settings = PeekSettings();
  const int entry = FindButtonByKeyValue(key);
  if (operation == kOperationPlay || operation == kOperationPause) {
    // The state filter applies only while the button still means play/pause. A button the user
    // gave another command runs it for play and pause alike, whatever the player is doing.
    const bool filtered = entry < 0 || (settings && settings->GetButtonCommand(entry) == kActionPlayPause);
    if (filtered && !DeliverPlayPause(operation, state)) return;
  }
  // With flag 0x40 set, queued keys count only while the buttons' hot keys are registered. A key
  // without a table entry, or one that comes before the settings exist, has no command to look up.
  if ((!state.hotKeysRegistered && (state.buttonFlags & 0x40) != 0) || entry < 0 || !settings) return;
  // While a dialog owns the buttons (Assign Button) the key comes round as a pressed hardware key, so
  // a headset or remote key can be assigned rather than run.
  if (GetButtonOwnerWindow()) {
    // Hot key ids start at 1, so table entry 0 is posted as id 1. The four messages keep the order
    // of a real press: key down, hot key down, hot key up, key up. In the key-up value the two top
    // bits mark a key that was down and is now released.
    const auto hotKey = static_cast<ui::WPARAM>(entry + 1);
    ui::PostMessage(window, ui::WM_KEYDOWN, key, 0x10001);
    ui::PostMessage(window, ui::WM_HOTKEY, hotKey, 0);
    ui::PostMessage(window, ui::WM_HOTKEY, hotKey, ui::MOD_KEYUP);
    ui::PostMessage(window, ui::WM_KEYUP, key, static_cast<ui::LPARAM>(0xC0010001u));
    return;
  }
  // Command 0 means nothing is assigned, so neither half of the press is posted.
  const int32_t action = settings->GetButtonCommand(entry);
  if (action == 0) return;
  // Press and release are posted as a pair because a queued record stands for a whole key stroke
  // and no separate release follows it.
  ui::PostMessage(window, WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(action), kButtonQueuedPress);
  ui::PostMessage(window, WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(action), kButtonQueuedRelease);
}

namespace {

// Reads every waiting record of one queue; whether any came.
bool DrainQueue(plat::ipc::MsgQueue& queue, ui::HWND window, bool commands) {
  // Counts records taken off the queue, not records understood: a malformed or unknown one still
  // proves that the queue works and must not feed the storm guard.
  bool any = false;
  uint8_t buffer[kQueueRecordMax];
  for (;;) {
    size_t read = 0;
    // The zero timeout makes an empty queue return an error at once, which ends the loop. A record
    // too long for the buffer is still handled, from the part that was read.
    const uint32_t error = queue.Read(buffer, sizeof buffer, &read, 0);
    if (error != 0 && error != plat::ERROR_INSUFFICIENT_BUFFER) break;
    any = true;
    const auto record = DecodeQueueRecord(buffer, read);
    if (!record) continue;
    // With `commands` false a command record matches neither branch and is dropped, so that queue
    // can deliver media keys only.
    if (record->code == kQueueCodeCommand && commands) {
      for (const PostedMessage& m : CommandMessages(*record)) ui::PostMessage(window, m.message, m.wParam, m.lParam);
    } else if (record->code == kQueueCodeMediaKey) {
      DeliverQueuedMediaKey(window, record->value);
    }
  }
  return any;
}

// The output device the player last saw attached; a different one attached later is a change.
struct AudioDeviceWatch {
  bool known = false;
  bool attached = false;
  std::u16string name;

  // Whether the notice marks a change of output device.
  bool Take(const plat::device::DeviceDetail& detail, size_t size) {
    // Checked before the name is used, because the length computed below subtracts the header from
    // `size` and would wrap round on a shorter record.
    if (size < plat::device::kDeviceDetailHeader || detail.deviceClass != plat::device::kAudioOutputClass)
      return false;
    // A notice cut short still names its device: the name ends where the record does.
    const size_t chars = std::min((size - plat::device::kDeviceDetailHeader) / sizeof(char16_t),
                                  std::size(detail.name));
    std::u16string_view given(detail.name, chars);
    given = given.substr(0, given.find(u'\0'));
    if (!detail.attached) {
      // Only the loss of the remembered device matters. After A is replaced by B, a late detach
      // notice for A leaves B attached.
      if (known && plat::text::EqualsNoCase(given, name)) attached = false;
      return false;
    }
    // The first device, or the first one after the remembered device went away, becomes the
    // baseline and reports nothing. So A then B is a change, but A, detach of A, then B is not.
    if (!known || !attached) {
      known = attached = true;
      name = given;
      return false;
    }
    if (plat::text::EqualsNoCase(given, name)) return false;
    // Copies the text: `given` points into the caller's buffer, which the next read overwrites.
    name = given;
    return true;
  }
};

// Reads every waiting notice; whether any came and whether the device changed.
bool DrainDeviceQueue(plat::ipc::LocalQueue& queue, AudioDeviceWatch& watch, bool* changed) {
  // One `detail` is reused for each read, so only the first `read` bytes belong to the current
  // notice; Take gets that size to keep it off leftovers. `changed` is only ever set here, and the
  // caller must clear it first.
  bool any = false;
  plat::device::DeviceDetail detail;
  for (;;) {
    size_t read = 0;
    const uint32_t error = queue.Read(&detail, sizeof detail, &read);
    if (error != 0 && error != plat::ERROR_INSUFFICIENT_BUFFER) break;
    any = true;
    if (watch.Take(detail, read)) *changed = true;
  }
  return any;
}

// Same draining rule as the other queues: each record read counts, even one too short to act on.
bool DrainPowerQueue(plat::ipc::LocalQueue& queue, ui::HWND window) {
  namespace power = plat::power;
  bool any = false;
  power::PowerBroadcast record;
  for (;;) {
    size_t read = 0;
    const uint32_t error = queue.Read(&record, sizeof record, &read);
    if (error != 0 && error != plat::ERROR_INSUFFICIENT_BUFFER) break;
    any = true;
    // Only the message and flags are used, so a record that ends after them is complete enough.
    if (read < sizeof record.message + sizeof record.flags) continue;
    constexpr uint32_t kAsleep = power::POWER_STATE_OFF | power::POWER_STATE_IDLE | power::POWER_STATE_SUSPEND |
                                 power::POWER_STATE_UNATTENDED;
    if (record.message == power::PBT_RESUME) {
      // A resume may arrive while the device is still in one of the sleeping states, or has gone
      // back to one; the window is told only when none of them holds now.
      if ((power::GetSystemPowerState() & kAsleep) == 0) ui::PostMessage(window, WMU_POWER_RESUMED, 0, 0);
    } else if (record.message == power::PBT_TRANSITION && (record.flags & power::POWER_STATE_UNATTENDED)) {
      // Playing on into unattended mode would leave the user without a screen: keep the display up.
      PlayerCore* core = PeekPlayerCore();
      const Settings* settings = PeekSettings();
      // Acts only for a player that is audibly running, and only when flag 0x4 asks for it.
      if (core && core->IsPlaying() && !core->IsPaused() && settings && (settings->buttonFlags & 0x4)) {
        power::SetSystemPowerState(power::POWER_STATE_IDLE);
        ui::ShowWindow(window, ui::SW_SHOW);
        ui::SetForegroundWindow(window);
      }
    }
  }
  return any;
}

// The thread's whole life. `listening` must be set on each way through the setup, because the
// starter waits for it without a time limit. `wake` belongs to MessageQueueThread, which closes it
// after the join.
uint32_t QueueThreadBody(const std::shared_ptr<plat::sync::Event>& stop, int wake, ui::HWND window, bool avrcp,
                         plat::sync::Event& listening) {
  const auto devices = plat::ipc::LocalQueue::Create(kDeviceRecordMax);
  const auto power = plat::ipc::LocalQueue::Create(kQueueRecordMax);
  if (!devices || !power) {
    listening.Set();
    return 0;
  }
  plat::ipc::MsgQueueOptions options;
  options.flags = plat::ipc::MSGQUEUE_ALLOW_BROKEN;
  options.max_message_size = kQueueRecordMax;
  options.read_access = true;
  plat::ipc::MsgQueue player = plat::ipc::MsgQueue::Create(kPlayerQueueName, options);
  plat::ipc::MsgQueue remote;
  // Without the setting `remote` stays default-made, and the valid() checks keep it out of both
  // the poll set and the draining.
  if (avrcp) remote = plat::ipc::MsgQueue::Create(kAvrcpQueueName, options);
  const auto deviceNotices = plat::device::RequestDeviceNotifications(plat::device::kAudioOutputClass, devices, true);
  const auto powerNotices =
      plat::power::RequestPowerNotifications(power, plat::power::PBT_TRANSITION | plat::power::PBT_RESUME);
  // Set only after both notification requests, so no notice falls between the starter's return and
  // the first wait.
  listening.Set();
  AudioDeviceWatch watch;
  StormGuard guard;
  // The stop event is tested here alone on the normal path, so the wake descriptor has to bring
  // the loop back round. Without device notices the loop is skipped and the thread goes straight
  // to its cleanup.
  while (deviceNotices && plat::sync::WaitForSingleObject(*stop, 0) != plat::sync::WAIT_OBJECT_0) {
    // Asleep until a record comes or Stop wakes it: a quiet player costs no wake-ups.
    pollfd fds[5];
    nfds_t count = 0;
    // The first three slots are fixed, and the code below relies on 0 being the wake descriptor
    // and 1 the device queue. The optional queues go last so that they shift nothing.
    fds[count++] = {wake, POLLIN, 0};
    fds[count++] = {devices->PollHandle(), POLLIN, 0};
    fds[count++] = {power->PollHandle(), POLLIN, 0};
    if (player.valid()) fds[count++] = {player.PollHandle(), POLLIN, 0};
    if (remote.valid()) fds[count++] = {remote.PollHandle(), POLLIN, 0};
    const int ready = ::poll(fds, count, -1);
    // An interrupted poll is simply retried. The wake descriptor is not read, so it stays ready
    // until the stop event is seen at the top of the loop.
    if (ready <= 0 || (fds[0].revents & POLLIN)) continue;
    bool changed = false;
    const uint32_t delayMs = (fds[1].revents & POLLIN) ? GetAudioDeviceChangeDelay() : 0;
    bool read = DrainDeviceQueue(*devices, watch, &changed);
    // Added in 64 bits because a delay of 0xFFFFFFFF plus 100 would wrap to 99 ms. The cap stays
    // one below INFINITE, which would mean waiting for ever. Several changes drained together give
    // a single message.
    if (changed) {
      // The new device settles first; a stop ends the wait (and the thread) at once.
      const auto settle = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{delayMs} + 100, plat::sync::INFINITE - 1));
      if (plat::sync::WaitForSingleObject(*stop, settle) == plat::sync::WAIT_OBJECT_0) break;
      ui::PostMessage(window, WMU_AUDIO_DEVICE_CHANGED, 0, 0);
    }
    // The drain stands to the left of the || on purpose: the other way round, one queue with
    // records would keep the later ones from being read.
    read = DrainPowerQueue(*power, window) || read;
    if (player.valid()) read = DrainQueue(player, window, true) || read;
    if (remote.valid()) read = DrainQueue(remote, window, false) || read;
    // Wake-ups that read nothing are a broken queue spinning; real records never end the thread.
    if (!read && guard.Idle(plat::time::GetTickCount())) break;
  }
  plat::device::StopDeviceNotifications(deviceNotices);
  plat::power::StopPowerNotifications(powerNotices);
  return 0;
}

}  // namespace

std::optional<PlayerQueueMessage> DecodeQueueRecord(const uint8_t* bytes, size_t size) {
  if (!bytes || size < kQueueRecordMin) return std::nullopt;
  return PlayerQueueMessage{ReadWord(bytes), ReadWord(bytes + 4), ReadWord(bytes + 8)};
}

// The three words fill 12 of the 24 bytes and the rest stay zero. Low byte first mirrors ReadWord,
// so DecodeQueueRecord returns the same three words.
std::vector<uint8_t> EncodeQueueRecord(const PlayerQueueMessage& message) {
  std::vector<uint8_t> bytes(kQueueRecordSize, 0);
  const uint32_t words[3] = {message.code, message.value, message.kind};
  for (size_t i = 0; i < 3; ++i)
    for (size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  return bytes;
}

// A record of another code, or a command of a kind other than 0 or 1, gives an empty list and so
// posts nothing.
std::vector<PostedMessage> CommandMessages(const PlayerQueueMessage& message) {
  if (message.code != kQueueCodeCommand) return {};
  if (message.kind == 0)
    return {{WMU_BUTTON_ACTION, message.value, kButtonQueuedPress},
            {WMU_BUTTON_ACTION, message.value, kButtonQueuedRelease}};
  if (message.kind == 1) return {{WMU_BUTTON_ACTION, message.value, kButtonRemote}};
  return {};
}

// Reads the registry on each call, so a changed value applies from the next device notice without
// a restart.
uint32_t GetAudioDeviceChangeDelay() {
  plat::registry::DWORD delay = 0;
  if (plat::registry::RegistryGetDWORD(plat::registry::HKEY_LOCAL_MACHINE, kMediaPlayerPreferences,
                                       u"AudioDeviceChangeDelay", &delay) != plat::registry::S_OK)
    return 0;
  return delay;
}

uint32_t MediaKeyForOperation(uint32_t operation) {
  switch (operation) {
    case 0x44:
    case 0x46: return kVkMediaPlayPause;
    case 0x45: return kVkMediaStop;
    case 0x48: return kVkMediaRewind;
    case 0x49: return kVkMediaForward;
    case 0x4B: return kVkMediaNext;
    case 0x4C: return kVkMediaPrevious;
    default: return 0;
  }
}

// The window starts at the first empty wake-up and does not slide. With wake-ups from tick 0, the
// 51st at 4900 returns true; one at 5000 opens a new window and counts as its first. `started_` is
// needed because 0 is itself a valid tick.
bool StormGuard::Idle(uint32_t tick) {
  if (!started_ || plat::time::TickElapsed(windowStart_, tick) >= kStormWindowMs) {
    started_ = true;
    windowStart_ = tick;
    count_ = 0;
  }
  return ++count_ > kStormLimit;
}

// Joins before closing, since the thread polls this descriptor until it ends.
MessageQueueThread::~MessageQueueThread() {
  Stop();
  if (wake_ >= 0) close(wake_);
}

// The event is set before the wake-up so that the woken thread finds it set. A second call does no
// harm: the thread pointer is then empty and there is nothing to join.
void MessageQueueThread::Stop() {
  if (stop_) stop_->Set();
  if (wake_ >= 0) eventfd_write(wake_, 1);
  if (thread_) thread_->Join();
  thread_.reset();
}

std::unique_ptr<MessageQueueThread> StartMessageQueueThread(std::shared_ptr<plat::sync::Event> stop) {
  auto queues = std::unique_ptr<MessageQueueThread>(new MessageQueueThread);
  queues->stop_ = stop;
  queues->wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (queues->wake_ < 0) return nullptr;
  // The window and the setting are read on the caller's thread and passed by value, so a later
  // change of either does not reach the running thread.
  const ui::HWND window = App().mainWindow;
  const bool avrcp = GetSettings().enableAVRCP != 0;
  const int wake = queues->wake_;
  // Power notices are not replayed to a late listener: the caller goes on only once the thread listens.
  auto listening = std::make_shared<plat::sync::Event>(true, false);
  auto thread = std::make_unique<plat::sync::Thread>();
  if (!thread->Start([stop, wake, window, avrcp, listening](plat::sync::StopToken) {
        return QueueThreadBody(stop, wake, window, avrcp, *listening);
      }))
    return nullptr;
  // Returns as well when the body gave up during setup, so a returned object does not prove that
  // the thread is still listening.
  plat::sync::WaitForSingleObject(*listening, plat::sync::INFINITE);
  queues->thread_ = std::move(thread);
  return queues;
}

}  // namespace orv
