// The name-list dialog through the real property sheet: its caption, cancelling, add mode, an empty list,
// the tap-and-hold menu and the Smartphone's soft keys.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controls/name_list_dialog.h"
#include "dialog_script.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/listbox.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/time/time.h"
#include "platform/ui/paint.h"

namespace orv::testing::controls_name_list_dialog_test {
namespace {

using namespace plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

// Runs the name-list dialog for real and drives it from inside: each test queues steps with
// Script, RunNameListDialog then blocks while those steps press keys, send messages or tap, and
// the checks come after it returns. The fixture's request points the dialog at one shared Names
// object, which the three callbacks read and extend, so its call log shows what the dialog asked
// for. Steps write what they saw into locals of the test, because the sheet's windows can only be
// queried while it is open.
struct Names {
  std::vector<std::u16string> names;
  std::vector<std::string> calls;
};

// Answers false for an index outside the list, which marks the end: with three names index 3
// fails, and with an empty list index 0 already does. The copy takes no size, so the buffer must
// have room for the name and its terminator.
bool Fill(void* context, int32_t index, char16_t* buffer) {
  auto& names = static_cast<Names*>(context)->names;
  if (index < 0 || index >= static_cast<int32_t>(names.size())) return false;
  const std::u16string& name = names[static_cast<size_t>(index)];
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  return true;
}
// Appends to the same vector that Fill reads, and logs one "save" per call so that a double save
// would show up as two entries.
bool OnSave(void* context, HWND, const char16_t* name) {
  static_cast<Names*>(context)->names.push_back(name);
  static_cast<Names*>(context)->calls.push_back("save");
  return true;
}
// Logs the request but leaves the list alone and returns false. The text is narrowed character by
// character, so names used with it must be plain ASCII; entry 1 gives "rename 1 Road trip".
bool OnRename(void* context, HWND, int32_t entry, const char16_t* name) {
  std::u16string text = name;
  static_cast<Names*>(context)->calls.push_back("rename " + std::to_string(entry) + " " +
                                                std::string(text.begin(), text.end()));
  return false;
}

// The request holds pointers to the fixture's own buffers, result and names, which therefore stay
// valid for the whole dialog run. Tests change only the fields they need before calling
// RunNameListDialog.
class NameListDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(ctl::InitCommonControls());
    request.listName = listName.data();
    request.addName = addName.data();
    request.result = &result;
    request.context = &names;
    request.fill = &Fill;
    request.onSave = &OnSave;
    request.onRename = &OnRename;
    request.listCaption = u"Organize Playlists";
    request.addCaption = u"Save Playlist";
    names.names = {u"Evening", u"Road trip", u"Running"};
  }
  // The steps capture test locals by reference, so none may be left over for the next test.
  void TearDown() override { g_steps.clear(); }

  static HWND Page(HWND sheet, int i) { return dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + i); }

  Names names;
  std::array<char16_t, kNameListBufferSize> listName{}, addName{};
  // Starts at a value other than -1, so a cancel has to write the -1 that the test expects.
  int32_t result = 5;
  NameListRequest request;
};

TEST_F(NameListDialog, TheCaptionComesFromTheCallbackAndCancelLeavesNothingChosen) {
  std::u16string caption;
  // Neither an index nor the list box's -1 for "no selection", so a step that never ran can't pass
  // as a result.
  LRESULT selected = -2;
  Script({{1, [&](HWND sheet) {
             caption = GetWindowTextString(sheet);
             // Two presses are expected to end on index 1, "Road trip".
             Press(VK_DOWN);
             Press(VK_DOWN);
           }},
          {20, [&](HWND sheet) {
             selected = SendMessage(dlg::GetDlgItem(Page(sheet, 0), kNameListList), ctl::LB_GETCURSEL, 0, 0);
             Press(VK_ESCAPE);
           }}});
  EXPECT_EQ(RunNameListDialog(request), 2);
  EXPECT_EQ(caption, u"Organize Playlists");
  EXPECT_EQ(selected, 1);
  // Cancelling discards the choice even though an entry was selected at that moment.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(listName[0], 0);
  EXPECT_EQ(addName[0], 0);
}

