// The equalizer and preset dialogs through the real core: keys and taps move the track bars and the core's
// equalizer values follow; presets are chosen, added and deleted through the name-list dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../core/core_fixture.h"
#include "dialog_script.h"
#include "controls/dialog_pictures.h"
#include "controls/eq_preset_dialogs.h"
#include "controls/file_dialogs.h"
#include "controls/name_list_dialog.h"
#include "core/eq_dialog.h"
#include "core/equalizer_state.h"
#include "foundation/display_scale.h"
#include "platform/device/device.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "test_paths.h"

namespace orv::testing::controls_eq_dialogs_test {
namespace {

using namespace plat::ui;
namespace dlg = plat::dialogs;

// Drives the equalizer and preset dialogs inside a real core and checks what the core holds
// afterwards. A test queues its steps with Script, then sets EQ_DIALOG, EQ_LOAD or EQ_SAVE on the
// core; that call runs the dialog, the steps act on it from inside its message loop, and the call
// returns once the dialog has closed. Script therefore has to come before the call, and results
// are carried out of the steps through locals captured by reference. The fixture puts the dialog
// factory in place before it makes the core, and drops unused steps after each test. The last test
// needs no script: it draws the dialogs and compares them with stored pictures.
class EqDialogs : public CoreFixture {
 protected:
  // The factory hook is set before MakeCore, so that the core under test is made with the real
  // dialogs.
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(plat::controls::InitCommonControls());
    factory.makeEqDialogs = [] { return MakeEqDialogs(); };
    MakeCore();
  }
  // The steps live outside the fixture and may refer to a finished test's locals, so leftovers
  // must not reach the next test.
  void TearDown() override { g_steps.clear(); }
  // Keeps the list's own order, so a comparison with the result checks the positions of the
  // presets too.
  std::vector<std::u16string> PresetNames() {
    std::vector<std::u16string> names;
    for (const EqPreset& p : core->Equalizer().Presets()->entries) names.push_back(p.name);
    return names;
  }
  // Writes straight into the core's preset list, without a dialog. One value fills all ten bands
  // and the preamp, so a single number later tells which preset was loaded.
  void AddPreset(const char16_t* name, uint8_t value) {
    std::array<uint8_t, 10> bands;
    bands.fill(value);
    AddEqPreset(*core->Equalizer().Presets(), name, value, bands.data());
  }
};

// Checks that each key reaches the slider with the focus and no other, and that Done hands over
// the result.
TEST_F(EqDialogs, KeysMoveThePreampAndABandAndDoneHandsThemToTheCore) {
  // 31 is slider position 5, the middle, which leaves room to move both ways.
  for (int i = 0; i < 10; ++i) core->SetEqValue(i, 31);
  core->SetEqValue(EQ_PREAMP, 31);
  HWND shown = nullptr;
  int rows = 0;
  Script({{1, [&](HWND dialog) {
             shown = dialog;
             // Eleven ids in a row are looked up, for the preamp and the ten bands; a missing bar
             // leaves the count below 11.
             for (int row = 0; row < 11; ++row) rows += dlg::GetDlgItem(dialog, kEqFirstTrackbar + row) != nullptr;
             EXPECT_EQ(dlg::GetDlgItem(dialog, 1023), nullptr) << "the playlist template's controls are gone";
             EXPECT_EQ(GetWindowTextString(dialog), u"Equalizer");
             EXPECT_TRUE(GetWindowLong(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN);
             // The preamp has the focus: one step up (less gain), Tab to the 60 Hz band, two steps down.
             Press(VK_RIGHT);
             // Without this Tab the two steps that follow would move the preamp again.
             Press(VK_TAB);
             Press(VK_LEFT);
             Press(VK_LEFT);
             Press(VK_RETURN);
           }}});
  // Runs the dialog to its end, so the step above is finished when the checks below begin.
  core->SetEqValue(EQ_DIALOG, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(rows, 11);
  EXPECT_EQ(core->GetEqValue(EQ_PREAMP), EqValueOf(6));  // position 5 + 1
  // Position 5 less two steps is 3.
  EXPECT_EQ(core->GetEqValue(0), EqValueOf(3));
  // The next band was not touched, so both steps to the left went to band 0.
  EXPECT_EQ(core->GetEqValue(1), 31);
  // Values set by hand belong to no preset and carry this name instead.
  EXPECT_EQ(core->Equalizer().Values().name, u"Custom");
}

// Shows that a move reaches the core while the dialog is still open, and that Cancel takes back
// both the move and the "Enabled" switch.
TEST_F(EqDialogs, AMovedSliderIsAppliedAfterAPauseAndCancelRestoresTheStart) {
  core->SetEqValue(EQ_PREAMP, 31);
  core->SetEqValue(EQ_ENABLED, 1);
  // Differs from the expected value, so the check fails if the second step does not run.
  int32_t live = -1;
  Script({{1, [](HWND) { Press(VK_HOME); }},  // the preamp to position 0: +8 dB
          {kEqApplyDelayMs + 300, [&](HWND dialog) {
             // Read before the dialog closes: the new value can only have come from the delayed
             // apply, not from Done.
             live = core->GetEqValue(EQ_PREAMP);
             // Switches 1 to 0, which gives Cancel a second thing to undo.
             SendMessage(dialog, WM_COMMAND, kEqCmdEnabled, 0);  // "Enabled" off
             Press(VK_ESCAPE);
           }}});
  core->SetEqValue(EQ_DIALOG, 0);
  // Position 0 stands for 61, the top of the slider's range.
  EXPECT_EQ(live, EqValueOf(0));
  EXPECT_EQ(core->GetEqValue(EQ_PREAMP), 31);
  EXPECT_EQ(core->GetEqValue(EQ_ENABLED), 1);
}

// Uses the menu's commands directly, then closes with a tap on the caption's button instead of a
// key.
TEST_F(EqDialogs, ResetAndEnabledFromTheMenu) {
  // The bands get 0, 3, 6 up to 27. None of these is 31, so a band that Reset missed would show.
  for (int i = 0; i < 10; ++i) core->SetEqValue(i, 3 * i);
  core->SetEqValue(EQ_PREAMP, 50);
  core->SetEqValue(EQ_ENABLED, 0);
  Script({{1, [](HWND dialog) {
             SendMessage(dialog, WM_COMMAND, kEqCmdReset, 0);
             // The command flips the state, and the core started with 0, so this turns the
             // equalizer on.
             SendMessage(dialog, WM_COMMAND, kEqCmdEnabled, 0);
             for (int row = 0; row < 11; ++row)
               EXPECT_EQ(dlg::SendDlgItemMessage(dialog, kEqFirstTrackbar + row, plat::controls::TBM_GETPOS, 0, 0), 5);
             // Full screen above the soft keys, with Done as the caption's "ok": a tap on it.
             RECT r, work;
             GetWindowRect(dialog, &r);
             SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
             // The dialog should end where the soft key bar begins, so the bar's height comes off
             // the work area.
             work.bottom -= plat::controls::MenuBarHeight();
             EXPECT_EQ(r, work);
             const int caption = GetSystemMetrics(SM_CYCAPTION);
             // Aims inside the button at the right end of the caption. With a caption 24 high, the
             // point lies 26 left of the right edge and 13 below the top.
             const POINT ok{r.right - 2 - caption, r.top + 1 + caption / 2};
             // A tap needs both events at the same point; the button acts on the pair.
             InjectStylus(StylusAction::Down, ok);
             InjectStylus(StylusAction::Up, ok);
           }}});
  core->SetEqValue(EQ_DIALOG, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(core->GetEqValue(i), 31) << i;
  EXPECT_EQ(core->GetEqValue(EQ_PREAMP), 31);
  EXPECT_EQ(core->GetEqValue(EQ_ENABLED), 1);
}

// The soft keys: "Menu" (F2) holds Enabled, Reset and Cancel; "Done" (F1) hands the values over. The menu
// shows "Enabled" ticked as the dialog's state is when it opens.
TEST_F(EqDialogs, TheSoftKeysMenuTogglesEnabledResetsAndDone) {
  // Again values other than 31, so that the reset can be seen in each band.
  for (int i = 0; i < 10; ++i) core->SetEqValue(i, 3 * i);
  core->SetEqValue(EQ_PREAMP, 50);
  core->SetEqValue(EQ_ENABLED, 1);
  // Filled by the first step and read by the later ones, so it is kept outside the script.
  plat::controls::HMENU menu = nullptr;
  std::vector<bool> ticked;
  // Notes whether "Enabled" is ticked in the menu as it stands. The tick is brought up to date
  // when the menu opens, so this tells the state at the last opening, not the present one.
  auto tick = [&] {
    plat::controls::MENUITEMINFO info;
    info.fMask = plat::controls::MIIM_STATE;
    plat::controls::GetMenuItemInfo(menu, kEqCmdEnabled, false, &info);
    ticked.push_back((info.fState & plat::controls::MFS_CHECKED) != 0);
  };
  Script({{1,
           [&](HWND dialog) {
             HWND bar = plat::controls::SHFindMenuBar(dialog);
             ASSERT_NE(bar, nullptr);
             plat::controls::TBBUTTON keys[2];
             // The bar copies each key's data into the structure whose address is passed.
             for (WPARAM i = 0; i < 2; ++i)
               SendMessage(bar, plat::controls::TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&keys[i]));
             // The text field holds a pointer to the label in an integer, hence the cast.
             EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(keys[0].iString)), u"Done");
             EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(keys[1].iString)), u"Menu");
             // The "Menu" key carries its popup's handle as its data.
             menu = reinterpret_cast<plat::controls::HMENU>(keys[1].dwData);
             // F2 opens the menu, one Down reaches the first item, Return picks it.
             for (UINT vk : {VK_F2, VK_DOWN, VK_RETURN}) Press(vk);  // "Enabled" off
           }},
          {100,
           [&](HWND) {
             // The menu was last opened while "Enabled" was still on, so this notes true although
             // the item has since been turned off.
             tick();
             // Two Downs reach the second item. Opening the menu here also refreshes the tick that
             // the last step reads.
             for (UINT vk : {VK_F2, VK_DOWN, VK_DOWN, VK_RETURN}) Press(vk);  // "Reset"
           }},
          {100, [&](HWND) {
             // Now the tick is gone, as "Enabled" was off at the second opening.
             tick();
             Press(VK_F1);
           }}});
  core->SetEqValue(EQ_DIALOG, 0);
  EXPECT_EQ(ticked, (std::vector<bool>{true, false}));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(core->GetEqValue(i), 31) << i;
  EXPECT_EQ(core->GetEqValue(EQ_PREAMP), 31);
  // Reset brings back the sliders but leaves "Enabled" off.
  EXPECT_EQ(core->GetEqValue(EQ_ENABLED), 0);
}

