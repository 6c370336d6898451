// The Skins page: the skin files beside the program and in the data folder (those made for another
// platform left out), a preview of the chosen one, and the colour adjustment, which acts at once.
#include <algorithm>
#include <memory>
#include <string>

#include "app/options/options_pages.h"
#include "app/options/option_model.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "foundation/dialog_adapt.h"
#include "foundation/dialog_init.h"
#include "foundation/known_folders.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/skin_preview.h"
#include "platform/controls/combobox.h"
#include "platform/controls/trackbar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/shell.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "skin/dib.h"
#include "skin/image_loaders.h"
#include "skin/skin_packages.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

constexpr int kSkinCombo = 1040;
constexpr int kPreview = 1035;
constexpr int kAdjustCheck = 1029;
constexpr int kResetButton = 1065;
constexpr int kHueBar = 1044;
constexpr int kSatBar = 1043;
constexpr int kSipDown = 1;
constexpr int kSipForceDown = 2;

// What the page started with, to tell whether its apply has anything to reload.
struct SkinsPageState {
  // The file name without its folder; empty when the default skin is in use, just as ApplySkins
  // names the default entry.
  std::u16string fileName;
  // The colours are also what CancelColours puts back.
  int32_t adjustColors = 0, hue = 0, saturation = 0;
};

SkinsPageState* StateOf(ui::HWND page) {
  return reinterpret_cast<SkinsPageState*>(ui::GetWindowLongPtr(page, dlg::DWL_USER));
}

// Shows the wait cursor for the length of a scope, whichever way it is left. Copying is ruled out
// because each copy's destructor would switch the cursor off again.
class WaitCursor {
 public:
  WaitCursor() { ui::SetWaitCursor(true); }
  ~WaitCursor() { ui::SetWaitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

std::u16string SelectedText(ui::HWND page) {
  const auto index = dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative value when nothing is selected; callers see that as an empty
  // text.
  if (index < 0) return {};
  const auto length = dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_GETLBTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (length <= 0) return {};
  // CB_GETLBTEXTLEN does not count the terminator that CB_GETLBTEXT writes: a name of 8 characters
  // needs 9 here and is cut back to 8 afterwards.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_GETLBTEXT, static_cast<ui::WPARAM>(index),
                          reinterpret_cast<ui::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// The entry with exactly that text (case counts), -1 when none.
int FindExact(ui::HWND page, const std::u16string& text) {
  const auto count = dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_GETCOUNT, 0, 0);
  for (int i = 0; i < count; ++i) {
    const auto length = dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_GETLBTEXTLEN, static_cast<ui::WPARAM>(i), 0);
    // Entries of another length cannot match, so their text is not fetched.
    if (length != static_cast<ui::LRESULT>(text.size())) continue;
    std::u16string entry(static_cast<size_t>(length) + 1, u'\0');
    dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_GETLBTEXT, static_cast<ui::WPARAM>(i),
                            reinterpret_cast<ui::LPARAM>(entry.data()));
    entry.resize(static_cast<size_t>(length));
    if (entry == text) return i;
  }
  return -1;
}

void FillSkinCombo(ui::HWND page) {
  WaitCursor wait;
  for (const std::u16string& path : FindFilesInProgramFolder(BuildSkinFileFilter(-1), true)) {
    if (!SkinMatchesPlatform(path)) continue;
    const std::u16string name = GetFileNamePart(path);
    // A skin file found in more than one folder is listed once, by its name; the folder is
    // searched for again when the name is used.
    if (name.empty() || FindExact(page, name) >= 0) continue;
    dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name.c_str()));
  }
  const std::u16string defaultName = OptionsString(1501);
  // Inserted last and at index 0, which pushes the others down. InitSkins and ApplySkins both rely
  // on index 0 being the default skin.
  dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_INSERTSTRING, 0, reinterpret_cast<ui::LPARAM>(defaultName.c_str()));
}

// Turns the selected entry into a path. The default entry has no file name of its own, so its path
// comes from the settings and is then fitted to the screen's size; other entries are looked up by
// name. Empty when nothing is selected.
std::u16string PreviewSkinPath(ui::HWND page) {
  const std::u16string text = SelectedText(page);
  if (text.empty()) return {};
  if (text == OptionsString(1501)) {
    std::u16string path = GetSettings().GetDefaultSkinPath();
    SelectSkinForScreen(&path, ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN), false);
    return path;
  }
  return FindFirstFileOnSearchPath(text, true);
}

