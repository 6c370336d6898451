// The harness end to end: decode, info and play of the WAVE fixtures through the player core, and how it
// meets paths and outputs that are not what it expects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "platform/registry/registry.h"
#include "support/env_guard.h"
#include "support/other_user.h"
#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace decoders_playback_tool_test {

namespace {

// Ends in a slash, so a file name can be appended directly. ORVANTO_FIXTURES has to be a string
// literal, since it is joined to the next one by the compiler.
const std::string kFixtures = ORVANTO_FIXTURES "/wave/";

// The 16-bit samples of a fixture, little-endian as the writer gets them.
std::vector<int16_t> Expected(const std::string& name) {
  const std::string file = ReadText(kFixtures + name);
  // An AU file is big-endian throughout: bytes 4 to 7 hold the offset of the audio, and each
  // sample has its high byte first.
  if (name.ends_with(".au")) {
    uint32_t offset = 0;
    // Shifts in one byte at a time: 00 00 00 18 gives 24. The cast keeps bytes from 0x80 up from
    // being sign-extended where char is signed.
    for (int i = 0; i < 4; ++i) offset = offset << 8 | static_cast<uint8_t>(file[4 + i]);
    std::vector<int16_t> out;
    // The bound at + 1 leaves out a single byte left over at the end. Bytes 01 02 become 0x0102,
    // which is 258.
    for (size_t at = offset; at + 1 < file.size(); at += 2)
      out.push_back(static_cast<int16_t>(static_cast<uint8_t>(file[at]) << 8 | static_cast<uint8_t>(file[at + 1])));
    return out;
  }
  return refpcm::ParseWav(file).Samples();
}

// Stores a setting as the player saves it, in the data folder of `dir`.
void StoreSetting(const TestDir& dir, const char16_t* name, uint32_t type, const void* data, uint32_t size) {
  EnvGuard env;
  // Set before DefaultPath() is asked, so that the registry opened is the one in the test's folder
  // and not the user's own.
  env.Set("ORVANTO_HOME", dir.path());
  namespace reg = plat::registry;
  ASSERT_EQ(reg::Open(reg::DefaultPath()), reg::ERROR_SUCCESS);
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, orv::kSettingsKey, &key), reg::ERROR_SUCCESS);
  EXPECT_EQ(reg::RegSetValueEx(key, name, type, data, size), reg::ERROR_SUCCESS);
  // The key and then the registry are closed before the caller starts the tool, which is a process
  // of its own and reads the same store.
  reg::RegCloseKey(key);
  reg::Close();
}

// A play mode ("Shuffle" or "Repeat") switched on.
void StorePlayMode(const TestDir& dir, const char16_t* name) {
  // The size is in bytes with the terminator: two char16_t of 2 bytes each make 4.
  StoreSetting(dir, name, plat::registry::REG_SZ, u"1", 4);
}

