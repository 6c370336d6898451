// The core as the program gets it (GetPlayerCore, its own built-in decoders): folders added through
// playlist text take the decoders' file types, and the playlist comes back after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/player_core.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::core_player_core_open_folder_test {
namespace {

// Runs the real core on a temporary home folder and a small media tree, and checks what folder
// text puts in the playlist and what a restart brings back. The constructor sets the environment
// and fills the tree before a test first asks for the core. Entries reads the playlist back as
// full paths for comparison. The destructor shuts down and forgets the core while the folders
// still exist, so the next test starts with a new one.
class RealCoreFolders : public ::testing::Test {
 protected:
  RealCoreFolders() {
    env.Set("ORVANTO_HOME", home.path());
    env.Set("ORVANTO_AUDIO", "null");
    Copy("mp3/cbr128.mp3", "a.mp3");
    Copy("ogg/mono.ogg", "b.ogg");
    Copy("wave/pcm_u8_mono.wav", "sub/c.wav");
    Copy("aac/mono.aac", "sub/deeper/d.aac");
    std::ofstream(media / "notes.txt") << "not media";
    std::ofstream(media / "cover.jpg") << "not media";
  }
  ~RealCoreFolders() override {
    if (PlayerCore* core = PeekPlayerCore()) core->Shutdown();
    testing::ForgetPlayerCore();
  }
  void Copy(const std::string& fixture, const std::string& name) {
    // Creates the missing parents first, since copy_file does not; "sub/deeper/d.aac" needs two
    // levels.
    std::filesystem::create_directories(std::filesystem::path(media / name).parent_path());
    std::filesystem::copy_file(std::string(ORVANTO_FIXTURES) + "/" + fixture, media / name);
  }
  std::vector<std::u16string> Entries(PlayerCore& core) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < core.GetEntryCount(); ++i) out.push_back(core.GetEntryPath(i));
    return out;
  }

  TestDir home;
  TestDir media;
  EnvGuard env;
};

TEST_F(RealCoreFolders, FolderTextAddsTheMediaFilesInPathOrder) {
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  const struct {
    std::u16string prefix;
    std::vector<std::string> names;
  } cases[] = {
      {u"**", {"a.mp3", "b.ogg", "sub/c.wav", "sub/deeper/d.aac"}},
      {u"*?", {"a.mp3", "b.ogg"}},
  };
  for (const auto& c : cases) {
    // Empties the list so that each case sees only its own entries.
    core->GetPlaylist()->Clear();
    // The prefix stands directly before the folder path. With ** the subfolders are searched too,
    // giving four files; with *? only the two at the top are added.
    EXPECT_EQ(core->AddToPlaylist(c.prefix + media.u()), 0);
    std::vector<std::u16string> expected;
    for (const std::string& name : c.names) expected.push_back(media.u(name));
    EXPECT_EQ(Entries(*core), expected) << plat::text::Utf16ToUtf8(c.prefix);
  }
}

TEST_F(RealCoreFolders, PlaylistAndCurrentEntrySurviveARestart) {
  PlayerCore* core = GetPlayerCore();
  core->Start();
  core->AddToPlaylist(u"**" + media.u());
  core->SelectEntry(2);
  const std::vector<std::u16string> before = Entries(*core);
  // Guards the index 2 used below, and keeps two empty lists from passing as equal.
  ASSERT_EQ(before.size(), 4u);
  core->SaveState(true);
  EXPECT_TRUE(std::filesystem::exists(home / "current.dat"));
  core->Shutdown();
  // A core that was only shut down would be handed out again, so it must be forgotten before
  // GetPlayerCore can build the one that reads the saved state.
  testing::ForgetPlayerCore();

  core = GetPlayerCore();
  core->Start();
  EXPECT_EQ(Entries(*core), before);
  EXPECT_EQ(core->GetCurrentIndex(), 2);
  EXPECT_EQ(core->GetCurrentFile(), before[2]);
}

}  // namespace
}  // namespace orv::core_player_core_open_folder_test
