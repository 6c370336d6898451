// The HTTP reader against a server on 127.0.0.1: ICY streams, redirects, resuming with a range, seeks
// inside the ring, proxy and credentials, and hostile servers that must end the stream with a clear
// state without hanging, crashing or growing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/http_client.h"
#include "core/http_reader.h"
#include "core/media_item_ref.h"
#include "foundation/settings.h"
#include "metadata/tag_id.h"
#include "platform/net/connection.h"
#include "pluginapi/host_messages.h"
#include "support/http_server.h"
#include "support/icy_stream.h"

namespace core_http_reader_test {

namespace {

using namespace orv;
using Clock = std::chrono::steady_clock;

// The host as the reader sees it: this copy is the playing decoder's reader and the URL has a row.
MediaItem* g_libraryItem = nullptr;
std::vector<std::u16string> g_statusTexts;
std::int32_t FakeHost(std::uint32_t id, void* in, std::uint32_t, void* out, std::uint32_t) {
  if (id == HOSTMSG_IS_CURRENT_READER) {
    *static_cast<std::uint32_t*>(out) = 1;
  } else if (id == HOSTMSG_GET_LIBRARY_ITEM) {
    if (g_libraryItem) g_libraryItem->AddRef();
    *static_cast<MediaItem**>(out) = g_libraryItem;
  } else if (id == HOSTMSG_SET_STATUS_TEXT) {
    g_statusTexts.emplace_back(static_cast<const char16_t*>(in));
  }
  return 0;
}

class HttpReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpReaderSettings s;
    s.connectTimeoutS = 2;
    s.receiveTimeoutS = 1;
    s.reconnectAttempts = 3;
    settings_ = s;
    Apply();
    reader_ = HttpReaderRecord;
    reader_.hostCall = &FakeHost;
    reader_.init(&reader_);
  }
  void TearDown() override {
    reader_.quit(&reader_);
    SetHttpReaderSettingsForTest(nullptr);
    plat::net::SetConnectionProxy("");
    g_libraryItem = nullptr;
    g_statusTexts.clear();
  }
  void Apply() { SetHttpReaderSettingsForTest(&settings_); }
  // A ring of 128 KB, for this copy and the ones its closes make: bodies of a few hundred KB outgrow it.
  void SmallRing() {
    settings_.bufferSize = 131072;
    Apply();
    std::uint32_t size = 131072;
    reader_.control(&reader_, HTTPCTL_SET_BUFFER_SIZE, &size, sizeof size, nullptr, 0);
  }
  void Open(const std::string& url) {
    const std::u16string wide(url.begin(), url.end());
    ASSERT_EQ(reader_.open(&reader_, wide.c_str()), 0);
  }
  // Reads in decoder-sized pieces until the reader gives nothing more.
  std::string ReadAll(std::size_t limit = 64u << 20) {
    std::string all;
    char buffer[4096];
    for (std::int32_t n; all.size() < limit && (n = reader_.read(&reader_, buffer, 1, sizeof buffer)) > 0;)
      all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  std::string Read(std::size_t n) {
    std::string out(n, '\0');
    const std::int32_t got = reader_.read(&reader_, out.data(), 1, static_cast<std::int32_t>(n));
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
  }
  std::uint32_t State() {
    std::uint32_t state = 0;
    reader_.control(&reader_, HTTPCTL_GET_STATE, nullptr, 0, &state, sizeof state);
    return state;
  }
  std::uint32_t Available() {
    std::uint32_t available = 0;
    reader_.control(&reader_, HTTPCTL_GET_AVAILABLE, nullptr, 0, &available, sizeof available);
    return available;
  }
  // Opens `url` held and waits (bounded) until the connection is ready.
  bool OpenHeldAndWait(const std::string& url) {
    const std::u16string wide(url.begin(), url.end());
    return HttpOpenHeld(&reader_, wide.c_str()) == 0 &&
           WaitUntil([&] { return HttpHeldConnection(&reader_) == HeldConnection::Ready; });
  }
  static bool WaitUntil(const std::function<bool()>& done) {
    for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  HttpReaderSettings settings_;
  ReaderRecord reader_{};
};

// The time-outs come from the registry in seconds: whatever is stored, at most 10 min; 0 and below leave
// the connection its own fallback.
TEST(HttpReaderSettings, TimeOutsFromTheRegistryAreHeldToARange) {
  Settings& s = GetSettings();
  const std::int32_t connectBefore = s.httpConnectTimeout, receiveBefore = s.httpReceiveTimeout;
  struct Case {
    std::int32_t stored, seconds;
  } cases[] = {{INT32_MIN, 0}, {INT32_MAX, 600}, {0, 0}, {45, 45}};
  for (const Case& c : cases) {
    s.httpConnectTimeout = c.stored;
    s.httpReceiveTimeout = c.stored;
    const HttpReaderSettings read = CurrentHttpReaderSettings();
    EXPECT_EQ(read.connectTimeoutS, c.seconds) << c.stored;
    EXPECT_EQ(read.receiveTimeoutS, c.seconds) << c.stored;
    ReaderRecord reader = HttpReaderRecord;
    reader.hostCall = &FakeHost;
    reader.init(&reader);
    std::uint32_t connectMs = 0, receiveMs = 0;
    reader.control(&reader, HTTPCTL_GET_CONNECT_TIMEOUT, nullptr, 0, &connectMs, sizeof connectMs);
    reader.control(&reader, HTTPCTL_GET_RECEIVE_TIMEOUT, nullptr, 0, &receiveMs, sizeof receiveMs);
    reader.quit(&reader);
    EXPECT_EQ(connectMs, static_cast<std::uint32_t>(c.seconds) * 1000) << c.stored;
    EXPECT_EQ(receiveMs, static_cast<std::uint32_t>(c.seconds) * 1000) << c.stored;
  }
  s.httpConnectTimeout = connectBefore;
  s.httpReceiveTimeout = receiveBefore;
}

TEST_F(HttpReaderTest, IcyStreamGivesOnlyAudioAndTitlesReachTheItem) {
  const std::size_t interval = 16000;
  int connections = 0;
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    // A live stream that went off the air: the reader's attempt to reconnect finds nothing.
    if (++connections > 1) {
      c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
      return;
    }
    std::string body;
    const char* titles[] = {"A - Bc", "A - B", "A - B"};  // a shorter title that is a prefix still counts
    for (std::size_t k = 0; k < 3; ++k)
      body += AudioBytes(interval, k * interval) + MetaBlock(std::string("StreamTitle='") + titles[k] + "';");
    body += AudioBytes(1000, 3 * interval);
    c.Send("ICY 200 OK\r\nicy-name: Station S\r\nicy-metaint: 16000\r\nContent-Type: audio/mpeg\r\n\r\n");
    // Split a block over two sends with a pause between them.
    c.Send(body.substr(0, interval + 5));
    c.Pause(50);
    c.Send(body.substr(interval + 5));
  });
  MediaItemRef item = CreateEmptyMediaItem();
  g_libraryItem = item.get();
  Open(server.Url("/stream"));
  EXPECT_EQ(ReadAll(), AudioBytes(3 * interval + 1000));

