// What the file dialogs decide without a window: sizes, rows of a folder and their order, the rules for
// names to be made, and the type filter of Rename/Move.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "controls/controls_resources.h"
#include "controls/file_dialogs.h"
#include "foundation/paths.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/shell/file_info.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"

namespace orv {
namespace {

namespace files = plat::files;
namespace txt = plat::text;

// Turns folders, patterns and typed names into the rows and strings the dialogs show or return.
// For a listing, ReadFolderEntries splits the type pattern into masks, walks the folder and
// appends one navigation row; SortFolderEntries must then order the result, because the walk
// leaves it as the file system gave it. For a new name, TrimNewFileName checks the characters and
// ApplyExtensionRules settles the ending. GetFileTypeFilter builds the same null-separated form
// that ParseFileFilter reads. The state kept between calls is a per-thread copy of today's date.
constexpr size_t kMaxMasks = 64;
// Characters a FAT memory card refuses in a name; with '.' and ' ' they are also trimmed from its ends.
constexpr std::u16string_view kRefused = u"\\/:*?\"<>|";
constexpr std::u16string_view kTrimmed = u"\\/:*?\"<>|. ";

// Both bits are required, so a link to a file is listed as an ordinary file and gets no target.
bool IsFolderLink(const files::FindData& d) {
  return (d.attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) && (d.attributes & files::FILE_ATTRIBUTE_DIRECTORY);
}

// Resolves links through the error-code overload, which reports a broken link without throwing;
// the path then comes back unchanged.
std::u16string ResolvedFolder(const std::u16string& path) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(txt::PathToNative(path), ec);
  return ec ? path : txt::PathFromNative(target.string());
}

// The extension of a "*.ext" pattern with its dot; empty for any other form (and for "*.*").
std::u16string_view SingleMaskExtension(std::u16string_view pattern) {
  // "*.mp3" gives ".mp3", while "*.mp3;*.ogg" gives nothing because of the ';'. "*." is too short
  // to name an extension.
  if (pattern.size() < 3 || pattern[0] != u'*' || pattern[1] != u'.') return {};
  const std::u16string_view ext = pattern.substr(1);
  if (ext.find_first_of(u"*?;") != std::u16string_view::npos) return {};
  return ext;
}

}  // namespace

// Registers the resources on each call, so callers need no set-up first. An unknown id gives an
// empty string.
std::u16string FileDialogText(uint32_t id) {
  RegisterControlsResources();
  const auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string();
}

std::u16string FormatFileSize(uint64_t size) {
  // The limits belong to the smaller unit and the shifts round down: 1024 is shown in bytes, 1025
  // as 1 K, 1048576 as 1024 K, and 1572864 as 1 M.
  if (size > 1048576) return txt::Format(FileDialogText(kFdSizeM), static_cast<int64_t>(size >> 20));
  if (size <= 1024)
    return txt::Format(FileDialogText(plat::device::IsSmartphone() ? kFdSizeB : kFdSizeBytes), static_cast<int64_t>(size));
  return txt::Format(FileDialogText(kFdSizeK), static_cast<int64_t>(size >> 10));
}

// Reads pairs of text and pattern up to an empty text. "Music\0*.mp3\0\0" gives one entry, and a
// null filter gives none.
std::vector<FileFilterEntry> ParseFileFilter(const char16_t* filter) {
  std::vector<FileFilterEntry> out;
  if (filter == nullptr) return out;
  for (const char16_t* p = filter; *p != 0;) {
    FileFilterEntry entry;
    entry.text = p;
    p += entry.text.size() + 1;
    entry.pattern = p;
    // An empty pattern means the closing null was reached, as in "All\0\0". The entry gets "*.*"
    // and the loop must stop without stepping over that null, or it would read past the end of the
    // filter.
    const bool ended = entry.pattern.empty();
    p += entry.pattern.size() + (ended ? 0 : 1);
    if (ended) entry.pattern = u"*.*";
    out.push_back(std::move(entry));
    if (ended) break;
  }
  return out;
}

// "*.mp3; *.ogg ;" gives "*.mp3" and "*.ogg": spaces around a mask are cut and empty pieces
// dropped. The result has at least one mask, so a blank pattern matches like "*.*".
std::vector<std::u16string> SplitTypePattern(std::u16string_view pattern) {
  std::vector<std::u16string> masks;
  size_t at = 0;
  while (at <= pattern.size() && masks.size() < kMaxMasks) {
    const size_t end = std::min(pattern.find(u';', at), pattern.size());
    std::u16string mask(pattern.substr(at, end - at));
    while (!mask.empty() && mask.front() == u' ') mask.erase(mask.begin());
    while (!mask.empty() && mask.back() == u' ') mask.pop_back();
    if (!mask.empty()) masks.push_back(std::move(mask));
    // After the last piece end equals the pattern's size, so this step carries at beyond it and
    // ends the loop.
    at = end + 1;
  }
  if (masks.empty()) masks.emplace_back(u"*.*");
  return masks;
}

