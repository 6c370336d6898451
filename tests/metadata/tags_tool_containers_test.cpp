// orvanto-tool tags on the container formats: the extension picks the reader whatever its case, and a
// file without tags is marked so that it never replaces a stored item.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "decoders/mp4_builder.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace metadata_tags_tool_containers_test {

namespace {

namespace fs = std::filesystem;

std::string RunTags(const TestDir& home, const std::string& file, int* status) {
  const std::string command = "ORVANTO_HOME='" + home.path() + "' XDG_CONFIG_HOME='" + home.path() + "/config' HOME='" +
                              home.path() + "' '" ORVANTO_BIN_DIR "/orvanto-tool' tags '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

bool HasLine(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST(TagsToolContainers, UpperCaseExtensionsReachTheirReaders) {
  struct Case {
    const char* fixture;
    const char* name;
    const char* title;
  };
  const Case cases[] = {
      {"tagged.m4a", "SONG.MP4", "Mp4 Title"}, {"tagged.m4a", "Song.M4A", "Mp4 Title"},
      {"tagged.wma", "SONG.WMA", "Wma Title"}, {"tagged.ogg", "SONG.OGG", "Ogg Title"},
      {"tagged.wv", "SONG.WV", "Ape Title"},
  };
  TestDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    fs::copy_file(std::string(ORVANTO_FIXTURES "/tags/") + c.fixture, path, fs::copy_options::overwrite_existing);
    int status = -1;
    const std::string out = RunTags(dir, path, &status);
    EXPECT_EQ(status, 0) << c.name << "\n" << out;
    EXPECT_TRUE(HasLine(out, std::string("Song title=") + c.title)) << c.name << "\n" << out;
    EXPECT_EQ(out.find("0x00027595="), std::string::npos) << c.name << "\n" << out;
  }
}

// A container that opens but holds no tags is a file read in full: its name gives the display title, and it
// may replace a stored item.
TEST(TagsToolContainers, AFileWithoutTagsTakesItsTitleFromItsName) {
  struct Case {
    const char* fixture;
    const char* name;
    const char* property;
  };
  const Case cases[] = {
      {"tags/untagged.m4a", "Quiet Song.M4A", "Channels=2"},
      {"ogg/three.ogg", "Quiet Song.ogg", "Channels=3"},
  };
  TestDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    fs::copy_file(std::string(ORVANTO_FIXTURES "/") + c.fixture, path, fs::copy_options::overwrite_existing);
    int status = -1;
    const std::string out = RunTags(dir, path, &status);
    EXPECT_EQ(status, 0) << c.name << "\n" << out;
    EXPECT_TRUE(HasLine(out, "Display title=Quiet Song")) << c.name << "\n" << out;
    EXPECT_EQ(out.find("0x00027595="), std::string::npos) << c.name << "\n" << out;
    EXPECT_TRUE(HasLine(out, c.property)) << c.name << "\n" << out;  // the properties are read
  }
}

// A RIFF chunk: id, little-endian size, body, a pad byte to an even size.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(body.size() >> (8 * i) & 0xFF);
  out += body;
  if (body.size() % 2) out += '\0';
  return out;
}

// Each tag stays one "Name=value" line: line breaks and the backslash that escapes them are escaped.
TEST(TagsToolContainers, ValuesWithLineBreaksStayOnOneLine) {
  TestDir dir;
  const std::string wav = ReadText(ORVANTO_FIXTURES "/wave/pcm_s16_stereo.wav");
  ASSERT_GT(wav.size(), 12u);
  const std::string info = Chunk("LIST", "INFO" + Chunk("INAM", std::string("one\ntwo\r\nC:\\x") + '\0'));
  const std::string body = wav.substr(8) + info;
  const std::string path = dir / "broken lines.wav";
  WriteText(path, Chunk("RIFF", body));
  int status = -1;
  const std::string out = RunTags(dir, path, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(HasLine(out, "Song title=one\\ntwo\\r\\nC:\\\\x")) << out;
}

// A list of another type ahead of the INFO list is passed over, its pad byte with it.
TEST(TagsToolContainers, WaveInfoAfterAnotherListIsRead) {
  TestDir dir;
  const std::string wav = ReadText(ORVANTO_FIXTURES "/wave/pcm_s16_stereo.wav");
  ASSERT_GT(wav.size(), 12u);
  // A cue label left unpadded inside, so the list itself has an odd size.
  const std::string adtl = Chunk("LIST", std::string("adtllabl\5\0\0\0Vers\0", 17));
  ASSERT_EQ(adtl.size(), 8u + 18u);
  const std::string path = dir / "labelled.wav";
  WriteText(path, Chunk("RIFF", "WAVE" + adtl + wav.substr(12)));
  int status = -1;
  const std::string out = RunTags(dir, path, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(HasLine(out, "Song title=Two Sines")) << out;
  EXPECT_TRUE(HasLine(out, "Artist=Orvanto Tests")) << out;
}

// Lyrics and other long texts of an M4A file come through whole.
TEST(TagsToolContainers, LongMp4TextsAreReadWhole) {
  TestDir dir;
  const std::string original = ReadText(ORVANTO_FIXTURES "/tags/tagged.m4a");
  const std::string title(400, 'n'), lyrics(2000, 'l');
  const mp4test::Bytes ilst = mp4test::Box("ilst", mp4test::Cat({mp4test::TextItem(mp4test::Meta("nam"), title),
                                                                 mp4test::TextItem(mp4test::Meta("lyr"), lyrics)}));
  const mp4test::Bytes file =
      mp4test::ReplaceBox(mp4test::Bytes(original.begin(), original.end()), {"moov", "udta", "meta", "ilst"}, ilst);
  ASSERT_FALSE(file.empty());
  const std::string path = dir / "lyrics.m4a";
  WriteText(path, std::string(file.begin(), file.end()));
  int status = -1;
  const std::string out = RunTags(dir, path, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(HasLine(out, "Song title=" + title)) << out;
  EXPECT_TRUE(HasLine(out, "Unsynchronised lyrics text=" + lyrics)) << out;
}

}  // namespace

}  // namespace metadata_tags_tool_containers_test
