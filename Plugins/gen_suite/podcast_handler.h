#pragma once
// The podcast handler (record 3): decides which items are podcasts (tag keywords, the iTunes podcast
// flag), skips them while shuffling, resumes them at their bookmark and keeps it, optionally stops after
// one, marks podcasts the library adds with the podcast subtype, and keeps the suite's copy of the
// library's status.
#include <cstdint>

#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"

namespace gen_suite {

std::int32_t PodcastHandlerInit();
void PodcastHandlerQuit();
void PodcastHandlerConfig(plat::ui::HWND parent);
void PodcastHandlerAbout(plat::ui::HWND parent);
std::int32_t PodcastHandlerOnNotify(std::uint32_t event, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
std::int32_t PodcastHandlerOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t* outSize);
void PodcastOnLibraryEvent(std::int32_t event, void* context, const char16_t* source, const void* detail);

bool IsPodcastItem(orv::MediaItem* item);
// Gives `target` the podcast subtype when `source` is a podcast without a specific subtype of its own.
void MarkPodcastSubtype(orv::MediaItem* source, orv::MediaItem* target);
// Restricts a library query to podcasts, or to everything else.
void AddPodcastSubtypeMatch(orv::MediaItem* query, bool onlyPodcasts);

}  // namespace gen_suite
