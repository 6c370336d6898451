// The effect choice (library path and index, cache, reset) and the chain over a block: equalizer
// conditions, order of the modules, and bounds on what modules report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/dsp_chain.h"
#include "foundation/settings_fake_store.h"

namespace core_dsp_chain_test {

namespace {

using namespace orv;

// What the fake modules did, and what they answer. Module slots are plain functions, so their
// state is global to the test program.
std::vector<char> g_calls;
std::map<char, std::int32_t> g_answer;  // frames a module's modifySamples answers; absent = given
std::map<char, std::int32_t> g_maxOut;  // maxOutput answer; absent = frames * 2

template <char Name>
std::int32_t Modify(std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t, std::int32_t) {
  g_calls.push_back(Name);
  auto it = g_answer.find(Name);
  return it == g_answer.end() ? frames : it->second;
}

template <char Name>
std::int32_t MaxOut(std::int32_t frames) {
  auto it = g_maxOut.find(Name);
  return it == g_maxOut.end() ? frames * 2 : it->second;
}

template <char Name>
DspModule MakeModule(ModuleInstance library) {
  DspModule m{};
  m.versionAndFlags = DSP_MODULE_VERSION;
  m.hDllInstance = library;
  m.maxOutput = MaxOut<Name>;
  m.modifySamples = Modify<Name>;
  return m;
}

// Two libraries: "a" holds modules a and b, "other" holds module c.
int g_libA, g_libOther;

class Chain : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_answer.clear();
    g_maxOut.clear();
    settings_.DSPEnabled = 1;
    settings_.DSPPluginIndex = 0;
    SetFile(u"dsp_a.so");
    registry_.RegisterDspModule(&c_, &g_libOther, nullptr);
    registry_.RegisterDspModule(&a_, &g_libA, nullptr);
    registry_.RegisterDspModule(&b_, &g_libA, nullptr);
  }
  void SetFile(std::u16string_view file) {
    std::fill(std::begin(settings_.DSPPluginFile), std::end(settings_.DSPPluginFile), u'\0');
    std::copy(file.begin(), file.end(), settings_.DSPPluginFile);
  }
  DspChainEnvironment Environment() {
    DspChainEnvironment env;
    env.settings = &settings_;
    env.registry = &registry_;
    env.programFolder = u"/opt/orvanto";
    env.modulePath = [](ModuleInstance instance) -> std::u16string {
      if (instance == &g_libA) return u"/opt/orvanto/DSP_A.so";
      if (instance == &g_libOther) return u"/opt/orvanto/dsp_other.so";
      return u"";
    };
    env.applyEqualizer = [this](std::int16_t*, std::size_t bytes, std::int32_t) {
      g_calls.push_back('E');
      eqBytes_ = bytes;
    };
    env.decoderEqualizes = [this] { return decoderEqualizes_; };
    return env;
  }

  orv::testing::FakeStore store_;
  Settings settings_{store_};
  ModuleRegistry registry_;
  DspModule a_ = MakeModule<'a'>(&g_libA), b_ = MakeModule<'b'>(&g_libA), c_ = MakeModule<'c'>(&g_libOther);
  bool decoderEqualizes_ = false;
  std::size_t eqBytes_ = 0;
};

TEST_F(Chain, ChoiceCountsOnlyModulesOfTheWantedLibrary) {
  struct Case {
    const char16_t* file;
    std::int32_t index;
    DspModule* want;
  };
  const Case cases[] = {
      {u"dsp_a.so", 0, &a_},    // path compared without case
      {u"dsp_a.so", 1, &b_},    // the second module of that library, not the second registered
      {u"/dsp_a.so", 1, &b_},   // the stored name may begin with its separator
      {u"\\dsp_a.so", 0, &a_},  // or with a stored backslash
      {u"dsp_other.so", 0, &c_},
      {u"dsp_a.so", 2, nullptr},        // past the modules of the library
      {u"dsp_missing.so", 0, nullptr},  // no loaded library
      {u"", 0, nullptr},                // no effect chosen
  };
  for (const Case& c : cases) {
    SetFile(c.file);
    settings_.DSPPluginIndex = c.index;
    DspChain chain(Environment());
    EXPECT_EQ(chain.GetSelectedDsp(nullptr), c.want)
        << std::string(c.file, c.file + std::u16string_view(c.file).size()) << " #" << c.index;
  }
}

