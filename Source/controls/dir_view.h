#pragma once
// "dirview": a window wrapping a tree view of the device's folders, read as branches open. The owner (the
// dirview's parent) hears of every change of the selected folder and may fill a context menu; network
// folders can be added as extra roots. The tree is the dirview window's first child.
//
// Paths are native: the device root is "/", a network root is any other folder path added as a root and
// its children's paths begin with it. A path that does not fit MAX_PATH (260) units is refused, never cut.
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls/tree_view.h"
#include "platform/files/files.h"
#include "platform/ui/types.h"

namespace orv {

inline constexpr char16_t kDirViewClass[] = u"dirview";
inline constexpr int IDC_DIRVIEW_TREE = 9101;

// To the owner: the selected folder changed; lParam its path ending in '/' (sent only when it fits).
inline constexpr plat::ui::UINT WMU_DIRVIEW_FOLDER = plat::ui::WM_USER + 333;
// To the owner: wParam an empty popup menu, lParam the folder path under the pointer or 0; a nonzero
// answer shows the menu. A chosen command c is then sent to the owner as message c with the item as
// wParam; without a choice this message comes once more with the item as wParam and no path.
inline constexpr plat::ui::UINT WMU_DIRVIEW_MENU = plat::ui::WM_USER + 500;
// From the tree: the context-menu request (an NMRGINFO, the point in screen coordinates); a held stylus
// raises it, and so does F8 at the selected item.
inline constexpr plat::ui::UINT DVN_CONTEXTMENU = 1000;

// Item kinds: the image index, and the item value (a plain folder's value is 1).
enum DirViewKind : int { kDirViewFolder = 0, kDirViewStorageCard = 2, kDirViewDeviceRoot = 4, kDirViewNetworkRoot = 5 };

// `module` names the resources of the strip pictures (null: the program's). The tree starts at the device
// root and is opened down to `initialPath` as far as its folders exist. Null on failure.
plat::ui::HWND CreateDirView(const char* module, plat::ui::HWND parent, const plat::ui::RECT& rect,
                             const char16_t* initialPath);
// A folder `name` under `parent`, or a root when `parent` is null: "/" is the device root, any other
// path a network root. "." and ".." are not added: the answer is then 1 cast to an item.
plat::controls::HTREEITEM DirViewAddFolder(plat::ui::HWND tree, std::u16string_view name,
                                           plat::controls::HTREEITEM parent, bool folder, bool temporary);
// `useSelection`: delete the selected item instead (false when there is none).
bool DirViewDeleteItem(plat::ui::HWND tree, plat::controls::HTREEITEM item, bool useSelection);
// The item's folder followed by "/*.*" ("/*.*" for the device root) into `out` (MAX_PATH units); false
// with `out` empty when it does not fit.
bool GetDirViewItemPath(plat::ui::HWND tree, plat::controls::HTREEITEM item, char16_t* out);

// The subfolders of `folder` ("." and ".." left out; hidden ones only with `withHidden`), or only the
// first with `firstOnly`. False when the folder cannot be read (a folder without subfolders reads fine).
bool ReadSubfolders(std::u16string_view folder, bool withHidden, bool firstOnly,
                    std::vector<plat::files::FindData>* out);

}  // namespace orv
