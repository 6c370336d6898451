// The player's file-change notifications: on a Smartphone of OS 3 its own renames, creations and
// deletions are posted to its own registrations; elsewhere everything is the shell's. Real windows,
// real files in a temporary folder.
#include "foundation/file_change_notify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/files/files.h"
#include "support/file_notify_harness.h"

namespace foundation_file_change_notify_test {

namespace {

namespace fs = std::filesystem;
namespace sh = plat::shell;
using plat::device::Platform;
using plat::device::Profile;
using plat::device::ScopedProfile;
using plat::ui::HWND;

// Fields not set here keep the defaults of Profile. The tests vary only the OS major version,
// which decides between the player's own list (3) and the shell alone (4).
Profile Phone(int osMajor) {
  Profile p;
  p.platform = Platform::Smartphone;
  p.width = 176;
  p.height = 220;
  p.osMajor = osMajor;
  return p;
}

constexpr uint32_t kRename = sh::SHCNE_RENAMEITEM;
constexpr uint32_t kCreate = sh::SHCNE_CREATE;
constexpr uint32_t kDelete = sh::SHCNE_DELETE;
// A registration with this mask takes all three events the player posts. The `creations` window
// below uses kCreate alone, to show that the mask filters.
constexpr uint32_t kOwnMask = kRename | kCreate | kDelete;

// Gives the harness the player's register, unregister and free functions, plus the flag that marks
// the player's own records. The tests can then check own and shell records through the same
// windows and the same text lines.
class FileChangeNotifyTest : public FileNotifyHarness {
 protected:
  FileChangeNotifyTest()
      : FileNotifyHarness({orv::RegisterFileChangeNotify, orv::UnregisterFileChangeNotify, orv::FreeFileChangeNotify},
                          orv::kOwnFileChangeFlag) {}

  void SetUp() override {
    FileNotifyHarness::SetUp();
    // The tree is small but deliberate: a direct child of /w, a file one level deeper, and
    // /musicals, whose name begins with the watched name /music without lying inside it. The files
    // must really exist, because a creation or a rename is dropped when its target is missing.
    fs::create_directories(Path("/w/sub"));
    fs::create_directories(Path("/musicals"));
    for (const char* f : {"/w/a.mp3", "/w/sub/b.mp3", "/musicals/c.mp3"}) Touch(f);
  }

  void TearDown() override {
    FileNotifyHarness::TearDown();
    // Runs after the harness has torn down, and expects no own record to be left. Each test of
    // this fixture is thereby also a check on reference counting, even when it looks only at the
    // lines heard.
    EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 0u);
  }

  // Own records are posted at once: whatever is in the queue now is all there is.
  static void Pump() { FileNotifyHarness::Pump(std::chrono::milliseconds(0)); }

  // `w`, registered for /w and below with the events the player posts.
  HWND WatchingW(HWND w) {
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. A failed
    // registration is reported, and the window is still returned.
    EXPECT_NE(Watch(w, "/w", true, kOwnMask), 0);
    return w;
  }

  // What `w` hears of the player's own creation of /w/a.mp3.
  Lines PostCreation(HWND w) {
    // Only this window's lines are cleared, so the result comes from this post alone. `copies_` is
    // left as it is and keeps growing over several calls, which matters to tests that index into
    // it.
    heard_[w].clear();
    orv::PostOwnFileChangeNotify(sh::SHCNE_CREATE, WidePath("/w/a.mp3"));
    Pump();
    return heard_[w];
  }
};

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
  // The trailing slash must make no difference: "/w/" has to match the direct child /w/a.mp3 just
  // as "/w" would.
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
  // The rows fix the matching rules. A rename is matched by its new path: moving /w/sub/old.mp3 to
  // /w/a.mp3 reaches `flat` but not `sub`. A watched folder matches itself as well as its
  // children, so deleting /w/sub reaches `sub`, and also `flat` as its parent. A creation or
  // rename needs an existing target, while a deletion does not. A rename takes exactly two paths,
  // the other two events exactly one.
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
    heard_.clear();
    // The result is 0 for dropped events as well as posted ones, so the return value cannot tell
    // them apart. Only the windows' queues can.
    EXPECT_EQ(orv::PostOwnFileChangeNotify(c.event, WidePath(c.path), WidePath(c.newPath)), 0);
    Pump();
    std::string line = "own " + EventName(c.event) + " " + c.path + (c.newPath.empty() ? "" : " " + c.newPath);
    // Every window is checked in each row, including those that should stay silent; a record sent
    // to too many windows fails just as a missing one does. The message gives the window's index
    // in order of creation, 0 being `tree`.
    for (HWND w : {tree, flat, sub, music, any, creations, upper}) {
      const bool hears = std::find(c.hear.begin(), c.hear.end(), w) != c.hear.end();
      EXPECT_EQ(heard_[w], hears ? Lines{line} : Lines{})
          << "window " << (std::find(windows_.begin(), windows_.end(), w) - windows_.begin());
    }
  }
}

