// The media-player control's engine: local and HTTP media played into a recording wave-out, states and
// events in order, PCM against ffmpeg's own decode, seeking and pausing, the protocol whitelist, damaged
// files, and the import table through which a host takes over the engine's files and sound.
#include "platform/media/media_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media_player_control.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/ui.h"
#include "support/http_server.h"
#include "support/reference_pcm.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "support/video_frames.h"

namespace platform_media_engine_test {

namespace {

using namespace plat::media;
namespace audio = plat::audio;
namespace ui = plat::ui;

// ---- Fixtures made with Debian's ffmpeg ----------------------------------------------------------------

bool RunFfmpeg(const std::string& args) {
  // The arguments pass through the shell, so callers quote their paths. -nostdin keeps ffmpeg off
  // the test's input and -y lets it overwrite an earlier result. A missing ffmpeg gives a nonzero
  // status and so false.
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " 2>&1";
  return std::system(command.c_str()) == 0;
}

// A stereo WMA v2 file of `seconds` with ASF tags (left 440 Hz, right 660 Hz).
std::string MakeWma(const TestDir& dir, const std::string& name, int seconds) {
  // The channels differ in pitch and level, so a swap or a mix of them shows up in the PCM
  // comparison. An empty result means that ffmpeg failed, and callers assert against it.
  const std::string path = dir / name;
  const bool ok =
      RunFfmpeg("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=" + std::to_string(seconds) +
                "\" -c:a wmav2 -b:a 128k -metadata title=\"Tone Title\" -metadata artist=\"Tone "
                "Artist\" -metadata album=\"Tone Album\" \"" +
                path + "\"");
  return ok ? path : std::string();
}

// ffmpeg's own decode of `path` as 16-bit samples.
std::vector<int16_t> ReferenceDecode(const TestDir& dir, const std::string& path) {
  // The samples are loaded into memory before returning, so a later call in the same folder may
  // overwrite reference.wav. Empty when ffmpeg fails.
  const std::string wav = dir / "reference.wav";
  if (!RunFfmpeg("-i \"" + path + "\" -c:a pcm_s16le \"" + wav + "\"")) return {};
  return refpcm::ReadWav(wav).Samples();
}

// ---- A recording wave-out and counting file functions, installed in the import table ------------------

struct Recorder {
  // Guards the fields below while the engine's threads and the test both use them. It is not
  // recursive, so no callback into the engine and no other locking helper may run while it is
  // held.
  std::mutex mutex;
  audio::WaveFormat format{};
  audio::WaveOutProc callback = nullptr;
  uintptr_t instance = 0;
  std::vector<int16_t> pcm;
  std::vector<std::string> calls;
  // Headers written while `hold` is set, in the order of writing, until CompleteHeld gives them
  // back.
  std::deque<audio::WaveHeader*> held;
  // Makes the device keep its buffers, which stops playback at a known point instead of letting it
  // run to the end.
  bool hold = false;
  // Bytes accepted so far, answered as the play position. A buffer counts as soon as it is
  // written, even if it is still held.
  uint32_t position = 0;
  uint32_t largestWrite = 0;
  int doneCallbacks = 0;
  // Files.
  std::vector<std::u16string> opened;
  int reads = 0;
  bool failReads = false;
  // A negative value passes the real file size through; any other value is reported in its place.
  int64_t reportedSize = -1;
  // Message boxes.
  std::vector<std::u16string> boxes;
  std::thread::id boxThread;
};
// The table holds plain function pointers, so its lambdas can capture nothing and find the current
// test's recorder here. Set in SetUp before the table is installed, and null again once the old
// table is back.
Recorder* rec = nullptr;
// A made-up handle that is only passed around and never dereferenced here.
const auto kDevice = reinterpret_cast<audio::HWAVEOUT>(uintptr_t{0x5A5A0});

// Gives a buffer back as a finished device would. The assignment replaces all flags, so
// WHDR_INQUEUE is cleared along with setting WHDR_DONE. The lock ends before the callback, because
// the engine may call back into the table from there and would then block on the mutex.
void Complete(audio::WaveHeader* header) {
  header->flags = audio::WHDR_DONE | audio::WHDR_PREPARED;
  {
    std::lock_guard lock(rec->mutex);
    ++rec->doneCallbacks;
  }
  rec->callback(kDevice, audio::WOM_DONE, rec->instance, reinterpret_cast<uintptr_t>(header), 0);
}

// Swaps the queue out under the lock and completes the buffers after releasing it, since Complete
// takes the same lock. The swap also makes sure that a header is given back only once if two
// threads come here.
void CompleteHeld() {
  std::deque<audio::WaveHeader*> held;
  {
    std::lock_guard lock(rec->mutex);
    held.swap(rec->held);
  }
  for (audio::WaveHeader* h : held) Complete(h);
}

void Log(const std::string& call) {
  std::lock_guard lock(rec->mutex);
  rec->calls.push_back(call);
}

// The entries are matched to the members of EngineImports by position, so their order must follow
// the struct. Sound calls and message boxes end here; file calls are noted where a test needs it
// and passed on to the platform's own functions.
const EngineImports kRecordingImports{
    [](audio::HWAVEOUT* out, uint32_t, const audio::WaveFormat* format, uintptr_t callback, uintptr_t instance,
       uint32_t flags) -> audio::MMRESULT {
      // Refuses with a nonzero result everything but a function callback, because Complete calls
      // the stored pointer directly.
      if ((flags & audio::CALLBACK_TYPEMASK) != audio::CALLBACK_FUNCTION || !format || !out) return 11;
      {
        std::lock_guard lock(rec->mutex);
        rec->format = *format;
        rec->callback = reinterpret_cast<audio::WaveOutProc>(callback);
        rec->instance = instance;
        rec->calls.push_back("open");
      }
      *out = kDevice;
      // Sent only after the callback and instance are stored, and outside the lock, so the engine
      // may use the device from within it.
      rec->callback(kDevice, audio::WOM_OPEN, instance, 0, 0);
      return 0;
    },
    [](audio::HWAVEOUT, uint32_t* volume) -> audio::MMRESULT {
      *volume = 0xFFFFFFFFu;
      return 0;
    },
    [](audio::HWAVEOUT, uint32_t) -> audio::MMRESULT { return 0; },
    [](audio::HWAVEOUT) -> audio::MMRESULT {
      // Held buffers go back before the close is logged and WOM_CLOSE is sent, so no buffer is
      // completed on a closed device and "close" stays the last call in the log.
      CompleteHeld();
      Log("close");
      rec->callback(kDevice, audio::WOM_CLOSE, rec->instance, 0, 0);
      return 0;
    },
    [](audio::HWAVEOUT, audio::WaveHeader* h, uint32_t) -> audio::MMRESULT {
      h->flags = audio::WHDR_PREPARED;
      return 0;
    },
    [](audio::HWAVEOUT, audio::WaveHeader* h, uint32_t) -> audio::MMRESULT {
      h->flags &= ~audio::WHDR_PREPARED;
      return 0;
    },
    [](audio::HWAVEOUT, audio::WaveHeader* h, uint32_t size) -> audio::MMRESULT {
      // A header of the wrong size, or one that was not prepared first, is refused and leaves no
      // trace in the recording.
      if (size != sizeof *h || !(h->flags & audio::WHDR_PREPARED)) return 34;
      bool hold;
      {
        std::lock_guard lock(rec->mutex);
        const auto* samples = reinterpret_cast<const int16_t*>(h->data);
        // bufferLength counts bytes and the samples are 16-bit, hence the half: 16384 bytes give
        // 8192 samples, or 4096 stereo frames.
        rec->pcm.insert(rec->pcm.end(), samples, samples + h->bufferLength / 2);
        rec->position += h->bufferLength;
        rec->largestWrite = std::max(rec->largestWrite, h->bufferLength);
        rec->calls.push_back("write");
        // Copied under the lock so that the choice below agrees with whether the header was
        // queued, even if a test changes `hold` in between.
        hold = rec->hold;
        // Must be set before the lock is released: once the header is in `held`, another thread
        // may complete it, and a later change would touch a buffer already given back.
        h->flags |= audio::WHDR_INQUEUE;
        if (hold) rec->held.push_back(h);
      }
      // Without `hold` the buffer is finished inside the write call itself, so a test plays as
      // fast as the engine can decode and not in real time.
      if (!hold) Complete(h);
      return 0;
    },
    [](audio::HWAVEOUT) -> audio::MMRESULT {
      Log("pause");
      return 0;
    },
    [](audio::HWAVEOUT) -> audio::MMRESULT {
      Log("restart");
      return 0;
    },
    [](audio::HWAVEOUT) -> audio::MMRESULT {
      // As with a real wave-out, a reset hands back the buffers still queued; the engine gets a
      // WOM_DONE for each.
      Log("reset");
      CompleteHeld();
      return 0;
    },
    [](audio::HWAVEOUT, audio::MMTime* time, uint32_t) -> audio::MMRESULT {
      std::lock_guard lock(rec->mutex);
      time->type = audio::TIME_BYTES;
      time->value = rec->position;
      return 0;
    },
    [](const char16_t* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t attributes) {
      {
        std::lock_guard lock(rec->mutex);
        rec->opened.push_back(path);
      }
      return GetPlatformEngineImports().CreateFileW(path, access, share, creation, attributes);
    },
    [](EngineFile file) { return GetPlatformEngineImports().CloseHandle(file); },
    [](EngineFile file, uint32_t* high) -> uint32_t {
      int64_t size;
      {
        std::lock_guard lock(rec->mutex);
        size = rec->reportedSize;
      }
      if (size < 0) return GetPlatformEngineImports().GetFileSize(file, high);
      // The size is split into two 32-bit halves as the file interface wants it: 16777216 gives 0
      // in the high half and 16777216 in the low one.
      if (high) *high = static_cast<uint32_t>(size >> 32);
      return static_cast<uint32_t>(size);
    },
    [](EngineFile file, void* buffer, uint32_t count, uint32_t* read) {
      {
        std::lock_guard lock(rec->mutex);
        // Failed reads are counted as well.
        ++rec->reads;
        if (rec->failReads) {
          *read = 0;
          // False means a read error. The end of a file looks different: true with 0 bytes read.
          return false;
        }
      }
      return GetPlatformEngineImports().ReadFile(file, buffer, count, read);
    },
    [](EngineFile file, int32_t distance, int32_t* high, uint32_t method) {
      return GetPlatformEngineImports().SetFilePointer(file, distance, high, method);
    },
    [](const char16_t* path) { return GetPlatformEngineImports().GetFileAttributesW(path); },
    [](ui::HWND, const char16_t* text, const char16_t*, uint32_t) -> int32_t {
      // Shows nothing and answers at once, so no test waits for a user. The thread is kept to
      // check where the box was raised.
      std::lock_guard lock(rec->mutex);
      rec->boxes.push_back(text);
      rec->boxThread = std::this_thread::get_id();
      return 1;
    },
};

// ---- The sink --------------------------------------------------------------------------------------------

struct Sink : PlayerEvents {
  // Events in order of arrival, written as "open:N", "play:N", "end" or "end:error". The first
  // letter tells the kinds apart, which Only relies on.
  std::vector<std::string> log;
  // Taken when the fixture is built, so it is the test's thread. An event arriving on another one
  // sets `offThread`.
  std::thread::id thread = std::this_thread::get_id();
  bool offThread = false;
  int statusChanges = 0;
  void Note(const std::string& what) {
    if (std::this_thread::get_id() != thread) offThread = true;
    log.push_back(what);
  }
  void OpenStateChange(int32_t s) override { Note("open:" + std::to_string(s)); }
  void PlayStateChange(int32_t s) override { Note("play:" + std::to_string(s)); }
  void StatusChange() override {
    if (std::this_thread::get_id() != thread) offThread = true;
    // Counted but kept out of the log, because the tests compare exact sequences and look at the
    // log's last entry.
    ++statusChanges;
  }
  void EndOfStream(int32_t r) override { Note(r == 0 ? "end" : "end:error"); }
  std::vector<std::string> Only(char kind) const {
    std::vector<std::string> out;
    for (const auto& e : log) {
      if (e[0] == kind) out.push_back(e);
    }
    return out;
  }
  bool Saw(const std::string& e) const { return std::find(log.begin(), log.end(), e) != log.end(); }
  std::string Text() const {
    std::string text;
    for (const auto& e : log) text += e + " ";
    return text;
  }
};

class MediaEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsMediaPlayerControlAvailable());
    // The order matters: the old table is saved first, `rec` is set before the recording functions
    // can be called, and the control is created only once they are in place.
    saved_ = GetEngineImports();
    rec = &recorder_;
    GetEngineImports() = kRecordingImports;
    control_ = CreateMediaPlayerControl(nullptr);
    ASSERT_NE(control_, nullptr);
    control_->Advise(&sink_);
  }
  void TearDown() override {
    // The control goes first, while the recorder and its table still stand, because shutting down
    // may still call the wave-out and file functions.
    control_.reset();
    // The condition is never true, so this runs for the full 0.05 s and delivers messages that are
    // still waiting before the sink goes away.
    Pump([] { return false; }, 0.05);
    GetEngineImports() = saved_;
    rec = nullptr;
  }

  // Runs the thread's messages (the events arrive through them) until `done` holds.
  static bool Pump(const std::function<bool()>& done, double seconds = 30) {
    return videotest::PumpUntil(done, seconds);
  }
  bool PumpUntilState(int32_t state) {
    // Asks the control for its state and not the sink's log. The matching event may arrive a
    // little later, so tests that look at the log pump once more for it.
    return Pump([&] { return control_->playState() == state; });
  }
  std::vector<int16_t> Recorded() {
    // Returns a copy made under the lock, so the caller can examine it while the engine goes on
    // writing.
    std::lock_guard lock(recorder_.mutex);
    return recorder_.pcm;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(recorder_.mutex);
    return recorder_.calls;
  }
  size_t Writes() {
    std::lock_guard lock(recorder_.mutex);
    return static_cast<size_t>(std::count(recorder_.calls.begin(), recorder_.calls.end(), "write"));
  }

  // Compares what was played with ffmpeg's decode: `got` starts within `slack` frames before reference
  // frame `from`. The first frames after a seek lack the decoder's overlap and are left out.
  static void ExpectSamePcm(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, long from = 0,
                            long slack = 2048) {
    // 16384 samples cover the 8192 left out after a seek plus the 8192 that are compared; fewer
    // would leave too little to match.
    ASSERT_GT(got.size(), 16384u);
    const size_t skip = from ? 8192 : 0;
    // Lags count samples, two for each stereo frame, and the step of 2 keeps left on left. For a
    // seek to frame 88200 with a slack of 8820 the search runs from 158760 to 180496.
    const refpcm::Match m = refpcm::BestLag(ref, got, 2 * (from - slack), 2 * (from + 2048), 2, skip, 8192);
    // 60 dB means an error of about a thousandth of the signal's amplitude, which leaves room for
    // rounding but not for lost or doubled samples.
    EXPECT_GT(refpcm::SnrDb(ref, got, m.lag, skip), 60) << "lag " << m.lag;
    // Length within one packet of the reference's.
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(static_cast<long>(ref.size()) - m.lag),
                2 * 2048.0);
  }

  TestDir dir_;
  Recorder recorder_;
  EngineImports saved_{};
  Sink sink_;
  // Declared last and so destroyed first, before the sink and recorder it works with, even if
  // TearDown has not emptied it.
  std::unique_ptr<MediaPlayerControl> control_;
};

