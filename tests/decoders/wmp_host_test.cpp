// The Windows Media host decoder through its record, over a control of our own (and once over the real
// one, showing a video's pictures in the player's panel): the play set-up, the
// control's events, pause, seek and stop, the engine's PCM and file calls redirected into the bound
// writer, effect chain and reader, and the faults the decoder mends (bounded waits, errors reported as
// errors, no audio dropped while held, 64-bit positions and offsets).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "decoders/wmp_host_support.h"
#include "decoders/wmphost/host_bindings.h"
#include "decoders/wmphost/wmp_host.h"
#include "decoders/wmphost/wmp_host_internal.h"
#include "foundation/settings.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/sync/event.h"
#include "platform/text/guid.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "support/decoder_harness.h"
#include "support/env_guard.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "support/video_frames.h"

namespace decoders_wmp_host_test {

namespace {

using namespace dectest;
using namespace wmptest;
namespace audio = plat::audio;
namespace reg = plat::registry;
using orv::wmphost::State;

constexpr std::uint32_t kOpenExisting = 3;
constexpr std::uint32_t kOpenAlways = 4;

// ---- The player's message function ---------------------------------------------------------------------

struct HostSide {
  // HostCall and HostQuery hold this for their whole body and it is not recursive: a test must let
  // go of it before calling into the decoder, or a call back from there would block.
  std::mutex lock;
  std::vector<std::u16string> statuses;
  std::uint32_t decoderFlags = 0;
  bool decoderFlagsExist = true;
  std::uint32_t volume = 255;
  std::uint32_t panning = 0;
  orv::ReaderRecord* readerCopy = nullptr;  // what HOSTMSG_CREATE_READER hands out
  int freedReaders = 0;
  std::vector<std::uint32_t> queries;
  std::vector<std::uint32_t> fullScreenAsked;  // what the decoder asked the full-screen state to become
  plat::ui::RECT panel{};                      // the video panel the player answers
  std::u16string nextPath;
};
HostSide& Side() {
  static HostSide side;
  return side;
}

// The result's meaning depends on the message: decoder flags answer 1 when they exist, while the
// property, reader and path messages answer 0 for success. A message not listed gets -1.
std::int32_t HostCall(std::uint32_t id, void* in, std::uint32_t, void* out, std::uint32_t) {
  HostSide& h = Side();
  std::lock_guard<std::mutex> guard(h.lock);
  switch (id) {
    case orv::HOSTMSG_SET_STATUS_TEXT: h.statuses.emplace_back(static_cast<const char16_t*>(in)); return 0;
    case orv::HOSTMSG_GET_DECODER_FLAGS:
      // With no stored flags the output stays untouched, so the caller keeps what it had there.
      if (!h.decoderFlagsExist) return 0;
      std::memcpy(out, &h.decoderFlags, 4);
      return 1;
    // Only marks the flags as existing. The value sent is not kept, so decoderFlags remains what
    // the test chose.
    case orv::HOSTMSG_SET_DECODER_FLAGS: h.decoderFlagsExist = true; return 0;
    case orv::HOSTMSG_GET_PROPERTY: {
      // The input carries a four-byte property number. Anything but the volume is answered with
      // the panning.
      std::uint32_t which = 0;
      std::memcpy(&which, in, 4);
      std::memcpy(out, which == orv::HOSTPROP_VOLUME ? &h.volume : &h.panning, 4);
      return 0;
    }
    // Copies the pointer, not the record, so the decoder works on the test's own object. With none
    // set the answer is -1 and a null pointer.
    case orv::HOSTMSG_CREATE_READER: std::memcpy(out, &h.readerCopy, sizeof h.readerCopy); return h.readerCopy ? 0 : -1;
    case orv::HOSTMSG_FREE_READER: ++h.freedReaders; return 0;
    // The terminator is copied as well, hence size plus one, times two bytes per character. The
    // caller's buffer must have room for the whole path.
    case orv::HOSTMSG_GET_NEXT_PATH: std::memcpy(out, h.nextPath.c_str(), (h.nextPath.size() + 1) * 2); return 0;
    // Clears the answer and returns -1: no other decoder claims the extension.
    case orv::HOSTMSG_HAS_DECODER_FOR_EXT: std::memset(out, 0, 4); return -1;
    default: return -1;
  }
}

// Records each query number and then acts on two of them: 2 fills in the panel rectangle, 5
// carries the wanted full-screen state. The size checks keep a call with another layout from being
// read or written wrongly.
std::int32_t HostQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  std::lock_guard<std::mutex> guard(Side().lock);
  Side().queries.push_back(query);
  if (query == 2 && out && outSize == sizeof(plat::ui::RECT)) std::memcpy(out, &Side().panel, outSize);
  if (query == 5 && in && inSize == 4) Side().fullScreenAsked.push_back(*static_cast<std::uint32_t*>(in));
  return 0;
}

// Returns a copy taken under the lock, so a test can compare it while the decoder adds more texts.
std::vector<std::u16string> Statuses() {
  std::lock_guard<std::mutex> guard(Side().lock);
  return Side().statuses;
}

// ---- The engine's side ---------------------------------------------------------------------------------

// Plays the engine: opens the wave-out device and writes PCM through the import table, as the real
// engine does from its audio thread.
class Engine {
 public:
  // Passes this object as the callback's instance value, so the Engine must stay at the same
  // address while the device can still send messages.
  audio::MMRESULT Open(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    const audio::WaveFormat format = audio::MakePcmFormat(rate, channels, bits);
    return Imports().waveOutOpen(&device, audio::WAVE_MAPPER, &format, reinterpret_cast<std::uintptr_t>(&Callback),
                                 reinterpret_cast<std::uintptr_t>(this), audio::CALLBACK_FUNCTION);
  }
  // Stores the block before handing it over, because the device may keep using the header after
  // this returns. The lock is released before the import calls: the callback takes the same lock
  // and may run inside them.
  audio::MMRESULT Write(const Bytes& pcm) {
    auto block = std::make_unique<Block>();
    block->data = pcm;
    block->header.data = block->data.data();
    block->header.bufferLength = static_cast<std::uint32_t>(pcm.size());
    audio::WaveHeader* header = &block->header;
    {
      std::lock_guard<std::mutex> guard(lock);
      blocks.push_back(std::move(block));
    }
    // Preparing has to come first, as a write with an unprepared header is refused. Either call's
    // error code goes back to the test.
    if (const auto r = Imports().waveOutPrepareHeader(device, header, sizeof *header); r != 0) return r;
    return Imports().waveOutWrite(device, header, sizeof *header);
  }
  std::vector<std::uint32_t> Messages() {
    std::lock_guard<std::mutex> guard(lock);
    return messages;
  }
  // Counts the buffers given back so far, one WOM_DONE message for each.
  int Done() {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(std::count(messages.begin(), messages.end(), audio::WOM_DONE));
  }
  static plat::media::EngineImports& Imports() { return plat::media::GetEngineImports(); }

  audio::HWAVEOUT device = nullptr;

 private:
  // Keeps the samples and the header that points at them together. Blocks are held through
  // unique_ptr, so growing the vector moves the pointers and leaves header addresses valid.
  struct Block {
    Bytes data;
    audio::WaveHeader header;
  };
  // Can run on the thread that writes or on another one, so it does no more than append the
  // message under the lock.
  static void Callback(audio::HWAVEOUT, std::uint32_t message, std::uintptr_t instance, std::uintptr_t,
                       std::uintptr_t) {
    auto* self = reinterpret_cast<Engine*>(instance);
    std::lock_guard<std::mutex> guard(self->lock);
    self->messages.push_back(message);
  }

  std::mutex lock;
  std::vector<std::unique_ptr<Block>> blocks;
  std::vector<std::uint32_t> messages;
};

// Steps by 7 modulo 256. As 7 is odd, all 256 values occur before the pattern repeats, so lost,
// doubled or shifted bytes show up in a comparison. From 0 it runs 0, 7, 14, and index 37 gives
// 259, stored as 3.
Bytes Ramp(std::size_t bytes, std::uint8_t start = 0) {
  Bytes b(bytes);
  for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7);
  return b;
}

