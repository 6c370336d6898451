// The player-state publisher over the process's core with the null audio device: the core's own requests,
// host messages and position markers, and remote queries answered by a main window that keeps the
// position word as the player's does; every value is read back from the registry store. Last, the real
// orvanto program publishes as it plays, pauses and skips.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../core/real_core_window.h"
#include "core/core_factory.h"
#include "core/player_core.h"
#include "gen_suite/host.h"
#include "gen_suite/player_state.h"
#include "gen_suite_fixture.h"
#include "metadata/media_item.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/text/utf.h"
#include "platform/text/utf16_bytes.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/tag_ids.h"
#include "pluginapi/window_messages.h"
#include "support/env_guard.h"
#include "support/player_process.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_player_state_test {
namespace {

namespace reg = plat::registry;
namespace ui = plat::ui;

// The key the publisher writes under the current user; the tests read it back and never ask the
// publisher itself.
constexpr char16_t kStateKey[] = u"System\\State\\Orvanto";
// Single bits of the published State word: 20 for shuffle, 21 for playing and 22 for paused. The
// lower bits hold the volume, the pan and other switches.
constexpr std::uint32_t kPlaying = 0x200000, kPaused = 0x400000, kShuffle = 0x100000;
// A byte offset into the window's extra bytes, not an index; the class must reserve at least 8
// bytes for it.
constexpr int kPositionWord = 4;

// A missing value and a value of another type both give nullopt, so a test for absence has to try
// the text reader too.
std::optional<std::uint32_t> PublishedDword(const char16_t* name) {
  reg::DWORD value = 0;
  if (reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, kStateKey, name, &value) != reg::S_OK) return std::nullopt;
  return value;
}

std::optional<std::u16string> PublishedText(const char16_t* name) {
  char16_t text[600] = {};
  if (reg::RegistryGetString(reg::HKEY_CURRENT_USER, kStateKey, name, text, 600) != reg::S_OK) return std::nullopt;
  return std::u16string(text);
}

// The player's main window as far as the publisher meets it: remote queries answered from the core,
// ends of stream handed to it, and the position word the core keeps.
ui::LRESULT MainProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // The core may not exist yet or may be gone when a message arrives, so it is peeked at and the
  // null case goes to the general handler.
  orv::PlayerCore* core = orv::PeekPlayerCore();
  if (message != orv::WMU_BUTTON_ACTION || lParam != 3 || !core) {
    return orv::testing::RealCoreMainProc(window, message, wParam, lParam);
  }
  // The low word of wParam is the code of the question. The core's state is read at the moment of
  // asking, so changes made straight in the settings are seen too.
  switch (wParam & 0xFFFF) {
    case 106: return core->IsRepeat() ? 1 : 0;
    case 108: return core->IsShuffle() ? 1 : 0;
    case 110: return core->GetVolume();
    case 112: return core->GetEqValue(-2);
    case 131: return core->IsMuted() ? 1 : 0;
    case 132: return core->settings().DSPEnabled;
    // The answer is the reverse of the setting: 1 means that the remaining time is shown.
    case 137: return core->settings().showingElapsed ? 0 : 1;
    case 140: return core->settings().panning;
    default: return 0;
  }
}

// A skin view that ignores what the core tells it and serves only to name the main window as its
// own.
class WindowSkinView final : public orv::CoreSkinView {
 public:
  explicit WindowSkinView(ui::HWND window) : window_(window) {}
  intptr_t OnEvent(uint32_t, intptr_t) override { return 0; }
  void UpdateEqualizer() override {}
  void UpdatePlayState() override {}
  void UpdateTime(int32_t, int32_t, int32_t, int32_t) override {}
  void UpdateDsp() override {}
  ui::HWND Window() override { return window_; }

 private:
  ui::HWND window_;
};

// The stand-in neighbours, with the main window as the skin's window as in the program.
class MainWindowFactory final : public orv::CoreFactory {
 public:
  explicit MainWindowFactory(ui::HWND window) : window_(window) {}
  std::unique_ptr<orv::CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<orv::CoreLibrary> CreateLibrary(void* instance, orv::CoreJobScheduler* owner) override {
    return others_->CreateLibrary(instance, owner);
  }
  std::unique_ptr<orv::CoreSkinView> CreateSkinView() override { return std::make_unique<WindowSkinView>(window_); }
  std::unique_ptr<orv::CoreStreamCache> CreateStreamCache(int32_t size) override {
    return others_->CreateStreamCache(size);
  }
  std::unique_ptr<orv::VisPanel> CreateVisPanel() override { return others_->CreateVisPanel(); }
  std::unique_ptr<orv::CoreEqDialogs> CreateEqDialogs() override { return others_->CreateEqDialogs(); }

