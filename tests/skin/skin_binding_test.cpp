// The control binding through the real player core (the null audio device) and a real skin: controls
// tapped by injected stylus input or notified as the elements notify, and what the core then does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pluginapi/host_requests.h"
#include "skin_binding_support.h"

namespace skinview_test::skin_skin_binding_test {
namespace {

using orv::PlayerCore;

uint32_t g_lastMenuKind = 0;
// A plug-in's handler that takes only the menu query and notes the menu's kind.
int32_t MenuHandler(uint32_t code, void* in, uint32_t, void*, uint32_t*) {
  if (code & orv::HOSTREQ_PROBE) {
    const uint32_t asked = code & ~orv::HOSTREQ_PROBE;
    return asked == 0 || asked == orv::HOSTREQ_MENU_QUERY ? 0 : orv::kHandlerNotHandled;
  }
  if (code == orv::HOSTREQ_MENU_QUERY && in) g_lastMenuKind = *static_cast<uint32_t*>(in);
  return orv::kHandlerNotHandled;
}

class SkinBinding : public RealCoreSkin {};

TEST_F(SkinBinding, APlayButtonTappedStartsPlaybackAndStopStopsIt) {
  Start();
  win.AddButton(u"PLAY", 10, 10);
  win.AddButton(u"STOP", 40, 10);
  Show();
  orv::testing::g_realCoreEndReason = -1;
  Tap(15, 15);
  // The null device takes the file at once: by the end of the tap's messages it may have played out.
  EXPECT_TRUE(core->IsPlaying() || orv::testing::g_realCoreEndReason == static_cast<int32_t>(orv::kEosEnded));
  EXPECT_EQ(core->GetCurrentFile(), path);
  core->Play(1);
  Tap(45, 15);
  EXPECT_FALSE(core->IsPlaying());
  // A control named in any case runs the same row.
  Click(u"Play");
  EXPECT_TRUE(core->IsPlaying());
  // Event 23 runs the click row for a control the skin lacks.
  core->Stop(1);
  orv::SkinClickCommand play{u"play", 0, orv::WMU_SKIN_CLICKED, 0};
  EXPECT_EQ(core->SendPlayerEvent(23, reinterpret_cast<intptr_t>(&play)), 0);
  EXPECT_TRUE(core->IsPlaying());
}

TEST_F(SkinBinding, ToggledShuffleAndMuteSetTheCore) {
  Start();
  orv::SkinOnOff* shuffle = win.AddOnOff(u"SHUFFLE", 10, 40);
  win.AddOnOff(u"MUTE", 40, 40);
  Show();
  const bool before = core->IsShuffle();
  Tap(15, 45);
  EXPECT_EQ(core->IsShuffle(), !before);
  EXPECT_EQ(shuffle->GetState(), before ? 0 : 1);
  Tap(45, 45);
  EXPECT_TRUE(core->IsMuted());
  EXPECT_EQ(win.State(u"MUTE"), 1);
}

TEST_F(SkinBinding, SeekButtonsByNameSeekByTheirMilliseconds) {
  Start();
  Show();
  core->Play(1);  // paused: the position moves only by seeking
  ASSERT_TRUE(core->IsPlaying());
  core->Seek(6000, 0);
  struct Case {
    const char16_t* name;
    int32_t expected;
  };
  constexpr int32_t kEnd = -1;  // the track's last millisecond
  // Steps beyond an hour either way (down to INT32_MIN) are held to an hour.
  const Case cases[] = {
      {u"SEEKBACK_2500", 3500},       {u"SEEKBACK_x", 3500},          {u"SEEKFWD_0", 3500},
      {u"seekfwd_1000", 4500},        {u"SEEKBACK10", 0},             {u"SEEKBACK_-2147483648", kEnd},
      {u"SEEKFWD_-2147483648", 0},    {u"SEEKFWD_2147483647", kEnd},  {u"SEEKBACK_2147483647", 0},
  };
  for (const Case& c : cases) {
    Click(c.name);
    const int32_t expected = c.expected == kEnd ? core->GetLength() - 1 : c.expected;
    EXPECT_NEAR(core->GetPosition(), expected, 100) << plat::text::Utf16ToUtf8(c.name);
  }
}

TEST_F(SkinBinding, CustomMenuIsOfferedToThePluginsAsItsKind) {
  Start();
  Show();
  core->modules().AddHostHandler(&MenuHandler);
  g_lastMenuKind = 0;
  Click(u"CUSTOMMENU_3");
  EXPECT_EQ(g_lastMenuKind, 103u);
  core->modules().RemoveHostHandler(&MenuHandler);
}

TEST_F(SkinBinding, RatingStepsThroughTheStarsAndStoresTheRating) {
  Start();
  orv::SkinCountButton* rating = win.AddCount(u"RATING", 6, 10, 80);
  Show();
  core->Play(1);
  struct Case {
    int32_t from, to, stored;
  };
  for (const Case& c : {Case{5, 0, 0}, Case{0, 1, 1}, Case{3, 4, 75}}) {
    rating->SetState(c.from);
    Notify(rating, orv::WMU_SKIN_CLICKED, 0);
    EXPECT_EQ(rating->GetState(), c.to);
    int32_t stored = -1;
    EXPECT_TRUE(orv::ItemGetInt(*core->CurrentItem().get(), 0x203EA, 0, &stored));
    EXPECT_EQ(stored, c.stored);
  }
}

TEST_F(SkinBinding, RatingWaitsForTheLibrary) {
  Start(false);
  orv::SkinCountButton* rating = win.AddCount(u"RATING", 6, 10, 80);
  Show();
  rating->SetState(2);
  Notify(rating, orv::WMU_SKIN_CLICKED, 0);
  EXPECT_EQ(rating->GetState(), 2);
}

TEST_F(SkinBinding, RatingWithNothingPlayingStoresNothingAndShowsNoChange) {
  Start();
  orv::SkinCountButton* rating = win.AddCount(u"RATING", 6, 10, 80);
  Show();
  ASSERT_EQ(orv::ItemSource(*core->CurrentItem().get()), u"");  // nothing opened yet: an item without a source
  rating->SetState(2);
  Notify(rating, orv::WMU_SKIN_CLICKED, 0);
  EXPECT_EQ(rating->GetState(), 2);
}

TEST_F(SkinBinding, BackAndNextPressesBecomeHoldActions) {
  Start();
  win.AddButton(u"BACK", 10, 10);
  Show();
  struct Case {
    const char* name;
    std::vector<std::pair<ui::StylusAction, orv::POINT>> steps;
    std::vector<std::pair<orv::WPARAM, orv::LPARAM>> actions;
  };
  const Case cases[] = {
      {"press and release", {{ui::StylusAction::Down, {15, 15}}, {ui::StylusAction::Up, {15, 15}}}, {{6, 1}, {6, 2}}},
      {"slide off",
       {{ui::StylusAction::Down, {15, 15}}, {ui::StylusAction::Move, {100, 100}}, {ui::StylusAction::Up, {100, 100}}},
       {{6, 1}, {6, 7}}},
  };
  for (const Case& c : cases) {
    win.log.actions.clear();
    for (const auto& [action, at] : c.steps) {
      ui::InjectStylus(action, at);
      skincore_test::Pump();
    }
    EXPECT_EQ(win.log.actions, c.actions) << c.name;
  }
}

TEST_F(SkinBinding, SlidersSetVolumeEqualizerAndTrackPosition) {
  Start();
  TestSlider* horizontal = win.AddSlider(u"VOLUME", 1);
  Show();
  Notify(horizontal, orv::WMU_SKIN_VALUECHANGED, 50 | (100 << 16));
  EXPECT_EQ(core->GetVolume(), 127);
  // A slider of no range changes nothing.
  Notify(horizontal, orv::WMU_SKIN_VALUECHANGING, 50);
  EXPECT_EQ(core->GetVolume(), 127);
  win.skin->DeleteElements();
  TestSlider* vertical = win.AddSlider(u"VOLUME", 2);
  Notify(vertical, orv::WMU_SKIN_VALUECHANGED, 25 | (100 << 16));
  EXPECT_EQ(core->GetVolume(), 191);

  TestSlider* band = win.AddSlider(u"EQUALIZER4");
  Notify(band, orv::WMU_SKIN_VALUECHANGING, 80 | (100 << 16));
  const int32_t before = core->GetEqValue(4);
  EXPECT_NE(before, 50);  // the changing value is not taken
  Notify(band, orv::WMU_SKIN_VALUECHANGED, 80 | (100 << 16));
  EXPECT_EQ(core->GetEqValue(4), 50);

  TestSlider* track = win.AddSlider(u"TRACK");
  core->Play(1);
  Notify(track, orv::WMU_SKIN_VALUECHANGING, 25 | (100 << 16));
  EXPECT_EQ(view->HeldTrackValue(), 25 | (100 << 16));
  Notify(track, orv::WMU_SKIN_VALUECHANGED, 50 | (100 << 16));
  EXPECT_EQ(view->HeldTrackValue(), -1);
  EXPECT_NEAR(core->GetPosition(), 5000, 100);
}

TEST_F(SkinBinding, LabelsAndTogglesRunTheirRows) {
  Start();
  orv::SkinLabel* trackView = win.AddLabel(u"TRACKVIEW");
  orv::SkinOnOff* eqOn = win.AddOnOff(u"EQON", 10, 40);
  win.AddOnOff(u"EQUALIZER", 40, 40);
  Show();
  orv::Settings& settings = core->settings();
  const int32_t elapsed = settings.showingElapsed;
  Notify(trackView, orv::WMU_SKIN_LABELCLICKED, 0);
  EXPECT_EQ(settings.showingElapsed, elapsed ? 0 : 1);
  Notify(trackView, orv::WMU_SKIN_LABELCLICKED, 0);
  EXPECT_EQ(settings.showingElapsed, elapsed);

  const int32_t on = core->GetEqValue(-2);
  Notify(eqOn, orv::WMU_SKIN_TOGGLED, on ? 0 : 1);
  EXPECT_EQ(core->GetEqValue(-2), on ? 0 : 1);
  EXPECT_EQ(win.State(u"EQUALIZER"), on ? 0 : 1);

  // PLAYPAUSE plays when stopped and pauses while playing.
  SkinElement* playPause = win.AddOnOff(u"PLAYPAUSE", 70, 40);
  Notify(playPause, orv::WMU_SKIN_TOGGLED, 1);
  EXPECT_TRUE(core->IsPlaying());
  EXPECT_EQ(core->IsPaused(), 0);
  Notify(playPause, orv::WMU_SKIN_TOGGLED, 0);
  EXPECT_EQ(core->IsPaused(), 1);
}

TEST_F(SkinBinding, PlayPauseTappedWithNothingToPlayStaysOff) {
  Start();
  orv::SkinOnOff* playPause = win.AddOnOff(u"PLAYPAUSE", 10, 40);
  Show();
  core->GetPlaylist()->Clear();
  Tap(15, 45);
  EXPECT_FALSE(core->IsPlaying());
  EXPECT_EQ(playPause->GetState(), 0);
}

}  // namespace
}  // namespace skinview_test::skin_skin_binding_test
