// The effects through the real player: orvanto-tool decode runs a -20 dBFS stereo WAV through the core's
// effect chain with one module of dsp_suite.so, and the result is compared with references made here:
// sox for the filters and the echo, a model of the modules' integer formulas (effect_models.py, numpy)
// for the rest, bit for bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_run.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace dsp_suite_tool_test {

namespace {

const std::string kModels = std::string(ORVANTO_DSP_TESTS) + "/effect_models.py";
// Debian's interpreter, which has python3-numpy (scripts/setup).
const std::string kPython = "/usr/bin/python3";
const std::string kPlugins = "'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\";
// The WAV decoder hands the chain half a second at a time with the tool's file writer.
const std::string kBlock = "block=22050";

class EffectRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const Shell made = RunShell(kPython + " '" + kModels + "' make '" + (dir_ / "in.wav") + "' 1.2");
    ASSERT_EQ(made.status, 0) << made.out;
  }
  void Set(const std::string& key, const std::string& name, const std::string& value) {
    const ToolRun run = RunTool(dir_, "registry set " + kPlugins + key + "' " + name + " '" + value + "'");
    ASSERT_EQ(run.status, 0) << run.err;
  }
  std::string Get(const std::string& key, const std::string& name) {
    return RunTool(dir_, "registry get " + kPlugins + key + "' " + name).out;
  }
  // Decodes in.wav through module `index` and runs the comparison `check` on it.
  void Expect(int index, const std::string& check, const std::string& what) {
    const std::string out = dir_ / "out.wav";
    const ToolRun run = RunTool(dir_, "decode '" + (dir_ / "in.wav") + "' '" + out + "' --dsp dsp_suite.so," +
                                          std::to_string(index));
    ASSERT_EQ(run.status, 0) << what << ": " << run.err;
    const Shell compared =
        RunShell(kPython + " '" + kModels + "' " + check.substr(0, check.find(' ')) + " '" + (dir_ / "in.wav") + "' '" +
            out + "'" + check.substr(check.find(' ')));
    EXPECT_EQ(compared.status, 0) << what << ": " << compared.out;
  }
  TestDir dir_;
};

TEST_F(EffectRun, BassBoostAndEveryFilterKindMatchSox) {
  Expect(0, "sox 60 bass 15 60 1s", "Bass Boost at its defaults");
  Set("dsp_boost", "frequency", "dword:1000");
  Set("dsp_boost", "gain", "dword:6");
  Set("dsp_boost", "q", "dword:70");
  const struct {
    int type;
    std::string sox;
  } kinds[] = {
      {0, "vol 6dB"},
      {1, "lowpass 1000 0.7q vol 6dB"},
      {2, "highpass 1000 0.7q vol 6dB"},
      {3, "bandpass 1000 0.7q vol 6dB"},
      {4, "bandreject 1000 0.7q vol 6dB"},
      {5, "bass 6 1000 1s"},
      {6, "treble 6 1000 1s"},
      {7, "equalizer 1000 0.7q 6"},
  };
  for (const auto& kind : kinds) {
    Set("dsp_boost", "type", "dword:" + std::to_string(kind.type));
    Expect(1, "sox 60 " + kind.sox, "filter kind " + std::to_string(kind.type));
  }
  // Quit writes back what was loaded: Q x 100 does not creep down from run to run.
  EXPECT_EQ(Get("dsp_boost", "q"), "dword:70\n");
}

TEST_F(EffectRun, EchoMatchesSoxWithinOneStep) { Expect(2, "echo ", "echo"); }

