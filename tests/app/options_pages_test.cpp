// The Advanced and Vis pages row by row through their real trees: each row, changed and applied, reaches
// its setting in the registry store; the pages of the Options sheet and its pending-OK refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/options/option_model.h"
#include "app/options/options_pages.h"
#include "app/options/options_resources.h"
#include "app/options/options_sheet.h"
#include "controls/dialog_script.h"
#include "option_tree_probe.h"
#include "controls/option_tree.h"
#include "controls/spin_edit.h"
#include "foundation/settings.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/trackbar.h"
#include "platform/controls/tree_view.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::testing::app_options_pages_test {
namespace {

using namespace plat::ui;
using namespace plat::controls;
namespace dlg = plat::dialogs;

// Picks the same file each time without asking; ApplyEveryRow expects exactly this path for the
// log file row.
bool ChooseFile(HWND, std::u16string* path, const char16_t*, const char16_t*) {
  *path = u"/tmp/orvanto-errors.txt";
  return true;
}
// The separator at the end is deliberate: the playlist folder line must drop it, as the Advanced
// test checks.
bool ChooseFolder(HWND, std::u16string* path, const char16_t*) {
  *path = u"/tmp/orvanto-lists/";
  return true;
}

// The host only serves as the parent of the page under test, so it handles nothing but its start.
intptr_t HostProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

// Builds one real page at a time on a plain host window and works its tree by string ids. Its
// members are public because ApplyEveryRow, a free function, uses them. Settings carry over from
// one Open to the next within a test, but not between tests.
class OptionsPages : public ::testing::Test {
 public:
  void SetUp() override {
    // Comes before any use of the settings, so that they are read from and saved to the temporary
    // folder.
    env_.Set("ORVANTO_HOME", home_.path());
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(InitCommonControls());
    previous_ = SetOptionDialogs({&ChooseFile, &ChooseFolder});
  }
  void TearDown() override {
    // The page is a child of the host and goes first. The settings are deleted last, once no
    // window is left that works on them.
    if (page_ != nullptr) DestroyWindow(page_);
    if (host_ != nullptr) DestroyWindow(host_);
    Pump();
    SetOptionDialogs(previous_);
    delete PeekSettings();
  }

