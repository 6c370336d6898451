// `orvanto-tool decode` of an Icecast-style stream from a server on 127.0.0.1: the metadata is cut out,
// so the decoded audio is the same as that of the file the stream carries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/reference_pcm.h"
#include "support/icy_stream.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace {

std::string IcyStream(const std::string& audio, std::size_t interval) {
  std::string out;
  for (std::size_t at = 0, k = 0; at < audio.size(); at += interval, ++k) {
    out += audio.substr(at, interval);
    if (at + interval > audio.size()) break;
    out += MetaBlock("StreamTitle='Song " + std::to_string(k) + "';");
  }
  return out;
}

TEST(HttpTool, DecodesAnIcyStream) {
  const std::string mp3 = ReadText(ORVANTO_FIXTURES "/mp3/cbr128.mp3");
  ASSERT_FALSE(mp3.empty());
  int connections = 0;
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    if (++connections > 1) {  // the station went off the air after one pass
      c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
      return;
    }
    c.Send("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-metaint: 16000\r\nContent-Type: audio/mpeg\r\n\r\n");
    c.Send(IcyStream(mp3, 16000));
  });
  TestDir dir;
  const ToolRun fromFile = RunTool(dir, "decode '" ORVANTO_FIXTURES "/mp3/cbr128.mp3' '" + (dir / "file.wav") + "'");
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  const ToolRun fromStream = RunTool(dir, "decode '" + server.Url("/stream.mp3") + "' '" + (dir / "stream.wav") + "'");
  ASSERT_EQ(fromStream.status, 0) << fromStream.err;
  const std::string fileWav = ReadText(dir / "file.wav"), streamWav = ReadText(dir / "stream.wav");
  ASSERT_GT(fileWav.size(), 44u);
  // The same samples (the headers may differ in the length the stream could not announce).
  EXPECT_EQ(streamWav.substr(44), fileWav.substr(44));
  ASSERT_FALSE(server.Requests().empty());
  EXPECT_TRUE(server.Requests()[0].starts_with("GET /stream.mp3"));
}

// Servers that break the rules of byte ranges and lengths: the decode ends within seconds, holds the
// audio once, and says when the stream was cut. Each case answers every request, ranged or not, alike.
struct RuleBreakingServer {
  const char* name;
  bool declared;  // the answer gives the file's length
  std::string (*body)(const std::string& mp3);
  bool whole;  // the decode holds every sample and succeeds
};

class HttpToolServers : public ::testing::TestWithParam<RuleBreakingServer> {};

TEST_P(HttpToolServers, DecodeEndsWithTheAudioOnce) {
  const RuleBreakingServer& c = GetParam();
  const std::string mp3 = ReadText(ORVANTO_FIXTURES "/mp3/mono.mp3");
  ASSERT_FALSE(mp3.empty());
  const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n" +
                             (c.declared ? "Content-Length: " + std::to_string(mp3.size()) + "\r\n" : "") +
                             "\r\n" + c.body(mp3);
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& connection) { connection.Send(answer); });
  TestDir dir;
  const ToolRun run =
      RunTool(dir, "decode '" + server.Url("/s.mp3") + "' '" + dir / "out.wav" + "'", "null", "timeout 60 ");
  const std::vector<std::int16_t> out = refpcm::ReadWav(dir / "out.wav").Samples();
  const std::vector<std::int16_t> ref = refpcm::ReadWav(ORVANTO_FIXTURES "/mp3/mono_ref.wav").Samples();
  ASSERT_FALSE(out.empty()) << run.err;
  if (c.whole) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(ref.size()), 1152);
    EXPECT_GT(refpcm::SnrDb(ref, out), 60.0);
  } else {
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("the stream broke off"), std::string::npos) << run.err;
    ASSERT_LT(out.size() + 1152, ref.size());
    // What arrived is the start of the file, decoded once.
    EXPECT_GT(refpcm::SnrDb(std::vector<std::int16_t>(ref.begin(), ref.begin() + out.size()), out), 60.0);
  }
  const auto requests = server.Requests();
  EXPECT_LE(requests.size(), 8u);
  // Inside a declared length every range starts before its end.
  for (const std::string& request : requests) {
    const std::size_t at = request.find("Range: bytes=");
    if (c.declared && at != std::string::npos) {
      EXPECT_LT(std::stoul(request.substr(at + 13)), mp3.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpToolServers,
    ::testing::Values(
        // Unknown length, and a reconnect with a range gets the start again.
        RuleBreakingServer{"RangeIgnored", false, [](const std::string& mp3) { return mp3; }, true},
        // More bytes than declared: nothing past the length is played or asked for.
        RuleBreakingServer{"BodyTooLong", true,
                           [](const std::string& mp3) { return mp3 + std::string(100000, '\xff'); }, true},
        // Half the declared body, then the connection closes, every time.
        RuleBreakingServer{"BodyCutOff", true, [](const std::string& mp3) { return mp3.substr(0, mp3.size() / 2); },
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
