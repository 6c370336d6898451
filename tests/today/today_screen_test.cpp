// The Today screen hosting the probe item library: stacking, refresh, selection and navigation, the
// theme's background under the items, reloading, and the command line's edits of the item list. Then the
// program with the real orvantotoday item: its pictures beside a real player, and its unregistration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/controls/list_view.h"
#include "platform/controls/notify.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/ipc/named_event.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/sync/waitable.h"
#include "platform/ui/window.h"
#include "pluginapi/window_messages.h"
#include "support/env_guard.h"
#include "support/player_process.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "today/theme.h"
#include "today/today_items.h"
#include "today/today_screen.h"
#include "test_paths.h"

namespace today_today_screen_test {

namespace {

namespace ui = plat::ui;
namespace reg = plat::registry;
using namespace orv::today;

// Tests the Today screen both in this process and as a separate program. The in-process tests
// write item entries to a private registry, open the screen, feed it keys, taps, messages or fake
// time, pump the queue and compare the probe's log with the exact text expected. The program tests
// run orvanto-today against a temporary home folder and judge it by exit status, messages,
// registry contents or snapshot. Registry state links the two sides, so entries must be in place
// before a screen or program reads them. The last suites add a live player or a second host
// process and poll until its state is the one wanted.
const std::u16string kProbe = plat::text::Utf8ToUtf16(ORVANTO_TODAY_TEST_PLUGINS "/today_probe.so");

// The members with defaults come last so that a short brace list will do: {u"Off", 15, 25, 1, 0}
// is order 15, height 25, one part, disabled, with the probe as its library.
struct Entry {
  const char16_t* name;
  reg::DWORD order;
  reg::DWORD height;
  reg::DWORD parts;
  reg::DWORD enabled = 1;
  std::u16string dll = kProbe;
  reg::DWORD options = 0;
};

// A failed ASSERT leaves this helper but not the calling test, which goes on with the value unset.
void SetWord(const std::u16string& item, const char16_t* name, reg::DWORD value) {
  reg::HKEY key{};
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, (std::u16string(kItemsKey) + u"\\" + item).c_str(), &key),
            reg::ERROR_SUCCESS);
  reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
  reg::RegCloseKey(key);
}

// A screen that is already open does not take up a new entry by itself; add entries before Open()
// or have the list read again.
void AddItem(const Entry& entry) {
  reg::HKEY key{};
  ASSERT_EQ(
      reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, (std::u16string(kItemsKey) + u"\\" + entry.name).c_str(), &key),
      reg::ERROR_SUCCESS);
  // The length is in bytes with the terminator: "today_probe.so" has 14 units and is stored as 30
  // bytes.
  reg::RegSetValueEx(key, kValueDll, reg::REG_SZ, entry.dll.c_str(), static_cast<reg::DWORD>((entry.dll.size() + 1) * 2));
  reg::RegCloseKey(key);
  SetWord(entry.name, kValueOrder, entry.order);
  SetWord(entry.name, kValueEnabled, entry.enabled);
  SetWord(entry.name, kValueOptions, entry.options);
  SetWord(entry.name, u"ProbeHeight", entry.height);
  SetWord(entry.name, u"ProbeParts", entry.parts);
}

// Dispatches until the queue is empty and returns without waiting. Posted work, such as a tap's
// change of selection, has not happened until this has run.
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
    // The items log their destruction to the registry, so the window has to go before the base
    // class ends the registry. A null handle means that the test closed the screen itself.
    if (today_) ui::DestroyWindow(today_);
    Pump();
    RegistryTest::TearDown();
  }

  void Open() {
    today_ = CreateTodayWindow(true);
    ASSERT_NE(today_, nullptr);
    Pump();
    // Drops the "create" lines, so a test's expected log starts with what it does after opening.
    ClearLog();
  }
  // The probe's log, kept in the registry so that it outlives the library.
  static std::string Log() {
    reg::HKEY key{};
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\TodayProbe", &key) != reg::ERROR_SUCCESS) return "";
    // After ClearLog there is no value to read, and the zero-filled buffer then yields an empty
    // string.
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
    // Deletes the value and leaves the key, so the probe's next line starts a fresh log.
    reg::RegDeleteValue(key, u"Log");
    reg::RegCloseKey(key);
  }
  // Item rectangles relative to the screen window's client area, in the order of TodayItemWindows.
  // An item whose top is at 66 on the display, with the client area starting at 26, is reported at
  // 40.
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
  // Presses and releases the key, then pumps, so the log and the selection are settled on return.
  void Key(UINT vk) {
    ui::InjectKey(vk, true);
    ui::InjectKey(vk, false);
    Pump();
  }

  // TearDown destroys whatever this holds. A test that destroys the window itself must set it to
  // null or call Open() again.
  HWND today_ = nullptr;
};

