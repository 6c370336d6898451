// The media filter, the media search and the podcast handler over the real core and library: gen_suite.so
// loaded from the program folder answers the core's playback requests while the core plays (null audio)
// files scanned into the library; the search runs the suite's own code with the core's host call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../core/real_core_window.h"
#include "local_content_settings.h"
#include "core/module_registry.h"
#include "core/player_core.h"
#include "folder_scan.h"
#include "gen_suite/host.h"
#include "gen_suite/media_search.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "platform/controls/menus.h"
#include "platform/registry/registry.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"
#include "test_paths.h"

namespace orv::testing::library_gen_suite_playback_test {
namespace {

namespace fs = std::filesystem;
namespace reg = plat::registry;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

struct Track {
  std::string name, title, artist, album, genre;
  int track = 0;
};

std::string Id3Frame(const std::string& id, const std::string& text) {
  std::string frame = id;
  const std::size_t size = text.size() + 1;
  for (int shift : {24, 16, 8, 0}) frame += static_cast<char>((size >> shift) & 0xFF);
  frame += std::string(2, '\0') + '\0' + text;  // flags, Latin-1
  return frame;
}

// An ID3v2.3 tag in front of the frames of a short MP3.
void WriteTrack(const std::string& path, const Track& t) {
  std::string frames = Id3Frame("TIT2", t.title) + Id3Frame("TPE1", t.artist) + Id3Frame("TALB", t.album) +
                       Id3Frame("TCON", t.genre) + Id3Frame("TRCK", std::to_string(t.track));
  std::string tag = "ID3";
  tag += std::string{3, 0, 0};
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((frames.size() >> shift) & 0x7F);
  std::ifstream in(ORVANTO_FIXTURES "/mp3/mono.mp3", std::ios::binary);
  const std::string audio((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(path, std::ios::binary) << tag << frames << audio;
}

// The files whose playback began, and those that began at their bookmark (with its position), as the
// handlers hear of them.
std::vector<std::u16string> g_started;
std::vector<std::pair<std::u16string, int32_t>> g_resumed;

int32_t RecordingHandler(uint32_t code, void* in, uint32_t inSize, void*, uint32_t*) {
  if (code & HOSTREQ_PROBE) return 0;
  PlayerCore* core = PeekPlayerCore();
  if (code == HOSTREQ_PLAYING && in && inSize == 4 && core) {
    g_started.push_back(core->GetCurrentFile());
  } else if (code == HOSTREQ_RESUME_POSITION && core) {
    g_resumed.emplace_back(core->GetCurrentFile(), core->GetResumePosition());
  }
  return kHandlerNotHandled;
}

// The player's answers to the plug-ins' remote queries, as its main window gives them.
plat::ui::LRESULT MainProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam) {
  if (message == WMU_BUTTON_ACTION && lParam == 3) {
    PlayerCore* core = PeekPlayerCore();
    if (!core) return 0;
    if (wParam == 123) return core->GetCurrentIndex();
    if (wParam == 108) return core->IsShuffle() ? 1 : 0;
    return 0;
  }
  return RealCoreMainProc(window, message, wParam, lParam);
}

class GenSuitePlayback : public ::testing::Test {
 protected:
  GenSuitePlayback() {
    plat::ui::SetWindowLongPtr(main->window, plat::ui::GWL_WNDPROC, reinterpret_cast<plat::ui::LONG_PTR>(&MainProc));
    reg::Open(main->home / "registry.db");
    fs::create_directories(main->home / "music");
    g_started.clear();
    localContent.emplace(main->home.u("music"));
  }
  ~GenSuitePlayback() override {
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
    localContent.reset();
  }

  bool Pump(const std::function<bool()>& done) { return PumpCore(*core, done); }

  static void SetDword(const char16_t* name, uint32_t value) {
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
    reg::RegSetValueEx(key, name, 4, &value, sizeof value);
    reg::RegCloseKey(key);
  }
  static void SetText(const char16_t* name, const std::u16string& text) {
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
    reg::RegSetValueEx(key, name, 1, text.c_str(), static_cast<reg::DWORD>((text.size() + 1) * 2));
    reg::RegCloseKey(key);
  }

  std::u16string Path(const Track& t) const { return main->home.u("music/" + t.name); }

  // Starts the core (the plug-ins read their settings at init) and scans the tracks into its library.
  void Start(const std::vector<Track>& tracks) {
    for (const Track& t : tracks) WriteTrack(main->home / ("music/" + t.name), t);
    environment.factory = factory.get();
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    ASSERT_NE(core, nullptr);
    core->Start();
    core->SetRepeat(false);
    tool::WaitForLibrary(*core);
    ASSERT_EQ(tool::ScanFolders(*core, {main->home.u("music")}).seen, static_cast<int32_t>(tracks.size()));
    ASSERT_TRUE(Pump([&] {
      Playlist* local = GetLocalContentList();
      return local && local->GetCount() == static_cast<int32_t>(tracks.size());
    }));
    auto handler = &RecordingHandler;
    core->SendHostMessage(HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(handler), sizeof(void*), nullptr, 0);
  }

  // Local Content (the music folder, in name order) as the core's playlist, at its first entry.
  void LoadLocalContent() {
    core->OpenReplacingPlaylist(u"-", false);
    const int32_t want = GetLocalContentList()->GetCount();
    ASSERT_TRUE(Pump([&] { return core->GetPlaylist()->GetCount() == want; }));
    core->SelectEntry(0);
  }
  // A saved playlist of the tracks.
  void LoadPlaylist(const std::vector<Track>& tracks) {
    const std::string path = main->home / "saved.m3u";
    std::ofstream out(path);
    for (const Track& t : tracks) out << Utf16ToUtf8(Path(t)) << "\n";
    out.close();
    core->OpenReplacingPlaylist(Utf8ToUtf16(path), false);
    core->SelectEntry(0);
  }

  // Plays from the current entry until the player stops; the files it started, in order.
  std::vector<std::u16string> PlayThrough() {
    g_started.clear();
    g_resumed.clear();
    core->Play(0);
    EXPECT_TRUE(Pump([&] { return !core->IsPlaying(); }));
    return g_started;
  }

  // The items the plug-ins add to an empty menu of that kind.
  std::vector<std::u16string> MenuOf(uint32_t kind) {
    namespace menus = plat::controls;
    menus::HMENU menu = menus::CreatePopupMenu();
    core->ExtendMenu(menu, kind, false, 0);
    std::vector<std::u16string> texts;
    for (int i = 0; i < menus::GetMenuItemCount(menu); ++i) {
      char16_t text[64] = {};
      menus::MENUITEMINFO info;
      info.fMask = menus::MIIM_TYPE;
      info.dwTypeData = text;
      info.cch = 64;
      menus::GetMenuItemInfo(menu, static_cast<plat::ui::UINT>(i), true, &info);
      texts.push_back(text);
    }
    menus::DestroyMenu(menu);
    return texts;
  }

  std::vector<std::u16string> Paths(const std::vector<Track>& tracks) const {
    std::vector<std::u16string> out;
    for (const Track& t : tracks) out.push_back(Path(t));
    return out;
  }

  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment;
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvGenSuitePlaybackTest");
  PlayerCore* core = nullptr;
  std::optional<LocalContentSettings> localContent;
};

const Track kIntro{"0.mp3", "Intro", "Ann", "First", "Jazz", 1};
const Track kHard{"1.mp3", "Hard", "Bob", "Second", "Hard Rock", 1};
const Track kPop{"2.mp3", "Pop Song", "Cid", "Third", "Pop", 1};
const Track kLoud{"3.mp3", "Loud", "Dee", "Fourth", "ROCK", 1};
const Track kQuiet{"4.mp3", "Quiet", "Eve", "Fifth", "", 1};

// The player starts the first entry itself; the filter decides about every entry an advance reaches.
TEST_F(GenSuitePlayback, FilterSkipsWhatItExcludesOnlyOnLocalContent) {
  const std::vector<Track> tracks = {kIntro, kHard, kPop, kLoud, kQuiet};
  SetDword(u"fenable", 1);
  SetDword(u"ftagType", 4);  // genre
  SetText(u"fmatch", u"Rock");
  Start(tracks);
  ASSERT_FALSE(HasFatalFailure());

  LoadLocalContent();
  using Texts = std::vector<std::u16string>;
  // The play menu only (custom menu 22 belongs to the tag helper, which shows the properties at once).
  const auto filterItems = [](const Texts& menu) { return std::count(menu.begin(), menu.end(), u"Filter Content..."); };
  EXPECT_EQ(filterItems(MenuOf(1)), 1);
  EXPECT_EQ(filterItems(MenuOf(0)), 0);  // the main menu
  EXPECT_EQ(PlayThrough(), Paths({kIntro, kHard, kLoud}));

  // Inverted: the matches go; the entry without a genre does not hold the text and plays.
  SetDword(u"fexclude", 1);
  LoadLocalContent();
  EXPECT_EQ(PlayThrough(), Paths({kIntro, kPop, kQuiet}));

  // A saved playlist plays whole.
  LoadPlaylist(tracks);
  EXPECT_EQ(filterItems(MenuOf(1)), 0);
  EXPECT_EQ(PlayThrough(), Paths(tracks));
}

TEST_F(GenSuitePlayback, SearchFindsEachMatchOnceSorted) {
  const Track a{"a.mp3", "Blue", "Moon River", "Nights", "Pop", 2};
  const Track b{"b.mp3", "Green", "Sun", "Moon Songs", "Pop", 1};
  const Track c{"c.mp3", "Moon Walk", "Zed", "Days", "Pop", 1};
  const Track d{"d.mp3", "Red", "Moon", "Moon", "Pop", 1};  // artist and album both match
  Start({a, b, c, d});
  ASSERT_FALSE(HasFatalFailure());
  // The suite's own code, reaching the player through the host call the core gave the loaded plug-in.
  GenModule& own = gen_suite::Record(gen_suite::kBrowserRecord);
  const GenModule* loaded = core->modules().Registry()->GenModules().front();
  own.hostCall = loaded->hostCall;
  own.hDllInstance = loaded->hDllInstance;  // the plug-in's own key

  auto search = [&](uint32_t stagType, const std::u16string& text) {
    SetDword(u"stagType", stagType);
    SetText(u"smatch", text);
    MediaCollection* found = nullptr;
    EXPECT_EQ(gen_suite::MediaSearchRun(&found, nullptr), 0);
    std::vector<std::u16string> sources;
    int32_t count = 0;
    if (found) found->GetCount(&count);
    for (int32_t i = 0; i < count; ++i) {
      MediaItem* item = nullptr;
      Bstr source = nullptr;
      if (Succeeded(found->GetItem(i, &item)) && item && Succeeded(item->GetSource(&source)) && source)
        sources.push_back(source);
      plat::text::SysFreeString(source);
      if (item) item->Release();
    }
    if (found) found->Release();
    return sources;
  };
  // Artist, album, title or album artist, each item once; sorted by artist (no album artist), album, track.
  EXPECT_EQ(search(0, u"moon"), Paths({d, a, b, c}));
  EXPECT_EQ(search(1, u"moon"), Paths({d, a}));
  EXPECT_EQ(search(6, u"moon"), Paths({c}));
  EXPECT_EQ(search(6, u"moon"), search(3, u"moon"));
  EXPECT_EQ(search(99, u"moon"), search(0, u"moon"));  // past the table: the common tags
  EXPECT_TRUE(search(0, u"nothing").empty());
  own.hostCall = nullptr;
  own.hDllInstance = nullptr;
}

const Track kShow{"b1.mp3", "Episode 1", "Host", "The Show", "Podcast", 1};
const Track kTalk{"d1.mp3", "Episode 2", "Host", "The Show", "Talk Radio", 2};
const Track kSong{"a1.mp3", "Song", "Band", "Album", "Pop", 1};
const Track kTune{"c1.mp3", "Tune", "Band", "Album", "Pop", 2};

TEST_F(GenSuitePlayback, PodcastsAreSkippedWhileShufflingAndStopPlaybackWhenAsked) {
  SetText(u"podcast_match", u"podcast;talk");
  SetDword(u"podcast_noAdvance", 1);
  const std::vector<Track> tracks = {kSong, kShow, kTune, kTalk};
  Start(tracks);
  ASSERT_FALSE(HasFatalFailure());

  // In order: the podcast plays, then playback stops; a song that ends advances.
  LoadLocalContent();
  EXPECT_EQ(PlayThrough(), Paths({kSong, kShow}));

  // Shuffled: only songs are reached.
  SeedShuffleRandom(7);
  core->SetShuffle(true);
  LoadLocalContent();
  const std::vector<std::u16string> played = PlayThrough();
  core->SetShuffle(false);
  ASSERT_FALSE(played.empty());
  for (std::size_t i = 1; i < played.size(); ++i)
    EXPECT_TRUE(played[i] == Path(kSong) || played[i] == Path(kTune)) << Utf16ToUtf8(played[i]);
}

TEST_F(GenSuitePlayback, PodcastsResumeAtTheirBookmarkAndScannedOnesGetTheSubtype) {
  const std::vector<Track> tracks = {kShow, kSong};
  Start(tracks);
  ASSERT_FALSE(HasFatalFailure());

  core->Resume().Set(Path(kShow), 700);
  core->Resume().Set(Path(kSong), 600);
  LoadLocalContent();
  EXPECT_EQ(PlayThrough(), Paths({kSong, kShow}));
  // The song starts at its beginning (the player's own auto-resume is off).
  ASSERT_FALSE(g_resumed.empty());
  EXPECT_EQ(g_resumed.front(), std::pair(Path(kShow), 700));
  for (const auto& [file, position] : g_resumed) EXPECT_NE(file, Path(kSong));

  LibraryDatabase* library = LibraryObjectOf(core->Library());
  ASSERT_NE(library, nullptr);
  for (const auto& [track, podcast] : {std::pair{kShow, true}, {kSong, false}}) {
    MediaItem* item = nullptr;
    ASSERT_EQ(library->OpenItem(Path(track).c_str(), 1, 3, &item), S_OK);
    Guid subtype{};
    const bool has = Succeeded(item->GetGuid(TAG_MEDIASUBTYPE, &subtype));
    EXPECT_EQ(has && subtype == kMediaSubtypePodcastGuid, podcast) << track.name;
    item->Release();
  }
}

}  // namespace
}  // namespace orv::testing::library_gen_suite_playback_test