// Rebuilds the preview from the selection and the colour settings, so those settings must be
// written before it is called.
void UpdatePreview(ui::HWND page) {
  const Settings& settings = GetSettings();
  gdi::HBITMAP bitmap = nullptr;
  const std::u16string skin = PreviewSkinPath(page);
  std::u16string picture;
  bool temporary = false;
  if (!skin.empty() && FindSkinPreview(skin, &picture, &temporary)) {
    gdi::HBITMAP mask = nullptr;
    bitmap = LoadImageFileForWindow(page, picture.c_str(), false, &mask);
    // With both shifts at 0 the picture would stay as it is, so that work is skipped.
    if (bitmap && settings.adjustColors && (settings.adjustColorsHue != 0 || settings.adjustColorsSat != 0))
      bitmap = AdjustBitmapColours(bitmap, settings.adjustColorsHue, settings.adjustColorsSat);
    // The preview is given only the bitmap, so the mask that came with it is freed here.
    if (mask) gdi::DeleteObject(mask);
    // Comes after the picture has been loaded from that file; the flag tells whether it was a
    // temporary one.
    DeleteExtractedSkinFile(picture, temporary);
  }
  ui::HWND preview = dlg::GetDlgItem(page, kPreview);
  // Sent with a null bitmap too, when no picture was found or loaded.
  ui::SendMessage(preview, ui::WM_USER, 0, reinterpret_cast<ui::LPARAM>(bitmap));
  ui::InvalidateRect(preview, nullptr, true);
}

constexpr int kHueRange = 180, kSatRange = 255;

void SetUpBar(ui::HWND page, int id, int range, int pageSize, int lineSize, int position) {
  ui::HWND bar = dlg::GetDlgItem(page, id);
  // Both ends are packed as 16-bit words: -180 travels as 0xFF4C and is read back as a signed
  // value. The range is set before the position, because a trackbar limits its position to the
  // range it has.
  ui::SendMessage(bar, ctl::TBM_SETRANGE, 1, ui::MAKELPARAM(static_cast<uint16_t>(-range), static_cast<uint16_t>(range)));
  ui::SendMessage(bar, ctl::TBM_SETPAGESIZE, 0, pageSize);
  ui::SendMessage(bar, ctl::TBM_SETLINESIZE, 0, lineSize);
  ui::SendMessage(bar, ctl::TBM_SETPOS, 1, position);
}

void InitSkins(ui::HWND page) {
  Settings& settings = GetSettings();
  plat::shell::SHSipPreference(page, kSipDown);
  SHINITDLGINFO info;
  info.dwMask = SHIDIM_FLAGS;
  info.hDlg = page;
  info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLG;
  ShellInitDialog(&info);
  AdaptDialogControls(page, 0, nullptr, 0);
  // The snapshot is taken before the controls can change the settings, so that apply can compare
  // with it and cancel can restore it.
  auto* state = new SkinsPageState;
  state->adjustColors = settings.adjustColors;
  state->hue = settings.adjustColorsHue;
  state->saturation = settings.adjustColorsSat;
  ui::SetWindowLongPtr(page, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(state));
  dlg::CheckDlgButton(page, kAdjustCheck, settings.adjustColors != 0 ? 1 : 0);
  // The stored values as the bars can show them (a hand-edited one may lie beyond, even at INT32_MIN).
  SetUpBar(page, kHueBar, kHueRange, 60, 20, -std::clamp(settings.adjustColorsHue, -kHueRange, kHueRange));
  // The sign is turned because a vertical trackbar has its lowest position at the top. A stored
  // 300 is limited to 255 and shown at -255, the top end; the setting itself stays 300 until the
  // bar is moved.
  SetUpBar(page, kSatBar, kSatRange, 128, 32, -std::clamp(settings.adjustColorsSat, -kSatRange, kSatRange));
  // Must come before the selection below, which searches the filled list.
  FillSkinCombo(page);
  const std::u16string stored = settings.LoadSkinPath();
  if (!stored.empty()) {
    state->fileName = GetFileNamePart(stored);
    // When the stored skin is not in the list FindExact gives -1, which leaves nothing selected.
    dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_SETCURSEL,
                            static_cast<ui::WPARAM>(FindExact(page, state->fileName)), 0);
  } else {
    dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_SETCURSEL, 0, 0);
  }
  // The procedure is put in before the first UpdatePreview, whose WM_USER is meant for it.
  ui::SetWindowLongPtr(dlg::GetDlgItem(page, kPreview), ui::GWL_WNDPROC,
                       reinterpret_cast<ui::LONG_PTR>(&SkinPreviewProc));
  UpdatePreview(page);
}

// Bottoms of the preview and both bars 3 pixels above the client's bottom.
void StretchToBottom(ui::HWND page, int clientHeight) {
  for (int id : {kPreview, kHueBar, kSatBar}) {
    ui::HWND control = dlg::GetDlgItem(page, id);
    if (!control) continue;
    ui::RECT box;
    ui::GetWindowRect(control, &box);
    // In a client 200 high, a control whose top is at 50 becomes 147 high and ends at 197. The top
    // stays in place through SWP_NOMOVE, and a client too low for the control gives height 0.
    const int height = clientHeight - 3 - ControlOrigin(page, control).y;
    ui::SetWindowPos(control, nullptr, 0, 0, box.right - box.left, height > 0 ? height : 0,
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER);
  }
}