// ---- Local files ---------------------------------------------------------------------------------------

TEST_F(MediaEngineTest, PlaysALocalWmaFileThroughTheImportTable) {
  const std::string path = MakeWma(dir_, "tone.wma", 3);
  ASSERT_FALSE(path.empty());
  const std::vector<int16_t> ref = ReferenceDecode(dir_, path);
  const std::u16string url = plat::text::Utf8ToUtf16(path);

  // Playback starts without a call to play(), because autoStart has not been turned off.
  ASSERT_TRUE(control_->put_URL(url));
  ASSERT_TRUE(PumpUntilState(kPlayStateMediaEnded)) << plat::text::Utf16ToUtf8(control_->errorDescription());
  // The state can be reached before its event is delivered. Without this wait the sequences below
  // could lack their last entry.
  Pump([&] { return sink_.Saw("play:8"); }, 5);

  EXPECT_EQ(sink_.Only('o'), (std::vector<std::string>{"open:8", "open:11", "open:13"}));
  EXPECT_EQ(sink_.Only('p'), (std::vector<std::string>{"play:9", "play:3", "play:8"}));
  // The end of stream comes before the media-ended state, without an error.
  const auto end = std::find(sink_.log.begin(), sink_.log.end(), "end");
  ASSERT_NE(end, sink_.log.end());
  // Reading the entry after "end" is possible because the checks above found "play:8" in the log.
  EXPECT_EQ(*(end + 1), "play:8");
  EXPECT_FALSE(sink_.offThread);
  EXPECT_EQ(control_->errorCount(), 0);

  // The PCM went through the import table's wave-out, in buffers of a few thousand frames, each returned.
  EXPECT_EQ(recorder_.format.samplesPerSec, 44100u);
  EXPECT_EQ(recorder_.format.channels, 2);
  EXPECT_EQ(recorder_.format.bitsPerSample, 16);
  // 4096 frames of two 16-bit channels, 16384 bytes, is the upper limit for one write.
  EXPECT_LE(recorder_.largestWrite, 4096u * 4);
  // Equal counts show that no buffer was lost and none was returned twice.
  EXPECT_EQ(recorder_.doneCallbacks, static_cast<int>(Writes()));
  EXPECT_EQ(Calls().front(), "open");
  EXPECT_EQ(Calls().back(), "close");
  ExpectSamePcm(ref, Recorded());

  // The file was read through the import table's file functions.
  ASSERT_FALSE(recorder_.opened.empty());
  EXPECT_EQ(recorder_.opened.front(), url);
  EXPECT_GT(recorder_.reads, 0);

  // What the media tells of itself.
  const auto media = control_->currentMedia();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->sourceURL(), url);
  EXPECT_NEAR(media->duration(), 3.0, 0.2);
  EXPECT_EQ(media->getItemInfo(u"Artist"), u"Tone Artist");
  EXPECT_EQ(media->getItemInfo(u"Album"), u"Tone Album");
  EXPECT_EQ(media->getItemInfo(u"Title"), u"Tone Title");
  EXPECT_EQ(media->name(), u"Tone Title");
  EXPECT_EQ(media->getItemInfo(u"WM/MediaClassPrimaryID"), u"");
  EXPECT_EQ(media->getItemInfo(u"FrameRate"), u"");
  EXPECT_EQ(media->imageSourceWidth(), 0);
  EXPECT_EQ(control_->currentPlaylist().count(), 1);
  EXPECT_EQ(control_->currentPlaylist().item(0), media);
  // An index past the end answers null and is not an error.
  EXPECT_EQ(control_->currentPlaylist().item(1), nullptr);

  // Played again from the start.
  recorder_.pcm.clear();
  ASSERT_TRUE(control_->play());
  // The log still holds the first run, so the second end is recognised by a count of 2. The
  // recording was emptied before, so the comparison sees the second run alone.
  ASSERT_TRUE(Pump([&] { return std::count(sink_.log.begin(), sink_.log.end(), "play:8") == 2; }));
  ExpectSamePcm(ref, Recorded());
}

