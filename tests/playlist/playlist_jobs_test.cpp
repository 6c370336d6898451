// The background playlist jobs (Saver, Duplicator, Updater) and their scheduler, driven through their
// windows with a fake clock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/text/string_list.h"
#include "platform/shell/file_notify.h"
#include "platform/sync/event.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/job_scheduler.h"
#include "playlist/playlist.h"
#include "playlist/playlist_jobs.h"
#include "playlist/playlist_saving.h"
#include "playlist_test_support.h"
#include "support/fifo_watch.h"
#include "support/test_dir.h"

namespace orv::playlist_playlist_jobs_test {
namespace {

namespace ui = plat::ui;
namespace shell = plat::shell;
using testing::FakeCore;
using testing::Paths;

void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

// Time passes in steps, the queue handled after each.
void Advance(plat::time::FakeClock& clock, uint32_t ms, uint32_t step = 50) {
  Pump();
  for (uint32_t t = 0; t < ms; t += step) {
    clock.Advance(step);
    Pump();
  }
}

// A core whose deferred timers are window timers (the same ticks), and that records what the jobs
// tell the library.
class JobCore : public FakeCore {
 public:
  bool paused = false;
  std::vector<std::pair<bool, std::u16string>> missing;
  std::vector<std::u16string> present;
  int32_t AddJobTime(int32_t value) override { return scheduler ? scheduler->AddTime(value) : 0; }
  int32_t IsPaused() override { return paused ? 1 : 0; }
  int32_t IsLibraryRowCurrent(const std::u16string&) override { return 0; }
  int32_t MarkMissing(bool prefix, const std::u16string& path) override {
    missing.emplace_back(prefix, path);
    return 1;
  }
  int32_t MarkSourcePresent(const std::u16string& path) override {
    present.push_back(path);
    return 1;
  }
  void RegisterJob(ui::HWND job, std::atomic<uint32_t>* state) override {
    if (scheduler) scheduler->RegisterJob(job, state);
  }
  void UnregisterJob(ui::HWND job, std::atomic<uint32_t>* state) override {
    if (scheduler) scheduler->UnregisterJob(job, state);
  }
  void ScheduleDeferred(ui::HWND window, uint32_t id, uint32_t ms) override { ui::SetTimer(window, id, ms, nullptr); }
  void CancelDeferred(ui::HWND window, uint32_t id) override { ui::KillTimer(window, id); }
  std::u16string GetFileFilter(int32_t kind) override {
    return kind == 4 ? u"Playlists|*.m3u8;*.pls" : u"Media|*.mp3;*.ogg";
  }
  JobScheduler* scheduler = nullptr;
};

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlaylistCore(&core);
    SetEntryProbeForTesting([](const std::u16string&) { return true; });
  }
  void TearDown() override {
    Pump();
    SetPlaylistCore(nullptr);
    SetEntryProbeForTesting(nullptr);
  }
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock useClock{clock};
  JobCore core;
  TestDir dir;
};

std::vector<std::u16string> FileEntries(const std::string& path) {
  if (!std::filesystem::exists(path)) return {};
  Playlist read;
  read.LoadPlaylist(plat::text::Utf8ToUtf16(path));
  return Paths(read);
}

// ---- Scheduler -------------------------------------------------------------------------------------------

TEST(JobSchedulerTest, ReadQuotaByPriority) {
  const std::pair<int32_t, uint32_t> levels[] = {{-3, 120}, {-1, 120}, {0, 80}, {1, 20}, {2, 5}, {9, 5}};
  for (auto [level, quota] : levels) {
    JobScheduler scheduler;
    EXPECT_EQ(scheduler.ReadQuota(), 80u);
    scheduler.SetPriority(level);
    EXPECT_EQ(scheduler.ReadQuota(), quota) << level;
  }
  JobScheduler scheduler;
  scheduler.SetPriority(1);
  std::vector<int> ends;
  for (int call = 1; call <= 40; ++call)
    if (scheduler.AddTime(1)) ends.push_back(call);
  EXPECT_EQ(ends, (std::vector<int>{20, 40}));
}

