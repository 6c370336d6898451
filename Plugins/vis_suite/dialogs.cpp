// The settings dialogs of the FX visualizations (101) and of the album art (103): full-screen dialogs with
// the OK and Cancel soft keys of menu bar 102.
#include <string>

#include "foundation/dialog_init.h"
#include "foundation/menu_bar.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "vis_suite/album_art.h"
#include "vis_suite/fx_vis.h"
#include "vis_suite/library.h"

namespace vis_suite {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace reg = plat::registry;

namespace {

constexpr std::uint32_t kMenuBar = 102;

// Lives on RunDialog's stack. Its address arrives as the lParam of WM_INITDIALOG and is kept in
// DWL_USER, so it is good only while the modal dialog runs.
struct DialogRun {
  orv::VisModule* module = nullptr;
  plat::shell::SHACTIVATEINFO activation{};
};

// Null until WM_INITDIALOG has stored the pointer, so callers that can run earlier must check the
// result.
DialogRun* RunOf(ui::HWND dialog) { return reinterpret_cast<DialogRun*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER)); }

void InitShell(ui::HWND dialog) {
  orv::SHINITDLGINFO init;
  init.dwMask = orv::SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = orv::SHIDIF_SIZEDLGFULLSCREEN;
  orv::ShellInitDialog(&init);
  plat::controls::SHMENUBARINFO bar;
  bar.hwndParent = dialog;
  bar.nToolBarId = kMenuBar;
  bar.hInstRes = kModuleName;
  orv::CreateDialogMenuBar(&bar);
}

bool Checked(ui::HWND dialog, int id) { return dlg::IsDlgButtonChecked(dialog, id) == dlg::BST_CHECKED; }
void Check(ui::HWND dialog, int id, bool on) { dlg::CheckDlgButton(dialog, id, on ? dlg::BST_CHECKED : dlg::BST_UNCHECKED); }

// The shell's share of the messages; true when the message was one of its.
bool ShellMessage(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  DialogRun* run = RunOf(dialog);
  // A dialog gets messages before WM_INITDIALOG. They are left to the default handling because
  // there is no activation record yet.
  if (!run) return false;
  if (message == ui::WM_ACTIVATE) {
    // Both shell handlers must get the same activation record, since the shell keeps state in it
    // from one message to the next.
    plat::shell::SHHandleWMActivate(dialog, wParam, lParam, &run->activation, 0);
    return true;
  }
  if (message == ui::WM_SETTINGCHANGE) {
    plat::shell::SHHandleWMSettingChange(dialog, wParam, lParam, &run->activation);
    return true;
  }
  return false;
}

// Creates the key when it is missing. A failure to open or write is dropped silently, and the old
// setting stays in force.
void WriteFx(const char16_t* name, std::uint32_t value) {
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kFxSettingsKey, &key) != reg::ERROR_SUCCESS) return;
  reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
  reg::RegCloseKey(key);
}

// Settings are stored on OK (1) only; Cancel (2) closes without writing. RunOf works here only
// after the first line of WM_INITDIALOG has stored lParam.
std::intptr_t FxDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      DialogRun* run = RunOf(dialog);
      InitShell(dialog);
      // ReadFxScaleMode returns one mode, so at most one of the two scale boxes starts checked.
      const std::int32_t mode = ReadFxScaleMode();
      Check(dialog, 1002, mode == 2);
      Check(dialog, 1003, mode == 4);
      ui::EnableWindow(dlg::GetDlgItem(dialog, 1002), mode != 4);
      const std::u16string about =
          (run && run->module && run->module->description ? std::u16string(run->module->description) : u"FX") + u" 1.0";
      ui::SetWindowText(dlg::GetDlgItem(dialog, 1004), about.c_str());
      return 1;
    }
    case ui::WM_COMMAND:
      // The low word of wParam is the control's id; the high word carries the notification code
      // and is masked off.
      switch (wParam & 0xFFFF) {
        // 4x overrides 2x, so the 2x box is greyed while 4x is checked. Greying leaves its check
        // mark alone: with both checked, OK stores 1 for both, and ReadFxScaleMode answers 4
        // because it asks for scale4x first.
        case 1003: ui::EnableWindow(dlg::GetDlgItem(dialog, 1002), !Checked(dialog, 1003)); return 1;
        case 1:
          WriteFx(u"persist", Checked(dialog, 1001));
          WriteFx(u"scale2x", Checked(dialog, 1002));
          WriteFx(u"scale4x", Checked(dialog, 1003));
          dlg::EndDialog(dialog, 1);
          return 1;
        case 2: dlg::EndDialog(dialog, 2); return 1;
        default: return 0;
      }
    default: return ShellMessage(dialog, message, wParam, lParam) ? 1 : 0;
  }
}

// Ties each check box to its setting. Loading and saving both loop over this table, so a new row
// covers both directions.
constexpr struct {
  int control;
  const char16_t* name;
  std::uint32_t defaultValue;
} kAlbumArtChecks[] = {{1005, u"downloadArt", 0}, {1006, u"autoConnect", 0}, {1007, u"smoothImages", 1}, {1008, u"showMetadata", 1}};

std::intptr_t AlbumArtDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      DialogRun* run = RunOf(dialog);
      InitShell(dialog);
      for (const auto& c : kAlbumArtChecks) Check(dialog, c.control, GetPluginDword(*run->module, c.name, c.defaultValue) != 0);
      // Must follow the loop above, because it reads the state the loop has just given 1005.
      ui::EnableWindow(dlg::GetDlgItem(dialog, 1006), Checked(dialog, 1005));
      ui::SetWindowText(dlg::GetDlgItem(dialog, 1009), (LoadText(305) + u" 1.0").c_str());
      return 1;
    }
    case ui::WM_COMMAND:
      switch (wParam & 0xFFFF) {
        case 1005: {
          const bool on = Checked(dialog, 1005);
          ui::EnableWindow(dlg::GetDlgItem(dialog, 1006), on);
          // Shown only when the user turns the option on. Setting the box from WM_INITDIALOG sends
          // no click, so opening the dialog does not raise it.
          if (on) {
            const std::u16string text = LoadText(203), caption = LoadText(204);
            plat::controls::MessageBox(dialog, text.c_str(), caption.c_str(), plat::controls::MB_SETFOREGROUND);
          }
          return 1;
        }
        case 1:
          // Greyed boxes are stored too: 1006 keeps its own value even while 1005 is off.
          for (const auto& c : kAlbumArtChecks) SetPluginDword(*RunOf(dialog)->module, c.name, Checked(dialog, c.control));
          dlg::EndDialog(dialog, 1);
          return 1;
        case 2: dlg::EndDialog(dialog, 2); return 1;
        default: return 0;
      }
    default: return ShellMessage(dialog, message, wParam, lParam) ? 1 : 0;
  }
}

// Tells the host first, then blocks until the dialog procedure calls EndDialog. That blocking is
// what lets a local `run` be passed by address.
std::intptr_t RunDialog(orv::VisModule* module, std::uint32_t id, dlg::DLGPROC proc) {
  LoadText(0);  // the resources are registered with the strings
  DialogRun run;
  run.module = module;
  HostCall(*module, orv::HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0);
  return dlg::DialogBoxParam(kModuleName, id, module->hwndParent, proc, reinterpret_cast<ui::LPARAM>(&run));
}

}  // namespace

void FxVisConfig(orv::VisModule* module) { RunDialog(module, 101, FxDialogProc); }

void AlbumArtVisConfig(orv::VisModule* module) { RunDialog(module, 103, AlbumArtDialogProc); }

}  // namespace vis_suite
