// Playback control over a fake decoder that produces a PCM ramp on its own decode thread: start, end of
// stream and the advance, pause, seek, stop, next and back, one start at a time, resume positions.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core_fixture.h"
#include "message_pump.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv::testing::core_player_core_playback_test {
namespace {

// ---- The fake decoder ----------------------------------------------------------------------------------
// Mono 16-bit at 1000 frames a second; frame n carries the sample n & 0x7FFF. "*.fak" files last as
// many ms as their name says before the extension ("/m/300.fak": 300 ms); "fail" in a name fails play.
struct FakeDecoder {
  static constexpr int32_t kRate = 1000;
  static constexpr int32_t kChunk = 20;

  std::mutex mutex;
  std::vector<std::string> calls;  // "play:/m/a.fak", "pause", "unpause", "stop", "seek:N"
  std::vector<int16_t> produced;   // every sample written, in order
  std::atomic<int64_t> frame{0};
  std::atomic<int64_t> lengthFrames{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> hold{false};  // produce nothing (position stays where it is)
  std::atomic<int32_t> playCalls{0};
  std::atomic<int32_t> running{0};  // decode threads alive
  plat::sync::Thread thread;
  // When set, play waits on `release` after signalling `entered`.
  std::atomic<bool> blockInPlay{false};
  plat::sync::Event entered{true, false};
  plat::sync::Event release{true, false};
  std::function<void()> insidePlay;

  void Call(std::string entry) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(entry));
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

FakeDecoder* g_fake = nullptr;
DecModule g_fakeModule{};

int64_t LengthOf(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  const size_t dot = path.rfind(u'.');
  int64_t ms = 0;
  for (size_t i = slash + 1; i < dot; ++i)
    if (path[i] >= u'0' && path[i] <= u'9') ms = ms * 10 + (path[i] - u'0');
  return ms;
}

int32_t FakePlay(const char16_t* path) {
  FakeDecoder& f = *g_fake;
  const std::u16string p(path);
  f.Call("play:" + U8(p));
  f.playCalls++;
  if (f.insidePlay) f.insidePlay();
  if (f.blockInPlay) {
    f.entered.Set();
    plat::sync::WaitForSingleObject(f.release, plat::sync::INFINITE);
  }
  if (p.find(u"fail") != std::u16string::npos) return -1;
  f.frame = 0;
  f.paused = (g_fakeModule.startFlags & DEC_START_PAUSED) != 0;
  if (f.paused) g_fakeModule.startFlags &= ~DEC_START_PAUSED;  // this decoder starts paused itself
  f.lengthFrames = LengthOf(p) * FakeDecoder::kRate / 1000;
  const HWND parent = g_fakeModule.hwndParent;
  f.running++;
  f.thread.Start([&f, parent](plat::sync::StopToken token) -> uint32_t {
    while (!token.StopRequested()) {
      if (f.paused || f.hold) {
        plat::sync::Sleep(1);
        continue;
      }
      {
        std::lock_guard lock(f.mutex);
        for (int i = 0; i < FakeDecoder::kChunk && f.frame < f.lengthFrames; ++i, ++f.frame)
          f.produced.push_back(static_cast<int16_t>(f.frame & 0x7FFF));
      }
      if (f.frame >= f.lengthFrames) {
        plat::ui::PostMessage(parent, WMU_END_OF_STREAM, 0, 0);
        break;
      }
      plat::sync::Sleep(1);
    }
    f.running--;
    return 0;
  });
  return 0;
}
void FakeStop() {
  g_fake->Call("stop");
  g_fake->thread.RequestStop();
  g_fake->thread.Join();
}
void FakePause() {
  g_fake->Call("pause");
  g_fake->paused = true;
}
void FakeUnpause() {
  g_fake->Call("unpause");
  g_fake->paused = false;
}
int32_t FakeIsPaused() { return g_fake->paused ? 1 : 0; }
int32_t FakeGetLength() { return static_cast<int32_t>(g_fake->lengthFrames * 1000 / FakeDecoder::kRate); }
int32_t FakeGetOutputTime() { return static_cast<int32_t>(g_fake->frame * 1000 / FakeDecoder::kRate); }
void FakeSetOutputTime(int32_t ms) {
  g_fake->Call("seek:" + std::to_string(ms));
  std::lock_guard lock(g_fake->mutex);
  g_fake->frame = int64_t(ms) * FakeDecoder::kRate / 1000;
}

// ---- Requests the handlers see ---------------------------------------------------------------------------
std::vector<std::string>* g_requests = nullptr;
std::map<uint32_t, int32_t>* g_answers = nullptr;  // request -> answer (with out word 1)
int g_skipBudget = 0;                              // skip requests to answer

int32_t RecordingHandler(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t*) {
  if (code & HOSTREQ_PROBE) return 0;
  if (code > HOSTREQ_IDLE) return kHandlerNotHandled;
  std::string entry = "req:" + std::to_string(code);
  if (in && inSize == 4) entry += "=" + std::to_string(*static_cast<int32_t*>(in));
  if (g_requests) g_requests->push_back(entry);
  if (code == HOSTREQ_SKIP_ENTRY && g_skipBudget > 0) {
    --g_skipBudget;
    return 0;
  }
  if (g_answers && g_answers->count(code)) {
    if (out) *static_cast<int32_t*>(out) = 1;
    return (*g_answers)[code];
  }
  return kHandlerNotHandled;
}

PlayerCore* g_windowCore = nullptr;
plat::ui::LRESULT MainProc(HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam) {
  if (message == WMU_END_OF_STREAM && g_windowCore) {
    g_windowCore->OnEndOfStream(static_cast<uint32_t>(wParam));
    return 0;
  }
  return plat::ui::DefWindowProc(window, message, wParam, lParam);
}

class Playback : public CoreFixture {
 protected:
  Playback() {
    g_fake = &fake;
    g_requests = &requests;
    g_answers = &answers;
    g_skipBudget = 0;
    plat::ui::WNDCLASS wc;
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = u"OrvPlaybackTest";
    plat::ui::RegisterClass(&wc);
    window = plat::ui::CreateWindowEx(0, u"OrvPlaybackTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    g_fakeModule = DecModule{};
    g_fakeModule.version = DEC_MODULE_VERSION;
    g_fakeModule.typeFilter = u"*.fak\0Fake files\0";
    g_fakeModule.flags = DEC_FLAG_SEEKABLE;
    g_fakeModule.play = &FakePlay;
    g_fakeModule.stop = &FakeStop;
    g_fakeModule.pause = &FakePause;
    g_fakeModule.unpause = &FakeUnpause;
    g_fakeModule.isPaused = &FakeIsPaused;
    g_fakeModule.getLength = &FakeGetLength;
    g_fakeModule.getOutputTime = &FakeGetOutputTime;
    g_fakeModule.setOutputTime = &FakeSetOutputTime;
    registry.RegisterDecoderModule(&g_fakeModule, nullptr, window);
    handlers.AddHostHandler(&RecordingHandler);
  }
  ~Playback() override {
    if (core) core->Stop(0);
    fake.thread.RequestStop();
    fake.thread.Join();
    core.reset();
    g_windowCore = nullptr;
    plat::ui::DestroyWindow(window);
    plat::ui::UnregisterClass(u"OrvPlaybackTest", nullptr);
    g_requests = nullptr;
    g_answers = nullptr;
    g_fake = nullptr;
  }

  PlayerCore& Make(std::initializer_list<const char16_t*> paths) {
    // The decoder's end of stream goes to the core's main window.
    core = std::make_unique<PlayerCore>(nullptr, window, Environment());
    PlayerCore& c = *core;
    g_windowCore = &c;
    for (const char16_t* p : paths) c.GetPlaylist()->Insert(p, -1, nullptr, -2);
    c.GetPlaylist()->SetCurrent(0);
    return c;
  }
  bool PumpUntil(const std::function<bool()>& done) { return PumpMessagesUntil(done, 20000); }
  std::vector<std::string> Plays() {
    std::vector<std::string> out;
    for (auto& c : fake.Calls())
      if (c.rfind("play:", 0) == 0) out.push_back(c.substr(5));
    return out;
  }
  bool Has(const std::string& entry) const {
    return std::find(requests.begin(), requests.end(), entry) != requests.end();
  }

  FakeDecoder fake;
  HWND window = nullptr;
  std::vector<std::string> requests;
  std::map<uint32_t, int32_t> answers;
};

TEST_F(Playback, StreamsPlayToTheEndAndTheNextEntryFollows) {
  PlayerCore& c = Make({u"/m/60.fak", u"/m/80.fak"});
  c.Play(0);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_EQ(c.GetCurrentFile(), u"/m/60.fak");
  ASSERT_TRUE(PumpUntil([&] { return Plays().size() == 2 && !c.IsPlaying(); }));
  EXPECT_EQ(Plays(), (std::vector<std::string>{"/m/60.fak", "/m/80.fak"}));
  EXPECT_EQ(fake.running, 0);
  EXPECT_FALSE(fake.thread.Joinable());
  // Each stream's samples came out whole: the ramp 0..59, then 0..79.
  std::vector<int16_t> expected;
  for (int i = 0; i < 60; ++i) expected.push_back(int16_t(i));
  for (int i = 0; i < 80; ++i) expected.push_back(int16_t(i));
  EXPECT_EQ(fake.produced, expected);
  // First end: begin, advance question, a next entry plays; second end: nothing follows, idle, stopped.
  const std::vector<std::string> states = [&] {
    std::vector<std::string> s;
    for (auto& r : requests)
      if (r.rfind("req:9", 0) == 0 || r == "req:15") s.push_back(r);
    return s;
  }();
  EXPECT_EQ(states, (std::vector<std::string>{"req:9=0", "req:9", "req:9=1", "req:9=0", "req:9", "req:15", "req:9=2"}));
  // The automatic step past the end moves nothing and leaves the first entry current, stopped.
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 0);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/60.fak");
  EXPECT_EQ(c.State() & (kStatePlaying | kStateStopped | kStateOpening), kStateStopped);
  // An ended stream keeps no resume position.
  EXPECT_EQ(c.Resume().Find(u"/m/60.fak"), -1);
}

TEST_F(Playback, EndOfStreamWaitsForTheWriterToDrain) {
  PlayerCore& c = Make({u"/m/40.fak"});
  modules.drainAnswer = 1;
  modules.writerTime = 4321;
  c.Play(0);
  ASSERT_TRUE(PumpUntil([&] { return c.IsWaitingForDrain(); }));
  EXPECT_FALSE(c.IsPlaying());
  // A remote still hears the track that plays out, at the writer's clock.
  EXPECT_TRUE(c.IsSounding());
  EXPECT_EQ(c.GetPosition(), 4321);
  EXPECT_NE(std::find(log.begin(), log.end(), "timer:17,50"), log.end());
  EXPECT_EQ(requests.back(), "req:9=3");
  c.OnTimer(TIMER_EOS_REPEAT);  // still playing out
  EXPECT_TRUE(c.IsWaitingForDrain());
  modules.drainAnswer = 0;
  c.OnTimer(TIMER_EOS_REPEAT);
  EXPECT_FALSE(c.IsWaitingForDrain());
  EXPECT_FALSE(c.IsSounding());
  EXPECT_EQ(c.GetPosition(), 0);
  EXPECT_EQ(requests.back(), "req:9=2");
  EXPECT_EQ(log.back(), "kill:17");
}

// The user's Stop silences the tail at once and ends the wait as a drained writer does; the core's own
// stops (a start, an open) leave the tail to the writer.
TEST_F(Playback, StopByTheUserDropsTheTailThatPlaysOut) {
  PlayerCore& c = Make({u"/m/40.fak"});
  modules.drainAnswer = 1;
  c.Play(0);
  ASSERT_TRUE(PumpUntil([&] { return c.IsWaitingForDrain(); }));
  c.Stop(0);
  EXPECT_TRUE(c.IsWaitingForDrain());
  EXPECT_EQ(modules.tailStops, 0);
  log.clear();
  c.Stop(1);
  EXPECT_EQ(modules.tailStops, 1);
  EXPECT_FALSE(c.IsWaitingForDrain());
  EXPECT_FALSE(c.IsSounding());
  EXPECT_EQ(c.State() & (kStatePlaying | kStateStopped | kStateOpening), kStateStopped);
  EXPECT_EQ(log, (std::vector<std::string>{"kill:17", "lib.flags:0/1"}));
  EXPECT_EQ(requests.back(), "req:9=2");
  // Stopped for good: another Stop drops nothing more.
  c.Stop(1);
  EXPECT_EQ(modules.tailStops, 1);
}

TEST_F(Playback, HardFailureEndsWithReasonTwoAndKeepsTheEntry) {
  PlayerCore& c = Make({u"/m/fail.fak", u"/m/50.fak"});
  c.Play(0);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_NE(std::find(log.begin(), log.end(), "timer:4,50"), log.end());
  c.OnTimer(TIMER_EOS_ONCE);
  EXPECT_FALSE(c.IsPlaying());
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 0);
  EXPECT_TRUE(Has("req:15"));
  EXPECT_EQ(Plays(), (std::vector<std::string>{"/m/fail.fak"}));