// The library drives the scheduler from its own threads while the job windows live on this one.
TEST(JobSchedulerTest, StatesFromAnotherThread) {
  JobScheduler scheduler;
  ui::HWND job = testing::MakeRecorder();
  std::atomic<uint32_t> word{JOB_RUNNING};
  EXPECT_EQ(scheduler.GetMode(), 2u);
  scheduler.RegisterJob(job, &word);  // paused at construction
  EXPECT_EQ(word.load(), JOB_PAUSED);
  EXPECT_EQ(scheduler.GetJobCount(), 1u);
  EXPECT_EQ(scheduler.GetMode(), 3u);

  auto onLibraryThread = [&](auto call) { std::async(std::launch::async, call).get(); };
  auto timers = [&] {
    std::vector<uintptr_t> ids;
    ui::MSG msg;
    while (ui::PeekMessage(&msg, job, ui::WM_TIMER, ui::WM_TIMER, ui::PM_REMOVE)) ids.push_back(msg.wParam);
    return ids;
  };
  EXPECT_EQ(timers(), (std::vector<uintptr_t>{TIMER_JOB_INFO}));

  // Timers queued before a resume from a pause go: the job starts over once.
  ui::PostMessage(job, ui::WM_TIMER, TIMER_JOB_SCAN, 0);
  ui::PostMessage(job, ui::WM_TIMER, TIMER_JOB_INFO, 0);
  ui::PostMessage(job, WMU_PL_FLUSH, 0, 0);
  onLibraryThread([&] { scheduler.ResumeAll(); });
  EXPECT_EQ(word.load(), JOB_RUNNING);
  EXPECT_EQ(timers(), (std::vector<uintptr_t>{TIMER_JOB_RESTART}));
  ui::MSG other;
  EXPECT_TRUE(ui::PeekMessage(&other, job, WMU_PL_FLUSH, WMU_PL_FLUSH, ui::PM_REMOVE));

  onLibraryThread([&] { scheduler.SuspendAll(); });
  EXPECT_EQ(word.load(), JOB_SUSPENDED);
  EXPECT_EQ(scheduler.State(), JOB_SUSPENDED);
  onLibraryThread([&] { scheduler.ResumeAll(); });  // from a suspension: no restart
  EXPECT_EQ(timers(), (std::vector<uintptr_t>{TIMER_JOB_INFO, TIMER_JOB_INFO}));

  onLibraryThread([&] { scheduler.PauseAll(); });
  EXPECT_EQ(word.load(), JOB_PAUSED);
  onLibraryThread([&] { scheduler.SuspendAll(); });  // nothing while paused
  EXPECT_EQ(word.load(), JOB_PAUSED);
  EXPECT_EQ(timers(), (std::vector<uintptr_t>{TIMER_JOB_INFO}));

  scheduler.UnregisterJob(job, &word);
  scheduler.UnregisterJob(job, &word);  // not registered any more: no change
  EXPECT_EQ(scheduler.GetJobCount(), 0u);
  EXPECT_EQ(scheduler.GetMode(), 4u);
  ui::DestroyWindow(job);
}

TEST(JobSchedulerTest, RemovingFromAnotherThreadsQueue) {
  ui::HWND window = testing::MakeRecorder();
  ui::PostMessage(window, ui::WM_TIMER, 7, 0);
  ui::PostMessage(window, ui::WM_TIMER, 8, 0);
  ui::PostMessage(window, WMU_PL_FLUSH, 0, 0);
  size_t peeked = 0;
  size_t removed = 0;
  std::async(std::launch::async, [&] {
    ui::MSG msg;
    // The caller's own queue holds none of them.
    while (ui::PeekMessage(&msg, window, ui::WM_TIMER, ui::WM_TIMER, ui::PM_REMOVE)) ++peeked;
    removed = ui::RemovePostedMessages(window, ui::WM_TIMER, ui::WM_TIMER);
  }).get();
  EXPECT_EQ(peeked, 0u);
  EXPECT_EQ(removed, 2u);
  ui::MSG msg;
  EXPECT_FALSE(ui::PeekMessage(&msg, window, ui::WM_TIMER, ui::WM_TIMER, ui::PM_NOREMOVE));
  EXPECT_TRUE(ui::PeekMessage(&msg, window, WMU_PL_FLUSH, WMU_PL_FLUSH, ui::PM_REMOVE));
  ui::DestroyWindow(window);
}

// ---- Saver ---------------------------------------------------------------------------------------------

