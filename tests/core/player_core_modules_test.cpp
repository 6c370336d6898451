// The core over the real module registries: built-in registration order, Init and Quit order, a path
// bound end to end to a decoder with the file reader, the waveOut writer, the effect chain and the host
// words, and shutdown that waits for decoder threads before the host words go away.
#include <atomic>
#include <thread>

#include "core/built_in_modules.h"
#include "core/file_reader.h"
#include "core_fixture.h"
#include "decoders/aac/aac_decoder.h"
#include "decoders/dshow/dshow_decoder.h"
#include "decoders/mp3/mp3_decoder.h"
#include "decoders/ogg/ogg_decoder.h"
#include "decoders/wave/wave_decoder.h"
#include "decoders/wma/wma_decoder.h"
#include "decoders/wmphost/wmp_host.h"
#include "platform/media/filter_graph.h"
#include "platform/sync/thread.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::testing::core_player_core_modules_test {
namespace {

// ---- Recording records ------------------------------------------------------------------------------

std::int32_t DecInitA() {
  Log("dec.init:a");
  return 0;
}
void DecQuitA() { Log("dec.quit:a"); }
std::int32_t DecInitB() {
  Log("dec.init:b");
  return 0;
}
void DecQuitB() { Log("dec.quit:b"); }
void ReaderStartup() { Log("reader.startup"); }
void ReaderInit(ReaderRecord*) { Log("reader.init"); }
void ReaderQuit(ReaderRecord*) { Log("reader.quit"); }
void ReaderShutdown() { Log("reader.shutdown"); }
void WriterInit() { Log("writer.init"); }
void WriterQuit() { Log("writer.quit"); }

DecModule MakeDecoder(std::int32_t (*init)(), void (*quit)(), const char16_t* filter = u"\0") {
  DecModule d{};
  d.version = DEC_MODULE_VERSION;
  d.typeFilter = filter;
  d.init = init;
  d.quit = quit;
  return d;
}

class RecordingRegistrar final : public ModuleRegistrar {
 public:
  std::vector<const void*> order;
  void RegisterDecoder(DecModule* r) override { order.push_back(r); }
  void RegisterReader(ReaderRecord* r) override { order.push_back(r); }
  void RegisterWriter(OutModule* r) override { order.push_back(r); }
};

TEST(BuiltInModules, RegisteredInTheirFixedOrder) {
  DecModule a = MakeDecoder(nullptr, nullptr), b = MakeDecoder(nullptr, nullptr), ds = MakeDecoder(nullptr, nullptr);
  ReaderRecord reader{};
  OutModule writer{};
  BuiltInModules set{{&a, &b}, {&reader, HttpReader()}, {&writer}, &ds};
  RecordingRegistrar rec;
  RegisterBuiltInModules(set, rec);
  // Decoders, readers, writers, and the DirectShow decoder last of all.
  EXPECT_EQ(rec.order, (std::vector<const void*>{&a, &b, &reader, HttpReader(), &writer, &ds}));

  // The player's own set: the MP3, AAC, Ogg Vorbis, WMA, Windows Media host and WAVE decoders in that
  // order, the file then the HTTP reader, only the waveOut writer (never the null or profiling writer), and
  // the graph decoder last when this build has filter graphs.
  RecordingRegistrar own;
  RegisterBuiltInModules(TheBuiltInModules(), own);
  std::vector<const void*> expected{Mp3GetModule(),
                                    GetAacDecoderModule(),
                                    GetOggDecoderModule(),
                                    GetWmaDecoderModule(),
                                    GetWmpHostDecoderModule(),
                                    GetWaveDecoderModule(),
                                    &FileReaderRecord,
                                    HttpReader(),
                                    WaveOutWriterRecord()};
  if (plat::media::IsFilterGraphAvailable()) expected.push_back(DirectShowGetModule(0));
  EXPECT_EQ(own.order, expected);
  EXPECT_EQ(DirectShowDecoderRecord() != nullptr, plat::media::IsFilterGraphAvailable());

  // The HTTP reader stands in as a stub of its own: the stub handed out for mms:// stays untouched.
  BuiltInReaders readers = BuiltInReaderRecords();
  EXPECT_EQ(readers.file, &FileReaderRecord);
  EXPECT_EQ(readers.http, HttpReader());
  EXPECT_NE(readers.http, &StreamStubReaderRecord);
  EXPECT_EQ(readers.null, &NullReaderRecord);
  EXPECT_EQ(readers.streamStub, &StreamStubReaderRecord);
}

// A core whose module host registers the given built-in set into the fixture's registries.
class ModulesFixture : public CoreFixture {
 protected:
  PlayerCore& MakeCoreWith(BuiltInModules set, HostCallFn hostCall = nullptr) {
    host = std::make_unique<TestModuleHost>(registry, handlers, hostCall, &writers, std::move(set));
    CoreEnvironment env = Environment();
    env.modules = host.get();
    core = std::make_unique<PlayerCore>(nullptr, nullptr, env);
    return *core;
  }
  ~ModulesFixture() override { core.reset(); }

