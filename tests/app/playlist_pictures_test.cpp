// The playlist screen as orvanto-tool render-dialog draws it headless, against the golden pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace app_playlist_pictures_test {

namespace {

// Each case is one headless run of the tool: the environment fixes the screen size, the options
// pick the playlist and mode, and the picture that comes out is compared with the golden file of
// the same name and size. The case "edit" at 240x320 is held against screen-edit-240x320.png, so a
// new case needs a golden file named that way.
TEST(PlaylistScreenPictures, NormalEditEmptyAndSchemedAtBothSizes) {
  // The macro and the literal join at compile time, so the macro has to expand to a string
  // literal. The closing slash matters because file names are appended directly.
  const std::string fixtures = ORVANTO_FIXTURES "/playlist_screen/";
  struct Case {
    const char* size;
    const char* name;
    std::string options;
  } cases[] = {
      {"240x320", "normal", "--playlist '" + fixtures + "rows.m3u8'"},
      {"240x320", "edit", "--playlist '" + fixtures + "rows.m3u8' --edit"},
      // Rows that scroll: each grip stays clear of the scroll bar's zone at the right edge.
      {"240x320", "edit-scrolling", "--playlist '" + fixtures + "many.m3u8' --edit"},
      {"240x320", "empty", "--playlist '" + fixtures + "empty.m3u8'"},
      {"240x320", "scheme", "--playlist '" + fixtures + "rows.m3u8' --scheme '" + fixtures + "PLEDIT.TXT'"},
      {"480x640", "normal", "--playlist '" + fixtures + "rows.m3u8'"},
      {"480x640", "edit", "--playlist '" + fixtures + "rows.m3u8' --edit"},
      {"480x640", "edit-scrolling", "--playlist '" + fixtures + "many.m3u8' --edit"},
      {"480x640", "empty", "--playlist '" + fixtures + "empty.m3u8'"},
      {"480x640", "scheme", "--playlist '" + fixtures + "rows.m3u8' --scheme '" + fixtures + "PLEDIT.TXT'"},
      // A list too short for the hint below its usual top: all of it still shows.
      {"240x250", "empty", "--playlist '" + fixtures + "empty.m3u8'"},
  };
  TestDir dir;
  for (const Case& c : cases) {
    // Name and size together keep the outputs of all cases apart in the one directory, as in
    // empty-240x250.png.
    const std::string out = dir / (std::string(c.name) + "-" + c.size + ".png");
    const ToolRun run = RunTool(dir, "render-dialog playlist '" + out + "' " + c.options, "null",
                                std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:") + c.size + " ");
    // A failed run leaves no picture worth reading, so the whole test stops here with the tool's
    // error text.
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    // The image is dereferenced just below, so an unreadable file must end the test first.
    ASSERT_TRUE(image) << error;
    gdi_test::ExpectMatchesGolden(*image, fixtures + "screen-" + c.name + "-" + c.size + ".png");
  }
}

// The playlist path lies in the test's own directory, where nothing creates it.
TEST(PlaylistScreenPictures, RefusesAMissingPlaylistFile) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "render-dialog playlist '" + (dir / "out.png") + "' --playlist '" +
                                       (dir / "missing.m3u8") + "'");
  EXPECT_NE(run.status, 0);
  // Only the end of the message is matched, because the directory in front of the file name is not
  // fixed.
  EXPECT_NE(run.err.find("missing.m3u8 is not a file"), std::string::npos) << run.err;
}

}  // namespace

}  // namespace app_playlist_pictures_test
