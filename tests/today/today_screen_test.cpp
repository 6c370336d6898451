// The Today screen hosting the probe item library: stacking, refresh, selection and navigation, the
// theme's background under the items, reloading, and the command line's edits of the item list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/controls/list_view.h"
#include "platform/controls/notify.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/sync/waitable.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "today/theme.h"
#include "today/today_items.h"
#include "today/today_screen.h"

namespace {

namespace ui = plat::ui;
namespace reg = plat::registry;
using namespace orv::today;

const std::u16string kProbe = plat::text::Utf8ToUtf16(ORVANTO_TODAY_TEST_PLUGINS "/today_probe.so");

struct Entry {
  const char16_t* name;
  reg::DWORD order;
  reg::DWORD height;
  reg::DWORD parts;
  reg::DWORD enabled = 1;
  std::u16string dll = kProbe;
  reg::DWORD options = 0;
};

void SetWord(const std::u16string& item, const char16_t* name, reg::DWORD value) {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, (std::u16string(kItemsKey) + u"\\" + item).c_str(), &key),
            reg::ERROR_SUCCESS);
  reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
  reg::RegCloseKey(key);
}

void AddItem(const Entry& entry) {
  reg::HKEY key{};
  ASSERT_EQ(
      reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, (std::u16string(kItemsKey) + u"\\" + entry.name).c_str(), &key),
      reg::ERROR_SUCCESS);
  reg::RegSetValueEx(key, kValueDll, reg::REG_SZ, entry.dll.c_str(), static_cast<reg::DWORD>((entry.dll.size() + 1) * 2));
  reg::RegCloseKey(key);
  SetWord(entry.name, kValueOrder, entry.order);
  SetWord(entry.name, kValueEnabled, entry.enabled);
  SetWord(entry.name, kValueOptions, entry.options);
  SetWord(entry.name, u"ProbeHeight", entry.height);
  SetWord(entry.name, u"ProbeParts", entry.parts);
}

void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

class TodayScreenTest : public regtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    plat::gdi::ConfigureScreen(240, 320, 16);
  }
  void TearDown() override {
    if (today_) ui::DestroyWindow(today_);
    Pump();
    RegistryTest::TearDown();
  }

  void Open() {
    today_ = CreateTodayWindow(true);
    ASSERT_NE(today_, nullptr);
    Pump();
    ClearLog();
  }
  // The probe's log, kept in the registry so that it outlives the library.
  static std::string Log() {
    reg::HKEY key{};
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\TodayProbe", &key) != reg::ERROR_SUCCESS) return "";
    char16_t buffer[4096] = {};
    reg::DWORD size = sizeof buffer - sizeof(char16_t);
    reg::DWORD type = 0;
    reg::RegQueryValueEx(key, u"Log", &type, buffer, &size);
    reg::RegCloseKey(key);
    return plat::text::Utf16ToUtf8(buffer);
  }
  static void ClearLog() {
    reg::HKEY key{};
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\TodayProbe", &key) != reg::ERROR_SUCCESS) return;
    reg::RegDeleteValue(key, u"Log");
    reg::RegCloseKey(key);
  }
  std::vector<ui::RECT> Placement() {
    std::vector<ui::RECT> rects;
    for (HWND item : TodayItemWindows(today_)) {
      ui::RECT rect;
      ui::GetWindowRect(item, &rect);
      ui::POINT origin{0, 0};
      ui::ClientToScreen(today_, &origin);
      rects.push_back({rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y});
    }
    return rects;
  }
  void Key(UINT vk) {
    ui::InjectKey(vk, true);
    ui::InjectKey(vk, false);
    Pump();
  }

  HWND today_ = nullptr;
};

TEST_F(TodayScreenTest, StacksEnabledItemsByOrderAtTheirHeightsAndFollowsTheRefresh) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock useClock(clock);
  AddItem({u"Late", 20, 30, 1});
  AddItem({u"Early", 10, 40, 1});
  AddItem({u"Off", 15, 25, 1, 0});
  AddItem({u"Relative", 12, 25, 1, 1, u"today_probe.so"});
  Open();
  ui::RECT client;
  ui::GetClientRect(today_, &client);
  EXPECT_EQ(Placement(), (std::vector<ui::RECT>{{0, 0, client.right, 40}, {0, 40, client.right, 70}}));

  // A height changed in the list reaches the layout at the next 2000 ms refresh, not before.
  SetWord(u"Early", u"ProbeHeight", 55);
  clock.Advance(kRefreshMs - 1);
  Pump();
  EXPECT_EQ(Placement()[1].top, 40);
  clock.Advance(1);
  Pump();
  EXPECT_EQ(Placement(), (std::vector<ui::RECT>{{0, 0, client.right, 55}, {0, 55, client.right, 85}}));
}