TEST_F(TodayScreenTest, StacksEnabledItemsByOrderAtTheirHeightsAndFollowsTheRefresh) {
  plat::time::FakeClock clock;
  // In force before Open(), so that the screen's refresh timer is started on the fake clock.
  plat::time::ScopedTestClock useClock(clock);
  AddItem({u"Late", 20, 30, 1});
  AddItem({u"Early", 10, 40, 1});
  AddItem({u"Off", 15, 25, 1, 0});
  AddItem({u"Relative", 12, 25, 1, 1, u"today_probe.so"});
  Open();
  ui::RECT client;
  ui::GetClientRect(today_, &client);
  // Two of the four entries take no room: Off is disabled and Relative has no absolute library
  // path. Early has the lower order and covers rows 0 to 40, then Late adds 30 and ends at 70.
  EXPECT_EQ(Placement(), (std::vector<ui::RECT>{{0, 0, client.right, 40}, {0, 40, client.right, 70}}));

  // A height changed in the list reaches the layout at the next 2000 ms refresh, not before.
  SetWord(u"Early", u"ProbeHeight", 55);
  clock.Advance(kRefreshMs - 1);
  Pump();
  // One millisecond short of the refresh, Late must still start below Early's old height of 40.
  EXPECT_EQ(Placement()[1].top, 40);
  clock.Advance(1);
  Pump();
  // Early's new height also moves its neighbour: Late now starts at 55 and ends at 85.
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
  // One continuous walk in which each step starts from the state the last one left. Codes 37 to 40
  // are left, up, right and down. B is offered the selection and refuses it, so it is passed over
  // in both directions. At either end, where no further item takes the selection, the item is
  // given it again without a "lost". Going up from C enters A at its last part, which is why
  // Return then logs action 1.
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
  // Gives A the selection first, so that the tap has an owner to take it from.
  Key(ui::VK_DOWN);
  ClearLog();
  // Each item is 20 rows high, so row 25 falls in C, which covers 20 to 40.
  ui::POINT tap{5, 25};
  ui::ClientToScreen(today_, &tap);
  ui::InjectStylus(ui::StylusAction::Down, tap);
  ui::InjectStylus(ui::StylusAction::Up, tap);
  Pump();
  // The loser is told before the winner, and the 0 shows that no key brought the selection.
  EXPECT_EQ(Log(), "A:lost\nC:received 0\n");
  EXPECT_EQ(TodaySelection(today_), 1);
}

