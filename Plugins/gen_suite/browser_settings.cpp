/*
 * Runs the browser's settings as a modal property sheet and carries the choices to the plug-in
 * key. Rows of an option tree each hold a binder object, which reads the stored value for display
 * and writes it back when the page is applied. The three tree pages share one dialog procedure and
 * differ in the function that fills the tree and in whether a download folder is handled.
 * ShowBrowserSettings lends the start list's names to the reposition page, waits for the sheet to
 * close, then stores their order and carries out a requested reset.
 */
#include "gen_suite/browser_settings.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "foundation/dialog_init.h"
#include "foundation/shell.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/start_list.h"
#include "platform/controls/controls.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "pluginapi/folder_browser.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace ui = plat::ui;

// ---- Binders ---------------------------------------------------------------------------------------------

PluginSettings* GetPluginSettings() {
  // Lives in memory only: the request passes from the General page to ShowBrowserSettings through
  // this one object.
  static PluginSettings settings;
  return &settings;
}

bool DwordBinder::IsChecked() { return GetPluginDword(name_, default_) != 0; }

bool DwordRadioBinder::IsCheckedAt(std::int32_t value) {
  return GetPluginDword(name_, default_) == static_cast<std::uint32_t>(value);
}

void DwordBinder::SetChecked(bool on) { SetPluginDword(name_, on ? 1 : 0); }

// The radios of a group share one value, so a radio that is off must write nothing; otherwise it
// could overwrite what the chosen one stored, depending on the order of the calls.
void DwordRadioBinder::SetCheckedAt(std::int32_t value, bool on) {
  if (on) SetPluginDword(name_, static_cast<std::uint32_t>(value));
}

namespace {

constexpr char16_t kPreconditions[] = u"DownloadPreconditions";
constexpr char16_t kMaxKbps[] = u"DownloadMaxKbps";
constexpr std::uint32_t kSaverKbps = 256, kFullKbps = 2048;

// The reset-positions request, the library's own word.
class ResetPositionsBinder final : public orv::OptionItem {
 public:
  bool IsChecked() override { return GetPluginSettings()->resetPositions != 0; }
  // Only records the wish; ShowBrowserSettings does the reset after the sheet has closed.
  void SetChecked(bool on) override { GetPluginSettings()->resetPositions = on ? 1 : 0; }
};

}  // namespace

bool ConditionBinder::IsChecked() {
  return (GetPluginDword(kPreconditions, kDownloadPreconditionsDefault) & mask_) != 0;
}

// Reads the word afresh on each call, so rows applied one after another keep each other's bits.
// From the default 0x18C, clearing mask 0x0C leaves 0x180, and setting mask 0x02 after that gives
// 0x182. With a wide mask, a word holding just 0x04 shows 0x0C as ticked, and applying that tick
// sets both bits.
void ConditionBinder::SetChecked(bool on) {
  std::uint32_t value = GetPluginDword(kPreconditions, kDownloadPreconditionsDefault) & ~mask_;
  if (on) value |= mask_;
  SetPluginDword(kPreconditions, value);
}

// The default rate is 256 as well, so the row is ticked until another rate is stored.
bool BandwidthSaverBinder::IsChecked() { return GetPluginDword(kMaxKbps, kDownloadMaxKbpsDefault) <= kSaverKbps; }

// Writes only when the state changes: a stored 128 stays 128 under a tick, and a stored 1000 stays
// 1000 without one, while ticking at 1000 stores 256.
void BandwidthSaverBinder::SetChecked(bool on) {
  if (on != IsChecked()) SetPluginDword(kMaxKbps, on ? kSaverKbps : kFullKbps);
}

FeedFolderCalls& FeedFolder() {
  static FeedFolderCalls calls;
  return calls;
}

// ---- Pages -----------------------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kRepositionPage = 118, kGeneralPage = 120, kGesturesPage = 121, kSubscriptionsPage = 122;
constexpr std::uint32_t kSheetCaption = 1012, kBatteryNote = 631, kSuiteCaption = 114, kFolderTitle = 262;
// Without PSH_USECALLBACK the header's pfnCallback would be ignored, and SheetCallback could set
// neither the caption nor the full-screen layout.
constexpr std::uint32_t kSheetFlags = 0x80000000u | 0x2000 | dlg::PSH_USECALLBACK | dlg::PSH_NOAPPLYNOW;

