// The Associations page over the real core's decoder filter, settings and registry store: the file types
// it lists, and its apply registering and unregistering the player as their handler at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options/associations_page.h"
#include "app/options/options_pages.h"
#include "app/options/page_common.h"
#include "button_window.h"
#include "controls/option_tree.h"
#include "foundation/associations.h"
#include "platform/controls/controls.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/resources/resources.h"

namespace orv::testing::app_associations_page_test {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

// Checks the file types at two levels: CollectAssociationTypes alone on hand-made filter strings,
// then the whole page as a live dialog. Filter builds the strings in the layout of a file dialog's
// filter, descriptions alternating with patterns. The AssociationsPage class creates the dialog
// and reads its tree through window messages, and the second test uses it to toggle types, apply,
// and compare the ownership of extensions and the saved settings before and after.
std::u16string Filter(std::initializer_list<const char16_t*> parts) {
  std::u16string text;
  for (const char16_t* p : parts) text += std::u16string(p) + u'\0';
  // The extra null ends the list: each part already has its own, and with no parts the result is a
  // single null.
  return text + u'\0';
}

// OSZ, SKN and WSZ are expected whatever the filter holds, and the other types come out in upper
// case. Duplicates are kept: a filter that names *.wsz itself gives WSZ twice. The length limit is
// tested from both sides, with 15 letters listed and 16 dropped.
TEST(AssociationTypes, SkinTypesSortAmongTheFiltersExtensions) {
  const struct {
    const char* name;
    std::u16string filter;
    std::vector<std::u16string> types;
  } cases[] = {
      {"skin types only", Filter({}), {u"OSZ", u"SKN", u"WSZ"}},
      {"among the decoders' types",
       Filter({u"Audio", u"*.ogg;*.mp3", u"Playlists", u"*.pls;*.wsz"}),
       {u"MP3", u"OGG", u"OSZ", u"PLS", u"SKN", u"WSZ", u"WSZ"}},
      {"*.* gives nothing", Filter({u"All files", u"*.*", u"Some", u"*.wav"}),
       {u"OSZ", u"SKN", u"WAV", u"WSZ"}},
      {"16 characters are too long", Filter({u"Long", u"*.abcdefghijklmnop;*.abcdefghijklmno"}),
       {u"ABCDEFGHIJKLMNO", u"OSZ", u"SKN", u"WSZ"}},
      {"a description is never a pattern", Filter({u"*.xyz", u"*.aac"}), {u"AAC", u"OSZ", u"SKN", u"WSZ"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CollectAssociationTypes(c.filter), c.types) << c.name;
}

// Owns the dialog and destroys it at the end of the test; copying is deleted because two owners
// would destroy the same window.
class AssociationsPage {
 public:
  explicit AssociationsPage(ui::HWND parent) {
    // The resources and the control classes must be registered before the dialog is created, as
    // its template and its tree control depend on them.
    RegisterOptionsPageResources();
    ctl::InitCommonControls();
    window = dlg::CreateDialogParam(plat::resources::kProgram, 512, parent, &OptionsAssociationsPageProc, 0);
    tree = dlg::GetDlgItem(window, 1113);
  }
  ~AssociationsPage() {
    if (window) ui::DestroyWindow(window);
  }
  AssociationsPage(const AssociationsPage&) = delete;
  AssociationsPage& operator=(const AssociationsPage&) = delete;

  // Returns the texts in the order the tree shows them. Only the children of the first root item
  // are read, not other root items or deeper levels.
  std::vector<std::u16string> Items() const {
    std::vector<std::u16string> texts;
    auto group = reinterpret_cast<ctl::HTREEITEM>(ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_ROOT, 0));
    for (auto item = reinterpret_cast<ctl::HTREEITEM>(
             ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_CHILD, reinterpret_cast<ui::LPARAM>(group)));
         item; item = reinterpret_cast<ctl::HTREEITEM>(
                   ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(item))))
      texts.push_back(Text(item));
    return texts;
  }
  // Walks the same children as Items and returns the first exact match, or null when the type is
  // not listed.
  ctl::HTREEITEM Find(const std::u16string& text) const {
    auto group = reinterpret_cast<ctl::HTREEITEM>(ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_ROOT, 0));
    for (auto item = reinterpret_cast<ctl::HTREEITEM>(
             ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_CHILD, reinterpret_cast<ui::LPARAM>(group)));
         item; item = reinterpret_cast<ctl::HTREEITEM>(
                   ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(item))))
      if (Text(item) == text) return item;
    return nullptr;
  }
  std::u16string Text(ctl::HTREEITEM item) const {
    // Room for 63 characters and the null, well above the 15 letters a type can have. It starts
    // zeroed, so an item that yields no text reads as empty.
    char16_t text[64] = {};
    ctl::TVITEM tv;
    tv.mask = ctl::TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 64;
    ui::SendMessage(tree, ctl::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&tv));
    return text;
  }

  ui::HWND window = nullptr;
  ui::HWND tree = nullptr;
};

