// The item window in a stand-in Today screen: creation, heights, selection and keys, commands to the
// player, the running marker, registration and the options dialog's settings.
#include <cstring>
#include <fstream>
#include <map>

#include "foundation/display_scale.h"
#include "orvantotoday/bitmaps.h"
#include "orvantotoday/item.h"
#include "orvantotoday/settings.h"
#include "platform/controls/button.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/ipc/named_event.h"
#include "platform/modules/modules.h"
#include "platform/registry/state.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "pluginapi/today.h"
#include "support/bmp_writer.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "today_fixture.h"
#include "test_paths.h"

namespace orvantotoday_item_test {

namespace {

using namespace todaytest;
namespace reg = plat::registry;
namespace gdi = plat::gdi;
using orv::today::TodayListItem;

// The Today screen as far as the item relies on it: colours, a white watermark, and what it was told.
class TodayScreen {
 public:
  // The window has to exist before Create, which passes it to the item as its parent. The record
  // starts enabled because a disabled one gets no item window.
  TodayScreen() {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"TodayTestScreen";
    ui::RegisterClass(&wc);
    window_ = ui::CreateWindowEx(0, u"TodayTestScreen", u"", ui::WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
    record_.enabled = 1;
  }
  // The item goes before its parent, and the class is unregistered only when no window uses it any
  // more. The item's own state is freed last, after its window has had its final messages. A
  // refused or omitted Create leaves item_ null, so there is nothing to destroy.
  ~TodayScreen() {
    if (item_) ui::DestroyWindow(item_);
    ui::DestroyWindow(window_);
    ui::UnregisterClass(u"TodayTestScreen", nullptr);
    today::FreeItemState();
  }
  // Returns null when the item declines to make a window, as it does for a disabled record.
  ui::HWND Create() {
    item_ = reinterpret_cast<ui::HWND>(today::CreateItem(&record_, window_));
    return item_;
  }
  // Creates the item, asks its height and lets one refresh pass, so the seek bar takes the position.
  bool Start() {
    // The refresh query makes the item write its height into record_, which PaintedScreen later
    // uses to size the window. The timer message is sent directly, so no test has to wait for a
    // real tick.
    if (!Create()) return false;
    Send(ui::WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, reinterpret_cast<ui::LPARAM>(&record_));
    Send(ui::WM_TIMER, today::kRefreshTimer);
    return true;
  }
  ui::LRESULT Send(ui::UINT message, ui::WPARAM wParam = 0, ui::LPARAM lParam = 0) {
    // The call returns only after the item has handled the message, so its effects can be checked
    // on the next line.
    return ui::SendMessage(item_, message, wParam, lParam);
  }
  ui::HWND window() const { return window_; }
  ui::HWND item() const { return item_; }
  // The same record serves creation and each refresh query. The item reads its settings from it
  // and writes the height back.
  TodayListItem record_;
  // Static because Proc is a plain callback with no object at hand. The list therefore outlives a
  // single screen, and a test has to clear it before counting.
  static inline std::vector<ui::WPARAM> settingChanges;

 private:
  static ui::LRESULT Proc(ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
    switch (message) {
      // Text is black and each other colour asked for is light grey, which keeps the painted
      // pictures reproducible.
      case orv::today::TODAYM_GETCOLOR: return wParam == orv::today::TODAYCOLOR_TEXT ? 0x000000 : 0xC0C0C0;
      case orv::today::TODAYM_DRAWWATERMARK: {
        const auto* info = reinterpret_cast<const orv::today::TodayDrawWatermarkInfo*>(lParam);
        // The item asks its parent for the background, so this fill is what lies behind the text
        // in the reference pictures.
        gdi::FillRect(info->hdc, &info->rc, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::WHITE_BRUSH)));
        return 1;
      }
      case ui::WM_SETTINGCHANGE: settingChanges.push_back(wParam); return 0;
      default: return ui::DefWindowProc(w, message, wParam, lParam);
    }
  }
  ui::HWND window_ = nullptr;
  ui::HWND item_ = nullptr;
};

// Reads a setting of the current user. The start value 0xDEAD survives when the value is missing,
// which lets a test tell "not written" from a stored 0 or 1.
int32_t Setting(const char16_t* name) {
  reg::DWORD value = 0xDEAD;
  reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, today::kSettingsKey, name, &value);
  return static_cast<int32_t>(value);
}