TEST_F(TodayScreenTest, KeysMoveTheSelectionThroughItemsThatTakeIt) {
  AddItem({u"A", 1, 20, 2});
  AddItem({u"B", 2, 20, 0});  // takes no selection
  AddItem({u"C", 3, 20, 1});
  Open();
  struct Step {
    UINT key;
    const char* log;
    int selection;
  };
  const Step steps[] = {
      {ui::VK_RIGHT, "", -1},
      {ui::VK_DOWN, "A:received 40\n", 0},
      {ui::VK_DOWN, "A:nav 40 kept\n", 0},
      {ui::VK_DOWN, "A:nav 40 passed\nA:lost\nB:received 40\nC:received 40\n", 2},
      {ui::VK_DOWN, "C:nav 40 passed\nC:received 40\n", 2},
      {ui::VK_RETURN, "C:action 0\n", 2},
      {ui::VK_UP, "C:nav 38 passed\nC:lost\nB:received 38\nA:received 38\n", 0},
      {ui::VK_RETURN, "A:action 1\n", 0},
      {ui::VK_LEFT, "A:nav 37 kept\n", 0},
      {ui::VK_LEFT, "A:nav 37 passed\nA:received 37\n", 0},
      {ui::VK_RIGHT, "A:nav 39 kept\n", 0},
      {ui::VK_RIGHT, "A:nav 39 passed\nA:lost\nB:received 39\nC:received 39\n", 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.log);
    Key(step.key);
    EXPECT_EQ(Log(), step.log);
    EXPECT_EQ(TodaySelection(today_), step.selection);
    ClearLog();
  }
}

TEST_F(TodayScreenTest, AnItemThatTakesTheSelectionGetsItFromTheOther) {
  AddItem({u"A", 1, 20, 1});
  AddItem({u"C", 2, 20, 1});
  Open();
  Key(ui::VK_DOWN);
  ClearLog();
  ui::POINT tap{5, 25};
  ui::ClientToScreen(today_, &tap);
  ui::InjectStylus(ui::StylusAction::Down, tap);
  ui::InjectStylus(ui::StylusAction::Up, tap);
  Pump();
  EXPECT_EQ(Log(), "A:lost\nC:received 0\n");
  EXPECT_EQ(TodaySelection(today_), 1);
}

TEST_F(TodayScreenTest, ItemsPaintTheScreensOwnBackgroundWhereTheyLie) {
  // Two items that draw only their names at the left: the right-hand column must be the same gradient
  // the screen paints where there are no items.
  AddItem({u"A", 1, 30, 1});
  AddItem({u"B", 2, 40, 1});
  Open();
  ui::UpdateWindow(today_);
  const plat::gdi::RgbImage withItems = ui::ScreenImage();
  ui::DestroyWindow(today_);
  SetWord(u"A", kValueEnabled, 0);
  SetWord(u"B", kValueEnabled, 0);
  Open();
  EXPECT_TRUE(TodayItemWindows(today_).empty());
  ui::UpdateWindow(today_);
  const plat::gdi::RgbImage bare = ui::ScreenImage();
  ASSERT_EQ(withItems.width, bare.width);
  auto pixel = [](const plat::gdi::RgbImage& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
    return std::vector<uint8_t>(image.rgb.begin() + at, image.rgb.begin() + at + 3);
  };
  for (int y = 0; y < 70; ++y) ASSERT_EQ(pixel(withItems, 230, y), pixel(bare, 230, y)) << "row " << y;
  EXPECT_NE(pixel(bare, 230, 0), pixel(bare, 230, 69)) << "no gradient";
}

TEST_F(TodayScreenTest, ItemsChangedDestroysTheItemsAndReadsTheListAgain) {
  AddItem({u"A", 1, 20, 1});
  AddItem({u"B", 2, 20, 1});
  Open();
  Key(ui::VK_DOWN);
  ClearLog();
  SetWord(u"A", kValueEnabled, 0);
  ui::SendMessage(today_, ui::WM_SETTINGCHANGE, kSettingChangeTodayItems, 0);
  EXPECT_EQ(Log(), "A:destroy\nB:destroy\nB:create\n");
  EXPECT_EQ(TodayItemWindows(today_).size(), 1u);
  EXPECT_EQ(TodaySelection(today_), -1);
  EXPECT_EQ(Placement()[0].top, 0);

  SetWord(u"B", kValueEnabled, 0);
  ClearLog();
  ui::SendMessage(today_, ui::WM_SETTINGCHANGE, kSettingChangeTodayItems, 0);
  EXPECT_EQ(Log(), "B:destroy\n");
  EXPECT_TRUE(TodayItemWindows(today_).empty());
  EXPECT_EQ(plat::modules::GetLoadedModule(kProbe), nullptr);
}