TEST_F(Chain, ChoiceIsCachedUntilReset) {
  DspChain chain(Environment());
  ASSERT_EQ(chain.GetSelectedDsp(nullptr), &a_);
  settings_.DSPPluginIndex = 1;
  EXPECT_EQ(chain.GetSelectedDsp(nullptr), &a_) << "the cached choice stands";
  chain.ResetDspSelection();
  EXPECT_EQ(chain.GetSelectedDsp(nullptr), &b_) << "chosen again after the reset";

  // Switching effects off needs no reset: the enabled flag is read every time.
  settings_.DSPEnabled = 0;
  EXPECT_EQ(chain.GetSelectedDsp(nullptr), nullptr);
  std::int32_t enabled = -1;
  EXPECT_EQ(chain.GetSelectedDsp(&enabled), &b_) << "with an out flag the module is answered anyway";
  EXPECT_EQ(enabled, 0);
}

TEST_F(Chain, EnabledFlagOfAFreshChoiceThatFindsNothingIsZero) {
  SetFile(u"dsp_missing.so");
  DspChain chain(Environment());
  std::int32_t enabled = -1;
  EXPECT_EQ(chain.GetSelectedDsp(&enabled), nullptr);
  EXPECT_EQ(enabled, 0);
  // From the cache the flag is the setting again.
  EXPECT_EQ(chain.GetSelectedDsp(&enabled), nullptr);
  EXPECT_EQ(enabled, 1);
}

TEST_F(Chain, OutputSizeComesFromTheSelectedModuleOnly) {
  DspChain chain(Environment());
  DspModule extra = MakeModule<'x'>(nullptr);
  g_maxOut['x'] = 100000;  // added modules are never asked
  chain.AddExtraDsp(&extra);
  EXPECT_EQ(chain.DspOutputSize(576), 1152);
  g_maxOut['a'] = 100;  // less than the block: the block still needs its own room
  EXPECT_EQ(chain.DspOutputSize(576), 576);
  settings_.DSPEnabled = 0;
  EXPECT_EQ(chain.DspOutputSize(576), 576);
}

TEST_F(Chain, BlockRunsEqualizerThenAddedModulesThenSelected) {
  DspChain chain(Environment());
  DspModule x = MakeModule<'x'>(nullptr), y = MakeModule<'y'>(nullptr);
  ASSERT_TRUE(chain.AddExtraDsp(&x));
  ASSERT_TRUE(chain.AddExtraDsp(&y));
  settings_.preampEnabled = 1;
  std::vector<std::int16_t> block(2 * 100, 0);
  EXPECT_EQ(chain.RunDspChain(block.data(), 100, 2, 16, 44100), 100);
  EXPECT_EQ(g_calls, (std::vector<char>{'E', 'x', 'y', 'a'}));
  EXPECT_EQ(eqBytes_, 400u);

  // With effects off the equalizer and the added modules still run.
  g_calls.clear();
  settings_.DSPEnabled = 0;
  chain.RunDspChain(block.data(), 100, 2, 16, 44100);
  EXPECT_EQ(g_calls, (std::vector<char>{'E', 'x', 'y'}));
}

TEST_F(Chain, EqualizerRunsOnlyWhenNoOneElseEqualizes) {
  struct Case {
    std::int32_t preamp, bits, wmaEqDisabled;
    bool decoderEqualizes;
    bool runs;
  };
  const Case cases[] = {
      {1, 16, 0, false, true},  {0, 16, 0, false, false},  // equalizer off
      {1, 8, 0, false, false},                             // only 16-bit blocks
      {1, 16, 1, false, false},                            // switched off for these decoders
      {1, 16, 0, true, false},                             // the decoder equalizes itself
      {1, 16, 2, true, true},                              // ... but that only counts while the switch is 0
  };
  for (const Case& c : cases) {
    settings_.preampEnabled = c.preamp;
    settings_.wmaEqDisabled = c.wmaEqDisabled;
    decoderEqualizes_ = c.decoderEqualizes;
    settings_.DSPEnabled = 0;
    g_calls.clear();
    DspChain chain(Environment());
    std::int16_t block[4] = {};
    chain.RunDspChain(block, 2, 2, c.bits, 44100);
    EXPECT_EQ(!g_calls.empty(), c.runs) << c.preamp << " " << c.bits << " " << c.wmaEqDisabled << " "
                                        << c.decoderEqualizes;
  }
}