TEST_F(TodayScreenTest, ItemsPaintTheScreensOwnBackgroundWhereTheyLie) {
  // Two items that draw only their names at the left: the right-hand column must be the same gradient
  // the screen paints where there are no items.
  AddItem({u"A", 1, 30, 1});
  AddItem({u"B", 2, 40, 1});
  Open();
  // Paints at once, so that the image taken next holds the finished items.
  ui::UpdateWindow(today_);
  const plat::gdi::RgbImage withItems = ui::ScreenImage();
  // The handle is stale from here until Open() stores the new window, so nothing in between may
  // use today_.
  ui::DestroyWindow(today_);
  SetWord(u"A", kValueEnabled, 0);
  SetWord(u"B", kValueEnabled, 0);
  Open();
  EXPECT_TRUE(TodayItemWindows(today_).empty());
  ui::UpdateWindow(today_);
  const plat::gdi::RgbImage bare = ui::ScreenImage();
  ASSERT_EQ(withItems.width, bare.width);
  auto pixel = [](const plat::gdi::RgbImage& image, int x, int y) {
    // Three bytes per pixel, row after row: in an image 240 wide, x 230 and y 1 start at (240 +
    // 230) * 3 = 1410.
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
    return std::vector<uint8_t>(image.rgb.begin() + at, image.rgb.begin() + at + 3);
  };
  // The items are 30 and 40 rows high and so cover rows 0 to 69. Column 230 lies far to the right
  // of their one-letter names.
  for (int y = 0; y < 70; ++y) ASSERT_EQ(pixel(withItems, 230, y), pixel(bare, 230, y)) << "row " << y;
  // A flat background would pass the comparison above even if items painted it from the wrong
  // origin, so the gradient must be seen to vary.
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
  Pump();
  // B is destroyed and created again although its own entry did not change: the whole list is
  // taken down before the new one is built.
  EXPECT_EQ(Log(), "A:destroy\nB:destroy\nB:create\n");
  EXPECT_EQ(TodayItemWindows(today_).size(), 1u);
  // The selection does not survive a reload, even if an item in the new list would take it.
  EXPECT_EQ(TodaySelection(today_), -1);
  EXPECT_EQ(Placement()[0].top, 0);

  // Told by the item itself, as when the change arrives while the item waits in a send: its window and
  // library stay until its code has returned, then go once however often the change came.
  SetWord(u"B", kValueEnabled, 0);
  ClearLog();
  const HWND b = TodayItemWindows(today_)[0];
  // Sent twice without pumping between, so both changes are pending together and must still lead
  // to a single destroy.
  ui::SendMessage(b, ui::WM_USER + 77, 0, 0);
  ui::SendMessage(b, ui::WM_USER + 77, 0, 0);
  EXPECT_EQ(Log(), "B:went on\nB:went on\n");
  Pump();
  EXPECT_EQ(Log(), "B:went on\nB:went on\nB:destroy\n");
  EXPECT_TRUE(TodayItemWindows(today_).empty());
  // With B gone no item uses the library, so it must be unloaded as well.
  EXPECT_EQ(plat::modules::GetLoadedModule(kProbe), nullptr);
}

TEST_F(TodayScreenTest, ClosingTheScreenDestroysTheItemsBeforeTheirLibraryGoes) {
  AddItem({u"A", 1, 20, 1});
  Open();
  // Shows that the dialog resource is there while the library is loaded; without this the check at
  // the end would prove nothing.
  ASSERT_TRUE(plat::resources::FindResource("today_probe", plat::resources::kTypeDialog, kOptionsDialogId));
  ui::DestroyWindow(today_);
  // Keeps TearDown from destroying the same window again.
  today_ = nullptr;
  // WM_DESTROY runs code inside the library, so this line can be logged only while the library is
  // still loaded.
  EXPECT_EQ(Log(), "A:destroy\n");
  EXPECT_EQ(plat::modules::GetLoadedModule(kProbe), nullptr);
  // Its resources pointed into the library's memory: they went with it.
  EXPECT_FALSE(plat::resources::FindResource("today_probe", plat::resources::kTypeDialog, kOptionsDialogId));
}

TEST_F(TodayScreenTest, AScreenChangeClearsTheItemsCaches) {
  AddItem({u"A", 1, 20, 1});
  Open();
  ui::SendMessage(today_, ui::WM_SETTINGCHANGE, ui::SETTINGCHANGE_RESET, 0);
  // The exact match also shows that the item was kept: a reload would have logged a destroy and a
  // create.
  EXPECT_EQ(Log(), "A:clearcache\n");
}

