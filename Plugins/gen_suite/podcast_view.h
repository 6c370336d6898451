#pragma once
// The browser's Podcasts view over the feed manager: the feed list with its states and command rows,
// one feed's commands and episodes, and the download progress row.
#include <cstdint>
#include <string>

#include "platform/ui/types.h"
#include "pluginapi/feed_manager.h"

namespace gen_suite {

using plat::ui::HWND;

// "Stop Downloads (%d%% done)": done x 100 / total in 64 bits, 0 for a total of 0; with `cap` a 100 that
// is not yet all shows as 99.
std::int32_t DownloadPercent(std::uint64_t done, std::uint64_t total, bool cap);

// The one feed manager of the browser (made through HOSTMSG_CREATE_OBJECT when the player's interface is
// ready, or at first use), or null when no plug-in offers one. Held until ReleaseFeedManager at quit, so
// its refreshes and downloads go on while the browser is closed.
orv::FeedManager* BrowserFeedManager();
void ReleaseFeedManager();

// Some feed of the manager downloads, waits or fetches its document.
bool AnyFeedBusy();
// The feed manager lists a feed of that URL or title (the library's podcast groups it stands for).
bool IsListedFeed(const std::u16string& url, const std::u16string& title);

// Delete on a feed row asks nothing with this navigation word.
inline constexpr std::uintptr_t kDeleteWithoutAsking = 0xDE7E;

// One navigation step in the Podcasts view. False when the step belongs to the library's podcast
// groups (rows after the feeds and the levels below them); otherwise *result is BrowseNavigate's answer.
bool PodcastNavigate(HWND dialog, std::int32_t action, std::uintptr_t wParam, std::int32_t* result);
// Timer 6: the progress row follows the downloads; with nothing left the dialog reloads the view.
void UpdateDownloadProgress(HWND dialog);
// The feed whose episodes are shown (empty when none); kept while the browser is closed.
const std::u16string& CurrentFeed();
// The settings sheet's download folder line goes to the open browser's feed manager (nowhere without one).
void BindFeedFolder();
// The dialog's "Add To Podcasts": the selected row's source becomes a feed.
void AddSelectedRowAsFeed(HWND dialog);

}  // namespace gen_suite