 private:
  ui::HWND window_;
  std::unique_ptr<orv::CoreFactory> others_ = orv::MakeStandInCoreFactory();
};

// The markers the publisher holds in the core (id -> position), and every message it sent.
std::map<std::int32_t, std::int32_t> g_markers;
// Ids are kept in the order sent, and a test that counts them clears the list first.
std::vector<std::uint32_t> g_sent;

// Passes the call on to the real core and notes what it did to the markers. An added marker's id
// is known only from the answer, so the note is taken after the call: the input word is the
// position and the output word the new id. Keeping the map in step lets the tests see which marker
// is armed and where.
std::int32_t PublisherHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  g_sent.push_back(id);
  const std::int32_t result = orv::HostCall(id, in, inSize, out, outSize);
  std::int32_t word = 0, answer = 0;
  if (in && inSize == 4) std::memcpy(&word, in, 4);
  // A failed call leaves no id to read, so the output is looked at only on success.
  if (id == orv::HOSTMSG_ADD_POSITION_MARKER && result >= 0) {
    std::memcpy(&answer, out, 4);
    g_markers[answer] = word;
  } else if (id == orv::HOSTMSG_REMOVE_POSITION_MARKER) {
    g_markers.erase(word);
  }
  return result;
}

// The plug-in's settings key comes from the private registry store; other calls reach the real
// core. This serves the browser's record, while the publisher's own record has the noting call
// above.
std::int32_t SettingsHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  return AnswerPluginKey(id, out, outSize) ? 0 : orv::HostCall(id, in, inSize, out, outSize);
}

// Runs the publisher against a real core with a window of its own. The constructor brings up
// window, registry, factory and core in that order and then points the plug-in records at them;
// the tests call PlayerStateInit themselves, so that they can prepare the store or the settings
// first.
class PlayerStateCore : public ::testing::Test {
 protected:
  PlayerStateCore() {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &MainProc;
    // Twelve extra bytes leave room for the position word at offset 4.
    wc.cbWndExtra = 12;
    wc.lpszClassName = u"OrvPlayerStateMain";
    ui::RegisterClass(&wc);
    window = ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    orv::SetProgramHandles(nullptr, window);
    // The store lies in the temporary home of this test's core window, so values do not carry over
    // from one test to the next.
    reg::Open(main->home / "registry.db");
    factory = std::make_unique<MainWindowFactory>(window);
    environment.factory = factory.get();
    environment.programFolder = main->home.u();
    // The environment has to be in place before the core is asked for below, because the core is
    // created from it.
    orv::SetPlayerCoreEnvironment(&environment);
    core = orv::GetPlayerCore();
    if (core) {
      core->Start();
      // With elapsed time shown, the published Elapsed equals Position; the test of the remaining
      // time turns this off.
      core->settings().showingElapsed = 1;
    }
    // The markers and ids are globals and would otherwise still hold what the previous test left.
    g_markers.clear();
    g_sent.clear();
    Record(kBrowserRecord).hostCall = SettingsHostCall;
    Record(kPlayerStateRecord).hostCall = PublisherHostCall;
    Record(kPlayerStateRecord).hwndParent = window;
  }
  ~PlayerStateCore() override {
    // Quitting comes first because the publisher still sends host calls to take back its handler
    // and marker. The records are cleared after that, and the core window goes before its
    // environment, whose factory must still be alive.
    PlayerStateQuit();
    Record(kPlayerStateRecord).hostCall = nullptr;
    Record(kPlayerStateRecord).hwndParent = nullptr;
    Record(kBrowserRecord).hostCall = nullptr;
    main.reset();
    orv::SetPlayerCoreEnvironment(nullptr);
    ui::DestroyWindow(window);
    ui::UnregisterClass(u"OrvPlayerStateMain", nullptr);
  }
  // A fatal assertion cannot be used in a constructor, so a core that failed to appear is caught
  // here, before the test body uses it.
  void SetUp() override { ASSERT_NE(core, nullptr); }