TEST(AssociationsPage, ListsThePlayersTypesAndAppliesAtOnce) {
  ButtonWindow w;
  Settings& settings = GetSettings();
  // Gives the test a known start, MP3 and OGG owned and ASX not, before the page is created. The
  // two assertions confirm it, so later differences come from the page.
  settings.ApplyAssociations(ASSOC_MP3 | ASSOC_OGG);
  ASSERT_TRUE(IsExtensionOwned(u"mp3"));
  ASSERT_FALSE(IsExtensionOwned(u"asx"));
  AssociationsPage page(w.window);
  ASSERT_NE(page.window, nullptr);
  const std::vector<std::u16string> items = page.Items();
  // The skin types sit among the decoders' types in alphabetical order.
  const auto at = [&](const char16_t* type) { return std::find(items.begin(), items.end(), type) - items.begin(); };
  // For a missing type `at` returns items.size(), so being below the size means the type is
  // listed.
  for (const char16_t* type : {u"MP3", u"OGG", u"OSZ", u"SKN", u"WSZ", u"ASX"})
    EXPECT_LT(at(type), static_cast<ptrdiff_t>(items.size())) << plat::text::Utf16ToUtf8(type);
  EXPECT_LT(at(u"OGG"), at(u"OSZ"));
  EXPECT_LT(at(u"SKN"), at(u"WSZ"));
  EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));

  // A toggle flips the present state: MP3 goes from on to off and ASX from off to on. OGG is left
  // alone and must still be owned after the apply.
  ToggleOptionItem(page.tree, page.Find(u"MP3"), 0, true);
  ToggleOptionItem(page.tree, page.Find(u"ASX"), 0, true);
  dlg::CheckDlgButton(page.window, 1029, 1);
  // Nothing changes before the page applies.
  EXPECT_TRUE(IsExtensionOwned(u"mp3"));
  // Sends the page the notification a property sheet sends on OK or Apply, so no sheet is needed
  // around it.
  dlg::SendPageNotify(page.window, dlg::PSN_APPLY, 0);
  EXPECT_FALSE(IsExtensionOwned(u"mp3"));
  EXPECT_TRUE(IsExtensionOwned(u"asx"));
  // The single ASX item stands for more than one extension: wmwebasx was never toggled by name,
  // yet it is owned as well.
  EXPECT_TRUE(IsExtensionOwned(u"wmwebasx"));
  EXPECT_TRUE(IsExtensionOwned(u"ogg"));
  EXPECT_EQ(settings.fileAssociationsEnforced, 1);
  // A second Settings object over the same store shows that the choices were written there and do
  // not just live in the first object's memory.
  settings.Save();
  Settings reloaded(settings.store());
  const std::u16string listed = reloaded.associations;
  EXPECT_EQ(listed.find(u".mp3"), std::u16string::npos) << plat::text::Utf16ToUtf8(listed);
  EXPECT_NE(listed.find(u".asx"), std::u16string::npos) << plat::text::Utf16ToUtf8(listed);
  EXPECT_EQ(reloaded.fileAssociationsEnforced, 1);
}

}  // namespace
}  // namespace orv::testing::app_associations_page_test
