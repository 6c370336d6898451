/*
 * Carries the item's questions and commands to the player and starts the player when asked. The
 * base class finds the player's window and reads position and length from its window words; the
 * derived links differ in how state, title and commands travel. The window link sends messages and
 * waits for answers, while the broker link reads the registry and writes one-way queue records.
 * Both report a new title by posting kTitleChangedMessage to the item, which can then call
 * GetTitle.
 */
#include "orvantotoday/player_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/device/device.h"
#include "platform/ipc/msg_queue.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/today.h"

namespace today {

namespace ui = plat::ui;
namespace reg = plat::registry;

void EncodeQueueRecord(uint32_t param, uint32_t kind, uint8_t out[kQueueRecordSize]) {
  std::memset(out, 0, kQueueRecordSize);
  const uint32_t words[3] = {QMSG_TODAY_COMMAND, param, kind};
  // Shifting fixes the byte order whatever the processor: 0x00C0DE01 is stored as 01 DE C0 00.
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

// ---- Base --------------------------------------------------------------------------------------------

bool PlayerLink::OnMessage(HWND, UINT, WPARAM, LPARAM, LRESULT* result) {
  *result = 0;
  return false;
}

HWND PlayerLink::FindPlayerWindow() {
  // The cached handle is checked at each call, so a player that was closed and started again is
  // found by its class.
  if (!player_ || !ui::IsWindow(player_)) player_ = ui::FindWindow(kPlayerWindowClass, nullptr);
  return player_;
}

// Running means that the window exists, is visible and the volume query gives no negative answer.
// That answer is kept for kRunningCacheMs, since on the window link a query can block for up to
// kSendTimeoutMs.
bool PlayerLink::IsPlayerRunning() {
  const HWND player = FindPlayerWindow();
  if (!player || !ui::IsWindowVisible(player)) {
    running_ = false;
    // Zero means no cached answer, so a window that comes back is queried at once.
    lastCheck_ = 0;
    return false;
  }
  const uint32_t now = plat::time::GetTickCount();
  // The unsigned difference stays right when the tick count wraps round.
  if (lastCheck_ != 0 && now - lastCheck_ < kRunningCacheMs) return running_;
  running_ = GetState(REMOTE_GET_VOLUME) >= 0;
  // A tick count of 0 is stored as 1, because 0 is taken to mean never checked.
  lastCheck_ = now ? now : 1;
  return running_;
}

void PlayerLink::BringPlayerToFront() {
  const HWND player = FindPlayerWindow();
  // Bit 0 asks for the window's owned pop-ups too.
  if (player) ui::SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(player) | 1));
}

void PlayerLink::ClosePlayer() {
  // Posted, so the caller does not wait for the player to shut down.
  if (const HWND player = FindPlayerWindow()) ui::PostMessage(player, ui::WM_CLOSE, 1, 0);
}

// Until window word 0 has reached kPlayerReadyWord the other words are not read, and *out is left
// untouched.
bool PlayerLink::GetPlayerWindowWord(int index, int32_t* out) {
  const HWND player = FindPlayerWindow();
  if (!player || ui::GetWindowLong(player, 0) < kPlayerReadyWord) return false;
  *out = static_cast<int32_t>(ui::GetWindowLong(player, index));
  return true;
}

int32_t PlayerLink::GetPosition() {
  int32_t value = 0;
  // Zero stands both for a real zero and for a player that is absent or not ready.
  return GetPlayerWindowWord(4, &value) ? value : 0;
}

int32_t PlayerLink::GetLength() {
  int32_t value = 0;
  return GetPlayerWindowWord(8, &value) ? value : 0;
}

// ---- Window link -------------------------------------------------------------------------------------

WindowPlayerLink::WindowPlayerLink(HWND item, bool watch) : PlayerLink(item) {
  if (!watch) return;
  titleEvent_ = plat::ipc::NamedEvent::Create(kTitleEventName, true, false);
  if (!titleEvent_.valid()) return;
  // Started last, because the thread uses the event at once. Without a valid event there is no
  // watcher, and Close then has nothing to do.
  watcher_ = std::thread([this] { TitleWatchThread(); });
}

