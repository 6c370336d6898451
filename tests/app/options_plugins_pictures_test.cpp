// orvanto-tool render-dialog options-plugins draws the Plugins page over the plug-ins beside the tool: a
// copy of the tool in a folder that holds the options test plug-ins, at both device screens; the pictures
// must match the golden images.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace app_options_plugins_pictures_test {

namespace {

namespace fs = std::filesystem;

TEST(OptionsPluginsPictures, ThePluginsPageMatchesTheGoldenImagesAtBothScreens) {
  TestDir program;
  for (const char* name : {"orvanto-tool", "liborvanto-platform.so"})
    fs::copy_file(fs::path(ORVANTO_BIN_DIR) / name, fs::path(program.path()) / name);
  for (const fs::directory_entry& entry : fs::directory_iterator(ORVANTO_APP_OPTIONS_PLUGINS))
    fs::copy_file(entry.path(), fs::path(program.path()) / entry.path().filename());
  for (const char* size : {"240x320", "480x640"}) {
    const std::string tag = std::string("options-plugins-") + size;
    SCOPED_TRACE(tag);
    TestDir dir;
    const std::string out = dir / (tag + ".png");
    const std::string command = "ORVANTO_HOME='" + dir.path() + "' ORVANTO_AUDIO=null ORVANTO_DISPLAY=none " +
                                "ORVANTO_DEVICE=pocketpc:" + size + " '" + program / "orvanto-tool" +
                                "' render-dialog options-plugins '" + out + "' 2>'" + dir / "err.txt" + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(dir / "err.txt");
    std::string error;
    const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(image) << error;
    gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/app/") + tag + ".png", 8);
  }
}

}  // namespace

}  // namespace app_options_plugins_pictures_test
