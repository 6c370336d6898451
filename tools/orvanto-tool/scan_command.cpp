// orvanto-tool scan FOLDER...: the folders' media files into the library in the data folder
// (folder_scan.h says how). One summary line on standard output; a progress line on a terminal only.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "core/neighbours/media_library.h"
#include "core_session.h"
#include "folder_scan.h"
#include "platform/audio/sound_server.h"
#include "platform/text/utf.h"
#include "running_player.h"

namespace {

// "\rN files" at most ten times a second on a terminal; nothing otherwise.
class Progress {
 public:
  Progress() : shown_(::isatty(STDOUT_FILENO) == 1) {}
  void Update(const char* stage, int32_t files) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::printf("\r%s: %d files", stage, files);
    std::fflush(stdout);
  }
  void Clear() {
    if (!shown_) return;
    std::printf("\r\033[K");
    std::fflush(stdout);
  }

 private:
  bool shown_;
  std::chrono::steady_clock::time_point last_{};
};

int RunScan(std::span<char*> args) {
  if (args.empty()) return tool::Fail("usage: orvanto-tool scan FOLDER...");
  std::vector<std::u16string> folders;
  for (char* arg : args) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(arg, ec);
    struct stat st {};
    if (ec || ::stat(absolute.c_str(), &st) != 0)
      return tool::Fail(std::string("cannot scan ") + arg + ": no such folder");
    if (!S_ISDIR(st.st_mode)) return tool::Fail(std::string("cannot scan ") + arg + ": not a folder");
    folders.push_back(plat::text::PathFromNative(absolute.lexically_normal().native()));
  }

  // A running player keeps the library of its data folder in open transactions: a scan beside it would
  // wait on them and never finish. The player holds its instance event for as long as it runs.
  if (tool::PlayerRunsHere())
    return tool::Fail("the player is running and holds the library in this data folder; close it and scan again");

  const auto started = std::chrono::steady_clock::now();
  // Nothing plays: the headset plug-in has no stream to route.
  plat::audio::SetSoundServerWanted(false);
  tool::CoreSession session;
  orv::PlayerCore& core = session.core();
  orv::CoreLibrary* library = core.Library();
  orv::LibraryStatus status;
  if (!library || library->GetStatus(&status) < 0 || !status.isOpen || !tool::WaitForLibrary(core))
    return tool::Fail("the library in the data folder cannot be opened");

  Progress progress;
  const tool::ScanCounts counts =
      tool::ScanFolders(core, folders, [&](const char* stage, int32_t files) { progress.Update(stage, files); });
  progress.Clear();
  if (!counts.finished) return tool::Fail("the library did not finish the scan's work");
  library->GetStatus(&status);
  if (status.hasFailed) return tool::Fail("the library failed while storing (is the disk full?)");

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("seen=%d stored=%d unchanged=%d failed=%d seconds=%.2f\n", counts.seen, counts.stored, counts.unchanged,
              counts.failed, seconds);
  if (std::fflush(stdout) != 0) return tool::Fail("cannot write to standard output");
  return 0;
}

const bool registered =
    tool::Register({"scan", "FOLDER...", "the folders' media files into the library, one summary line", &RunScan});

}  // namespace
