// The sound server through libpulse's threaded main loop: one thread of the library's, stopped and joined
// when the connection ends. libpulse is opened on the first connection. Every query waits for its answer under the loop's lock.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>

#include "platform/audio/sound_server.h"
#include "platform/base/lazy_library.h"
#include "platform/debug/debug.h"

namespace plat::audio {
namespace {

// Pa() offers only what this list names, so a new libpulse call needs an entry here first.
// PA_CONTEXT_IS_GOOD needs none, being an inline function in libpulse's headers.
#define ORVANTO_PULSE_FUNCTIONS(X) \
  X(pa_context_connect) \
  X(pa_context_disconnect) \
  X(pa_context_get_server_info) \
  X(pa_context_get_sink_info_list) \
  X(pa_context_get_sink_input_info_list) \
  X(pa_context_get_state) \
  X(pa_context_move_sink_input_by_index) \
  X(pa_context_new_with_proplist) \
  X(pa_context_set_state_callback) \
  X(pa_context_set_subscribe_callback) \
  X(pa_context_subscribe) \
  X(pa_context_unref) \
  X(pa_operation_get_state) \
  X(pa_operation_set_state_callback) \
  X(pa_operation_unref) \
  X(pa_proplist_free) \
  X(pa_proplist_gets) \
  X(pa_proplist_new) \
  X(pa_proplist_sets) \
  X(pa_threaded_mainloop_free) \
  X(pa_threaded_mainloop_get_api) \
  X(pa_threaded_mainloop_lock) \
  X(pa_threaded_mainloop_new) \
  X(pa_threaded_mainloop_signal) \
  X(pa_threaded_mainloop_start) \
  X(pa_threaded_mainloop_stop) \
  X(pa_threaded_mainloop_unlock) \
  X(pa_threaded_mainloop_wait)
ORVANTO_LAZY_API(PulseApi, "libpulse.so.0", "the sound is not moved to a headset", ORVANTO_PULSE_FUNCTIONS)
const PulseApi& Pa() { return LoadPulseApi(); }

// Copies the value, because libpulse's pointer is good only as long as the property list. A null
// list or an absent key gives an empty string.
std::string Prop(const pa_proplist* props, const char* key) {
  const char* value = props ? Pa().pa_proplist_gets(props, key) : nullptr;
  return value ? value : "";
}

// The loop's lock guards the members that callers and the library's thread share. The static
// callbacks run on that thread with the lock held, so they may write members directly but must not
// start a query and wait for it.
class PulseSoundServer final : public SoundServer {
 public:
  // On failure, whatever was created stays in the members and the destructor releases it, so a
  // failed object needs only to be destroyed.
  bool Connect() {
    loop_ = Pa().pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_proplist* props = Pa().pa_proplist_new();
    Pa().pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Orvanto");
    context_ = Pa().pa_context_new_with_proplist(Pa().pa_threaded_mainloop_get_api(loop_), "Orvanto", props);
    Pa().pa_proplist_free(props);
    if (!context_) return false;
    Pa().pa_context_set_state_callback(context_, &PulseSoundServer::OnState, this);
    // With NOAUTOSPAWN the library does not launch a server when none is running; the connection
    // fails instead.
    if (Pa().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // Taken before the thread starts, so no state change can slip in between reading the state
    // below and waiting for the next one.
    Pa().pa_threaded_mainloop_lock(loop_);
    if (Pa().pa_threaded_mainloop_start(loop_) < 0) {
      Pa().pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    started_ = true;
    for (;;) {
      const pa_context_state_t state = Pa().pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        Pa().pa_threaded_mainloop_unlock(loop_);
        return false;
      }
      // Gives up the lock while asleep and holds it again on return. A wake-up does not say what
      // happened, so the loop reads the state afresh.
      Pa().pa_threaded_mainloop_wait(loop_);
    }
    Pa().pa_context_set_subscribe_callback(context_, &PulseSoundServer::OnEvent, this);
    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT);
    Wait(Pa().pa_context_subscribe(context_, mask, &PulseSoundServer::OnSuccess, this));
    Pa().pa_threaded_mainloop_unlock(loop_);
    return true;
  }

  // The lock must be released before the stop, which joins a thread that may need it. The context
  // goes before the loop whose API it uses. If the thread never started, there is nobody to lock
  // against.
  ~PulseSoundServer() override {
    if (loop_ && started_) {
      Pa().pa_threaded_mainloop_lock(loop_);
      if (context_) Pa().pa_context_disconnect(context_);
      Pa().pa_threaded_mainloop_unlock(loop_);
      Pa().pa_threaded_mainloop_stop(loop_);  // joins the loop's thread
    } else if (context_) {
      Pa().pa_context_disconnect(context_);
    }
    if (context_) Pa().pa_context_unref(context_);
    if (loop_) Pa().pa_threaded_mainloop_free(loop_);
  }

  bool Sinks(std::vector<SinkInfo>* out) override {
    out->clear();
    Lock lock(loop_);
    // Lends the caller's vector to OnSink for this one query. It is taken back before the lock is
    // released, so a late callback finds null instead of a dangling pointer.
    sinks_ = out;
    const bool ok = Ready() && Wait(Pa().pa_context_get_sink_info_list(context_, &PulseSoundServer::OnSink, this));
    sinks_ = nullptr;
    if (!ok) out->clear();
    return ok;
  }

  bool Streams(std::vector<StreamInfo>* out) override {
    out->clear();
    Lock lock(loop_);
    streams_ = out;
    const bool ok = Ready() && Wait(Pa().pa_context_get_sink_input_info_list(context_, &PulseSoundServer::OnStream, this));
    streams_ = nullptr;
    // A connection lost midway may leave a partial list, which is dropped.
    if (!ok) out->clear();
    return ok;
  }

