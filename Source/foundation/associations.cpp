#include "foundation/associations.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/format.h"

namespace orv {

using namespace plat::registry;

namespace {

constexpr char16_t kProduct[] = u"Orvanto";
constexpr char16_t kPlaylistExtensions[] = u".m3u.m3u8.pls.ospl.plt.asx.wmwebasx.lst";
constexpr char16_t kMimeRoot[] = u"MIME\\Database\\Content Type\\";

// Program strings, with the program's own English text when its string table lacks them.
constexpr uint32_t IDS_PLAYLIST = 272;
constexpr uint32_t IDS_FILE_TYPE = 370;
constexpr uint32_t IDS_PLAYLIST_TYPE = 373;
constexpr int IDI_DOCUMENT = 107;

constexpr DWORD kFileEditFlags = 0x10000;
constexpr DWORD kPlaylistEditFlags = 0x10010000;

// A handler's ProgID is read with this limit; a longer value counts as unreadable.
constexpr DWORD kTextLimitBytes = 260;

// Values and names copied between keys stay below these sizes.
constexpr DWORD kCopyDataLimit = 16u << 20;
constexpr DWORD kCopyNameLimit = 32768;
// Deeper trees are not copied further (a hostile store must not exhaust the stack).
constexpr int kCopyDepthLimit = 64;

constexpr AssociationBit kBitOrder[] = {
    {ASSOC_MP3, u".mp3"}, {ASSOC_OGG, u".ogg"}, {ASSOC_WAV, u".wav"},   {ASSOC_WMA, u".wma"},   {ASSOC_MP1, u".mp1"},
    {ASSOC_MP2, u".mp2"}, {ASSOC_M3U, u".m3u"}, {ASSOC_M3U8, u".m3u8"}, {ASSOC_OSPL, u".ospl"}, {ASSOC_PLS, u".pls"},
    {ASSOC_PLT, u".plt"}, {ASSOC_ASX, u".asx"}, {ASSOC_LST, u".lst"},
};

constexpr const char16_t* kSkinExtensions[] = {u".osz", u".wsz", u".skn"};

struct MimeRow {
  const char16_t* type;
  const char16_t* ext;
};
constexpr MimeRow kMimeTypes[] = {
    {u"application/ogg", u".ogg"}, {u"application/x-ogg", u".ogg"}, {u"audio/aac", u".aac"},
    {u"audio/m4a", u".m4a"},       {u"audio/mpegurl", u".m3u"},     {u"audio/mpegurl", u".m3u8"},
    {u"audio/scpls", u".pls"},     {u"audio/wav", u".wav"},         {u"audio/x-mpegurl", u".m3u"},
    {u"audio/x-scpls", u".pls"},   {u"audio/x-ovspl", u".ospl"},
};

std::u16string ProgramString(uint32_t id, std::u16string_view fallback) {
  auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return std::u16string(text && !text->empty() ? *text : fallback);
}

bool IsOurs(std::u16string_view text) { return plat::text::StartsWithNoCase(text, kProduct); }

// A string value as stored: its type and bytes exactly, and its text up to the first terminator.
struct StoredText {
  DWORD type = REG_SZ;
  std::vector<unsigned char> bytes;
  std::u16string text;
};

// Reads a text value of at most kTextLimitBytes; false when it is missing, longer or not text.
bool ReadText(HKEY key, const char16_t* name, StoredText* out) {
  unsigned char buffer[kTextLimitBytes];
  DWORD size = sizeof(buffer);
  DWORD type = REG_NONE;
  if (RegQueryValueEx(key, name, &type, buffer, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  out->type = type;
  out->bytes.assign(buffer, buffer + size);
  out->text.clear();
  for (DWORD i = 0; i + 1 < size; i += 2) {
    char16_t c;
    std::memcpy(&c, buffer + i, sizeof(c));
    if (c == 0) break;
    out->text.push_back(c);
  }
  return true;
}

bool ValueExists(HKEY key, const char16_t* name) {
  DWORD size = 0;
  return RegQueryValueEx(key, name, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

void WriteText(HKEY key, const char16_t* name, std::u16string_view text) {
  std::u16string s(text);
  RegSetValueEx(key, name, REG_SZ, s.c_str(), static_cast<DWORD>((s.size() + 1) * sizeof(char16_t)));
}

void WriteDword(HKEY key, const char16_t* name, DWORD value) {
  RegSetValueEx(key, name, REG_DWORD, &value, sizeof(value));
}

// Sets the default value of root\path\sub (sub may be empty), creating the keys.
void WriteDefaultAt(HKEY key, const char16_t* sub, std::u16string_view text) {
  HKEY k{};
  if (RegCreateKeyEx(key, sub, &k) != ERROR_SUCCESS) return;
  WriteText(k, nullptr, text);
  RegCloseKey(k);
}

// Name, edit flags, icon and open command of one of the player's ProgIDs.
void WriteProgIdValues(const std::u16string& progId, std::u16string_view description, DWORD editFlags) {
  HKEY key{};
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, progId.c_str(), &key) != ERROR_SUCCESS) return;
  const std::u16string program = PlayerProgramPath();
  WriteText(key, nullptr, description);
  WriteDword(key, u"EditFlags", editFlags);
  WriteDefaultAt(key, u"DefaultIcon", program + plat::text::Format(u",-%d", IDI_DOCUMENT));
  WriteDefaultAt(key, u"Shell\\Open\\Command", u"\"" + program + u"\" \"%1\"");
  RegCloseKey(key);
}

bool HasBackslash(std::u16string_view s) { return s.find(u'\\') != std::u16string_view::npos; }

LONG CopyTree(HKEY source, HKEY parent, std::u16string_view name, int depth) {
  if (depth > kCopyDepthLimit) return ERROR_INVALID_DATA;
  const std::u16string destName(name);
  HKEY dest{};
  LONG rc = RegCreateKeyEx(parent, destName.c_str(), &dest);
  if (rc != ERROR_SUCCESS) return rc;

  LONG first = ERROR_SUCCESS;
  std::vector<char16_t> valueName(256);
  std::vector<unsigned char> data(1024);
  for (DWORD i = 0;; ++i) {
    DWORD nameChars = 0, size = 0, type = REG_NONE;
    for (int attempt = 0; attempt < 8; ++attempt) {  // a value may change between two reads
      nameChars = static_cast<DWORD>(valueName.size());
      size = static_cast<DWORD>(data.size());
      rc = RegEnumValue(source, i, valueName.data(), &nameChars, &type, data.data(), &size);
      if (rc != ERROR_MORE_DATA) break;
      if (nameChars > kCopyNameLimit || size > kCopyDataLimit) break;
      if (nameChars > valueName.size()) valueName.resize(nameChars);
      if (size > data.size()) data.resize(size);
    }
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      first = rc;
      break;
    }
    valueName.resize(std::max<size_t>(valueName.size(), nameChars + 1));
    valueName[nameChars] = 0;
    rc = RegSetValueEx(dest, valueName.data(), type, data.data(), size);
    if (rc != ERROR_SUCCESS && first == ERROR_SUCCESS) first = rc;
  }

  if (first == ERROR_SUCCESS) {
    std::vector<char16_t> keyName(256);
    for (DWORD i = 0;; ++i) {
      DWORD nameChars = static_cast<DWORD>(keyName.size());
      rc = RegEnumKeyEx(source, i, keyName.data(), &nameChars);
      if (rc == ERROR_MORE_DATA && nameChars <= kCopyNameLimit) {
        keyName.resize(nameChars);
        nameChars = static_cast<DWORD>(keyName.size());
        rc = RegEnumKeyEx(source, i, keyName.data(), &nameChars);
      }
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) {
        first = rc;
        break;
      }
      const std::u16string_view sub(keyName.data(), nameChars);
      // Copying a key into itself: leave out the copy (and anything named like its beginning).
      if (source == parent && plat::text::StartsWithNoCase(destName, sub)) continue;
      HKEY child{};
      const std::u16string subName(sub);
      rc = RegOpenKeyEx(source, subName.c_str(), &child);
      if (rc == ERROR_SUCCESS) {
        rc = CopyTree(child, dest, subName, depth + 1);
        RegCloseKey(child);
      }
      if (rc != ERROR_SUCCESS) {
        first = rc;
        break;
      }
    }
  }
  RegCloseKey(dest);
  return first;
}

// The extension with a leading dot, lower case; empty when it is too long or only a dot.
std::u16string DottedExtension(std::u16string_view ext) {
  if (ext.size() > kMaxAssociationExtChars || HasBackslash(ext)) return {};
  std::u16string dotted = ext.starts_with(u'.') ? std::u16string(ext) : u"." + std::u16string(ext);
  if (dotted.size() < 2) return {};
  return plat::text::ToLower(dotted);
}

// Position of the dotted extension as a whole item of the text (followed by '.' or the end), or npos.
size_t FindListed(std::u16string_view text, std::u16string_view dotted, size_t from = 0) {
  for (size_t at = plat::text::FindNoCase(text, dotted, from); at != plat::text::npos;
       at = plat::text::FindNoCase(text, dotted, at + 1)) {
    const size_t end = at + dotted.size();
    if (end == text.size() || text[end] == u'.') return at;
  }
  return plat::text::npos;
}

void FollowInRegistry(const std::u16string& dotted, bool on) {
  if (on != IsExtensionOwned(std::u16string_view(dotted).substr(1))) AssociateExtension(dotted, on, false);
}

}  // namespace

std::span<const AssociationBit> AssociationBitOrder() { return kBitOrder; }

std::u16string_view ExtensionForAssociationBit(uint32_t bits) {
  for (const AssociationBit& row : kBitOrder) {
    if (bits & row.bit) return row.ext;
  }
  return {};
}

bool IsPlaylistExtension(std::u16string_view ext) {
  return plat::text::FindNoCase(kPlaylistExtensions, ext) != plat::text::npos;
}

std::u16string MakeProgId(std::u16string_view ext, bool isPlaylist) {
  if (isPlaylist) return std::u16string(kProduct) + u" " + ProgramString(IDS_PLAYLIST, u"Playlist");
  return std::u16string(kProduct) + plat::text::ToLower(ext);
}

std::u16string PlayerProgramPath() { return plat::folders::ProgramFolder() + u"/orvanto"; }

int AssociateExtension(std::u16string_view ext, bool associate, bool queryOnly) {
  if (ext.empty() || HasBackslash(ext)) return 0;
  const std::u16string keyName(ext);
  HKEY key{};

  if (queryOnly) {
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, keyName.c_str(), &key) != ERROR_SUCCESS) return 0;
    StoredText current;
    const bool ours = ReadText(key, nullptr, &current) && IsOurs(current.text);
    RegCloseKey(key);
    return ours ? 1 : 0;
  }

  if (associate) {
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, keyName.c_str(), &key) != ERROR_SUCCESS) return 0;
    StoredText current;
    const bool read = ReadText(key, nullptr, &current);
    if (read && !ValueExists(key, kOldDefaultValue)) {
      RegSetValueEx(key, kOldDefaultValue, current.type, current.bytes.data(),
                    static_cast<DWORD>(current.bytes.size()));
    }
    const bool playlist = IsPlaylistExtension(ext);
    if (playlist) {
      RegisterPlaylistProgId();
    } else {
      RegisterFileProgId(ext, read ? std::u16string_view(current.text) : std::u16string_view());
    }
    WriteText(key, nullptr, MakeProgId(ext, playlist));
    RegCloseKey(key);
    return 1;
  }

  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyName.c_str(), &key) != ERROR_SUCCESS) return 1;
  bool hadSaved = false;
  bool restoredOurs = false;
  if (ValueExists(key, kOldDefaultValue)) {
    StoredText saved;
    // A saved value that cannot be read as a handler name is not ours to put back; it goes either way.
    if (ReadText(key, kOldDefaultValue, &saved)) {
      RegSetValueEx(key, nullptr, saved.type, saved.bytes.data(), static_cast<DWORD>(saved.bytes.size()));
      hadSaved = true;
      restoredOurs = IsOurs(saved.text);
    }
    RegDeleteValue(key, kOldDefaultValue);
  }
  if (!hadSaved || restoredOurs) {
    StoredText current;
    if (ReadText(key, nullptr, &current) && IsOurs(current.text)) RegDeleteValue(key, nullptr);
  }
  RegCloseKey(key);
  return 1;
}

