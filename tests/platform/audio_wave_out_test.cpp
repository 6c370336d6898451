// The wave-out device over the null and file backends: bytes, WAV headers, returned blocks, pause,
// reset, position and volume.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/wave_out.h"
#include "platform/sync/event.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace plat::audio::platform_audio_wave_out_test {
namespace {

// Plays blocks through the wave-out calls on the backend that ORVANTO_AUDIO names, and checks the
// bytes, header flags, positions and messages that result. A test sets the variable before it
// opens a device, then queues prepared blocks and closes. The file tests read their WAV only after
// the close, because that is when it appears under its name. The tests own their blocks, and a
// block's memory must stay put until the device has handed it back. The SDL tests write to a raw
// file through SDL's disk driver and poll with a time limit, as a separate thread pulls the bytes
// there.
class ScopedAudio {
 public:
  explicit ScopedAudio(const std::string& value) { setenv("ORVANTO_AUDIO", value.c_str(), 1); }
  ~ScopedAudio() { unsetenv("ORVANTO_AUDIO"); }
};

// Keeps the callback messages in arrival order. The vector has no lock; it serves the null and
// file tests, while the SDL tests open without a callback.
struct Recorder {
  std::vector<std::pair<uint32_t, WaveHeader*>> calls;
  static void Proc(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t) {
    // The instance value given at open is the Recorder's address, so the recorder must outlive the
    // device.
    reinterpret_cast<Recorder*>(instance)->calls.emplace_back(message, reinterpret_cast<WaveHeader*>(header));
  }
  // Open and close messages are recorded too, so they are filtered out here.
  std::vector<WaveHeader*> Done() const {
    std::vector<WaveHeader*> out;
    for (auto& [m, h] : calls)
      if (m == WOM_DONE) out.push_back(h);
    return out;
  }
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers that need
// a device check for null themselves.
HWAVEOUT Open(const WaveFormat& format, Recorder* recorder) {
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(&Recorder::Proc),
                        reinterpret_cast<uintptr_t>(recorder), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  return device;
}

// The header points into the vector's own storage. A copy of a Block would still point at the
// first one's bytes, so blocks are built in place and not copied.
struct Block {
  std::vector<uint8_t> bytes;
  WaveHeader header;
  explicit Block(std::vector<uint8_t> b) : bytes(std::move(b)) {
    header.data = bytes.data();
    header.bufferLength = uint32_t(bytes.size());
  }
};

// An ASSERT here returns only from this helper, and the calling test carries on.
void Queue(HWAVEOUT device, Block& block) {
  ASSERT_EQ(waveOutPrepareHeader(device, &block.header, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(device, &block.header, sizeof(WaveHeader)), MMSYSERR_NOERROR);
}

uint32_t Position(HWAVEOUT device, uint32_t type) {
  MMTime t;
  // The type is input as well: it names the unit wanted.
  t.type = type;
  EXPECT_EQ(waveOutGetPosition(device, &t, sizeof t), MMSYSERR_NOERROR);
  return t.value;
}

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Goes from the highest byte down, so 2C 01 00 00 becomes 1 and then 1 << 8 | 0x2C = 300. The
  // cast stops a char of 0x80 or more from spreading its sign bit.
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}
uint16_t Le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  // The step of 7 is odd, so the values repeat only after 256 bytes, and a lost or swapped stretch
  // shows up in a comparison. Seed 1 gives 1, 8, 15 and so on.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// ---- WAV file ------------------------------------------------------------------------------------

struct FormatCase {
  uint16_t tag, channels, bits;
  uint32_t rate;
};

class WaveFileFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WaveFileFormats, HeaderDescribesTheFormatAndDataIsExactlyWhatWasWritten) {
  const FormatCase c = GetParam();
  TestDir dir;
  // The slash binds tighter than the plus, so the path is joined first and the prefix added after.
  ScopedAudio audio("file:" + dir / "out.wav");
  WaveFormat format = MakePcmFormat(c.rate, c.channels, c.bits);
  // The float case keeps the sizes computed for PCM, since they depend only on rate, channels and
  // bits.
  format.formatTag = c.tag;
  Recorder recorder;
  HWAVEOUT device = Open(format, &recorder);
  ASSERT_NE(device, nullptr);
  size_t frame = format.blockAlign;
  // 100 and 37 frames make 137 in all, the count the fact chunk must give for float.
  Block a(Pattern(frame * 100, 1)), b(Pattern(frame * 37, 9));
  Queue(device, a);
  Queue(device, b);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));  // only renamed into place at close
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

  std::string file = ReadText(dir / "out.wav");
  bool isFloat = c.tag == WAVE_FORMAT_IEEE_FLOAT;
  // The float fmt chunk has 2 more bytes than the PCM one, for the size of its extra data.
  size_t fmtSize = isFloat ? 18 : 16;
  // The RIFF header takes 12 bytes, the fmt chunk 8 plus its size, and the fact chunk 12 for float
  // only. The data chunk therefore starts at 36 for PCM and at 50 for float.
  size_t dataAt = 12 + 8 + fmtSize + (isFloat ? 12 : 0);
  size_t dataSize = a.bytes.size() + b.bytes.size();
  // A chunk with an odd length gets one pad byte. Mono 8-bit has 137 data bytes, so the file is 36
  // + 8 + 137 + 1 = 182 bytes long.
  ASSERT_EQ(file.size(), dataAt + 8 + dataSize + (dataSize & 1));
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  // The RIFF size includes the pad byte, while the data chunk's own size further down leaves it
  // out.
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(file, 16), fmtSize);
  EXPECT_EQ(Le16(file, 20), c.tag);
  EXPECT_EQ(Le16(file, 22), c.channels);
  EXPECT_EQ(Le32(file, 24), c.rate);
  EXPECT_EQ(Le32(file, 28), c.rate * frame);
  EXPECT_EQ(Le16(file, 32), frame);
  EXPECT_EQ(Le16(file, 34), c.bits);
  if (isFloat) {
    // The fact chunk follows the 18-byte fmt chunk at 12 + 8 + 18 = 38, and its frame count sits 8
    // bytes further on.
    EXPECT_EQ(file.substr(38, 4), "fact");
    EXPECT_EQ(Le32(file, 46), 137u);
  }
  EXPECT_EQ(file.substr(dataAt, 4), "data");
  EXPECT_EQ(Le32(file, dataAt + 4), dataSize);
  std::vector<uint8_t> expected = a.bytes;
  expected.insert(expected.end(), b.bytes.begin(), b.bytes.end());
  EXPECT_EQ(std::memcmp(file.data() + dataAt + 8, expected.data(), dataSize), 0);
  std::error_code ec;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path(), ec), {}), 1);  // no leftovers
}