  OutputWriterRegistry writers;
  std::unique_ptr<TestModuleHost> host;
};

TEST_F(ModulesFixture, StartInitsAndShutdownQuitsInRegistrationOrder) {
  DecModule a = MakeDecoder(DecInitA, DecQuitA), b = MakeDecoder(DecInitB, DecQuitB);
  ReaderRecord reader{};
  reader.versionAndCaps = 3;
  reader.startup = ReaderStartup;
  reader.init = ReaderInit;
  reader.quit = ReaderQuit;
  reader.shutdown = ReaderShutdown;
  OutModule writer{};
  writer.init = WriterInit;
  writer.quit = WriterQuit;
  DecModule ds = MakeDecoder(nullptr, nullptr);

  PlayerCore& c = MakeCoreWith({{&a, &b}, {&reader}, {&writer}, &ds});
  // Registered at construction, nothing initialised yet.
  EXPECT_EQ(registry.Decoders(), (std::vector<DecModule*>{&a, &b, &ds}));
  EXPECT_EQ(registry.Readers(), (std::vector<ReaderRecord*>{&reader}));
  EXPECT_EQ(writers.Writers(), (std::vector<OutModule*>{&writer}));
  auto moduleSteps = [&] {
    std::vector<std::string> out;
    for (const auto& entry : log)
      if (entry.starts_with("dec.") || entry.starts_with("reader.") || entry.starts_with("writer."))
        out.push_back(entry);
    log.clear();
    return out;
  };
  EXPECT_TRUE(moduleSteps().empty());

  c.Start();
  EXPECT_EQ(moduleSteps(),
            (std::vector<std::string>{"reader.startup", "reader.init", "writer.init", "dec.init:a", "dec.init:b"}));
  c.Shutdown();
  EXPECT_EQ(moduleSteps(),
            (std::vector<std::string>{"reader.quit", "reader.shutdown", "writer.quit", "dec.quit:a", "dec.quit:b"}));
}

// ---- A path bound end to end ---------------------------------------------------------------------------

std::atomic<int> g_dspCalls{0};
std::int32_t HalveFrames(std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t, std::int32_t) {
  ++g_dspCalls;
  return frames / 2;
}
std::int32_t RecordingHostCall(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return 7; }

TEST_F(ModulesFixture, APathIsPreparedWithReaderWriterChainAndHostWords) {
  EnvGuard env;
  env.Set("ORVANTO_AUDIO", "null");
  TestDir dir;
  WriteText(dir / "song.fak", "fake audio");
  const std::u16string path = dir.u("song.fak");

  // The fake is the only decoder: a stream no decoder claims falls to the default one.
  DecModule fake = MakeDecoder(nullptr, nullptr, u"*.FAK\0Fake files\0\0");
  BuiltInModules set = TheBuiltInModules();
  set.decoders = {&fake};
  PlayerCore& c = MakeCoreWith(set, RecordingHostCall);
  c.Start();

  c.SetUrlSuffix(u"");
  c.PrepareDecoder(path.c_str());
  ASSERT_EQ(host->CurrentDecoder(), &fake);
  EXPECT_EQ(fake.reader, &FileReaderRecord);
  EXPECT_EQ(fake.output, WaveOutWriterRecord());
  EXPECT_EQ(fake.hostQuery, &HostDecoderQuery);
  EXPECT_EQ(fake.hostCall, &RecordingHostCall);
  EXPECT_NE(fake.applyThreadPriority, nullptr);
  EXPECT_EQ(fake.visOpen, &HostVisOpen);
  EXPECT_EQ(fake.visAddSamples, &HostVisAddSamples);
  EXPECT_EQ(fake.visReserved, &HostVisReserved);
  EXPECT_EQ(fake.dspOutputSize, &HostDspOutputSize);
  EXPECT_EQ(fake.dspProcess, &HostDspProcess);
  EXPECT_EQ(fake.setInfo, &DecoderSetInfo);

  // The decoder reads through its reader word...
  ReaderRecord copy = *fake.reader;
  copy.init(&copy);
  ASSERT_EQ(copy.open(&copy, path.c_str()), 0);
  char bytes[16] = {};
  EXPECT_EQ(copy.read(&copy, bytes, 1, sizeof bytes), 10);
  EXPECT_EQ(std::string(bytes), "fake audio");
  copy.close(&copy);
  copy.quit(&copy);

  // ...runs its blocks through the core's effect chain...
  DspModule extra{};
  extra.versionAndFlags = 1;
  extra.modifySamples = HalveFrames;
  ASSERT_TRUE(c.GetDspChain()->AddExtraDsp(&extra));
  std::int16_t block[64] = {};
  g_dspCalls = 0;
  EXPECT_EQ(fake.dspOutputSize(32), 32);
  EXPECT_EQ(fake.dspProcess(block, 32, 2, 16, 44100), 16);
  EXPECT_EQ(g_dspCalls.load(), 1);

  // ...asks the core its queries...
  std::uint32_t answer = 99;
  settings.visFullscreen = 1;
  EXPECT_EQ(fake.hostQuery(4, nullptr, 0, &answer, 4), 1);
  EXPECT_EQ(answer, 1u);
  EXPECT_EQ(fake.hostQuery(8, nullptr, 0, &answer, 4), 0);
  EXPECT_EQ(answer, 0u);
  EXPECT_EQ(fake.hostQuery(4, nullptr, 0, &answer, 2), 1);  // wrong size: nothing written

  // ...and writes to the waveOut writer (here the null device).
  OutModule* out = fake.output;
  ASSERT_GT(out->open(44100, 2, 16), 0);
  EXPECT_EQ(out->write(block, sizeof block), static_cast<std::int32_t>(sizeof block));
  out->close();

  // A stream URL takes the HTTP reader, an mms:// one the stub; with out pointers the current decoder
  // stays and the choices come back through them.
  DecModule* decoder = nullptr;
  ReaderRecord* reader = nullptr;
  OutModule* writer = nullptr;
  c.PrepareDecoder(u"http://example.invalid/stream", &decoder, &reader, &writer);
  EXPECT_EQ(decoder, &DefaultDecoderModule);
  EXPECT_EQ(reader, HttpReader());
  EXPECT_EQ(writer, WaveOutWriterRecord());
  EXPECT_EQ(host->CurrentDecoder(), &fake);
  c.PrepareDecoder(u"mms://example.invalid/live", &decoder, &reader, &writer);
  EXPECT_EQ(reader, &StreamStubReaderRecord);

  // The URL suffix carries a stream's extension to the current decoder's choice.
  c.SetUrlSuffix(u"?ext=.fak");
  c.PrepareDecoder(u"http://example.invalid/live");
  EXPECT_EQ(host->CurrentDecoder(), &fake);
  EXPECT_EQ(fake.reader, HttpReader());

  // The same path reaches the decoder through the switch of the current item.
  c.SetUrlSuffix(u"");
  std::u16string title = u"song";
  c.SwitchCurrentItem(&path, &title);
  EXPECT_EQ(host->CurrentDecoder(), &fake);
  EXPECT_EQ(fake.reader, &FileReaderRecord);
  c.Shutdown();
}

TEST(HostCallWord, AnswersMinusOneWithoutACoreOrForAnUnknownId) {
  ForgetPlayerCore();
  EXPECT_EQ(HostCall(0x1003, nullptr, 0, nullptr, 0), -1);
}

// ---- Shutdown waits for decoder threads -------------------------------------------------------------

struct ThreadedDecoder {
  static inline std::thread thread;
  static inline std::atomic<bool> stop{false};
  static inline std::atomic<int> blocks{0};
  static inline bool hostPresentAtQuit = false;
  static inline DecModule* self = nullptr;

