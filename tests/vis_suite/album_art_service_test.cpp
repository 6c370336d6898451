// The album-art visualization against an artwork service the test serves on 127.0.0.1: the module runs
// through its own entries with the core's HTTP reader and image loaders behind its host call. The reply
// names a picture, which is fetched and shown; a tagless item asks nothing; equal tags again come from
// the cache; an oversized or a chained reply ends the download and the picture stays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/http_reader.h"
#include "metadata/media_item.h"
#include "platform/text/utf.h"
#include "pluginapi/host_messages.h"
#include "skin/core_image_loader.h"
#include "support/env_guard.h"
#include "support/http_server.h"
#include "support/test_dir.h"
#include "vis_fixture.h"
#include "vis_suite/library.h"
#include "test_paths.h"

namespace vis_suite_album_art_service_test {

namespace {

namespace reg = plat::registry;
namespace gdi = plat::gdi;
using vistest::Canvas;

constexpr char16_t kKey[] = u"Software\\Quillora\\Orvanto\\Plugins\\vis_suite";

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ORVANTO_FIXTURES) + "/album_art/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The reader copies handed out and given back.
orv::ReaderRecord* g_lastReader = nullptr;
int g_freedReaders = 0;

std::int32_t Host(std::uint32_t id, void* in, std::uint32_t, void* out, std::uint32_t outSize) {
  switch (id) {
    case orv::HOSTMSG_GET_PLUGIN_KEY: {
      reg::HKEY key{};
      reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kKey, &key);
      void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
      std::memcpy(out, &word, outSize);
      return 0;
    }
    case orv::HOSTMSG_CREATE_READER: {
      // As the core hands a plug-in its reader: a copy of the HTTP reader, prepared as the host's.
      auto* copy = new orv::ReaderRecord(orv::HttpReaderRecord);
      copy->openFlags = 0;
      if (copy->init) copy->init(copy);
      const std::uint32_t one = 1;
      copy->control(copy, orv::READER_CTL_HOST_COPY, &one, sizeof one, nullptr, 0);
      std::memcpy(out, &copy, sizeof copy);
      g_lastReader = copy;
      return 0;
    }
    case orv::HOSTMSG_FREE_READER: {
      auto* copy = static_cast<orv::ReaderRecord*>(in);
      ++g_freedReaders;
      if (copy->quit) copy->quit(copy);
      delete copy;
      return 0;
    }
    case orv::HOSTMSG_LOAD_IMAGE: {
      orv::ImageRequest request;
      std::memcpy(&request, in, sizeof request);
      gdi::HBITMAP bitmap = orv::DecodeImageRequest(nullptr, request);
      std::memcpy(out, &bitmap, sizeof bitmap);
      return 0;
    }
    default: return orv::kHostMsgFailed;
  }
}

class AlbumArtService : public regtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    env_.Set("ORVANTO_HOME", home_.path());
    orv::SetImageLoader(&images_);
    SetString(u"artService", plat::text::Utf8ToUtf16("http://" + server_.HostPort()));
    SetString(u"artServiceKey", u"test-key");
    SetDword(u"downloadArt", 1);
    SetDword(u"autoConnect", 1);
    item_ = orv::CreateMemoryMediaItem();
    module_ = vis_suite::GetVisModule(0);
    module_->hostCall = Host;
    module_->nowPlayingPath = path_;
    module_->hostObject = item_;
  }
  void TearDown() override {
    module_->hostObject = nullptr;
    module_->hostCall = nullptr;
    item_->Release();
    orv::SetImageLoader(nullptr);
    RegistryTest::TearDown();
  }
  void SetString(const char16_t* name, const std::u16string& text) {
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kKey, &key);
    reg::RegSetValueEx(key, name, reg::REG_SZ, text.c_str(), static_cast<reg::DWORD>((text.size() + 1) * 2));
    reg::RegCloseKey(key);
  }
  void SetDword(const char16_t* name, std::uint32_t value) {
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kKey, &key);
    reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
    reg::RegCloseKey(key);
  }
  // One activation: renders until the centre turns red or `seconds` pass; whether it did.
  bool ShowsRedWithin(int seconds) {
    Canvas canvas(120, 120);
    vistest::Bind(module_, canvas, {0, 0, 120, 120}, &colors_, 2);
    EXPECT_EQ(module_->init(module_), 0);
    bool red = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!red && std::chrono::steady_clock::now() < end) {
      EXPECT_EQ(module_->render(module_), 0);
      const gdi::COLORREF c = canvas.At(60, 60);
      red = gdi::GetRValue(c) > 180 && gdi::GetGValue(c) < 80 && gdi::GetBValue(c) < 80;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    module_->quit(module_);
    return red;
  }
  static std::string Reply(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  std::string Document(const std::string& path) const {
    return "<?xml version=\"1.0\"?><ItemLookupResponse><Item><LargeImage><URL>" + server_.Url(path) +
           "</URL></LargeImage></Item></ItemLookupResponse>" + std::string(40, ' ');
  }

  TestDir home_;
  EnvGuard env_;
  orv::SkinImageLoader images_;
  std::string reply_;  // what the service answers
  LoopbackHttpServer server_{[this](LoopbackHttpServer::Connection& c) {
    if (c.request.find("album=Slow") != std::string::npos)
      c.Pause(3000);
    else if (c.request.find("GET /cover.jpg") == 0)
      c.Send(Reply("image/jpeg", Fixture("red.jpg")));
    else if (c.request.find("GET /more.xml") == 0)
      c.Send(Reply("text/xml", Document("/cover.jpg")));
    else
      c.Send(reply_);
  }};
  orv::VisColorBlock colors_ = vistest::TestColors();
  orv::MediaItem* item_ = nullptr;
  orv::VisModule* module_ = nullptr;
  char16_t path_[32] = u"/music/track.mp3";
};