  // Replaces the page that is open, so each call gives a tree built from the settings as they are
  // now. The host is made once and kept. A failed assertion here ends only this function, not the
  // test that called it.
  void Open(uint32_t templateId, dlg::DLGPROC proc) {
    if (page_ != nullptr) DestroyWindow(page_);
    RegisterOptionsResources();
    if (host_ == nullptr) {
      host_ = dlg::CreateDialogIndirectParam(plat::resources::kProgram, kPlainDialogTemplate, nullptr, &HostProc, 0);
      ASSERT_NE(host_, nullptr);
      MoveWindow(host_, 0, 0, 240, 320, true);
      ShowWindow(host_, SW_SHOW);
    }
    page_ = dlg::CreateDialogParam(plat::resources::kProgram, templateId, host_, proc, 0);
    ASSERT_NE(page_, nullptr);
    tree_ = dlg::GetDlgItem(page_, kOptionTreeControl);
    ASSERT_NE(tree_, nullptr);
  }
  // With a null item and TVGN_ROOT this gives the first top-level item; the walks start from
  // there.
  HTREEITEM Next(HTREEITEM item, UINT how) {
    return reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
  }
  std::u16string Text(HTREEITEM item) { return TreeItemText(tree_, item); }
  // Every item's label, depth first, with the label of the item above it.
  void Walk(HTREEITEM first, const std::u16string& parent,
            const std::function<void(HTREEITEM, const std::u16string&)>& visit) {
    for (HTREEITEM item = first; item != nullptr; item = Next(item, TVGN_NEXT)) {
      visit(item, parent);
      // The item is visited before its children, and its own label is passed down as theirs to
      // compare with. Top-level items get an empty one.
      Walk(Next(item, TVGN_CHILD), Text(item), visit);
    }
  }
  std::vector<std::u16string> Labels() {
    std::vector<std::u16string> labels;
    Walk(Next(nullptr, TVGN_ROOT), u"", [&](HTREEITEM item, const std::u16string&) { labels.push_back(Text(item)); });
    return labels;
  }
  // The item labelled `label` below the item labelled `under` (anywhere when 0).
  HTREEITEM Find(uint32_t label, uint32_t under) {
    HTREEITEM found = nullptr;
    const std::u16string text = OptionsString(label), parent = under ? OptionsString(under) : u"";
    Walk(Next(nullptr, TVGN_ROOT), u"", [&](HTREEITEM item, const std::u16string& above) {
      // The first match wins, though the walk runs on to the end. The heading is needed where the
      // same label may stand in more than one group.
      if (found == nullptr && Text(item) == text && (under == 0 || above == parent)) found = item;
    });
    return found;
  }
  // For lines whose label is a value and so can't be searched for: they are reached through the
  // heading above them.
  HTREEITEM FirstChild(uint32_t heading) { return Next(Find(heading, 0), TVGN_CHILD); }
  // The header can live on the stack, since SendMessage returns only after the page has handled
  // it.
  void Notify(UINT code) {
    NMHDR header;
    header.code = code;
    SendMessage(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
  }
  // The page applied as the sheet's OK does, then the settings saved and loaded again.
  Settings& ApplyAndReload() {
    // The new object returned here replaces the one the page was applied to, so settings
    // references taken before this call are dead.
    Notify(dlg::PSN_APPLY);
    GetSettings().Save();
    delete PeekSettings();
    return GetSettings();
  }

  EnvGuard env_;
  TestDir home_;
  OptionDialogs previous_{};
  HWND host_ = nullptr, page_ = nullptr, tree_ = nullptr;
};

// How a row's toggle changes its setting, which decides the value Expected works out. LogFile has
// no integer field, because its setting is a path.
enum class Kind { Check, Flag, Radio, OpenFolder, LogFile };
// The label and the heading are string ids, the heading being the item directly above the row in
// the tree.
struct Row {
  uint32_t label, under;
  int32_t Settings::*field;
  Kind kind;
  int32_t value = 0;  // the radio's value, the flag's mask
};

// The value the setting should hold after one toggle, worked out from the one it had before.
int32_t Expected(const Row& row, int32_t before) {
  switch (row.kind) {
    // A check turns any nonzero value into 0. Turning on gives 1, except for the smallest file
    // size, where it gives the threshold 307200.
    case Kind::Check: return before != 0 ? 0 : (row.field == &Settings::minimumSizeAudioFile ? 307200 : 1);
    // Only the row's own bit of this result counts. With 0x5 before and mask 0x4 it gives 0x1, but
    // another row of the same round may have changed the other bits, so the caller masks both
    // sides.
    case Kind::Flag: return before ^ row.value;
    case Kind::Radio: return row.value;
    // Off is stored as 2, so 1 becomes 2, and both 0 and 2 become 1.
    case Kind::OpenFolder: return before == 1 ? 2 : 1;
    case Kind::LogFile: return 0;
  }
  return 0;
}

using S = Settings;
// The order of rows that share a setting is the order in which they are applied, one per round. In
// a radio group each value differs from the one before it, so each later round has to change the
// setting. The smallest file size is listed twice to cover both directions, on and off.
const std::vector<Row> kAdvancedRows = {
    {1528, 1519, &S::playAtOpen, Kind::Check},
    {1529, 1519, &S::disableSleep, Kind::Check},
    {1530, 1529, &S::disableHomescreen, Kind::Check},
    {1531, 1519, &S::noCloseWhilePlaying, Kind::Check},
    {1532, 1519, &S::autoPauseDuringCall, Kind::Check},
    {1533, 1532, &S::autoFadeDuringCall, Kind::Check},
    {1534, 1532, &S::autoUnpauseAfterCall, Kind::Check},
    {1535, 1519, &S::enqueueByDefault, Kind::Check},
    {1537, 1520, &S::videoFullscreenMode, Kind::Radio, 1},
    {1538, 1520, &S::videoFullscreenMode, Kind::Radio, 2},
    {1541, 1521, &S::videoStretchMode, Kind::Radio, 2},
    {1542, 1521, &S::videoStretchMode, Kind::Radio, 3},
    {1540, 1521, &S::videoStretchMode, Kind::Radio, 1},
    {1543, 1519, &S::videoScreenPowerOn, Kind::Check},
    {1544, 1519, &S::useSystemVolume, Kind::Check},
    {1634, 1519, &S::httpProxyDisabled, Kind::Check},
    {1547, 1519, &S::gaplessTransitions, Kind::Check},
    {1548, 1519, &S::minimumSizeAudioFile, Kind::Check},
    {1548, 1519, &S::minimumSizeAudioFile, Kind::Check},
    {1549, 1519, &S::useOpenFolder, Kind::OpenFolder},
    {1550, 1522, &S::readTitles, Kind::Check},
    {1551, 1522, &S::playlistWindowFlags, Kind::Flag, 0x1},
    {1552, 1522, &S::playlistWindowFlags, Kind::Flag, 0x2},
    {1553, 1522, &S::playlistWindowFlags, Kind::Flag, 0x4},
    {1635, 1522, &S::playlistWindowFlags, Kind::Flag, 0x8},
    {1636, 1522, &S::autoPlayStreamPlaylists, Kind::Check},
    {1554, 1522, &S::manualPlaylistAdvance, Kind::Check},
    {1555, 1554, &S::manualPlaylistCue, Kind::Check},
    {1556, 1522, &S::processUnhandledTags, Kind::Check},
    {1558, 1557, &S::playlistFontSize, Kind::Radio, -9},
    {1559, 1557, &S::playlistFontSize, Kind::Radio, -12},
    {1561, 1557, &S::playlistFontSize, Kind::Radio, -25},
    {1562, 1525, &S::showNotificationIcon, Kind::Check},
    {1563, 1525, &S::showTodayIcon, Kind::Check},
    {1564, 1525, &S::scrollTitle, Kind::Check},
    {1566, 1565, &S::uiSpeed, Kind::Radio, 1},
    {1568, 1565, &S::uiSpeed, Kind::Radio, 10},
    {1569, 1525, &S::useGDIFont, Kind::Check},
    {1570, 1525, &S::showPlaylistOnWmpSkins, Kind::Check},
    {1571, 1525, &S::showingElapsed, Kind::Check},
    {1573, 1572, &S::threadPriority, Kind::Radio, 1},
    {1574, 1572, &S::threadPriority, Kind::Radio, 2},
    {1575, 1572, &S::threadPriority, Kind::Radio, 3},
    {1576, 1572, &S::threadPriority, Kind::Radio, 4},
    {1578, 1572, &S::threadPriority, Kind::Radio, 6},
    {1579, 1572, &S::threadPriority, Kind::Radio, 7},
    {1577, 1572, &S::threadPriority, Kind::Radio, 5},
    {1580, 1526, &S::fillBuffers, Kind::Check},
    {1581, 1526, &S::agressiveBuffers, Kind::Check},
    {1584, 1582, &S::fileCacheSize, Kind::Radio, 1024},
    {1585, 1582, &S::fileCacheSize, Kind::Radio, 21},
    {1588, 1586, &S::audioBuffer, Kind::Radio, 5000},
    {1590, 1589, &S::wmaEqDisabled, Kind::Radio, -1},
    {1591, 1589, &S::wmaEqDisabled, Kind::Radio, 1},
    {1593, 1526, nullptr, Kind::LogFile},
    {1594, 1526, &S::libraryBehaviorFlags, Kind::Flag, 0x1},
    {1595, 1526, &S::libraryBehaviorFlags, Kind::Flag, 0x2},
    {1596, 1527, &S::noDimStatusChecks, Kind::Check},
    {1597, 1527, &S::preSleepWakeup, Kind::Check},
    {1598, 1527, &S::postStopWakeup, Kind::Check},
    {1599, 1527, &S::dimInBackground, Kind::Check},
    {1601, 1527, &S::allowDimOnAC, Kind::Check},
    {1602, 1527, &S::mapAllButtons, Kind::Check},
    {1603, 1527, &S::unDimOnButtonPress, Kind::Check},
    {1604, 1527, &S::lockScreenWithButtons, Kind::Check},
    {1605, 1527, &S::dimScreenWithButtons, Kind::Check},
    {1606, 1527, &S::permitActions, Kind::Check},
    {1607, 1527, &S::trapAllWhenLocked, Kind::Check},
    {1608, 1527, &S::buttonFlags, Kind::Flag, 0x1},
    {1609, 1527, &S::buttonFlags, Kind::Flag, 0x2},
    {1610, 1527, &S::backgroundUnmap, Kind::Check},
};

// The flag rows have separate bits, so they all fit in the first round together with the
// full-screen check and speed 30. Speed 5 shares its setting with 30 and makes a second round.
const std::vector<Row> kVisRows = {
    {1620, 1619, &S::visFlags, Kind::Flag, 0x1},
    {1621, 1619, &S::visFlags, Kind::Flag, 0x2},
    {1622, 1619, &S::visFlags, Kind::Flag, 0x4},
    {1623, 1619, &S::visFlags, Kind::Flag, 0x8},
    {1624, 1623, &S::visFlags, Kind::Flag, 0x10},
    {1625, 1619, &S::visFlags, Kind::Flag, 0x20},
    {1626, 1625, &S::visForceFullscreen, Kind::Check},
    {1630, 1629, &S::visSpeed, Kind::Radio, 30},
    {1632, 1629, &S::visSpeed, Kind::Radio, 5},
    {1633, 1627, &S::visFlags, Kind::Flag, 0x40},
};

// Rounds of one row per setting (per bit of a flag word), each changed on a fresh page and applied
// together, so that a row writing another row's setting shows.
void ApplyEveryRow(OptionsPages& test, uint32_t templateId, dlg::DLGPROC proc, const std::vector<Row>& rows) {
  // `keys` and `used` run in parallel: used[k] counts the rows already placed for key k, which is
  // also the index of the round the next such row goes into.
  std::vector<std::vector<const Row*>> rounds;
  std::vector<std::pair<int32_t Settings::*, int32_t>> keys;
  std::vector<size_t> used;
  for (const Row& row : rows) {
    // A flag is keyed by its field and its bit, so that different bits of one word can share a
    // round. Other kinds are keyed by the field alone.
    const std::pair<int32_t Settings::*, int32_t> key{row.field, row.kind == Kind::Flag ? row.value : 0};
    size_t k = std::find(keys.begin(), keys.end(), key) - keys.begin();
    if (k == keys.size()) {
      keys.push_back(key);
      used.push_back(0);
    }
    // For the speeds of the Vis page, 30 goes into round 0 and raises the count to 1. When 5
    // comes, the count equals the number of rounds, so round 1 is opened for it.
    if (used[k] == rounds.size()) rounds.emplace_back();
    rounds[used[k]++].push_back(&row);
  }
  for (const auto& round : rounds) {
    // A new page for each round, so that its rows start from what the last round stored.
    test.Open(templateId, proc);
    std::vector<int32_t> before;
    for (const Row* row : round) {
      HTREEITEM item = test.Find(row->label, row->under);
      ASSERT_NE(item, nullptr) << row->label;
      // Copied by value and in the order of the round, since the reload below deletes these
      // settings. The log file row has no field and gets a 0 that is never compared.
      before.push_back(row->field ? GetSettings().*row->field : 0);
      // Acts as a tap on the label. Nothing reaches the settings before the apply, so the values
      // read for later rows are still the old ones.
      ToggleOptionItem(test.tree_, item, TVHT_ONITEMLABEL, false);
    }
    const Settings& after = test.ApplyAndReload();
    for (size_t i = 0; i < round.size(); ++i) {
      const Row& row = *round[i];
      if (row.kind == Kind::LogFile) {
        EXPECT_EQ(std::u16string(after.logfileLocation), u"/tmp/orvanto-errors.txt");
      } else if (row.kind == Kind::Flag) {
        // Compares the row's own bit alone, as the round's other rows may have flipped bits of the
        // same word.
        EXPECT_EQ(after.*row.field & row.value, Expected(row, before[i]) & row.value) << row.label;
      } else {
        EXPECT_EQ(after.*row.field, Expected(row, before[i])) << row.label;
      }
    }
  }
}

TEST_F(OptionsPages, EveryAdvancedRowReachesItsSettingThroughTheRegistry) {
  // Assertions that fail inside the helper don't stop this test; it goes on to the value lines.
  ApplyEveryRow(*this, kAdvancedPageTemplate, &OptionsAdvancedPageProc, kAdvancedRows);

  // The value lines: typed, stepped or chosen.
  Open(kAdvancedPageTemplate, &OptionsAdvancedPageProc);
  // Starts the edit by message instead of by key. Lines that step or open a chooser give no
  // editor, so the typed text is used only where there is one.
  auto edit = [&](HTREEITEM line, const std::u16string& typed) {
    SendMessage(tree_, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(line));
    if (HWND editor = reinterpret_cast<HWND>(SendMessage(tree_, TVM_GETEDITCONTROL, 0, 0))) {
      SetWindowText(editor, typed.c_str());
      SendMessage(tree_, TVM_ENDEDITLABELNOW, 0, 0);
    }
    Pump();
  };
  // Only the first child of this heading is needed, the balance. The next heading holds both jump
  // lines, forward first and back as its sibling.
  edit(FirstChild(1545), u"-20");
  edit(FirstChild(1546), u"7");
  edit(Next(FirstChild(1546), TVGN_NEXT), u"3 Seconds");
  SendMessage(tree_, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(FirstChild(1523)));  // the chooser
  Pump();
  edit(FirstChild(1524), u"%1 - %2");
  EXPECT_EQ(Text(FirstChild(1523)), u"/tmp/orvanto-lists");
  const Settings& s = ApplyAndReload();
  EXPECT_EQ(s.panning, -20);
  // One typed 7 has to reach both the amount and the speed, and the same goes for the 3 typed with
  // its unit.
  EXPECT_EQ(s.jumpAmount, 7);
  EXPECT_EQ(s.jumpSpeed, 7);
  EXPECT_EQ(s.jumpAmountBack, 3);
  EXPECT_EQ(s.jumpSpeedBack, 3);
  EXPECT_EQ(std::u16string(s.playlistLocation), u"/tmp/orvanto-lists");
  EXPECT_EQ(std::u16string(s.songTitleFormat), u"%1 - %2");
}

TEST_F(OptionsPages, EveryVisRowReachesItsSettingThroughTheRegistry) {
  ApplyEveryRow(*this, kVisPageTemplate, &OptionsVisPageProc, kVisRows);
  Open(kVisPageTemplate, &OptionsVisPageProc);
  // One step on each line moves its choice to index 1, which gives the two names and the two
  // stored values below.
  for (HTREEITEM line : {FirstChild(1620), FirstChild(1621)}) {
    SendMessage(tree_, TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(line));
    Pump();
  }
  EXPECT_EQ(Text(FirstChild(1620)), u"Line Scope");
  EXPECT_EQ(Text(FirstChild(1621)), u"Fire Spectrum");
  const Settings& s = ApplyAndReload();
  EXPECT_EQ(s.visOscilloMode, 1);
  EXPECT_EQ(s.visSpectrumMode, 1);
}

TEST_F(OptionsPages, SmartphoneAndDeviceRowsFollowTheDevice) {
  const std::vector<uint32_t> pocketOnly = {1635, 1562, 1563, 1602, 1609};
  Open(kAdvancedPageTemplate, &OptionsAdvancedPageProc);
  for (uint32_t label : pocketOnly) EXPECT_NE(Find(label, 0), nullptr) << label;
  EXPECT_NE(Find(1544, 0), nullptr);  // OS 5
  // The default device's row count, against which the smartphone page is measured.
  const size_t pocketRows = Labels().size();
  {
    // The inner block ends this profile before the older Pocket PC's is set. The page is opened
    // again under each profile, because its rows are chosen when it is built.
    plat::device::ScopedProfile phone(plat::device::ParseProfile("smartphone:176x220").profile);
    Open(kAdvancedPageTemplate, &OptionsAdvancedPageProc);
    for (uint32_t label : pocketOnly) EXPECT_EQ(Find(label, 0), nullptr) << label;
    // The total shows that exactly these five rows are gone in sum, which the lookups alone would
    // not: they would miss another row disappearing.
    EXPECT_EQ(Labels().size(), pocketRows - pocketOnly.size());
  }
  plat::device::ScopedProfile old(plat::device::ParseProfile("pocketpc:240x320,os=3.0").profile);
  Open(kAdvancedPageTemplate, &OptionsAdvancedPageProc);
  // This row depends on the system version and not on the kind of device: it is there on the
  // default profile and missing with os=3.0.
  EXPECT_EQ(Find(1544, 0), nullptr);
}

TEST_F(OptionsPages, TheTreesNestAsTheirHeadings) {
  Open(kVisPageTemplate, &OptionsVisPageProc);
  std::vector<std::u16string> roots;
  // Follows siblings only, so just the top-level headings are collected, in the order they are
  // shown.
  for (HTREEITEM item = Next(nullptr, TVGN_ROOT); item != nullptr; item = Next(item, TVGN_NEXT))
    roots.push_back(Text(item));
  EXPECT_EQ(roots, (std::vector<std::u16string>{u"Visualization Modes", u"Visualization Parameters"}));
  Open(kAdvancedPageTemplate, &OptionsAdvancedPageProc);
  roots.clear();
  for (HTREEITEM item = Next(nullptr, TVGN_ROOT); item != nullptr; item = Next(item, TVGN_NEXT))
    roots.push_back(Text(item));
  EXPECT_EQ(roots, (std::vector<std::u16string>{u"Playback", u"Playlist", u"Interface", u"System Parameters",
                                                u"Power and Buttons"}));
}

// A page of a test's own sheet whose apply consults the flag.
intptr_t RefusingPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  // The return value 1 says the notification was handled and that the answer lies in
  // DWL_MSGRESULT. The page accepts the apply itself only if no OK was pending.
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == dlg::PSN_APPLY) {
    if (!ConsumePendingOk(page)) SetWindowLongPtr(page, dlg::DWL_MSGRESULT, dlg::PSNRET_NOERROR);
    return 1;
  }
  return message == WM_INITDIALOG ? 1 : 0;
}

