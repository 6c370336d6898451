// The waveOut writer over the null and WAV-file devices, with a fake clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/settings_fake_store.h"
#include "core/output/wave_out_writer.h"
#include "core/virtual_buffer.h"
#include "foundation/settings.h"
#include "platform/audio/backend.h"
#include "platform/audio/wave_out.h"
#include "platform/sync/thread.h"
#include "platform/time/time.h"
#include "support/env_guard.h"

namespace orv::core_output_wave_out_writer_test {
namespace {

namespace fs = std::filesystem;
namespace audio = plat::audio;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The data chunk of a WAV file the file device wrote (plain 44-byte header).
std::vector<uint8_t> WavData(const std::string& path) {
  std::string file = ReadFile(path);
  if (file.size() < 44) return {};
  uint32_t size = uint32_t(uint8_t(file[40])) | uint32_t(uint8_t(file[41])) << 8 | uint32_t(uint8_t(file[42])) << 16 |
                  uint32_t(uint8_t(file[43])) << 24;
  return std::vector<uint8_t>(file.begin() + 44, file.begin() + 44 + std::min<size_t>(size, file.size() - 44));
}

std::vector<uint8_t> Ramp16(size_t frames, int channels, int start) {
  std::vector<uint8_t> v(frames * channels * 2);
  for (size_t i = 0; i < frames * channels; ++i) {
    int16_t s = int16_t(start + int(i % 20000));
    v[2 * i] = uint8_t(s), v[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
  }
  return v;
}

std::vector<uint8_t> Constant16(size_t frames, int channels, int16_t value) {
  std::vector<uint8_t> v(frames * channels * 2);
  for (size_t i = 0; i < frames * channels; ++i)
    v[2 * i] = uint8_t(value), v[2 * i + 1] = uint8_t(uint16_t(value) >> 8);
  return v;
}

int16_t Sample16(const std::vector<uint8_t>& v, size_t index) { return int16_t(v[2 * index] | v[2 * index + 1] << 8); }

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-writer-XXXXXX";
    home_ = mkdtemp(tmpl);
    env_.Set("ORVANTO_HOME", home_);
    UseFile();
    settings_ = std::make_unique<Settings>(store_);
    settings_->audioBuffer = 1500;
    settings_->audioHardwareDelay = 0;
    settings_->gaplessPlayback = 0;
    settings_->gaplessPadding = 4000;
    settings_->gaplessAdjustment = 500;
    settings_->gaplessTransitions = 0;
    settings_->maxSampleRate = 48000;
    settings_->waveOutDevice2 = 0;
    settings_->useSystemVolume = 0;
    settings_->panning = 0;
    WaveOutHost host;
    host.outputQuery = [this](const void* in, uint32_t inSize, void* out, uint32_t outSize) {
      queries_.push_back({inSize, outSize});
      (void)in, (void)out;
      return 0;
    };
    host.resolveDeviceVolume = [this] { return deviceVolume_; };
    writer_ = std::make_unique<WaveOutWriter>(*settings_, host);
    writer_->Init();
  }
  void TearDown() override {
    writer_.reset();
    settings_.reset();
    unsetenv("ORVANTO_AUDIO");
    fs::remove_all(home_);
  }
  void UseFile(const std::string& name = "out.wav") {
    wav_ = home_ + "/" + name;
    setenv("ORVANTO_AUDIO", ("file:" + wav_).c_str(), 1);
  }
  int32_t Write(std::vector<uint8_t> data) { return writer_->Write(data.data(), int32_t(data.size())); }
  uint32_t DeviceVolume() {
    uint32_t v = 0;
    EXPECT_EQ(audio::waveOutGetVolume(writer_->DeviceForTest(), &v), audio::MMSYSERR_NOERROR);
    return v;
  }