// The two 8-bit cases have 1 and 3 bytes a frame, so 137 frames give the odd lengths 137 and 411
// that need a pad byte.
INSTANTIATE_TEST_SUITE_P(
    Formats, WaveFileFormats,
    ::testing::Values(FormatCase{WAVE_FORMAT_PCM, 1, 8, 8000}, FormatCase{WAVE_FORMAT_PCM, 2, 16, 44100},
                      FormatCase{WAVE_FORMAT_PCM, 6, 24, 48000}, FormatCase{WAVE_FORMAT_PCM, 8, 32, 96000},
                      FormatCase{WAVE_FORMAT_IEEE_FLOAT, 2, 32, 22050}, FormatCase{WAVE_FORMAT_PCM, 3, 8, 11025}));

// Past the point where the file is written out while the stream plays: every byte arrives in order.
TEST(WaveOutFile, ManyMegabytesArriveWholeAndInOrder) {
  TestDir dir;
  ScopedAudio audio("file:" + dir / "long.wav");
  Recorder recorder;
  HWAVEOUT device = Open(MakePcmFormat(44100, 2, 16), &recorder);
  ASSERT_NE(device, nullptr);
  std::vector<uint8_t> expected;
  for (uint8_t seed = 0; seed < 40; ++seed) {
    // Each block has its own length, always whole 4-byte frames, and its own seed. It lives for
    // one turn of the loop, so the backend must be done with its memory when the write returns.
    Block block(Pattern(300 * 1024 + 4 * seed, seed));
    Queue(device, block);
    expected.insert(expected.end(), block.bytes.begin(), block.bytes.end());
  }
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  const std::string file = ReadText(dir / "long.wav");
  // 44 is the whole PCM header: 12 for RIFF, 24 for fmt and 8 for the data chunk's head.
  ASSERT_EQ(file.size(), 44 + expected.size());
  EXPECT_EQ(Le32(file, 40), expected.size());
  EXPECT_EQ(std::memcmp(file.data() + 44, expected.data(), expected.size()), 0);
}

