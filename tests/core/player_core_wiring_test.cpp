// The core over the real neighbours: library items, the playlist, the bookmarks file, the preset files,
// the filter bank, the named events and the settings' player hooks.
#include <array>
#include <filesystem>
#include <vector>

#include "core/equalizer.h"
#include "core_fixture.h"
#include "foundation/named_events.h"
#include "platform/ipc/named_event.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/playlist_core.h"

namespace orv::testing::core_player_core_wiring_test {
namespace {

// What a plug-in sees of the item at the start of a track.
struct TrackStart {
  std::u16string source, artist;
  bool writeRefused = false;
};
TrackStart* g_trackStart = nullptr;
int32_t TrackStartHandler(uint32_t code, void* in, uint32_t, void*, uint32_t*) {
  if (code & HOSTREQ_PROBE) return 0;
  if (code != HOSTREQ_TRACK_STARTING || !g_trackStart) return kHandlerNotHandled;
  MediaItem* item = *static_cast<MediaItem**>(in);
  g_trackStart->source = ItemSource(*item);
  ItemGetString(*item, TAG_ARTIST, 0, &g_trackStart->artist);
  g_trackStart->writeRefused = Failed(item->SetString(TAG_ARTIST, u"Changed"));
  return 0;
}

class CoreWiring : public CoreFixture {
 protected:
  std::u16string Path(const char* name) const { return plat::text::Utf8ToUtf16(folder + "/" + name); }
  // A decoder for "*.SEEK" files (seekable) and "*.LIVE" files (not seekable).
  void RegisterDecoders() {
    seekable.version = live.version = DEC_MODULE_VERSION;
    seekable.typeFilter = u"*.SEEK\0Seekable\0";
    seekable.flags = DEC_FLAG_SEEKABLE;
    live.typeFilter = u"*.LIVE\0Live\0";
    registry.RegisterDecoderModule(&seekable, nullptr, nullptr);
    registry.RegisterDecoderModule(&live, nullptr, nullptr);
  }
  DecModule seekable{}, live{};
};

TEST_F(CoreWiring, TheSwitchHandsPluginsAReadOnlyViewOfTheLibraryItem) {
  TrackStart seen;
  g_trackStart = &seen;
  handlers.AddHostHandler(&TrackStartHandler);
  PlayerCore& c = MakeCore();
  const std::u16string url = u"http://radio.example/live";
  modules.tags[url] = {{TAG_ARTIST, u"Band"}, {TAG_TITLE, u"Song"}};
  c.SwitchCurrentItem(&url, nullptr);
  g_trackStart = nullptr;

  // The stored row is an in-memory library item that the core now holds as its current item.
  ASSERT_TRUE(c.CurrentItem());
  EXPECT_TRUE(AsMemoryItem(c.CurrentItem().get()));
  EXPECT_EQ(Text(c.CurrentItem(), TAG_TITLE), u"Song");
  EXPECT_EQ(seen.source, url);
  EXPECT_EQ(seen.artist, u"Band");
  EXPECT_TRUE(seen.writeRefused);
  EXPECT_EQ(Text(c.CurrentItem(), TAG_ARTIST), u"Band");
}

TEST_F(CoreWiring, StartMakesThePlaylistsFirstEntryCurrentAndTheCoreDrivesItsOrder) {
  const std::u16string second = u"Second";
  {
    // The playlist the last run saved, without a current entry: Start loads it.
    Playlist saved;
    saved.Insert(u"/m/one.mp3", -1, nullptr, -2);
    saved.Insert(u"/m/two.mp3", -1, &second, 1000);
    ASSERT_TRUE(saved.SaveCurrentState(plat::text::Utf8ToUtf16(folder), &store));
  }
  PlayerCore& c = MakeCore();
  EXPECT_EQ(c.GetPlaylist()->Owner(), &c);
  c.Start();
  ASSERT_EQ(c.GetEntryCount(), 2);
  EXPECT_EQ(GetPlaylistCore(), &c);
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 0);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/one.mp3");
  EXPECT_EQ(factory.skin->titles.back(), u"1. one.mp3");

  // The core's repeat flag decides whether the order wraps past the last entry.
  c.GetPlaylist()->SetCurrent(1);
  c.SetRepeat(false);
  EXPECT_EQ(c.GetPlaylist()->Next(0), 0);
  c.GetPlaylist()->SetCurrent(1);
  c.SetRepeat(true);
  EXPECT_EQ(c.GetPlaylist()->Next(0), 1);
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 0);

  // Choosing an entry makes it the current item.
  c.SelectEntry(1);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/two.mp3");
  EXPECT_EQ(factory.skin->titles.back(), u"2. Second");

  c.Shutdown();
  EXPECT_EQ(GetPlaylistCore(), nullptr);
}

