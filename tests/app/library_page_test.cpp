// The Options sheet's Library page, the Monitor and Exclude folder lists and the scan's progress over the
// real settings, registry store and core: what the page shows and stores, how the lists are edited, and
// the scan's counts over a temporary music folder.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/options/library_page.h"
#include "app/options/option_model.h"
#include "app/options/options_pages.h"
#include "app/options/options_resources.h"
#include "button_window.h"
#include "library/library_factory.h"
#include "controls/dialog_script.h"
#include "foundation/settings.h"
#include "foundation/text/string_list.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "test_paths.h"

namespace orv::testing::app_library_page_test {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

// What the folder browser answers in turn (nullopt: cancelled), and the titles it was opened with.
std::deque<std::optional<std::u16string>> g_browsed;
std::vector<std::u16string> g_titles;
// Answers are taken from the front of g_browsed, one per call. The title is recorded before
// anything else, so a cancelled call counts too, and a null title is kept as "(none)". An empty
// queue acts as a cancel, and `path` is written only when the result is true.
bool Browse(ui::HWND, std::u16string* path, const char16_t* title) {
  g_titles.push_back(title ? title : u"(none)");
  if (g_browsed.empty()) return false;
  const std::optional<std::u16string> answer = g_browsed.front();
  g_browsed.pop_front();
  if (!answer) return false;
  *path = *answer;
  return true;
}
// Fills the other slot of OptionDialogs and always answers as cancelled.
bool SaveFile(ui::HWND, std::u16string*, const char16_t*, const char16_t*) { return false; }

// The folder dialogs use this id for their list; on the Library page the same number is the
// control clicked to open Monitor Folders.
constexpr int kList = 1127;

// Reads the rows back through list view messages, so the tests compare what the control shows, not
// what the StringList holds. The buffer is zeroed on each pass, so a row that could not be read
// comes out empty instead of repeating the last one. A text has room for 299 characters and its
// terminator.
std::vector<std::u16string> Rows(ui::HWND dialog) {
  ui::HWND list = dlg::GetDlgItem(dialog, kList);
  std::vector<std::u16string> rows;
  const auto count = ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    char16_t text[300] = {};
    ctl::LVITEM item;
    item.mask = ctl::LVIF_TEXT;
    item.iItem = i;
    item.pszText = text;
    item.cchTextMax = 300;
    ui::SendMessage(list, ctl::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    rows.emplace_back(text);
  }
  return rows;
}

// Sends the click notification straight to the dialog procedure. It neither toggles a check box
// nor looks at whether the control is enabled, so tests change a check mark themselves first. The
// call returns when the handler does; if the handler opens a modal dialog, that is after the
// dialog has closed, so the Script steps for it must be queued beforehand.
void Click(ui::HWND dialog, int id) {
  ui::SendMessage(dialog, ui::WM_COMMAND, static_cast<ui::WPARAM>(id), reinterpret_cast<ui::LPARAM>(dlg::GetDlgItem(dialog, id)));
}

// A main window of class "Orvanto" over the real core with its library database, in its own data folder.
class LibraryWindow {
 public:
  // The order matters: the data folder and audio variables are set before the core exists, the
  // window is made and registered as the program's before the core starts, and the environment
  // with its factory is in place before GetPlayerCore is called.
  LibraryWindow() {
    env.Set("ORVANTO_HOME", home.path());
    env.Set("ORVANTO_AUDIO", "null");
    ui::WNDCLASS wc;
    // Like the program's main window, its timers drive the core (the idle step runs the library's
    // folder jobs once the library has opened).
    wc.lpfnWndProc = [](ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) -> ui::LRESULT {
      if (message != ui::WM_TIMER) return ui::DefWindowProc(w, message, wParam, lParam);
      // Timer messages can arrive when there is no core, so the pointer is looked up and tested on
      // each one instead of being held.
      if (PlayerCore* running = PeekPlayerCore()) running->OnTimer(static_cast<uint32_t>(wParam));
      return 0;
    };
    wc.lpszClassName = u"Orvanto";
    ui::RegisterClass(&wc);
    window = ui::CreateWindowEx(0, u"Orvanto", u"Orvanto", ui::WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                nullptr);
    ui::SetActiveWindow(window);
    SetProgramHandles(nullptr, window);
    environment.factory = factory.get();
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    core->Start();
  }
  // The core is stopped, shut down and forgotten before the environment it was given is withdrawn.
  // The window goes before its class, since a class with a live window cannot be unregistered.
  // Members are destroyed after this body, so the temporary folder, the variables and the factory
  // outlast the core's shutdown.
  ~LibraryWindow() {
    core->Stop(0);
    core->Shutdown();
    ForgetPlayerCore();
    SetPlayerCoreEnvironment(nullptr);
    SetProgramHandles(nullptr, nullptr);
    ui::DestroyWindow(window);
    ui::UnregisterClass(u"Orvanto", nullptr);
    Pump();
  }
  LibraryWindow(const LibraryWindow&) = delete;
  LibraryWindow& operator=(const LibraryWindow&) = delete;

