// orvanto-tool render-dialog draws the file dialogs over a fixture folder (fixed contents and times) at
// both device screens; the pictures must match the golden images (ORVANTO_UPDATE_GOLDEN=1 rewrites them).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace controls_file_dialog_pictures_test {

namespace {

namespace fs = std::filesystem;

// The folder field shows the path, so the pictures' fixture lives at a fixed place.
std::string MakeFixture(const std::string& root) {
  std::error_code ec;
  // Clears what an earlier run may have left, as an extra file would show up as an extra row. The
  // error code keeps a missing folder from throwing.
  fs::remove_all(root, ec);
  const std::string music = root + "/Music";
  fs::create_directories(music + "/Albums");
  fs::create_directories(music + "/Podcasts");
  // The sizes exercise the size column: 1024 is still shown in bytes, while 3500000 / 1048576 is
  // 3.3 and is shown as 3M.
  const std::pair<const char*, size_t> files[] = {
      {"Intro.mp3", 1024},     {"Morning Song.mp3", 3500000}, {"Night Drive.ogg", 2100}, {"Playlist.m3u", 180},
      {"Road Trip.m4a", 6400000}, {"notes.txt", 40},           {"cover.jpg", 5000},      {"Dusk.osz", 9000}};
  for (const auto& [name, size] : files) std::ofstream(music + "/" + name) << std::string(size, 'x');
  // Must not turn up in any listing.
  std::ofstream(music + "/.hidden") << "x";
  // Done last, since writing a file sets its time anew.
  for (const auto& entry : fs::directory_iterator(music)) {
    struct timespec times[2] = {{1709294400, 0}, {1709294400, 0}};  // 2024-03-01 12:00 UTC
    ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  // The music folder is returned, not the root; callers take its parent to remove everything.
  return music;
}

// Runs the tool through the shell and returns its wait status: 0 for success, -1 if the shell
// could not be started. Error output is joined to standard output, so the caller can print it when
// the status is not 0.
int Render(const std::string& device, const std::string& name, const std::string& in, const std::string& out,
           std::string* errors) {
  // Time zone, display, device and data folder are fixed here, so the machine's own settings
  // cannot change the picture. Paths stand in single quotes and so may hold spaces, but no single
  // quote.
  const std::string command = "TZ=UTC ORVANTO_DISPLAY=none ORVANTO_DEVICE=" + device + " ORVANTO_HOME='" + out +
                              ".home' XDG_RUNTIME_DIR= '" ORVANTO_BIN_DIR "/orvanto-tool' render-dialog '" + name +
                              "' '" + out + "' --in '" + in + "' --root '" + fs::path(in).parent_path().string() +
                              "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  // Read to the end before pclose, which waits for the tool; a tool blocked on a full pipe would
  // never finish.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) errors->append(buf, n);
  return pclose(pipe);
}

// The folder field shows the fixture's path, so it lives at a fixed place; a lock keeps runs in parallel
// (two build trees, say) from taking it from each other.
constexpr const char* kGoldenRoot = "/tmp/orvanto-filedlg-golden";

TEST(FileDialogPictures, EveryFileDialogMatchesTheGoldenImagesAtBothScreens) {
  // The lock file lies beside the root, because making the fixture deletes the root itself.
  const int lock = ::open((std::string(kGoldenRoot) + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // Waits here until another run is done; the fixture is touched only after that.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::string music = MakeFixture(kGoldenRoot);
  TestDir outputs;  // beside the fixture, pictures and data folders would show in the browser's tree
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  for (const char* size : {"240x320", "480x640"}) {
    for (const char* name : {"open", "open-many", "save", "rename", "browse"}) {
      // For example "open-240x320", used in both the output's and the golden image's name.
      const std::string tag = std::string(name) + "-" + size;
      const std::string out = outputs / (tag + ".png");
      std::string errors;
      ASSERT_EQ(Render(std::string("pocketpc:") + size, name, music, out, &errors), 0) << errors;
      std::string error;
      const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
      ASSERT_TRUE(picture) << error;
      const std::string golden = std::string(ORVANTO_FIXTURES) + "/dialogs/file-" + tag + ".png";
      if (update && std::string(update) == "1") {
        EXPECT_TRUE(plat::gdi::WritePng(plat::text::Utf8ToUtf16(golden), *picture, &error)) << error;
      } else if (const auto expected = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error)) {
        // Compared pixel by pixel, with no difference allowed.
        EXPECT_EQ(plat::gdi::CountDifferentPixels(*picture, *expected, 0), 0u) << tag;
      } else {
        ADD_FAILURE() << error;
      }
    }
  }
  // The shared folder is removed while the lock is still held; closing the file afterwards lets
  // the next run in.
  std::error_code ec;
  fs::remove_all(fs::path(music).parent_path(), ec);
  ::close(lock);
}

// Returns what the tool printed, errors included. The arguments go to the shell as they are, so
// callers quote paths themselves. The status is left alone if the shell cannot be started.
std::string RunListFolder(const std::string& args, int* status) {
  const std::string command =
      "TZ=UTC ORVANTO_HOME=/nonexistent-home '" ORVANTO_BIN_DIR "/orvanto-tool' list-folder " + args + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = pclose(pipe);
  return out;
}

TEST(FileDialogPictures, ListFolderPrintsTheOpenDialogsRowsInItsOrder) {
  // The process id makes the folder this run's own, so no lock is needed.
  const std::string music = MakeFixture("/tmp/orvanto-filedlg-list-" + std::to_string(::getpid()));
  int status = -1;
  // Sorting by -2 puts the largest first and turns the groups round too: files, then folders, then
  // "(Up)". The type keeps just the two extensions, and 6400000 bytes come out as 6M.
  EXPECT_EQ(RunListFolder("'" + music + "' --type '*.mp3;*.m4a' --sort -2", &status),
            "Road Trip.m4a\t6M\t2024-03-01\n"
            "Morning Song.mp3\t3M\t2024-03-01\n"
            "Intro.mp3\t1024 bytes\t2024-03-01\n"
            "Podcasts\t\t2024-03-01\n"
            "Albums\t\t2024-03-01\n"
            "(Up)\t\t\n");
  EXPECT_EQ(status, 0);
  // A file in place of a folder must give both a message and a status other than 0.
  EXPECT_NE(RunListFolder("'" + music + "/Intro.mp3'", &status).find("is not a folder"), std::string::npos);
  EXPECT_NE(status, 0);
  EXPECT_NE(RunListFolder("'" + music + "' --sort 4", &status).find("--sort takes"), std::string::npos);
  std::error_code ec;
  fs::remove_all(fs::path(music).parent_path(), ec);
}

}  // namespace

}  // namespace controls_file_dialog_pictures_test
