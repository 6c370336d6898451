// The harness end to end: decode, info and play of the WAVE fixtures through the player core.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_dir.h"

namespace {

const std::string kFixtures = ORVANTO_FIXTURES "/wave/";

struct ToolRun {
  int status = -1;
  std::string out, err;
};

ToolRun Tool(const TestDir& dir, const std::string& args, const std::string& audio = "null") {
  const std::string err = dir / "stderr.txt";
  const std::string command = "ORVANTO_HOME='" + dir.path() + "' XDG_CONFIG_HOME='" + dir.path() +
                              "/config' ORVANTO_AUDIO='" + audio + "' '" ORVANTO_BIN_DIR "/orvanto-tool' " + args +
                              " 2>'" + err + "'";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
  run.status = pclose(pipe);
  run.err = ReadText(err);
  return run;
}

// The bytes of a RIFF file's "data" chunk.
std::string SampleBytes(const std::string& file) {
  if (file.compare(0, 4, "RIFF") != 0) return {};
  for (size_t at = 12; at + 8 <= file.size();) {
    uint32_t size;
    std::memcpy(&size, file.data() + at + 4, 4);
    if (file.compare(at, 4, "data") == 0) return file.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<int16_t> Samples16(const std::string& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The 16-bit samples of a fixture, little-endian as the writer gets them.
std::vector<int16_t> Expected(const std::string& name) {
  const std::string file = ReadText(kFixtures + name);
  if (name.ends_with(".au")) {
    uint32_t offset = 0;
    for (int i = 0; i < 4; ++i) offset = offset << 8 | static_cast<uint8_t>(file[4 + i]);
    std::vector<int16_t> out;
    for (size_t at = offset; at + 1 < file.size(); at += 2)
      out.push_back(static_cast<int16_t>(static_cast<uint8_t>(file[at]) << 8 | static_cast<uint8_t>(file[at + 1])));
    return out;
  }
  return Samples16(SampleBytes(file));
}

class PlaybackTool : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaybackTool, DecodeWritesTheSamplesOfTheInput) {
  TestDir dir;
  const std::string out = dir / "out.wav";
  const ToolRun run = Tool(dir, "decode '" + kFixtures + GetParam() + "' '" + out + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<int16_t> written = Samples16(SampleBytes(ReadText(out)));
  const std::vector<int16_t> expected = Expected(GetParam());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(Pcm, PlaybackTool,
                         ::testing::Values("pcm_s16_stereo.wav", "pcm_s16_stereo.au"));

TEST(PlaybackToolInfo, PrintsTheDecodersView) {
  TestDir dir;
  const ToolRun run = Tool(dir, "info '" + kFixtures + "pcm_s16_stereo.wav'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "length_ms=100\nrate=11025\nchannels=2\nbitrate=352\n");
  const ToolRun mono = Tool(dir, "info '" + kFixtures + "alaw.wav'");
  EXPECT_EQ(mono.out, "length_ms=100\nrate=8000\nchannels=1\nbitrate=64\n");
}

TEST(PlaybackToolErrors, FailWithOneLine) {
  TestDir dir;
  WriteText(dir / "notes.xyz", "not audio");
  WriteText(dir / "empty.m3u", "#EXTM3U\n");
  struct Case {
    std::string args, message;
  } cases[] = {
      {"decode '" + dir / "missing.wav" + "' '" + dir / "o.wav" + "'", "cannot open " + dir / "missing.wav" + ": no such file"},
      {"decode '" + dir / "notes.xyz" + "' '" + dir / "o.wav" + "'", "cannot open " + dir / "notes.xyz" + ": no decoder for this file"},
      {"info '" + dir / "notes.xyz" + "'", "cannot open " + dir / "notes.xyz" + ": no decoder for this file"},
      {"decode '" + kFixtures + "pcm_s16_stereo.wav'", "decode takes INPUT and OUT.wav"},
      {"play '" + dir / "empty.m3u" + "'", "cannot open " + dir / "empty.m3u" + ": the playlist holds no entries"},
      {"play", "play takes one or more INPUT files"},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(dir, c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_EQ(run.err, "orvanto-tool: " + c.message + "\n") << c.args;
  }
}

TEST(PlaybackToolPlay, PlaysEveryInputAndReturns) {
  TestDir dir;
  const ToolRun run = Tool(dir, "play '" + kFixtures + "pcm_s16_stereo.wav' '" + kFixtures + "alaw.wav'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(PlaybackToolPlay, PlaysThePlaylistsEntries) {
  TestDir dir;
  WriteText(dir / "list.m3u", kFixtures + "pcm_s16_stereo.wav\n" + kFixtures + "alaw.wav\n");
  const ToolRun run = Tool(dir, "play '" + dir / "list.m3u" + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("alaw.wav"), std::string::npos) << run.out;
}

}  // namespace
