// The episode side of the feed manager: what a parsed feed document means for the library and the
// download folder.
#include <algorithm>
#include <cstring>
#include <utility>

#include "gen_suite/compilation_detect.h"
#include "gen_suite/feed_manager.h"
#include "gen_suite/feed_paths.h"
#include "gen_suite/feed_secrets.h"
#include "gen_suite/host.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "pluginapi/host_requests.h"

namespace gen_suite {

namespace txt = plat::text;

namespace {

// These two values of the per-feed limit select a rule instead of a count; ProcessFeedEpisodes
// tests for them before it reads the limit as a number of files.
constexpr std::uint32_t kKeepOneUnplayed = 2322;
constexpr std::uint32_t kKeepAllUnplayed = 2323;

// Copies the text and frees the item's string here, so callers own nothing. A null item, a failed
// call and a missing text give an empty string, which callers read as "not there".
std::u16string StringTag(orv::MediaItem* item, orv::TagId tag) {
  orv::Bstr text = nullptr;
  if (!item || orv::Failed(item->GetString(tag, &text)) || !text) return {};
  std::u16string out(text, txt::SysStringLen(text));
  txt::SysFreeString(text);
  return out;
}

std::u16string SourceOf(orv::MediaItem* item) {
  orv::Bstr text = nullptr;
  if (!item || orv::Failed(item->GetSource(&text)) || !text) return {};
  std::u16string out(text, txt::SysStringLen(text));
  txt::SysFreeString(text);
  return out;
}

// The feed's episodes in the library, the newest first; null when the query gives nothing.
orv::MediaCollection* QueryFeedItems(const std::u16string& feedUrl) {
  // The query is a media item filled with the tags to match, released once it has run. The caller
  // owns the returned collection and must release it.
  orv::MediaItem* query = nullptr;
  if (FeedHostCall(orv::HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, orv::kHostMsgPointerSize) < 0 || !query) return nullptr;
  query->SetGuid(orv::TAG_MEDIASUBTYPE, &orv::kMediaSubtypePodcastGuid);
  query->SetGuid(orv::TAG_COLLECTION, &orv::kCollectionDevice);
  query->SetString(orv::TAG_ITUNES_TRACK_WEB_FEED, feedUrl.c_str());
  orv::MediaCollection* items = nullptr;
  FeedHostCall(orv::HOSTMSG_LIBRARY_RUN_QUERY, query, orv::kHostMsgPointerSize, &items, orv::kHostMsgPointerSize);
  query->Release();
  if (!items) return nullptr;
  const orv::TagId keys[] = {orv::TAG_RELEASE_DATE, orv::TAG_FILE_LAST_WRITE_DATE};
  // Zero asks for descending order; GetFeedEpisodes passes 1 for ascending. ProcessFeedEpisodes
  // depends on this order when it picks the files to remove.
  const std::int32_t descending[] = {0, 0};
  items->Sort(keys, descending, 2);
  return items;
}

bool FeedHasEpisodeGuid(orv::MediaCollection* list, const std::u16string& guid) {
  std::int32_t count = 0;
  if (!list || orv::Failed(list->GetCount(&count))) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    orv::MediaItem* item = nullptr;
    if (orv::Failed(list->GetItem(i, &item)) || !item) continue;
    const bool same = txt::EqualsNoCase(StringTag(item, orv::TAG_ITUNES_TRACK_GUID), guid);
    item->Release();
    if (same) return true;
  }
  return false;
}

// A count that cannot be read is taken as 0, so the keep-unplayed rules treat such an episode as
// unplayed.
std::int32_t PlayCount(orv::MediaItem* item) {
  std::int32_t count = 0;
  if (orv::Failed(item->GetInt(orv::TAG_PLAY_COUNT, &count))) return 0;
  return count;
}

std::u16string GetEpisodePath(const std::u16string& folder, const std::u16string& title, orv::MediaItem* item) {
  return BuildEpisodePath(folder, title, SourceOf(item));
}

// The feed's URL as the player opens it: with the feed's password when it has a user part.
std::u16string OpenableFeedUrl(const std::u16string& url) {
  // A password in the URL itself wins; otherwise the stored one is looked up by the URL without
  // its user part and the user name. With neither, the URL is returned unchanged.
  std::u16string user, password;
  if (!ParseUrlCredentials(url, &user, &password)) return url;
  if (password.empty()) password = LookupFeedPassword(UrlWithoutUserInfo(url), user).value_or(u"");
  return password.empty() ? url : UrlWithCredentials(url, user, password);
}

}  // namespace

