// Smart playlists over a stand-in library that records the queries it is asked and answers with
// items of known lengths: limits, sorting, refused conditions and hexadecimal values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "metadata/media_collection.h"
#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "metadata/value_match.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "playlist/xml_documents.h"
#include "playlist_test_support.h"
#include "pluginapi/host_messages.h"

namespace orv::playlist_smart_playlist_test {
namespace {

// Every query answers with `items` items "/m/<n>.mp3" of `lengthMs` each.
class LibraryHost : public testing::FakeCore {
 public:
  int items = 30;
  int32_t lengthMs = 240000;
  std::vector<ComPtr<MemoryMediaItem>> queries;
  int32_t SendHostMessage(uint32_t id, void* in, uint32_t, void* out, uint32_t outSize) override {
    if (outSize != sizeof(void*)) return -1;
    void* answer = nullptr;
    if (id == HOSTMSG_PLAYLIST_TO_ITEMS) {
      MemoryMediaCollection* c = CreateMediaCollection();
      ComPtr<MemoryMediaItem> stale(CreateMemoryMediaItem());
      stale->Reset(u"/stale.mp3");
      c->Append(stale.get());
      answer = static_cast<MediaCollection*>(c);
    } else if (id == HOSTMSG_LIBRARY_NEW_QUERY) {
      MemoryMediaItem* q = CreateMemoryMediaItem();
      q->AddRef();
      queries.emplace_back(q);
      answer = static_cast<MediaItem*>(q);
    } else if (id == HOSTMSG_LIBRARY_RUN_QUERY && in) {
      MemoryMediaCollection* c = CreateMediaCollection();
      for (int i = 0; i < items; ++i) {
        ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
        const std::string path = "/m/" + std::to_string(i) + ".mp3";
        item->Reset(plat::text::Utf8ToUtf16(path).c_str());
        item->SetInt(TAG_LENGTH, lengthMs);
        item->SetString(TAG_TITLE, plat::text::Utf8ToUtf16("t" + std::to_string(100 + i)).c_str());
        c->Append(item.get());
      }
      answer = static_cast<MediaCollection*>(c);
    }
    std::memcpy(out, &answer, sizeof answer);
    return 0;
  }
};

class SmartPlaylist : public ::testing::Test {
 protected:
  void SetUp() override { SetPlaylistCore(&host); }
  void TearDown() override { SetPlaylistCore(nullptr); }
  std::vector<std::string> Read(const std::string& body, const char* version = "1.0") {
    SmartPlaylistDocument doc;
    const std::string text = std::string("<ospl version=\"") + version +
                             "\"><head><title>Mix</title></head><body><query><match tag=\"65543\">x</match></query>" +
                             body + "</body></ospl>";
    EXPECT_EQ(doc.Parse(plat::text::Utf8ToUtf16(text), u"a.ospl"), 1);
    std::vector<std::string> out;
    for (int32_t i = 0; i < doc.GetItemCount(); ++i) out.push_back(plat::text::Utf16ToUtf8(doc.GetItem(i)->url));
    return out;
  }
  LibraryHost host;
};

TEST_F(SmartPlaylist, Limits) {
  EXPECT_EQ(Read("<pragma directive=\"count\" value=\"25\"/>").size(), 25u);
  // 600 s over tracks of 240 s: three reach 720 s, plus one.
  EXPECT_EQ(Read("<pragma directive=\"duration\" value=\"600\"/>").size(), 4u);
  // Never reached: every item, and the count limit stays when it is smaller.
  EXPECT_EQ(Read("<pragma directive=\"duration\" value=\"999999\"/>").size(), 30u);
  EXPECT_EQ(Read("<pragma directive=\"duration\" value=\"600\"/><pragma directive=\"count\" value=\"2\"/>").size(), 2u);
  // The stale content of the lent collection is gone.
  for (const std::string& url : Read("")) EXPECT_NE(url, "/stale.mp3");
}

TEST_F(SmartPlaylist, RandomizeThenSort) {
  const std::vector<std::string> picked = Read(
      "<pragma directive=\"randomize\"/><pragma directive=\"count\" value=\"10\"/>"
      "<pragma directive=\"sortdec\" value=\"Title\"/>");
  ASSERT_EQ(picked.size(), 10u);
  // Descending titles t1nn are descending numbers.
  auto number = [](const std::string& url) { return std::stoi(url.substr(3)); };
  for (size_t i = 1; i < picked.size(); ++i) EXPECT_GT(number(picked[i - 1]), number(picked[i]));
  // A count's value is no sort key: the merged order stays.
  EXPECT_EQ(Read("<pragma directive=\"count\" value=\"3\"/>"),
            (std::vector<std::string>{"/m/0.mp3", "/m/1.mp3", "/m/2.mp3"}));
}

TEST_F(SmartPlaylist, RefusedVersionYieldsNothing) {
  EXPECT_EQ(Read("", "1.1").size(), 0u);
  EXPECT_EQ(Read("", "2.0").size(), 0u);
  EXPECT_EQ(Read("", "0.9").size(), 0u);  // the minor number must be 0 as well
  EXPECT_EQ(Read("", "0.0").size(), 30u);
}

// What reaches the query item: known tags, instances and operators only; hex values whole.
TEST_F(SmartPlaylist, ConditionsReachingTheLibrary) {
  struct Case {
    const char* match;
    bool stored;
  } cases[] = {
      {"<match tag=\"65543\">a</match>", true},
      {"<match name=\"Title\" operator=\"3\">a</match>", true},
      {"<match tag=\"65543\" operator=\"999\">a</match>", false},  // no such operator
      {"<match tag=\"65543\" operator=\"21\">a</match>", false},   // a number operator on text
      {"<match tag=\"65543\" instance=\"2\">a</match>", false},    // instances only on extended tags
      {"<match tag=\"2147644721\">1</match>", false},              // the query's own parameters
      {"<match tag=\"2147644728\">1</match>", false},              // a filter callback
      {"<match tag=\"123456\">a</match>", false},                  // no such tag
      {"<match tag=\"65543\" encoding=\"7\">a</match>", false},    // no such encoding
      {"<match tag=\"65543x\">a</match>", false},                  // not a number
  };
  for (const Case& c : cases) {
    host.queries.clear();
    SmartPlaylistDocument doc;
    const std::string text = std::string("<ospl><body><query>") + c.match + "</query></body></ospl>";
    doc.Parse(plat::text::Utf8ToUtf16(text), u"a.ospl");
    ASSERT_FALSE(host.queries.empty()) << c.match;
    EXPECT_EQ(!host.queries[0]->Entries().empty(), c.stored) << c.match;
  }
  EXPECT_TRUE(IsAllowedMatch(TAG_TITLE, 0, kOpStrContainsNoCase));
  EXPECT_FALSE(IsAllowedMatch(TAG_QUERY_OPERATOR, 0, 0));
}

TEST(SmartPlaylistHex, Values) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ParseHexBytes(u"0A-1b 2C", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0A, 0x1B, 0x2C}));
  EXPECT_FALSE(ParseHexBytes(u"0A1", &bytes));  // odd length
  EXPECT_FALSE(ParseHexBytes(u"0G", &bytes));   // not hexadecimal
  EXPECT_FALSE(ParseHexBytes(u"+1", &bytes));
  EXPECT_TRUE(ParseHexBytes(u"", &bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
}  // namespace orv::playlist_smart_playlist_test
