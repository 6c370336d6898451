#pragma once
// A program folder of the tests' own for the skin files beside the program, and a data folder (with its
// settings store) of its own for the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/message_box.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/ui_cache.h"
#include "skin_core_support.h"
#include "skin_package_writer.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace skin_test {

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }
inline std::string U8(std::u16string_view text) { return plat::text::Utf16ToUtf8(text); }

class SkinPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings object lives for the process: its store stays in one data folder.
    static TestDir* home = new TestDir;
    env_.Set("ORVANTO_HOME", home->path());
    plat::folders::SetProgramFolder(program_.u());
    orv::InstallSkinFileTypes();
  }
  void TearDown() override { plat::folders::SetProgramFolder({}); }

  // Writes a package into the program folder; its full path.
  std::u16string Package(const std::string& name, const std::vector<Member>& members) {
    WritePackage(program_ / name, members);
    return program_.u(name);
  }

  TestDir program_;
  EnvGuard env_;
  plat::controls::ScriptedAnswerer answers_;  // the zip layer's boxes come here
};

// A skin in a real window of width x height over the tests' program folder; what it loaded goes with it.
template <int Width, int Height>
class SkinPackagesInWindow : public SkinPackages {
 protected:
  void TearDown() override {
    window_.skin = nullptr;
    skin_.DeleteElements();
    orv::UICache::Release();
    SkinPackages::TearDown();
  }

  skincore_test::SkinWindow window_{Width, Height};
  orv::Skin skin_{window_.window, nullptr};
};

}  // namespace skin_test