// Compares the GUID of the library's entry for the file with the episode's, ignoring case. True
// needs both GUIDs present and different; a null episode, no library or a file the library does
// not know gives false.
bool IsAnotherEpisodesFile(orv::MediaItem* episode, const std::string& path) {
  const std::u16string guid = StringTag(episode, orv::TAG_ITUNES_TRACK_GUID);
  if (guid.empty()) return false;
  orv::MediaLibrary* library = nullptr;
  FeedHostCall(orv::HOSTMSG_GET_LIBRARY, nullptr, 0, &library, orv::kHostMsgPointerSize);
  if (!library) return false;
  bool another = false;
  orv::MediaItem* stored = nullptr;
  if (orv::Succeeded(library->OpenItem(txt::PathFromNative(path).c_str(), 1, 3, &stored)) && stored) {
    const std::u16string storedGuid = StringTag(stored, orv::TAG_ITUNES_TRACK_GUID);
    another = !storedGuid.empty() && !txt::EqualsNoCase(storedGuid, guid);
    stored->Release();
  }
  library->Release();
  return another;
}

// Takes the collection's name as the feed's title and saves the list. Without `always` an existing
// title stays. `fileName` rejects a name that merely repeats the downloaded document's, such as
// pcst000000ff.
bool FeedManagerImpl::SetTitleFromCollection(int index, orv::MediaCollection* collection, bool always,
                                              const std::u16string& fileName) {
  if (index < 0 || index >= GetFeedCount() || !collection) return false;
  if (!always && !feeds_[index].title.empty()) return false;
  orv::MediaCollection* named = nullptr;
  if (orv::Failed(collection->QueryInterface(orv::kIID_MediaCollectionEx, reinterpret_cast<void**>(&named))) || !named)
    return false;
  orv::Bstr name = nullptr;
  named->GetName(&name);
  named->Release();
  std::u16string title = name ? std::u16string(name, txt::SysStringLen(name)) : std::u16string();
  txt::SysFreeString(name);
  if (title.empty() || title == fileName) return false;
  feeds_[index].title = std::move(title);
  SaveFeeds();
  return true;
}

