#pragma once
// Path text helpers. Paths are native Linux paths with '/' as the separator; the function names keep
// the player's long-standing names (AddBackslash appends the separator, whatever it is). A root is "/"
// (or a run of '/'). Paths are limited to MAX_PATH units: helpers that would make a longer path refuse
// and leave their output alone. Text read from stored files (playlists written on other systems) may
// use '\' as well; pass it through NormalizeSeparators first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orv {

inline constexpr size_t MAX_PATH = 260;  // units, terminator included
inline constexpr char16_t kPathSeparator = u'/';

// --- Forms -------------------------------------------------------------------------------------

// A scheme ("http", "mms", "file" …: a letter, then letters, digits, '+', '-', '.') followed by "://".
bool IsUrl(std::u16string_view path);
// Begins with '/'. A text test: nothing is asked of the file system.
bool IsLocalPath(std::u16string_view path);
// A local path on a network file system or below a configured share folder.
bool IsNetworkPath(std::u16string_view path);

enum class PathForm { Relative, Local, Network, Url };
// URL first, then network, then local; anything else (empty included) is relative.
PathForm ClassifyPath(std::u16string_view path);

// Whether a name is within what the file system allows: its UTF-8 form shorter than PATH_MAX bytes (URLs
// too) and, unless it is a URL, no component ('/' or '\' apart) longer than NAME_MAX bytes. A text test,
// cheap for a text of any length.
bool FitsFileSystem(std::u16string_view path);

// Stored text to a native path: every '\' becomes '/'. URLs are returned unchanged.
std::u16string NormalizeSeparators(std::u16string_view path);

// --- Separator and component tests ---------------------------------------------------------------

// Appends '/' unless the path already ends with one (an empty path becomes "/"). False, with the
// path unchanged, when the result would not fit in MAX_PATH units with its terminator.
bool AddBackslash(std::u16string& path);
// Removes one trailing '/' unless the path is a root.
void RemoveBackslash(std::u16string& path);
// True for empty text; false when it begins with '/'.
bool IsRelativePath(std::u16string_view path);
// True for "/" (and "//" …); false for empty text and for anything below the root.
bool IsRootPath(std::u16string_view path);
// Position after the first separator (after the whole run when several follow each other); the
// end when there is none; npos for empty text.
size_t NextPathComponent(std::u16string_view path);
// Position of the last component: after the last '/' that is followed by something other than
// another '/' or the end. 0 when there is none.
size_t FindFileNameInPath(std::u16string_view path);
// Cuts the text at its last '/' (which goes too); without one the text becomes empty, and so does
// "/name". Always true.
bool RemoveFileSpec(std::u16string& path);
// Cuts the path back to its root; true when a root is left.
bool StripToRoot(std::u16string& path);
// A path in double quotes becomes the text between them (or up to the end when unclosed).
void UnquotePath(std::u16string& path);
// Whether the path names an existing folder.
bool IsDirectoryPath(std::u16string_view path);

// The text after the later of the last '/' and the last '\' (names inside archives and URLs may use
// either); the whole text when it has neither.
std::u16string GetFileNamePart(std::u16string_view path);
// out = path cut at the '.' that starts the extension of its last component; returns the cut
// position, or npos (out = the whole path) when the last component has no '.'.
size_t CopyWithoutExtension(std::u16string& out, std::u16string_view path);

// --- Canonical, joined and relative forms --------------------------------------------------------

// Drops "." components, lets ".." remove the component before it (never past the root or the start:
// a ".." with nothing before it is dropped) and collapses doubled separators. A leading and a trailing
// '/' are kept; empty text gives "/". Always true.
bool CanonicalizePath(std::u16string& out, std::u16string_view path);

// Length of the folder prefix the two paths share, compared case-insensitively: up to the last
// position where both have a '/' or both end. 0 when none (so "/a" and "/b" share nothing). The
// prefix of a is written to out when given and not 0.
size_t CommonPathPrefix(std::u16string_view a, std::u16string_view b, std::u16string* out = nullptr);
// Whether `path` is `folder` or lies below it, without case and on a '/' boundary (/musicals is not
// below /music); trailing '/' of the folder do not count.
bool IsPathAtOrBelow(std::u16string_view path, std::u16string_view folder);

// Joins folder and file and canonicalises. An empty file gives the folder, an empty folder or an
// absolute file gives the file. False (out unchanged) when the joined text would reach MAX_PATH.
bool CombinePath(std::u16string& out, std::u16string_view folder, std::u16string_view file);

inline constexpr uint32_t kAttributeDirectory = 0x10;
// The path of `to` relative to `from` ("../Music/x.mp3"). Unless attributes holds kAttributeDirectory
// both are taken as files and their folders compared. False (out empty) when they share no folder or
// the result would reach MAX_PATH.
bool MakeRelativePath(std::u16string& out, std::u16string_view from, uint32_t attributes, std::u16string_view to);

// Width in pixels of a text in the font the caller draws with.
using TextWidthFn = std::function<int(std::u16string_view)>;
// Shortens the path in place to fit width: folder text is cut from its end and replaced by "...",
// keeping the last component ("/home/u/Mu.../song.mp3"). False when even "..." + the last component
// is too wide (the path is then that); a path without folders is cut at its end instead.
bool CompactPathToWidth(const TextWidthFn& measure, std::u16string& path, int width);

}  // namespace orv