  // Another start before that end came takes its timer away: the end never stops what plays then.
  c.Play(0);
  ASSERT_EQ(c.SelectEntry(1), 1);
  log.clear();
  c.Play(0);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_NE(std::find(log.begin(), log.end(), "kill:4"), log.end());
  EXPECT_EQ(Plays(), (std::vector<std::string>{"/m/fail.fak", "/m/fail.fak", "/m/50.fak"}));
}

TEST_F(Playback, PauseResumeAndPlayWhilePausedResumes) {
  PlayerCore& c = Make({u"/m/60000.fak"});
  fake.hold = true;
  EXPECT_EQ(c.IsPaused(), 1);  // stopped counts as paused
  c.Play(0);
  EXPECT_EQ(c.IsPaused(), 0);
  EXPECT_EQ(c.CanPause(), 1);
  c.TogglePause();
  EXPECT_EQ(c.IsPaused(), 1);
  EXPECT_TRUE(c.IsPlaying());
  c.Play(0);  // resumes, does not restart
  EXPECT_EQ(c.IsPaused(), 0);
  EXPECT_EQ(fake.playCalls, 1);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"play:/m/60000.fak", "pause", "unpause"}));

  // A start that asks to be paused: this decoder performs it itself, so the core leaves it be.
  c.Stop(0);
  c.Play(1);
  EXPECT_EQ(c.IsPaused(), 1);
  EXPECT_EQ(fake.Calls().back(), "play:/m/60000.fak");
  // A handler that takes the pause over: the decoder is left alone.
  answers[HOSTREQ_PAUSE] = 0;
  c.TogglePause();  // resume (not taken over)
  c.TogglePause();
  EXPECT_EQ(c.IsPaused(), 0);
}