TEST_F(FileChangeNotifyTest, OwnRecordsCarryTheirFlagAndTheAttributesOfWhatExists) {
  ScopedProfile phone(Phone(3));
  HWND w = WatchingW(NewWindow());
  // Three posts, one for each event, in the order of the `attrs` array below. The deleted file and
  // the rename's old path do not exist, and neither stops the post.
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
  orv::PostOwnFileChangeNotify(kDelete, WidePath("/w/gone.mp3"));
  orv::PostOwnFileChangeNotify(kRename, WidePath("/w/old"), WidePath("/w/sub"));
  Pump();
  ASSERT_EQ(copies_[w].size(), 3u);
  // The expected attributes are read from the disk instead of being written out, so they hold on
  // any file system. The rename's come from its new path, here a folder. The deletion has nothing
  // left to ask and carries 0.
  const uint32_t attrs[] = {plat::files::GetFileAttributes(WidePath("/w/a.mp3")), 0,
                            plat::files::GetFileAttributes(WidePath("/w/sub"))};
  EXPECT_NE(attrs[2] & plat::files::FILE_ATTRIBUTE_DIRECTORY, 0u);
  for (size_t i = 0; i < 3; ++i) {
    const auto& fci = copies_[w][i].fci;
    EXPECT_EQ(fci.cbSize, sizeof(sh::FILECHANGEINFO));
    EXPECT_EQ(fci.uFlags, sh::SHCNF_PATH | orv::kOwnFileChangeFlag);
    EXPECT_EQ(fci.dwAttributes, attrs[i]);
    EXPECT_EQ(fci.ftModified, 0u);
    EXPECT_EQ(fci.nFileSize, 0u);
  }
  // A deletion has no second path, so its second item must be 0 and not point at an empty string.
  EXPECT_EQ(copies_[w][1].fci.dwItem2, 0u);
}

TEST_F(FileChangeNotifyTest, TwoWindowsShareAnOwnRecordUntilTheSecondFreesIt) {
  ScopedProfile phone(Phone(3));
  HWND a = WatchingW(NewWindow());
  WatchingW(NewWindow());
  // Must be set before the post: the record has to outlive the pump, so that the references of
  // both windows can be given back one at a time.
  keepRecords_ = true;
  PostCreation(a);
  ExpectSharedUntilTheSecondFree(orv::LiveOwnFileChangeRecords);
}

TEST_F(FileChangeNotifyTest, AFailedPostReleasesTheOwnRecordsReference) {
  ScopedProfile phone(Phone(3));
  HWND dead = WatchingW(DeadWindow());
  HWND live = WatchingW(NewWindow());
  ASSERT_EQ(PostCreation(live), Lines{"own create /w/a.mp3"});
  // Two windows matched but one post failed. The count of 1 seen by the live window shows that the
  // dead window's reference had already been given back; had it stayed, the record would never
  // reach zero.
  EXPECT_EQ(copies_[live][0].dwRefCount, 1u);
  EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 0u);
  // Posted to the dead window alone: nothing stays referenced.
  orv::UnregisterFileChangeNotify(live);
  // With `live` unregistered, the one matching registration belongs to the dead window. No handler
  // will ever free this record, so the failed post itself has to release it.
  PostCreation(live);
  EXPECT_EQ(orv::LiveOwnFileChangeRecords(), 0u);
  orv::UnregisterFileChangeNotify(dead);
}

TEST_F(FileChangeNotifyTest, OnlySmartphonesOfOs3KeepTheirOwnList) {
  struct Case {
    const char* what;
    Profile registeredOn, postedOn;
    bool heard;
  };
  // The third row separates registering from posting. The registration was made where no own list
  // is kept, so a later post on a Smartphone of OS 3 finds no entry for the window.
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
      // The inner braces end this profile before the next one begins, so registration and post can
      // each run on a different device.
      ScopedProfile scoped(c.registeredOn);
      ASSERT_NE(Watch(w, "/w", true, kOwnMask), 0);
    }
    {
      ScopedProfile scoped(c.postedOn);
      orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/a.mp3"));
    }
    Pump();
    EXPECT_EQ(heard_[w], c.heard ? Lines{"own create /w/a.mp3"} : Lines{});
    // Unregistered, it hears nothing more.
    orv::UnregisterFileChangeNotify(w);
    // The posting profile is set again so that the last check means something: in the OS 3 row the
    // same post was heard before, and the silence now comes from unregistering.
    ScopedProfile scoped(c.postedOn);
    EXPECT_EQ(PostCreation(w), Lines{});
  }
}

TEST_F(FileChangeNotifyTest, AFailedRegistrationLeavesNoOwnEntry) {
  ScopedProfile phone(Phone(3));
  HWND w = NewWindow();
  // A limit of 0 makes the shell refuse the watch. The check after it is an EXPECT, so the limit
  // is lifted again even if that check fails, and later tests are not starved of watches.
  sh::SetWatchLimitForTesting(0);
  EXPECT_EQ(Watch(w, "/w", true, kOwnMask), 0);
  sh::SetWatchLimitForTesting(SIZE_MAX);
  // The shell's refusal must also keep the window out of the own list. Otherwise this post would
  // reach a window whose caller was told that registration failed.
  EXPECT_EQ(PostCreation(w), Lines{});
}

TEST_F(FileChangeNotifyTest, ShellAndOwnRecordsAreBothFreedThroughOneCall) {
  ScopedProfile phone(Phone(3));
  HWND w = WatchingW(NewWindow());
  // The player makes a file: the shell reports it and so does the player.
  Touch("/w/new.mp3");
  orv::PostOwnFileChangeNotify(kCreate, WidePath("/w/new.mp3"));
  // The shell's report arrives in its own time, so the test waits for two lines instead of pumping
  // once. Their order is not fixed, hence the sort before comparing.
  Lines heard = Await(w, 2);
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (Lines{"create /w/new.mp3", "own create /w/new.mp3"}));
  // TearDown checks both kinds were released.
}

}  // namespace

}  // namespace foundation_file_change_notify_test
