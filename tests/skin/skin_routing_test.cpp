// Stylus input injected through the window manager reaches the skin's elements, and the window gets
// exactly the notifications a user's taps and slides should give.
#include <gtest/gtest.h>

#include "skin/skin_button.h"
#include "skin/skin_panel.h"
#include "skin_core_support.h"

namespace skin_skin_routing_test {

using namespace orv;
using namespace skincore_test;
using plat::ui::StylusAction;

namespace {

// Lays out a 240 x 320 window with a button, an on/off switch, two grouped keys, an ungrouped
// button and a panel with a button of its own. The scenarios' points are chosen against these
// rectangles.
class SkinCoreRouting : public SkinWindowTest {
 protected:
  SkinCoreRouting() : SkinWindowTest(240, 320) {}
  void SetUp() override {
    AddButton(skin_, u"PLAY", 10, 10, 40, 40);
    Add(skin_, Describe(kSkinKindOnOff, u"SHUFFLE", {0, 0, 0, 0, 10, 60, 40, 40}, {10, 60, 50, 100}));
    // Elements added after this line belong to group 1 until the line with -1 ends it, so KEY1 and
    // KEY2 share a group and OUT does not.
    Add(skin_, Describe(kSkinKindGroup, u"", {1}));
    AddButton(skin_, u"KEY1", 60, 10, 30, 30);
    AddButton(skin_, u"KEY2", 90, 10, 30, 30);
    Add(skin_, Describe(kSkinKindGroup, u"", {-1}));
    AddButton(skin_, u"OUT", 130, 10, 30, 30);
    auto* panel =
        static_cast<SkinPanel*>(Add(skin_, Describe(kSkinKindPanel, u"EQPANEL", {0, 200, 100, 100, 1, 0, 0})));
    Skin* nested = panel->GetNestedSkin();
    // The nested button's region counts from the panel's corner at (0, 200), so it covers (10,
    // 210) to (30, 230) in the window and the tap at (15, 215) hits it.
    nested->AddElementToCurrentGroup(SkinElementFactory(
        nested, Describe(kSkinKindButton, u"INNER", {0, 0, 10, 10, 20, 20, 0, 0, 0, 0}, {10, 10, 30, 30})));
    Pump();
    window_.log.clear();
  }
};

}  // namespace

// The last digit after "pressed" is the new state. The leading 1 comes with the stylus going down
// or lifting, and with a slide that starts a press on another key of the group; sliding off or
// back onto the same button lacks it. PLAY ends at x = 50, so 55 is outside and 45 inside. In
// fa0032 the point is packed as y and x: 0xfa = 250, 0x32 = 50.
TEST_F(SkinCoreRouting, TapsAndSlidesGiveExactNotifications) {
  const std::vector<Scenario> scenarios = {
      {"tap", {{Op::Down, 20, 20}, {Op::Up, 20, 20}}, {"pressed 10001 PLAY", "pressed 10000 PLAY", "clicked 0 PLAY"}},
      {"slide out and lift",
       {{Op::Down, 20, 20}, {Op::Move, 200, 150}, {Op::Up, 200, 150}},
       {"pressed 10001 PLAY", "pressed 0 PLAY"}},
      {"slide out and back",
       {{Op::Down, 20, 20}, {Op::Move, 55, 20}, {Op::Move, 45, 20}, {Op::Up, 45, 20}},
       {"pressed 10001 PLAY", "pressed 0 PLAY", "pressed 1 PLAY", "pressed 10000 PLAY", "clicked 0 PLAY"}},
      {"on/off tap",
       {{Op::Down, 20, 70}, {Op::Up, 20, 70}},
       {"pressed 10001 SHUFFLE", "pressed 10000 SHUFFLE", "toggled 1 SHUFFLE"}},
      {"slide within a group moves the press",
       {{Op::Down, 70, 20}, {Op::Move, 100, 20}, {Op::Up, 100, 20}},
       {"pressed 10001 KEY1", "pressed 0 KEY1", "pressed 10001 KEY2", "pressed 10000 KEY2", "clicked 0 KEY2"}},
      {"slide onto a button outside the group does not",
       {{Op::Down, 70, 20}, {Op::Move, 140, 20}, {Op::Up, 140, 20}},
       {"pressed 10001 KEY1", "pressed 0 KEY1"}},
      {"tap on no element", {{Op::Down, 200, 150}, {Op::Up, 200, 150}}, {}},
      {"tap on a panel's nested button",
       {{Op::Down, 15, 215}, {Op::Up, 15, 215}},
       {"pressed 10001 INNER", "pressed 10000 INNER", "clicked 0 INNER"}},
      // The repeated press of the routing reaches the window too; the point is in the owner skin's terms.
      {"tap on a panel where its skin has nothing",
       {{Op::Down, 50, 250}, {Op::Up, 50, 250}},
       {"panel-down fa0032 EQPANEL", "panel-down fa0032 EQPANEL", "panel-up fa0032 EQPANEL"}},
  };
  window_.ExpectScenarios(scenarios);
}

TEST_F(SkinCoreRouting, AStateSetDuringAPressHoldsForThatPressOnly) {
  auto* shuffle = static_cast<SkinOnOff*>(skin_.FindElement(kSkinKindOnOff, u"SHUFFLE"));
  window_.Tap(StylusAction::Down, 20, 70);
  // Without the mark this leaves on the press, lifting would flip the state from 1 back to 0.
  shuffle->SetState(1);  // the player mirrors its own state while the finger is down
  window_.Tap(StylusAction::Up, 20, 70);
  EXPECT_EQ(shuffle->GetState(), 1);
  EXPECT_FALSE(shuffle->IsStateSetDuringPress());
  // The next tap toggles again.
  window_.Run({{Op::Down, 20, 70}, {Op::Up, 20, 70}});
  EXPECT_EQ(window_.log,
            (std::vector<std::string>{"pressed 10001 SHUFFLE", "pressed 10000 SHUFFLE", "toggled 1 SHUFFLE",
                                      "pressed 10001 SHUFFLE", "pressed 10000 SHUFFLE", "toggled 0 SHUFFLE"}));
  // A release outside ends it too.
  window_.Tap(StylusAction::Down, 20, 70);
  shuffle->SetState(1);
  // The slide to (200, 150) ends the press without a toggle and must clear the mark too. The full
  // tap after it then flips 1 to 0; with the mark still set it would stay 1.
  window_.Run({{Op::Move, 200, 150}, {Op::Up, 200, 150}, {Op::Down, 20, 70}, {Op::Up, 20, 70}});
  EXPECT_EQ(shuffle->GetState(), 0);
}

}  // namespace skin_skin_routing_test