// A resume that finds no device to play on ends the track as a device that cannot open does, instead of
// leaving it "playing" at one position.
TEST_F(Playback, ResumeWithoutADeviceEndsAsAFailure) {
  PlayerCore& c = Make({u"/m/60000.fak", u"/m/50.fak"});
  fake.hold = true;
  c.Play(0);
  c.TogglePause();
  ASSERT_EQ(c.IsPaused(), 1);
  modules.resumeFailed = true;
  log.clear();
  c.TogglePause();
  EXPECT_NE(std::find(log.begin(), log.end(), "timer:4,50"), log.end());
  c.OnTimer(TIMER_EOS_ONCE);
  EXPECT_FALSE(c.IsPlaying());
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 0);

  // A resume that plays sets no such end.
  modules.resumeFailed = false;
  c.Play(0);
  c.TogglePause();
  log.clear();
  c.TogglePause();
  EXPECT_EQ(std::find(log.begin(), log.end(), "timer:4,50"), log.end());
  EXPECT_TRUE(c.IsPlaying());
}

TEST_F(Playback, SeekTargetsScaleClampAndRefusals) {
  PlayerCore& c = Make({u"/m/20000.fak"});
  EXPECT_EQ(c.Seek(100, 0), 0);  // stopped
  fake.hold = true;
  c.Play(0);
  EXPECT_EQ(c.Seek(5000, 0), 1);
  EXPECT_EQ(c.GetPosition(), 5000);
  EXPECT_TRUE(Has("req:14=5000"));
  EXPECT_EQ(c.Seek(1, 4), 1);  // a quarter of 20 s
  EXPECT_EQ(c.GetPosition(), 5000);
  EXPECT_EQ(c.Seek(3, 4), 1);
  EXPECT_EQ(c.GetPosition(), 15000);
  EXPECT_EQ(c.SeekBy(-100000), 1);
  EXPECT_EQ(c.GetPosition(), 0);
  EXPECT_EQ(c.SeekBy(100000), 1);
  EXPECT_EQ(c.GetPosition(), 19999);
  EXPECT_EQ(c.GetLength(), 20000);

  answers[HOSTREQ_SEEK] = 0;  // taken over: result 0, the decoder untouched
  EXPECT_EQ(c.Seek(0, 0), 0);
  EXPECT_EQ(c.GetPosition(), 19999);
  answers.clear();
  g_fakeModule.flags = 0;  // not seekable
  EXPECT_EQ(c.Seek(0, 0), 0);
  EXPECT_EQ(c.GetPosition(), 19999);
}

