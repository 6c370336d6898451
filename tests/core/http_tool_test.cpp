// `orvanto-tool decode` of an Icecast-style stream from a server on 127.0.0.1: the metadata is cut out,
// so the decoded audio is the same as that of the file the stream carries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/reference_pcm.h"
#include "support/sized_audio.h"
#include "support/icy_stream.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace core_http_tool_test {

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

constexpr FileRanges kEveryServer[] = {FileRanges::kHonoured, FileRanges::kNone, FileRanges::kClaimedButIgnored};

// The samples `orvanto-tool decode` gives for input (a path or a URL); empty, with the tool's error in
// *err, when the decode fails.
std::string DecodedSamples(const TestDir& dir, const std::string& input, std::string* err) {
  const std::string wav = dir / "decoded.wav";
  std::remove(wav.c_str());
  const ToolRun run = RunTool(dir, "decode '" + input + "' '" + wav + "'", "null", "timeout 60 ");
  *err = run.err;
  const std::string file = ReadText(wav);
  return run.status == 0 && file.size() > 44 ? file.substr(44) : std::string();
}

// MP3 and Ogg files larger than the reader's ring play whole from every kind of server. A server that
// says it serves ranges is asked once for the file's end (where an ID3v1 tag or the last page lies), on
// a connection beside the stream's, and never again for the start; one that then answers with the whole
// file is never asked for a range again, and the play goes on from the stream's first answer.
TEST(HttpTool, FilesLargerThanTheRingPlayWholeFromEveryServer) {
  struct Format {
    const char* name;
    std::string file;
  };
  // Past the default ring of 1 MB.
  const Format formats[] = {{"mp3", sized_audio::Mp3(1200000)}, {"ogg", sized_audio::Ogg(1200000)}};
  TestDir dir;
  for (const Format& format : formats) {
    const std::string local = dir / ("big." + std::string(format.name));
    WriteText(local, format.file);
    std::string err;
    const std::string samples = DecodedSamples(dir, local, &err);
    ASSERT_FALSE(samples.empty()) << err;
    const std::string info = RunTool(dir, "info '" + local + "'").out;
    for (const FileRanges ranges : kEveryServer) {
      SCOPED_TRACE(std::string(format.name) + ", " + FileRangesName(ranges));
      LoopbackHttpServer server(StaticFileHandler(format.file, ranges), LoopbackHttpServer::Serving::Concurrent);
      const std::string url = server.Url(std::string("/big.") + format.name);
      const std::string got = DecodedSamples(dir, url, &err);
      EXPECT_TRUE(got == samples) << err << got.size() << " bytes of samples, the file gives " << samples.size();
      const auto requests = server.Requests();
      const std::size_t ranged = static_cast<std::size_t>(std::count_if(
          requests.begin(), requests.end(), [](const std::string& r) { return r.find("Range:") != std::string::npos; }));
      EXPECT_EQ(ranged, ranges == FileRanges::kNone ? 0u : 1u);
      EXPECT_EQ(requests.size(), ranges == FileRanges::kNone ? 1u : 2u);
      // The length as the file on the disk gives it, where the server lets the end be seen.
      if (ranges == FileRanges::kHonoured) EXPECT_EQ(RunTool(dir, "info '" + url + "'").out, info);
    }
  }
}

// WAV files play from every kind of server as from the disk: one as ffmpeg writes it (a LIST chunk
// before the samples), and one whose first answer breaks off, asked again from where it broke off; a
// server that answers that range with the whole file (of the same length) is read on to there.
TEST(HttpTool, WaveFilesPlayFromEveryServer) {
  struct Case {
    const char* name;
    std::string file;
    std::size_t cutAt;
  };
  const Case cases[] = {{"LIST chunk", ReadText(ORVANTO_FIXTURES "/wave/pcm_s16_stereo.wav"), std::string::npos},
                        {"cut off", sized_audio::Wav(1200000), 600000}};
  ASSERT_NE(cases[0].file.find("LIST"), std::string::npos);
  ASSERT_LT(cases[0].file.find("LIST"), cases[0].file.find("data"));
  TestDir dir;
  for (const Case& c : cases) {
    WriteText(dir / "a.wav", c.file);
    std::string err;
    const std::string samples = DecodedSamples(dir, dir / "a.wav", &err);
    ASSERT_FALSE(samples.empty()) << err;
    for (const FileRanges ranges : kEveryServer) {
      SCOPED_TRACE(std::string(c.name) + ", " + FileRangesName(ranges));
      LoopbackHttpServer server(StaticFileHandler(c.file, ranges, c.cutAt), LoopbackHttpServer::Serving::Concurrent);
      const std::string got = DecodedSamples(dir, server.Url("/a.wav"), &err);
      EXPECT_TRUE(got == samples) << err << got.size() << " bytes of samples, the file gives " << samples.size();
      if (c.cutAt == std::string::npos) continue;
      const auto requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_NE(requests[1].find("Range: bytes=600000-"), std::string::npos);
    }
  }
}

}  // namespace

}  // namespace core_http_tool_test