  std::u16string value;
  EXPECT_TRUE(ItemGetString(*item.get(), TAG_SUBTITLE, 0, &value));
  EXPECT_EQ(value, u"A - B");
  EXPECT_TRUE(ItemGetString(*item.get(), TAG_DISPLAY_TITLE, 0, &value));
  EXPECT_EQ(value, u"A - B");
  EXPECT_TRUE(ItemGetString(*item.get(), TAG_STATION_ID, 0, &value));
  EXPECT_EQ(value, u"Station S");
  char16_t title[260] = {};
  reader_.getTitle(&reader_, nullptr, title);
  EXPECT_EQ(std::u16string(title), u"A - B (Station S)");
  EXPECT_EQ(reader_.getLength(&reader_), -1);
  EXPECT_EQ(reader_.canSeek(&reader_), 0);
  EXPECT_NE((ReaderCaps(reader_) & READER_CAP_LIVE), 0u);
  EXPECT_NE(reader_.openFlags & READER_TYPE_MEDIA, 0u);
}

TEST_F(HttpReaderTest, RedirectsAreFollowedAndCapped) {
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    if (c.request.starts_with("GET /moved ")) {
      c.Send("HTTP/1.0 301 Moved\r\nLocation: /found\r\n\r\n");
    } else if (c.request.starts_with("GET /found ")) {
      c.Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    } else if (c.request.starts_with("GET /loop ")) {
      c.Send("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n");
    } else if (c.request.starts_with("GET /tls ")) {
      c.Send("HTTP/1.0 302 Found\r\nLocation: https://127.0.0.1/x\r\n\r\n");
    }
  });
  Open(server.Url("/moved"));
  EXPECT_EQ(ReadAll(), "hello");
  reader_.close(&reader_);

  Open(server.Url("/loop"));
  EXPECT_EQ(ReadAll(), "");
  EXPECT_EQ(State(), static_cast<std::uint32_t>(HTTP_STATE_FAILED));
  EXPECT_EQ(server.Requests().size(), 2u + kHttpMaxRedirects + 1);
  reader_.close(&reader_);

  const std::size_t before = server.Requests().size();
  Open(server.Url("/tls"));
  EXPECT_EQ(ReadAll(), "");
  EXPECT_EQ(State(), static_cast<std::uint32_t>(HTTP_STATE_FAILED));
  EXPECT_EQ(server.Requests().size(), before + 1);  // the https location is not read as a host
}