// ---- Visualization and effects seen through the record's host words ------------------------------------

struct VisCall {
  std::int32_t bytes, positionMs;
};
std::mutex g_visLock;
std::vector<VisCall> g_vis;
// Keeps only the size and the time of a block; the samples and the other arguments are not looked
// at.
void VisAdd(const void*, std::int32_t bytes, std::int32_t, std::int32_t, std::int32_t positionMs) {
  std::lock_guard<std::mutex> guard(g_visLock);
  g_vis.push_back({bytes, positionMs});
}
// An effect that inverts every 8-bit sample.
std::int32_t SameSize(std::int32_t frames) { return frames; }
// Flips whole bytes whatever the sample width: 576 stereo 16-bit frames are 576 * 2 * 16 / 8 =
// 2304 bytes. The frame count comes back unchanged, in agreement with SameSize.
std::int32_t Invert(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                    std::int32_t) {
  auto* p = reinterpret_cast<std::uint8_t*>(samples);
  for (std::int32_t i = 0; i < frames * channels * bits / 8; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
  return frames;
}

// ---- Fixture -------------------------------------------------------------------------------------------

class WmpHostTest : public regtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The engine registers these; the filter is built once per process, so every test sees the same.
    reg::HKEY key{};
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions", &key),
              0);
    // The "txt" entry has a kind that is neither audio nor video, so the filter test can check
    // that it is left out.
    for (auto [name, kind] : {std::pair{u"wma", u"audio"}, {u"mp3", u"audio"}, {u"wmv", u"video"}, {u"txt", u"text"}}) {
      const std::u16string data = kind;
      // The registry wants the size in bytes with the terminator: "audio" is (5 + 1) * 2 = 12.
      reg::RegSetValueEx(key, name, reg::REG_SZ, data.c_str(), static_cast<reg::DWORD>((data.size() + 1) * 2));
    }
    reg::RegCloseKey(key);
    {
      // This block ends before the decoder is touched, so that its calls to HostCall find the lock
      // free.
      std::lock_guard<std::mutex> guard(Side().lock);
      Side().statuses.clear();
      Side().queries.clear();
      Side().fullScreenAsked.clear();
      Side().panel = {};
      Side().decoderFlags = 0;
      Side().readerCopy = nullptr;
      Side().nextPath.clear();
    }
    ControlCreationFails() = false;
    LastControl() = nullptr;
    // Has to be in place before the first play, which is when the tests expect a control to be
    // made.
    orv::SetWmpHostControlFactory(MakeFakeControl);
    ResetCollector();
    reader_ = MakeReader(&source_);
    writer_ = MakeWriter();
    // The module record outlives a single test, so the hooks set here and in the tests must be set
    // or cleared again around each one.
    module_ = orv::GetWmpHostDecoderModule();
    module_->hostCall = HostCall;
    module_->hostQuery = HostQuery;
    module_->visAddSamples = VisAdd;
    BindDecoder(module_, &reader_, &writer_, host_.hwnd());
    // Tests of redirected sound rely on this being on; the test with the real control turns it off
    // to let the engine use its own sound device.
    orv::GetSettings().gaplessPlayback = 1;
    orv::GetSettings().useSystemVolume = 0;
    g_vis.clear();
  }
  // Playback is stopped first, then the messages it posted are handled while the module is still
  // bound, and only then does the module quit. Hooks and limits are put back last, since they
  // belong to the process and would otherwise reach the next test.
  void TearDown() override {
    module_->stop();
    Pump();
    module_->quit();
    module_->dspOutputSize = nullptr;
    module_->dspProcess = nullptr;
    // The effect hooks are cleared on the Windows Media Audio record as well, so neither record
    // keeps a pointer to this test's functions.
    orv::WmaModuleRecord().dspOutputSize = nullptr;
    orv::WmaModuleRecord().dspProcess = nullptr;
    ReleaseDecoder(module_);
    orv::SetWmpHostHoldLimitFrames(0);
    // A null factory brings back the real control, which is what the video test uses on purpose.
    orv::SetWmpHostControlFactory(nullptr);
    RegistryTest::TearDown();
  }

  // Handles what the decoder posted to the main window, as the core does: its deferred calls go back to
  // it, ends of stream are collected.
  void Pump() {
    // Takes messages until the queue for this window is empty and returns without waiting, so it
    // sees only what has been posted by now.
    plat::ui::MSG msg;
    while (plat::ui::PeekMessage(&msg, host_.hwnd(), 0, 0, plat::ui::PM_REMOVE)) {
      // Deferred calls are tested for first because they share their message number with ordinary
      // button actions; only wParam tells them apart. The lParam is the pointer the decoder
      // posted.
      if (msg.message == orv::WMU_BUTTON_ACTION && msg.wParam == orv::wmphost::DECCTL_DEFERRED_CALL)
        module_->control(orv::wmphost::DECCTL_DEFERRED_CALL, nullptr, 0, reinterpret_cast<void*>(msg.lParam), 0);
      else if (msg.message == orv::WMU_END_OF_STREAM)
        ends_.push_back(static_cast<int>(msg.wParam));
      else if (msg.message == orv::WMU_BUTTON_ACTION)
        actions_.push_back({msg.wParam, msg.lParam});
    }
  }
  // Returns all the ends collected since the list was last cleared, not just new ones, so a stream
  // that ends twice shows up as an extra entry. In these tests 0 is a normal end and 2 a failure.
  std::vector<int> Ends() {
    Pump();
    return ends_;
  }

  // Usable only after a play that created a control; before that the pointer is null.
  FakeControl& Control() { return *LastControl(); }

  // Plays a local file the reader holds.
  void PlayLocal(const std::u16string& path = u"/music/song.wma", std::size_t bytes = 4096) {
    // The content must be in the source before play, which refuses a file its reader cannot open.
    // A failed ASSERT here leaves only this helper, and the test that called it goes on.
    source_.files[path] = Ramp(bytes);
    ASSERT_EQ(module_->play(path.c_str()), 0);
    ASSERT_NE(LastControl(), nullptr);
  }

  HostWindow host_;
  MemorySource source_;
  orv::ReaderRecord reader_{};
  orv::OutModule writer_{};
  orv::DecModule* module_ = nullptr;
  std::vector<int> ends_;
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> actions_;
};

// ---- Claims, types and the filter -----------------------------------------------------------------------

