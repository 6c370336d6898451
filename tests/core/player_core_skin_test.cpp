// The core takes the skin: it holds it (with the deleter it came with) and hands it to the skin view,
// after pausing the visualization.
#include "core_fixture.h"

namespace orv::testing::core_player_core_skin_test {
namespace {

class CoreSkin : public CoreFixture {};

TEST_F(CoreSkin, SetSkinHoldsTheSkinAndTellsTheView) {
  PlayerCore& c = MakeCore();
  c.Start();
  log.clear();
  c.SetSkin(nullptr);  // no skin before and none after: nothing to do
  EXPECT_TRUE(log.empty());

  int token = 0, deletions = 0;
  std::shared_ptr<Skin> skin(reinterpret_cast<Skin*>(&token), [&deletions](Skin*) { ++deletions; });
  c.SetSkin(skin);
  skin.reset();
  EXPECT_EQ(deletions, 0);  // the core keeps it
  EXPECT_EQ(log, (std::vector<std::string>{"vis.suspend:1", "skin.set"}));

  log.clear();
  c.SetSkin(nullptr);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"vis.suspend:1", "skin.set:none"}));
  c.Shutdown();
}

TEST_F(CoreSkin, ShutdownLetsGoOfTheSkin) {
  PlayerCore& c = MakeCore();
  c.Start();
  int token = 0, deletions = 0;
  c.SetSkin(std::shared_ptr<Skin>(reinterpret_cast<Skin*>(&token), [&deletions](Skin*) { ++deletions; }));
  c.Shutdown();
  EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace orv::testing::core_player_core_skin_test
