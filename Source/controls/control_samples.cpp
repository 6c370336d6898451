/*
 * Shows one of three demonstration pages as a modal dialog: an option tree, a combo box with a
 * number editor, or a select bar above a list. Run passes the chosen page as the dialog's creation
 * parameter, and SampleProc builds that page's controls while it handles WM_INITDIALOG. After that
 * the child ids steer the work: notifications go to the option tree when there is one, and OK or
 * Cancel releases the tree or the spin edit before the dialog ends. Most option rows are bound to
 * fields of Settings, while two carry text of their own.
 */
#include "controls/control_samples.h"

#include <array>
#include <cstdint>
#include <string>

#include "controls/option_tree.h"
#include "controls/select_bar.h"
#include "controls/spin_edit.h"
#include "foundation/dialog_init.h"
#include "foundation/settings.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/listbox.h"
#include "platform/controls/look.h"
#include "platform/controls/menus.h"
#include "platform/controls/tree_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

// Travels through DialogBoxIndirectParam as an LPARAM and is cast back in WM_INITDIALOG, where a
// value other than the first two lands in the select bar branch.
enum class Sample { OptionTree, ChoiceCombo, SelectBar };

// The tree and combo ids also tell SampleProc which page is up, through GetDlgItem, so they must
// stay distinct.
constexpr int kSampleTree = 1000;
constexpr int kSampleCombo = 1001;
constexpr int kSampleBar = 1002;

// A captioned popup without controls; the sample makes its own.
constexpr uint8_t kSampleTemplate[] = {
    0x00, 0x00, 0xC0, 0x80,                  // WS_POPUP | WS_CAPTION
    0,    0,    0,    0,                     // no extended style
    0,    0,                                 // no controls
    0,    0,    0,    0,    100, 0, 100, 0,  // 100 x 100 units
    0,    0,    0,    0,    0,   0,          // no menu, the dialog class, no title
};

// Three sizes in turn: a tap moves on at once, no editor opens.
class FontSizeChoice : public OptionValue {
 public:
  std::u16string RestoreText(int32_t) override { return Text(0); }
  std::u16string Text(int32_t) override { return kTexts[static_cast<size_t>(which_)]; }
  void StoreText(int32_t, std::u16string_view) override {}
  // Steps which_ round the three texts and hands the new one back through buffer: from the initial
  // 1 (Medium font) it goes to 2 (Large font), then (2 + 1) % 3 = 0 (Small font). The buffer needs
  // room for the longest text, 11 characters, and the zero written after it.
  bool BeginEdit(ui::HWND, int32_t, char16_t* buffer) override {
    which_ = (which_ + 1) % 3;
    const std::u16string text = Text(0);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
  }

 private:
  static constexpr std::array<const char16_t*, 3> kTexts = {u"Small font", u"Medium font", u"Large font"};
  // Index into kTexts, kept within 0 to 2 by the modulo in BeginEdit; Text does no range check of
  // its own.
  int which_ = 1;
};

// A row with fixed text: StoreText drops what it is given, so an edit cannot change what Text
// returns.
class FolderValue : public OptionValue {
 public:
  std::u16string RestoreText(int32_t) override { return u"Music folder: ~/Music"; }
  std::u16string Text(int32_t) override { return RestoreText(0); }
  void StoreText(int32_t, std::u16string_view) override {}
};

// One bit of a settings word.
class LibraryBit : public OptionItem {
 public:
  bool IsChecked() override { return (GetSettings().libraryBehaviorFlags & 1) != 0; }
  // Touches bit 0 alone so that the other flags in the word survive: 6 becomes 7 when switched on
  // and 6 again when switched off.
  void SetChecked(bool on) override {
    int32_t& flags = GetSettings().libraryBehaviorFlags;
    flags = on ? (flags | 1) : (flags & ~1);
  }
};

// A small note on a blue square.
gdi::HICON SampleIcon() {
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  // Made compatible with the screen, not with dc: a fresh memory DC holds a 1 x 1 monochrome
  // bitmap, and a bitmap compatible with that would lose the blue.
  gdi::HBITMAP image = gdi::CreateCompatibleBitmap(screen, 16, 16);
  gdi::ReleaseDC(nullptr, screen);
  gdi::HBITMAP mask = gdi::CreateBitmap(16, 16, 1, 1, nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, image);
  // Right and bottom edges are exclusive, so the stem is 2 pixels wide (columns 7 and 8) and 9
  // high, and the head is 5 x 4.
  const ui::RECT all{0, 0, 16, 16}, note{7, 3, 9, 12}, head{4, 9, 9, 13};
  gdi::HBRUSH blue = gdi::CreateSolidBrush(gdi::RGB(40, 90, 170));
  gdi::FillRect(dc, &all, blue);
  gdi::FillRect(dc, &note, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::WHITE_BRUSH)));
  gdi::FillRect(dc, &head, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::WHITE_BRUSH)));
  gdi::DeleteObject(blue);
  // Selecting the mask also takes the colour bitmap out of the DC. A mask bit of 0 lets the colour
  // pixel through, so the black fill makes the whole square opaque.
  gdi::SelectObject(dc, mask);
  gdi::FillRect(dc, &all, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  gdi::ICONINFO info;
  info.hbmMask = mask;
  info.hbmColor = image;
  gdi::HICON icon = gdi::CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are still this function's to delete. The icon
  // belongs to the caller, which has to destroy it.
  gdi::DeleteObject(mask);
  gdi::DeleteObject(image);
  return icon;
}