  TestDir home;
  EnvGuard env;
  // Owned here; `environment` carries just the raw pointer taken from it in the constructor.
  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment;
  ui::HWND window = nullptr;
  PlayerCore* core = nullptr;
};

// The LibraryWindow member is built with the fixture, so the core is already started when SetUp
// runs, and it is destroyed after TearDown, so pages and dialogs go while their parent window
// still exists. SetUp swaps in the scripted browser and empties its queues, which are globals
// shared by the tests.
class LibraryPage : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(ctl::InitCommonControls());
    previous_ = SetOptionDialogs({&SaveFile, &Browse});
    g_browsed.clear();
    g_titles.clear();
    RegisterLibraryPageResources();
  }
  // Destroys whatever the test left open and then puts the former dialog functions back. A test
  // that destroys a window itself must set its pointer to null, or it would be destroyed a second
  // time here.
  void TearDown() override {
    if (page_ != nullptr) ui::DestroyWindow(page_);
    if (dialog_ != nullptr) ui::DestroyWindow(dialog_);
    Pump();
    SetOptionDialogs(previous_);
  }
  ui::HWND OpenPage() {
    page_ = dlg::CreateDialogParam(plat::resources::kProgram, kLibraryPageTemplate, w_.window, &OptionsLibraryPageProc, 0);
    return page_;
  }
  // A folder list made modeless over the test window, on `folders`.
  ui::HWND OpenList(uint32_t templateId, StringList* folders) {
    // The list's address travels as the dialog's init parameter, so edits made in the dialog show
    // directly in the caller's StringList.
    dialog_ = dlg::CreateDialogParam(plat::resources::kProgram, templateId, w_.window, &FolderListDialogProc,
                                     reinterpret_cast<ui::LPARAM>(folders));
    return dialog_;
  }
  // Sends the notification a property sheet sends on Apply. A dialog procedure leaves its answer
  // to that in DWL_MSGRESULT, so the verdict is read from there: PSNRET_NOERROR when accepted,
  // PSNRET_INVALID_NOCHANGEPAGE when the page refuses.
  intptr_t Apply() {
    dlg::SendPageNotify(page_, dlg::PSN_APPLY, 0);
    return ui::GetWindowLongPtr(page_, dlg::DWL_MSGRESULT);
  }
  std::u16string Text(int id) { return ui::GetWindowTextString(dlg::GetDlgItem(page_, id)); }

  LibraryWindow w_;
  OptionDialogs previous_{};
  ui::HWND page_ = nullptr, dialog_ = nullptr;
};

TEST_F(LibraryPage, ScanNowFollowsTheAutomaticScanCheckBeforeTheApply) {
  // The setting is the inverse of the check box: 0 means automatic scanning is on, so box 1029
  // starts checked and Scan Now starts disabled.
  GetSettings().disableLocalContent = 0;
  ASSERT_NE(OpenPage(), nullptr);
  ui::HWND scanNow = dlg::GetDlgItem(page_, 1044);
  EXPECT_EQ(dlg::IsDlgButtonChecked(page_, 1029), 1u);
  EXPECT_FALSE(ui::IsWindowEnabled(scanNow));
  // CheckDlgButton changes just the mark; the Click after it delivers the notification that makes
  // the page re-evaluate Scan Now.
  dlg::CheckDlgButton(page_, 1029, 0);
  Click(page_, 1029);
  EXPECT_TRUE(ui::IsWindowEnabled(scanNow));
  EXPECT_EQ(GetSettings().disableLocalContent, 0) << "written before the apply";
  // Neither of these two boxes gets a Click, so Apply has to read their marks by itself.
  dlg::CheckDlgButton(page_, 1046, 1);
  dlg::CheckDlgButton(page_, 1045, 1);
  EXPECT_EQ(Apply(), dlg::PSNRET_NOERROR);
  EXPECT_EQ(GetSettings().disableLocalContent, 1);
  EXPECT_EQ(GetSettings().showLibraryOnStartup, 1);
  EXPECT_EQ(GetSettings().suspendLibraryWhilePlaying, 1);
}

