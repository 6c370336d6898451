#pragma once
// The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio service) as far as the player
// routes its own sound: the sinks it offers, the playback streams and which sink each plays on, and moving a
// stream to another sink. Nothing here changes a card's profile or the server's default, so other programs
// are untouched. Tests put a double with tables of their own behind the same interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::audio {

struct SinkInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string bus;         // the device's bus ("bluetooth", "usb", "pci"...), empty when not told
  std::string formFactor;  // "headset", "hands-free", "speaker"..., empty when not told
};

struct StreamInfo {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  bool ours = false;  // played by this process
};

class SoundServer {
 public:
  virtual ~SoundServer() = default;
  // False when the server does not answer (the table is then empty).
  virtual bool Sinks(std::vector<SinkInfo>* out) = 0;
  virtual bool Streams(std::vector<StreamInfo>* out) = 0;
  // The sink new streams go to; empty when the server does not answer.
  virtual std::string DefaultSink() = 0;
  virtual bool MoveStream(std::uint32_t stream, std::uint32_t sink) = 0;
  // `changed` runs on the server's own thread after a sink or stream came, went or moved; an empty
  // function ends the watch, and once Watch returns the old one is not running and will not run again.
  virtual void Watch(std::function<void()> changed) = 0;
};

// The server of this session (PULSE_SERVER, else the user's); null when none answers, or when this process
// plays no sound and said so.
std::unique_ptr<SoundServer> ConnectSoundServer();

// A process that plays no sound (the tool's library commands) neither loads libpulse nor connects.
void SetSoundServerWanted(bool wanted);

// A sink of a Bluetooth headset, hands-free device or headphones.
bool IsBluetoothHeadset(const SinkInfo& sink);

}  // namespace plat::audio
