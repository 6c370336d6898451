// `orvanto-tool play` of internet radio from a server on 127.0.0.1: an Icecast-style stream shows its
// buffering and its stream title on the status line, and a remote .pls plays its first stream.
#include <gtest/gtest.h>

#include <string>

#include "support/http_server.h"
#include "support/icy_stream.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace core_stream_tool_test {

namespace {

constexpr std::size_t kMetaInterval = 16000;

// Sends `audio` as an ICY stream with a title block every kMetaInterval bytes ("Song 0", "Song 1" …),
// `pieceMs` apart in pieces of `piece` bytes, so that the stream lasts as a radio's would.
void SendIcy(LoopbackHttpServer::Connection& c, const std::string& audio, std::size_t piece, int pieceMs) {
  if (!c.Send("ICY 200 OK\r\nicy-name: Loopback FM\r\nicy-metaint: " + std::to_string(kMetaInterval) +
              "\r\nContent-Type: audio/mpeg\r\n\r\n"))
    return;
  std::string stream;
  for (std::size_t at = 0, k = 0; at < audio.size(); at += kMetaInterval, ++k) {
    stream += audio.substr(at, kMetaInterval);
    if (at + kMetaInterval > audio.size()) break;
    stream += MetaBlock("StreamTitle='Song " + std::to_string(k) + "';");
  }
  for (std::size_t at = 0; at < stream.size(); at += piece)
    if (!c.Send(stream.substr(at, piece)) || !c.Pause(pieceMs)) return;
}

std::string Mp3Audio(int copies) {
  const std::string mp3 = ReadText(ORVANTO_FIXTURES "/mp3/cbr128.mp3");
  std::string audio;
  for (int i = 0; i < copies; ++i) audio += mp3;
  return audio;
}

TEST(StreamTool, AnIcyStreamShowsItsBufferingAndTitleOnTheStatusLine) {
  const std::string audio = Mp3Audio(6);
  ASSERT_GT(audio.size(), 6 * kMetaInterval);
  int connections = 0;
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    if (++connections > 1) {  // the station went off the air after one pass
      c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
      return;
    }
    SendIcy(c, audio, 4000, 100);  // about 40 KB a second: the stream lasts five seconds
  });
  TestDir dir;
  const ToolRun run = RunTool(dir, "play '" + server.Url("/stream") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("playing " + server.Url("/stream")), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[Buffering"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Song "), std::string::npos) << run.out;
}

TEST(StreamTool, ARemotePlaylistPlaysItsFirstStream) {
  const std::string audio = Mp3Audio(1);
  int streams = 0;
  LoopbackHttpServer* self = nullptr;
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    if (c.request.starts_with("GET /list.pls")) {
      const std::string body = "[playlist]\nFile1=" + self->Url("/first") +
                               "\nTitle1=First\nFile2=" + self->Url("/second") + "\nNumberOfEntries=2\nVersion=2\n";
      c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body);
    } else if (c.request.starts_with("GET /first") && ++streams == 1) {
      SendIcy(c, audio, 16384, 0);
    } else {
      c.Send("HTTP/1.0 404 Not Found\r\n\r\n");
    }
  });
  self = &server;
  TestDir dir;
  const ToolRun run = RunTool(dir, "play '" + server.Url("/list.pls") + "'");
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("playing " + server.Url("/first")), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("/second"), std::string::npos) << run.out;  // only the first stream stays
}

}  // namespace

}  // namespace core_stream_tool_test