// The Items settings, driven from a timer while the dialog runs: untick A, run B's options, leave with OK.
void DriveItemsDialog(HWND, UINT, uintptr_t id, uint32_t) {
  // The timer would go on firing, so it is stopped before the steps below, which must run once.
  ui::KillTimer(nullptr, id);
  HWND dialog = ui::GetActiveWindow();
  HWND list = plat::dialogs::GetDlgItem(dialog, 1001);
  plat::controls::LVITEM state;
  state.stateMask = plat::controls::LVIS_STATEIMAGEMASK;
  // State image 1 is the empty check box, 2 the ticked one. Row 0 is A, which has the lower order.
  state.state = plat::controls::INDEXTOSTATEIMAGEMASK(1);
  ui::SendMessage(list, plat::controls::LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  state.stateMask = plat::controls::LVIS_SELECTED | plat::controls::LVIS_FOCUSED;
  state.state = state.stateMask;
  ui::SendMessage(list, plat::controls::LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  // Selecting B must enable the options button, since its entry has Options set to 1.
  EXPECT_TRUE(ui::IsWindowEnabled(plat::dialogs::GetDlgItem(dialog, 1002)));
  ui::SendMessage(dialog, ui::WM_COMMAND, 1002, 0);
  // Command 1 is OK: it ends the dialog and lets RunItemsSettings return to the test.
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
  Pump();
  ClearLog();
  // Set beforehand because RunItemsSettings does not return until the dialog is closed; the timer
  // is delivered by the dialog's own message loop.
  ui::SetTimer(nullptr, 0, 1, DriveItemsDialog);
  RunItemsSettings(today_);
  // The options ran while the dialog was open, before the reload. The reload then destroys both
  // items and creates just B, as A was unticked.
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
  // An index that names no theme colour falls back to the text colour.
  EXPECT_EQ(ThemeColour(0x10000099), kThemeText);
  struct Case {
    int y, height;
    plat::gdi::COLORREF colour;
  };
  // Rows count from 0, so 299 of 300 is the bottom colour. Rows beyond either end take the colour
  // of the nearer end. Heights 1 and 0 leave no span to divide by and give the top colour. Row 1
  // of 3 is the midpoint between the two.
  for (const Case& c : {Case{0, 300, kThemeTop}, Case{299, 300, kThemeBottom}, Case{-5, 300, kThemeTop},
                        Case{400, 300, kThemeBottom}, Case{0, 1, kThemeTop}, Case{0, 0, kThemeTop},
                        Case{1, 3, 0x00F8E9DA}})
    EXPECT_EQ(BackgroundAt(c.y, c.height), c.colour) << c.y << " of " << c.height;
}

// ---- The program ----------------------------------------------------------------------------------------

struct ProgramRun {
  // The raw result of std::system rather than a plain exit code, so compare it with 0 and nothing
  // else.
  int status;
  std::string err;
};

// `env`: further settings for the program, "NAME=VALUE " each.
ProgramRun RunToday(const TestDir& home, const std::string& args, const std::string& env = "") {
  // Blocks until the program ends. The arguments go through the shell as they stand, so callers
  // quote their paths; the error file is truncated by each run, so its text belongs to this run
  // alone.
  const std::string command = "ORVANTO_HOME='" + home.path() + "' ORVANTO_DISPLAY=none " + env + "'" ORVANTO_BIN_DIR
                              "/orvanto-today' " + args + " 2>'" + home / "err.txt" + "'";
  const int status = std::system(command.c_str());
  return {status, ReadText(home / "err.txt")};
}

TEST(TodayProgram, EditsTheItemListFromTheCommandLine) {
  TestDir home;
  // Opens the same database that the program edits, so ReadItemList here shows what each finished
  // run has left behind.
  ASSERT_EQ(reg::Open(home / "registry.db"), reg::ERROR_SUCCESS);
  const std::string probe = ORVANTO_TODAY_TEST_PLUGINS "/today_probe.so";
  ASSERT_EQ(RunToday(home, "--register '" + probe + "'").status, 0);
  std::vector<TodayListItem> items = ReadItemList(nullptr);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::u16string(items[0].name), u"Probe");
  EXPECT_EQ(std::u16string(items[0].dllPath), kProbe);
  EXPECT_EQ(items[0].enabled, 1u);
  // The order 5 comes from the library's own DllRegisterServer, which shows that --register really
  // called it.
  EXPECT_EQ(items[0].order, 5u);

  ASSERT_EQ(RunToday(home, "--disable Probe").status, 0);
  EXPECT_EQ(ReadItemList(nullptr).at(0).enabled, 0u);
  ASSERT_EQ(RunToday(home, "--enable Probe").status, 0);
  EXPECT_EQ(ReadItemList(nullptr).at(0).enabled, 1u);

  struct Bad {
    std::string args, message;
  };
  // Each case must fail with a message that names its cause: an unknown item, a relative path, a
  // library that cannot be loaded, a delay that is not a number and an unknown switch.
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
  // An item whose library is a FIFO is reported and left out; reading it would block the start.
  ASSERT_EQ(::mkfifo((home / "fifo.so").c_str(), 0600), 0);
  {
    // The entry is written by hand, and the registry is closed again before the program starts.
    ASSERT_EQ(reg::Open(home / "registry.db"), reg::ERROR_SUCCESS);
    reg::HKEY key{};
    const std::u16string path = std::u16string(kItemsKey) + u"\\Fifo";
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), &key), reg::ERROR_SUCCESS);
    const std::u16string dll = home.u("fifo.so");
    reg::RegSetValueEx(key, kValueDll, reg::REG_SZ, dll.c_str(), static_cast<reg::DWORD>((dll.size() + 1) * 2));
    const reg::DWORD on = 1;
    reg::RegSetValueEx(key, kValueEnabled, reg::REG_DWORD, &on, sizeof on);
    reg::RegCloseKey(key);
    reg::Close();
  }
  const ProgramRun run = RunToday(home, "--snapshot '" + home / "today.png" + "' --after 100");
  ASSERT_EQ(run.status, 0) << run.err;
  // The run still succeeded: one item that cannot be loaded is reported without stopping the
  // snapshot.
  EXPECT_NE(run.err.find("fifo.so: not a regular file"), std::string::npos) << run.err;
  std::string error;
  const std::optional<plat::gdi::RgbImage> read = plat::gdi::ReadPng(home.u("today.png"), &error);
  ASSERT_TRUE(read) << error;
  const plat::gdi::RgbImage& image = *read;
  EXPECT_EQ(image.width, 240);
  EXPECT_EQ(image.height, 320);
  // The probe writes its name in black at the top left of its 20 rows.
  bool dark = false;
  // Looks at the red byte of the pixels in the top left 60 by 20 and stops at the first one below
  // 64.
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
  // Gives the notice from the other process up to 600 waits of 100 ms, a minute at most, and
  // leaves as soon as one item remains.
  for (int waits = 0; waits < 600 && TodayItemWindows(today).size() != 1; ++waits) {
    ui::MsgWaitForMultipleObjects({}, false, 100, ui::QS_ALLINPUT);
    Pump();
  }
  EXPECT_EQ(TodayItemWindows(today).size(), 1u);
  ui::DestroyWindow(today);
  Pump();
  reg::Close();
}


