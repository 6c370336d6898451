#pragma once
// The player core run headless for the harness: a hidden main window whose messages are pumped here,
// the player's built-in decoders, the file reader, the waveOut writer, the effect chain and
// equalizer, and the settings of the data folder.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/player_core.h"

namespace orv {
class SkinView;
}

namespace tool {

class CoreSession {
 public:
  // The plug-ins load from `programFolder` (empty: the program's own folder). Without `library` the
  // library database stays closed, so a command that only looks at a file writes nothing there.
  // DecodersOnly loads no effect, general or visualization library: a command that only reads a
  // file starts quicker without them.
  enum class Plugins { All, DecodersOnly };
  explicit CoreSession(std::u16string programFolder = {}, bool library = true, Plugins plugins = Plugins::All);
  ~CoreSession();
  CoreSession(const CoreSession&) = delete;
  CoreSession& operator=(const CoreSession&) = delete;

  orv::PlayerCore& core() { return *core_; }
  // The player's skin view the core drives (no skin until one is given through PlayerCore::SetSkin).
  orv::SkinView& View();
  // Makes the inputs the playlist, the first one current. False (with the input and the reason) when
  // no decoder takes one of them; with `skipped`, such inputs are left out and named there instead, and
  // only an empty playlist is refused.
  bool Open(const std::vector<std::u16string>& inputs, std::string* error,
            std::vector<std::u16string>* skipped = nullptr);
  // Dispatches the main window's messages (GetMessage/DispatchMessage) until playback ended: the
  // stream ended and nothing follows, or it never started. `tick` runs every `tickMs` meanwhile.
  void PumpUntilEnd(const std::function<void()>& tick = {}, uint32_t tickMs = 1000);
  // Runs with the path of each entry that starts playing while the pump runs, the first one included.
  void OnTrackStart(std::function<void(const std::u16string&)> started);
  // What the player's status line would show: the display title the core sent last, and the newest
  // status text (connecting, buffering) sent since the previous call, or empty.
  struct Shown {
    std::u16string title;
    std::u16string status;
  };
  Shown ReadShown();
  // The reason of the last end of stream (-1 before one).
  int32_t LastEndReason() const;
  // The bit rate in kbit/s the decoder reported (0 before it did).
  int32_t InfoKbps() const;
  // Whether the decoder reported its stream (a bit rate of 0 included).
  bool InfoReported() const;
  // Whether the decoder showed video: a hosted engine then plays the sound on its own device.
  bool VideoShown() const;
  // The sample rate and channels the decoder selected for the visualization (0 before it did).
  struct Format {
    int32_t rate = 0, channels = 0;
  };
  Format SelectedFormat() const;

  // From the main window's procedure.
  void OnEnd(int32_t reason);
  void ReportTrack();
  void MarkEnded();
  void Tick();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  orv::PlayerCore* core_ = nullptr;
};

}  // namespace tool
