// The player's file-change notifications: on a Smartphone of OS 3 its own renames, creations and
// deletions are posted to its own registrations; elsewhere everything is the shell's. Real windows,
// real files in a temporary folder.
#include "foundation/file_change_notify.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::ui;
namespace sh = plat::shell;
using plat::device::Platform;
using plat::device::Profile;
using plat::device::ScopedProfile;

std::string g_root;
// Per window: "own 2 /a.mp3" or "shell 2 /a.mp3" (event, paths without the root).
std::map<HWND, std::vector<std::string>> g_heard;
std::map<HWND, std::vector<sh::FILECHANGENOTIFY>> g_copies;  // the records as they arrived
bool g_keepRecords = false;
std::vector<sh::FILECHANGENOTIFY*> g_kept;

std::string Item(uintptr_t item) {
  std::string path = plat::text::PathToNative(reinterpret_cast<const char16_t*>(item));
  return path.starts_with(g_root) ? path.substr(g_root.size()) : path;
}

LRESULT ReceiverProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_FILECHANGEINFO) return DefWindowProc(w, m, wp, lp);
  auto* n = reinterpret_cast<sh::FILECHANGENOTIFY*>(lp);
  const bool own = (n->fci.uFlags & orv::kOwnFileChangeFlag) != 0;
  std::string line =
      std::string(own ? "own " : "shell ") + std::to_string(n->fci.wEventId) + " " + Item(n->fci.dwItem1);
  if (n->fci.dwItem2 != 0) line += " " + Item(n->fci.dwItem2);
  g_heard[w].push_back(line);
  g_copies[w].push_back(*n);
  if (g_keepRecords)
    g_kept.push_back(n);
  else
    orv::FreeFileChangeNotify(n);
  return 0;
}

Profile Phone(int osMajor) {
  Profile p;
  p.platform = Platform::Smartphone;
  p.width = 176;
  p.height = 220;
  p.osMajor = osMajor;
  return p;
}

class FileChangeNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      WNDCLASS wc;
      wc.lpfnWndProc = ReceiverProc;
      wc.lpszClassName = u"FileChangeNotifyTest";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    std::string templ = (fs::temp_directory_path() / "ownnotifyXXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    g_root = templ;
    g_heard.clear();
    g_copies.clear();
    g_keepRecords = false;
    g_kept.clear();
    fs::create_directories(Path("/w/sub"));
    fs::create_directories(Path("/musicals"));
    for (const char* f : {"/w/a.mp3", "/w/sub/b.mp3", "/musicals/c.mp3"}) std::ofstream(Path(f)) << "x";
  }

  void TearDown() override {
    for (HWND w : windows_) {
      orv::UnregisterFileChangeNotify(w);
      DestroyWindow(w);
    }
    Pump();
    for (auto* n : g_kept) orv::FreeFileChangeNotify(n);
    EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 0u);
    EXPECT_EQ(sh::LiveFileChangeRecords(), 0u);
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }

  HWND NewWindow() {
    HWND w = CreateWindowEx(0, u"FileChangeNotifyTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }

  static std::string Path(const std::string& relative) { return g_root + relative; }
  static std::u16string WidePath(const std::string& relative) {
    return relative.empty() ? std::u16string() : plat::text::PathFromNative(Path(relative));
  }

  // `relative` "-": no folder.
  static int32_t Watch(HWND w, const std::string& relative, bool recursive, uint32_t mask) {
    const std::u16string folder = WidePath(relative);
    sh::SHCHANGENOTIFYENTRY entry;
    entry.dwEventMask = mask;
    entry.pszWatchDir = relative == "-" ? nullptr : folder.c_str();
    entry.fRecursive = recursive ? 1 : 0;
    return orv::RegisterFileChangeNotify(w, &entry);
  }

  // Own records are posted at once: whatever is in the queue now is all there is.
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }

  std::vector<HWND> windows_;
};

using Lines = std::vector<std::string>;
constexpr uint32_t kRename = sh::SHCNE_RENAMEITEM;
constexpr uint32_t kCreate = sh::SHCNE_CREATE;
constexpr uint32_t kDelete = sh::SHCNE_DELETE;
constexpr uint32_t kOwnMask = kRename | kCreate | kDelete;

