/*
 * Turns MPRIS commands into key records on a message queue, and publishes what the player is doing
 * in the other direction. OnCommand asks AvrcpKeyFor for a key that fits the followed status and
 * hands it to PostAvrcpCommand. Playback changes arrive separately as host requests, where
 * AvrcpHelperOnRequest updates the status or the stored track and tells the service. One static
 * AvrcpHelper carries the shared state: the status is atomic and the track has a mutex, because
 * the service reads from its own thread.
 */
#include "gen_suite/avrcp_helper.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "gen_suite/host.h"
#include "gen_suite/player_state.h"
#include "gen_suite/records.h"
#include "platform/controls/message_box.h"
#include "platform/ipc/msg_queue.h"
#include "platform/registry/state.h"
#include "platform/text/utf.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/system_string.h"
#include "pluginapi/tag_ids.h"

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

constexpr std::uint32_t kRemoteGetCurrentIndex = 123;
// The main window keeps the position in milliseconds in this window word.
constexpr int kPositionWord = 4;

struct AvrcpHelper {
  std::atomic<MprisStatus> status{MprisStatus::Stopped};
  std::unique_ptr<mk::MprisService> service;
  // Set only when AddRequestHandler succeeded, so AvrcpHelperQuit removes just what
  // AvrcpHelperInit registered.
  bool handlerAdded = false;
  std::mutex trackMutex;
  mk::MprisTrack track;  // under trackMutex: the track that started last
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

// An empty result stands for a failed read as well as a missing text; TrackOf relies on that to
// fall back from the title to the display title.
std::string ItemText(orv::MediaItem* item, orv::TagId tag) {
  orv::Bstr text = nullptr;
  std::string out;
  if (item->GetString(tag, &text) >= 0 && text) out = plat::text::Utf16ToUtf8(text);
  plat::text::SysFreeString(text);
  return out;
}

// The track as the published state shows it: the song title (else the display title), the track artist,
// the album and the length; its id names its place in the playlist.
mk::MprisTrack TrackOf(orv::MediaItem* item) {
  mk::MprisTrack track;
  std::uint32_t query = kRemoteGetCurrentIndex, index = 0;
  // When the host does not answer, the id keeps its default instead of naming place 0.
  if (Call(orv::HOSTMSG_RUN_COMMAND, &query, sizeof query, &index, sizeof index) >= 0)
    track.id = "/org/orvanto/track/" + std::to_string(index);
  track.title = ItemText(item, orv::TAG_TITLE);
  if (track.title.empty()) track.title = ItemText(item, orv::TAG_DISPLAY_TITLE);
  track.artist = ItemText(item, orv::TAG_DERIVED_TRACK_ARTIST);
  track.album = ItemText(item, orv::TAG_ALBUM);
  std::int32_t lengthMs = 0;
  // Widened before multiplying: in 32 bits the product would overflow above 2147483 ms, about 36
  // minutes. 215000 ms becomes 215000000 us; a negative length is ignored.
  if (item->GetInt(orv::TAG_LENGTH, &lengthMs) >= 0 && lengthMs >= 0) track.lengthUs = std::int64_t{lengthMs} * 1000;
  return track;
}

// Asked on the service's thread whenever a client reads the track, the position or the volume.
mk::MprisNow Now() {
  AvrcpHelper& a = A();
  mk::MprisNow now;
  {
    // The lock covers only the copy, so the window and registry reads below do not hold up a track
    // change.
    std::lock_guard lock(a.trackMutex);
    now.track = a.track;
  }
  const auto position =
      static_cast<std::int32_t>(plat::ui::GetWindowLong(Record(kAvrcpHelperRecord).hwndParent, kPositionWord));
  // The word is read as signed, so a negative position counts as 0.
  now.positionUs = std::int64_t{std::max(position, 0)} * 1000;
  // The published "State" word holds the volume in its low byte.
  plat::registry::DWORD state = 0;
  // A low byte of 255 gives 1.0 and 128 about 0.5; if the read fails, the volume keeps its
  // default.
  if (plat::registry::RegistryGetDWORD(plat::registry::HKEY_CURRENT_USER, kPlayerStateKey, u"State", &state) >= 0)
    now.volume = static_cast<double>(state & 0xFF) / 255.0;
  return now;
}

void SetStatus(MprisStatus status) {
  AvrcpHelper& a = A();
  // exchange returns the former status, so clients are told only of a real change. The service is
  // null while requests already arrive but Start has not returned.
  if (a.status.exchange(status) != status && a.service) a.service->Changed();
}

}  // namespace

