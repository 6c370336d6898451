// The system small-icon list and the icon of a path: folders by what they are, files by extension.
#include "platform/shell/file_info.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"

namespace plat::shell {

void RegisterShellPictures();

namespace {

constexpr std::string_view kModule = "shell";
constexpr uint32_t kSmall16 = 1, kSmall32 = 2;

// The extension is written in lower case and without its dot, because IconOfExtension compares it
// with text in that form.
struct FileTypeRow {
  const char16_t* extension;
  SystemIcon icon;
};

// The file types the system knows by sight.
constexpr FileTypeRow kFileTypes[] = {
    {u"mp3", kIconAudio},     {u"mp2", kIconAudio},     {u"mp1", kIconAudio},     {u"ogg", kIconAudio},
    {u"oga", kIconAudio},     {u"aac", kIconAudio},     {u"m4a", kIconAudio},     {u"m4b", kIconAudio},
    {u"wma", kIconAudio},     {u"wav", kIconAudio},     {u"au", kIconAudio},      {u"snd", kIconAudio},
    {u"flac", kIconAudio},    {u"opus", kIconAudio},    {u"mka", kIconAudio},     {u"aif", kIconAudio},
    {u"aiff", kIconAudio},    {u"amr", kIconAudio},     {u"mpc", kIconAudio},     {u"ape", kIconAudio},
    {u"m3u", kIconPlaylist},  {u"m3u8", kIconPlaylist}, {u"pls", kIconPlaylist},  {u"asx", kIconPlaylist},
    {u"wax", kIconPlaylist},  {u"wvx", kIconPlaylist},  {u"lst", kIconPlaylist},  {u"plt", kIconPlaylist},
    {u"ospl", kIconPlaylist}, {u"osz", kIconSkin},      {u"wsz", kIconSkin},      {u"skn", kIconSkin},
    {u"bmp", kIconPicture},   {u"jpg", kIconPicture},   {u"jpeg", kIconPicture},  {u"png", kIconPicture},
    {u"gif", kIconPicture},   {u"2bp", kIconPicture},
};

// The lock guards both the list and the extension cache. SmallList and IconOfExtension don't take
// it themselves; SHGetFileInfo holds it around both calls.
struct SystemList {
  std::mutex lock;
  gdi::HIMAGELIST list = nullptr;
  std::unordered_map<std::u16string, int32_t> byExtension;
};

SystemList& System() {
  static SystemList* system = new SystemList;  // lives as long as the process, as the system's list does
  return *system;
}

// Loads the list on first use and keeps it, so the icon size is settled by the metrics at that
// moment: a width of 24 picks kSmall16, 32 picks kSmall32. A failed load leaves the list null, and
// the next call tries again.
gdi::HIMAGELIST SmallList(SystemList& s) {
  if (s.list != nullptr) return s.list;
  RegisterShellPictures();
  const int cx = device::GetSystemMetrics(device::SM_CXSMICON), cy = device::GetSystemMetrics(device::SM_CYSMICON);
  s.list = gdi::LoadImageStrip(kModule, cx >= 32 ? kSmall32 : kSmall16, kSystemIconCount, cx, cy,
                               gdi::RGB(0, 255, 0));
  return s.list;
}

// Goes by the text after the last dot, ignoring case: "song.MP3" gives kIconAudio, and "a.tar.gz"
// is looked up as "gz". Names with no dot, or ending in one, are plain files and skip the cache.
int32_t IconOfExtension(SystemList& s, std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot + 1 >= name.size()) return kIconFile;
  const std::u16string extension = text::ToLower(name.substr(dot + 1));
  if (const auto found = s.byExtension.find(extension); found != s.byExtension.end()) return found->second;
  int32_t icon = kIconFile;
  for (const FileTypeRow& row : kFileTypes)
    if (extension == row.extension) icon = row.icon;
  // Unknown extensions are cached as kIconFile too, so the table is searched once for each
  // distinct extension.
  s.byExtension.emplace(extension, icon);
  return icon;
}

// Stops at one character, so "/" stays the root and doesn't become empty.
std::u16string_view WithoutTrailingSlash(std::u16string_view path) {
  while (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
  return path;
}

// Compares names without asking the disk whether the folder exists, which suits callers that pass
// SHGFI_USEFILEATTRIBUTES. Only the share or mount folder itself matches, not what lies below it.
bool IsNetworkFolderName(std::u16string_view path) {
  path = WithoutTrailingSlash(path);
  for (const std::u16string& share : files::GetShareFolders())
    if (WithoutTrailingSlash(share) == path) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && *runtime == '/' && text::PathFromNative(runtime) + u"/gvfs" == path;
}

}  // namespace

uintptr_t SHGetFileInfo(std::u16string_view path, uint32_t attributes, SHFILEINFO* info, uint32_t size,
                        uint32_t flags) {
  constexpr uint32_t kKnown = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES;
  // Both icon flags are required together: 0x4001 and 0x4011 pass, while 0x4000 alone gives 0. On
  // each failing return `info` is left untouched.
  if (info == nullptr || size != sizeof(SHFILEINFO) || (flags & ~kKnown) != 0 ||
      (flags & (SHGFI_SYSICONINDEX | SHGFI_SMALLICON)) != (SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
    return 0;
  if (!(flags & SHGFI_USEFILEATTRIBUTES)) {
    // Replaces the caller's attributes with those on disk, before the lock is taken, so a slow
    // disk doesn't hold up other callers here.
    attributes = files::GetFileAttributes(path);
    if (attributes == files::INVALID_FILE_ATTRIBUTES) return 0;
  }
  SystemList& s = System();
  std::lock_guard<std::mutex> hold(s.lock);
  gdi::HIMAGELIST list = SmallList(s);
  if (list == nullptr) return 0;
  if (attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
    path = WithoutTrailingSlash(path);
    info->iIcon = path == u"/" ? kIconRoot : IsNetworkFolderName(path) ? kIconNetwork : kIconFolder;
  } else {
    // Cutting to the last component keeps a dot in a folder name out of it: "/a.mp3/readme" is
    // judged as "readme". With no slash, npos + 1 wraps to 0 and the whole path is used.
    info->iIcon = IconOfExtension(s, path.substr(path.rfind(u'/') + 1));
  }
  return reinterpret_cast<uintptr_t>(list);
}

std::u16string NetworkFolder() {
  auto isFolder = [](std::u16string_view path) {
    const uint32_t a = files::GetFileAttributes(path);
    // The invalid value is ruled out first, so that its bits are never read as attributes.
    return a != files::INVALID_FILE_ATTRIBUTES && (a & files::FILE_ATTRIBUTE_DIRECTORY);
  };
  for (const std::u16string& share : files::GetShareFolders())
    if (isFolder(share)) return share;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    const std::u16string gvfs = text::PathFromNative(runtime) + u"/gvfs";
    if (isFolder(gvfs)) return gvfs;
  }
  return {};
}

}  // namespace plat::shell