TEST_F(FileChangeNotifyTest, OwnOperationsReachTheMatchingRegistrations) {
  ScopedProfile phone(Phone(3));
  HWND tree = NewWindow();       // /w and below
  HWND flat = NewWindow();       // /w's direct children
  HWND sub = NewWindow();        // /w/sub, not recursive
  HWND music = NewWindow();      // /music and below (there is no /music: /musicals must not match)
  HWND any = NewWindow();        // no folder
  HWND creations = NewWindow();  // /w and below, creations only
  HWND upper = NewWindow();      // /W and below: the comparison ignores case
  ASSERT_NE(Watch(tree, "/w", true, kOwnMask), 0);
  ASSERT_NE(Watch(flat, "/w/", false, kOwnMask), 0);
  ASSERT_NE(Watch(sub, "/w/sub", false, kOwnMask), 0);
  ASSERT_NE(Watch(music, "/music", true, kOwnMask), 0);
  ASSERT_NE(Watch(any, "-", false, kOwnMask), 0);
  ASSERT_NE(Watch(creations, "/w", true, kCreate), 0);
  Watch(upper, "/W", true, kOwnMask);  // the shell may not find /W; the own list keeps it either way

  struct Case {
    const char* what;
    uint32_t event;
    std::string path, newPath;
    std::vector<HWND> hear;
  };
  const std::vector<Case> cases = {
      {"a rename below a child folder", kRename, "/w/sub/old.mp3", "/w/sub/b.mp3", {tree, sub, any, upper}},
      {"a rename out of the child folder", kRename, "/w/sub/old.mp3", "/w/a.mp3", {tree, flat, any, upper}},
      {"a creation of a direct child", kCreate, "/w/a.mp3", "", {tree, flat, any, creations, upper}},
      {"a creation below", kCreate, "/w/sub/b.mp3", "", {tree, sub, any, creations, upper}},
      {"a deletion of a file that is gone", kDelete, "/w/sub/gone.mp3", "", {tree, sub, any, upper}},
      {"the watched folder itself", kDelete, "/w/sub", "", {tree, flat, sub, any, upper}},
      {"a folder that only begins like the watched one", kCreate, "/musicals/c.mp3", "", {any}},
      {"a creation of a file that does not exist", kCreate, "/w/none.mp3", "", {}},
      {"a rename to a path that does not exist", kRename, "/w/a.mp3", "/w/none.mp3", {}},
      {"a rename without its new path", kRename, "/w/a.mp3", "", {}},
      {"a creation with a second path", kCreate, "/w/a.mp3", "/w/sub/b.mp3", {}},
      {"a deletion with a second path", kDelete, "/w/a.mp3", "/w/sub/b.mp3", {}},
      {"an event the player never posts", sh::SHCNE_MKDIR, "/w/sub", "", {}},
      {"no path", kDelete, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_heard.clear();
    EXPECT_EQ(orv::PostOwnFileChangeNotify(c.event, WidePath(c.path), WidePath(c.newPath)), 0);
    Pump();
    std::string line = "own " + std::to_string(c.event) + " " + c.path + (c.newPath.empty() ? "" : " " + c.newPath);
    for (HWND w : {tree, flat, sub, music, any, creations, upper}) {
      const bool hears = std::find(c.hear.begin(), c.hear.end(), w) != c.hear.end();
      EXPECT_EQ(g_heard[w], hears ? Lines{line} : Lines{})
          << "window " << (std::find(windows_.begin(), windows_.end(), w) - windows_.begin());
    }
  }
}

TEST_F(FileChangeNotifyTest, OwnRecordsCarryTheirFlagAndTheAttributesOfWhatExists) {
  ScopedProfile phone(Phone(3));
  HWND w = NewWindow();
  ASSERT_NE(Watch(w, "/w", true, kOwnMask), 0);
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
  orv::PostOwnFileChangeNotify(kDelete, WidePath("/w/gone.mp3"));
  orv::PostOwnFileChangeNotify(kRename, WidePath("/w/old"), WidePath("/w/sub"));
  Pump();
  ASSERT_EQ(g_copies[w].size(), 3u);
  const uint32_t attrs[] = {plat::files::GetFileAttributes(WidePath("/w/a.mp3")), 0,
                            plat::files::GetFileAttributes(WidePath("/w/sub"))};
  EXPECT_NE(attrs[2] & plat::files::FILE_ATTRIBUTE_DIRECTORY, 0u);
  for (size_t i = 0; i < 3; ++i) {
    const auto& fci = g_copies[w][i].fci;
    EXPECT_EQ(fci.cbSize, sizeof(sh::FILECHANGEINFO));
    EXPECT_EQ(fci.uFlags, sh::SHCNF_PATH | orv::kOwnFileChangeFlag);
    EXPECT_EQ(fci.dwAttributes, attrs[i]);
    EXPECT_EQ(fci.ftModified, 0u);
    EXPECT_EQ(fci.nFileSize, 0u);
  }
  EXPECT_EQ(g_copies[w][1].fci.dwItem2, 0u);
}

TEST_F(FileChangeNotifyTest, TwoWindowsShareAnOwnRecordUntilTheSecondFreesIt) {
  ScopedProfile phone(Phone(3));
  HWND a = NewWindow();
  HWND b = NewWindow();
  ASSERT_NE(Watch(a, "/w", false, kOwnMask), 0);
  ASSERT_NE(Watch(b, "/w", false, kOwnMask), 0);
  g_keepRecords = true;
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
  Pump();
  ASSERT_EQ(g_kept.size(), 2u);
  ASSERT_EQ(g_kept[0], g_kept[1]);
  EXPECT_EQ(g_kept[0]->dwRefCount, 2u);
  orv::FreeFileChangeNotify(g_kept[0]);
  EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 1u);
  EXPECT_EQ(g_kept[1]->dwRefCount, 1u);
  orv::FreeFileChangeNotify(g_kept[1]);
  EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 0u);
  g_kept.clear();
}

