#pragma once
// A program folder of a test's own: the built programs, the platform library and the default skins
// linked into a scratch folder, with plug-in libraries put beside them, so that a program started from
// there loads those plug-ins as the player loads what lies beside it.
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_dir.h"
#include "test_paths.h"

// `programs` are names in the build's bin folder; `plugins` are paths. False when a file could not be
// placed. Hard links keep it cheap; another file system gets copies.
inline bool MakeProgramFolder(const std::string& folder, const std::vector<std::string>& programs,
                              const std::vector<std::string>& plugins) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files{fs::path(ORVANTO_BIN_DIR) / "liborvanto-platform.so"};
  for (const std::string& name : programs) files.emplace_back(fs::path(ORVANTO_BIN_DIR) / name);
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(ORVANTO_BIN_DIR, ec))
    if (entry.path().extension() == ".osz") files.push_back(entry.path());
  files.insert(files.end(), plugins.begin(), plugins.end());
  fs::create_directories(folder, ec);
  for (const fs::path& file : files) {
    const fs::path target = fs::path(folder) / file.filename();
    fs::create_hard_link(file, target, ec);
    if (ec && !fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec)) return false;
  }
  return true;
}