// ---- The real item beside a real player ------------------------------------------------------------------

constexpr char16_t kPlayerClass[] = u"Orvanto";
// Stands for a live item in whichever process hosts it; the unregister test opens it by name to
// see whether the item still exists.
constexpr char16_t kRunningEvent[] = u"OrvantoTodayPluginRunningEvent";
constexpr char16_t kItemSettingsKey[] = u"Software\\Quillora\\Orvanto\\Today";
constexpr char16_t kInstallKey[] = u"SOFTWARE\\Apps\\Quillora Orvanto";
constexpr int kActionPause = 3;
constexpr int kRemoteSeekTo = 101, kRemoteGetPosition = 105, kRemoteIsPlaying = 121, kRemoteIsPaused = 122;
// Has to be whole seconds, because the seek request carries the position divided by 1000.
constexpr int kPausedAtMs = 3000;

// Waits up to `ms` for `done`, looking every 50 ms.
bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is looked at before the time, so it is tried at least once. No messages are
  // pumped here, so it suits state that other processes change.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A button action (lParam 1 press, 2 release) or a remote code (lParam 3) to the player, and its answer.
intptr_t Ask(HWND player, uint32_t wParam, LPARAM kind = 3) {
  // Stays 0 when the player does not answer within five seconds, which a caller waiting for 1 or
  // for a position reads as not there yet.
  uintptr_t result = 0;
  ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, wParam, kind, ui::SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<intptr_t>(result);
}

// Thirty seconds of a square wave, 8 kHz mono, tagged with a title short enough that the item's title
// stands still: the player plays it in real time on SDL's disk audio driver.
std::string WriteTaggedTone(const TestDir& dir) {
  const uint32_t rate = 8000, frames = rate * 30;
  std::string wav;
  auto le = [&](uint32_t v, int bytes) {
    // Lowest byte first, as RIFF wants it: 4 written in 4 bytes is 04 00 00 00.
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The length is given because the text holds zero bytes, at which a plain C string would stop: 4
  // for the chunk name, 4 for its size and 4 for "Dew" with its terminator.
  const std::string title("INAM\4\0\0\0Dew\0", 12);  // the chunk and its size, the text
  wav += "RIFF";
  // Counts what follows this field: WAVE 4, the format chunk 24, the LIST header 8, INFO 4, the
  // title 12, the data header 8 and 480000 bytes of samples, 480060 in all.
  le(4 + 24 + 8 + 4 + static_cast<uint32_t>(title.size()) + 8 + frames * 2, 4);
  wav += "WAVEfmt ";
  // Chunk size 16, PCM, one channel, the rate, bytes per second, 2 bytes per frame, 16 bits per
  // sample.
  le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 2, 4), le(2, 2), le(16, 2);
  wav += "LIST";
  le(4 + static_cast<uint32_t>(title.size()), 4);
  wav += "INFO" + title + "data";
  le(frames * 2, 4);
  // The sign changes every 10 frames, so a period is 20 frames, which is 400 Hz at 8000 frames a
  // second.
  for (uint32_t i = 0; i < frames; ++i) le((i / 10) % 2 ? 6000 : static_cast<uint16_t>(-6000), 2);
  WriteText(dir / "dew.wav", wav);
  return dir / "dew.wav";
}

