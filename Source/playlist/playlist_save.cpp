// Writing playlist files (PLS, M3U, LST, ASX, the binary PLT) and the saved state of the core
// playlist: current.dat in the data folder and six values in the settings key.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text/codec.h"
#include "foundation/text/text_file.h"
#include "metadata/media_collection.h"
#include "platform/base/errors.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "playlist/playlist_saving.h"

namespace orv {

namespace {

namespace files = plat::files;
using plat::text::EndsWithNoCase;

enum class Format { Pls, M3u, Asx, Lst, Plt };

std::u16string Number(int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Seconds as the files store them: -1 for an endless stream, else whole seconds (cut, not rounded).
int64_t StoredSeconds(int32_t lengthMs) { return lengthMs == kLengthEndless ? -1 : lengthMs / 1000; }

// The entry path as written: relative when it lies in the playlist's folder or below. File systems
// here tell case apart, so the folder must match exactly.
std::u16string_view WrittenPath(std::u16string_view path, std::u16string_view prefix) {
  if (!prefix.empty() && path.size() > prefix.size() && path.starts_with(prefix)) return path.substr(prefix.size());
  return path;
}

// A line list reads a line that begins with '#' as a comment: such a name keeps its folder.
std::u16string_view WrittenLinePath(std::u16string_view path, std::u16string_view prefix) {
  const std::u16string_view written = WrittenPath(path, prefix);
  return written.starts_with(u'#') ? path : written;
}

std::u16string_view FolderPrefix(std::u16string_view playlistPath) {
  const size_t slash = playlistPath.rfind(kPathSeparator);
  return slash == std::u16string_view::npos ? std::u16string_view() : playlistPath.substr(0, slash + 1);
}

constexpr std::u16string_view kEol = u"\r\n";

// A title is one line: a line break or a 0 in it would end it early and turn the rest into a path.
std::u16string OneLine(std::u16string_view title) {
  std::u16string line(title);
  for (char16_t& c : line)
    if (c < 0x20) c = u' ';
  return line;
}

// The position of the first surrogate without its partner, leaving out the units that
// plat::text::PathFromNative gives for bytes of a name that is not UTF-8 (written as those bytes); npos
// when there is none.
size_t FindLoneSurrogate(std::u16string_view text, size_t from = 0) {
  for (size_t i = from; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      ++i;
    else if (u >= 0xD800 && u <= 0xDFFF && !(u >= 0xDC80 && u <= 0xDCFF))
      return i;
  }
  return std::u16string_view::npos;
}

// A title is shown, never opened: a lone surrogate in it becomes U+FFFD rather than losing the entry.
std::u16string CarriedTitle(std::u16string_view title) {
  std::u16string line = OneLine(title);
  for (size_t i = FindLoneSurrogate(line); i != std::u16string::npos; i = FindLoneSurrogate(line, i + 1))
    line[i] = 0xFFFD;
  return line;
}

// A name as the log shows it: one line, and nothing a terminal would act on.
std::string LogName(std::u16string_view name) {
  std::string text = plat::text::Utf16ToUtf8(name);
  std::replace_if(text.begin(), text.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7F; }, '?');
  return text;
}

// An ASX path is an attribute value: a quote or '&' in a file name would end it or break the document.
void AppendXmlEscaped(std::u16string& out, std::u16string_view text) {
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
}

std::u16string_view kStateKey() { return kSettingsKey; }

std::u16string CurrentDatPath(std::u16string_view folder) {
  return (folder.empty() ? plat::folders::DataFolder() : std::u16string(folder)) + u"/current.dat";
}

SettingsStore& StateStore(SettingsStore* store) { return store ? *store : GetSettings().store(); }

void SetString(SettingsStore& store, std::u16string_view name, std::u16string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  store.Set(kStateKey(), name, kRegSz, bytes);
}

void SetDword(SettingsStore& store, std::u16string_view name, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  store.Set(kStateKey(), name, kRegDword, bytes);
}

// A string value of at most maxBytes bytes, up to its first 0; false when missing or larger.
bool GetString(SettingsStore& store, std::u16string_view name, size_t maxBytes, std::u16string* out) {
  StoredValue value;
  if (!store.Query(kStateKey(), name, &value) || value.data.size() > maxBytes) return false;
  out->clear();
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (c == 0) break;
    out->push_back(c);
  }
  return true;
}

bool GetDword(SettingsStore& store, std::u16string_view name, uint32_t* out) {
  StoredValue value;
  if (!store.Query(kStateKey(), name, &value) || value.data.size() != 4) return false;
  *out = static_cast<uint32_t>(value.data[0]) | (static_cast<uint32_t>(value.data[1]) << 8) |
         (static_cast<uint32_t>(value.data[2]) << 16) | (static_cast<uint32_t>(value.data[3]) << 24);
  return true;
}

// A collection saved through the plug-in interface goes out as a playlist of its own, owned by nobody.
bool WriteCollection(MediaCollection* items, std::u16string_view path) {
  Playlist playlist;
  return playlist.AddMediaItems(items) >= 0 && playlist.Save(path) == 1;
}

// Installed whenever the playlist writer is part of the program.
[[maybe_unused]] const bool g_collectionWriterInstalled = (SetCollectionWriter(&WriteCollection), true);

std::atomic<BackgroundSaveNotifier> g_backgroundSaveNotifier{nullptr};

// The files whose last background save failed: told once, until a save of them succeeds.
struct FailingFiles {
  std::mutex lock;
  std::set<std::u16string> files;
};
FailingFiles& Failing() {
  static FailingFiles failing;
  return failing;
}

}  // namespace