// Two OKs are sent: the first meets the flag and leaves the sheet open, the second finds the flag
// used up and closes it.
TEST_F(OptionsPages, AnApplyRefusedByThePendingOkKeepsTheSheetOpenOnce) {
  RegisterOptionsResources();
  dlg::PROPSHEETPAGE record;
  record.hInstance = plat::resources::kProgram.data();
  record.pszTemplate = kVisPageTemplate;
  record.pfnDlgProc = &RefusingPageProc;
  dlg::HPROPSHEETPAGE page = dlg::CreatePropertyPage(&record);
  dlg::PROPSHEETHEADER header;
  header.dwFlags = dlg::PSH_USECALLBACK;
  header.nPages = 1;
  // The sheet gets a pointer to this local handle, which stays valid because RunPropertySheet
  // returns before the function ends.
  header.phpage = &page;
  header.pfnCallback = &OptionsSheetCallback;
  std::vector<bool> open;
  std::u16string title;
  // Queued before the sheet runs, since RunPropertySheet comes back only when the sheet has
  // closed.
  Script({{10,
           [&](HWND sheet) {
             title.resize(64);
             // Cuts the 64 characters of room down to the length that was copied, so that the
             // comparison sees no trailing zeros.
             title.resize(static_cast<size_t>(GetWindowText(sheet, title.data(), 64)));
             SetPendingOk(true);
             SendMessage(sheet, WM_COMMAND, dlg::IDOK, 0);
             // Recorded between the two OKs, which is the only moment that shows the refusal. The
             // flag must be clear by then, or the second OK would be refused too and the sheet
             // would never close.
             open.push_back(IsWindow(sheet));
             EXPECT_FALSE(IsPendingOk());
             SendMessage(sheet, WM_COMMAND, dlg::IDOK, 0);
           }}});
  // An OK ends the sheet with 1; a cancel gives 2, as the tests below expect.
  EXPECT_EQ(dlg::RunPropertySheet(&header), 1);
  EXPECT_EQ(open, std::vector<bool>{true});
  EXPECT_EQ(title, u"Orvanto Settings");
  EXPECT_EQ(OptionsSheetCallback(nullptr, dlg::PSCB_GETVERSION, 0), 524);
}

