// Every built-in decoder played and sought through the readers the player ships: the file reader, and
// the HTTP reader against servers that serve byte ranges, answer a range with the whole resource, offer
// no ranges, or send no length. A seek lands where the file reader's does, with the same audio after it;
// a source that cannot seek says so and plays whole, or, when the file cannot be played without seeking,
// does not start.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/file_reader.h"
#include "core/http_reader.h"
#include "decoders/aac/aac_decoder.h"
#include "decoders/mp3/mp3_decoder.h"
#include "decoders/ogg/ogg_decoder.h"
#include "decoders/wave/wave_decoder.h"
#include "decoders/wma/wma_decoder.h"
#include "platform/text/utf.h"
#include "support/decoder_harness.h"
#include "support/http_server.h"
#include "support/reference_pcm.h"
#include "support/test_dir.h"

namespace core_reader_seek_test {

namespace {

using namespace orv;

enum class Source { File, Ranges, WholeAnswer, NoRanges, NoLength };

const char* Name(Source s) {
  switch (s) {
    case Source::File: return "file";
    case Source::Ranges: return "ranges";
    case Source::WholeAnswer: return "whole answer to a range";
    case Source::NoRanges: return "no ranges";
    case Source::NoLength: return "no length";
  }
  return "";
}

// What a play from each server kind (ranges, whole answer, no ranges, no length) gives: 'S' seeks,
// 'W' plays whole and does not offer to seek, 'F' does not start. MP3, AAC and WAVE ask whether the
// source seeks before they open it, and a network source does not know then: they play it as a stream.
// The M4A file holds its movie box behind the media data, so it plays only where its end can be read:
// a look at the end asks for the file's last 96 KB beside the stream, which for a file this small is
// the whole file, answered whole by a server that ignores ranges too.
struct Format {
  const char* name;
  DecModule* (*module)();
  const char* folder;
  const char* file;
  int seekMs;
  const char* overHttp;
};

const Format kFormats[] = {
    {"MP3", &Mp3GetModule, "mp3", "long.mp3", 6000, "WWWW"},
    {"M4A", &GetAacDecoderModule, "aac", "long.m4a", 2500, "WWFF"},
    {"Ogg", &GetOggDecoderModule, "ogg", "stereo.ogg", 400, "SWWW"},
    {"WMA", &GetWmaDecoderModule, "wma", "v2_stereo.wma", 900, "SSWW"},
    {"WAV", &GetWaveDecoderModule, nullptr, "noise.wav", 1200, "WWWW"},
};

// Two seconds of 16-bit stereo noise at 22050 Hz: audio that matches itself at one offset only.
void WriteNoiseWave(const std::string& path) {
  constexpr std::uint32_t kRate = 22050, kFrames = 2 * kRate;
  bytebuild::Bytes b;
  const auto id = [&](const char* four) { b.insert(b.end(), four, four + 4); };
  id("RIFF");
  bytebuild::Put32(b, 36 + kFrames * 4);
  id("WAVE");
  id("fmt ");
  bytebuild::Put32(b, 16);
  bytebuild::Put16(b, 1);
  bytebuild::Put16(b, 2);
  bytebuild::Put32(b, kRate);
  bytebuild::Put32(b, kRate * 4);
  bytebuild::Put16(b, 4);
  bytebuild::Put16(b, 16);
  id("data");
  bytebuild::Put32(b, kFrames * 4);
  std::uint32_t x = 12345;
  for (std::uint32_t i = 0; i < kFrames * 2; ++i) {
    x = x * 1664525u + 1013904223u;
    bytebuild::Put16(b, (x >> 16) & 0x3FFF);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The reader asks whether it is the playing decoder's: it is not, so it looks up no library item.
std::int32_t QuietHost(std::uint32_t, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (out && outSize > 0) std::memset(out, 0, outSize);
  return 0;
}

// What one play gave the writer.
struct Played {
  bool started = false;
  bool seekable = false;
  int endReason = -1;
  int rate = 0, channels = 0;
  std::vector<int> flushes;
  std::vector<std::int16_t> pcm;
};

class ReaderSeek : public ::testing::TestWithParam<Format> {
 protected:
  ReaderSeek()
      : server_([this](LoopbackHttpServer::Connection& c) { Serve(c); }) {}

  void SetUp() override {
    HttpReaderSettings s;
    s.connectTimeoutS = 5;
    s.receiveTimeoutS = 5;
    // A small ring: the fixtures are a few KB, and seeks must reach past what the ring holds.
    s.bufferSize = kRing;
    settings_ = s;
    SetHttpReaderSettingsForTest(&settings_);
    writer_ = dectest::MakeWriter();
    WriteNoiseWave(dir_ / "noise.wav");
  }
  void TearDown() override { SetHttpReaderSettingsForTest(nullptr); }

  void Serve(LoopbackHttpServer::Connection& c) {
    std::string body;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body = body_;
    }
    const std::size_t at = c.request.find("Range: bytes=");
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    switch (kind_.load()) {
      case Source::Ranges:
        if (at != std::string::npos) {
          const std::size_t from = std::stoul(c.request.substr(at + 13));
          if (from >= body.size()) {
            c.Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(body.size()) +
                   "\r\n\r\n");
            return;
          }
          c.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                 std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
                 "\r\nContent-Length: " + std::to_string(body.size() - from) + "\r\n\r\n");
          c.Send(std::string_view(body).substr(from));
          return;
        }
        c.Send("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n" + length + "\r\n" + body);
        return;
      case Source::WholeAnswer: c.Send("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n" + length + "\r\n" + body); return;
      case Source::NoRanges: c.Send("HTTP/1.1 200 OK\r\n" + length + "\r\n" + body); return;
      case Source::NoLength: c.Send("HTTP/1.0 200 OK\r\n\r\n" + body); return;
      case Source::File: return;
    }
  }