TEST_F(WmpHostTest, TypeFilterListsTheEngineExtensionsAndClaimsStreams) {
  // Takes a fixed 40 characters because the filter holds two strings, one after the other, with a
  // terminator between them.
  const std::u16string filter(module_->typeFilter, 40);
  EXPECT_NE(filter.find(u"*.WMA"), std::u16string::npos);
  EXPECT_NE(filter.find(u"*.MP3"), std::u16string::npos);
  EXPECT_NE(filter.find(u"*.WMV"), std::u16string::npos);
  EXPECT_EQ(filter.find(u"TXT"), std::u16string::npos);
  // Built without a length, this copy stops at the first terminator, so its size plus one is where
  // the description starts.
  const std::u16string pattern(module_->typeFilter);
  EXPECT_EQ(std::u16string(module_->typeFilter + pattern.size() + 1), u"Windows Media files");
  EXPECT_TRUE(orv::WmpHostListsMp3());

  // Scheme matching is exact: "MMS" in capitals and "https" are both left to others, as is a local
  // path even with a Windows Media extension.
  struct Case {
    const char16_t* path;
    int ours;
  } cases[] = {{u"rtsp://h/a", 1}, {u"mms://h/a", 1}, {u"http://h/a.mp3", 1},
               {u"MMS://h/a", 0},  {u"/m/a.wma", 0},  {u"https://h/a", 0}};
  for (const Case& c : cases) EXPECT_EQ(module_->isOurFile(c.path), c.ours) << plat::text::Utf16ToUtf8(c.path);

  // An extension the registry does not list as audio counts as video, "txt" included, except for
  // an http address, where an unknown one counts as audio.
  const plat::text::Guid audio = orv::wmphost::kAudioType, video = orv::wmphost::kVideoType;
  struct TypeCase {
    const char16_t* path;
    plat::text::Guid major;
  } types[] = {{u"/m/a.wma", audio}, {u"/m/a.wmv", video},       {u"/m/a.xyz", video},
               {u"/m/a.mp3", audio}, {u"http://h/a.xyz", audio}, {u"/m/a.txt", video}};
  for (const TypeCase& t : types) {
    plat::text::Guid major{}, subtype{};
    EXPECT_EQ(module_->getMediaType(t.path, &major, &subtype), 1);
    EXPECT_EQ(major, t.major) << plat::text::Utf16ToUtf8(t.path);
    EXPECT_EQ(subtype, orv::wmphost::kSubtype);
  }
  char16_t mime[32];
  EXPECT_EQ(module_->getMimeType(1, mime, 32), 1);
  EXPECT_EQ(std::u16string(mime), u"video/x-wmv");
  EXPECT_EQ(module_->getMimeType(2, mime, 32), 0);
  // The codes have their top bit set and come back as negative signed numbers, hence the cast
  // before comparing. An upper-case M4A gets its own code; a path without an extension is treated
  // like the wma one.
  EXPECT_EQ(static_cast<std::uint32_t>(module_->readMetadata(nullptr, u"/m/a.M4A", nullptr)), 0x8C0F1021u);
  EXPECT_EQ(static_cast<std::uint32_t>(module_->readMetadata(nullptr, u"/m/a.wma", nullptr)), 0x8C0F1003u);
  EXPECT_EQ(static_cast<std::uint32_t>(module_->readMetadata(nullptr, u"/m/noext", nullptr)), 0x8C0F1003u);
  EXPECT_EQ(static_cast<std::uint32_t>(module_->writeMetadata(nullptr, u"/m/a.wma", nullptr)), 0x8C0F1002u);
}

// ---- Play ----------------------------------------------------------------------------------------------

TEST_F(WmpHostTest, ControlThatCannotBeCreatedLeavesTheDecoderUnusableWithoutQuittingThePlayer) {
  ControlCreationFails() = true;
  // The file can be opened, so the failures below come from the control alone.
  source_.files[u"/m/a.wma"] = Ramp(100);
  EXPECT_EQ(module_->play(u"/m/a.wma"), -1);
  // Played twice, so that the failure of the first attempt is shown not to change the answer of
  // the second.
  EXPECT_EQ(module_->play(u"/m/a.wma"), -1);
  plat::ui::MSG msg;
  // WM_QUIT belongs to the thread and not to a window, so the search uses a null window handle.
  EXPECT_FALSE(plat::ui::PeekMessage(&msg, nullptr, plat::ui::WM_QUIT, plat::ui::WM_QUIT, plat::ui::PM_REMOVE));
  // Once a control can be created, the same decoder plays.
  ControlCreationFails() = false;
  EXPECT_EQ(module_->play(u"/m/a.wma"), 0);
}

TEST_F(WmpHostTest, PlaySetsUpTheControlAndRefusesAFileTheReaderCannotOpen) {
  // Nothing was stored under this path, so the reader's open fails and play passes that on.
  EXPECT_EQ(module_->play(u"/m/missing.wma"), -1);
  PlayLocal(u"/m/a.wma", 20971520);
  FakeControl& c = Control();
  // The fake starts these three as true, so false here proves that the decoder switched them off.
  EXPECT_FALSE(c.autoStart);
  EXPECT_FALSE(c.errorDialogs);
  EXPECT_FALSE(c.invokeUrls);
  EXPECT_EQ(c.url, u"/m/a.wma");
  EXPECT_EQ(c.plays, 1);
  EXPECT_EQ(State().stallTimeout, 3280u);
  EXPECT_EQ(c.volume, 100);  // the player's volume 255
  EXPECT_EQ(module_->flags & orv::DEC_FLAG_SEEKABLE, orv::DEC_FLAG_SEEKABLE);
  // The Windows Media Audio record has to follow this module's flags and reader after a play.
  EXPECT_EQ(orv::WmaModuleRecord().flags, module_->flags);
  EXPECT_EQ(orv::WmaModuleRecord().reader, &reader_);
}

// Volume goes from 0..255 to 0..100 and drops the fraction: 128 * 100 / 255 = 50.2 becomes 50, and
// 10 * 100 / 255 = 3.9 becomes 3. Pan goes from -128..128 to -100..100, so 64 becomes 50.
TEST_F(WmpHostTest, VolumeAndPanMapToTheControlsScale) {
  PlayLocal();
  struct Case {
    std::int32_t volume, control;
  } cases[] = {{255, 100}, {128, 50}, {10, 3}, {0, 0}};
  for (const Case& c : cases) {
    module_->setVolume(c.volume);
    EXPECT_EQ(Control().volume, c.control) << c.volume;
  }
  // The last case above left the volume at 0, so 0 is what must remain.
  module_->setVolume(999);  // out of range: the previous volume stays
  EXPECT_EQ(Control().volume, 0);
  module_->setPan(-128);
  EXPECT_EQ(Control().balance, -100);
  module_->setPan(64);
  EXPECT_EQ(Control().balance, 50);
  // The setting takes effect on the next call without a new play: the control then stays at full
  // volume and centred whatever the player asks for.
  orv::GetSettings().useSystemVolume = 1;
  for (const Case& c : cases) {
    module_->setVolume(c.volume);
    EXPECT_EQ(Control().volume, 100);
  }
  module_->setPan(64);
  EXPECT_EQ(Control().balance, 0);
}

// An http address gets the helper file when it ends in mp3 or has no extension, and a local mp3
// gets it when its path is relative. An absolute mp3 path and an http wma address go to the
// control as they are.
TEST_F(WmpHostTest, HelperFileStandsForMp3StreamsAndRelativeMp3Paths) {
  struct Case {
    const char16_t* path;
    bool helper;
  } cases[] = {{u"http://h/a.mp3", true},
               {u"http://h/stream", true},
               {u"http://h/a.wma", false},
               {u"/music/a.mp3", false},
               {u"music/a.mp3", true}};
  for (const Case& c : cases) {
    // Each path is given content so that the reader can open it and only the choice of address is
    // under test.
    source_.files[c.path] = Ramp(100);
    ASSERT_EQ(module_->play(c.path), 0);
    EXPECT_EQ(Control().url, c.helper ? std::u16string(orv::wmphost::kHelperFile) : std::u16string(c.path))
        << plat::text::Utf16ToUtf8(c.path);
    module_->stop();
  }
}

TEST_F(WmpHostTest, SchemesDecidePauseAndResolution) {
  source_.seekable = false;
  ASSERT_EQ(module_->play(u"mms://h/live"), 0);
  // Taken from the scheme: an mms stream cannot be paused.
  EXPECT_EQ(module_->flags & orv::DEC_FLAG_NO_PAUSE, orv::DEC_FLAG_NO_PAUSE);
  EXPECT_EQ(Control().url, u"mms://h/live");
  module_->stop();
  // A blank in the scheme text: no scheme, so no cannot-pause flag, but still a URL for the control.
  ASSERT_EQ(module_->play(u"my scheme://h/x"), 0);
  // The flag set by the mms play before this one must be gone again, not carried over.
  EXPECT_EQ(module_->flags & orv::DEC_FLAG_NO_PAUSE, 0u);
  EXPECT_EQ(Control().url, u"my scheme://h/x");
  EXPECT_EQ(State().isUrl, 1u);
}