TEST_F(OptionsPages, TheSheetOffersItsPagesInOrderAndACancelAppliesNothing) {
  // Without effects or plug-ins the DSP and Plugins pages are left out; the pages keep their order.
  const std::vector<uint32_t> pages = OptionsSheetPages();
  const std::vector<uint32_t> order = {514, 535, 131, 533, 513, 530, 532, 512, 528};
  // `at` only moves forward, so pages may be left out but not swapped. With 514 followed by 131 it
  // starts on 514, skips 535 and stops on 131. A page that belongs earlier sends it to the end of
  // the list and fails the check.
  size_t at = 0;
  for (uint32_t page : pages) {
    while (at < order.size() && order[at] != page) ++at;
    EXPECT_LT(at, order.size()) << page << " out of order";
  }
  // The walk above accepts a page that is missing or comes twice in a row, so the ones that matter
  // are counted.
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 513u), 1);
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 528u), 1);
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 530u) + std::count(pages.begin(), pages.end(), 532u), 0);

  // Both tree pages built, their first rows changed, and the sheet cancelled: nothing applied, and their
  // objects freed with the pages (the leak check holds the latter).
  // The Skins page's colour controls, which write their settings at once, are taken back as well.
  GetSettings().visFlags = 0;
  // Known starting values for all the settings touched below, so that the checks after the cancel
  // have something definite to compare with.
  GetSettings().playAtOpen = 0;
  GetSettings().adjustColors = 0;
  GetSettings().adjustColorsHue = 10;
  GetSettings().adjustColorsSat = -5;
  int changed = 0;
  Script({{10,
           [&](HWND sheet) {
             for (size_t i = 0; i < pages.size(); ++i) {
               if (pages[i] == 131) {
                 // A page's index gives both the command that switches to it and the id of its
                 // window. The switch comes first, so that the window is there to be looked up.
                 SendMessage(sheet, WM_COMMAND, dlg::kFirstPageCommand + static_cast<int>(i), 0);
                 HWND page = dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + static_cast<int>(i));
                 // CheckDlgButton changes the box without telling the page, so the command a tap
                 // would send has to follow by hand.
                 dlg::CheckDlgButton(page, 1029, 1);
                 SendMessage(page, WM_COMMAND, 1029, 0);
                 // The position travels in the upper 16 bits, so -90 is sent as 65446 and must be
                 // read back as signed. The setting gets the opposite sign: -90 on the bar is a
                 // hue of 90.
                 for (int bar : {1044, 1043})
                   SendMessage(page, WM_VSCROLL, MAKELPARAM(TB_THUMBPOSITION, static_cast<uint16_t>(-90)),
                               reinterpret_cast<LPARAM>(dlg::GetDlgItem(page, bar)));
                 // Counted only if the colours are already in the settings while the sheet is
                 // still open. That makes the cancel's job here to take them back, not merely to
                 // skip an apply.
                 if (GetSettings().adjustColors == 1 && GetSettings().adjustColorsHue == 90) ++changed;
                 continue;
               }
               if (pages[i] != kVisPageTemplate && pages[i] != kAdvancedPageTemplate) continue;
               SendMessage(sheet, WM_COMMAND, dlg::kFirstPageCommand + static_cast<int>(i), 0);
               HWND page = dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + static_cast<int>(i));
               // Next works on tree_, so it is pointed at the page inside the sheet. page_ stays
               // null, which leaves that page for the sheet to destroy.
               tree_ = dlg::GetDlgItem(page, kOptionTreeControl);
               // Toggles the first row below the first heading; a negative result means that
               // nothing was changed.
               if (tree_ != nullptr && ToggleOptionItem(tree_, Next(Next(nullptr, TVGN_ROOT), TVGN_CHILD),
                                                        TVHT_ONITEMLABEL, false) >= 0)
                 ++changed;
             }
             SendMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  EXPECT_EQ(RunOptionsSheet(nullptr, kVisPageTemplate), 2);
  // Three changes, one each on the Skins, Vis and Advanced pages. Without the count, a script that
  // found no page would pass, since the settings would be unchanged anyway.
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(GetSettings().visFlags, 0);
  EXPECT_EQ(GetSettings().playAtOpen, 0);
  EXPECT_EQ(GetSettings().adjustColors, 0);
  EXPECT_EQ(GetSettings().adjustColorsHue, 10);
  EXPECT_EQ(GetSettings().adjustColorsSat, -5);
}

// The same sheet under two device profiles must offer exactly one way to confirm: the OK button in
// the caption or the menu bar with soft keys.
TEST_F(OptionsPages, TheSheetTakesTheCaptionOkOnAPocketPcAndSoftKeysOnASmartphone) {
  for (const char* device : {"pocketpc:240x320", "smartphone:176x220"}) {
    SCOPED_TRACE(device);
    // Set before the sheet is created, because its style and menu bar are read from the window
    // that results. It ends with each round.
    plat::device::ScopedProfile profile(plat::device::ParseProfile(device).profile);
    const bool phone = plat::device::IsSmartphone();
    bool captionOk = false, softKeys = false;
    Script({{10, [&](HWND sheet) {
               // Both properties are noted while the sheet is open, since the window is gone once
               // RunOptionsSheet returns.
               captionOk = (static_cast<uint32_t>(GetWindowLong(sheet, GWL_EXSTYLE)) & WS_EX_CAPTIONOKBTN) != 0;
               softKeys = SHFindMenuBar(sheet) != nullptr;
               SendMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
             }}});
    // The 2 shows that the script's cancel closed the sheet, and so that the two flags were really
    // filled in.
    EXPECT_EQ(RunOptionsSheet(nullptr, kAdvancedPageTemplate), 2);
    EXPECT_EQ(captionOk, !phone);
    EXPECT_EQ(softKeys, phone);
  }
}

}  // namespace
}  // namespace orv::testing::app_options_pages_test