TEST_F(TodayTest, DisabledEntryGetsNoWindowButTheShowSettingsExist) {
  TodayScreen screen;
  screen.record_.enabled = 0;
  // Creation fails on purpose here, yet the defaults checked below must have been written on the
  // way.
  EXPECT_EQ(screen.Create(), nullptr);
  for (const char16_t* name : {today::kShowTitle, today::kShowSeek, today::kShowButtons}) EXPECT_EQ(Setting(name), 1);
  EXPECT_EQ(Setting(today::kAdjustColors), 0xDEAD);  // only the three are written
}

TEST_F(TodayTest, NotRunningItemReportsOneLineAndHoldsTheRunningMarker) {
  plat::device::ScopedProfile profile(ProfileWithOs(5, 2));
  TodayScreen screen;
  ASSERT_NE(screen.Create(), nullptr);
  // The answer 1 reports a change, here the height going to 20. The same query with the same
  // record then has nothing new to report and answers 0.
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, reinterpret_cast<ui::LPARAM>(&screen.record_)), 1);
  EXPECT_EQ(screen.record_.height, 20);
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, reinterpret_cast<ui::LPARAM>(&screen.record_)), 0);
  // The named event lives as long as the item window: it can be opened by name now and no longer
  // after DestroyWindow below.
  EXPECT_TRUE(plat::ipc::NamedEvent::Open(today::kRunningEventName).valid());
  // Only the item itself can be selected; Down passes the selection on.
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_RECEIVEDSELECTION), 1);
  // With no player there are no further parts to select, so the item does not take the key and
  // answers 0.
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_DOWN), 0);
  ui::DestroyWindow(screen.item());
  EXPECT_FALSE(plat::ipc::NamedEvent::Open(today::kRunningEventName).valid());
}

class RunningItemTest : public TodayTest {
 protected:
  plat::device::ScopedProfile profile_{ProfileWithOs(4, 21)};
};

