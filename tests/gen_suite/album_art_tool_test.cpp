// Album art through the real player: orvanto-tool scans a music folder laid out from the album-art
// fixtures into the library, then `art` asks gen_suite.so (loaded by the real core) for each file's
// artwork id and picture, decoded by the core's image loaders from the plug-in's streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_album_art_tool_test {
namespace {

namespace fs = std::filesystem;

// Runs orvanto-tool as a separate process on a music folder in a temporary home and judges it by
// exit status, printed id and the PNG it writes. Copy and PaddedJpeg lay out the files, and Centre
// picks the pixel whose colour tells which picture was chosen. The custom name has to be set and
// the folder scanned before the first `art` call, since the processes share nothing but the home
// folder.
const std::string kArt = ORVANTO_FIXTURES "/album_art/";

void Copy(const std::string& fixture, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(kArt + fixture, to, fs::copy_options::overwrite_existing);
}

// A baseline JPEG padded after its end marker to `size` bytes (decoders stop at the marker).
void PaddedJpeg(const std::string& fixture, const fs::path& to, std::size_t size) {
  Copy(fixture, to);
  // `size` has to be at least the fixture's own size, because the difference below is unsigned.
  const std::size_t have = fs::file_size(to);
  std::ofstream(to, std::ios::binary | std::ios::app) << std::string(size - have, '\0');
}

struct Rgb {
  int r, g, b;
};

// Three bytes a pixel, rows without padding: in a 32 by 24 image the centre is row 12, column 16,
// so it starts at (12 * 32 + 16) * 3 = 1200. The image must not be empty.
Rgb Centre(const plat::gdi::RgbImage& image) {
  const std::size_t at = (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(AlbumArtTool, TheLibrarysFilesGetTheirArtThroughThePlayer) {
  TestDir home;
  const fs::path music = home / "music";
  // Colours tell the sources apart. Here the case expects red although a blue Folder.jpg lies
  // beside the media file, so the embedded picture must win.
  Copy("apic.mp3", music / "embedded/apic.mp3");
  Copy("blue.jpg", music / "embedded/Folder.jpg");
  Copy("covr.m4a", music / "m4a/covr.m4a");
  Copy("plain_Plain.mp3", music / "folder/song.mp3");
  PaddedJpeg("blue.jpg", music / "folder/Folder.jpg", 12345);
  Copy("yellow.gif", music / "folder/AlbumArt.gif");
  Copy("plain_Plain.mp3", music / "last/song.mp3");
  Copy("green.jpg", music / "last/cover-front.jpg");
  // Blue JPEG data under a .png name: the case expects blue, so decoding must not depend on the
  // extension. The green cover-front.jpg matches the custom pattern and must lose.
  Copy("blue.jpg", music / "last/Folder.png");
  Copy("plain_Plain.mp3", music / "none/song.mp3");
  const ToolRun custom = RunTool(home, "registry set 'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' "
                                       "AlbumArtCustomName 'sz:cover*.jpg'");
  ASSERT_EQ(custom.status, 0) << custom.err;
  const ToolRun scan = RunTool(home, "scan '" + music.string() + "'");
  ASSERT_EQ(scan.status, 0) << scan.err;

  const struct {
    std::string file;
    std::string size;
    std::string id;  // after the music folder; a trailing "." takes any check value
    Rgb colour;
    int width, height;
  } cases[] = {
      {"embedded/apic.mp3", "", "embedded/apic.mp3?i0.", {255, 0, 0}, 32, 24},
      {"m4a/covr.m4a", " --size 16x16", "m4a/covr.m4a?i0.", {0, 255, 0}, 16, 12},
      {"folder/song.mp3", "", "folder/Folder.jpg?s12345", {0, 0, 255}, 32, 24},
      {"last/song.mp3", "", "last/Folder.png?s" + std::to_string(fs::file_size(music / "last/Folder.png")),
       {0, 0, 255}, 32, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = home / "art.png";
    // A picture left by the previous case could otherwise pass for this one's.
    fs::remove(out);
    const ToolRun run = RunTool(home, "art '" + (music / c.file).string() + "' '" + out + "'" + c.size);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string prefix = "id=" + (music / c.id).string();
    if (c.id.ends_with('.')) {
      EXPECT_TRUE(run.out.starts_with(prefix)) << run.out;
      // The extra 1 is for the line end, so at least one character of check value must follow the
      // dot.
      EXPECT_GT(run.out.size(), prefix.size() + 1) << run.out;
    } else {
      EXPECT_EQ(run.out, prefix + "\n");
    }
    std::string error;
    const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(picture) << error;
    // The m4a case asks for 16x16 and expects 16 by 12: the size is a box to fit into, not the
    // exact result.
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    const Rgb got = Centre(*picture);
    // JPEG is lossy, so a channel may be off by 48: for 255, anything from 207 up passes.
    EXPECT_NEAR(got.r, c.colour.r, 48);
    EXPECT_NEAR(got.g, c.colour.g, 48);
    EXPECT_NEAR(got.b, c.colour.b, 48);
  }

  const std::string out = home / "none.png";
  const ToolRun none = RunTool(home, "art '" + (music / "none/song.mp3").string() + "' '" + out + "'");
  EXPECT_NE(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("has no album art"), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(out));
  // The song has art, so only the bad argument can make these runs fail.
  for (const char* wrong : {" extra", " --size 0x10", " --size big", " --bogus 1"})
    EXPECT_NE(RunTool(home, "art '" + (music / "folder/song.mp3").string() + "' '" + out + "'" + wrong).status, 0)
        << wrong;
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_album_art_tool_test
