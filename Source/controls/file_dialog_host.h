#pragma once
// What the Open/Save dialog and the folder browser share inside the controls library: the running
// dialog's state, the sheet that hosts a dialog template as its single page, the soft keys and the
// message boxes.
#include <string>
#include <vector>

#include "controls/file_dialogs.h"
#include "platform/controls/tree_view.h"
#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv {

// The folder browser's tree: the "Network" item opens a folder elsewhere.
struct BrowseTreeState {
  std::u16string rootFolder = u"/";  // what the root item "/" stands for, with its '/'
  plat::controls::HTREEITEM root = nullptr;
  plat::controls::HTREEITEM network = nullptr;
  std::u16string networkFolder;
};

struct FileDialogState {
  FileDialogRequest* request = nullptr;
  FileDialogRequest browseRequest;  // built from a BrowseFolderRequest
  int mode = 0;                     // 0 Open, 1 Save, Rename or Browse
  bool browse = false;
  int result = 0;
  std::u16string root = u"/";
  std::u16string typePattern = u"*.*";
  std::vector<std::u16string> typePatterns;  // one per entry of the type list
  std::u16string defaultPattern = u"*.*";
  std::u16string openedWith;  // the file buffer as the dialog was opened
  std::u16string sheetTitle;
  std::vector<FolderEntry> entries;
  std::u16string listedFolder;
  std::vector<std::u16string> results;  // several files
  int sortCode = 1;
  int headerUp = 0, headerDown = 1;
  uint32_t stateFlags = 0;
  plat::ui::HWND menuBar = nullptr;
  bool checkBoxes = false;
  BrowseTreeState tree;
};

inline constexpr uint32_t kStateFolderFocused = 0x1, kStateEditingName = 0x2, kStateAccepted = 0x4;

// The state a dialog procedure keeps in DWL_USER.
FileDialogState* FileDialogStateOf(plat::ui::HWND dialog);
// Codes -16 and -50 from any control: both dialogs answer them with 1.
inline bool IsFocusNotification(plat::ui::UINT code) {
  return code == static_cast<plat::ui::UINT>(-16) || code == static_cast<plat::ui::UINT>(-50);
}

std::u16string FileBufferText(const FileDialogState& s);
// False, leaving the buffer alone, when the text does not fit.
bool SetFileBufferText(FileDialogState& s, std::u16string_view text);

// Shows the dialog template as the one page of a sheet; 1 when the page was accepted.
int RunDialogAsPropertySheet(std::u16string_view title, plat::ui::HWND owner, int templateId,
                             intptr_t (*proc)(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM),
                             FileDialogState* state);
// A page presses its sheet's OK (result 1) or Cancel; a window without parent ends as a dialog.
void EndDialogOrPage(plat::ui::HWND window, intptr_t result);
// The soft keys: OK and Cancel, or OK and a "Menu" with the extra button (and the several-files items).
plat::ui::HWND CreateDialogSoftKeys(plat::ui::HWND dialog, int extraButton, bool manyFiles);
// The dialog's client area above its soft keys.
plat::ui::RECT UsableClientRect(plat::ui::HWND dialog);
// The value the dialog tells the shell's input panel: the given one, 3 on a wide screen.
void DialogInputPanelHint(plat::ui::HWND dialog, int value);
// The system small-icon list, and the icon in it of a folder or file path (a file by its name alone).
plat::gdi::HIMAGELIST SystemSmallIcons();
int SmallIconOf(std::u16string_view path, bool folder);
int FileDialogMessage(plat::ui::HWND owner, uint32_t textId, uint32_t captionId, uint32_t flags);

intptr_t FileDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                        plat::ui::LPARAM lParam);
intptr_t BrowseDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                          plat::ui::LPARAM lParam);

}  // namespace orv
