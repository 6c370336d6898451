// The core's equalizer values: settings round trips, commands, auto-load and where the filter runs.
#include <vector>

#include "core/equalizer.h"
#include "core_fixture.h"
#include "platform/device/device.h"

namespace orv::testing::core_player_core_equalizer_test {
namespace {

// A decoder module holds a plain function pointer that cannot carry the fixture, so EqSet reaches
// the running test's pair through this global. CoreEqualizer points it at its own eqSet and clears
// it in the destructor, so EqSet may run only while such a fixture lives.
std::pair<int32_t, int32_t>* g_eqSet = nullptr;  // {calls, answer}
int32_t EqSet(int32_t, int32_t count, const uint8_t*, int32_t, int32_t) {
  EXPECT_EQ(count, 11);
  ++g_eqSet->first;
  return g_eqSet->second;
}

// A preset whose bands all hold `band`.
void AddPreset(EqfLibrary& library, std::u16string_view name, uint8_t band, uint8_t preamp = kEqSliderFlat) {
  std::array<uint8_t, kEqBandCount> bands;
  bands.fill(band);
  AddEqPreset(library, name, preamp, bands.data());
}

// The process's filter bank, made flat: a block passes it unchanged until the core sets it up again.
void FlattenBank() { SetupEqualizer(1, nullptr, kEqSliderFlat); }
// Tells whether the bank changes sound by filtering a copy of a fixed, noisy block and comparing
// the two. Samples lie between -8000 and 7999: i = 1 gives 7919 - 8000 = -81, and i = 2 gives
// 15838 - 8000 = 7838. ApplyEqualizer works in place, hence the copy.
bool BankFilters() {
  std::vector<int16_t> block(2048);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(static_cast<int>(i * 7919 % 16000) - 8000);
  std::vector<int16_t> filtered = block;
  orv::ApplyEqualizer(filtered.data(), filtered.size() * sizeof(int16_t), 2);
  return filtered != block;
}

// The filter bank belongs to the process, not to a core, so it is made flat both before and after
// each test. Otherwise one test's settings would show up in the next test's BankFilters.
class CoreEqualizer : public CoreFixture {
 protected:
  CoreEqualizer() {
    g_eqSet = &eqSet;
    FlattenBank();
  }
  ~CoreEqualizer() override {
    g_eqSet = nullptr;
    FlattenBank();
  }
  // Dereferences the core, so MakeCore must have run first.
  EqfLibrary& Presets() { return *core->Equalizer().Presets(); }
  std::pair<int32_t, int32_t> eqSet{0, 0};
};

TEST_F(CoreEqualizer, ValuesRoundTripThroughTheSettings) {
  store.PutDword(u"preampEnabled", 1);
  store.PutDword(u"preampValue2", 40);
  store.PutRaw(u"eqValues", kRegBinary, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  store.PutDword(u"autoLoadEqEnabled", 1);
  // Load copies what the store holds, so the values are put there before it, and the core is made
  // from the loaded settings.
  settings.Load();
  PlayerCore& c = MakeCore();
  EXPECT_EQ(c.GetEqValue(0), 1);
  EXPECT_EQ(c.GetEqValue(9), 10);
  EXPECT_EQ(c.GetEqValue(EQ_PREAMP), 40);
  EXPECT_EQ(c.GetEqValue(EQ_ENABLED), 1);
  EXPECT_EQ(c.GetEqValue(EQ_AUTOLOAD), 1);
  // No preset name is stored yet. Moving a slider below names the values "Custom", and the same
  // question then answers 1.
  EXPECT_EQ(c.GetEqValue(EQ_HAS_NAME), 0);
  EXPECT_EQ(c.GetEqValue(-99), 0);

  c.SetEqValue(3, 50);
  c.SetEqValue(EQ_ENABLED, 0);
  c.SetEqValue(EQ_AUTOLOAD, 0);
  // The core writes each change through to the settings object, and Save carries it to the store.
  // The second Settings reads that store afresh, so it proves the full round trip and not just the
  // shared object.
  settings.Save();
  Settings reloaded(store);
  EXPECT_EQ(reloaded.eqValues[3], 50);
  EXPECT_EQ(reloaded.preampEnabled, 0);
  EXPECT_EQ(reloaded.autoLoadEqEnabled, 0);
  EXPECT_EQ(std::u16string(reloaded.eqName), u"Custom");
  EXPECT_EQ(c.GetEqValue(EQ_HAS_NAME), 1);

  c.SetEqValue(EQ_RESET, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(settings.eqValues[i], 31);
  EXPECT_EQ(settings.preampValue2, 31);
  EXPECT_EQ(std::u16string(settings.eqName), u"Neutral");
}

// The range is 0 to 63 inclusive: 200 and 64 become 63, -5 becomes 0, and 63 itself passes
// unchanged. The settings receive the clamped value, not the one asked for.
TEST_F(CoreEqualizer, BandAndPreampValuesAreClampedToTheSliderRange) {
  PlayerCore& c = MakeCore();
  c.SetEqValue(0, 200);
  c.SetEqValue(1, -5);
  c.SetEqValue(2, 63);
  c.SetEqValue(EQ_PREAMP, 64);
  EXPECT_EQ(c.GetEqValue(0), 63);
  EXPECT_EQ(c.GetEqValue(1), 0);
  EXPECT_EQ(c.GetEqValue(2), 63);
  EXPECT_EQ(c.GetEqValue(EQ_PREAMP), 63);
  EXPECT_EQ(settings.eqValues[0], 63);
  EXPECT_EQ(settings.preampValue2, 63);
}

TEST_F(CoreEqualizer, LongPresetNamesAreCutTo31CharactersInTheSettings) {
  PlayerCore& c = MakeCore();
  const std::u16string name(40, u'n');
  AddPreset(Presets(), name, 0);
  c.Equalizer().Values().enabled = 1;
  // The only preset in the library is taken here. The equalizer's state keeps all 40 characters,
  // while the settings copy ends after 31.
  c.SetEqValue(EQ_LOAD, EQCMD_NEXT);
  EXPECT_EQ(c.Equalizer().Values().name, name);
  EXPECT_EQ(std::u16string(settings.eqName), name.substr(0, 31));
}

TEST_F(CoreEqualizer, CyclingPresetsWrapsAndStartsAtTheEndsWhenOff) {
  PlayerCore& c = MakeCore();
  for (const char16_t* n : {u"A", u"B", u"C"}) AddPreset(Presets(), n, 0);
  struct Case {
    uint32_t on;
    std::u16string name;
    int32_t cmd;
    std::u16string taken;
  };
  // When off, the current name is ignored: next takes the first preset and previous the last. When
  // on, the name is looked up without regard to case, so "b" moves on to C, and both ends wrap. A
  // name not in the list, such as "Zed" or an empty one, behaves like off.
  const Case cases[] = {
      {0, u"B", EQCMD_NEXT, u"A"},    {0, u"B", EQCMD_PREVIOUS, u"C"}, {1, u"b", EQCMD_NEXT, u"C"},
      {1, u"C", EQCMD_NEXT, u"A"},    {1, u"A", EQCMD_PREVIOUS, u"C"}, {1, u"Zed", EQCMD_NEXT, u"A"},
      {1, u"", EQCMD_PREVIOUS, u"C"},
  };
  for (const Case& k : cases) {
    c.Equalizer().Values().enabled = k.on;
    c.Equalizer().Values().name = k.name;
    c.SetEqValue(EQ_LOAD, k.cmd);
    EXPECT_EQ(c.Equalizer().Values().name, k.taken) << plat::text::Utf16ToUtf8(k.name) << " " << k.cmd;
    // Loading a preset also switches the equalizer on, even in the rows that start with it off.
    EXPECT_EQ(c.Equalizer().Values().enabled, 1u);
  }
}

TEST_F(CoreEqualizer, DefaultPresetLoadsAndSaves) {
  PlayerCore& c = MakeCore();
  c.Equalizer().Values().bands.fill(7);
  c.SetEqValue(EQ_SAVE, EQCMD_DEFAULT);
  EXPECT_EQ(c.Equalizer().Values().name, u"Default");
  // The reset flattens the bands before the load, so the 7 read back can only come from the saved
  // preset.
  c.SetEqValue(EQ_RESET, 0);
  c.SetEqValue(EQ_LOAD, EQCMD_DEFAULT);
  EXPECT_EQ(c.Equalizer().Values().name, u"Default");
  EXPECT_EQ(c.GetEqValue(4), 7);
}

// One row: the setting and the decoder's abilities, then who is expected to filter. decoderDoes is
// 1 only where the decoder was asked and answered 1.
struct FilterCase {
  int32_t wmaEqDisabled;
  bool hasEqSet;
  int32_t answer;
  int decoderCalls;
  bool coreFilters;
  uint32_t decoderDoes;
};

class FilterChoice : public CoreEqualizer, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterChoice, TheDecoderOrTheCoreFilters) {
  const FilterCase& k = GetParam();
  settings.wmaEqDisabled = k.wmaEqDisabled;
  DecModule dec{};
  dec.version = DEC_MODULE_VERSION;
  dec.typeFilter = u"*.EQT\0EQ test\0";
  if (k.hasEqSet) dec.eqSet = &EqSet;
  registry.RegisterDecoderModule(&dec, nullptr, nullptr);
  eqSet.second = k.answer;
  PlayerCore& c = MakeCore();
  const std::u16string path = u"/m/a.eqt";
  c.SwitchCurrentItem(&path, nullptr);
  // The preamp is moved off flat so that a set-up bank alters the block. With flat values
  // BankFilters would be false whichever side did the work.
  c.Equalizer().Values().preamp = 10;
  c.ApplyEqualizer();
  EXPECT_EQ(eqSet.first, k.decoderCalls);
  EXPECT_EQ(BankFilters(), k.coreFilters);
  EXPECT_EQ(EqualizerState::DecoderDoesEqualizer(), k.decoderDoes);
}

// With the setting at 0 the decoder is asked first, and the core filters if it answers 0 or has no
// eqSet. At 2 the decoder is not asked and the core filters. At 1 neither does.
INSTANTIATE_TEST_SUITE_P(Cases, FilterChoice,
                         ::testing::Values(FilterCase{0, true, 1, 1, false, 1}, FilterCase{0, true, 0, 1, true, 0},
                                           FilterCase{0, false, 0, 0, true, 0}, FilterCase{2, true, 1, 0, true, 0},
                                           FilterCase{1, true, 1, 0, false, 0}));

TEST_F(CoreEqualizer, DraggingABandRecomputesOnlyWhenTheStylusIsUp) {
  // A decoder that plays at once and has no equalizer of its own: the core's filter is the one applied.
  DecModule playing{};
  playing.version = DEC_MODULE_VERSION;
  playing.typeFilter = u"*.PLY\0Playing\0\0";
  playing.play = [](const char16_t*) -> int32_t { return 0; };
  registry.RegisterDecoderModule(&playing, nullptr, nullptr);
  PlayerCore& c = MakeCore();
  c.GetPlaylist()->Insert(u"/m/song.ply", -1, nullptr, -2);
  c.GetPlaylist()->SetCurrent(0);
  c.Play(0);
  ASSERT_TRUE(c.IsPlaying());
  struct Case {
    plat::device::Platform platform;
    bool down;
    bool filters;
  };
  const Case cases[] = {{plat::device::Platform::PocketPC, true, false},
                        {plat::device::Platform::PocketPC, false, true},
                        {plat::device::Platform::Smartphone, true, true}};
  for (const Case& k : cases) {
    plat::device::Profile profile;
    profile.platform = k.platform;
    plat::device::ScopedProfile scoped(profile);
    mainWindow.stylusDown = k.down;
    // Flattened in every round, so a changed block can only come from the SetEqValue that follows.
    // On a Pocket PC a stylus that is down holds the recomputation back; on a Smartphone it makes
    // no difference.
    FlattenBank();
    c.SetEqValue(2, 20);
    EXPECT_EQ(BankFilters(), k.filters);
    EXPECT_EQ(settings.eqValues[2], 20);  // stored at once either way
  }
  // Stopped: nothing is applied.
  c.Stop(0);
  ASSERT_FALSE(c.IsPlaying());
  FlattenBank();
  // The stylus is up here, so being stopped is the only thing left that can keep the bank flat.
  mainWindow.stylusDown = false;
  c.SetEqValue(EQ_PREAMP, 10);
  EXPECT_FALSE(BankFilters());
}

TEST_F(CoreEqualizer, AutoLoadTakesTheFilesPresetElseDefault) {
  PlayerCore& c = MakeCore();
  c.Equalizer().Values().autoLoad = 1;
  // The two libraries use different band values, 3 and 5, so settings.eqValues shows which one a
  // load came from.
  AddPreset(*c.Equalizer().AutoLoadPresets(), u"http://radio/x", 3);
  AddPreset(Presets(), u"Default", 5);

  c.AutoLoadEqualizer(u"http://radio/x");
  EXPECT_EQ(c.Equalizer().Values().autoLoadKey, u"http://radio/x");
  EXPECT_EQ(c.Equalizer().Values().name, u"Auto");
  EXPECT_EQ(settings.eqValues[0], 3);

  // An existing file is keyed by its name.
  const std::u16string file = plat::text::Utf8ToUtf16(folder) + u"/song.mp3";
  // The file has to exist for its bare name to become the key. No auto-load preset is called
  // "song.mp3", so the load falls back to "Default" with its bands of 5.
  std::FILE* f = std::fopen((folder + "/song.mp3").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  c.AutoLoadEqualizer(file);
  EXPECT_EQ(c.Equalizer().Values().autoLoadKey, u"song.mp3");
  EXPECT_EQ(c.Equalizer().Values().name, u"Default");
  EXPECT_EQ(std::u16string(settings.eqName), u"Default");
  EXPECT_EQ(settings.eqValues[0], 5);
}

}  // namespace
}  // namespace orv::testing::core_player_core_equalizer_test