// Collects recent episodes the library lacks, deletes older files to make room, then queues the
// downloads. HandleArrivals calls it without lock_, which is taken here, in GetEpisodeState and in
// QueueFeedRequest.
void FeedManagerImpl::ProcessFeedEpisodes(const std::u16string& feedUrl, orv::MediaCollection* collection,
                                          const std::u16string& fileName) {
  const int index = FindFeed(feedUrl);
  if (index < 0 || !collection) return;
  // The title is settled first because it goes into the album tag and the episode paths below.
  SetTitleFromCollection(index, collection, false, fileName);
  std::uint32_t recent = 0, maxItems = 0;
  std::u16string folder;
  {
    std::lock_guard lock(lock_);
    recent = recentItemsToDownload_;
    maxItems = maxItemsPerFeed_;
    folder = downloadFolder_;
  }
  // Without a download folder nothing has a place of the user's to go to.
  if (folder.empty()) return;
  std::int32_t count = 0;
  if (orv::Failed(collection->GetCount(&count))) return;
  // Without the library's answer each episode would look new, so a failed query ends the run.
  orv::MediaCollection* known = QueryFeedItems(feedUrl);
  if (!known) return;
  std::int32_t knownCount = 0;
  if (orv::Failed(known->GetCount(&knownCount))) {
    known->Release();
    return;
  }
  const std::u16string title = feeds_[index].title;
  // `examine` limits the usable entries looked at, `wanted` those taken. With recent = 3 and the
  // first entry already known, `examine` falls from 3 to 0 over three entries and two are
  // collected; no older entry is tried for a third.
  std::int64_t examine = recent, wanted = std::min<std::int64_t>(count, recent);
  std::vector<FeedRequest> collected;
  for (std::int32_t i = 0; i < count && wanted > 0 && examine > 0; ++i) {
    orv::MediaItem* item = nullptr;
    if (orv::Failed(collection->GetItem(i, &item)) || !item) continue;
    const std::u16string source = SourceOf(item);
    const std::u16string guid = StringTag(item, orv::TAG_ITUNES_TRACK_GUID);
    std::uint32_t state = 0;
    // Entries without a source or GUID, or already downloading or waiting, are passed over without
    // using up `examine`.
    if (source.empty() || guid.empty() || (GetEpisodeState(source.c_str(), &state), state != 0)) {
      item->Release();
      continue;
    }
    if (!FeedHasEpisodeGuid(known, guid)) {
      if (!title.empty()) item->SetString(orv::TAG_ALBUM, title.c_str());  // a file's own album beats none
      // The feed URL set here is what ItemFeedUrl matches for status and cancelling, and
      // CopyPodcastTags later puts these tags on the played file.
      item->SetString(orv::TAG_GENRE, u"Podcast");
      item->SetGuid(orv::TAG_MEDIASUBTYPE, &orv::kMediaSubtypePodcastGuid);
      item->SetString(orv::TAG_ITUNES_TRACK_WEB_FEED, feedUrl.c_str());
      item->SetInt(orv::TAG_ITUNES_PODCAST_FLAG, 1);
      FeedRequest request;
      request.url = source;
      request.path = GetEpisodePath(folder, title, item);
      request.item = item;  // the reference goes with the request
      request.feedUrl = feedUrl;
      request.episode = true;
      collected.push_back(std::move(request));
      --wanted;
    } else {
      item->Release();
    }
    --examine;
  }
  // Old files go only when new ones are coming; a feed with nothing new keeps what it has.
  if (!collected.empty()) {
    const auto newCount = static_cast<std::int64_t>(collected.size());
    bool keptUnplayed = false;
    for (std::int32_t i = 0; i < knownCount; ++i) {
      orv::MediaItem* item = nullptr;
      if (orv::Failed(known->GetItem(i, &item)) || !item) continue;
      bool remove = false;
      // A played episode goes under both rules. The list is newest first, so with the keep-one
      // rule the first unplayed item finds keptUnplayed false and stays, and later unplayed ones
      // go.
      if (maxItems == kKeepOneUnplayed || maxItems == kKeepAllUnplayed) {
        if (PlayCount(item) != 0)
          remove = true;
        else if (maxItems == kKeepOneUnplayed)
          remove = std::exchange(keptUnplayed, true);
      } else {
        // Counts the new episodes into the limit: with a limit of 5 and 2 new ones, indexes 0 to 2
        // stay and the rest go. With a limit of 2 and 3 new ones, -1 is raised to 0 and all go;
        // unsigned arithmetic would wrap there.
        remove = i >= std::max<std::int64_t>(std::int64_t{maxItems} - newCount, 0);
      }
      if (remove) DeleteInsideFolder(SourceOf(item), folder);
      item->Release();
    }
  }
  known->Release();
  // Each request hands its item reference to QueueFeedRequest. The deletions are finished by now,
  // so they cannot hit a file these downloads create.
  for (FeedRequest& request : collected) QueueFeedRequest(std::move(request));
}

// Has the player read the feed and merges in the stored episodes: one the feed still lists
// replaces its entry, matched by GUID, and one it no longer lists goes to the top. Bit 0 of
// `flags` renews a title that is already set. The caller owns the returned collection.
orv::HRESULT FeedManagerImpl::GetFeedEpisodes(const char16_t* feedUrl, std::uint32_t flags, orv::MediaCollection** out) {
  if (!out) return orv::E_POINTER;
  *out = nullptr;
  if (!feedUrl) return orv::E_FAIL;
  const std::u16string url = feedUrl;
  std::u16string openable = OpenableFeedUrl(url);
  orv::MediaCollection* collection = nullptr;
  FeedHostCall(orv::HOSTMSG_EXPAND_PATH, openable.data(), static_cast<std::uint32_t>((openable.size() + 1) * sizeof(char16_t)),
       &collection, orv::kHostMsgPointerSize);
  if (!collection) return orv::E_FAIL;
  const int index = FindFeed(url);
  if (index >= 0 && ((flags & 1) || feeds_[index].title.empty())) SetTitleFromCollection(index, collection, true);
  if (orv::MediaCollection* known = QueryFeedItems(index >= 0 ? feeds_[index].url : url)) {
    // Oldest first, because unlisted episodes are inserted at index 0: when A comes before B, B
    // ends above A and the latest file is on top.
    const orv::TagId key = orv::TAG_FILE_CREATION_DATE;
    const std::int32_t ascending = 1;
    known->Sort(&key, &ascending, 1);
    std::int32_t knownCount = 0;
    known->GetCount(&knownCount);
    for (std::int32_t k = 0; k < knownCount; ++k) {
      orv::MediaItem* stored = nullptr;
      if (orv::Failed(known->GetItem(k, &stored)) || !stored) continue;
      const std::u16string guid = StringTag(stored, orv::TAG_ITUNES_TRACK_GUID);
      std::int32_t at = -1, count = 0;
      collection->GetCount(&count);
      for (std::int32_t i = 0; !guid.empty() && i < count && at < 0; ++i) {
        orv::MediaItem* listed = nullptr;
        if (orv::Failed(collection->GetItem(i, &listed)) || !listed) continue;
        if (StringTag(listed, orv::TAG_ITUNES_TRACK_GUID) == guid) at = i;
        listed->Release();
      }
      if (at >= 0) {
        // The insertion pushes the listed entry to at + 1, so that is the one to remove.
        collection->InsertAt(at, stored);
        collection->RemoveAt(at + 1);
      } else {
        collection->InsertAt(0, stored);
      }
      stored->Release();
    }
    known->Release();
  }
  if (GetPluginDword(u"PodcastSortRecentItemsFirst", 1) == 0) {
    std::int32_t count = 0;
    collection->GetCount(&count);
    for (std::int32_t i = 0; i < count / 2; ++i) collection->Move(i, count - 1 - i);
  }
  *out = collection;
  return orv::S_OK;
}

