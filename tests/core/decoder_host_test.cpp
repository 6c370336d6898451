// Binding a decoder to a path, the host words decoders call, the stream-information rate limit and the
// fallback decoder (text-playlist probe, media types, slots).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/decoder_host.h"
#include "foundation/settings_fake_store.h"
#include "metadata/com.h"
#include "metadata/tag_id.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"

namespace core_decoder_host_test {

namespace {

using namespace orv;
namespace reg = plat::registry;

// HOSTMSG_GET_DECODER_COPY hands out whole records: the host words must travel with the copy.
static_assert(kHostMsgDecoderCopySize == kDecModuleWords * sizeof(void*));
static_assert(kHostMsgReaderCopySize == kReaderRecordWords * sizeof(void*));

// Holds the path last offered to ClaimsEverything, so a test can read back whether the URL suffix
// was added before the decoder was asked.
std::u16string g_claimedPath;
std::int32_t ClaimsEverything(const char16_t* path) {
  g_claimedPath = path;
  return 1;
}

// The three stubs are never expected to run here. They exist for their addresses, which
// ExpectHostWords compares with the words found in a record.
std::int32_t QueryStub(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return 0; }
std::int32_t CallStub(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return 0; }
void PriorityStub() {}

// Builds a complete DecoderBinding around one decoder that claims whatever it is asked about.
// claimer_ is not registered here: each test does that itself, and the fallback test depends on
// the registry staying empty.
class Binding : public ::testing::Test {
 protected:
  Binding() {
    claimer_.version = 1;
    // claimer_ lists no extensions, so it can be chosen only through its own test. That guarantees
    // ClaimsEverything runs and records the path.
    claimer_.isOurFile = ClaimsEverything;
    binding_.chooser = &chooser_;
    binding_.mainWindow = window_;
    binding_.waveOutWriter = &writer_;
    binding_.hostQuery = QueryStub;
    binding_.hostCall = CallStub;
    binding_.applyThreadPriority = PriorityStub;
    binding_.urlSuffix = u"?ext=.mp3";
    binding_.currentDecoder = &current_;
  }
  // Checks the words a binding must write into a record whether or not out pointers were passed,
  // which is why all three binding tests call it.
  static void ExpectHostWords(const DecModule& d, HWND window) {
    EXPECT_EQ(d.hwndParent, window);
    EXPECT_EQ(d.hostQuery, QueryStub);
    EXPECT_EQ(d.hostCall, CallStub);
    EXPECT_EQ(d.applyThreadPriority, PriorityStub);
    EXPECT_EQ(d.visOpen, HostVisOpen);
    EXPECT_EQ(d.visClose, HostVisClose);
    EXPECT_EQ(d.visAddSamples, HostVisAddSamples);
    EXPECT_EQ(d.visSelect, HostVisSelect);
    EXPECT_EQ(d.visReserved, HostVisReserved);
    EXPECT_EQ(d.dspOutputSize, HostDspOutputSize);
    EXPECT_EQ(d.dspProcess, HostDspProcess);
    EXPECT_EQ(d.setInfo, DecoderSetInfo);
  }

