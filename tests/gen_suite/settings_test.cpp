// The suite's registry layer: numbers that write their default back, texts of up to 260 characters,
// binary values split over parts, and the favourite guide entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "gen_suite/browser_helpers.h"
#include "gen_suite/plugin_settings.h"
#include "platform/text/utf.h"
#include "gen_suite_fixture.h"

namespace gen_suite::testing::gen_suite_settings_test {
namespace {

namespace reg = plat::registry;
using SettingsTest = GenSuiteTest;

TEST_F(SettingsTest, NumbersWriteTheirDefaultBackAndKeepWhatIsStored) {
  EXPECT_EQ(GetPluginDword(u"BrowserGestureIcon", 5), 5u);
  EXPECT_EQ(StoredDword(u"BrowserGestureIcon"), 5u);
  SetPluginDword(u"BrowserGestureIcon", 1);
  EXPECT_EQ(GetPluginDword(u"BrowserGestureIcon", 5), 1u);
  DeletePluginValue(u"BrowserGestureIcon");
  EXPECT_EQ(StoredDword(u"BrowserGestureIcon"), std::nullopt);
  // Without a key every read answers the default and nothing is written.
  Host().pluginKey = false;
  EXPECT_EQ(GetPluginDword(u"BrowserLineMix", 60), 60u);
  Host().pluginKey = true;
  EXPECT_EQ(StoredDword(u"BrowserLineMix"), std::nullopt);
}

// A value the user stored in another form is read as the default and left as it is.
TEST_F(SettingsTest, ANumberStoredInAnotherFormKeepsItsValueAndReadsAsTheDefault) {
  struct Case {
    const char* what;
    reg::DWORD type;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {{"text", 1, {'7', 0, 0, 0}},
                        {"eight bytes", 4, {1, 0, 0, 0, 0, 0, 0, 0}},
                        {"two bytes", 4, {1, 0}},
                        {"binary of four bytes", 3, {9, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reg::HKEY key = OpenPluginKey();
    ASSERT_EQ(reg::RegSetValueEx(key, u"BrowserLineMix", c.type, c.bytes.data(), static_cast<reg::DWORD>(c.bytes.size())), 0);
    EXPECT_EQ(GetPluginDword(u"BrowserLineMix", 60), 60u);
    std::uint8_t stored[16] = {};
    reg::DWORD type = 0, size = sizeof stored;
    ASSERT_EQ(reg::RegQueryValueEx(key, u"BrowserLineMix", &type, stored, &size), 0);
    reg::RegCloseKey(key);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + size), c.bytes);
  }
}

TEST_F(SettingsTest, TextsOfTheFullLengthReadAndLongerOnesStayUntouched) {
  const std::u16string full(260, u'x');
  SetPluginString(u"BrowserIndices", full);
  std::u16string read;
  ASSERT_TRUE(GetPluginString(u"BrowserIndices", &read));
  EXPECT_EQ(read, full);  // not cut at 129 characters

  const std::u16string longer(300, u'y');
  SetPluginString(u"BrowserIndices", longer);
  EXPECT_FALSE(GetPluginString(u"BrowserIndices", &read));
  EXPECT_FALSE(GetPluginString(u"BrowserIndices", &read));
  // The value is used as missing for the read, never written over.
  reg::HKEY key = OpenPluginKey();
  char16_t stored[301] = {};
  reg::DWORD size = sizeof stored;
  ASSERT_EQ(reg::RegQueryValueEx(key, u"BrowserIndices", nullptr, stored, &size), 0);
  reg::RegCloseKey(key);
  EXPECT_EQ(std::u16string(stored), longer);
}

// A store that refuses plain values longer than one part, as a device's registry does.
std::map<std::u16string, std::vector<std::uint8_t>>& Store() {
  static std::map<std::u16string, std::vector<std::uint8_t>> store;
  return store;
}
std::uint32_t g_limit = kSplitPartBytes;
int g_failSet = 0;  // when > 0, the write of that number from now on is refused
LONG StoreSet(HKEY, const char16_t* name, DWORD, const void* data, DWORD size) {
  if (size > g_limit) return 1450;  // no system resources
  if (g_failSet > 0 && --g_failSet == 0) return 1450;
  auto* bytes = static_cast<const std::uint8_t*>(data);
  Store()[name] = std::vector<std::uint8_t>(bytes, bytes + size);
  return 0;
}
LONG StoreQuery(HKEY, const char16_t* name, DWORD* type, void* data, DWORD* size) {
  auto it = Store().find(name);
  if (it == Store().end()) return 2;
  if (type) *type = 3;
  if (data) {
    if (*size < it->second.size()) return 234;
    std::memcpy(data, it->second.data(), it->second.size());
  }
  *size = static_cast<DWORD>(it->second.size());
  return 0;
}
LONG StoreRemove(HKEY, const char16_t* name) { return Store().erase(name) ? 0 : 2; }
constexpr RegistryCalls kStore = {StoreSet, StoreQuery, StoreRemove};

std::vector<std::uint8_t> Blob(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

std::vector<std::uint8_t> ReadSplit(const char16_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueSplit(HKEY{}, name, &type, nullptr, &size, kStore) != 0) return {};
  std::vector<std::uint8_t> bytes(size);
  EXPECT_EQ(RegQueryValueSplit(HKEY{}, name, &type, bytes.data(), &size, kStore), 0);
  bytes.resize(size);
  return bytes;
}

TEST(SplitValues, LongValuesGoToPartsAndComeBackWhole) {
  Store().clear();
  g_limit = kSplitPartBytes;
  const auto big = Blob(5000, 1);
  ASSERT_EQ(RegSetValueSplit(HKEY{}, u"favorite_feeds", 3, big.data(), 5000, kStore), 0);
  EXPECT_FALSE(Store().contains(u"favorite_feeds"));
  EXPECT_EQ(Store()[u"favorite_feeds.1"].size(), 2048u);
  EXPECT_EQ(Store()[u"favorite_feeds.2"].size(), 2048u);
  EXPECT_EQ(Store()[u"favorite_feeds.3"].size(), 904u);
  EXPECT_EQ(ReadSplit(u"favorite_feeds"), big);

  // A shorter value written plainly removes every part.
  const auto small = Blob(100, 9);
  ASSERT_EQ(RegSetValueSplit(HKEY{}, u"favorite_feeds", 3, small.data(), 100, kStore), 0);
  EXPECT_EQ(Store().size(), 1u);
  EXPECT_EQ(ReadSplit(u"favorite_feeds"), small);
}

TEST(SplitValues, FewerPartsDeleteTheOldOnesBehindThem) {
  Store().clear();
  g_limit = kSplitPartBytes;
  const auto five = Blob(4 * 2048 + 10, 3);
  ASSERT_EQ(RegSetValueSplit(HKEY{}, u"podcast_feeds", 3, five.data(), static_cast<DWORD>(five.size()), kStore), 0);
  EXPECT_TRUE(Store().contains(u"podcast_feeds.5"));
  const auto three = Blob(2 * 2048 + 1, 4);
  ASSERT_EQ(RegSetValueSplit(HKEY{}, u"podcast_feeds", 3, three.data(), static_cast<DWORD>(three.size()), kStore), 0);
  EXPECT_TRUE(Store().contains(u"podcast_feeds.3"));
  EXPECT_FALSE(Store().contains(u"podcast_feeds.4"));
  EXPECT_FALSE(Store().contains(u"podcast_feeds.5"));
  EXPECT_EQ(ReadSplit(u"podcast_feeds"), three);

  // Nothing to write, and a first part that fails, are errors.
  EXPECT_EQ(RegSetValueSplit(HKEY{}, u"x", 3, nullptr, 0, {StoreSet, StoreQuery, StoreRemove}), 0)
      << "an empty plain value is written";
  g_limit = 0;
  EXPECT_EQ(RegSetValueSplit(HKEY{}, u"y", 3, three.data(), 10, kStore), 1450);
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueSplit(HKEY{}, u"missing", nullptr, nullptr, nullptr, kStore), 87);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueSplit(HKEY{}, u"missing", &type, nullptr, &size, kStore), 2);
}

// Whichever write the store refuses, the call fails and the old value reads as it was, with nothing left behind.
TEST(SplitValues, ARefusedWriteKeepsTheOldValue) {
  g_limit = kSplitPartBytes;
  const auto old = Blob(2 * 2048 + 400, 5);
  const auto next = Blob(2 * 2048 + 900, 6);
  for (int refused = 1; refused <= 6; ++refused) {
    SCOPED_TRACE(refused);
    Store().clear();
    ASSERT_EQ(RegSetValueSplit(HKEY{}, u"podcast_feeds", 3, old.data(), static_cast<DWORD>(old.size()), kStore), 0);
    const auto before = Store();
    g_failSet = refused;  // three staged parts, then three parts put in place (the plain write is too long)
    EXPECT_EQ(RegSetValueSplit(HKEY{}, u"podcast_feeds", 3, next.data(), static_cast<DWORD>(next.size()), kStore),
              1450);
    g_failSet = 0;
    EXPECT_EQ(ReadSplit(u"podcast_feeds"), old);
    EXPECT_EQ(Store(), before);
  }
  // An old plain value stays as well.
  Store().clear();
  Store()[u"podcast_feeds"] = {1, 2, 3};
  g_failSet = 5;
  EXPECT_NE(RegSetValueSplit(HKEY{}, u"podcast_feeds", 3, next.data(), static_cast<DWORD>(next.size()), kStore), 0);
  g_failSet = 0;
  EXPECT_EQ(Store().size(), 1u);
  EXPECT_EQ(ReadSplit(u"podcast_feeds"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(SettingsTest, FavouritesRoundTripThroughTheKey) {
  FavoriteFeeds() = {{u"http://radio.example/a", u"Jazz \u00E9t\u00E9"}, {u"http://radio.example/b", u""}};
  const auto saved = FavoriteFeeds();
  SaveFavoriteFeeds();
  FavoriteFeeds().clear();
  LoadFavoriteFeeds();
  EXPECT_EQ(FavoriteFeeds(), saved);

  const auto bytes = EncodeFavoriteFeeds(saved);
  std::size_t expected = 4;
  for (const FavoriteFeed& f : saved) expected += 8 + 2 * (f.url.size() + f.title.size());
  EXPECT_EQ(bytes.size(), expected);
  // Truncated or lying data leaves the list as it was.
  std::vector<FavoriteFeed> out = {{u"kept", u"kept"}};
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, bytes.size() - 1}) {
    EXPECT_FALSE(DecodeFavoriteFeeds(std::span(bytes).first(cut), &out)) << cut;
  }
  auto lying = bytes;
  lying[4] = 0xFF;  // the first URL claims more units than follow
  EXPECT_FALSE(DecodeFavoriteFeeds(lying, &out));
  EXPECT_EQ(out.size(), 1u);
}

TEST_F(SettingsTest, DeletingAMediaFileAndAskingForLocalContent) {
  const std::string path = dir_ + "/song.mp3";
  std::fclose(std::fopen(path.c_str(), "wb"));
  const std::u16string file(path.begin(), path.end());
  EXPECT_TRUE(DeleteMediaFile(file));
  EXPECT_FALSE(DeleteMediaFile(file)) << "already gone";
  EXPECT_FALSE(DeleteMediaFile(u""));
  EXPECT_FALSE(DeleteMediaFile(plat::text::Utf8ToUtf16(dir_))) << "a folder is no media file";
  EXPECT_FALSE(IsLocalContentPlaylist()) << "no answer from the host";
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_settings_test
