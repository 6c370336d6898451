#pragma once
// Listener windows that record what a playlist tells them, and a core stand-in with repeat, shuffle
// and playing flags that tests set.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "playlist/playlist.h"

namespace orv::testing {

struct Heard {
  plat::ui::HWND window;
  plat::ui::UINT message;
  intptr_t wParam;
  intptr_t lParam;
  friend bool operator==(const Heard&, const Heard&) = default;
};

// The messages heard by every recording window, in order.
std::vector<Heard>& HeardLog();
// Called when a recording window gets a message, before it is logged.
using Reaction = std::function<plat::ui::LRESULT(plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM)>;
void SetReaction(plat::ui::HWND window, Reaction reaction);

// A hidden top-level window that records every WMU_* message.
plat::ui::HWND MakeRecorder();

// The log as (message, wParam, lParam) triples of one window (all windows when null).
std::vector<std::tuple<plat::ui::UINT, intptr_t, intptr_t>> Messages(plat::ui::HWND window = nullptr);

class FakeCore : public PlaylistCore {
 public:
  bool repeat = false;
  bool shuffle = false;
  bool playing = false;
  std::vector<int32_t> selected;
  std::vector<int32_t> reads;
  std::function<void(Playlist&, int32_t, const std::u16string&)> onRead;
  int waitCursor = 0;

  bool IsRepeat() override { return repeat; }
  bool IsShuffle() override { return shuffle; }
  bool IsPlaying() override { return playing; }
  int32_t SelectEntry(int32_t index) override {
    selected.push_back(index);
    return 1;
  }
  void ReadTrackInfo(Playlist& playlist, int32_t index, const std::u16string& path, int32_t) override {
    reads.push_back(index);
    if (onRead) onRead(playlist, index, path);
  }
  plat::ui::HWND GetSkinWindow() override { return nullptr; }
  void SetWaitCursor(bool on) override { waitCursor += on ? 1 : -1; }
  plat::ui::HWND CreatePlaylistListWindow(const plat::ui::RECT&, Playlist&, int32_t) override { return MakeRecorder(); }
};

// Entries "/m/0.mp3", "/m/1.mp3", ... appended with titles "T0", "T1", ... and length 1000.
void Fill(Playlist& playlist, int n);
std::vector<std::u16string> Paths(const Playlist& playlist);

}  // namespace orv::testing
