// Every effect's settings dialog embedded in the DSP page, drawn by orvanto-tool render-dialog from a
// fresh data folder (the modules' defaults), against the golden pictures.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace dsp_suite_dialog_pictures_test {

namespace {

// Runs the tool once per listed dialog and size, reads back the PNG it wrote and compares it with
// the stored one. A failed run or an unreadable picture ends the whole test, leaving later cases
// unchecked.
TEST(DspDialogPictures, AsTheGoldenPicturesHoldThem) {
  const struct {
    const char* name;
    const char* size;
  } cases[] = {{"dsp-boost", "240x320"},    {"dsp-filters", "240x320"}, {"dsp-pitch", "240x320"},
               {"dsp-stereo", "240x320"},   {"dsp-surround", "240x320"}, {"dsp-chorus", "240x320"},
               {"dsp-multi", "240x320"},    {"dsp-boost", "480x640"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.size);
    // Made anew for each case, since every run writes the same dialog.png and must not meet an
    // earlier case's files.
    TestDir home;
    const std::string out = home / "dialog.png";
    const ToolRun run = RunTool(home, std::string("render-dialog ") + c.name + " '" + out + "'", "null",
                                std::string("ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:") + c.size + " ");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(picture) << error;
    // Name and size also pick the fixture, so dsp-boost at 480x640 needs dsp-boost-480x640.png; a
    // new case needs its own picture.
    gdi_test::ExpectMatchesGolden(*picture, std::string(ORVANTO_FIXTURES "/dsp_suite/") + c.name + "-" + c.size + ".png",
                                  2);
  }
}

}  // namespace

}  // namespace dsp_suite_dialog_pictures_test