  // Appends a fixture and makes the first entry current, so that a following Play has something to
  // start.
  void Load(const char* fixture) {
    const std::u16string path = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/" + fixture);
    core->GetPlaylist()->Insert(path.c_str(), -1, nullptr, -2);
    core->GetPlaylist()->SetCurrent(0);
  }
  // The position the core keeps in the main window's word.
  void SetPosition(std::int32_t ms) { ui::SetWindowLong(window, kPositionWord, ms); }
  // Sends one request with a four-byte word, the size the publisher accepts for such requests.
  static std::int32_t Request(std::uint32_t code, std::int32_t word) {
    return PlayerStateOnRequest(code, &word, sizeof word, nullptr, nullptr);
  }
  // The request carries the address of the item pointer, not the item itself, so the size is that
  // of a pointer.
  static void TrackStarting(orv::MediaItem* item) {
    PlayerStateOnRequest(orv::HOSTREQ_TRACK_STARTING, &item, sizeof item, nullptr, nullptr);
  }
  // Runs the display refresh, as the status timer does, until `done`; no message is handled meanwhile,
  // so the end of the stream does not move the player on.
  bool RefreshUntil(const std::function<bool()>& done) {
    // Gives up after 30000 rounds of 2 ms, at least a minute, and reports false instead of
    // hanging.
    for (int i = 0; i < 30000; ++i) {
      core->UpdateDisplay();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // The id of the armed marker, or -1 if there is none or more than one. A test that expects an id
  // or a position therefore also checks that exactly one marker is armed.
  static std::int32_t OnlyMarker() { return g_markers.size() == 1 ? g_markers.begin()->first : -1; }
  static std::int32_t OnlyMarkerAt() { return g_markers.size() == 1 ? g_markers.begin()->second : -1; }

  // Initialised with the member, before the constructor body runs, because the body already takes
  // the home folder from it.
  std::unique_ptr<orv::testing::RealCoreWindow> main =
      std::make_unique<orv::testing::RealCoreWindow>(u"OrvPlayerStateCore");
  ui::HWND window = nullptr;
  std::unique_ptr<MainWindowFactory> factory;
  orv::CoreEnvironment environment;
  orv::PlayerCore* core = nullptr;
};

// Shuffle stays on throughout, so a publisher that rewrote the whole State word on a play event
// would be noticed. The position word is set by hand and no display refresh runs, so the published
// positions are exact.
TEST_F(PlayerStateCore, PlayPauseResumeAndStopMoveOnlyThePlayBits) {
  PlayerStateInit();
  core->SetShuffle(true);
  core->SendPlayerEvent(26, reinterpret_cast<intptr_t>(u""));  // the user interface is up
  ASSERT_EQ(PublishedDword(u"State").value_or(0) & kShuffle, kShuffle);

  Load("mp3/long.mp3");
  SetPosition(2500);
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & (kPlaying | kPaused | kShuffle), kPlaying | kShuffle);
  // The core stays playing until its main window hands it the end of the stream, which nothing here does.
  core->TogglePause();
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & (kPlaying | kPaused | kShuffle), kPaused | kShuffle);
  EXPECT_EQ(PublishedDword(u"Position"), 2500u);
  EXPECT_EQ(PublishedDword(u"Elapsed"), 2500u);
  EXPECT_EQ(PublishedText(u"Title"), u"Long Rising Tone");
  // The next marker is armed one second past the published position: 2500 + 1000.
  EXPECT_EQ(OnlyMarkerAt(), 3500);

  core->TogglePause();  // resumed: neither bit until the next start
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & (kPlaying | kPaused | kShuffle), kShuffle);

  // A second pause at another position shows that each pause publishes the position afresh.
  SetPosition(4000);
  core->TogglePause();
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & (kPlaying | kPaused | kShuffle), kPaused | kShuffle);
  EXPECT_EQ(PublishedDword(u"Position"), 4000u);

  core->Stop(1);
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & (kPlaying | kPaused | kShuffle), kShuffle);
  EXPECT_TRUE(g_markers.empty()) << "a marker left after the stop would publish again";
  // A stop leaves the last position published; it is not set back to zero.
  EXPECT_EQ(PublishedDword(u"Position"), 4000u);
}

// A stream that ended while the writer still plays it out stays published as playing until the writer has
// played it all; other play-state reports change nothing.
TEST_F(PlayerStateCore, ATrackPlayingOutStaysPublishedAsPlaying) {
  PlayerStateInit();
  // Masks out the other bits, so the volume and the switches cannot disturb the comparison.
  auto playBits = [] { return PublishedDword(u"State").value_or(0) & (kPlaying | kPaused); };
  Request(orv::HOSTREQ_STOPPED, 0);
  Request(orv::HOSTREQ_PLAY_STATE, 0);
  EXPECT_EQ(playBits(), 0u);
  // State 3 stands for the ended stream that is still being played out and sets the playing bit
  // again, though the stop had cleared it.
  Request(orv::HOSTREQ_PLAY_STATE, 3);
  EXPECT_EQ(playBits(), kPlaying);
  // State 1 is one of the reports that change nothing: the bit set by state 3 must survive it.
  Request(orv::HOSTREQ_PLAY_STATE, 1);
  EXPECT_EQ(playBits(), kPlaying);
  // State 2 says that the writer has finished, and now the playing bit goes.
  Request(orv::HOSTREQ_PLAY_STATE, 2);
  EXPECT_EQ(playBits(), 0u);
}

