#pragma once
// Writing the packages: zip archives of deflated members, and the C++ source that holds the built-in one.
#include <string>
#include <vector>

#include "design.h"

namespace skingen {

// The members deflated into a zip with fixed dates, so that a build makes the same bytes every time.
// Written beside `path` and renamed into place; false with a message on standard error when it fails.
bool WriteZip(const std::string& path, const std::vector<Member>& members);
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);
// Writes the bytes as a source file whose RegisterBuiltInSkin registers them as the program's resource.
bool WriteBuiltInSource(const std::string& path, const std::vector<uint8_t>& package);
// Writes each member as a file of its own into `folder` (for looking at the pictures).
bool WriteFiles(const std::string& folder, const std::vector<Member>& members);

}  // namespace skingen
