#pragma once
// The desktop's media keys and a Bluetooth headset's buttons reach a player as MPRIS calls on the session
// bus (BlueZ's mpris-proxy forwards AVRCP there). The service owns org.mpris.MediaPlayer2.<name> (or, when
// another process holds that, the instance name with this process's id) with the root and Player
// interfaces, and hands each call to the owner as a command. It answers the track, the position and the
// volume as the owner sees them; volume itself stays with the sound server, so it is only read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat::media_keys {

enum class MprisCommand { PlayPause, Play, Pause, Stop, Next, Previous, SeekForward, SeekBack };

// What PlaybackStatus answers.
enum class MprisStatus { Stopped, Playing, Paused };

// What Metadata, Position and Volume answer: the owner's view of the player, asked on the service's
// thread whenever a client reads them.
struct MprisTrack {
  std::string id;  // an object path naming the track; empty when nothing is current
  std::string title, artist, album;  // UTF-8; empty ones are left out
  int64_t lengthUs = -1;             // -1: unknown
};
struct MprisNow {
  MprisTrack track;
  int64_t positionUs = 0;
  double volume = 1.0;
};

class MprisService {
 public:
  // Connects to the session bus, asks for the name and serves, all on a thread of its own: the caller never
  // waits for the bus. Null only when libsystemd is missing; a bus that is absent, never answers or refuses
  // the name leaves the service without a name (one debug line). `onCommand` runs on that thread; `status`
  // is read there, and so is `now` (null: no track, position 0, full volume).
  static std::unique_ptr<MprisService> Start(const std::string& name, const std::string& identity,
                                             std::function<void(MprisCommand)> onCommand,
                                             const std::atomic<MprisStatus>* status,
                                             std::function<MprisNow()> now = nullptr);
  // Lets the name go, stops the thread and joins it; a bus that stopped answering holds this a second at
  // most.
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  // The bus name owned; empty until the bus has granted it (and when it never does).
  std::string BusName() const;

  // The status or the track may have changed: the service tells the bus's listeners on its own thread.
  // Any thread may call it; it never waits.
  void Changed();

  struct State;

 private:
  explicit MprisService(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace plat::media_keys