  std::string home_;
  EnvGuard env_;
  std::string wav_;
  testing::FakeStore store_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<WaveOutWriter> writer_;
  std::vector<std::pair<uint32_t, uint32_t>> queries_;
  int32_t deviceVolume_ = -666;
  plat::time::FakeClock clock_;
  plat::time::ScopedTestClock useClock_{clock_};
};

// ---- Open ------------------------------------------------------------------------------------------

// Hand-edited crossfade lengths act as the options page's ends (0 and 10 s); a device number that no
// device has plays through the mapper.
TEST_F(WriterTest, OpenSizesTheRingFromTheBufferTime) {
  struct Case {
    int32_t rate, channels, bits, gapless, expected;
    int32_t adjustment = 500, device = 0;
  };
  for (Case c : {Case{44100, 2, 16, 0, 6 * 65536},   // 44100 x 1500 / (16384 x 1000) + 2
                 Case{8000, 1, 8, 0, 4 * 65536},     // at least 4 blocks
                 Case{44100, 2, 16, 1, 16 * 65536},  // buffer time 4000 + 500 + 1000 ms
                 Case{44100, 2, 16, 1, 31 * 65536, INT32_MAX},  // 4000 + 10000 + 1000 ms, the largest ring
                 Case{44100, 2, 16, 1, 15 * 65536, INT32_MIN},  // 4000 + 0 + 1000 ms
                 Case{44100, 2, 16, 0, 6 * 65536, 500, INT32_MIN}, Case{44100, 2, 16, 0, 6 * 65536, 500, INT32_MAX},
                 Case{0, 2, 16, 0, -1}, Case{44100, 0, 16, 0, -1}, Case{44100, 2, 4, 0, -1}}) {
    settings_->gaplessPlayback = c.gapless;
    settings_->gaplessAdjustment = c.adjustment;
    settings_->waveOutDevice2 = c.device;
    EXPECT_EQ(writer_->Open(c.rate, c.channels, c.bits), c.expected)
        << c.rate << "/" << c.channels << "/" << c.bits << " " << c.adjustment << " " << c.device;
    writer_->Close();
    writer_->Quit();
  }
  EXPECT_EQ(writer_->DeviceForTest(), nullptr);
}

TEST_F(WriterTest, OpenAsksTheHostAboutDeviceFormatsAndHandle) {
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  writer_->Quit();  // close keeps an idle device for the next track
  const uint32_t h = sizeof(uintptr_t);
  EXPECT_EQ(queries_, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 4}, {18, 18}, {0, h}, {h, 0}}));
}

// ---- Bytes to the device -----------------------------------------------------------------------------

TEST_F(WriterTest, EveryByteWrittenReachesTheDeviceInOrder) {
  ASSERT_EQ(writer_->Open(44100, 2, 16), 393216);
  std::vector<uint8_t> all;
  // Pieces of many sizes, some crossing blocks, one larger than the whole ring.
  for (size_t frames : {1u, 1000u, 16383u, 16385u, 7u, 120000u, 3333u}) {
    std::vector<uint8_t> piece = Ramp16(frames, 2, int(all.size() % 977));
    all.insert(all.end(), piece.begin(), piece.end());
    EXPECT_EQ(Write(piece), int32_t(piece.size()));
  }
  EXPECT_EQ(writer_->GetWrittenTime(), int32_t(all.size() / 4 * 1000 / 44100));
  EXPECT_EQ(writer_->Drain(-1), 0);
  EXPECT_EQ(writer_->DeviceForTest(), nullptr);
  EXPECT_EQ(WavData(wav_), all);
}

TEST_F(WriterTest, RefusedRateFallsBackAndDropsFrames) {
  settings_->maxSampleRate = 44100;
  ASSERT_GT(writer_->Open(48000, 2, 16), 0);
  EXPECT_EQ(+writer_->DeviceFormat().samplesPerSec, 44100u);
  EXPECT_EQ(+writer_->RequestedFormat().samplesPerSec, 48000u);
  std::vector<uint8_t> in = Ramp16(4800, 2, 0);
  std::vector<uint8_t> copy = in;
  EXPECT_EQ(Write(copy), int32_t(in.size()));
  EXPECT_EQ(writer_->Drain(-1), 0);
  std::vector<uint8_t> expected;
  for (size_t i = 0;; ++i) {
    size_t from = i * 48000 / 44100;
    if (from >= 4800) break;
    expected.insert(expected.end(), in.begin() + from * 4, in.begin() + from * 4 + 4);
  }
  EXPECT_EQ(expected.size(), 4410u * 4);
  EXPECT_EQ(WavData(wav_), expected);
}