TEST_F(RunningItemTest, KeysButtonsAndSeekReachThePlayer) {
  FakePlayer player;
  // Position and length in milliseconds: 42 s into an item of 180 s.
  player.SetWords(42000, 180000);
  TodayScreen screen;
  ASSERT_NE(screen.Create(), nullptr);
  today::ItemView view;
  ASSERT_TRUE(today::GetItemView(&view));
  EXPECT_EQ(view.running, 1);
  EXPECT_EQ(std::u16string(view.title), u"Artist - Title");

  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, reinterpret_cast<ui::LPARAM>(&screen.record_)), 1);
  // The expected height comes from the same measures the item uses, with title, seek bar and
  // buttons shown and the player running.
  EXPECT_EQ(screen.record_.height, today::ItemHeight(today::CurrentMeasures(), {true, true, true, true}));

  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_RECEIVEDSELECTION), 1);
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_DOWN), 1);  // the seek bar
  // Creation and refresh may already have talked to the player, so the record is emptied to leave
  // just the calls caused by the keys.
  player.ClearCalls();
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_LEFT), 1);   // 42 s - 10
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_DOWN), 1);   // Back
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_RIGHT), 1);  // Play
  screen.Send(ui::WM_TODAYCUSTOM_ACTION);
  // The selection stands on Play, index 3. Three moves bring it to index 6, the last of the five
  // buttons, and the fourth move below leaves the item.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_RIGHT), 1);
  EXPECT_EQ(screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_RIGHT), 0);  // past Next
  // A seek carries its target seconds in the high word and the code 101 in the low word, here 42 -
  // 10 = 32. A button sends its code twice, with 5 and then 6 as the second parameter. Moving the
  // selection sends nothing.
  const std::vector<std::pair<ui::WPARAM, ui::LPARAM>> expected = {{(32u << 16) | 101u, 3}, {2, 5}, {2, 6}};
  EXPECT_EQ(player.Calls(), expected);

  // A tap on the seek bar's middle seeks there.
  player.ClearCalls();
  // The seek bar is a child window with its own mouse handling, so the tap goes to it and not to
  // the item.
  ui::HWND seek = plat::dialogs::GetDlgItem(screen.item(), today::kSeekBarId);
  ui::RECT bar;
  ui::GetClientRect(seek, &bar);
  ui::SendMessage(seek, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(static_cast<uint16_t>(bar.right / 2), 5));
  ui::SendMessage(seek, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(static_cast<uint16_t>(bar.right / 2), 5));
  // Press and release together must cause one seek, not one each.
  ASSERT_EQ(player.Calls().size(), 1u);
  EXPECT_EQ(player.Calls()[0].first & 0xFFFF, 101u);
  // Half the bar stands for half of 180 s. The tolerance of one second absorbs the rounding from
  // pixels to time.
  EXPECT_NEAR(static_cast<double>(player.Calls()[0].first >> 16), 90.0, 1.0);

  // The time toggles to the time left on a tap.
  const today::Layout l = today::ComputeLayout(today::CurrentMeasures(), {true, true, true, true});
  // The item draws the time itself, so this tap goes to the item window, one pixel inside the
  // rectangle that the layout gives for the time.
  screen.Send(ui::WM_LBUTTONDOWN, 0,
              ui::MAKELPARAM(static_cast<uint16_t>(l.time.left + 1), static_cast<uint16_t>(l.time.top + 1)));
  ASSERT_TRUE(today::GetItemView(&view));
  EXPECT_TRUE(view.remaining);
}

TEST_F(RunningItemTest, ContextMenuCommandsTable) {
  FakePlayer player;
  ui::HWND item = nullptr;
  TodayScreen screen;
  ASSERT_NE(item = screen.Create(), nullptr);
  today::ItemView view;
  ASSERT_TRUE(today::GetItemView(&view));
  // Set after creation, so that it only governs the state queries made by the menu commands below.
  player.answer = 1;  // shuffle and repeat read as on
  // Shuffle and repeat first ask for the state and then send the opposite. The new state sits in
  // the high word, so turning shuffle off is plain 109, while turning it on would be 0x0001006D.
  const struct {
    int command;
    std::vector<std::pair<ui::WPARAM, ui::LPARAM>> calls;
  } cases[] = {
      {today::kMenuPlay, {{2, 5}, {2, 6}}},        {today::kMenuBack, {{6, 5}, {6, 6}}},
      {today::kMenuShuffle, {{108, 3}, {109, 3}}},  // turned off: argument 0
      {today::kMenuRepeat, {{106, 3}, {107, 3}}},  {today::kMenuOpen, {{120, 3}}},
  };
  for (const auto& c : cases) {
    // Each row is compared with the complete call list, so calls from the row before have to go
    // first.
    player.ClearCalls();
    today::RunMenuCommand(*view.link, c.command);
    EXPECT_EQ(player.Calls(), c.calls) << "command " << c.command;
  }
  today::RunMenuCommand(*view.link, today::kMenuClose);
  // The window need not be gone when the command returns, so messages are served until it is.
  EXPECT_TRUE(PumpUntil([&] { return !ui::IsWindow(player.window()); }));
}

// The screen after the item has painted itself and its children in a 240-wide Today screen.
plat::gdi::RgbImage PaintedScreen(TodayScreen& screen, int width = 240) {
  // The height was filled in by the refresh query, so Start has to run before this function;
  // otherwise the window would not get its proper size.
  ui::MoveWindow(screen.item(), 0, 0, width, screen.record_.height, true);
  // The first paint only notes where the item sits; the next one draws.
  for (int pass = 0; pass < 2; ++pass) {
    // Invalidating the parent with erase makes the whole area be drawn again, and the loop below
    // then serves the queue until it is empty.
    ui::InvalidateRect(screen.window(), nullptr, true);
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
  }
  // The picture covers the complete screen surface and not just the item, so stray drawing outside
  // the item shows up too.
  return plat::gdi::ToRgbImage(*plat::gdi::ScreenSurface());
}