TEST(WaveOutFile, VolumeIsAppliedPerChannelInSoftware) {
  TestDir dir;
  ScopedAudio audio("file:" + dir / "v.wav");
  Recorder recorder;
  HWAVEOUT device = Open(MakePcmFormat(8000, 2, 16), &recorder);
  ASSERT_EQ(waveOutSetVolume(device, 0xFFFF0000u | 0x8000), MMSYSERR_NOERROR);  // left half, right full
  std::vector<uint8_t> pcm = {0x00, 0x40, 0x00, 0x40, 0x00, 0xC0, 0x00, 0xC0};  // 16384 x2, -16384 x2
  // The block gets its own copy of the bytes, which leaves pcm as a reference to compare with.
  Block block(pcm);
  Queue(device, block);
  EXPECT_EQ(block.bytes, pcm);  // the caller's block is left alone
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  std::string file = ReadText(dir / "v.wav");
  ASSERT_EQ(file.size(), 44u + 8);
  // The left channel has the low word, 0x8000 of 0x10000: 16384 is halved to 8192. The right one
  // at 0xFFFF must come through unchanged, not one step lower.
  EXPECT_EQ(int16_t(Le16(file, 44)), 8192);
  EXPECT_EQ(int16_t(Le16(file, 46)), 16384);
  EXPECT_EQ(int16_t(Le16(file, 48)), -8192);
  EXPECT_EQ(int16_t(Le16(file, 50)), -16384);
}

TEST(WaveOutFile, SystemVolumeScalesEveryDevice) {
  TestDir dir;
  ScopedAudio audio("file:" + dir / "s.wav");
  // A null handle addresses the system volume, which is set here before any device is open.
  ASSERT_EQ(waveOutSetVolume(nullptr, 0), MMSYSERR_NOERROR);
  Recorder recorder;
  HWAVEOUT device = Open(MakePcmFormat(8000, 1, 8), &recorder);
  Block block({0x00, 0xFF, 0x90});
  Queue(device, block);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // The system volume outlives the device, so it goes back to full, or later tests would write
  // silence.
  waveOutSetVolume(nullptr, 0xFFFFFFFFu);
  std::string file = ReadText(dir / "s.wav");
  ASSERT_EQ(file.size(), 44u + 4);  // odd data is padded
  // 8-bit PCM is unsigned with its middle at 0x80, so zero volume gives 0x80 and not 0.
  EXPECT_EQ(file.substr(44, 3), std::string(3, '\x80'));
}

TEST(WaveOutFile, UnwritableFolderFailsToOpen) {
  ScopedAudio audio("file:/nonexistent-folder/x.wav");
  WaveFormat format = MakePcmFormat(8000, 1, 8);
  HWAVEOUT device = nullptr;
  // The folder problem has to come out at open, although the file gets its name only at close.
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ERROR);
  EXPECT_EQ(device, nullptr);
  // A query does not touch the file.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
}

// The file is renamed into place when the device closes: a FIFO there is refused, not replaced.
TEST(WaveOutFile, AFifoThereFailsToOpenAndStays) {
  TestDir dir;
  ASSERT_EQ(::mkfifo((dir / "x.wav").c_str(), 0600), 0);
  ScopedAudio audio("file:" + dir / "x.wav");
  WaveFormat format = MakePcmFormat(8000, 1, 8);
  HWAVEOUT device = nullptr;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_ERROR);
  // Closes a device that opened against expectation, so that any replacing happens before the
  // check below.
  if (device) waveOutClose(device);
  struct stat st {};
  // lstat looks at the entry without opening it; opening a FIFO for reading could wait for a
  // writer. The mode is read only if lstat succeeded.
  EXPECT_TRUE(::lstat((dir / "x.wav").c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "replaced";
}

// ---- Queue semantics -----------------------------------------------------------------------------

TEST(WaveOutNull, BlocksComeBackInOrderAndPauseHoldsThem) {
  ScopedAudio audio("null");
  Recorder recorder;
  // At 1000 Hz a frame lasts 1 ms and takes 4 bytes, so 400 bytes read as 100 samples and also as
  // 100 ms.
  HWAVEOUT device = Open(MakePcmFormat(1000, 2, 16), &recorder);
  // The open message has already arrived when waveOutOpen returns.
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0].first, WOM_OPEN);

  Block a(Pattern(400, 0)), b(Pattern(100, 0)), c(Pattern(40, 0));
  Queue(device, a);
  // The null backend finishes a block within the write itself, so no waiting is needed in these
  // tests.
  EXPECT_EQ(HeaderFlags(a.header), WHDR_DONE | WHDR_PREPARED);
  EXPECT_EQ(Position(device, TIME_BYTES), 400u);
  EXPECT_EQ(Position(device, TIME_SAMPLES), 100u);
  EXPECT_EQ(Position(device, TIME_MS), 100u);

  ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
  Queue(device, b);
  Queue(device, c);
  EXPECT_EQ(HeaderFlags(b.header), WHDR_PREPARED | WHDR_INQUEUE);
  // Held blocks do not count toward the position.
  EXPECT_EQ(Position(device, TIME_BYTES), 400u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &b.header, sizeof(WaveHeader)), WAVERR_STILLPLAYING);
  // A close refused because of queued blocks leaves the device open and usable, as the restart
  // below shows.
  EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);

  ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
  // The restart hands back the held blocks before it returns, in the order they were queued.
  EXPECT_EQ(recorder.Done(), (std::vector<WaveHeader*>{&a.header, &b.header, &c.header}));
  // 400 + 100 + 40 bytes; a pause does not start the count again.
  EXPECT_EQ(Position(device, TIME_BYTES), 540u);

  MMTime unknown{0x20, 0};  // a kind the device does not keep reads as bytes
  EXPECT_EQ(waveOutGetPosition(device, &unknown, sizeof unknown), MMSYSERR_NOERROR);
  EXPECT_EQ(unknown.type, TIME_BYTES);
  EXPECT_EQ(unknown.value, 540u);

  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(recorder.calls.back().first, WOM_CLOSE);
}

