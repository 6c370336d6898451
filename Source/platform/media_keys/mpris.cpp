/*
 * Offers a media player on the session bus through libsystemd and turns remote calls into commands
 * for its owner. Start fills a State and launches a thread that connects, requests the name and
 * then loops: sd-bus runs the handlers and property getters from inside that loop, each finding
 * the State through its userdata pointer. Other threads only set an atomic flag and write to an
 * eventfd, which wakes the poll. The destructor does the same with the stop flag, then joins, so
 * callbacks can run until it returns.
 */
#include "platform/media_keys/mpris.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/base/sd_bus_api.h"
#include "platform/debug/debug.h"

namespace plat::media_keys {

// Shared by the owner and the service thread. Once the thread runs, the bus handles, failed,
// wanted and instance belong to it alone; stop, changed and the eventfd are how other threads
// reach it.
struct MprisService::State {
  sd_bus* bus = nullptr;
  sd_bus_slot* rootSlot = nullptr;
  sd_bus_slot* playerSlot = nullptr;
  int wake = -1;
  std::atomic<bool> stop{false};
  bool failed = false;
  std::thread thread;
  std::string wanted;  // the name asked for, the instance name once the plain one is taken
  bool instance = false;
  mutable std::mutex mutex;
  std::string busName;  // under mutex: the name the bus granted
  std::string identity;
  // Called without a check for emptiness, so Start must be given a callable one.
  std::function<void(MprisCommand)> onCommand;
  // Not owned: unless null, it must outlive the service, since clients can read it until the
  // thread is joined.
  const std::atomic<MprisStatus>* status = nullptr;
  std::function<MprisNow()> now;
  std::atomic<bool> changed{false};
};

namespace {

using State = MprisService::State;
constexpr char kPath[] = "/org/mpris/MediaPlayer2";

State* Of(void* userdata) { return static_cast<State*>(userdata); }

// The command runs first and the caller is answered after it returns, so a slow onCommand holds up
// the whole bus loop.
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
  // A negative return hands the error to sd-bus, which answers the caller with it.
  if (const int r = detail::SdBus().sd_bus_message_read(m, "x", &offset); r < 0) return r;
  // Only the sign counts: offsets of 1 and of 5000000 microseconds both give one SeekForward. Zero
  // gives no command but is still answered.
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

// Asks the owner afresh for each property, so a client that reads several at once may get values
// from slightly different moments.
MprisNow Now(State* s) { return s->now ? s->now() : MprisNow{}; }

constexpr char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// One {sv} entry of the metadata dictionary.
int AppendEntry(sd_bus_message* reply, const char* key, const char* type, const void* value) {
  // The type string decides what `value` points to: an int64_t for "x", otherwise a C string,
  // which "as" wraps as an array of one. Another kind of type needs its own branch below.
  const auto& bus = detail::SdBus();
  // A dictionary entry holds the key and a variant, so the nesting is entry, key, variant, value,
  // and the two closes go inside out. After an error the remaining steps are skipped and the
  // negative code goes up.
  int r = bus.sd_bus_message_open_container(reply, 'e', "sv");
  if (r >= 0) r = bus.sd_bus_message_append(reply, "s", key);
  if (r >= 0) r = bus.sd_bus_message_open_container(reply, 'v', type);
  if (r >= 0) {
    if (type[0] == 'x')
      r = bus.sd_bus_message_append(reply, type, *static_cast<const int64_t*>(value));
    else if (type[0] == 'a')
      r = bus.sd_bus_message_append(reply, type, 1, static_cast<const char*>(value));
    else
      r = bus.sd_bus_message_append(reply, type, static_cast<const char*>(value));
  }
  if (r >= 0) r = bus.sd_bus_message_close_container(reply);
  if (r >= 0) r = bus.sd_bus_message_close_container(reply);
  return r;
}

int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
  // A copy of its own, because the string pointers and the address of lengthUs passed below must
  // stay valid until they are appended.
  const MprisTrack track = Now(Of(u)).track;
  int r = detail::SdBus().sd_bus_message_open_container(reply, 'a', "{sv}");
  // The track id is sent even when nothing is current; an empty string is no valid object path, so
  // the NoTrack path takes its place.
  if (r >= 0) r = AppendEntry(reply, "mpris:trackid", "o", track.id.empty() ? kNoTrack : track.id.c_str());
  if (r >= 0 && !track.title.empty()) r = AppendEntry(reply, "xesam:title", "s", track.title.c_str());
  if (r >= 0 && !track.artist.empty()) r = AppendEntry(reply, "xesam:artist", "as", track.artist.c_str());
  if (r >= 0 && !track.album.empty()) r = AppendEntry(reply, "xesam:album", "s", track.album.c_str());
  // A length of 0 is sent; only a negative one counts as unknown and is left out.
  if (r >= 0 && track.lengthUs >= 0) r = AppendEntry(reply, "mpris:length", "x", &track.lengthUs);
  if (r >= 0) r = detail::SdBus().sd_bus_message_close_container(reply);
  return r;
}
int GetPosition(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
  return detail::SdBus().sd_bus_message_append(reply, "x", Now(Of(u)).positionUs);
}
int GetVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u, sd_bus_error*) {
  return detail::SdBus().sd_bus_message_append(reply, "d", Now(Of(u)).volume);
}
// The player plays at its own speed only.
int GetRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return detail::SdBus().sd_bus_message_append(reply, "d", 1.0);
}