// The Today screen's pictures through --snapshot, the registered orvantotoday item showing a player that
// is paused at a known position (one player for every case), or none.
class TodayPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TestDir;
    bare_ = new TestDir;
    env_ = new EnvGuard;
    env_->Set("ORVANTO_HOME", home_->path());
    // Both homes get the item registered and enabled; just the first one gets a player, so the
    // second shows the item with nothing running.
    for (const TestDir* home : {home_, bare_})
      for (const char* args : {"--register", "--enable Orvanto"}) ASSERT_EQ(RunToday(*home, args).status, 0) << args;
    player_ = new PlayerProcess(home_->path(), {WriteTaggedTone(*home_)},
                                {"ORVANTO_DISPLAY=none", "ORVANTO_AUDIO=sdl", "SDL_AUDIODRIVER=disk",
                                 "SDL_DISKAUDIOFILE=" + *home_ / "audio.raw"},
                                *home_ / "player_err.txt");
    HWND player = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      player = ui::FindWindow(kPlayerClass, nullptr);
      // The order of the tests matters: the window must exist before its word is read, and the
      // player is asked last, once that word is 1.
      return player && ui::GetWindowLong(player, ui::GWL_USERDATA) == 1 && Ask(player, kRemoteIsPlaying) == 1;
    })) << ReadText(*home_ / "player_err.txt");
    // Kind 1 is the press and 2 the release, so the pair makes one full click on pause.
    Ask(player, kActionPause, 1);
    Ask(player, kActionPause, 2);
    ASSERT_TRUE(WaitFor([&] { return Ask(player, kRemoteIsPaused) == 1; }));
    // The seconds go in the high word and the code in the low word: 3 << 16 | 101 is 196709. The
    // seek comes after the pause, so the position cannot run on.
    Ask(player, kPausedAtMs / 1000 << 16 | kRemoteSeekTo);
    // The item reads the position from the window word the player keeps.
    ASSERT_TRUE(WaitFor([&] {
      return Ask(player, kRemoteGetPosition) == kPausedAtMs && ui::GetWindowLong(player, 4) == kPausedAtMs;
    })) << Ask(player, kRemoteGetPosition);
    ASSERT_EQ(reg::Open(*home_ / "registry.db"), reg::ERROR_SUCCESS);
    char16_t title[64] = {};
    // The title reaches the registry in its own time; a snapshot taken before then could lack it.
    ASSERT_TRUE(WaitFor([&] {
      return reg::RegistryGetString(reg::HKEY_CURRENT_USER, u"System\\State\\Orvanto", u"FormattedTitle", title, 64) ==
                 reg::S_OK &&
             std::u16string_view(title).find(u"Dew") != std::u16string_view::npos;
    }));
    // A failed ASSERT above leaves this function early, so the flag stays false and the test stops
    // at its first check.
    ready_ = true;
  }
  static void TearDownTestSuite() {
    // The registry file lies in home_ and the player works there too, so both are let go before
    // the folder is deleted.
    reg::Close();
    delete player_;
    delete env_;
    delete bare_;
    delete home_;
  }

  static inline TestDir* home_ = nullptr;
  static inline TestDir* bare_ = nullptr;
  static inline EnvGuard* env_ = nullptr;
  static inline PlayerProcess* player_ = nullptr;
  static inline bool ready_ = false;  // the player paused where the pictures expect it
};

