#include "gen_suite/avrcp_helper.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "gen_suite/host.h"
#include "gen_suite/records.h"
#include "platform/controls/message_box.h"
#include "platform/ipc/msg_queue.h"
#include "pluginapi/host_requests.h"

namespace gen_suite {

namespace mk = plat::media_keys;
using mk::MprisCommand;
using mk::MprisStatus;

namespace {

constexpr char16_t kQueueName[] = u"OrvantoMsgQ";
constexpr std::uint32_t kMediaKeyCode = 124;
constexpr std::size_t kRecordSize = 24;

constexpr std::uint32_t kKeyPlayPause = 68, kKeyStop = 69, kKeyBack = 72, kKeyForward = 73, kKeyNext = 75,
                        kKeyPrevious = 76;

struct AvrcpHelper {
  std::atomic<MprisStatus> status{MprisStatus::Stopped};
  std::unique_ptr<mk::MprisService> service;
  bool handlerAdded = false;
};

AvrcpHelper& A() {
  static AvrcpHelper helper;
  return helper;
}

std::int32_t Call(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  return HostCallOf(kAvrcpHelperRecord, id, in, inSize, out, outSize);
}

void OnCommand(MprisCommand command) {
  if (const auto key = AvrcpKeyFor(command, A().status.load())) PostAvrcpCommand(*key);
}

}  // namespace

std::optional<std::uint32_t> AvrcpKeyFor(MprisCommand command, MprisStatus status) {
  switch (command) {
    case MprisCommand::PlayPause: return kKeyPlayPause;
    case MprisCommand::Play: return status == MprisStatus::Playing ? std::nullopt : std::optional(kKeyPlayPause);
    case MprisCommand::Pause: return status == MprisStatus::Playing ? std::optional(kKeyPlayPause) : std::nullopt;
    case MprisCommand::Stop: return kKeyStop;
    case MprisCommand::Next: return kKeyNext;
    case MprisCommand::Previous: return kKeyPrevious;
    case MprisCommand::SeekForward: return kKeyForward;
    case MprisCommand::SeekBack: return kKeyBack;
  }
  return std::nullopt;
}

bool PostAvrcpCommand(std::uint32_t key) {
  plat::ipc::MsgQueueOptions options;
  options.flags = plat::ipc::MSGQUEUE_ALLOW_BROKEN;
  options.max_messages = 5;
  options.max_message_size = 100;
  plat::ipc::MsgQueue queue = plat::ipc::MsgQueue::Create(kQueueName, options);
  if (!queue.valid()) return false;
  std::array<unsigned char, kRecordSize> record{};
  for (int i = 0; i < 4; ++i) {
    record[i] = static_cast<unsigned char>(kMediaKeyCode >> (8 * i));
    record[4 + i] = static_cast<unsigned char>(key >> (8 * i));
  }
  return queue.Write(record.data(), record.size(), 0) == 0;
}

void AvrcpHelperAbout(orv::HWND parent) {
  const std::u16string text = LoadText(627), caption = LoadText(110);
  plat::controls::MessageBox(parent, text.c_str(), caption.c_str(), plat::controls::MB_SETFOREGROUND);
}

std::int32_t AvrcpHelperInit() {
  AvrcpHelper& a = A();
  if (!IsAvrcpHelperEnabled()) return 0;
  a.status.store(MprisStatus::Stopped);
  if (Record(kAvrcpHelperRecord).hostCall) a.handlerAdded = AddRequestHandler(Call, AvrcpHelperOnRequest) >= 0;
  a.service = mk::MprisService::Start(kMprisName, "Orvanto", OnCommand, &a.status);
  return 0;
}

void AvrcpHelperQuit() {
  AvrcpHelper& a = A();
  a.service.reset();
  if (a.handlerAdded) RemoveRequestHandler(Call, AvrcpHelperOnRequest);
  a.handlerAdded = false;
}

std::int32_t AvrcpHelperOnNotify(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return 0; }

std::int32_t AvrcpHelperOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void*, std::uint32_t*) {
  if (code & orv::HOSTREQ_PROBE) {
    switch (code & ~orv::HOSTREQ_PROBE) {
      case 0:
      case orv::HOSTREQ_PLAYING:
      case orv::HOSTREQ_PAUSE:
      case orv::HOSTREQ_RESUME:
      case orv::HOSTREQ_STOPPED:
      case orv::HOSTREQ_PLAY_STATE: return 0;
      default: return orv::E_FAIL;
    }
  }
  std::atomic<MprisStatus>& status = A().status;
  switch (code) {
    case orv::HOSTREQ_PLAYING:
      // The second notice (with the state word) comes once the decoder plays.
      if (in && inSize == 4) status.store(MprisStatus::Playing);
      break;
    case orv::HOSTREQ_RESUME: status.store(MprisStatus::Playing); break;
    case orv::HOSTREQ_PAUSE: status.store(MprisStatus::Paused); break;
    case orv::HOSTREQ_STOPPED: status.store(MprisStatus::Stopped); break;
    case orv::HOSTREQ_PLAY_STATE: {
      std::uint32_t state = 0;
      if (in && inSize == 4) std::memcpy(&state, in, 4);
      if (in && inSize == 4 && state == 2) status.store(MprisStatus::Stopped);
      break;
    }
    default: break;
  }
  // Only followed: the player goes on as if nobody had listened.
  return orv::E_FAIL;
}

MprisStatus AvrcpPlaybackStatus() { return A().status.load(); }

const mk::MprisService* AvrcpService() { return A().service.get(); }

}  // namespace gen_suite
