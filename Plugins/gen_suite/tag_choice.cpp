/*
 * Runs the settings dialog shared by two features that each choose a tag by number, and gives the
 * number-to-tag lookups and item text readers behind it. A TagDialog tells which settings to use
 * and how the numbers run; RunTagDialog wraps it with the sample item in a DialogRun and passes
 * that to the dialog procedure. InitDialog fills the controls from the settings, a new combo
 * choice replaces the text with the sample item's value, and Finish writes everything back on OK
 * alone.
 */
#include "gen_suite/tag_choice.h"

#include <array>

#include "foundation/menu_bar.h"
#include "foundation/shell.h"
#include "gen_suite/dialog_shell.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/controls/button.h"
#include "platform/controls/combobox.h"
#include "platform/controls/edit.h"
#include "platform/controls/menu_bar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/shell/shell.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace ctl = plat::controls;
namespace ui = plat::ui;

namespace {

// Song title stands twice, as the settings have always numbered it.
constexpr std::array<orv::TagId, kChoiceTagCount> kChoiceTags = {
    0x10005, 0x10006, 0x10007, 0x10008, 0x1000B, 0x10007, 0x10009, 0x407D3, 0x10021,
    0x10015, 0x10016, 0x10014, 0x1001D, 0x10001, 0x10004, 0x10010, 0x10013, 0x1001E};

// Lives on RunTagDialog's stack, which is enough because the dialog is modal. The sample item is
// borrowed and not released here.
struct DialogRun {
  const TagDialog* spec;
  orv::MediaItem* names;
  plat::shell::SHACTIVATEINFO activation;
};

// Null until WM_INITDIALOG has stored the pointer; TagDialogProc leaves messages that come earlier
// unhandled.
DialogRun* RunOf(HWND dialog) { return reinterpret_cast<DialogRun*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER)); }

std::u16string StoredText(const TagDialog& spec) {
  std::u16string text;
  GetPluginString(spec.textValue, &text, kPluginShortStringChars);
  return text;
}

orv::TagId TagOfNumber(const TagDialog& spec, std::uint32_t number) {
  // The same number means different tags: 2 is 0x10006 when the common entry takes 0, and 0x10007
  // when the table starts at 0.
  return spec.commonEntry ? SearchChoiceTag(number) : FilterChoiceTag(number);
}

