// orvanto-tool render-dialog draws the playlist entry dialogs and the Organize Playlists list at both
// device screens; the pictures must match the golden images.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../platform/gdi_test_support.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace app_playlist_files_pictures_test {

namespace {

namespace fs = std::filesystem;

// The Add Folder tree shows the folder's path, so it lives at a fixed place; a lock keeps parallel runs
// from taking it from each other.
constexpr const char* kFolder = "/tmp/orvanto-playlist-dialogs-golden/Music";

int Render(const std::string& device, const std::string& name, const std::string& out, std::string* errors) {
  // The home is the fixture's, so that the Add Folder tree starts at the same folder on every machine.
  const std::string home = fs::path(kFolder).parent_path().string();
  const std::string command = "TZ=UTC ORVANTO_DISPLAY=none ORVANTO_DEVICE=" + device + " ORVANTO_HOME='" + out +
                              ".home' HOME='" + home + "' XDG_CONFIG_HOME='" + out + ".home/config' XDG_RUNTIME_DIR= '"
                              ORVANTO_BIN_DIR "/orvanto-tool' render-dialog '" + name +
                              "' '" + out + "' --in '" + kFolder + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) errors->append(buf, n);
  return pclose(pipe);
}

TEST(PlaylistDialogPictures, EveryDialogMatchesTheGoldenImagesAtBothScreens) {
  const std::string root = fs::path(kFolder).parent_path().string();
  const int lock = ::open((root + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(std::string(kFolder) + "/Albums");
  fs::create_directories(std::string(kFolder) + "/Podcasts");
  TestDir outputs;
  for (const char* size : {"240x320", "480x640"}) {
    for (const char* name : {"add-url", "edit-entry", "add-folder", "organize-playlists"}) {
      const std::string tag = std::string(name) + "-" + size;
      const std::string out = outputs / (tag + ".png");
      std::string errors;
      ASSERT_EQ(Render(std::string("pocketpc:") + size, name, out, &errors), 0) << errors;
      std::string error;
      const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
      ASSERT_TRUE(picture) << error;
      gdi_test::ExpectMatchesGolden(*picture, std::string(ORVANTO_FIXTURES) + "/dialogs/playlist-" + tag + ".png");
    }
  }
  fs::remove_all(root, ec);
  ::close(lock);
}

}  // namespace

}  // namespace app_playlist_files_pictures_test