namespace {

// A downloaded episode that starts playing takes the podcast tags of the feed item it came from.
void CopyPodcastTags(orv::MediaItem* current) {
  // Taking the episode also removes it from the pending map, so the tags are copied once per
  // download. The reference received is released at the end.
  orv::MediaItem* feedItem = nullptr;
  if (!current || !TakePendingEpisode(SourceOf(current), &feedItem)) return;
  // Probes for the first free TAG_EDITED_TAGS index: with entries 0 and 1 present, new ones start
  // at 2 and overwrite nothing.
  std::int32_t instance = 0;
  std::uint32_t size = 0;
  while (orv::Succeeded(current->GetExtendedBlob(TAG_EDITED_TAGS, instance, nullptr, &size))) ++instance;
  for (orv::TagId tag : {orv::TAG_ITUNES_TRACK_GUID, orv::TAG_ITUNES_TRACK_WEB_FEED, orv::TAG_ITUNES_PODCAST_FLAG,
                         orv::TAG_ALBUM, orv::TAG_GENRE, orv::TAG_MEDIASUBTYPE}) {
    orv::Bstr text = nullptr;
    if (orv::Failed(feedItem->GetString(tag, &text)) || !text) continue;
    // A tag is noted as edited only after it was set; the note holds the tag's own id.
    if (orv::Succeeded(current->SetString(tag, text))) current->SetValue(TAG_EDITED_TAGS, instance++, &tag, sizeof tag);
    txt::SysFreeString(text);
  }
  feedItem->Release();
  static const plat::ui::UINT refresh = plat::ui::RegisterWindowMessage(u"OrvantoFeedBrowserRefresh");
  plat::ui::PostMessage(plat::ui::HWND_BROADCAST, refresh, 0, 0);
}

}  // namespace

// With the probe bit set nothing is done: the answer is 0 for a code handled here and E_FAIL for
// others.
std::int32_t PodcastFeedsOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  if (code & orv::HOSTREQ_PROBE) {
    const std::uint32_t probed = code & ~orv::HOSTREQ_PROBE;
    return probed == 0 || probed == orv::HOSTREQ_CREATE_OBJECT || probed == orv::HOSTREQ_TRACK_INFO ? 0 : orv::E_FAIL;
  }
  if (code == orv::HOSTREQ_TRACK_INFO) {
    orv::MediaItem* current = nullptr;
    // The buffer holds the pointer, not the item. A wrong size leaves `current` null, and
    // CopyPodcastTags then does nothing.
    if (in && inSize == sizeof current) std::memcpy(&current, in, sizeof current);
    CopyPodcastTags(current);
    return orv::E_FAIL;  // others may still look at the item
  }
  if (code != orv::HOSTREQ_CREATE_OBJECT || !in || inSize != sizeof(orv::IID) || !out || !outSize ||
      *outSize != orv::kHostMsgPointerSize)
    return orv::E_FAIL;
  orv::IID iid;
  std::memcpy(&iid, in, sizeof iid);
  if (iid != orv::kIID_FeedManager) return orv::E_FAIL;
  orv::FeedManager* manager = CreateFeedManager();
  if (!manager) return orv::E_FAIL;
  void* answer = nullptr;
  // QueryInterface adds the caller's reference and Release drops the creator's, so on success the
  // caller's is the one left; on failure the manager ends here.
  const orv::HRESULT hr = manager->QueryInterface(iid, &answer);
  manager->Release();
  std::memcpy(out, &answer, sizeof answer);
  return hr;
}

}  // namespace gen_suite
