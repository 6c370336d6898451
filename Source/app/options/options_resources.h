#pragma once
// The Options sheet's compiled resources (options_sheet.rc): its page templates, texts and heading icons.
#include <cstdint>

namespace orv {

// Registers them for the program's module; later calls do nothing.
void RegisterOptionsResources();

// Page templates.
inline constexpr uint32_t kVisPageTemplate = 513;
inline constexpr uint32_t kAdvancedPageTemplate = 528;
inline constexpr uint32_t kPluginsPageTemplate = 532;
// The tree of both tree pages.
inline constexpr int kOptionTreeControl = 1113;

// Texts.
inline constexpr uint32_t kStrUseLibraryFound = 309, kStrDeleteCurrentLibrary = 310, kStrMovingLibrary = 311;
inline constexpr uint32_t kStrPlaylistsNotWatched = 377;
inline constexpr uint32_t kStrSettingsTitle = 1502;
inline constexpr uint32_t kStrLogErrorsTo = 1515;
inline constexpr uint32_t kStrRestartForChanges = 1516;
inline constexpr uint32_t kStrSecondsFormat = 1518;
inline constexpr uint32_t kStrDotScope = 1611, kStrLineScope = 1612, kStrSolidScope = 1613;
inline constexpr uint32_t kStrNormalSpectrum = 1614, kStrFireSpectrum = 1615, kStrLineSpectrum = 1616;
inline constexpr uint32_t kStrOptionsCaption = 1709;
inline constexpr uint32_t kStrLibraryBusy = 1710;
inline constexpr uint32_t kStrLibraryNotMoved = 1711;
inline constexpr uint32_t kStrLocationTooLong = 1719;

}  // namespace orv
