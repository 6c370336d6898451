#pragma once
// The lyrics viewer (record 8): "View Lyrics" in the current-track menu for entries whose item carries
// lyrics, and a full-screen list of the title and the word-wrapped lyrics that follows the player to
// each new track while it is open.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"
#include "pluginapi/media_objects.h"
#include "pluginapi/records.h"

namespace gen_suite {

inline constexpr std::uint32_t kLyricsViewerRecord = 8;
inline constexpr std::uint32_t kViewLyricsItem = 4450;

void LyricsViewerAbout(orv::HWND parent);
std::int32_t LyricsViewerInit();
void LyricsViewerQuit();
std::int32_t LyricsViewerOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                   std::uint32_t* outSize);

// The item of a playlist entry as the library holds it (negative: the playing item); null when the
// entry is not in the library. The caller releases it.
orv::MediaItem* GetLyricsItem(std::int32_t index);
// Runs the lyrics dialog over the player's window for an entry (negative: the playing item).
void ShowLyrics(std::int32_t index);
// The open lyrics dialog, null while none is.
plat::ui::HWND LyricsDialog();

// The lines of a lyrics text at `width` pixels in the DC's font: bars are blanks, at most one empty line
// in a row, lines trimmed, and a line too wide broken at the last blank that keeps its start within the
// width (a line without such a blank stays whole).
std::vector<std::u16string> LayoutLyrics(plat::gdi::HDC dc, int width, std::u16string_view text);

}  // namespace gen_suite
