// The General, Skins and Buttons pages of the Options sheet over the real settings, registry store,
// core and skin files: what each page shows, what its apply stores, and what acts at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/options/buttons_page.h"
#include "app/options/options_pages.h"
#include "app/options/page_common.h"
#include "button_window.h"
#include "controls/spin_edit.h"
#include "foundation/skin_preview.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "skin/skin_packages.h"
#include "support/classic_skin_archive.h"

namespace orv::testing::app_general_skins_buttons_test {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

// One page made from its template as a child of the test window, as the sheet makes it.
class Page {
 public:
  Page(ui::HWND parent, uint32_t templateId, dlg::DLGPROC proc) {
    RegisterOptionsPageResources();
    ctl::InitCommonControls();
    window = dlg::CreateDialogParam(plat::resources::kProgram, templateId, parent, proc, 0);
  }
  ~Page() {
    if (window) ui::DestroyWindow(window);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  intptr_t Apply() const {
    dlg::SendPageNotify(window, dlg::PSN_APPLY, 0);
    return ui::GetWindowLongPtr(window, dlg::DWL_MSGRESULT);
  }
  std::u16string Text(int id) const { return ui::GetWindowTextString(dlg::GetDlgItem(window, id)); }

  ui::HWND window = nullptr;
};

// A fresh Settings object over the same registry store: what a restart of the program would read.
template <typename Check>
void AfterRestart(Check check) {
  GetSettings().Save();
  Settings reloaded(GetSettings().store());
  check(reloaded);
}

TEST(GeneralPage, CrossfadeLabelFollowsTheBar) {
  ButtonWindow w;
  Page page(w.window, 514, &OptionsGeneralPageProc);
  ASSERT_NE(page.window, nullptr);
  ui::HWND bar = dlg::GetDlgItem(page.window, 1045);
  const struct {
    int position;
    const char16_t* label;
  } cases[] = {{0, u"Crossfade: Gapless"}, {5, u"Crossfade: 2.5s"}, {20, u"Crossfade: 10.0s"}};
  for (const auto& c : cases) {
    ui::SendMessage(bar, ctl::TBM_SETPOS, 1, c.position);
    ui::SendMessage(page.window, ui::WM_HSCROLL, ctl::TB_ENDTRACK, reinterpret_cast<ui::LPARAM>(bar));
    EXPECT_EQ(page.Text(1046), c.label) << c.position;
  }
  // The default length (4000 ms) is where the bar starts.
  Page fresh(w.window, 514, &OptionsGeneralPageProc);
  EXPECT_EQ(fresh.Text(1046), u"Crossfade: 4.0s");
}

TEST(GeneralPage, ApplyStoresMinutesAsSecondsAndSurvivesARestart) {
  ButtonWindow w;
  Page page(w.window, 514, &OptionsGeneralPageProc);
  SetSpinEditValue(page.window, 1042, 1, 30);
  SetSpinEditValue(page.window, 1118, 1, 45);
  dlg::SendDlgItemMessage(page.window, 1045, ctl::TBM_SETPOS, 1, 5);
  dlg::CheckDlgButton(page.window, 1046, 1);
  dlg::SendDlgItemMessage(page.window, 1029, ctl::CB_SETCURSEL, 1, 0);
  EXPECT_EQ(page.Apply(), dlg::PSNRET_NOERROR);
  AfterRestart([](const Settings& s) {
    EXPECT_EQ(s.enableSleep, 1);
    EXPECT_EQ(s.sleepTimeout, 1800);
    EXPECT_EQ(s.enableDimming, 1);
    EXPECT_EQ(s.dimmingTimeout, 45);
    EXPECT_EQ(s.gaplessAdjustment, 2500);
    EXPECT_EQ(s.gaplessPlayback, 1);
    EXPECT_EQ(s.pauseInBackground, 1);
  });
}

// Skin packages in the data folder: a classic skin (its main.bmp is the preview), one made for a
// Smartphone only, and a second plain one.
void WriteSkins(const TestDir& home) {
  ASSERT_TRUE(classic_skin_test::WriteClassicArchive(home / "Blocks.wsz"));
  ASSERT_TRUE(classic_skin_test::WriteClassicArchive(home / "Phone.wsz", {false, {}, {{"SmartPhone.platform", ""}}}));
  ASSERT_TRUE(classic_skin_test::WriteClassicArchive(home / "Plain.wsz"));
}

std::vector<std::u16string> ComboEntries(ui::HWND combo) {
  std::vector<std::u16string> entries;
  const auto count = ui::SendMessage(combo, ctl::CB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    std::u16string text(static_cast<size_t>(ui::SendMessage(combo, ctl::CB_GETLBTEXTLEN, i, 0)) + 1, u'\0');
    ui::SendMessage(combo, ctl::CB_GETLBTEXT, i, reinterpret_cast<ui::LPARAM>(text.data()));
    text.resize(text.size() - 1);
    entries.push_back(text);
  }
  return entries;
}

int IndexOf(const std::vector<std::u16string>& entries, const std::u16string& name) {
  const auto at = std::find(entries.begin(), entries.end(), name);
  return at == entries.end() ? -1 : static_cast<int>(at - entries.begin());
}

bool ApplySkinPosted(ui::HWND window) {
  ui::MSG msg;
  return ui::PeekMessage(&msg, window, WMU_APPLY_SKIN, WMU_APPLY_SKIN, ui::PM_REMOVE);
}

gdi::COLORREF PreviewPixel(ui::HWND page) {
  auto bitmap = reinterpret_cast<gdi::HBITMAP>(ui::GetWindowLongPtr(dlg::GetDlgItem(page, 1035), ui::GWL_USERDATA));
  if (!bitmap) return gdi::CLR_INVALID;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
  const gdi::COLORREF pixel = gdi::GetPixel(dc, 20, 20);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return pixel;
}

TEST(SkinsPage, OffersOnlyThisPlatformsSkinsAndPreviewsTheChoice) {
  ButtonWindow w;
  WriteSkins(w.home);
  Page page(w.window, 131, &OptionsSkinsPageProc);
  ui::HWND combo = dlg::GetDlgItem(page.window, 1040);
  // The program folder's default packages come too; the Smartphone skin does not.
  const std::vector<std::u16string> entries = ComboEntries(combo);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], u"(Default)");
  EXPECT_EQ(IndexOf(entries, u"Phone.wsz"), -1);
  EXPECT_EQ(ui::SendMessage(combo, ctl::CB_GETCURSEL, 0, 0), 0);

