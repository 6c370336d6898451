#pragma once
// Title formatting: one line of text made from an item's tags by a user-editable format string.
//
//   %7  %1004       field by tag number       %Artist%   field by display name     %%  a percent sign
//   %?5<then|else>  presence test             [ ... ]    dropped when a field inside is missing
//   $name(a,b,...)  function call             \c         c taken literally
//
// A format comes from the user (settings, plug-ins), so the interpreter is hardened against hostile
// input: the output never grows past the caller's capacity, nesting is limited to kMaxTitleFormatDepth
// levels, every width and count is checked against the room left before anything is built, and the
// arithmetic functions wrap in 32 bits instead of overflowing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/media_item.h"

namespace orv {

// The settings' defaults for files and for streams (the mark between the blanks is U+00AC).
inline constexpr std::u16string_view kDefaultSongTitleFormat = u"$coa(%7,%9,%3)%?5< \u00AC %5|>";
inline constexpr std::u16string_view kDefaultStreamTitleFormat = u"%301%?26< \u00AC %26|>";

// Deepest nesting of sections, presence tests, calls and names; deeper formats fail.
inline constexpr int kMaxTitleFormatDepth = 64;

struct TitleFormatOptions {
  // Put between hours, minutes and seconds by $time: the locale's time separator.
  std::u16string timeSeparator = u":";
};

// Interprets `format` from `*pos` over the cache's owner into `output` (capacity units; the result must
// stay below it) until `terminator`; 0 stands for the end of the text. `*pos` is left where it stopped
// and `*missing` grows by the fields missing outside sections and call arguments. S_OK only when it
// stopped on the terminator; the output is then terminated.
HRESULT FormatTitle(FormatCache& cache, std::u16string_view format, size_t* pos, char16_t* output, size_t capacity,
                    char16_t terminator, int32_t* missing, const TitleFormatOptions& options = {});

// FormatTitle of the whole format, answered from the cache when the same format was formatted last
// (the item's Format calls it; declared beside the cache).
HRESULT FormatWithCache(FormatCache& cache, const char16_t* format, char16_t* buffer, std::uint32_t capacity,
                        std::int32_t* missing, const TitleFormatOptions& options);

// The same into a string; `missing` may be null. Fails as FormatTitle does.
HRESULT FormatTitleText(MediaItem* item, std::u16string_view format, std::u16string* out, int32_t* missing,
                        size_t capacity = 520, const TitleFormatOptions& options = {});

}  // namespace orv