TEST_F(MediaEngineTest, VideoMediaReportTheVideoClassAndPicture) {
  const std::string path = dir_ / "clip.wmv";
  ASSERT_TRUE(
      RunFfmpeg("-f lavfi -i testsrc=size=64x48:rate=15:duration=1 -f lavfi -i sine=d=1 -c:v wmv2 -c:a "
                "wmav2 \"" +
                path + "\""));
  // Opens the media without playing it, so what it reports can be checked while the wave-out stays
  // untouched.
  control_->put_autoStart(false);
  ASSERT_TRUE(control_->put_URL(plat::text::Utf8ToUtf16(path)));
  ASSERT_TRUE(Pump([&] { return control_->openState() == kOpenStateMediaOpen; }));
  const auto media = control_->currentMedia();
  EXPECT_EQ(media->getItemInfo(u"WM/MediaClassPrimaryID"), kVideoMediaClass);
  EXPECT_EQ(media->imageSourceWidth(), 64);
  EXPECT_EQ(media->imageSourceHeight(), 48);
  EXPECT_EQ(media->getItemInfo(u"FrameRate"), u"15");
  // Nothing plays before play().
  EXPECT_EQ(control_->playState(), kPlayStateUndefined);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(MediaEngineTest, SeeksPausesStopsAndAppliesVolume) {
  const std::string path = MakeWma(dir_, "tone.wma", 4);
  ASSERT_FALSE(path.empty());
  const std::vector<int16_t> ref = ReferenceDecode(dir_, path);
  control_->put_autoStart(false);
  ASSERT_TRUE(control_->put_URL(plat::text::Utf8ToUtf16(path)));
  ASSERT_TRUE(Pump([&] { return control_->openState() == kOpenStateMediaOpen; }));
  EXPECT_TRUE(control_->isAvailable(u"currentPosition"));
  // A negative position is refused; the seek below then starts from an unchanged state.
  EXPECT_FALSE(control_->put_currentPosition(-1));

  // A seek before play starts the playback there.
  ASSERT_TRUE(control_->put_currentPosition(2.0));
  ASSERT_TRUE(control_->play());
  ASSERT_TRUE(PumpUntilState(kPlayStateMediaEnded)) << plat::text::Utf16ToUtf8(control_->errorDescription());
  // The decoder's first output stands 0.092 s into the stream, where ffmpeg's decode begins.
  ExpectSamePcm(ref, Recorded(), 2 * 44100, 44100 / 5);
  EXPECT_NE(std::find(Calls().begin(), Calls().end(), "reset"), Calls().end());

  // Paused while the device holds every buffer: the device is paused, nothing is lost.
  {
    std::lock_guard lock(recorder_.mutex);
    recorder_.pcm.clear();
    recorder_.calls.clear();
    // From here on buffers are not given back, so playback cannot run to its end before the pause
    // is made.
    recorder_.hold = true;
  }
  ASSERT_TRUE(control_->play());
  // Eight writes show that the engine has filled the device, and the state shows that it is
  // playing, so the pause meets a busy device.
  ASSERT_TRUE(Pump([&] { return Writes() >= 8 && control_->playState() == kPlayStatePlaying; }));
  EXPECT_TRUE(control_->isAvailable(u"pause"));
  ASSERT_TRUE(control_->pause());
  // Waits for both signs of the pause, the event and the device call, since either may come first.
  ASSERT_TRUE(Pump([&] {
    const auto c = Calls();
    return sink_.log.back() == "play:2" && std::find(c.begin(), c.end(), "pause") != c.end();
  })) << sink_.Text()
      << Calls().size() << " " << Calls().back();
  EXPECT_EQ(control_->playState(), kPlayStatePaused);
  EXPECT_FALSE(control_->isAvailable(u"pause"));
  ASSERT_TRUE(control_->play());
  ASSERT_TRUE(Pump([&] {
    const auto c = Calls();
    return sink_.log.back() == "play:3" && std::find(c.begin(), c.end(), "restart") != c.end();
  }));
  {
    std::lock_guard lock(recorder_.mutex);
    // Must be cleared before CompleteHeld: otherwise the buffers the engine writes next would be
    // held again and the playback would stall.
    recorder_.hold = false;
  }
  CompleteHeld();
  // This is the second media end in the log, the first being that of the seek above.
  ASSERT_TRUE(Pump([&] { return std::count(sink_.log.begin(), sink_.log.end(), "play:8") == 2; }));
  ExpectSamePcm(ref, Recorded());
  EXPECT_NEAR(control_->get_currentPosition(), 0, 1e-9);  // back at the start once ended

  // Volume and balance scale the PCM: half volume, right channel off.
  recorder_.pcm.clear();
  control_->put_volume(50);
  control_->put_balance(-100);
  ASSERT_TRUE(control_->play());
  ASSERT_TRUE(Pump([&] { return std::count(sink_.log.begin(), sink_.log.end(), "play:8") == 3; }));
  const std::vector<int16_t> got = Recorded();
  ASSERT_FALSE(got.empty());
  std::vector<int16_t> halfLeft;
  // Even indexes are the left channel and odd ones the right. A reference frame of 1000 and 800
  // becomes 500 and 0.
  for (size_t i = 0; i < ref.size(); ++i) halfLeft.push_back(i % 2 ? 0 : static_cast<int16_t>(ref[i] / 2));
  EXPECT_GT(refpcm::SnrDb(halfLeft, got, refpcm::BestLag(halfLeft, got, -4096, 4096, 2, 0, 8192).lag), 40);
  // The silent channel is checked for exact zeros, as a faint remainder would still pass the
  // comparison above.
  for (size_t i = 1; i < got.size(); i += 2) ASSERT_EQ(got[i], 0) << i;

  // Stop during playback reports the stop and closes the device; playing again starts over.
  {
    std::lock_guard lock(recorder_.mutex);
    recorder_.pcm.clear();
    recorder_.calls.clear();
    // Keeps the file from playing to its end before stop() is called.
    recorder_.hold = true;
  }
  control_->put_volume(100);
  control_->put_balance(0);
  ASSERT_TRUE(control_->play());
  ASSERT_TRUE(Pump([&] { return Writes() >= 8; }));
  ASSERT_TRUE(control_->stop());
  ASSERT_TRUE(Pump([&] {
    const auto c = Calls();
    // The check for an empty list comes first because back() on an empty vector is undefined.
    return !c.empty() && c.back() == "close" && sink_.log.back() == "play:1";
  }));
  EXPECT_EQ(control_->playState(), kPlayStateStopped);
}

// ---- Failures ------------------------------------------------------------------------------------------

TEST_F(MediaEngineTest, AnErrorWhilePausedIsReported) {
  // Twenty seconds are far more than the engine has read when eight buffers are out, so reads are
  // still to come when they begin to fail.
  const std::string path = MakeWma(dir_, "long.wma", 20);
  ASSERT_FALSE(path.empty());
  // Set before the URL, so that even the first buffer is held.
  recorder_.hold = true;
  ASSERT_TRUE(control_->put_URL(plat::text::Utf8ToUtf16(path)));
  ASSERT_TRUE(Pump([&] { return Writes() >= 8 && control_->playState() == kPlayStatePlaying; }));
  {
    std::lock_guard lock(recorder_.mutex);
    // Switched on before the pause, so a read that happens while paused fails.
    recorder_.failReads = true;
  }
  ASSERT_TRUE(control_->pause());
  ASSERT_TRUE(Pump([&] { return sink_.Saw("end:error"); })) << "the error was lost while paused";
  Pump([&] { return sink_.log.back() == "play:1"; }, 5);
  const auto paused = std::find(sink_.log.begin(), sink_.log.end(), "play:2");
  const auto error = std::find(sink_.log.begin(), sink_.log.end(), "end:error");
  // The pause must be reported before the error; otherwise the error would have come during
  // playback and the case would not be tested.
  EXPECT_LT(paused, error);
  EXPECT_EQ(sink_.log.back(), "play:1");
  EXPECT_EQ(control_->errorCount(), 1);
  EXPECT_FALSE(control_->errorDescription().empty());
}

TEST_F(MediaEngineTest, TruncatedAndCorruptFilesEndWithAnError) {
  const std::string path = MakeWma(dir_, "tone.wma", 6);
  ASSERT_FALSE(path.empty());
  const std::string bytes = ReadText(path);
  std::string corrupt = bytes;
  // A fixed seed gives the same damage in every run. The unsigned arithmetic wraps, which is well
  // defined.
  uint32_t seed = 12345;
  // Only the middle half is overwritten: of 1000 bytes, those from 250 to 749. The beginning, with
  // the file's header, and the last quarter stay as they were.
  for (size_t i = bytes.size() / 4; i < bytes.size() * 3 / 4; ++i) {
    seed = seed * 1103515245u + 12345u;
    corrupt[i] = static_cast<char>(seed >> 24);
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"truncated.wma", bytes.substr(0, bytes.size() * 6 / 10)}, {"corrupt.wma", corrupt}};
  int errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(dir_ / c.name, c.bytes);
    const std::u16string url = plat::text::Utf8ToUtf16(dir_ / c.name);
    EXPECT_EQ(DecodeEngineAudio(url), -1);
    // The log is emptied for each case, while the control's error count goes on rising. The wait
    // below therefore compares it with the count left by the case before.
    sink_.log.clear();
    ASSERT_TRUE(control_->put_URL(url));
    ASSERT_TRUE(Pump([&] { return control_->errorCount() > errors && control_->playState() == kPlayStateStopped; }));
    errors = control_->errorCount();
    Pump([&] { return sink_.Saw("play:1"); }, 5);
    EXPECT_FALSE(sink_.Saw("play:8"));
    // The damage may stop the playback or already the opening, so either sign of failure will do.
    EXPECT_TRUE(sink_.Saw("end:error") || sink_.Saw("open:0"));
  }
  // The intact file decodes fully.
  EXPECT_GT(DecodeEngineAudio(plat::text::Utf8ToUtf16(path)), 5 * 44100);
}