  ui::SendMessage(combo, ctl::CB_SETCURSEL, IndexOf(entries, u"Blocks.wsz"), 0);
  ui::SendMessage(page.window, ui::WM_COMMAND, ui::MAKELPARAM(1040, ctl::CBN_SELCHANGE), reinterpret_cast<ui::LPARAM>(combo));
  const gdi::COLORREF plain = PreviewPixel(page.window);
  ASSERT_NE(plain, gdi::CLR_INVALID);

  // The colour controls act at once on the settings and the preview.
  dlg::CheckDlgButton(page.window, 1029, 1);
  ui::SendMessage(page.window, ui::WM_COMMAND, 1029, 0);
  ui::HWND hue = dlg::GetDlgItem(page.window, 1044);
  ui::SendMessage(page.window, ui::WM_VSCROLL, ui::MAKELPARAM(ctl::TB_THUMBPOSITION, static_cast<uint16_t>(-90)),
                  reinterpret_cast<ui::LPARAM>(hue));
  EXPECT_EQ(GetSettings().adjustColors, 1);
  EXPECT_EQ(GetSettings().adjustColorsHue, 90);
  EXPECT_NE(PreviewPixel(page.window), plain);
  ui::SendMessage(page.window, ui::WM_COMMAND, 1065, 0);
  EXPECT_EQ(GetSettings().adjustColorsHue, 0);
  EXPECT_EQ(PreviewPixel(page.window), plain);
}

// Stored values beyond the bars (a hand-edited registry, down to INT32_MIN) show at the bars' ends, and the
// preview takes them as the bars' extremes.
TEST(SkinsPage, ColourValuesBeyondTheBarsShowAtTheirEnds) {
  ButtonWindow w;
  WriteSkins(w.home);
  struct Case {
    int32_t stored, huePosition, saturationPosition;
  } cases[] = {{INT32_MIN, 180, 255}, {INT32_MAX, -180, -255}, {40, -40, -40}};
  for (const Case& c : cases) {
    Settings& s = GetSettings();
    s.adjustColors = 1;
    s.adjustColorsHue = c.stored;
    s.adjustColorsSat = c.stored;
    Page page(w.window, 131, &OptionsSkinsPageProc);
    EXPECT_EQ(dlg::SendDlgItemMessage(page.window, 1044, ctl::TBM_GETPOS, 0, 0), c.huePosition) << c.stored;
    EXPECT_EQ(dlg::SendDlgItemMessage(page.window, 1043, ctl::TBM_GETPOS, 0, 0), c.saturationPosition) << c.stored;
    ui::HWND combo = dlg::GetDlgItem(page.window, 1040);
    ui::SendMessage(combo, ctl::CB_SETCURSEL, IndexOf(ComboEntries(combo), u"Blocks.wsz"), 0);
    ui::SendMessage(page.window, ui::WM_COMMAND, ui::MAKELPARAM(1040, ctl::CBN_SELCHANGE),
                    reinterpret_cast<ui::LPARAM>(combo));
    EXPECT_NE(PreviewPixel(page.window), gdi::CLR_INVALID) << c.stored;
  }
  GetSettings().adjustColors = 0;
  GetSettings().adjustColorsHue = GetSettings().adjustColorsSat = 0;
}