// Next from a pause starts the next entry paused (a skin with a STOP control); the MP3 decoder starts it
// paused itself, and the published state still says paused, as the decoder does.
TEST_F(PlayerStateCore, AStartThatTheDecoderPausesItselfPublishesPaused) {
  PlayerStateInit();
  Load("mp3/long.mp3");
  // The 1 asks for the paused start that Next makes from a pause. The core then counts as playing
  // and as paused at once, but just the paused bit may be published.
  core->Play(1);
  ASSERT_TRUE(core->IsPlaying());
  ASSERT_EQ(core->IsPaused(), 1);
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & (kPlaying | kPaused), kPaused);
  core->TogglePause();
  EXPECT_EQ(core->IsPaused(), 0);
  // As with any resume in these tests, the paused bit goes and the playing bit does not come back.
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & (kPlaying | kPaused), 0u);
  core->Stop(1);
}

TEST_F(PlayerStateCore, APassingMarkerPublishesThePositionAndArmsTheNextOneASecondOn) {
  PlayerStateInit();
  Load("mp3/long.mp3");
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  ASSERT_EQ(PublishedDword(u"State").value_or(0) & kPlaying, kPlaying);
  // Starting at position 0 arms the first marker at 1000.
  ASSERT_EQ(OnlyMarkerAt(), 1000);
  const std::int32_t first = OnlyMarker();
  // The display refresh moves the position word on and reports the markers it passed.
  ASSERT_TRUE(RefreshUntil([&] { return OnlyMarker() != first; }));
  const std::int32_t position = static_cast<std::int32_t>(PublishedDword(u"Position").value_or(0));
  // The refresh moves in steps and may notice the marker late, so the exact position is not known
  // beforehand, just that it is not below 1000.
  EXPECT_GE(position, 1000);
  EXPECT_EQ(PublishedDword(u"Elapsed"), static_cast<std::uint32_t>(position));
  // The next marker counts from the position actually reached, not from the old marker: a marker
  // noticed at 1040 is followed by one at 2040.
  EXPECT_EQ(OnlyMarkerAt(), position + 1000);
  core->Stop(1);
}

// Changes made before the user interface is up must publish nothing, and the event that announces
// it must then collect them in one go. The DSP setting is written directly, so no event tells of
// it and the publisher has to ask for it.
TEST_F(PlayerStateCore, QueryBitsReachStateOnlyOnceTheUserInterfaceIsUp) {
  PlayerStateInit();
  core->SetVolume(200);
  core->SetPan(-3);
  core->SetMute(true);
  core->settings().DSPEnabled = 1;
  core->SetEqValue(-2, 1);
  core->SetRepeat(true);
  core->SetShuffle(true);
  EXPECT_EQ(PublishedDword(u"State"), std::nullopt);

  core->SendPlayerEvent(26, reinterpret_cast<intptr_t>(u""));
  // The low byte is the volume. The pan of -3 is stored as one signed byte, 0xFD, in the second
  // byte and must not spill into the bits above it. Bit 16 is mute and bit 20 shuffle, with the
  // equaliser, DSP and repeat switches between them.
  EXPECT_EQ(PublishedDword(u"State"), 200u | 0xFDu << 8 | 1u << 16 | 1u << 17 | 1u << 18 | 1u << 19 | 1u << 20);

  core->SetShuffle(false);  // from now on each change is published as the core announces it
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & kShuffle, 0u);
  core->SetMute(false);
  EXPECT_EQ(PublishedDword(u"State").value_or(0) & 0x10000u, 0u);
}

