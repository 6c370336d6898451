// Smart playlists over the real library, filled by the real folder scan: in process through the
// playlist loader, and through `orvanto-tool query FILE.ospl` and `orvanto-tool playlist FILE.ospl`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder_scan.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "support/scan_core.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace orv::testing::library_smart_playlist_library_test {
namespace {

namespace fs = std::filesystem;

class SmartPlaylistLibrary : public ::testing::Test {
 protected:
  SmartPlaylistLibrary() {
    fs::create_directories(music);
    for (const char* fixture : {"tags/id3_v23.mp3", "tags/id3_v1.mp3", "tags/tagged.m4a", "mp3/tagged.mp3"})
      fs::copy_file(std::string(ORVANTO_FIXTURES "/") + fixture, music + "/" + fs::path(fixture).filename().string());
    fs::copy_file(ORVANTO_FIXTURES "/xml/three.ospl", dir / "three.ospl");
  }
  TestDir dir;
  std::string music = dir / "music";
};

// Three queries merged in order (Test Artist, then "v1" in the title, then Mp4 Artist), the first two
// kept, then sorted by title, descending.
TEST_F(SmartPlaylistLibrary, SelectsFromTheScannedLibrary) {
  std::vector<std::u16string> paths;
  {
    ScanCore core(fs::path(dir.path()) / "data");
    tool::ScanFolders(core.core(), {plat::text::Utf8ToUtf16(music)});
    ASSERT_TRUE(tool::WaitForLibrary(core.core()));
    Playlist playlist;
    EXPECT_EQ(playlist.LoadPlaylist(dir.u("three.ospl")), 0);
    EXPECT_EQ(playlist.GetTitle(), u"Evening mix");
    for (int32_t i = 0; i < playlist.GetCount(); ++i) paths.push_back(playlist.GetEntry(i)->path);
  }
  EXPECT_EQ(paths, (std::vector<std::u16string>{plat::text::Utf8ToUtf16(music + "/id3_v1.mp3"),
                                                plat::text::Utf8ToUtf16(music + "/id3_v23.mp3")}));
}

TEST_F(SmartPlaylistLibrary, ToolListsTheSelection) {
  ASSERT_EQ(RunTool(dir, "scan '" + music + "'").status, 0);
  ToolRun run = RunTool(dir, "query '" + (dir / "three.ospl") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // Each item with its display title, in the smart playlist's order.
  EXPECT_EQ(run.out, music + "/id3_v1.mp3\tid3_v1\n" + music + "/id3_v23.mp3\tid3_v23\n");
  run = RunTool(dir, "playlist '" + (dir / "three.ospl") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, music + "/id3_v1.mp3\t\t-2\n" + music + "/id3_v23.mp3\t\t-2\n");
}

}  // namespace
}  // namespace orv::testing::library_smart_playlist_library_test