TEST(WaveOutNull, ResetReturnsEveryQueuedBlockAndZeroesThePosition) {
  ScopedAudio audio("null");
  plat::sync::Event event(false, false);
  WaveFormat format = MakePcmFormat(8000, 1, 16);
  HWAVEOUT device = nullptr;
  // With CALLBACK_EVENT the callback argument is an event, which is signalled where a function
  // would get a message. Device 0 is named directly here instead of through the mapper.
  ASSERT_EQ(waveOutOpen(&device, 0, &format, reinterpret_cast<uintptr_t>(&event), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_TRUE(event.IsSignalled());  // open
  // Cleared before each step, so that a signal seen later can only come from that step.
  event.Reset();
  Block a(Pattern(64, 0)), b(Pattern(64, 1));
  Queue(device, a);
  EXPECT_TRUE(event.IsSignalled());
  event.Reset();
  waveOutPause(device);
  Queue(device, b);
  EXPECT_FALSE(event.IsSignalled());
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  EXPECT_TRUE(event.IsSignalled());
  // The reset marks b as done although none of it was played.
  EXPECT_EQ(HeaderFlags(b.header), WHDR_DONE | WHDR_PREPARED);
  EXPECT_EQ(Position(device, TIME_BYTES), 0u);
  // Still paused after the reset: a new block waits for restart.
  Block c(Pattern(32, 2));
  Queue(device, c);
  EXPECT_EQ(HeaderFlags(c.header) & WHDR_DONE, 0u);
  waveOutRestart(device);
  // Counts from the reset: 32, and not 64 + 32.
  EXPECT_EQ(Position(device, TIME_BYTES), 32u);
  EXPECT_EQ(waveOutUnprepareHeader(device, &c.header, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  // Unpreparing clears the prepared flag and leaves the done flag standing.
  EXPECT_EQ(HeaderFlags(c.header), WHDR_DONE);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST(WaveOutNull, BadCallsGetTheirErrors) {
  ScopedAudio audio("null");
  WaveFormat good = MakePcmFormat(44100, 2, 16);
  HWAVEOUT device = nullptr;
  struct Bad {
    uint16_t tag, channels, bits;
    uint32_t rate;
  };
  // In order: no channels, one channel more than the 8 accepted above, a 12-bit width, no rate,
  // float at 16 bits, and an unsupported tag. The query must refuse the same formats as a real
  // open.
  for (Bad b : {Bad{1, 0, 16, 44100}, Bad{1, 9, 16, 44100}, Bad{1, 2, 12, 44100}, Bad{1, 2, 16, 0},
                Bad{3, 2, 16, 44100}, Bad{0x55, 2, 16, 44100}}) {
    WaveFormat f = MakePcmFormat(b.rate, b.channels, b.bits);
    f.formatTag = b.tag;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  }
  WaveFormat misaligned = good;
  // Stereo at 16 bits needs 4 bytes a frame, so 3 contradicts the other fields.
  misaligned.blockAlign = 3;
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &misaligned, 0, 0, 0), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&device, 1, &good, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, 0, 0, 0x80000), MMSYSERR_INVALFLAG);
  // A null handle pointer is accepted only together with the query flag.
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &good, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutGetNumDevs(), 1u);

  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, 0, 0, 0), MMSYSERR_NOERROR);
  Block a(Pattern(16, 0));
  EXPECT_EQ(waveOutWrite(device, &a.header, sizeof(WaveHeader)), WAVERR_UNPREPARED);
  // The header is still unprepared, yet the wrong size is what gets reported, so the size is
  // checked first.
  EXPECT_EQ(waveOutWrite(device, &a.header, 4), MMSYSERR_INVALPARAM);
  uint32_t id = 99;
  // The mapper id stands in for a handle here. Starting id at 99 proves that the 0 was written by
  // the call.
  EXPECT_EQ(waveOutMessage(reinterpret_cast<HWAVEOUT>(uintptr_t{WAVE_MAPPER}), DRVM_MAPPER_PREFERRED_GET,
                           reinterpret_cast<uintptr_t>(&id), 0),
            MMSYSERR_NOERROR);
  EXPECT_EQ(id, 0u);
  uint32_t volume = 0;
  EXPECT_EQ(waveOutGetVolume(device, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  // A closed handle must be recognised as stale and give an error, in a second close as in any
  // other call.
  EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPause(device), MMSYSERR_INVALHANDLE);
}