// Each row is a track start that replaces the values of the row before, so a value expected as
// missing also proves that the old one was removed.
TEST_F(PlayerStateCore, TrackValuesFollowTheItemThatStarts) {
  PlayerStateInit();
  struct Row {
    const char16_t* title;
    const char16_t* display;
    std::optional<std::int32_t> bitrate;
    // The title wins over the display title, and without either the value goes. Bit rates below
    // 1000 are given in bps; from 1000 on they are divided by 1000 and cut, not rounded, so 131071
    // gives 131Kbps.
    std::optional<std::u16string> publishedTitle, publishedBitrate;
  } rows[] = {
      {u"Song", u"Shown", 999, u"Song", u"999bps"},
      {nullptr, u"Shown", 1000, u"Shown", u"1Kbps"},
      {nullptr, nullptr, 128000, std::nullopt, u"128Kbps"},
      {nullptr, nullptr, 131071, std::nullopt, u"131Kbps"},
      {u"Song", nullptr, std::nullopt, u"Song", std::nullopt},
  };
  for (const Row& row : rows) {
    orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
    if (row.title) item->SetString(orv::TAG_TITLE, row.title);
    if (row.display) item->SetString(orv::TAG_DISPLAY_TITLE, row.display);
    if (row.bitrate) item->SetInt(orv::TAG_BIT_RATE, *row.bitrate);
    TrackStarting(item);
    // The test's reference ends here, so whatever the publisher needs later it has to hold or copy
    // by itself.
    item->Release();
    EXPECT_EQ(PublishedText(u"Title"), row.publishedTitle) << (row.title ? "title" : "no title");
    EXPECT_EQ(PublishedText(u"Bitrate"), row.publishedBitrate) << row.bitrate.value_or(-1);
  }

  // Every other tag, and their removal by a track that lacks them.
  orv::MemoryMediaItem* full = orv::CreateMemoryMediaItem();
  // Artist and album artist are published from the derived tags, not from the plain ones.
  full->SetString(orv::TAG_DERIVED_TRACK_ARTIST, u"Track Artist");
  full->SetString(orv::TAG_DERIVED_ALBUM_ARTIST, u"Album Artist");
  full->SetString(orv::TAG_ALBUM, u"Album");
  full->SetString(orv::TAG_GENRE, u"Genre");
  full->SetInt(orv::TAG_TRACK_NUMBER, 7);
  full->SetInt(orv::TAG_LENGTH, 61000);
  TrackStarting(full);
  full->Release();
  EXPECT_EQ(PublishedText(u"WM/OriginalArtist"), u"Track Artist");
  EXPECT_EQ(PublishedText(u"WM/AlbumArtist"), u"Album Artist");
  EXPECT_EQ(PublishedText(u"WM/AlbumTitle"), u"Album");
  EXPECT_EQ(PublishedText(u"WM/Genre"), u"Genre");
  // The track number is published as text, while the duration below is a number in milliseconds.
  EXPECT_EQ(PublishedText(u"WM/TrackNumber"), u"7");
  EXPECT_EQ(PublishedDword(u"TotalDuration"), 61000u);
  // An item without tags must clear the values the full one left, or a listener would show the old
  // track's data beside the new one.
  orv::MemoryMediaItem* bare = orv::CreateMemoryMediaItem();
  TrackStarting(bare);
  bare->Release();
  for (const char16_t* name :
       {u"WM/OriginalArtist", u"WM/AlbumArtist", u"WM/AlbumTitle", u"WM/Genre", u"WM/TrackNumber", u"TotalDuration"}) {
    // Some of these values are numbers and some are text, so absence is checked with both readers.
    reg::DWORD value = 0;
    EXPECT_NE(reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, kStateKey, name, &value), reg::S_OK)
        << plat::text::Utf16ToUtf8(name);
    EXPECT_EQ(PublishedText(name), std::nullopt) << plat::text::Utf16ToUtf8(name);
  }
}

// Elapsed is the length minus the position: 10000 - 3000 = 7000. An unknown length, or one the
// position has reached or passed, gives 0. Without that floor, 2000 - 3000 would wrap to a huge
// unsigned number.
TEST_F(PlayerStateCore, RemainingTimeIsTheLengthLeftAndNeverBelowZero) {
  PlayerStateInit();
  // The publisher learns of this through the main window's answer to question 137, so it has to be
  // set before the values are published.
  core->settings().showingElapsed = 0;  // the player shows the remaining time
  Load("mp3/long.mp3");
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  struct Row {
    std::optional<std::int32_t> length;
    std::int32_t position;
    std::uint32_t elapsed;
  } rows[] = {{10000, 3000, 7000}, {std::nullopt, 3000, 0}, {2000, 3000, 0}, {3000, 3000, 0}};
  for (const Row& row : rows) {
    orv::MemoryMediaItem* item = orv::CreateMemoryMediaItem();
    if (row.length) item->SetInt(orv::TAG_LENGTH, *row.length);
    TrackStarting(item);
    item->Release();
    SetPosition(row.position);
    // The marker is looked up anew in each row because passing one replaces it with another id; a
    // stale id would count as somebody else's and publish nothing.
    Request(orv::HOSTREQ_POSITION_MARKER, OnlyMarker());
    EXPECT_EQ(PublishedDword(u"Position"), static_cast<std::uint32_t>(row.position));
    EXPECT_EQ(PublishedDword(u"Elapsed"), row.elapsed) << row.length.value_or(-1);
  }
  core->Stop(1);
}