TEST_F(JobsTest, SaverWritesOnceAfterABurst) {
  const std::string file = dir / "list.lst";
  Playlist list;
  list.SetSource(plat::text::Utf8ToUtf16(file));
  for (int i = 0; i < 10; ++i) {
    list.Insert(u"/m/" + std::u16string(1, char16_t(u'a' + i)) + u".mp3", -1, nullptr, -2);
    Advance(clock, 100);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  Advance(clock, 1000);
  ASSERT_EQ(FileEntries(file).size(), 10u);
  std::filesystem::remove(file);
  Advance(clock, 10000);
  EXPECT_FALSE(std::filesystem::exists(file)) << "written a second time";
}

TEST_F(JobsTest, SaverWaitsWhilePlaying) {
  const std::string file = dir / "list.lst";
  Playlist list;
  list.SetSource(plat::text::Utf8ToUtf16(file));
  core.playing = true;
  list.Insert(u"/m/a.mp3", -1, nullptr, -2);
  Advance(clock, 5000);
  EXPECT_FALSE(std::filesystem::exists(file));
  core.paused = true;
  Advance(clock, 1100);
  EXPECT_EQ(FileEntries(file), (std::vector<std::u16string>{u"/m/a.mp3"}));
}

// The library pauses and resumes the scheduled jobs from its own thread while a playlist with a file is
// edited: the file is written once, with every edit.
TEST_F(JobsTest, EditsWhileTheSchedulerPausesAndResumes) {
  JobScheduler scheduler;
  core.scheduler = &scheduler;
  Playlist folderList;
  PlaylistJobRequest request;
  request.flags = JOBF_UPDATER | JOBF_SCHEDULED | JOBF_TRACK_INSERTS;
  request.path = u"/nowhere";
  ui::HWND updater = StartPlaylistJob(request, &folderList);
  ASSERT_TRUE(updater);
  auto library = [&](auto call) { std::async(std::launch::async, call).get(); };

  const std::string file = dir / "list.lst";
  Playlist list;
  list.SetSource(plat::text::Utf8ToUtf16(file));
  list.Insert(u"/m/a.mp3", -1, nullptr, -2);
  library([&] { scheduler.ResumeAll(); });
  Advance(clock, 300);
  list.Insert(u"/m/b.mp3", -1, nullptr, -2);
  library([&] { scheduler.SuspendAll(); });
  list.Move(0, 1, 0);
  library([&] { scheduler.PauseAll(); });
  Advance(clock, 300);
  list.Insert(u"/m/c.mp3", 0, nullptr, -2);
  library([&] { scheduler.ResumeAll(); });
  list.Remove(2);
  EXPECT_FALSE(std::filesystem::exists(file));
  Advance(clock, 1100);
  EXPECT_EQ(FileEntries(file), (std::vector<std::u16string>{u"/m/c.mp3", u"/m/b.mp3"}));
  std::filesystem::remove(file);
  Advance(clock, 8000);
  EXPECT_FALSE(std::filesystem::exists(file)) << "written a second time";
  EXPECT_TRUE(ui::IsWindow(updater));
  EXPECT_EQ(scheduler.GetJobCount(), 1u);
  ui::DestroyWindow(updater);
  EXPECT_EQ(scheduler.GetJobCount(), 0u);
  core.scheduler = nullptr;
}

// A title read after an insertion must not drop the insertion's pending save: a flush (or the
// shutdown) still writes it.
TEST_F(JobsTest, EntryChangeKeepsAPendingStructuralSave) {
  const std::string file = dir / "list.lst";
  Playlist list;
  list.SetSource(plat::text::Utf8ToUtf16(file));
  list.Insert(u"/m/a.mp3", -1, nullptr, -2);
  list.Notify(WMU_PL_ENTRY_CHANGED, 0, 0);
  list.Notify(WMU_PL_FLUSH, 0, 0);
  EXPECT_EQ(FileEntries(file), (std::vector<std::u16string>{u"/m/a.mp3"}));

  // A title read alone waits 5 s and does not make a flush write.
  std::filesystem::remove(file);
  list.Notify(WMU_PL_ENTRY_CHANGED, 0, 0);
  list.Notify(WMU_PL_FLUSH, 0, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  Advance(clock, 5100);
  EXPECT_TRUE(std::filesystem::exists(file));
}

// Shutdown while playing: the waiting save is written when the playlist goes.
TEST_F(JobsTest, PendingSaveWrittenAtShutdown) {
  const std::string file = dir / "list.lst";
  core.playing = true;
  {
    Playlist list;
    list.SetSource(plat::text::Utf8ToUtf16(file));
    list.Insert(u"/m/a.mp3", -1, nullptr, -2);
    list.Insert(u"/m/b.mp3", -1, nullptr, -2);
    list.Notify(WMU_PL_ENTRY_CHANGED, 0, 0);
    Advance(clock, 3000);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  EXPECT_EQ(FileEntries(file), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3"}));
}

TEST_F(JobsTest, SourceChangeWritesTheOldFileFirst) {
  const std::string first = dir / "one.lst";
  const std::string second = dir / "two.lst";
  Playlist list;
  list.SetSource(plat::text::Utf8ToUtf16(first));
  list.Insert(u"/m/a.mp3", -1, nullptr, -2);
  list.SetSource(plat::text::Utf8ToUtf16(second));
  EXPECT_EQ(FileEntries(first), (std::vector<std::u16string>{u"/m/a.mp3"}));
  EXPECT_FALSE(std::filesystem::exists(second));
  list.Insert(u"/m/b.mp3", -1, nullptr, -2);
  Advance(clock, 1100);
  EXPECT_EQ(FileEntries(second).size(), 2u);
  EXPECT_EQ(FileEntries(first).size(), 1u);
  // One Saver follows the new path.
  int savers = 0;
  for (ui::HWND w : list.Listeners())
    if (PlaylistJobState* s = GetPlaylistJobState(w); s && (s->flags & JOBF_SAVER)) ++savers;
  EXPECT_EQ(savers, 1);
}

// A playlist's file renamed (by the header's Rename, which writes the new name first, or by Organize,
// which only moves it) while an edit waits for playback to stop: the edit follows the file to its new
// name and the old name is not written again beside it.
TEST_F(JobsTest, ARenamedSourceKeepsItsWaitingEditUnderTheNewNameOnly) {
  const std::string first = dir / "one.lst";
  const std::string second = dir / "two.lst";
  for (const bool writtenFirst : {true, false}) {
    SCOPED_TRACE(writtenFirst ? "new name written before the source moves" : "file only moved");
    std::filesystem::remove(second);
    core.playing = true;
    Playlist list;
    list.SetSource(plat::text::Utf8ToUtf16(first));
    list.Insert(u"/m/a.mp3", -1, nullptr, -2);
    list.Notify(WMU_PL_FLUSH, 0, 0);
    ASSERT_EQ(FileEntries(first).size(), 1u);
    list.Insert(u"/m/b.mp3", -1, nullptr, -2);
    Advance(clock, 3000);
    std::filesystem::rename(first, second);
    if (writtenFirst) ASSERT_EQ(list.Save(plat::text::Utf8ToUtf16(second)), 1);
    list.SetSource(plat::text::Utf8ToUtf16(second));
    EXPECT_FALSE(std::filesystem::exists(first)) << "the old name was written again";
    core.playing = false;
    Advance(clock, 6000);
    EXPECT_EQ(FileEntries(second), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3"}));
    EXPECT_FALSE(std::filesystem::exists(first));
  }
}

// The write fails (the folder is gone): the change stays pending and is written once it can be.
TEST_F(JobsTest, FailedWriteStaysPending) {
  std::filesystem::create_directory(dir / "sub");
  const std::string file = dir / "sub/list.lst";
  Playlist list;
  list.SetSource(plat::text::Utf8ToUtf16(file));
  std::filesystem::remove(dir / "sub");
  list.Insert(u"/m/a.mp3", -1, nullptr, -2);
  Advance(clock, 1100);
  EXPECT_EQ(list.GetSource(), plat::text::Utf8ToUtf16(file));
  std::filesystem::create_directory(dir / "sub");
  list.Notify(WMU_PL_FLUSH, 0, 0);
  EXPECT_EQ(FileEntries(file), (std::vector<std::u16string>{u"/m/a.mp3"}));
}

// A background save that cannot be written (a file stands where its folder should) is told once, not at
// every try; the Saver tries again by itself, and the first write that can be made holds every change.
// After a good save a new failure is told again.
TEST_F(JobsTest, FailedBackgroundSaveIsToldOnceAndWrittenOnceItCanBe) {
  static std::vector<std::pair<std::u16string, uint32_t>> told;
  told.clear();
  SetBackgroundSaveNotifier([](const std::u16string& file, uint32_t error) { told.emplace_back(file, error); });
  const std::string folder = dir / "sub";
  const auto block = [&] {
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
  };
  block();
  // Without a playlist extension the file written is the name with ".m3u".
  const std::string file = folder + "/list";
  const std::u16string written = plat::text::Utf8ToUtf16(file + ".m3u");
  {
    Playlist list;
    list.SetSource(plat::text::Utf8ToUtf16(file));
    list.Insert(u"/m/a.mp3", -1, nullptr, -2);
    Advance(clock, 1100);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, written);
    EXPECT_NE(told[0].second, 0u);
    list.Insert(u"/m/b.mp3", -1, nullptr, -2);
    Advance(clock, 12000);
    EXPECT_EQ(told.size(), 1u) << "told again while it still fails";

    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    Advance(clock, 5100);
    EXPECT_EQ(FileEntries(file + ".m3u"), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3"}));

    block();
    list.Insert(u"/m/c.mp3", -1, nullptr, -2);
    Advance(clock, 1100);
    EXPECT_EQ(told.size(), 2u);
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
  }
  // The list's last change is written as it goes.
  EXPECT_EQ(FileEntries(file + ".m3u").size(), 3u);
  SetBackgroundSaveNotifier(nullptr);
}

// ---- Duplicator ------------------------------------------------------------------------------------------

class FolderListsTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    // No media folders: the lists are filled by hand here.
    watched_.swap(GetSettings().mediaPathWatch);
    CreateFolderLists();
    local = GetLocalContentList();
  }
  void TearDown() override {
    DestroyFolderLists();
    watched_.swap(GetSettings().mediaPathWatch);
    JobsTest::TearDown();
  }
  Playlist* local = nullptr;

 private:
  std::unique_ptr<StringList> watched_;
};

TEST_F(FolderListsTest, MirrorFollowsAndDetachesOnEdit) {
  local->Insert(u"/m/a.mp3", -1, nullptr, -2);
  Playlist mirror;
  mirror.SetSource(std::u16string(kLocalContentSource));
  EXPECT_EQ(Paths(mirror), (std::vector<std::u16string>{u"/m/a.mp3"}));
  local->Insert(u"/m/b.mp3", -1, nullptr, -2);
  local->Move(0, 1, 0);
  EXPECT_EQ(Paths(mirror), Paths(*local));

  mirror.Remove(0);  // an edit of the mirror
  Pump();
  EXPECT_TRUE(mirror.GetSource().empty());
  EXPECT_EQ(Paths(mirror), (std::vector<std::u16string>{u"/m/a.mp3"}));
  EXPECT_TRUE(mirror.Listeners().empty());
  EXPECT_TRUE(local->Listeners().empty());
  local->Insert(u"/m/c.mp3", -1, nullptr, -2);
  EXPECT_EQ(mirror.GetCount(), 1);
}

// The library pausing and resuming clears the Local Content list and fills it again: the mirror keeps
// its current entry.
TEST_F(FolderListsTest, MirrorKeepsItsCurrentEntryAcrossARefill) {
  for (auto p : {u"/m/a.mp3", u"/m/b.mp3", u"/m/c.mp3"}) local->Insert(p, -1, nullptr, -2);
  Playlist mirror;
  mirror.SetSource(std::u16string(kLocalContentSource));
  mirror.SetCurrent(1);
  {
    JobHold hold(&UpdaterHoldCounter());
    local->Clear();
    EXPECT_EQ(mirror.GetCurrentIndex(), -1);
    for (auto p : {u"/m/a.mp3", u"/m/b.mp3", u"/m/c.mp3"}) local->Insert(p, -1, nullptr, -2);
  }
  EXPECT_EQ(mirror.GetCurrentIndex(), 1);
  EXPECT_EQ(mirror.GetSource(), kLocalContentSource);
}

// ---- Detach -------------------------------------------------------------------------------------------

// The detach gives the playlist no source, which destroys the Duplicator windows from inside the
// handler of one of them; nothing of the freed window or state is touched afterwards (the sanitizer
// would tell).
TEST_F(FolderListsTest, DetachInsideItsOwnTeardown) {
  Playlist mirror;
  mirror.SetSource(std::u16string(kLocalContentSource));
  ui::HWND target = nullptr;
  mirror.Notify(WMU_PL_FIND_JOB, JOBF_DUPLICATOR, reinterpret_cast<ui::LPARAM>(&target));
  ASSERT_TRUE(target);
  EXPECT_EQ(ui::SendMessage(target, WMU_JOB_DETACH, 0, 0), 0);
  EXPECT_FALSE(ui::IsWindow(target));
  EXPECT_TRUE(mirror.GetSource().empty());
  EXPECT_TRUE(local->Listeners().empty());
}

// ---- Updater -------------------------------------------------------------------------------------------

// A file change as the shell tells it to a job's window.
void Tell(ui::HWND job, uint32_t event, std::u16string_view path, std::u16string_view renamed = {}) {
  shell::FILECHANGENOTIFY* record = MakeStoredFileChange(event, path);
  std::u16string* copy = nullptr;
  if (!renamed.empty()) {
    copy = new std::u16string(renamed);
    record->fci.dwItem2 = reinterpret_cast<uintptr_t>(copy->c_str());
  }
  ui::SendMessage(job, ui::WM_FILECHANGEINFO, 0, reinterpret_cast<ui::LPARAM>(record));
  delete copy;
}

class UpdaterTest : public JobsTest {
 protected:
  ui::HWND Start(const std::u16string& folder, uint32_t extra = 0, int32_t withSubfolders = 1) {
    PlaylistJobRequest request;
    request.flags = JOBF_UPDATER | JOBF_TRACK_INSERTS | JOBF_WATCH_DRIVES | extra;
    request.path = folder;
    request.patterns = u"*.MP3;*.OGG";
    request.option = withSubfolders;
    return StartPlaylistJob(request, &list);
  }
  // A drive notice as the shell layer gives it (not an own copy); the job keeps only its own copy.
  void TellDrive(ui::HWND job, uint32_t event, const std::u16string& path) {
    shell::FILECHANGENOTIFY record;
    record.dwRefCount = 1;
    record.fci.wEventId = event;
    record.fci.uFlags = shell::SHCNF_PATH;
    record.fci.dwItem1 = reinterpret_cast<uintptr_t>(path.c_str());
    ui::SendMessage(job, ui::WM_FILECHANGEINFO, 0, reinterpret_cast<ui::LPARAM>(&record));
  }
  Playlist list;
};

TEST(UpdaterPatterns, HasPatternExtension) {
  const std::tuple<const char16_t*, const char16_t*, bool> cases[] = {
      {u"*.MP3;*.OGG", u"/m/a.mp3", true},     {u"*.MP3;*.OGG", u"/m/a.OGG", true},
      {u"*.MP3;*.OGG", u"/m/a.txt", false},    {u"*.MP3", u"a.mp", false},
      {u"", u"/m/a.anything", true},           {u"", u"/m/noext", false},
      {u"", u"/m/a.0123456789abcdefg", false},  // extension longer than 15
      {u"*.MP3", u"/m.mp3/file", false},
  };
  for (auto [patterns, path, expected] : cases)
    EXPECT_EQ(HasPatternExtension(patterns, path), expected) << plat::text::Utf16ToUtf8(path);
}

TEST_F(UpdaterTest, FileChangesKeepTheListInStep) {
  ui::HWND job = Start(u"/m");
  ASSERT_TRUE(job);
  Tell(job, shell::SHCNE_CREATE, u"/m/b.mp3");
  Tell(job, shell::SHCNE_CREATE, u"/m/d.mp3");
  Tell(job, shell::SHCNE_CREATE, u"/m/c.mp3");
  Tell(job, shell::SHCNE_CREATE, u"/m/notes.txt");
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{u"/m/b.mp3", u"/m/c.mp3", u"/m/d.mp3"}));
  EXPECT_EQ(core.present.size(), 3u);

  // The same file told again, with other case or after another notice, is not listed twice.
  Tell(job, shell::SHCNE_CREATE, u"/m/B.MP3");
  Tell(job, shell::SHCNE_CREATE, u"/m/c.mp3");
  EXPECT_EQ(list.GetCount(), 3);

  // A listed file renamed: its entry goes and the new name comes at the end.
  Tell(job, shell::SHCNE_RENAMEITEM, u"/m/b.mp3", u"/m/z.ogg");
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{u"/m/c.mp3", u"/m/d.mp3", u"/m/z.ogg"}));
  // An unlisted media file renamed comes in at its sorted place.
  Tell(job, shell::SHCNE_RENAMEITEM, u"/m/x.txt", u"/m/cc.mp3");
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{u"/m/c.mp3", u"/m/cc.mp3", u"/m/d.mp3", u"/m/z.ogg"}));
  // A name the list does not take only removes the entry.
  Tell(job, shell::SHCNE_RENAMEITEM, u"/m/d.mp3", u"/m/d.txt");
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{u"/m/c.mp3", u"/m/cc.mp3", u"/m/z.ogg"}));
  Tell(job, shell::SHCNE_DELETE, u"/m/C.MP3");
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{u"/m/cc.mp3", u"/m/z.ogg"}));
  const std::vector<std::pair<bool, std::u16string>> missing = {
      {false, u"/m/b.mp3"}, {false, u"/m/d.mp3"}, {false, u"/m/C.MP3"}};
  EXPECT_EQ(core.missing, missing);
  EXPECT_EQ(list.GetSource(), u"");
  EXPECT_TRUE(ui::IsWindow(job));  // its own edits do not detach it
  list.Remove(0);                  // someone else's do
  Pump();
  EXPECT_FALSE(ui::IsWindow(job));
  EXPECT_EQ(list.GetCount(), 1);
}

