// orvanto-tool play INPUT...: plays the inputs in order through the audio device (ORVANTO_AUDIO, SDL by
// default), printing the position once a second; returns when the last one has ended. A folder stands
// for its media files and those of its subfolders.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "core_session.h"
#include "input_paths.h"
#include "platform/audio/wave_out.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "running_player.h"

namespace {

bool IsPlaylistFile(const std::string& text) {
  static const char16_t* const kExtensions[] = {u".m3u", u".m3u8", u".pls", u".asx",
                                                u".lst", u".plt",  u".wpl", u".ospl"};
  const std::u16string path = plat::text::PathFromNative(text);
  for (const char16_t* extension : kExtensions) {
    const std::u16string_view e(extension);
    if (path.size() > e.size() && plat::text::EqualsNoCase(std::u16string_view(path).substr(path.size() - e.size()), e))
      return true;
  }
  return false;
}

void Note(const std::string& text) { std::fprintf(stderr, "orvanto-tool: %s\n", text.c_str()); }

// Whether the output ORVANTO_AUDIO names opens for plain CD-quality PCM: a failed playback on a machine
// without a sound device is told apart from a file the decoder cannot play.
bool AudioDeviceOpens() {
  const plat::audio::WaveFormat format = plat::audio::MakePcmFormat(44100, 2, 16);
  plat::audio::HWAVEOUT device = nullptr;
  if (plat::audio::waveOutOpen(&device, plat::audio::WAVE_MAPPER, &format, 0, 0, plat::audio::CALLBACK_NULL) !=
      plat::audio::MMSYSERR_NOERROR)
    return false;
  plat::audio::waveOutClose(device);
  return true;
}

std::string Clock(int32_t ms) {
  const int32_t s = ms < 0 ? 0 : ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

volatile std::sig_atomic_t g_interrupted = 0;
constexpr uint32_t kTickMs = 250;

// Ctrl-C (and a plain kill) asks playback to stop; the position ticks notice it. Holds the signal's number.
class InterruptGuard {
 public:
  InterruptGuard() {
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = [](int signal) { g_interrupted = signal; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

// The media files of a folder and its subfolders as the player adds them: through the core's own
// file filter, in the player's order.
std::vector<std::u16string> FolderMedia(orv::PlayerCore& core, const std::u16string& folder) {
  orv::Playlist& list = *core.GetPlaylist();
  list.Clear();
  core.AddToPlaylist(u"**" + folder);
  std::vector<std::u16string> paths;
  for (int32_t i = 0; i < list.GetCount(); ++i) paths.push_back(list.GetEntryPath(i));
  list.Clear();
  return paths;
}

bool IsFolder(const std::string& text, std::u16string* folder) {
  if (tool::IsUrl(text)) return false;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(text, ec);
  if (ec || !std::filesystem::is_directory(absolute, ec)) return false;
  *folder = plat::text::PathFromNative(absolute.lexically_normal().native());
  while (folder->size() > 1 && folder->back() == u'/') folder->pop_back();
  return true;
}

int RunPlay(std::span<char*> args) {
  if (args.empty()) return tool::Fail("play takes one or more INPUT files");
  std::optional<tool::CoreSession> session;
  tool::KeepOffRunningPlayersLibrary();
  session.emplace();
  std::vector<std::u16string> paths;
  for (char* arg : args) {
    const std::string input = arg;
    std::u16string path;
    std::string error;
    if (IsFolder(input, &path)) {
      std::vector<std::u16string> media = FolderMedia(session->core(), path);
      if (media.empty()) return tool::Fail("cannot open " + input + ": the folder holds no media files");
      paths.insert(paths.end(), media.begin(), media.end());
      continue;
    }
    if (!tool::ResolveInput(input, &path, &error)) return tool::Fail(error);
    // A remote playlist goes to the core, which fetches it and plays its first stream.
    if (!IsPlaylistFile(input) || tool::IsUrl(input)) {
      paths.push_back(std::move(path));
      continue;
    }
    // A playlist file stands for its entries, in its own order.
    orv::Playlist list;
    list.LoadPlaylist(path);
    if (list.GetCount() == 0) return tool::Fail("cannot open " + input + ": the playlist holds no entries");
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      std::u16string entry = list.GetEntryPath(i);
      const std::string native = plat::text::PathToNative(entry);
      std::u16string resolved;
      // A missing entry is named and skipped; the rest of the list plays.
      if (!tool::IsUrl(native) && !tool::ResolveLocalFile(native, &resolved, &error)) {
        Note("skipping an entry of " + input + ": " + error);
        continue;
      }
      paths.push_back(std::move(entry));
    }
  }
  if (paths.empty()) return tool::Fail("nothing to play");

  int32_t reason = -1;
  int interrupted = 0;
  {
    std::string error;
    std::vector<std::u16string> skipped;
    const bool opened = session->Open(paths, &error, &skipped);
    for (const std::u16string& path : skipped)
      Note("skipping " + plat::text::PathToNative(path) + ": no decoder for this file");
    if (!opened) return tool::Fail(error);
    orv::PlayerCore& core = session->core();
    orv::Playlist& list = *core.GetPlaylist();
    // The user's shuffle and repeat modes; shuffle starts at a random entry, as its next ones are.
    list.RestorePlayModes();
    if (core.IsShuffle() && list.GetCount() > 1) {
      const uint32_t count = static_cast<uint32_t>(list.GetCount());
      list.SetCurrent(static_cast<int32_t>(static_cast<uint32_t>(orv::ShuffleRandom()) % count));
      list.ResetShuffleHistory(1.0f);  // the history starts at the entry that plays first
    }
    InterruptGuard interrupt;
    uint32_t ticks = 0;
    std::u16string title;
    session->OnTrackStart([](const std::u16string& path) {
      std::printf("playing %s\n", plat::text::PathToNative(path).c_str());
      std::fflush(stdout);
    });
    core.Play(0);
    session->PumpUntilEnd(
        [&] {
          if (g_interrupted) {
            // Repeat never ends by itself: Ctrl-C stops playback and the threads end as on a stop.
            interrupted = g_interrupted;
            core.Stop(1);
            session->MarkEnded();
            return;
          }
          // A status text (connecting, buffering) or a new title shows at once, the position every second.
          const tool::CoreSession::Shown shown = session->ReadShown();
          const bool changed = !shown.status.empty() || shown.title != title;
          title = shown.title;
          if ((++ticks % (1000 / kTickMs) != 0 && !changed) || !core.IsPlaying()) return;
          std::string line = Clock(core.GetPosition()) + " / " + Clock(core.GetLength()) + "  " +
                             plat::text::PathToNative(core.GetCurrentFile());
          if (!shown.status.empty()) line += "  [" + plat::text::Utf16ToUtf8(shown.status) + "]";
          if (!title.empty()) line += "  " + plat::text::Utf16ToUtf8(title);
          std::printf("%s\n", line.c_str());
          std::fflush(stdout);
        },
        kTickMs);
    reason = session->LastEndReason();
  }
  session.reset();
  // As a shell reports a process the signal ended: 130 for Ctrl-C, 143 for SIGTERM.
  if (interrupted) return 128 + interrupted;
  if (reason != 0 && !AudioDeviceOpens())
    return tool::Fail(
        "playback failed: no audio device could be opened; choose another output with ORVANTO_AUDIO "
        "(sdl, null, or file:PATH for a WAV file)");
  if (reason != 0) return tool::Fail("playback failed: the decoder could not play the file");
  return 0;
}

const bool registered = tool::Register(
    {"play", "INPUT...", "plays the inputs (files, playlists, folders) through the audio device, showing the position",
     &RunPlay});

}  // namespace
