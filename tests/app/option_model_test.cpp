// The option objects on a real option tree over the settings of a temporary data folder: typing, tapping,
// restoring and applying, then saving to the registry store and loading again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/options/option_model.h"
#include "app/options/options_resources.h"
#include "controls/dialog_script.h"
#include "option_tree_probe.h"
#include "controls/option_tree.h"
#include "foundation/settings.h"
#include "platform/controls/controls.h"
#include "platform/controls/message_box.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/test_dir.h"

namespace orv::testing::app_option_model_test {
namespace {

using namespace plat::ui;
using namespace plat::controls;
namespace dlg = plat::dialogs;

// Forwards the tree's notifications to the option code, as a real page does. The tree is looked up
// by the id 1000 that SetUp gives it, so notifications that come before the tree exists get 0.
intptr_t PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    HWND tree = dlg::GetDlgItem(page, 1000);
    return tree != nullptr ? OptionTreeNotify(tree, page, message, wParam, lParam) : 0;
  }
  return 0;
}

// What the chooser dialogs answer in a test: nullopt cancels.
std::optional<std::u16string> g_chosen;
// False on a cancel leaves *path as the caller had it. The defaulted third argument lets the
// folder chooser use this function directly while ChooseFile calls it with two.
bool Choose(HWND, std::u16string* path, const char16_t* = nullptr) {
  if (!g_chosen) return false;
  *path = *g_chosen;
  return true;
}
// Both choosers answer from g_chosen, so a test sets one value whichever dialog its option opens.
bool ChooseFile(HWND owner, std::u16string* path, const char16_t*, const char16_t*) { return Choose(owner, path); }

// A page window with a bare option tree on it. The tests add option objects, work them with focus
// and key presses, and read results either from the label or from settings that went through the
// store.
class OptionModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the first GetSettings() below, so that the settings live in this test's temporary
    // folder.
    setenv("ORVANTO_HOME", home_.path().c_str(), 1);
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(InitCommonControls());
    // The replaced dialogs are kept and put back in TearDown, because the setting is shared by the
    // whole process.
    previous_ = SetOptionDialogs({&ChooseFile, &Choose});
    // g_chosen outlives a test; without the reset a path left by an earlier test would answer this
    // one's chooser.
    g_chosen.reset();
    GetSettings();
    page_ = dlg::CreateDialogIndirectParam(plat::resources::kProgram, kPlainDialogTemplate, nullptr, &PageProc, 0);
    ASSERT_NE(page_, nullptr);
    MoveWindow(page_, 0, 0, 240, 320, true);
    ShowWindow(page_, SW_SHOW);
    // The id goes in through the menu argument, as for every child window, and must match the one
    // PageProc looks up.
    tree_ = CreateWindowEx(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 240, 300, page_,
                           reinterpret_cast<void*>(uintptr_t{1000}), nullptr, nullptr);
    InitOptionTree(tree_);
  }
  // The option objects are freed while the tree that refers to them still exists, and the windows
  // go before the settings. Deleting the settings makes the next test load its own from its own
  // folder.
  void TearDown() override {
    FreeOptionTree(tree_);
    DestroyWindow(page_);
    Pump();
    SetOptionDialogs(previous_);
    delete PeekSettings();
  }

  // The tests pass a newly created option and don't delete it themselves; it stays with the item
  // until FreeOptionTree.
  HTREEITEM Check(CheckOption* option) { return AddOptionItemCheck(tree_, u"check", option, true); }
  HTREEITEM Value(ValueOption* option) {
    HTREEITEM item = AddOptionValueItem(tree_, kOptionMarkSmallRadio, 0, option, true);
    Pump();
    return item;
  }
  std::u16string Text(HTREEITEM item) { return TreeItemText(tree_, item); }
  // The tree needs the focus for the key presses that follow to reach it, and the caret decides
  // which line they act on.
  void Select(HTREEITEM item) {
    SetFocus(tree_);
    SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    Pump();
  }
  void Key(UINT vk) {
    Press(vk);
    Pump();
  }
  // Enter on the line: a chooser or a step of a choice, or the in-place editor, given `typed`.
  void Edit(HTREEITEM item, const std::u16string& typed = {}) {
    Select(item);
    Key(VK_RETURN);
    // There is an editor only for lines typed in place. For a chooser or a choice the Enter has
    // already done the work, and `typed` goes unused.
    if (HWND editor = reinterpret_cast<HWND>(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0))) {
      SetWindowText(editor, typed.c_str());
      // A zero wParam ends the edit by keeping the text; a nonzero one would cancel it.
      SendMessage(tree_, TVM_ENDEDITLABELNOW, 0, 0);
    }
    Pump();
  }
  void Toggle(HTREEITEM item) {
    Select(item);
    Key(VK_SPACE);
  }
  // Applies the tree, saves, and loads the settings again from the registry store.
  Settings& ApplyAndReload() {
    // The order matters: the apply moves the labels' values into the settings object, Save writes
    // that to the store, and deleting the object forces GetSettings to build a new one from the
    // store. A value that was applied but not saved would therefore be lost and fail the test.
    // References to the old settings are dead after this call, so callers use the returned one.
    ApplyOptionTree(tree_);
    GetSettings().Save();
    delete PeekSettings();
    return GetSettings();
  }

  TestDir home_;
  OptionDialogs previous_{};
  HWND page_ = nullptr, tree_ = nullptr;
};

