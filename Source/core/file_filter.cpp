/*
 * Turns a kind mask into a list of description and pattern pairs, then flattens the list into the
 * NUL-separated text a file dialog takes. The combined kinds are made by running the same section
 * builder again with a narrower mask and joining its patterns. The cache sits in front and
 * rebuilds a text only for a new mask or after the omitting setting changed.
 */
#include "core/file_filter.h"

#include <string_view>
#include <utility>

#include "core/core_strings.h"
#include "foundation/settings.h"

namespace orv {
namespace {

using Section = std::pair<std::u16string, std::u16string>;  // description, pattern

// Gives "*.m3u;*.pls" for two sections and an empty text for none, which add then drops.
std::u16string JoinedPatterns(const std::vector<Section>& sections) {
  std::u16string joined;
  for (const Section& section : sections) {
    if (!joined.empty()) joined += u';';
    joined += section.second;
  }
  return joined;
}

std::vector<Section> Sections(uint32_t mask, const Settings& settings, const std::vector<DecModule*>& decoders) {
  std::vector<Section> out;
  auto add = [&](std::u16string description, std::u16string pattern) {
    // An empty part would put two NULs in a row and end the filter text early.
    if (description.empty() || pattern.empty() || settings.IsOmittedExtension(pattern.c_str())) return;
    out.emplace_back(std::move(description), std::move(pattern));
  };
  // The recursion ends after two levels: this mask asks for playlist files, which asks for the
  // formats, which asks for nothing further.
  if (mask & FILTER_ALL_SUPPORTED)
    add(CoreText(kStrAllSupportedTypes),
        JoinedPatterns(Sections(FILTER_DECODERS | FILTER_PLAYLIST_FILES, settings, decoders)));
  if (mask & FILTER_PLAYLIST_FILES)
    add(CoreText(kStrPlaylistFiles), JoinedPatterns(Sections(FILTER_PLAYLIST_FORMATS, settings, decoders)));
  if (mask & FILTER_PLAYLIST_FORMATS) {
    add(CoreText(kStrM3uPlaylist), u"*.m3u");
    add(CoreText(kStrM3u8Playlist), u"*.m3u8");
    if (!(mask & FILTER_NO_OSPL)) add(CoreText(kStrOsplPlaylist), u"*.ospl");
    add(CoreText(kStrPlsPlaylist), u"*.pls");
    add(CoreText(kStrAsxPlaylist), u"*.asx");
    add(CoreText(kStrLstPlaylist), u"*.lst");
    add(CoreText(kStrPltPlaylist), u"*.plt");
  }
  if (mask & FILTER_DECODERS) {
    // A decoder's filter holds pattern then description, pair after pair, up to an empty pattern.
    for (const DecModule* decoder : decoders) {
      const char16_t* at = decoder ? decoder->typeFilter : nullptr;
      while (at && *at) {
        std::u16string pattern(at);
        // The step over the text and its NUL: "*.mp3" moves on by 6 to its description.
        at += pattern.size() + 1;
        std::u16string description(at);
        at += description.size() + 1;
        add(std::move(description), std::move(pattern));
      }
    }
  }
  if (mask & FILTER_ALL_FILES) add(CoreText(kStrAllFiles), u"*.*");
  return out;
}

}  // namespace

std::u16string BuildFileFilter(uint32_t mask, const Settings& settings, const std::vector<DecModule*>& decoders) {
  std::u16string text;
  for (const Section& section : Sections(mask, settings, decoders)) {
    text += section.first;
    text += u'\0';
    text += section.second;
    text += u'\0';
  }
  // The text holds NULs inside, so its length must come from size().
  text += u'\0';
  return text;
}

// The decoder list is not part of the key, so a list that changes later does not alter a text
// already built. The reference stays valid until the omitting setting changes.
const std::u16string& FileFilterCache::Get(uint32_t mask, const Settings& settings,
                                           const std::vector<DecModule*>& decoders) {
  const std::u16string_view omitted(settings.omitting2);
  if (omitted != omittedKey_) {
    texts_.clear();
    omittedKey_.assign(omitted);
  }
  auto it = texts_.find(mask);
  if (it == texts_.end()) {
    ++builds_;
    it = texts_.emplace(mask, BuildFileFilter(mask, settings, decoders)).first;
  }
  return it->second;
}

}  // namespace orv