std::u16string NetworkFolder() { return plat::shell::NetworkFolder(); }

// A folder that cannot be read still yields its navigation row, so the user can leave it.
std::vector<FolderEntry> ReadFolderEntries(std::u16string_view folder, std::u16string_view typePattern) {
  std::vector<FolderEntry> out;
  const bool root = IsRootPath(folder);
  const std::vector<std::u16string> masks = SplitTypePattern(typePattern);
  // One walk of the folder: its folders, and the files that match one of the masks.
  std::u16string pattern;
  if (CombinePath(pattern, folder, u"*.*")) {
    files::FindData d;
    files::FindHandle find = files::FindFirstFile(pattern, &d);
    for (bool more = find.IsValid(); more; more = files::FindNextFile(find, &d)) {
      if (d.attributes & files::FILE_ATTRIBUTE_HIDDEN) continue;
      const bool isFolder = (d.attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Masks apply to files alone; folders stay in the list whatever the type filter, or the user
      // could not navigate through them.
      if (!isFolder && std::none_of(masks.begin(), masks.end(),
                                    [&](const std::u16string& mask) { return files::MatchesPattern(d.name, mask); }))
        continue;
      FolderEntry e;
      e.group = isFolder ? FolderEntry::Folder : FolderEntry::File;
      if (IsFolderLink(d)) {
        // A link's real folder is stored with the row. The target stays empty for ordinary folders
        // and when the full path cannot be built.
        std::u16string full;
        if (CombinePath(full, folder, d.name)) e.target = ResolvedFolder(full);
      }
      // The move comes last because the steps above still read the name and attributes from d.
      e.data = std::move(d);
      out.push_back(std::move(e));
    }
  }
  FolderEntry extra;
  extra.data.attributes = files::FILE_ATTRIBUTE_DIRECTORY;
  if (root) {
    extra.target = NetworkFolder();
    // Without a network folder the root listing has no extra row at all.
    if (extra.target.empty()) return out;
    extra.data.name = FileDialogText(kFdNetwork);
    extra.group = FolderEntry::Folder;
  } else {
    extra.data.name = u"..";
    extra.group = FolderEntry::Up;
    extra.target = std::u16string(folder);
    RemoveFileSpec(extra.target);
    // Nothing remains after the last component is cut from a folder directly below the root, so
    // its parent is written as "/".
    if (extra.target.empty()) extra.target = u"/";
  }
  out.push_back(std::move(extra));
  return out;
}

// The sign of sortCode is the direction and its size the key: 2 is size, 3 is time, and other
// values mean name. A negative code reverses the groups too, so the group order flips along with
// the rows inside it.
int CompareFolderEntries(const FolderEntry& a, const FolderEntry& b, int sortCode) {
  int r = (a.group > b.group) - (a.group < b.group);
  if (r == 0) {
    switch (std::abs(sortCode)) {
      // Compared and not subtracted: a difference of two 64-bit sizes need not fit in an int.
      case 2: r = (a.data.size > b.data.size) - (a.data.size < b.data.size); break;
      case 3: r = plat::time::CompareFileTime(a.data.lastWriteTime, b.data.lastWriteTime); break;
      default: r = txt::CompareNoCase(a.data.name, b.data.name); break;
    }
  }
  return sortCode < 0 ? -r : r;
}

void SortFolderEntries(std::vector<FolderEntry>& entries, int sortCode) {
  // Rows with equal keys keep their earlier order in both directions, so two files of the same
  // size do not swap when the direction is reversed.
  std::stable_sort(entries.begin(), entries.end(), [sortCode](const FolderEntry& a, const FolderEntry& b) {
    return CompareFolderEntries(a, b, sortCode) < 0;
  });
}

// Gives local time such as "09:05" for a file written today and year, month and day for others. A
// time that cannot be converted gives an empty string.
std::u16string FormatEntryDate(files::FileTime lastWrite) {
  // The day changes rarely: today's date is read once a second at most.
  thread_local plat::time::SystemTime today;
  thread_local files::FileTime readAt = 0;
  const files::FileTime utcNow = plat::time::GetSystemTimeAsFileTime();
  // The first test covers a clock that was set back, which would otherwise leave a later reading
  // in use.
  if (utcNow < readAt || utcNow - readAt >= 10'000'000) {
    plat::time::FileTime now = 0;
    if (plat::time::FileTimeToLocalFileTime(utcNow, &now)) plat::time::FileTimeToSystemTime(now, &today);
    readAt = utcNow;
  }
  plat::time::FileTime local = 0;
  plat::time::SystemTime t;
  if (!plat::time::FileTimeToLocalFileTime(lastWrite, &local) || !plat::time::FileTimeToSystemTime(local, &t))
    return {};
  if (today.year == t.year && today.month == t.month && today.day == t.day)
    return txt::Format(u"%02d:%02d", t.hour, t.minute);
  return txt::Format(u"%04d-%02d-%02d", t.year, t.month, t.day);
}

// "  song?. " becomes "song", since refused characters at the ends are cut. "a:b" has one inside
// and is rejected, as is a name with nothing left after trimming.
std::optional<std::u16string> TrimNewFileName(std::u16string_view name) {
  const size_t first = name.find_first_not_of(kTrimmed);
  if (first == std::u16string_view::npos) return std::nullopt;
  const size_t last = name.find_last_not_of(kTrimmed);
  std::u16string out(name.substr(first, last - first + 1));
  if (out.find_first_of(kRefused) != std::u16string::npos) return std::nullopt;
  return out;
}

// The default extension is given without a dot. For "song.txt", pattern "*.mp3" gives "song.mp3",
// but a default of "txt" keeps the name. With "*.*" and default "m3u", "song" becomes "song.m3u"
// while "song.txt" stays. A dot inside a title counts as well: "v1.2" with "*.mp3" becomes
// "v1.mp3".
std::u16string ApplyExtensionRules(std::u16string_view name, std::u16string_view typePattern,
                                   std::u16string_view defaultExtension) {
  const size_t dot = name.rfind(u'.');
  if (!defaultExtension.empty() && dot != std::u16string_view::npos &&
      txt::EqualsNoCase(name.substr(dot + 1), defaultExtension))
    return std::u16string(name);
  const std::u16string_view stem = dot == std::u16string_view::npos ? name : name.substr(0, dot);
  const std::u16string_view typed = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
  const std::u16string_view single = SingleMaskExtension(typePattern);
  std::u16string out(stem);
  if (!single.empty()) {
    out += single;
  } else if (defaultExtension.empty() || !typed.empty()) {
    out += typed;
  } else {
    out += u'.';
    out += defaultExtension;
  }
  return out;
}

std::u16string GetFileTypeFilter(std::u16string_view path) {
  const std::u16string_view name = path.substr(FindFileNameInPath(path));
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  const std::u16string_view ext = name.substr(dot);
  // A name ending in a dot has no usable extension, and one longer than 32 characters with its dot
  // is ignored. The empty result tells RunSaveDialog to set no filter.
  if (ext.size() < 2 || ext.size() > 32 || ext[1] == u'.') return {};
  const std::u16string bare(ext.substr(1));
  std::u16string value;
  namespace reg = plat::registry;
  reg::HKEY key{};
  const std::u16string extKey(ext);
  if (reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, extKey.c_str(), &key) == 0) {
    char16_t buffer[260] = {};
    // One character is held back from the size, so the zeroed buffer stays terminated even if the
    // stored value has no null of its own.
    reg::DWORD type = 0, size = sizeof(buffer) - sizeof(char16_t);
    const std::u16string valueName = FileDialogText(kFdDefault);
    if (reg::RegQueryValueEx(key, valueName.c_str(), &type, buffer, &size) == 0 && type == reg::REG_SZ) value = buffer;
    reg::RegCloseKey(key);
  }
  // A missing type name, or one that merely repeats the extension as in "mp3file", is replaced by
  // the bare "mp3".
  if (value.empty() || txt::EqualsNoCase(value, bare + u"file")) value = bare;
  std::u16string filter = value + u' ' + FileDialogText(kFdFile) + u" (" + std::u16string(ext) + u')';
  // The nulls are added one by one because a literal appended as a C string would end at its first
  // null. For ".mp3" the pattern part is "*.mp3", followed by the null that closes the list.
  filter += u'\0';
  filter += u'*';
  filter += ext;
  filter += u'\0';
  filter += u'\0';
  return filter;
}

}  // namespace orv