// Each case types into a new line, then checks the label right after the edit and the setting
// after a reload. The two can fail separately: the label shows what the option made of the text,
// the setting what reached the store.
TEST_F(OptionModel, NumberLinesTakeBareNumbersOrTheirUnitAndFallBackToTheDefault) {
  struct Case {
    const char* name;
    std::function<ValueOption*()> make;
    std::u16string typed, shown;
    std::function<bool(const Settings&)> stored;
  };
  // The balance runs from -128 to 128, so 500 ends at 128. The case of -4000000000 lies below the
  // 32-bit range: cut to 32 bits it would turn into 294967296 and end at 128, the wrong side, so
  // the value has to be limited before it is narrowed. Jumps have no negative values, and -7
  // becomes 0.
  const std::vector<Case> cases = {
      {"bare 7 on the forward jump", [] { return new JumpForwardOption(nullptr); }, u"7", u"7 Seconds",
       [](const Settings& s) { return s.jumpAmount == 7 && s.jumpSpeed == 7; }},
      {"number with its unit", [] { return new JumpBackOption(nullptr); }, u"12 Seconds", u"12 Seconds",
       [](const Settings& s) { return s.jumpAmountBack == 12 && s.jumpSpeedBack == 12; }},
      {"balance without digits", [] { return new BalanceOption(nullptr); }, u"left", u"0",
       [](const Settings& s) { return s.panning == 0; }},
      {"negative balance", [] { return new BalanceOption(nullptr); }, u"-40", u"-40",
       [](const Settings& s) { return s.panning == -40; }},
      {"balance past the right end", [] { return new BalanceOption(nullptr); }, u"500", u"128",
       [](const Settings& s) { return s.panning == 128; }},
      {"balance past the left end", [] { return new BalanceOption(nullptr); }, u"-4000000000", u"-128",
       [](const Settings& s) { return s.panning == -128; }},
      {"negative jump", [] { return new JumpForwardOption(nullptr); }, u"-7", u"0 Seconds",
       [](const Settings& s) { return s.jumpAmount == 0 && s.jumpSpeed == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fetched anew in each round, because ApplyAndReload deleted the object the last round used.
    Settings& s = GetSettings();
    // The starting values 30 and 20 differ from every expected result, so a line that stores
    // nothing can't pass.
    s.jumpAmount = s.jumpSpeed = 30;
    s.jumpAmountBack = s.jumpSpeedBack = 30;
    s.panning = 20;
    HTREEITEM line = Value(c.make());
    Edit(line, c.typed);
    EXPECT_EQ(Text(line), c.shown);
    EXPECT_TRUE(c.stored(ApplyAndReload()));
    FreeOptionTree(tree_);
    // A null item means all items, which empties the tree for the next round. The objects are
    // freed first, while their items are still there to be found.
    SendMessage(tree_, TVM_DELETEITEM, 0, 0);
  }
}

TEST_F(OptionModel, RestoringTheJumpLinesShowsTheirDefaults) {
  // Only the amounts are set, not the matching speeds, and the labels below follow the amounts.
  // Neither 30 nor 2 is a default, so restoring has to change both lines.
  GetSettings().jumpAmount = 30;
  GetSettings().jumpAmountBack = 2;
  HTREEITEM forward = Value(new JumpForwardOption(nullptr));
  HTREEITEM back = Value(new JumpBackOption(nullptr));
  EXPECT_EQ(Text(forward), u"30 Seconds");
  EXPECT_EQ(Text(back), u"2 Seconds");
  RestoreOptionItem(tree_, forward);
  RestoreOptionItem(tree_, back);
  EXPECT_EQ(Text(forward), u"10 Seconds");
  EXPECT_EQ(Text(back), u"5 Seconds");
  // Restoring changed the labels; the apply has to carry the defaults into the settings. One line
  // is checked by its amount and the other by its speed, since each line writes both.
  const Settings& s = ApplyAndReload();
  EXPECT_EQ(s.jumpAmount, 10);
  EXPECT_EQ(s.jumpSpeedBack, 5);
}

// These options share a setting with other values or other bits, so an apply must change its own
// part and leave the rest.
TEST_F(OptionModel, ChecksOverObjectsKeepWhatIsNotTheirs) {
  struct Case {
    const char* name;
    std::function<CheckOption*()> make;
    std::function<void(Settings&)> before;
    bool toggle;
    std::function<bool(const Settings&)> stored;
  };
  // Any nonzero threshold counts as checked. Applying with 5000 stored and no toggle must keep
  // 5000 rather than put in the 307200 that checking from 0 gives. For the flags, 0x7F without bit
  // 0x2 is 0x7D, and 0x5 with bit 0x40 is 0x45.
  const std::vector<Case> cases = {
      {"small files on from 0", [] { return new SmallFileFilterOption; },
       [](Settings& s) { s.minimumSizeAudioFile = 0; }, true,
       [](const Settings& s) { return s.minimumSizeAudioFile == 307200; }},
      {"small files keep another threshold", [] { return new SmallFileFilterOption; },
       [](Settings& s) { s.minimumSizeAudioFile = 5000; }, false,
       [](const Settings& s) { return s.minimumSizeAudioFile == 5000; }},
      {"small files off", [] { return new SmallFileFilterOption; },
       [](Settings& s) { s.minimumSizeAudioFile = 5000; }, true,
       [](const Settings& s) { return s.minimumSizeAudioFile == 0; }},
      {"a flag bit alone off", [] { return new FlagCheckOption(&Settings::playlistWindowFlags, 0x2); },
       [](Settings& s) { s.playlistWindowFlags = 0x7F; }, true,
       [](const Settings& s) { return s.playlistWindowFlags == 0x7D; }},
      {"a flag bit alone on", [] { return new FlagCheckOption(&Settings::visFlags, 0x40); },
       [](Settings& s) { s.visFlags = 0x5; }, true, [](const Settings& s) { return s.visFlags == 0x45; }},
      {"remaining time on", [] {
         // The check shows the opposite of the stored word: 1 reads as unchecked, so ticking it
         // stores 0.
         return new InvertedCheckOption(&GetSettingWord<&Settings::showingElapsed>,
                                        &SetSettingWord<&Settings::showingElapsed>);
       },
       [](Settings& s) { s.showingElapsed = 1; }, true, [](const Settings& s) { return s.showingElapsed == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs before the item is added, so that the check starts from the prepared value.
    c.before(GetSettings());
    HTREEITEM item = Check(c.make());
    // The case without a toggle is still applied, which shows that an untouched check writes
    // nothing of its own over the setting.
    if (c.toggle) Toggle(item);
    EXPECT_TRUE(c.stored(ApplyAndReload()));
    FreeOptionTree(tree_);
    SendMessage(tree_, TVM_DELETEITEM, 0, 0);
  }
}

TEST_F(OptionModel, AccessorsClampTheRedrawSpeedAndNeverStoreAZeroOpenFolder) {
  struct Case {
    OptionSetter set;
    int32_t value;
    int32_t Settings::*field;
    int32_t stored;
  };
  // The redraw speed is held to 1 through 10, so 0 becomes 1 and 11 becomes 10. For the open
  // folder, off is stored as 2 and not 0.
  for (const Case& c : {Case{&SetUiSpeed, 0, &Settings::uiSpeed, 1}, Case{&SetUiSpeed, 11, &Settings::uiSpeed, 10},
                        Case{&SetUiSpeed, 5, &Settings::uiSpeed, 5}, Case{&SetUseOpenFolder, 1, &Settings::useOpenFolder, 1},
                        Case{&SetUseOpenFolder, 0, &Settings::useOpenFolder, 2}}) {
    c.set(GetSettings(), c.value);
    EXPECT_EQ(GetSettings().*c.field, c.stored) << c.value;
  }
  GetSettings().useOpenFolder = 2;
  // The getter undoes the setter's mapping: a stored 2 reads as 0, so a check over the pair shows
  // it as unchecked.
  EXPECT_EQ(GetUseOpenFolder(GetSettings()), 0);
  // Through the tree: a check over the pair, unchecked, stores 2.
  GetSettings().useOpenFolder = 1;
  HTREEITEM item = AddOptionCheck(tree_, u"open folder", &GetUseOpenFolder, &SetUseOpenFolder);
  // The stored 1 makes the check start ticked, so the toggle unticks it and the apply hands 0 to
  // the setter, which stores 2.
  Toggle(item);
  EXPECT_EQ(ApplyAndReload().useOpenFolder, 2);
}

TEST_F(OptionModel, AnEmptyTitleFormatBecomesTheDefaultAndOtherTextsStayAsTyped) {
  HTREEITEM line = Value(new SongTitleFormatOption);
  Edit(line, u"");
  // The default replaces the empty text as soon as the edit ends, not first at the apply.
  EXPECT_EQ(Text(line), GetDefaultSongTitleFormat());
  EXPECT_EQ(std::u16string_view(ApplyAndReload().songTitleFormat), GetDefaultSongTitleFormat());
  FreeOptionTree(tree_);
  SendMessage(tree_, TVM_DELETEITEM, 0, 0);
  line = Value(new SongTitleFormatOption);
  Edit(line, u"%1 - %2");
  EXPECT_EQ(Text(line), u"%1 - %2");
  // The setting is a character array; the view makes the comparison go by content and not by
  // address.
  EXPECT_EQ(std::u16string_view(ApplyAndReload().songTitleFormat), u"%1 - %2");
}

TEST_F(OptionModel, ThreeTapsOnAChoiceComeBackAndOnlyTheApplyWrites) {
  GetSettings().visOscilloMode = 1;
  // The stored 1 is Line Scope. Each step moves to the next choice and wraps after the last:
  // Solid, Dot, then Line again.
  HTREEITEM line = AddOptionValueItem(tree_, kOptionMarkArrows, 0, new ScopeModeOption(nullptr), true);
  EXPECT_EQ(Text(line), u"Line Scope");
  std::vector<std::u16string> shown;
  for (int tap = 0; tap < 3; ++tap) {
    Edit(line);
    shown.push_back(Text(line));
    // Stepping changes the label alone. The setting keeps its 1 until the tree is applied, so
    // leaving without applying loses nothing.
    EXPECT_EQ(GetSettings().visOscilloMode, 1);
  }
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"Solid Scope", u"Dot Scope", u"Line Scope"}));
  // The fourth step moves from Line to Solid Scope, whose index 2 is what the apply stores.
  Edit(line);
  EXPECT_EQ(ApplyAndReload().visOscilloMode, 2);
  // A stored value out of range counts as the first choice; an unknown name changes nothing.
  GetSettings().visSpectrumMode = -3;
  // Used without a tree: here SetText writes the setting at once, with no apply in between.
  SpectrumModeOption spectrum(nullptr);
  EXPECT_EQ(spectrum.GetText(), u"Normal Spectrum");
  // Names are matched without regard to case, so this finds Fire Spectrum, index 1.
  spectrum.SetText(u"fire SPECTRUM");
  EXPECT_EQ(GetSettings().visSpectrumMode, 1);
  spectrum.SetText(u"Plasma");
  EXPECT_EQ(GetSettings().visSpectrumMode, 1);
}

// Writes the setting directly, past the checks of the option under test. The path must leave room
// for the terminating zero, since the copy takes no length limit.
void SetPlaylistLocation(const std::u16string& path) {
  std::copy(path.begin(), path.end(), GetSettings().playlistLocation);
  GetSettings().playlistLocation[path.size()] = 0;
}

TEST_F(OptionModel, PlaylistFolderStoresTheDefaultAsEmptyAndRefusesWhatItCannotHold) {
  // Answers and records the message boxes for the whole test. The list is never emptied, so the
  // sizes checked below count up from 0 to 3.
  ScriptedAnswerer boxes;
  const std::u16string documents = DefaultPlaylistFolder();
  const std::u16string music = home_.u("Music");
  std::filesystem::create_directories(home_ / "Music");
  // Both folders used first are watched, so neither can raise the warning that the last part tests
  // for.
  GetSettings().SetWatchFolders(documents + u"|" + music);
  SetPlaylistLocation(music);
  HTREEITEM line = Value(new PlaylistFolderOption(nullptr));
  EXPECT_EQ(Text(line), music);

  // The default folder in another case, with the chooser's trailing separator.
  const std::u16string upper = plat::text::ToUpper(documents);
  g_chosen = upper + u"/";
  Edit(line);
  EXPECT_EQ(Text(line), upper);
  // The path differs from the default only in case, so it is stored as empty, while the label
  // keeps the spelling that was chosen.
  EXPECT_EQ(ApplyAndReload().playlistLocation[0], 0);
  EXPECT_TRUE(boxes.Asked().empty());

  // A folder longer than the setting holds: a message, and the label and the setting keep their value.
  SetPlaylistLocation(music);
  FreeOptionTree(tree_);
  SendMessage(tree_, TVM_DELETEITEM, 0, 0);
  line = Value(new PlaylistFolderOption(nullptr));
  g_chosen = music + u"/" + std::u16string(300, u'x');
  Edit(line);
  EXPECT_EQ(Text(line), music);
  ASSERT_EQ(boxes.Asked().size(), 1u);
  EXPECT_EQ(boxes.Asked()[0].text, OptionsString(kStrLocationTooLong));
  // The same refusal without a tree: SetText shows the second message itself and leaves the
  // setting alone. The apply that follows adds no third one.
  PlaylistFolderOption direct(nullptr);
  direct.SetText(music + u"/" + std::u16string(300, u'y'));
  EXPECT_EQ(std::u16string(ApplyAndReload().playlistLocation), music);
  EXPECT_EQ(boxes.Asked().size(), 2u);

  // Leaving the watched folders warns; a cancelled chooser keeps the label.
  FreeOptionTree(tree_);
  SendMessage(tree_, TVM_DELETEITEM, 0, 0);
  line = Value(new PlaylistFolderOption(nullptr));
  g_chosen = u"/elsewhere";
  Edit(line);
  EXPECT_EQ(Text(line), u"/elsewhere");
  ASSERT_EQ(boxes.Asked().size(), 3u);
  EXPECT_EQ(boxes.Asked()[2].text, OptionsString(kStrPlaylistsNotWatched));
  g_chosen.reset();
  Edit(line);
  EXPECT_EQ(Text(line), u"/elsewhere");
  EXPECT_EQ(std::u16string(ApplyAndReload().playlistLocation), u"/elsewhere");
}

TEST_F(OptionModel, WatchedFolderTestsCompareThePrefixIgnoringCase) {
  // The folders are one string separated by bars. A path is watched when one of them is its
  // beginning or equals it, so /home/u, being shorter than /home/u/Music, is not.
  GetSettings().SetWatchFolders(u"/Media/Card|/home/u/Music");
  EXPECT_TRUE(IsPathWatched(u"/media/card/Lists"));
  EXPECT_TRUE(IsPathWatched(u"/HOME/U/MUSIC"));
  EXPECT_FALSE(IsPathWatched(u"/home/u"));
  // The root is the beginning of each absolute path, the playlist folder's included.
  GetSettings().SetWatchFolders(u"/");
  EXPECT_TRUE(IsPathWatched(u"/anything/at/all"));
  EXPECT_TRUE(IsPlaylistFolderWatched());
}

TEST_F(OptionModel, LogFileAsksAtApplyAndRefusesAPathItCannotHold) {
  ScriptedAnswerer boxes;
  const std::u16string log = home_.u("errors.txt");
  struct Case {
    const char* name;
    std::optional<std::u16string> chosen;
    std::u16string stored;
    uint32_t message;  // 0: none
  };
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, u"", 0},
      {"too long", log + std::u16string(300, u'x'), u"", kStrLocationTooLong},
      {"chosen", log, log, kStrRestartForChanges},
  };
  // The order of the cases matters: the first two leave the setting empty, so the next check
  // starts unticked, and the last leaves the path that the part after the loop begins with.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The boxes pile up over the rounds, so each round compares with the count it started from.
    // The chooser and its message come at the apply, not at the toggle.
    const size_t asked = boxes.Asked().size();
    g_chosen = c.chosen;
    HTREEITEM item = Check(new LogFileOption(nullptr));
    Toggle(item);
    EXPECT_EQ(std::u16string(ApplyAndReload().logfileLocation), c.stored);
    ASSERT_EQ(boxes.Asked().size(), asked + (c.message ? 1 : 0));
    if (c.message) {
      EXPECT_EQ(boxes.Asked().back().text, OptionsString(c.message));
    }
    FreeOptionTree(tree_);
    SendMessage(tree_, TVM_DELETEITEM, 0, 0);
  }
  // Checked already: applying on asks nothing; unchecking empties it.
  g_chosen.reset();
  // Ticked from the start, because the last case stored a path. With the chooser set to cancel,
  // the path can only survive the apply if it isn't asked for again.
  HTREEITEM item = Check(new LogFileOption(nullptr));
  ApplyOptionTree(tree_);
  EXPECT_EQ(std::u16string(GetSettings().logfileLocation), log);
  Toggle(item);
  EXPECT_EQ(ApplyAndReload().logfileLocation[0], 0);
}

}  // namespace
}  // namespace orv::testing::app_option_model_test