std::u16string PlaylistFileWritten(std::u16string_view path) {
  static constexpr std::u16string_view kKnown[] = {u".pls", u".dat", u".m3u", u".m3u8", u".asx", u".lst", u".plt"};
  for (std::u16string_view ext : kKnown)
    if (EndsWithNoCase(path, ext)) return std::u16string(path);
  if (path.size() > 9 && EndsWithNoCase(path, u".wmwebasx")) return std::u16string(path);
  return std::u16string(path) + u".m3u";
}

void SetBackgroundSaveNotifier(BackgroundSaveNotifier notifier) { g_backgroundSaveNotifier.store(notifier); }

void ReportBackgroundSave(std::u16string_view file, bool saved, uint32_t error) {
  FailingFiles& failing = Failing();
  bool first = false;
  {
    std::lock_guard hold(failing.lock);
    if (saved) {
      failing.files.erase(std::u16string(file));
      return;
    }
    first = failing.files.insert(std::u16string(file)).second;
  }
  plat::debug::DebugPrintf("Playlist: could not save \"%s\" (error %u)%s\n", LogName(file).c_str(),
                           static_cast<unsigned>(error), first ? "" : " again");
  if (!first) return;
  if (BackgroundSaveNotifier notifier = g_backgroundSaveNotifier.load()) notifier(std::u16string(file), error);
}

