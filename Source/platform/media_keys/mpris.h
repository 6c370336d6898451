#pragma once
// The desktop's media keys and a Bluetooth headset's buttons reach a player as MPRIS calls on the session
// bus (BlueZ's mpris-proxy forwards AVRCP there). The service owns org.mpris.MediaPlayer2.<name> (or, when
// another process holds that, the instance name with this process's id) with the root and Player
// interfaces, and hands each call to the owner as a command. Volume stays with the sound server.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace plat::media_keys {

enum class MprisCommand { PlayPause, Play, Pause, Stop, Next, Previous, SeekForward, SeekBack };

// What PlaybackStatus answers.
enum class MprisStatus { Stopped, Playing, Paused };

class MprisService {
 public:
  // Connects to the session bus, asks for the name and serves, all on a thread of its own: the caller never
  // waits for the bus. Null only when libsystemd is missing; a bus that is absent, never answers or refuses
  // the name leaves the service without a name (one debug line). `onCommand` runs on that thread; `status`
  // is read there.
  static std::unique_ptr<MprisService> Start(const std::string& name, const std::string& identity,
                                             std::function<void(MprisCommand)> onCommand,
                                             const std::atomic<MprisStatus>* status);
  // Lets the name go, stops the thread and joins it; a bus that stopped answering holds this a second at
  // most.
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  // The bus name owned; empty until the bus has granted it (and when it never does).
  std::string BusName() const;

  struct State;

 private:
  explicit MprisService(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace plat::media_keys