TEST_F(TodayScreenTest, ClosingTheScreenDestroysTheItemsBeforeTheirLibraryGoes) {
  AddItem({u"A", 1, 20, 1});
  Open();
  ASSERT_TRUE(plat::resources::FindResource("today_probe", plat::resources::kTypeDialog, kOptionsDialogId));
  ui::DestroyWindow(today_);
  today_ = nullptr;
  EXPECT_EQ(Log(), "A:destroy\n");
  EXPECT_EQ(plat::modules::GetLoadedModule(kProbe), nullptr);
  // Its resources pointed into the library's memory: they went with it.
  EXPECT_FALSE(plat::resources::FindResource("today_probe", plat::resources::kTypeDialog, kOptionsDialogId));
}

TEST_F(TodayScreenTest, AScreenChangeClearsTheItemsCaches) {
  AddItem({u"A", 1, 20, 1});
  Open();
  ui::SendMessage(today_, ui::WM_SETTINGCHANGE, ui::SETTINGCHANGE_RESET, 0);
  EXPECT_EQ(Log(), "A:clearcache\n");
}

// The Items settings, driven from a timer while the dialog runs: untick A, run B's options, leave with OK.
void DriveItemsDialog(HWND, UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(nullptr, id);
  HWND dialog = ui::GetActiveWindow();
  HWND list = plat::dialogs::GetDlgItem(dialog, 1001);
  plat::controls::LVITEM state;
  state.stateMask = plat::controls::LVIS_STATEIMAGEMASK;
  state.state = plat::controls::INDEXTOSTATEIMAGEMASK(1);
  ui::SendMessage(list, plat::controls::LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  state.stateMask = plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED;
  state.state = state.stateMask;
  ui::SendMessage(list, plat::controls::LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  EXPECT_TRUE(ui::IsWindowEnabled(plat::dialogs::GetDlgItem(dialog, 1002)));
  ui::SendMessage(dialog, ui::WM_COMMAND, 1002, 0);
  ui::SendMessage(dialog, ui::WM_COMMAND, 1, 0);
}

TEST_F(TodayScreenTest, ItemsSettingsWriteTheCheckBoxesRunTheOptionsAndReload) {
  Entry b{u"B", 2, 20, 1};
  b.options = 1;
  AddItem({u"A", 1, 20, 1});
  AddItem(b);
  Open();
  // Loaded anew, the library's options dialog comes from its new copy.
  ui::SendMessage(today_, ui::WM_SETTINGCHANGE, kSettingChangeTodayItems, 0);
  ClearLog();
  ui::SetTimer(nullptr, 0, 1, DriveItemsDialog);
  RunItemsSettings(today_);
  EXPECT_EQ(Log(), "B:options\nA:destroy\nB:destroy\nB:create\n");
  const std::vector<TodayListItem> items = ReadItemList(nullptr);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].enabled, 0u);
  EXPECT_EQ(items[1].enabled, 1u);
  EXPECT_EQ(TodayItemWindows(today_).size(), 1u);
}

TEST(TodayTheme, ColoursAndGradient) {
  EXPECT_EQ(ThemeColour(TODAYCOLOR_TEXT), kThemeText);
  EXPECT_EQ(ThemeColour(TODAYCOLOR_CONTROL), kThemeControl);
  EXPECT_EQ(ThemeColour(0x10000099), kThemeText);
  struct Case {
    int y, height;
    plat::gdi::COLORREF colour;
  };
  for (const Case& c : {Case{0, 300, kThemeTop}, Case{299, 300, kThemeBottom}, Case{-5, 300, kThemeTop},
                        Case{400, 300, kThemeBottom}, Case{0, 1, kThemeTop}, Case{0, 0, kThemeTop},
                        Case{1, 3, 0x00F8E9DA}})
    EXPECT_EQ(BackgroundAt(c.y, c.height), c.colour) << c.y << " of " << c.height;
}

// ---- The program ----------------------------------------------------------------------------------------

struct ProgramRun {
  int status;
  std::string err;
};

