/*
 * Guesses artist, album, title and track number from the text of a file's path. GuessTagsFromPath
 * takes the last component and up to two folders above it, cuts the name at a hyphen separator,
 * and tells the pieces apart by which one begins with a digit. Level 0 gives the title alone,
 * level 1 adds the folder names, and from level 2 the name is split first and the folders fill
 * what is still empty. PathGuessOptionsFromOverride unpacks an integer into switches and a level.
 */
#include "core/path_tags.h"

#include <vector>

namespace orv {
namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The integer a part begins with, if it begins with one.
bool LeadingNumber(std::u16string_view part, std::int32_t* value) {
  if (part.empty() || !IsDigit(part[0])) return false;
  std::int64_t v = 0;
  for (std::size_t i = 0; i < part.size() && IsDigit(part[i]); ++i) {
    v = v * 10 + (part[i] - u'0');
    // Clamped after each digit, so v * 10 stays within 64 bits however long the run is:
    // 99999999999 gives 2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  *value = static_cast<std::int32_t>(v);
  return true;
}

// Counts without overlap. The sought text must not be empty, or find would return the same
// position forever.
std::size_t Count(std::u16string_view text, std::u16string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

// Bit 0 is on, bit 1 replace, bits 2 to 5 the level: 11 gives on, replace and level 2. A negative
// value leaves the defaults.
PathGuessOptions PathGuessOptionsFromOverride(std::int32_t value) {
  PathGuessOptions o;
  if (value < 0) return o;
  o.on = (value & 1) != 0;
  o.replace = (value & 2) != 0;
  o.level = (value >> 2) & 0xF;
  return o;
}

PathGuess GuessTagsFromPath(std::u16string_view path, std::int32_t level) {
  // Components: the name and up to two folders above it.
  std::vector<std::u16string_view> parts;
  std::size_t end = path.size();
  while (parts.size() < 3) {
    std::size_t start = end;
    while (start > 0 && !IsSeparator(path[start - 1])) --start;
    if (start == end && parts.empty() && end == 0) break;
    // An empty piece is skipped only until the name is found: "A/B/" takes B as the name, while
    // "A//c" gets an empty first folder.
    if (start < end || !parts.empty()) parts.push_back(path.substr(start, end - start));
    if (start == 0) break;
    end = start - 1;
  }
  std::u16string stored = parts.empty() ? std::u16string() : std::u16string(parts[0]);
  const std::size_t dot = stored.rfind(u'.');
  if (dot != std::u16string::npos) stored.resize(dot);
  std::u16string folder1 = parts.size() > 1 ? std::u16string(parts[1]) : std::u16string();
  const std::u16string folder2 = parts.size() > 2 ? std::u16string(parts[2]) : std::u16string();

  // "01 Intro" reads as "01-Intro". Not "05 - A": that name already has its separator.
  std::u16string name = stored;
  {
    // Counts up to three digits, so that "100 Years" is not taken for a one- or two-digit track
    // number.
    std::size_t digits = 0;
    while (digits < name.size() && digits < 3 && IsDigit(name[digits])) ++digits;
    if ((digits == 1 || digits == 2) && name.size() > digits + 1 && IsSpace(name[digits]) &&
        !IsSpace(name[digits + 1]) && name[digits + 1] != u'-')
      name[digits] = u'-';
  }

  PathGuess g;
  if (level >= 2) {
    std::u16string folderAlbum;
    const std::size_t cut = folder1.find(u" - ", 1);
    if (cut != std::u16string::npos) {
      folderAlbum = folder1.substr(cut + 3);
      folder1.resize(cut);
    }
    std::u16string_view sep;
    // Hyphens inside " - " count for "-" too, so "01-A - B" has two and is cut at "-", in three
    // pieces.
    if (Count(name, u" - ") >= 2)
      sep = u" - ";
    else if (Count(name, u"-") >= 2)
      sep = u"-";
    else if (Count(name, u" - ") == 1)
      sep = u" - ";
    else if (Count(name, u"-") == 1)
      sep = u"-";
    const std::size_t first = sep.empty() ? std::u16string::npos : name.find(sep);

    g.artist = folder1;
    g.album = folderAlbum;
    const bool hasFolderAlbum = !folderAlbum.empty();
    std::u16string part1, part2, part3;
    bool three = false;
    if (first != std::u16string::npos && first > 0) {
      part1 = name.substr(0, first);
      const std::size_t second = name.find(sep, first + sep.size());
      if (second != std::u16string::npos) {
        part2 = name.substr(first + sep.size(), second - first - sep.size());
        part3 = name.substr(second + sep.size());
        three = !part3.empty();
      } else {
        part2 = name.substr(first + sep.size());
      }
    }
    const std::u16string joinedSep(sep);
    std::int32_t n = 0;
    if (part2.empty()) {
      g.artist.clear();
      g.album.clear();
    } else if (!three) {
      if (LeadingNumber(part1, &n)) {
        g.track = n;
        g.title = part2;
        // Cleared so that the fill below takes folder2: "Band/Disc/01 Intro.mp3" gives track 1,
        // title Intro, album Disc, artist Band.
        if (!hasFolderAlbum) g.artist.clear();
      } else if (LeadingNumber(part2, &n)) {
        g.track = n;
        g.title = part1;
      } else if (!hasFolderAlbum) {
        // When the folder did name an album, the title stays empty here and becomes the whole
        // stored name.
        g.artist = part1;
        g.title = part2;
      }
    } else if (LeadingNumber(part1, &n)) {
      g.track = n;
      if (hasFolderAlbum) {
        g.title = part2 + joinedSep + part3;
      } else {
        g.artist = part2;
        g.album = folder1;
        g.title = part3;
      }
    } else if (LeadingNumber(part2, &n)) {
      g.track = n;
      g.title = part3;
      if (!hasFolderAlbum) g.album = part1;
    } else if (LeadingNumber(part3, &n)) {
      g.track = n;
      // part3 holds everything after the second separator: "Band - Disc - 03 - Song" leaves "03 -
      // Song", cut once more to get Song.
      std::size_t in = part3.find(u" - ");
      std::size_t inLen = 3;
      if (in == std::u16string::npos) {
        in = part3.find(u'-');
        inLen = 1;
      }
      if (in != std::u16string::npos) {
        g.artist = part1;
        g.album = part2;
        g.title = part3.substr(in + inLen);
      } else if (hasFolderAlbum) {
        g.title = part1 + joinedSep + part2;
      } else {
        g.album = part1;
        g.title = part2;
      }
    } else if (!hasFolderAlbum) {
      g.artist = part1;
      g.album = part2;
      g.title = part3;
    }
  }
  if (level >= 1) {
    if (g.album.empty()) g.album = folder1;
    if (g.artist.empty()) g.artist = folder2;
  }
  if (g.title.empty()) g.title = stored;  // the name as the path has it
  return g;
}

}  // namespace orv
