// The media engine's formats in the registry: what is listed, and that the lists are kept from one start
// to the next while the engine stays the same (in the data folder, or for commands that only look, in the
// cache folder), so that a start that plays an MP3 never loads FFmpeg.
#include "platform/media/engine_formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/video_frames.h"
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

const std::string kTraced = "env LD_DEBUG=libs ";

bool LoadsFfmpeg(const ToolRun& run) { return run.err.find("libavformat.so") != std::string::npos; }

std::string CacheFile(const std::string& cacheHome) { return cacheHome + "/orvanto/engine-formats"; }

// The cache file's sum: FNV-1a 64 of its text, 16 hex digits.
std::string Fnv(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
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
// MP3 load none of FFmpeg's libraries, until the engine changes.
TEST(EngineFormatsTool, AStartThatPlaysAnMp3LoadsNoFfmpegOnceTheListsAreKept) {
  if (EngineVersion().empty()) GTEST_SKIP() << "FFmpeg's libraries are not where the build found them";
  TestDir dir;
  const std::string mp3 = "'" ORVANTO_FIXTURES "/mp3/cbr128.mp3'";
  const std::string info = "info " + mp3;
  const ToolRun first = RunTool(dir, info, "null", kTraced);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(LoadsFfmpeg(first));
  ASSERT_EQ(RunTool(dir, "decode " + mp3 + " '" + dir / "out.wav" + "'").status, 0);
  // Kept in the data folder's registry now: the cache is not needed.
  std::filesystem::remove_all(dir / "cache");
  const ToolRun second = RunTool(dir, info, "null", kTraced);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_FALSE(LoadsFfmpeg(second));
  EXPECT_EQ(second.out, first.out);

  {
    EnvGuard env;
    env.Set("ORVANTO_HOME", dir.path());
    ASSERT_EQ(reg::Open(reg::DefaultPath()), reg::ERROR_SUCCESS);
    SetValue(kVersionKey, u"FormatListsVersion", u"an older engine");
    reg::Close();
  }
  std::filesystem::remove_all(dir / "cache");
  EXPECT_TRUE(LoadsFfmpeg(RunTool(dir, info, "null", kTraced)));
}

// Commands that only look keep nothing in the data folder: they take the lists from the cache folder,
// made by the first of them for this engine, so a look at an MP3 in any data folder loads no FFmpeg.
TEST(EngineFormatsTool, CommandsThatOnlyLookTakeTheListsFromTheCacheMadeOnce) {
  // FFmpeg is a dependency the setup installs: without its version there is nothing to stamp the cache with.
  ASSERT_FALSE(EngineVersion().empty()) << "FFmpeg's libraries are not where the build found them";
  TestDir first, second, cacheDir;
  const std::string info = "info '" ORVANTO_FIXTURES "/mp3/cbr128.mp3'";
  const std::string withCache = "env XDG_CACHE_HOME='" + cacheDir.path() + "' ";
  const ToolRun made = RunTool(first, info, "null", withCache + kTraced);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(LoadsFfmpeg(made));
  EXPECT_FALSE(std::filesystem::exists(first / "registry.db"));
  ASSERT_TRUE(std::filesystem::exists(CacheFile(cacheDir.path())));

  const ToolRun reused = RunTool(second, info, "null", withCache + kTraced);
  ASSERT_EQ(reused.status, 0) << reused.err;
  EXPECT_FALSE(LoadsFfmpeg(reused)) << "a fresh data folder listed the formats again";
  EXPECT_EQ(reused.out, made.out);
  EXPECT_FALSE(std::filesystem::exists(second / "registry.db"));

  // A data folder whose registry holds lists of another engine takes them from the cache too.
  {
    EnvGuard env;
    env.Set("ORVANTO_HOME", second.path());
    ASSERT_EQ(reg::Open(reg::DefaultPath()), reg::ERROR_SUCCESS);
    SetValue(kVersionKey, u"FormatListsVersion", u"an older engine");
    SetValue(kMls, u"zzz", u"audio");
    reg::Close();
  }
  EXPECT_FALSE(LoadsFfmpeg(RunTool(second, info, "null", withCache + kTraced)));

  // The cached lists are the ones the graph decoder's type filter is built from.
  const std::string flac = second / "tone.flac";
  ASSERT_TRUE(videotest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a flac '" + flac +
                                   "'"));
  const ToolRun graph = RunTool(second, "info '" + flac + "'", "null", withCache);
  ASSERT_EQ(graph.status, 0) << graph.err;
  EXPECT_NE(graph.out.find("\nrate=44100\n"), std::string::npos) << graph.out;
}

// A cache file that is not whole, not summed right or made for another engine is never trusted: the lists
// come from FFmpeg and the file is written anew, as the first look made it.
TEST(EngineFormatsTool, ADamagedOrStaleCacheIsMadeAgain) {
  ASSERT_FALSE(EngineVersion().empty()) << "FFmpeg's libraries are not where the build found them";
  TestDir dir;
  const std::string info = "info '" ORVANTO_FIXTURES "/mp3/cbr128.mp3'";
  const ToolRun made = RunTool(dir, info);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string good = ReadText(CacheFile(dir / "cache"));
  ASSERT_GT(good.size(), 100u);
  const std::size_t stampEnd = good.find('\n', good.find("\nstamp ") + 1);
  const std::size_t sumAt = good.rfind("end ");
  ASSERT_NE(stampEnd, std::string::npos);
  ASSERT_NE(sumAt, std::string::npos);
  auto resummed = [&](std::string body) { return body + "end " + Fnv(body) + "\n"; };
  auto changed = [&](std::size_t at) {
    std::string text = good;
    text[at] = text[at] == 'q' ? 'r' : 'q';
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"cut off", good.substr(0, good.size() / 2)},
      {"a byte changed", changed(sumAt - 4)},
      {"another engine", resummed(good.substr(0, good.find("\nstamp ")) + "\nstamp an older engine" +
                                  good.substr(stampEnd, sumAt - stampEnd))},
      {"a line it never writes", resummed(good.substr(0, sumAt) + "engine zzz\n")},
      {"another kind of file", std::string("\x89PNG\r\n\x1a\n", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(CacheFile(dir / "cache"), c.text);
    const ToolRun run = RunTool(dir, info, "null", kTraced);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, made.out);
    EXPECT_TRUE(LoadsFfmpeg(run)) << "the damaged file was trusted";
    EXPECT_EQ(ReadText(CacheFile(dir / "cache")), good);
  }
}

}  // namespace

}  // namespace platform_engine_formats_test