TEST(WaveOutBackend, UnknownChoiceIsRefused) {
  ScopedAudio audio("speakers");
  WaveFormat f = MakePcmFormat(44100, 2, 16);
  HWAVEOUT device = nullptr;
  // A name that is no backend gives no device at all, with no fallback to another one.
  EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, 0, 0, 0), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
}

// SDL holds its device lock while its thread pulls bytes, and pausing takes that lock: a pause or restart
// that kept the device's own lock meanwhile met a pull waiting for it, and both stopped for good.
TEST(WaveOutSdl, PauseAndRestartWhileTheDevicePullsNeverStop) {
  ScopedAudio audio("sdl");
  TestDir dir;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir.path() + "/out.raw").c_str(), 1);
  // No delay between buffers, so the pulling thread takes its lock as often as it can.
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  WaveFormat f = MakePcmFormat(44100, 2, 16);
  HWAVEOUT device = nullptr;
  const MMRESULT opened = waveOutOpen(&device, WAVE_MAPPER, &f, 0, 0, 0);
  if (opened != MMSYSERR_NOERROR) {
    unsetenv("SDL_AUDIODRIVER");
    GTEST_SKIP() << "no SDL audio here";
  }
  // One minute of sound: 44100 frames * 4 bytes * 60 = 10,584,000 bytes.
  Block block(std::vector<uint8_t>(44100 * 4 * 60, 0));
  Queue(device, block);
  // The lock order matters only when a pull falls inside a pause or restart, hence the many
  // rounds. If both sides ever block each other, the test hangs here instead of failing.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
  }
  // Restarted last: the device pulls on (on a busy machine its thread may not have run in between).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Position(device, TIME_BYTES) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(Position(device, TIME_BYTES), 0u) << "the device stopped pulling";
  // The reset hands the block back whether or not it was played out; unpreparing a block still in
  // the queue would be refused.
  ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutUnprepareHeader(device, &block.header, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
}

// SDL's playback threads of this process, by the names SDL gives them.
int SdlPlaybackThreads() {
  int count = 0;
  // Linux lists each thread of the process as a directory here, with its name in comm.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // A thread may end between the listing and this read; the name then stays empty and is not
    // counted.
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // rfind with position 0 tests for the prefix only, so whatever follows it in the name does not
    // matter.
    if (name.rfind("SDLAudioP", 0) == 0) ++count;
  }
  return count;
}

// The 16-bit stereo frames of a raw file, less silent ones.
std::vector<int16_t> HeardFrames(const std::string& path) {
  std::ifstream raw(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  std::vector<int16_t> heard;
  // A last piece shorter than a frame is left out, which matters when the file is read while it is
  // still being written.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    int16_t pair[2];
    std::memcpy(pair, bytes.data() + at, 4);
    // Both channels must be 0 for a frame to be dropped. The result holds two values a frame, so
    // its size is twice the frame count.
    if (pair[0] == 0 && pair[1] == 0) continue;
    heard.insert(heard.end(), pair, pair + 2);
  }
  return heard;
}