WindowPlayerLink::~WindowPlayerLink() { Close(); }

void WindowPlayerLink::Close() {
  if (!watcher_.joinable()) return;
  // The order matters: the flag is set before the nudge so that the woken thread sees it, and the
  // event is closed only after the join because the thread uses it until then. A second call
  // returns at the joinable test.
  stop_.store(true, std::memory_order_release);
  titleEvent_.Nudge();
  watcher_.join();
  titleEvent_.Close();
}

void WindowPlayerLink::TitleWatchThread() {
  while (!stop_.load(std::memory_order_acquire) && ui::IsWindow(item_)) {
    // The timeout only brings the loop back to its test, so the thread also ends within about ten
    // seconds of the item window going away.
    const uint32_t rc = titleEvent_.Wait(10000, stop_);
    if (rc == plat::ipc::WAIT_OBJECT_0) {
      // Reset comes before the post, so a title change signalled in between wakes the next wait
      // instead of being lost.
      titleEvent_.Reset();
      // Posted, not sent: the item's thread may be waiting in Close's join, and a send would then
      // deadlock.
      if (ui::IsWindow(item_)) ui::PostMessage(item_, kTitleChangedMessage, 0, 0);
    } else if (rc != plat::ipc::WAIT_TIMEOUT) {
      break;
    }
  }
}

// Returns -1 for a missing player as well as for one that did not answer in time; otherwise the
// player's own answer.
int32_t WindowPlayerLink::Send(WPARAM wParam, LPARAM lParam) {
  const HWND player = FindPlayerWindow();
  if (!player) return -1;
  uintptr_t result = 0;
  if (!ui::SendMessageTimeout(player, kButtonActionMessage, wParam, lParam, ui::SMTO_ABORTIFHUNG, kSendTimeoutMs,
                              &result))
    return -1;
  return static_cast<int32_t>(result);
}

int32_t WindowPlayerLink::GetState(uint32_t code) { return Send(code & 0xFFFF, kRemoteQuery); }

int32_t WindowPlayerLink::Command(uint32_t code, uint32_t argument) {
  // The code goes in the low word and the argument in the high word, so only 16 bits of it travel:
  // REMOTE_SET_SHUFFLE with 1 becomes 0x1006D.
  return Send((static_cast<WPARAM>(argument & 0xFFFF) << 16) | (code & 0xFFFF), kRemoteQuery);
}

int32_t WindowPlayerLink::Button(uint32_t action) {
  if (!FindPlayerWindow()) return -1;
  const int32_t answer = Send(action, kPressQuiet);
  // The release follows even when the press got no answer; the result is that of the press.
  Send(action, kRelease);
  return answer;
}

// The player replies with a WM_COPYDATA of its own while this send is still waiting, and OnMessage
// copies that reply into the caller's buffer. The item's window procedure must therefore pass the
// message on to OnMessage.
bool WindowPlayerLink::GetTitle(char16_t* buffer, size_t bytes) {
  const HWND player = FindPlayerWindow();
  if (!player || bytes < sizeof(char16_t)) return false;
  uint32_t process = 0;
  if (ui::GetWindowThreadProcessId(player, &process) == 0 || process == 0) return false;
  // The request is armed before the send, because the reply arrives during it.
  titleBuffer_ = buffer;
  titleBytes_ = bytes;
  replyTag_ = kCopyDataDisplayTitle;
  replyProcess_ = process;
  replied_ = false;
  // The request names no buffer of ours: only the reply carries bytes.
  ui::COPYDATASTRUCT request;
  request.dwData = kCopyDataDisplayTitle;
  request.cbData = 0;
  request.lpData = nullptr;
  uintptr_t answer = 0;
  const bool sent =
      ui::SendMessageTimeout(player, ui::WM_COPYDATA, reinterpret_cast<WPARAM>(item_),
                             reinterpret_cast<LPARAM>(&request), ui::SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer);
  // A reply that comes after this point finds nothing armed.
  replyTag_ = 0;
  // The buffer belongs to the caller and may be gone after the return, so no pointer to it is
  // kept.
  titleBuffer_ = nullptr;
  titleBytes_ = 0;
  replyProcess_ = 0;
  return sent && answer != 0 && replied_;
}