TEST_F(LibraryPage, TheLocationChosenInTheBrowser) {
  ctl::ScriptedAnswerer boxes;
  const std::u16string library = w_.home.u("Library");
  // 302 characters with both slashes, so it is still 301 once a trailing slash is dropped.
  const std::u16string tooLong = u"/" + std::u16string(300, u'x') + u"/";
  struct Case {
    const char* name;
    std::optional<std::u16string> chosen;
    std::u16string shown;  // empty: unchanged
    uint32_t message;      // 0: none
  } cases[] = {
      {"a folder loses its trailing slash", library + u"/", library, 0},
      {"the root is refused", u"/", u"", kStrLibraryAtRoot},
      {"an empty answer is the root", u"", u"", kStrLibraryAtRoot},
      {"too long to keep is refused, not cut", tooLong, u"", kStrLocationTooLong},
      {"cancelled", std::nullopt, u"", 0},
  };
  for (const Case& c : cases) {
    // The page is opened afresh for each case and never applied, so every case starts from the
    // default folder again.
    ASSERT_NE(OpenPage(), nullptr);
    const std::u16string before = Text(1124);
    EXPECT_EQ(before, DefaultLibraryFolder()) << c.name;
    g_browsed = {c.chosen};
    // The answerer keeps its boxes across the cases, so the count before the click is the base for
    // telling whether this click raised one.
    const size_t asked = boxes.Asked().size();
    Click(page_, 1122);
    // The location browser is opened with a null title, unlike the folder lists, which pass "Add
    // Folder".
    EXPECT_EQ(g_titles.back(), u"(none)") << c.name;
    EXPECT_EQ(Text(1124), c.shown.empty() ? before : c.shown) << c.name;
    if (c.message == 0) {
      EXPECT_EQ(boxes.Asked().size(), asked) << c.name;
    } else {
      ASSERT_EQ(boxes.Asked().size(), asked + 1) << c.name;
      EXPECT_EQ(boxes.Asked().back().text, OptionsString(c.message)) << c.name;
    }
    ui::DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(LibraryPage, TheAppliedLocation) {
  ctl::ScriptedAnswerer boxes;
  const std::u16string elsewhere = w_.home.u("Elsewhere");
  const std::u16string tooLong = u"/" + std::u16string(300, u'y');
  std::u16string upper = DefaultLibraryFolder();
  // Raises ASCII letters only, by the fixed distance of 32: 'a' (97) becomes 'A' (65). Digits,
  // slashes and other characters stay.
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  struct Case {
    const char* name;
    std::u16string typed;
    std::u16string stored;
    intptr_t result;
  } cases[] = {
      {"another folder", elsewhere, elsewhere, dlg::PSNRET_NOERROR},
      {"the default folder in another case", upper, u"", dlg::PSNRET_NOERROR},
      {"the default folder with a slash", DefaultLibraryFolder() + u"/", u"", dlg::PSNRET_NOERROR},
      {"longer than the setting holds", tooLong, u"(kept)", dlg::PSNRET_INVALID_NOCHANGEPAGE},
  };
  // The settings outlive the test: the next test's library must open where the data folder says.
  struct RestoreLocation {
    // Taken when the object is constructed, ahead of the loop's first write. The destructor also
    // runs when an ASSERT leaves the test early, and it copies size() + 1 characters to include
    // the terminator.
    std::u16string saved = GetSettings().metadataLocation;
    ~RestoreLocation() { std::copy_n(saved.c_str(), saved.size() + 1, GetSettings().metadataLocation); }
  } restore;
  for (const Case& c : cases) {
    // Seven characters are the six of "(kept)" and the terminator. The marker makes the outcomes
    // distinct: an empty setting afterwards means the default folder was recognised and stored as
    // nothing, while "(kept)" means the refused apply wrote nothing.
    std::copy_n(u"(kept)", 7, GetSettings().metadataLocation);
    ASSERT_NE(OpenPage(), nullptr);
    EXPECT_EQ(Text(1124), u"(kept)") << c.name;
    ui::SetWindowText(dlg::GetDlgItem(page_, 1124), c.typed.c_str());
    EXPECT_EQ(Apply(), c.result) << c.name;
    EXPECT_EQ(std::u16string(GetSettings().metadataLocation), c.stored) << c.name;
    ui::DestroyWindow(page_);
    page_ = nullptr;
  }
  // One box over the four cases: only the overlong path is reported.
  ASSERT_EQ(boxes.Asked().size(), 1u);
  EXPECT_EQ(boxes.Asked()[0].text, OptionsString(kStrLocationTooLong));
}

TEST_F(LibraryPage, FolderListsAddAndRemove) {
  ctl::ScriptedAnswerer boxes;
  // Splits at the bars into four pieces, of which the second and the last are empty.
  StringList folders(u"/music||/Podcasts|", u'|', 0);
  ASSERT_NE(OpenList(kMonitorFoldersTemplate, &folders), nullptr);
  // Empty entries leave the list itself.
  EXPECT_EQ(Rows(dialog_), (std::vector<std::u16string>{u"/music", u"/Podcasts"}));
  // Opening the dialog has already changed the caller's list, before any edit.
  EXPECT_EQ(folders.Joined(), u"/music|/Podcasts");

  struct Case {
    const char* name;
    std::optional<std::u16string> chosen;
    bool added;
    uint32_t message;
  } cases[] = {
      {"a new folder", u"/media/card/Audio/", true, 0},
      {"one held in another letter case", u"/MUSIC/", false, 0},
      {"a folder holding the list's separator", u"/odd|name/", false, kStrFolderHoldsBar},
      {"the root", u"/", true, 0},
      {"cancelled", std::nullopt, false, 0},
  };
  // Carried from case to case, because the dialog stays open and its rows accumulate.
  std::vector<std::u16string> expected = Rows(dialog_);
  for (const Case& c : cases) {
    g_browsed = {c.chosen};
    const size_t asked = boxes.Asked().size();
    Click(dialog_, 1063);
    EXPECT_EQ(g_titles.back(), u"Add Folder") << c.name;
    if (c.added) {
      std::u16string folder = *c.chosen;
      // The browser's answers end in a slash and the row does not: "/media/card/Audio/" becomes
      // "/media/card/Audio". The root is a single character and must keep its slash, or the entry
      // would be empty.
      if (folder.size() > 1) folder.pop_back();
      expected.push_back(folder);
    }
    EXPECT_EQ(Rows(dialog_), expected) << c.name;
    EXPECT_EQ(boxes.Asked().size(), asked + (c.message != 0 ? 1 : 0)) << c.name;
    if (c.message != 0) {
      EXPECT_EQ(boxes.Asked().back().text, OptionsString(c.message)) << c.name;
    }
  }
  EXPECT_EQ(folders.Joined(), u"/music|/Podcasts|/media/card/Audio|/");

  // A row activated opens its menu; "Remove" takes it from the rows and from the list.
  ctl::NMITEMACTIVATE activated;
  activated.hdr.hwndFrom = dlg::GetDlgItem(dialog_, kList);
  activated.hdr.idFrom = kList;
  activated.hdr.code = ctl::LVN_ITEMACTIVATE;
  // Row indexes start at 0, so this is "/Podcasts", the second of the four rows.
  activated.iItem = 1;
  // Queued before the message is sent, because the menu opens inside that SendMessage and the call
  // does not return until the menu is done. Down moves to the first entry and Return chooses it.
  Script({{50, [](ui::HWND) {
             Press(ui::VK_DOWN);
             Press(ui::VK_RETURN);
           }}});
  ui::SendMessage(dialog_, ui::WM_NOTIFY, kList, reinterpret_cast<ui::LPARAM>(&activated));
  EXPECT_EQ(Rows(dialog_), (std::vector<std::u16string>{u"/music", u"/media/card/Audio", u"/"}));
  EXPECT_EQ(folders.Joined(), u"/music|/media/card/Audio|/");
}

// A monitored folder that an excluded one covers says so on its row; the rows follow an Exclude edit, and
// the list itself keeps the bare folders.
TEST_F(LibraryPage, MonitoredFoldersUnderAnExcludedOneAreMarked) {
  Settings& s = GetSettings();
  // The settings outlive the test, so the exclusions are put back at its end.
  const std::u16string excludedBefore = s.GetExcludedFolders();
  s.SetExcludedFolders(u"/media/card/Private");
  const std::u16string mark = u"  " + OptionsString(kStrExcludedMark);
  // Against "/media/card/Private", the second folder lies below it and the last equals it but for
  // letter case, so both are marked. "/media/card" is its parent, and "/media/card/PrivateX"
  // merely begins with the same letters; neither is covered, so the match has to respect folder
  // boundaries.
  StringList folders(u"/music|/media/card/Private/Old|/media/card|/media/card/PrivateX|/MEDIA/CARD/PRIVATE", u'|', 0);
  ASSERT_NE(OpenList(kMonitorFoldersTemplate, &folders), nullptr);
  EXPECT_EQ(Rows(dialog_), (std::vector<std::u16string>{u"/music", u"/media/card/Private/Old" + mark, u"/media/card",
                                                        u"/media/card/PrivateX", u"/MEDIA/CARD/PRIVATE" + mark}));
  g_browsed = {u"/music/"};
  // The first step adds the browsed "/music/" in the Exclude dialog and the second confirms it.
  // Both are queued ahead of the Click that opens that dialog, since it returns after the dialog
  // has closed.
  Script({{50, [](ui::HWND exclude) { Click(exclude, 1063); }},
          {50, [](ui::HWND exclude) { Click(exclude, dlg::IDOK); }}});
  Click(dialog_, 1065);
  EXPECT_EQ(Rows(dialog_), (std::vector<std::u16string>{u"/music" + mark, u"/media/card/Private/Old" + mark,
                                                        u"/media/card", u"/media/card/PrivateX",
                                                        u"/MEDIA/CARD/PRIVATE" + mark}));
  EXPECT_EQ(folders.Joined(), u"/music|/media/card/Private/Old|/media/card|/media/card/PrivateX|/MEDIA/CARD/PRIVATE");
  // The member is set to null as the window is destroyed, so TearDown will not destroy it again if
  // the next OpenList is never reached.
  ui::DestroyWindow(std::exchange(dialog_, nullptr));

  // The Exclude Folders list marks nothing.
  StringList excluded(s.GetExcludedFolders(), u'|', 0);
  ASSERT_NE(OpenList(kExcludeFoldersTemplate, &excluded), nullptr);
  EXPECT_EQ(Rows(dialog_), (std::vector<std::u16string>{u"/media/card/Private", u"/music"}));
  s.SetExcludedFolders(excludedBefore);
}

// Monitor Folders through the page: scanning held off while it is up; the list stored on OK; the Exclude
// list stored on its own OK even when Monitor Folders is cancelled.
TEST_F(LibraryPage, FoldersEditsTheWatchedAndExcludedListsWithScanningHeldOff) {
  Settings& s = GetSettings();
  // Both settings start at 0, so reading 1 inside the dialog shows the hold-off, and 0 after it
  // shows that the earlier values came back.
  s.disableLocalContent = 0;
  s.suspendLibraryWhilePlaying = 0;
  s.SetWatchFolders(u"/music");
  ASSERT_NE(OpenPage(), nullptr);
  // Used up in click order: the first answer goes to Monitor Folders' own Add, the second to the
  // Add in the Exclude dialog opened from it.
  g_browsed = {u"/media/card/", u"/media/card/Private/"};
  // -1 is neither setting value, so a step that never ran fails the checks below.
  int32_t heldOff = -1, suspended = -1;
  Script({{50,
           [&](ui::HWND dialog) {
             heldOff = GetSettings().disableLocalContent;
             suspended = GetSettings().suspendLibraryWhilePlaying;
             Click(dialog, 1063);
             // Comes last in this step because it opens the Exclude dialog; the two steps that
             // follow act on that one, and the fourth confirms Monitor Folders once it is back on
             // top.
             Click(dialog, 1065);
           }},
          {50, [](ui::HWND exclude) { Click(exclude, 1063); }},
          {50, [](ui::HWND exclude) { Click(exclude, dlg::IDOK); }},
          {50, [](ui::HWND monitor) { Click(monitor, dlg::IDOK); }}});
  Click(page_, 1127);
  EXPECT_EQ(heldOff, 1);
  EXPECT_EQ(suspended, 1);
  EXPECT_EQ(s.disableLocalContent, 0);
  EXPECT_EQ(s.suspendLibraryWhilePlaying, 0);
  EXPECT_EQ(s.GetWatchFolders(), u"/music|/media/card");
  // The leading bar ties the match to the start of an entry and requires another entry before it,
  // so the addition was appended and did not replace the list.
  EXPECT_NE(s.GetExcludedFolders().find(u"|/media/card/Private"), std::u16string::npos)
      << plat::text::Utf16ToUtf8(s.GetExcludedFolders());

  // Cancelled: the watched folders stay; an Exclude list confirmed inside it is kept.
  g_browsed = {u"/media/card/More/"};
  Script({{50, [](ui::HWND dialog) { Click(dialog, 1065); }},
          {50, [](ui::HWND exclude) { Click(exclude, 1063); }},
          {50, [](ui::HWND exclude) { Click(exclude, dlg::IDOK); }},
          {50, [](ui::HWND monitor) { Click(monitor, dlg::IDCANCEL); }}});
  Click(page_, 1127);
  EXPECT_EQ(s.GetWatchFolders(), u"/music|/media/card");
  EXPECT_NE(s.GetExcludedFolders().find(u"|/media/card/More"), std::u16string::npos);
  s.Save();
  // A second Settings object on the same store shows that the list was really written out, not
  // just held in memory.
  Settings reloaded(s.store());
  EXPECT_EQ(reloaded.GetWatchFolders(), u"/music|/media/card");
}

TEST_F(LibraryPage, UnwatchingTheSavedPlaylistsWarnsOnceTheDialogCloses) {
  ctl::ScriptedAnswerer boxes;
  Settings& s = GetSettings();
  const std::u16string documents = DefaultPlaylistFolder();
  s.SetWatchFolders(documents);
  // The warning is about the playlist folder ceasing to be watched, so the test means nothing
  // unless it is watched to begin with.
  ASSERT_TRUE(IsPlaylistFolderWatched());
  ASSERT_NE(OpenPage(), nullptr);
  g_browsed = {u"/media/card/"};
  // 99 can't be mistaken for the expected 0 if the innermost step never runs.
  size_t askedInside = 99;
  Script({{50,
           [&](ui::HWND dialog) {
             ctl::NMITEMACTIVATE activated;
             activated.hdr.idFrom = kList;
             activated.hdr.code = ctl::LVN_ITEMACTIVATE;
             activated.iItem = 0;
             // Adding comes before removing: the list grows to the playlist folder and
             // "/media/card", then loses row 0, leaving just "/media/card".
             Click(dialog, 1063);
             // Queued from within the running step, after the Add and before the notification
             // below opens the menu. The first step works the menu; the second notes how many
             // boxes have been raised so far and then closes the dialog.
             Script({{50,
                      [](ui::HWND) {
                        Press(ui::VK_DOWN);
                        Press(ui::VK_RETURN);
                      }},
                     {50, [&](ui::HWND monitor) {
                        askedInside = boxes.Asked().size();
                        Click(monitor, dlg::IDOK);
                      }}});
             ui::SendMessage(dialog, ui::WM_NOTIFY, kList, reinterpret_cast<ui::LPARAM>(&activated));
           }}});
  Click(page_, 1127);
  EXPECT_EQ(askedInside, 0u);
  EXPECT_EQ(s.GetWatchFolders(), u"/media/card");
  // The count was 0 just before OK, so the single warning came with or after the closing of the
  // dialog.
  ASSERT_EQ(boxes.Asked().size(), 1u);
  EXPECT_EQ(boxes.Asked()[0].text, OptionsString(kStrPlaylistsNotWatched));
}

// Scan Now over the real core and library: the music folder's files are found even with automatic scanning
// off, and the dialog counts them; the settings are as they were afterwards.
TEST_F(LibraryPage, ScanNowCountsTheMusicFolder) {
  const std::string music = w_.home / "Music";
  std::filesystem::create_directories(music);
  constexpr int kFiles = 3;
  for (int i = 0; i < kFiles; ++i)
    std::filesystem::copy_file(ORVANTO_FIXTURES "/mp3/cbr128.mp3", music + "/song" + std::to_string(i) + ".mp3");
  Settings& s = GetSettings();
  s.SetWatchFolders(plat::text::Utf8ToUtf16(music));
  // The fixtures are smaller than the files Local Content hides by default.
  s.minimumSizeAudioFile = 0;
  // The folder is under /tmp, which the default exclusions leave out.
  s.SetExcludedFolders(u"/proc");
  // With automatic scanning off, and both settings at 1 beforehand, the closing checks can tell
  // whether Scan Now put them back.
  s.disableLocalContent = 1;
  s.suspendLibraryWhilePlaying = 1;
  // Called after the folder, size and exclusion settings above have been changed, so the core
  // refreshes with the new values.
  w_.core->RefreshLocalContent();
  ASSERT_NE(OpenPage(), nullptr);

  // Compared as a prefix, since the status line goes on with the number added, as in "0 items
  // found. 0 added."
  const std::u16string found = u"3 items found.";
  std::u16string status;
  int ticks = 0;
  // Captured by reference so that the function can queue itself again. The variable stays alive
  // for long enough because Click on Scan Now does not return until the last step has pressed OK.
  std::function<void(ui::HWND)> watch = [&](ui::HWND dialog) {
    status = ui::GetWindowTextString(dlg::GetDlgItem(dialog, 1008));
    // The counter advances only on a look that did not find the text; the 241st such look closes
    // the dialog anyway, so a stalled scan ends in a failed check below and not in an endless
    // wait.
    if (status.starts_with(found) || ++ticks > 240) {
      Click(dialog, dlg::IDOK);
      return;
    }
    Script({{250, watch}});
  };
  Script({{250, watch}});
  Click(page_, 1044);
  EXPECT_TRUE(status.starts_with(found)) << plat::text::Utf16ToUtf8(status);
  EXPECT_EQ(s.disableLocalContent, 1);
  EXPECT_EQ(s.suspendLibraryWhilePlaying, 1);
}

}  // namespace
}  // namespace orv::testing::app_library_page_test

