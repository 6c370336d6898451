/*
 * Treats paths as text: classifies them, splits off names and extensions, joins and simplifies
 * them, and shortens them for display. The network and directory checks ask the platform's file
 * layer. The larger operations rest on the small ones: CombinePath joins with AddBackslash and
 * finishes in CanonicalizePath, while MakeRelativePath starts from CommonPathPrefix. Several of
 * them refuse a result that would not stay below MAX_PATH units.
 */
#include "foundation/paths.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/files/files.h"
#include "platform/text/case.h"

namespace orv {

namespace {

constexpr std::u16string_view kEllipsis = u"...";

bool IsSchemeChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' ||
         c == u'.';
}

}  // namespace

bool IsUrl(std::u16string_view path) {
  const size_t colon = path.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) return false;
  const char16_t first = path[0];
  if (!((first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z'))) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!IsSchemeChar(path[i])) return false;
  return path.substr(colon).starts_with(u"://");
}

bool IsLocalPath(std::u16string_view path) { return !path.empty() && path[0] == kPathSeparator; }

bool IsNetworkPath(std::u16string_view path) { return IsLocalPath(path) && plat::files::IsNetworkPath(path); }

PathForm ClassifyPath(std::u16string_view path) {
  // URLs are tested first because they do not start with a separator and would otherwise count as
  // relative.
  if (IsUrl(path)) return PathForm::Url;
  if (!IsLocalPath(path)) return PathForm::Relative;
  return plat::files::IsNetworkPath(path) ? PathForm::Network : PathForm::Local;
}

bool FitsFileSystem(std::u16string_view path) {
  // Every unit is at least one byte.
  if (path.size() >= PATH_MAX) return false;
  // A URL is held to the total length only, as its parts are not file names.
  const bool url = IsUrl(path);
  size_t total = 0, component = 0;
  for (const char16_t c : path) {
    // A surrogate pair is four bytes, two for each half.
    const size_t bytes = c < 0x80 ? 1 : c < 0x800 || (c >= 0xD800 && c < 0xE000) ? 2 : 3;
    // Sizes are counted in UTF-8 bytes, so U+20AC adds 3. The total must stay below PATH_MAX to
    // leave room for the terminator, whereas a component may reach NAME_MAX exactly.
    total += bytes;
    component = c == u'/' || c == u'\\' ? 0 : component + bytes;
    if (total >= PATH_MAX || (!url && component > NAME_MAX)) return false;
  }
  return true;
}

std::u16string NormalizeSeparators(std::u16string_view path) {
  std::u16string out(path);
  if (IsUrl(path)) return out;
  for (char16_t& c : out)
    if (c == u'\\') c = kPathSeparator;
  return out;
}

bool AddBackslash(std::u16string& path) {
  if (!path.empty() && path.back() == kPathSeparator) return path.size() < MAX_PATH;
  // The separator and the terminator must both fit.
  if (path.size() + 1 >= MAX_PATH) return false;
  path += kPathSeparator;
  return true;
}

// Takes off one separator at most, and leaves a root such as "/" alone.
void RemoveBackslash(std::u16string& path) {
  if (!path.empty() && path.back() == kPathSeparator && !IsRootPath(path)) path.pop_back();
}

bool IsRelativePath(std::u16string_view path) { return path.empty() || path[0] != kPathSeparator; }

bool IsRootPath(std::u16string_view path) {
  return !path.empty() && path.find_first_not_of(kPathSeparator) == std::u16string_view::npos;
}

// Gives the offset of the next component, past any run of separators: 1 for "/usr/bin", then 4 for
// "usr/bin". The last component gives the text's length, and only empty text gives npos.
size_t NextPathComponent(std::u16string_view path) {
  if (path.empty()) return std::u16string_view::npos;
  const size_t sep = path.find(kPathSeparator);
  if (sep == std::u16string_view::npos) return path.size();
  const size_t next = path.find_first_not_of(kPathSeparator, sep);
  return next == std::u16string_view::npos ? path.size() : next;
}

// A trailing separator stays with the name: "/a/b/" gives 3, the start of "b/". Without a
// separator the result is 0.
size_t FindFileNameInPath(std::u16string_view path) {
  size_t pos = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i)
    if (path[i] == kPathSeparator && path[i + 1] != kPathSeparator) pos = i + 1;
  return pos;
}

// A file directly in the root leaves empty text, not "/"; StripToRoot has to put the separator
// back for that reason.
bool RemoveFileSpec(std::u16string& path) {
  const size_t sep = path.rfind(kPathSeparator);
  path.resize(sep == std::u16string::npos ? 0 : sep);
  return true;
}

bool StripToRoot(std::u16string& path) {
  while (!path.empty() && !IsRootPath(path)) {
    RemoveBackslash(path);
    RemoveFileSpec(path);
    // "/a/b" becomes "/a/" and then "/", where the loop stops.
    if (!AddBackslash(path)) break;
  }
  return IsRootPath(path);
}

void UnquotePath(std::u16string& path) {
  if (path.empty() || path[0] != u'"') return;
  // Text after the closing quote is dropped; without a closing quote, everything after the first
  // one is kept.
  const size_t close = path.find(u'"', 1);
  path = path.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
}

bool IsDirectoryPath(std::u16string_view path) {
  if (path.empty()) return false;
  const uint32_t attributes = plat::files::GetFileAttributes(path);
  return attributes != plat::files::INVALID_FILE_ATTRIBUTES &&
         (attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Unlike FindFileNameInPath, this accepts both kinds of slash and gives empty text for a path that
// ends in one.
std::u16string GetFileNamePart(std::u16string_view path) {
  const size_t sep = path.find_last_of(u"/\\");
  return std::u16string(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
}

size_t CopyWithoutExtension(std::u16string& out, std::u16string_view path) {
  const size_t sep = path.rfind(kPathSeparator);
  const size_t dot = path.rfind(u'.');
  // A dot counts only after the last separator, so "/a.b/c" has no extension and is copied whole.
  const bool inName = dot != std::u16string_view::npos && (sep == std::u16string_view::npos || dot > sep);
  out.assign(inName ? path.substr(0, dot) : path);
  return inName ? dot : std::u16string::npos;
}

bool CanonicalizePath(std::u16string& out, std::u16string_view path) {
  if (path.empty()) {
    out.assign(1, kPathSeparator);
    return true;
  }
  const bool rooted = path[0] == kPathSeparator;
  const bool trailing = path.size() > 1 && path.back() == kPathSeparator;
  std::vector<std::u16string_view> parts;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find(kPathSeparator, pos);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view part = path.substr(pos, end - pos);
    if (part == u"..") {
      // A ".." with nothing left to remove is dropped, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::u16string result;
  if (rooted) result += kPathSeparator;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) result += kPathSeparator;
    result += parts[i];
  }
  if (trailing && !parts.empty()) result += kPathSeparator;
  // Assigned last because the parts are views into path, which may itself be a view of out.
  out = std::move(result);
  return true;
}

bool IsPathAtOrBelow(std::u16string_view path, std::u16string_view folder) {
  while (!folder.empty() && folder.back() == u'/') folder.remove_suffix(1);
  // A folder of "/" is empty by now, so it matches any path that starts with a slash.
  if (path.size() < folder.size() || !plat::text::EqualsNoCase(path.substr(0, folder.size()), folder)) return false;
  // The match must end at a component boundary: "/music" covers "/Music/a" but not "/musical".
  return path.size() == folder.size() || path[folder.size()] == u'/';
}

size_t CommonPathPrefix(std::u16string_view a, std::u16string_view b, std::u16string* out) {
  if (out) out->clear();
  size_t result = 0;
  // A boundary is a separator or the end of the text; "/a/b" and "/a/b/c" share "/a/b".
  for (size_t i = 0;; ++i) {
    const bool endA = i == a.size();
    const bool endB = i == b.size();
    // Only boundaries reached in both texts move the result, so "/a/bc" and "/a/bd" give 2 ("/a").
    // Paths that share nothing but the root give 0.
    if ((endA || a[i] == kPathSeparator) && (endB || b[i] == kPathSeparator)) result = i;
    if (endA || endB || plat::text::FoldCase(a[i]) != plat::text::FoldCase(b[i])) break;
  }
  if (out && result) out->assign(a.substr(0, result));
  return result;
}

bool CombinePath(std::u16string& out, std::u16string_view folder, std::u16string_view file) {
  if (file.empty()) return CanonicalizePath(out, folder);
  if (folder.empty() || !IsRelativePath(file)) return CanonicalizePath(out, file);
  std::u16string joined(folder);
  if (!AddBackslash(joined)) return false;
  joined += file;
  // The length is checked before simplification, so a long join fails even if its ".." parts would
  // have shortened it.
  if (joined.size() >= MAX_PATH) return false;
  return CanonicalizePath(out, joined);
}

bool MakeRelativePath(std::u16string& out, std::u16string_view from, uint32_t attributes, std::u16string_view to) {
  // Since out is emptied first, from and to must not be views of it.
  out.clear();
  std::u16string fromCopy(from.substr(0, MAX_PATH - 1));
  std::u16string toCopy(to.substr(0, MAX_PATH - 1));
  // The directory flag applies to both paths; without it, both are compared by their folders.
  if (!(attributes & kAttributeDirectory)) {
    RemoveFileSpec(fromCopy);
    RemoveFileSpec(toCopy);
  }
  const size_t n = CommonPathPrefix(fromCopy, toCopy);
  if (n == 0) return false;

  std::u16string result;
  // When from's folder is itself the common part, the result starts with ".": "/a/x" to "/a/y"
  // gives "./y".
  if (fromCopy.size() == n) result = u".";
  size_t pos = n;
  if (pos < fromCopy.size() && fromCopy[pos] == kPathSeparator) ++pos;
  while (pos < fromCopy.size()) {
    size_t end = fromCopy.find(kPathSeparator, pos);
    if (end == std::u16string::npos) end = fromCopy.size();
    // One ".." for each folder of from below the common part: "/a/b/x" to "/a/c/y" has n = 2 and
    // gives "../c/y".
    result += u"..";
    if (end < fromCopy.size()) result += kPathSeparator;
    pos = end + 1;
  }
  // The tail comes from the full to, which still has the file name that was cut from toCopy.
  if (n < to.size()) result += to.substr(to[n] == kPathSeparator ? n : n - 1);
  if (result.size() >= MAX_PATH) return false;
  out = std::move(result);
  return true;
}

bool CompactPathToWidth(const TextWidthFn& measure, std::u16string& path, int width) {
  if (measure(path) <= width) return true;
  const std::u16string work = path.substr(0, MAX_PATH - 2);
  size_t filePos = FindFileNameInPath(work);
  if (filePos > 0) --filePos;  // the file part keeps its separator
  // Reached for a bare name and also for a name directly in the root, such as "/song.mp3".
  if (filePos == 0) {
    // No folder to drop: cut the text itself, never before its start.
    size_t keep = std::min<size_t>(work.size(), MAX_PATH - 4);
    std::u16string candidate;
    for (;; --keep) {
      candidate.assign(work, 0, keep);
      candidate += kEllipsis;
      if (keep == 0 || measure(candidate) <= width) break;
    }
    path = std::move(candidate);
    return true;
  }
  const std::u16string_view folder = std::u16string_view(work).substr(0, filePos);
  const std::u16string_view file = std::u16string_view(work).substr(filePos);
  std::u16string candidate;
  // Starts one unit short of the whole folder and cuts from its end: "/a/b/s.mp3" tries
  // "/a/.../s.mp3", "/a.../s.mp3" and so on down to ".../s.mp3".
  for (size_t keep = folder.size(); keep-- > 0;) {
    candidate.assign(folder.substr(0, keep));
    candidate += kEllipsis;
    candidate += file;
    if (measure(candidate) <= width) {
      path = std::move(candidate);
      return true;
    }
  }
  // Nothing of the folder fits: keep "..." and the name even though it is too wide.
  path = std::u16string(kEllipsis) + std::u16string(file);
  return false;
}

}  // namespace orv