// Shorthand for filling one option tree. It does not own the window, and each Group needs its End,
// because rows added in between belong to the innermost open group.
class Tree {
 public:
  explicit Tree(ui::HWND tree) : tree_(tree) {}
  void Group(std::uint32_t text) { orv::AddOptionGroup(tree_, orv::kOptionMarkTriangle, LoadText(text).c_str()); }
  void End() { orv::EndOptionGroup(tree_); }
  // The binder is allocated by the caller and goes with the tree: FreeOptionTree disposes of it,
  // so it must not be shared between rows or deleted elsewhere.
  void Check(std::uint32_t text, orv::OptionItem* binder) {
    orv::AddOptionItemCheck(tree_, LoadText(text).c_str(), binder, true);
  }
  // The binder keeps the name pointer without copying the text, so pass a literal or something
  // else that outlives the tree.
  void Value(std::uint32_t text, const char16_t* name, std::uint32_t defaultValue) {
    Check(text, new DwordBinder(name, defaultValue));
  }
  // A group of radios over one value: (text, value) pairs.
  void Radios(std::uint32_t heading, const char16_t* name, std::uint32_t defaultValue,
              std::initializer_list<std::pair<std::uint32_t, std::int32_t>> radios) {
    Group(heading);
    // One binder per radio, all over the same name and default; the radio's value is what tells
    // them apart.
    for (const auto& [text, value] : radios)
      orv::AddOptionItemRadio(tree_, LoadText(text).c_str(), value, new DwordRadioBinder(name, defaultValue), true);
    End();
  }

 private:
  ui::HWND tree_;
};

void BuildGeneral(Tree& t) {
  const bool smartphone = orv::IsSmartphone();
  t.Group(207);
  if (!smartphone) t.Value(252, u"BrowserTouch", 1);
  t.Value(254, u"BrowserAutoSelect", 1);
  t.Value(251, u"includeInferred", 0);
  t.Value(250, u"browserDebug", 0);
  // The fallback differs by device: with nothing stored, the row starts off on a smartphone and on
  // elsewhere.
  t.Value(258, u"BrowserDrawLines", smartphone ? 0 : 1);
  t.Check(1011, new ResetPositionsBinder);
  t.End();
  t.Radios(1003, u"BrowserSourceCollection", 0, {{1004, 0}, {1005, 1}, {1006, 2}});
  t.Radios(1007, u"BrowserTouchWeight", 600, {{1008, 400}, {1009, 600}, {1010, 700}});
}

void BuildSubscriptions(Tree& t) {
  t.Group(207);
  t.Check(268, new BandwidthSaverBinder);
  t.Value(269, u"PodcastSortRecentItemsFirst", 1);
  t.Group(270);
  // The condition rows here and below share one stored word, so their masks must not overlap. The
  // default 0x18C is 0x100 + 0x80 + 0x0C, which ticks those three rows and leaves 0x02 and 0x200
  // off.
  t.Check(271, new ConditionBinder(0x80));
  t.Check(272, new ConditionBinder(0x0C));
  t.Check(273, new ConditionBinder(0x02));
  t.End();
  t.Check(274, new ConditionBinder(kOnBatteryMask));
  t.Check(292, new ConditionBinder(0x200));
  // Closes the outer group 207; the End before it closed the inner group 270. The radio groups
  // that follow stand at the top level.
  t.End();
  t.Radios(275, u"PodcastCheckEveryMinutes", 1440, {{276, 60}, {277, 1440}, {278, 10080}, {279, 0}});
  t.Radios(280, u"PodcastRecentItemsToDownload", 1, {{281, 100}, {282, 1}, {284, 0}});
  t.Radios(285, u"PodcastMaxItemsPerFeed", 2322, {{286, 1000}, {291, 2322}, {287, 2323}, {288, 1}, {289, 2}, {290, 3}});
}

void BuildGestures(Tree& t) {
  t.Value(1019, u"BrowserNewPopups", 1);
  t.Group(1014);
  // Text and stored action number, shared by the four groups below. The icon group has its own
  // list, which offers 5 in place of 2 and 3.
  const std::initializer_list<std::pair<std::uint32_t, std::int32_t>> actions = {
      {1034, 4}, {1032, 2}, {1033, 3}, {1031, 1}, {1030, 0}};
  t.Radios(1015, u"BrowserGestureRight", 4, actions);
  t.Radios(1016, u"BrowserGestureLeft", 1, actions);
  t.Radios(1017, u"BrowserGestureHold", 0, actions);
  t.Radios(1018, u"BrowserGestureAction", 4, actions);
  t.Radios(1035, u"BrowserGestureIcon", 5, {{1034, 4}, {1036, 5}, {1031, 1}, {1030, 0}});
  t.End();
}

ui::HWND TreeOf(ui::HWND page) { return dlg::GetDlgItem(page, kSettingsTreeId); }

