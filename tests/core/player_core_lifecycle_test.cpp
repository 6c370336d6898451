// Construction, start-up and shutdown order, the singleton after shutdown and the play guard.
#include <atomic>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "platform/sync/thread.h"

namespace orv::testing::core_player_core_lifecycle_test {
namespace {

// Fake module records whose slots write to the log.
int32_t DecInit() {
  Log("dec.init");
  return 0;
}
void DecQuit() { Log("dec.quit"); }
int32_t DspInit() {
  Log("dsp.init");
  return 0;
}
void DspQuit() { Log("dsp.quit"); }
int32_t GenInit() {
  Log("gen.init");
  return 0;
}
void GenQuit() { Log("gen.quit"); }
// Formats the code as uppercase hex without a prefix, so 0x2004 is logged as "gen.notify:2004".
// The fixed text takes 11 characters and a 32-bit code at most 8, which leaves room for the
// terminator in the 32 bytes.
int32_t GenNotify(uint32_t code, void*, uint32_t, void*, uint32_t) {
  char text[32];
  snprintf(text, sizeof text, "gen.notify:%X", code);
  Log(text);
  return -1;
}
void ReaderInit(ReaderRecord*) { Log("reader.init"); }
void ReaderQuit(ReaderRecord*) { Log("reader.quit"); }

class CoreLifecycle : public CoreFixture {
 protected:
  // Fills the records and hands their addresses to the fixture's registry. A test calls this
  // before MakeCore, so the records are already registered when Start runs their init slots.
  void RegisterFakes() {
    dec.version = DEC_MODULE_VERSION;
    dec.init = &DecInit;
    dec.quit = &DecQuit;
    dsp.versionAndFlags = DSP_MODULE_VERSION;
    dsp.init = &DspInit;
    dsp.quit = &DspQuit;
    gen.version = 2;
    gen.init = &GenInit;
    gen.quit = &GenQuit;
    gen.notify = &GenNotify;
    reader.versionAndCaps = 3;
    reader.init = &ReaderInit;
    reader.quit = &ReaderQuit;
    registry.RegisterDecoderModule(&dec, nullptr, nullptr);
    registry.RegisterDspModule(&dsp, nullptr, nullptr);
    registry.RegisterGenModule(&gen, nullptr, nullptr);
    registry.RegisterReaderRecord(&reader, nullptr, nullptr);
  }
  // The empty braces zero the slots, so the ones RegisterFakes does not fill are null rather than
  // garbage.
  DecModule dec{};
  DspModule dsp{};
  GenModule gen{};
  ReaderRecord reader{};
};

// The values go into the store and are loaded before MakeCore, because the core takes them over as
// it is constructed. Both oversized numbers are deliberate: 0x1228 comes back as 0x28 and 0x101 as
// 1.
TEST_F(CoreLifecycle, ConstructionSetsTheInitialState) {
  store.PutDword(u"preampEnabled", 1);
  store.PutDword(u"preampValue2", 0x1228);
  store.PutDword(u"autoLoadEqEnabled", 0x101);
  store.PutDword(u"ourVolume", 200);
  settings.Load();
  PlayerCore& c = MakeCore();
  EXPECT_EQ(c.State(), kStateStopped);
  EXPECT_EQ(c.GetPositionMs(), -1);
  EXPECT_EQ(c.GetVolume(), 200);  // the device's volume: the player's own on this system
  EXPECT_EQ(c.PlayGuard(), 0);
  EXPECT_EQ(c.NextMarkerId(), 2);
  ASSERT_EQ(c.ServiceSet().size(), 1u);
  EXPECT_EQ(plat::text::ToString(*c.ServiceSet().begin()), u"{D21EF878-87BC-4277-92EA-585E16C7AFD9}");
  EXPECT_EQ(c.Equalizer().Values().enabled, 1u);
  EXPECT_EQ(c.Equalizer().Values().preamp, 0x28);  // low byte
  EXPECT_EQ(c.Equalizer().Values().autoLoad, 1);
  ASSERT_TRUE(c.CurrentItem());
  EXPECT_EQ(Count(c.CurrentItem()), 0);
  EXPECT_FALSE(c.IsStarted());
  // No module Init runs at construction.
  EXPECT_EQ(std::count(log.begin(), log.end(), "dec.init"), 0);
}

// Compares the whole log with an exact list, so an extra, missing or swapped step fails. The log
// is cleared after MakeCore to leave out whatever construction wrote.
TEST_F(CoreLifecycle, StartAndShutdownRunInTheirOrder) {
  RegisterFakes();
  PlayerCore& c = MakeCore();
  log.clear();
  c.Start();
  const std::string db = "lib.start:" + folder + "/metadata.db";
  const std::vector<std::string> start = {"reader.init",
                                          "dec.init",
                                          "dsp.init",
                                          "gen.init",
                                          "lib.limits:4194304,67108864,33554432",
                                          "lib.sub:1",
                                          "lib.sub:8",
                                          "lib.sub:9",
                                          "lib.sub:7",
                                          "lib.sub:10",
                                          db,
                                          "gen.notify:2004",
                                          "lib.reopen",
                                          "timer:13,60000"};
  std::vector<std::string> seen;
  // With position 0, rfind can match only at the start of the entry, so this drops exactly the
  // entries that begin with "skin.".
  for (auto& e : log)
    if (e.rfind("skin.", 0) != 0) seen.push_back(e);
  EXPECT_EQ(seen, start);

  // Saving happens before the log is cleared, so its entries cannot mix with those of the
  // shutdown.
  c.SaveState(true);
  log.clear();
  // The general module hears 2005 while it is still initialised. Then the modules quit in the
  // order they were initialised, and the five library subscriptions end before the library itself
  // shuts down.
  c.Shutdown();
  // The deferred timers go with the modules: the idle timer (10) stops.
  const std::vector<std::string> shutdown = {
      "gen.notify:2005", "reader.quit", "dec.quit",    "dsp.quit",     "gen.quit",       "kill:10",     "lib.unsub:1",
      "lib.unsub:8",     "lib.unsub:9", "lib.unsub:7", "lib.unsub:10", "lib.shutdown:1", "vis.deleted", "skin.deleted"};
  EXPECT_EQ(log, shutdown);
  EXPECT_EQ(c.PlayGuard(), kPlayGuardShutDown);
  EXPECT_EQ(c.Library(), nullptr);
  EXPECT_FALSE(c.CurrentItem());
  EXPECT_EQ(c.GetPlaylist(), nullptr);

  // Each runs once.
  log.clear();
  c.Start();
  c.Shutdown();
  EXPECT_TRUE(log.empty());
}

TEST_F(CoreLifecycle, SuspendedLibraryIsReopenedUnderFlag8) {
  store.PutDword(u"suspendLibraryWhilePlaying", 1);
  settings.Load();
  PlayerCore& c = MakeCore();
  c.Start();
  // The flag entries must be direct neighbours of the reopen: 8/8 just before it and 0/8 just
  // after, so the flag covers the reopen and nothing else.
  auto at = std::find(log.begin(), log.end(), "lib.reopen");
  ASSERT_NE(at, log.end());
  EXPECT_EQ(*(at - 1), "lib.flags:8/8");
  EXPECT_EQ(*(at + 1), "lib.flags:0/8");
}

TEST_F(CoreLifecycle, MissingLibraryFolderAsksOnceAndYesResetsIt) {
  const std::u16string gone = plat::text::Utf8ToUtf16(folder + "/card-gone");
  // Each pass writes the missing folder again and builds a new core, since answering yes empties
  // the setting. Clearing the log keeps the first pass's lib.start entry from satisfying the
  // second search.
  for (bool yes : {false, true}) {
    std::copy(gone.begin(), gone.end(), settings.metadataLocation);
    // The copy brings no terminator, so it is added here; otherwise the rest of an older, longer
    // path would follow.
    settings.metadataLocation[gone.size()] = 0;
    mainWindow.answerYes = yes;
    mainWindow.questions = 0;
    log.clear();
    PlayerCore& c = MakeCore();
    c.Start();
    EXPECT_EQ(mainWindow.questions, 1);
    const std::string expected = "lib.start:" + (yes ? folder : folder + "/card-gone") + "/metadata.db";
    EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end()) << yes;
    // Yes leaves an empty location, and the library then opens in the fixture's folder. No keeps
    // the missing path, and the library is started with it all the same.
    EXPECT_EQ(settings.metadataLocation[0] == 0, yes);
  }
}

// The outer start adds one to runs and the refused inner start adds another, giving 2 with nested
// still 0. The guard is then back at 0, so a later start is accepted and runs reaches 3.
TEST_F(CoreLifecycle, PlayGuardLetsOneStartRunAtATime) {
  PlayerCore& c = MakeCore();
  int runs = 0, nested = 0;
  EXPECT_TRUE(c.RunGuardedStart([&] {
    ++runs;
    // A start that arrives while one runs does nothing.
    if (!c.RunGuardedStart([&] { ++nested; })) ++runs;
  }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(c.PlayGuard(), 0);
  EXPECT_TRUE(c.RunGuardedStart([&] { ++runs; }));
  EXPECT_EQ(runs, 3);
}

TEST_F(CoreLifecycle, NothingStartsAfterShutdownFromAnyThread) {
  PlayerCore& c = MakeCore();
  c.Start();
  std::atomic<bool> shutDown{false};
  std::atomic<int> lateRuns{0}, lateCalls{0};
  plat::sync::Thread late;
  ASSERT_TRUE(late.Start([&](plat::sync::StopToken stop) -> uint32_t {
    while (!stop.StopRequested()) {
      // Read before the call, so a true value means Shutdown had already returned when this start
      // was tried. Reading it afterwards would count starts that began during the shutdown as
      // late.
      const bool after = shutDown.load();
      const bool ran = c.RunGuardedStart([] {});
      (void)c.GetCurrentFile();
      if (after) {
        ++lateCalls;
        if (ran) ++lateRuns;
      }
      // Ends the loop after 1001 late calls even if no stop is requested.
      if (lateCalls.load() > 1000) break;
    }
    return 0;
  }));
  c.Shutdown();
  shutDown = true;
  late.Join();
  // Without at least one late call, the zero late runs below would prove nothing.
  EXPECT_GT(lateCalls.load(), 0);
  EXPECT_EQ(lateRuns.load(), 0);
  EXPECT_EQ(c.PlayGuard(), kPlayGuardShutDown);
}

TEST_F(CoreLifecycle, LateCallsAfterShutdownDoNothing) {
  PlayerCore& c = MakeCore();
  c.Start();
  c.Shutdown();
  log.clear();
  const std::u16string path = u"/music/a.mp3";
  c.SwitchCurrentItem(&path, &path);
  EXPECT_EQ(c.SendPlayerEvent(22, 0), 0);
  c.OnTimer(TIMER_TRACK_CHANGED);
  c.OnLibraryEvent(EVT_LIBRARY_ITEM_REPLACED, u"");
  c.SetEqValue(EQ_RESET, 0);
  c.RecordPlayedInLibrary(path);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(c.GetCurrentFile(), u"");
}

// Forgets any earlier core first, so that the one built here uses this environment.
TEST_F(CoreLifecycle, GetPlayerCoreNeverBuildsASecondCore) {
  ForgetPlayerCore();
  CoreEnvironment env = Environment();
  SetPlayerCoreEnvironment(&env);
  EXPECT_EQ(PeekPlayerCore(), nullptr);
  PlayerCore* first = GetPlayerCore();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetPlayerCore(), first);
  EXPECT_EQ(PeekPlayerCore(), first);
  first->Start();
  first->Shutdown();
  // The shut-down core answers until the window frees it; then nothing does.
  EXPECT_EQ(GetPlayerCore(), first);
  EXPECT_FALSE(first->RunGuardedStart([] {}));
  // Frees the core, so first must not be used after this. GetPlayerCore then answers null instead
  // of building a replacement.
  DestroyPlayerCore();
  EXPECT_EQ(GetPlayerCore(), nullptr);
  EXPECT_EQ(PeekPlayerCore(), nullptr);
  // env is a local, so the pointer to it is withdrawn before it goes out of scope. Forgetting the
  // core afterwards lets a later test build one again.
  SetPlayerCoreEnvironment(nullptr);
  ForgetPlayerCore();
}

}  // namespace
}  // namespace orv::testing::core_player_core_lifecycle_test