TEST_F(MediaEngineTest, ALiveStreamsUnknownSizeDoesNotEndIt) {
  // More than 16 MB of PCM in ASF, while the file functions answer 16,777,216 bytes, as a host does for a
  // stream of unknown length.
  const std::string path = dir_ / "live.asf";
  ASSERT_TRUE(
      RunFfmpeg("-f lavfi -i \"aevalsrc=0.3*sin(440*2*PI*t):s=192000:d=16\" -ac 2 -c:a pcm_s16le \"" + path + "\""));
  // The file has to be clearly longer than the size reported below; otherwise an engine that
  // stopped at that size would pass too.
  ASSERT_GT(std::filesystem::file_size(path), 16777216u + 1000000u);
  recorder_.reportedSize = 16777216;
  ASSERT_TRUE(control_->put_URL(plat::text::Utf8ToUtf16(path)));
  ASSERT_TRUE(PumpUntilState(kPlayStateMediaEnded)) << plat::text::Utf16ToUtf8(control_->errorDescription());
  // Two samples make a frame, so 16 seconds give 3072000 frames. Stopping at the reported size
  // would fall far short of that.
  EXPECT_NEAR(static_cast<double>(Recorded().size()) / 2, 16.0 * 192000, 4096);
}

TEST_F(MediaEngineTest, ErrorDialogsGoThroughTheImportTableOnlyWhenEnabled) {
  EXPECT_FALSE(control_->put_URL(u"file:///etc/passwd"));
  // Gives a box that should not appear time to arrive before its absence is checked.
  Pump([&] { return sink_.Saw("play:1"); }, 5);
  EXPECT_TRUE(recorder_.boxes.empty());
  control_->put_enableErrorDialogs(true);
  EXPECT_FALSE(control_->put_URL(u"concat:/etc/passwd|/etc/group"));
  // The box is raised through the thread's messages, so it has to be pumped for. The lock covers
  // the look at the list.
  ASSERT_TRUE(Pump([&] {
    std::lock_guard lock(recorder_.mutex);
    return !recorder_.boxes.empty();
  }));
  // The box must come up on the thread that runs the control, not on one of the engine's workers.
  EXPECT_EQ(recorder_.boxThread, std::this_thread::get_id());
  EXPECT_EQ(recorder_.boxes.front(), control_->errorDescription());
}

