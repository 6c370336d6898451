#include "platform/media_keys/mpris.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

#include "platform/base/sd_bus_api.h"
#include "platform/debug/debug.h"

namespace plat::media_keys {

struct MprisService::State {
  sd_bus* bus = nullptr;
  sd_bus_slot* rootSlot = nullptr;
  sd_bus_slot* playerSlot = nullptr;
  int wake = -1;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::string busName;
  std::string identity;
  std::function<void(MprisCommand)> onCommand;
  const std::atomic<MprisStatus>* status = nullptr;
};

namespace {

using State = MprisService::State;
constexpr char kPath[] = "/org/mpris/MediaPlayer2";

State* Of(void* userdata) { return static_cast<State*>(userdata); }

int Reply(sd_bus_message* m, State* s, MprisCommand command) {
  s->onCommand(command);
  return detail::SdBus().sd_bus_reply_method_return(m, "");
}

int OnNext(sd_bus_message* m, void* u, sd_bus_error*) { return Reply(m, Of(u), MprisCommand::Next); }
int OnPrevious(sd_bus_message* m, void* u, sd_bus_error*) { return Reply(m, Of(u), MprisCommand::Previous); }
int OnPause(sd_bus_message* m, void* u, sd_bus_error*) { return Reply(m, Of(u), MprisCommand::Pause); }
int OnPlayPause(sd_bus_message* m, void* u, sd_bus_error*) { return Reply(m, Of(u), MprisCommand::PlayPause); }
int OnStop(sd_bus_message* m, void* u, sd_bus_error*) { return Reply(m, Of(u), MprisCommand::Stop); }
int OnPlay(sd_bus_message* m, void* u, sd_bus_error*) { return Reply(m, Of(u), MprisCommand::Play); }

int OnSeek(sd_bus_message* m, void* u, sd_bus_error*) {
  int64_t offset = 0;
  if (const int r = detail::SdBus().sd_bus_message_read(m, "x", &offset); r < 0) return r;
  if (offset > 0) Of(u)->onCommand(MprisCommand::SeekForward);
  if (offset < 0) Of(u)->onCommand(MprisCommand::SeekBack);
  return detail::SdBus().sd_bus_reply_method_return(m, "");
}

// The window is the player's own; raising and quitting it are not offered.
int OnNothing(sd_bus_message* m, void*, sd_bus_error*) { return detail::SdBus().sd_bus_reply_method_return(m, ""); }

int GetTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return detail::SdBus().sd_bus_message_append(reply, "b", 1);
}
int GetFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return detail::SdBus().sd_bus_message_append(reply, "b", 0);
}
int GetIdentity(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
  return detail::SdBus().sd_bus_message_append(reply, "s", Of(u)->identity.c_str());
}
int GetStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
  const MprisStatus status = Of(u)->status ? Of(u)->status->load() : MprisStatus::Stopped;
  return detail::SdBus().sd_bus_message_append(reply, "s",
                               status == MprisStatus::Playing  ? "Playing"
                               : status == MprisStatus::Paused ? "Paused"
                                                               : "Stopped");
}

// SD_BUS_VTABLE_START refers to a variable of libsystemd, which is opened only when the bus is first
// wanted: the reference is filled in then (VtablesReady).
#define ORVANTO_VTABLE_START                                                                            \
  {                                                                                                     \
    .type = _SD_BUS_VTABLE_START, .flags = 0,                                                          \
    .x = {.start = {.element_size = sizeof(sd_bus_vtable), .features = _SD_BUS_VTABLE_PARAM_NAMES,      \
                    .vtable_format_reference = nullptr}}                                                \
  }