TEST_F(NameListDialog, AddModeStartsWithTheInitialTextAndAnEmptyNameSavesNothing) {
  request.flags = NAMELIST_ADD_MODE;
  request.initialText = u"Road trip 2";
  std::u16string shown, caption;
  Script({{1, [&](HWND sheet) {
             caption = GetWindowTextString(sheet);
             HWND page = Page(sheet, 0);
             shown = GetWindowTextString(dlg::GetDlgItem(page, kNameListEdit));
             dlg::SetDlgItemText(page, kNameListEdit, u"");
             // The high word of the command is zero, which is a click. With the edit emptied this
             // must neither save nor end the sheet, as the next step still types into it.
             SendMessage(page, WM_COMMAND, kNameListSave, reinterpret_cast<LPARAM>(dlg::GetDlgItem(page, kNameListSave)));
           }},
          {20, [&](HWND sheet) {
             dlg::SetDlgItemText(Page(sheet, 0), kNameListEdit, u"Late night");
             Press(VK_RETURN);
           }}});
  EXPECT_EQ(RunNameListDialog(request), 1);
  EXPECT_EQ(shown, u"Road trip 2");
  EXPECT_EQ(caption, u"Save Playlist");
  // One entry covers both steps: a save of the empty name would have added a second.
  EXPECT_EQ(names.calls, (std::vector<std::string>{"save"}));
  EXPECT_EQ(names.names.back(), u"Late night");
  EXPECT_EQ(std::u16string(addName.data()), u"Late night");
}

// A tap on "Save" stores the name once and ends the sheet; the button's focus news press nothing.
TEST_F(NameListDialog, ATapOnSaveStoresTheNameOnceAndFocusNewsPressNothing) {
  request.flags = NAMELIST_ADD_MODE;
  std::vector<std::string> beforeTap;
  Script({{1, [&](HWND sheet) {
             HWND page = Page(sheet, 0);
             HWND save = dlg::GetDlgItem(page, kNameListSave);
             dlg::SetDlgItemText(page, kNameListEdit, u"Late night");
             // Packs the control's id in the low word and the notification code in the high word,
             // the layout WM_COMMAND uses.
             for (const WPARAM code : {ctl::BN_SETFOCUS, ctl::BN_KILLFOCUS})
               SendMessage(page, WM_COMMAND, MAKELPARAM(kNameListSave, code), reinterpret_cast<LPARAM>(save));
             // Copied before the tap, so a save caused by the focus messages can be told from the
             // tap's own.
             beforeTap = names.calls;
             RECT r;
             GetWindowRect(save, &r);
             const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
             InjectStylus(StylusAction::Down, at);
             InjectStylus(StylusAction::Up, at);
           }},
          {3000, [&](HWND) { Press(VK_ESCAPE); }}});
  // The last step's Escape only keeps a failed tap from hanging the test; it would not give 1,
  // since a cancelled run returns 2.
  EXPECT_EQ(RunNameListDialog(request), 1);
  g_steps.clear();
  EXPECT_TRUE(beforeTap.empty());
  EXPECT_EQ(names.calls, (std::vector<std::string>{"save"}));
  EXPECT_EQ(std::u16string(addName.data()), u"Late night");
}