namespace orv::testing::app_library_page_test {
namespace {

// With nothing to scan the dialog does not call the library updated at once (the scan may not have
// begun), but after a few ticks it does; the counts come found first.
TEST(ScanProgress, NothingToScanEndsAfterAFewTicks) {
  // This test does not use the fixture, so it sets up the screen, the common controls and the page
  // resources itself; no core is created here.
  plat::gdi::ConfigureScreen(240, 320, 16);
  ASSERT_TRUE(ctl::InitCommonControls());
  RegisterLibraryPageResources();
  // 19 and 20 sit on either side of the limit: the dialog still waits after the 19th tick and
  // declares the end on the 20th.
  const struct {
    int ticks;
    bool ended;
  } cases[] = {{1, false}, {19, false}, {20, true}};
  for (const auto& c : cases) {
    ui::HWND dialog =
        dlg::CreateDialogParam(plat::resources::kProgram, kScanProgressTemplate, nullptr, &ScanProgressDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Ticks are sent straight to the dialog as timer 1, so their number is exact and no real time
    // has to pass.
    for (int i = 0; i < c.ticks; ++i) ui::SendMessage(dialog, ui::WM_TIMER, 1, 0);
    EXPECT_EQ(ui::GetWindowTextString(dlg::GetDlgItem(dialog, 1008)), u"0 items found. 0 added.");
    EXPECT_EQ(ui::GetWindowTextString(dlg::GetDlgItem(dialog, 1126)), c.ended ? OptionsString(kStrLibraryUpdated) : u"")
        << c.ticks;
    ui::DestroyWindow(dialog);
  }
}

}  // namespace
}  // namespace orv::testing::app_library_page_test
