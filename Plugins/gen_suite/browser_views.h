#pragma once
// The browser's views behind the start list: the library views (Songs, the tag views, Images, Videos and
// the library part of Podcasts), Playlists and Search. Each view builds its level into the dialog's list
// or acts on the selected row; the dialog's navigation step (BrowseNavigate) picks the view.
#include <cstdint>
#include <string>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

using plat::ui::HWND;

// Actions of a navigation step.
inline constexpr std::int32_t kActionRebuild = -1, kActionSelect = 0, kActionPlay = 1, kActionEnqueue = 2,
                              kActionDelete = 3;
// What a step answers besides 0.
inline constexpr std::int32_t kStepShowPlaylistScreen = 2001, kStepShowSettings = 2002;

// One navigation step as a view sees it. The depth (Nav().depth) is the level the step builds: a built
// level L leaves it at L + 1; play, enqueue and delete leave it, and the list, as they were.
struct ViewStep {
  HWND dialog = nullptr;
  HWND list = nullptr;
  std::int32_t action = kActionSelect;
  int row = -1;                      // the selected row, -1 when none
  orv::MediaItem* query = nullptr;   // an empty query item of the library (the step releases it)
  orv::MediaItem* names = nullptr;   // names the tags
  bool keepRows = false;             // rows already in the list stay in front of the view's own
};

// The start-list kinds of view behind a library view index (a row of the pruned browse table).
enum class LibraryView { Songs, Tags, Images, Videos, Podcasts };
LibraryView LibraryViewOf(std::int32_t view);

std::int32_t LibraryViewStep(ViewStep& step);
std::int32_t PlaylistsViewStep(ViewStep& step);
std::int32_t SearchViewStep(ViewStep& step);

// In the Podcasts view's first level, a library group that a feed row already stands for is left out;
// the feed view sets the test (null: none is left out).
using PodcastGroupFilter = bool (*)(const std::u16string& name, const std::u16string& feedUrl);
void SetPodcastGroupFilter(PodcastGroupFilter filter);

// The name of the first gesture set to Enqueue (else to the popup menu, else "Menu"), as the empty
// playlist's hint names it.
std::u16string EnqueueGestureName();

// The title of a level: the view's label at the first level, below it what was chosen above.
std::u16string LevelTitle(std::int32_t view, int depth, orv::MediaItem* names);

// The selected row (-1: none); selecting a row also focuses it and scrolls it into view.
int SelectedListRow(HWND list);
void SelectListRow(HWND list, int row);

// A row's text as it reads on screen: a pseudo row's label ("All", "Shuffle All", "Unknown") when it has
// no text of its own.
std::u16string RowLabel(HWND list, int row);

// The playlist opened last is kept for the actions on its entries until the browser closes.
void ReleaseCachedPlaylist();

// The album-art source the art rows load from: made once through the host, kept until quit.
bool ConnectArtworkSource();
void ReleaseArtworkSource();
bool ArtworkSourceReady();
// The art rows' cell size registered with the album-art source, which is told to drop it when released.
void RegisterArtImageSize(std::int32_t width, std::int32_t height);

// The playlist editor a companion plug-in may offer: made once through the host, kept until quit. Without
// it the Playlists view has no editor rows.
bool ConnectPlaylistEditor();
void ReleasePlaylistEditor();
// On the art worker's thread: the picture of a request's album from the album-art source (storing no
// thumbnail in the library while it is in a transaction); false without one.
struct ArtRequest;
bool ArtworkGroupIcon(const ArtRequest& request, plat::gdi::HICON* icon);
// A picture file through the album-art source, shrunk to fit the box; null without a source or picture.
plat::gdi::HBITMAP LoadArtPicture(const std::u16string& path, std::int32_t width, std::int32_t height);

}  // namespace gen_suite
