// The visualization's controls through the real player core and skin view: the steps a tap asks of the
// panel, and the playlist's area that steps it only while the display tick runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "core/neighbours/main_window.h"
#include "playlist/color_scheme.h"
#include "skin_binding_support.h"
#include "support/classic_skin_archive.h"
#include "support/test_dir.h"

namespace skinview_test::skin_vis_binding_test {
namespace {

// The panel's mode steps, in order, and the colours and rectangles it was given last.
class StepPanel final : public orv::NullVisPanel {
 public:
  std::vector<int32_t>* steps = nullptr;
  orv::VisColorBlock* colors = nullptr;
  plat::ui::RECT* small = nullptr;
  void CycleMode(int32_t direction) override { steps->push_back(direction); }
  void SetVisColors(const orv::VisColorBlock& block) override { *colors = block; }
  void SetSmallRect(const plat::ui::RECT& rect) override { *small = rect; }
};

// The stand-in main window, with the display tick's state as the test sets it.
class TickLink final : public orv::MainWindowLink {
 public:
  bool ticking = false;
  void SetTimer(uint32_t id, uint32_t ms) override { base_->SetTimer(id, ms); }
  void KillTimer(uint32_t id) override { base_->KillTimer(id); }
  void SetMainWindowMode(uint32_t mode) override { base_->SetMainWindowMode(mode); }
  bool AskYesNo(const std::u16string& t, const std::u16string& c) override { return base_->AskYesNo(t, c); }
  bool IsStylusDown() override { return false; }
  void NotifyUserActivity(uint32_t flag) override { base_->NotifyUserActivity(flag); }
  bool IsDisplayTickRunning() override { return ticking; }

 private:
  std::unique_ptr<orv::MainWindowLink> base_ = orv::MakeMainWindowStandIn();
};

class VisBinding : public RealCoreSkin {
 protected:
  void SetUp() override {
    factory_.makeVisPanel = [this] {
      auto panel = std::make_unique<StepPanel>();
      panel->steps = &steps;
      panel->colors = &colors;
      panel->small = &small;
      return panel;
    };
    environment_.mainWindow = &link;
  }
  // The core goes before the link it was given.
  void TearDown() override {
    RealCoreSkin::TearDown();
    if (core) core->Shutdown();
    orv::testing::ForgetPlayerCore();
  }
  // What a tap on the control asks of the panel.
  std::vector<int32_t> Steps(orv::SkinElement* element, orv::UINT message, bool flagged = false) {
    steps.clear();
    if (flagged)
      core->CycleVisMode(true);
    else
      Notify(element, message, 0);
    return steps;
  }
  std::vector<int32_t> steps;
  orv::VisColorBlock colors{};
  plat::ui::RECT small{};
  TickLink link;
};

TEST_F(VisBinding, TapsStepTheModeAsThePlayerAndTheSkinSay) {
  Start();
  orv::SkinLabel* list = win.AddLabel(u"PLAYLISTLIST");
  orv::SkinElement* small = win.AddButton(u"VISSMALL", 10, 10);
  orv::SkinElement* toggle = win.AddButton(u"VISTOGGLE", 40, 10);
  Show();
  using List = std::vector<int32_t>;
  // Stopped: a tap goes back (off and album art); the flagged step does nothing.
  EXPECT_EQ(Steps(small, orv::WMU_SKIN_CLICKED), List{-1});
  EXPECT_EQ(Steps(toggle, orv::WMU_SKIN_CLICKED), List{});
  // The playlist's area steps only while the display tick runs.
  EXPECT_EQ(Steps(list, orv::WMU_SKIN_LABELCLICKED), List{});
  link.ticking = true;
  EXPECT_EQ(Steps(list, orv::WMU_SKIN_LABELCLICKED), List{-1});

  // Playing (the end of the stream waits in the queue): a skin with VISSMALL keeps the small view.
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  EXPECT_EQ(Steps(small, orv::WMU_SKIN_CLICKED), List{0});
  EXPECT_EQ(Steps(list, orv::WMU_SKIN_LABELCLICKED), List{0});
  EXPECT_EQ(Steps(toggle, orv::WMU_SKIN_CLICKED), List{1});
  EXPECT_EQ(Steps(nullptr, 0, true), List{1});
  core->Stop(1);
}

TEST_F(VisBinding, WithoutVisSmallAPlayingTapStepsOn) {
  Start();
  orv::SkinElement* large = win.AddButton(u"VISLARGE", 10, 10);
  Show();
  core->Play(0);
  ASSERT_TRUE(core->IsPlaying());
  EXPECT_EQ(Steps(large, orv::WMU_SKIN_CLICKED), std::vector<int32_t>{1});
  core->Stop(1);
}

TEST_F(VisBinding, AClassicSkinsOwnColoursReachThePanelAndTheUsersPackageStays) {
  Start();
  TestDir dir;
  const std::string package = dir / "classic.wsz";
  ASSERT_TRUE(classic_skin_test::WriteClassicArchive(package, classic_skin_test::WithClassicColours()));
  auto skin = std::make_shared<orv::Skin>(win.window, nullptr);
  ASSERT_TRUE(skin->LoadFile(plat::text::Utf8ToUtf16(package)));
  core->SetSkin(skin);
  // The flag is meant for the built-in skin's unpacked copy: a package of the user's is kept.
  core->LoadClassicSkinColors(true);
  EXPECT_TRUE(std::filesystem::exists(package));
  EXPECT_EQ(colors.colors[0], 0x181008u);   // 8, 16, 24
  EXPECT_EQ(colors.colors[9], 0x003890u);   // the tenth line
  EXPECT_EQ(colors.colors[10], 0x29DEBDu);  // a default: 189, 222, 41
  EXPECT_EQ(orv::GetPlaylistColorScheme().normal, 0x00FF00u);
  plat::ui::RECT vis{};
  ASSERT_TRUE(view->GetElementRect(u"VISSMALL", 0, &vis));
  EXPECT_EQ(small, vis);
}

}  // namespace
}  // namespace skinview_test::skin_vis_binding_test