TEST_F(FileChangeNotifyTest, AFailedPostReleasesTheOwnRecordsReference) {
  ScopedProfile phone(Phone(3));
  HWND dead = nullptr;
  std::thread([&] {
    dead = CreateWindowEx(0, u"FileChangeNotifyTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }).join();
  HWND live = NewWindow();
  ASSERT_NE(Watch(dead, "/w", true, kOwnMask), 0);
  ASSERT_NE(Watch(live, "/w", true, kOwnMask), 0);
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
  Pump();
  ASSERT_EQ(g_copies[live].size(), 1u);
  EXPECT_EQ(g_copies[live][0].dwRefCount, 1u);
  EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 0u);
  // Posted to the dead window alone: nothing stays referenced.
  orv::UnregisterFileChangeNotify(live);
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
  EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 0u);
  orv::UnregisterFileChangeNotify(dead);
}

TEST_F(FileChangeNotifyTest, OnlySmartphonesOfOs3KeepTheirOwnList) {
  struct Case {
    const char* what;
    Profile registeredOn, postedOn;
    bool heard;
  };
  const Case cases[] = {
      {"a Pocket PC", Profile{}, Profile{}, false},
      {"a Smartphone of OS 4", Phone(4), Phone(4), false},
      {"a registration made on a Pocket PC", Profile{}, Phone(3), false},
      {"a Smartphone of OS 3", Phone(3), Phone(3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND w = NewWindow();
    {
      ScopedProfile scoped(c.registeredOn);
      ASSERT_NE(Watch(w, "/w", true, kOwnMask), 0);
    }
    {
      ScopedProfile scoped(c.postedOn);
      orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
    }
    Pump();
    EXPECT_EQ(g_heard[w], c.heard ? Lines{"own 2 /w/a.mp3"} : Lines{});
    // Unregistered, it hears nothing more.
    orv::UnregisterFileChangeNotify(w);
    g_heard.clear();
    ScopedProfile scoped(c.postedOn);
    orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
    Pump();
    EXPECT_TRUE(g_heard[w].empty());
  }
}

TEST_F(FileChangeNotifyTest, AFailedRegistrationLeavesNoOwnEntry) {
  ScopedProfile phone(Phone(3));
  HWND w = NewWindow();
  sh::SetWatchLimitForTesting(0);
  EXPECT_EQ(Watch(w, "/w", true, kOwnMask), 0);
  sh::SetWatchLimitForTesting(SIZE_MAX);
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
  Pump();
  EXPECT_TRUE(g_heard[w].empty());
}

TEST_F(FileChangeNotifyTest, ShellAndOwnRecordsAreBothFreedThroughOneCall) {
  ScopedProfile phone(Phone(3));
  HWND w = NewWindow();
  ASSERT_NE(Watch(w, "/w", true, kOwnMask), 0);
  // The player makes a file: the shell reports it and so does the player.
  std::ofstream(Path("/w/new.mp3")) << "x";
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/new.mp3"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_heard[w].size() < 2 && std::chrono::steady_clock::now() < until) {
    Pump();
    MsgWaitForMultipleObjects({}, false, 10, QS_ALLINPUT);
  }
  std::vector<std::string> heard = g_heard[w];
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (Lines{"own 2 /w/new.mp3", "shell 2 /w/new.mp3"}));
  // TearDown checks both kinds were released.
}

}  // namespace
