#pragma once
// The podcast subscriptions plug-in (record 11): the feed manager it hands out, its refresh thread and
// download queues, and the episode side (new episodes, trimming, the merged episode list, the podcast
// tags a downloaded episode takes when it first plays).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gen_suite/com_object.h"
#include "gen_suite/plugin_settings.h"
#include "platform/ui/types.h"
#include "pluginapi/download_manager.h"
#include "pluginapi/feed_manager.h"

namespace gen_suite {

inline constexpr std::uint32_t kFeedRecord = 11;

// The record's entries.
std::int32_t PodcastFeedsInit();
void PodcastFeedsQuit();
std::int32_t PodcastFeedsOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize);

// The player through the record's own host call (the browser's where the host filled in only that one).
std::int32_t FeedHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);

// A new manager with one reference, or null when its download queues cannot be had.
orv::FeedManager* CreateFeedManager();

// Downloaded files and the feed items they came from, by lower-cased path; one reference per entry.
void RegisterPendingEpisode(const std::u16string& path, orv::MediaItem* item);
// The item with a reference of its own; every entry holding it is dropped.
bool TakePendingEpisode(const std::u16string& path, orv::MediaItem** item);
bool IsPendingEpisode(orv::MediaItem* item);
void ClearPendingEpisodes();

// Whether the library holds the file (a native path) as an episode whose GUID differs from the feed
// item's: such a file, fetched before downloads noted their origin, is no earlier copy of this episode.
bool IsAnotherEpisodesFile(orv::MediaItem* episode, const std::string& path);

// Deletes a regular file (or link) only when it lies inside `folder` once links are resolved.
bool DeleteInsideFolder(const std::u16string& path, const std::u16string& folder);

// One piece of work for the refresh thread.
struct FeedRequest {
  std::u16string url;      // what to fetch
  std::u16string path;     // the episode's file; empty for a feed document
  orv::MediaItem* item = nullptr;  // the feed item of an episode (one reference), or none
  std::u16string feedUrl;  // the listed feed it belongs to
  bool episode = false;
  bool force = false;
  bool counted = false;  // one of an automatic refresh's outstanding fetches
};

class FeedManagerImpl final : public ComObject<orv::FeedManager, orv::kIID_FeedManager> {
 public:
  FeedManagerImpl();
  bool Ready() const { return feedQueue_ && episodeQueue_ && window_; }

  orv::HRESULT GetDownloadFolder(orv::Bstr* out) override;
  orv::HRESULT SetDownloadFolder(const char16_t* folder) override;
  orv::HRESULT LoadSettings() override;
  std::int32_t GetFeedCount() override;
  orv::Bstr GetFeedUrl(std::int32_t index) override;
  orv::HRESULT CancelFeedDownloads(const char16_t* feedUrl) override;
  orv::HRESULT CancelAllDownloads() override;
  orv::HRESULT AddFeed(const char16_t* feedUrl) override;
  orv::HRESULT RefreshFeed(const char16_t* feedUrl) override;
  orv::HRESULT RemoveFeed(const char16_t* feedUrl) override;
  orv::HRESULT DownloadEpisode(const char16_t* feedUrl, const char16_t* episodeUrl) override;
  orv::HRESULT GetFeedStatus(const char16_t* feedUrl, orv::FeedStatus* status) override;
  orv::HRESULT GetEpisodeState(const char16_t* episodeUrl, std::uint32_t* flags) override;
  orv::HRESULT SetFeedSubscribed(const char16_t* feedUrl, std::uint32_t subscribed) override;
  orv::HRESULT GetFeedEpisodes(const char16_t* feedUrl, std::uint32_t flags, orv::MediaCollection** out) override;

  // A fetched feed document's episodes (the player's thread). A collection named `fileName` carries the
  // cache file's name, not the feed's.
  void ProcessFeedEpisodes(const std::u16string& feedUrl, orv::MediaCollection* collection,
                           const std::u16string& fileName = {});
  void QueueFeedRequest(FeedRequest request);
  plat::ui::LRESULT OnWindowMessage(plat::ui::UINT message, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
  // The notification window (tests pump its thread's messages).
  plat::ui::HWND Window() const { return window_; }

 private:
  ~FeedManagerImpl() override;

  struct Fetch {
    std::u16string feedUrl;
    bool counted = false;
  };
  struct Arrival {
    std::u16string feedUrl;
    std::u16string path;
  };
  // Work of a feed that the download queues do not show: requests not yet handed to them, and a fetched
  // document until its episodes are queued.
  struct Busy {
    std::int32_t fetching = 0;
    std::int32_t waiting = 0;
  };

  int FindFeed(std::u16string_view url) const;
  void LoadFeeds();
  void SaveFeeds();
  void CopyFeedsForThread();
  void ReadDownloadFolder();
  void QueueFeedFetch(int index, bool force);
  void QueueEpisode(int index, const std::u16string& episodeUrl);
  // The feed's credentials for a URL of the feed's own scheme, host and port.
  bool CredentialsFor(const std::u16string& feedUrl, const std::u16string& url, std::u16string* user,
                      std::u16string* password) const;
  void StartRequest(FeedRequest request);
  // An episode the queue refused because a job of its URL in another letter case is listed (the queue
  // keys its jobs without case) waits until that job has ended; false when no such job is listed.
  bool HoldBehindListedJob(FeedRequest& request, const std::u16string& url);
  // The episodes held behind a job that has ended go back to the request queue (dropped once stopping).
  void ReleaseHeld(const std::u16string& endedUrl);
  // Drops the held episodes of a feed, or of every feed for an empty URL.
  void DropHeld(const std::u16string& feedUrl);
  // Under lock_.
  Busy& BusyOf(const std::u16string& feedUrl);
  void EndFetch(const std::u16string& feedUrl);
  void RefreshThread();
  bool IsRefreshDue(std::int64_t now) const;
  void ArmReloadTimer();
  void HandleArrivals();
  void ReleaseFinishedItems();
  static void OnFeedDocumentEvent(void* context, std::uint32_t event, const orv::DownloadEventInfo* info);
  static void OnEpisodeEvent(void* context, std::uint32_t event, const orv::DownloadEventInfo* info);
  bool SetTitleFromCollection(int index, orv::MediaCollection* collection, bool always,
                              const std::u16string& fileName = {});
  std::u16string FeedDocumentPath(std::uint32_t counter) const;

  // Settings.
  std::uint32_t checkEveryMinutes_ = 1440;
  std::uint32_t maxItemsPerFeed_ = 2322;
  std::uint32_t recentItemsToDownload_ = 1;
  std::u16string downloadFolder_;

  orv::DownloadManager* feedQueue_ = nullptr;
  orv::DownloadManager* episodeQueue_ = nullptr;
  plat::ui::HWND window_ = nullptr;
  std::vector<PodcastFeed> feeds_;  // the player's thread

  // Under lock_.
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool woken_ = false;
  std::deque<FeedRequest> requests_;
  struct Held {
    std::u16string behind;  // the listed job's URL
    FeedRequest request;
  };
  std::vector<Held> held_;
  std::vector<PodcastFeed> threadFeeds_;
  std::int64_t lastRefreshStart_ = 0;
  std::int64_t lastSuccess_ = 0;
  std::int32_t outstanding_ = 0;
  std::uint32_t cacheCounter_ = 0;
  std::map<std::uint32_t, Fetch> fetches_;
  std::vector<Arrival> arrivals_;
  std::vector<orv::MediaItem*> finishedItems_;
  std::map<std::u16string, Busy> busy_;  // by lower-cased feed URL

  std::thread thread_;
};

}  // namespace gen_suite
