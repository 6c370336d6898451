// Files tagged as mutagen (and the programs built on it) tags them, read by `orvanto-tool tags`: the
// year of an MP3 that has only a recording date, the text genre of an M4A, the picture block of an Ogg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/tool_run.h"
#include "test_paths.h"

namespace metadata_other_taggers_test {
namespace {

namespace fs = std::filesystem;

bool HasLine(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST(OtherTaggers, MutagenYearsGenresAndPictureBlocksAreRead) {
  TestDir dir;
  const std::string fixtures = ORVANTO_FIXTURES;
  fs::copy_file(fixtures + "/tags/id3_none.mp3", dir / "tyer.mp3");
  fs::copy_file(fixtures + "/tags/id3_none.mp3", dir / "tdrc.mp3");
  fs::copy_file(fixtures + "/tags/untagged.m4a", dir / "gen.m4a");
  fs::copy_file(fixtures + "/ogg/stereo.ogg", dir / "pic.ogg");
  const std::string script = R"(
import base64, sys
from mutagen.id3 import ID3, TDRC, TIT2, TYER
from mutagen.mp4 import MP4
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
d = sys.argv[1]
t = ID3(); t.add(TIT2(encoding=3, text="Y")); t.add(TYER(encoding=3, text="2001")); t.save(d + "/tyer.mp3", v2_version=3)
t = ID3(); t.add(TDRC(encoding=3, text="2002-05-03")); t.save(d + "/tdrc.mp3", v2_version=4)
m = MP4(d + "/gen.m4a"); m["\xa9gen"] = ["Trip-Hop"]; m.save()
o = OggVorbis(d + "/pic.ogg")
p = Picture(); p.type = 3; p.mime = "image/png"; p.desc = "front"; p.data = b"\x89PNG\r\n\x1a\n0123"
o["metadata_block_picture"] = [base64.b64encode(p.write()).decode()]; o.save()
)";
  WriteText(dir / "tag.py", script);
  // Debian's interpreter, which has python3-mutagen (scripts/setup); without it the test fails rather
  // than passing unseen.
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + (dir / "tag.py") + "' '" + dir.path() + "'").c_str()), 0);

  const struct {
    const char* file;
    const char* line;
  } cases[] = {
      {"tyer.mp3", "Release date=2001"},
      {"tdrc.mp3", "Release date=2002-05-03 00:00:00"},
      {"gen.m4a", "Genre=Trip-Hop"},
      {"pic.ogg", "Artwork mimetype=image/png"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(dir, "tags '" + (dir / c.file) + "'");
    EXPECT_EQ(run.status, 0) << c.file << ": " << run.err;
    EXPECT_TRUE(HasLine(run.out, c.line)) << c.file << " lacks " << c.line << ":\n" << run.out;
  }
}

}  // namespace
}  // namespace metadata_other_taggers_test
