#pragma once
// The tag helper's compilation-album detection: a background thread that, woken after the library took
// in new tracks, finds albums of several artists without an album artist (one folder and one album
// title each) and marks their tracks with the various-artists text and the compilation flag.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pluginapi/media_library.h"

namespace gen_suite {

// Settings in the suite's plug-in key.
inline constexpr char16_t kCompilationsDetect[] = u"CompilationsDetect";
inline constexpr char16_t kCompilationsMinTrackCount[] = u"CompilationsMinTrackCount";
inline constexpr char16_t kCompilationsMaxTrackCount[] = u"CompilationsMaxTrackCount";
inline constexpr char16_t kCompilationVariousArtists[] = u"CompilationVariousArtists";
inline constexpr char16_t kCompilationsIgnoreTracksWithAlbumArtistTags[] = u"CompilationsIgnoreTracksWithAlbumArtistTags";

// The private list of tags a plug-in changed on an item, one TagId per instance; the library keeps it
// over a new reading of the file.
inline constexpr orv::TagId TAG_EDITED_TAGS = 0x80027FFD;

// Part of the tag helper's init: starts the thread when CompilationsDetect is non-zero (default 1).
void StartCompilationDetection();
// After the library analysed newly added items.
void WakeCompilationDetection();
// Part of the tag helper's quit: stops the thread and waits for it.
void StopCompilationDetection();
// True while a pass works; the media browser's status line shows it.
bool CompilationDetectionRunning();

// Waits of the thread in milliseconds; tests shorten them.
struct CompilationTimings {
  std::uint32_t quietMs = 10000;      // after a wake, before a pass
  std::uint32_t busyRetryMs = 5000;   // while the library runs a long operation
  std::uint32_t pauseMs = 50;         // after every examined item and every marked track
};
void SetCompilationTimings(const CompilationTimings& timings);

// The artist as compared: at most 200 characters, without white space and punctuation.
std::u16string StripArtist(std::u16string_view artist);

// One pass over the library; `stop` is asked before every item. Answers the number of albums marked.
std::int32_t RunCompilationPass(orv::MediaLibrary* library, bool ignoreTracksWithAlbumArtistTags,
                                const std::function<bool()>& stop);

}  // namespace gen_suite