struct ResumeCase {
  const char* file;
  int32_t positionMs;
  int32_t resumedMs;  // after a restart
};

class ResumeAcrossRestart : public CoreWiring, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeAcrossRestart, SavedStateIsInTheDataFolderAfterARestart) {
  const ResumeCase& k = GetParam();
  RegisterDecoders();
  {
    EqfLibrary presets;
    std::array<uint8_t, kEqBandCount> bands;
    bands.fill(40);
    AddEqPreset(presets, u"Rock", 20, bands.data());
    ASSERT_TRUE(WriteEqfLibrary(presets, Path("Presets.EQF")));
  }
  const std::u16string file = Path(k.file);
  {
    PlayerCore& c = MakeCore();
    c.Start();
    EXPECT_EQ(FindEqPreset(*c.Equalizer().Presets(), u"Rock"), 0);  // read at start
    c.SwitchCurrentItem(&file, nullptr);
    c.SetPositionMs(k.positionMs);
    c.Equalizer().Values().bands.fill(7);
    c.SetEqValue(EQ_SAVE, EQCMD_DEFAULT);
    log.clear();
    c.SaveState(true);
    c.Shutdown();
    EXPECT_NE(std::find(log.begin(), log.end(), "lib.shutdown:1"), log.end());
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/bookmarks.dat"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/AutoLoad.EQF"));

  core.reset();
  PlayerCore& again = MakeCore();
  again.Start();
  again.SwitchCurrentItem(&file, nullptr);
  EXPECT_EQ(again.GetResumePosition(), k.resumedMs);
  uint8_t preamp = 0;
  std::array<uint8_t, kEqBandCount> bands{};
  ASSERT_EQ(GetEqPresetValues(*again.Equalizer().Presets(), u"Default", &preamp, bands.data()), 1);
  EXPECT_EQ(bands[9], 7);
  EXPECT_EQ(FindEqPreset(*again.Equalizer().Presets(), u"Rock"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeAcrossRestart,
                         ::testing::Values(ResumeCase{"a.seek", 12000, 12000},  // kept
                                           ResumeCase{"a.seek", 7501, 7501},    // the first position kept
                                           ResumeCase{"a.seek", 7500, -1},      // too early to resume
                                           ResumeCase{"a.live", 12000, -1}));   // cannot seek

TEST_F(CoreWiring, SettingsEqualizerValuesReachTheFilterBank) {
  const std::vector<uint8_t> bands = {10, 20, 31, 40, 50, 63, 0, 31, 25, 35};
  store.PutDword(u"preampEnabled", 1);
  store.PutDword(u"preampValue2", 24);
  store.PutRaw(u"eqValues", kRegBinary, bands);
  settings.Load();
  SetupEqualizer(1, nullptr, kEqSliderFlat);
  PlayerCore& c = MakeCore();
  c.Start();
  c.AutoLoadEqualizer(u"/m/none.mp3");

  // The process's bank filters a block exactly as a bank set up from the same bytes does.
  EqFilterBank expected;
  SetupEqualizer(expected, 1, bands.data(), 24);
  std::vector<int16_t> block(4096), reference;
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<int16_t>(static_cast<int>(i * 104729 % 30000) - 15000);
  reference = block;
  orv::ApplyEqualizer(block.data(), block.size() * sizeof(int16_t), 2);
  orv::ApplyEqualizer(expected, reference.data(), reference.size() * sizeof(int16_t), 2);
  EXPECT_EQ(block, reference);
  SetupEqualizer(1, nullptr, kEqSliderFlat);
}

TEST_F(CoreWiring, PresetDialogsStoreTheCoresValuesAndFilesRoundTrip) {
  PlayerCore& c = MakeCore();
  c.Equalizer().Values().bands.fill(12);
  c.Equalizer().Values().preamp = 50;
  factory.eqDialogs->added = u"Mine";
  c.SetEqValue(EQ_SAVE, EQCMD_PRESETS);
  EXPECT_EQ(c.Equalizer().Values().name, u"Mine");
  EXPECT_EQ(c.Equalizer().Presets()->lastName, u"Mine");
  uint8_t preamp = 0;
  std::array<uint8_t, kEqBandCount> bands{};
  ASSERT_EQ(GetEqPresetValues(*c.Equalizer().Presets(), u"Mine", &preamp, bands.data()), 1);
  EXPECT_EQ(preamp, 50);
  EXPECT_EQ(bands[0], 12);
  EXPECT_EQ(SaveCurrentAsPreset(*c.Equalizer().Presets(), u""), 0);

  // Export writes a one-preset library; import takes its first preset as "Custom".
  factory.eqDialogs->saveFile = factory.eqDialogs->openFile = Path("export.eqf");
  c.SetEqValue(EQ_SAVE, EQCMD_FILE);
  EqfLibrary exported;
  ASSERT_TRUE(ReadEqfLibrary(exported, Path("export.eqf")));
  ASSERT_EQ(EqPresetCount(exported), 1);
  EXPECT_EQ(exported.entries[0].name, u"Entry1");
  c.SetEqValue(EQ_RESET, 0);
  c.SetEqValue(EQ_LOAD, EQCMD_FILE);
  EXPECT_EQ(c.GetEqValue(EQ_PREAMP), 50);
  EXPECT_EQ(c.GetEqValue(3), 12);
  EXPECT_EQ(c.Equalizer().Values().name, u"Custom");

  // A name chosen in the presets dialog is taken with its values.
  c.SetEqValue(EQ_RESET, 0);
  factory.eqDialogs->chosen = u"Mine";
  log.clear();
  c.SetEqValue(EQ_LOAD, EQCMD_PRESETS);
  EXPECT_EQ(c.Equalizer().Values().name, u"Mine");
  EXPECT_EQ(c.GetEqValue(0), 12);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2), (std::vector<std::string>{"mode:130", "mode:1"}));
}