TEST(SkinsPage, ConfirmingUnchangedDoesNotReloadAndAChoiceDoes) {
  ButtonWindow w;
  WriteSkins(w.home);
  ASSERT_TRUE(w.ShowBuiltInSkin());
  int plain = -1;
  {
    Page page(w.window, 131, &OptionsSkinsPageProc);
    EXPECT_EQ(page.Apply(), dlg::PSNRET_NOERROR);
    EXPECT_FALSE(ApplySkinPosted(w.window));
    EXPECT_TRUE(GetSettings().LoadSkinPath().empty());
  }
  {
    Page page(w.window, 131, &OptionsSkinsPageProc);
    plain = IndexOf(ComboEntries(dlg::GetDlgItem(page.window, 1040)), u"Plain.wsz");
    ASSERT_GT(plain, 0);
    dlg::SendDlgItemMessage(page.window, 1040, ctl::CB_SETCURSEL, plain, 0);
    EXPECT_EQ(page.Apply(), dlg::PSNRET_NOERROR);
    EXPECT_TRUE(ApplySkinPosted(w.window));
    EXPECT_EQ(GetSettings().LoadSkinPath(), w.home.u("Plain.wsz"));
  }
  // Opened again, the page shows the stored skin, and confirming it as it is reloads nothing.
  Page again(w.window, 131, &OptionsSkinsPageProc);
  EXPECT_EQ(dlg::SendDlgItemMessage(again.window, 1040, ctl::CB_GETCURSEL, 0, 0), plain);
  EXPECT_EQ(again.Apply(), dlg::PSNRET_NOERROR);
  EXPECT_FALSE(ApplySkinPosted(w.window));
  // A colour change alone reloads the skin and is kept.
  {
    Page page(w.window, 131, &OptionsSkinsPageProc);
    ui::SendMessage(page.window, ui::WM_VSCROLL, ui::MAKELPARAM(ctl::TB_THUMBPOSITION, static_cast<uint16_t>(-40)),
                    reinterpret_cast<ui::LPARAM>(dlg::GetDlgItem(page.window, 1044)));
    EXPECT_EQ(page.Apply(), dlg::PSNRET_NOERROR);
    EXPECT_TRUE(ApplySkinPosted(w.window));
  }
  AfterRestart([](const Settings& s) { EXPECT_EQ(s.adjustColorsHue, 40); });
  // The titles the reloaded skin posted are freed by the window.
  ButtonWindow::Pump();
}

TEST(SkinPreview, FitsTheBitmapsShapeCentred) {
  const struct {
    ui::RECT area;
    int width, height;
    ui::RECT fit;
  } cases[] = {
      {{0, 0, 100, 100}, 200, 100, {0, 25, 100, 75}},   // wide: the width binds
      {{0, 0, 100, 100}, 50, 100, {25, 0, 75, 100}},    // tall: the height binds
      {{10, 10, 110, 60}, 100, 50, {10, 10, 110, 60}},  // the same shape fills it
      {{0, 0, 0, 80}, 100, 50, {0, 40, 0, 40}},         // no width: an empty rectangle at the centre
      {{0, 0, 100, 80}, 0, 50, {50, 40, 50, 40}},       // no bitmap width
  };
  for (const auto& c : cases) {
    const ui::RECT r = FitPreviewRect(c.area, c.width, c.height);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({c.fit.left, c.fit.top, c.fit.right, c.fit.bottom}));
  }
}

struct ListRow {
  std::u16string text;
  int indent;
  ui::LPARAM data;
  bool operator==(const ListRow&) const = default;
};

std::vector<ListRow> Rows(ui::HWND list) {
  std::vector<ListRow> rows;
  const auto count = ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    char16_t text[128] = {};
    ctl::LVITEM item;
    item.mask = ctl::LVIF_TEXT | ctl::LVIF_PARAM | ctl::LVIF_INDENT;
    item.iItem = i;
    item.pszText = text;
    item.cchTextMax = 128;
    ui::SendMessage(list, ctl::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    rows.push_back({text, item.iIndent, item.lParam});
  }
  return rows;
}