TEST_F(PlayerStateCore, ASeekWhileStoppedDropsElapsedAndArmsAMarker) {
  PlayerStateInit();
  Load("mp3/long.mp3");
  core->Play(0);
  SetPosition(1500);
  // The pause publishes an Elapsed value, so there is something for the seek to remove.
  core->TogglePause();
  ASSERT_EQ(PublishedDword(u"Elapsed"), 1500u);
  core->Stop(1);
  ASSERT_TRUE(g_markers.empty());

  // The core seeks only while playing; a request arriving after the stop is the publisher's own edge.
  SetPosition(800);
  Request(orv::HOSTREQ_SEEKED, 800);
  // Elapsed is removed while Position keeps the 1500 of the pause: the seek itself publishes no
  // position. The new marker is armed from the place sought, 800 + 1000 = 1800.
  EXPECT_EQ(PublishedDword(u"Elapsed"), std::nullopt);
  EXPECT_EQ(PublishedDword(u"Position"), 1500u);
  EXPECT_EQ(OnlyMarkerAt(), 1800);
}

// Marker requests reach every plug-in, so the publisher must compare the id with its own before it
// writes. It still replaces its own marker, from the current position.
TEST_F(PlayerStateCore, AnotherPlugInsMarkerPublishesNothingButRearmsOurs) {
  PlayerStateInit();
  Load("mp3/long.mp3");
  core->Play(0);
  core->TogglePause();
  ASSERT_EQ(PublishedDword(u"Position"), 0u);
  const std::int32_t ours = OnlyMarker();
  std::int32_t at = 5000, theirs = -1;
  // Goes to the core directly and not through the publisher's host call, so this marker stays out
  // of g_markers and OnlyMarker still means the publisher's.
  ASSERT_GE(orv::HostCall(orv::HOSTMSG_ADD_POSITION_MARKER, &at, 4, &theirs, 4), 0);

  SetPosition(2000);
  Request(orv::HOSTREQ_POSITION_MARKER, theirs);
  EXPECT_EQ(PublishedDword(u"Position"), 0u);
  EXPECT_NE(OnlyMarker(), ours);
  // The position word is 2000 by now, so the marker moves to 3000 even though the published
  // Position is still 0.
  EXPECT_EQ(OnlyMarkerAt(), 3000);
  core->Stop(1);
}

TEST_F(PlayerStateCore, FormattedTitleIsTheDisplayTitleAndGoesWithANullOne) {
  PlayerStateInit();
  // Event 6 carries the display title as a pointer to its text. The non-ASCII sign checks that the
  // text is stored unchanged.
  core->SendPlayerEvent(6, reinterpret_cast<intptr_t>(u"1. Song \u00ac Artist <01:02>"));
  EXPECT_EQ(PublishedText(u"FormattedTitle"), u"1. Song \u00ac Artist <01:02>");
  // A null title removes the value rather than storing an empty text.
  core->SendPlayerEvent(6, 0);
  EXPECT_EQ(PublishedText(u"FormattedTitle"), std::nullopt);
}

TEST_F(PlayerStateCore, ProbesAndAnswers) {
  // Probes need no setup: the publisher has not been initialised in this test and still answers
  // which codes it wants.
  for (std::uint32_t code : {0u, 3u, 4u, 5u, 6u, 9u, 13u, 14u, 38u, 39u, 45u, 100u})
    EXPECT_EQ(PlayerStateOnRequest(code | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), 0) << code;
  for (std::uint32_t code : {1u, 7u, 31u, 40u, 101u})
    EXPECT_EQ(PlayerStateOnRequest(code | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), orv::E_FAIL) << code;
  // Nothing is ever taken over, and wrongly sized buffers are ignored.
  std::uint64_t wide = 108;
  // The query word must be four bytes; this one is eight, although the code it holds is one the
  // publisher knows.
  EXPECT_EQ(PlayerStateOnRequest(orv::HOSTREQ_QUERY_CHANGED, &wide, sizeof wide, nullptr, nullptr), orv::E_FAIL);
  EXPECT_EQ(PlayerStateOnRequest(orv::HOSTREQ_TRACK_STARTING, nullptr, 0, nullptr, nullptr), orv::E_FAIL);
  // A request the publisher does act on gets the failure answer as well, which leaves it open to
  // other handlers.
  EXPECT_EQ(Request(orv::HOSTREQ_PLAYING, 0), orv::E_FAIL);
}

