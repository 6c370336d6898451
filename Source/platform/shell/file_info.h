#pragma once
// The shell's file information: the system's small-icon list, one list shared by every caller, with an
// icon chosen by a path's attributes and extension (folder, device root, network folder, file, audio,
// playlist, skin, picture). Only the icon index of the small list is answered.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/types.h"

namespace plat::shell {

inline constexpr uint32_t SHGFI_SMALLICON = 0x1;
inline constexpr uint32_t SHGFI_USEFILEATTRIBUTES = 0x10;
inline constexpr uint32_t SHGFI_SYSICONINDEX = 0x4000;

struct SHFILEINFO {
  gdi::HICON hIcon = nullptr;  // not filled
  int32_t iIcon = 0;
  uint32_t dwAttributes = 0;  // not filled
  char16_t szDisplayName[260] = {};
  char16_t szTypeName[80] = {};
};

// The icons of the system list, in its order.
enum SystemIcon : int32_t {
  kIconFolder = 0,
  kIconRoot,
  kIconNetwork,
  kIconFile,
  kIconAudio,
  kIconPlaylist,
  kIconSkin,
  kIconPicture,
  kSystemIconCount
};

// With SHGFI_SYSICONINDEX | SHGFI_SMALLICON: info->iIcon is the path's icon and the answer is the
// system small-icon list (an HIMAGELIST, owned by the system: never destroyed by callers). With
// SHGFI_USEFILEATTRIBUTES the path is not touched and `attributes` decide between folder and file;
// without it the path must exist. 0 for other flags, a wrong size or a missing path.
uintptr_t SHGetFileInfo(std::u16string_view path, uint32_t attributes, SHFILEINFO* info, uint32_t size,
                        uint32_t flags);

// The folder the shell opens as "Network": the first configured share folder that exists, else the
// desktop's network mounts ($XDG_RUNTIME_DIR/gvfs); empty with neither.
std::u16string NetworkFolder();

}  // namespace plat::shell