// A file its writer has closed: a listed one (made empty, written later) waits to be read again; one the
// job never heard made comes in at its sorted place, as a scan would take it.
TEST_F(UpdaterTest, AFileItsWriterClosedIsReadAgain) {
  ui::HWND job = Start(u"/m");
  ASSERT_TRUE(job);
  Tell(job, shell::SHCNE_CREATE, u"/m/b.mp3");
  const std::u16string title = u"b";
  list.UpdateEntryInfo(0, u"/m/b.mp3", &title, 1000);  // read while it was still being written
  ASSERT_EQ(list.GetEntryInfoPending(0), 0);
  Tell(job, shell::SHCNE_UPDATEITEM, u"/m/b.mp3");
  EXPECT_NE(list.GetEntryInfoPending(0), 0);
  EXPECT_EQ(list.GetEntryLength(0), kLengthUnknown);

  Tell(job, shell::SHCNE_UPDATEITEM, u"/m/a.mp3");
  Tell(job, shell::SHCNE_UPDATEITEM, u"/m/a.txt");
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3"}));
  EXPECT_TRUE(ui::IsWindow(job));
  ui::DestroyWindow(job);
}

TEST_F(UpdaterTest, CardsComingAndGoing) {
  list.Insert(u"/media/card/a.mp3", -1, nullptr, -2);
  list.Insert(u"/media/card2/b.mp3", -1, nullptr, -2);
  list.Insert(u"/m/c.mp3", -1, nullptr, -2);
  ui::HWND job = Start(u"");  // the whole device
  ASSERT_TRUE(job);

  // Back within 4 s: nothing changes.
  TellDrive(job, shell::SHCNE_DRIVEREMOVED, u"/media/card");
  Advance(clock, 2000);
  TellDrive(job, shell::SHCNE_DRIVEADD, u"/media/card");
  Advance(clock, 6000);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_TRUE(core.missing.empty());

  // Left out: its entries go after about 4 s, and only its own (not /media/card2).
  TellDrive(job, shell::SHCNE_DRIVEREMOVED, u"/media/card");
  Advance(clock, 3000);
  EXPECT_EQ(list.GetCount(), 3);
  Advance(clock, 1500);
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{u"/media/card2/b.mp3", u"/m/c.mp3"}));
  EXPECT_EQ(core.missing, (std::vector<std::pair<bool, std::u16string>>{{true, u"/media/card/"}}));
  EXPECT_TRUE(ui::IsWindow(job));
  ui::DestroyWindow(job);
}