  static std::int32_t Play(const char16_t*) {
    stop = false;
    thread = std::thread([] {
      self->applyThreadPriority();
      std::int16_t block[32] = {};
      while (!stop) {
        self->visAddSamples(block, sizeof block, 2, 16, 0);
        self->dspProcess(block, 8, 2, 16, 44100);
        ++blocks;
        std::this_thread::yield();
      }
    });
    return 0;
  }
  static void Quit() {
    hostPresentAtQuit = InstalledDecoderHost() != nullptr;
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

TEST_F(ModulesFixture, ShutdownClearsTheDecoderHostOnlyAfterDecoderThreadsEnded) {
  TestDir dir;
  WriteText(dir / "a.thr", "x");
  const std::u16string path = dir.u("a.thr");
  DecModule decoder = MakeDecoder(nullptr, ThreadedDecoder::Quit, u"*.THR\0Threaded\0\0");
  decoder.play = ThreadedDecoder::Play;
  ThreadedDecoder::self = &decoder;

  BuiltInModules set = TheBuiltInModules();
  set.decoders.insert(set.decoders.begin(), &decoder);
  PlayerCore& c = MakeCoreWith(set);
  EXPECT_EQ(InstalledDecoderHost(), c.GetDecoderHost());
  c.Start();
  c.PrepareDecoder(path.c_str());
  ASSERT_EQ(host->CurrentDecoder(), &decoder);
  ThreadedDecoder::blocks = 0;
  ASSERT_EQ(decoder.play(path.c_str()), 0);
  while (ThreadedDecoder::blocks < 10) std::this_thread::yield();

  c.Shutdown();
  EXPECT_TRUE(ThreadedDecoder::hostPresentAtQuit);
  EXPECT_FALSE(ThreadedDecoder::thread.joinable());
  EXPECT_EQ(InstalledDecoderHost(), nullptr);
}

TEST_F(ModulesFixture, ACoreThatNeverStartedTakesItsDecoderHostAlong) {
  PlayerCore& c = MakeCoreWith(TheBuiltInModules());
  EXPECT_EQ(InstalledDecoderHost(), c.GetDecoderHost());
  core.reset();
  EXPECT_EQ(InstalledDecoderHost(), nullptr);
}

TEST(DecodeThreadPriority, SettingMapsToTheThreadsLevel) {
  struct Case {
    std::int32_t setting;
    int standard;  // -1: look at the 256-level scale
    int ce;
  };
  const Case cases[] = {{1, 5, -1}, {5, 1, -1}, {6, 0, -1}, {7, -1, 247}, {-3, -1, 245}, {0, 0, -1}};
  for (const Case& k : cases) {
    int standard = -2, ce = -2;
    std::thread([&] {
      ApplyDecodeThreadPriority(k.setting);
      const auto self = plat::sync::GetCurrentThreadId();
      standard = plat::sync::GetThreadPriority(self);
      ce = plat::sync::CeGetThreadPriority(self);
    }).join();
    if (k.standard >= 0)
      EXPECT_EQ(standard, k.standard) << k.setting;
    else
      EXPECT_EQ(ce, k.ce) << k.setting;
  }
}

}  // namespace
}  // namespace orv::testing::core_player_core_modules_test