int32_t Playlist::Save(std::u16string_view path, files::FileAccess access) const {
  if (path.size() < 5 || EndsWithNoCase(path, u".ospl")) return 0;

  Format format = Format::M3u;
  TextEncoding encoding = GetSettings().playlistDefEncoding;
  const std::u16string target = PlaylistFileWritten(path);
  if (EndsWithNoCase(path, u".pls"))
    format = Format::Pls;
  else if (EndsWithNoCase(path, u".dat"))
    format = Format::Pls, encoding = kTextUtf8;
  else if (EndsWithNoCase(path, u".m3u"))
    format = Format::M3u;
  else if (EndsWithNoCase(path, u".m3u8"))
    format = Format::M3u, encoding = kTextUtf8;
  else if (EndsWithNoCase(path, u".asx") || (path.size() > 9 && EndsWithNoCase(path, u".wmwebasx")))
    format = Format::Asx, encoding = kTextUtf8;
  else if (EndsWithNoCase(path, u".lst"))
    format = Format::Lst;
  else if (EndsWithNoCase(path, u".plt"))
    format = Format::Plt;

  if (format == Format::Plt) {
    std::vector<uint8_t> image;
    try {
      image.reserve(kPltRecordsOffset + kPltRecordBytes * entries_.size());
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (size_t i = 0; i < kPltHeaderBytes / 2; ++i) {
      image.push_back(static_cast<uint8_t>(kPltHeader[i] & 0xFF));
      image.push_back(static_cast<uint8_t>(kPltHeader[i] >> 8));
    }
    image.resize(kPltRecordsOffset, 0);
    uint32_t count = 0;
    constexpr size_t kMaxUnits = kPltRecordBytes / 2 - 1;  // room for the terminator
    for (const PlaylistEntry& e : entries_) {
      // A path the record cannot hold whole is left out rather than cut into another file's name.
      if (e.path.empty() || e.path.size() > kMaxUnits) continue;
      const size_t at = image.size();
      image.resize(at + kPltRecordBytes, 0);
      for (size_t k = 0; k < e.path.size(); ++k) {
        image[at + 2 * k] = static_cast<uint8_t>(e.path[k] & 0xFF);
        image[at + 2 * k + 1] = static_cast<uint8_t>(e.path[k] >> 8);
      }
      ++count;
    }
    for (int b = 0; b < 4; ++b) image[kPltHeaderBytes + b] = static_cast<uint8_t>(count >> (8 * b));
    return files::WriteFileAtomically(target, image.data(), image.size(), access) ? 1 : -1;
  }

  // What the file's bytes cannot carry is left out, and only that: a line break in a path would make two
  // entries of one (the second of the name's choosing; ASX readers refuse such a reference), and a lone
  // surrogate stands for no character.
  const bool utf16 = encoding == kTextUtf16 && format != Format::Asx;
  std::vector<const PlaylistEntry*> written;
  written.reserve(entries_.size());
  for (const PlaylistEntry& e : entries_) {
    const char* reason = nullptr;
    if (e.path.find_first_of(u"\r\n") != std::u16string::npos)
      reason = "a line break";
    else if (!utf16 && FindLoneSurrogate(e.path) != std::u16string::npos)
      reason = "a lone surrogate";
    if (!reason) {
      written.push_back(&e);
      continue;
    }
    plat::debug::DebugPrintf("Playlist: \"%s\" is saved without \"%s\": its name holds %s\n",
                             LogName(target).c_str(), LogName(e.path).c_str(), reason);
  }
  const auto title = [&](const PlaylistEntry& e) { return utf16 ? OneLine(e.title) : CarriedTitle(e.title); };

  const std::u16string_view prefix = FolderPrefix(target);
  std::u16string text;
  size_t size = 64;
  for (const PlaylistEntry& e : entries_) size += e.path.size() + e.title.size() + 64;
  try {
    text.reserve(size);
  } catch (const std::bad_alloc&) {
    return 0;
  }

  switch (format) {
    case Format::Pls: {
      text += u"[playlist]";
      text += kEol;
      int64_t n = 0;
      for (const PlaylistEntry* entry : written) {
        const PlaylistEntry& e = *entry;
        const std::u16string index = Number(++n);
        text += u"File" + index + u"=";
        text += WrittenPath(e.path, prefix);
        text += kEol;
        if (!e.title.empty()) text += u"Title" + index + u"=" + title(e) + std::u16string(kEol);
        if (e.lengthMs != kLengthUnknown)
          text += u"Length" + index + u"=" + Number(StoredSeconds(e.lengthMs)) + std::u16string(kEol);
      }
      break;
    }
    case Format::M3u:
      text += u"#EXTM3U";
      text += kEol;
      for (const PlaylistEntry* entry : written) {
        const PlaylistEntry& e = *entry;
        if (e.lengthMs != kLengthUnknown || !e.title.empty()) {
          text += u"#EXTINF:";
          if (e.lengthMs != kLengthUnknown) text += Number(StoredSeconds(e.lengthMs)) + u",";
          text += title(e);
          text += kEol;
        }
        text += WrittenLinePath(e.path, prefix);
        text += kEol;
      }
      break;
    case Format::Lst:
      for (const PlaylistEntry* e : written) {
        text += WrittenLinePath(e->path, prefix);
        text += kEol;
      }
      break;
    case Format::Asx:
      text += u"<ASX VERSION=\"3.0\">";
      text += kEol;
      text += u"<Param Name=\"encoding\" Value=\"UTF-8\"/>";
      text += kEol;
      text += kEol;
      for (const PlaylistEntry* entry : written) {
        const PlaylistEntry& e = *entry;
        std::u16string relative;
        text += u"<ENTRY><REF HREF=\"";
        const bool rel = !IsUrl(e.path) && MakeRelativePath(relative, target, 0, e.path);
        AppendXmlEscaped(text, rel ? std::u16string_view(relative) : std::u16string_view(e.path));
        text += u"\" /></ENTRY>";
        text += kEol;
      }
      text += u"</ASX>";
      text += kEol;
      break;
    case Format::Plt: break;
  }
  if (format == Format::Asx) {
    // An XML document is UTF-8 throughout: a byte of a name that is not UTF-8 cannot go in as itself
    // and becomes U+FFFD.
    for (char16_t& c : text)
      if (c >= 0xDC80 && c <= 0xDCFF) c = 0xFFFD;
  }
  if (encoding == kTextUtf16 || format == Format::Asx) return SaveTextFile(target, text, encoding, access) ? 1 : -1;
  // Paths go as the file system's bytes, never through a code page, which would name another file for
  // every other program or lose a name it cannot hold; the titles go along in UTF-8.
  return SaveNativeTextFile(target, text, access) ? 1 : -1;
}

bool Playlist::SaveCurrentState(std::u16string_view dataFolder, SettingsStore* stateStore) const {
  bool written = true;
  if (!IsLocalContentSource(source_)) {
    const std::u16string file = CurrentDatPath(dataFolder);
    plat::SetLastError(plat::ERROR_SUCCESS);
    const int32_t result = Save(file);
    written = result == 1;
    ReportBackgroundSave(file, written, result == 0 ? plat::ERROR_NOT_ENOUGH_MEMORY : plat::GetLastError());
  }

  SettingsStore& store = StateStore(stateStore);
  store.OpenKey(kStateKey(), true);
  const bool shuffle = owner_ && owner_->IsShuffle();
  const bool repeat = owner_ && owner_->IsRepeat();
  SetString(store, u"Shuffle", shuffle ? u"1" : u"0");
  SetString(store, u"Repeat", repeat ? u"1" : u"0");
  SetString(store, u"Source", source_);
  SetString(store, u"Title", title_);
  SetDword(store, u"Current", static_cast<uint32_t>(current_));
  if (const PlaylistEntry* e = GetEntry(current_)) SetString(store, u"CurrentFile", e->path);
  return written;
}

void Playlist::LoadCurrentState(std::u16string_view dataFolder, SettingsStore* stateStore) {
  if (owner_) CreateFolderLists();
  SettingsStore& store = StateStore(stateStore);
  const bool keyOpen = store.OpenKey(kStateKey(), false);

  std::u16string title;
  if (keyOpen && GetString(store, u"Title", 520, &title)) {
    SetTitle(title);
  } else {
    title_.clear();
    Notify(WMU_PL_TITLE_CHANGED, 0, 0);
  }

  std::u16string source;
  if (!keyOpen || !GetString(store, u"Source", 520, &source)) {
    // Every save writes a source: without one the registry was lost or replaced since, while current.dat
    // still holds the list. An empty list here would be saved over it at exit.
    SetSource(nullptr);
    Clear();
    LoadPlaylist(CurrentDatPath(dataFolder));
  } else if (IsLocalContentSource(source)) {
    SetSource(source);
  } else {
    const bool exists = !source.empty() && files::GetFileAttributes(source) != files::INVALID_FILE_ATTRIBUTES;
    if (exists && IsLocalPlaylistFile(source) && LoadPlaylist(source) >= 0) {
      SetSource(source);
    } else {
      // The list's own file vanished or was empty: its last copy is current.dat, and it stays
      // without a source (the title it had is kept).
      LoadPlaylist(CurrentDatPath(dataFolder));
      if (exists && !IsLocalPlaylistFile(source)) SetSource(source);
    }
  }

  uint32_t current = 0;
  RestoreCurrentIndex(keyOpen && GetDword(store, u"Current", &current) ? static_cast<int32_t>(current) : -1);

  if (IsLocalContentSource(source_)) {
    std::u16string currentFile;
    if (GetString(store, u"CurrentFile", 520, &currentFile)) SetPendingCurrentPath(currentFile);
  }

  RestorePlayModes(&store);
  Notify(WMU_PL_ENTRIES_CHANGED, 0, -1);
}

void Playlist::RestorePlayModes(SettingsStore* stateStore) {
  if (!owner_) return;
  SettingsStore& store = StateStore(stateStore);
  if (!store.OpenKey(kStateKey(), false)) return;
  std::u16string flag;
  owner_->SetShuffle(GetString(store, u"Shuffle", 4, &flag) && flag == u"1");
  owner_->SetRepeat(GetString(store, u"Repeat", 4, &flag) && flag == u"1");
}

}  // namespace orv
