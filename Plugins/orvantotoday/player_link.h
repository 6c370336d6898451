#pragma once
// The Today item's one connection to the player, in two forms: the window link talks to the player's main
// window with window messages (systems of major version 4 and lower), the broker link reads what the
// player publishes in HKCU "System\State\Orvanto" and writes commands to its queue "OrvantoMsgQ".
// Only values cross between the processes; the item never shares memory with the player.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/ipc/named_event.h"
#include "platform/registry/state.h"
#include "platform/ui/types.h"

namespace today {

using plat::ui::HWND;
using plat::ui::LPARAM;
using plat::ui::LRESULT;
using plat::ui::UINT;
using plat::ui::WPARAM;

// The player's side of the conversation.
inline constexpr char16_t kPlayerWindowClass[] = u"Orvanto";
inline constexpr UINT kButtonActionMessage = 0x400 + 404;  // 1428
inline constexpr UINT kStateNotifyMessage = 1525;          // the state watch's change
inline constexpr UINT kTitleChangedMessage = 1524;         // posted to the item
inline constexpr uintptr_t kCopyDataDisplayTitle = 222;
inline constexpr int32_t kPlayerReadyWord = 12;  // window word 0 once the main window is set up

inline constexpr uint32_t REMOTE_SEEK_TO = 101;
inline constexpr uint32_t REMOTE_GET_REPEAT = 106;
inline constexpr uint32_t REMOTE_SET_REPEAT = 107;
inline constexpr uint32_t REMOTE_GET_SHUFFLE = 108;
inline constexpr uint32_t REMOTE_SET_SHUFFLE = 109;
inline constexpr uint32_t REMOTE_GET_VOLUME = 110;
inline constexpr uint32_t REMOTE_OPEN_DIALOG = 120;
inline constexpr uint32_t REMOTE_GET_MUTE = 131;

inline constexpr uint32_t ACTION_PLAY = 2;
inline constexpr uint32_t ACTION_PAUSE = 3;
inline constexpr uint32_t ACTION_STOP = 4;
inline constexpr uint32_t ACTION_NEXT_HOLD_FF = 5;
inline constexpr uint32_t ACTION_BACK_HOLD_REWIND = 6;

// Event kinds in lParam of the remote-control message.
inline constexpr LPARAM kRemoteQuery = 3;
inline constexpr LPARAM kPressQuiet = 5;
inline constexpr LPARAM kRelease = 6;

inline constexpr char16_t kPlayerQueueName[] = u"OrvantoMsgQ";
inline constexpr uint32_t QMSG_TODAY_COMMAND = 0x00C0DE01;
inline constexpr size_t kQueueRecordSize = 24;
inline constexpr char16_t kStateKey[] = u"System\\State\\Orvanto";
inline constexpr char16_t kStateValue[] = u"State";
inline constexpr char16_t kTitleValue[] = u"FormattedTitle";
inline constexpr char16_t kTitleEventName[] = u"Orvanto/Stream/Title";

// How long a message to the player may take before the player counts as hung.
inline constexpr uint32_t kSendTimeoutMs = 2000;
inline constexpr uint32_t kRunningCacheMs = 2000;

// The 24 bytes of one queue record: code, param, kind (little-endian), then zeros.
void EncodeQueueRecord(uint32_t param, uint32_t kind, uint8_t out[kQueueRecordSize]);

class PlayerLink {
 public:
  explicit PlayerLink(HWND item) : item_(item) {}
  virtual ~PlayerLink() = default;
  PlayerLink(const PlayerLink&) = delete;
  PlayerLink& operator=(const PlayerLink&) = delete;

  // `bytes`: the buffer's size in bytes. True when a title was obtained; the buffer is then terminated.
  virtual bool GetTitle(char16_t* buffer, size_t bytes) = 0;
  // True when the link consumed the message; *result is then the window procedure's answer.
  virtual bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual int32_t GetState(uint32_t code) = 0;
  virtual int32_t Command(uint32_t code, uint32_t argument) = 0;
  virtual int32_t Button(uint32_t action) = 0;

  HWND FindPlayerWindow();
  bool IsPlayerRunning();
  void BringPlayerToFront();
  void ClosePlayer();
  bool GetPlayerWindowWord(int index, int32_t* out);
  int32_t GetPosition();
  int32_t GetLength();
  void Back() { Button(ACTION_BACK_HOLD_REWIND); }
  void Play() { Button(ACTION_PLAY); }
  void Pause() { Button(ACTION_PAUSE); }
  void Stop() { Button(ACTION_STOP); }
  void Next() { Button(ACTION_NEXT_HOLD_FF); }
  int32_t GetShuffle() { return GetState(REMOTE_GET_SHUFFLE); }
  int32_t GetRepeat() { return GetState(REMOTE_GET_REPEAT); }
  void SetShuffle(uint32_t value) { Command(REMOTE_SET_SHUFFLE, value); }
  void SetRepeat(uint32_t value) { Command(REMOTE_SET_REPEAT, value); }
  void SeekTo(uint32_t seconds) { Command(REMOTE_SEEK_TO, seconds); }
  void OpenMedia() { Command(REMOTE_OPEN_DIALOG, 0); }

 protected:
  HWND player_ = nullptr;
  HWND item_ = nullptr;
  bool running_ = false;
  uint32_t lastCheck_ = 0;
};

class WindowPlayerLink : public PlayerLink {
 public:
  WindowPlayerLink(HWND item, bool watch);
  ~WindowPlayerLink() override;

  bool GetTitle(char16_t* buffer, size_t bytes) override;
  bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  int32_t GetState(uint32_t code) override;
  int32_t Command(uint32_t code, uint32_t argument) override;
  int32_t Button(uint32_t action) override;

  // Stops the title watcher and waits for it.
  void Close();

 private:
  int32_t Send(WPARAM wParam, LPARAM lParam);
  void TitleWatchThread();

  // The request out: set only for the length of GetTitle's send.
  char16_t* titleBuffer_ = nullptr;
  size_t titleBytes_ = 0;
  uintptr_t replyTag_ = 0;
  uint32_t replyProcess_ = 0;
  bool replied_ = false;
  plat::ipc::NamedEvent titleEvent_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

class BrokerPlayerLink : public PlayerLink {
 public:
  explicit BrokerPlayerLink(HWND item);
  ~BrokerPlayerLink() override;

  bool GetTitle(char16_t* buffer, size_t bytes) override;
  bool OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  int32_t GetState(uint32_t code) override;
  int32_t Command(uint32_t code, uint32_t argument) override;
  int32_t Button(uint32_t action) override;

 private:
  plat::registry::HREGNOTIFY notify_{};
};

// The window link on systems of major version 4 and lower, else the broker link.
std::unique_ptr<PlayerLink> CreatePlayerLink(HWND item, bool watch);

// Why LaunchPlayer started nothing, for tests and the log.
enum class LaunchResult { Started, NoEntry, TooLong, NotExecutable, Failed };
// Starts the player from HKLM "SOFTWARE\Apps\Quillora Orvanto" "InstlDir", detached from the caller.
LaunchResult LaunchPlayer(bool silent);

}  // namespace today