TEST_F(EffectRun, ChorusPitchStereoAndSurroundMatchTheModelBitForBit) {
  Set("dsp_echo", "chorusSpeed", "dword:2000");
  Expect(5, "model chorus speed=2000", "chorus with a half-second sweep");
  for (const char* rate : {"150", "50"}) {
    Set("dsp_echo", "pitch", std::string("dword:") + rate);
    Expect(3, "model pitch " + kBlock + " q=" + rate, std::string("pitch ") + rate);
  }
  Set("dsp_echo", "pitch", "dword:100");
  Set("dsp_echo", "stereo", "dword:200");
  Expect(4, "model stereo s=200", "stereo separation");
  Set("dsp_echo", "stereo_mode", "dword:2");
  Set("dsp_echo", "stereo_panning", "dword:0xFFFFFFD8");  // -40
  Expect(4, "model stereo s=200 p=-40 mode=2", "mono downmix panned left");
  Set("dsp_echo", "stereo_mode", "dword:0");
  Set("dsp_echo", "stereo", "dword:0");
  Set("dsp_echo", "surround", "dword:255");
  Expect(7, "model surround t=255", "surround");
}

TEST_F(EffectRun, MultiDspRunsTheTickedModulesInChainOrder) {
  Set("dsp_echo", "stereo", "dword:128");
  Set("dsp_multi", "enable", "sz:\\dsp_suite.so,0\\\\dsp_suite.so,4\\");
  Expect(6, "model boost-stereo s=128", "Bass Boost then Stereo Balance");
  // The ticks are saved whole at quit, in chain order.
  EXPECT_EQ(Get("dsp_multi", "enable"), "sz:\\dsp_suite.so,0\\\\dsp_suite.so,4\\\n");
}

// Bass Boost and Variable Filters in one chain each keep their own filter: the result is the two run one
// after the other, with no restart at each block.
TEST_F(EffectRun, BassBoostThenVariableFiltersIsTheTwoInTurn) {
  Set("dsp_boost", "frequency", "dword:1000");
  Set("dsp_boost", "gain", "dword:6");
  Set("dsp_boost", "q", "dword:70");
  Set("dsp_boost", "type", "dword:2");
  Set("dsp_multi", "enable", "sz:\\dsp_suite.so,0\\\\dsp_suite.so,1\\");
  Expect(6, "sox 60 bass 6 1000 1s highpass 1000 0.7q vol 6dB", "Bass Boost then a high-pass");
}

TEST(DspTool, TheModuleChoiceIsForTheRunAndBadChoicesAreRefused) {
  TestDir dir;
  const std::string in = dir / "in.wav";
  ASSERT_EQ(RunShell(kPython + " '" + kModels + "' make '" + in + "' 0.1").status, 0);
  const ToolRun ran = RunTool(dir, "decode '" + in + "' '" + (dir / "out.wav") + "' --dsp dsp_suite.so,2");
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Nothing of the choice was saved.
  EXPECT_NE(RunTool(dir, "registry get 'HKCU\\Software\\Quillora\\Orvanto\\2.0' DSPPluginFile").out,
            "sz:dsp_suite.so\n");

  const struct {
    std::string option, error;
  } bad[] = {
      {"dsp_suite.so,8", "no effect module dsp_suite.so,8"},
      {"dsp_missing.so,0", "no effect module dsp_missing.so,0"},
      {"dsp_suite.so", "--dsp takes LIBRARY,INDEX"},
      {"dsp_suite.so,-1", "--dsp takes LIBRARY,INDEX"},
      {"../dsp_suite.so,0", "--dsp takes LIBRARY,INDEX"},
  };
  for (const auto& b : bad) {
    const ToolRun run = RunTool(dir, "decode '" + in + "' '" + (dir / "bad.wav") + "' --dsp '" + b.option + "'");
    EXPECT_NE(run.status, 0) << b.option;
    EXPECT_NE(run.err.find(b.error), std::string::npos) << b.option << ": " << run.err;
  }

  const ToolRun missing = RunTool(dir, "registry get " + kPlugins + "dsp_echo' nothing");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("no value nothing"), std::string::npos) << missing.err;
}

}  // namespace

}  // namespace dsp_suite_tool_test
