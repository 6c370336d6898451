/*
 * A fixture hands its factory to the core through an environment, and the core's creation calls
 * back into that factory for its neighbours. The factory keeps a raw pointer to the view it made,
 * through which the fixture delivers control notifications. Choices on the factory therefore have
 * to be made before the fixture's start method runs, and showing the skin, clicking or notifying
 * comes after it. Teardown detaches the skin, the view and the environment while the fixture's
 * members still exist.
 */
#pragma once
// The real player core (the null audio device, the real skin view, the other neighbours standing in)
// with a skin in a real window whose notifications reach the view's control binding.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/core_factory.h"
#include "core/media_item_ref.h"
#include "core/player_core.h"
#include "core/real_core_window.h"
#include "foundation/settings.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "silent_wave.h"
#include "skin_view_support.h"

namespace skinview_test {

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
    // Only this field is written; the rest of the caller's structure keeps what it held.
    status->isOpen = open_ ? 1 : 0;
    return 0;
  }
  void ReserveSpace() override {}
  void TuneCacheSize() override {}
  int32_t IsSourceStale(std::u16string_view s, bool* stale, orv::ReaderRecord* r) override {
    return base_->IsSourceStale(s, stale, r);
  }
  int32_t MarkSourceMissing(std::u16string_view s, bool p) override { return base_->MarkSourceMissing(s, p); }
  int32_t MarkSourcePresent(std::u16string_view s, bool p) override { return base_->MarkSourcePresent(s, p); }
  void InvalidateLocalSources() override {}
  bool IsBusy() override { return false; }
  orv::MediaItemRef OpenDatabaseItem(std::u16string_view s) override { return base_->OpenDatabaseItem(s); }
  int32_t StoreItem(const orv::MediaItemRef& item) override { return base_->StoreItem(item); }
  orv::MediaItemRef CreateQueryItem() override { return base_->CreateQueryItem(); }
  orv::ComPtr<orv::MediaCollection> QueryItems(orv::MediaItem* q) override { return base_->QueryItems(q); }
  orv::ComPtr<orv::ValueList> QueryValues(orv::MediaItem* q) override { return base_->QueryValues(q); }
  void ScheduleMaintenance() override {}

 private:
  bool open_;
  std::unique_ptr<orv::CoreLibrary> base_ = orv::MakeLibraryStandIn(nullptr, nullptr);
};

// The stand-ins, the real skin view, and a library that is open or not.
class ViewFactory final : public orv::CoreFactory {
 public:
  // Read when the core asks for its library, so a later change does not reach a library already
  // made.
  bool libraryOpen = true;
  SkinView* view = nullptr;
  // The equalizer's dialogs the core is given (null: the stand-ins, which cancel).
  std::unique_ptr<orv::CoreEqDialogs> eqDialogs;
  std::unique_ptr<orv::CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<orv::CoreLibrary> CreateLibrary(void*, orv::CoreJobScheduler*) override {
    return std::make_unique<StatusLibrary>(libraryOpen);
  }
  std::unique_ptr<orv::CoreSkinView> CreateSkinView() override {
    auto made = std::make_unique<SkinView>();
    // Borrowed: the caller owns the view once it is returned.
    view = made.get();
    return made;
  }
  std::unique_ptr<orv::CoreStreamCache> CreateStreamCache(int32_t s) override { return others_->CreateStreamCache(s); }
  // When set, the core gets this panel instead of the stand-in.
  std::function<std::unique_ptr<orv::VisPanel>()> makeVisPanel;
  std::unique_ptr<orv::VisPanel> CreateVisPanel() override {
    // The function runs anew for each request, so it has to make a fresh panel every time.
    return makeVisPanel ? makeVisPanel() : others_->CreateVisPanel();
  }
  std::unique_ptr<orv::CoreEqDialogs> CreateEqDialogs() override {
    return eqDialogs ? std::move(eqDialogs) : others_->CreateEqDialogs();
  }

 private:
  std::unique_ptr<orv::CoreFactory> others_ = orv::MakeStandInCoreFactory();
};

class RealCoreSkin : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this method; the test body still goes on, with core or view
  // possibly null.
  void Start(bool libraryOpen = true) {
    // Factory and environment are filled in before the core is first asked for, since its creation
    // reads them.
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
    // Ten seconds of silence: 8000 * 2 * 10000 / 1000 = 160000 bytes of samples. A failed write is
    // reported but does not end the setup.
    EXPECT_TRUE(WriteSilentWave(file, 10000));
    path = plat::text::Utf8ToUtf16(file);
    orv::Playlist& list = *core->GetPlaylist();
    list.Insert(path.c_str(), -1, nullptr, -2);
    // The index is valid only after the insert above.
    list.SetCurrent(0);
  }
  void Show() {
    core->SetSkin(win.skin);
    core->SendPlayerEvent(0, 0);
  }
  void TearDown() override {
    // Null when the start method never ran or got no core.
    if (core) {
      core->Stop(0);
      core->SetSkin(nullptr);
    }
    // The window outlives this call, so its log must not keep a pointer to a view it does not own.
    win.log.view = nullptr;
    orv::SetPlayerCoreEnvironment(nullptr);
  }
  // What the element notifies, as the main window hands it on.
  void Notify(SkinElement* element, orv::UINT message, orv::WPARAM wParam) {
    // The element travels as a pointer in lParam, and the call goes straight to the view without
    // passing through the message queue.
    view->DispatchControlMessage(win.window, message, wParam, reinterpret_cast<plat::ui::LPARAM>(element));
  }
  // Every call adds another button at the same place, even for a name used before, and sends the
  // click notification itself with no stylus input.
  void Click(std::u16string name) {
    SkinElement* button = win.AddButton(std::move(name), 200, 200);
    Notify(button, orv::WMU_SKIN_CLICKED, 0);
  }
  void Tap(int x, int y) {
    // Messages are pumped after each action, so the press is handled before the release arrives at
    // the same point.
    for (auto action : {ui::StylusAction::Down, ui::StylusAction::Up}) {
      ui::InjectStylus(action, {x, y});
      skincore_test::Pump();
    }
  }

  // Members are destroyed in reverse order, so the factory outlives the environment that points at
  // it.
  ViewFactory factory_;
  orv::CoreEnvironment environment_;
  orv::testing::RealCoreWindow main_{u"SkinBindingMain"};
  ViewWindow win;
  PlayerCore* core = nullptr;
  SkinView* view = nullptr;
  // The silent file's path in UTF-16, empty until the start method has written it.
  std::u16string path;
};

}  // namespace skinview_test