TEST_F(AlbumArtService, ReplyLeadsToThePictureAndEqualTagsComeFromTheCache) {
  item_->SetString(orv::TAG_ARTIST, u"The Examples");
  item_->SetString(orv::TAG_ALBUM, u"Rock & Roll");
  item_->SetString(orv::TAG_TITLE, u"First");
  reply_ = Reply("text/xml", Document("/cover.jpg"));
  EXPECT_TRUE(ShowsRedWithin(10));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("GET /services/albumart/?v=1&album=Rock+%26+Roll&artist=The+Examples&title=First&c1="), 0u)
      << requests[0];
  EXPECT_EQ(requests[1].find("GET /cover.jpg"), 0u);
  // The same tags again: the cached picture, no request.
  EXPECT_TRUE(ShowsRedWithin(2));
  EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(AlbumArtService, TaglessItemsAskNothing) {
  reply_ = Reply("text/xml", Document("/cover.jpg"));
  EXPECT_FALSE(ShowsRedWithin(2));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(AlbumArtService, OversizedAndChainedRepliesEndTheDownload) {
  item_->SetString(orv::TAG_ALBUM, u"Endless");
  // A reply that leads to another document: the second is not followed.
  reply_ = Reply("text/xml", Document("/more.xml"));
  EXPECT_FALSE(ShowsRedWithin(5));
  EXPECT_EQ(server_.Requests().size(), 2u);
  // A reply past the limit: the download ends when the buffer would pass 8 MB.
  item_->SetString(orv::TAG_ALBUM, u"Huge");
  reply_ = Reply("image/jpeg", Fixture("red.jpg") + std::string(9u << 20, '\0'));
  EXPECT_FALSE(ShowsRedWithin(6));
}

TEST_F(AlbumArtService, UnloadingFreesAPendingDownloadWithoutThePlayer) {
  item_->SetString(orv::TAG_ALBUM, u"Slow");
  g_lastReader = nullptr;
  Canvas canvas(64, 64);
  vistest::Bind(module_, canvas, {0, 0, 64, 64}, &colors_, 2);
  ASSERT_EQ(module_->init(module_), 0);
  ASSERT_EQ(module_->render(module_), 0);  // the request is made and opened
  ASSERT_NE(g_lastReader, nullptr);
  const int freed = g_freedReaders;
  vis_suite::DetachLibrary();
  // The player that made the reader may be gone: it is not given back from here.
  EXPECT_EQ(g_freedReaders, freed);
  // As the player does with its reader copies when it quits.
  g_lastReader->close(g_lastReader);
  if (g_lastReader->quit) g_lastReader->quit(g_lastReader);
  delete g_lastReader;
  g_lastReader = nullptr;
  module_->quit(module_);
}

}  // namespace

}  // namespace vis_suite_album_art_service_test
