// File-change notifications on a real temporary folder watched by real windows: what each change of the
// folder becomes, which registrations hear it, the shared record's references, failed posts, the watch
// limit, and cards coming and going through the mount table's test double.
#include "platform/shell/file_notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "support/file_notify_harness.h"

namespace platform_shell_file_notify_test {

namespace {

namespace fs = std::filesystem;
namespace sh = plat::shell;
using plat::ui::HWND;

class FileNotifyTest : public FileNotifyHarness {
 protected:
  FileNotifyTest()
      : FileNotifyHarness({sh::SHChangeNotifyRegister, sh::SHChangeNotifyDeregister, sh::SHChangeNotifyFree}, 0) {}
};

using Lines = std::vector<std::string>;

TEST_F(FileNotifyTest, ChangesInAWatchedTreeReachTheWindowAsTheirEvents) {
  fs::create_directories(Path("/w"));
  fs::create_directories(Path("/out"));
  HWND w = NewWindow();
  const uint32_t mask = sh::SHCNE_RENAMEITEM | sh::SHCNE_CREATE | sh::SHCNE_DELETE | sh::SHCNE_MKDIR | sh::SHCNE_RMDIR |
                        sh::SHCNE_RENAMEFOLDER;
  ASSERT_EQ(Watch(w, "/w", true, mask), 1);

  EXPECT_EQ(HeardDuring(w, 1, [this] { Touch("/w/a.mp3"); }), Lines{"create /w/a.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::rename(Path("/w/a.mp3"), Path("/w/b.mp3")); }),
            Lines{"rename /w/a.mp3 /w/b.mp3"});
  Touch("/out/c.mp3");
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::rename(Path("/out/c.mp3"), Path("/w/c.mp3")); }), Lines{"create /w/c.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::rename(Path("/w/b.mp3"), Path("/out/b.mp3")); }), Lines{"delete /w/b.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::remove(Path("/w/c.mp3")); }), Lines{"delete /w/c.mp3"});

  // A new sub-folder is watched before its notice goes out, so what comes into it next is heard.
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::create_directory(Path("/w/sub")); }), Lines{"mkdir /w/sub"});
  EXPECT_EQ(HeardDuring(w, 1, [this] { Touch("/w/sub/d.mp3"); }), Lines{"create /w/sub/d.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::rename(Path("/w/sub"), Path("/w/sub2")); }),
            Lines{"renamedir /w/sub /w/sub2"});
  // The renamed folder's watch follows it.
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::remove(Path("/w/sub2/d.mp3")); }), Lines{"delete /w/sub2/d.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::remove(Path("/w/sub2")); }), Lines{"rmdir /w/sub2"});

  // A folder moved out is no longer watched; one moved in is, with what it holds.
  fs::create_directories(Path("/out/album/cd1"));
  Touch("/out/album/cd1/e.mp3");
  EXPECT_EQ(HeardDuring(w, 3, [this] { fs::rename(Path("/out/album"), Path("/w/album")); }),
            (Lines{"mkdir /w/album", "mkdir /w/album/cd1", "create /w/album/cd1/e.mp3"}));
  EXPECT_EQ(HeardDuring(w, 1, [this] { Touch("/w/album/cd1/f.mp3"); }), Lines{"create /w/album/cd1/f.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [this] { fs::rename(Path("/w/album"), Path("/out/album")); }), Lines{"rmdir /w/album"});
  EXPECT_EQ(HeardDuring(w, 0, [this] { Touch("/out/album/cd1/g.mp3"); }), Lines{});
  for (const auto& n : copies_[w]) EXPECT_EQ(n.fci.uFlags, sh::SHCNF_PATH);
}

TEST_F(FileNotifyTest, AFolderMadeWithFilesAtOnceReportsThemAll) {
  fs::create_directories(Path("/w"));
  HWND w = NewWindow();
  ASSERT_EQ(Watch(w, "/w", true, sh::SHCNE_CREATE), 1);
  // Made faster than a watch can be added: what the new folders hold is reported from a look inside.
  heard_[w].clear();
  fs::create_directories(Path("/w/a/b/c"));
  Touch("/w/a/b/c/deep.mp3");
  Await(w, 1);
  Pump(std::chrono::milliseconds(60));
  EXPECT_NE(std::find(heard_[w].begin(), heard_[w].end(), "create /w/a/b/c/deep.mp3"), heard_[w].end());
}

TEST_F(FileNotifyTest, RegistrationsHearOnlyTheirFoldersOnAPathBoundary) {
  fs::create_directories(Path("/music/sub"));
  fs::create_directories(Path("/musicals"));
  HWND all = NewWindow();      // recursive on the root: sees everything below
  HWND music = NewWindow();    // recursive on /music
  HWND flat = NewWindow();     // /music, not recursive
  HWND creates = NewWindow();  // /music recursive, creations only
  ASSERT_EQ(Watch(all, "", true, sh::SHCNE_ALLEVENTS), 1);
  ASSERT_EQ(Watch(music, "/music", true, sh::SHCNE_ALLEVENTS & ~sh::SHCNE_UPDATEITEM), 1);
  ASSERT_EQ(Watch(flat, "/music", false, sh::SHCNE_ALLEVENTS & ~sh::SHCNE_UPDATEITEM), 1);
  ASSERT_EQ(Watch(creates, "/music", true, sh::SHCNE_CREATE), 1);

  struct Case {
    const char* what;
    std::function<void()> change;
    size_t allCount;
    Lines music, flat, creates;
  };
  const std::vector<Case> cases = {
      {"a file in /musicals", [this] { Touch("/musicals/x.mp3"); }, 2, {}, {}, {}},
      {"a file in /music",
       [this] { Touch("/music/y.mp3"); },
       2,
       {"create /music/y.mp3"},
       {"create /music/y.mp3"},
       {"create /music/y.mp3"}},
      {"a file below /music",
       [this] { Touch("/music/sub/z.mp3"); },
       2,
       {"create /music/sub/z.mp3"},
       {},
       {"create /music/sub/z.mp3"}},
      {"a rename from below into /music",
       [this] { fs::rename(Path("/music/sub/z.mp3"), Path("/music/z.mp3")); },
       1,
       {"rename /music/sub/z.mp3 /music/z.mp3"},
       {"create /music/z.mp3"},
       {}},
      {"a move from /music to /musicals",
       [this] { fs::rename(Path("/music/z.mp3"), Path("/musicals/z.mp3")); },
       1,
       {"delete /music/z.mp3"},
       {"delete /music/z.mp3"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (HWND w : {all, music, flat, creates}) heard_[w].clear();
    c.change();
    Await(all, c.allCount);
    Pump(std::chrono::milliseconds(60));
    EXPECT_EQ(heard_[all].size(), c.allCount);
    EXPECT_EQ(heard_[music], c.music);
    EXPECT_EQ(heard_[flat], c.flat);
    EXPECT_EQ(heard_[creates], c.creates);
  }
}

TEST_F(FileNotifyTest, WindowsOnOneFolderShareARecordUntilTheLastFreesIt) {
  fs::create_directories(Path("/w"));
  HWND a = NewWindow();
  HWND b = NewWindow();
  ASSERT_EQ(Watch(a, "/w", false, sh::SHCNE_CREATE), 1);
  ASSERT_EQ(Watch(b, "/w", false, sh::SHCNE_CREATE), 1);
  keepRecords_ = true;
  Touch("/w/a.mp3");
  Await(a, 1);
  Await(b, 1);
  EXPECT_EQ(sh::LiveFileChangeRecords(), 1u);
  ExpectSharedUntilTheSecondFree(sh::LiveFileChangeRecords);
  // A pointer that is no longer live is left alone.
  sh::FILECHANGENOTIFY stray;
  sh::SHChangeNotifyFree(&stray);
}

TEST_F(FileNotifyTest, AFailedPostReleasesItsReference) {
  fs::create_directories(Path("/w"));
  // A window whose thread has ended: every post to it fails.
  HWND dead = DeadWindow();
  ASSERT_NE(dead, nullptr);
  HWND live = NewWindow();
  ASSERT_EQ(Watch(dead, "/w", false, sh::SHCNE_CREATE), 1);
  ASSERT_EQ(Watch(live, "/w", false, sh::SHCNE_CREATE), 1);
  Touch("/w/a.mp3");
  EXPECT_EQ(Await(live, 1), Lines{"create /w/a.mp3"});
  // Counted for both windows, released for the one the post never reached: the live window frees the last.
  EXPECT_EQ(copies_[live].size(), 1u);
  EXPECT_EQ(copies_[live][0].dwRefCount, 1u);
  EXPECT_EQ(sh::LiveFileChangeRecords(), 0u);
  // Only the dead window left: nothing stays referenced.
  sh::SHChangeNotifyDeregister(live);
  Touch("/w/b.mp3");
  Pump(std::chrono::milliseconds(100));
  EXPECT_EQ(sh::LiveFileChangeRecords(), 0u);
  sh::SHChangeNotifyDeregister(dead);
}

TEST_F(FileNotifyTest, RegistrationResults) {
  fs::create_directories(Path("/w/a/b"));
  HWND w = NewWindow();
  sh::SHCHANGENOTIFYENTRY entry;
  EXPECT_EQ(sh::SHChangeNotifyRegister(nullptr, &entry), 0);
  EXPECT_EQ(sh::SHChangeNotifyRegister(w, nullptr), 0);
  EXPECT_EQ(sh::SHChangeNotifyDeregister(w), 0);

  // The watch limit reached part-way through a tree: the registration fails whole and says why.
  sh::SetWatchLimitForTesting(2);
  plat::SetLastError(0);
  EXPECT_EQ(Watch(w, "/w", true, sh::SHCNE_CREATE), 0);
  EXPECT_EQ(plat::GetLastError(), sh::kErrorWatchLimit);
  sh::SetWatchLimitForTesting(SIZE_MAX);
  EXPECT_EQ(sh::SHChangeNotifyDeregister(w), 0);

  // A folder still to come is accepted.
  EXPECT_EQ(Watch(w, "/not-yet", true, sh::SHCNE_CREATE), 1);
  EXPECT_EQ(sh::SHChangeNotifyDeregister(w), 1);
}

TEST_F(FileNotifyTest, ClosedWritesAreUpdates) {
  fs::create_directories(Path("/w"));
  Touch("/w/a.mp3");
  HWND w = NewWindow();
  ASSERT_EQ(Watch(w, "/w", false, sh::SHCNE_UPDATEITEM), 1);
  EXPECT_EQ(HeardDuring(w, 1, [this] { std::ofstream(Path("/w/a.mp3"), std::ios::app) << "more"; }),
            Lines{"update /w/a.mp3"});
}

TEST_F(FileNotifyTest, CardsComingAndGoingAreDriveEvents) {
  auto mounts = std::make_shared<sh::FakeMounts>();
  mounts->Set({u"/", u"/media/old"});
  sh::SetMountSource(mounts);
  HWND drives = NewWindow();
  HWND folder = NewWindow();
  ASSERT_EQ(Watch(drives, "-", true, sh::SHCNE_DRIVEADD | sh::SHCNE_DRIVEREMOVED), 1);
  // A folder on a card that is not there yet.
  ASSERT_EQ(Watch(folder, "/card/music", true, sh::SHCNE_DRIVEADD | sh::SHCNE_DRIVEREMOVED | sh::SHCNE_CREATE), 1);

  // Only mounts below the removable-media folders are cards; those present at the start are no news.
  EXPECT_EQ(HeardDuring(drives, 1,
                        [&] {
                          mounts->Set({u"/", u"/media/old", u"/mnt/disk", u"/media/card"});
                        }),
            Lines{"driveadd /media/card"});
  EXPECT_EQ(HeardDuring(drives, 3,
                        [&] {
                          mounts->Set({u"/", u"/run/media/u/stick"});
                        }),
            (Lines{"driveremoved /media/old", "driveremoved /media/card", "driveadd /run/media/u/stick"}));
  EXPECT_TRUE(heard_[folder].empty());

  // The card's folder is there once a card comes: it is watched from then on.
  fs::create_directories(Path("/card/music"));
  HeardDuring(drives, 1, [&] { mounts->Set({u"/", u"/media/card"}); });
  EXPECT_EQ(HeardDuring(folder, 1, [this] { Touch("/card/music/a.mp3"); }), Lines{"create /card/music/a.mp3"});
  sh::SetMountSource(nullptr);
}

}  // namespace

}  // namespace platform_shell_file_notify_test