TEST_F(HttpReaderTest, BreakAfterOneMegabyteResumesWithARange) {
  const std::size_t total = 1536 * 1024, breakAt = 1024 * 1024;
  const std::string data = AudioBytes(total);
  // How a server answers the range: with it, or with the whole resource (200) of this length.
  std::atomic<std::size_t> wholeLength{0};
  std::atomic<int> answers{0};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    const std::size_t at = c.request.find("Range: bytes=");
    if (at == std::string::npos || wholeLength > 0) {
      c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answers++ == 0 ? total : wholeLength.load()) +
             "\r\n\r\n");
      c.Send(std::string_view(data).substr(0, answers == 1 ? breakAt : total));
      return;  // the first answer closes early
    }
    const std::size_t from = std::stoul(c.request.substr(at + 13));
    c.Send("HTTP/1.1 206 Partial\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(total - 1) +
           "/" + std::to_string(total) + "\r\nContent-Length: " + std::to_string(total - from) + "\r\n\r\n");
    c.Send(std::string_view(data).substr(from));
  });
  Open(server.Url("/file.mp3"));
  EXPECT_EQ(ReadAll(), data);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("Range: bytes=" + std::to_string(breakAt) + "-\r\n"), std::string::npos);
  EXPECT_EQ(reader_.getLength(&reader_), static_cast<std::int64_t>(total));
  EXPECT_EQ(ReaderCaps(reader_) & READER_CAP_LIVE, 0u);
  reader_.close(&reader_);

  // The whole resource again, of the same length: read on to where the stream broke off.
  wholeLength = total;
  answers = 0;
  Open(server.Url("/file.mp3"));
  EXPECT_TRUE(ReadAll() == data);
  EXPECT_EQ(server.Requests().size(), 4u);
  reader_.close(&reader_);

  // Of another length it is another resource: the stream ends rather than going on with its bytes.
  wholeLength = total + 1;
  answers = 0;
  Open(server.Url("/file.mp3"));
  EXPECT_TRUE(ReadAll() == data.substr(0, breakAt));
}

// A decoder's look at the end of a file larger than the ring: the very end is answered without a request
// (reads there give nothing); a look into the last bytes is one request for them beside the stream, whose
// ring stays as it was, so that the way back to the start the decoder had read costs nothing. A server that
// answers that request with the whole file ignores ranges: the look fails and the stream goes on.
TEST_F(HttpReaderTest, ALookAtTheEndLeavesTheStreamWhereItWas) {
  SmallRing();
  const std::size_t total = 2u << 20;
  const std::string data = AudioBytes(total);
  for (const FileRanges ranges : {FileRanges::kHonoured, FileRanges::kClaimedButIgnored}) {
    SCOPED_TRACE(FileRangesName(ranges));
    const bool honoured = ranges == FileRanges::kHonoured;
    LoopbackHttpServer server(StaticFileHandler(data, ranges), LoopbackHttpServer::Serving::Concurrent);
    Open(server.Url("/f"));
    EXPECT_EQ(Read(40000), data.substr(0, 40000));
    EXPECT_EQ(reader_.seek(&reader_, 2, 0), 0);
    EXPECT_EQ(reader_.getPosition(&reader_), static_cast<std::int64_t>(total));
    EXPECT_EQ(Read(100), "");
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(reader_.seek(&reader_, 2, -65535), honoured ? 0 : -1);
    if (honoured) {
      EXPECT_TRUE(Read(65535) == data.substr(total - 65535));
      EXPECT_EQ(Read(100), "");
      EXPECT_EQ(reader_.seek(&reader_, 1, -128), 0);
      EXPECT_TRUE(Read(128) == data.substr(total - 128));
    }
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(reader_.seek(&reader_, 0, 10000), 0);
    EXPECT_EQ(reader_.getPosition(&reader_), 10000);
    EXPECT_TRUE(ReadAll() == data.substr(10000));
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(reader_.canSeek(&reader_), honoured ? 1 : 0);
    reader_.close(&reader_);
  }
}