// ---- The protocol whitelist -----------------------------------------------------------------------------

TEST(MediaEngineWhitelist, OnlyStreamingProtocolsAreOpened) {
  struct Case {
    const char16_t* url;
    bool allowed;
  };
  const Case cases[] = {
      {u"http://example.com/a.wma", true},
      {u"HTTPS://example.com/a.wma", true},
      {u"mms://example.com/live", true},
      {u"mmsh://example.com/live", true},
      {u"mmst://example.com/live", true},
      {u"rtsp://example.com/live", true},
      {u"file:///etc/passwd", false},
      {u"file:/etc/passwd", false},
      {u"concat:/a|/b", false},
      {u"subfile:,start,0,end,9,:/a", false},
      {u"data:audio/x-ms-wma;base64,AAAA", false},
      {u"pipe:0", false},
      {u"crypto:http://example.com", false},
      {u"ftp://example.com/a.wma", false},
      {u"rtsp:example", false},
      {u"tcp://127.0.0.1:80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.url));
    // Refused addresses count as URLs too. Otherwise they would be taken for local paths and miss
    // the whitelist.
    EXPECT_TRUE(IsEngineUrl(c.url));
    // An empty list means that the address is refused altogether.
    const std::string whitelist = EngineProtocolWhitelist(c.url);
    EXPECT_EQ(!whitelist.empty(), c.allowed);
    for (const char* never : {"file", "concat", "subfile", "data", "pipe", "crypto"}) {
      // Commas on both sides make only whole names match: a plain search for "file" would also hit
      // "subfile".
      EXPECT_EQ(("," + whitelist + ",").find(std::string(",") + never + ","), std::string::npos);
    }
  }
  // RTSP brings the transports it needs.
  EXPECT_NE(EngineProtocolWhitelist(u"rtsp://example.com/live").find("rtp"), std::string::npos);
  // Local paths are no URLs.
  EXPECT_FALSE(IsEngineUrl(u"/music/a.wma"));
  EXPECT_FALSE(IsEngineUrl(u"a.wma"));
}

TEST_F(MediaEngineTest, RefusedUrlsRaiseTheErrorCountAndOpenNothing) {
  const char16_t* refused[] = {u"file:///etc/passwd", u"concat:/etc/passwd|/etc/group",
                               u"subfile:,start,0,end,9,:/etc/passwd", u"data:audio/x-ms-wma;base64,AAAA", u"pipe:0"};
  int count = 0;
  for (const char16_t* url : refused) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(url));
    EXPECT_FALSE(control_->put_URL(url));
    // Each refusal adds exactly one to the count, which runs on through the whole loop.
    EXPECT_EQ(control_->errorCount(), ++count);
    EXPECT_EQ(control_->openState(), kOpenStateUndefined);
    EXPECT_EQ(control_->playState(), kPlayStateStopped);
  }
  // Runs the messages for a fixed 0.1 s, so that a file or device opened late would show up in the
  // checks below.
  Pump([] { return false; }, 0.1);
  EXPECT_TRUE(recorder_.opened.empty());
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(sink_.Saw("open:13"));
}

