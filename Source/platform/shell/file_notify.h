#pragma once
// File-change notifications: the handheld shell's register/deregister/free calls, built on inotify. A
// registered window gets WM_FILECHANGEINFO (wParam 0, lParam a FILECHANGENOTIFY*) for every change of
// the kinds its mask names under its folder, and frees the record with SHChangeNotifyFree. Cards
// arriving and leaving (mounts under the removable-media folders) come as SHCNE_DRIVEADD and
// SHCNE_DRIVEREMOVED with the mount's path.
#include <cstdint>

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

// Nonzero on success.
int32_t SHChangeNotifyRegister(ui::HWND window, const SHCHANGENOTIFYENTRY* entry);
int32_t SHChangeNotifyDeregister(ui::HWND window);
void SHChangeNotifyFree(FILECHANGENOTIFY* notify);

}  // namespace plat::shell