TEST_F(WriterTest, DeepSamplesAreCutToSixteenBits) {
  for (int bits : {24, 32}) {
    UseFile("deep" + std::to_string(bits) + ".wav");
    ASSERT_GT(writer_->Open(44100, 2, bits), 0);
    EXPECT_EQ(+writer_->DeviceFormat().bitsPerSample, 16);
    EXPECT_EQ(+writer_->DeviceFormat().samplesPerSec, 44100u);
    int bytes = bits / 8;
    std::vector<uint8_t> in(1000 * 2 * size_t(bytes));
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 13 + 5);
    std::vector<uint8_t> expected;
    for (size_t s = 0; s < in.size() / bytes; ++s) {
      expected.push_back(in[s * bytes + bytes - 2]);
      expected.push_back(in[s * bytes + bytes - 1]);
    }
    EXPECT_EQ(Write(in), int32_t(in.size()));
    EXPECT_EQ(writer_->Drain(-1), 0);
    EXPECT_EQ(WavData(wav_), expected) << bits;
  }
}

TEST(ConvertToDeviceFormat, ChannelsThenBitsThenRate) {
  struct Case {
    const char* name;
    audio::WaveFormat requested, device;
    std::vector<uint8_t> in, out;
  };
  using audio::MakePcmFormat;
  const Case cases[] = {
      {"stereo 16 to mono: mean, truncated toward zero",
       MakePcmFormat(8000, 2, 16),
       MakePcmFormat(8000, 1, 16),
       {0x03, 0x00, 0x00, 0x00, 0xFD, 0xFF, 0x00, 0x00},  // (3, 0), (-3, 0)
       {0x01, 0x00, 0xFF, 0xFF}},                         // 1, -1
      {"stereo 8 to mono: signed mean",
       MakePcmFormat(8000, 2, 8),
       MakePcmFormat(8000, 1, 8),
       {127, 128, 0, 255},
       {128, 128}},  // unsigned means would give 127, 127
      {"24 to 16: top bytes",
       MakePcmFormat(8000, 1, 24),
       MakePcmFormat(8000, 1, 16),
       {0x11, 0x22, 0x33, 0x44, 0x55, 0x86},
       {0x22, 0x33, 0x55, 0x86}},
      {"16 to 8: top byte plus 128",
       MakePcmFormat(8000, 1, 16),
       MakePcmFormat(8000, 1, 8),
       {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80},
       {0x80, 0xFF, 0x00}},
      {"32 stereo to 8 mono",
       MakePcmFormat(8000, 2, 32),
       MakePcmFormat(8000, 1, 8),
       {0, 0, 0, 0x10, 0, 0, 0, 0x30},
       {0xA0}},
      {"rate halves: every other frame",
       MakePcmFormat(22050, 1, 16),
       MakePcmFormat(11025, 1, 16),
       {1, 0, 2, 0, 3, 0, 4, 0, 5, 0},
       {1, 0, 3, 0, 5, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = c.in;
    size_t n = ConvertToDeviceFormat(c.requested, c.device, data.data(), data.size());
    data.resize(n);
    EXPECT_EQ(data, c.out) << c.name;
  }
}

// ---- Clock, pause and flush ------------------------------------------------------------------------

TEST_F(WriterTest, ClockStandsStillWhilePausedAndFlushMovesIt) {
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  Write(Ramp16(44100, 2, 0));  // one second: two whole blocks play at once, the rest waits
  EXPECT_EQ(writer_->GetWrittenTime(), 1000);
  int32_t before = writer_->GetOutputTime();
  EXPECT_EQ(before, 32768 * 1000 / 44100);
  writer_->Pause(1);
  clock_.Advance(5000);
  EXPECT_EQ(writer_->GetOutputTime(), before);
  EXPECT_EQ(writer_->GetWrittenTime(), 1000);
  // Paused: what is written waits in the device.
  audio::MMTime position;
  position.type = audio::TIME_SAMPLES;
  Write(Ramp16(70000, 2, 0));
  writer_->CanWrite();
  writer_->CanWrite();
  audio::waveOutGetPosition(writer_->DeviceForTest(), &position, sizeof position);
  EXPECT_EQ(position.value, 32768u);
  EXPECT_EQ(writer_->IsPlaying(), 1);
  writer_->Pause(0);
  writer_->CanWrite();
  audio::waveOutGetPosition(writer_->DeviceForTest(), &position, sizeof position);
  EXPECT_GT(position.value, 32768u);

  writer_->Flush(90000);
  EXPECT_EQ(writer_->GetOutputTime(), 90000);
  EXPECT_EQ(writer_->GetWrittenTime(), 90000);
  EXPECT_EQ(writer_->IsPlaying(), 0);
  Write(Ramp16(4410, 2, 0));
  EXPECT_EQ(writer_->GetWrittenTime(), 90100);
  writer_->CanWrite();
  EXPECT_EQ(writer_->CanWrite(), 393216);  // played
  writer_->Quit();
  EXPECT_EQ(writer_->GetOutputTime(), 0);
  EXPECT_EQ(writer_->Write(nullptr, 4), 0);
  EXPECT_EQ(writer_->CanWrite(), 0);
}

TEST_F(WriterTest, StalledDeviceIsResetWithTheClockKept) {
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  Write(Ramp16(20000, 2, 0));
  audio::waveOutPause(writer_->DeviceForTest());  // the device stops taking audio
  Write(Ramp16(40000, 2, 0));
  EXPECT_LT(writer_->CanWrite(), 393216);
  int32_t clockBefore = writer_->GetOutputTime();
  clock_.Advance(32 * 16384 * 1000 / 44100 + 1);
  int32_t room = writer_->CanWrite();
  EXPECT_EQ(room, 393216);
  EXPECT_NEAR(writer_->GetOutputTime(), clockBefore, 1);
  writer_->Quit();
}

// An open in another format waits for the audio still queued to play out, but a device that stopped taking
// it holds the open no longer than that audio lasts (and a margin), not until its stall is noticed.
TEST_F(WriterTest, AnOpenInAnotherFormatWaitsNoLongerThanTheQueuedAudioLasts) {
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  Write(Ramp16(44100, 2, 0));  // one second
  audio::waveOutPause(writer_->DeviceForTest());
  std::atomic<bool> opened{false};
  std::atomic<int32_t> result{0};
  plat::sync::Thread open;
  open.Start([&](plat::sync::StopToken) -> uint32_t {
    result = writer_->Open(48000, 2, 16);
    opened = true;
    return 0;
  });
  uint32_t advanced = 0;
  for (int step = 0; step < 20000 && !opened.load(); ++step) {
    if (step % 10 == 9 && advanced < 20000) {
      clock_.Advance(100);
      advanced += 100;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  open.Join();
  ASSERT_TRUE(opened.load());
  EXPECT_GT(result.load(), 0);
  // The queued second and the margin, with room for a late start of the thread; the stall watch would have
  // let it go only after about twelve seconds.
  EXPECT_LE(advanced, 6000u);
  writer_->Quit();
}

// ---- Volume ------------------------------------------------------------------------------------------

TEST_F(WriterTest, VolumeAndPanReachTheDevice) {
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  writer_->SetVolume(128);
  EXPECT_EQ(DeviceVolume(), (128u * 257) | (128u * 257) << 16);
  writer_->SetVolume(300);  // kept
  EXPECT_EQ(writer_->Volume(), 128);
  writer_->SetPan(-64);  // right at half
  EXPECT_EQ(DeviceVolume(), (128u * 257) | (128u * 257 * 64 / 128) << 16);
  writer_->SetPan(200);  // ignored
  EXPECT_EQ(writer_->Pan(), -64);
  writer_->SetPan(64);
  EXPECT_EQ(DeviceVolume(), (128u * 257 * 64 / 128) | (128u * 257) << 16);
  deviceVolume_ = 200;
  writer_->SetVolume(-666);
  EXPECT_EQ(writer_->Volume(), 200);
  deviceVolume_ = -666;  // the player's own volume stands
  writer_->SetVolume(-666);
  EXPECT_EQ(writer_->Volume(), 200);
  settings_->panning = 0;
  writer_->SetPan(-666);
  EXPECT_EQ(DeviceVolume(), (200u * 257) | (200u * 257) << 16);
  writer_->Quit();

  ASSERT_GT(writer_->Open(44100, 1, 16), 0);  // a mono device has no balance
  writer_->SetPan(-128);
  EXPECT_EQ(DeviceVolume(), (200u * 257) | (200u * 257) << 16);
  // The device applies it to the samples.
  writer_->SetVolume(0);
  Write(Constant16(1000, 1, 12345));
  EXPECT_EQ(writer_->Drain(-1), 0);
  EXPECT_EQ(WavData(wav_), Constant16(1000, 1, 0));
}

// A hand-edited balance outside the range acts as its nearer end instead of wrapping the channel volumes.
TEST_F(WriterTest, StoredBalanceOutOfRangeActsAsItsEnd) {
  for (int32_t stored : {500, -500}) {
    SCOPED_TRACE(stored);
    writer_.reset();
    settings_->panning = stored;
    writer_ = std::make_unique<WaveOutWriter>(*settings_, WaveOutHost{});
    writer_->Init();
    ASSERT_GT(writer_->Open(44100, 2, 16), 0);
    writer_->SetVolume(128);
    EXPECT_EQ(writer_->Pan(), stored > 0 ? 128 : -128);
    EXPECT_EQ(DeviceVolume(), stored > 0 ? (128u * 257) << 16 : 128u * 257);
    writer_->Quit();
  }
}

// ---- Gapless -----------------------------------------------------------------------------------------

TEST_F(WriterTest, GaplessKeepsTheDeviceAndBlendsTheNextTrackIntoTheTail) {
  settings_->gaplessPlayback = 1;
  settings_->gaplessTransitions = 1;
  settings_->gaplessAdjustment = 500;
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  const size_t firstFrames = 44100, secondFrames = 44100, overlap = 22050;  // 500 ms
  Write(Constant16(16384, 2, 1000));  // starts the device: this block plays at once
  audio::HWAVEOUT device = writer_->DeviceForTest();
  audio::waveOutPause(device);  // a device still busy with the first track's tail
  Write(Constant16(firstFrames - 16384, 2, 1000));
  writer_->Close();
  ASSERT_EQ(writer_->DeviceForTest(), device);
  EXPECT_EQ(writer_->IsPlaying(), 0);  // less than the reserve is left: time for the next track

  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  EXPECT_EQ(writer_->DeviceForTest(), device);
  EXPECT_EQ(writer_->GetWrittenTime(), 0);
  Write(Constant16(secondFrames, 2, 3000));
  // The track counts from the start of its blend, which the device has not reached: not below 0.
  EXPECT_EQ(writer_->GetOutputTime(), 0);
  audio::waveOutRestart(device);
  writer_->CanWrite();
  EXPECT_EQ(writer_->GetOutputTime(), 1000);  // all of it played, the blend included
  EXPECT_EQ(writer_->Drain(-1), 0);

  std::vector<uint8_t> data = WavData(wav_);
  ASSERT_EQ(data.size(), (firstFrames + secondFrames - overlap) * 4);
  size_t start = (firstFrames - overlap) * 2;  // first blended sample
  EXPECT_EQ(Sample16(data, start - 1), 1000);
  EXPECT_EQ(Sample16(data, start), 1000);  // w = 256: all old
  for (size_t f = 0; f < overlap; f += 997) {
    int64_t w = 256 * int64_t((overlap - f) * 4) / int64_t(overlap * 4);
    int expected = int(3000 * (256 - w) / 256 + 1000 * w / 256);
    ASSERT_EQ(Sample16(data, start + 2 * f), expected) << f;
    ASSERT_EQ(Sample16(data, start + 2 * f + 1), expected) << f;
  }
  EXPECT_GE(Sample16(data, start + 2 * (overlap - 1)), 2990);
  EXPECT_EQ(Sample16(data, start + 2 * overlap), 3000);
  EXPECT_EQ(Sample16(data, data.size() / 2 - 1), 3000);
}

TEST_F(WriterTest, GaplessBlendThatComesTooLateAdaptsThePadding) {
  settings_->gaplessPlayback = 1;
  settings_->gaplessTransitions = 1;
  settings_->gaplessAdjustment = 500;
  settings_->gaplessPadding = 4000;
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  std::vector<uint8_t> first = Ramp16(20000, 2, 0);  // one block plays, 3616 frames wait in the next
  Write(first);
  writer_->Close();
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  std::vector<uint8_t> second = Ramp16(10000, 2, 500);
  Write(second);
  EXPECT_EQ(writer_->Drain(-1), 0);
  // The tail had played by the time the next track came: nothing blended, padding grown.
  std::vector<uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(WavData(wav_), expected);
  int32_t lag = 3616 * 1000 / 44100;
  int32_t p = 3 * std::max(lag, 250) + 4000 + 250;
  EXPECT_EQ(settings_->gaplessPadding, (4000 + p) / 2);
}

TEST_F(WriterTest, CloseWithAudioStillQueuedClosesTheDevice) {
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  Write(Ramp16(1000, 2, 0));
  audio::waveOutPause(writer_->DeviceForTest());  // a stop in the middle of a track: audio is left
  Write(Ramp16(1000, 2, 0));
  writer_->Close();
  EXPECT_EQ(writer_->DeviceForTest(), nullptr);
  EXPECT_EQ(writer_->IsPlaying(), 0);
  // Paused at close: flushed, nothing of the queued audio plays.
  EXPECT_TRUE(WavData(wav_).empty());
}

// An ended track whose tail still waits in the device: stopping the tail drops it and closes the device,
// with or without gapless playback (which keeps the device at the track's close).
TEST_F(WriterTest, StoppingTheTailDropsWhatIsQueuedAndClosesTheDevice) {
  for (int32_t gapless : {0, 1}) {
    SCOPED_TRACE(gapless);
    UseFile(gapless ? "gapless.wav" : "plain.wav");
    settings_->gaplessPlayback = gapless;
    settings_->gaplessTransitions = gapless;
    ASSERT_GT(writer_->Open(44100, 2, 16), 0);
    Write(Constant16(16384, 2, 1000));  // starts the device: this block plays at once
    audio::waveOutPause(writer_->DeviceForTest());  // the device still busy with the rest
    Write(Constant16(44100, 2, 1000));
    if (gapless) {
      writer_->Close();
      ASSERT_NE(writer_->DeviceForTest(), nullptr) << "kept for the next track";
    }
    ASSERT_EQ(writer_->Drain(0), 1) << "the tail is still to play";
    writer_->StopTail();
    EXPECT_EQ(writer_->DeviceForTest(), nullptr);
    EXPECT_EQ(writer_->Drain(0), 0);
    EXPECT_EQ(WavData(wav_).size(), 16384u * 4) << "only what had played before";
  }
}

TEST_F(WriterTest, AnotherFormatReopensTheKeptDevice) {
  settings_->gaplessPlayback = 1;
  settings_->gaplessTransitions = 1;
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  Write(Ramp16(1000, 2, 0));
  writer_->Close();
  ASSERT_NE(writer_->DeviceForTest(), nullptr);
  UseFile("second.wav");
  ASSERT_GT(writer_->Open(22050, 1, 16), 0);
  EXPECT_EQ(+writer_->DeviceFormat().samplesPerSec, 22050u);
  EXPECT_EQ(WavData(home_ + "/out.wav"), Ramp16(1000, 2, 0));  // the first track played out
  writer_->Quit();
}

TEST_F(WriterTest, ReopenKeepsTheUnplayedAudio) {
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  Write(Ramp16(16384, 2, 0));
  audio::waveOutPause(writer_->DeviceForTest());
  std::vector<uint8_t> waiting = Ramp16(3 * 16384, 2, 77);
  Write(waiting);
  UseFile("after.wav");
  EXPECT_NE(writer_->Reopen(), 0);
  EXPECT_EQ(writer_->Drain(-1), 0);
  EXPECT_EQ(WavData(home_ + "/after.wav"), waiting);
}

// ---- A device that plays in real time -----------------------------------------------------------------

// A device that takes audio only when the test plays it, as a sound card's clock would: blocks stay
// queued between plays and come back done on the device's completion thread. Counts the opens.
class PacedDevice {
 public:
  PacedDevice() {
    audio::detail::SetBackendFactoryForTest([this] { return std::make_unique<Backend>(*this); });
  }
  ~PacedDevice() { audio::detail::SetBackendFactoryForTest(nullptr); }
  PacedDevice(const PacedDevice&) = delete;
  PacedDevice& operator=(const PacedDevice&) = delete;

  // Plays `bytes` of the open device; returns the audio it got (silence past the queued audio is left out).
  std::vector<uint8_t> Play(audio::HWAVEOUT device, size_t bytes) {
    if (!pull_ || !running_) return {};
    std::vector<uint8_t> out(bytes);
    uint32_t before = Position(device);
    pull_(out.data(), bytes);
    out.resize(Position(device) - before);
    return out;
  }
  int opens = 0;
  bool failResume = false;  // no device plays again after a pause (the chosen one unplugged)

 private:
  static uint32_t Position(audio::HWAVEOUT device) {
    audio::MMTime t;
    t.type = audio::TIME_BYTES;
    audio::waveOutGetPosition(device, &t, sizeof t);
    return t.value;
  }
  class Backend : public audio::detail::Backend {
   public:
    explicit Backend(PacedDevice& owner) : owner_(owner) {}
    bool Immediate() const override { return false; }
    bool WantsVolume() const override { return false; }
    uint32_t DeviceCount() override { return 1; }
    audio::MMRESULT Open(uint32_t, const audio::WaveFormat&, bool query) override {
      if (!query) ++owner_.opens;
      return audio::MMSYSERR_NOERROR;
    }
    void SetPuller(std::function<void(uint8_t*, size_t)> fill) override { owner_.pull_ = std::move(fill); }
    bool Run(bool running) override {
      if (running && owner_.failResume) return false;
      owner_.running_ = running;
      return true;
    }
    void Close() override { owner_.pull_ = nullptr; }

   private:
    PacedDevice& owner_;
  };
  std::function<void(uint8_t*, size_t)> pull_;
  bool running_ = false;
};

// A real-time device through the tracks of a playlist, fed as a decoder feeds it: writes while there
// is room, the device playing a block at a time; at the end of each track the decoder asks whether all
// has played, and the next track opens once it has.
TEST_F(WriterTest, TracksOfOneFormatPlayWholeThroughOneDevice) {
  PacedDevice device;
  const int32_t block = 65536;
  const int64_t msPerBlock = block / 4 * 1000 / 44100;
  std::vector<uint8_t> played, written;
  // Plays one block's worth and waits (bounded) until the writer has taken back the finished block.
  auto playBlock = [&] {
    int32_t room = writer_->CanWrite();
    std::vector<uint8_t> got = device.Play(writer_->DeviceForTest(), size_t(block));
    played.insert(played.end(), got.begin(), got.end());
    clock_.Advance(uint32_t(msPerBlock));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!got.empty() && writer_->CanWrite() <= room && std::chrono::steady_clock::now() < deadline)
      plat::sync::Sleep(1);
  };
  // Longer than the stall watch's 32 blocks, and sizes that leave the last block partly filled.
  for (size_t bytes : {size_t(40) * block + 4936, size_t(3) * block + 3108, size_t(9) * block + 39996}) {
    ASSERT_EQ(writer_->Open(44100, 2, 16), 6 * block);
    std::vector<uint8_t> track = Ramp16(bytes / 4, 2, int(bytes % 1000));
    for (size_t at = 0; at < track.size(); at += size_t(block)) {
      int32_t n = int32_t(std::min(track.size() - at, size_t(block)));
      while (writer_->CanWrite() < n) playBlock();
      ASSERT_EQ(writer_->Write(track.data() + at, n), n);
    }
    written.insert(written.end(), track.begin(), track.end());
    for (int i = 0; writer_->IsPlaying() && i < 100; ++i) playBlock();
    EXPECT_EQ(writer_->IsPlaying(), 0);
    writer_->Close();
  }
  EXPECT_EQ(device.opens, 1);
  ASSERT_EQ(played.size(), written.size());  // a reset of the device would have dropped queued audio
  EXPECT_TRUE(played == written);

  // Another format needs another device.
  ASSERT_GT(writer_->Open(22050, 1, 16), 0);
  EXPECT_EQ(device.opens, 2);
  writer_->Quit();
  EXPECT_EQ(writer_->DeviceForTest(), nullptr);
}

// The first write waits the hardware delay with the device paused. The window's calls go on meanwhile
// (they once waited behind it, a stored delay of days wedging the player), and a close, flush, pause,
// quit or the decoder's stop ends the wait at once. Only after the stop does the written block play (a
// flush drops it, a pause holds it).
TEST_F(WriterTest, HardwareDelayHoldsNoCallerAndEndsWhenCut) {
  PacedDevice device;
  auto waitUntil = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done() && std::chrono::steady_clock::now() < deadline) plat::sync::Sleep(2);
    return done();
  };
  struct Case {
    const char* name;
    std::function<void(WaveOutWriter&)> cut;
    bool plays;
  };
  const Case cases[] = {
      {"stop", [](WaveOutWriter& w) { w.CutHardwareDelay(); }, true},
      {"flush", [](WaveOutWriter& w) { w.Flush(0); }, false},
      {"pause", [](WaveOutWriter& w) { w.Pause(1); }, false},
      {"close", [](WaveOutWriter& w) { w.Close(); }, false},
      {"quit", [](WaveOutWriter& w) { w.Quit(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_->audioHardwareDelay = 30000;  // beyond the deadlines: only a cut ends it in time
    ASSERT_GT(writer_->Open(44100, 2, 16), 0);
    std::atomic<bool> written{false};
    plat::sync::Thread decoder;
    decoder.Start([&](plat::sync::StopToken) -> uint32_t {
      Write(Ramp16(16384, 2, 0));  // one whole block, handed to the device
      written = true;
      return 0;
    });
    // Its audio counted, the write waits: the clock, the volume and the room answer meanwhile.
    EXPECT_TRUE(waitUntil([&] { return writer_->GetWrittenTime() == 371; })) << writer_->GetWrittenTime();
    writer_->SetVolume(100);
    writer_->SetPan(10);
    EXPECT_EQ(writer_->GetOutputTime(), 0);
    writer_->CanWrite();
    EXPECT_FALSE(written.load()) << "the write did not wait, or the calls waited behind it";
    c.cut(*writer_);
    EXPECT_TRUE(waitUntil([&] { return written.load(); })) << "the write still waits";
    decoder.Join();
    EXPECT_EQ(!device.Play(writer_->DeviceForTest(), 65536).empty(), c.plays);
    writer_->Quit();
  }
  // Uncut, the delay ends by itself and the device plays.
  settings_->audioHardwareDelay = 20;
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  Write(Ramp16(16384, 2, 0));
  EXPECT_FALSE(device.Play(writer_->DeviceForTest(), 65536).empty());
  writer_->Quit();
}

// A resume that finds no device is reported, not taken for playing; the device stays paused, and the next
// resume that finds one plays the audio that waited.
TEST_F(WriterTest, ResumeWithoutADeviceFails) {
  PacedDevice device;
  ASSERT_GT(writer_->Open(44100, 2, 16), 0);
  const std::vector<uint8_t> track = Ramp16(16384, 2, 5);
  ASSERT_EQ(writer_->Write(track.data(), int32_t(track.size())), int32_t(track.size()));
  EXPECT_EQ(writer_->Pause(1), 0);
  device.failResume = true;
  EXPECT_EQ(writer_->Pause(0), -1);
  EXPECT_TRUE(writer_->ResumeFailed());
  EXPECT_TRUE(device.Play(writer_->DeviceForTest(), track.size()).empty()) << "a failed resume plays";
  device.failResume = false;
  EXPECT_EQ(writer_->Pause(0), 0);
  EXPECT_FALSE(writer_->ResumeFailed());
  EXPECT_EQ(device.Play(writer_->DeviceForTest(), track.size()), track);
  writer_->Quit();
  EXPECT_FALSE(writer_->ResumeFailed());
}

TEST_F(WriterTest, KeptDeviceIsReusedOnlyForTheSameFormatAndRing) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    int32_t rate;
    int opens;
  };
  const Case cases[] = {
      {"same", [](Settings&) {}, 44100, 1},
      {"other rate", [](Settings&) {}, 48000, 2},
      {"other buffer time", [](Settings& s) { s.audioBuffer = 5000; }, 44100, 2},
      {"gapless turned on: the ring is too small to blend into", [](Settings& s) { s.gaplessPlayback = 1; }, 44100, 2},
  };
  for (const Case& c : cases) {
    PacedDevice device;
    settings_->audioBuffer = 1500;
    settings_->gaplessPlayback = 0;
    ASSERT_GT(writer_->Open(44100, 2, 16), 0);
    writer_->Close();
    ASSERT_NE(writer_->DeviceForTest(), nullptr) << c.name;
    c.change(*settings_);
    ASSERT_GT(writer_->Open(c.rate, 2, 16), 0);
    EXPECT_EQ(device.opens, c.opens) << c.name;
    writer_->Quit();
  }
}

// ---- Other writers -----------------------------------------------------------------------------------

TEST(ProfileWriter, ReportsTimeSpentAgainstTheAudiosLength) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock use(clock);
  std::u16string text;
  ProfileWriter writer([&](const char16_t* t) { text = t; });
  EXPECT_EQ(writer.Open(44100, 2, 16), 3 * 176400);
  EXPECT_EQ(writer.CanWrite(), 2 * 176400);
  std::vector<uint8_t> data(176400);
  EXPECT_EQ(writer.Write(data.data(), 176400), 176400);
  writer.Write(data.data(), 176400);
  clock.Advance(1500);
  EXPECT_EQ(writer.GetTime(), 1500);
  writer.Close();
  EXPECT_EQ(text, u"1500 msec elapsed. 352800 bytes written. 75.00% Usage");
  text.clear();
  writer.Open(44100, 2, 16);
  clock.Advance(1000);  // not more than a second: no report
  writer.Close();
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace orv::core_output_wave_out_writer_test