// The look at the end of a file served with byte ranges, by the thread that took the held connection (the
// play's, whose share of waiting bounds a stall), whatever its server does with that request: a redirect is
// followed and the end read; after a reset, a stall or the wrong bytes the seek fails, the stream goes on
// where it was, and the reader answers as a stream that cannot seek.
TEST_F(HttpReaderTest, TheLookAtTheEndFollowsRedirectsAndAFailureLeavesAStream) {
  SmallRing();
  const std::size_t total = 2u << 20;
  const std::string data = AudioBytes(total);
  for (const RangedAnswer answer : {RangedAnswer::kServed, RangedAnswer::kRedirectedEveryTime, RangedAnswer::kReset,
                                    RangedAnswer::kStalled, RangedAnswer::kWrongBytes}) {
    SCOPED_TRACE(RangedAnswerName(answer));
    const bool answered = answer == RangedAnswer::kServed || answer == RangedAnswer::kRedirectedEveryTime;
    LoopbackHttpServer server(RangedAnswerHandler(data, answer), LoopbackHttpServer::Serving::Concurrent);
    ASSERT_TRUE(OpenHeldAndWait(server.Url("/f")));
    Open(server.Url("/f"));
    EXPECT_EQ(Read(40000), data.substr(0, 40000));
    EXPECT_EQ(reader_.canSeek(&reader_), 1);
    EXPECT_EQ(reader_.seek(&reader_, 2, -128), answered ? 0 : -1);
    EXPECT_EQ(reader_.canSeek(&reader_), answered ? 1 : 0);
    // The rest is read by another thread, as the decoder's: this one has used up its share of waiting.
    std::string end, rest;
    std::thread([&] {
      if (answered) {
        end = Read(128);
        EXPECT_EQ(reader_.seek(&reader_, 0, 40000), 0);
      }
      rest = ReadAll();
    }).join();
    if (answered) EXPECT_TRUE(end == data.substr(total - 128));
    EXPECT_TRUE(rest == data.substr(40000)) << rest.size() << " bytes";
    reader_.close(&reader_);
  }
}

// A held connection whose resource starts with an ID3v2 tag is ready only once the tag has come whole with
// the prebuffer behind it, even a tag larger than the ring as set: the play that takes it reads the tag at
// once. Without such a tag the prebuffer is enough.
TEST_F(HttpReaderTest, AHeldConnectionIsReadyOnceItsLeadingTagHasCome) {
  SmallRing();
  constexpr std::size_t kTag = 200000;
  std::string tag = std::string("ID3\x03\x00\x00", 6);
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((kTag >> shift) & 0x7F);
  tag += std::string(kTag, 'c');
  const std::string audio = AudioBytes(100000);
  struct Case {
    const char* name;
    std::string data;
    std::size_t first;  // sent before the rest waits for the test
    bool readyAfterFirst;
  };
  const Case cases[] = {{"tagged", tag + audio, 150000, false}, {"untagged", audio, 40000, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::atomic<bool> released{false};
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
      if (!c.Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(k.data.size()) + "\r\n\r\n" +
                  k.data.substr(0, k.first)))
        return;
      while (!released.load())
        if (!c.Pause(10)) return;
      c.Send(std::string_view(k.data).substr(k.first));
    });
    const std::string url = server.Url("/f");
    const std::u16string wide(url.begin(), url.end());
    ASSERT_EQ(HttpOpenHeld(&reader_, wide.c_str()), 0);
    EXPECT_TRUE(WaitUntil([&] { return Available() >= k.first; })) << Available() << " bytes in the ring";
    EXPECT_EQ(HttpHeldConnection(&reader_), k.readyAfterFirst ? HeldConnection::Ready : HeldConnection::Waiting);
    released = true;
    EXPECT_TRUE(WaitUntil([&] { return HttpHeldConnection(&reader_) == HeldConnection::Ready; }));
    Open(url);
    EXPECT_TRUE(ReadAll() == k.data);
    EXPECT_EQ(server.Requests().size(), 1u);
    reader_.close(&reader_);
  }
}