TEST_F(PlayerStateCore, InitRegistersOnlyOnNewerSystemsWithTheSettingOn) {
  // On system 4 the setting is neither read into effect nor written. On system 5 a stored 0 is
  // respected, and a missing setting is taken as on and written back as 1.
  struct Row {
    int osMajor;
    std::optional<std::uint32_t> setting;
    bool registered;
    std::optional<std::uint32_t> settingAfter;
  } rows[] = {{4, std::nullopt, false, std::nullopt}, {5, 0u, false, 0u}, {5, std::nullopt, true, 1u}};
  for (const Row& row : rows) {
    plat::device::Profile profile;
    profile.osMajor = row.osMajor;
    // Replaces the reported system until the end of this round, so the next row starts from the
    // normal profile.
    plat::device::ScopedProfile scoped(profile);
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
    if (row.setting)
      reg::RegSetValueEx(key, u"PlayerStateNotifications", reg::REG_DWORD, &*row.setting, 4);
    else
      reg::RegDeleteValue(key, u"PlayerStateNotifications");
    reg::RegCloseKey(key);
    // Planted values show what registration touches: an unregistered publisher must leave the 77
    // alone, and a registered one has removed State by the time it has quit.
    reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kStateKey, u"State", 77);
    reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kStateKey, u"Position", 1234);
    // Cleared for each row, so the count below concerns this round alone.
    g_sent.clear();

    PlayerStateInit();
    PlayerStateQuit();
    // Exactly one registration is expected; a second one would make each request arrive twice.
    const bool added = std::count(g_sent.begin(), g_sent.end(), orv::HOSTMSG_ADD_HANDLER) == 1;
    EXPECT_EQ(added, row.registered) << row.osMajor;
    EXPECT_EQ(PublishedDword(u"State"), row.registered ? std::nullopt : std::optional<std::uint32_t>(77u));
    EXPECT_EQ(PublishedDword(u"Position"), 1234u) << "quit keeps the position";
    reg::DWORD setting = 0;
    const bool stored =
        reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite",
                              u"PlayerStateNotifications", &setting) == reg::S_OK;
    EXPECT_EQ(stored ? std::optional<std::uint32_t>(setting) : std::nullopt, row.settingAfter) << row.osMajor;
  }
}

// The real program: gen_suite.so loaded from the program folder publishes into the data folder's registry
// while a sound device that takes a second for each block (SDL's disk driver) keeps the tracks playing.
class PlayerStateProgram : public ::testing::Test {
 protected:
  // The home must be set before the store is opened and before the player starts, as the player
  // inherits the variable and this is how both find the same registry.
  PlayerStateProgram() {
    env.Set("ORVANTO_HOME", home.path());
    reg::Open(home / "registry.db");
  }
  // The store is closed before the members go, since the folder that holds its database is removed
  // with them.
  ~PlayerStateProgram() override { reg::Close(); }