// The fixture folder is a string literal from the build, joined to the subfolder at compile time.
std::string Golden(const char* name) { return std::string(ORVANTO_FIXTURES "/orvantotoday/") + name; }

TEST_F(RunningItemTest, PaintsTitleTimeSeekBarAndButtons) {
  FakePlayer player;
  player.SetWords(42000, 180000);
  TodayScreen screen;
  ASSERT_TRUE(screen.Start());
  gdi_test::ExpectMatchesGolden(PaintedScreen(screen), Golden("item-running-240x320.png"));
}

TEST_F(RunningItemTest, PaintsWithTheSkinPictures) {
  // The folder is set before the item is created, so the first painting already has the pictures.
  // The empty u"" in front makes the joined literals one UTF-16 string.
  reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir,
                         u"" ORVANTO_FIXTURES "/orvantotoday/skin/");
  FakePlayer player;
  player.SetWords(42000, 180000);
  TodayScreen screen;
  ASSERT_TRUE(screen.Start());
  gdi_test::ExpectMatchesGolden(PaintedScreen(screen), Golden("item-skin-240x320.png"));
}

// What the screen shows once the queue is served, without asking anything to repaint.
plat::gdi::RgbImage ScreenNow() {
  // Unlike PaintedScreen this invalidates nothing. A control that forgets to ask for its own
  // repaint therefore keeps its old look in the result.
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
  return plat::gdi::ToRgbImage(*plat::gdi::ScreenSurface());
}

// The item clips its children, so these repaint only when told to.
TEST_F(RunningItemTest, ControlsRepaintWhenTheirLookChanges) {
  FakePlayer player;
  player.SetWords(42000, 180000);
  TodayScreen screen;
  ASSERT_TRUE(screen.Start());
  // The reference for the comparisons below. It is taken after painting has settled, so later
  // differences come from the selection alone.
  const plat::gdi::RgbImage unselected = PaintedScreen(screen);

  // The selection on the seek bar, then gone: its focus frame goes too.
  screen.Send(ui::WM_TODAYCUSTOM_RECEIVEDSELECTION);
  screen.Send(ui::WM_TODAYCUSTOM_USERNAVIGATION, ui::VK_DOWN);
  // A different picture proves that the seek bar asked for a repaint when it received the
  // selection.
  EXPECT_FALSE(ScreenNow() == unselected);
  screen.Send(ui::WM_TODAYCUSTOM_LOSTSELECTION);
  // The pictures must be equal pixel by pixel, so any remnant of the focus frame fails here.
  EXPECT_TRUE(ScreenNow() == unselected);

  // Skin pictures that appear are loaded at the first title change, and the controls show them.
  reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir,
                         u"" ORVANTO_FIXTURES "/orvantotoday/skin/");
  screen.Send(today::kTitleChangedMessage);
  // The result must match the picture of an item that had its skin from the start, so nothing of
  // the built-in look may remain.
  gdi_test::ExpectMatchesGolden(ScreenNow(), Golden("item-skin-240x320.png"));
}

// Track and slider pictures are used only as a pair. With just the track file present, both stay
// null, since a skinned track under a built-in slider would not fit together.
TEST_F(TodayTest, ALoneTrackPictureLeavesTheBuiltInSeekBar) {
  std::filesystem::copy_file(ORVANTO_FIXTURES "/orvantotoday/skin/ovtoday_trackbar.bmp",
                             dir_ + "/ovtoday_trackbar.bmp");
  reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir,
                         std::u16string(dir_.begin(), dir_.end()).c_str());
  today::TodayBitmaps bitmaps;
  today::LoadTodayBitmaps(bitmaps, 96, false, 0, 0);
  EXPECT_EQ(bitmaps.track, nullptr);
  EXPECT_EQ(bitmaps.slider, nullptr);
  today::FreeTodayBitmaps(bitmaps);
}

