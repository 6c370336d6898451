/*
 * Records what playlists tell their listeners and gives the tests a settings folder of their own.
 * Recorder windows share one window procedure, which runs the window's reaction, if one is set,
 * and then appends the message to a single log that Messages filters by window. The log and the
 * reactions last for the whole run, so a test that counts messages clears the log first.
 */
#include "playlist_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace orv::testing {

using namespace plat::ui;

namespace {

std::map<HWND, Reaction>& Reactions() {
  static std::map<HWND, Reaction> reactions;
  return reactions;
}

LRESULT RecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only the 32 messages from WM_USER on are recorded. Others, such as those sent while a window
  // is created, get the default handling and stay out of the log.
  if (message < WM_USER || message > WM_USER + 31) return DefWindowProc(window, message, wParam, lParam);
  LRESULT result = 0;
  auto it = Reactions().find(window);
  if (it != Reactions().end() && it->second) {
    Reaction reaction = it->second;  // the reaction may replace itself
    result = reaction(message, wParam, lParam);
  }
  // Logging comes after the reaction, so messages that the reaction itself causes appear before
  // this one.
  HeardLog().push_back({window, message, static_cast<intptr_t>(wParam), lParam});
  return result;
}

// Settings live in a registry of their own, in a folder removed after the run.
class SettingsHome : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/orvanto-playlist-XXXXXX";
    if (mkdtemp(tmpl)) {
      home_ = tmpl;
      setenv("ORVANTO_HOME", tmpl, 1);
    }
  }
  void TearDown() override {
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

 private:
  std::string home_;
};

// Registered during static initialisation, so the folder exists before the first test runs.
// GoogleTest owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new SettingsHome);

}  // namespace

std::vector<Heard>& HeardLog() {
  static std::vector<Heard> log;
  return log;
}

void SetReaction(HWND window, Reaction reaction) { Reactions()[window] = std::move(reaction); }

HWND MakeRecorder() {
  static bool registered = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = u"PlaylistTestRecorder";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowEx(0, u"PlaylistTestRecorder", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

std::vector<std::tuple<UINT, intptr_t, intptr_t>> Messages(HWND window) {
  std::vector<std::tuple<UINT, intptr_t, intptr_t>> out;
  for (const Heard& h : HeardLog()) {
    if (!window || h.window == window) out.emplace_back(h.message, h.wParam, h.lParam);
  }
  return out;
}

void Fill(Playlist& playlist, int n) {
  for (int i = 0; i < n; ++i) {
    // One character holds the number, so n may be at most 10; 10 itself would give ':'.
    std::u16string title = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    std::u16string path = u"/m/" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".mp3";
    playlist.Insert(path, -1, &title, 1000);
  }
}

std::vector<std::u16string> Paths(const Playlist& playlist) {
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < playlist.GetCount(); ++i) out.push_back(playlist.GetEntryPath(i));
  return out;
}

}  // namespace orv::testing