// ---- HTTP ----------------------------------------------------------------------------------------------

std::string HttpReply(const std::string& body, const std::string& type) {
  // The length is the body's size in bytes. A std::string carries the media's zero bytes unharmed,
  // so binary content can be sent this way.
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(MediaEngineTest, PlaysAnAsfStreamFromAnHttpServer) {
  const std::string path = MakeWma(dir_, "tone.wma", 3);
  ASSERT_FALSE(path.empty());
  const std::vector<int16_t> ref = ReferenceDecode(dir_, path);
  const std::string body = ReadText(path);
  // Answers each connection with the whole file, whatever path is asked for.
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) { c.Send(HttpReply(body, "video/x-ms-asf")); });
  ASSERT_TRUE(control_->put_URL(server.WideUrl("/live.wma")));
  ASSERT_TRUE(PumpUntilState(kPlayStateMediaEnded)) << plat::text::Utf16ToUtf8(control_->errorDescription());
  Pump([&] { return sink_.Saw("play:8"); }, 5);
  // Compared with a local file, the network adds "open:9" here and the buffering state "play:6"
  // below.
  EXPECT_EQ(sink_.Only('o'), (std::vector<std::string>{"open:8", "open:9", "open:11", "open:13"}));
  EXPECT_EQ(sink_.Only('p'), (std::vector<std::string>{"play:9", "play:6", "play:3", "play:8"}));
  EXPECT_EQ(control_->bufferingProgress(), 100);
  EXPECT_GT(sink_.statusChanges, 4);
  ExpectSamePcm(ref, Recorded());
  // The engine's own protocol fetched it; no file function was involved.
  EXPECT_TRUE(recorder_.opened.empty());
  EXPECT_EQ(control_->currentMedia()->getItemInfo(u"Title"), u"Tone Title");
}