TEST_F(TodayTest, PaintsTheLargeGlyphsAt192Dpi) {
  // The profile and the screen are changed first and the display scale is reset after them, so
  // that the scale is worked out for 192 dpi and not carried over from an earlier test.
  plat::device::ScopedProfile profile(ProfileWithOs(4, 21, 192, 480, 640));
  plat::gdi::ConfigureScreen(480, 640, 16);
  orv::ResetDisplayScale();
  {
    // The inner block ends the player and the screen while the large display is still configured;
    // only then are the scale and the 240 x 320 screen restored for later tests.
    FakePlayer player;
    player.SetWords(42000, 180000);
    TodayScreen screen;
    ASSERT_TRUE(screen.Start());
    ui::MoveWindow(screen.window(), 0, 0, 480, 640, true);
    gdi_test::ExpectMatchesGolden(PaintedScreen(screen, 480), Golden("item-running-480x640.png"));
  }
  orv::ResetDisplayScale();
  plat::gdi::ConfigureScreen(240, 320, 16);
}

TEST_F(TodayTest, SkinPicturesAreRecolouredWithoutTouchingTheSettings) {
  // A 10 x 2 red picture as the buttons skin in the installation folder.
  bmp_test::BmpSpec spec;
  spec.width = 10;
  spec.height = 2;
  // One value for each of the 10 x 2 pixels.
  spec.pixels.assign(20, 0x0000FF);
  const std::vector<uint8_t> bytes = bmp_test::EncodeBmp(spec);
  std::ofstream(dir_ + "/ovtoday_buttons.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir,
                         std::u16string(dir_.begin(), dir_.end()).c_str());
  // Stored only to show further down that loading leaves it alone; the loader gets its hue and
  // saturation as arguments.
  today::WriteTodaySetting(today::kHueAdj, 120);
  today::TodayBitmaps plain, shifted;
  // Both calls load the same file with the same hue of 120. Only the third argument differs, and
  // it decides whether the colours are shifted.
  today::LoadTodayBitmaps(plain, 96, false, 120, 0);
  today::LoadTodayBitmaps(shifted, 96, true, 120, 0);
  ASSERT_NE(plain.buttons, nullptr);
  ASSERT_NE(shifted.buttons, nullptr);
  EXPECT_EQ(plain.track, nullptr);  // no seek-bar pictures: the built-in look
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(dc, plain.buttons);
  // The picture has a single colour, so any pixel inside it would serve.
  const gdi::COLORREF before = gdi::GetPixel(dc, 1, 1);
  gdi::SelectObject(dc, shifted.buttons);
  const gdi::COLORREF after = gdi::GetPixel(dc, 1, 1);
  // The context goes before the bitmaps are freed, because a bitmap cannot be deleted while it is
  // selected into one.
  gdi::DeleteDC(dc);
  // A COLORREF keeps red in its low byte, so the unshifted picture is still full red.
  EXPECT_EQ(before & 0xFF, 0xFFu);
  EXPECT_NE(before, after);
  // The transparent colour is shifted along with the pictures. If it stayed as it was, it would no
  // longer match the recoloured background pixels.
  EXPECT_NE(shifted.transparent, today::kTransparent);
  EXPECT_EQ(Setting(today::kHueAdj), 120);
  // The saturation was not stored beforehand, and loading must not create it either.
  EXPECT_EQ(Setting(today::kSatAdj), 0xDEAD);
  today::FreeTodayBitmaps(plain);
  today::FreeTodayBitmaps(shifted);
}

