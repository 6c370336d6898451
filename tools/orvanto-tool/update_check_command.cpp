// orvanto-tool update-check: the plug-in updater's check (gen_suite.so beside the tool) with the player's
// update inventory against the stored updateUrl, as the Plugins page's "update now" runs it. Prints
// "status=N" and then one line for each file of the program folder that the check added, removed or
// changed ("added=NAME", "removed=NAME", "changed=NAME"). Boxes the reply asks for answer their default.
// A failed check (status 0) also says so on stderr and exits with 1.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "app/options/update_inventory.h"
#include "command.h"
#include "core_session.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/update_checker.h"

namespace {

using Snapshot = std::map<std::string, std::tuple<ino_t, off_t, std::int64_t>>;

// What tells a file apart after a rename or a rewrite: its inode, size and modification time. Not the
// change time, which any new hard link to the file moves (test program folders link the build's files).
Snapshot Take(const std::string& folder) {
  Snapshot files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    files[entry.path().filename().string()] = {st.st_ino, st.st_size,
                                               st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return files;
}

int RunUpdateCheck(std::span<char*> args) {
  if (!args.empty()) return tool::Fail("update-check takes no arguments");
  tool::CoreSession session;
  const std::string folder = plat::text::Utf16ToUtf8(plat::folders::ProgramFolder());
  const Snapshot before = Take(folder);

  std::uint8_t iid[sizeof orv::kUpdateCheckerIid];
  std::copy(std::begin(orv::kUpdateCheckerIid), std::end(orv::kUpdateCheckerIid), iid);
  void* object = nullptr;
  if (session.core().HandleHostMessage(orv::HOSTMSG_CREATE_OBJECT, iid, sizeof iid, &object,
                                       orv::kHostMsgPointerSize) < 0)
    object = nullptr;
  auto* checker = static_cast<orv::UpdateChecker*>(object);
  if (!checker) return tool::Fail("the plug-in updater does not answer (is gen_suite.so beside the program?)");
  const std::u16string inventory = orv::BuildUpdateInventory();
  std::uint32_t status = orv::UPDATE_CHECK_NOTHING_NEW;
  const orv::HRESULT hr = checker->Check(nullptr, orv::kUpdateCheckMode, inventory.c_str(), &status);
  checker->Release();
  if (orv::Failed(hr)) return tool::Fail("the update check could not run");

  const Snapshot after = Take(folder);
  std::printf("status=%u\n", status);
  for (const auto& [name, was] : before) {
    const auto now = after.find(name);
    if (now == after.end()) std::printf("removed=%s\n", name.c_str());
    else if (now->second != was) std::printf("changed=%s\n", name.c_str());
  }
  for (const auto& [name, is] : after)
    if (!before.contains(name)) std::printf("added=%s\n", name.c_str());
  if (status == orv::UPDATE_CHECK_ERROR) {
    std::fflush(stdout);
    return tool::Fail(
        "the update check failed: no whole reply in time, a reply it does not understand, a refused prompt, or a "
        "command that failed (a reply without a valid signature changes no file)");
  }
  return 0;
}

const bool registered = tool::Register({"update-check", "",
                                        "runs the plug-in update check against updateUrl: status=N and each file "
                                        "of the program folder it added, removed or changed (exit 1: it failed)",
                                        &RunUpdateCheck});

}  // namespace
