// File-change notifications on a real temporary folder watched by real windows: what each change of the
// folder becomes, which registrations hear it, the shared record's references, failed posts, the watch
// limit, and cards coming and going through the mount table's test double.
#include "platform/shell/file_notify.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::ui;
namespace sh = plat::shell;

std::string EventName(uint32_t event) {
  switch (event) {
    case sh::SHCNE_RENAMEITEM: return "rename";
    case sh::SHCNE_RENAMEFOLDER: return "renamedir";
    case sh::SHCNE_CREATE: return "create";
    case sh::SHCNE_DELETE: return "delete";
    case sh::SHCNE_MKDIR: return "mkdir";
    case sh::SHCNE_RMDIR: return "rmdir";
    case sh::SHCNE_UPDATEITEM: return "update";
    case sh::SHCNE_UPDATEDIR: return "updatedir";
    case sh::SHCNE_DRIVEADD: return "driveadd";
    case sh::SHCNE_DRIVEREMOVED: return "driveremoved";
    default: return "event" + std::to_string(event);
  }
}

// What each window heard, as "create /a.mp3" or "rename /a.mp3 /b.mp3" with the root left off.
std::string g_root;
std::map<HWND, std::vector<std::string>> g_heard;
std::map<HWND, std::vector<uint32_t>> g_refs;  // dwRefCount as each record arrived
bool g_keepRecords = false;
std::vector<sh::FILECHANGENOTIFY*> g_kept;

std::string Item(uintptr_t item) {
  std::string path = plat::text::PathToNative(reinterpret_cast<const char16_t*>(item));
  return path.starts_with(g_root) ? path.substr(g_root.size()) : path;
}

LRESULT WatcherProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_FILECHANGEINFO) return DefWindowProc(w, m, wp, lp);
  auto* n = reinterpret_cast<sh::FILECHANGENOTIFY*>(lp);
  EXPECT_EQ(wp, 0u);
  EXPECT_EQ(n->fci.cbSize, sizeof(sh::FILECHANGEINFO));
  EXPECT_EQ(n->fci.uFlags, sh::SHCNF_PATH);
  std::string line = EventName(n->fci.wEventId) + " " + Item(n->fci.dwItem1);
  if (n->fci.dwItem2 != 0) line += " " + Item(n->fci.dwItem2);
  g_heard[w].push_back(line);
  g_refs[w].push_back(n->dwRefCount);
  if (g_keepRecords)
    g_kept.push_back(n);
  else
    sh::SHChangeNotifyFree(n);
  return 0;
}

class FileNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = WatcherProc;
      wc.lpszClassName = u"FileNotifyTest";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    std::string templ = (fs::temp_directory_path() / "notifyXXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    g_root = templ;
    g_heard.clear();
    g_refs.clear();
    g_keepRecords = false;
    g_kept.clear();
  }

  void TearDown() override {
    for (HWND w : windows_) {
      sh::SHChangeNotifyDeregister(w);
      DestroyWindow(w);
    }
    Pump(std::chrono::milliseconds(0));
    for (auto* n : g_kept) sh::SHChangeNotifyFree(n);
    EXPECT_EQ(sh::LiveFileChangeRecords(), 0u);
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }

  HWND NewWindow() {
    HWND w = CreateWindowEx(0, u"FileNotifyTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }

  static std::string Path(const std::string& relative) { return g_root + relative; }

  // Registers `w` for `relative` below the root (empty: no folder).
  static int32_t Watch(HWND w, const std::string& relative, bool recursive, uint32_t mask) {
    const std::u16string folder = plat::text::PathFromNative(Path(relative));
    sh::SHCHANGENOTIFYENTRY entry;
    entry.dwEventMask = mask;
    entry.pszWatchDir = relative == "-" ? nullptr : folder.c_str();
    entry.fRecursive = recursive ? 1 : 0;
    return sh::SHChangeNotifyRegister(w, &entry);
  }

  static void Pump(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    do {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      if (std::chrono::steady_clock::now() >= until) break;
      MsgWaitForMultipleObjects({}, false, 10, QS_ALLINPUT);
    } while (true);
  }

  // Pumps until `w` heard `count` notices (or a generous bound passes) and returns what it heard.
  static std::vector<std::string> Await(HWND w, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_heard[w].size() < count && std::chrono::steady_clock::now() < until) Pump(std::chrono::milliseconds(10));
    return g_heard[w];
  }

  // What `w` hears while `change` runs and a quiet moment after it.
  static std::vector<std::string> HeardDuring(HWND w, size_t expected, const std::function<void()>& change) {
    g_heard[w].clear();
    change();
    Await(w, expected);
    Pump(std::chrono::milliseconds(60));
    return g_heard[w];
  }

  static void Touch(const std::string& relative) { std::ofstream(Path(relative)) << "x"; }

  std::vector<HWND> windows_;
};