  std::vector<std::string> PlayerEnv() const {
    return {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk",
            "SDL_DISKAUDIOFILE=" + (home / "audio.raw"), "SDL_DISKAUDIODELAY=1000"};
  }
  static bool WaitFor(const std::function<bool()>& done) {
    // Polls for up to 3000 rounds of 20 ms, about a minute, as the player works in another process
    // and gives no signal here.
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The window alone is not enough: it counts as the running player once its user data is 1, and
  // until then the caller goes on waiting.
  static ui::HWND RunningPlayer() {
    ui::HWND window = ui::FindWindow(u"Orvanto", nullptr);
    return window && ui::GetWindowLong(window, ui::GWL_USERDATA) == 1 ? window : nullptr;
  }
  // A press and its release from another program, as the Today item sends a button.
  static void Button(ui::HWND player, ui::WPARAM action) {
    // Kind 5 is the press and 6 the release, and they must go in this order. The timeout keeps a
    // hung player from blocking the test for good.
    for (ui::LPARAM kind : {5, 6}) {
      uintptr_t answer = 0;
      ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, action, kind, ui::SMTO_ABORTIFHUNG, 5000, &answer);
    }
  }
  static std::uint32_t PlayBits() { return PublishedDword(u"State").value_or(0) & (kPlaying | kPaused); }
  // The player's own answer to a remote query.
  static uintptr_t Ask(ui::HWND player, ui::WPARAM code) {
    // Stays 0 if the player does not answer in time, so a lost answer looks like a no and fails
    // the checks that expect 1.
    uintptr_t answer = 0;
    ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, code, 3, ui::SMTO_ABORTIFHUNG, 5000, &answer);
    return answer;
  }
  // How many values of the published key the data folder's own store holds: none, they live in memory.
  int StateValuesOnDisk() const {
    // Stays -1 if the database cannot be opened or queried, so that such a failure is not mistaken
    // for the expected count of 0.
    int count = -1;
    sqlite3* db = nullptr;
    // Opened for reading only, because the player is still using the same file.
    if (sqlite3_open_v2((home / "registry.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      // Names are compared in folded form, hence lower case, and as UTF-16 little-endian bytes
      // bound as a blob; a text parameter would not match. Position stands for the whole key.
      const std::string name = plat::text::Utf16ToLittleEndianBytes(u"position");
      if (sqlite3_prepare_v2(db, "SELECT count(*) FROM vals WHERE name_fold = ?", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_bind_blob(st, 1, name.data(), int(name.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        count = sqlite3_column_int(st, 0);
      // Harmless on the null statement that a failed prepare leaves, and it must come before the
      // close, which would refuse while a statement is open.
      sqlite3_finalize(st);
    }
    // SQLite wants the handle closed even when opening it failed.
    sqlite3_close(db);
    return count;
  }

  TestDir home;
  EnvGuard env;
};

TEST_F(PlayerStateProgram, PublishedValuesFollowPlayPauseAndNext) {
  const std::string fixtures = ORVANTO_FIXTURES "/mp3/";
  PlayerProcess player(home.path(), {fixtures + "long.mp3"}, PlayerEnv(), home / "err.txt");
  ui::HWND window = nullptr;
  // Waits for the first player before starting the second process, which needs a running one to
  // hand its file to.
  ASSERT_TRUE(WaitFor([&] { return (window = RunningPlayer()) != nullptr; })) << ReadText(home / "err.txt");
  // This process passes the file on and ends by itself with status 0; the playlist then has two
  // entries, and the first goes on playing.
  ASSERT_EQ(PlayerProcess(home.path(), {"/ENQUEUE", fixtures + "cbr128.mp3"}, PlayerEnv()).Wait(60000), 0);

  // State and title are separate values written by another process, so both are part of the
  // condition waited for.
  ASSERT_TRUE(WaitFor([] { return PlayBits() == kPlaying && PublishedText(u"Title") == u"Long Rising Tone"; }));
  // Comparing whole seconds drops the few milliseconds by which the length may differ from ten
  // seconds.
  EXPECT_EQ(PublishedDword(u"TotalDuration").value_or(0) / 1000, 10u);

  Button(window, 3);  // pause
  ASSERT_TRUE(WaitFor([] { return PlayBits() == kPaused; })) << "State " << PublishedDword(u"State").value_or(0);
  EXPECT_TRUE(PublishedDword(u"Position").has_value());
  // The player itself confirms the pause, so the published bit is checked against its source.
  EXPECT_EQ(Ask(window, 122), 1u);

  // Next from a pause starts the next entry paused (the skin has a STOP control); the second entry has no
  // song title, so its display title stands in.
  Button(window, 19);
  // The state was paused before the button too, so the title is what shows that the next entry has
  // started.
  ASSERT_TRUE(WaitFor([] { return PlayBits() == kPaused && PublishedText(u"Title") == u"cbr128"; }))
      << "State " << PublishedDword(u"State").value_or(0) << " Title "
      << plat::text::Utf16ToUtf8(PublishedText(u"Title").value_or(u"(none)"));
  // Entries count from 0, so 1 is the second.
  EXPECT_EQ(Ask(window, 123), 1u) << "the current entry";
  EXPECT_EQ(Ask(window, 122), 1u) << "the player answers paused as the published state says";
  EXPECT_EQ(StateValuesOnDisk(), 0);
  // The tool is a further process that reads the published values while the player still runs,
  // which shows that they are shared although the database does not hold them.
  const ToolRun shown = RunTool(home, "state");
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Title=cbr128\n"), std::string::npos) << shown.out;
  // The tool prints State as a decimal number, so the value read here is turned into the same
  // form.
  EXPECT_NE(shown.out.find("State=" + std::to_string(PublishedDword(u"State").value_or(0)) + "\n"), std::string::npos)
      << shown.out;

  // Quit takes everything back but the last position.
  player.Signal(SIGTERM);
  // Status 0 means that the signal led to an orderly exit, in which the plug-in had its chance to
  // clean up.
  ASSERT_EQ(player.Wait(60000), 0) << ReadText(home / "err.txt");
  const ToolRun after = RunTool(home, "state");
  EXPECT_EQ(after.status, 0) << after.err;
  // One line in total, and it is the position: the remaining values were removed on quitting.
  EXPECT_TRUE(after.out.starts_with("Position=") && std::count(after.out.begin(), after.out.end(), '\n') == 1)
      << after.out;
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_player_state_test
