#pragma once
// Skin files in the program folder: the file types, the package member cache, extraction to the private
// temporary folder, the variant marks and the choice of the variant that fits the screen.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

#include "skin/zip_package.h"

namespace orv {

// 1 zip package (".osz", ".wsz"), 2 skin definition (".skn"), 0 other.
int32_t GetSkinFileKind(std::u16string_view path);
// "*" + the row's extension; row -1 gives all rows joined with ';'.
std::u16string BuildSkinFileFilter(int32_t row);

// The 1-based member number of the first member whose file-name part equals `fileName` (any case), 0 when
// absent; `memberName` gets the member's full name.
int32_t FindSkinPackageMember(const std::u16string& packagePath, std::u16string_view fileName,
                              std::u16string* memberName);

// Extracts the member to the private temporary folder. `temporary` says whether `path` is such a copy,
// which the caller deletes (DeleteExtractedSkinFile); a file found beside the package is never a copy.
bool ExtractSkinFile(const std::u16string& packagePath, std::u16string_view fileName, std::u16string* path,
                     bool* temporary);
// Deletes `path` only when it is a copy extracted to the private temporary folder.
void DeleteExtractedSkinFile(const std::u16string& path, bool temporary);

// The skin engine's file-type table becomes the one the settings read.
void InstallSkinFileTypes();

// The package member cache: one listing per process, refilled for another package. A package of more
// members than the bound is refused with an error through the zip layer's messages (false); *count gets
// the member count in both cases.
inline constexpr uint32_t kMaxSkinPackageMembers = 4096;
bool ListSkinPackage(const std::u16string& packagePath, uint32_t* count);
// Whether the package can be listed; lists it only when the cache holds another one.
bool IsSkinPackageReadable(const std::u16string& packagePath);

// A file (not a folder) exists at `path`.
bool IsExistingFile(const std::u16string& path);

// The zip layer's messages as the skin engine shows them: an error as a message box titled "Error", a
// question answered yes, anything else OK.
int ZipErrorMessageBox(const char16_t* text, uint32_t style, intptr_t argument);
// Installed once, before the first listing.
void InstallZipMessageCallback();

// What a skin file says of itself: the group it is a variant of, the screen size it is made for (1 x 1:
// not given) and the platform it needs (empty: any). False when the file says nothing or cannot be read.
struct SkinVariantInfo {
  std::u16string group;
  int32_t width = 1;
  int32_t height = 1;
  std::u16string platform;
};
bool ReadPackageVariantInfo(const std::u16string& packagePath, SkinVariantInfo* info);
bool ReadSkinVariantInfo(const std::u16string& path, SkinVariantInfo* info);

// True when `name` is empty, when the platform type cannot be read, or when the platform type contains
// it (any case).
bool IsPlatformType(std::u16string_view name);
// Whether the skin's platform mark (none: any) fits the device.
bool SkinMatchesPlatform(const std::u16string& skinPath);

// Replaces *path by the variant of its group (any group with anyGroup) that fits a screen of width x
// height best; true when it did. An empty path starts from the default skin.
bool SelectSkinForScreen(std::u16string* path, int32_t width, int32_t height, bool anyGroup);

// The preview image of a skin; `temporary` says whether the caller deletes it (DeleteExtractedSkinFile).
bool FindSkinPreview(const std::u16string& skinPath, std::u16string* imagePath, bool* temporary);

// Appends the paths of a found-file list up to its first empty entry.
void AddSkinSearchPaths(std::vector<std::u16string>* paths, const std::vector<std::u16string>& list);

// Start-up step, once per settings store; the default packages beside the program all stay (the folder is
// shared by every device profile). True when the step ran.
bool PruneDefaultSkinPackages();

// The message LoadCurrentSkin posts to the main window once a skin is applied.
inline constexpr uint32_t WMU_APPLY_SKIN = 1330;
// Chooses, loads and applies the current skin for the screen; false when nothing changed or no skin could
// be loaded. With `show` the main window is shown (hidden for the command line "/SILENT").
bool LoadCurrentSkin(bool show);

class Skin;
// Scales the skin to the window's area as LoadCurrentSkin does (the task bar's strip by pragmas 1, 4 and
// 5); a background within 3 pixels of the area is left as it is. False when the skin has no background of
// at least 2 x 2 pixels to fit.
bool FitSkinToWindow(Skin& skin, plat::ui::HWND window);
// The program's built-in skin package as a file in the private temporary folder, written once per process.
bool WriteBuiltInSkinPackage(std::u16string* path);

}  // namespace orv