// The parameter is the name of a fixture in the wave folder.
class PlaybackTool : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaybackTool, DecodeWritesTheSamplesOfTheInput) {
  TestDir dir;
  const std::string out = dir / "out.wav";
  // The arguments are one shell command line, so paths stand in single quotes; Latin-1 names and
  // spaces pass through, a single quote in a path would not.
  const ToolRun run = RunTool(dir, "decode '" + kFixtures + GetParam() + "' '" + out + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<int16_t> written = refpcm::ReadWav(out).Samples();
  const std::vector<int16_t> expected = Expected(GetParam());
  // Without this an empty decode would equal an empty expectation and pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(written, expected);
}

// The two names take the two branches of Expected(): little-endian WAV and big-endian AU.
INSTANTIATE_TEST_SUITE_P(Pcm, PlaybackTool, ::testing::Values("pcm_s16_stereo.wav", "pcm_s16_stereo.au"));

// The player's last volume is how loud it plays, not what a decode writes.
TEST(PlaybackToolDecode, TheStoredPlayerVolumeDoesNotScaleTheDecode) {
  TestDir dir;
  const uint32_t volume = 64;
  StoreSetting(dir, u"ourVolume", plat::registry::REG_DWORD, &volume, 4);
  const std::string out = dir / "out.wav";
  const ToolRun run = RunTool(dir, "decode '" + kFixtures + "pcm_s16_stereo.wav' '" + out + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // Compared with the fixture's own samples, so any scaling by the stored volume would show.
  EXPECT_EQ(refpcm::ReadWav(out).Samples(), Expected("pcm_s16_stereo.wav"));
}

TEST(PlaybackToolDecode, MoreThanTwoChannelsAreMixedDownToStereo) {
  TestDir dir;
  const std::string out = dir / "out.wav";
  const ToolRun run = RunTool(dir, "decode '" + kFixtures + "pcm_s16_6ch.wav' '" + out + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string file = ReadText(out);
  // A plain PCM WAV header is 44 bytes: 12 for RIFF, 24 for the fmt chunk, 8 for the head of the
  // data chunk. The check keeps the read below inside the file.
  ASSERT_GE(file.size(), 44u);
  uint16_t channels = 0;
  // The channel count lies at 22: 12 bytes of RIFF, 8 of chunk head, 2 of format tag.
  std::memcpy(&channels, file.data() + 22, 2);
  EXPECT_EQ(channels, 2);
  const std::vector<int16_t> written = refpcm::ParseWav(file).Samples();
  // Six samples make one input frame, and each must give exactly one stereo frame.
  const size_t frames = Expected("pcm_s16_6ch.wav").size() / 6;
  ASSERT_EQ(written.size(), frames * 2);
  int peak[2] = {0, 0};
  // Even indexes are left, odd ones right. Widening to int first lets -32768 become 32768 without
  // overflow.
  for (size_t i = 0; i < written.size(); ++i) peak[i % 2] = std::max(peak[i % 2], std::abs(int{written[i]}));
  // Only shows that neither side is silent; the weights of the mix are not checked here.
  EXPECT_GT(peak[0], 1000);
  EXPECT_GT(peak[1], 1000);
}

TEST(PlaybackToolInfo, PrintsTheDecodersView) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "info '" + kFixtures + "pcm_s16_stereo.wav'");
  ASSERT_EQ(run.status, 0) << run.err;
  // 11025 * 2 channels * 16 bits are 352800 bits a second, printed as 352: the rest is cut off,
  // not rounded up.
  EXPECT_EQ(run.out, "length_ms=100\nrate=11025\nchannels=2\nbitrate=352\n");
  const ToolRun mono = RunTool(dir, "info '" + kFixtures + "alaw.wav'");
  // A-law has 8 bits a sample: 8000 * 8 gives 64.
  EXPECT_EQ(mono.out, "length_ms=100\nrate=8000\nchannels=1\nbitrate=64\n");
  // Only a look: the library is neither made nor touched.
  EXPECT_FALSE(std::filesystem::exists(dir / "metadata.db"));
}

TEST(PlaybackToolErrors, FailWithOneLine) {
  TestDir dir;
  WriteText(dir / "notes.xyz", "not audio");
  // A valid playlist header without entries, which must be told apart from a file no decoder
  // takes.
  WriteText(dir / "empty.m3u", "#EXTM3U\n");
  // In the rows `/` binds tighter than `+`, so dir / "name" is a finished path string before the
  // quotes are joined on.
  struct Case {
    std::string args, message;
  } cases[] = {
      {"decode '" + dir / "missing.wav" + "' '" + dir / "o.wav" + "'",
       "cannot open " + dir / "missing.wav" + ": no such file"},
      {"decode '" + dir / "notes.xyz" + "' '" + dir / "o.wav" + "'",
       "cannot open " + dir / "notes.xyz" + ": no decoder for this file"},
      {"info '" + dir / "notes.xyz" + "'", "cannot open " + dir / "notes.xyz" + ": no decoder for this file"},
      {"decode '" + kFixtures + "pcm_s16_stereo.wav'", "decode takes INPUT and OUT.wav"},
      {"play '" + dir / "empty.m3u" + "'", "cannot open " + dir / "empty.m3u" + ": the playlist holds no entries"},
      {"play", "play takes one or more INPUT files"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(dir, c.args);
    EXPECT_NE(run.status, 0) << c.args;
    // The whole error output is compared, so a second line from any layer below fails the test
    // too.
    EXPECT_EQ(run.err, "orvanto-tool: " + c.message + "\n") << c.args;
  }
}

TEST(PlaybackToolPlay, PlaysEveryInputAndReturns) {
  TestDir dir;
  // The two files differ in rate and channels (11025 stereo, 8000 mono), so one run has to change
  // the output's format between them.
  const ToolRun run = RunTool(dir, "play '" + kFixtures + "pcm_s16_stereo.wav' '" + kFixtures + "alaw.wav'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// The "playing PATH" lines of a run, in order.
std::vector<std::string> Started(const std::string& out) {
  std::vector<std::string> paths;
  // Each round looks on from the end of the last line found, and the loop ends when no further
  // "playing " follows.
  for (size_t at = 0; (at = out.find("playing ", at)) != std::string::npos;) {
    const size_t end = out.find('\n', at);
    // 8 is the length of "playing ". If the last line has no newline, substr takes the rest and
    // the next search, from npos, finds nothing.
    paths.push_back(out.substr(at + 8, end - at - 8));
    at = end;
  }
  return paths;
}

TEST(PlaybackToolPlay, PlaysThePlaylistsEntriesInOrder) {
  TestDir dir;
  WriteText(dir / "list.m3u", kFixtures + "pcm_s16_stereo.wav\n" + kFixtures + "alaw.wav\n");
  const ToolRun run = RunTool(dir, "play '" + dir / "list.m3u" + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Started(run.out), (std::vector<std::string>{kFixtures + "pcm_s16_stereo.wav", kFixtures + "alaw.wav"}));
}

// A folder plays the files of it and its subfolders that the player's decoders take, in path order.
TEST(PlaybackToolPlay, PlaysAFoldersMediaFilesInPathOrder) {
  TestDir dir;
  std::filesystem::create_directories(dir / "music/c");
  // Listed out of order and with one file in a subfolder, so the expected order cannot come from
  // the order of creation.
  for (const char* name : {"b.wav", "a.wav", "c/d.wav"})
    std::filesystem::copy_file(kFixtures + "pcm_u8_mono.wav", dir / "music" + "/" + name);
  // Must be passed over in silence: the test below wants an empty error output.
  WriteText(dir / "music/notes.txt", "not media\n");
  const ToolRun run = RunTool(dir, "play '" + dir / "music" + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Started(run.out),
            (std::vector<std::string>{dir / "music/a.wav", dir / "music/b.wav", dir / "music/c/d.wav"}));
}

TEST(PlaybackToolPlay, ShuffleFromTheSettingsPlaysEveryEntryOnce) {
  TestDir dir;
  const std::vector<std::string> files = {kFixtures + "pcm_s16_stereo.wav", kFixtures + "alaw.wav",
                                          kFixtures + "mulaw.wav", kFixtures + "pcm_u8_mono.wav"};
  std::string text;
  for (const std::string& f : files) text += f + "\n";
  WriteText(dir / "list.m3u", text);
  StorePlayMode(dir, u"Shuffle");
  const ToolRun run = RunTool(dir, "play '" + dir / "list.m3u" + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  // A shuffled order cannot be foretold, so both lists are sorted. An entry left out or played
  // twice still makes them differ.
  std::vector<std::string> started = Started(run.out), expected = files;
  std::sort(started.begin(), started.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(started, expected) << run.out;
}

TEST(PlaybackToolPlay, RepeatFromTheSettingsPlaysUntilInterrupted) {
  // As a shell reports a process a signal ended: 128 plus the signal's number.
  const struct {
    const char* signal;
    int status;
  } cases[] = {{"INT", 130}, {"TERM", 143}};
  for (const auto& c : cases) {
    TestDir dir;
    // With a single entry, a second start can only come from the repeat.
    WriteText(dir / "list.m3u", kFixtures + "pcm_s16_stereo.wav\n");
    StorePlayMode(dir, u"Repeat");
    // Without the interrupt this run would never end: it comes once the file has started twice.
    WriteText(dir / "interrupt.sh",
              "out=\"$(dirname \"$0\")/out.txt\"\n"
              ": > \"$out\"\n"
              "\"$@\" > \"$out\" & p=$!\n"
              "i=0\n"
              "while [ \"$(grep -c '^playing' \"$out\")\" -lt 2 ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
              "kill -" +
                  std::string(c.signal) +
                  " $p\n"
                  "wait $p; s=$?\n"
                  "cat \"$out\"\n"
                  "exit $s\n");
    // The last argument goes in front of the tool's command, which the script gets as "$@". It
    // starts the tool in the background, looks every 0.1 s for two starts, up to 600 times or
    // about a minute, then sends the signal and exits with the tool's status.
    const ToolRun run = RunTool(dir, "play '" + dir / "list.m3u" + "'", "null", "sh '" + dir / "interrupt.sh" + "' ");
    // run.status is a wait status, not an exit code, so the code has to be taken out of it: INT is
    // 2 and gives 130, TERM is 15 and gives 143.
    EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.signal << run.err;
    // Also catches a script that gave up waiting, since it sends the signal even then.
    EXPECT_GE(Started(run.out).size(), 2u) << run.out;
  }
}

TEST(PlaybackToolPlay, EntriesThatCannotPlayAreNamedAndTheRestPlays) {
  TestDir dir;
  WriteText(dir / "notes.xyz", "not audio");
  std::filesystem::create_directory(dir / "folder");
  // The bad entries stand before and between the good ones, so the player must get past them at
  // the start and in mid-list. A folder inside a playlist counts as unplayable, although a folder
  // given as an argument is played.
  WriteText(dir / "list.m3u", dir / "notes.xyz" + "\n" + dir / "missing.wav" + "\n" + kFixtures +
                                  "pcm_s16_stereo.wav\n" + dir / "folder" + "\n" + kFixtures + "alaw.wav\n");
  const ToolRun run = RunTool(dir, "play '" + dir / "list.m3u" + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Started(run.out), (std::vector<std::string>{kFixtures + "pcm_s16_stereo.wav", kFixtures + "alaw.wav"}));
  for (const char* name : {"notes.xyz", "missing.wav", "folder"})
    EXPECT_NE(run.err.find(dir / name), std::string::npos) << name << "\n" << run.err;

  // With no playable entry left, the run itself has to fail instead of ending quietly with 0.
  WriteText(dir / "none.m3u", dir / "notes.xyz" + "\n");
  const ToolRun none = RunTool(dir, "play '" + dir / "none.m3u" + "'");
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.err.find("nothing to play"), std::string::npos) << none.err;
}

TEST(PlaybackToolPlay, AnOutputThatDoesNotOpenIsNamedAsTheCause) {
  TestDir dir;
  // The third argument selects the output; other tests name "null" there.
  const ToolRun run = RunTool(dir, "play '" + kFixtures + "pcm_s16_stereo.wav'", "no-such-output");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("orvanto-tool: playback failed: no audio device could be opened; choose another output "
                         "with ORVANTO_AUDIO"),
            std::string::npos)
      << run.err;
}

TEST(PlaybackToolDecode, AFailedOrRefusedDecodeLeavesEveryFileAsItWas) {
  TestDir dir;
  // Kept in memory, because the input is at stake here: a decode onto itself could destroy it.
  const std::string original = ReadText(kFixtures + "pcm_s16_stereo.wav");
  WriteText(dir / "in.wav", original);
  std::filesystem::create_symlink(dir / "in.wav", dir / "link.wav");
  WriteText(dir / "notes.xyz", "not audio");
  WriteText(dir / "keep.wav", "an older result");
  std::filesystem::create_directory(dir / "folder");
  // The first three rows reach one file by its own name, a symbolic link and a "./" path, so
  // comparing path strings would not be enough. In the last row the input is refused, and the
  // older output must not have been emptied by then.
  struct Case {
    std::string args, message;
  } cases[] = {
      {"decode '" + dir / "in.wav" + "' '" + dir / "in.wav" + "'",
       "cannot write " + dir / "in.wav" + ": it is the input"},
      {"decode '" + dir / "in.wav" + "' '" + dir / "link.wav" + "'",
       "cannot write " + dir / "link.wav" + ": it is the input"},
      {"decode '" + dir / "link.wav" + "' '" + dir / "./in.wav'",
       "cannot write " + dir / "./in.wav" + ": it is the input"},
      {"decode '" + dir / "in.wav" + "' '" + dir / "folder" + "'",
       "cannot write " + dir / "folder" + ": it is a folder"},
      {"decode '" + dir / "notes.xyz" + "' '" + dir / "keep.wav" + "'",
       "cannot open " + dir / "notes.xyz" + ": no decoder for this file"},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(dir, c.args);
    EXPECT_NE(run.status, 0) << c.args;
    EXPECT_EQ(run.err, "orvanto-tool: " + c.message + "\n") << c.args;
  }
  // Checked after all the rows, so damage by any one of them is found.
  EXPECT_EQ(ReadText(dir / "in.wav"), original);
  EXPECT_EQ(ReadText(dir / "keep.wav"), "an older result");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  // Nothing may have been put inside the folder under a name of its own.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));

  // A decode that succeeds replaces the older file and leaves nothing else beside it.
  const ToolRun run = RunTool(dir, "decode '" + dir / "in.wav" + "' '" + dir / "keep.wav" + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(refpcm::ReadWav(dir / "keep.wav").Samples(), Expected("pcm_s16_stereo.wav"));
  // Looks for a left-over whose name is the output's plus a further ending; "keep.wav" itself does
  // not start with "keep.wav." and is not hit.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("keep.wav.")) << entry.path();
}

// A device as the output (a null device, as /dev/null is) is written into, never replaced by a file.
TEST(PlaybackToolDecode, ADeviceAsTheOutputIsWrittenIntoNotReplaced) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();  // only root makes a device node
  TestDir dir;
  // On Linux, character device 1, 3 is the null device, so the node takes any amount of data and
  // stores none.
  ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  const ToolRun run = RunTool(dir, "decode '" + kFixtures + "pcm_s16_stereo.wav' '" + dir / "null" + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat st {};
  // lstat looks at the entry itself, so a link put in its place would not pass for the device.
  ASSERT_EQ(::lstat((dir / "null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "replaced by a file";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("null.")) << entry.path();
}

// IMA ADPCM with a block align of 0: the header claims a length, no block ever decodes.
TEST(PlaybackToolDecode, AStreamThatClaimsAudioButYieldsNoneFails) {
  TestDir dir;
  std::string file = ReadText(kFixtures + "ima_adpcm.wav");
  const std::size_t fmt = file.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  // The chunk's name and size take 8 bytes; format tag, channels, rate and byte rate take 2 + 2 +
  // 4 + 4 = 12 more. The block align is the two bytes after them.
  file[fmt + 8 + 12] = 0;  // nBlockAlign
  file[fmt + 8 + 13] = 0;
  WriteText(dir / "damaged.wav", file);
  WriteText(dir / "keep.wav", "an older result");
  const ToolRun run = RunTool(dir, "decode '" + dir / "damaged.wav" + "' '" + dir / "keep.wav" + "'");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("cannot decode " + dir / "damaged.wav"), std::string::npos) << run.err;
  // The failure shows only while decoding, after the file was opened, and even then the older
  // result has to survive.
  EXPECT_EQ(ReadText(dir / "keep.wav"), "an older result");
}

// Linux names are bytes: a Latin-1 name is opened as it stands and printed back unchanged.
TEST(PlaybackToolPaths, RelativeAndLatin1NamesAreTaken) {
  TestDir dir;
  // The byte E9 followed by a dot is not valid UTF-8, so a conversion that insists on UTF-8 would
  // lose or change the name.
  const std::string name = "caf\xE9.wav";
  WriteText(dir / name, ReadText(kFixtures + "pcm_s16_stereo.wav"));
  // Starts the tool inside the test's folder, which makes the bare names relative to it. The space
  // at the end separates this prefix from the command.
  const std::string inDir = "env -C '" + dir.path() + "' ";
  const ToolRun decode = RunTool(dir, "decode '" + name + "' 'out\xE9.wav'", "null", inDir);
  ASSERT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(refpcm::ReadWav(dir / "out\xE9.wav").Samples(), Expected("pcm_s16_stereo.wav"));

  const ToolRun info = RunTool(dir, "info '" + name + "'", "null", inDir);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out, "length_ms=100\nrate=11025\nchannels=2\nbitrate=352\n");

  const ToolRun play = RunTool(dir, "play '" + name + "'", "null", inDir);
  EXPECT_EQ(play.status, 0) << play.err;
  // Given a relative name, play prints the full path, with the byte E9 still in it.
  EXPECT_EQ(Started(play.out), std::vector<std::string>{dir / name});
}

// A pipe would block a reader forever and a device never ends: only regular files are read.
TEST(PlaybackToolPaths, WhatIsNotARegularFileIsRefusedWithTheReason) {
  TestDir dir;
  // Nothing ever opens the writing end, so a tool that tried to read it would hang here and not
  // fail.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  const struct {
    std::string path, reason;
  } inputs[] = {
      {dir / "fifo", "not a regular file (a pipe, socket or device)"},
      {"/dev/zero", "not a regular file (a pipe, socket or device)"},
      {dir / "folder", "it is a folder, not a file"},
      {dir / "missing", "no such file"},
  };
  for (const auto& input : inputs) {
    // Four commands on four inputs make 16 runs; apart from play on a folder, the reason must not
    // depend on the command.
    for (const std::string command : {"tags", "playlist", "info", "play"}) {
      // play takes a folder for its media files; this one has none.
      const std::string reason =
          command == "play" && input.path == dir / "folder" ? "the folder holds no media files" : input.reason;
      const ToolRun run = RunTool(dir, command + " '" + input.path + "'");
      EXPECT_NE(run.status, 0) << command << " " << input.path;
      EXPECT_EQ(run.err, "orvanto-tool: cannot open " + input.path + ": " + reason + "\n")
          << command << " " << input.path;
    }
  }
}

}  // namespace

}  // namespace decoders_playback_tool_test