sd_bus_vtable kRoot[] = {
    ORVANTO_VTABLE_START,
    SD_BUS_METHOD("Raise", "", "", OnNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", OnNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanQuit", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

sd_bus_vtable kPlayer[] = {
    ORVANTO_VTABLE_START,
    SD_BUS_METHOD("Next", "", "", OnNext, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", OnPrevious, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", OnPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", OnPlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", OnStop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", OnPlay, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", OnSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

bool VtablesReady() {
  static const bool ready = [] {
    const detail::SdBusApi& bus = detail::SdBus();
    if (!bus.loaded) return false;
    kRoot[0].x.start.vtable_format_reference = bus.sd_bus_object_vtable_format;
    kPlayer[0].x.start.vtable_format_reference = bus.sd_bus_object_vtable_format;
    return true;
  }();
  return ready;
}

void Serve(State* s) {
  while (!s->stop.load()) {
    int r = 0;
    while ((r = detail::SdBus().sd_bus_process(s->bus, nullptr)) > 0) {
    }
    if (r < 0) {
      debug::DebugPrintf("mpris: the session bus went away (%d)\r\n", r);
      return;
    }
    pollfd fds[2] = {{detail::SdBus().sd_bus_get_fd(s->bus), static_cast<short>(detail::SdBus().sd_bus_get_events(s->bus)), 0},
                     {s->wake, POLLIN, 0}};
    uint64_t timeoutUs = UINT64_MAX;
    int timeoutMs = -1;
    if (detail::SdBus().sd_bus_get_timeout(s->bus, &timeoutUs) > 0 && timeoutUs != UINT64_MAX) timeoutMs = 100;
    if (poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(s->wake, &count, sizeof count);
    }
  }
}

void Release(State* s) {
  detail::SdBus().sd_bus_slot_unref(s->playerSlot);
  detail::SdBus().sd_bus_slot_unref(s->rootSlot);
  if (s->bus) detail::SdBus().sd_bus_flush_close_unref(s->bus);
  if (s->wake >= 0) close(s->wake);
  s->bus = nullptr;
  s->wake = -1;
}

}  // namespace

std::unique_ptr<MprisService> MprisService::Start(const std::string& name, const std::string& identity,
                                                  std::function<void(MprisCommand)> onCommand,
                                                  const std::atomic<MprisStatus>* status) {
  auto s = std::make_unique<State>();
  s->identity = identity;
  s->onCommand = std::move(onCommand);
  s->status = status;
  if (!VtablesReady()) return nullptr;
  s->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int r = s->wake < 0 ? -errno : detail::SdBus().sd_bus_open_user(&s->bus);
  if (r >= 0) r = detail::SdBus().sd_bus_add_object_vtable(s->bus, &s->rootSlot, kPath, "org.mpris.MediaPlayer2", kRoot, s.get());
  if (r >= 0)
    r = detail::SdBus().sd_bus_add_object_vtable(s->bus, &s->playerSlot, kPath, "org.mpris.MediaPlayer2.Player", kPlayer, s.get());
  if (r >= 0) {
    // A second player (another data folder) takes the instance name, as the interface's naming asks.
    s->busName = "org.mpris.MediaPlayer2." + name;
    r = detail::SdBus().sd_bus_request_name(s->bus, s->busName.c_str(), 0);
    if (r == -EEXIST) {
      s->busName += ".instance" + std::to_string(getpid());
      r = detail::SdBus().sd_bus_request_name(s->bus, s->busName.c_str(), 0);
    }
  }
  if (r < 0) {
    debug::DebugPrintf("mpris: no media keys from the session bus (%d)\r\n", r);
    Release(s.get());
    return nullptr;
  }
  State* raw = s.get();
  s->thread = std::thread(Serve, raw);
  return std::unique_ptr<MprisService>(new MprisService(std::move(s)));
}

MprisService::MprisService(std::unique_ptr<State> state) : state_(std::move(state)) {}

MprisService::~MprisService() {
  state_->stop.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(state_->wake, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->bus) detail::SdBus().sd_bus_release_name(state_->bus, state_->busName.c_str());
  Release(state_.get());
}

const std::string& MprisService::BusName() const { return state_->busName; }

}  // namespace plat::media_keys