// SD_BUS_VTABLE_START refers to a variable of libsystemd, which is opened only when the bus is first
// wanted: the reference is filled in then (VtablesReady).
#define ORVANTO_VTABLE_START                                                                            \
  {                                                                                                     \
    .type = _SD_BUS_VTABLE_START, .flags = 0,                                                          \
    .x = {.start = {.element_size = sizeof(sd_bus_vtable), .features = _SD_BUS_VTABLE_PARAM_NAMES,      \
                    .vtable_format_reference = nullptr}}                                                \
  }

// Not const, since VtablesReady writes into the first entry. The State given on registration
// reaches each handler as userdata, as the entries add no offset.
sd_bus_vtable kRoot[] = {
    ORVANTO_VTABLE_START,
    SD_BUS_METHOD("Raise", "", "", OnNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", OnNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Identity", "s", GetIdentity, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanQuit", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Only PlaybackStatus and Metadata carry the emits-change flag, and they are the two Serve
// announces; a property added there needs the flag here too. Position and Volume send no signal,
// so clients must read them.
sd_bus_vtable kPlayer[] = {
    ORVANTO_VTABLE_START,
    SD_BUS_METHOD("Next", "", "", OnNext, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", OnPrevious, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", OnPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", OnPlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", OnStop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", OnPlay, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", OnSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetStatus, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", GetPosition, 0, 0),
    SD_BUS_PROPERTY("Volume", "d", GetVolume, 0, 0),
    SD_BUS_PROPERTY("Rate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MinimumRate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", GetRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", GetTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Must succeed before either table is registered. It runs once per process, also when several
// threads call Start together, and a library that failed to load is not tried again.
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

// The bus's answer to a name request: owned, taken by another player (then the instance name, as the
// interface's naming asks), or refused.
int OnNameReply(sd_bus_message* m, void* u, sd_bus_error*) {
  State* s = Of(u);
  const sd_bus_error* error = detail::SdBus().sd_bus_message_get_error(m);
  uint32_t answer = 0;
  // An error reply or an unreadable one leaves 0, which matches none of the answers below and so
  // counts as refused.
  if (!error && detail::SdBus().sd_bus_message_read(m, "u", &answer) < 0) answer = 0;
  // Reply codes of the D-Bus RequestName call. The request is made with flags 0, for which sd-bus
  // asks not to be queued, so a name held by another comes back as "exists".
  constexpr uint32_t kPrimaryOwner = 1, kExists = 3, kAlreadyOwner = 4;
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    // The lock is for BusName() on other threads; the writes are all made on this one.
    std::lock_guard lock(s->mutex);
    s->busName = s->wanted;
    return 0;
  }
  if (answer == kExists && !s->instance) {
    // Allows one second try only. With process id 4321 the name gains ".instance4321"; if that is
    // taken too, the request has failed.
    s->instance = true;
    s->wanted += ".instance" + std::to_string(getpid());
    if (detail::SdBus().sd_bus_request_name_async(s->bus, nullptr, s->wanted.c_str(), 0, OnNameReply, s) >= 0) return 0;
  }
  debug::DebugPrintf("mpris: the session bus did not give %s: %s\r\n", s->wanted.c_str(),
                     error && error->message ? error->message : "taken");
  // Ends the loop in Serve, which then returns 0, so Run adds no second message.
  s->failed = true;
  return 0;
}

// Nothing here waits for the bus: the connection, the handshake and the name request are answered as the
// loop runs, so a bus that never answers holds nobody, and the stop's wake ends the loop at any stage.
int Connect(State* s) {
  // Each step runs only if the one before succeeded. What was made before a failure stays in the
  // State for Leave to release.
  int r = detail::SdBus().sd_bus_open_user(&s->bus);
  if (r >= 0) r = detail::SdBus().sd_bus_add_object_vtable(s->bus, &s->rootSlot, kPath, "org.mpris.MediaPlayer2", kRoot, s);
  if (r >= 0)
    r = detail::SdBus().sd_bus_add_object_vtable(s->bus, &s->playerSlot, kPath, "org.mpris.MediaPlayer2.Player", kPlayer, s);
  // Requested after both tables are in place, so whoever sees the name appear finds the objects
  // behind it.
  if (r >= 0) r = detail::SdBus().sd_bus_request_name_async(s->bus, nullptr, s->wanted.c_str(), 0, OnNameReply, s);
  return r;
}

int Serve(State* s) {
  while (!s->stop.load() && !s->failed) {
    int r = 0;
    // Each call handles at most one piece of work; it is repeated until nothing is left, because
    // poll would not report messages sd-bus has already read into its own queue.
    while ((r = detail::SdBus().sd_bus_process(s->bus, nullptr)) > 0) {
    }
    if (r < 0) return r;
    // Asked anew each round, as the events sd-bus waits for change, for example when it has output
    // to write.
    pollfd fds[2] = {{detail::SdBus().sd_bus_get_fd(s->bus), static_cast<short>(detail::SdBus().sd_bus_get_events(s->bus)), 0},
                     {s->wake, POLLIN, 0}};
    uint64_t timeoutUs = UINT64_MAX;
    int timeoutMs = -1;
    // sd-bus gives its deadline as an absolute time. Rather than work out what remains, the loop
    // wakes every 100 ms while there is one and lets sd_bus_process check it; without one it
    // sleeps until an event.
    if (detail::SdBus().sd_bus_get_timeout(s->bus, &timeoutUs) > 0 && timeoutUs != UINT64_MAX) timeoutMs = 100;
    if (poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count = 0;
      // Reading resets the eventfd to zero, so many writes cost one wake; left unread, it would
      // make every later poll return at once.
      [[maybe_unused]] const ssize_t n = read(s->wake, &count, sizeof count);
    }
    // Only once the bus has granted the name: listeners watch that name, not this connection.
    if (s->changed.load() && !s->busName.empty() && s->changed.exchange(false)) {
      char playbackStatus[] = "PlaybackStatus", metadata[] = "Metadata";
      // sd-bus takes only the names and calls the getters for the current values. The list ends
      // with null.
      char* names[] = {playbackStatus, metadata, nullptr};
      if (const int e = detail::SdBus().sd_bus_emit_properties_changed_strv(s->bus, kPath, "org.mpris.MediaPlayer2.Player",
                                                                           names);
          e < 0)
        debug::DebugPrintf("mpris: the change was not announced (%d)\r\n", e);
    }
  }
  return 0;
}

// Lets the name go (a bus that stopped answering is given a second; closing lets the name go too), then
// closes without waiting for anything still queued.
void Leave(State* s) {
  std::string owned;
  {
    // Taken out under the lock but released outside it, so BusName() already answers empty and
    // does not wait for the bus.
    std::lock_guard lock(s->mutex);
    owned.swap(s->busName);
  }
  if (!owned.empty()) {
    // In microseconds; it limits the blocking release call below.
    detail::SdBus().sd_bus_set_method_call_timeout(s->bus, 1000000);
    detail::SdBus().sd_bus_release_name(s->bus, owned.c_str());
  }
  // The slots go first, which unregisters the handlers. After a failed Connect some of these
  // pointers are null, which the libsystemd calls accept.
  detail::SdBus().sd_bus_slot_unref(s->playerSlot);
  detail::SdBus().sd_bus_slot_unref(s->rootSlot);
  detail::SdBus().sd_bus_close_unref(s->bus);
  s->playerSlot = s->rootSlot = nullptr;
  s->bus = nullptr;
}

// Leave runs on each path, also after a failed connection. The codes logged are negative errno
// values.
void Run(State* s) {
  int r = Connect(s);
  if (r >= 0) r = Serve(s);
  if (r < 0) debug::DebugPrintf("mpris: no media keys from the session bus (%d)\r\n", r);
  Leave(s);
}

}  // namespace

std::unique_ptr<MprisService> MprisService::Start(const std::string& name, const std::string& identity,
                                                  std::function<void(MprisCommand)> onCommand,
                                                  const std::atomic<MprisStatus>* status,
                                                  std::function<MprisNow()> now) {
  if (!VtablesReady()) return nullptr;
  auto s = std::make_unique<State>();
  s->identity = identity;
  s->onCommand = std::move(onCommand);
  s->status = status;
  s->now = std::move(now);
  s->wanted = "org.mpris.MediaPlayer2." + name;
  // Non-blocking, so neither the loop's read nor a caller's write can hang.
  s->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->wake < 0) {
    debug::DebugPrintf("mpris: no media keys (%d)\r\n", -errno);
    return nullptr;
  }
  // Started last, since the thread reads these fields without a lock. It keeps a raw pointer,
  // which stays good because only the unique_ptr is moved, not the State.
  s->thread = std::thread(Run, s.get());
  return std::unique_ptr<MprisService>(new MprisService(std::move(s)));
}

MprisService::MprisService(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Must not run on the service's own thread, for instance from onCommand, as a thread cannot join
// itself.
MprisService::~MprisService() {
  // Set before the write, so the loop finds it once woken.
  state_->stop.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(state_->wake, &one, sizeof one);
  state_->thread.join();
  // Closed only after the join, as the thread polls this descriptor until it ends.
  close(state_->wake);
}

// Calls that come before the loop takes the flag merge into one announcement. Until the name is
// granted the flag just stays set.
void MprisService::Changed() {
  state_->changed.store(true);
  const uint64_t one = 1;
  // The result can be ignored: the write would fail only with the counter full, and then the
  // descriptor is readable and wakes the loop anyway.
  [[maybe_unused]] const ssize_t n = write(state_->wake, &one, sizeof one);
}

std::string MprisService::BusName() const {
  std::lock_guard lock(state_->mutex);
  return state_->busName;
}

}  // namespace plat::media_keys
