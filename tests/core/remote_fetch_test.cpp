// PlayerCore::FetchToFile through the real core, its HTTP reader and its stream cache, against a server
// on 127.0.0.1: whole documents are kept and served again, cut-off, oversized and trickled ones fail
// without hanging the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "core/http_reader.h"
#include "core/remote_fetch.h"
#include "loopback_core_test.h"
#include "message_pump.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"
#include "real_core_window.h"
#include "support/http_server.h"
#include "support/test_dir.h"

namespace orv::core_remote_fetch_test {
namespace {

namespace files = plat::files;

constexpr char kPls[] = "[playlist]\nFile1=http://radio.example/a\nNumberOfEntries=1\n";

std::string Response(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extra + "\r\n" + body;
}

class RemoteFetch : public LoopbackCoreTest {
 protected:
  void TearDown() override {
    SetFetchLimitsForTest(nullptr);
    LoopbackCoreTest::TearDown();
  }
  // Fetches into a new file after `prefix`; the file's text afterwards.
  std::string Fetch(const std::u16string& url, bool* ok, bool* complete, const std::string& prefix = "") {
    const std::u16string path = dir.u("fetched" + std::to_string(++fetches_));
    files::File file = files::CreateFile(path, files::GENERIC_READ | files::GENERIC_WRITE, 0, files::CREATE_NEW);
    std::size_t written = 0;
    files::WriteFile(file, prefix.data(), prefix.size(), &written);
    *ok = core->FetchToFile(file, url, complete);
    file.Close();
    return ReadText(plat::text::Utf16ToUtf8(path));
  }

  testing::RealCoreWindow main{u"OrvRemoteFetchTest"};
  TestDir dir;
  int fetches_ = 0;
};

TEST_F(RemoteFetch, AWholeDocumentIsKeptAndServedFromTheCacheWithinItsLifetime) {
  std::atomic<int> requests{0};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    ++requests;
    const bool fresh = c.request.starts_with("GET /fresh");
    c.Send(Response(kPls, fresh ? "" : "Cache-Control: max-age=0\r\n"));
  });
  bool ok = false, complete = false;
  EXPECT_EQ(Fetch(server.WideUrl("/fresh.pls"), &ok, &complete, "head:"), std::string("head:") + kPls);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(complete);
  EXPECT_EQ(Fetch(server.WideUrl("/fresh.pls"), &ok, &complete), kPls);
  EXPECT_TRUE(ok && complete);
  EXPECT_EQ(requests.load(), 1);  // the second came from the cache

  // A document that expired at once is fetched again.
  EXPECT_EQ(Fetch(server.WideUrl("/stale.pls"), &ok, &complete), kPls);
  EXPECT_EQ(Fetch(server.WideUrl("/stale.pls"), &ok, &complete), kPls);
  EXPECT_TRUE(ok && complete);
  EXPECT_EQ(requests.load(), 3);
}

TEST_F(RemoteFetch, NoCacheAnswersAreFetchedEachTime) {
  std::atomic<int> requests{0};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    ++requests;
    c.Send(Response(kPls, "Pragma: no-cache\r\n"));
  });
  bool ok = false, complete = false;
  Fetch(server.WideUrl("/list.pls"), &ok, &complete);
  EXPECT_EQ(Fetch(server.WideUrl("/list.pls"), &ok, &complete), kPls);
  EXPECT_TRUE(ok);
  EXPECT_EQ(requests.load(), 2);
}

TEST_F(RemoteFetch, ACutOffOrFailedDownloadIsAFailureAndNotCached) {
  std::atomic<int> requests{0};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    ++requests;
    if (c.request.starts_with("GET /missing")) {
      c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
      return;
    }
    // Half of what the length announces, then the connection ends.
    c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: 2000\r\n\r\n" + std::string(1000, 'x'));
  });
  bool ok = true, complete = true;
  EXPECT_EQ(Fetch(server.WideUrl("/cut.pls"), &ok, &complete), std::string(1000, 'x'));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(complete);
  Fetch(server.WideUrl("/cut.pls"), &ok, &complete);
  EXPECT_FALSE(ok);
  EXPECT_GE(requests.load(), 2);  // nothing was served from the cache

  ok = complete = true;
  EXPECT_EQ(Fetch(server.WideUrl("/missing.pls"), &ok, &complete), "");
  EXPECT_FALSE(ok);
  EXPECT_FALSE(complete);
}

