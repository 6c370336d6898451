// The control binding through the real player core (the null audio device) and a real skin: controls
// tapped by injected stylus input or notified as the elements notify, and what the core then does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/core_factory.h"
#include "core/media_item_ref.h"
#include "core/player_core.h"
#include "core/real_core_window.h"
#include "foundation/settings.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "pluginapi/host_requests.h"
#include "skin_view_support.h"

namespace skinview_test {
namespace {

using orv::PlayerCore;

// The library stand-in, reporting itself open or not.
class StatusLibrary final : public orv::CoreLibrary {
 public:
  explicit StatusLibrary(bool open) : open_(open) {}
  void SetMemoryLimits(uint32_t a, uint32_t b, uint32_t c) override { base_->SetMemoryLimits(a, b, c); }
  void OpenLogFile(std::u16string_view p) override { base_->OpenLogFile(p); }
  void SetBehaviorFlags(uint32_t f) override { base_->SetBehaviorFlags(f); }
  void AddUserTag(uint32_t t) override { base_->AddUserTag(t); }
  void AddKeptTag(uint32_t t) override { base_->AddKeptTag(t); }
  void Subscribe(int32_t e, orv::LibraryEventCallback c) override { base_->Subscribe(e, std::move(c)); }
  void Unsubscribe(int32_t e) override { base_->Unsubscribe(e); }
  void Start(std::u16string_view p) override { base_->Start(p); }
  void Reopen() override {}
  void Shutdown(bool c) override { base_->Shutdown(c); }
  void SetFlags(uint32_t b, uint32_t m) override { base_->SetFlags(b, m); }
  int32_t GetStatus(orv::LibraryStatus* status) override {
    status->isOpen = open_ ? 1 : 0;
    return 0;
  }
  void ReserveSpace() override {}
  void TuneCacheSize() override {}
  int32_t IsSourceStale(std::u16string_view s, bool* stale) override { return base_->IsSourceStale(s, stale); }
  int32_t MarkSourceMissing(std::u16string_view s, bool p) override { return base_->MarkSourceMissing(s, p); }
  int32_t MarkSourcePresent(std::u16string_view s, bool p) override { return base_->MarkSourcePresent(s, p); }
  void InvalidateLocalSources() override {}
  bool IsBusy() override { return false; }
  orv::MediaItemRef OpenDatabaseItem(std::u16string_view s) override { return base_->OpenDatabaseItem(s); }
  int32_t StoreItem(const orv::MediaItemRef& item) override { return base_->StoreItem(item); }
  orv::MediaItemRef CreateQueryItem() override { return base_->CreateQueryItem(); }
  orv::ComPtr<orv::MediaCollection> QueryItems(orv::MediaItem* q) override { return base_->QueryItems(q); }
  void ScheduleMaintenance() override {}

 private:
  bool open_;
  std::unique_ptr<orv::CoreLibrary> base_ = orv::MakeLibraryStandIn(nullptr, nullptr);
};

// The stand-ins, the real skin view, and a library that is open or not.
class ViewFactory final : public orv::CoreFactory {
 public:
  bool libraryOpen = true;
  SkinView* view = nullptr;
  std::unique_ptr<orv::CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<orv::CoreLibrary> CreateLibrary(void*, orv::CoreJobScheduler*) override {
    return std::make_unique<StatusLibrary>(libraryOpen);
  }
  std::unique_ptr<orv::CoreSkinView> CreateSkinView() override {
    auto made = std::make_unique<SkinView>();
    view = made.get();
    return made;
  }
  std::unique_ptr<orv::CoreStreamCache> CreateStreamCache(int32_t s) override { return others_->CreateStreamCache(s); }
  std::unique_ptr<orv::VisPanel> CreateVisPanel() override { return others_->CreateVisPanel(); }
  std::unique_ptr<orv::CoreEqDialogs> CreateEqDialogs() override { return others_->CreateEqDialogs(); }

 private:
  std::unique_ptr<orv::CoreFactory> others_ = orv::MakeStandInCoreFactory();
};

// Ten seconds of 8 kHz mono silence.
void WriteSilence(const std::string& path) {
  constexpr uint32_t kRate = 8000, kSeconds = 10, kBytes = kRate * 2 * kSeconds;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  auto put32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto put16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  put32(36 + kBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(16), put16(1), put16(1), put32(kRate), put32(kRate * 2), put16(2), put16(16);
  std::fwrite("data", 1, 4, f);
  put32(kBytes);
  const std::vector<char> zeros(kBytes, 0);
  std::fwrite(zeros.data(), 1, zeros.size(), f);
  std::fclose(f);
}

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

class SkinBinding : public ::testing::Test {
 protected:
  void Start(bool libraryOpen = true) {
    factory_.libraryOpen = libraryOpen;
    environment_.factory = &factory_;
    orv::SetPlayerCoreEnvironment(&environment_);
    core = orv::GetPlayerCore();
    ASSERT_NE(core, nullptr);
    core->Start();
    view = factory_.view;
    ASSERT_NE(view, nullptr);
    win.log.view = view;
    const std::string file = main_.home.path() + "/silence.wav";
    WriteSilence(file);
    path = plat::text::Utf8ToUtf16(file);
    orv::Playlist& list = *core->GetPlaylist();
    list.Insert(path.c_str(), -1, nullptr, -2);
    list.SetCurrent(0);
  }
  void Show() {
    core->SetSkin(win.skin);
    core->SendPlayerEvent(0, 0);
  }
  void TearDown() override {
    if (core) {
      core->Stop(0);
      core->SetSkin(nullptr);
    }
    win.log.view = nullptr;
    orv::SetPlayerCoreEnvironment(nullptr);
  }
  // What the element notifies, as the main window hands it on.
  void Notify(SkinElement* element, orv::UINT message, orv::WPARAM wParam) {
    view->DispatchControlMessage(win.window, message, wParam, element);
  }
  void Click(std::u16string name) {
    SkinElement* button = win.AddButton(std::move(name), 200, 200);
    Notify(button, orv::WMU_SKIN_CLICKED, 0);
  }
  void Tap(int x, int y) {
    for (auto action : {ui::StylusAction::Down, ui::StylusAction::Up}) {
      ui::InjectStylus(action, {x, y});
      skincore_test::Pump();
    }
  }

  ViewFactory factory_;
  orv::CoreEnvironment environment_;
  orv::testing::RealCoreWindow main_{u"SkinBindingMain"};
  ViewWindow win;
  PlayerCore* core = nullptr;
  SkinView* view = nullptr;
  std::u16string path;
};

TEST_F(SkinBinding, APlayButtonTappedStartsPlaybackAndStopStopsIt) {
  Start();
  win.AddButton(u"PLAY", 10, 10);
  win.AddButton(u"STOP", 40, 10);
  Show();
  Tap(15, 15);
  EXPECT_TRUE(core->IsPlaying());
  EXPECT_EQ(core->GetCurrentFile(), path);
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
  const Case cases[] = {
      {u"SEEKBACK_2500", 3500}, {u"SEEKBACK_x", 3500}, {u"SEEKFWD_0", 3500},
      {u"seekfwd_1000", 4500},  {u"SEEKBACK10", 0},
  };
  for (const Case& c : cases) {
    Click(c.name);
    EXPECT_NEAR(core->GetPosition(), c.expected, 100) << plat::text::Utf16ToUtf8(c.name);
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

}  // namespace
}  // namespace skinview_test