  // An arbitrary non-null value that is only compared in these tests. It must not be used as a
  // real window.
  HWND window_ = reinterpret_cast<HWND>(0x1234);
  // Declaration order matters: members are constructed in this order, and chooser_ is built from
  // registry_ and the four reader records, so those have to come first.
  ModuleRegistry registry_;
  ReaderRecord file_{}, http_{}, null_{}, stub_{};
  DecoderChooser chooser_{registry_, {&file_, &http_, &null_, &stub_}};
  DecModule claimer_{};
  OutModule writer_{};
  // Starts null so that a test can tell whether PrepareDecoder wrote the current decoder or left
  // it alone.
  DecModule* current_ = nullptr;
  DecoderBinding binding_;
};

TEST_F(Binding, CurrentDecoderGetsReaderWriterAndHostWords) {
  registry_.RegisterDecoderModule(&claimer_, nullptr, nullptr);
  // Without out pointers the results go into shared places: the decoder into current_, and the
  // reader and writer into the decoder's own record.
  PrepareDecoder(binding_, u"http://radio.example/live");
  EXPECT_EQ(current_, &claimer_);
  EXPECT_EQ(g_claimedPath, u"http://radio.example/live?ext=.mp3") << "the suffix goes on the current path";
  EXPECT_EQ(claimer_.reader, &http_);
  EXPECT_EQ(claimer_.output, &writer_);
  EXPECT_EQ(writer_.hwndParent, window_) << "the writer's main-window word is refreshed";
  ExpectHostWords(claimer_, window_);
}

TEST_F(Binding, OutPointersLeaveTheRecordsBindingWordsButStillWriteHostWords) {
  registry_.RegisterDecoderModule(&claimer_, nullptr, nullptr);
  DecModule* decoder = nullptr;
  ReaderRecord* reader = nullptr;
  OutModule* writer = nullptr;
  // Passing out pointers asks for a private binding. The reader and writer come back through them,
  // and the record's reader and output words stay null, so a decoder already in use keeps its own.
  PrepareDecoder(binding_, u"/music/a.xyz", &decoder, &reader, &writer);
  EXPECT_EQ(decoder, &claimer_);
  EXPECT_EQ(current_, nullptr) << "an asked-for decoder does not become current";
  EXPECT_EQ(g_claimedPath, u"/music/a.xyz") << "no suffix for a private binding";
  EXPECT_EQ(reader, &file_);
  EXPECT_EQ(writer, &writer_);
  EXPECT_EQ(claimer_.reader, nullptr);
  EXPECT_EQ(claimer_.output, nullptr);
  ExpectHostWords(claimer_, window_);
}

TEST_F(Binding, UnclaimedPathGetsTheFallbackDecoder) {
  DecModule* decoder = nullptr;
  // Only the decoder's out pointer is passed, so the writer still lands in the record's output
  // word, unlike in the test above, which asked for the writer too.
  PrepareDecoder(binding_, nullptr, &decoder);
  EXPECT_EQ(decoder, &DefaultDecoderModule);
  EXPECT_EQ(DefaultDecoderModule.output, &writer_);
  ExpectHostWords(DefaultDecoderModule, window_);
}

// ---- Host words ---------------------------------------------------------------------------------------

class RecordingPanel : public NullVisPanel {
 public:
  // Returns 7 because HostVisOpen gives 0 when no host is installed. A 7 at the caller therefore
  // proves that the panel's own result was passed back.
  std::int32_t Open(std::int32_t latency, std::int32_t rate) override {
    calls.push_back("open " + std::to_string(latency) + " " + std::to_string(rate));
    return 7;
  }
  void Close() override { calls.push_back("close"); }
  void AddSamples(const void*, std::int32_t bytes, std::int32_t, std::int32_t, std::int32_t) override {
    calls.push_back("add " + std::to_string(bytes));
  }
  void SetFormat(std::int32_t rate, std::int32_t channels) override {
    calls.push_back("format " + std::to_string(rate) + " " + std::to_string(channels));
  }
  // One entry for each call, in order of arrival, so a single comparison covers the arguments, the
  // sequence and any call that should not have come through.
  std::vector<std::string> calls;
};

std::int32_t DoubleMax(std::int32_t frames) { return frames * 2; }
// Leaves the samples untouched and only reports fewer frames: 100 in, 50 out. The test checks the
// count alone.
std::int32_t Halve(std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t, std::int32_t) { return frames / 2; }

// The installed host is shared by the whole process and points to a local of the test. Removing it
// afterwards keeps the next test from starting with a host it did not install.
class HostWords : public ::testing::Test {
 protected:
  void TearDown() override { InstallDecoderHost(nullptr); }
};

TEST_F(HostWords, WordsReachTheInstalledHostAndPassThroughWithoutOne) {
  // 100 frames of 2 channels at 16 bits are 400 bytes, the size later given to HostVisAddSamples.
  // The DSP words count frames instead and take 100.
  std::int16_t block[2 * 100] = {};
  EXPECT_EQ(HostDspOutputSize(100), 100);
  EXPECT_EQ(HostDspProcess(block, 100, 2, 16, 44100), 100);
  EXPECT_EQ(HostVisOpen(0, 44100), 0);
  DecoderSetInfo(128, 44, 2, 0);  // nothing to show it on; must not crash

  // A chain whose selected module halves every block and promises twice the room.
  orv::ModuleRegistry registry;
  DspModule halver{};
  halver.maxOutput = DoubleMax;
  halver.modifySamples = Halve;
  // Only the address is used, as a non-null module instance. modulePath below ignores which
  // instance it is given.
  int library = 0;
  registry.RegisterDspModule(&halver, &library, nullptr);
  DspChainEnvironment env;
  env.registry = &registry;
  env.programFolder = u"/p";
  // The last component equals the name stored in DSPPluginFile below, and the folder equals
  // programFolder. Keep the three in step, or the chain has no match for the selected module.
  env.modulePath = [](ModuleInstance) -> std::u16string { return u"/p/dsp_half.so"; };
  orv::testing::FakeStore store;
  Settings settings(store);
  settings.DSPEnabled = 1;
  std::u16string_view file = u"dsp_half.so";
  // Copies the 11 characters without a terminating 0. What follows them in the buffer is whatever
  // Settings left there.
  std::copy(file.begin(), file.end(), settings.DSPPluginFile);
  env.settings = &settings;
  RecordingPanel panel;
  std::vector<std::int32_t> shown;
  DecoderHostParts parts;
  parts.visPanel = &panel;
  // The order differs from DecoderSetInfo, which takes kbps, kHz and channels: the call with 128,
  // 44, 2 arrives here as 2, 128, 44.
  parts.showStreamInfo = [&](std::int32_t channels, std::int32_t kbps, std::int32_t khz) {
    shown = {channels, kbps, khz};
  };
  DspChain chain(env);
  parts.dspChain = &chain;
  // The parts are moved into the host, so they must be filled in before this line. The panel and
  // the chain are passed as pointers and are declared earlier, so they outlive the host.
  DecoderHost host(std::move(parts));
  EXPECT_EQ(InstallDecoderHost(&host), nullptr);
  EXPECT_EQ(InstalledDecoderHost(), &host);

  EXPECT_EQ(HostVisOpen(250, 44100), 7);
  HostVisSelect(44100, 2);
  HostVisAddSamples(block, 400, 2, 16, 1000);
  HostVisReserved(block, 400, 2, 16, 1000);
  HostVisClose();
  // Five calls leave four entries: HostVisSelect arrives as SetFormat, and HostVisReserved never
  // reaches the panel.
  EXPECT_EQ(panel.calls, (std::vector<std::string>{"open 250 44100", "format 44100 2", "add 400", "close"}));

  plat::time::FakeClock clock;
  plat::time::ScopedTestClock useClock(clock);
  DecoderSetInfo(128, 44, 2, 99);
  EXPECT_EQ(shown, (std::vector<std::int32_t>{2, 128, 44}));
  // The same two calls gave 100 and 100 before the host was installed. Now DoubleMax turns 100
  // into 200, and Halve turns 100 into 50.
  EXPECT_EQ(HostDspOutputSize(100), 200);
  EXPECT_EQ(HostDspProcess(block, 100, 2, 16, 44100), 50);
}

TEST_F(HostWords, StreamInfoIsShownAtMostOncePerSecond) {
  struct Step {
    std::uint32_t advanceMs;
    bool shown;
  };
  struct Case {
    std::uint32_t startTick;
    std::vector<Step> steps;
  };
  // More than 1000 ms must have passed since the last call that was shown. In the first row, tick
  // 6000 is exactly 1000 later and is refused, while 6001 is shown. The refused call at 7000 does
  // not restart the wait, so 7002, 1001 after 6001, is shown. In the last row the tick wraps to 88
  // after 600 ms and to 489 after 1001 ms, so the difference must be taken in unsigned 32-bit
  // arithmetic.
  const Case cases[] = {
      {5000, {{0, true}, {0, false}, {1000, false}, {1, true}, {999, false}, {2, true}}},
      {0, {{0, true}, {500, false}, {501, true}}},            // the first call counts even at tick 0
      {0xFFFFFE00u, {{0, true}, {600, false}, {401, true}}},  // across the tick's wrap
  };
  for (const Case& c : cases) {
    plat::time::FakeClock clock;
    plat::time::ScopedTestClock useClock(clock);
    clock.SetTick(c.startTick);
    int shownCount = 0;
    DecoderHostParts parts;
    parts.showStreamInfo = [&](std::int32_t, std::int32_t, std::int32_t) { ++shownCount; };
    // Each case needs a new host, because the time of the last shown call must not carry over from
    // the previous case.
    DecoderHost host(std::move(parts));
    InstallDecoderHost(&host);
    int want = 0;
    for (const Step& s : c.steps) {
      clock.Advance(s.advanceMs);
      DecoderSetInfo(128, 44, 2, 0);
      // The count is cumulative, so both a missing call and an extra one make this step fail.
      want += s.shown ? 1 : 0;
      EXPECT_EQ(shownCount, want) << "start " << c.startTick << " at tick " << clock.TickCount();
    }
    // The host dies at the end of this iteration, so it is uninstalled first to keep the shared
    // pointer from outliving it.
    InstallDecoderHost(nullptr);
  }
}

// ---- The fallback decoder -----------------------------------------------------------------------------

std::int32_t g_volume = 0, g_pan = 0;
void WriterVolume(std::int32_t v) { g_volume = v; }
void WriterPan(std::int32_t p) { g_pan = p; }

TEST(FallbackDecoder, SlotsAnswerAsAnEmptyDecoder) {
  const DecModule& d = DefaultDecoderModule;
  EXPECT_EQ(d.version, DEC_MODULE_VERSION);
  EXPECT_EQ(d.flags, DEC_FLAG_SEEKABLE);
  EXPECT_EQ(std::u16string_view(d.description), u"");
  EXPECT_EQ(d.typeFilter[0], u'\0');
  EXPECT_EQ(d.isOurFile(u"/a.mp3"), 0);
  EXPECT_EQ(d.isPaused(), 0);
  EXPECT_EQ(d.getLength(), 0);
  EXPECT_EQ(d.getOutputTime(), 0);
  EXPECT_EQ(d.eqSet(1, 11, nullptr, 0, 0), 0);
  EXPECT_EQ(d.control(DECCTL_IDLE_FLAGS, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(d.writeMetadata(nullptr, u"/a", nullptr), E_FAIL);
  char16_t mime[32] = {};
  EXPECT_EQ(d.getMimeType(0, mime, 32), 0);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(d.reserved[i], 0u);
  // These four slots return nothing to check. The test only requires that they are filled in and
  // can be called on an idle decoder.
  d.config(nullptr);
  d.pause();
  d.stop();
  d.setOutputTime(1000);

  // Volume and pan go to the writer the record holds, and to nothing without one.
  OutModule writer{};
  writer.setVolume = WriterVolume;
  writer.setPan = WriterPan;
  // The record is shared by the whole process, so its output word is saved here and put back at
  // the end.
  OutModule* saved = DefaultDecoderModule.output;
  DefaultDecoderModule.output = &writer;
  d.setVolume(-666);
  d.setPan(-128);
  EXPECT_EQ(g_volume, -666);
  EXPECT_EQ(g_pan, -128);
  DefaultDecoderModule.output = nullptr;
  d.setVolume(10);
  DefaultDecoderModule.output = saved;
}

TEST(FallbackDecoder, ReadMetadataNeedsReaderAndPath) {
  ReaderRecord reader{};
  // A null metadata argument is accepted. Only a missing reader, a null path or an empty path
  // makes the call fail.
  EXPECT_EQ(DefaultReadMetadata(&reader, u"/a.mp3", nullptr), 0);
  EXPECT_EQ(DefaultReadMetadata(nullptr, u"/a.mp3", nullptr), E_FAIL);
  EXPECT_EQ(DefaultReadMetadata(&reader, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(DefaultReadMetadata(&reader, u"", nullptr), E_FAIL);
}

TEST(FallbackDecoder, PlayRecognisesSmallTextPlaylists) {
  TestDir dir;
  struct Case {
    const char* name;
    std::string head;
    std::size_t size;  // padded with 'x' to this size
    std::int32_t want;
  };
  // A file counts as a playlist when it is smaller than 262144 bytes (256 * 1024) and the first
  // non-blank among its first 16 bytes is '[' or '<'. With 15 blanks the sign is at index 15, the
  // last one read; with 16 it lies just outside.
  const Case cases[] = {
      {"blanks-bracket", "   [playlist]", 100 * 1024, kPlayIsPlaylist},
      {"blanks-bracket-big", "   [playlist]", 300 * 1024, -1},
      {"angle", "<asx version=3>", 1000, kPlayIsPlaylist},
      {"just-below-limit", "[x]", 262143, kPlayIsPlaylist},
      {"at-limit", "[x]", 262144, -1},
      {"text", "#EXTM3U", 1000, -1},
      {"tab-first", "\t[playlist]", 1000, -1},                   // only U+0020 is skipped
      {"sixteen-blanks", std::string(16, ' ') + "[", 1000, -1},  // the sign must be among the 16 bytes
      {"fifteen-blanks", std::string(15, ' ') + "[", 1000, kPlayIsPlaylist},
      {"short", "[x]", 3, -1},  // 16 bytes cannot be read
  };
  for (const Case& c : cases) {
    std::string content = c.head;
    // Pads the head to the exact size wanted. For "short" the size equals the head's length, so
    // nothing is added and the file stays below 16 bytes.
    content.resize(c.size, 'x');
    WriteText(dir / c.name, content);
    EXPECT_EQ(DefaultDecoderModule.play(dir.u(c.name).c_str()), c.want) << c.name;
  }
  EXPECT_EQ(ProbeTextPlaylist(dir.u("missing").c_str()), -1);
  EXPECT_EQ(ProbeTextPlaylist(dir.u().c_str()), -1) << "a folder";
  EXPECT_EQ(ProbeTextPlaylist(nullptr), -1);
}

class MediaType : public regtest::RegistryTest {
 protected:
  static void SetText(const char16_t* key, const char16_t* name, std::u16string_view value) {
    reg::HKEY k{};
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CLASSES_ROOT, key, &k), reg::ERROR_SUCCESS);
    // The size is in bytes and includes the terminating 0 unit, so the view must be followed by
    // one in memory. Literals and std::u16string both provide that.
    reg::RegSetValueEx(k, name, reg::REG_SZ, value.data(), static_cast<reg::DWORD>((value.size() + 1) * 2));
    reg::RegCloseKey(k);
  }
  static Guid Type(std::uint32_t index) {
    Guid g{};
    MediaIndexToGuid(TAG_MEDIATYPE, index, &g);
    return g;
  }
};

TEST_F(MediaType, ClassifiesBySystemKeysThenByExtensionLists) {
  SetText(u".xyz", u"PerceivedType", u"AUDIO");
  SetText(u".abc", u"Content Type", u"Video/x-abc");
  SetText(u".pic", u"PerceivedType", u"image");
  SetText(u".txt", u"PerceivedType", u"text");  // exists but names nothing: no content-type look-up
  SetText(u".txt", u"Content Type", u"audio/plain");
  // 70 characters and the terminating 0 take 142 bytes, so the look-up moves on to the content
  // type, which says image.
  SetText(u".long", u"PerceivedType", std::u16string(70, u'a'));  // over 128 bytes: taken as missing
  SetText(u".long", u"Content Type", u"image/long");
  SetText(u".mp4", u"Content Type", u"audio/mp4");  // the system's key wins over the video list
  struct Case {
    const char16_t* path;
    std::int32_t classified;
    std::uint32_t type;
  };
  // The order is PerceivedType, then Content Type if the first is missing, then the built-in
  // extension lists. Keys and lists are both matched without regard to case, as "AUDIO", ".DivX"
  // and ".JPEG" show.
  const Case cases[] = {
      {u"/m/a.xyz", 1, kMediaTypeAudio},        {u"/m/a.abc", 1, kMediaTypeVideo},
      {u"/m/a.pic", 1, kMediaTypeImage},        {u"/m/a.txt", 0, kMediaTypeUnknown},
      {u"/m/a.long", 1, kMediaTypeImage},       {u"/m/a.mp4", 1, kMediaTypeAudio},
      {u"/m/list.m3", 1, kMediaTypePlaylist},  // any substring of the playlist extensions' text
      {u"/m/list.M3U8", 1, kMediaTypePlaylist}, {u"/m/list.wmwebasx", 1, kMediaTypePlaylist},
      {u"/m/film.DivX", 1, kMediaTypeVideo},    {u"/m/film.mpeg", 1, kMediaTypeVideo},
      {u"/m/photo.JPEG", 1, kMediaTypeImage},   {u"/m/song.m4a", 1, kMediaTypeAudio},
      {u"/m/song.m4", 0, kMediaTypeUnknown},  // video and image names count only whole
      {u"/m/song.mp3", 0, kMediaTypeUnknown},   {u"/m/no-extension", 0, kMediaTypeUnknown},
  };
  for (const Case& c : cases) {
    Guid type{}, subtype{};
    type.Data1 = 0xABABABAB;  // must be overwritten even when not classified
    EXPECT_EQ(DefaultDecoderModule.getMediaType(c.path, &type, &subtype), c.classified)
        << plat::text::Utf16ToUtf8(c.path);
    EXPECT_EQ(type, Type(c.type)) << plat::text::Utf16ToUtf8(c.path);
    EXPECT_EQ(subtype, Guid{}) << "only smart playlists get a subtype";
  }
}

TEST_F(MediaType, SmartPlaylistGetsItsSubtype) {
  Guid type{}, subtype{}, smart{};
  MediaIndexToGuid(TAG_MEDIASUBTYPE, 8, &smart);
  // No registry key is written for this extension, so the result comes from the extension alone,
  // here in upper case and after a name with a blank.
  EXPECT_EQ(DefaultGetMediaType(u"/m/My List.OSPL", &type, &subtype), 1);
  EXPECT_EQ(type, Type(kMediaTypePlaylist));
  EXPECT_EQ(subtype, smart);
  EXPECT_EQ(DefaultGetMediaType(u"/m/x.ospl", nullptr, nullptr), 1) << "out buffers are optional";
}

}  // namespace

}  // namespace core_decoder_host_test
