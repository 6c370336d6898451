// `orvanto-tool decode` of an Icecast-style stream from a server on 127.0.0.1: the metadata is cut out,
// so the decoded audio is the same as that of the file the stream carries.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

}  // namespace