TEST_F(Playback, StopJoinsTheDecodeThreadAndStopByUserPausesFirst) {
  PlayerCore& c = Make({u"/m/600000.fak"});
  c.Play(0);
  ASSERT_TRUE(PumpUntil([&] { return c.GetPosition() > 0; }));
  EXPECT_EQ(fake.running, 1);
  requests.clear();
  c.Stop(1);
  EXPECT_EQ(fake.running, 0);
  EXPECT_FALSE(fake.thread.Joinable());
  EXPECT_FALSE(c.IsPlaying());
  EXPECT_EQ(c.State() & kStateStopped, kStateStopped);
  const auto calls = fake.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2], "pause");
  EXPECT_EQ(calls.back(), "stop");
  // The display refresh of the stop asks whether the stopped file's resume time is shown (10).
  EXPECT_EQ(requests, (std::vector<std::string>{"req:3=0", "req:5", "req:15", "req:10", "req:3=1"}));
  // Transport while stopped does nothing.
  c.Stop(1);
  c.TogglePause();
  EXPECT_EQ(fake.Calls().size(), calls.size());
  EXPECT_EQ(c.GetPosition(), 0);
}

TEST_F(Playback, NextAndBack) {
  PlayerCore& c = Make({u"/m/30000.fak", u"/m/40000.fak", u"/m/50000.fak"});
  fake.hold = true;
  // Not playing: the entry only becomes current.
  EXPECT_EQ(c.Next(1), 1);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/40000.fak");
  EXPECT_EQ(fake.playCalls, 0);
  c.Play(0);
  EXPECT_EQ(c.Next(1), 1);
  EXPECT_EQ(Plays().back(), "/m/50000.fak");
  EXPECT_TRUE(c.IsPlaying());
  // Back within the first 7.5 s goes to the previous entry.
  c.Seek(7500, 0);
  c.Previous();
  EXPECT_EQ(Plays().back(), "/m/40000.fak");
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 1);
  // Later it restarts the track and keeps the old position as the resume position.
  c.Seek(9000, 0);
  const size_t plays = Plays().size();
  c.Previous();
  EXPECT_EQ(Plays().size(), plays);
  EXPECT_EQ(c.GetPosition(), 0);
  EXPECT_EQ(c.GetResumePosition(), 9000);
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 1);

  // A handler decides the move on its own.
  answers[HOSTREQ_STEP] = 0;
  EXPECT_EQ(c.Next(1), 1);
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 1);
  // Skipped entries: a handler that skips once steps back once more.
  answers.clear();
  c.GetPlaylist()->SetCurrent(2);
  g_skipBudget = 1;
  c.Previous();
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 0);
  EXPECT_EQ(Plays().back(), "/m/30000.fak");
  // The user's Next past the end starts over at the first entry.
  c.GetPlaylist()->SetCurrent(2);
  EXPECT_EQ(c.Next(1), 1);
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 0);
  EXPECT_TRUE(c.IsPlaying());
}

