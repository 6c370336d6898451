#include "app/options/options_sheet.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/app_globals.h"
#include "app/device.h"
#include "app/options/dsp_page.h"
#include "app/options/option_model.h"
#include "app/options/options_pages.h"
#include "app/options/options_resources.h"
#include "app/options/plugin_modules.h"
#include "app/options/plugins_page.h"
#include "controls/dialog_pictures.h"
#include "controls/spin_edit.h"
#include "core/module_registry.h"
#include "core/player_core.h"
#include "core/plugin_loader.h"
#include "foundation/menu_bar.h"
#include "foundation/settings.h"
#include "foundation/shell.h"
#include "platform/controls/controls.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"

namespace orv {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

namespace {

constexpr uint32_t kStrProduct = 2;
constexpr int kSheetVersion = 524;
// The sheet header's flags beyond no-Apply and the callback: full screen on the handheld.
constexpr uint32_t kSheetFlags = dlg::PSH_NOAPPLYNOW | dlg::PSH_USECALLBACK | 0x2000 | 0x80000000;

// Button actions that can switch the screen.
constexpr int32_t ACTION_TOGGLE_SCREEN = 10;
constexpr int32_t ACTION_LOCK_HOLD_UNLOCK = 17;
constexpr int32_t ACTION_PLAY_PAUSE_HOLD = 29;

bool Always() { return true; }

bool HasDspModules() { return !LoadedModules().DspModules().empty(); }

// Plug-in decoders live in libraries; the built-in ones in the program itself.
bool HasPlugins() {
  const ModuleRegistry& registry = LoadedModules();
  if (!registry.GenModules().empty()) return true;
  return std::any_of(registry.Decoders().begin(), registry.Decoders().end(),
                     [](const DecModule* d) { return d != nullptr && d->hDllInstance != nullptr; });
}

struct PageEntry {
  uint32_t templateId;
  dlg::DLGPROC proc;  // null: the page does not exist yet
  bool (*shown)();
};

// Sheet order.
constexpr std::array<PageEntry, 9> kPages = {{
    {514, &OptionsGeneralPageProc, &Always},
    {535, &OptionsLibraryPageProc, &Always},
    {131, &OptionsSkinsPageProc, &Always},
    {533, &OptionsButtonsPageProc, &Always},
    {kVisPageTemplate, &OptionsVisPageProc, &Always},
    {kDspPageTemplate, &OptionsDspPageProc, &HasDspModules},
    {kPluginsPageTemplate, &OptionsPluginsPageProc, &HasPlugins},
    {512, &OptionsAssociationsPageProc, &Always},
    {kAdvancedPageTemplate, &OptionsAdvancedPageProc, &Always},
}};

dlg::PROPSHEETPAGE PageRecord(const PageEntry& entry) {
  dlg::PROPSHEETPAGE page;
  page.hInstance = plat::resources::kProgram.data();
  page.pszTemplate = entry.templateId;
  page.pfnDlgProc = entry.proc;
  return page;
}

// A page is offered when it exists, its condition holds and its template is in the program.
std::vector<const PageEntry*> ShownPages() {
  RegisterOptionsResources();
  std::vector<const PageEntry*> shown;
  for (const PageEntry& entry : kPages) {
    if (entry.proc == nullptr || !entry.shown()) continue;
    if (!dlg::LoadDialogTemplate(plat::resources::kProgram.data(), PageRecord(entry), false)) continue;
    shown.push_back(&entry);
  }
  return shown;
}

bool CanButtonToggleScreen(const Settings& s) {
  return (s.IsCommandMapped(ACTION_LOCK_HOLD_UNLOCK) && s.dimScreenWithButtons != 0) ||
         s.IsCommandMapped(ACTION_TOGGLE_SCREEN) || s.IsCommandMapped(ACTION_PLAY_PAUSE_HOLD);
}

std::u16string LibraryDatabaseFile() {
  PlayerCore* core = PeekPlayerCore();
  return core != nullptr ? core->GetLibraryDatabaseFile() : std::u16string();
}

template <size_t N>
void CopyToField(const std::u16string& text, char16_t (&field)[N]) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, field);
  field[n] = 0;
}

}  // namespace

int OptionsSheetCallback(ui::HWND sheet, ui::UINT message, ui::LPARAM lParam) {
  switch (message) {
    case dlg::PSCB_INITIALIZED: {
      SHMENUBARINFO bar;
      bar.hwndParent = sheet;
      bar.dwFlags = plat::controls::SHCMBF_EMPTYBAR;
      CreateDialogMenuBar(&bar);
      // Full screen on the handheld, confirmed by the caption's OK (a Smartphone confirms by soft key).
      if (!IsSmartphone()) {
        const auto ex = static_cast<uint32_t>(ui::GetWindowLong(sheet, ui::GWL_EXSTYLE));
        ui::SetWindowLong(sheet, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(ex | ui::WS_EX_CAPTIONOKBTN));
      }
      return 0;
    }
    case dlg::PSCB_GETVERSION: return kSheetVersion;
    case dlg::PSCB_GETTITLE: {
      auto* title = reinterpret_cast<char16_t*>(lParam);
      if (title == nullptr) return 0;
      const std::u16string text = OptionsString(kStrSettingsTitle);
      const size_t n = std::min<size_t>(text.size(), dlg::kSheetTitleCapacity - 1);
      std::copy_n(text.begin(), n, title);
      title[n] = 0;
      return 0;
    }
    default: return 0;
  }
}

bool ConsumePendingOk(ui::HWND page) {
  if (!IsPendingOk()) return false;
  ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, dlg::PSNRET_INVALID_NOCHANGEPAGE);
  SetPendingOk(false);
  return true;
}

