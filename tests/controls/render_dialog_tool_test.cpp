// orvanto-tool render-dialog opens a dialog headless and writes the picture the golden images hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "test_paths.h"

namespace controls_render_dialog_tool_test {

namespace {

namespace fs = std::filesystem;

// Runs the tool through the shell with its own home folder next to the output file. Because 2>&1
// joins both streams, errors receives all the tool prints, appended to what it already held. The
// result is the wait status from pclose, 0 only for a clean exit, or -1 when the pipe could not be
// opened.
int RunRenderDialog(const std::string& name, const std::string& out, std::string* errors) {
  const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:240x320 ORVANTO_HOME='" + out +
                              ".home' '" ORVANTO_BIN_DIR "/orvanto-tool' render-dialog '" + name + "' '" + out +
                              "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) errors->append(buf, n);
  return pclose(pipe);
}

TEST(RenderDialogTool, WritesTheGoldenPictureAndRefusesAnUnknownName) {
  // mkdtemp writes the folder's final name over the Xs, so this has to be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/orvanto-render-dialog-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string out = dir + "/equalizer.png";
  std::string errors;
  ASSERT_EQ(RunRenderDialog("equalizer", out, &errors), 0) << errors;
  std::string error;
  const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
  const auto golden = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(ORVANTO_FIXTURES "/dialogs/equalizer.png"), &error);
  ASSERT_TRUE(image && golden) << error;
  EXPECT_EQ(plat::gdi::CountDifferentPixels(*image, *golden, 0), 0u);

  // RunRenderDialog appends, so the text of the first run has to go before the exact comparison.
  errors.clear();
  EXPECT_NE(RunRenderDialog("nothing", dir + "/other.png", &errors), 0);
  // Compares the complete output, including the order of the names, so a dialog added to the
  // tool's list has to be added here too.
  EXPECT_EQ(errors,
            "orvanto-tool: no dialog named 'nothing' (equalizer, presets, name-list, name-list-edit, name-list-add, "
            "option-tree, choice-combo, select-bar, assign-button, options, options-vis, options-advanced, "
            "options-plugins, options-dsp, options-general, options-skins, options-buttons, options-associations, "
            "about, about-version, about-logos, about-copyrights, library-move, options-library, monitor-folders, "
            "exclude-folders, scan-progress, open, open-many, save, rename, browse, add-url, edit-entry, add-folder, "
            "organize-playlists, playlist, browser-reposition, browser-general, browser-subscriptions, browser-gestures, "
            "media-search, media-filter, podcasts, tags, artwork, lyrics, vis-fx, vis-albumart, dsp-boost, dsp-filters, "
            "dsp-pitch, dsp-stereo, dsp-surround, dsp-chorus, dsp-multi, today-options)\n");
  // A refused name must not leave a picture behind, not even an empty one.
  EXPECT_FALSE(fs::exists(dir + "/other.png"));
  fs::remove_all(dir);
}

}  // namespace

}  // namespace controls_render_dialog_tool_test
