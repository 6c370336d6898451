// The visualization's controls through the real player core and skin view: the steps a tap asks of the
// panel, and the playlist's area that steps it only while the display tick runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/neighbours/main_window.h"
#include "skin_binding_support.h"

namespace skinview_test {
namespace {

// The panel's mode steps, in order.
class StepPanel final : public orv::NullVisPanel {
 public:
  std::vector<int32_t>* steps = nullptr;
  void CycleMode(int32_t direction) override { steps->push_back(direction); }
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

}  // namespace
}  // namespace skinview_test
