// The Advanced and Vis pages: each is one option tree, built row by row at WM_INITDIALOG and applied at
// PSN_APPLY.
#include <algorithm>
#include <memory>

#include "app/device.h"
#include "app/options/option_model.h"
#include "app/options/options_pages.h"
#include "app/options/options_resources.h"
#include "app/options/options_sheet.h"
#include "app/options/vis_plugin_option.h"
#include "controls/option_tree.h"
#include "core/player_core.h"
#include "foundation/shell.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

namespace {

// The member pointer is a template argument, so each settings field yields its own plain function
// with a constant address. A row can then store two function pointers and needs no object to
// remember which field it edits.
template <int32_t Settings::*Field>
constexpr OptionGetter kGet = &GetSettingWord<Field>;
template <int32_t Settings::*Field>
constexpr OptionSetter kSet = &SetSettingWord<Field>;

// The tree builders take their labels from the string table.
class TreeBuilder {
 public:
  // The builder keeps just the two window handles and owns neither. Rows enter the tree in the
  // order of the calls, so the order of statements in the build functions is the layout the user
  // sees.
  TreeBuilder(ui::HWND tree, ui::HWND page) : tree_(tree), page_(page) {}

  ui::HWND page() const { return page_; }

  // Opens a group that stays open until the matching End(), and rows added in between belong to
  // it. The icon side follows the screen density: 96 dpi gives 99 / 6 = 16 pixels and 192 dpi
  // gives 195 / 6 = 32. With icon 0, or when the image fails to load, the group gets the triangle
  // mark instead.
  void Heading(uint32_t text, uint32_t icon) {
    const int dpi = plat::device::Dpi();
    gdi::HICON handle = icon != 0 ? static_cast<gdi::HICON>(gdi::LoadImage(plat::resources::kProgram.data(), icon,
                                                                              gdi::IMAGE_ICON, (dpi + 3) / 6,
                                                                              (dpi + 3) / 6, 0))
                                  : nullptr;
    // The mark argument carries either a mark constant or the address of the local icon handle.
    // That address and the icon are valid only during this call, so AddOptionGroup must take what
    // it needs from them before it returns.
    AddOptionGroup(tree_, handle != nullptr ? reinterpret_cast<uintptr_t>(&handle) : kOptionMarkTriangle,
                   OptionsString(text).c_str());
    if (handle != nullptr) gdi::DestroyIcon(handle);
  }
  void Diamond(uint32_t text) { Heading(text, 0); }
  void End() { EndOptionGroup(tree_); }
  void Check(uint32_t text, OptionGetter get, OptionSetter set) {
    AddOptionCheck(tree_, OptionsString(text).c_str(), get, set);
  }
  // Unlike Check, this opens a group under its own row, so it needs an End() after the rows that
  // depend on it.
  void CheckGroup(uint32_t text, OptionGetter get, OptionSetter set) {
    AddOptionCheckGroup(tree_, OptionsString(text).c_str(), get, set);
  }
  // Radios of one group share the getter and setter and differ in value: the setting holds the
  // value of the chosen row, not its position.
  void Radio(uint32_t text, int32_t value, OptionGetter get, OptionSetter set) {
    AddOptionRadio(tree_, OptionsString(text).c_str(), value, get, set);
  }
  // Callers pass a newly allocated option and keep no pointer to it, so the object has to live as
  // long as its row.
  void ObjectCheck(uint32_t text, CheckOption* option) {
    AddOptionItemCheck(tree_, OptionsString(text).c_str(), option, true);
  }
  void ObjectCheckGroup(uint32_t text, CheckOption* option) {
    AddOptionItemCheckGroup(tree_, OptionsString(text).c_str(), option, 0, true);
  }
  // Several rows can share one settings word, each with its own mask. Two rows with the same mask
  // would edit the same bit.
  void Flag(uint32_t text, int32_t Settings::*word, int32_t mask) { ObjectCheck(text, new FlagCheckOption(word, mask)); }
  // Pass owned as false when another object already deletes the option; the default suits an
  // option created just for this row.
  void Line(ValueOption* option, uintptr_t mark = kOptionMarkSmallRadio, bool owned = true) {
    AddOptionValueItem(tree_, mark, 0, option, owned);
  }
  // A heading with its radios, one per (label, value).
  void Radios(uint32_t heading, uint32_t icon, OptionGetter get, OptionSetter set,
              std::initializer_list<std::pair<uint32_t, int32_t>> radios) {
    // The group is opened and closed here, so callers must not add an End() of their own after
    // Radios.
    Heading(heading, icon);
    for (const auto& [text, value] : radios) Radio(text, value, get, set);
    End();
  }