// A job with a folder rescans it only for a card that holds it, matched on a path boundary.
TEST_F(UpdaterTest, CardThatHoldsTheFolder) {
  std::filesystem::create_directories(dir / "card/music");
  std::filesystem::create_directories(dir / "card2/music");
  WriteText(dir / "card/music/a.mp3", "x");
  ui::HWND job = Start(dir.u("card/music"));
  ASSERT_TRUE(job);
  TellDrive(job, shell::SHCNE_DRIVEADD, dir.u("card2"));  // other card
  TellDrive(job, shell::SHCNE_DRIVEADD, dir.u("ca"));     // a prefix, not a folder above
  Advance(clock, 200, 10);
  EXPECT_EQ(list.GetCount(), 0);
  TellDrive(job, shell::SHCNE_DRIVEADD, dir.u("card"));
  Advance(clock, 200, 10);
  EXPECT_EQ(Paths(list), (std::vector<std::u16string>{dir.u("card/music/a.mp3")}));
  ui::DestroyWindow(job);
}

// A folder renamed, moved away or moved in takes its files along, each time in one batch: no entry is
// left that names no file, and the library hears that every path below the old place is missing.
TEST_F(UpdaterTest, FoldersTakeTheirFilesAlong) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "m/album/cd2");
  for (auto name :
       {"m/a.mp3", "m/z.mp3", "m/album/01.mp3", "m/album/02.ogg", "m/album/cover.jpg", "m/album/cd2/03.mp3"})
    WriteText(dir / name, "x");
  const std::u16string m = dir.u("m") + u"/";
  auto listed = [&] {
    std::vector<std::string> names;
    for (const auto& path : Paths(list)) names.push_back(plat::text::Utf16ToUtf8(path.substr(m.size())));
    return names;
  };
  using Names = std::vector<std::string>;
  ui::HWND job = Start(dir.u("m"));
  ASSERT_TRUE(job);
  for (auto name : {"m/album/02.ogg", "m/z.mp3", "m/album/cd2/03.mp3", "m/a.mp3", "m/album/01.mp3"})
    Tell(job, shell::SHCNE_CREATE, dir.u(name));
  ASSERT_EQ(listed(), (Names{"a.mp3", "album/01.mp3", "album/02.ogg", "album/cd2/03.mp3", "z.mp3"}));
  const ui::HWND listener = testing::MakeRecorder();
  list.AddListener(listener);
  // The listener heard one batch: it opens first and closes last.
  const auto inOneBatch = [&] {
    const auto heard = testing::Messages(listener);
    testing::HeardLog().clear();
    const auto batch = [](const auto& h) { return std::get<0>(h) == WMU_PL_BATCH; };
    return std::count_if(heard.begin(), heard.end(), batch) == 2 && batch(heard.front()) &&
           std::get<1>(heard.front()) == 0 && batch(heard.back()) && std::get<1>(heard.back()) == 1;
  };
  using Missing = std::vector<std::pair<bool, std::u16string>>;
  testing::HeardLog().clear();
  core.missing.clear();

  fs::rename(dir / "m/album", dir / "m/disc");
  Tell(job, shell::SHCNE_RENAMEFOLDER, dir.u("m/album"), dir.u("m/disc"));
  EXPECT_EQ(listed(), (Names{"a.mp3", "disc/01.mp3", "disc/02.ogg", "disc/cd2/03.mp3", "z.mp3"})) << "renamed within";
  EXPECT_EQ(core.missing, (Missing{{true, m + u"album/"}}));
  EXPECT_TRUE(inOneBatch());

  fs::rename(dir / "m/disc", dir / "out");
  Tell(job, shell::SHCNE_RMDIR, dir.u("m/disc"));
  EXPECT_EQ(listed(), (Names{"a.mp3", "z.mp3"})) << "moved away";
  EXPECT_EQ(core.missing, (Missing{{true, m + u"album/"}, {true, m + u"disc/"}}));
  EXPECT_TRUE(inOneBatch());

  fs::rename(dir / "out", dir / "m/back");
  Tell(job, shell::SHCNE_MKDIR, dir.u("m/back"));
  const Names back = {"a.mp3", "back/01.mp3", "back/02.ogg", "back/cd2/03.mp3", "z.mp3"};
  EXPECT_EQ(listed(), back) << "moved in";
  EXPECT_TRUE(inOneBatch());
  // What the folder holds may be told as created too; and a folder's path is a boundary.
  Tell(job, shell::SHCNE_CREATE, dir.u("m/back/cd2/03.mp3"));
  Tell(job, shell::SHCNE_MKDIR, dir.u("m/back/cd2"));
  Tell(job, shell::SHCNE_RMDIR, dir.u("m/bac"));
  EXPECT_EQ(listed(), back);
  EXPECT_EQ(core.missing.size(), 3u);
  Pump();
  EXPECT_TRUE(ui::IsWindow(job)) << "its own edits do not detach it";
  ui::DestroyWindow(job);

  // Without subfolders no file of a subfolder comes in; the folder itself going still takes all.
  fs::create_directories(dir / "m/more");
  WriteText(dir / "m/more/04.mp3", "x");
  job = Start(dir.u("m"), 0, 0);
  Tell(job, shell::SHCNE_MKDIR, dir.u("m/more"));
  fs::rename(dir / "m/back", dir / "m/more2");
  Tell(job, shell::SHCNE_RENAMEFOLDER, dir.u("m/back"), dir.u("m/more2"));
  EXPECT_EQ(listed(), (Names{"a.mp3", "z.mp3"}));
  Tell(job, shell::SHCNE_RMDIR, dir.u("m"));
  EXPECT_EQ(list.GetCount(), 0);
  ui::DestroyWindow(job);
  ui::DestroyWindow(listener);
}