// The scale runs backwards: position 0 is the highest value and position 10 the lowest.
TEST_F(EqDialogs, SliderPositionsAndValues) {
  const std::pair<int, int> table[] = {{0, 61}, {5, 31}, {10, 1}};
  for (auto [position, value] : table) EXPECT_EQ(EqValueOf(position), value);
  EXPECT_EQ(EqPositionOf(31), 5);
  // Values beyond the sliders' range of 1 to 61 land on the nearest end: 0 on position 10, and 63
  // on position 0.
  EXPECT_EQ(EqPositionOf(0), 10);
  EXPECT_EQ(EqPositionOf(63), 0);
}

// Each preset has its own value, so the 20 found at the end can only be "Beta".
TEST_F(EqDialogs, APresetChosenByKeysIsLoadedIntoTheCore) {
  AddPreset(u"Alpha", 10);
  AddPreset(u"Beta", 20);
  AddPreset(u"Gamma", 40);
  Script({{1, [](HWND) {
             // The list opens with no entry chosen; the first Down only enters it.
             Press(VK_DOWN);  // the first entry
             Press(VK_DOWN);  // the second
             Press(VK_RETURN);
           }}});
  core->SetEqValue(EQ_LOAD, EQCMD_PRESETS);
  EXPECT_EQ(core->GetEqValue(0), 20);
  EXPECT_EQ(core->GetEqValue(EQ_PREAMP), 20);
  EXPECT_EQ(core->Equalizer().Values().name, u"Beta");
  // The list also remembers which preset was taken last.
  EXPECT_EQ(core->Equalizer().Presets()->lastName, u"Beta");
}