TEST_F(TodayPictures, SnapshotsOfTheWholeScreenMatch) {
  ASSERT_TRUE(ready_);
  struct Case {
    const char* golden;
    const char* env;  // for orvanto-today
    bool player = true;
    bool skin = false;
    reg::DWORD hue = 0, saturation = 0;  // AdjustColors on when either is set
    reg::DWORD showSeek = 1;
  };
  const Case cases[] = {
      {"today-not-running.png", "", false},
      {"today-running-240x320.png", ""},
      // The window link: the item is the same; the older system's soft key bar is not.
      {"today-running-window-link.png", "ORVANTO_DEVICE=pocketpc:240x320,os=4.21 "},
      {"today-running-480x640.png", "ORVANTO_DEVICE=pocketpc:480x640,dpi=192 "},
      {"today-skin.png", "", true, true},
      {"today-skin-adjusted.png", "", true, true, 120, 200},
      {"today-no-seek.png", "", true, false, 0, 0, 0},
  };
  // The empty u literal makes the joined literal UTF-16, so the plain path macro needs no
  // conversion.
  const std::u16string skinFolder = u"" ORVANTO_FIXTURES "/orvantotoday/skin";
  const std::u16string programFolder = u"" ORVANTO_BIN_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // These writes go to the registry of home_, opened in the suite's set-up. Each case sets all
    // the values, so nothing carries over from the case before.
    reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, kInstallKey, u"InstlDir",
                           (c.skin ? skinFolder : programFolder).c_str());
    // Comes out as 1 when either value is set: hue 120 with saturation 200 turns it on, 0 and 0
    // turn it off.
    reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kItemSettingsKey, u"AdjustColors", c.hue || c.saturation);
    reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kItemSettingsKey, u"HueAdj", c.hue);
    reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kItemSettingsKey, u"SatAdj", c.saturation);
    reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kItemSettingsKey, u"ShowSeek", c.showSeek);
    const TestDir& home = c.player ? *home_ : *bare_;
    const ProgramRun run = RunToday(home, "--snapshot '" + home / "today.png" + "'", c.env);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    const std::optional<plat::gdi::RgbImage> image = plat::gdi::ReadPng(home.u("today.png"), &error);
    ASSERT_TRUE(image) << error;
    gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/today/") + c.golden);
  }
  // A wait of 0 that yields -1 means the player is still running, so the pictures above were not
  // taken beside one that had ended.
  EXPECT_EQ(player_->Wait(0), -1) << "the player ended: " << ReadText(*home_ / "player_err.txt");
}

// --unregister run while another host shows the item: that host is told (0xF2), drops the item and lets
// its library go.
TEST(TodayUnregister, AShowingHostLetsTheLibraryGo) {
  TestDir home;
  EnvGuard env;
  env.Set("ORVANTO_HOME", home.path());
  for (const char* args : {"--register", "--enable Orvanto"}) ASSERT_EQ(RunToday(home, args).status, 0) << args;
  // Declared after home, so the host is destroyed before the folder it works in.
  PlayerProcess host(home.path(), {}, {"ORVANTO_DISPLAY=none"}, home / "host_err.txt", ORVANTO_BIN_DIR "/orvanto-today");
  const std::string maps = "/proc/" + std::to_string(host.Pid()) + "/maps";
  // The maps file lists the files mapped into the host, so the library's name disappears from it
  // once the library is unloaded.
  auto libraryLoaded = [&] { return ReadText(maps).find("/orvantotoday.so") != std::string::npos; };
  auto itemAlive = [] { return plat::ipc::NamedEvent::Open(kRunningEvent).valid(); };
  // Waits for the item and its library together; unregistering sooner could pass without the host
  // having shown anything.
  ASSERT_TRUE(WaitFor([&] { return itemAlive() && libraryLoaded(); })) << ReadText(home / "host_err.txt");

  const ProgramRun run = RunToday(home, "--unregister");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(WaitFor([&] { return !itemAlive() && !libraryLoaded(); }));
  ASSERT_EQ(reg::Open(home / "registry.db"), reg::ERROR_SUCCESS);
  EXPECT_TRUE(ReadItemList(nullptr).empty());
  reg::Close();
  // The host goes on without the item and ends cleanly when closed.
  const HWND screen = ui::FindWindow(u"TodayScreen", nullptr);
  ASSERT_NE(screen, nullptr) << "the host ended: " << ReadText(home / "host_err.txt");
  // Posted, so this process does not wait inside the host's shutdown; the exit status is collected
  // below, with up to 20 seconds allowed.
  ui::PostMessage(screen, ui::WM_CLOSE, 0, 0);
  EXPECT_EQ(host.Wait(20000), 0) << ReadText(home / "host_err.txt");
}

}  // namespace

}  // namespace today_today_screen_test