TEST_F(Playback, OneStartAtATime) {
  PlayerCore& c = Make({u"/m/60000.fak"});
  fake.hold = true;
  fake.blockInPlay = true;
  // A start made from inside a start (a message pumped in the decoder's play) does nothing.
  std::atomic<int> reentered{0};
  fake.insidePlay = [&] {
    if (reentered++ == 0) c.Play(0);
  };
  std::thread first([&] { c.Play(0); });
  ASSERT_EQ(plat::sync::WaitForSingleObject(fake.entered, 20000), 0u);
  // A second thread's start while the first runs is dropped.
  std::thread second([&] { c.Play(0); });
  second.join();
  EXPECT_EQ(fake.playCalls, 1);
  fake.release.Set();
  first.join();
  EXPECT_EQ(fake.playCalls, 1);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_EQ(c.PlayGuard(), 0);

  // After shutdown nothing starts.
  c.Stop(0);
  fake.blockInPlay = false;
  c.Shutdown();
  c.Play(0);
  EXPECT_EQ(fake.playCalls, 1);
}

// A stream's end still waiting in the queue when the user moves on belongs to the stream that was
// stopped: the next one plays on.
TEST_F(Playback, AnEndLeftInTheQueueByAStoppedStreamDoesNotEndTheNext) {
  PlayerCore& c = Make({u"/m/20.fak", u"/m/60000.fak", u"/m/60001.fak"});
  c.Play(0);
  // The first stream ends on its thread; its end is posted, not yet handled.
  plat::ui::MSG msg;
  const auto endWaits = [&] {
    return plat::ui::PeekMessage(&msg, window, WMU_END_OF_STREAM, WMU_END_OF_STREAM, plat::ui::PM_NOREMOVE);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(fake.running == 0 && endWaits()) && std::chrono::steady_clock::now() < deadline) plat::sync::Sleep(1);
  ASSERT_TRUE(endWaits()) << "the first stream's end never came";
  fake.hold = true;
  EXPECT_EQ(c.Next(1), 1);
  while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_EQ(c.GetPlaylist()->GetCurrentIndex(), 1);
  EXPECT_EQ(Plays(), (std::vector<std::string>{"/m/20.fak", "/m/60000.fak"}));
}