// Play and Pause share one toggle key, so the status must decide whether to send it: a toggle sent
// for Pause while already paused would start playback. With Paused, Pause yields nothing and Play
// yields 68.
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
  // Both numbers are stored lowest byte first: key 68 gives 124 0 0 0 68 0 0 0, and the other 16
  // bytes stay zero.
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

// Returns 0 when the plug-in is disabled too; then no service exists and AvrcpService gives null.
std::int32_t AvrcpHelperInit() {
  AvrcpHelper& a = A();
  if (!IsAvrcpHelperEnabled()) return 0;
  // The helper is static and outlives a Quit, so a new start must clear the status left from the
  // last run.
  a.status.store(MprisStatus::Stopped);
  if (Record(kAvrcpHelperRecord).hostCall) a.handlerAdded = AddRequestHandler(Call, AvrcpHelperOnRequest) >= 0;
  {
    std::lock_guard lock(a.trackMutex);
    a.track = {};
  }
  // The service gets the address of the status, which therefore has to live at least as long as
  // the service does.
  a.service = mk::MprisService::Start(kMprisName, "Orvanto", OnCommand, &a.status, Now);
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
  // A probe only asks whether a code is wanted, so it must change nothing. Keep this list in step
  // with the cases of the second switch.
  if (code & orv::HOSTREQ_PROBE) {
    switch (code & ~orv::HOSTREQ_PROBE) {
      case 0:
      case orv::HOSTREQ_PLAYING:
      case orv::HOSTREQ_PAUSE:
      case orv::HOSTREQ_RESUME:
      case orv::HOSTREQ_STOPPED:
      case orv::HOSTREQ_PLAY_STATE:
      case orv::HOSTREQ_TRACK_STARTING: return 0;
      default: return orv::E_FAIL;
    }
  }
  switch (code) {
    case orv::HOSTREQ_PLAYING:
      // The second notice (with the state word) comes once the decoder plays.
      if (in && inSize == 4) SetStatus(MprisStatus::Playing);
      break;
    case orv::HOSTREQ_RESUME: SetStatus(MprisStatus::Playing); break;
    case orv::HOSTREQ_PAUSE: SetStatus(MprisStatus::Paused); break;
    case orv::HOSTREQ_STOPPED: SetStatus(MprisStatus::Stopped); break;
    case orv::HOSTREQ_PLAY_STATE: {
      std::uint32_t state = 0;
      if (in && inSize == 4) std::memcpy(&state, in, 4);
      // State 2 is the only value acted on; others leave the status as it is.
      if (in && inSize == 4 && state == 2) SetStatus(MprisStatus::Stopped);
      break;
    }
    case orv::HOSTREQ_TRACK_STARTING: {
      orv::MediaItem* item = nullptr;
      // The payload is a pointer to the item, not the item itself, hence the check against the
      // pointer's size.
      if (in && inSize == sizeof item) std::memcpy(&item, in, sizeof item);
      if (!item) break;
      // The tags are read before the lock is taken, so slow host calls never block Now.
      mk::MprisTrack track = TrackOf(item);
      {
        std::lock_guard lock(A().trackMutex);
        A().track = std::move(track);
      }
      // Called after the mutex is released, because Now takes the same one; a client that asks
      // again gets the new track.
      if (A().service) A().service->Changed();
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