// A paused device lets SDL's thread go (no more wake-ups to hand the server silence) and a resumed one
// plays on from the very frame it stopped at.
TEST(WaveOutSdl, APausedDeviceLeavesNoThreadAndResumesWithEveryFrameOnce) {
  ScopedAudio audio("sdl");
  TestDir dir;
  EnvGuard env;
  const std::string out = dir.path() + "/out.raw";
  env.Set("SDL_AUDIODRIVER", "disk");
  env.Set("SDL_DISKAUDIOFILE", out);
  env.Set("SDL_DISKAUDIODELAY", "5");  // a 1024-frame buffer each 5 ms: faster than real time, not at once
  // The later thread counts mean something only if no earlier device has left a thread behind.
  ASSERT_EQ(SdlPlaybackThreads(), 0);
  WaveFormat f = MakePcmFormat(44100, 2, 16);
  HWAVEOUT device = nullptr;
  ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, 0, 0, 0), MMSYSERR_NOERROR);
  // Two seconds of frames numbered from 1 in both channels: silence (0) is never one of them.
  constexpr uint32_t kFrames = 88200;
  std::vector<int16_t> frames(kFrames * 2);
  // Values run from 1 to 32767 and start over at 1, which fits an int16_t and never gives 0. Frame
  // 32766 gets 32767 and frame 32767 gets 1.
  for (uint32_t i = 0; i < kFrames; ++i) frames[2 * i] = frames[2 * i + 1] = int16_t(i % 32767 + 1);
  Block block(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(frames.data()),
                                   reinterpret_cast<uint8_t*>(frames.data() + frames.size())));
  Queue(device, block);

  // Gives each wait its own 30 seconds, counted from the moment it starts.
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
  auto until = deadline();
  // Waits for 22050 frames to be pulled. All 88200 fill about 87 buffers, or less than half a
  // second at this delay, so the pause has to follow at once to land inside the block.
  while (Position(device, TIME_SAMPLES) < kFrames / 4 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
  // Read after the pause has returned, so from here on the number must not move.
  const uint32_t pausedAt = Position(device, TIME_SAMPLES);
  ASSERT_GE(pausedAt, kFrames / 4);
  ASSERT_LT(pausedAt, kFrames) << "the device played everything before the pause";

  // Closed: SDL's thread is gone and its file holds what was pulled.
  std::vector<int16_t> heard;
  until = deadline();
  // The file is read only once the thread is gone, because the left side of the or decides first.
  // The assignment inside the condition leaves the last reading in heard for the checks below.
  while ((SdlPlaybackThreads() > 0 || (heard = HeardFrames(out)).size() != size_t(pausedAt) * 2) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(SdlPlaybackThreads(), 0) << "SDL's thread still runs for the paused device";
  ASSERT_EQ(heard.size(), size_t(pausedAt) * 2) << "what was pulled before the pause did not reach the device";
  EXPECT_EQ(Position(device, TIME_SAMPLES), pausedAt) << "frames were pulled while paused";

  ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
  until = deadline();
  // The device was opened without a callback, so the done flag in the header is the only notice
  // that the block is back.
  while (!(HeaderFlags(block.header) & WHDR_DONE) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(HeaderFlags(block.header) & WHDR_DONE)
      << "the block never came back; played " << Position(device, TIME_SAMPLES);
  // The position runs on across the pause: it is the whole block, not just the part after the
  // restart.
  EXPECT_EQ(Position(device, TIME_SAMPLES), kFrames);
  ASSERT_EQ(waveOutUnprepareHeader(device, &block.header, sizeof(WaveHeader)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_EQ(SdlPlaybackThreads(), 0);

  // The disk driver starts its file again when the device opens again: the two parts, less the silence
  // around them, are every frame once and in order.
  const std::vector<int16_t> after = HeardFrames(out);
  // If the file already holds every frame, it is taken as it is. Otherwise it has only the part
  // after the restart, which is put behind what was read during the pause.
  if (after.size() == frames.size())
    heard = after;
  else
    heard.insert(heard.end(), after.begin(), after.end());
  // 88200 frames of two values, 176400 in all. The size is checked first, so that lost or repeated
  // frames show up as a number.
  ASSERT_EQ(heard.size(), frames.size());
  EXPECT_TRUE(heard == frames) << "frames were lost, repeated or reordered";
}

}  // namespace
}  // namespace plat::audio::platform_audio_wave_out_test
