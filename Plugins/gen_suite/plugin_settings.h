#pragma once
// The suite's values in its plug-in key (HKCU Software\Quillora\Orvanto\Plugins\gen_suite), opened through
// the host for every access and closed at once; long binary values split over numbered parts; and the
// favourite guide entries stored in one of them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace gen_suite {

using plat::registry::DWORD;
using plat::registry::HKEY;
using plat::registry::LONG;

// The key through HOSTMSG_GET_PLUGIN_KEY; HKEY{} when the host gives none. The caller closes it.
HKEY OpenPluginKey();

// A missing or unreadable number writes the default and answers it.
std::uint32_t GetPluginDword(const char16_t* name, std::uint32_t defaultValue);
void SetPluginDword(const char16_t* name, std::uint32_t value);
// A padding or height in pixels, held to 0 .. the screen's height: the stored word may be anything.
int GetPluginPixels(const char16_t* name, std::uint32_t defaultValue);
// Text values of up to kPluginStringChars characters; a longer or missing value answers false and
// nothing is written.
inline constexpr std::size_t kPluginStringChars = 260;
bool GetPluginString(const char16_t* name, std::u16string* out, std::size_t maxChars = kPluginStringChars);
// The plug-ins' short texts ("smatch", "fmatch", "podcast_match") hold at most this many characters.
inline constexpr std::size_t kPluginShortStringChars = 129;
// True when the value is stored, whatever its length or kind.
bool PluginValueExists(const char16_t* name);
// Writes the default only when the value is absent: a value too long to read is kept as it is.
void EnsurePluginString(const char16_t* name, const std::u16string& defaultText);
void SetPluginString(const char16_t* name, const std::u16string& text);
void DeletePluginValue(const char16_t* name);

// The registry calls the split values use; tests put a store in their place that refuses long values.
struct RegistryCalls {
  LONG (*set)(HKEY, const char16_t*, DWORD, const void*, DWORD) = plat::registry::RegSetValueEx;
  LONG (*query)(HKEY, const char16_t*, DWORD*, void*, DWORD*) = plat::registry::RegQueryValueEx;
  LONG (*remove)(HKEY, const char16_t*) = plat::registry::RegDeleteValue;
};

// Parts ".1", ".2", ... of at most kSplitPartBytes each, used when the plain value cannot be written.
inline constexpr DWORD kSplitPartBytes = 2048;
LONG RegQueryValueSplit(HKEY key, const char16_t* name, DWORD* type, void* buffer, DWORD* size,
                        const RegistryCalls& calls = {});
LONG RegSetValueSplit(HKEY key, const char16_t* name, DWORD type, const void* data, DWORD size,
                      const RegistryCalls& calls = {});

struct FavoriteFeed {
  std::u16string url;
  std::u16string title;
  friend bool operator==(const FavoriteFeed&, const FavoriteFeed&) = default;
};

// Count, then per entry the URL and the title, each as a length in UTF-16 units and the units (little-endian).
std::vector<std::uint8_t> EncodeFavoriteFeeds(const std::vector<FavoriteFeed>& feeds);
// False (and `out` untouched) when the bytes end before the count's entries or a length runs past them.
bool DecodeFavoriteFeeds(std::span<const std::uint8_t> bytes, std::vector<FavoriteFeed>* out);

// One podcast subscription of "podcast_feeds".
struct PodcastFeed {
  std::u16string url;  // the key, compared without regard to case
  std::u16string title;
  std::uint32_t subscribed = 0;
  friend bool operator==(const PodcastFeed&, const PodcastFeed&) = default;
};

// 0, the version 1, the count, then per entry the URL, the title and the subscribed word.
std::vector<std::uint8_t> EncodePodcastFeeds(const std::vector<PodcastFeed>& feeds);
// Both stored forms: the versioned one, and the older one whose first word is the count and whose entries
// have no subscribed word (an old title equal to its URL reads as empty). Decoding stops at the end of
// the data; another version gives nothing.
std::vector<PodcastFeed> DecodePodcastFeeds(std::span<const std::uint8_t> bytes);

// The browser's favourite guide entries, read at its init and written after every change.
std::vector<FavoriteFeed>& FavoriteFeeds();
void LoadFavoriteFeeds();
void SaveFavoriteFeeds();

}  // namespace gen_suite
