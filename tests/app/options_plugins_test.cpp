// The Plugins page and the Vis page's "Active Plugin:" lines over the real core, which loads a folder of
// test plug-ins: a general library with two modules and an update checker, a decoder whose description
// holds brackets, and a visualization library with two modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/options/options_pages.h"
#include "app/options/options_resources.h"
#include "app/options/options_sheet.h"
#include "app/options/plugin_modules.h"
#include "app/options/plugins_page.h"
#include "app/options/update_inventory.h"
#include "app/options/vis_plugin_option.h"
#include "controls/dialog_script.h"
#include "controls/option_tree.h"
#include "controls/spin_edit.h"
#include "foundation/settings.h"
#include "main_window_fixture.h"
#include "option_tree_probe.h"
#include "stored_settings.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/folders/folders.h"
#include "platform/modules/modules.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "test_paths.h"

namespace app_test::app_options_plugins_test {
namespace {

namespace dlg = plat::dialogs;
namespace ctl = plat::controls;
namespace mods = plat::modules;
using orv::GetSettings;

// Drives the real dialog procedures and option objects, then checks the outcome from both sides:
// the controls and stored settings on the program's side, and the logs the plug-in libraries
// export on the other. The fixture points the program at the plug-in folder before the core starts
// and opens each page as a child of a small host dialog. A ScriptedAnswerer must exist before the
// action that raises a message box. The libraries only append to their logs, so expected texts
// grow within a test.
const std::u16string kFolder = plat::text::Utf8ToUtf16(ORVANTO_APP_OPTIONS_PLUGINS);
// Control ids on the Plugins page: the module list, the update link, and the label that shows in
// the link's place when there is no checker.
constexpr int kList = 1023, kLink = 1044, kLabel = 1022;
// Must equal the constant of the same name in gen_optionstest.cc: with it the checker leaves the
// result word as the page set it.
constexpr int64_t kUntouched = -1;

// Asks for the module that is already loaded, so the tests read the same globals the core's calls
// changed. The wrappers below call the result directly, so the library must be loaded and the name
// exported.
template <class Fn>
Fn Export(const char16_t* library, const char* name) {
  mods::Module module = mods::GetLoadedModule(kFolder + u"/" + library);
  return module != nullptr ? reinterpret_cast<Fn>(mods::GetProcAddress(module, name)) : nullptr;
}
// Copies the text at once: the library returns a pointer into a snapshot that its next call
// overwrites.
std::string GenLog() { return Export<const char* (*)()>(u"gen_optionstest.so", "OptionsTestLog")(); }
std::string DecLog() { return Export<const char* (*)()>(u"dec_optionstest.so", "DecOptionsTestLog")(); }
std::string VisLog() { return Export<const char* (*)()>(u"vis_optionstest.so", "VisOptionsTestLog")(); }
// The offer is read when a page requests a checker, so set it before opening the page. The result
// is read during each check and may change while a page is open.
void Script(int64_t result, bool offer) {
  Export<void (*)(int64_t, int)>(u"gen_optionstest.so", "OptionsTestScript")(result, offer ? 1 : 0);
}
// The library counts in the checker's constructor and destructor, so 0 means that every reference
// has been released.
int Checkers() { return Export<int (*)()>(u"gen_optionstest.so", "OptionsTestCheckers")(); }
std::u16string CheckedInventory() {
  return Export<const char16_t* (*)()>(u"gen_optionstest.so", "OptionsTestInventory")();
}

// Answers 1 to WM_INITDIALOG so that the dialog manager sets the initial focus; 0 leaves other
// messages to default handling.
intptr_t HostProc(ui::HWND, ui::UINT message, ui::WPARAM, ui::LPARAM) { return message == ui::WM_INITDIALOG ? 1 : 0; }

// The main window and core with the test plug-ins as the program's folder.
class OptionsPlugins : public AppMainWindow {
 protected:
  void SetUp() override {
    // Saved first, then replaced before the base SetUp, because the core started there takes its
    // plug-ins from the program folder.
    folder_ = plat::folders::ProgramFolder();
    plat::folders::SetProgramFolder(kFolder);
    AppMainWindow::SetUp();
    ASSERT_TRUE(ctl::InitCommonControls());
  }
  void TearDown() override {
    // Child before host, and both before the core: destroying the Plugins page releases its
    // checker, whose code lives in a plug-in library.
    if (page_ != nullptr) ui::DestroyWindow(page_);
    if (host_ != nullptr) ui::DestroyWindow(host_);
    AppMainWindow::TearDown();
    plat::folders::SetProgramFolder(folder_);
  }
  // May be called repeatedly in one test: the old page is destroyed and the host is reused. A
  // failed ASSERT here ends only this function, not the calling test.
  void Open(uint32_t templateId, dlg::DLGPROC proc) {
    if (page_ != nullptr) ui::DestroyWindow(page_);
    orv::RegisterOptionsResources();
    if (host_ == nullptr) {
      host_ = dlg::CreateDialogIndirectParam(plat::resources::kProgram, orv::testing::kPlainDialogTemplate, nullptr,
                                             &HostProc, 0);
      ASSERT_NE(host_, nullptr);
      ui::MoveWindow(host_, 0, 0, 240, 320, true);
      // A child counts as visible only if its parents are, so the link and label checks need the
      // host shown.
      ui::ShowWindow(host_, ui::SW_SHOW);
    }
    page_ = dlg::CreateDialogParam(plat::resources::kProgram, templateId, host_, proc, 0);
    ASSERT_NE(page_, nullptr);
  }
  void OpenPlugins() { Open(orv::kPluginsPageTemplate, &orv::OptionsPluginsPageProc); }
  ui::HWND Item(int id) const { return dlg::GetDlgItem(page_, id); }
  // Reads the rows back through list view messages as pairs of text and item parameter, the
  // parameter being the module's position in its library.
  std::vector<std::pair<std::u16string, intptr_t>> Rows() const {
    std::vector<std::pair<std::u16string, intptr_t>> rows;
    ui::HWND list = Item(kList);
    const auto count = static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char16_t text[260] = {};
      ctl::LVITEM item;
      item.mask = ctl::LVIF_TEXT | ctl::LVIF_PARAM;
      item.iItem = i;
      item.pszText = text;
      item.cchTextMax = 260;
      ui::SendMessage(list, ctl::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
      rows.emplace_back(text, item.lParam);
    }
    return rows;
  }
  // The page's answer to a sheet notification (its DWL_MSGRESULT).
  intptr_t Notify(ui::UINT code) {
    ui::NMHDR header;
    header.code = code;
    ui::SendMessage(page_, ui::WM_NOTIFY, 0, reinterpret_cast<ui::LPARAM>(&header));
    // A dialog procedure's return value only says that the message was handled; the answer itself
    // lies in this window slot, so it is read right after the send.
    return ui::GetWindowLongPtr(page_, dlg::DWL_MSGRESULT);
  }
  void ClickLink() {
    // The notification code goes in the high word and the control id in the low one. The message
    // goes straight to the page, so it arrives even when the link is hidden.
    ui::SendMessage(page_, ui::WM_COMMAND, static_cast<ui::WPARAM>(ctl::BN_CLICKED) << 16 | kLink,
                    reinterpret_cast<ui::LPARAM>(Item(kLink)));
  }