// The combo lists the table numbers as item data, since entries without a name are left out.
void FillCombo(HWND combo, const DialogRun& run, std::uint32_t selected) {
  auto add = [&](const std::u16string& text, std::uint32_t number) {
    const auto at = ui::SendMessage(combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
    // A negative result is the combo's error code, so there is no entry to attach the number to.
    if (at < 0) return;
    ui::SendMessage(combo, ctl::CB_SETITEMDATA, static_cast<ui::WPARAM>(at), number);
    if (number == selected) ui::SendMessage(combo, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(at), 0);
  };
  // Shifts the table numbers up by one, leaving 0 to the common entry.
  const std::uint32_t first = run.spec->commonEntry ? 1 : 0;
  if (run.spec->commonEntry) add(LoadText(124), 0);
  for (std::uint32_t i = 0; i < kChoiceTagCount; ++i) {
    const std::u16string name = TagDisplayName(run.names, kChoiceTags[i]);
    if (!name.empty()) add(name, i + first);
  }
}

std::uint32_t ChosenNumber(HWND combo) {
  const auto at = ui::SendMessage(combo, ctl::CB_GETCURSEL, 0, 0);
  // No selection counts as 0, which is the common entry or the table's first tag.
  if (at < 0) return 0;
  return static_cast<std::uint32_t>(ui::SendMessage(combo, ctl::CB_GETITEMDATA, static_cast<ui::WPARAM>(at), 0));
}

void InitDialog(HWND dialog, DialogRun& run) {
  // Stored before the controls are filled, since setting the edit text already sends WM_COMMAND
  // back to the dialog.
  ui::SetWindowLongPtr(dialog, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(&run));
  const TagDialog& spec = *run.spec;
  // OK and Cancel move to the soft keys; the filter keeps its buttons on a touch screen.
  InitFullScreenDialog(dialog, spec.alwaysMenuBar || orv::IsSmartphone() ? orv::MBF_OK_CANCEL
                                                                         : plat::controls::SHCMBF_EMPTYBAR,
                       true);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so choosing the stored entry does not replace the stored
  // text with the sample's value.
  FillCombo(dlg::GetDlgItem(dialog, kTagDialogCombo), run, GetPluginDword(spec.tagValue, 0));
  // A null name means this dialog has no such check box, and Finish skips it in the same way.
  if (spec.enableValue)
    dlg::CheckDlgButton(dialog, kTagDialogEnable, GetPluginDword(spec.enableValue, 0) ? dlg::BST_CHECKED : 0);
  if (spec.excludeValue)
    dlg::CheckDlgButton(dialog, kTagDialogExclude, GetPluginDword(spec.excludeValue, 0) ? dlg::BST_CHECKED : 0);
  dlg::SetDlgItemText(dialog, kTagDialogEdit, StoredText(spec).c_str());
  plat::shell::SHSipPreference(dialog, plat::shell::SIP_UP);
}

void Finish(HWND dialog, const DialogRun& run, bool ok) {
  const TagDialog& spec = *run.spec;
  if (ok) {
    if (spec.enableValue) SetPluginDword(spec.enableValue, dlg::IsDlgButtonChecked(dialog, kTagDialogEnable) ? 1 : 0);
    if (spec.excludeValue)
      SetPluginDword(spec.excludeValue, dlg::IsDlgButtonChecked(dialog, kTagDialogExclude) ? 1 : 0);
    SetPluginDword(spec.tagValue, ChosenNumber(dlg::GetDlgItem(dialog, kTagDialogCombo)));
    std::u16string text = ui::GetWindowTextString(dlg::GetDlgItem(dialog, kTagDialogEdit));
    if (text.size() > kPluginStringChars) text.resize(kPluginStringChars);
    SetPluginString(spec.textValue, text);
  }
  // Lowers the keyboard that InitDialog raised, after OK and Cancel alike.
  plat::shell::SHSipPreference(dialog, plat::shell::SIP_DOWN);
  dlg::EndDialog(dialog, ok ? 1 : 2);
}

intptr_t TagDialogProc(HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // During WM_INITDIALOG the pointer comes in lParam, as the window does not hold it yet.
  DialogRun* run = message == ui::WM_INITDIALOG ? reinterpret_cast<DialogRun*>(lParam) : RunOf(dialog);
  if (!run) return 0;
  switch (message) {
    case ui::WM_INITDIALOG: InitDialog(dialog, *run); return 1;
    case ui::WM_COMMAND: {
      const auto id = static_cast<int>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint16_t>((wParam >> 16) & 0xFFFF);
      if (id == kTagDialogCombo && (code == ctl::CBN_SELCHANGE || code == ctl::CBN_CLOSEUP)) {
        const orv::TagId tag = TagOfNumber(*run->spec, ChosenNumber(dlg::GetDlgItem(dialog, kTagDialogCombo)));
        std::optional<std::u16string> value = tag ? ItemString(run->names, tag) : std::nullopt;
        // The common entry has no tag of its own, and the sample may lack the chosen one; both
        // bring back the stored text.
        if (!value) value = StoredText(*run->spec);
        dlg::SetDlgItemText(dialog, kTagDialogEdit, value->c_str());
        return 1;
      }
      if (id == kTagDialogEdit && code == ctl::EN_SETFOCUS) {
        // The range 0 to -1 selects the whole text, so typing replaces it.
        ui::SendMessage(dlg::GetDlgItem(dialog, kTagDialogEdit), ctl::EM_SETSEL, 0, -1);
        return 1;
      }
      if (id == dlg::IDOK || id == dlg::IDCANCEL) {
        Finish(dialog, *run, id == dlg::IDOK);
        return 1;
      }
      return 0;
    }
    default:
      // The shell helper sees what is not handled above; an empty result becomes 0, which tells
      // the dialog manager to do its default work.
      return HandleDialogShellMessage(dialog, message, wParam, lParam, &run->activation, run->spec->alwaysMenuBar)
          .value_or(0);
  }
}

}  // namespace

orv::TagId FilterChoiceTag(std::uint32_t ftagType) {
  // 17 is the last valid number and gives 0x1001E; 18 and above fall back to the first entry.
  return kChoiceTags[ftagType < kChoiceTagCount ? ftagType : 0];
}

orv::TagId SearchChoiceTag(std::uint32_t stagType) {
  // The table starts at 1 here: 1 gives 0x10005, 18 gives 0x1001E, and 0 or 19 give no tag.
  return stagType >= 1 && stagType <= kChoiceTagCount ? kChoiceTags[stagType - 1] : 0;
}

std::optional<std::u16string> ItemString(orv::MediaItem* item, orv::TagId tag) {
  if (!item) return std::nullopt;
  orv::Bstr text = nullptr;
  std::optional<std::u16string> out;
  // Success with a null string counts as an empty value, not as a missing one. The length comes
  // from the string itself, so embedded zeros are kept.
  if (orv::Succeeded(item->GetString(tag, &text))) out.emplace(text ? text : u"", plat::text::SysStringLen(text));
  plat::text::SysFreeString(text);
  return out;
}

std::u16string TagDisplayName(orv::MediaItem* item, orv::TagId tag) {
  if (!item) return {};
  orv::Bstr text = nullptr;
  std::u16string out;
  if (orv::Succeeded(item->GetTagName(tag, &text)) && text) out.assign(text, plat::text::SysStringLen(text));
  // Reached after failure too; SysFreeString accepts null.
  plat::text::SysFreeString(text);
  return out;
}

std::intptr_t RunTagDialog(HWND owner, const TagDialog& dialog, orv::MediaItem* names) {
  DialogRun run{&dialog, names, {}};
  // The host is told before the modal loop starts.
  HostCall(orv::HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0);
  return dlg::DialogBoxParam(kModuleName, dialog.templateId, owner, TagDialogProc, reinterpret_cast<ui::LPARAM>(&run));
}

}  // namespace gen_suite
