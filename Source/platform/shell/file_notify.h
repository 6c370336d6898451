#pragma once
// File-change notifications: the handheld shell's register/deregister/free calls, built on inotify. A
// registered window gets WM_FILECHANGEINFO (wParam 0, lParam a FILECHANGENOTIFY*) for every change of
// the kinds its mask names under its folder, and frees the record with SHChangeNotifyFree. Cards
// arriving and leaving (mounts under the removable-media folders) come as SHCNE_DRIVEADD and
// SHCNE_DRIVEREMOVED with the mount's path.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace plat::shell {

// Event bits of the mask and of FILECHANGEINFO::wEventId.
inline constexpr uint32_t SHCNE_RENAMEITEM = 0x00000001;
inline constexpr uint32_t SHCNE_CREATE = 0x00000002;
inline constexpr uint32_t SHCNE_DELETE = 0x00000004;
inline constexpr uint32_t SHCNE_MKDIR = 0x00000008;
inline constexpr uint32_t SHCNE_RMDIR = 0x00000010;
inline constexpr uint32_t SHCNE_MEDIAINSERTED = 0x00000020;
inline constexpr uint32_t SHCNE_MEDIAREMOVED = 0x00000040;
inline constexpr uint32_t SHCNE_DRIVEREMOVED = 0x00000080;
inline constexpr uint32_t SHCNE_DRIVEADD = 0x00000100;
inline constexpr uint32_t SHCNE_ATTRIBUTES = 0x00000800;
inline constexpr uint32_t SHCNE_UPDATEDIR = 0x00001000;
inline constexpr uint32_t SHCNE_UPDATEITEM = 0x00002000;
inline constexpr uint32_t SHCNE_RENAMEFOLDER = 0x00020000;
inline constexpr uint32_t SHCNE_ALLEVENTS = 0x7FFFFFFF;
// uFlags: the items are paths (const char16_t*).
inline constexpr uint32_t SHCNF_PATH = 0x0001;

struct SHCHANGENOTIFYENTRY {
  uint32_t dwEventMask = 0;
  const char16_t* pszWatchDir = nullptr;  // null: every folder
  int32_t fRecursive = 0;
};

struct FILECHANGEINFO {
  uint32_t cbSize = sizeof(FILECHANGEINFO);
  uint32_t wEventId = 0;
  uint32_t uFlags = 0;
  uintptr_t dwItem1 = 0;  // the path (a rename's old path)
  uintptr_t dwItem2 = 0;  // a rename's new path, else 0
  uint32_t dwAttributes = 0;
  uint64_t ftModified = 0;
  uint32_t nFileSize = 0;
};

struct FILECHANGENOTIFY {
  uint32_t dwRefCount = 0;
  FILECHANGEINFO fci;
};

// Nonzero on success. A folder is watched through inotify, a recursive one with every folder below it
// (folders that appear later are added as they come). A folder that does not exist yet (a card not
// inserted) is accepted and watched once a mount brings it. A registration that reaches the system's
// limit of watches fails: 0, last error kErrorWatchLimit, and a line in the debug output.
// A registration without a folder hears of cards and of every change under the folders watched by
// other registrations (the whole device cannot be watched).
int32_t SHChangeNotifyRegister(ui::HWND window, const SHCHANGENOTIFYENTRY* entry);
// Removes every registration of the window; 0 when it had none.
int32_t SHChangeNotifyDeregister(ui::HWND window);
// Each receiver frees a record once; a record is shared by the windows it was posted to (dwRefCount).
// A pointer that is not a live record is ignored.
void SHChangeNotifyFree(FILECHANGENOTIFY* notify);

// Last error of a registration that found the system's limit of watches reached.
inline constexpr uint32_t kErrorWatchLimit = 1450;

// Where the mount points come from: /proc/self/mountinfo, or a test double. Only mount points below the
// removable-media folders (/media, /run/media) count as cards.
class MountSource {
 public:
  virtual ~MountSource() = default;
  // Polled by the watcher for PollEvents(); it signals when the table may have changed.
  virtual int PollFd() const = 0;
  virtual short PollEvents() const = 0;
  // Every mount point now (called after a signal, and once when watching starts).
  virtual std::vector<std::u16string> MountPoints() = 0;
};

// Replaces the mount source; null restores /proc/self/mountinfo. The mounts of the new source are taken
// as they are, without notifications.
void SetMountSource(std::shared_ptr<MountSource> source);

// A mount table that tests change by hand.
class FakeMounts : public MountSource {
 public:
  FakeMounts();
  ~FakeMounts() override;
  FakeMounts(const FakeMounts&) = delete;
  FakeMounts& operator=(const FakeMounts&) = delete;
  // Replaces the table and signals the watcher.
  void Set(std::vector<std::u16string> mountPoints);
  int PollFd() const override { return fd_; }
  short PollEvents() const override;
  std::vector<std::u16string> MountPoints() override;

 private:
  int fd_ = -1;
  std::mutex mutex_;
  std::vector<std::u16string> mounts_;
};

// Tests: records posted and not yet freed by every receiver.
size_t LiveFileChangeRecords();
// Tests: inotify_add_watch fails with ENOSPC once `count` more watches have been added; SIZE_MAX lifts
// the limit.
void SetWatchLimitForTesting(size_t count);

}  // namespace plat::shell