  // Plays the fixture from the source, seeking to seekMs (when not negative) while the writer holds the
  // decoder at its first block.
  Played Play(const Format& f, Source source, int seekMs) {
    const std::string path = f.folder ? dectest::Fixture(f.folder, f.file) : dir_ / f.file;
    std::u16string target;
    ReaderRecord reader{};
    if (source == Source::File) {
      reader = FileReaderRecord;
      target = plat::text::Utf8ToUtf16(path);
    } else {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = refpcm::ReadBytes(path);
      }
      kind_ = source;
      reader = HttpReaderRecord;
      reader.hostCall = &QuietHost;
      target = server_.WideUrl(std::string("/") + f.file);
    }
    reader.init(&reader);
    dectest::ResetCollector();
    dectest::BlockWriter(true);
    DecModule* m = f.module();
    dectest::BindDecoder(m, &reader, &writer_, host_.hwnd());
    Played p;
    p.started = m->play(target.c_str()) == 0;
    if (p.started) {
      p.seekable = (m->flags & DEC_FLAG_SEEKABLE) != 0;
      if (seekMs >= 0 && p.seekable) m->setOutputTime(seekMs);
      dectest::BlockWriter(false);
      p.endReason = host_.WaitEndOfStream();
    }
    dectest::ReleaseDecoder(m);
    reader.quit(&reader);
    dectest::Collector& c = dectest::Out();
    std::lock_guard<std::mutex> g(c.lock);
    p.rate = c.rate;
    p.channels = c.channels;
    p.flushes = c.flushes;
    p.pcm = dectest::Samples16(c.pcm);
    return p;
  }

  static constexpr std::int32_t kRing = 4096;
  TestDir dir_;
  HttpReaderSettings settings_;
  dectest::HostWindow host_;
  OutModule writer_{};
  std::mutex mutex_;
  std::string body_;
  std::atomic<Source> kind_{Source::Ranges};
  LoopbackHttpServer server_;
};

// The audio after a seek is the whole play's from the position the decoder reports, give or take a
// frame of priming; and it runs to the end.
void ExpectResumesAt(const Format& f, const Played& whole, const Played& sought) {
  ASSERT_EQ(sought.flushes.size(), 1u) << f.name;
  const int landed = sought.flushes[0];
  EXPECT_GE(landed, f.seekMs - 250) << f.name;
  EXPECT_LE(landed, f.seekMs + 50) << f.name;
  const long expected = static_cast<long>(landed) * whole.rate / 1000 * whole.channels;
  ASSERT_GT(sought.pcm.size(), 0u) << f.name;
  const long slack = 2048L * whole.channels;
  EXPECT_NEAR(static_cast<double>(sought.pcm.size()), static_cast<double>(whole.pcm.size()) - expected,
              static_cast<double>(slack))
      << f.name;
  // Past the decoder's first frame, a window of audio against the whole play.
  const std::size_t from = std::min<std::size_t>(sought.pcm.size() / 4, 2048u * whole.channels);
  const refpcm::Match m = refpcm::BestLag(whole.pcm, sought.pcm, expected - slack, expected + slack,
                                          whole.channels, from, 2048);
  EXPECT_GT(m.snrDb, 30.0) << f.name;
  EXPECT_NEAR(static_cast<double>(m.lag), static_cast<double>(expected), 0.04 * whole.rate * whole.channels)
      << f.name << " resumes elsewhere than it reports";
}

TEST_P(ReaderSeek, FromEverySource) {
  const Format& f = GetParam();
  const Played whole = Play(f, Source::File, -1);
  ASSERT_EQ(whole.endReason, 0) << f.name;
  ASSERT_GT(whole.pcm.size(), 0u) << f.name;
  const Played local = Play(f, Source::File, f.seekMs);
  ASSERT_TRUE(local.seekable) << f.name;
  EXPECT_EQ(local.endReason, 0) << f.name;
  ExpectResumesAt(f, whole, local);

  const Source servers[] = {Source::Ranges, Source::WholeAnswer, Source::NoRanges, Source::NoLength};
  for (std::size_t k = 0; k < std::size(servers); ++k) {
    SCOPED_TRACE(std::string(f.name) + " from a server with " + Name(servers[k]));
    const char expected = f.overHttp[k];
    const Played p = Play(f, servers[k], f.seekMs);
    if (expected == 'F') {
      EXPECT_FALSE(p.started);
      continue;
    }
    ASSERT_TRUE(p.started);
    EXPECT_EQ(p.endReason, 0);
    EXPECT_EQ(p.seekable, expected == 'S');
    if (expected == 'S') {
      // The same bytes as the local file's: the same place and the same audio.
      EXPECT_EQ(p.flushes, local.flushes);
      EXPECT_TRUE(p.pcm == local.pcm) << p.pcm.size() << " samples against " << local.pcm.size();
    } else {
      EXPECT_TRUE(p.flushes.empty());
      EXPECT_TRUE(p.pcm == whole.pcm) << p.pcm.size() << " samples against " << whole.pcm.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReaderSeek, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace core_reader_seek_test
