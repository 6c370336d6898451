/*
 * Finds albums whose tracks name different artists and marks those tracks as parts of a
 * compilation. One background thread sleeps until a wake, lets a quiet time go by, puts the work
 * off while the library is busy and then runs a pass. The pass sorts a library query by folder and
 * album and walks it once, handing each gathered group to the marking step when the next one
 * begins. Starting, waking and stopping share one detector pointer under a lock; stopping takes it
 * out and joins the thread before deleting the detector.
 */
#include "gen_suite/compilation_detect.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "gen_suite/browser_cache.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/text/case.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/tag_ids.h"

namespace gen_suite {

namespace reg = plat::registry;
namespace text = plat::text;

namespace {

constexpr std::uint32_t kVariousArtistsString = 630;
constexpr std::size_t kStrippedChars = 200;
constexpr std::uint32_t kLibraryBusy = 0x1;

std::mutex g_timingsLock;
CompilationTimings g_timings;

CompilationTimings Timings() {
  std::lock_guard lock(g_timingsLock);
  return g_timings;
}

std::atomic<bool> g_running{false};

// The thread and its two signals: wake (cleared by the wait that sees it) and stop (stays set).
struct Detector {
  std::mutex lock;
  std::condition_variable changed;
  bool wake = false;
  bool stop = false;
  std::thread thread;