bool IsExtensionOwned(std::u16string_view ext) {
  return AssociateExtension(u"." + std::u16string(ext), true, true) == 1;
}

void RegisterPlaylistProgId() {
  WriteProgIdValues(MakeProgId({}, true), ProgramString(IDS_PLAYLIST_TYPE, u"Orvanto Playlist"), kPlaylistEditFlags);
}

void RegisterFileProgId(std::u16string_view ext, std::u16string_view previous) {
  const std::u16string progId = MakeProgId(ext, false);
  // A name of only backslashes would open the root itself; there is no handler to copy then.
  if (previous.find_first_not_of(u'\\') != std::u16string_view::npos) {
    const std::u16string previousKey(previous);
    HKEY source{};
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, previousKey.c_str(), &source) == ERROR_SUCCESS) {
      CopyRegistryTree(source, HKEY_CLASSES_ROOT, progId);
      RegCloseKey(source);
    }
  }
  WriteProgIdValues(progId, ProgramString(IDS_FILE_TYPE, u"Orvanto File"), kFileEditFlags);
}

LONG CopyRegistryTree(HKEY source, HKEY parent, std::u16string_view name) { return CopyTree(source, parent, name, 0); }

void RegisterMimeExtension(std::u16string_view type, std::u16string_view ext) {
  if (type.empty() || ext.empty()) return;
  const std::u16string path = kMimeRoot + std::u16string(type);
  HKEY key{};
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), &key) != ERROR_SUCCESS) return;
  if (!ValueExists(key, u"Extension")) WriteText(key, u"Extension", ext);
  RegCloseKey(key);
}

