/*
 * Offers the loaded effect modules in a combo box and writes each choice to the settings at once,
 * so applying the page just closes the embedded dialog. InitDspPage selects the stored module and
 * hands over to OnSelectionChange, which also serves later choices: it closes the old module's
 * dialog, stores the new module and either embeds its settings dialog or shows the Configure
 * button. An entry leads to its module through the library file in its text and the position in
 * its item data. DspDialogHostProc finds its module through one global, so the old dialog must be
 * gone before another is made.
 */
#include "app/options/dsp_page.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/options/option_model.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "app/options/plugin_modules.h"
#include "core/module_registry.h"
#include "foundation/dialog_adapt.h"
#include "foundation/settings.h"
#include "platform/controls/button.h"
#include "platform/controls/combobox.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

namespace {

constexpr int kChoice = 1051;
constexpr int kOn = 1045;
constexpr int kAbout = 1119;
constexpr int kConfigure = 1120;
constexpr uint32_t kStrDspDisabled = 1708;

constexpr uint32_t kEmbeddedStyle = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | dlg::DS_CONTROL | dlg::DS_SETFONT;
// The fixed part of a template up to its menu: style, extended style, item count and rectangle; the
// extended form adds its version, signature and help id.
constexpr size_t kTemplateHeader = 18;
// The plain header is 4 + 4 + 2 + 4 * 2 = 18 bytes; the version, signature and help id add 2 + 2 +
// 4 to make 26.
constexpr size_t kExtendedTemplateHeader = 26;

// The sheet looks for the page's template before the page runs.
const bool g_registered = (RegisterDspPageResources(), true);

// The module whose dialog the one embedded dialog runs.
DspModule* g_hostedModule = nullptr;

// A library registers its resources under its file name without ".so".
std::string ResourceModule(ModuleInstance instance) {
  // "echo.so" becomes "echo"; a name without that ending is used unchanged.
  std::u16string file = ModuleLibraryFile(instance);
  if (plat::text::EndsWithNoCase(file, u".so")) file.resize(file.size() - 3);
  return plat::text::Utf16ToUtf8(file);
}

ui::HWND Item(ui::HWND page, int id) { return dlg::GetDlgItem(page, id); }

// The dialog is a child of the host area, not of the page, so it takes two lookups. Null means
// that nothing is embedded.
ui::HWND EmbeddedDialog(ui::HWND page) {
  ui::HWND host = Item(page, kDspHostArea);
  return host != nullptr ? dlg::GetDlgItem(host, kEmbeddedDspDialog) : nullptr;
}

std::u16string EntryText(ui::HWND combo, int index) {
  const auto length = ui::SendMessage(combo, ctl::CB_GETLBTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (length < 0) return {};
  // The reported length leaves out the NUL that CB_GETLBTEXT also writes, so there is room for one
  // more, trimmed off afterwards.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  ui::SendMessage(combo, ctl::CB_GETLBTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// The module an entry of the choice names, with its library file; null for "DSP Disabled".
DspModule* EntryModule(ui::HWND page, int index, std::u16string* file) {
  ui::HWND combo = Item(page, kChoice);
  // Entry 0 is "DSP Disabled" and a negative index means no selection; `file` is then left
  // untouched. It can also be filled while the result is null, when the list has no such module.
  if (index <= 0) return nullptr;
  *file = EntryTextFile(EntryText(combo, index));
  if (file->empty()) return nullptr;
  const auto position =
      static_cast<int32_t>(ui::SendMessage(combo, ctl::CB_GETITEMDATA, static_cast<ui::WPARAM>(index), 0));
  return FindModuleInList(LoadedModules().DspModules(), *file, position);
}

int Selection(ui::HWND page) { return static_cast<int>(ui::SendMessage(Item(page, kChoice), ctl::CB_GETCURSEL, 0, 0)); }

// A module can be embedded when it flags a dialog, supplies its template id and procedure, and has
// no config function of its own. One with a config function is reached through the Configure
// button.
bool Qualifies(const DspModule& module) {
  return (DspFlags(module) & DSP_FLAG_DIALOG) != 0 && module.config == nullptr && module.dialogId != 0 &&
         module.dialogProc != nullptr;
}

void OnSelectionChange(ui::HWND page) {
  Settings& settings = GetSettings();
  // Everything is first put back to "no module": setting, buttons and dialog. The early returns
  // below can then leave the page as it stands.
  settings.SetDspPlugin(u"", 0);
  ui::ShowWindow(Item(page, kConfigure), ui::SW_HIDE);
  ui::ShowWindow(Item(page, kDspHostArea), ui::SW_HIDE);
  ui::EnableWindow(Item(page, kAbout), false);
  // Must come before EmbedDspDialog below, as both dialogs would otherwise share g_hostedModule.
  CloseDspDialog(EmbeddedDialog(page));

  const int selection = Selection(page);
  if (selection < 0) return;
  ui::EnableWindow(Item(page, kOn), selection != 0);
  // "DSP Disabled" shows "On" unticked; a module shows the setting again.
  dlg::CheckDlgButton(page, kOn,
                      selection != 0 && settings.DSPEnabled != 0 ? dlg::BST_CHECKED : dlg::BST_UNCHECKED);
  std::u16string file;
  DspModule* module = EntryModule(page, selection, &file);
  if (selection != 0 && !file.empty()) {
    const auto position = static_cast<int32_t>(
        ui::SendMessage(Item(page, kChoice), ctl::CB_GETITEMDATA, static_cast<ui::WPARAM>(selection), 0));
    settings.SetDspPlugin(file, position);
  }
  if (module == nullptr) return;
  // A module that doesn't qualify and one whose dialog can't be made end the same way, with
  // Configure shown in place of the host area. On success EmbedDspDialog has already shown that
  // area.
  if (!Qualifies(*module) || EmbedDspDialog(Item(page, kDspHostArea), module) == nullptr) {
    ui::ShowWindow(Item(page, kConfigure), ui::SW_SHOW);
    ui::ShowWindow(Item(page, kDspHostArea), ui::SW_HIDE);
  }
  ui::EnableWindow(Item(page, kAbout), true);
}

void InitDspPage(ui::HWND page) {
  CenterOptionsPage(page);
  AdaptDialogControls(page, 0, nullptr, 0);
  Settings& settings = GetSettings();
  std::u16string storedFile;
  const int32_t storedPosition = settings.GetDspPlugin(&storedFile);
  dlg::CheckDlgButton(page, kOn, settings.DSPEnabled != 0 ? dlg::BST_CHECKED : dlg::BST_UNCHECKED);

  ui::HWND combo = Item(page, kChoice);
  const std::u16string disabled = OptionsString(kStrDspDisabled);
  ui::SendMessage(combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(disabled.c_str()));
  // "DSP Disabled" stays selected unless a loaded module matches the stored one.
  ui::SendMessage(combo, ctl::CB_SETCURSEL, 0, 0);
  bool matched = false;
  const std::vector<DspModule*>& modules = LoadedModules().DspModules();
  const std::vector<int32_t> positions = ModulePositions(modules);
  for (size_t i = 0; i < modules.size(); ++i) {
    if (modules[i] == nullptr) continue;
    const std::u16string file = ModuleLibraryFile(modules[i]->hDllInstance);
    const std::u16string text = ModuleEntryText(modules[i]->description ? modules[i]->description : u"", file);
    const auto index = ui::SendMessage(combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
    if (index < 0) continue;
    // Uses the index the combo returned, not `i`, because skipped modules shift the two apart.
    ui::SendMessage(combo, ctl::CB_SETITEMDATA, static_cast<ui::WPARAM>(index), positions[i]);
    if (!matched && positions[i] == storedPosition && plat::text::EqualsNoCase(file, storedFile)) {
      ui::SendMessage(combo, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
      matched = true;
    }
  }
  // The stored module isn't among those loaded, so the setting is cleared to agree with "DSP
  // Disabled".
  if (!matched) settings.SetDspPlugin(u"", 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the rest of the page is brought up to date by hand.
  OnSelectionChange(page);
}

void CallSelected(ui::HWND page, bool configure) {
  std::u16string file;
  DspModule* module = EntryModule(page, Selection(page), &file);
  if (module == nullptr) return;
  void (*operation)(HWND) = configure ? module->config : module->about;
  // A module may lack the function; the button then does nothing.
  if (operation != nullptr) operation(page);
}

}  // namespace

ui::HWND EmbedDspDialog(ui::HWND hostArea, DspModule* module) {
  if (hostArea == nullptr || module == nullptr || module->dialogProc == nullptr) return nullptr;
  // The template's size is what the library's resource table says: nothing past it is read.
  const std::string library = ResourceModule(module->hDllInstance);
  const auto found = dlg::FindTemplate(library, static_cast<uint32_t>(module->dialogId));
  if (!found) return nullptr;
  const std::span<const uint8_t> bytes = *found;
  const size_t styleAt = dlg::TemplateStyleOffset(bytes);
  // Guards the style patch and the read of the header. A style offset of 0 marks the plain form,
  // which needs 18 bytes; otherwise 26 are needed.
  if (bytes.size() < (styleAt == 0 ? kTemplateHeader : kExtendedTemplateHeader)) return nullptr;
  // The library's bytes are read-only, so the style is replaced in a copy.
  std::vector<uint8_t> copy(bytes.size() + 8, 0);
  std::memcpy(copy.data(), bytes.data(), bytes.size());
  // Writes the style low byte first, as templates store it: 0x12345678 would become 78 56 34 12.
  // The module's own style is replaced whole, making the dialog a visible child whatever it was
  // designed as.
  for (size_t i = 0; i < 4; ++i) copy[styleAt + i] = static_cast<uint8_t>(kEmbeddedStyle >> (8 * i));

  ui::HWND dialog =
      dlg::CreateDialogIndirectParam(library, copy, hostArea, &DspDialogHostProc, reinterpret_cast<ui::LPARAM>(module));
  if (dialog == nullptr) return nullptr;
  AdaptDialogControls(dialog, 0, nullptr, 0);
  // WS_EX_CONTROLPARENT lets Tab move from the page into the embedded controls.
  const auto ex = static_cast<uint32_t>(ui::GetWindowLong(dialog, ui::GWL_EXSTYLE));
  ui::SetWindowLong(dialog, ui::GWL_EXSTYLE,
                    static_cast<ui::LONG_PTR>((ex & ~ui::WS_EX_NOACTIVATE) | ui::WS_EX_CONTROLPARENT));
  ui::RECT area{};
  ui::GetClientRect(hostArea, &area);
  ui::MoveWindow(dialog, 0, 0, area.right - area.left, area.bottom - area.top, true);
  ui::ShowWindow(hostArea, ui::SW_SHOW);
  ui::ShowWindow(dialog, ui::SW_SHOW);
  // EmbeddedDialog finds the dialog by this id, so without it OnSelectionChange and the apply
  // notice could not close it.
  dlg::SetDlgCtrlID(dialog, kEmbeddedDspDialog);
  return dialog;
}

void CloseDspDialog(ui::HWND dialog) {
  if (dialog == nullptr) return;
  ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
  ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
  dlg::EndDialog(dialog, 1);
  // The dialog was created modeless, so it takes DestroyWindow to remove it. That also brings the
  // WM_DESTROY on which DspDialogHostProc forgets the module.
  ui::DestroyWindow(dialog);
}

intptr_t DspDialogHostProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // The module arrives as the creation parameter. Messages sent before WM_INITDIALOG find no
  // module and get 0.
  if (message == ui::WM_INITDIALOG) g_hostedModule = reinterpret_cast<DspModule*>(lParam);
  DspModule* module = g_hostedModule;
  const intptr_t result =
      module != nullptr && module->dialogProc != nullptr ? module->dialogProc(dialog, message, wParam, lParam) : 0;
  // Cleared after the call, so the module's procedure still receives its own WM_DESTROY.
  if (message == ui::WM_DESTROY) g_hostedModule = nullptr;
  return result;
}

intptr_t OptionsDspPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitDspPage(page); return 1;
    case ui::WM_COMMAND: {
      const int id = ui::LOWORD(wParam);
      const uint16_t code = ui::HIWORD(wParam);
      if (id == kChoice && code == ctl::CBN_SELCHANGE) {
        OnSelectionChange(page);
      } else if (id == kOn && code == ctl::BN_CLICKED) {
        GetSettings().SetDspEnabled(dlg::IsDlgButtonChecked(page, kOn) == dlg::BST_CHECKED);
      } else if ((id == kConfigure || id == kAbout) && code == ctl::BN_CLICKED) {
        CallSelected(page, id == kConfigure);
      } else {
        return 0;
      }
      return 1;
    }
    case ui::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (header == nullptr || header->code != dlg::PSN_APPLY) return 0;
      // Returns before the embedded dialog is closed, so it stays open in this case.
      if (ConsumePendingOk(page)) return 1;
      CloseDspDialog(EmbeddedDialog(page));
      return AnswerNotify(page, dlg::PSNRET_NOERROR);
    }
    default: return 0;
  }
}

}  // namespace orv