TEST_F(CoreWiring, TheContextSwitchSetsListenerEvents) {
  const int32_t id = CreateNamedEvent(kEventContextSwitch);
  ASSERT_GT(id, 0);
  const std::u16string name = std::u16string(kEventContextSwitch) + plat::text::Utf8ToUtf16(std::to_string(id));
  plat::ipc::NamedEvent listener = plat::ipc::NamedEvent::Create(name, false, false);
  ASSERT_TRUE(listener.valid());
  EXPECT_NE(listener.Wait(0), plat::sync::WAIT_OBJECT_0);
  PlayerCore& c = MakeCore();
  const std::u16string path = u"/m/a.mp3";
  c.SwitchCurrentItem(&path, nullptr);
  EXPECT_EQ(listener.Wait(0), plat::sync::WAIT_OBJECT_0);
  CloseNamedEvent(id);
}

TEST_F(CoreWiring, SettingsReachTheCoreThroughItsHooks) {
  static const bool registered = [] {
    plat::ui::WNDCLASS wc;
    wc.lpfnWndProc = [](plat::ui::HWND w, plat::ui::UINT m, plat::ui::WPARAM wp, plat::ui::LPARAM lp) {
      return plat::ui::DefWindowProc(w, m, wp, lp);
    };
    wc.lpszClassName = u"CoreWiringSkin";
    return plat::ui::RegisterClass(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  plat::ui::HWND skin =
      plat::ui::CreateWindowEx(0, u"CoreWiringSkin", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(skin, nullptr);
  PlayerCore& c = MakeCore();
  factory.skin->window = skin;
  EXPECT_EQ(GetPlayerHooks(), nullptr);
  c.Start();
  ASSERT_EQ(GetPlayerHooks(), &c);
  EXPECT_EQ(c.GetSkinWindow(), skin);

  auto posted = [&] {
    std::vector<std::pair<plat::ui::WPARAM, plat::ui::LPARAM>> out;
    plat::ui::MSG msg;
    while (plat::ui::PeekMessage(&msg, skin, WMU_BUTTON_ACTION, WMU_BUTTON_ACTION, plat::ui::PM_REMOVE))
      out.emplace_back(msg.wParam, msg.lParam);
    return out;
  };
  // A skin window that has not taken up button actions yet is not sent them.
  GetPlayerHooks()->PostButtonAction(5, 1);
  EXPECT_TRUE(posted().empty());
  plat::ui::SetWindowLongPtr(skin, plat::ui::GWL_USERDATA, 1);
  GetPlayerHooks()->PostButtonAction(5, 1);
  GetPlayerHooks()->PostButtonAction(5, 2);
  EXPECT_EQ(posted(), (std::vector<std::pair<plat::ui::WPARAM, plat::ui::LPARAM>>{{5, 1}, {5, 2}}));

  // A new effect choice drops the cached one and refreshes the skin's indicator. A cached choice
  // answers DSPEnabled as it is; a fresh one that finds no module answers 0.
  int32_t enabled = -1;
  c.GetDspChain()->GetSelectedDsp(&enabled);
  settings.DSPEnabled = 1;
  c.GetDspChain()->GetSelectedDsp(&enabled);
  EXPECT_EQ(enabled, 1);
  log.clear();
  settings.SetDspEnabled(true);
  EXPECT_EQ(log, std::vector<std::string>{"skin.dsp"});
  c.GetDspChain()->GetSelectedDsp(&enabled);
  EXPECT_EQ(enabled, 0);

  c.Shutdown();
  EXPECT_EQ(GetPlayerHooks(), nullptr);
  plat::ui::DestroyWindow(skin);
}

}  // namespace
}  // namespace orv::testing::core_player_core_wiring_test