using Lines = std::vector<std::string>;

TEST_F(FileNotifyTest, ChangesInAWatchedTreeReachTheWindowAsTheirEvents) {
  fs::create_directories(Path("/w"));
  fs::create_directories(Path("/out"));
  HWND w = NewWindow();
  const uint32_t mask = sh::SHCNE_RENAMEITEM | sh::SHCNE_CREATE | sh::SHCNE_DELETE | sh::SHCNE_MKDIR | sh::SHCNE_RMDIR |
                        sh::SHCNE_RENAMEFOLDER;
  ASSERT_EQ(Watch(w, "/w", true, mask), 1);

  EXPECT_EQ(HeardDuring(w, 1, [] { Touch("/w/a.mp3"); }), Lines{"create /w/a.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::rename(Path("/w/a.mp3"), Path("/w/b.mp3")); }),
            Lines{"rename /w/a.mp3 /w/b.mp3"});
  Touch("/out/c.mp3");
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::rename(Path("/out/c.mp3"), Path("/w/c.mp3")); }), Lines{"create /w/c.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::rename(Path("/w/b.mp3"), Path("/out/b.mp3")); }), Lines{"delete /w/b.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::remove(Path("/w/c.mp3")); }), Lines{"delete /w/c.mp3"});

  // A new sub-folder is watched before its notice goes out, so what comes into it next is heard.
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::create_directory(Path("/w/sub")); }), Lines{"mkdir /w/sub"});
  EXPECT_EQ(HeardDuring(w, 1, [] { Touch("/w/sub/d.mp3"); }), Lines{"create /w/sub/d.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::rename(Path("/w/sub"), Path("/w/sub2")); }), Lines{"renamedir /w/sub /w/sub2"});
  // The renamed folder's watch follows it.
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::remove(Path("/w/sub2/d.mp3")); }), Lines{"delete /w/sub2/d.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::remove(Path("/w/sub2")); }), Lines{"rmdir /w/sub2"});

  // A folder moved out is no longer watched; one moved in is, with what it holds.
  fs::create_directories(Path("/out/album/cd1"));
  Touch("/out/album/cd1/e.mp3");
  EXPECT_EQ(HeardDuring(w, 3, [] { fs::rename(Path("/out/album"), Path("/w/album")); }),
            (Lines{"mkdir /w/album", "mkdir /w/album/cd1", "create /w/album/cd1/e.mp3"}));
  EXPECT_EQ(HeardDuring(w, 1, [] { Touch("/w/album/cd1/f.mp3"); }), Lines{"create /w/album/cd1/f.mp3"});
  EXPECT_EQ(HeardDuring(w, 1, [] { fs::rename(Path("/w/album"), Path("/out/album")); }), Lines{"rmdir /w/album"});
  EXPECT_EQ(HeardDuring(w, 0, [] { Touch("/out/album/cd1/g.mp3"); }), Lines{});
}

