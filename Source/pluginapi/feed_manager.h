#pragma once
// The podcast subscriptions plug-in's feed manager: the list of podcast feeds, their refresh and their
// episode downloads. Asked for with HOSTMSG_CREATE_OBJECT and kIID_FeedManager (out: one pointer-sized
// word); the caller owns the reference it receives and every text and collection that comes back.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace orv {

// {1DFB6C82-7370-442D-BECF-6D6F24E5EC4F}
inline constexpr IID kIID_FeedManager = {
    0x1DFB6C82, 0x7370, 0x442D, {0xBE, 0xCF, 0x6D, 0x6F, 0x24, 0xE5, 0xEC, 0x4F}};

// FeedStatus::flags and GetEpisodeState's flags.
inline constexpr std::uint32_t FEED_DOWNLOADING = 0x1;  // an episode is downloading
inline constexpr std::uint32_t FEED_WAITING = 0x2;      // an episode waits for its download
inline constexpr std::uint32_t FEED_FETCHING = 0x4;     // the feed document is being fetched (feeds only)

// GetFeedStatus's out record. The caller sets size to sizeof(FeedStatus) and frees title.
struct FeedStatus {
  std::uint32_t size = sizeof(FeedStatus);
  Bstr title = nullptr;  // the feed's title, or its URL when it has none
  std::uint32_t subscribed = 0;
  std::uint32_t flags = 0;
  // Sums over the feed document's job and the feed's downloading episodes.
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
};
inline constexpr std::uint32_t kFeedStatusSize = sizeof(FeedStatus);

// Slots 0-17.
class FeedManager : public Unknown {
 public:
  virtual HRESULT GetDownloadFolder(Bstr* out) = 0;
  // E_POINTER for no text.
  virtual HRESULT SetDownloadFolder(const char16_t* folder) = 0;
  // Reads the podcast settings again (and the download queues theirs).
  virtual HRESULT LoadSettings() = 0;
  virtual std::int32_t GetFeedCount() = 0;
  // A new text, or null for an index out of range.
  virtual Bstr GetFeedUrl(std::int32_t index) = 0;
  virtual HRESULT CancelFeedDownloads(const char16_t* feedUrl) = 0;
  virtual HRESULT CancelAllDownloads() = 0;
  // E_FAIL when the feed is listed already.
  virtual HRESULT AddFeed(const char16_t* feedUrl) = 0;
  // E_FAIL when the feed is not listed.
  virtual HRESULT RefreshFeed(const char16_t* feedUrl) = 0;
  virtual HRESULT RemoveFeed(const char16_t* feedUrl) = 0;
  virtual HRESULT DownloadEpisode(const char16_t* feedUrl, const char16_t* episodeUrl) = 0;
  // E_POINTER for no record, E_FAIL for a wrong size or a feed not listed.
  virtual HRESULT GetFeedStatus(const char16_t* feedUrl, FeedStatus* status) = 0;
  virtual HRESULT GetEpisodeState(const char16_t* episodeUrl, std::uint32_t* flags) = 0;
  // E_FAIL when the feed is not listed, or when subscribing while no download folder is set.
  virtual HRESULT SetFeedSubscribed(const char16_t* feedUrl, std::uint32_t subscribed) = 0;
  virtual HRESULT GetFeedEpisodes(const char16_t* feedUrl, std::uint32_t flags, MediaCollection** out) = 0;

 protected:
  ~FeedManager() = default;
};

}  // namespace orv
