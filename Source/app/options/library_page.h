#pragma once
// The Options sheet's Library page and its dialogs: the Monitor and Exclude folder lists, which edit a
// '|'-separated StringList in place, and the scan's progress over the core's folder scanning.
#include <cstdint>
#include <string>

#include "platform/ui/types.h"

namespace orv {

inline constexpr uint32_t kLibraryPageTemplate = 535;
inline constexpr uint32_t kScanProgressTemplate = 536;
inline constexpr uint32_t kMonitorFoldersTemplate = 537;
inline constexpr uint32_t kExcludeFoldersTemplate = 538;

// Texts of the page and its dialogs.
inline constexpr uint32_t kStrScanCounts = 1511, kStrNoFoldersScanned = 1512, kStrNoFoldersExcluded = 1513,
                          kStrLibraryAtRoot = 1514, kStrLibraryUpdated = 1517, kStrFolderHoldsBar = 1726,
                          kStrExcludedMark = 1727;

// Runs the Monitor Folders dialog on the watched folders, with scanning held off meanwhile; stores the
// list on OK and warns when the saved playlists are no longer watched.
void EditWatchFolders(plat::ui::HWND page);
// Runs the scan's progress with scanning forced on; the settings are as they were afterwards.
void ScanNow(plat::ui::HWND page);

// Both folder lists (templates 537 and 538); lParam of WM_INITDIALOG is the StringList. OK ends with 1.
intptr_t FolderListDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                              plat::ui::LPARAM lParam);
// The scan's progress (template 536), updated by its timer 1 every 500 ms.
intptr_t ScanProgressDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                plat::ui::LPARAM lParam);

// Where the library goes when `metadataLocation` is empty: the data folder, without a trailing '/'.
std::u16string DefaultLibraryFolder();

// The registration of library_page.rc; later calls do nothing.
void RegisterLibraryPageResources();

// "options-library", "monitor-folders", "exclude-folders" and "scan-progress" among the dialog pictures.
void AddLibraryDialogPictures();

}  // namespace orv