std::u16string ControlText(ui::HWND control) {
  // Zero-filled and of fixed size: longer text is cut to fit, and an empty control gives an empty
  // string.
  std::array<char16_t, orv::kFolderPathChars> text{};
  ui::GetWindowText(control, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// The player's folder browser over the active window; the edit takes the chosen folder.
void BrowseDownloadFolder(ui::HWND page) {
  std::uint8_t iid[sizeof orv::kFolderBrowserServiceIid];
  std::copy(std::begin(orv::kFolderBrowserServiceIid), std::end(orv::kFolderBrowserServiceIid), iid);
  void* object = nullptr;
  // Without the service there is nothing to show, and the edit keeps its text.
  if (HostCall(orv::HOSTMSG_CREATE_OBJECT, iid, sizeof iid, &object, sizeof object) < 0 || object == nullptr) return;
  auto* picker = static_cast<orv::FolderBrowserService*>(object);
  ui::HWND edit = dlg::GetDlgItem(page, kFolderEditId);
  std::array<char16_t, orv::kFolderPathChars> path{};
  const std::u16string current = ControlText(edit);
  // Copies at most one character less than the buffer holds, so the zero fill always ends the
  // path.
  std::copy_n(current.begin(), std::min(current.size(), path.size() - 1), path.begin());
  const std::u16string title = LoadText(kFolderTitle);
  orv::FolderBrowseRequest request;
  request.ownerWindow = ui::GetActiveWindow();
  request.title = title.c_str();
  // The same buffer goes in as the current folder and comes back as the chosen one; it and the
  // title must live until the call returns.
  request.path = path.data();
  // Any result but S_OK leaves the edit as it was. The folder is not stored here but when the page
  // is applied.
  if (picker->BrowseForFolder(&request) == orv::S_OK) ui::SetWindowText(edit, path.data());
  picker->Release();
}

intptr_t TreePageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam, void (*build)(Tree&),
                      bool folder) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      ui::HWND tree = TreeOf(page);
      if (tree == nullptr) return 1;
      // The tree must be prepared before the builder adds rows to it.
      orv::InitOptionTree(tree);
      Tree builder(tree);
      build(builder);
      if (folder && FeedFolder().get)
        ui::SetWindowText(dlg::GetDlgItem(page, kFolderEditId), FeedFolder().get().c_str());
      return 1;
    }
    case ui::WM_SIZE:
      if (ui::HWND tree = TreeOf(page)) orv::FitOptionTreeToPage(page, tree);
      return 0;
    case ui::WM_COMMAND:
      // The low word of wParam is the control's id; the high word carries the notification code
      // and is masked off.
      if (folder && (wParam & 0xFFFF) == kFolderButtonId) {
        BrowseDownloadFolder(page);
        return 1;
      }
      return 0;
    case ui::WM_NOTIFY: {
      ui::HWND tree = TreeOf(page);
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (tree == nullptr || header == nullptr) return 0;
      // PSN_KILLACTIVE comes from the sheet and not from the tree, so it is passed on by its code.
      if (header->hwndFrom == tree || header->code == dlg::PSN_KILLACTIVE)
        return orv::OptionTreeNotify(tree, page, message, wParam, lParam);
      if (header->code == dlg::PSN_APPLY) {
        // Order matters: the binders store their values first, then the tree lets them go, and the
        // folder comes last because its setter makes the feed manager take up the settings just
        // applied.
        orv::ApplyOptionTree(tree);
        orv::FreeOptionTree(tree);
        if (folder && FeedFolder().set) FeedFolder().set(ControlText(dlg::GetDlgItem(page, kFolderEditId)));
        // A dialog procedure's return value only says that the message was handled; the answer to
        // the sheet travels in DWL_MSGRESULT.
        ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, dlg::PSNRET_NOERROR);
        return 1;
      }
      return 0;
    }
    case ui::WM_DESTROY:
      // A cancelled sheet never applied its trees: their binders go with the page.
      if (ui::HWND tree = TreeOf(page)) orv::FreeOptionTree(tree);
      return 0;
    default: return 0;
  }
}

intptr_t GeneralPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return TreePageProc(page, message, wParam, lParam, &BuildGeneral, false);
}

// The one tree page with the folder edit and its button, hence `true`.
intptr_t SubscriptionsPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return TreePageProc(page, message, wParam, lParam, &BuildSubscriptions, true);
}

intptr_t GesturesPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return TreePageProc(page, message, wParam, lParam, &BuildGestures, false);
}

int SheetCallback(ui::HWND sheet, ui::UINT message, ui::LPARAM lParam) {
  switch (message) {
    case dlg::PSCB_INITIALIZED: {
      orv::SHINITDLGINFO init;
      init.dwMask = orv::SHIDIM_FLAGS;
      init.hDlg = sheet;
      init.dwFlags = orv::SHIDIF_SIZEDLGFULLSCREEN | orv::SHIDIF_DONEBUTTON;
      orv::ShellInitDialog(&init);
      return 0;
    }
    case dlg::PSCB_GETTITLE: {
      auto* title = reinterpret_cast<char16_t*>(lParam);
      if (title == nullptr) return 0;
      const std::u16string text = LoadText(kSheetCaption);
      // The sheet owns this fixed buffer, so a long caption is cut to leave room for the
      // terminating zero.
      const std::size_t n = std::min<std::size_t>(text.size(), dlg::kSheetTitleCapacity - 1);
      std::copy_n(text.begin(), n, title);
      title[n] = 0;
      return 0;
    }
    default: return 0;
  }
}