// "Alpha" is highlighted before Escape; a dialog that loaded on highlighting would leave 10 in
// band 0.
TEST_F(EqDialogs, ACancelledChoiceChangesNothing) {
  AddPreset(u"Alpha", 10);
  core->SetEqValue(0, 31);
  Script({{1, [](HWND) {
             Press(VK_DOWN);
             Press(VK_ESCAPE);
           }}});
  core->SetEqValue(EQ_LOAD, EQCMD_PRESETS);
  EXPECT_EQ(core->GetEqValue(0), 31);
}

TEST_F(EqDialogs, TheAddDeletePageDeletesAfterAskingAndAddsTheCurrentValues) {
  AddPreset(u"Alpha", 10);
  AddPreset(u"Beta", 20);
  AddPreset(u"Gamma", 40);
  // No stored preset holds 50, so a new preset with 50 must have taken the core's current values.
  for (int i = 0; i < 10; ++i) core->SetEqValue(i, 50);
  // The answers are used in order: the first Delete is refused, the second goes through.
  plat::controls::ScriptedAnswerer answers({plat::controls::IDNO, plat::controls::IDYES});
  std::vector<std::u16string> names;
  Script({{1, [&](HWND sheet) {
             SendMessage(sheet, WM_COMMAND, 31101, 0);  // the "Add / Delete" page
             HWND page = dlg::GetDlgItem(sheet, 31401);
             ASSERT_NE(page, nullptr);
             // It opens on the entry after the first: "Beta". No, then yes.
             SendMessage(page, WM_COMMAND, kNameListDelete, 0);
             SendMessage(page, WM_COMMAND, kNameListDelete, 0);
             // "Add...": the add dialog opens over the page and takes a name.
             g_steps.push_back({1, [](HWND add) {
                                  HWND addPage = dlg::GetDlgItem(add, 31400);
                                  ASSERT_NE(addPage, nullptr);
                                  dlg::SetDlgItemText(addPage, kNameListEdit, u"Mine");
                                  Press(VK_RETURN);
                                }});
             SetTimer(nullptr, 0, 1, &RunStep);
             SendMessage(page, WM_COMMAND, kNameListSave,
                         reinterpret_cast<LPARAM>(dlg::GetDlgItem(page, kNameListSave)));
             // Taken while the sheet is still open, so the deletion and the addition take effect
             // at once.
             names = PresetNames();
             // Cancels the choice of a preset; the changes to the list stay.
             Press(VK_ESCAPE);
           }}});
  core->SetEqValue(EQ_LOAD, EQCMD_PRESETS);
  // "Beta" is gone and the new preset stands at the end.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Gamma", u"Mine"}));
  // Two questions for two deletions, so adding asked nothing. The count must hold before the first
  // is read.
  ASSERT_EQ(answers.Asked().size(), 2u);
  EXPECT_EQ(answers.Asked()[0].text, u"Equalizer preset will be permanently deleted.  Continue?");
  EXPECT_EQ(answers.Asked()[0].caption, u"Orvanto");
  EXPECT_EQ(core->Equalizer().Presets()->entries.back().bands[0], 50);
  EXPECT_EQ(core->GetEqValue(0), 50) << "cancelled: the values stay";
}