  enum class Seen { kWake, kStop, kTimeout };
  // nullopt waits without a limit.
  Seen WaitWakeOrStop(std::optional<std::uint32_t> ms) {
    std::unique_lock held(lock);
    const auto ready = [this] { return wake || stop; };
    if (ms)
      changed.wait_for(held, std::chrono::milliseconds(*ms), ready);
    else
      changed.wait(held, ready);
    if (stop) return Seen::kStop;
    // With stop ruled out, a clear wake can only mean that the time ran out; the exchange also
    // uses the wake up, so one wake answers one wait.
    if (!std::exchange(wake, false)) return Seen::kTimeout;
    return Seen::kWake;
  }
  // A wake does not end this wait: it notifies the same condition, but the predicate looks at stop
  // alone and the wait goes on to its deadline.
  bool WaitStop(std::uint32_t ms) {
    std::unique_lock held(lock);
    return changed.wait_for(held, std::chrono::milliseconds(ms), [this] { return stop; });
  }
  bool StopSet() {
    std::lock_guard held(lock);
    return stop;
  }
  void ClearWake() {
    std::lock_guard held(lock);
    wake = false;
  }
};

std::mutex g_detectorLock;
Detector* g_detector = nullptr;

// A DWORD of the plug-in key. Only a missing value is written with the default; a value of another
// size or type is left as the user stored it and the default is used.
std::uint32_t ReadSettingDword(const char16_t* name, std::uint32_t defaultValue) {
  HKEY key = OpenPluginKey();
  if (key == HKEY{}) return defaultValue;
  std::uint32_t value = 0;
  DWORD type = 0, size = sizeof value;
  const LONG result = reg::RegQueryValueEx(key, name, &type, &value, &size);
  if (result == reg::ERROR_FILE_NOT_FOUND) {
    value = defaultValue;
    reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
  } else if (result != reg::ERROR_SUCCESS || type != reg::REG_DWORD || size != sizeof value) {
    value = defaultValue;
  }
  reg::RegCloseKey(key);
  return value;
}

// The various-artists text, whole at any length; a missing value is written with string 630.
std::u16string ReadVariousArtists() {
  const std::u16string fallback = LoadText(kVariousArtistsString);
  HKEY key = OpenPluginKey();
  if (key == HKEY{}) return fallback;
  std::u16string value = fallback;
  DWORD type = 0, size = 0;
  const LONG result = reg::RegQueryValueEx(key, kCompilationVariousArtists, &type, nullptr, &size);
  if (result == reg::ERROR_FILE_NOT_FOUND) {
    reg::RegSetValueEx(key, kCompilationVariousArtists, reg::REG_SZ, fallback.c_str(),
                       static_cast<DWORD>((fallback.size() + 1) * sizeof(char16_t)));
  } else if (result == reg::ERROR_SUCCESS && type == reg::REG_SZ && size >= sizeof(char16_t)) {
    std::u16string stored(size / sizeof(char16_t), u'\0');
    DWORD read = static_cast<DWORD>(stored.size() * sizeof(char16_t));
    // The type is checked again because the value may have changed since its size was asked. Eight
    // stored bytes give four characters; a closing null among them is popped, leaving three, and
    // an empty text keeps the fallback.
    if (reg::RegQueryValueEx(key, kCompilationVariousArtists, &type, stored.data(), &read) == reg::ERROR_SUCCESS &&
        type == reg::REG_SZ) {
      stored.resize(std::min<std::size_t>(stored.size(), read / sizeof(char16_t)));
      while (!stored.empty() && stored.back() == u'\0') stored.pop_back();
      if (!stored.empty()) value = stored;
    }
  }
  reg::RegCloseKey(key);
  return value;
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(Timings().pauseMs)); }

bool ReadText(orv::MediaItem* item, orv::TagId tag, std::u16string* out) {
  orv::Bstr value = nullptr;
  if (orv::Failed(item->GetString(tag, &value))) return false;
  out->assign(value ? value : u"");
  plat::text::SysFreeString(value);
  return true;
}

// Marks every track of an album whose artists differ.
bool ProcessAlbum(orv::MediaLibrary* library, const std::vector<std::u16string>& others,
                  const std::vector<std::u16string>& same) {
  if (others.empty()) return false;
  const std::size_t n = others.size() + same.size();
  // Both limits are inclusive and read anew for each album with differing artists. With the
  // defaults, one differing track and one matching make 2 and are refused; two and one make 3 and
  // are marked.
  if (n < ReadSettingDword(kCompilationsMinTrackCount, 3) || n > ReadSettingDword(kCompilationsMaxTrackCount, 200))
    return false;
  const std::u16string various = ReadVariousArtists();
  for (const auto* list : {&others, &same}) {
    for (const std::u16string& source : *list) {
      orv::MediaItem* item = nullptr;
      if (orv::Succeeded(library->OpenItem(source.c_str(), 1, 3, &item)) && item) {
        item->RemoveTag(orv::TAG_DERIVED_ALBUM_ARTIST);
        item->SetInt(orv::TAG_IS_PART_OF_COMPILATION, 1);
        item->SetString(orv::TAG_DERIVED_ALBUM_ARTIST, various.c_str());
        // Instances are probed until the first failure, which gives the next free index: with two
        // entries listed, the new ones go to 2 and 3 and the old ones stay.
        std::int32_t count = 0;
        std::uint32_t size = 0;
        while (orv::Succeeded(item->GetExtendedBlob(TAG_EDITED_TAGS, count, nullptr, &size))) ++count;
        for (orv::TagId edited : {orv::TAG_DERIVED_ALBUM_ARTIST, orv::TAG_IS_PART_OF_COMPILATION})
          item->SetValue(TAG_EDITED_TAGS, count++, &edited, sizeof edited);
        item->Release();
      }
      Pause();
    }
  }
  MarkBrowserCachesStale();
  return true;
}

orv::MediaItem* BuildQuery(bool ignoreTracksWithAlbumArtistTags) {
  orv::MediaItem* query = nullptr;
  if (HostCall(orv::HOSTMSG_LIBRARY_NEW_QUERY, nullptr, 0, &query, orv::kHostMsgPointerSize) < 0 || !query)
    return nullptr;
  // The operator is stored under the number of the tag it applies to, so one query item can hold a
  // separate operator for each tag.
  const auto setOperator = [query](orv::TagId tag, std::int32_t op) {
    query->SetValue(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(tag), &op, sizeof op);
  };
  const orv::TagId albumArtist = orv::TAG_ALBUM_ARTIST;
  query->SetValue(orv::TAG_QUERY_MISSING, 0, &albumArtist, sizeof albumArtist);
  query->SetGuid(orv::TAG_COLLECTION, &orv::kCollectionDevice);
  query->SetGuid(orv::TAG_MEDIATYPE, &orv::kMediaTypeAudioGuid);
  for (orv::TagId tag : {orv::TAG_ARTIST, orv::TAG_ALBUM, orv::TAG_DERIVED_ALBUM_ARTIST}) {
    query->SetString(tag, u"x");
    setOperator(tag, orv::kQueryOperatorHas);
  }
  if (ignoreTracksWithAlbumArtistTags) {
    query->SetString(orv::TAG_ALBUM_ARTIST, u"x");
    setOperator(orv::TAG_ALBUM_ARTIST, static_cast<std::int32_t>(orv::kQueryOperatorHas | orv::kQueryNegated));
  }
  return query;
}

void DetectThread(Detector* detector) {
  orv::MediaLibrary* library = GetLibrary();
  if (!library) return;
  const bool ignoreTagged = ReadSettingDword(kCompilationsIgnoreTracksWithAlbumArtistTags, 1) != 0;
  std::optional<std::uint32_t> wait;  // nullopt: no limit
  for (;;) {
    g_running = false;
    const Detector::Seen seen = detector->WaitWakeOrStop(wait);
    // A timeout with a limit set is the retry after a busy library and goes on like a wake.
    if (seen == Detector::Seen::kStop || (seen == Detector::Seen::kTimeout && !wait)) break;
    if (detector->WaitStop(Timings().quietMs)) break;
    // Wakes that came during the quiet time are covered by the coming pass; one that comes during
    // the pass stays set and starts another round. With 10000 ms, wakes at 0, 3 and 9 seconds give
    // one pass at 10.
    detector->ClearWake();
    orv::LibraryStatus status;
    if (orv::Succeeded(library->GetStatus(&status)) && (status.flags & kLibraryBusy)) {
      // The retry goes through the quiet time again, so by default the library is next asked after
      // 5000 + 10000 ms, sooner if a wake cuts the first wait short.
      wait = Timings().busyRetryMs;
      continue;
    }
    wait.reset();
    RunCompilationPass(library, ignoreTagged, [detector] { return detector->StopSet(); });
  }
  g_running = false;
  library->Release();
}

}  // namespace

