/*
 * Keeps the item's settings in the registry, runs the dialog that edits them and adds the item to
 * or removes it from the Today screen's list. The dialog holds no copy of the values: its controls
 * are filled from the registry, and the preview reads the colour settings from there again, so a
 * change must be written before the preview is refreshed. Colour changes are stored as they are
 * made, the three Show boxes only on OK.
 */
#include "orvantotoday/settings.h"

#include <chrono>
#include <string>
#include <thread>

#include "foundation/colour_adjust.h"
#include "foundation/dialog_init.h"
#include "foundation/display_scale.h"
#include "foundation/skin_preview.h"
#include "orvantotoday/bitmaps.h"
#include "platform/controls/button.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/ipc/named_event.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/registry/state.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "pluginapi/results.h"
#include "pluginapi/today.h"

namespace today {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace reg = plat::registry;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

int32_t ReadTodaySetting(const char16_t* name, int32_t fallback) {
  reg::DWORD value = 0;
  if (reg::RegistryGetDWORD(reg::HKEY_CURRENT_USER, kSettingsKey, name, &value) != reg::S_OK) return fallback;
  // Values are stored unsigned and cast back, so negative slider positions survive: -30 is kept as
  // 0xFFFFFFE2.
  return static_cast<int32_t>(value);
}

void WriteTodaySetting(const char16_t* name, int32_t value) {
  reg::RegistrySetDWORD(reg::HKEY_CURRENT_USER, kSettingsKey, name, static_cast<reg::DWORD>(value));
}

void EnsureTodaySettings() {
  // Writing back what was read leaves existing values alone and creates missing ones as 1.
  for (const char16_t* name : {kShowTitle, kShowSeek, kShowButtons}) WriteTodaySetting(name, ReadTodaySetting(name, 1));
}

// ---- Options dialog ----------------------------------------------------------------------------------

namespace {

gdi::HFONT g_headingFont = nullptr;

// Rounds to the nearest pixel, so Sy(1) is 1 at 120 dpi and 2 at 144. InitDisplayScale must have
// run first.
int Sy(int n) { return (orv::ScreenDpiY * n + 48) / 96; }

bool Checked(ui::HWND dialog, int id) {
  return ui::SendMessage(dlg::GetDlgItem(dialog, id), ctl::BM_GETCHECK, 0, 0) == ctl::BST_CHECKED;
}

void SetChecked(ui::HWND dialog, int id, bool on) {
  ui::SendMessage(dlg::GetDlgItem(dialog, id), ctl::BM_SETCHECK, on ? ctl::BST_CHECKED : ctl::BST_UNCHECKED, 0);
}

void RefreshOptionsPreview(ui::HWND dialog) {
  HBITMAP bitmap = nullptr;
  // The first skin picture found serves as the sample; if there is none, the preview is sent null.
  for (const char16_t* base : {u"ovtoday_buttons", u"ovtoday_trackbar", u"ovtoday_slider"})
    if ((bitmap = FindSkinBitmap(base, orv::ScreenDpiX)) != nullptr) break;
  const int hue = ReadTodaySetting(kHueAdj, 0), saturation = ReadTodaySetting(kSatAdj, 0);
  // With both shifts at zero, or the option off, the picture is shown as loaded.
  if (bitmap && ReadTodaySetting(kAdjustColors, 0) && (hue != 0 || saturation != 0))
    bitmap = orv::AdjustBitmapColours(bitmap, hue, saturation);
  const ui::HWND preview = dlg::GetDlgItem(dialog, kIdPreview);
  ui::SendMessage(preview, ui::WM_USER, 0, reinterpret_cast<ui::LPARAM>(bitmap));
  ui::InvalidateRect(preview, nullptr, true);
}

void InitSlider(ui::HWND dialog, int id, int low, int high, int page, int line, int position) {
  const ui::HWND slider = dlg::GetDlgItem(dialog, id);
  // The range is set before the position, because a trackbar limits the position to its current
  // range and would lose a stored -90.
  ui::SendMessage(slider, ctl::TBM_SETRANGEMIN, 0, low);
  ui::SendMessage(slider, ctl::TBM_SETRANGEMAX, 0, high);
  ui::SendMessage(slider, ctl::TBM_SETPAGESIZE, 0, page);
  ui::SendMessage(slider, ctl::TBM_SETLINESIZE, 0, line);
  ui::SendMessage(slider, ctl::TBM_SETPOS, 1, position);
}

void InitOptions(ui::HWND dialog) {
  orv::InitDisplayScale();
  orv::SHINITDLGINFO info;
  info.dwMask = orv::SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = orv::SHIDIF_DONEBUTTON | orv::SHIDIF_SIZEDLG;
  orv::ShellInitDialog(&info);

  gdi::HDC dc = ui::GetDC(dialog);
  gdi::LOGFONT font;
  if (gdi::HGDIOBJ current = gdi::GetCurrentObject(dc, gdi::OBJ_FONT)) gdi::GetObject(current, sizeof font, &font);
  // A negative height asks for the character height without internal leading. 17/144 of an inch is
  // 8.5 points, which gives 11 pixels at 96 dpi.
  font.lfHeight = -(gdi::GetDeviceCaps(dc, gdi::LOGPIXELSY) * 17 / 144);
  font.lfWidth = 0;
  font.lfWeight = 700;
  std::u16string_view face = u"Tahoma";
  face.copy(font.lfFaceName, face.size());
  // string_view::copy writes no terminator.
  font.lfFaceName[face.size()] = u'\0';
  ui::ReleaseDC(dialog, dc);
  // Frees the font of an earlier initialisation before the handle is replaced.
  if (g_headingFont) gdi::DeleteObject(g_headingFont);
  g_headingFont = gdi::CreateFontIndirect(&font);

  SetChecked(dialog, kIdShowTitle, ReadTodaySetting(kShowTitle, 1) != 0);
  SetChecked(dialog, kIdShowSeek, ReadTodaySetting(kShowSeek, 1) != 0);
  SetChecked(dialog, kIdShowButtons, ReadTodaySetting(kShowButtons, 1) != 0);
  SetChecked(dialog, kIdAdjustColors, ReadTodaySetting(kAdjustColors, 0) != 0);
  InitSlider(dialog, kIdHue, -180, 180, 60, 5, ReadTodaySetting(kHueAdj, 0));
  InitSlider(dialog, kIdSaturation, -255, 255, 128, 32, ReadTodaySetting(kSatAdj, 0));
  // The preview gets its window procedure before the first refresh, since that refresh sends it
  // the bitmap in a WM_USER message.
  ui::SetWindowLongPtr(dlg::GetDlgItem(dialog, kIdPreview), ui::GWL_WNDPROC,
                       reinterpret_cast<ui::LONG_PTR>(&orv::SkinPreviewProc));
  RefreshOptionsPreview(dialog);
}

void PaintOptions(ui::HWND dialog) {
  ui::PAINTSTRUCT paint;
  gdi::HDC dc = ui::BeginPaint(dialog, &paint);
  ui::RECT client;
  ui::GetClientRect(dialog, &client);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
  const int y = Sy(23);
  gdi::MoveToEx(dc, 0, y, nullptr);
  gdi::LineTo(dc, client.right, y);
  // The line under the heading is two pixels thick once a scaled pixel is more than one, as at 144
  // dpi.
  if (Sy(1) != 1) {
    gdi::MoveToEx(dc, 0, y + 1, nullptr);
    gdi::LineTo(dc, client.right, y + 1);
  }
  // The old pen goes back before EndPaint, so the device context is returned as it was received.
  gdi::SelectObject(dc, old);
  ui::EndPaint(dialog, &paint);
}

}  // namespace

intptr_t OptionsDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitOptions(dialog); return 1;
    case ui::WM_PAINT: PaintOptions(dialog); return 0;
    case ui::WM_CTLCOLORSTATIC: {
      const auto control = reinterpret_cast<ui::HWND>(lParam);
      // Only the heading gets its own colours; 0 leaves the other labels to the default handling.
      if (dlg::GetDlgCtrlID(control) != kIdHeading) return 0;
      const auto dc = reinterpret_cast<gdi::HDC>(wParam);
      if (g_headingFont) gdi::SelectObject(dc, g_headingFont);
      gdi::SetTextColor(dc, gdi::GetSysColor(gdi::COLOR_ACTIVECAPTION));
      gdi::SetBkColor(dc, 0xFFFFFF);
      // The brush fills the area behind the text, so it has to match the white background colour
      // set above.
      return reinterpret_cast<intptr_t>(gdi::GetStockObject(gdi::WHITE_BRUSH));
    }
    case ui::WM_COMMAND: {
      const int id = ui::LOWORD(wParam);
      if (id == dlg::IDOK) {
        WriteTodaySetting(kShowTitle, Checked(dialog, kIdShowTitle));
        WriteTodaySetting(kShowSeek, Checked(dialog, kIdShowSeek));
        WriteTodaySetting(kShowButtons, Checked(dialog, kIdShowButtons));
        dlg::EndDialog(dialog, 1);
        return 1;
      }
      // The colour option and both shifts were stored when they changed, so cancelling does not
      // undo them.
      if (id == dlg::IDCANCEL) {
        // Escape leaves the three Show values as they were.
        dlg::EndDialog(dialog, 0);
        return 1;
      }
      if (id == kIdAdjustColors && ui::HIWORD(wParam) == ctl::BN_CLICKED) {
        WriteTodaySetting(kAdjustColors, Checked(dialog, kIdAdjustColors));
        RefreshOptionsPreview(dialog);
      } else if (id == kIdReset) {
        WriteTodaySetting(kHueAdj, 0);
        // Moving a slider by message raises no WM_HSCROLL, so the zeros are written here
        // explicitly.
        ui::SendMessage(dlg::GetDlgItem(dialog, kIdHue), ctl::TBM_SETPOS, 1, 0);
        WriteTodaySetting(kSatAdj, 0);
        ui::SendMessage(dlg::GetDlgItem(dialog, kIdSaturation), ctl::TBM_SETPOS, 1, 0);
        RefreshOptionsPreview(dialog);
      }
      return 0;
    }
    case ui::WM_HSCROLL: {
      const auto control = reinterpret_cast<ui::HWND>(lParam);
      const int id = dlg::GetDlgCtrlID(control);
      if (id != kIdHue && id != kIdSaturation) return 0;
      const int code = ui::LOWORD(wParam);
      // The position comes as 16 bits and must be widened with its sign: 0xFFA6 is -90, not 65446.
      int value = static_cast<int16_t>(ui::HIWORD(wParam));
      // Only the two thumb codes carry a position; for keys and clicks in the channel the control
      // is asked.
      if (code != ctl::TB_THUMBPOSITION && code != ctl::TB_THUMBTRACK)
        value = static_cast<int>(ui::SendMessage(control, ctl::TBM_GETPOS, 0, 0));
      WriteTodaySetting(id == kIdHue ? kHueAdj : kSatAdj, value);
      // While the thumb is dragged the value is stored but the picture is not rebuilt; that waits
      // for the next other scroll code.
      if (code != ctl::TB_THUMBTRACK) RefreshOptionsPreview(dialog);
      return 0;
    }
    case ui::WM_DESTROY:
      if (g_headingFont) gdi::DeleteObject(g_headingFont);
      // Cleared so that opening the dialog again does not delete the same font twice.
      g_headingFont = nullptr;
      return 0;
    default: return 0;
  }
}

