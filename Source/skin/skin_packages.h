#pragma once
// Skin files in the program folder: the file types, the package member cache, extraction to the private
// temporary folder, the variant marks and the choice of the variant that fits the screen.
#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace orv
