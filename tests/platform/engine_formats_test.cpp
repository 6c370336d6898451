// The media engine's formats in the registry: what is listed, and that the lists are kept from one start
// to the next while the engine stays the same, so that a start that plays an MP3 never loads FFmpeg.
#include "platform/media/engine_formats.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace platform_engine_formats_test {

namespace {

using namespace plat::media;
namespace reg = plat::registry;

constexpr char16_t kMls[] = u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions";
constexpr char16_t kVersionKey[] = u"SOFTWARE\\Orvanto\\MediaEngine";

// The REG_SZ text of `name` under HKLM `path`; "-" when there is none.
std::u16string Value(const char16_t* path, const char16_t* name) {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path, &key) != reg::ERROR_SUCCESS) return u"-";
  char16_t text[600] = {};
  reg::DWORD type = 0, size = sizeof text - 2;
  const bool ok = reg::RegQueryValueEx(key, name, &type, text, &size) == reg::ERROR_SUCCESS && type == reg::REG_SZ;
  reg::RegCloseKey(key);
  return ok ? text : u"-";
}

void SetValue(const char16_t* path, const char16_t* name, const std::u16string& text) {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, path, &key), reg::ERROR_SUCCESS);
  reg::RegSetValueEx(key, name, reg::REG_SZ, text.c_str(), static_cast<reg::DWORD>((text.size() + 1) * 2));
  reg::RegCloseKey(key);
}

void DeleteValue(const char16_t* path, const char16_t* name) {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path, &key), reg::ERROR_SUCCESS);
  reg::RegDeleteValue(key, name);
  reg::RegCloseKey(key);
}

class EngineFormats : public regtest::RegistryTest {};

TEST_F(EngineFormats, TheContainersFfmpegDemuxesAreListedWithTheirKind) {
  if (!IsEngineInstalled()) GTEST_SKIP() << "FFmpeg's libraries are not installed";
  ASSERT_TRUE(ListEngineFormats());
  struct Case {
    const char16_t* extension;
    const char16_t* kind;  // "-": not listed
  };
  const Case cases[] = {{u"wma", u"audio"}, {u"wmv", u"video"}, {u"asf", u"video"},  {u"avi", u"video"},
                        {u"mp4", u"video"}, {u"m4v", u"video"}, {u"mov", u"video"},  {u"3gp", u"video"},
                        {u"3g2", u"video"}, {u"mpg", u"video"}, {u"mpeg", u"video"}, {u"rmvb", u"video"},
                        {u"ra", u"audio"},  {u"m4a", u"-"},     {u"mp3", u"-"},      {u"ram", u"-"},
                        {u"sdp", u"-"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Value(kMls, c.extension), c.kind) << plat::text::Utf16ToUtf8(c.extension);
  }
  EXPECT_EQ(Value(kVersionKey, u"FormatListsVersion"), EngineVersion());
}

TEST_F(EngineFormats, ListsAreKeptWhileTheEngineIsTheSameAndWrittenAgainWhenItChanges) {
  if (EngineVersion().empty()) GTEST_SKIP() << "FFmpeg's libraries are not where the build found them";
  ASSERT_TRUE(ListEngineFormats());
  // Current lists are not written again: a value taken out stays out.
  DeleteValue(kMls, u"avi");
  ASSERT_TRUE(ListEngineFormats());
  EXPECT_EQ(Value(kMls, u"avi"), u"-");
  // Another engine (or another build's table) lists again.
  SetValue(kVersionKey, u"FormatListsVersion", u"an older engine");
  ASSERT_TRUE(ListEngineFormats());
  EXPECT_EQ(Value(kMls, u"avi"), u"video");
  EXPECT_EQ(Value(kVersionKey, u"FormatListsVersion"), EngineVersion());
}

// The user's path: the first start lists the formats (loading FFmpeg once); later starts that play an
// MP3 load none of FFmpeg's libraries, until the engine changes. A command that only looks lists them
// for itself alone.
TEST(EngineFormatsTool, AStartThatPlaysAnMp3LoadsNoFfmpegOnceTheListsAreKept) {
  if (EngineVersion().empty()) GTEST_SKIP() << "FFmpeg's libraries are not where the build found them";
  TestDir dir;
  const std::string mp3 = "'" ORVANTO_FIXTURES "/mp3/cbr128.mp3'";
  const std::string info = "info " + mp3;
  const std::string traced = "env LD_DEBUG=libs ";
  auto loadsFfmpeg = [](const ToolRun& run) { return run.err.find("libavformat.so") != std::string::npos; };
  const ToolRun first = RunTool(dir, info, "null", traced);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(loadsFfmpeg(first));
  ASSERT_EQ(RunTool(dir, "decode " + mp3 + " '" + dir / "out.wav" + "'").status, 0);
  const ToolRun second = RunTool(dir, info, "null", traced);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_FALSE(loadsFfmpeg(second));
  EXPECT_EQ(second.out, first.out);

  {
    EnvGuard env;
    env.Set("ORVANTO_HOME", dir.path());
    ASSERT_EQ(reg::Open(reg::DefaultPath()), reg::ERROR_SUCCESS);
    SetValue(kVersionKey, u"FormatListsVersion", u"an older engine");
    reg::Close();
  }
  EXPECT_TRUE(loadsFfmpeg(RunTool(dir, info, "null", traced)));
}

}  // namespace

}  // namespace platform_engine_formats_test