void SetCompilationTimings(const CompilationTimings& timings) {
  std::lock_guard lock(g_timingsLock);
  g_timings = timings;
}

// The cut comes before the stripping, so the result can be shorter than 200 and names that differ
// only later compare equal. Case is kept; the pass compares without it.
std::u16string StripArtist(std::u16string_view artist) {
  std::u16string out;
  for (char16_t c : artist.substr(0, std::min(artist.size(), kStrippedChars)))
    if (!text::IsSpace(c) && !text::IsPunct(c)) out += c;
  return out;
}

std::int32_t RunCompilationPass(orv::MediaLibrary* library, bool ignoreTracksWithAlbumArtistTags,
                                const std::function<bool()>& stop) {
  if (!library) return 0;
  g_running = true;
  std::int32_t marked = 0;
  orv::MediaItem* query = BuildQuery(ignoreTracksWithAlbumArtistTags);
  orv::MediaCollection* result = nullptr;
  if (query && HostCall(orv::HOSTMSG_LIBRARY_RUN_QUERY, query, orv::kHostMsgPointerSize, &result,
                        orv::kHostMsgPointerSize) < 0)
    result = nullptr;
  if (result) {
    // The group index stays with this pass while it rewrites tracks.
    orv::MediaItem* group = nullptr;
    std::int32_t create = 0;
    if (orv::Failed(library->OpenServiceItem(orv::kGroupIndexServiceName, &group, &create))) group = nullptr;
    const orv::TagId keys[] = {orv::TAG_FILE_PATH, orv::TAG_ALBUM};
    const std::int32_t ascending[] = {1, 1};
    // Only the current group is kept in memory, so tracks of one folder and album must come one
    // after another; unsorted, an album would be split into several groups.
    result->Sort(keys, ascending, 2);

    std::int32_t count = 0;
    result->GetCount(&count);
    std::u16string folder, album, reference;
    std::vector<std::u16string> same, others;
    bool stopped = false, started = false;
    for (std::int32_t i = 0; i < count; ++i) {
      if (stop && stop()) {
        stopped = true;
        break;
      }
      orv::MediaItem* item = nullptr;
      if (orv::Failed(result->GetItem(i, &item)) || !item) continue;
      std::u16string itemFolder, itemAlbum, artist;
      orv::Bstr source = nullptr;
      if (ReadText(item, orv::TAG_FILE_PATH, &itemFolder) && ReadText(item, orv::TAG_ALBUM, &itemAlbum)) {
        // The flag tells the very first track from one that continues a group, which empty folder
        // and album texts alone would not show.
        if (!started || !text::EqualsNoCase(itemFolder, folder) || !text::EqualsNoCase(itemAlbum, album)) {
          if (started && ProcessAlbum(library, others, same)) ++marked;
          same.clear(), others.clear(), reference.clear();
          folder = itemFolder, album = itemAlbum, started = true;
        }
        if (ReadText(item, orv::TAG_ARTIST, &artist) && orv::Succeeded(item->GetSource(&source)) && source) {
          const std::u16string stripped = StripArtist(artist);
          // The first artist that is not empty after stripping becomes the reference; tracks
          // before it count as matching. Ann, ANN and Bob give two matching and one differing, so
          // the three are marked under the default limits.
          if (reference.empty()) {
            reference = stripped;
            same.emplace_back(source);
          } else {
            (text::EqualsNoCase(stripped, reference) ? same : others).emplace_back(source);
          }
        }
        plat::text::SysFreeString(source);
      }
      item->Release();
      Pause();
    }
    // No later track closes the last group, so it is handled here. After a stop it is dropped,
    // since it may be incomplete.
    if (!stopped && started && ProcessAlbum(library, others, same)) ++marked;
    result->Release();
    if (group) group->Release();
  }
  if (query) query->Release();
  g_running = false;
  return marked;
}