// The file's library row replaced while it starts, by the start's own store or by a store on another
// thread while the decoder opens: the start keeps the decoder of its path, and the row's reopening
// waits until nothing plays or starts.
TEST_F(Playback, ARowReplacedWhileTheFileStartsLeavesItsDecoderBound) {
  const std::u16string path = u"/m/60000.fak";
  PlayerCore& c = Make({path.c_str()});
  fake.hold = true;
  modules.tags[path] = {{TAG_ARTIST, u"Band"}};  // never read before: the start stores its row
  factory.library->whileStoring = [&](const std::u16string& source) {
    c.OnLibraryEvent(EVT_LIBRARY_ITEM_REPLACED, source);
  };
  // The reopening's timer comes in a message pumped inside the decoder's play.
  fake.insidePlay = [&] { c.OnTimer(TIMER_ROW_REPLACED); };
  c.Play(0);
  EXPECT_EQ(Plays(), std::vector<std::string>{U8(path)});
  EXPECT_TRUE(c.IsPlaying());
  c.Stop(0);
  EXPECT_EQ(fake.Calls().back(), "stop");
  EXPECT_EQ(fake.running, 0);

  factory.library->whileStoring = nullptr;
  fake.insidePlay = nullptr;
  fake.blockInPlay = true;
  std::thread start([&] { c.Play(0); });
  ASSERT_EQ(plat::sync::WaitForSingleObject(fake.entered, 20000), 0u);
  std::thread scan([&] { c.OnLibraryEvent(EVT_LIBRARY_ITEM_REPLACED, path); });
  scan.join();
  fake.release.Set();
  start.join();
  fake.blockInPlay = false;
  c.OnTimer(TIMER_ROW_REPLACED);
  EXPECT_EQ(Plays(), (std::vector<std::string>{U8(path), U8(path)}));
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_EQ(c.GetCurrentFile(), path);
  c.Stop(0);
  EXPECT_EQ(fake.Calls().back(), "stop");
  EXPECT_EQ(fake.running, 0);
}