// A reader copy that plays the HTTP reader's part in resolving a URL.
struct ResolvingReader {
  static std::atomic<int>& Mode() {  // 0 answers at once with a redirect, 1 never gets past connecting
    static std::atomic<int> mode{0};
    return mode;
  }
  // The record takes plain function pointers, so the lambdas cannot capture; what they share sits
  // in static variables reached through Mode.
  static orv::ReaderRecord Make() {
    orv::ReaderRecord r{};
    r.open = [](orv::ReaderRecord*, const char16_t*) -> std::int32_t { return 0; };
    r.close = [](orv::ReaderRecord*) {};
    r.control = [](orv::ReaderRecord*, std::uint32_t code, const void* in, std::uint32_t, void* out,
                   std::uint32_t) -> std::int32_t {
      // Kept between calls, because the event arrives with one control code and later codes are
      // separate calls.
      static plat::sync::Event* event = nullptr;
      if (code == 0x8000) {
        // The input holds the event's address, so the pointer is copied and the caller's own event
        // is signalled.
        std::memcpy(&event, in, sizeof event);
        // Signalling inside the same call means that a later wait on the event ends at once. In
        // mode 1 nobody signals it, and the decoder has to give up by itself.
        if (event && Mode() == 0) plat::sync::SetEvent(*event);
      } else if (code == 0x1000) {
        // State 2 lets the decoder go on to fetch the final address. With state 1 it ends up with
        // the address it was given.
        const std::int32_t state = Mode() == 0 ? 2 : 1;
        std::memcpy(out, &state, 4);
      } else if (code == 0x40000) {
        const std::u16string final = u"http://final/a.wma";
        std::memcpy(out, final.c_str(), (final.size() + 1) * 2);
      }
      return 0;
    };
    return r;
  }
};