TEST_F(HttpReaderTest, SeekingBackInsideTheRingDoesNotReconnect) {
  SmallRing();
  const std::string data = AudioBytes(300000);
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    const std::size_t at = c.request.find("Range: bytes=");
    if (at == std::string::npos) {
      c.Send("HTTP/1.0 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 300000\r\n\r\n" + data);
      return;
    }
    const std::size_t from = std::stoul(c.request.substr(at + 13));
    c.Send("HTTP/1.0 206 Partial\r\nContent-Range: bytes " + std::to_string(from) + "-299999/300000\r\n\r\n" +
           data.substr(from));
  });
  Open(server.Url("/f"));
  EXPECT_EQ(Read(40000), data.substr(0, 40000));
  EXPECT_EQ(reader_.seek(&reader_, 1, -1000), 0);
  EXPECT_EQ(reader_.getPosition(&reader_), 39000);
  EXPECT_EQ(Read(2000), data.substr(39000, 2000));
  EXPECT_EQ(server.Requests().size(), 1u);
  // Far ahead: a new request with a range.
  EXPECT_EQ(reader_.seek(&reader_, 0, 190000), 0);
  EXPECT_EQ(reader_.getPosition(&reader_), 190000);
  EXPECT_EQ(Read(1000), data.substr(190000, 1000));
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_NE(server.Requests()[1].find("Range: bytes=190000-"), std::string::npos);
}