TEST_F(Playback, ResumePositionsStoredUsedAndCleared) {
  settings.autoResume = 2;  // any file with a position resumes
  PlayerCore& c = Make({u"/m/60000.fak", u"/m/70000.fak"});
  fake.hold = true;
  c.Play(0);
  EXPECT_EQ(g_fakeModule.startFlags, 0u);
  c.Seek(9000, 0);
  c.UpdateDisplay();
  c.Stop(0);
  EXPECT_EQ(c.GetResumePosition(), 9000);

  // The next start asks the decoder to start there; this one leaves it to the core, which seeks.
  c.Play(0);
  EXPECT_EQ(g_fakeModule.startFlags, DEC_START_AT_POSITION);
  EXPECT_EQ(g_fakeModule.startPosition, 9000u);
  EXPECT_EQ(c.GetPosition(), 9000);

  // Within the first 7.5 s nothing is stored: the old position stays.
  c.Seek(3000, 0);
  c.UpdateDisplay();
  c.Stop(0);
  EXPECT_EQ(c.GetResumePosition(), 9000);
  c.ClearResumePosition();
  EXPECT_EQ(c.GetResumePosition(), -1);

  // Not seekable: nothing is stored.
  g_fakeModule.flags = 0;
  c.Play(0);
  c.SetPositionMs(20000);
  c.Stop(0);
  EXPECT_EQ(c.GetResumePosition(), -1);

  // With autoResume 1 only the file stored last resumes.
  g_fakeModule.flags = DEC_FLAG_SEEKABLE;
  settings.autoResume = 1;
  c.Resume().Set(u"/m/60000.fak", 12000);
  c.Resume().Set(u"/m/70000.fak", 15000);
  c.Play(0);
  EXPECT_EQ(c.GetCurrentFile(), u"/m/60000.fak");
  EXPECT_EQ(g_fakeModule.startFlags, 0u);
  EXPECT_EQ(c.Next(1), 1);
  EXPECT_EQ(g_fakeModule.startPosition, 15000u);
  EXPECT_EQ(c.GetPosition(), 15000);
}

}  // namespace
}  // namespace orv::testing::core_player_core_playback_test