 private:
  ui::HWND tree_;
  ui::HWND page_;
};

// Five top-level groups follow one another. Every Heading, Diamond and CheckGroup needs exactly
// one End(); a missing one would put all later rows inside the wrong group, and an extra one would
// close a parent too early.
void BuildAdvancedTree(TreeBuilder& t) {
  // Rows guarded by this are absent on a smartphone, so applying the tree there has no row through
  // which to change their settings.
  const bool smartphone = IsSmartphone();
  t.Heading(1519, 165);
  t.Check(1528, kGet<&Settings::playAtOpen>, kSet<&Settings::playAtOpen>);
  t.CheckGroup(1529, kGet<&Settings::disableSleep>, kSet<&Settings::disableSleep>);
  t.Check(1530, kGet<&Settings::disableHomescreen>, kSet<&Settings::disableHomescreen>);
  t.End();
  t.Check(1531, kGet<&Settings::noCloseWhilePlaying>, kSet<&Settings::noCloseWhilePlaying>);
  t.CheckGroup(1532, kGet<&Settings::autoPauseDuringCall>, kSet<&Settings::autoPauseDuringCall>);
  t.Check(1533, kGet<&Settings::autoFadeDuringCall>, kSet<&Settings::autoFadeDuringCall>);
  t.Check(1534, kGet<&Settings::autoUnpauseAfterCall>, kSet<&Settings::autoUnpauseAfterCall>);
  t.End();
  t.Check(1535, kGet<&Settings::enqueueByDefault>, kSet<&Settings::enqueueByDefault>);
  // The second number of each pair is what gets stored, so the third radio writes 2 to
  // videoFullscreenMode.
  t.Radios(1520, 161, kGet<&Settings::videoFullscreenMode>, kSet<&Settings::videoFullscreenMode>,
           {{1536, 0}, {1537, 1}, {1538, 2}});
  t.Radios(1521, 161, kGet<&Settings::videoStretchMode>, kSet<&Settings::videoStretchMode>,
           {{1539, 0}, {1540, 1}, {1541, 2}, {1542, 3}});
  t.Check(1543, kGet<&Settings::videoScreenPowerOn>, kSet<&Settings::videoScreenPowerOn>);
  // The row exists only from major OS version 4 upwards.
  if (plat::device::OsVersionMajor() >= 4)
    t.Check(1544, kGet<&Settings::useSystemVolume>, kSet<&Settings::useSystemVolume>);
  t.Check(1634, kGet<&Settings::httpProxyDisabled>, kSet<&Settings::httpProxyDisabled>);
  t.Diamond(1545);
  t.Line(new BalanceOption(t.page()));
  t.End();
  t.Diamond(1546);
  t.Line(new JumpForwardOption(t.page()));
  t.Line(new JumpBackOption(t.page()));
  t.End();
  t.Check(1547, kGet<&Settings::gaplessTransitions>, kSet<&Settings::gaplessTransitions>);
  t.ObjectCheck(1548, new SmallFileFilterOption);
  // This row goes through its own pair of functions instead of a settings word picked by member
  // pointer.
  t.Check(1549, &GetUseOpenFolder, &SetUseOpenFolder);
  t.End();

  t.Heading(1522, 164);
  t.Check(1550, kGet<&Settings::readTitles>, kSet<&Settings::readTitles>);
  // These rows share playlistWindowFlags, one bit each from 0x1 to 0x8. The 0x8 row is left out on
  // a smartphone, so that bit has no row there.
  t.Flag(1551, &Settings::playlistWindowFlags, 0x1);
  t.Flag(1552, &Settings::playlistWindowFlags, 0x2);
  t.Flag(1553, &Settings::playlistWindowFlags, 0x4);
  if (!smartphone) t.Flag(1635, &Settings::playlistWindowFlags, 0x8);
  t.Check(1636, kGet<&Settings::autoPlayStreamPlaylists>, kSet<&Settings::autoPlayStreamPlaylists>);
  t.CheckGroup(1554, kGet<&Settings::manualPlaylistAdvance>, kSet<&Settings::manualPlaylistAdvance>);
  t.Check(1555, kGet<&Settings::manualPlaylistCue>, kSet<&Settings::manualPlaylistCue>);
  t.End();
  t.Heading(1523, 108);
  t.Line(new PlaylistFolderOption(t.page()));
  t.End();
  t.Heading(1524, 177);
  t.Line(new SongTitleFormatOption);
  t.End();
  t.Check(1556, kGet<&Settings::processUnhandledTags>, kSet<&Settings::processUnhandledTags>);
  t.End();

  t.Heading(1525, 161);
  // The stored number is negative as listed: the second radio stands for -12. A stored value
  // outside the list corresponds to none of the four rows.
  t.Radios(1557, 0, kGet<&Settings::playlistFontSize>, kSet<&Settings::playlistFontSize>,
           {{1558, -9}, {1559, -12}, {1560, -15}, {1561, -25}});
  if (!smartphone) {
    t.Check(1562, kGet<&Settings::showNotificationIcon>, kSet<&Settings::showNotificationIcon>);
    t.Check(1563, kGet<&Settings::showTodayIcon>, kSet<&Settings::showTodayIcon>);
  }
  t.Check(1564, kGet<&Settings::scrollTitle>, kSet<&Settings::scrollTitle>);
  t.Radios(1565, 0, &GetUiSpeed, &SetUiSpeed, {{1566, 1}, {1567, 5}, {1568, 10}});
  t.Check(1569, kGet<&Settings::useGDIFont>, kSet<&Settings::useGDIFont>);
  t.Check(1570, kGet<&Settings::showPlaylistOnWmpSkins>, kSet<&Settings::showPlaylistOnWmpSkins>);
  t.ObjectCheck(1571, new InvertedCheckOption(kGet<&Settings::showingElapsed>, kSet<&Settings::showingElapsed>));
  t.End();

  t.Heading(1526, 160);
  t.Radios(1572, 0, kGet<&Settings::threadPriority>, kSet<&Settings::threadPriority>,
           {{1573, 1}, {1574, 2}, {1575, 3}, {1576, 4}, {1577, 5}, {1578, 6}, {1579, 7}});
  t.Check(1580, kGet<&Settings::fillBuffers>, kSet<&Settings::fillBuffers>);
  t.Check(1581, kGet<&Settings::agressiveBuffers>, kSet<&Settings::agressiveBuffers>);
  // Rows appear in list order, not by size, so the last one stores 21. Reordering the pairs
  // changes only the display, while changing a number changes the meaning of saved settings.
  t.Radios(1582, 0, kGet<&Settings::fileCacheSize>, kSet<&Settings::fileCacheSize>,
           {{1583, 64}, {1584, 1024}, {1585, 21}});
  t.Radios(1586, 0, kGet<&Settings::audioBuffer>, kSet<&Settings::audioBuffer>, {{1587, 1500}, {1588, 5000}});
  // Despite its name this word takes three values, -1, 1 and 0. A plain test for non-zero cannot
  // tell the first two radios apart.
  t.Radios(1589, 166, kGet<&Settings::wmaEqDisabled>, kSet<&Settings::wmaEqDisabled>,
           {{1590, -1}, {1591, 1}, {1592, 0}});
  t.ObjectCheck(1593, new LogFileOption(t.page()));
  t.Flag(1594, &Settings::libraryBehaviorFlags, 0x1);
  t.Flag(1595, &Settings::libraryBehaviorFlags, 0x2);
  t.End();

  t.Heading(1527, 167);
  t.Check(1596, kGet<&Settings::noDimStatusChecks>, kSet<&Settings::noDimStatusChecks>);
  t.Check(1597, kGet<&Settings::preSleepWakeup>, kSet<&Settings::preSleepWakeup>);
  t.Check(1598, kGet<&Settings::postStopWakeup>, kSet<&Settings::postStopWakeup>);
  t.Check(1599, kGet<&Settings::dimInBackground>, kSet<&Settings::dimInBackground>);
  // The keyboard row is added only on a device that reports a key light.
  if (HasKeyLight() != 0) t.Check(1600, kGet<&Settings::dimmingKeyboard>, kSet<&Settings::dimmingKeyboard>);
  t.Check(1601, kGet<&Settings::allowDimOnAC>, kSet<&Settings::allowDimOnAC>);
  if (!smartphone) t.Check(1602, kGet<&Settings::mapAllButtons>, kSet<&Settings::mapAllButtons>);
  t.Check(1603, kGet<&Settings::unDimOnButtonPress>, kSet<&Settings::unDimOnButtonPress>);
  t.Check(1604, kGet<&Settings::lockScreenWithButtons>, kSet<&Settings::lockScreenWithButtons>);
  t.Check(1605, kGet<&Settings::dimScreenWithButtons>, kSet<&Settings::dimScreenWithButtons>);
  t.Check(1606, kGet<&Settings::permitActions>, kSet<&Settings::permitActions>);
  t.Check(1607, kGet<&Settings::trapAllWhenLocked>, kSet<&Settings::trapAllWhenLocked>);
  t.Flag(1608, &Settings::buttonFlags, 0x1);
  if (!smartphone) t.Flag(1609, &Settings::buttonFlags, 0x2);
  t.Check(1610, kGet<&Settings::backgroundUnmap>, kSet<&Settings::backgroundUnmap>);
  t.End();
}

// Two top-level groups. Seven rows across both share visFlags, with the bits 0x1 to 0x40, so a new
// flag row must take a bit outside that range.
void BuildVisTree(TreeBuilder& t) {
  t.Diamond(1619);
  t.ObjectCheckGroup(1620, new FlagCheckOption(&Settings::visFlags, 0x1));
  t.Line(new ScopeModeOption(t.page()), kOptionMarkArrows);
  t.End();
  t.ObjectCheckGroup(1621, new FlagCheckOption(&Settings::visFlags, 0x2));
  t.Line(new SpectrumModeOption(t.page()), kOptionMarkArrows);
  t.End();
  t.Flag(1622, &Settings::visFlags, 0x4);
  // The 0x10 row is nested under the 0x8 row, but the two bits are stored independently.
  t.ObjectCheckGroup(1623, new FlagCheckOption(&Settings::visFlags, 0x8));
  t.Flag(1624, &Settings::visFlags, 0x10);
  t.End();
  t.ObjectCheckGroup(1625, new FlagCheckOption(&Settings::visFlags, 0x20));
  t.Check(1626, kGet<&Settings::visForceFullscreen>, kSet<&Settings::visForceFullscreen>);
  t.End();
  t.End();

  // The outer group also holds the speed radios and the 0x40 flag further down; the first End()
  // closes just the inner plug-in group.
  t.Diamond(1627);
  t.Diamond(1628);
  // The choice takes ownership of the configuration option through the unique_ptr, so that line is
  // added with owned set to false; otherwise it would be deleted twice. The choice has no current
  // entry only when no visualization module was found, and then there is nothing to configure and
  // the line is left out.
  auto* plugin = new VisPluginOption(std::make_unique<VisPluginConfigOption>(t.page()));
  t.Line(plugin, kOptionMarkArrows);
  // The choice owns its configuration line.
  if (plugin->current() >= 0) t.Line(plugin->config(), kOptionMarkSmallRadio, false);
  t.End();
  t.Radios(1629, 0, kGet<&Settings::visSpeed>, kSet<&Settings::visSpeed>, {{1630, 30}, {1631, 10}, {1632, 5}});
  t.Flag(1633, &Settings::visFlags, 0x40);
  t.End();
}

// Gives null when the page has no tree control, which the message handler checks for before each
// use.
ui::HWND TreeOf(ui::HWND page) { return dlg::GetDlgItem(page, kOptionTreeControl); }

void ApplyAdvancedTree(ui::HWND tree) {
  // Without a player core there is no equalizer to switch, and the tree is simply applied.
  PlayerCore* core = PeekPlayerCore();
  // The equalizer is rebuilt from the applied settings when it comes back on.
  const bool eqOn = core != nullptr && core->GetEqValue(-2) != 0;
  // The equalizer must be off before the settings change and on again only afterwards, so the
  // three steps cannot be reordered. If it was off to begin with, it stays off.
  if (eqOn) core->SetEqValue(-2, 0);
  ApplyOptionTree(tree);
  if (eqOn) core->SetEqValue(-2, 1);
}

// Shared by both pages, which differ only in the build and apply functions. The tree's rows live
// from WM_INITDIALOG until PSN_APPLY or WM_DESTROY, whichever comes first.
intptr_t TreePageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                      void (*build)(TreeBuilder&), void (*apply)(ui::HWND)) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      CenterOptionsPage(page);
      ui::HWND tree = TreeOf(page);
      if (tree == nullptr) return 1;
      InitOptionTree(tree);
      TreeBuilder builder(tree, page);
      build(builder);
      return 1;
    }
    case ui::WM_SIZE:
      if (ui::HWND tree = TreeOf(page)) FitOptionTreeToPage(page, tree);
      return 0;
    case ui::WM_NOTIFY: {
      ui::HWND tree = TreeOf(page);
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (tree == nullptr || header == nullptr) return 0;
      // PSN_KILLACTIVE comes from the property sheet, not the tree, yet goes to the tree's handler
      // as well. Anything the tree itself sends is handled here, before the PSN_APPLY test.
      if (header->hwndFrom == tree || header->code == dlg::PSN_KILLACTIVE)
        return OptionTreeNotify(tree, page, message, wParam, lParam);
      if (header->code == dlg::PSN_APPLY) {
        // Applying reads the rows' option objects, so it has to come before they are freed.
        // WM_DESTROY calls FreeOptionTree again on the same window later, so that function must
        // accept a tree that was already emptied.
        apply(tree);
        FreeOptionTree(tree);
        // A dialog procedure hands back a notification result through DWL_MSGRESULT, and returning
        // 1 tells the dialog manager to use it.
        ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, dlg::PSNRET_NOERROR);
        return 1;
      }
      return 0;
    }
    case ui::WM_DESTROY:
      // A sheet that was cancelled never applied the tree: its objects go with the page.
      if (ui::HWND tree = TreeOf(page)) FreeOptionTree(tree);
      return 0;
    default: return 0;
  }
}

}  // namespace

intptr_t OptionsAdvancedPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return TreePageProc(page, message, wParam, lParam, &BuildAdvancedTree, &ApplyAdvancedTree);
}

// The Vis page has no equalizer step, so the plain ApplyOptionTree serves as its apply function.
intptr_t OptionsVisPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return TreePageProc(page, message, wParam, lParam, &BuildVisTree, &ApplyOptionTree);
}

}  // namespace orv
