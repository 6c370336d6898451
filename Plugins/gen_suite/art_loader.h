#pragma once
// The media browser's album-art worker: rows queued by the dialog are loaded visible ones first, each
// album asked for once, and the pictures posted back to the list's parent. The worker holds the
// library's group index item while it runs and stops cooperatively: quit wakes it and joins it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/tag_ids.h"

namespace gen_suite {

using plat::ui::HWND;

inline constexpr std::uint32_t BMSG_NAVIGATE = 0x8001;
inline constexpr std::uint32_t BMSG_LOAD_ART = 0x8002;
inline constexpr std::uint32_t BMSG_ART_READY = 0x8003;
inline constexpr std::uint32_t BMSG_PREFETCH_ART = 0x8004;

struct ArtRequest {
  HWND window = nullptr;  // null: the stop request
  std::int32_t row = -1;  // negative: a wake-up
  std::int32_t width = 0, height = 0;
  std::vector<std::pair<orv::TagId, std::u16string>> pairs;  // at most 6
};

struct ArtResult {
  std::u16string key;
  plat::gdi::HICON icon = nullptr;
  std::int32_t image = 0;
  std::int32_t width = 0, height = 0;
  bool loaded = false;
};

// Frees a result that no dialog took, with its picture.
void FreeArtResult(ArtResult* result);

// Stop requests first, then rows from `sortKey` upwards, then the rows above it.
struct ArtRequestLess {
  std::int32_t sortKey;
  bool operator()(const ArtRequest& a, const ArtRequest& b) const;
};

// "{tag}=value" per pair, in order.
std::u16string ArtKey(const ArtRequest& request);

// The worker's life: started at EVT_STARTED when there is a library, stopped at quit.
bool StartArtWorker();
void StopArtWorker();
bool ArtWorkerRunning();

void StartArtLoading(HWND list);
void StopArtLoading();
void QueueArtRequest(HWND list, std::int32_t row);
// The list is scrolling: requests wait until it stops.
void SetArtScrollPause(bool paused);
void SetArtSortKey(std::int32_t row);

// The request of a list row (the worker loads it): the picture's size and the album's tags from the
// current level of the browser (the album row's title and artist, or the values chosen above it).
ArtRequest BuildArtRequest(HWND list, std::int32_t row);

// Where pictures come from: the album-art source once one is there, called on the worker thread. Answers
// an icon of the request's size (the caller owns it), or false.
using ArtIconSource = bool (*)(const ArtRequest& request, plat::gdi::HICON* icon);
void SetArtIconSource(ArtIconSource source);

std::int32_t LookupArtCache(const std::u16string& key);
void StoreArtCache(const std::u16string& key, std::int32_t image);

// The placeholder a row shows until its art is loaded (the album icon of the large image list).
inline constexpr std::int32_t kArtPlaceholderImage = 2;
// The "no art" image of the large image list: the default album picture once it is in the list, else
// the placeholder.
std::int32_t NoArtImage();
void SetNoArtImage(std::int32_t image);
// A result's image when the picture is the one already cached under its key.
inline constexpr std::int32_t kArtFromCache = -1;

}  // namespace gen_suite