void StartCompilationDetection() {
  if (ReadSettingDword(kCompilationsDetect, 1) == 0) return;
  std::lock_guard lock(g_detectorLock);
  if (g_detector) return;
  auto* detector = new Detector;
  detector->thread = std::thread(DetectThread, detector);
  g_detector = detector;
}

// The outer lock is held until after the notify, so a stop cannot take out and delete the detector
// in between.
void WakeCompilationDetection() {
  std::lock_guard lock(g_detectorLock);
  if (!g_detector) return;
  {
    // Set under the lock the waiter tests it with; otherwise the thread could miss the notify
    // between its test and its sleep.
    std::lock_guard held(g_detector->lock);
    g_detector->wake = true;
  }
  g_detector->changed.notify_all();
}

// Joining happens outside the pointer's lock, so a wake meanwhile returns at once. The thread asks
// for a stop between tracks but not while it marks an album, so the join can last through one: 200
// tracks at 50 ms pause for 10 seconds.
void StopCompilationDetection() {
  Detector* detector = nullptr;
  {
    std::lock_guard lock(g_detectorLock);
    detector = std::exchange(g_detector, nullptr);
  }
  if (!detector) return;
  {
    std::lock_guard held(detector->lock);
    detector->stop = true;
  }
  detector->changed.notify_all();
  detector->thread.join();
  delete detector;
}

bool CompilationDetectionRunning() { return g_running.load(); }

}  // namespace gen_suite