// The rows under the action row of `action`.
std::vector<ListRow> RowsOf(ui::HWND list, int32_t action) {
  const std::vector<ListRow> all = Rows(list);
  std::vector<ListRow> under;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].indent != 0 || all[i].data != action) continue;
    for (size_t j = i + 1; j < all.size() && all[j].indent != 0; ++j) under.push_back(all[j]);
  }
  return under;
}

void FocusRow(ui::HWND list, int32_t action, int offset) {
  const std::vector<ListRow> all = Rows(list);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].indent != 0 || all[i].data != action) continue;
    ctl::LVITEM item;
    item.stateMask = ctl::LVIS_FOCUSED | ctl::LVIS_SELECTED;
    item.state = item.stateMask;
    ui::SendMessage(list, ctl::LVM_SETITEMSTATE, i + static_cast<size_t>(offset), reinterpret_cast<ui::LPARAM>(&item));
  }
}

std::vector<ButtonRowCommand> Commands(ui::HWND page) {
  std::vector<ButtonRowCommand> commands;
  for (const ButtonRowMenuEntry& e : ButtonRowMenu(page)) commands.push_back(e.command);
  return commands;
}

TEST(ButtonsPage, NotAssignedRowsRemoveAndReset) {
  ButtonWindow w;
  Settings& settings = GetSettings();
  settings.ResetButtonCommands();
  Page page(w.window, 533, &OptionsButtonsPageProc);
  ui::HWND list = dlg::GetDlgItem(page.window, 1023);
  const std::vector<ListRow> all = Rows(list);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], (ListRow{u"Play/Pause", 0, 1}));

  // "Play" has no default button: one "Not assigned" row, and its menu offers to assign one.
  EXPECT_EQ(RowsOf(list, 2), (std::vector<ListRow>{{u"Not assigned", 1, -1}}));
  FocusRow(list, 2, 1);
  EXPECT_EQ(Commands(page.window),
            (std::vector<ButtonRowCommand>{ButtonRowCommand::Assign, ButtonRowCommand::Reset, ButtonRowCommand::Remove}));

  // Play/Pause keeps its default buttons; removing each leaves "Not assigned", Reset brings them back.
  const std::vector<ListRow> defaults = RowsOf(list, 1);
  ASSERT_FALSE(defaults.empty());
  EXPECT_NE(defaults[0].data, -1);
  FocusRow(list, 1, 1);
  EXPECT_EQ(Commands(page.window), (std::vector<ButtonRowCommand>{ButtonRowCommand::Assign, ButtonRowCommand::Add,
                                                                  ButtonRowCommand::Reset, ButtonRowCommand::Remove}));
  EXPECT_EQ(ButtonRowMenu(page.window)[0].textId, 1342u);  // "Reassign" on a button row
  for (size_t i = 0; i < defaults.size(); ++i) {
    FocusRow(list, 1, 1);
    RunButtonRowCommand(page.window, ButtonRowCommand::Remove);
  }
  EXPECT_EQ(RowsOf(list, 1), (std::vector<ListRow>{{u"Not assigned", 1, -1}}));
  EXPECT_FALSE(settings.IsCommandMapped(1));
  FocusRow(list, 1, 0);
  RunButtonRowCommand(page.window, ButtonRowCommand::Reset);
  EXPECT_EQ(RowsOf(list, 1), defaults);
  EXPECT_EQ(Rows(list).size(), all.size());
}

TEST(ButtonsPage, ActionNames) {
  ButtonWindow w;
  GetSettings().jumpAmount = 15;
  GetSettings().jumpAmountBack = 7;
  const struct {
    int32_t action;
    const char16_t* name;
  } cases[] = {{-2, u"<Unmap>"},           {0, u"None"},
               {7, u"Mute"},               {12, u"Forward 15 Seconds"},
               {13, u"Rewind 7 Seconds"},  {19, u"Next"},
               {31, u"Now Playing"},       {33, u"Seek To Marker"}};
  std::u16string name;
  for (const auto& c : cases) {
    EXPECT_TRUE(ButtonActionName(c.action, &name)) << c.action;
    EXPECT_EQ(name, c.name) << c.action;
  }
  // After action 33 come the commands the plug-ins registered (gen_suite's tag helper: "Rating Increment"),
  // and the list ends after them.
  std::vector<std::u16string> commands;
  for (int32_t id = 34; id < 64 && ButtonActionName(id, &name); ++id) commands.push_back(name);
  EXPECT_NE(std::find(commands.begin(), commands.end(), u"Rating Increment"), commands.end());
  EXPECT_LT(commands.size(), 30u);
  EXPECT_FALSE(ButtonActionName(-3, &name));
}

}  // namespace
}  // namespace orv::testing::app_general_skins_buttons_test