  std::string DefaultSink() override {
    Lock lock(loop_);
    // Cleared first, so that an answer without a name gives an empty string and not the previous
    // query's result.
    defaultSink_.clear();
    if (!Ready() || !Wait(Pa().pa_context_get_server_info(context_, &PulseSoundServer::OnServer, this))) return {};
    return defaultSink_;
  }

  bool MoveStream(std::uint32_t stream, std::uint32_t sink) override {
    Lock lock(loop_);
    // A finished operation only means that the server answered; whether it agreed to the move
    // arrives through OnSuccess in this flag.
    succeeded_ = false;
    return Ready() && Wait(Pa().pa_context_move_sink_input_by_index(context_, stream, sink, &PulseSoundServer::OnSuccess, this)) &&
           succeeded_;
  }

  // The function runs on the library's thread under the loop's lock, so it must be brief and must
  // not call back into this object. Once Watch returns, the previous function is no longer
  // running.
  void Watch(std::function<void()> changed) override {
    Lock lock(loop_);
    changed_ = std::move(changed);
  }

 private:
  struct Lock {
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { Pa().pa_threaded_mainloop_lock(loop); }
    ~Lock() { Pa().pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  bool Ready() const { return Pa().pa_context_get_state(context_) == PA_CONTEXT_READY; }

  // Under the lock: waits until the operation is done; false when none could be started or the
  // connection broke meanwhile.
  bool Wait(pa_operation* op) {
    if (!op) return false;
    // Without this callback, an operation that ends without its own answer, such as one cancelled
    // by a disconnect, would not wake the wait below.
    Pa().pa_operation_set_state_callback(op, &PulseSoundServer::OnOperation, this);
    while (Pa().pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!Ready()) break;
      Pa().pa_threaded_mainloop_wait(loop_);
    }
    const bool done = Pa().pa_operation_get_state(op) == PA_OPERATION_DONE;
    Pa().pa_operation_unref(op);
    return done;
  }

  static PulseSoundServer* Self(void* userdata) { return static_cast<PulseSoundServer*>(userdata); }

  static void OnState(pa_context*, void* userdata) { Pa().pa_threaded_mainloop_signal(Self(userdata)->loop_, 0); }

  static void OnOperation(pa_operation*, void* userdata) { Pa().pa_threaded_mainloop_signal(Self(userdata)->loop_, 0); }

  static void OnSuccess(pa_context*, int success, void* userdata) {
    Self(userdata)->succeeded_ = success != 0;
    Pa().pa_threaded_mainloop_signal(Self(userdata)->loop_, 0);
  }

  static void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    PulseSoundServer* self = Self(userdata);
    // The library calls once per sink and then once more with eol set and no info; only that last
    // call wakes the waiting query.
    if (eol || !info) {
      Pa().pa_threaded_mainloop_signal(self->loop_, 0);
      return;
    }
    if (self->sinks_)
      self->sinks_->push_back({info->index, info->name ? info->name : "", Prop(info->proplist, PA_PROP_DEVICE_BUS),
                               Prop(info->proplist, PA_PROP_DEVICE_FORM_FACTOR)});
  }

  static void OnStream(pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
    PulseSoundServer* self = Self(userdata);
    if (eol || !info) {
      Pa().pa_threaded_mainloop_signal(self->loop_, 0);
      return;
    }
    const std::string pid = Prop(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // A missing or non-numeric process id leaves -1, which no process has, so the stream counts as
    // another program's. With "4242" the stream is ours only if getpid() gives 4242.
    long value = -1;
    std::from_chars(pid.data(), pid.data() + pid.size(), value);
    if (self->streams_) self->streams_->push_back({info->index, info->sink, value == static_cast<long>(getpid())});
  }

  static void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
    PulseSoundServer* self = Self(userdata);
    if (info && info->default_sink_name) self->defaultSink_ = info->default_sink_name;
    Pa().pa_threaded_mainloop_signal(self->loop_, 0);
  }

  static void OnEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
    if (Self(userdata)->changed_) Self(userdata)->changed_();
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // Tells the destructor whether there is a thread to lock out and join.
  bool started_ = false;
  bool succeeded_ = false;
  std::vector<SinkInfo>* sinks_ = nullptr;
  std::vector<StreamInfo>* streams_ = nullptr;
  std::string defaultSink_;
  std::function<void()> changed_;
};

}  // namespace

namespace {
std::atomic<bool> g_serverWanted{true};
}  // namespace

// Affects later connections only; a server already handed out stays connected.
void SetSoundServerWanted(bool wanted) { g_serverWanted.store(wanted); }

std::unique_ptr<SoundServer> ConnectSoundServer() {
  // The flag is tested first, so libpulse is not even loaded when no server is wanted.
  if (!g_serverWanted.load() || !Pa().loaded) return nullptr;
  auto server = std::make_unique<PulseSoundServer>();
  if (!server->Connect()) {
    debug::DebugPrintf("sound server: none answers; the sound is not routed\r\n");
    return nullptr;
  }
  return server;
}

// Both properties must match: a bluetooth "speaker" or a usb "headset" gives false, as does a sink
// lacking either property, since Prop then stored an empty string.
bool IsBluetoothHeadset(const SinkInfo& sink) {
  return sink.bus == "bluetooth" &&
         (sink.formFactor == "headset" || sink.formFactor == "hands-free" || sink.formFactor == "headphone");
}

}  // namespace plat::audio
