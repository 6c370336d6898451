// The skin view's fields on real labels and sliders made by the element factory, driven by the real
// player core; and the harness's render of the built-in skin while a file plays. Built only once the
// label and slider code is in the tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/text/utf.h"
#include "skin_binding_support.h"
#include "test_paths.h"

namespace skinview_test::skin_skin_view_fields_test {
namespace {

using skincore_test::Add;
using skincore_test::Describe;

orv::SkinLabel* AddRealLabel(Skin& skin, std::u16string name, orv::RECT place) {
  return static_cast<orv::SkinLabel*>(Add(skin, Describe(orv::kSkinKindLabel, std::move(name), {0, 0, 0}, place)));
}

class SkinViewOnRealFields : public RealCoreSkin {};

TEST_F(SkinViewOnRealFields, TheTimeAndTitleLabelsFollowThePlayingFile) {
  Start();
  AddRealLabel(*win.skin, u"TRACKLENGTH", {0, 0, 200, 16});
  AddRealLabel(*win.skin, u"SONGTITLE", {0, 20, 200, 36});
  AddRealLabel(*win.skin, u"PLAYLISTINDEXCOUNT", {0, 40, 200, 56});
  Show();
  EXPECT_EQ(win.Text(u"SONGTITLE"), u"Welcome To Orvanto 4.1");
  core->Play(1);
  core->Seek(65000, 0);
  core->UpdateDisplay();
  EXPECT_EQ(win.Text(u"TRACKLENGTH"), u" 00:01:05");
  EXPECT_NE(win.Text(u"SONGTITLE"), u"Welcome To Orvanto 4.1");
  EXPECT_EQ(win.Text(u"SONGTITLE").substr(0, 3), u"1. ");
  EXPECT_EQ(win.Text(u"PLAYLISTINDEXCOUNT"), u"1 of 1");
}

TEST_F(SkinViewOnRealFields, ASliderDraggedByTheStylusSetsTheVolumeAndItsLabelFollows) {
  Start();
  skincore_test::CacheBitmap(900, 220, 20, [](int, int) { return 0x808080u; });
  // A 200-pixel horizontal track with a 10-pixel thumb: thumb centres 15..205.
  Add(*win.skin,
      Describe(orv::kSkinKindSlider, u"VOLUME", {1, 900, 1, 0, 10, 100, 200, 20, 10, 20, 10, 20}, {10, 100, 210, 120}));
  AddRealLabel(*win.skin, u"VOLUMEPERCENT", {0, 0, 100, 16});
  Show();
  for (auto [action, x] : {std::pair{ui::StylusAction::Down, 20}, std::pair{ui::StylusAction::Move, 110},
                           std::pair{ui::StylusAction::Up, 110}}) {
    ui::InjectStylus(action, {x, 110});
    skincore_test::Pump();
  }
  EXPECT_EQ(core->GetVolume(), 127);  // 95 of 190 pixels
  EXPECT_EQ(win.Text(u"VOLUMEPERCENT"), u"49%");

  // Muted, the slider stands at nothing and returns to the volume after.
  orv::SkinElement* slider = win.skin->FindElement(orv::kSkinKindSlider, u"VOLUME");
  auto position = [&] { return slider->HandleMessage(win.skin->GetWindow(), orv::WMU_ELEMENT_GETVALUE, 0, 0) & 0xFFFF; };
  const auto shown = position();
  EXPECT_NE(shown, 0);
  core->SetMute(true);
  EXPECT_EQ(position(), 0);
  core->SetMute(false);
  EXPECT_EQ(position(), shown);
}

// The harness plays a file headless and renders the built-in skin at that moment: the welcome title when
// stopped; the entry's title, the time and the pause button while playing; the play button when paused.
TEST(SkinViewRender, TheBuiltInSkinShowsStoppedPlayingAndPaused) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/orvanto-skin-view-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  ASSERT_TRUE(WriteSilentWave(dir + "/song.wav", 200000));
  auto render = [&](const std::string& name, const std::string& options) {
    const std::string command = "ORVANTO_DISPLAY=none ORVANTO_DEVICE=pocketpc:480x640 ORVANTO_HOME='" + dir +
                                "/home' '" ORVANTO_BIN_DIR "/orvanto-tool' render-skin '" + dir + "/" + name + "' " +
                                options + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(dir + "/" + name), &error);
    EXPECT_TRUE(image) << error;
    if (image) gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/skin/view-") + name, 8);
    return image ? image->rgb : std::vector<uint8_t>{};
  };
  const auto stopped = render("stopped.png", "");
  const auto playing = render("playing.png", "--play '" + dir + "/song.wav' --at 65");
  const auto paused = render("paused.png", "--play '" + dir + "/song.wav' --at 65 --pause");
  EXPECT_NE(stopped, playing);
  EXPECT_NE(playing, paused);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace skinview_test::skin_skin_view_fields_test