TEST_F(MediaEngineTest, AnHttpRedirectToAFileIsRefused) {
  // A real, playable file: if the redirect were followed it would play, so the error can only come
  // from the refusal.
  const std::string path = MakeWma(dir_, "secret.wma", 1);
  ASSERT_FALSE(path.empty());
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) {
    c.Send("HTTP/1.1 302 Found\r\nLocation: file://" + path + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  // The address itself is allowed, so the call succeeds. The refusal comes later from the engine
  // and is seen as an error and a stop.
  ASSERT_TRUE(control_->put_URL(server.WideUrl("/a.wma")));
  ASSERT_TRUE(Pump([&] { return control_->errorCount() == 1 && control_->playState() == kPlayStateStopped; }));
  EXPECT_EQ(control_->openState(), kOpenStateUndefined);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(recorder_.opened.empty());
}

TEST_F(MediaEngineTest, ClosingDoesNotWaitForAServerThatNeverAnswers) {
  LoopbackHttpServer server([&](LoopbackHttpServer::Connection& c) { c.Pause(60000); });
  ASSERT_TRUE(control_->put_URL(server.WideUrl("/stall.wma")));
  // Waits until the request has reached the server, so that close() meets a worker that is really
  // waiting for an answer.
  ASSERT_TRUE(Pump([&] { return server.Requests().size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  control_->close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(control_->openState(), kOpenStateUndefined);
  // A new URL replaces a stalled one just as promptly, and the destructor joins every worker.
  ASSERT_TRUE(control_->put_URL(server.WideUrl("/stall2.wma")));
  control_.reset();
  // Measured from the same start as above, so the limit covers the first close, the replacement
  // and the destruction together.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// ---- Files with 64-bit offsets ----------------------------------------------------------------------------

// A virtual file of 6 GB whose byte at offset n is n * 7 >> 3.
struct BigFile {
  // 6442450944 bytes, which is 1 in the high 32 bits and 0x80000000 in the low ones. The low half
  // alone is negative as a signed number.
  static constexpr uint64_t kSize = 6ull << 30;
  // Static because the replacement functions below capture nothing and share their state here.
  static inline uint64_t position = 0;
  static inline std::vector<std::pair<int32_t, int32_t>> moves;
  // Each byte follows from its offset, so the file takes no space and a read can be checked
  // anywhere. Offsets 8, 9 and 10 give 7, 7 and 8.
  static uint8_t At(uint64_t n) { return static_cast<uint8_t>((n * 7) >> 3); }
};

TEST(MediaEngineFiles, OffsetsOfFourGigabytesAndMore) {
  const EngineImports saved = GetEngineImports();
  // A reference to the live table: each assignment below takes effect at once, while `saved` keeps
  // the old entries for the end.
  EngineImports& imports = GetEngineImports();
  imports.CreateFileW = [](const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t) {
    BigFile::position = 0;
    return reinterpret_cast<EngineFile>(uintptr_t{0xB16});
  };
  imports.CloseHandle = [](EngineFile) { return true; };
  imports.GetFileSize = [](EngineFile, uint32_t* high) {
    *high = static_cast<uint32_t>(BigFile::kSize >> 32);
    return static_cast<uint32_t>(BigFile::kSize);
  };
  imports.SetFilePointer = [](EngineFile, int32_t distance, int32_t* high, uint32_t method) -> uint32_t {
    // Noted before the checks, so refused moves are recorded too.
    BigFile::moves.emplace_back(distance, high ? *high : 0);
    // Only moves from the start of the file with a high half are served; 0xFFFFFFFF reports
    // failure.
    if (method != 0 || !high) return 0xFFFFFFFFu;
    // Both halves go through uint32_t first. Widened directly, a negative low half would fill the
    // upper 32 bits with ones and ruin the offset.
    const uint64_t target =
        (static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) | static_cast<uint32_t>(distance);
    // The size itself is a valid target, which allows the read at the end of the file further
    // down.
    if (target > BigFile::kSize) return 0xFFFFFFFFu;
    BigFile::position = target;
    return static_cast<uint32_t>(target);
  };
  imports.ReadFile = [](EngineFile, void* buffer, uint32_t count, uint32_t* read) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t n = 0;
    // Stops at the end of the file, so a read across it is short and one starting there gives 0
    // bytes and still succeeds.
    for (; n < count && BigFile::position < BigFile::kSize; ++n) out[n] = BigFile::At(BigFile::position++);
    *read = n;
    return true;
  };
  {
    // The reader lives in a block of its own so that it is gone before the old table returns.
    EngineFileReader file;
    ASSERT_TRUE(file.Open(u"/big.asf"));
    EXPECT_EQ(file.Size(), static_cast<int64_t>(BigFile::kSize));
    const int64_t target = (5ll << 30) + 7;
    ASSERT_EQ(file.Seek(target), target);
    // 5368709127 is 0x140000007, so the move must carry 1 in the high half and 0x40000007 in the
    // low one.
    EXPECT_EQ(BigFile::moves.back(), std::make_pair(0x40000007, 1));
    uint8_t bytes[16];
    ASSERT_EQ(file.Read(bytes, sizeof bytes), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], BigFile::At(static_cast<uint64_t>(target) + i));
    EXPECT_EQ(file.Position(), target + 16);
    // A move the file refuses is a failure, not a wrapped position.
    EXPECT_EQ(file.Seek(static_cast<int64_t>(BigFile::kSize) + 1), -1);
    // Reading at the end gives 0.
    ASSERT_EQ(file.Seek(static_cast<int64_t>(BigFile::kSize)), static_cast<int64_t>(BigFile::kSize));
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 0);
  }
  GetEngineImports() = saved;
}

// ---- The registry key a host reads ------------------------------------------------------------------------

class MediaEngineRegistry : public regtest::RegistryTest {};

TEST_F(MediaEngineRegistry, ListsTheEnginesFormats) {
  ASSERT_TRUE(RegisterMediaEngineFormats());
  plat::registry::HKEY key{};
  ASSERT_EQ(plat::registry::RegOpenKeyEx(plat::registry::HKEY_LOCAL_MACHINE,
                                         u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions", &key),
            plat::registry::ERROR_SUCCESS);
  const auto read = [&](const char16_t* name) {
    char16_t data[40] = {};
    // The size is in bytes, 80 for the 40 characters, and the query takes it as the room
    // available.
    plat::registry::DWORD type = 0, size = sizeof data;
    if (plat::registry::RegQueryValueEx(key, name, &type, data, &size) != plat::registry::ERROR_SUCCESS ||
        type != plat::registry::REG_SZ) {
      // Stands for a value that is missing or not a string, so the comparison fails with a
      // readable result.
      return std::u16string(u"?");
    }
    return std::u16string(data);
  };
  EXPECT_EQ(read(u"wma"), u"audio");
  EXPECT_EQ(read(u"wmv"), u"video");
  EXPECT_EQ(read(u"asf"), u"video");
  plat::registry::RegCloseKey(key);
}

}  // namespace

}  // namespace platform_media_engine_test
