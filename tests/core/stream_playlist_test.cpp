// A remote playlist URL through the real core: the decoder finds a document where it expected audio
// (the reader's document class), the core fetches the list in place of the entry and plays the first
// stream of it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/http_reader.h"
#include "loopback_core_test.h"
#include "message_pump.h"
#include "playlist/playlist.h"
#include "real_core_window.h"
#include "support/http_server.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::core_stream_playlist_test {
namespace {

class StreamPlaylist : public LoopbackCoreTest {
 protected:
  void PlayUrl(const std::string& url) {
    Playlist& list = *core->GetPlaylist();
    list.Clear();
    const std::u16string wide(url.begin(), url.end());
    list.Insert(wide.c_str(), -1, nullptr, -2);
    list.SetCurrent(0);
    core->Play(0);
  }
  static std::string Pls(const std::string& first, const std::string& second) {
    const std::string body = "[playlist]\nFile1=" + first + "\nFile2=" + second + "\nNumberOfEntries=2\nVersion=2\n";
    return "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

  testing::RealCoreWindow main{u"OrvStreamPlaylistTest"};
};

TEST_F(StreamPlaylist, PlaysTheFirstStreamOfTheList) {
  const std::string mp3 = ReadText(ORVANTO_FIXTURES "/mp3/cbr128.mp3");
  LoopbackHttpServer* self = nullptr;
  std::atomic<int> streams{0};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    if (c.request.starts_with("GET /list.pls")) {
      c.Send(Pls(self->Url("/first"), self->Url("/second")));
    } else if (c.request.starts_with("GET /first") && ++streams == 1) {
      c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + mp3);
    } else {
      c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
    }
  });
  self = &server;
  PlayUrl(server.Url("/list.pls"));
  const std::u16string first = server.WideUrl("/first");
  EXPECT_TRUE(core->IsPlaying());
  EXPECT_EQ(core->GetCurrentFile(), first);
  Playlist& list = *core->GetPlaylist();
  ASSERT_EQ(list.GetCount(), 1);  // only the first stream of the expansion stays
  EXPECT_EQ(list.GetEntryPath(0), first);
  ASSERT_TRUE(testing::PumpMessagesUntil([] { return testing::g_realCoreEndReason >= 0; }, 60000));
  EXPECT_EQ(testing::g_realCoreEndReason, static_cast<int32_t>(kEosEnded));
}

TEST_F(StreamPlaylist, WithoutAutoPlayTheListStaysAndNothingPlays) {
  core->settings().autoPlayStreamPlaylists = 0;
  LoopbackHttpServer* self = nullptr;
  LoopbackHttpServer server(
      [&](LoopbackHttpServer::Connection& c) { c.Send(Pls(self->Url("/first"), self->Url("/second"))); });
  self = &server;
  PlayUrl(server.Url("/list.pls"));
  EXPECT_FALSE(core->IsPlaying());
  Playlist& list = *core->GetPlaylist();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetEntryPath(0), server.WideUrl("/first"));
  EXPECT_EQ(list.GetEntryPath(1), server.WideUrl("/second"));
}

// A list from the web that names a file of this machine (one that exists) adds only its streams.
TEST_F(StreamPlaylist, AFetchedListAddsNoFileOfThisMachine) {
  core->settings().autoPlayStreamPlaylists = 0;
  LoopbackHttpServer* self = nullptr;
  LoopbackHttpServer server(
      [&](LoopbackHttpServer::Connection& c) { c.Send(Pls(ORVANTO_FIXTURES "/mp3/cbr128.mp3", self->Url("/first"))); });
  self = &server;
  PlayUrl(server.Url("/list.pls"));
  Playlist& list = *core->GetPlaylist();
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetEntryPath(0), server.WideUrl("/first"));
}

TEST_F(StreamPlaylist, AListThatLeadsToItselfEndsTheStart) {
  LoopbackHttpServer* self = nullptr;
  std::atomic<int> lists{0};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    ++lists;
    c.Send(Pls(self->Url("/loop.pls"), self->Url("/loop.pls")));
  });
  self = &server;
  PlayUrl(server.Url("/loop.pls"));  // returns: the expansions are bounded
  EXPECT_FALSE(core->IsPlaying());
  EXPECT_LT(lists.load(), 20);
}

}  // namespace
}  // namespace orv::core_stream_playlist_test
