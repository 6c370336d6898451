#pragma once
// The player's own Open, Save As, Rename/Move and folder-browsing dialogs, sized for a small touch
// screen. Callers fill an OPENFILENAME-shaped FileDialogRequest or a BROWSEINFO-shaped
// BrowseFolderRequest; each dialog runs as the single page of a property sheet with soft keys and
// reads the folders itself. Paths are native ('/'); buffers hold MAX_PATH (260) units unless a request
// says otherwise, and a path that would not fit is refused, never cut.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/neighbours/main_window.h"
#include "platform/files/files.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace orv {

using FileDialogHook = intptr_t (*)(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                    plat::ui::LPARAM lParam);

// Request flags the dialogs read.
inline constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr uint32_t OFN_HIDEREADONLY = 0x4;
inline constexpr uint32_t OFN_ALLOWMULTISELECT = 0x200;
inline constexpr uint32_t OFN_CREATEPROMPT = 0x2000;
inline constexpr uint32_t OFN_RENAMEMODE = 0x800000;

// Field for field the platform's open-file record; structSize is sizeof of this type.
struct FileDialogRequest {
  uint32_t structSize = 0;
  plat::ui::HWND owner = nullptr;
  const char* instance = nullptr;    // module name; null: the program's
  const char16_t* filter = nullptr;  // pairs of NUL-terminated text and pattern, then an empty text
  char16_t* customFilter = nullptr;  // not read
  uint32_t customFilterSize = 0;     // not read
  uint32_t filterIndex = 0;          // 1-based; in and out
  char16_t* file = nullptr;          // in: folder and/or name; out: the path (several: a double-NUL list)
  uint32_t fileSize = 0;             // units
  char16_t* fileTitle = nullptr;     // out: the name part
  uint32_t fileTitleSize = 0;
  const char16_t* initialDir = nullptr;  // not read
  const char16_t* title = nullptr;
  uint32_t flags = 0;
  uint16_t fileOffset = 0;                     // not written
  uint16_t extensionOffset = 0;                // not written
  const char16_t* defaultExtension = nullptr;  // without the dot
  intptr_t custData = 0;                       // not read
  FileDialogHook hook = nullptr;
  const char16_t* templateName = nullptr;  // not read
};

// Flag of BrowseFolderRequest::flags: no New Folder button.
inline constexpr uint32_t BIF_NONEWFOLDER = 0x200;

// Eight pointer-sized words as the platform's browse record; words 1 and 5-7 are not read.
struct BrowseFolderRequest {
  plat::ui::HWND owner = nullptr;
  intptr_t unused1 = 0;
  char16_t* path = nullptr;  // MAX_PATH units; in: the folder to start in; out: the folder with a trailing '/'
  const char16_t* title = nullptr;
  uint32_t flags = 0;
  intptr_t unused5 = 0, unused6 = 0, unused7 = 0;
};

// Sent by the Open dialog to itself (so first to the request's hook) as WM_NOTIFY with wParam the
// units needed, when several paths do not fit the file buffer.
inline constexpr plat::ui::UINT FDN_GROWBUFFER = static_cast<plat::ui::UINT>(-636);
struct NMFDGROWBUFFER {
  plat::ui::NMHDR hdr;
  FileDialogRequest* request = nullptr;
  intptr_t reserved = 0;
};

// The dialogs' own messages.
inline constexpr plat::ui::UINT WMU_FILEDLG_REFRESH = plat::ui::WM_USER;
inline constexpr plat::ui::UINT WMU_FILEDLG_ADDCHECKED = plat::ui::WM_USER + 198;
inline constexpr plat::ui::UINT WMU_FILEDLG_BUILDRESULT = plat::ui::WM_USER + 199;

// Control ids of the two dialog templates.
inline constexpr int IDC_FILEDLG_NAMELABEL = 1129, IDC_FILEDLG_NAME = 1130, IDC_FILEDLG_TYPE = 1131,
                     IDC_FILEDLG_LIST = 1132, IDC_FILEDLG_BROWSE = 1133, IDC_FILEDLG_FOLDER = 1134,
                     IDC_BROWSE_TREE = 1135, IDC_BROWSE_NEWFOLDER = 1136;
inline constexpr int IDD_FILEDLG = 129, IDD_BROWSEFOLDER = 540;
// Menu commands of the Open dialog's soft keys.
inline constexpr int IDM_FILEDLG_ADDRESULTS = 201, IDM_FILEDLG_SELECTMANY = 202, IDM_FILEDLG_INVERT = 203;