// ---- Registration ------------------------------------------------------------------------------------

namespace {

std::u16string ItemKeyPath() { return std::u16string(orv::today::kItemsKey) + u"\\" + kItemKeyName; }

void SetString(reg::HKEY key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and includes the terminator: 12 characters make 26 bytes.
  reg::RegSetValueEx(key, name, reg::REG_SZ, text.c_str(), static_cast<reg::DWORD>((text.size() + 1) * 2));
}

void SetDword(reg::HKEY key, const char16_t* name, reg::DWORD value) {
  reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
}

}  // namespace

int32_t RegisterItem() {
  // The address of a function in this library finds the library's own file, not that of the
  // process that loaded it.
  const std::u16string library = plat::modules::GetModulePathFromAddress(reinterpret_cast<const void*>(&RegisterItem));
  // Checked before the old key is deleted, so a failure here leaves an existing registration
  // intact.
  if (library.empty() || library[0] != u'/') return orv::E_FAIL;
  const std::u16string path = ItemKeyPath();
  // Starting from an empty key leaves no values of an earlier registration behind. The result is
  // ignored, as there may be no key yet.
  reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, path.c_str());
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, path.c_str(), &key) != reg::ERROR_SUCCESS) return orv::E_FAIL;
  SetString(key, u"", kItemKeyName);
  SetString(key, orv::today::kValueDll, library);
  SetDword(key, orv::today::kValueEnabled, 0);
  SetDword(key, orv::today::kValueFlags, 0);
  SetDword(key, orv::today::kValueOptions, 1);
  SetDword(key, orv::today::kValueOrder, 10);
  SetDword(key, orv::today::kValueType, 4);
  SetDword(key, orv::today::kValueSelectability, 2);
  reg::RegCloseKey(key);
  // The player's installation entry, as the device's installer wrote it: the folder the library ships in.
  const std::u16string folder = library.substr(0, library.find_last_of(u'/'));
  // LaunchPlayer reads this folder and adds "/orvanto". A library directly under the root gives an
  // empty folder, which is stored as "/" because LaunchPlayer refuses an empty path.
  reg::RegistrySetString(reg::HKEY_LOCAL_MACHINE, orv::today::kInstallKey, orv::today::kValueInstallDir,
                         folder.empty() ? u"/" : folder.c_str());
  return 0;
}

int32_t UnregisterItem() {
  // Deleted before the broadcast, so a Today screen that reads its list again no longer finds the
  // item.
  reg::RegDeleteKey(reg::HKEY_LOCAL_MACHINE, ItemKeyPath().c_str());
  plat::ipc::NamedEvent running = plat::ipc::NamedEvent::Create(kRunningEventName, false, false);
  // Creating the event is only a probe: if it already existed, someone else holds it and the
  // broadcast is worth sending.
  if (running.valid() && running.error() == plat::ipc::ERROR_ALREADY_EXISTS) {
    uintptr_t result = 0;
    // The timeout applies to each window in turn, so several slow windows can take longer than
    // 5000 ms together.
    ui::SendMessageTimeout(ui::HWND_BROADCAST, ui::WM_SETTINGCHANGE, orv::today::kSettingChangeTodayItems, 0,
                           ui::SMTO_ABORTIFHUNG, 5000, &result);
  }
  running.Close();
  // The Today screens get a moment to let the library go before the caller removes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return 0;
}

}  // namespace today