// Adds the rows from top to bottom. Each group opened here, the check group included, is closed by
// its own EndOptionGroup, and the calls must stay paired.
void BuildOptionTree(ui::HWND tree) {
  InitOptionTree(tree);
  AddOptionGroup(tree, kOptionMarkTriangle, u"Playlist");
  AddOptionCheck(
      tree, u"Show outlines", [](const Settings& s) { return s.showOutlines; },
      [](Settings& s, int32_t v) { s.showOutlines = v; });
  AddOptionCheck(
      tree, u"Show the elapsed time", [](const Settings& s) { return s.showingElapsed; },
      [](Settings& s, int32_t v) { s.showingElapsed = v; });
  EndOptionGroup(tree);
  AddOptionGroup(tree, kOptionMarkNone, u"Visualization");
  // The three rows share one getter and setter on visMode and differ in the value they stand for,
  // so Oscilloscope stands for a stored 1.
  for (auto [text, value] : {std::pair{u"Spectrum", 0}, std::pair{u"Oscilloscope", 1}, std::pair{u"Off", 2}})
    AddOptionRadio(
        tree, text, value, [](const Settings& s) { return s.visMode; }, [](Settings& s, int32_t v) { s.visMode = v; });
  EndOptionGroup(tree);
  AddOptionCheckGroup(
      tree, u"Load equalizer presets", [](const Settings& s) { return s.autoLoadEqEnabled; },
      [](Settings& s, int32_t v) { s.autoLoadEqEnabled = v; });
  AddOptionCheck(
      tree, u"Only when the list has none", [](const Settings& s) { return s.autoLoadEqEnabled; },
      [](Settings& s, int32_t v) { s.autoLoadEqEnabled = v; });
  EndOptionGroup(tree);
  AddOptionValueItem(tree, kOptionMarkSmallRadio, 0, new FontSizeChoice, true);
  AddOptionValueItem(tree, kOptionMarkArrows, 0, new FolderValue, true);
  gdi::HICON icon = SampleIcon();
  // The mark argument carries the address of the local icon handle here, where the other groups
  // pass a kOptionMark constant. The handle is destroyed right after the call, so nothing may draw
  // from it later.
  AddOptionGroup(tree, reinterpret_cast<uintptr_t>(&icon), u"Library");
  gdi::DestroyIcon(icon);
  AddOptionItemCheck(tree, u"Keep missing files", new LibraryBit, true);
  EndOptionGroup(tree);
}

void ShowChoiceCombo(ui::HWND dialog, const ui::RECT& client) {
  const ctl::Look& look = ctl::CurrentLook();
  // With a padding of 4 and a line height of 16, margin is 8 and row is 24: the label sits at y =
  // 8 and the combo at 2 * 8 + 16 = 32.
  const int margin = 2 * look.padding, row = look.lineHeight + 2 * look.padding;
  ui::CreateWindowEx(0, ctl::WC_STATIC, u"Sleep timer:", ui::WS_CHILD | ui::WS_VISIBLE, margin, margin,
                     client.right - 2 * margin, look.lineHeight, dialog, nullptr, nullptr, nullptr);
  ui::HWND combo = ui::CreateWindowEx(0, ctl::WC_COMBOBOX, u"", ui::WS_CHILD | ui::WS_VISIBLE | ctl::CBS_DROPDOWNLIST,
                                      margin, 2 * margin + look.lineHeight, client.right - 2 * margin, row, dialog,
                                      reinterpret_cast<void*>(uintptr_t{kSampleCombo}), nullptr, nullptr);
  // The combo is named by dialog and id, so it must already exist at this point.
  AttachSpinEdit(dialog, kSampleCombo, u"Do not use a sleep timer", u"Turn device off after %d minutes", 1, 30);
  ui::SetFocus(combo);
  // Space opens the number editor over the digits.
  ui::SendMessage(combo, ui::WM_CHAR, u' ', 0);
}

