// Loading the current skin: the path chain down to the built-in skin, reloading only on a change, fitting
// the skin to the main window, and what the core and the window are told.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/neighbours/main_window.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "recording_core.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin_package_fixture.h"
#include "support/bmp_writer.h"

namespace orv::skin_current_skin_test {
namespace {

namespace ui = plat::ui;
using skin_test::Member;
using skin_test::U8;

// A skin package whose background is a width x height picture, with the given extra script lines.
std::vector<Member> SkinMembers(int width, int height, const std::string& lines = {}, std::vector<Member> extra = {}) {
  bmp_test::BmpSpec spec;
  spec.width = width, spec.height = height;
  spec.pixels.assign(static_cast<size_t>(width) * height, 0x336699);
  const std::vector<uint8_t> bmp = bmp_test::EncodeBmp(spec);
  extra.push_back({"script.txt", "BITMAP 100 bg.bmp\nBACKGROUND 100\n" + lines});
  extra.push_back({"bg.bmp", std::string(bmp.begin(), bmp.end())});
  return extra;
}

// A main window of the screen's size, the core over a recording skin view, and a program folder of the
// test's own.
class CurrentSkin : public skin_test::SkinPackages {
 protected:
  void SetUp() override {
    SkinPackages::SetUp();
    static const char16_t* const kClass = [] {
      ui::WNDCLASS plain;
      plain.lpfnWndProc = ui::DefWindowProc;
      plain.lpszClassName = u"CurrentSkinTestMain";
      ui::RegisterClass(&plain);
      return plain.lpszClassName;
    }();
    window_ = ui::CreateWindowEx(0, kClass, u"", 0, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    SetProgramHandles(nullptr, window_);
    SetProgramCommandLine(u"");

    Settings& settings = GetSettings();
    settings.adjustColors = settings.adjustColorsHue = settings.adjustColorsSat = 0;
    settings.store().DeleteValue(kSettingsKey, MakeSkinValueName());
    view_ = skin_test::StartRecordingCore(program_.u());
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    skin_test::StopRecordingCore();
    SetProgramHandles(nullptr, nullptr);
    ui::DestroyWindow(window_);
    SkinPackages::TearDown();
  }

  skin_test::RecordingSkinView& View() { return *view_; }
  // The skin the core holds now.
  Skin* Current() { return View().skins.empty() ? nullptr : View().skins.back(); }
  std::string CurrentPath() { return Current() ? U8(Current()->GetPath()) : std::string("<none>"); }
  std::pair<int, int> BackgroundSize() {
    plat::gdi::BITMAP b{};
    if (!Current() || !plat::gdi::GetObject(Current()->GetBackgroundBitmap(), sizeof b, &b)) return {0, 0};
    return {b.bmWidth, std::abs(b.bmHeight)};
  }
  // The WMU_APPLY_SKIN posted since the last call: its wParam and lParam; {-1, 0} when none.
  std::pair<ui::WPARAM, ui::LPARAM> TakeApplySkin() {
    ui::MSG msg;
    std::pair<ui::WPARAM, ui::LPARAM> last{static_cast<ui::WPARAM>(-1), 0};
    while (ui::PeekMessage(&msg, window_, WMU_APPLY_SKIN, WMU_APPLY_SKIN, ui::PM_REMOVE))
      last = {msg.wParam, msg.lParam};
    return last;
  }

  ui::HWND window_ = nullptr;
  skin_test::RecordingSkinView* view_ = nullptr;
};

TEST_F(CurrentSkin, TheStoredSkinLoadsAndTheCoreTakesIt) {
  const std::u16string stored = Package("stored.osz", SkinMembers(240, 320));
  Package("default.osz", SkinMembers(240, 320));
  GetSettings().SaveSkinPath(stored, true);

  ASSERT_TRUE(LoadCurrentSkin(false));
  EXPECT_EQ(CurrentPath(), U8(stored));
  ASSERT_EQ(View().skins.size(), 1u);  // letting go of no skin tells the view nothing
  EXPECT_EQ(View().events, (std::vector<std::pair<uint32_t, intptr_t>>{{0, 0}, {25, 0}}));
  EXPECT_EQ(TakeApplySkin(), (std::pair<ui::WPARAM, ui::LPARAM>{0, 0}));
  EXPECT_EQ(BackgroundSize(), (std::pair<int, int>{240, 320}));

  // The same skin with the same colours again: nothing happens; a new hue or another path reloads.
  EXPECT_FALSE(LoadCurrentSkin(false));
  EXPECT_EQ(View().skins.size(), 1u);
  GetSettings().adjustColorsHue = 10;
  EXPECT_TRUE(LoadCurrentSkin(false));
  EXPECT_FALSE(LoadCurrentSkin(false));
  ASSERT_EQ(View().skins.size(), 3u);
  EXPECT_EQ(View().skins[1], nullptr);  // the old skin is let go of before the new one loads
  GetSettings().SaveSkinPath(program_.u("default.osz"), true);
  EXPECT_TRUE(LoadCurrentSkin(false));
  EXPECT_EQ(CurrentPath(), program_ / "default.osz");
}

TEST_F(CurrentSkin, PathChainFallsBackToTheBuiltInSkin) {
  struct Step {
    const char* what;
    std::vector<std::pair<std::string, std::vector<Member>>> folder;
    std::string stored;  // a file name in the program folder, or empty
    std::string chosen;  // the file loaded; empty for the built-in skin
  };
  auto variant = [](const std::string& group, int w, int h, const std::string& platform = {}) {
    std::vector<Member> members = skin_test::VariantMembers(group, w, h, platform);
    members.erase(members.begin());  // the script comes with the picture
    return SkinMembers(w, h, {}, members);
  };
  const std::vector<Step> steps = {
      {"stored skin for another platform: a variant of its group",
       {{"phone.osz", variant("G", 240, 320, "SmartPhone")}, {"g2.osz", variant("G", 480, 640)}},
       "phone.osz",
       "g2.osz"},
      {"nothing stored: the default skin's group",
       {{"default.osz", variant("default", 320, 240)}, {"default2.osz", variant("default", 240, 320)}},
       "",
       "default2.osz"},
      {"stored skin missing: any group", {{"blue.osz", variant("Blue", 240, 320)}}, "gone.osz", "blue.osz"},
      {"the first skin file of the folder", {{"classic.wsz", SkinMembers(240, 320)}}, "", "classic.wsz"},
      {"no skin at all", {}, "gone.osz", ""},
      {"only skins for another platform", {{"phone.osz", variant("G", 240, 320, "SmartPhone")}}, "phone.osz", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const auto& entry : std::filesystem::directory_iterator(program_.path())) std::filesystem::remove(entry);
    for (const auto& [name, members] : step.folder) Package(name, members);
    GetSettings().SaveSkinPath(step.stored.empty() ? u"" : program_.u(step.stored), true);
    GetSettings().adjustColorsSat++;  // every step loads
    ASSERT_TRUE(LoadCurrentSkin(false));
    const auto [builtIn, lParam] = TakeApplySkin();
    EXPECT_EQ(lParam, 0);
    if (step.chosen.empty()) {
      EXPECT_EQ(builtIn, 1u);
      EXPECT_EQ(CurrentPath().rfind(U8(plat::folders::TempFolder()) + "/", 0), 0u) << CurrentPath();
    } else {
      EXPECT_EQ(builtIn, 0u);
      EXPECT_EQ(CurrentPath(), program_ / step.chosen);
    }
  }
}

TEST_F(CurrentSkin, ASkinThatFailsToLoadFallsBackToTheDefaultThenTheBuiltIn) {
  WriteText(program_ / "broken.osz", "not a zip package");
  GetSettings().SaveSkinPath(program_.u("broken.osz"), true);
  const std::u16string fallback = Package("default.osz", SkinMembers(240, 320));
  ASSERT_TRUE(LoadCurrentSkin(false));
  EXPECT_EQ(CurrentPath(), U8(fallback));
  EXPECT_EQ(TakeApplySkin().first, 0u);

  // A package of more members than the bound is refused, so it fails as well.
  std::vector<Member> crowded = SkinMembers(240, 320);
  for (int i = 0; crowded.size() <= kMaxSkinPackageMembers; ++i) crowded.push_back({"filler" + std::to_string(i), ""});
  // (A package that lists but lacks its script would load as a classic skin.)
  WriteText(program_ / "default.osz", "not a zip package either");
  const std::u16string full = Package("full.osz", crowded);
  GetSettings().SaveSkinPath(full, true);
  ASSERT_TRUE(LoadCurrentSkin(false));
  EXPECT_EQ(TakeApplySkin().first, 1u);
  EXPECT_NE(CurrentPath(), U8(full));
}

TEST_F(CurrentSkin, TheSkinIsFittedToTheMainWindow) {
  struct Case {
    int width, height;
    std::string lines;
    int taskBar;
    bool windowBelowTaskBar;
    std::pair<int, int> fitted;
    std::pair<int, int> origin = {0, 0};  // where the skin's corner lands in the window
  };
  const std::vector<Case> cases = {
      {241, 320, "", 0, false, {241, 320}},  // one pixel off: kept
      {236, 320, "", 0, false, {240, 320}},  // four off: scaled
      {480, 640, "", 0, false, {240, 320}},
      {240, 400, "", 0, false, {240, 320}},  // the same orientation: stretched to fill
      // The other orientation keeps its shape, centred.
      {640, 480, "", 0, false, {240, 180}, {0, 70}},
      {320, 240, "", 0, false, {240, 180}, {0, 70}},
      {320, 320, "", 0, false, {240, 240}, {0, 40}},
      {240, 320, "", 26, true, {240, 320}},  // the task bar's strip is the skin's
      {240, 320, "PRAGMA_VALUE 4 1\n", 26, true, {240, 294}},
      {240, 320, "PRAGMA_VALUE 1 1\nPRAGMA_VALUE 5 1\n", 26, true, {240, 294}},
      {240, 320, "PRAGMA_VALUE 5 1\n", 26, true, {240, 320}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(++n);
    plat::device::Profile profile;
    profile.taskbar = c.taskBar;
    plat::device::ScopedProfile scoped(profile);
    const int top = c.windowBelowTaskBar ? c.taskBar : 0;
    ui::MoveWindow(window_, 0, top, 240, 320 - top, false);
    GetSettings().taskbar = 1;
    const std::u16string path = Package("fit" + std::to_string(n) + ".osz", SkinMembers(c.width, c.height, c.lines));
    GetSettings().SaveSkinPath(path, true);
    ASSERT_TRUE(LoadCurrentSkin(false));
    EXPECT_EQ(BackgroundSize(), c.fitted);
    EXPECT_EQ((std::pair<int, int>{Current()->GetScrollX(), Current()->GetScrollY()}), c.origin);
    EXPECT_EQ(GetSettings().taskbar, c.lines.find("PRAGMA_VALUE 5") == std::string::npos ? 1 : 0);
  }
}

TEST_F(CurrentSkin, ShowingFollowsTheCommandLine) {
  GetSettings().SaveSkinPath(Package("shown.osz", SkinMembers(240, 320)), true);
  SetProgramCommandLine(u"/music/song.mp3");
  ASSERT_TRUE(LoadCurrentSkin(true));
  EXPECT_TRUE(ui::IsWindowVisible(window_));
  EXPECT_EQ(ui::GetForegroundWindow(), window_);
  const auto [builtIn, lParam] = TakeApplySkin();
  ASSERT_NE(lParam, 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(lParam)), u"/music/song.mp3");

  SetProgramCommandLine(u"/silent");
  GetSettings().adjustColors = 1;
  ASSERT_TRUE(LoadCurrentSkin(true));
  EXPECT_FALSE(ui::IsWindowVisible(window_));
  EXPECT_EQ(TakeApplySkin().second, 0);
}

}  // namespace
}  // namespace orv::skin_current_skin_test