// Seeks outside the ring on servers that do and do not serve byte ranges: only a server that says it
// does is asked again; without it the live connection serves what it can (reading ahead up to 1 MiB)
// and a seek it cannot serve changes nothing. A server that says so and then answers a range with the
// whole resource is read from the start to the position (or to a target behind it) and is not asked
// for a range again. A seek that fails never ends the stream.
TEST_F(HttpReaderTest, SeeksOutsideTheRingKeepTheStreamWhateverTheServerDoes) {
  SmallRing();
  const std::size_t total = 2u << 20;
  const std::string data = AudioBytes(total);
  enum Server { kIgnoresRanges, kHonoursRanges, kRefusesOneRange, kClaimsRanges };
  std::atomic<Server> kind{kIgnoresRanges};
  std::atomic<bool> refused{false};
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    const std::size_t at = c.request.find("Range: bytes=");
    std::size_t from = at == std::string::npos || kind == kIgnoresRanges || kind == kClaimsRanges
                           ? 0
                           : std::stoul(c.request.substr(at + 13));
    if (from > 0 && kind == kRefusesOneRange && !refused) {
      refused = true;
      c.Send("HTTP/1.1 503 Busy\r\n\r\n");
      return;
    }
    const std::string head =
        kind == kIgnoresRanges ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n";
    c.Send(from == 0 ? head + "Content-Length: " + std::to_string(total) + "\r\n\r\n"
                     : "HTTP/1.1 206 Partial\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                           std::to_string(total - 1) + "/" + std::to_string(total) + "\r\n\r\n");
    c.Send(std::string_view(data).substr(from));
  });
  const auto seekAndRead = [&](std::int32_t origin, std::int64_t offset, std::int32_t expected, std::size_t from) {
    EXPECT_EQ(reader_.seek(&reader_, origin, offset), expected) << origin << " " << offset;
    EXPECT_EQ(reader_.getPosition(&reader_), static_cast<std::int64_t>(from)) << origin << " " << offset;
    EXPECT_TRUE(Read(1000) == data.substr(from, 1000)) << origin << " " << offset;
  };

  Open(server.Url("/f"));
  EXPECT_EQ(Read(40000), data.substr(0, 40000));
  EXPECT_EQ(reader_.canSeek(&reader_), 0);
  seekAndRead(2, -128, -1, 40000);         // the tag look at the end: more than 1 MiB ahead
  seekAndRead(0, 0, -1, 41000);            // behind what the ring keeps
  seekAndRead(0, 600000, 0, 600000);  // read ahead and dropped
  EXPECT_TRUE(ReadAll() == data.substr(601000));
  EXPECT_EQ(server.Requests().size(), 1u);
  reader_.close(&reader_);

  kind = kHonoursRanges;
  const std::size_t before = server.Requests().size();
  Open(server.Url("/f"));
  EXPECT_EQ(Read(40000), data.substr(0, 40000));
  EXPECT_EQ(reader_.canSeek(&reader_), 1);
  seekAndRead(2, -128, 0, total - 128);
  seekAndRead(0, 1000, 0, 1000);
  EXPECT_EQ(server.Requests().size(), before + 3);
  reader_.close(&reader_);

  kind = kRefusesOneRange;
  Open(server.Url("/f"));
  EXPECT_EQ(Read(40000), data.substr(0, 40000));
  seekAndRead(2, -128, -1, 40000);
  EXPECT_TRUE(ReadAll() == data.substr(41000));
  reader_.close(&reader_);

  kind = kClaimsRanges;
  std::size_t asked = server.Requests().size();
  Open(server.Url("/f"));
  EXPECT_EQ(Read(40000), data.substr(0, 40000));
  EXPECT_EQ(reader_.canSeek(&reader_), 1);
  seekAndRead(2, -128, -1, 40000);  // asked with a range, answered from the start: back at 40000
  EXPECT_EQ(server.Requests().size(), asked + 2);
  EXPECT_EQ(reader_.canSeek(&reader_), 0);
  seekAndRead(0, 0, -1, 41000);            // no second range request
  seekAndRead(0, 600000, 0, 600000);  // read ahead as on a server without ranges
  EXPECT_TRUE(ReadAll() == data.substr(601000));
  EXPECT_EQ(server.Requests().size(), asked + 2);
  reader_.close(&reader_);

  // A target behind the position: the whole answer serves it.
  asked = server.Requests().size();
  Open(server.Url("/f"));
  EXPECT_EQ(Read(400000), data.substr(0, 400000));
  seekAndRead(0, 1000, 0, 1000);
  EXPECT_EQ(server.Requests().size(), asked + 2);
  EXPECT_TRUE(ReadAll() == data.substr(2000));
}

