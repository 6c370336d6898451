// The harness prints the settings as loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace foundation_settings_tool_test {

namespace {

namespace fs = std::filesystem;
namespace reg = plat::registry;

// Returns everything the tool printed on standard output. When popen fails, *status is left
// untouched, so callers start it at -1 to make their check for 0 fail. The home path is put
// between single quotes for the shell and must not contain one itself.
std::string RunTool(const std::string& home, int* status) {
  // All three variables point into the test's folder, so that the settings and folders of the user
  // running the test do not leak into the output.
  const std::string command = "ORVANTO_HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' HOME='" + home +
                              "' '" ORVANTO_BIN_DIR "/orvanto-tool' settings";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[4096];
  // Reads until end of file before pclose; closing earlier could cut off a tool that is still
  // writing.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

TEST(SettingsTool, EmptyDataFolderPrintsTheDefaults) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/orvanto-tool-settings-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  int status = -1;
  const std::string out = RunTool(home, &status);
  // Removed before the first assertion, so a failing run leaves no folder behind; the output is
  // already in memory.
  fs::remove_all(home);
  ASSERT_EQ(status, 0);

  // Whole lines are compared, so an expected "visFlags=4158" cannot be satisfied by a longer
  // number that starts the same way.
  std::set<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.insert(out.substr(at, nl - at));
  for (const char* expected :
       {"visFlags=4158", "playlistFontSize=-15", "eqValues=31,31,31,31,31,31,31,31,31,31", "omitting2=;.lst;.plt;",
        "maxSampleRate=48000", "enableAVRCP=1", "appDataFolder=", "playlistDefExt=m3u8"}) {
    std::string e = expected;
    // An entry ending in "=" stands for a value that is the home folder, which differs on each
    // run.
    if (e.back() == '=') e += home;
    EXPECT_EQ(lines.count(e), 1u) << e;
  }
  EXPECT_EQ(lines.count("mediaPathWatch=" + home + "/Music"), 1u);
  // The fields come in the order of the data model.
  EXPECT_EQ(out.rfind("setAssociations=", 0), 0u);
  // A missing buttonCommands gives npos, the largest size_t, and fails here. A missing omitting2
  // would pass, but its line was already required above.
  EXPECT_LT(out.find("\nbuttonCommands="), out.find("\nomitting2="));
}

TEST(SettingsTool, PrintsStoredValuesAndLeavesTheRegistryAlone) {
  char tmpl[] = "/tmp/orvanto-tool-settings-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  ASSERT_EQ(reg::Open(home + "/registry.db"), reg::ERROR_SUCCESS);
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\2.0", &key), reg::ERROR_SUCCESS);
  // 100 is below what the settings accept for audioBuffer: the tool must print 500, while the
  // stored value has to remain 100.
  const reg::DWORD visMode = 3, buffer = 100;
  reg::RegSetValueEx(key, u"visMode", reg::REG_DWORD, &visMode, 4);
  reg::RegSetValueEx(key, u"audioBuffer", reg::REG_DWORD, &buffer, 4);
  reg::RegCloseKey(key);
  // Closed before the tool starts, since the tool is a separate process working on the same
  // registry file.
  reg::Close();

  int status = -1;
  const std::string out = RunTool(home, &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(out.find("\nvisMode=3\n"), std::string::npos);
  EXPECT_NE(out.find("\naudioBuffer=500\n"), std::string::npos);

  ASSERT_EQ(reg::Open(home + "/registry.db"), reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\2.0", &key), reg::ERROR_SUCCESS);
  reg::DWORD size = 0;
  // Loading must not write anything back, not even a version value, so the lookup has to find
  // none.
  EXPECT_EQ(reg::RegQueryValueEx(key, u"version", nullptr, nullptr, &size), reg::ERROR_FILE_NOT_FOUND);
  reg::DWORD stored = 0;
  // The size is both input and output, so it is set to the buffer's four bytes again after the
  // previous query.
  size = 4;
  EXPECT_EQ(reg::RegQueryValueEx(key, u"audioBuffer", nullptr, &stored, &size), reg::ERROR_SUCCESS);
  EXPECT_EQ(stored, 100u);
  reg::RegCloseKey(key);
  reg::Close();
  fs::remove_all(home);
}

}  // namespace

namespace {

TEST(SettingsTool, SetsSettingsAndRegistryValuesOrRefusesWithoutWriting) {
  // One folder serves all the cases, so whatever a refused command wrote by mistake would still be
  // there for the checks after the loop.
  TestDir dir;
  struct Case {
    const char* args;
    bool ok;
  } cases[] = {
      {"settings dimInBackground=1 bogus=2", false},
      {"settings dimmingTimeout=ten", false},
      {"settings dimmingTimeout=99999999999", false},
      {"settings dimmingCapable", false},
      {"settings enableDimming=1 dimmingTimeout=0x10 playlistDefExt=pls", true},
      {"registry set 'HKLM\\System\\State\\Phone' Status dword:0x20000", true},
      {"registry set 'HKCU\\Software\\T' Name sz:hello", true},
      {"registry set 'HKXX\\A' Name dword:1", false},
      {"registry set 'HKLM\\A' Name dword:x1", false},
      {"registry set 'HKLM\\A' Name bin:00", false},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(dir, c.args);
    EXPECT_EQ(run.status == 0, c.ok) << c.args << ": " << run.err;
    if (!c.ok) {
      EXPECT_NE(run.err.find('\n'), std::string::npos) << c.args << ": one clear line";
    }
  }
  const ToolRun shown = RunTool(dir, "settings");
  // dimInBackground=0 shows that a command is refused as a whole: its first pair was valid, but
  // the unknown name after it kept both from being written. The timeout given as 0x10 comes back
  // as 16.
  for (const char* line : {"\nenableDimming=1\n", "\ndimmingTimeout=16\n", "\nplaylistDefExt=pls\n", "\ndimInBackground=0\n"})
    EXPECT_NE(shown.out.find(line), std::string::npos) << line;
  ASSERT_EQ(reg::Open(dir / "registry.db"), reg::ERROR_SUCCESS);
  reg::DWORD status = 0;
  EXPECT_EQ(plat::registry::RegistryGetDWORD(reg::HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status", &status), 0);
  EXPECT_EQ(status, 0x20000u);
  reg::Close();
}

}  // namespace

}  // namespace foundation_settings_tool_test