void RegisterMimeTypes() {
  for (const MimeRow& row : kMimeTypes) RegisterMimeExtension(row.type, row.ext);
}

void SetAssociationListed(std::u16string& associations, std::u16string_view ext, bool on) {
  const std::u16string dotted = DottedExtension(ext);
  if (dotted.empty()) return;

  if (on) {
    if (FindListed(associations, dotted) == plat::text::npos &&
        associations.size() + dotted.size() < kAssociationsTextChars) {
      associations += dotted;
    }
  } else {
    for (size_t at = FindListed(associations, dotted); at != plat::text::npos;
         at = FindListed(associations, dotted, at)) {
      associations.erase(at, dotted.size());
    }
  }

  FollowInRegistry(dotted, on);
  if (dotted == u".asx") FollowInRegistry(u".wmwebasx", on);
}

void ApplyAssociations(std::u16string& associations, uint32_t bits) {
  for (const AssociationBit& row : kBitOrder) SetAssociationListed(associations, row.ext, (bits & row.bit) != 0);
  for (const char16_t* ext : kSkinExtensions) SetAssociationListed(associations, ext, (bits & ASSOC_SKINS) != 0);
}

void ApplySkinAssociations(std::u16string& associations) { ApplyAssociations(associations, ASSOC_SKINS); }

void ReapplyAssociations(std::u16string& associations) {
  const std::u16string listed = associations;  // the walk must not see its own edits
  size_t start = 0;
  while (start <= listed.size()) {
    size_t end = listed.find(u'.', start);
    if (end == std::u16string::npos) end = listed.size();
    if (end > start) SetAssociationListed(associations, std::u16string_view(listed).substr(start, end - start), true);
    start = end + 1;
  }
}

}  // namespace orv
