// `orvanto-tool decode` of an Icecast-style stream from a server on 127.0.0.1: the metadata is cut out,
// so the decoded audio is the same as that of the file the stream carries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/http_server.h"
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
// audio once, and says when the stream was cut.
TEST(HttpTool, ServersThatBreakRangesAndLengths) {
  const std::string mp3 = ReadText(ORVANTO_FIXTURES "/mp3/cbr128.mp3");
  ASSERT_FALSE(mp3.empty());
  const std::string length = "Content-Length: " + std::to_string(mp3.size()) + "\r\n";
  TestDir dir;
  const ToolRun fromFile = RunTool(dir, "decode '" ORVANTO_FIXTURES "/mp3/cbr128.mp3' '" + (dir / "file.wav") + "'");
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  const std::string samples = ReadText(dir / "file.wav").substr(44);
  struct Case {
    const char* name;
    std::string answer;  // to every request, ranged or not
    bool whole;          // the decode holds every sample and succeeds
  } cases[] = {
      // Unknown length, and a reconnect with a range gets the start again.
      {"range ignored", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + mp3, true},
      // More bytes than declared: nothing past the length is played or asked for.
      {"body too long", "HTTP/1.0 200 OK\r\n" + length + "\r\n" + mp3 + std::string(100000, '\xff'), true},
      // A tenth of the declared body, then the connection closes, every time.
      {"body cut off", "HTTP/1.0 200 OK\r\n" + length + "\r\n" + mp3.substr(0, mp3.size() / 10), false},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server([&](LoopbackHttpServer::Connection& connection) { connection.Send(c.answer); });
    const std::string wav = dir / "stream.wav";
    const ToolRun run = RunTool(dir, "decode '" + server.Url("/s.mp3") + "' '" + wav + "'", "null", "timeout 60 ");
    const std::string got = ReadText(wav);
    ASSERT_GT(got.size(), 44u) << c.name << ": " << run.err;
    if (c.whole) {
      EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
      EXPECT_EQ(got.substr(44), samples) << c.name;
    } else {
      EXPECT_NE(run.status, 0) << c.name;
      EXPECT_NE(run.err.find("the stream broke off"), std::string::npos) << c.name << ": " << run.err;
      EXPECT_LT(got.size() - 44, samples.size() / 2) << c.name;
      EXPECT_EQ(got.substr(44, 1000), samples.substr(0, 1000)) << c.name;
    }
    const auto requests = server.Requests();
    EXPECT_LE(requests.size(), 8u) << c.name;
    // Inside a declared length every range starts before its end.
    const bool declared = c.answer.find("Content-Length") != std::string::npos;
    for (const std::string& request : requests) {
      const std::size_t at = request.find("Range: bytes=");
      if (declared && at != std::string::npos) {
        EXPECT_LT(std::stoul(request.substr(at + 13)), mp3.size()) << c.name;
      }
    }
    std::remove(wav.c_str());
  }
}

}  // namespace