// A hung file (a stalled mount) costs the window one bounded wait; the pass goes on past it and
// reads it once it answers.
TEST_F(UpdaterTest, HungFileDoesNotFreezeTheWindow) {
  plat::sync::Event release(true, false);
  std::atomic<int> looks{0};
  SetEntryProbeForTesting([&](const std::u16string& path) {
    ++looks;
    if (path == u"/m/hung.mp3") plat::sync::WaitForSingleObject(release, plat::sync::INFINITE);
    return true;
  });
  core.onRead = [](Playlist& p, int32_t index, const std::u16string&) { p.MarkEntryInfoPending(index, true); };
  ui::HWND job = Start(u"/m");
  list.Notify(WMU_JOB_HOLD, JOBF_UPDATER, 1);
  for (auto p : {u"/m/a.mp3", u"/m/hung.mp3", u"/m/c.mp3"}) list.Insert(p, -1, nullptr, -2);
  list.Notify(WMU_JOB_HOLD, JOBF_UPDATER, 0);
  const auto before = std::chrono::steady_clock::now();
  Advance(clock, 1100);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(core.reads, (std::vector<int32_t>{0}));  // c waits while the look at hung.mp3 hangs
  release.Set();
  StopEntryProbe();  // the look that hung has ended
  Advance(clock, 2100);
  EXPECT_EQ(core.reads, (std::vector<int32_t>{0, 1, 2}));
  ui::DestroyWindow(job);
  StopEntryProbe();
}