TEST_F(NameListDialog, AnEmptyListLeavesDeleteDisabledAndGreyedInTheMenu) {
  names.names.clear();
  // These start opposite to what is expected, so the checks fail if the step doesn't run.
  bool enabled = true;
  int count = -1;
  uint32_t greyed = 0;
  Script({{1, [&](HWND sheet) {
             SendMessage(sheet, WM_COMMAND, dlg::kFirstPageCommand + 1, 0);
             HWND page = Page(sheet, 1);
             enabled = IsWindowEnabled(dlg::GetDlgItem(page, kNameListDelete));
             count = static_cast<int>(SendMessage(dlg::GetDlgItem(page, kNameListList), ctl::LB_GETCOUNT, 0, 0));
             ctl::HMENU menu = ctl::CreatePopupMenu();
             ctl::AppendMenu(menu, ctl::MF_STRING, kNameListDelete, u"Delete");
             // Hands the page a menu built here with Delete enabled, so any greying comes from the
             // page's handler.
             SendMessage(page, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
             // EnableMenuItem returns the item's previous state, which is how the greying is read
             // back.
             greyed = ctl::EnableMenuItem(menu, kNameListDelete, ctl::MF_BYCOMMAND | ctl::MF_ENABLED);
             ctl::DestroyMenu(menu);
             Press(VK_ESCAPE);
           }}});
  RunNameListDialog(request);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(greyed & ctl::MF_GRAYED);
}

TEST_F(NameListDialog, HoldingAnEntryOffersRenameAndEmptySpaceOffersNothing) {
  request.flags = NAMELIST_OFFER_RENAME;
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock scoped{clock};
  std::atomic<bool> done{false};
  // Moves the fake clock on while this thread is blocked in the dialog, so that a hold can run its
  // time.
  std::thread ticker([&] {
    while (!done) {
      clock.Advance(50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  bool menuOnEntry = false, menuOnEmpty = true;
  POINT entry{}, empty{};
  Script({{1, [&](HWND sheet) {
             HWND list = dlg::GetDlgItem(Page(sheet, 0), kNameListList);
             RECT r;
             SendMessage(list, ctl::LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
             entry = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
             // Five row heights below entry 1. If that row spans 20 to 40, this is y = 140, in row
             // 7, while the last name is in row 2.
             empty = {entry.x, r.bottom + 5 * (r.bottom - r.top)};
             // Item rectangles are in client coordinates, but the stylus works in screen
             // coordinates.
             ClientToScreen(list, &entry);
             ClientToScreen(list, &empty);
             InjectStylus(StylusAction::Down, empty);
           }},
          {2000, [&](HWND) {
             // Looked up while the stylus is still down, as the menu belongs to the hold and not
             // to the release.
             menuOnEmpty = FindWindow(u"OrvantoPopupMenu", nullptr) != nullptr;
             InjectStylus(StylusAction::Up, empty);
           }},
          {2000, [&](HWND) { InjectStylus(StylusAction::Down, entry); }},
          {2000, [&](HWND) {
             menuOnEntry = FindWindow(u"OrvantoPopupMenu", nullptr) != nullptr;
             Press(VK_DOWN);  // "Rename"
             Press(VK_RETURN);
           }},
          {2000, [&](HWND) {
             InjectStylus(StylusAction::Up, entry);
             Press(VK_ESCAPE);
           }}});
  RunNameListDialog(request);
  // The ticker must be stopped and joined before its clock and flag go out of scope; destroying a
  // running std::thread ends the program.
  done = true;
  ticker.join();
  EXPECT_FALSE(menuOnEmpty);
  EXPECT_TRUE(menuOnEntry);
  EXPECT_EQ(names.calls, (std::vector<std::string>{"rename 1 Road trip"}));
}

TEST_F(NameListDialog, OnASmartphoneThePageHasItsSoftKeysAndNoSecondPage) {
  plat::device::Profile phone;
  phone.platform = plat::device::Platform::Smartphone;
  phone.width = 176;
  phone.height = 220;
  plat::device::ScopedProfile scoped(phone);
  // Replaces the screen size that SetUp configured, to match the phone's profile.
  plat::gdi::ConfigureScreen(176, 220, 16);
  request.flags = NAMELIST_OFFER_NEW | NAMELIST_OFFER_RENAME;
  std::vector<std::u16string> keys, actions;
  // A non-null start value, so the null check proves that the lookup ran and found no second page.
  HWND second = reinterpret_cast<HWND>(1);
  Script({{1, [&](HWND sheet) {
             second = Page(sheet, 1);
             HWND bar = ctl::SHFindMenuBar(sheet);
             ASSERT_NE(bar, nullptr);
             for (WPARAM i = 0; i < 2; ++i) {
               ctl::TBBUTTON key;
               SendMessage(bar, ctl::TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&key));
               keys.push_back(reinterpret_cast<const char16_t*>(key.iString));
               // The second key carries its popup menu in dwData, and its items are read by
               // position.
               if (i == 1) {
                 auto* menu = reinterpret_cast<ctl::HMENU>(key.dwData);
                 for (int k = 0; k < ctl::GetMenuItemCount(menu); ++k) {
                   char16_t text[32] = {};
                   ctl::MENUITEMINFO info;
                   info.fMask = ctl::MIIM_TYPE;
                   info.dwTypeData = text;
                   info.cch = 32;
                   ctl::GetMenuItemInfo(menu, static_cast<UINT>(k), true, &info);
                   actions.push_back(text);
                 }
               }
             }
             Press(VK_ESCAPE);
           }}});
  RunNameListDialog(request);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Load", u"Menu"}));
  EXPECT_EQ(actions, (std::vector<std::u16string>{u"New", u"Add", u"Delete", u"Rename", u"Cancel"}));
}

}  // namespace
}  // namespace orv::testing::controls_name_list_dialog_test
