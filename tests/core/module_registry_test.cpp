// Registration, Init and Quit order, and discovery of plug-in libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/module_registry.h"
#include "core/plugin_loader.h"
#include "platform/text/utf.h"
#include "test_paths.h"

namespace core_module_registry_test {

namespace {

using namespace orv;

std::vector<std::string> calls;

HWND FakeWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1000}); }
ModuleInstance FakeInstance() { return reinterpret_cast<ModuleInstance>(std::uintptr_t{0x2000}); }

std::int32_t HostCallStub(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return 0; }

template <int N>
struct Trace {
  static std::int32_t DecInit() {
    calls.push_back("dec" + std::to_string(N) + ".init");
    return 0;
  }
  static void DecQuit() { calls.push_back("dec" + std::to_string(N) + ".quit"); }
  static void ReaderStartup() { calls.push_back("reader" + std::to_string(N) + ".startup"); }
  static void ReaderInit(ReaderRecord*) { calls.push_back("reader" + std::to_string(N) + ".init"); }
  static void ReaderQuit(ReaderRecord*) { calls.push_back("reader" + std::to_string(N) + ".quit"); }
  static void ReaderShutdown() { calls.push_back("reader" + std::to_string(N) + ".shutdown"); }
};

TEST(ModuleRegistry, RegistrationWritesHostWordsAndKeepsOrder) {
  ModuleRegistry registry;
  DecModule a{}, b{};
  EXPECT_EQ(registry.RegisterDecoderModule(&a, FakeInstance(), FakeWindow()), 1u);
  EXPECT_EQ(registry.RegisterDecoderModule(&b, nullptr, FakeWindow()), 2u);
  EXPECT_EQ(a.hwndParent, FakeWindow());
  EXPECT_EQ(a.hDllInstance, FakeInstance());
  EXPECT_EQ(registry.Decoders(), (std::vector<DecModule*>{&a, &b}));

  ReaderRecord r{};
  EXPECT_EQ(registry.RegisterReaderRecord(&r, FakeInstance(), FakeWindow()), 1u);
  EXPECT_EQ(r.hwndParent, FakeWindow());
}

TEST(ModuleRegistry, InitAndQuitRunInRegistrationOrderAndSkipMissingSlots) {
  calls.clear();
  ModuleRegistry registry;
  DecModule d1{}, d2{}, d3{};
  d1.init = Trace<1>::DecInit;
  d1.quit = Trace<1>::DecQuit;
  d3.init = Trace<3>::DecInit;  // d2 has no slots, d3 no quit
  registry.RegisterDecoderModule(&d1, nullptr, nullptr);
  registry.RegisterDecoderModule(&d2, nullptr, nullptr);
  registry.RegisterDecoderModule(&d3, nullptr, nullptr);

  ReaderRecord r1{}, r2{};
  r1.startup = Trace<1>::ReaderStartup;
  r1.init = Trace<1>::ReaderInit;
  r1.quit = Trace<1>::ReaderQuit;
  r1.shutdown = Trace<1>::ReaderShutdown;
  r2.init = Trace<2>::ReaderInit;
  r2.quit = Trace<2>::ReaderQuit;
  registry.RegisterReaderRecord(&r1, nullptr, nullptr);
  registry.RegisterReaderRecord(&r2, nullptr, nullptr);

  registry.InitReaders();
  registry.InitDecoderModules();
  registry.QuitReaders();
  registry.QuitDecoderModules();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"reader1.startup", "reader1.init", "reader2.init", "dec1.init", "dec3.init",
                                      "reader1.quit", "reader1.shutdown", "reader2.quit", "dec1.quit"}));
}

class PluginDiscovery : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const LoadedPlugin& p : kept_) plat::modules::FreeLibrary(p.module);
  }
  std::u16string Folder() const { return plat::text::Utf8ToUtf16(ORVANTO_CORE_TEST_PLUGINS); }
  static std::u16string Name(const LoadedPlugin& p) { return p.path.substr(p.path.rfind(u'/') + 1); }

  ModuleRegistry registry_;
  std::vector<LoadedPlugin> kept_;
};

TEST_F(PluginDiscovery, AcceptsRecordsUntilAnotherVersionAndKeepsOnlyUsefulLibraries) {
  DecModule builtIn{};
  builtIn.version = 1;
  registry_.RegisterDecoderModule(&builtIn, nullptr, FakeWindow());
  ReaderRecord reader{};
  registry_.RegisterReaderRecord(&reader, nullptr, FakeWindow());

  kept_ = DiscoverPlugins(registry_, Folder(), FakeWindow(), HostCallStub);

  // Kept in pass order (decoders, effects, general, visualization); the refused decoder library, the
  // one without a getter and the too-new visualization library are freed.
  std::vector<std::u16string> names;
  for (const LoadedPlugin& p : kept_) names.push_back(Name(p));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"dec_two.so", u"dsp_pair.so", u"gen_pair.so", u"vis_good.so"}));

  // The built-in decoder first, then the two version-1 records; the version-2 record ended the list.
  ASSERT_EQ(registry_.Decoders().size(), 3u);
  EXPECT_EQ(registry_.Decoders()[0], &builtIn);
  for (DecModule* d : registry_.Decoders()) EXPECT_EQ(d->hostCall, &HostCallStub);
  EXPECT_EQ(registry_.Decoders()[1]->hDllInstance, static_cast<ModuleInstance>(kept_[0].module));
  EXPECT_EQ(registry_.Decoders()[1]->hwndParent, FakeWindow());
  EXPECT_EQ(std::u16string_view(registry_.Decoders()[2]->typeFilter), u"*.TSTB");

  // hostCall only where the record asks for it.
  ASSERT_EQ(registry_.DspModules().size(), 2u);
  EXPECT_EQ(registry_.DspModules()[0]->hostCall, &HostCallStub);
  EXPECT_EQ(registry_.DspModules()[1]->hostCall, nullptr);
  ASSERT_EQ(registry_.GenModules().size(), 2u);
  EXPECT_EQ(registry_.GenModules()[0]->hostCall, &HostCallStub);
  EXPECT_EQ(registry_.GenModules()[1]->hostCall, nullptr);

  EXPECT_EQ(reader.hostCall, &HostCallStub);
}

TEST_F(PluginDiscovery, EmptyOrMissingFolderRegistersNothing) {
  kept_ = DiscoverPlugins(registry_, u"/nonexistent/orvanto-plugins", nullptr, HostCallStub);
  EXPECT_TRUE(kept_.empty());
  EXPECT_TRUE(registry_.Decoders().empty());
  EXPECT_TRUE(registry_.GenModules().empty());
}

}  // namespace

}  // namespace core_module_registry_test