TEST_F(WmpHostTest, HttpUrlIsResolvedAndAServerThatNeverAnswersDoesNotHoldThePlay) {
  source_.seekable = false;
  orv::ReaderRecord copy = ResolvingReader::Make();
  // The decoder receives this local record through HOSTMSG_CREATE_READER, so one record serves
  // both plays.
  Side().readerCopy = &copy;
  ResolvingReader::Mode() = 0;
  ASSERT_EQ(module_->play(u"http://h/a.wma"), 0);
  EXPECT_EQ(Control().url, u"http://final/a.wma");
  module_->stop();

  // With no answer, play must still succeed in bounded time and fall back to the address it was
  // given.
  ResolvingReader::Mode() = 1;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(module_->play(u"http://h/a.wma"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(Control().url, u"http://h/a.wma");
  // One release for each play, including the one whose resolving was given up.
  EXPECT_EQ(Side().freedReaders, 2);
}

// ---- Events --------------------------------------------------------------------------------------------

TEST_F(WmpHostTest, StopNearTheEndFinishesOnceAndAnEarlyStopStartsTheWatchdog) {
  // A 200 s track at 48 kHz: its length in frames times 1000 overflows 32 bits.
  PlayLocal();
  // 200 s * 48000 = 9,600,000 frames; times 1000 that is 9.6 billion, well above the 4.29 billion
  // a 32-bit number can hold. The value is set on the media because play has already copied the
  // control's duration.
  Control().media->duration_ = 200;
  Engine engine;
  ASSERT_EQ(engine.Open(48000, 1, 8), 0u);
  // One second is 48000 bytes in this format, and 0x80 is silence for unsigned 8-bit samples.
  const Bytes second(48000, 0x80);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(engine.Write(second), 0u);
  EXPECT_EQ(State().nearEnd, 0u);
  // 100 of 200 seconds have been written, so this stop is too early for an end: the stall timer
  // starts and no end of stream is posted.
  Control().sink->PlayStateChange(plat::media::kPlayStateStopped);
  EXPECT_NE(State().stallStart, 0u);
  EXPECT_TRUE(Ends().empty());
  EXPECT_NEAR(module_->getOutputTime(), 100000, 1);

  // Playing again clears the stall timer, so the earlier stop no longer counts.
  Control().sink->PlayStateChange(plat::media::kPlayStatePlaying);
  EXPECT_EQ(State().stallStart, 0u);
  // Brings the total to 198 s. With 2 s left, the next stop counts as the normal end of the track.
  for (int i = 0; i < 98; ++i) ASSERT_EQ(engine.Write(second), 0u);
  EXPECT_EQ(State().nearEnd, 0u);
  Control().sink->PlayStateChange(plat::media::kPlayStateStopped);
  EXPECT_EQ(Ends(), std::vector<int>{0});
  // The media-ended event follows the stop that already finished the stream and must not add a
  // second end.
  Control().sink->PlayStateChange(plat::media::kPlayStateMediaEnded);
  EXPECT_EQ(Ends(), std::vector<int>{0});
}

TEST_F(WmpHostTest, MediaEndedAfterPlayingFinishesAndAWriterThatNeverDrainsIsNotWaitedForEver) {
  PlayLocal();
  // The writer claims to be playing for ever, so a wait for it to drain can only end by its own
  // time limit.
  writer_.isPlaying = []() -> std::int32_t { return 1; };
  Control().sink->PlayStateChange(plat::media::kPlayStatePlaying);
  const auto start = std::chrono::steady_clock::now();
  Control().sink->PlayStateChange(plat::media::kPlayStateMediaEnded);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Ends(), std::vector<int>{0});
}

// Three ways for the engine to fail must each give exactly one end with code 2 and put the
// control's error text in the status line.
TEST_F(WmpHostTest, EngineErrorsEndTheStreamAsFailures) {
  struct Case {
    const char* name;
    std::function<void(FakeControl&)> fail;
  } cases[] = {
      {"end of stream on an error, then stopped",
       [](FakeControl& c) {
         c.sink->EndOfStream(-5);
         c.sink->PlayStateChange(plat::media::kPlayStateStopped);
       }},
      {"stopped with an error in the queue, caught by the watchdog",
       [](FakeControl& c) {
         c.sink->PlayStateChange(plat::media::kPlayStateStopped);
         c.errors = 1;
         c.state = 0;
         // The watchdog's check is called directly, so the case does not depend on a timer. The
         // error is set after the stop, so the stop event itself cannot have seen it.
         orv::wmphost::WmpHostCheckState();
       }},
      {"the control's error box while the player is paused",
       [this](FakeControl&) {
         module_->pause();
         // The box is requested through the engine's import table, where the decoder can take it
         // as an error report.
         plat::media::GetEngineImports().MessageBoxW(nullptr, u"Cannot play", u"", 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, since the list would otherwise still hold the end of the case before.
    ends_.clear();
    PlayLocal();
    // Set after play and before the failure, because the decoder reads the text when it reports
    // the error.
    Control().errorText = u"The file is damaged";
    c.fail(Control());
    EXPECT_EQ(Ends(), std::vector<int>{2});
    EXPECT_EQ(Statuses().back(), u"The file is damaged");
    module_->stop();
  }
}

TEST_F(WmpHostTest, StatusShowsConnectingAndBufferingOfAStream) {
  source_.seekable = false;
  ASSERT_EQ(module_->play(u"mms://h/live"), 0);
  FakeControl& c = Control();
  c.sink->OpenStateChange(plat::media::kOpenStateMediaConnecting);
  // Opening only records the state; the status event is what makes the decoder write its text.
  // Reaching the open state then clears the line.
  c.sink->StatusChange();
  EXPECT_EQ(Statuses().back(), u"Connecting...");
  c.sink->OpenStateChange(plat::media::kOpenStateMediaOpen);
  EXPECT_EQ(Statuses().back(), u"");
  c.sink->PlayStateChange(plat::media::kPlayStateBuffering);
  // The percentage is set before the event because the decoder asks the control for it while
  // handling the event.
  c.buffering = 40;
  c.sink->StatusChange();
  EXPECT_EQ(Statuses().back(), u"Buffering (40%)");
  c.sink->PlayStateChange(plat::media::kPlayStatePlaying);
  EXPECT_EQ(Statuses().back(), u"");
}

TEST_F(WmpHostTest, SeekRefusedBeforePlayingIsAppliedOnceItPlays) {
  PlayLocal();
  FakeControl& c = Control();
  // The fake refuses a seek in any state but playing, so the decoder has to remember this one.
  c.state = plat::media::kPlayStateStopped;
  module_->setOutputTime(12000);
  EXPECT_TRUE(c.seeks.empty());
  c.state = plat::media::kPlayStatePlaying;
  // The event is what applies the remembered seek. The state was set first because the fake checks
  // it when the seek arrives; 12000 ms reaches the control as 12.0 seconds.
  c.sink->PlayStateChange(plat::media::kPlayStatePlaying);
  EXPECT_EQ(c.seeks, std::vector<double>{12.0});
  EXPECT_EQ(module_->getOutputTime(), 12000);  // no PCM yet: the seek position
  // Refused again after a seek reached the control: dropped.
  c.state = plat::media::kPlayStateStopped;
  // One seek has already reached the control, so this refused one is not kept, and the list stays
  // at a single entry after playing resumes.
  module_->setOutputTime(20000);
  c.state = plat::media::kPlayStatePlaying;
  c.sink->PlayStateChange(plat::media::kPlayStatePlaying);
  EXPECT_EQ(c.seeks, std::vector<double>{12.0});
}

TEST_F(WmpHostTest, IdleFlagsAnswerOnlyOnceTheControlWasToldToPlay) {
  // An odd starting value shows that the call leaves the output alone while nothing has been told
  // to play.
  std::uint32_t flags = 77;
  EXPECT_EQ(module_->control(orv::wmphost::DECCTL_IDLE_FLAGS, nullptr, 0, &flags, 4), 0);
  EXPECT_EQ(flags, 77u);
  PlayLocal();
  EXPECT_EQ(module_->control(orv::wmphost::DECCTL_IDLE_FLAGS, nullptr, 0, &flags, 4), 0);
  EXPECT_EQ(flags, 6u);
  EXPECT_EQ(module_->control(0x1234, nullptr, 0, nullptr, 0), -1);
}

TEST_F(WmpHostTest, VideoStreamTakesThePanelAndStopHandsItBack) {
  PlayLocal(u"/m/clip.wmv");
  EXPECT_EQ(State().mediaIsVideo, 1u);
  // Play only marks the media as video; the panel is taken when the engine reports the media open.
  Control().sink->OpenStateChange(plat::media::kOpenStateMediaOpen);
  EXPECT_EQ(State().videoShown, 1u);
  EXPECT_EQ(State().acceptPcm, 0u);  // the engine's sound goes to the device itself
  std::uint32_t flags = 0;
  module_->control(orv::wmphost::DECCTL_IDLE_FLAGS, nullptr, 0, &flags, 4);
  // A shown video answers 5, where the sound-only play of the idle flags test gets 6.
  EXPECT_EQ(flags, 5u);
  module_->stop();
  EXPECT_EQ(State().videoShown, 0u);
  EXPECT_NE(std::find(Side().queries.begin(), Side().queries.end(), 1u), Side().queries.end());

  // The engine's word that a stopped stream opened, arriving late (the next entry may already play through
  // another decoder): the panel is not taken again, and the window stays hidden over the skin.
  PlayLocal(u"/m/clip2.wmv");
  module_->stop();
  // Forgets the queries of the first clip, so a query 0 found below could only come from the late
  // event.
  Side().queries.clear();
  Control().sink->OpenStateChange(plat::media::kOpenStateMediaOpen);
  EXPECT_EQ(State().videoShown, 0u);
  EXPECT_EQ(std::find(Side().queries.begin(), Side().queries.end(), 0u), Side().queries.end());
}

TEST_F(WmpHostTest, TheRealControlShowsVideoInThePanelAndATapAsksForFullScreen) {
  if (!plat::media::IsMediaPlayerControlAvailable()) GTEST_SKIP() << "FFmpeg's libraries are not installed";
  namespace ui = plat::ui;
  EnvGuard env;
  env.Set("ORVANTO_AUDIO", "null");
  plat::gdi::ConfigureScreen(240, 320, 16);
  TestDir dir;
  // The clip is made for this test, and an empty path means that could not be done.
  const std::string wmv = videotest::MakeWmv(dir);
  ASSERT_FALSE(wmv.empty());
  // The player's window on the screen, its video panel at (8, 16), 160x120; the engine's own sound device.
  ui::SetWindowLong(host_.hwnd(), ui::GWL_STYLE, static_cast<ui::LONG_PTR>(ui::WS_POPUP | ui::WS_VISIBLE));
  // With the window at the screen's origin, panel coordinates and screen coordinates are the same.
  ui::MoveWindow(host_.hwnd(), 0, 0, 240, 320, true);
  ui::ShowWindow(host_.hwnd(), ui::SW_SHOW);
  // Left, top, right and bottom: 168 - 8 = 160 wide and 136 - 16 = 120 high.
  Side().panel = {8, 16, 168, 136};
  orv::GetSettings().gaplessPlayback = 0;
  orv::SetWmpHostControlFactory(nullptr);
  ui::HWND hostWindow = nullptr;
  // The decoder's deferred calls go back to it, as the core does; everything else is dispatched (the
  // player's window is on the screen now, so it paints).
  const auto pumpUntil = [&](const std::function<bool()>& done, double seconds = 15) {
    // Drains the queue of every window on this thread, checks the condition, then sleeps 2 ms. It
    // returns false when the time runs out, so a condition that is never true serves as a plain
    // pause that keeps messages moving.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      ui::MSG msg;
      while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
        if (msg.hwnd == host_.hwnd() && msg.message == orv::WMU_BUTTON_ACTION &&
            msg.wParam == orv::wmphost::DECCTL_DEFERRED_CALL) {
          module_->control(orv::wmphost::DECCTL_DEFERRED_CALL, nullptr, 0, reinterpret_cast<void*>(msg.lParam), 0);
        } else {
          ui::DispatchMessage(&msg);
        }
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  const std::u16string path = plat::text::Utf8ToUtf16(wmv);
  ASSERT_EQ(module_->play(path.c_str()), 0);
  ASSERT_TRUE(pumpUntil([] { return State().videoShown == 1u; }));
  {
    std::lock_guard<std::mutex> guard(Side().lock);
    // Taking the panel must have asked the player each of these; query 2 is the one that returns
    // the rectangle.
    for (std::uint32_t q : {2u, 3u, 4u, 6u, 7u})
      EXPECT_NE(std::find(Side().queries.begin(), Side().queries.end(), q), Side().queries.end()) << q;
  }
  ASSERT_NE(orv::wmphost::TheHostWindow(), nullptr);
  hostWindow = orv::wmphost::TheHostWindow()->GetHwnd();
  // The pictures reach the panel: ffmpeg's moving test picture, not a plain colour.
  const auto panelShowsPicture = [] {
    // Counts the pixels that differ from the first one. The crop has 160 * 120 = 19200 pixels in
    // 57600 bytes, so a sixth of the bytes is 9600, half the pixels: a panel in one colour fails.
    const plat::gdi::RgbImage panel = videotest::Crop(ui::ScreenImage(), 8, 16, 160, 120);
    std::vector<std::uint8_t> first(panel.rgb.begin(), panel.rgb.begin() + 3);
    std::size_t other = 0;
    for (std::size_t i = 0; i + 3 <= panel.rgb.size(); i += 3)
      other += !std::equal(first.begin(), first.end(), panel.rgb.begin() + static_cast<std::ptrdiff_t>(i));
    return other > panel.rgb.size() / 6;
  };
  EXPECT_TRUE(pumpUntil(panelShowsPicture));
  // The middle of the panel: 8 + 80 = 88 and 16 + 60 = 76.
  const ui::HWND video = ui::WindowFromPoint({88, 76});
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(ui::GetParent(video), hostWindow);
  // A tap on the picture asks the player to go full screen.
  ui::SendMessage(video, ui::WM_LBUTTONDOWN, 0, 0);
  // Waits with the messages moving, since the request need not have reached the player when
  // SendMessage returns.
  EXPECT_TRUE(pumpUntil([] {
    std::lock_guard<std::mutex> guard(Side().lock);
    return !Side().fullScreenAsked.empty();
  }));
  EXPECT_EQ(Side().fullScreenAsked.back(), 1u);
  // The control forwards its input to the host too; the tap still counts once.
  pumpUntil([] { return false; }, 0.2);
  {
    std::lock_guard<std::mutex> guard(Side().lock);
    // Checked after another 0.2 s of messages, time enough for a second request from the forwarded
    // input to show.
    EXPECT_EQ(Side().fullScreenAsked.size(), 1u);
  }
  // Stop hands the panel back.
  module_->stop();
  pumpUntil([] { return false; }, 0.2);
  EXPECT_FALSE(ui::IsWindowVisible(hostWindow));
  // The point that hit the video window before now hits the player's own window, so nothing is
  // left covering it.
  EXPECT_EQ(ui::WindowFromPoint({88, 76}), host_.hwnd());
}

TEST_F(WmpHostTest, WindowWithoutMediaClassButAFrameRateIsVideoOf320x240) {
  PlayLocal();
  // No media class and no size are set, only a frame rate. That is enough to count as video, and
  // the size falls back to 320x240.
  Control().media->frameRate_ = u"25";
  std::int32_t w = 0, h = 0;
  ASSERT_NE(orv::wmphost::TheHostWindow(), nullptr);
  EXPECT_EQ(orv::wmphost::TheHostWindow()->GetVideoInfo(&w, &h), 1);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST_F(WmpHostTest, OverlayKeyColourIsKeptOutOfTheWayWhileTheWindowLives) {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer\\Preferences", &key), 0);
  const std::uint32_t magenta = 0x00FF00FF;
  reg::RegSetValueEx(key, u"VideoOverlayKeyColor", reg::REG_DWORD, &magenta, 4);
  // Gives no value for a missing entry, which keeps "deleted" apart from a stored 0.
  auto read = [&](const char16_t* name) -> std::optional<std::uint32_t> {
    std::uint32_t v = 0;
    reg::DWORD type = 0, size = 4;
    if (reg::RegQueryValueEx(key, name, &type, &v, &size) != 0) return std::nullopt;
    return v;
  };
  PlayLocal();
  // While the window lives the key colour is 0 and the user's own value waits under the second
  // name.
  EXPECT_EQ(read(u"VideoOverlayKeyColor"), 0u);
  EXPECT_EQ(read(u"OldVideoOverlayKeyColor"), magenta);
  module_->stop();
  module_->quit();
  // After stop and quit the user's colour is back and the saved copy is deleted, so no trace stays
  // in the registry.
  EXPECT_EQ(read(u"VideoOverlayKeyColor"), magenta);
  EXPECT_EQ(read(u"OldVideoOverlayKeyColor"), std::nullopt);
  reg::RegCloseKey(key);
}

// ---- Redirection ---------------------------------------------------------------------------------------

TEST_F(WmpHostTest, EnginePcmReachesTheEffectChainAndTheBoundWriter) {
  // Set before play so that the first sound already goes through the effect.
  module_->dspOutputSize = SameSize;
  module_->dspProcess = Invert;
  PlayLocal();
  Engine engine;
  ASSERT_EQ(engine.Open(44100, 2, 16), 0u);
  // The handle is the writer record's address, which is how redirected calls can be told from
  // those for a real device.
  EXPECT_EQ(engine.device, reinterpret_cast<audio::HWAVEOUT>(&writer_));
  EXPECT_EQ(engine.Messages(), std::vector<std::uint32_t>{audio::WOM_OPEN});
  EXPECT_EQ(Out().rate, 44100);
  EXPECT_EQ(Out().channels, 2);
  audio::MMTime position;
  ASSERT_EQ(Engine::Imports().waveOutGetPosition(engine.device, &position, sizeof position), 0u);
  EXPECT_EQ(position.value, 0u);

  // Two whole 66 ms chunks and a remainder: two visualization blocks of 576 frames.
  const Bytes pcm = Ramp(2 * 11640 + 100);
  // 66 ms at 44100 Hz is 2910 whole frames, or 11640 bytes at 4 bytes each. A block passes 576 * 4
  // = 2304 bytes to the visualization, and the second is stamped 2910 / 44.1 = 65 ms. The last 100
  // bytes make no block of their own.
  ASSERT_EQ(engine.Write(pcm), 0u);
  {
    std::lock_guard<std::mutex> guard(g_visLock);
    ASSERT_EQ(g_vis.size(), 2u);
    EXPECT_EQ(g_vis[0].bytes, 2304);
    EXPECT_EQ(g_vis[0].positionMs, 0);
    EXPECT_EQ(g_vis[1].positionMs, 65);
  }
  Bytes inverted = pcm;
  for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
  {
    std::lock_guard<std::mutex> guard(Out().lock);
    // Equality over the full length shows that the remainder was written too, and that the effect
    // ran once on each byte.
    EXPECT_EQ(Out().pcm, inverted);
  }
  // A second open between tracks keeps the writer open.
  ASSERT_EQ(engine.Open(44100, 2, 16), 0u);
  EXPECT_EQ(Out().opens, 1);
  EXPECT_EQ(engine.Done(), 1);
  // One second accepted: 200 ms ahead of it.
  ResetCollector();
  // The fake is not playing yet, so this seek is refused; the one after the state change gets
  // through. Counting then starts from zero again, and the bytes written earlier are not part of
  // the position below.
  module_->setOutputTime(0);
  Control().state = plat::media::kPlayStatePlaying;
  module_->setOutputTime(0);
  ASSERT_EQ(engine.Write(Bytes(176400, 0)), 0u);
  ASSERT_EQ(Engine::Imports().waveOutGetPosition(engine.device, &position, sizeof position), 0u);
  // One second is 44100 * 4 = 176400 bytes and the 200 ms lead is 35280; the same position in
  // milliseconds is 1200.
  EXPECT_EQ(position.value, 176400u + 35280u);
  position.type = audio::TIME_MS;
  ASSERT_EQ(Engine::Imports().waveOutGetPosition(engine.device, &position, sizeof position), 0u);
  EXPECT_EQ(position.value, 1200u);
  ASSERT_EQ(Engine::Imports().waveOutClose(engine.device), 0u);
  EXPECT_EQ(engine.Messages().back(), audio::WOM_CLOSE);
  EXPECT_EQ(engine.Done(), 2);
  module_->stop();
  // One close over the whole run, although the engine closed its device before the stop.
  EXPECT_EQ(Out().closes, 1);
}

TEST_F(WmpHostTest, WaveOutCallsAreCheckedAndOtherHandlesPassThrough) {
  PlayLocal();
  Engine engine;
  ASSERT_EQ(engine.Open(8000, 1, 8), 0u);
  audio::WaveHeader header;
  Bytes data(10);
  // The checks come in order: a missing header, a wrong header size, then a header that was not
  // prepared. Each has its own error code.
  EXPECT_EQ(Engine::Imports().waveOutWrite(engine.device, nullptr, sizeof header), audio::MMSYSERR_INVALHANDLE);
  EXPECT_EQ(Engine::Imports().waveOutWrite(engine.device, &header, 32), audio::MMSYSERR_INVALPARAM);
  header.data = data.data();
  header.bufferLength = 10;
  EXPECT_EQ(Engine::Imports().waveOutWrite(engine.device, &header, sizeof header), audio::WAVERR_UNPREPARED);
  // Preparing is refused for a header that already carries a flag.
  header.flags = 1;
  EXPECT_EQ(Engine::Imports().waveOutPrepareHeader(engine.device, &header, sizeof header), audio::MMSYSERR_INVALPARAM);
  std::uint32_t volume = 0;
  EXPECT_EQ(Engine::Imports().waveOutGetVolume(engine.device, &volume), 0u);
  // Full volume on both channels, one in each 16-bit half.
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  // A compressed format other than Windows Media Audio is refused and starts the watchdog.
  audio::WaveFormat mp3 = audio::MakePcmFormat(44100, 2, 16);
  mp3.formatTag = 0x55;
  audio::HWAVEOUT other = nullptr;
  EXPECT_EQ(Engine::Imports().waveOutOpen(&other, 0, &mp3, 0, 0, 0), audio::WAVERR_BADFORMAT);
  EXPECT_EQ(State().formatRefused, 1u);
  EXPECT_NE(State().stallStart, 0u);
}

// A reader over a large virtual file: what the engine's file calls ask of it.
struct LargeSource {
  // Static because the record's functions are plain pointers without captures. A negative length
  // stands for a stream that cannot seek and whose size is unknown.
  static std::int64_t& Length() {
    static std::int64_t length = 0;
    return length;
  }
  static std::int64_t& Pos() {
    static std::int64_t pos = 0;
    return pos;
  }
  static orv::ReaderRecord Make() {
    orv::ReaderRecord r{};
    r.open = [](orv::ReaderRecord*, const char16_t*) -> std::int32_t { return 0; };
    r.close = [](orv::ReaderRecord*) {};
    r.canSeek = [](orv::ReaderRecord*) -> std::int32_t { return Length() >= 0 ? 1 : 0; };
    r.getLength = [](orv::ReaderRecord*) -> std::int64_t { return Length(); };
    r.getPosition = [](orv::ReaderRecord*) -> std::int64_t { return Pos(); };
    r.seek = [](orv::ReaderRecord*, std::int32_t origin, std::int64_t offset) -> std::int32_t {
      // Origin 0 counts from the start, 1 from the current position, and anything else from the
      // end.
      Pos() = (origin == 0 ? 0 : origin == 1 ? Pos() : Length()) + offset;
      return 0;
    };
    r.read = [](orv::ReaderRecord*, void* buffer, std::int32_t, std::int32_t count) -> std::int32_t {
      // Content is made up on the spot, so a file of several gigabytes takes no memory. Every read
      // is complete and moves the position on.
      std::memset(buffer, 0x5A, static_cast<std::size_t>(count));
      Pos() += count;
      return count;
    };
    return r;
  }
};

TEST_F(WmpHostTest, EngineFileCallsReachTheReaderWith64BitOffsetsAndUnknownStreamSizes) {
  orv::ReaderRecord large = LargeSource::Make();
  // Replaces the reader bound in SetUp, and must happen before play, which opens it.
  module_->reader = &large;
  LargeSource::Length() = 5LL << 30;
  LargeSource::Pos() = 0;
  ASSERT_EQ(module_->play(u"/m/big.wma"), 0);
  auto& io = Engine::Imports();
  // The path differs from the played one in case only and must still be taken for the same file.
  plat::media::EngineFile file = io.CreateFileW(u"/M/BIG.WMA", 0x80000000u, 1, kOpenExisting, 0);
  EXPECT_EQ(file, static_cast<plat::media::EngineFile>(&large));
  std::uint32_t high = 0;
  // 5 GiB is 0x140000000: the low half is 0x40000000 and the high half 1.
  EXPECT_EQ(io.GetFileSize(file, &high), 0x40000000u);
  EXPECT_EQ(high, 1u);
  std::int32_t seekHigh = 1;
  // High half 1 and low half 0x10 make 0x100000010, an offset just past 4 GiB that a 32-bit seek
  // would cut down to 16.
  EXPECT_EQ(io.SetFilePointer(file, 0x10, &seekHigh, 0), 0x10u);
  EXPECT_EQ(seekHigh, 1);
  EXPECT_EQ(LargeSource::Pos(), 0x100000010LL);
  char buffer[8];
  std::uint32_t got = 0;
  EXPECT_TRUE(io.ReadFile(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_TRUE(io.CloseHandle(file));
  module_->stop();

  // A live stream (no length) through the helper file: its size is unknown, not 16 MB.
  LargeSource::Length() = -1;
  ASSERT_EQ(module_->play(u"http://h/radio"), 0);
  // The helper's name is matched without regard to case, and 0x80 is the plain "normal file"
  // attribute.
  EXPECT_EQ(io.GetFileAttributesW(u"\\windows\\OV_HELPER.MP3"), 0x80u);
  file = io.CreateFileW(orv::wmphost::kHelperFile, 0x80000000u, 1, kOpenExisting, 0);
  ASSERT_EQ(file, static_cast<plat::media::EngineFile>(&large));
  // Both halves with all bits set: a 64-bit -1, for a length nobody knows.
  EXPECT_EQ(io.GetFileSize(file, &high), 0xFFFFFFFFu);
  EXPECT_EQ(high, 0xFFFFFFFFu);
  EXPECT_TRUE(io.CloseHandle(file));
}

TEST_F(WmpHostTest, FileTheEngineOpenedItselfIsAdoptedAndClosedWithTheReader) {
  const std::string path = dir_ + "/song.wma";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // engine opens it. Its text differs from the reader's content, so the bytes read below show who
  // supplied them.
  std::ofstream(path) << "on disk";
  const std::u16string wpath = plat::text::Utf8ToUtf16(path);
  source_.files[wpath] = Bytes{'r', 'e', 'a', 'd', 'e', 'r'};
  ASSERT_EQ(module_->play(wpath.c_str()), 0);
  auto& io = Engine::Imports();
  plat::media::EngineFile file = io.CreateFileW(wpath.c_str(), 0x80000000u, 1, kOpenAlways, 0);
  ASSERT_NE(file, plat::media::kInvalidFile);
  // The engine gets a real file handle here and not the reader's address, yet reads on it are
  // still served by the reader.
  ASSERT_NE(file, static_cast<plat::media::EngineFile>(&reader_));
  const int opens = source_.opens;
  char buffer[6] = {};
  std::uint32_t got = 0;
  EXPECT_TRUE(io.ReadFile(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "reader");
  // The reader is opened by the first read, not when the file itself was opened.
  EXPECT_EQ(source_.opens, opens + 1);
  EXPECT_TRUE(io.CloseHandle(file));
  // Closing the engine's handle closes the reader with it and forgets the adopted handle.
  EXPECT_FALSE(source_.open);
  EXPECT_EQ(State().adoptedHandle.load(), plat::media::kInvalidFile);
}

// Checks fall at 10.001 s, 20.002 s and so on. For 60 s the middle is 30 s, first passed by check
// 3 at 30.003. For 300 s the last minute starts at 240 s, first passed by check 24 at 240.024.
TEST_F(WmpHostTest, NextWmaEntryIsPrefetchedNearTheEndOfTheTrack) {
  struct Case {
    const char* name;
    double duration;
    const char16_t* next;
    int firstCheckWithPrefetch;  // 0: never
  } cases[] = {
      {"60 s track: from its middle on", 60, u"/m/next.WMA", 3},
      {"300 s track: in its last minute", 300, u"/m/next.wma", 24},
      {"an MP3 next entry is never appended", 60, u"/m/next.mp3", 0},
  };
  Side().decoderFlags = 4;  // playlist reuse and prefetch on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Time moves only when the loop advances it, so 300 s of playing are tested without waiting.
    plat::time::FakeClock clock;
    plat::time::ScopedTestClock installed(clock);
    Side().nextPath = c.next;
    PlayLocal();
    Control().media->duration_ = c.duration;
    int appendedAt = 0;
    for (int check = 1; check <= 30 && !appendedAt; ++check) {
      clock.Advance(10001);
      Control().position = check * 10.001;
      // The call is made for its side effect: asking for the time is what gives the decoder its
      // chance to look for the next entry.
      module_->getOutputTime();
      if (Control().playlist.count() > 0) appendedAt = check;
    }
    EXPECT_EQ(appendedAt, c.firstCheckWithPrefetch);
    if (appendedAt) {
      EXPECT_EQ(Control().playlist.items[0]->sourceURL(), c.next);
    }
    module_->stop();
    // Emptied so that the next case cannot find this one's entry.
    Control().playlist.items.clear();
  }
}

TEST_F(WmpHostTest, FileInfoComesFromTheAsfHeaderTheFileNameOrTheStreamState) {
  const std::u16string fixture = plat::text::Utf8ToUtf16(Fixture("wmphost", "tone.wma"));
  char16_t title[520] = {};
  std::int32_t length = -1;
  // A second reader over the same source, so that asking about a file does not touch the bound
  // one.
  orv::ReaderRecord other = MakeReader(&source_);
  module_->getFileInfo(&other, fixture.c_str(), title, &length);
  EXPECT_EQ(std::u16string(title), u"Orvanto Tests - Host Tone");
  EXPECT_GE(length, 2000);  // the header's play duration, as the tag reader rounds it
  // These bytes carry no header with a title, so the title is the file name without its folder and
  // extension.
  source_.files[u"/m/Untagged Song.wma"] = Ramp(64);
  module_->getFileInfo(&other, u"/m/Untagged Song.wma", title, &length);
  EXPECT_EQ(std::u16string(title), u"Untagged Song");

  // The playing stream, before the engine knows its name.
  source_.seekable = false;
  ASSERT_EQ(module_->play(u"mms://h/live"), 0);
  // A null reader and a null path ask about the stream that is playing now.
  module_->getFileInfo(nullptr, nullptr, title, &length);
  EXPECT_EQ(std::u16string(title), u"Connecting... mms://h/live");
  Control().media->name_ = u"Live Radio";
  module_->getFileInfo(nullptr, nullptr, title, &length);
  EXPECT_EQ(std::u16string(title), u"Live Radio");
}

TEST_F(WmpHostTest, EngineBuffersComeBackAsTheyAreHeardOrEarlyWithinTheMargin) {
  Out().bufferBytes = 32768;
  // 1600 ms written ahead of what is heard: 12,800 bytes of 8 kHz mono 8-bit.
  writer_.getWrittenTime = []() -> std::int32_t { return 1600; };
  PlayLocal();
  Engine engine;
  ASSERT_EQ(engine.Open(8000, 1, 8), 0u);
  // Three quarters of the writer's 32768-byte buffer.
  EXPECT_EQ(State().earlyMargin, 24576);
  // Four blocks make 16384 bytes, of which 16384 - 12800 = 3584 have been heard. The first block
  // ends at 4096, so it is 512 bytes away, yet nothing comes back until four are already queued
  // when another arrives.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(engine.Write(Bytes(4096, 0x80)), 0u);
  EXPECT_EQ(engine.Done(), 0);
  // Four queued: the first is 512 bytes from being heard, within the margin, so it returns early.
  ASSERT_EQ(engine.Write(Bytes(4096, 0x80)), 0u);
  EXPECT_EQ(engine.Done(), 1);
}

TEST_F(WmpHostTest, WritesHeldWhilePausedPauseTheControlAfterFourDeferredCalls) {
  PlayLocal();
  module_->pause();
  // Taken after the player's own pause, so the comparison counts only what the deferred calls add.
  const int pauses = Control().pauses;
  Engine engine;
  ASSERT_EQ(engine.Open(8000, 1, 8), 0u);
  // Posted by hand in place of held writes. Nothing happens until Pump hands them to the decoder,
  // and the fourth brings the single extra pause.
  for (int i = 0; i < 4; ++i) orv::wmphost::PostDeferredCall(orv::wmphost::kDeferredPauseHold);
  Pump();
  EXPECT_EQ(Control().pauses, pauses + 1);
}

// A quick Next hands the posted words to the next decoder's control slot, which leaves them alone: the
// stop frees them (the leak check sees any left), and one that comes back late is not read.
TEST_F(WmpHostTest, DeferredCallsNoSlotHandledAreFreedAtStopAndIgnoredAfter) {
  PlayLocal();
  module_->pause();
  const int pauses = Control().pauses;
  Engine engine;
  ASSERT_EQ(engine.Open(8000, 1, 8), 0u);
  // One more than the four that would pause the control, so if the late ones were counted the
  // number of pauses would rise.
  for (int i = 0; i < 5; ++i) orv::wmphost::PostDeferredCall(orv::wmphost::kDeferredPauseHold);
  std::vector<void*> words;
  plat::ui::MSG msg;
  // Takes the messages off the queue without passing them on, as another decoder's slot would
  // leave them.
  while (plat::ui::PeekMessage(&msg, host_.hwnd(), orv::WMU_BUTTON_ACTION, orv::WMU_BUTTON_ACTION,
                               plat::ui::PM_REMOVE))
    if (msg.wParam == orv::wmphost::DECCTL_DEFERRED_CALL) words.push_back(reinterpret_cast<void*>(msg.lParam));
  ASSERT_GE(words.size(), 5u);
  // From here on the collected pointers refer to freed memory: they may be passed on as values but
  // must not be read.
  module_->stop();
  // The last one never comes back.
  for (size_t i = 0; i + 1 < words.size(); ++i)
    module_->control(orv::wmphost::DECCTL_DEFERRED_CALL, nullptr, 0, words[i], 0);
  EXPECT_EQ(Control().pauses, pauses);
}

// ---- Faults mended -------------------------------------------------------------------------------------

TEST_F(WmpHostTest, StopEndsAnEngineWriteWaitingForWriterRoom) {
  PlayLocal();
  Engine engine;
  ASSERT_EQ(engine.Open(44100, 2, 16), 0u);
  BlockWriter(true);
  std::atomic<bool> returned{false};
  std::thread audioThread([&] {
    // Runs on its own thread because the write blocks until the writer has room or the decoder
    // stops.
    engine.Write(Ramp(65536));
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Shows that the write really is waiting; otherwise the stop below would have nothing to end.
  EXPECT_FALSE(returned);
  const auto start = std::chrono::steady_clock::now();
  module_->stop();
  // Joins inside the measured time, so the limit covers both the stop and the write's return.
  audioThread.join();
  EXPECT_TRUE(returned);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(WmpHostTest, AudioHeldWhileThePlayerIsPausedIsNeverDropped) {
  // The hold buffer takes one second; the engine writes three while paused and waits for the rest.
  orv::SetWmpHostHoldLimitFrames(8000);
  PlayLocal();
  // Paused before the device opens, so sound is held from the first byte and the hold count is
  // already 1 after the open.
  module_->pause();
  Engine engine;
  ASSERT_EQ(engine.Open(8000, 1, 8), 0u);
  EXPECT_EQ(State().pauseHoldCount, 1u);
  Bytes all;
  std::atomic<int> written{0};
  std::vector<Bytes> seconds;
  for (int i = 0; i < 3; ++i) {
    // Each second is 8000 bytes in this format and starts at another value, 0, 50 or 100, so a
    // lost or swapped one changes the result.
    seconds.push_back(Ramp(8000, static_cast<std::uint8_t>(i * 50)));
    all.insert(all.end(), seconds.back().begin(), seconds.back().end());
  }
  std::thread audioThread([&] {
    for (const Bytes& s : seconds) {
      engine.Write(s);
      ++written;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The writes follow each other on one thread, so a count of 1 means that the first was taken
  // whole and the second has not returned.
  EXPECT_EQ(written, 1);  // the second second waits: the hold buffer is full
  EXPECT_TRUE(Out().pcm.empty());
  Pump();  // the deferred calls count the held writes
  module_->unpause();
  // Joining before the comparison makes sure that all three writes have been accepted after the
  // pause ended.
  audioThread.join();
  std::lock_guard<std::mutex> guard(Out().lock);
  // The order must match too, so the held second has to reach the writer before the ones that were
  // waiting.
  EXPECT_EQ(Out().pcm, all);
}

}  // namespace

}  // namespace decoders_wmp_host_test