void OnVerticalScroll(ui::HWND page, ui::WPARAM wParam, ui::HWND bar) {
  const int id = static_cast<int>(ui::GetWindowLong(bar, ui::GWL_ID));
  // Scroll messages of other controls must not reach the settings.
  if (id != kHueBar && id != kSatBar) return;
  const uint16_t code = ui::LOWORD(wParam);
  // The two thumb codes carry the position in the high word, signed: 0xFFC4 is -60. For the other
  // codes that word holds no position, so the bar is asked.
  const int position = code == ctl::TB_THUMBPOSITION || code == ctl::TB_THUMBTRACK
                           ? static_cast<int16_t>(ui::HIWORD(wParam))
                           : static_cast<int>(ui::SendMessage(bar, ctl::TBM_GETPOS, 0, 0));
  // The sign is turned back from SetUpBar's: position -60 stores 60.
  Settings& settings = GetSettings();
  (id == kHueBar ? settings.adjustColorsHue : settings.adjustColorsSat) = -position;
  // While the thumb is dragged the setting follows, but the preview waits for the release, since
  // each update finds and loads the picture again.
  if (code != ctl::TB_THUMBTRACK) UpdatePreview(page);
}

void OnCommand(ui::HWND page, ui::WPARAM wParam) {
  const int id = ui::LOWORD(wParam);
  const uint16_t code = ui::HIWORD(wParam);
  Settings& settings = GetSettings();
  if (id == kAdjustCheck) {
    settings.adjustColors = dlg::IsDlgButtonChecked(page, kAdjustCheck) != 0 ? 1 : 0;
    UpdatePreview(page);
  } else if (id == kResetButton) {
    // TBM_SETPOS sends no scroll message, so the settings are reset here and the preview updated
    // below. The check box keeps its state.
    settings.adjustColorsHue = 0;
    settings.adjustColorsSat = 0;
    dlg::SendDlgItemMessage(page, kHueBar, ctl::TBM_SETPOS, 1, 0);
    dlg::SendDlgItemMessage(page, kSatBar, ctl::TBM_SETPOS, 1, 0);
    UpdatePreview(page);
  } else if (id == kSkinCombo && (code == ctl::CBN_SELCHANGE || code == ctl::CBN_EDITCHANGE)) {
    UpdatePreview(page);
  }
}

intptr_t ApplySkins(ui::HWND page) {
  if (ConsumePendingOk(page)) return 1;
  const SkinsPageState* state = StateOf(page);
  Settings& settings = GetSettings();
  const auto index = dlg::SendDlgItemMessage(page, kSkinCombo, ctl::CB_GETCURSEL, 0, 0);
  // The default entry is recognised by its index and saved as an empty name, not as its displayed
  // text.
  const std::u16string name = index == 0 ? std::u16string() : SelectedText(page);
  const bool sameColours = state && state->adjustColors == settings.adjustColors && state->hue == settings.adjustColorsHue &&
                           state->saturation == settings.adjustColorsSat;
  // With the same skin and the same colours there is nothing to save or reload. Names differing
  // only in case count as the same.
  if (state && sameColours && plat::text::EqualsNoCase(name, state->fileName))
    return AnswerNotify(page, dlg::PSNRET_NOERROR);
  // The stored name is resolved on the search path: the loader takes a path, not a bare name.
  settings.SaveSkinPath(name, false);
  WaitCursor wait;
  // Takes no name, so the choice has to be saved before this call.
  LoadCurrentSkin(true);
  return AnswerNotify(page, dlg::PSNRET_NOERROR);
}

// The colour controls write the settings at once for the preview; a cancelled sheet takes them back.
void CancelColours(ui::HWND page) {
  // Only the colours need restoring, because the chosen skin is not saved before ApplySkins.
  const SkinsPageState* state = StateOf(page);
  if (!state) return;
  Settings& settings = GetSettings();
  settings.adjustColors = state->adjustColors;
  settings.adjustColorsHue = state->hue;
  settings.adjustColorsSat = state->saturation;
}

}  // namespace

intptr_t OptionsSkinsPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitSkins(page); return 1;
    case ui::WM_COMMAND: OnCommand(page, wParam); return 0;
    case ui::WM_VSCROLL:
      // lParam is 0 when the message comes from a window's own scroll bar and not from a control.
      if (lParam) OnVerticalScroll(page, wParam, reinterpret_cast<ui::HWND>(lParam));
      return 0;
    case ui::WM_SIZE: StretchToBottom(page, ui::HIWORD(static_cast<uintptr_t>(lParam))); return 0;
    case ui::WM_ACTIVATE:
      // A low word of 0 means that the page is being deactivated.
      plat::shell::SHSipPreference(page, ui::LOWORD(wParam) != 0 ? kSipForceDown : kSipDown);
      return 0;
    case ui::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (header && header->code == dlg::PSN_APPLY) return ApplySkins(page);
      // PSN_RESET is the sheet's notice that it is being cancelled.
      if (header && header->code == dlg::PSN_RESET) CancelColours(page);
      return 0;
    }
    case ui::WM_DESTROY:
      // Frees the state InitSkins made. Deleting null does nothing, and the cleared slot keeps
      // StateOf from returning the freed pointer.
      delete StateOf(page);
      ui::SetWindowLongPtr(page, dlg::DWL_USER, 0);
      return 0;
    default: return 0;
  }
}

}  // namespace orv
