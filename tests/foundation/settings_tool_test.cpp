// The harness prints the settings as loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SettingsTool, EmptyDataFolderPrintsTheDefaults) {
  char tmpl[] = "/tmp/orvanto-tool-settings-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  const std::string command = "ORVANTO_HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/config' HOME='" + home +
                              "' '" ORVANTO_BIN_DIR "/orvanto-tool' settings";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int status = pclose(pipe);
  fs::remove_all(home);
  ASSERT_EQ(status, 0);

  std::set<std::string> lines;
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.insert(out.substr(at, nl - at));
  for (const char* expected : {"visFlags=4158", "playlistFontSize=-15", "eqValues=31,31,31,31,31,31,31,31,31,31",
                               "omitting2=;.lst;.plt;", "maxSampleRate=48000", "enableAVRCP=1",
                               "appDataFolder=", "playlistDefExt=m3u8"}) {
    std::string e = expected;
    if (e.back() == '=') e += home;
    EXPECT_EQ(lines.count(e), 1u) << e;
  }
  EXPECT_EQ(lines.count("mediaPathWatch=" + home + "/Music"), 1u);
  // The fields come in the order of the data model.
  EXPECT_EQ(out.rfind("setAssociations=", 0), 0u);
  EXPECT_LT(out.find("\nbuttonCommands="), out.find("\nomitting2="));
  // Looking at the settings writes nothing.
  EXPECT_FALSE(fs::exists(home + "/registry.db"));
}

}  // namespace