std::vector<uint32_t> OptionsSheetPages() {
  std::vector<uint32_t> templates;
  for (const PageEntry* entry : ShownPages()) templates.push_back(entry->templateId);
  return templates;
}

intptr_t RunOptionsSheet(ui::HWND owner, uint32_t pageTemplate) {
  // The pages' list and tree views.
  ctl::InitCommonControls();
  const std::vector<const PageEntry*> shown = ShownPages();
  std::vector<dlg::HPROPSHEETPAGE> pages;
  uint32_t start = 0;
  for (const PageEntry* entry : shown) {
    const dlg::PROPSHEETPAGE record = PageRecord(*entry);
    if (dlg::HPROPSHEETPAGE page = dlg::CreatePropertyPage(&record)) {
      if (entry->templateId == pageTemplate) start = static_cast<uint32_t>(pages.size());
      pages.push_back(page);
    }
  }
  const std::u16string caption = OptionsString(kStrOptionsCaption);
  dlg::PROPSHEETHEADER header;
  header.dwFlags = kSheetFlags;
  header.hwndParent = owner;
  header.hInstance = plat::resources::kProgram.data();
  header.pszCaption = caption.c_str();
  header.nPages = static_cast<uint32_t>(pages.size());
  header.nStartPage = start;
  header.phpage = pages.data();
  header.pfnCallback = &OptionsSheetCallback;
  return dlg::RunPropertySheet(&header);
}

void ShowOptionsDialog(ui::HWND owner) {
  if (owner != nullptr) SetMainWindowMode(0x82);

  Settings& s = GetSettings();
  SetPendingOk(false);
  const int32_t fontSize = s.playlistFontSize;
  const bool couldToggle = CanButtonToggleScreen(s);
  const int32_t unDim = s.unDimOnButtonPress;
  const int32_t localContentOff = s.disableLocalContent;
  const std::u16string metadataLocation = s.metadataLocation;
  const std::u16string database = LibraryDatabaseFile();

  RunOptionsSheet(owner, 0);

  // Mapping the first button that can switch the screen off stops button presses switching it on; removing
  // the last one brings that back. A choice the user made on the page in this run stays.
  const bool canToggle = CanButtonToggleScreen(s);
  if (s.unDimOnButtonPress == unDim) {
    if (!couldToggle && canToggle) s.unDimOnButtonPress = 0;
    if (couldToggle && !canToggle) s.unDimOnButtonPress = 1;
  }
  s.Save();
  // "Use alternate wheel detection" acts from now on, without a restart.
  App().quickReleaseKeys = (s.buttonFlags & 1) != 0;

  if (PlayerCore* core = PeekPlayerCore(); core != nullptr && core->GetLibraryDatabaseFile() != database) {
    // The library knows where it is and the setting where it goes: the message carries nothing.
    if (HostCall(HOSTMSG_MOVE_LIBRARY, nullptr, 0, nullptr, 0) == 0) {
      // The library stayed where it was: so does the setting, in the registry as well, so that a run that
      // ends before the next save still finds it.
      CopyToField(metadataLocation, s.metadataLocation);
      s.Save();
      const uint32_t text = core->IsLibraryIdle() ? kStrLibraryNotMoved : kStrLibraryBusy;
      ctl::MessageBox(owner, OptionsString(text).c_str(), OptionsString(kStrProduct).c_str(),
                      ctl::MB_OK | ctl::MB_ICONEXCLAMATION | ctl::MB_SETFOREGROUND);
    }
  }
  if (s.disableLocalContent != localContentOff) {
    if (PlayerCore* core = PeekPlayerCore()) core->RefreshLocalContent();
  }
  if (s.playlistFontSize != fontSize) {
    // The list window is made again with the new text size; the large rectangle may be the list's area.
    if (PlayerCore* core = PeekPlayerCore()) {
      core->LayoutVis();
      core->LayoutVis();
    }
  }
  if (owner != nullptr) ui::SetForegroundWindow(owner);
}

void CenterOptionsPage(ui::HWND page) {
  ui::HWND parent = ui::GetParent(page);
  if (parent == nullptr) return;
  ui::RECT area{}, own{};
  ui::GetClientRect(parent, &area);
  ui::GetWindowRect(page, &own);
  const int x = std::max((area.right - (own.right - own.left)) / 2, 0);
  const int y = std::max((area.bottom - (own.bottom - own.top)) / 2, 0);
  ui::SetWindowPos(page, nullptr, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void AddOptionsSheetPicture(std::string name, uint32_t pageTemplate) {
  AddDialogPicture(std::move(name), [pageTemplate] { RunOptionsSheet(nullptr, pageTemplate); });
}

void AddOptionsDialogPictures() {
  AddOptionsSheetPicture("options", 0);
  AddOptionsSheetPicture("options-vis", kVisPageTemplate);
  AddOptionsSheetPicture("options-advanced", kAdvancedPageTemplate);
  // Headless there is no core: these pictures load the plug-ins beside the program as the core would.
  static constexpr auto loadPlugins = [] {
    static const bool loaded =
        (DiscoverPlugins(ModuleRegistries(), plat::folders::ProgramFolder(), nullptr, nullptr), true);
    (void)loaded;
  };
  AddDialogPicture("options-plugins", [] {
    loadPlugins();
    RunOptionsSheet(nullptr, kPluginsPageTemplate);
  });
  // Draws nothing without an effect library.
  AddDialogPicture("options-dsp", [] {
    loadPlugins();
    if (HasDspModules()) RunOptionsSheet(nullptr, kDspPageTemplate);
  });
}

}  // namespace orv