// Saving does two things: it adds a preset with the current values and gives the current values
// its name.
TEST_F(EqDialogs, SavingUnderANameStoresTheValuesAndNamesThem) {
  core->SetEqValue(3, 12);
  Script({{1, [](HWND add) {
             HWND page = dlg::GetDlgItem(add, 31400);
             ASSERT_NE(page, nullptr);
             dlg::SetDlgItemText(page, kNameListEdit, u"Evening");
             Press(VK_RETURN);
           }}});
  core->SetEqValue(EQ_SAVE, EQCMD_PRESETS);
  EXPECT_EQ(core->Equalizer().Values().name, u"Evening");
  ASSERT_EQ(PresetNames(), (std::vector<std::u16string>{u"Evening"}));
  EXPECT_EQ(core->Equalizer().Presets()->entries[0].bands[3], 12);
}

// The active sheet's page once a file dialog is up.
HWND FileDialogPage() {
  HWND sheet = GetActiveWindow();
  // Null when no window is active, which the callers check or report.
  return sheet != nullptr ? dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId) : nullptr;
}

// A round trip: 17 goes out to a file, 40 replaces it in the core, and 17 must come back.
TEST_F(EqDialogs, SaveEqfWritesThePickedFileAndLoadEqfTakesItsValues) {
  const std::u16string folder16 = plat::text::Utf8ToUtf16(folder);
  for (int i = 0; i < 11; ++i) core->SetEqValue(i, 17);
  // Save As: the folder typed and opened, then the name; the type adds the extension.
  Script({{1, [&](HWND) {
             HWND page = FileDialogPage();
             ASSERT_NE(page, nullptr);
             dlg::SetDlgItemText(page, IDC_FILEDLG_NAME, folder16.c_str());
             // The text names a folder, so this OK moves the dialog there and leaves it open.
             SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
             SetFocus(dlg::GetDlgItem(page, IDC_FILEDLG_NAME));  // typing goes to the name box
             dlg::SetDlgItemText(page, IDC_FILEDLG_NAME, u"evening");
             SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
           }}});
  core->SetEqValue(EQ_SAVE, EQCMD_FILE);
  // The typed name had no extension. Loading makes no sense unless this file is there.
  ASSERT_TRUE(std::filesystem::exists(folder + "/evening.EQF"));

  // Overwrites the saved values, so that 17 can only return from the file.
  for (int i = 0; i < 11; ++i) core->SetEqValue(i, 40);
  Script({{1, [&](HWND) {
             HWND page = FileDialogPage();
             ASSERT_NE(page, nullptr);
             const std::u16string path = folder16 + u"/evening.EQF";
             dlg::SetDlgItemText(page, IDC_FILEDLG_NAME, path.c_str());
             SendMessage(page, WM_COMMAND, dlg::IDOK, 0);
           }}});
  core->SetEqValue(EQ_LOAD, EQCMD_FILE);
  EXPECT_EQ(core->GetEqValue(0), 17);
  EXPECT_EQ(core->GetEqValue(5), 17);

  // Cancelled: nothing changes.
  Script({{1, [&](HWND) { SendMessage(FileDialogPage(), WM_COMMAND, dlg::IDCANCEL, 0); }}});
  core->SetEqValue(EQ_LOAD, EQCMD_FILE);
  EXPECT_EQ(core->GetEqValue(0), 17);
}