bool WindowPlayerLink::OnMessage(HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  *result = 0;
  if (message != ui::WM_COPYDATA) return false;
  *result = 1;
  const auto* data = reinterpret_cast<const ui::COPYDATASTRUCT*>(lParam);
  // Every WM_COPYDATA is consumed, but it is copied only if a request is armed, the tag matches,
  // the sender is the player's process and the data fits.
  if (!data || replyTag_ == 0 || data->dwData != replyTag_ || !titleBuffer_) return true;
  if (ui::InSendMessageProcess() != replyProcess_) return true;
  if (data->cbData > titleBytes_ || (data->cbData > 0 && !data->lpData)) return true;
  // Capacity is at least 1, since GetTitle refuses smaller buffers. An odd last byte is dropped,
  // and a reply that fills the buffer loses its last character to the terminator.
  const size_t capacity = titleBytes_ / sizeof(char16_t);
  const size_t chars = data->cbData / sizeof(char16_t);
  std::memcpy(titleBuffer_, data->lpData, chars * sizeof(char16_t));
  // The reply need not be terminated: the last slot always is.
  titleBuffer_[chars < capacity ? chars : capacity - 1] = u'\0';
  replied_ = true;
  // Disarmed at once, so a second reply to the same request cannot overwrite the first.
  replyTag_ = 0;
  return true;
}

// ---- Broker link -------------------------------------------------------------------------------------

BrokerPlayerLink::BrokerPlayerLink(HWND item) : PlayerLink(item) {
  // If the registration fails, the handle is cleared so that the destructor has nothing to close;
  // the link still works, but without change messages.
  reg::NotifyCondition any;
  if (reg::RegistryNotifyWindow(reg::HKEY_CURRENT_USER, kStateKey, kTitleValue, item, kStateNotifyMessage, 0, &any,
                                &notify_) != reg::S_OK)
    notify_ = {};
}

BrokerPlayerLink::~BrokerPlayerLink() {
  if (notify_ != reg::HREGNOTIFY{}) reg::RegistryCloseNotification(notify_);
}

int32_t BrokerPlayerLink::GetState(uint32_t code) {
  reg::DWORD state = 0;
  // All states share one value: 0x00100040 means shuffle on, repeat and mute off, volume 64. If it
  // cannot be read each code yields 0, while an unknown code yields -1 only after a successful
  // read.
  if (reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, kStateKey, kStateValue, &state) != reg::S_OK) return 0;
  switch (code) {
    case REMOTE_GET_REPEAT: return (state >> 19) & 1;
    case REMOTE_GET_SHUFFLE: return (state >> 20) & 1;
    case REMOTE_GET_VOLUME: return state & 0xFF;
    case REMOTE_GET_MUTE: return (state >> 16) & 1;
    default: return -1;
  }
}

namespace {
void WriteQueue(uint32_t param, uint32_t kind) {
  plat::ipc::MsgQueueOptions options;
  options.flags = plat::ipc::MSGQUEUE_ALLOW_BROKEN;
  options.max_messages = 0;
  options.max_message_size = kQueueRecordSize;
  options.read_access = false;
  plat::ipc::MsgQueue queue = plat::ipc::MsgQueue::Create(kPlayerQueueName, options);
  // A queue that cannot be opened drops the command silently.
  if (!queue.valid()) return;
  uint8_t record[kQueueRecordSize];
  EncodeQueueRecord(param, kind, record);
  queue.Write(record, sizeof record, 1000, 0);
}
}  // namespace