ProgramRun RunToday(const TestDir& home, const std::string& args) {
  const std::string command = "ORVANTO_HOME='" + home.path() + "' ORVANTO_DISPLAY=none '" ORVANTO_BIN_DIR
                              "/orvanto-today' " + args + " 2>'" + home / "err.txt" + "'";
  const int status = std::system(command.c_str());
  return {status, ReadText(home / "err.txt")};
}

TEST(TodayProgram, EditsTheItemListFromTheCommandLine) {
  TestDir home;
  ASSERT_EQ(reg::Open(home / "registry.db"), reg::ERROR_SUCCESS);
  const std::string probe = ORVANTO_TODAY_TEST_PLUGINS "/today_probe.so";
  ASSERT_EQ(RunToday(home, "--register '" + probe + "'").status, 0);
  std::vector<TodayListItem> items = ReadItemList(nullptr);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::u16string(items[0].name), u"Probe");
  EXPECT_EQ(std::u16string(items[0].dllPath), kProbe);
  EXPECT_EQ(items[0].enabled, 1u);
  EXPECT_EQ(items[0].order, 5u);

  ASSERT_EQ(RunToday(home, "--disable Probe").status, 0);
  EXPECT_EQ(ReadItemList(nullptr).at(0).enabled, 0u);
  ASSERT_EQ(RunToday(home, "--enable Probe").status, 0);
  EXPECT_EQ(ReadItemList(nullptr).at(0).enabled, 1u);

  struct Bad {
    std::string args, message;
  };
  for (const Bad& bad : {Bad{"--enable Nothing", "no Today item named \"Nothing\""},
                         Bad{"--register today_probe.so", "is not an absolute path"},
                         Bad{"--register /nonexistent/item.so", "cannot load /nonexistent/item.so"},
                         Bad{"--snapshot out.png --after soon", "usage: orvanto-today --snapshot"},
                         Bad{"--bogus", "unknown switch --bogus"}}) {
    const ProgramRun run = RunToday(home, bad.args);
    EXPECT_NE(run.status, 0) << bad.args;
    EXPECT_NE(run.err.find(bad.message), std::string::npos) << bad.args << ": " << run.err;
  }

  ASSERT_EQ(RunToday(home, "--unregister '" + probe + "'").status, 0);
  EXPECT_TRUE(ReadItemList(nullptr).empty());
  reg::Close();
}

TEST(TodayProgram, SnapshotDrawsTheItems) {
  TestDir home;
  const std::string probe = ORVANTO_TODAY_TEST_PLUGINS "/today_probe.so";
  ASSERT_EQ(RunToday(home, "--register '" + probe + "'").status, 0);
  const ProgramRun run = RunToday(home, "--snapshot '" + home / "today.png" + "' --after 100");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string error;
  const std::optional<plat::gdi::RgbImage> read = plat::gdi::ReadPng(home.u("today.png"), &error);
  ASSERT_TRUE(read) << error;
  const plat::gdi::RgbImage& image = *read;
  EXPECT_EQ(image.width, 240);
  EXPECT_EQ(image.height, 320);
  // The probe writes its name in black at the top left of its 20 rows.
  bool dark = false;
  for (int y = 0; y < 20 && !dark; ++y)
    for (int x = 0; x < 60 && !dark; ++x) dark = image.rgb[(static_cast<size_t>(y) * image.width + x) * 3] < 64;
  EXPECT_TRUE(dark);
}

// Another process edits the list: the showing screen is told and reads it again. A suite of its own, so
// that this process's window link starts under the private data folder.
TEST(TodayReload, DisablingFromAnotherProcessReachesAShowingScreen) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  ASSERT_EQ(reg::Open(home / "registry.db"), reg::ERROR_SUCCESS);
  plat::gdi::ConfigureScreen(240, 320, 16);
  AddItem({u"A", 1, 20, 1});
  AddItem({u"B", 2, 20, 1});
  HWND today = CreateTodayWindow(true);
  ASSERT_NE(today, nullptr);
  Pump();
  ASSERT_EQ(TodayItemWindows(today).size(), 2u);
  ASSERT_EQ(RunToday(home, "--disable A").status, 0);
  for (int waits = 0; waits < 600 && TodayItemWindows(today).size() != 1; ++waits) {
    ui::MsgWaitForMultipleObjects({}, false, 100, ui::QS_ALLINPUT);
    Pump();
  }
  EXPECT_EQ(TodayItemWindows(today).size(), 1u);
  ui::DestroyWindow(today);
  Pump();
  reg::Close();
}

}  // namespace