TEST_F(Chain, EqualizerByteCountDoesNotOverflow) {
  settings_.preampEnabled = 1;
  settings_.DSPEnabled = 0;
  DspChain chain(Environment());
  std::int16_t sample = 0;  // the fake equalizer only records the count
  chain.RunDspChain(&sample, 0x7FFFFFFF, 8, 16, 44100);
  EXPECT_EQ(eqBytes_, std::size_t{0x7FFFFFFF} * 8 * 2);
  EXPECT_EQ(DspBlockBytes(-5, 2), 0u);
  EXPECT_EQ(DspBlockBytes(5, -2), 0u);
}

TEST_F(Chain, ModuleAnswersAreBoundedByTheRoomOfTheBlock) {
  struct Case {
    std::int32_t extraAnswer;     // what the added module reports
    std::int32_t selectedAnswer;  // what the selected module reports
    std::int32_t maxOut;          // the selected module's maxOutput for the block
    std::int32_t want;
  };
  const Case cases[] = {
      {100, 150, 200, 150},   // a module that adds samples, within its promise
      {100, 5000, 200, 200},  // more than it promised: clamped to the room the decoder made
      {500, 500, 200, 200},   // an added module may not grow the block (100), the selected one to 200
      {60, 60, 200, 60},      // shrinking is fine
      {-7, 30, 200, 30},      // a negative answer becomes 0 before the next module
      {100, -1, 200, 0},     {100, 150, 50, 100},  // maxOutput below the block: the block itself is the room
  };
  for (const Case& c : cases) {
    g_answer['x'] = c.extraAnswer;
    g_answer['a'] = c.selectedAnswer;
    g_maxOut['a'] = c.maxOut;
    DspChain chain(Environment());
    DspModule x = MakeModule<'x'>(nullptr);
    chain.AddExtraDsp(&x);
    std::vector<std::int16_t> block(2 * 200, 0);
    EXPECT_EQ(chain.RunDspChain(block.data(), 100, 2, 16, 44100), c.want)
        << c.extraAnswer << " " << c.selectedAnswer << " " << c.maxOut;
  }
}

// The decoder sized its buffer by DspOutputSize; a module whose settings changed since then so that it
// now needs more room than was promised must not write past it: the block passes untouched.
TEST_F(Chain, ABlockPassesUntouchedWhenTheModuleNowNeedsMoreThanWasPromised) {
  struct Case {
    std::int32_t maxOutAtQuestion, maxOutAtRun;
    bool runs;
    std::int32_t want;
  };
  const Case cases[] = {
      {200, 200, true, 100},  // unchanged
      {200, 150, true, 100},  // needs less now: runs, within the promise
      {200, 400, false, 100}, // needs more than the decoder made room for
  };
  for (const Case& c : cases) {
    DspChain chain(Environment());
    g_calls.clear();
    g_maxOut['a'] = c.maxOutAtQuestion;
    ASSERT_EQ(chain.DspOutputSize(100), c.maxOutAtQuestion);
    g_maxOut['a'] = c.maxOutAtRun;
    std::vector<std::int16_t> block(2 * 400, 0);
    EXPECT_EQ(chain.RunDspChain(block.data(), 100, 2, 16, 44100), c.want) << c.maxOutAtRun;
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), 'a'), c.runs ? 1 : 0) << c.maxOutAtRun;
  }
}

TEST_F(Chain, AddedModulesHaveAFixedLimit) {
  DspChain chain(Environment());
  DspModule x = MakeModule<'x'>(nullptr);
  EXPECT_FALSE(chain.AddExtraDsp(nullptr));
  for (std::size_t i = 0; i < kMaxExtraDspModules; ++i) ASSERT_TRUE(chain.AddExtraDsp(&x));
  EXPECT_FALSE(chain.AddExtraDsp(&x));
  EXPECT_EQ(chain.ExtraDspCount(), kMaxExtraDspModules);
}

// Module slots that keep no shared state, for threads.
std::int32_t Halve(std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t, std::int32_t) { return frames / 2; }

// A reset between blocks makes the next block choose again; no block ever runs without the module.
TEST_F(Chain, ResetOnAnotherThreadNeverSkipsTheSelectedModule) {
  a_.modifySamples = Halve;
  a_.maxOutput = nullptr;
  DspChain chain(Environment());
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0}, skipped{0};
  std::thread decoder([&] {
    std::int16_t block[2 * 64] = {};
    while (!stop.load()) {
      if (chain.RunDspChain(block, 64, 2, 16, 44100) != 32) skipped.fetch_add(1);
      blocks.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000 || blocks.load() < 100; ++i) chain.ResetDspSelection();
  stop.store(true);
  decoder.join();
  EXPECT_EQ(skipped.load(), 0);
}

}  // namespace

}  // namespace core_dsp_chain_test