int32_t BrokerPlayerLink::Command(uint32_t code, uint32_t argument) {
  // Kind 1 marks a command, packed as in the window link; kind 0 marks a bare button action. The
  // queue gives no answer, so both methods return -1 even when the record was written.
  WriteQueue(((argument & 0xFFFF) << 16) | (code & 0xFFFF), 1);
  return -1;
}

int32_t BrokerPlayerLink::Button(uint32_t action) {
  WriteQueue(action, 0);
  return -1;
}

bool BrokerPlayerLink::GetTitle(char16_t* buffer, size_t bytes) {
  const size_t chars = bytes / sizeof(char16_t);
  if (chars == 0) return false;
  buffer[0] = u'\0';
  // The size is passed in characters here, not in bytes.
  if (reg::RegistryGetString(reg::HKEY_CURRENT_USER, kStateKey, kTitleValue, buffer, static_cast<reg::DWORD>(chars)) !=
      reg::S_OK) {
    buffer[0] = u'\0';
    return false;
  }
  for (size_t i = 0; i < chars && buffer[i]; ++i)
    if (buffer[i] == u'\u00AC') buffer[i] = u'-';
  return true;
}

bool BrokerPlayerLink::OnMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
  *result = 0;
  if (message != kStateNotifyMessage) return false;
  *result = 1;
  // Turned into the message that the window link's watcher posts, so the item handles one kind of
  // title change.
  ui::PostMessage(item_, kTitleChangedMessage, 0, 0);
  return true;
}

std::unique_ptr<PlayerLink> CreatePlayerLink(HWND item, bool watch) {
  // `watch` matters to the window link alone; the broker link always asks for notifications.
  if (plat::device::OsVersionMajor() > 4) return std::make_unique<BrokerPlayerLink>(item);
  return std::make_unique<WindowPlayerLink>(item, watch);
}

// ---- Starting the player -----------------------------------------------------------------------------

LaunchResult LaunchPlayer(bool silent) {
  // One character more than the longest accepted value, so a longer one is refused, not cut.
  constexpr reg::DWORD kChars = 261;
  char16_t folder[kChars] = {};
  const reg::HRESULT hr = reg::RegistryGetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey,
                                                 orv::today::kValueInstallDir, folder, kChars);
  if (hr == reg::HResultFromWin32(reg::ERROR_MORE_DATA)) return LaunchResult::TooLong;
  if (hr != reg::S_OK) return LaunchResult::NoEntry;
  std::string path = plat::text::Utf16ToUtf8(folder);
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (path.empty() || path[0] != '/') return LaunchResult::NotExecutable;
  path += "/orvanto";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return LaunchResult::NotExecutable;

  // Everything the children need is made before fork: they only call async-signal-safe functions.
  std::string silentArg = "/SILENT";
  // Without `silent` the second entry is null and ends the argument list there.
  char* argv[3] = {path.data(), silent ? silentArg.data() : nullptr, nullptr};
  int report[2];
  // Close-on-exec makes the pipe report the outcome: a successful exec closes the write end and
  // the parent reads end of file, while a failed one sends its errno.
  if (::pipe2(report, O_CLOEXEC) != 0) return LaunchResult::Failed;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return LaunchResult::Failed;
  }
  if (middle == 0) {
    // The middle process leaves at once, so the player is adopted by init and never becomes our zombie.
    ::setsid();
    const pid_t player = ::fork();
    if (player == 0) {
      ::execv(argv[0], argv);
      // Saved first, because the following call may change errno.
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::_exit(player < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    // This returns only once every write end is closed or an error has arrived, which is why the
    // parent closed its own copy beforehand.
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // The middle process exits with 1 when the second fork failed, and any bytes read mean that exec
  // failed. Started says that the program was loaded, not that its window is ready.
  const bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
  return started ? LaunchResult::Started : LaunchResult::Failed;
}

}  // namespace today
