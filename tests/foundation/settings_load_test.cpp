// Loading and saving the settings against an in-memory store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "foundation/known_folders.h"
#include "foundation/neighbours/doubles/button_table_double.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "platform/text/format.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "settings_fake_store.h"

namespace orv::foundation_settings_load_test {
namespace {

using testing::FakeStore;
namespace fs = std::filesystem;

// Splits each line at its first '=', so a value that itself contains '=' stays whole. Comparing
// two of these maps compares everything DescribeSettings reports, which is how the round-trip
// tests check a reload.
std::map<std::string, std::string> Describe(const Settings& s) {
  std::map<std::string, std::string> m;
  for (const std::string& line : DescribeSettings(s)) {
    auto eq = line.find('=');
    m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-settings-XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable array and
    // not a literal.
    home_ = mkdtemp(tmpl);
    const char* old = std::getenv("ORVANTO_HOME");
    // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
    // environment changes.
    if (old) oldHome_ = old;
    hadHome_ = old != nullptr;
    setenv("ORVANTO_HOME", home_.c_str(), 1);
    // The table is installed by address, so it must be taken out again before this fixture and its
    // member are destroyed.
    InstallButtonTable(&buttons_);
  }
  void TearDown() override {
    // A variable that was set but empty is put back as empty; one that was not set is removed. The
    // saved text alone could not tell the two apart.
    if (hadHome_)
      setenv("ORVANTO_HOME", oldHome_.c_str(), 1);
    else
      unsetenv("ORVANTO_HOME");
    fs::remove_all(home_);
    InstallButtonTable(nullptr);
  }
  // Both stamps are needed to have stored values taken as they are: an older version resets some
  // of them, and another library version drops the title formats.
  void StoreCurrentVersion() {
    store_.PutDword(u"version", static_cast<int32_t>(kSettingsVersion));
    store_.PutDword(u"libraryVersion", kLibraryVersion);
  }

  ButtonTableDouble buttons_;
  FakeStore store_;
  std::string home_;
  std::string oldHome_;
  bool hadHome_ = false;
  // Gives each test a default device, since several defaults depend on the profile. Tests about
  // another device put a second ScopedProfile on top before they create their Settings.
  plat::device::ScopedProfile profile_{plat::device::Profile{}};
};

TEST_F(SettingsTest, EmptyStoreGivesDefaults) {
  Settings s(store_);
  auto d = Describe(s);
  const std::string appData = plat::text::Utf16ToUtf8(plat::folders::DataFolder());
  const std::string temp = plat::text::Utf16ToUtf8(plat::folders::TempFolder());
  std::string excluded;
  // The list is compared as one text, so order counts: the default folders first, then the data
  // folder, then the temporary folder, joined by '|' with none at the end.
  for (const std::u16string& f : DefaultExcludedFolders()) excluded += plat::text::Utf16ToUtf8(f) + "|";
  excluded += appData + "|" + temp;
  const std::map<std::string, std::string> expected = {
      {"associations", ""},
      {"appDataFolder", appData},
      {"mediaPathWatch", plat::text::Utf16ToUtf8(plat::folders::GetUserFolder(plat::folders::UserFolder::Music))},
      {"mediaPathExclude", excluded},
      {"playlistFontSize", "-15"},
      {"infoCacheTableSize", "524288"},
      {"libraryBehaviorFlags", "3"},
      {"enableAVRCP", "1"},  // the default 2 is migrated at once
      {"jumpSpeed", "10"},
      {"jumpSpeedBack", "5"},
      {"minimumSizeAudioFile", "307200"},
      {"redrawOnUndim", "0"},
      {"preampValue2", "31"},
      {"eqValues", "31,31,31,31,31,31,31,31,31,31"},
      {"visFlags", "4158"},
      {"fileCacheSize", "64"},
      {"audioBuffer", "1500"},
      {"httpBufferSize", "1048576"},
      {"useSystemVolume", "0"},
      {"PluginFile", "vis_suite.so"},
      {"DSPEnabled", "1"},
      {"buttonCommands", "1,8,9,5,6,0,0,0,0,0,0,0,0,0,0,1,8,9,0,0"},
      {"buttonFlags", "2"},
      {"omitting2", ";.lst;.plt;"},
      {"playlistDefExt", "m3u8"},
      {"tagDefEncoding", "-1"},
      {"maxSampleRate", "48000"},
      {"songTitleFormat", "$coa(%7,%9,%3)%?5< \xC2\xAC %5|>"},
      {"streamTitleFormat", "%301%?26< \xC2\xAC %26|>"},
      {"formattingComplexity", "2"},
  };
  // at() throws for a name that is not described, so a missing entry fails the test instead of
  // comparing as empty text.
  for (const auto& [name, value] : expected) EXPECT_EQ(d.at(name), value) << name;

  // The first start leaves its marks.
  EXPECT_EQ(store_.GetDword(u"libraryVersion"), 8);
  // GetDword returns a signed word, so the hash is cast the same way before the two are compared.
  EXPECT_EQ(store_.GetDword(u"songTitleHash"), static_cast<int32_t>(s.TitleFormatHash()));
  EXPECT_EQ(
      store_.GetDword(u"{7AAC2B28-5DD1-4052-81DD-E17114EE96B6}", u"Software\\Quillora\\Orvanto\\Plugins\\gen_wmbridge"),
      0);
}

// One stored word and the value expected after loading; equal numbers mean the word is kept.
struct StoredCase {
  const char16_t* name;
  int32_t stored;
  int32_t loaded;
};

// Two kinds of correction show here. Some values go to the nearest limit, such as audioBuffer,
// where 100 becomes 500 and 6000 becomes 5000. Others fall back to the default, such as
// maxSampleRate, where 7999 becomes 48000. fileCacheSize does both: 20 gives the default 64, while
// 30000 gives the limit 20480.
TEST_F(SettingsTest, StoredWordsAreClampedAsLoaded) {
  const StoredCase cases[] = {
      {u"fileCacheSize", 21, 21},
      {u"fileCacheSize", 20, 64},
      {u"fileCacheSize", 30000, 20480},
      {u"fileCacheSize", 500, 500},
      {u"audioBuffer", 100, 500},
      {u"audioBuffer", 6000, 5000},
      {u"audioBuffer", 800, 800},
      {u"audioHardwareDelay", INT32_MAX, 10000},
      {u"audioHardwareDelay", INT32_MIN, 0},
      {u"audioHardwareDelay", 750, 750},
      {u"infoCacheTableSize", 0x1000, 0x20000},
      {u"infoCacheTableSize", -1, 0x20000},
      {u"httpBufferSize", 16384, 131072},
      {u"httpBufferSize", 8192, 8192},
      {u"visCycle", 0, 10},
      {u"visCycle", 3, 3},
      {u"visOscilloMode", -3, 0},
      {u"visSpectrumMode", -1, 0},
      {u"useOpenFolder", 0, 1},
      {u"useOpenFolder", 2, 2},
      {u"maxSampleRate", 7999, 48000},
      {u"maxSampleRate", -5, 48000},
      {u"maxSampleRate", 22050, 22050},
      {u"enableAVRCP", 2, 1},
      {u"enableAVRCP", 0, 0},
      {u"threadPriority", 3, 3},
      {u"taskbar", 1, 1},
      {u"mapAllButtons", 1, 1},
      {u"scrollSensitivity", 40, 40},
  };
  for (const StoredCase& c : cases) {
    // A new store for each case, because Settings saves when destroyed and would otherwise carry
    // one case's values into the next.
    FakeStore store;
    store.PutDword(u"version", static_cast<int32_t>(kSettingsVersion));
    store.PutDword(c.name, c.stored);
    Settings s(store);
    EXPECT_EQ(Describe(s).at(plat::text::Utf16ToUtf8(c.name)), std::to_string(c.loaded))
        << plat::text::Utf16ToUtf8(c.name) << " stored " << c.stored;
  }
}

// The stored speeds 8 and 4 lose to the stored amounts 7 and 3. The speeds differ from both the
// amounts and the defaults 10 and 5, so the result shows which source was used.
TEST_F(SettingsTest, JumpSpeedsFollowTheirAmounts) {
  StoreCurrentVersion();
  store_.PutDword(u"jumpAmount", 7);
  store_.PutDword(u"jumpAmountBack", 3);
  store_.PutDword(u"jumpSpeed", 8);
  store_.PutDword(u"jumpSpeedBack", 4);
  Settings s(store_);
  EXPECT_EQ(s.jumpSpeed, 7);
  EXPECT_EQ(s.jumpSpeedBack, 3);
}

TEST_F(SettingsTest, ValuesOfTheWrongSizeOrTypeTakeTheirDefaults) {
  StoreCurrentVersion();
  store_.PutRaw(u"visMode", kRegDword, {7, 0});                     // 2 bytes
  store_.PutRaw(u"visSpeed", kRegDword, {7, 0, 0, 0, 0, 0, 0, 0});  // 8 bytes
  store_.PutText(u"ourVolume", u"ab");                              // a text where a word belongs
  // One byte short of the ten bands. The whole value is refused, so no band takes the stored 5.
  store_.PutRaw(u"eqValues", kRegBinary, std::vector<uint8_t>(9, 5));
  store_.PutText(u"eqName", std::u16string(32, u'x'));    // 66 bytes, the limit is 64
  store_.PutText(u"playlistDefExt", u"abcdefghijklmno");  // 15 characters fit
  // One character more than the longest list that is kept, which the next test stores.
  store_.PutText(u"omitting2", std::u16string(258, u'x'));
  // 76 bytes hold 19 commands, while the 20 fixed buttons need 80. Accepted zeros would show as
  // command 0, so the 1 and 6 checked below prove that the value was dropped as a whole.
  store_.PutRaw(u"buttoncommands", kRegBinary, std::vector<uint8_t>(76, 0));
  Settings s(store_);
  EXPECT_EQ(s.visMode, 2);
  EXPECT_EQ(s.visSpeed, 10);
  EXPECT_EQ(s.ourVolume, 255);
  EXPECT_EQ(Describe(s).at("eqValues"), "31,31,31,31,31,31,31,31,31,31");
  EXPECT_EQ(std::u16string(s.eqName), u"");
  EXPECT_EQ(std::u16string(s.playlistDefExt), u"abcdefghijklmno");
  EXPECT_EQ(std::u16string(s.omitting2), u";.lst;.plt;");
  EXPECT_EQ(s.buttonCommands[0], 1);  // reset to the default commands
  EXPECT_EQ(s.buttonCommands[4], 6);
}

// Loading puts a semicolon on each side, so 257 stored characters become 259 in memory.
TEST_F(SettingsTest, LongestExtensionListIsKept) {
  StoreCurrentVersion();
  std::u16string ext(257, u'x');
  store_.PutText(u"omitting2", ext);
  Settings s(store_);
  EXPECT_EQ(std::u16string(s.omitting2), u";" + ext + u";");
}

// Each flag says whether a value stored under this version is replaced by its default on loading.
struct VersionCase {
  uint32_t version;
  bool songReset, streamReset, reconnectReset, threadReset, rateReset;
};

// The cases step over the points where a reset stops. 0x03000000 resets all five values;
// 0x03000004 keeps the sample rate, 0x03050000 also the thread priority, 0x03060002 also the
// reconnect attempts, 0x03060003 also the song title, and 0x04000003 keeps everything. Each stored
// value differs from its default, so a reset can be seen.
TEST_F(SettingsTest, OlderVersionsResetTheirValues) {
  const VersionCase cases[] = {
      {0x03050000, true, true, true, false, false},          {0x03000000, true, true, true, true, true},
      {0x03000004, true, true, true, true, false},           {0x03060002, true, true, false, false, false},
      {0x03060003, false, true, false, false, false},        {0x04000003, false, false, false, false, false},
      {kSettingsVersion, false, false, false, false, false},
  };
  for (const VersionCase& c : cases) {
    FakeStore store;
    store.PutDword(u"version", static_cast<int32_t>(c.version));
    // The current library version, so that a lost title format can come from the settings version
    // alone.
    store.PutDword(u"libraryVersion", 8);
    store.PutText(u"songTitleFormat", u"%1");
    store.PutText(u"streamTitleFormat", u"%2");
    store.PutDword(u"httpReconnectAttempts", 9);
    store.PutDword(u"threadPriority", 2);
    store.PutDword(u"maxSampleRate", 22050);
    Settings s(store);
    SCOPED_TRACE(c.version);
    EXPECT_EQ(std::u16string(s.songTitleFormat) != u"%1", c.songReset);
    EXPECT_EQ(std::u16string(s.streamTitleFormat) != u"%2", c.streamReset);
    EXPECT_EQ(s.httpReconnectAttempts, c.reconnectReset ? 5 : 9);
    EXPECT_EQ(s.threadPriority, c.threadReset ? 5 : 2);
    EXPECT_EQ(s.maxSampleRate, c.rateReset ? 48000 : 22050);
  }
}

TEST_F(SettingsTest, OtherLibraryVersionDropsTheTitleFormats) {
  store_.PutDword(u"version", static_cast<int32_t>(kSettingsVersion));
  store_.PutDword(u"libraryVersion", 7);
  store_.PutText(u"songTitleFormat", u"%1");
  store_.PutText(u"streamTitleFormat", u"%2");
  {
    // Loading itself stamps the library version, before any save, as the check inside this block
    // shows. When the block ends the destructor saves, so the next Settings starts from what a
    // finished run leaves behind.
    Settings s(store_);
    EXPECT_EQ(std::u16string(s.songTitleFormat), GetDefaultSongTitleFormat());
    EXPECT_NE(std::u16string(s.streamTitleFormat), u"%2");
    EXPECT_EQ(store_.GetDword(u"libraryVersion"), 8);
  }
  // Stored again after the stamp became 8; the same text that was dropped under 7 is now kept.
  store_.PutText(u"songTitleFormat", u"%1");
  Settings again(store_);
  EXPECT_EQ(std::u16string(again.songTitleFormat), u"%1");
}

// Follows the stored title hash through three starts. With no hash the cache is deleted, with an
// equal hash it stays, and with a new title format it is deleted again. The file has to be created
// anew after each deletion for the next check to mean anything.
TEST_F(SettingsTest, ChangedTitleFormatDeletesTheInfoCacheOnce) {
  const fs::path cache = fs::path(home_) / "infocache.dat";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // next Settings loads.
  auto touch = [&] { std::ofstream(cache) << "x"; };
  StoreCurrentVersion();
  touch();
  { Settings first(store_); }  // no hash stored yet
  EXPECT_FALSE(fs::exists(cache));
  touch();
  { Settings second(store_); }
  EXPECT_TRUE(fs::exists(cache));
  store_.PutText(u"songTitleFormat", u"%1 - %2");
  { Settings third(store_); }
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(SettingsTest, SaveWritesVersionFirstAndExactlyTheSavedValues) {
  Settings s(store_);
  // Loading from an empty store already writes, the library version and title hash among others.
  // Those names must not count as part of the save.
  store_.writes.clear();
  s.Save();
  ASSERT_FALSE(store_.writes.empty());
  EXPECT_EQ(store_.writes.front(), u"version");
  EXPECT_EQ(store_.GetDword(u"version"), 0x04010002);
  // The set drops repeats, so equal sizes prove that no name was written twice. The record keeps
  // the spelling passed to Set, which lets the lists below tell "buttonCommands" from
  // "buttoncommands".
  std::set<std::u16string> written(store_.writes.begin(), store_.writes.end());
  EXPECT_EQ(written.size(), store_.writes.size()) << "a value was written twice";
  // "version", the 134 plain values marked for the save and the fixed buttons' commands.
  EXPECT_EQ(written.size(), 136u);
  // Some of these are written elsewhere: the plug-in choices by their setters, the library version
  // and title hash on loading. A name that starts being saved here breaks this list as well as the
  // count above.
  for (const char16_t* never :
       {u"associationsNoPrompt", u"scrollSensitivity", u"audioHardwareDelay", u"omitting2", u"PluginFile",
        u"PluginIndex", u"DSPPluginFile", u"DSPPluginIndex", u"libraryVersion", u"songTitleHash", u"disableLargeMenus",
        u"appDataFolder", u"tempFolder", u"customcommands", u"buttonCommands"})
    EXPECT_EQ(written.count(never), 0u) << plat::text::Utf16ToUtf8(never);
  for (const char16_t* saved : {u"setAssociations", u"associations", u"mediaPathWatch", u"mediaPathExclude",
                                u"eqValues", u"buttoncommands", u"DSPEnabled", u"showPlaylistOnWmpSkins"})
    EXPECT_EQ(written.count(saved), 1u) << plat::text::Utf16ToUtf8(saved);
  // One byte for each of the ten bands, and below it four bytes for each of the twenty fixed
  // buttons.
  EXPECT_EQ(store_.Get(u"eqValues").data.size(), 10u);
  EXPECT_EQ(store_.Get(u"buttoncommands").data.size(), 80u);
}

TEST_F(SettingsTest, SavedValuesLoadBackUnchanged) {
  std::map<std::string, std::string> before;
  {
    Settings s(store_);
    s.visMode = 3;
    s.tagDefEncoding = -2;
    // The smallest cache size known from the table of stored words to be kept; 20 would load back
    // as 64 and break the comparison.
    s.fileCacheSize = 21;
    s.eqValues[4] = 60;
    std::u16string name = u"Rock \u00E9";
    // Copies the six characters without a terminator, so the rest of the buffer must already be
    // zero.
    std::copy(name.begin(), name.end(), s.eqName);
    s.SetWatchFolders(u"/|/home/u/Music");
    s.SetButtonCommand(7, 12);
    // Taken after the last change and before the block ends, so it holds the very state the
    // destructor saves.
    before = Describe(s);
  }  // the destructor saves
  Settings again(store_);
  EXPECT_EQ(Describe(again), before);
}

// Forty watch folders of 45 or 46 characters with 39 separators make 1869 characters, or 3738
// bytes. That is far beyond the 520 bytes asserted below, so a reader with a fixed buffer of that
// size would cut the list short.
TEST_F(SettingsTest, LongFolderListsRoundTrip) {
  std::u16string watch, exclude;
  for (int i = 0; i < 40; ++i) {
    watch +=
        (i ? u"|" : u"") + plat::text::Utf8ToUtf16("/media/card/Music/A rather long folder name " + std::to_string(i));
    exclude += (i ? u"|" : u"") + plat::text::Utf8ToUtf16("/srv/excluded/folder" + std::to_string(i));
  }
  ASSERT_GT(watch.size() * 2, 520u);
  {
    Settings s(store_);
    s.SetWatchFolders(watch);
    s.SetExcludedFolders(exclude);
  }
  Settings again(store_);
  EXPECT_EQ(again.mediaPathWatch->Joined(), watch);
  EXPECT_EQ(again.mediaPathWatch->Count(), 40);
  EXPECT_EQ(again.mediaPathExclude->Joined(), exclude);
}

TEST_F(SettingsTest, RegistryStoreKeepsWhatTheSettingsSave) {
  ASSERT_EQ(plat::registry::Open(home_ + "/registry.db"), plat::registry::ERROR_SUCCESS);
  std::u16string watch;
  // Thirty names of 30 characters and 29 separators make 929 characters. The letters start again
  // after 26, so the last four names repeat the first four, and the equal text after reloading
  // also shows that duplicates are kept.
  for (int i = 0; i < 30; ++i) watch += (i ? u"|" : u"") + std::u16string(30, char16_t(u'a' + i % 26));
  auto store = MakeRegistrySettingsStore();
  std::map<std::string, std::string> before;
  {
    Settings s(*store);
    s.SetWatchFolders(watch);
    s.eqValues[0] = 2;
    s.SetVisPlugin(u"vis_other.so", 1);
    before = Describe(s);
  }
  {
    Settings again(*store);
    EXPECT_EQ(again.mediaPathWatch->Joined(), watch);
    EXPECT_EQ(Describe(again), before);
  }
  // Both Settings are gone by now. Their destructors save through the store, so the registry has
  // to stay open until then.
  plat::registry::Close();
}

// Saving settings that did not change writes nothing to the registry (a command that only reads leaves the
// data folder as it was); a changed one is written.
TEST_F(SettingsTest, SavingUnchangedSettingsWritesNothing) {
  ASSERT_EQ(plat::registry::Open(home_ + "/registry.db"), plat::registry::ERROR_SUCCESS);
  auto store = MakeRegistrySettingsStore();
  // The log beside the database stands for any write: if neither its time nor its size changes,
  // nothing was saved.
  const std::filesystem::path wal = home_ + "/registry.db-wal";
  Settings s(*store);
  s.Save();
  ASSERT_TRUE(std::filesystem::exists(wal));
  const auto written = std::filesystem::last_write_time(wal);
  const auto size = std::filesystem::file_size(wal);
  {
    // The block covers loading, the explicit save and the destructor's save, since the file is
    // checked after it ends.
    Settings again(*store);
    again.Save();
  }
  EXPECT_EQ(std::filesystem::last_write_time(wal), written);
  EXPECT_EQ(std::filesystem::file_size(wal), size);
  // Picks whichever of 2 and 3 is not the current value, so the setting really changes.
  s.eqValues[0] = s.eqValues[0] == 2 ? 3 : 2;
  s.Save();
  EXPECT_NE(std::filesystem::last_write_time(wal), written);
  plat::registry::Close();
}

// Plug-in actions by number: "gen_n.so" offers "Action n".
class NumberedCommands final : public PluginCommands {
 public:
  // "Action 41" loses its first seven characters and gives 41. Another library or another form of
  // name gives 0, the answer for no such command.
  int32_t FindCommand(const std::u16string& dll, const std::u16string& name) override {
    return dll == u"gen_n.so" && name.starts_with(u"Action ") ? plat::text::WcsToL(name.substr(7)) : 0;
  }
  // Builds the name that FindCommand turns back into the same number. It accepts every id, so each
  // command number a test maps counts as a plug-in action.
  bool GetCommandInfo(int32_t id, std::u16string* dll, std::u16string* name) override {
    *dll = u"gen_n.so";
    *name = u"Action " + plat::text::Format(u"%d", id);
    return true;
  }
};

// The registry store with a write that fails on demand, as a full disk or a kill would end a save.
class FailingStore final : public SettingsStore {
 public:
  explicit FailingStore(SettingsStore& real) : real_(real) {}
  // Counts calls to Set; opening, reading and deleting pass through uncounted.
  int writesLeft = -1;  // negative: never fail
  bool OpenKey(std::u16string_view key, bool create) override { return real_.OpenKey(key, create); }
  bool Query(std::u16string_view key, std::u16string_view name, StoredValue* out) override {
    return real_.Query(key, name, out);
  }
  bool Set(std::u16string_view key, std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override {
    if (writesLeft == 0) return false;
    // A negative count is left alone, so -1 never runs down to the 0 that refuses.
    if (writesLeft > 0) --writesLeft;
    return real_.Set(key, name, type, data);
  }
  bool DeleteValue(std::u16string_view key, std::u16string_view name) override { return real_.DeleteValue(key, name); }
  bool DeleteKey(std::u16string_view key) override { return real_.DeleteKey(key); }
  // Handed to the real store, because the writes made through this wrapper end up there and have
  // to be undone there.
  std::unique_ptr<Transaction> BeginTransaction() override { return real_.BeginTransaction(); }

 private:
  // Not owned; the real store must outlive this wrapper.
  SettingsStore& real_;
};

// Saves mappings 40 and 41, breaks the save of 50 and 51 partway, then repeats it without the
// failure. The results are read from the real store, past the wrapper, to see what was kept.
TEST_F(SettingsTest, AFailedActionsSaveKeepsTheSavedMappings) {
  ASSERT_EQ(plat::registry::Open(home_ + "/registry.db"), plat::registry::ERROR_SUCCESS);
  constexpr char16_t kActions[] = u"Software\\Quillora\\Orvanto\\2.0\\Actions";
  auto real = MakeRegistrySettingsStore();
  FailingStore store(*real);
  NumberedCommands commands;
  Settings s(store);
  ASSERT_GE(s.buttonCommands.size(), 2u);
  s.buttonCommands[0] = 40;
  s.buttonCommands[1] = 41;
  s.SaveActions(commands);
  StoredValue v;
  ASSERT_TRUE(real->Query(kActions, u"Action.41.Name", &v));

  // Dropping the key and the first new mapping succeed; the next write fails.
  s.buttonCommands[0] = 50;
  s.buttonCommands[1] = 51;
  // Two calls to Set succeed and the third is refused. Deleting the old key does not use up the
  // count, so the failure comes after the old entries were dropped.
  store.writesLeft = 2;
  s.SaveActions(commands);
  for (const char16_t* name : {u"Max", u"Action.40.Dll", u"Action.40.Name", u"Action.41.Dll", u"Action.41.Name"})
    EXPECT_TRUE(real->Query(kActions, name, &v)) << plat::text::Utf16ToUtf8(name);
  // The old entries being back is not enough: the new ones written before the failure must be gone
  // too, so the save is undone as a whole.
  EXPECT_FALSE(real->Query(kActions, u"Action.50.Dll", &v));

  store.writesLeft = -1;
  s.SaveActions(commands);
  EXPECT_TRUE(real->Query(kActions, u"Action.51.Name", &v));
  // A completed save replaces the whole key, so entries of commands that are no longer mapped
  // disappear.
  EXPECT_FALSE(real->Query(kActions, u"Action.40.Dll", &v));

  // No plug-in action mapped any more: the key is left as it is (its entries are never read).
  s.buttonCommands[0] = s.buttonCommands[1] = 0;
  s.SaveActions(commands);
  EXPECT_TRUE(real->Query(kActions, u"Max", &v));
  EXPECT_TRUE(real->Query(kActions, u"Action.51.Name", &v));
  plat::registry::Close();
}

// An empty text is not the same as a missing value for the watch list: stored empty it becomes
// "/", while a missing one gives the music folder. The exclude list is filled with the defaults in
// both cases.
TEST_F(SettingsTest, StoredEmptyWatchListIsTheRootAndEmptyExcludeListIsRebuilt) {
  StoreCurrentVersion();
  store_.PutText(u"mediaPathWatch", u"");
  store_.PutText(u"mediaPathExclude", u"");
  Settings s(store_);
  EXPECT_EQ(s.GetWatchFolders(), u"/");
  EXPECT_EQ(s.mediaPathWatch->Count(), 1);
  EXPECT_EQ(s.mediaPathExclude->GetAt(1), DefaultExcludedFolders().front());
}

TEST_F(SettingsTest, SmartphoneForcesItsValues) {
  plat::device::Profile phone;
  phone.platform = plat::device::Platform::Smartphone;
  // Has to be in place before Settings is created, as the values are forced during loading.
  plat::device::ScopedProfile scoped(phone);
  StoreCurrentVersion();
  store_.PutDword(u"taskbar", 1);
  store_.PutDword(u"mapAllButtons", 1);
  Settings s(store_);
  // Under the default profile a stored 1 is kept for both of these, so the 0 comes from the device
  // and outranks the store. The button flags likewise differ from their usual default of 2.
  EXPECT_EQ(s.taskbar, 0);
  EXPECT_EQ(s.mapAllButtons, 0);
  EXPECT_EQ(s.buttonFlags, 0);
}

// The sample rate changes between 4.20 and 4.21: the former gives 44100, the latter 48000. Of
// these versions, 3.0 alone turns the system volume on.
TEST_F(SettingsTest, OsVersionDecidesDefaults) {
  struct Case {
    int major, minor, rate, systemVolume;
  } cases[] = {{5, 2, 48000, 0}, {4, 20, 44100, 0}, {4, 21, 48000, 0}, {3, 0, 44100, 1}};
  for (const Case& c : cases) {
    plat::device::Profile p;
    p.osMajor = c.major;
    p.osMinor = c.minor;
    plat::device::ScopedProfile scoped(p);
    FakeStore store;
    Settings s(store);
    EXPECT_EQ(s.maxSampleRate, c.rate) << c.major << "." << c.minor;
    EXPECT_EQ(s.useSystemVolume, c.systemVolume) << c.major << "." << c.minor;
  }
}

TEST_F(SettingsTest, UnopenableKeyGivesDefaultsAndWritesNothing) {
  // Set before Settings is created, so that loading already finds the key closed.
  store_.canOpen = false;
  Settings s(store_);
  EXPECT_EQ(s.visFlags, 4158);
  EXPECT_EQ(s.buttonCommands[15], 1);
  s.SetVisPlugin(u"vis_other.so", 2);
  // The setter changes the value in memory even though the store refuses it.
  EXPECT_EQ(std::u16string(s.PluginFile), u"vis_other.so");
  s.Save();
  EXPECT_TRUE(store_.writes.empty());
}

// Save leaves the plug-in files and indexes out, so the setters have to store them themselves. The
// values are therefore read from the store with no call to Save.
TEST_F(SettingsTest, SettersWriteAtOnce) {
  Settings s(store_);
  s.SetVisPlugin(u"vis_other.so", 2);
  s.SetDspPlugin(u"dsp_suite.so", 1);
  EXPECT_EQ(store_.GetText(u"PluginFile"), u"vis_other.so");
  EXPECT_EQ(store_.GetDword(u"PluginIndex"), 2);
  EXPECT_EQ(store_.GetText(u"DSPPluginFile"), u"dsp_suite.so");
  EXPECT_EQ(store_.GetDword(u"DSPPluginIndex"), 1);
  s.SaveSkinPath(u"/skins/a.osz", true);
  EXPECT_EQ(s.LoadSkinPath(), u"/skins/a.osz");
  EXPECT_TRUE(store_.Has(u"skin.240.320"));
}

TEST_F(SettingsTest, SkinPackagesArePrunedOnce) {
  struct Case {
    // Empty means that no value is stored, which a plain number could not express.
    std::optional<int32_t> stored;
    bool due;
    int32_t after;
  };
  const Case cases[] = {{std::nullopt, true, 2}, {1, true, 2}, {2, false, 2}, {5, false, 5}};
  for (const Case& c : cases) {
    // The cases share one store, and the previous one leaves its number behind, so the missing
    // value has to be made by deleting.
    if (c.stored)
      store_.PutDword(u"SkinPackageVersion", *c.stored);
    else
      store_.DeleteValue(FakeStore::kKey, u"SkinPackageVersion");
    Settings s(store_);
    // Due when the stored number is missing or below 2, and the call then stores 2. A higher
    // number such as 5 is not due and is not lowered.
    EXPECT_EQ(s.PruneDefaultSkinPackages(), c.due) << c.stored.value_or(-1);
    EXPECT_EQ(store_.GetDword(u"SkinPackageVersion"), c.after) << c.stored.value_or(-1);
    // The second call finds the number the first one left, so nothing is due any more.
    EXPECT_FALSE(s.PruneDefaultSkinPackages());
  }
}

TEST_F(SettingsTest, CustomCommandsApplyWholePairsToKnownButtons) {
  // User buttons follow the twenty fixed ones: 0x41 gets index 20 and 0x42 index 21. They must be
  // known before Settings loads, since stored pairs are matched to buttons by their code.
  buttons_.SetUserButtons({0x41, 0x42});
  StoreCurrentVersion();
  store_.PutRaw(u"buttoncommands", kRegBinary, std::vector<uint8_t>(80, 0));
  // One whole pair {0x42, 7} and a half pair.
  store_.PutRaw(u"customcommands", kRegBinary, {0x42, 0, 0, 0, 7, 0, 0, 0, 0x41, 0, 0, 0});
  {
    Settings s(store_);
    EXPECT_EQ(s.buttonCommands.size(), 22u);
    EXPECT_EQ(s.GetButtonCommand(21), 7);
    EXPECT_EQ(s.GetButtonCommand(20), 0);
    // Loading also passes the command on to the button table, not just into the settings' own
    // list.
    EXPECT_EQ(buttons_.ButtonAction(21), 7);
    s.SetButtonCommand(20, 9);
  }
  StoredValue custom = store_.Get(u"customcommands");
  // The save writes a pair for each user button in table order, so 0x41 with its new 9 comes
  // before 0x42 with 7, although the stored value began with 0x42.
  const std::vector<uint8_t> expected = {0x41, 0, 0, 0, 9, 0, 0, 0, 0x42, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(custom.data, expected);
}

// With no user buttons the table has twenty entries, so -1 and 20 are the nearest indexes outside
// it. Setting there changes nothing, and reading there gives 0.
TEST_F(SettingsTest, ButtonCommandOutsideTheTableDoesNothing) {
  Settings s(store_);
  auto before = s.buttonCommands;
  s.SetButtonCommand(-1, 5);
  s.SetButtonCommand(20, 5);
  EXPECT_EQ(s.buttonCommands, before);
  EXPECT_EQ(s.GetButtonCommand(-1), 0);
}

}  // namespace
}  // namespace orv::foundation_settings_load_test