TEST_F(FileNotifyTest, AFolderMadeWithFilesAtOnceReportsThemAll) {
  fs::create_directories(Path("/w"));
  HWND w = NewWindow();
  ASSERT_EQ(Watch(w, "/w", true, sh::SHCNE_CREATE), 1);
  // Made faster than a watch can be added: what the new folders hold is reported from a look inside.
  g_heard[w].clear();
  fs::create_directories(Path("/w/a/b/c"));
  Touch("/w/a/b/c/deep.mp3");
  Await(w, 1);
  Pump(std::chrono::milliseconds(60));
  EXPECT_NE(std::find(g_heard[w].begin(), g_heard[w].end(), "create /w/a/b/c/deep.mp3"), g_heard[w].end());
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
      {"a file in /musicals", [] { Touch("/musicals/x.mp3"); }, 2, {}, {}, {}},
      {"a file in /music",
       [] { Touch("/music/y.mp3"); },
       2,
       {"create /music/y.mp3"},
       {"create /music/y.mp3"},
       {"create /music/y.mp3"}},
      {"a file below /music",
       [] { Touch("/music/sub/z.mp3"); },
       2,
       {"create /music/sub/z.mp3"},
       {},
       {"create /music/sub/z.mp3"}},
      {"a rename from below into /music",
       [] { fs::rename(Path("/music/sub/z.mp3"), Path("/music/z.mp3")); },
       1,
       {"rename /music/sub/z.mp3 /music/z.mp3"},
       {"create /music/z.mp3"},
       {}},
      {"a move from /music to /musicals",
       [] { fs::rename(Path("/music/z.mp3"), Path("/musicals/z.mp3")); },
       1,
       {"delete /music/z.mp3"},
       {"delete /music/z.mp3"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (HWND w : {all, music, flat, creates}) g_heard[w].clear();
    c.change();
    Await(all, c.allCount);
    Pump(std::chrono::milliseconds(60));
    EXPECT_EQ(g_heard[all].size(), c.allCount);
    EXPECT_EQ(g_heard[music], c.music);
    EXPECT_EQ(g_heard[flat], c.flat);
    EXPECT_EQ(g_heard[creates], c.creates);
  }
}

TEST_F(FileNotifyTest, WindowsOnOneFolderShareARecordUntilTheLastFreesIt) {
  fs::create_directories(Path("/w"));
  HWND a = NewWindow();
  HWND b = NewWindow();
  ASSERT_EQ(Watch(a, "/w", false, sh::SHCNE_CREATE), 1);
  ASSERT_EQ(Watch(b, "/w", false, sh::SHCNE_CREATE), 1);
  g_keepRecords = true;
  Touch("/w/a.mp3");
  Await(a, 1);
  Await(b, 1);
  ASSERT_EQ(g_kept.size(), 2u);
  EXPECT_EQ(g_kept[0], g_kept[1]);
  EXPECT_EQ(g_kept[0]->dwRefCount, 2u);
  EXPECT_EQ(sh::LiveFileChangeRecords(), 1u);
  sh::SHChangeNotifyFree(g_kept[0]);
  EXPECT_EQ(sh::LiveFileChangeRecords(), 1u);
  EXPECT_EQ(g_kept[1]->dwRefCount, 1u);
  sh::SHChangeNotifyFree(g_kept[1]);
  EXPECT_EQ(sh::LiveFileChangeRecords(), 0u);
  g_kept.clear();
  // A pointer that is no longer live is left alone.
  sh::FILECHANGENOTIFY stray;
  sh::SHChangeNotifyFree(&stray);
}

TEST_F(FileNotifyTest, AFailedPostReleasesItsReference) {
  fs::create_directories(Path("/w"));
  // A window whose thread has ended: every post to it fails.
  HWND dead = nullptr;
  std::thread([&] {
    dead = CreateWindowEx(0, u"FileNotifyTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }).join();
  ASSERT_NE(dead, nullptr);
  HWND live = NewWindow();
  ASSERT_EQ(Watch(dead, "/w", false, sh::SHCNE_CREATE), 1);
  ASSERT_EQ(Watch(live, "/w", false, sh::SHCNE_CREATE), 1);
  Touch("/w/a.mp3");
  EXPECT_EQ(Await(live, 1), Lines{"create /w/a.mp3"});
  // Counted for both windows, released for the one the post never reached: the live window frees the last.
  EXPECT_EQ(g_refs[live], std::vector<uint32_t>{1});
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
  EXPECT_EQ(HeardDuring(w, 1, [] { std::ofstream(Path("/w/a.mp3"), std::ios::app) << "more"; }),
            Lines{"update /w/a.mp3"});
}

TEST_F(FileNotifyTest, CardsComingAndGoingAreDriveEvents) {
  auto mounts = std::make_shared<sh::FakeMounts>();
  mounts->Set({u"/", u"/media/old"});
  sh::SetMountSource(mounts);
  HWND drives = NewWindow();
  HWND folder = NewWindow();
  ASSERT_EQ(Watch(drives, "-", true, sh::SHCNE_DRIVEADD | sh::SHCNE_DRIVEREMOVED), 1);
  ASSERT_EQ(Watch(folder, "/w", true, sh::SHCNE_DRIVEADD | sh::SHCNE_DRIVEREMOVED), 1);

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
  EXPECT_TRUE(g_heard[folder].empty());
  sh::SetMountSource(nullptr);
}

}  // namespace