  std::u16string folder_;
  // Null means not open. A test that destroys the page itself must reset page_, or TearDown would
  // destroy it again.
  ui::HWND host_ = nullptr, page_ = nullptr;
};

// Each row is the module's description followed by its library's file name in brackets, the form
// EntryTextFile takes apart again.
TEST_F(OptionsPlugins, ListsGeneralModulesThenPlugInDecodersAndTheSheetOffersThePage) {
  const auto pages = orv::OptionsSheetPages();
  EXPECT_NE(std::find(pages.begin(), pages.end(), orv::kPluginsPageTemplate), pages.end());
  OpenPlugins();
  // The core's built-in decoders (MP3, Vorbis, AAC ...) are never listed; positions count inside a library.
  EXPECT_EQ(Rows(), (std::vector<std::pair<std::u16string, intptr_t>>{
                        {u"Options Tools [gen_optionstest.so]", 0},
                        {u"Options Extras [gen_optionstest.so]", 1},
                        {u"Options [Test] Decoder [dec_optionstest.so]", 0}}));
}

TEST_F(OptionsPlugins, ConfigureAndAboutReachTheModuleOfTheirItem) {
  OpenPlugins();
  // A general module's config opens a message box that needs an answer. Only the first case raises
  // one; the second answer stays unused.
  ctl::ScriptedAnswerer boxes{ctl::IDOK, ctl::IDOK};
  const struct {
    int item;
    orv::PluginCommand command;
    std::string gen, dec;
  } cases[] = {
      // The second module of one library is the second, not the first.
      {1, orv::PluginCommand::Configure, "config:1\n", ""},
      {0, orv::PluginCommand::About, "config:1\nabout:0:owner\n", ""},
      // The decoder's description holds brackets: its library is the one after the last '['.
      {2, orv::PluginCommand::Configure, "config:1\nabout:0:owner\n", "config:owner\n"},
      // It has no about: nothing is called.
      {2, orv::PluginCommand::About, "config:1\nabout:0:owner\n", "config:owner\n"},
  };
  // The order of the cases matters, since each expected log includes the lines of the cases before
  // it.
  for (const auto& c : cases) {
    orv::RunPluginCommand(page_, c.item, c.command);
    EXPECT_EQ(GenLog(), c.gen) << c.item;
    EXPECT_EQ(DecLog(), c.dec) << c.item;
    // Focus returns to the list after every command, even when the module has no such operation.
    EXPECT_EQ(ui::GetFocus(), Item(kList));
  }
  ASSERT_EQ(boxes.Asked().size(), 1u);
  EXPECT_EQ(boxes.Asked()[0].text, u"Options test module 1 settings");
}

TEST_F(OptionsPlugins, TheLinkShowsOnlyWithACheckerWhichGoesWithThePage) {
  Script(1, false);
  OpenPlugins();
  EXPECT_FALSE(ui::IsWindowVisible(Item(kLink)));
  EXPECT_TRUE(ui::IsWindowVisible(Item(kLabel)));
  ctl::ScriptedAnswerer boxes{ctl::IDYES};
  // Without a checker, a click that reaches the page anyway must not even ask the question.
  ClickLink();
  EXPECT_TRUE(boxes.Asked().empty());

  Script(1, true);
  OpenPlugins();
  EXPECT_TRUE(ui::IsWindowVisible(Item(kLink)));
  EXPECT_FALSE(ui::IsWindowVisible(Item(kLabel)));
  // The handler has dropped its own reference by now, so the page's reference is what keeps this
  // checker alive.
  EXPECT_EQ(Checkers(), 1);
  ui::DestroyWindow(page_);
  page_ = nullptr;
  EXPECT_EQ(Checkers(), 0);
}

TEST_F(OptionsPlugins, EachResultWordShowsItsTextAndAnUntouchedOneNoUpdates) {
  OpenPlugins();
  const struct {
    int64_t word;
    const char16_t* text;  // null: no second box
  } cases[] = {
      {0, u"There was an error while retrieving updates."},
      {1, u"No updates were found."},
      {2, u"Updates were installed. No restart is necessary."},
      {3, u"Updates were installed. Restart Orvanto for the updates to take effect."},
      {4, nullptr},  // checked below: it names the maker's site
      {kUntouched, u"No updates were found."},
      {5, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Script(c.word, true);
    // IDYES answers the question whether to look for updates, IDOK the box with the outcome. Word
    // 5 has no text, so its second answer goes unused.
    ctl::ScriptedAnswerer boxes{ctl::IDYES, ctl::IDOK};
    ClickLink();
    const auto asked = boxes.Asked();
    ASSERT_GE(asked.size(), 1u);
    // The low four bits of the flags hold the button set; the mask drops icon and default button
    // bits.
    EXPECT_EQ(asked[0].flags & 0xF, ctl::MB_YESNO);
    EXPECT_NE(asked[0].text.find(u"look for updates"), std::u16string::npos);
    EXPECT_EQ(asked[0].caption, u"Orvanto");
    if (c.word == 4) {
      ASSERT_EQ(asked.size(), 2u);
      EXPECT_NE(asked[1].text.find(u"www.quillora.com"), std::u16string::npos);
    } else if (c.text != nullptr) {
      ASSERT_EQ(asked.size(), 2u);
      EXPECT_EQ(asked[1].text, c.text);
      EXPECT_EQ(asked[1].caption, u"Orvanto");
    } else {
      EXPECT_EQ(asked.size(), 1u);
    }
  }
  // Each check was asked in mode 2 with the result word at 1 and the whole inventory.
  std::string expected;
  // The page sets the word to 1 before each check, which is why an untouched word reads as "No
  // updates were found." All seven cases reach the checker, so seven equal lines are expected.
  for (size_t i = 0; i < std::size(cases); ++i) expected += "check:2:owner:1\n";
  EXPECT_EQ(GenLog(), expected);
  EXPECT_EQ(CheckedInventory(), orv::BuildUpdateInventory());
  // Guards the comparison above, which two empty inventories would also pass.
  EXPECT_NE(CheckedInventory().find(u"<file>gen_optionstest.so</file>"), std::u16string::npos);
}

TEST_F(OptionsPlugins, AnsweringNoStopsAndTheLinkOrTheListKeepsTheSheetOnce) {
  OpenPlugins();
  {
    ctl::ScriptedAnswerer boxes{ctl::IDNO};
    ClickLink();
    EXPECT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(GenLog(), "");
  }
  // Enter belongs to the link while it has the focus.
  EXPECT_EQ(ui::SendMessage(Item(kLink), ui::WM_GETDLGCODE, ui::VK_RETURN, 0), ui::DLGC_WANTALLKEYS);
  ui::SetFocus(Item(kLink));
  // Focus on the link arms a single refusal. The first apply uses it up, so the second succeeds
  // although the focus has not moved.
  EXPECT_EQ(Notify(dlg::PSN_APPLY), dlg::PSNRET_INVALID_NOCHANGEPAGE);
  EXPECT_EQ(Notify(dlg::PSN_APPLY), dlg::PSNRET_NOERROR);
  // Leaving the link takes the refusal back.
  ui::SetFocus(Item(kLink));
  ui::SetFocus(Item(kList));
  EXPECT_EQ(Notify(dlg::PSN_APPLY), dlg::PSNRET_NOERROR);
  // OK coming from the list keeps the sheet on the page once.
  ui::SendMessage(page_, ui::WM_COMMAND, dlg::IDOK, 0);
  // A nonzero answer keeps the page active; the refusal is then spent and the next request gets 0.
  EXPECT_EQ(Notify(dlg::PSN_KILLACTIVE), 1);
  EXPECT_EQ(Notify(dlg::PSN_KILLACTIVE), 0);
}

// The Vis page's tree: the labels below "Active Plugin:".
std::vector<std::u16string> ActivePluginLines(ui::HWND page) {
  ui::HWND tree = dlg::GetDlgItem(page, orv::kOptionTreeControl);
  std::vector<std::u16string> lines;
  // A stack of sibling chains still to search, starting with the root's. The walk needs no
  // recursion and ends at the first matching heading.
  std::vector<ctl::HTREEITEM> pending{reinterpret_cast<ctl::HTREEITEM>(
      ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_ROOT, 0))};
  auto next = [&](ctl::HTREEITEM item, ui::UINT how) {
    return reinterpret_cast<ctl::HTREEITEM>(
        ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(item)));
  };
  while (!pending.empty()) {
    ctl::HTREEITEM item = pending.back();
    pending.pop_back();
    for (; item != nullptr; item = next(item, ctl::TVGN_NEXT)) {
      ctl::HTREEITEM child = next(item, ctl::TVGN_CHILD);
      if (orv::testing::TreeItemText(tree, item) == u"Active Plugin:") {
        for (; child != nullptr; child = next(child, ctl::TVGN_NEXT))
          lines.push_back(orv::testing::TreeItemText(tree, child));
        return lines;
      }
      if (child != nullptr) pending.push_back(child);
    }
  }
  // A marker instead of an empty list, so a missing heading differs from a heading with nothing
  // below it.
  return {u"<no heading>"};
}

TEST_F(OptionsPlugins, VisPageChoosesCyclesAndConfiguresTheModuleShownBeforeApply) {
  // Nothing stored that matches: the first module is chosen and stored at once.
  GetSettings().SetVisPlugin(u"vis_gone.so", 0);
  Open(orv::kVisPageTemplate, &orv::OptionsVisPageProc);
  EXPECT_EQ(ActivePluginLines(page_),
            (std::vector<std::u16string>{u"Rings [vis_optionstest.so]", u"Configure Plugin"}));
  // Stored by opening the page alone; no apply has been sent.
  EXPECT_EQ(Stored(u"PluginFile"), u"vis_optionstest.so");
  EXPECT_EQ(StoredWord(u"PluginIndex"), 0);

  // A stored choice in another letter case is found; taps cycle through the modules.
  GetSettings().SetVisPlugin(u"VIS_OptionsTest.so", 1);
  auto config = std::make_unique<orv::VisPluginConfigOption>(host_);
  // The choice takes ownership of the config line next, so this plain pointer is valid only while
  // the choice lives.
  orv::VisPluginConfigOption* line = config.get();
  orv::VisPluginOption choice(std::move(config));
  EXPECT_EQ(choice.current(), 1);
  EXPECT_EQ(choice.GetText(), u"Waves [vis_optionstest.so]");
  char16_t buffer[orv::kOptionTextCapacity] = {};
  const std::u16string expected[] = {u"Rings [vis_optionstest.so]", u"Waves [vis_optionstest.so]",
                                     u"Rings [vis_optionstest.so]"};
  // Each BeginEdit moves one module on and wraps: from Waves (1) to 0, 1 and 0 again.
  for (const std::u16string& text : expected) {
    EXPECT_TRUE(choice.BeginEdit(nullptr, 0, buffer));
    EXPECT_EQ(std::u16string(buffer), text);
  }
  // Shown: Rings. Configuring reaches it before the page applies, prepared as the panel would.
  EXPECT_TRUE(line->BeginEdit(nullptr, 0, buffer));
  // Rings does not set the host call feature, so its log ends in "none"; Waves sets it and gets
  // "host" below.
  EXPECT_EQ(VisLog(), "config:0:parent:instance:none\n");
  choice.BeginEdit(nullptr, 0, buffer);
  line->BeginEdit(nullptr, 0, buffer);
  EXPECT_EQ(VisLog(), "config:0:parent:instance:none\nconfig:1:parent:instance:host\n");
  EXPECT_EQ(StoredWord(u"PluginIndex"), 1);  // still what was stored

  // The tree applies the label it shows: stored at once.
  choice.BeginEdit(nullptr, 0, buffer);
  // The tap above moved from Waves back to Rings, so the buffer names module 0 and the stored
  // index changes from 1 to 0.
  choice.StoreText(0, buffer);
  EXPECT_EQ(Stored(u"PluginFile"), u"vis_optionstest.so");
  EXPECT_EQ(StoredWord(u"PluginIndex"), 0);
  // A text that names no entry clears the choice.
  choice.SetText(u"Nothing [vis_none.so]");
  EXPECT_EQ(Stored(u"PluginFile"), u"");
}

TEST_F(OptionsPlugins, WithoutVisualizationLibrariesTheVisPageSaysSo) {
  TestDir empty;
  // Changed after the core has started: the page searches the program folder as it opens, so
  // plug-ins loaded earlier do not count. TearDown restores the original folder.
  plat::folders::SetProgramFolder(plat::text::Utf8ToUtf16(empty.path()));
  GetSettings().SetVisPlugin(u"vis_optionstest.so", 1);
  Open(orv::kVisPageTemplate, &orv::OptionsVisPageProc);
  EXPECT_EQ(ActivePluginLines(page_), (std::vector<std::u16string>{u"No plugins found"}));
  EXPECT_EQ(Stored(u"PluginFile"), u"");
  // The stored index was 1, so 0 shows that it was reset along with the file name.
  EXPECT_EQ(StoredWord(u"PluginIndex"), 0);
  // Applying the page keeps it cleared.
  Notify(dlg::PSN_APPLY);
  EXPECT_EQ(Stored(u"PluginFile"), u"");
}

// Taking the first bracket would yield "Test" from the second text. A text without brackets, or
// with an unclosed one, names no file and gives an empty string.
TEST(PluginEntryText, TheFileNameIsAfterTheLastBracket) {
  const struct {
    const char16_t* text;
    const char16_t* file;
  } cases[] = {
      {u"Tools [gen_tools.so]", u"gen_tools.so"},
      {u"Options [Test] Decoder [dec_optionstest.so]", u"dec_optionstest.so"},
      {u"No library", u""},
      {u"Open [gen_a.so", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::EntryTextFile(c.text), c.file) << plat::text::Utf16ToUtf8(c.text);
}

}  // namespace
}  // namespace app_test::app_options_plugins_test