// The dialogs' texts.
std::u16string FileDialogText(uint32_t id);
inline constexpr uint32_t kFdOpen = 3500, kFdDefault = 3501, kFdFile = 3502, kFdSaveAs = 3504, kFdRenameMove = 3505,
                          kFdBrowse = 3506, kFdSizeM = 3507, kFdSizeK = 3508, kFdSizeB = 3509, kFdSizeBytes = 3510,
                          kFdNetwork = 3511, kFdUp = 3512, kFdSelectMany = 3513, kFdInvert = 3514, kFdAddResults = 3515,
                          kFdMenu = 3516, kFdMove = 3517, kFdSave = 3518, kFdName = 3519, kFdSize = 3520,
                          kFdDate = 3521, kFdAllFiles = 3522, kFdFileInfo = 3523, kFdBadName = 3524,
                          kFdNameExists = 3525, kFdReplace = 3526, kFdCreate = 3527, kFdNotFound = 3528,
                          kFdSelectFolder = 3529, kFdNewFolder = 3530, kFdNewFolderN = 3531, kFdNewFolderError = 3532;

// ---- Entry points ------------------------------------------------------------------------------------

// Cleared; size, owner, the program's module, file and title sizes MAX_PATH.
void InitFileDialogRequest(plat::ui::HWND owner, FileDialogRequest* request);
// `file` holds MAX_PATH units. 1 when a file was chosen.
int ShowOpenFileDialog(plat::ui::HWND owner, char16_t* file, const char16_t* title, const char16_t* filter);
// 1 with a double-NUL list of full paths (the caller frees it with delete[]); 0 and null on cancel.
int ShowOpenFilesDialog(plat::ui::HWND owner, char16_t** list, const char16_t* title, const char16_t* filter);
int ShowSaveFileDialog(plat::ui::HWND owner, char16_t* file, const char16_t* title, const char16_t* filter);
// `path` (MAX_PATH) names an existing file; after OK the file is moved and `path` holds the new path.
// The move's result, else 0.
int ShowRenameFileDialog(plat::ui::HWND owner, char16_t* path, const char16_t* title);
int ShowBrowseFolderDialog(plat::ui::HWND owner, char16_t* path, const char16_t* title);
int RunOpenDialog(FileDialogRequest* request);
int RunSaveDialog(FileDialogRequest* request);
int RunBrowseFolderDialog(BrowseFolderRequest* request);

// Answers FDN_GROWBUFFER only: a new buffer of the units needed replaces the request's (the old one is
// freed with delete[]). Always 1 for it.
intptr_t GrowFileBufferHook(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                            plat::ui::LPARAM lParam);

// ---- What the dialogs decide, for tests and tools --------------------------------------------------

// "1024 bytes", "1K", "1M" (sizes above 2^31 MB keep counting).
std::u16string FormatFileSize(uint64_t size);

// A row of the Open dialog's list.
struct FolderEntry {
  enum Group : int { Up = 0, Folder = 1, File = 2 };
  plat::files::FindData data;
  Group group = File;
  std::u16string target;  // a link to a folder, or "Network": the folder it opens
};

// The pairs of a request's filter, up to its empty text; a missing pattern is "*.*". None for null.
struct FileFilterEntry {
  std::u16string text, pattern;
};
std::vector<FileFilterEntry> ParseFileFilter(const char16_t* filter);

// The masks of a type pattern ("*.mp3;*.ogg"): up to 64, "*.*" when it has none.
std::vector<std::u16string> SplitTypePattern(std::u16string_view pattern);
// Folders of `folder` and the files matching `typePattern`, with "(Up)" (or "Network" in the root when
// there is a network folder), unsorted. Hidden entries are left out; a link to a folder is a folder.
std::vector<FolderEntry> ReadFolderEntries(std::u16string_view folder, std::u16string_view typePattern);
// Negative, zero or positive; sort codes 1 name, 2 size, 3 date, negative descending (groups too).
int CompareFolderEntries(const FolderEntry& a, const FolderEntry& b, int sortCode);
void SortFolderEntries(std::vector<FolderEntry>& entries, int sortCode);
// The date column: the time of day for today (local time), else the date.
std::u16string FormatEntryDate(plat::files::FileTime lastWrite);
// The folder "Network" opens: the first share folder, else the desktop's network mounts; empty without.
std::u16string NetworkFolder();

// The name part of a name to be made with the characters of the trimmed set taken off both ends;
// nullopt when nothing is left or a character a memory card refuses remains.
std::optional<std::u16string> TrimNewFileName(std::u16string_view name);
// The extension rules of OK: the type pattern's single extension, else the default extension.
std::u16string ApplyExtensionRules(std::u16string_view name, std::u16string_view typePattern,
                                   std::u16string_view defaultExtension);
// The one-entry filter ("MP3 File (.mp3)\0*.mp3\0\0") for a file's extension from HKCR; empty when the
// name has no usable extension.
std::u16string GetFileTypeFilter(std::u16string_view path);

// The folder the browser's root item "/" stands for, so that a picture shows no folder of the machine
// outside it; "/" (the default) for every use but pictures.
void SetBrowseTreeRoot(std::u16string_view folder);

// ---- The link ----------------------------------------------------------------------------------------

// Answers the open-files and folder-browsing requests with these dialogs; everything else goes to
// `inner`.
std::unique_ptr<MainWindowLink> MakeFileDialogLink(std::unique_ptr<MainWindowLink> inner);
// As above over a link the caller keeps.
std::unique_ptr<MainWindowLink> MakeFileDialogLink(MainWindowLink* inner);

}  // namespace orv