// The start list's names in their order, "More..." among them where the divider puts it.
std::vector<std::u16string> SheetNames() {
  std::vector<std::u16string> names = StartListNamesInOrder();
  const std::u16string more = LoadText(kMoreText);
  if (std::find(names.begin(), names.end(), more) == names.end()) {
    // With names A, B, C and a stored divider of 1 the result is A, More, B, C. A negative
    // position, or one at or past the end, puts it last.
    const std::int32_t divider = GetItemPosition(more);
    const auto at =
        divider >= 0 && divider < static_cast<std::int32_t>(names.size()) ? names.begin() + divider : names.end();
    names.insert(at, more);
  }
  return names;
}

// The reverse of SheetNames. A, More, B stores 0, 1, 2; in A, B, More the divider is last and gets
// -1, which SheetNames reads as "at the end" again.
void StorePositions(std::vector<std::u16string> names) {
  const std::u16string more = LoadText(kMoreText);
  if (!names.empty() && names.back() == more) {
    SetItemPosition(more, -1);
    names.pop_back();
  }
  for (std::size_t i = 0; i < names.size(); ++i) SetItemPosition(names[i], static_cast<std::int32_t>(i));
}

}  // namespace

void ShowBrowserSettings(ui::HWND owner, std::uint32_t startPage) {
  plat::controls::InitCommonControls();
  std::vector<std::u16string> names = SheetNames();
  struct PageEntry {
    std::uint32_t templateId;
    dlg::DLGPROC proc;
    ui::LPARAM parameter;
  };
  // The reposition page receives the address of `names`, so the vector must stay in place until
  // the sheet has closed. The order of the entries is what `startPage` counts.
  std::vector<PageEntry> entries = {{kRepositionPage, &RepositionPageProc, reinterpret_cast<ui::LPARAM>(&names)},
                                    {kGeneralPage, &GeneralPageProc, 0},
                                    {kSubscriptionsPage, &SubscriptionsPageProc, 0}};
  if (!orv::IsSmartphone()) entries.push_back({kGesturesPage, &GesturesPageProc, 0});
  std::vector<dlg::HPROPSHEETPAGE> pages;
  for (const PageEntry& entry : entries) {
    dlg::PROPSHEETPAGE record;
    record.hInstance = kModuleName;
    record.pszTemplate = entry.templateId;
    record.pfnDlgProc = entry.proc;
    record.lParam = entry.parameter;
    // A page that cannot be created is left out, and the sheet opens with the others.
    if (dlg::HPROPSHEETPAGE page = dlg::CreatePropertyPage(&record)) pages.push_back(page);
  }
  // Taken before the sheet runs, since applying the Subscriptions page overwrites the word.
  const bool onBatteryBefore = (GetPluginDword(kPreconditions, kDownloadPreconditionsDefault) & kOnBatteryMask) != 0;
  HostCall(orv::HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0);
  const std::u16string caption = LoadText(kSheetCaption);
  dlg::PROPSHEETHEADER header;
  header.dwFlags = kSheetFlags;
  header.hwndParent = owner;
  header.hInstance = kModuleName;
  header.pszCaption = caption.c_str();
  header.nPages = static_cast<std::uint32_t>(pages.size());
  // Clamped to the pages that exist: a start page of 3 becomes 2 when there are three pages, and
  // no pages gives 0.
  header.nStartPage = std::min<std::uint32_t>(startPage, header.nPages > 0 ? header.nPages - 1 : 0);
  header.phpage = pages.data();
  header.pfnCallback = &SheetCallback;
  dlg::RunPropertySheet(&header);

  const bool onBatteryNow = (GetPluginDword(kPreconditions, kDownloadPreconditionsDefault) & kOnBatteryMask) != 0;
  // The note appears only when this visit switched the battery bit off, not each time it is found
  // off.
  if (onBatteryBefore && !onBatteryNow) {
    const std::u16string text = LoadText(kBatteryNote), title = LoadText(kSuiteCaption);
    plat::controls::MessageBox(owner, text.c_str(), title.c_str(),
                               plat::controls::MB_ICONEXCLAMATION | plat::controls::MB_SETFOREGROUND);
  }
  // Stored before the reset below, so that a requested reset has the last word over the order.
  StorePositions(std::move(names));
  if (GetPluginSettings()->resetPositions != 0) {
    // Cleared first, so one request leads to one reset.
    GetPluginSettings()->resetPositions = 0;
    ResetItemPositions();
  }
}

}  // namespace gen_suite