TEST_F(HttpReaderTest, ProxyAndCredentials) {
  LoopbackHttpServer server(
      [&](LoopbackHttpServer::Connection& c) { c.Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"); });
  // The registry's override names the proxy; the URL's host is never looked up.
  settings_.proxyOverride = server.HostPort();
  Apply();
  Open("http://user:pa%20ss@radio.invalid:8000/live");
  EXPECT_EQ(ReadAll(), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(server.Requests()[0].starts_with(
      "GET http://radio.invalid:8000/live HTTP/1.0\r\nHost: radio.invalid\r\nAuthorization: Basic dXNlcjpwYSBzcw==\r\n"
      "User-Agent: Orvanto\r\nIcy-MetaData:1\r\n\r\n"))
      << server.Requests()[0];
  char16_t title[260] = {};
  reader_.getTitle(&reader_, nullptr, title);
  EXPECT_EQ(std::u16string(title), u"http://radio.invalid:8000/live");
  char16_t url[300] = {};
  reader_.control(&reader_, HTTPCTL_GET_URL, nullptr, 0, url, sizeof url);
  EXPECT_EQ(std::u16string(url), u"http://radio.invalid:8000/live");
  MediaItemRef tags = CreateEmptyMediaItem();
  reader_.readTags(&reader_, u"http://user:secret@radio.invalid/live", tags.get());
  std::u16string stored;
  ASSERT_TRUE(ItemGetString(*tags.get(), TAG_STREAM_URL, 0, &stored));
  EXPECT_EQ(stored, u"http://radio.invalid/live");
  reader_.close(&reader_);

  // Without an override the connection's own proxy counts, unless proxies are turned off.
  settings_.proxyOverride.clear();
  settings_.proxyDisabled = false;
  Apply();
  plat::net::SetConnectionProxy(server.HostPort());
  Open("http://radio.invalid/x");
  EXPECT_EQ(ReadAll(), "ok");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_TRUE(server.Requests()[1].starts_with("GET http://radio.invalid:80/x HTTP/1.0\r\nHost: radio.invalid\r\n"));

  // A direct request for the loopback server itself.
  reader_.close(&reader_);
  settings_.proxyDisabled = true;
  Apply();
  Open(server.Url("/direct"));
  EXPECT_EQ(ReadAll(), "ok");
  EXPECT_TRUE(server.Requests()[2].starts_with("GET /direct HTTP/1.0\r\nHost: 127.0.0.1\r\n"));
}

TEST_F(HttpReaderTest, UrlLineBreaksNeverBecomeHeaders) {
  LoopbackHttpServer server(
      [&](LoopbackHttpServer::Connection& c) { c.Send("HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx"); });
  Open(server.Url("/a\r\nX-Injected: 1"));
  EXPECT_EQ(ReadAll(), "");
  EXPECT_EQ(State(), static_cast<std::uint32_t>(HTTP_STATE_FAILED));
  EXPECT_TRUE(server.Requests().empty());
  reader_.close(&reader_);

  // The player's own callers may set header lines.
  ASSERT_FALSE(HttpSetRequestHeaders(&reader_, "X-A: 1\r\n\r\nGET /b HTTP/1.0\r\n"));
  ASSERT_TRUE(HttpSetRequestHeaders(&reader_, "X-Own: 1\r\n"));
  Open(server.Url("/a"));
  EXPECT_EQ(ReadAll(), "x");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /a HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Own: 1\r\n\r\n");
}

TEST_F(HttpReaderTest, BufferSizeOnlyChangesWhileNoThreadRuns) {
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.0 200 OK\r\n\r\n");
    while (c.Send(AudioBytes(4096)) && !c.PeerGone()) {
    }
  });
  const std::uint32_t size = 65536;
  EXPECT_EQ(reader_.control(&reader_, HTTPCTL_SET_BUFFER_SIZE, &size, sizeof size, nullptr, 0), 0);
  EXPECT_EQ(InspectHttpReader(&reader_).ringSize, 65536u + 64);
  Open(server.Url("/s"));
  EXPECT_EQ(Read(1000).size(), 1000u);
  const std::uint32_t other = 1 << 20;
  EXPECT_EQ(reader_.control(&reader_, HTTPCTL_SET_BUFFER_SIZE, &other, sizeof other, nullptr, 0), -1);
  EXPECT_EQ(InspectHttpReader(&reader_).ringSize, 65536u + 64);
  EXPECT_EQ(Read(100000).size(), 100000u);
  // Closing a reader whose server keeps sending ends the thread at once.
  const auto start = Clock::now();
  reader_.close(&reader_);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(InspectHttpReader(&reader_).threadRunning);
}

struct HostileCase {
  const char* name;
  std::function<void(LoopbackHttpServer::Connection&, int connection)> serve;
  std::size_t maxBytes;      // what the reader may give at most
  std::uint32_t finalState;  // HTTP_STATE_*
  bool exact = false;        // maxBytes is what the reader must give
};

TEST_F(HttpReaderTest, HostileServersEndTheStream) {
  const std::string audio = AudioBytes(100000);
  const std::vector<HostileCase> cases = {
      {"endless headers",
       [](auto& c, int) {
         c.Send("HTTP/1.0 200 OK\r\n");
         while (c.Send("X-Filler: 0123456789\r\n")) {
         }
       },
       0, HTTP_STATE_FAILED},
      {"1 MB header line",
       [](auto& c, int) { c.Send("HTTP/1.0 200 OK\r\nX-Long: " + std::string(1 << 20, 'a') + "\r\n\r\nbody"); }, 0,
       HTTP_STATE_FAILED},
      {"slow trickle",
       [](auto& c, int) {
         for (char ch : std::string("HTTP/1.0 200 OK\r\nX: ") + std::string(200, 'b'))
           if (!c.Send(std::string(1, ch)) || !c.Pause(400)) return;
       },
       0, HTTP_STATE_FAILED},
      {"lying content length",
       [&](auto& c, int) {
         c.Send("HTTP/1.0 200 OK\r\nContent-Length: 5000000\r\n\r\n");
         c.Send(audio);
       },
       100000, HTTP_STATE_ENDED},
      {"reset mid-stream",
       [&](auto& c, int n) {
         if (n > 1) {  // the reader tries again; the station is gone
           c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
           return;
         }
         c.Send("HTTP/1.0 200 OK\r\n\r\n");
         c.Send(audio.substr(0, 50000));
         c.Pause(100);
         c.Reset();
       },
       50000, HTTP_STATE_FAILED},
      {"garbage icy length",
       [&](auto& c, int) {
         c.Send("ICY 200 OK\r\nicy-metaint: -16000\r\nContent-Length: 100000\r\n\r\n");
         c.Send(audio);
       },
       0, HTTP_STATE_FAILED},
      {"icy length 0",
       [&](auto& c, int) {
         c.Send("ICY 200 OK\r\nicy-metaint: 0\r\n\r\n");
         c.Send(audio);
       },
       0, HTTP_STATE_FAILED},
      {"negative content length",
       [&](auto& c, int) {
         c.Send("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n");
         c.Send(audio);
       },
       0, HTTP_STATE_FAILED},
      {"twenty-digit content length",
       [&](auto& c, int) {
         c.Send("HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n");
         c.Send(audio);
       },
       0, HTTP_STATE_FAILED},
      // The data before the broken size is kept; the resource is not asked for again.
      {"chunk size past 64 bits",
       [&](auto& c, int) {
         c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n");
         c.Send(audio.substr(0, 65536) + "\r\nffffffffffffffffffff\r\n" + audio.substr(65536));
       },
       65536, HTTP_STATE_ENDED, true},
      // Unknown length, and every reconnect answered from the start again: the first pass is all.
      {"range ignored without a length",
       [&](auto& c, int) {
         c.Send("HTTP/1.0 200 OK\r\n\r\n");
         c.Send(audio);
       },
       100000, HTTP_STATE_ENDED, true},
      // More than the declared length: nothing past it is taken or asked for.
      {"body longer than its length",
       [&](auto& c, int) {
         c.Send("HTTP/1.0 200 OK\r\nContent-Length: 60000\r\n\r\n");
         c.Send(audio);
       },
       60000, HTTP_STATE_ENDED, true},
      {"silent server",
       [](auto& c, int) {
         c.Send("HTTP/1.0 200 OK\r\n\r\n");
         c.Pause(5000);
       },
       0, HTTP_STATE_ENDED},
      {"not a status line", [](auto& c, int) { c.Send("garbage\r\n\r\nxx"); }, 0, HTTP_STATE_FAILED},
  };
  for (const auto& hostile : cases) {
    int connections = 0;
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) { hostile.serve(c, ++connections); });
    const auto start = Clock::now();
    Open(server.Url("/h"));
    const std::string got = ReadAll();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << hostile.name;
    EXPECT_LE(got.size(), hostile.maxBytes) << hostile.name;
    if (hostile.exact) {
      EXPECT_EQ(got.size(), hostile.maxBytes) << hostile.name;
    }
    EXPECT_EQ(got, audio.substr(0, got.size())) << hostile.name;
    EXPECT_EQ(State(), hostile.finalState) << hostile.name;
    // A server that gives nothing new is asked a bounded number of times.
    EXPECT_LE(server.Requests().size(), 1u + settings_.reconnectAttempts) << hostile.name;
    reader_.close(&reader_);
  }
}

TEST_F(HttpReaderTest, StatusTextsFollowTheConnection) {
  LoopbackHttpServer server([](auto& c) { c.Send("HTTP/1.0 503 Server Full\r\n\r\n"); });
  MediaItemRef item = CreateEmptyMediaItem();
  g_libraryItem = item.get();
  Open(server.Url("/full"));
  EXPECT_EQ(ReadAll(), "");
  ASSERT_FALSE(g_statusTexts.empty());
  EXPECT_EQ(g_statusTexts.front().substr(0, 13), u"Connecting...");
  EXPECT_EQ(g_statusTexts.back(), u"Server Full");
  EXPECT_EQ(InspectHttpReader(&reader_).statusText, "Server Full");
}

}  // namespace

}  // namespace core_http_reader_test