// What the Save EQF sheet and its "Save | Menu" bar covered shows again once it closes: the frame is the
// frame from before it opened.
TEST_F(EqDialogs, ClosingSaveEqfLeavesTheScreenAsItWas) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  // One flat colour over the whole screen makes any remains of the sheet or its bar stand out.
  wc.hbrBackground = plat::gdi::CreateSolidBrush(plat::gdi::RGB(40, 120, 200));
  wc.lpszClassName = u"EqDialogsBackdrop";
  RegisterClass(&wc);
  HWND backdrop = CreateWindowEx(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(backdrop, nullptr);
  SetActiveWindow(backdrop);
  // The backdrop must be painted before its picture is taken.
  Pump();
  const plat::gdi::RgbImage before = ScreenImage();
  bool shown = false;
  Script({{1, [&](HWND) {
             // Proves that the sheet did open; otherwise the two frames would match without
             // testing anything.
             shown = FileDialogPage() != nullptr;
             SendMessage(FileDialogPage(), WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  core->SetEqValue(EQ_SAVE, EQCMD_FILE);
  EXPECT_TRUE(shown);
  const plat::gdi::RgbImage after = PumpUntilFrame(before);
  EXPECT_TRUE(after == before) << FrameDifference(before, after);
  DestroyWindow(backdrop);
}

TEST_F(EqDialogs, PicturesMatchTheGoldenImages) {
  // The small screen's pictures lie in dialogs/, the large one's in dialogs/480x640/.
  for (const char* size : {"", "480x640"}) {
    // The empty name means 240x320, whose pictures lie directly in dialogs/.
    const auto profile = plat::device::ParseProfile(std::string("pocketpc:") + (*size ? size : "240x320")).profile;
    // Holds for one turn of the loop; the earlier profile is back before the next size is set.
    plat::device::ScopedProfile scoped(profile);
    plat::gdi::ConfigureScreen(profile.width, profile.height, 16);
    // Has to follow the change of profile, so that the scale is worked out for the new screen.
    ResetDisplayScale();
    const std::string folder = std::string(ORVANTO_FIXTURES) + "/dialogs/" + (*size ? std::string(size) + "/" : "");
    for (const std::string& name : DialogPictureNames()) {
      std::string error;
      const auto picture = DrawDialogPicture(name, &error);
      ASSERT_TRUE(picture) << error;
      const std::string golden = folder + name + ".png";
      // Only the value "1" rewrites the pictures; with anything else they are compared.
      const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
      if (update && std::string(update) == "1") {
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(plat::gdi::WritePng(plat::text::Utf8ToUtf16(golden), *picture, &error)) << error;
      } else if (const auto expected = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(golden), &error)) {
        // A single differing pixel fails the test.
        EXPECT_EQ(plat::gdi::CountDifferentPixels(*picture, *expected, 0), 0u) << golden;
      } else {
        // A picture that cannot be read is a failure, so a new dialog needs its golden image
        // first.
        ADD_FAILURE() << error;
      }
    }
  }
  ResetDisplayScale();
  std::string error;
  // An unknown name gives no picture and an error text, not a blank image.
  EXPECT_FALSE(DrawDialogPicture("nothing", &error));
  EXPECT_NE(error.find("no dialog named"), std::string::npos);
}

}  // namespace
}  // namespace orv::testing::controls_eq_dialogs_test