TEST_F(TodayTest, RegistrationWritesTheItemsKeyAndTheInstallationEntry) {
  ASSERT_EQ(today::RegisterItem(), 0);
  reg::HKEY key{};
  const std::u16string path = std::u16string(orv::today::kItemsKey) + u"\\Orvanto";
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), &key), reg::ERROR_SUCCESS);
  std::vector<reg::NamedValue> values;
  ASSERT_EQ(reg::ReadValues(key, &values), reg::ERROR_SUCCESS);
  reg::RegCloseKey(key);
  // Looked up through the address of RegisterItem, so the expected path is that of whichever
  // module the function is linked into, here possibly the test program itself.
  const std::u16string self =
      plat::modules::GetModulePathFromAddress(reinterpret_cast<const void*>(&today::RegisterItem));
  std::map<std::u16string, std::u16string> texts;
  std::map<std::u16string, uint32_t> words;
  for (const auto& v : values) {
    if (v.type == reg::REG_SZ) {
      // Bytes are turned into UTF-16 units and the stored terminator is dropped: "Orvanto" takes
      // 16 bytes, and 16 / 2 - 1 = 7.
      texts[v.name] = std::u16string(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2 - 1);
    } else {
      ASSERT_EQ(v.type, reg::REG_DWORD);
      uint32_t word;
      std::memcpy(&word, v.data.data(), 4);
      words[v.name] = word;
    }
  }
  // Complete maps are compared, so an additional value in the key fails as well as a missing one.
  // The empty name is the key's default value.
  EXPECT_EQ(texts, (std::map<std::u16string, std::u16string>{{u"", u"Orvanto"}, {u"DLL", self}}));
  EXPECT_EQ(words,
            (std::map<std::u16string, uint32_t>{
                {u"Enabled", 0}, {u"Flags", 0}, {u"Options", 1}, {u"Order", 10}, {u"Type", 4}, {u"Selectability", 2}}));
  char16_t folder[300];
  ASSERT_EQ(reg::RegistryGetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir,
                                   folder, 300),
            reg::S_OK);
  // The folder is stored without a closing slash: for a module "/a/b/c" it is "/a/b".
  EXPECT_EQ(std::u16string(folder) + u"/", self.substr(0, self.find_last_of(u'/') + 1));
}

TEST_F(TodayTest, UnregisteringTellsTheScreensOnlyWhileAnItemLives) {
  plat::device::ScopedProfile profile(ProfileWithOs(5, 2));
  ASSERT_EQ(today::RegisterItem(), 0);
  TodayScreen screen;
  // The list is shared by all screens, so notifications from earlier tests are dropped before
  // counting.
  TodayScreen::settingChanges.clear();
  ASSERT_EQ(today::UnregisterItem(), 0);
  // The screen window exists but holds no item yet, so nobody is told. The key is removed all the
  // same.
  EXPECT_TRUE(TodayScreen::settingChanges.empty());
  reg::HKEY key{};
  EXPECT_NE(
      reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, (std::u16string(orv::today::kItemsKey) + u"\\Orvanto").c_str(), &key),
      reg::ERROR_SUCCESS);
  ASSERT_NE(screen.Create(), nullptr);
  // The key is already gone by now, and unregistering still succeeds. This time the living item
  // leads to exactly one notification.
  ASSERT_EQ(today::UnregisterItem(), 0);
  EXPECT_EQ(TodayScreen::settingChanges, std::vector<ui::WPARAM>{orv::today::kSettingChangeTodayItems});
}

}  // namespace

namespace {

TEST(TodayOptionsPicture, RenderDialogDrawsTheOptions) {
  TestDir home;
  const std::string out = home / "options.png";
  // The dialog is drawn by a separate tool without a display and comes back as a PNG file. The
  // output path is quoted because it is part of a command line.
  const ToolRun run = RunTool(home, "render-dialog today-options '" + out + "'", "null", "ORVANTO_DISPLAY=none ");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string error;
  const auto picture = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
  // A missing or unreadable picture stops the test here, before the pointer is used below.
  ASSERT_TRUE(picture) << error;
  gdi_test::ExpectMatchesGolden(*picture, std::string(ORVANTO_FIXTURES "/orvantotoday/options.png"));
}

}  // namespace

}  // namespace orvantotoday_item_test