// A FIFO among the files (a playlist planted in a watched folder) answers the look at once, refused, and
// stopping the looks never waits on it.
TEST(EntryProbe, AFifoIsAnsweredAtOnce) {
  TestDir dir;
  const std::string fifo = dir / "planted.m3u8";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FifoWatch watch(fifo);
  bool answered = false;
  for (int i = 0; i < 40 && !answered; ++i) answered = ProbeEntryFile(dir.u("planted.m3u8"));
  StopEntryProbe();
  EXPECT_TRUE(watch.Returned()) << "the look waited on the FIFO";
  EXPECT_TRUE(answered);
}

// ---- The playlist files list ---------------------------------------------------------------------------

// The folder lists made as the player makes them, over real folders: the media folders watched and the
// folder playlists are saved into ("lists").
class PlaylistFilesListTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    std::copy_n(GetSettings().playlistLocation, 260, savedLocation_);
    watched_.swap(GetSettings().mediaPathWatch);
    // The test folders lie in the temporary folder, which media folders leave out by default.
    excluded_.swap(GetSettings().mediaPathExclude);
    GetSettings().mediaPathExclude = std::make_unique<StringList>(u"/proc");
    std::filesystem::create_directories(dir / "lists");
    std::filesystem::create_directories(dir / "music");
    const std::u16string lists = dir.u("lists");
    std::fill_n(GetSettings().playlistLocation, 260, u'\0');
    std::copy(lists.begin(), lists.end(), GetSettings().playlistLocation);
  }
  void TearDown() override {
    DestroyFolderLists();
    GetSettings().mediaPathWatch.reset();
    watched_.swap(GetSettings().mediaPathWatch);
    GetSettings().mediaPathExclude.swap(excluded_);
    std::copy_n(savedLocation_, 260, GetSettings().playlistLocation);
    JobsTest::TearDown();
  }
  // Makes the lists with `watched` as the media folders ('|' between them; null: none) and lets the
  // scans run.
  Playlist& Start(const char16_t* watched) {
    GetSettings().mediaPathWatch.reset(watched ? new StringList(watched) : nullptr);
    CreateFolderLists();
    Advance(clock, 500, 10);
    return *GetPlaylistFilesList();
  }
  ui::HWND Updater(Playlist& list) {
    ui::HWND found = nullptr;
    list.Notify(WMU_PL_FIND_JOB, JOBF_UPDATER, reinterpret_cast<ui::LPARAM>(&found));
    return found;
  }

 private:
  char16_t savedLocation_[260] = {};
  std::unique_ptr<StringList> watched_, excluded_;
};

