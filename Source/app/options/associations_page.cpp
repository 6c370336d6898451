// The Associations page: one check per file type the player plays (its decoders' and the skin files'),
// registering or unregistering the player as its handler when the page applies.
#include <algorithm>
#include <string>
#include <vector>

#include "app/options/associations_page.h"
#include "app/options/options_pages.h"
#include "app/options/option_model.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "controls/option_tree.h"
#include "core/player_core.h"
#include "foundation/dialog_init.h"
#include "foundation/neighbours/skin_types.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

constexpr int kEnforceCheck = 1029;
constexpr int kTree = 1113;
constexpr uint32_t kStrFileTypes = 1500;
constexpr uint32_t kFileTypesIcon = 164;
constexpr uint32_t kPlayableFilter = 5;
constexpr size_t kMaxExtensionChars = 15;

ui::HWND Tree(ui::HWND page) { return dlg::GetDlgItem(page, kTree); }

std::u16string Upper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// Builds one group holding a check per type. CollectAssociationTypes leaves duplicates in, so a
// type that comes both from the skins and from the filter gets two checks.
void BuildTree(ui::HWND page) {
  ui::HWND tree = Tree(page);
  InitOptionTree(tree);
  // This is Dpi() / 6 rounded to nearest, which gives a 16 pixel icon at 96 dpi and 32 at 192.
  const int size = (plat::device::Dpi() + 3) / 6;
  auto icon = static_cast<gdi::HICON>(
      gdi::LoadImage(plat::resources::kProgram.data(), kFileTypesIcon, gdi::IMAGE_ICON, size, size, 0));
  // The icon goes in by address and is destroyed right after the call, so AddOptionGroup must be
  // done with it when it returns. Without an icon the group gets the triangle mark.
  AddOptionGroup(tree, icon ? reinterpret_cast<uintptr_t>(&icon) : kOptionMarkTriangle, OptionsString(kStrFileTypes).c_str());
  if (icon) gdi::DestroyIcon(icon);
  // With no player core the filter is empty and the tree lists just the skin types.
  PlayerCore* core = PeekPlayerCore();
  const std::u16string filter = core ? core->FileFilterText(kPlayableFilter) : std::u16string();
  for (const std::u16string& extension : CollectAssociationTypes(filter))
    AddOptionItemCheck(tree, extension.c_str(), new AssociationOption(extension), true);
  EndOptionGroup(tree);
  dlg::CheckDlgButton(page, kEnforceCheck, GetSettings().fileAssociationsEnforced != 0 ? 1 : 0);
}

// Keeps the tree's origin and uses its left offset as the right and bottom margin too. With the
// tree at (8, 40) in a 240 x 268 page it becomes 224 x 220. A page too small for the margins gives
// 0, not a negative size.
void PlaceTree(ui::HWND page, int width, int height) {
  ui::HWND tree = Tree(page);
  if (!tree) return;
  const ui::POINT at = ControlOrigin(page, tree);
  ui::SetWindowPos(tree, nullptr, 0, 0, std::max(width - 2 * at.x, 0), std::max(height - at.y - at.x, 0),
                   ui::SWP_NOMOVE | ui::SWP_NOZORDER);
}

intptr_t Apply(ui::HWND page) {
  if (ConsumePendingOk(page)) return 1;
  // The options must be applied before the tree that holds them is freed. WM_DESTROY frees the
  // same tree again later, so FreeOptionTree has to accept a tree already emptied.
  ApplyOptionTree(Tree(page));
  FreeOptionTree(Tree(page));
  GetSettings().fileAssociationsEnforced = dlg::IsDlgButtonChecked(page, kEnforceCheck) != 0 ? 1 : 0;
  return AnswerNotify(page, dlg::PSNRET_NOERROR);
}

}  // namespace

std::vector<std::u16string> CollectAssociationTypes(std::u16string_view filter) {
  std::vector<std::u16string> types;
  std::u16string extension;
  for (int row = 0; GetSkinFileExtension(row, &extension); ++row) {
    std::u16string type;
    // Dropping dots and stars turns a pattern such as "*.abc" into "ABC", the same form the
    // filter's types get below.
    for (char16_t c : Upper(extension))
      if (c != u'.' && c != u'*') type.push_back(c);
    types.push_back(type);
  }
  // Pairs of a description and a pattern list, up to an empty string.
  size_t at = 0;
  // Even parts are descriptions, odd ones pattern lists. "Audio\0*.mp3;*.ogg\0\0" skips part 0,
  // takes MP3 and OGG from part 1 and stops at the empty part 2.
  for (int index = 0; at < filter.size(); ++index) {
    // If the last part has no NUL, find gives npos; the clamp makes the part end with the filter,
    // and the loop then stops.
    const size_t end = std::min(filter.find(u'\0', at), filter.size());
    const std::u16string_view part = filter.substr(at, end - at);
    at = end + 1;
    if (part.empty()) break;
    if (index % 2 == 0) continue;
    for (size_t dot = part.find(u'.'); dot != std::u16string_view::npos; dot = part.find(u'.', dot + 1)) {
      const size_t stop = std::min(part.find(u';', dot + 1), part.size());
      const std::u16string_view segment = part.substr(dot + 1, stop - dot - 1);
      // The star test drops the "*" that "*.*" yields, which names no type.
      if (!segment.empty() && segment.size() <= kMaxExtensionChars && segment[0] != u'*')
        types.push_back(Upper(std::u16string(segment)));
    }
  }
  std::stable_sort(types.begin(), types.end(),
                   [](const std::u16string& a, const std::u16string& b) { return plat::text::CompareNoCase(a, b) < 0; });
  return types;
}

intptr_t OptionsAssociationsPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      SHINITDLGINFO info;
      info.dwMask = SHIDIM_FLAGS;
      info.hDlg = page;
      info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | 0x8;
      ShellInitDialog(&info);
      BuildTree(page);
      return 1;
    }
    case ui::WM_SIZE:
      PlaceTree(page, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case ui::WM_NOTIFY: {
      auto* header = reinterpret_cast<ui::NMHDR*>(lParam);
      if (!header) return 0;
      // Tested before the sender, because the apply notice concerns the whole page while the rest
      // is passed on just for the tree.
      if (header->code == dlg::PSN_APPLY) return Apply(page);
      if (header->hwndFrom == Tree(page)) return OptionTreeNotify(Tree(page), page, message, wParam, lParam);
      return 0;
    }
    // Frees the options when the page closes without having been applied.
    case ui::WM_DESTROY: FreeOptionTree(Tree(page)); return 0;
    default: return 0;
  }
}

}  // namespace orv
