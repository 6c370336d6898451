/*
 * Sorts skin files by extension, looks inside zip packages, copies members out to the temporary
 * folder and picks the skin variant whose marks suit the screen. Questions about a package go
 * through one process-wide member list guarded by a mutex: the first question lists the package,
 * and later ones about the same path reuse that list until another package is asked for or
 * ListSkinPackage lists afresh. Choosing a skin reads the marks of the candidates in turn, so it
 * replaces the cached list as it goes. Extraction returns a path with a flag, and the caller hands
 * both back to DeleteExtractedSkinFile.
 */
#include "skin/skin_packages.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

#include "foundation/known_folders.h"
#include "foundation/neighbours/skin_types.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/controls/message_box.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "skin/skin_definition.h"

namespace orv {

namespace files = plat::files;
using plat::text::EndsWithNoCase;
using plat::text::EqualsNoCase;

namespace {

// --- File types ---------------------------------------------------------------------------------------

struct SkinFileType {
  // The value GetSkinFileKind returns; 0 stays free for a path that matches no row.
  int32_t kind;
  const char16_t* extension;
};
// The row index is the number Extension() answers to, so the order here is also the order of the
// patterns in a joined file filter.
constexpr std::array<SkinFileType, 3> kSkinFileTypes = {{{1, u".osz"}, {1, u".wsz"}, {2, u".skn"}}};

class SkinFileTypeTable final : public SkinFileTypes {
 public:
  bool Extension(int row, std::u16string* extension) override {
    // False past the last row is how callers find the end, since no row count is offered.
    if (row < 0 || row >= static_cast<int>(kSkinFileTypes.size())) return false;
    *extension = kSkinFileTypes[static_cast<size_t>(row)].extension;
    return true;
  }
};

// --- Member cache -------------------------------------------------------------------------------------

struct MemberCache {
  // Guards every field below and stays held during a listing, so a second thread waits and then
  // finds the finished list.
  std::mutex mutex;
  // Empty means that nothing is cached and the next question has to list.
  std::u16string listedPackage;
  // The listed package has too many members: it is refused without listing it again.
  bool refused = false;
  // The valid entries in `members`; entries past it may be left over from an earlier, larger
  // package.
  uint32_t memberCount = 0;
  // Most packages fit at once; a larger one is listed again into a grown table.
  std::vector<ZipListEntry> members = std::vector<ZipListEntry>(64);
};

MemberCache& Cache() {
  static MemberCache cache;
  return cache;
}

// With the cache's lock held.
bool ListLocked(MemberCache& cache, const std::u16string& packagePath, uint32_t* count) {
  // Must come before the listing, so that an error met while listing already reaches
  // ZipErrorMessageBox.
  InstallZipMessageCallback();
  cache.listedPackage = packagePath;
  cache.refused = false;
  cache.memberCount = 0;
  // Goes in as the table's capacity and comes back as the package's member count. With 64 entries
  // and a package of 200, n returns as 200, the table grows to 200 and the package is listed
  // again; with 5000 the table stays as it is and the package is refused below.
  uint32_t n = static_cast<uint32_t>(cache.members.size());
  bool listed = ZipListPackage(packagePath, cache.members.data(), &n);
  if (listed && n > cache.members.size() && n <= kMaxSkinPackageMembers) {
    cache.members.resize(n);
    listed = ZipListPackage(packagePath, cache.members.data(), &n);
  }
  // Set before the refusal, so the caller learns the count of a package that is too large as well.
  if (count) *count = n;
  if (listed && n > kMaxSkinPackageMembers) {
    const std::u16string text =
        plat::text::Format(u"The skin package %s holds %u files; a skin package may hold at most %u.", packagePath, n,
                           kMaxSkinPackageMembers);
    ZipShowMessage(text.c_str(), kZipStyleError);
    // The path stays in listedPackage here, so later questions get false from EnsureListedLocked
    // without a second message box.
    cache.refused = true;
    return false;
  }
  // The second listing may meet a package that grew in between.
  if (!listed || n > cache.members.size()) {
    // Nothing of a package that cannot be listed whole can be found.
    cache.listedPackage.clear();
    // Unlike a refusal, this failure is not remembered: with the path cleared, the next question
    // tries the listing again.
    return false;
  }
  cache.memberCount = n;
  return true;
}

bool EnsureListedLocked(MemberCache& cache, const std::u16string& packagePath) {
  // A cached path answers without touching the disk; a change to the package goes unnoticed until
  // something lists it again.
  if (!cache.listedPackage.empty() && EqualsNoCase(cache.listedPackage, packagePath)) return !cache.refused;
  return ListLocked(cache, packagePath, nullptr);
}

// A name the extraction writes as one file straight inside the temporary folder.
bool IsPlainFileName(std::u16string_view name) {
  // The name is appended to a folder path, so a separator or ".." would lead out of that folder,
  // and a null character would end the path early for a function that takes C strings.
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

// --- Variant marks ------------------------------------------------------------------------------------

// A decimal number as "%d" reads it (blanks, a sign, digits), held inside 32 bits.
bool ScanNumber(std::u16string_view text, size_t* at, int32_t* value) {
  // Works on a copy of the position, so a failed scan leaves both *at and *value as they were.
  size_t i = *at;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  // Takes one sign at most: "-12" gives -12, while "--5" fails because no digit follows the first
  // sign.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  const size_t digits = i;
  // Held at 2147483648, one above the 32-bit maximum, so a long run of digits cannot overflow and
  // the 32-bit minimum can still be reached with a minus sign; without one the clamp below brings
  // it to 2147483647.
  int64_t n = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    n = std::min<int64_t>(n * 10 + (text[i] - u'0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
  if (i == digits) return false;
  n = negative ? -n : n;
  *value = static_cast<int32_t>(
      std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  *at = i;
  return true;
}

// "<group>-<width>-<height>.group", read from the first '-'.
bool ReadGroupMark(std::u16string_view name, SkinVariantInfo* info) {
  // "Neon-800-480.group" gives the group "Neon", width 800 and height 480. The group ends at the
  // first '-', so a group name cannot contain one.
  const size_t dash = name.find(u'-');
  if (dash == std::u16string_view::npos) return false;
  size_t at = dash + 1;
  int32_t width = 0, height = 0;
  if (!ScanNumber(name, &at, &width) || at >= name.size() || name[at] != u'-') return false;
  ++at;
  if (!ScanNumber(name, &at, &height)) return false;
  // Written only once both numbers are read, so a malformed mark leaves the values of an earlier
  // one in place.
  info->group = std::u16string(name.substr(0, dash));
  info->width = width;
  info->height = height;
  return true;
}

// --- Skin choice --------------------------------------------------------------------------------------

// Whether w x h has exactly the shape of a W x H screen; never for a screen without height.
bool SameShape(int64_t w, int64_t h, int64_t screenW, int64_t screenH) {
  // Whole-number division lets a rounded size match: for 853 x 480 on 1920 x 1080, 480 * 1920 /
  // 1080 is 853. Multiplying before dividing keeps that precision.
  return screenH != 0 && w == h * screenW / screenH;
}

// Serves only to compare two sizes, so no root is taken: 480 x 320 against 800 x 480 gives 320² +
// 160² = 128000.
int64_t DistanceSquared(int64_t w, int64_t h, int64_t screenW, int64_t screenH) {
  return (screenW - w) * (screenW - w) + (screenH - h) * (screenH - h);
}

// The ratio of the shapes, 1 or more.
double ShapeRatio(int64_t w, int64_t h, int64_t screenW, int64_t screenH) {
  // For 640 x 480 on 800 x 480 this is 384000 / 307200 = 1.25. Turning values below 1 over puts
  // too wide and too narrow on one scale. The caller has already ruled out a zero width or screen
  // height.
  const double r = static_cast<double>(h * screenW) / static_cast<double>(w * screenH);
  return r < 1 ? 1 / r : r;
}

}  // namespace

// --- File types ---------------------------------------------------------------------------------------

int32_t GetSkinFileKind(std::u16string_view path) {
  // A dot in a folder name does no harm: "a.b/c" gives ".b/c", which equals no extension and ends
  // as 0.
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return 0;
  const std::u16string_view extension = path.substr(dot);
  for (const SkinFileType& type : kSkinFileTypes)
    if (EqualsNoCase(extension, type.extension)) return type.kind;
  return 0;
}

std::u16string BuildSkinFileFilter(int32_t row) {
  // A row past the table gives an empty filter rather than a bare "*", which would match every
  // file.
  if (row >= 0) {
    std::u16string extension;
    return GetSkinFileExtension(row, &extension) ? u"*" + extension : std::u16string();
  }
  std::u16string filter;
  std::u16string extension;
  // Asks row by row until the table says false; with the table above the result is
  // "*.osz;*.wsz;*.skn".
  for (int i = 0; GetSkinFileExtension(i, &extension); ++i) filter += (i ? u";*" : u"*") + extension;
  return filter;
}

void InstallSkinFileTypes() {
  // Static, so the address handed over stays valid for the rest of the process.
  static SkinFileTypeTable table;
  InstallSkinFileTypes(&table);
}

// --- Zip messages -------------------------------------------------------------------------------------

int ZipErrorMessageBox(const char16_t* text, uint32_t style, intptr_t) {
  // Style 3 never opens a box, whatever bits it shares with the error style; its low bits are set,
  // so it is answered yes below.
  if ((style & kZipStyleError) && style != 3)
    return plat::controls::MessageBox(plat::ui::GetForegroundWindow(), text, u"Error", style);
  return (style & 7) ? plat::controls::IDYES : plat::controls::IDOK;
}

void InstallZipMessageCallback() {
  static std::once_flag installed;
  // A thread that arrives while another is installing waits here, so no listing starts without the
  // callback.
  std::call_once(installed, [] {
    ZipMessageCallback callback;
    callback.function = ZipErrorMessageBox;
    ZipSetMessageCallback(&callback);
  });
}

// --- Member cache -------------------------------------------------------------------------------------

bool ListSkinPackage(const std::u16string& packagePath, uint32_t* count) {
  MemberCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  // Lists even when this package is already cached, which makes this the way to pick up a package
  // that changed on disk.
  return ListLocked(cache, packagePath, count);
}

bool IsSkinPackageReadable(const std::u16string& packagePath) {
  MemberCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  return EnsureListedLocked(cache, packagePath);
}

bool IsExistingFile(const std::u16string& path) {
  const uint32_t attributes = files::GetFileAttributes(path);
  return attributes != files::INVALID_FILE_ATTRIBUTES && !(attributes & files::FILE_ATTRIBUTE_DIRECTORY);
}

int32_t FindSkinPackageMember(const std::u16string& packagePath, std::u16string_view fileName,
                              std::u16string* memberName) {
  MemberCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  // A package that cannot be listed looks the same to the caller as one without the member.
  if (!EnsureListedLocked(cache, packagePath)) return 0;
  for (uint32_t i = 0; i < cache.memberCount; ++i) {
    const std::u16string_view name = cache.members[i].name;
    // Folders inside the package are ignored: "art/Main.bmp" is found for "main.bmp", and the
    // first match in listing order wins.
    if (!EqualsNoCase(GetFileNamePart(name), fileName)) continue;
    // Copied under the lock, because `name` points into the table that the next listing
    // overwrites.
    if (memberName) *memberName = std::u16string(name);
    // One above the index, which leaves 0 for "absent"; ExtractSkinFile passes this number on to
    // ZipExtract.
    return static_cast<int32_t>(i + 1);
  }
  return 0;
}

bool ExtractSkinFile(const std::u16string& packagePath, std::u16string_view fileName, std::u16string* path,
                     bool* temporary) {
  *temporary = false;
  std::u16string member;
  const int32_t number = FindSkinPackageMember(packagePath, fileName, &member);
  if (number == 0) return false;
  // The copy keeps the member's own name: file names here are case-sensitive.
  const std::u16string part = GetFileNamePart(member);
  const std::u16string temp = plat::folders::TempFolder();
  if (!temp.empty() && IsPlainFileName(part)) {
    const std::u16string copy = temp + u"/" + part;
    // Extracting by number takes the very member that was found, even if another folder holds the
    // same file name. The copy must also exist before its path is handed out.
    if (ZipExtract(packagePath, nullptr, kZipWithoutFolders | kZipByNumber, number) == kZipDone &&
        IsExistingFile(copy)) {
      *path = copy;
      *temporary = true;
      return true;
    }
  }
  // Reached when the member is listed but could not be copied out; a file of the requested name in
  // the package's own folder then serves instead.
  const size_t slash = packagePath.rfind(u'/');
  if (slash == std::u16string::npos || !IsPlainFileName(fileName)) return false;
  const std::u16string beside = packagePath.substr(0, slash) + u"/" + std::u16string(fileName);
  if (!IsExistingFile(beside)) return false;
  *path = beside;
  return true;
}

void DeleteExtractedSkinFile(const std::u16string& path, bool temporary) {
  if (!temporary) return;
  const std::u16string temp = plat::folders::TempFolder();
  // The flag alone is not enough: the path must be the temporary folder, a slash and one plain
  // name. With "/tmp/x", "/tmp/x/main.bmp" passes, while "/tmp/xy/main.bmp" and "/tmp/x/a/b" do
  // not. The length test comes first because the later ones index past the folder's name.
  if (temp.empty() || path.size() <= temp.size() + 1 || path.compare(0, temp.size(), temp) != 0 ||
      path[temp.size()] != u'/' || !IsPlainFileName(std::u16string_view(path).substr(temp.size() + 1)))
    return;
  files::DeleteFile(path);
}

// --- Variant marks ------------------------------------------------------------------------------------

bool ReadPackageVariantInfo(const std::u16string& packagePath, SkinVariantInfo* info) {
  *info = SkinVariantInfo{};
  MemberCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  if (!EnsureListedLocked(cache, packagePath)) return false;
  bool found = false;
  for (uint32_t i = 0; i < cache.memberCount; ++i) {
    const std::u16string_view name = cache.members[i].name;
    // ".platform" alone has 9 characters and names nothing. No readable group mark is lost, as the
    // shortest, "-1-1.group", has 10.
    if (name.size() <= 9) continue;
    if (EndsWithNoCase(name, u".group")) {
      // The call runs whatever `found` holds, so with several readable group marks the last one
      // counts.
      found |= ReadGroupMark(name, info);
    } else if (EndsWithNoCase(name, u".platform")) {
      info->platform = std::u16string(name.substr(0, name.size() - 9));
      found = true;
    }
  }
  return found;
}

bool ReadSkinVariantInfo(const std::u16string& path, SkinVariantInfo* info) {
  *info = SkinVariantInfo{};
  switch (GetSkinFileKind(path)) {
    case 1: return ReadPackageVariantInfo(path, info);
    case 2: {
      SkinDefinitionInfo definition;
      if (!ReadSkinDefinitionInfo(path, &definition)) return false;
      *info = SkinVariantInfo{definition.group, definition.width, definition.height, definition.platform};
      return true;
    }
    default: return false;
  }
}

bool IsPlatformType(std::u16string_view name) {
  if (name.empty()) return true;
  char16_t type[64] = {};
  if (!plat::ui::SystemParametersInfo(plat::ui::SPI_GETPLATFORMTYPE, sizeof type, type, 0)) return true;
  // A part of the type is enough, in any case: "tab" fits "Tablet".
  return plat::text::ToLower(type).find(plat::text::ToLower(name)) != std::u16string::npos;
}

bool SkinMatchesPlatform(const std::u16string& skinPath) {
  SkinVariantInfo info;
  // The result can be ignored: after a failure the platform is empty, which fits every device.
  ReadSkinVariantInfo(skinPath, &info);
  return IsPlatformType(info.platform);
}

// --- Skin choice --------------------------------------------------------------------------------------

bool SelectSkinForScreen(std::u16string* path, int32_t width, int32_t height, bool anyGroup) {
  // 64 bits, because the shape tests multiply two sizes.
  const int64_t screenW = width, screenH = height;
  SkinVariantInfo current;
  std::u16string best;
  if (!anyGroup) {
    // An empty path is filled with the default skin's at once, so *path can change even when the
    // result is false.
    const bool isDefault = path->empty();
    if (isDefault)
      *path = GetSettings().GetDefaultSkinPath();
    else if (!IsExistingFile(*path))
      return false;
    if (!ReadSkinVariantInfo(*path, &current)) {
      if (!isDefault) return false;
      current = SkinVariantInfo{u"invalid", 1, 1, u"invalid"};
    }
    if (IsPlatformType(current.platform)) best = *path;
  }
  int64_t bw = current.width, bh = current.height;
  // 1 x 1 means no size was given. As 1 x 800 it is so narrow that almost any real size beats it:
  // on 800 x 480 its ratio is about 1333, against 1.25 for 640 x 480.
  if (bw == 1 && bh == 1) bh = 800;

  for (const std::u16string& candidate : FindFilesInProgramFolder(BuildSkinFileFilter(-1), false)) {
    SkinVariantInfo info;
    if (!ReadSkinVariantInfo(candidate, &info) || !IsPlatformType(info.platform)) continue;
    if (!anyGroup && !EqualsNoCase(info.group, current.group)) continue;
    const int64_t cw = info.width, ch = info.height;
    const bool sameSize = cw == screenW && ch == screenH;
    // A candidate of the screen's shape replaces the best so far, even one of the same shape; only
    // the exact size ends the search.
    if (sameSize || SameShape(cw, ch, screenW, screenH)) {
      best = candidate, bw = cw, bh = ch;
      if (sameSize) break;
      continue;
    }
    // Once the size held has the screen's shape, no other shape may replace it. The zero tests
    // keep ShapeRatio from dividing by zero.
    if (SameShape(bw, bh, screenW, screenH) || !screenW || !screenH || !bw || !bh || !cw || !ch) continue;
    const double rb = ShapeRatio(bw, bh, screenW, screenH);
    const double rc = ShapeRatio(cw, ch, screenW, screenH);
    // Marks may carry a sign: -800 x 480 on an 800 x 480 screen gives -1, which would otherwise
    // beat every real ratio.
    if (rb <= 0 || rc <= 0) continue;
    // The shape counts before the size: on 800 x 480, 480 x 320 (1.11) beats 640 x 480 (1.25). The
    // distance decides only between equal ratios.
    if (rc < rb ||
        (rc == rb && DistanceSquared(cw, ch, screenW, screenH) < DistanceSquared(bw, bh, screenW, screenH))) {
      best = candidate, bw = cw, bh = ch;
    }
  }
  // Finding the same file again counts as no change.
  if (best.empty() || EqualsNoCase(best, *path)) return false;
  *path = best;
  return true;
}

bool FindSkinPreview(const std::u16string& skinPath, std::u16string* imagePath, bool* temporary) {
  *temporary = false;
  const int32_t kind = GetSkinFileKind(skinPath);
  if (kind == 2) {
    // The file the definition names, beside it; whether it exists is the viewer's concern.
    SkinDefinitionInfo definition;
    if (!ReadSkinDefinitionInfo(skinPath, &definition)) return false;
    // The name is appended to the definition's folder, so it must not bring a path of its own.
    if (!definition.preview.empty() && !IsPlainFileName(definition.preview)) return false;
    *imagePath = skinPath.substr(0, skinPath.rfind(u'/') + 1) + definition.preview;
    return true;
  }
  if (kind != 1) return false;
  // Tried in this order, so the skin's own main.bmp is used only when no preview image can be had.
  for (const char16_t* name : {u"preview.jpg", u"preview.gif", u"preview.png", u"main.bmp"})
    if (ExtractSkinFile(skinPath, name, imagePath, temporary)) return true;
  return false;
}

void AddSkinSearchPaths(std::vector<std::u16string>* paths, const std::vector<std::u16string>& list) {
  for (const std::u16string& path : list) {
    if (path.empty()) break;
    paths->push_back(path);
  }
}

// --- Pruning ------------------------------------------------------------------------------------------

bool PruneDefaultSkinPackages() {
  // The handheld deleted the default packages that did not fit its one screen. Here the program folder is
  // one installation shared by every data folder and device profile (ORVANTO_DEVICE switches the screen),
  // so a package that does not fit this screen is another profile's skin: the start only records that the
  // step ran and deletes nothing.
  return GetSettings().PruneDefaultSkinPackages();
}

}  // namespace orv
