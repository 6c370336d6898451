// orvanto-tool play INPUT...: plays the inputs in order through the audio device (ORVANTO_AUDIO, SDL by
// default), printing the position once a second; returns when the last one has ended.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "core_session.h"
#include "input_paths.h"
#include "playlist/playlist.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace {

bool IsPlaylistFile(const std::string& text) {
  static const char16_t* const kExtensions[] = {u".m3u", u".m3u8", u".pls", u".asx", u".lst", u".plt",
                                                u".wpl", u".ospl"};
  const std::u16string path = plat::text::Utf8ToUtf16(text);
  for (const char16_t* extension : kExtensions) {
    const std::u16string_view e(extension);
    if (path.size() > e.size() && plat::text::EqualsNoCase(std::u16string_view(path).substr(path.size() - e.size()), e))
      return true;
  }
  return false;
}

std::string Clock(int32_t ms) {
  const int32_t s = ms < 0 ? 0 : ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

int RunPlay(std::span<char*> args) {
  if (args.empty()) return tool::Fail("play takes one or more INPUT files");
  std::vector<std::u16string> paths;
  for (char* arg : args) {
    const std::string input = arg;
    std::u16string path;
    std::string error;
    if (!tool::ResolveInput(input, &path, &error)) return tool::Fail(error);
    if (!IsPlaylistFile(input)) {
      paths.push_back(std::move(path));
      continue;
    }
    // A playlist file stands for its entries, in its own order.
    orv::Playlist list;
    list.LoadPlaylist(path);
    if (list.GetCount() == 0) return tool::Fail("cannot open " + input + ": the playlist holds no entries");
    for (int32_t i = 0; i < list.GetCount(); ++i) paths.push_back(list.GetEntryPath(i));
  }

  int32_t reason = -1;
  {
    tool::CoreSession session;
    std::string error;
    if (!session.Open(paths, &error)) return tool::Fail(error);
    orv::PlayerCore& core = session.core();
    core.Play(0);
    session.PumpUntilEnd([&] {
      if (!core.IsPlaying()) return;
      std::printf("%s / %s  %s\n", Clock(core.GetPosition()).c_str(), Clock(core.GetLength()).c_str(),
                  plat::text::Utf16ToUtf8(core.GetCurrentFile()).c_str());
      std::fflush(stdout);
    });
    reason = session.LastEndReason();
  }
  if (reason != 0) return tool::Fail("playback failed: the decoder could not play the file");
  return 0;
}

const bool registered = tool::Register(
    {"play", "INPUT...", "plays the inputs through the audio device, showing the position", &RunPlay});

}  // namespace