// The playlists kept in the save folder are offered wherever it lies: searched on its own when no media
// folder holds it, once when one does.
TEST_F(PlaylistFilesListTest, TheSaveFolderIsAlwaysSearched) {
  WriteText(dir / "lists/Kept.m3u8", "/m/a.mp3\n");
  WriteText(dir / "music/Road.pls", "[playlist]\nFile1=/m/b.mp3\n");
  WriteText(dir / "music/song.mp3", "x");
  const std::u16string kept = dir.u("lists/Kept.m3u8"), road = dir.u("music/Road.pls");
  const std::u16string music = dir.u("music"), above = dir.u();
  const struct {
    const char* what;
    const char16_t* watched;
    std::vector<std::u16string> listed;
  } cases[] = {
      {"no media folder", nullptr, {kept}},
      {"a media folder beside it", music.c_str(), {road, kept}},
      {"a media folder above it", above.c_str(), {kept, road}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::u16string> listed = Paths(Start(c.watched));
    std::sort(listed.begin(), listed.end());
    std::vector<std::u16string> expected = c.listed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    DestroyFolderLists();
  }
}

// Renaming a playlist writes the new file (the player lists it at once) and tells the watcher of the
// rename: the list holds the new name once, whichever comes first, and deleting it leaves nothing behind.
TEST_F(PlaylistFilesListTest, ARenamedPlaylistIsListedOnceWhoeverAddsIt) {
  WriteText(dir / "lists/Old.m3u8", "/m/a.mp3\n");
  Playlist& files = Start(nullptr);
  const std::u16string old = dir.u("lists/Old.m3u8"), named = dir.u("lists/Named.m3u8"),
                       again = dir.u("lists/Again.m3u8");
  ASSERT_EQ(Paths(files), (std::vector<std::u16string>{old}));
  const ui::HWND updater = Updater(files);
  ASSERT_TRUE(updater);

  NotePlaylistFileSaved(named);
  Tell(updater, shell::SHCNE_RENAMEITEM, old, named);
  EXPECT_EQ(Paths(files), (std::vector<std::u16string>{named})) << "the player's save first";

  Tell(updater, shell::SHCNE_RENAMEITEM, named, again);
  NotePlaylistFileSaved(again);
  EXPECT_EQ(Paths(files), (std::vector<std::u16string>{again})) << "the watcher first";

  Tell(updater, shell::SHCNE_DELETE, again);
  EXPECT_TRUE(Paths(files).empty());
  Pump();
  EXPECT_TRUE(ui::IsWindow(updater)) << "the player's own notes do not detach the watcher";
}

}  // namespace
}  // namespace orv::playlist_playlist_jobs_test