TEST_F(RemoteFetch, AnOversizedDocumentIsRefused) {
  FetchLimits limits;
  limits.maxBytes = 10000;
  SetFetchLimitsForTest(&limits);
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) { c.Send(Response(std::string(50000, 'y'))); });
  bool ok = true, complete = true;
  const std::string got = Fetch(server.WideUrl("/big.pls"), &ok, &complete);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(complete);
  EXPECT_LE(got.size(), 10000u + 4096u);
}

TEST_F(RemoteFetch, ATricklingServerIsGivenUpAndItsConnectionClosed) {
  FetchLimits limits;
  // Quiet longer than the reader's spacing of connections (a second after the last one), so that only the
  // trickle's total time can end it.
  limits.quietMs = 1500;
  limits.totalMs = 3000;
  SetFetchLimitsForTest(&limits);
  std::atomic<bool> peerGone{false};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n");
    // A byte every 100 ms: never quiet long enough for the reader's own time-out.
    bool gone = false;
    while (!(gone = c.PeerGone()) && c.Pause(100)) c.Send("z");
    peerGone = gone;
  });
  bool ok = true, complete = true;
  Fetch(server.WideUrl("/slow.pls"), &ok, &complete);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(complete);
  // The reader's thread was stopped and joined: its connection is gone.
  ASSERT_TRUE(testing::PumpMessagesUntil([&] { return peerGone.load(); }, 10000));
}

// A fetch on a thread of its own: from a request of its own or from a held connection's answer (asked
// once), the document ends up whole in a temporary file that lasts as long as the fetch.
TEST_F(RemoteFetch, ABackgroundFetchBringsTheDocumentFromItsOwnRequestOrAHeldAnswer) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "own request");
    std::atomic<int> requests{0};
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      ++requests;
      c.Send(Response(kPls, "Cache-Control: no-cache\r\n"));
    });
    const std::u16string url = server.WideUrl(held ? "/held.pls" : "/own.pls");
    ReaderRecord* reader = held ? core->modules().ChooseReader(url.c_str()) : nullptr;
    if (held) {
      ASSERT_NE(reader, nullptr);
      ASSERT_EQ(HttpOpenHeld(reader, url.c_str()), 0);
      ASSERT_TRUE(
          testing::PumpMessagesUntil([&] { return HttpHeldConnection(reader) == HeldConnection::Ready; }, 10000));
      EXPECT_TRUE(HttpHeldAnswerIsDocument(reader));
    }
    std::unique_ptr<BackgroundFetch> fetch =
        held ? BackgroundFetch::Adopt(*core, reader, url) : BackgroundFetch::Start(*core, url);
    ASSERT_NE(fetch, nullptr);
    ASSERT_TRUE(testing::PumpMessagesUntil([&] { return fetch->Done(); }, 10000));
    const std::u16string path = fetch->Finish();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ReadText(plat::text::Utf16ToUtf8(path)), kPls);
    EXPECT_EQ(requests.load(), 1);
    fetch.reset();
    EXPECT_EQ(files::GetFileAttributes(path), files::INVALID_FILE_ATTRIBUTES);
    if (held) EXPECT_EQ(HttpHeldConnection(reader), HeldConnection::Lost);
  }
}

// A fetch that is no longer wanted ends at once, whatever its limits and the reader's time-outs, and its
// connection closes: before its server answers, and inside a read of an answer that stalled short of what
// a read waits for.
TEST_F(RemoteFetch, ABackgroundFetchOfASilentOrStalledServerEndsWhenDropped) {
  FetchLimits limits;
  limits.quietMs = limits.totalMs = 600000;
  SetFetchLimitsForTest(&limits);
  settings_.connectTimeoutS = settings_.receiveTimeoutS = 300;
  SetHttpReaderSettingsForTest(&settings_);
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "stalled answer" : "silent");
    std::atomic<bool> asked{false}, peerGone{false};
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      if (answers) c.Send(Response(kPls).substr(0, Response(kPls).size() - 10));
      asked = true;
      bool gone = false;
      while (!(gone = c.PeerGone()) && c.Pause(20)) {
      }
      peerGone = gone;
    });
    std::unique_ptr<BackgroundFetch> fetch = BackgroundFetch::Start(*core, server.WideUrl("/silent.pls"));
    ASSERT_NE(fetch, nullptr);
    ASSERT_TRUE(testing::PumpMessagesUntil([&] { return asked.load(); }, 10000));
    EXPECT_FALSE(fetch->Done());
    const auto start = std::chrono::steady_clock::now();
    fetch.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_TRUE(testing::PumpMessagesUntil([&] { return peerGone.load(); }, 10000));
  }
}

}  // namespace
}  // namespace orv::core_remote_fetch_test