void ShowSelectBar(ui::HWND dialog, const ui::RECT& client) {
  auto* bar = new CeSelectBar(dialog, ui::WS_VISIBLE, kSampleBar);
  ctl::HMENU lists = ctl::CreatePopupMenu();
  ctl::AppendMenu(lists, ctl::MF_STRING, 1, u"Now Playing");
  ctl::AppendMenu(lists, ctl::MF_STRING, 2, u"Local Content");
  bar->SetItemLabel(0, u"Road trip songs for the long drive north", nullptr);
  bar->SetItemMenu(0, u"Playlists", lists, nullptr);
  ctl::HMENU tools = ctl::CreatePopupMenu();
  ctl::AppendMenu(tools, ctl::MF_STRING, 3, u"Sort");
  bar->SetItemLabel(1, u"Tools", nullptr);
  bar->SetItemMenu(1, u"Tools", tools, nullptr);
  bar->SetItemKey(1, u'#');
  gdi::SIZE size{};
  // Measured once both items have their labels and menus. The list takes the rest: with a client
  // height of 480 and a bar of 40 it starts at y = 40 and is 440 high. LBS_NOINTEGRALHEIGHT stops
  // it from shrinking to whole rows and leaving a gap below.
  bar->GetPreferredSize(&size);
  ui::HWND list = ui::CreateWindowEx(0, ctl::WC_LISTBOX, u"", ui::WS_CHILD | ui::WS_VISIBLE | ctl::LBS_NOINTEGRALHEIGHT,
                                     0, size.cy, client.right, client.bottom - size.cy, dialog, nullptr, nullptr,
                                     nullptr);
  for (const char16_t* title : {u"Harbour Lights", u"Northbound", u"Pine and Granite", u"Slow River"})
    ui::SendMessage(list, ctl::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(title));
  // The window's WM_DESTROY deletes the bar with the page.
}

intptr_t SampleProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      const auto sample = static_cast<Sample>(lParam);
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON};
      // Has to come before GetClientRect: it sizes the dialog to the full screen, and the controls
      // are laid out once, from the rectangle read next.
      ShellInitDialog(&init);
      ui::RECT client;
      ui::GetClientRect(dialog, &client);
      if (sample == Sample::OptionTree) {
        ui::SetWindowText(dialog, u"Options I");
        ui::HWND tree = ui::CreateWindowEx(
            0, ctl::WC_TREEVIEW, u"",
            ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ctl::TVS_HASLINES | ctl::TVS_SHOWSELALWAYS, 0, 0,
            client.right, client.bottom, dialog, reinterpret_cast<void*>(uintptr_t{kSampleTree}), nullptr, nullptr);
        BuildOptionTree(tree);
      } else if (sample == Sample::ChoiceCombo) {
        ui::SetWindowText(dialog, u"Options II");
        ShowChoiceCombo(dialog, client);
        // 0 tells the dialog manager that the focus is already set; 1, as on the other pages,
        // would let it choose the focus itself.
        return 0;
      } else {
        ui::SetWindowText(dialog, u"Playlist");
        ShowSelectBar(dialog, client);
      }
      return 1;
    }
    case ui::WM_NOTIFY:
      if (ui::HWND tree = dlg::GetDlgItem(dialog, kSampleTree))
        return OptionTreeNotify(tree, dialog, message, wParam, lParam);
      return 0;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wParam) == dlg::IDOK || ui::LOWORD(wParam) == dlg::IDCANCEL) {
        // The cleanup runs before EndDialog, while the controls still exist. On a page without the
        // control the lookup gives null and the step is skipped.
        if (ui::HWND tree = dlg::GetDlgItem(dialog, kSampleTree)) FreeOptionTree(tree);
        if (dlg::GetDlgItem(dialog, kSampleCombo) != nullptr) DetachSpinEdit(dialog, kSampleCombo);
        dlg::EndDialog(dialog, ui::LOWORD(wParam));
        return 1;
      }
      return 0;
    default: return 0;
  }
}

void Run(Sample sample) {
  // The tree view's window class must be registered before the page creates one. The dialog call
  // below then blocks until SampleProc calls EndDialog.
  ctl::InitCommonControls();
  dlg::DialogBoxIndirectParam(plat::resources::kProgram, kSampleTemplate, nullptr, &SampleProc,
                              static_cast<ui::LPARAM>(sample));
}

}  // namespace

void ShowOptionTreeSample() { Run(Sample::OptionTree); }
void ShowChoiceComboSample() { Run(Sample::ChoiceCombo); }
void ShowSelectBarSample() { Run(Sample::SelectBar); }

}  // namespace orv
