#pragma once
// The thread that listens to the system for the main window: audio output devices that come and go, the
// power notifications (resume, unattended mode), and the player's named message queues ("OrvantoMsgQ",
// and "Avrcp10MsgQ" when the setting enables it), through which other processes and the plug-ins send
// commands and media keys. Every event becomes a message posted to the main window.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/ui/types.h"

namespace orv {

inline constexpr char16_t kPlayerQueueName[] = u"OrvantoMsgQ";
inline constexpr char16_t kAvrcpQueueName[] = u"Avrcp10MsgQ";
inline constexpr uint32_t kQueueCodeCommand = 0x00C0DE01;
inline constexpr uint32_t kQueueCodeMediaKey = 124;
// Writers send 24 bytes; the reader takes up to 44 and ignores records under 12.
inline constexpr size_t kQueueRecordSize = 24;
inline constexpr size_t kQueueRecordMax = 44;
inline constexpr size_t kQueueRecordMin = 12;

// One record of the player's queues: little-endian words code, value, kind, then zeros.
struct PlayerQueueMessage {
  uint32_t code = 0;
  uint32_t value = 0;
  uint32_t kind = 0;
};
std::optional<PlayerQueueMessage> DecodeQueueRecord(const uint8_t* bytes, size_t size);
std::vector<uint8_t> EncodeQueueRecord(const PlayerQueueMessage& message);

// What a record asks the main window for, before the media-key filters: the messages to post.
struct PostedMessage {
  plat::ui::UINT message;
  plat::ui::WPARAM wParam;
  plat::ui::LPARAM lParam;
};
// A command record's messages (kind 0: press and release; kind 1: a one-shot remote request).
std::vector<PostedMessage> CommandMessages(const PlayerQueueMessage& message);
// The virtual key of a media-key operation id (ids below 37 are counted from 27); 0 for none.
uint32_t MediaKeyForOperation(uint32_t operation);

// What the play/pause filter of a media key looks at.
struct MediaKeyState {
  bool playing = false;
  bool paused = false;
  int32_t buttonFlags = 0;  // the setting `buttonFlags`
  bool hotKeysRegistered = false;  // the buttons' hot keys are registered
};
// Posts to `window` what a media-key operation asks for: the button's action, or with a button owner
// window (Assign Button) the key itself as a hardware key.
void DeliverMediaKey(plat::ui::HWND window, uint32_t operation, const MediaKeyState& state);

// The storm guard: true when a wake-up that read nothing is the 51st within 5 s.
class StormGuard {
 public:
  bool Idle(uint32_t tick);

 private:
  uint32_t windowStart_ = 0;
  uint32_t count_ = 0;
  bool started_ = false;
};

// HKLM "SOFTWARE\Microsoft\MediaPlayer\Preferences" "AudioDeviceChangeDelay": how long a new output
// device settles before the player looks at it, in ms; 0 when not set.
uint32_t GetAudioDeviceChangeDelay();

// The running thread. Stop (also on destruction) sets the stop event, wakes the thread's wait on the
// queues and joins it.
class MessageQueueThread {
 public:
  ~MessageQueueThread();
  MessageQueueThread(const MessageQueueThread&) = delete;
  MessageQueueThread& operator=(const MessageQueueThread&) = delete;
  void Stop();

 private:
  friend std::unique_ptr<MessageQueueThread> StartMessageQueueThread(std::shared_ptr<plat::sync::Event> stop);
  MessageQueueThread() = default;
  std::shared_ptr<plat::sync::Event> stop_;
  int wake_ = -1;  // an eventfd in the thread's wait
  std::unique_ptr<plat::sync::Thread> thread_;
};

// Starts the thread; it ends when its owner stops it or `stop` is set and a record comes.
std::unique_ptr<MessageQueueThread> StartMessageQueueThread(std::shared_ptr<plat::sync::Event> stop);

}  // namespace orv
