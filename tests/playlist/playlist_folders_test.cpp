// Filling a playlist from folders and from one path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "playlist_test_support.h"
#include "support/test_dir.h"

namespace orv::playlist_playlist_folders_test {
namespace {

using plat::text::Utf16ToUtf8;

std::vector<std::string> Names(const Playlist& p, const TestDir& dir) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < p.GetCount(); ++i) {
    std::string path = Utf16ToUtf8(p.GetEntryPath(i));
    if (path.starts_with(dir.path() + "/")) path = path.substr(dir.path().size() + 1);
    out.push_back(path);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(PlaylistFolders, PatternLists) {
  EXPECT_EQ(BuildPatternList(u"Audio|*.mp3;*.Ogg|Lists (*.m3u)|*.m3u8|All|x"), u"*.MP3;*.OGG;*.M3U8");
  // Descriptions never add patterns, even ones that list them; NUL separates fields as '|' does.
  EXPECT_EQ(BuildPatternList(std::u16string_view(u"*.X (*.MP2;*.MP1)\0*.mp2\0*.Y\0*.y; *.z\0\0", 38)),
            u"*.MP2;*.Y;*.Z");
  const std::u16string list = u"*.MP3X;*.MP3";
  for (auto [name, ok] : std::vector<std::pair<const char16_t*, bool>>{{u"a.mp3", true},
                                                                       {u"b.Mp3x", true},
                                                                       {u"c.mp", false},
                                                                       {u"d.p3", false},
                                                                       {u"mp3", false},
                                                                       {u"e.x.MP3", true}})
    EXPECT_EQ(PatternListAccepts(list, name), ok) << Utf16ToUtf8(name);
}

// A walk of a tree with a link back to its own root ends, finds each file once, and keeps path order.
TEST(PlaylistFolders, WalkSkipsLinksAndSortsByPath) {
  TestDir dir;
  std::filesystem::create_directories(dir / "m/b");
  std::filesystem::create_directories(dir / "m/a");
  WriteText(dir / "m/z.mp3", "1");
  WriteText(dir / "m/a.mp3", "1");
  WriteText(dir / "m/a/1.mp3", "1");
  WriteText(dir / "m/b/2.MP3", "1");
  WriteText(dir / "m/b/note.txt", "1");
  WriteText(dir / "m/noext", "1");
  std::filesystem::create_directory_symlink(dir / "m", dir / "m/b/loop");
  std::filesystem::create_directory_symlink("/proc", dir / "m/proc");

  const std::u16string patterns = u"*.MP3;*.OGG";
  Playlist p;
  EXPECT_EQ(p.AddFolder(dir.u("m"), 1, -1, &patterns, 0), 0);
  EXPECT_EQ(Names(p, dir), (V{"m/a/1.mp3", "m/a.mp3", "m/b/2.MP3", "m/z.mp3"}));

  // Depth 0 at a position: the folder's own files go there in path order, the old ones after them.
  Playlist q;
  testing::Fill(q, 3);
  EXPECT_EQ(q.AddFolder(dir.u("m"), 0, 1, &patterns, 0), 1);
  EXPECT_EQ(Names(q, dir), (V{"/m/0.mp3", "m/a.mp3", "m/z.mp3", "/m/1.mp3", "/m/2.mp3"}));

  // Kernel trees are never walked, even when named directly.
  Playlist r;
  const std::u16string any = u"*.*";
  EXPECT_EQ(r.AddFolder(u"/proc/self", 1, -1, &any, 0), -1);
  EXPECT_EQ(r.AddFolder(u"/sys/", 1, -1, &any, 0), -1);
  EXPECT_EQ(r.GetCount(), 0);
}

TEST(PlaylistFolders, MinimumSize) {
  TestDir dir;
  WriteText(dir / "small.mp3", std::string(100, 'x'));
  WriteText(dir / "big.mp3", std::string(400, 'x'));
  const std::u16string patterns = u"*.MP3";
  Playlist p;
  p.AddFolder(dir.u(), 0, -1, &patterns, 300);
  EXPECT_EQ(Names(p, dir), (V{"big.mp3"}));
}

// The queue walks the tree depth first in slices; progress falls as the queue empties.
TEST(PlaylistFolders, ScanQueue) {
  TestDir dir;
  for (const char* f : {"r/a/x/1.mp3", "r/a/2.mp3", "r/b/3.mp3", "r/4.mp3"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / f).parent_path());
    WriteText(dir / f, "1");
  }
  std::filesystem::create_directory_symlink(dir / "r", dir / "r/a/x/up");
  const std::u16string patterns = u"*.MP3";
  Playlist p;
  p.AddFolderJob(nullptr, dir.u("r"), true, true, &patterns, false, 0);
  for (int guard = 0; guard < 100 && !p.FolderScanQueue().empty(); ++guard) {
    const uint32_t progress = p.GetScanProgress();
    EXPECT_GE(progress, 1u);
    EXPECT_LE(progress, 100u);
    p.ProcessFolderScanQueue();
  }
  EXPECT_EQ(p.GetScanProgress(), 0u);
  std::u16string scanning = u"x";
  p.GetScanningFolder(&scanning);
  EXPECT_EQ(scanning, u"");
  // Sorted scans insert each folder at its path-order place.
  EXPECT_EQ(Names(p, dir), (V{"r/4.mp3", "r/a/2.mp3", "r/a/x/1.mp3", "r/b/3.mp3"}));
}

TEST(PlaylistFolders, AddFile) {
  TestDir dir;
  WriteText(dir / "l.m3u8", "/m/a.mp3\n/m/b.mp3\n");
  WriteText(dir / "state.dat", "[playlist]\nFile1=/m/c.mp3\n");
  Playlist p;
  EXPECT_EQ(p.AddFile(dir.u("l.m3u8")), 0);
  EXPECT_EQ(p.AddFile(dir.u("state.dat")), 2);  // not a playlist type: one entry
  EXPECT_EQ(p.AddFile(u"/a.pl"), 3);            // too short to be a playlist
  EXPECT_EQ(testing::Paths(p), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3", dir.u("state.dat"), u"/a.pl"}));
}

}  // namespace
}  // namespace orv::playlist_playlist_folders_test
