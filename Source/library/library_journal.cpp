/*
 * Gives the engine's journals and temporary files new names in one folder, with a suffix hashed
 * from the original folder and its storage card. InstallJournalHooks has to run first, because the
 * callback leaves names alone while no folder is stored. A card's identity is read from a file in
 * its root, or made up, written there and remembered. The folder, the test roots and the made-up
 * identities share one state behind one mutex, which is not recursive.
 */
#include "library/library_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "foundation/known_folders.h"
#include "library/engine_vfs.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "platform/text/utf16_bytes.h"

namespace orv {
namespace {

namespace files = plat::files;
using plat::text::Guid;

// The engine stores its name buffer's size here; the library lowers it to the cap.
uint32_t g_nameBufferSize = 0;

struct JournalState {
  std::mutex lock;
  std::string folder;  // native bytes, no trailing '/'
  std::optional<std::vector<std::u16string>> testCardRoots;
  // A card that could not keep a new identity file keeps the one made for it for the whole run.
  std::map<std::u16string, Guid> madeUp;
};

// The state is built on first use, which the language makes thread-safe.
JournalState& State() {
  static JournalState state;
  return state;
}

// The root folder of the mounted card that holds the path; empty when it is on no card.
std::u16string CardRootOf(std::u16string_view path) {
  {
    JournalState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // A list that is set decides alone, even when empty: then no path is on a card. The longest
    // matching root wins, so with /m and /m/card a file in /m/card/x belongs to /m/card.
    if (state.testCardRoots) {
      std::u16string best;
      for (const std::u16string& root : *state.testCardRoots)
        if (root.size() > best.size() && files::IsAtOrBelow(path, root)) best = root;
      return best;
    }
  }
  const std::u16string best = StorageCardRootOf(path);
  if (best.empty()) return best;
  constexpr uint32_t kCard = files::FILE_ATTRIBUTE_TEMPORARY | files::FILE_ATTRIBUTE_DIRECTORY;
  const uint32_t attributes = files::GetFileAttributes(best);
  // The root counts only while it is a directory that also carries the temporary attribute. The
  // failure value is ruled out first, as its bits could pass the mask test.
  return attributes != files::INVALID_FILE_ATTRIBUTES && (attributes & kCard) == kCard ? best : std::u16string();
}

Guid NewGuid() {
  std::random_device random;
  uint32_t words[4];
  for (uint32_t& word : words) word = random();
  Guid guid;
  std::memcpy(&guid, words, sizeof guid);
  guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);  // version 4: random
  // Sets the two top bits to the variant 10, so 0xFF becomes 0xBF.
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}

uint32_t XorOfWords(const Guid& guid) {
  uint32_t words[4];
  std::memcpy(words, &guid, sizeof words);
  return words[0] ^ words[1] ^ words[2] ^ words[3];
}

// Deletes only files whose names start with the temporary prefix. MakeTempFileName keeps the
// engine's name in front, so a journal, named after its database, does not match and stays for the
// rollback.
void DeleteLeftovers(const std::u16string& folder) {
  files::FindData found;
  files::FindHandle search =
      files::FindFirstFile(folder + u"/" + plat::text::Utf8ToUtf16(kTempFilePrefix) + u"*", &found);
  for (bool more = search.IsValid(); more; more = files::FindNextFile(search, &found))
    if (!(found.attributes & files::FILE_ATTRIBUTE_DIRECTORY)) files::DeleteFile(folder + u"/" + found.name);
}

}  // namespace

std::u16string DefaultJournalFolder() { return plat::folders::DataFolder() + u"/journal"; }

void InstallJournalHooks(std::u16string_view folder) {
  const std::u16string path(folder);
  files::CreateDirectory(path);
  {
    JournalState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.folder = plat::text::PathToNative(path);
    while (state.folder.size() > 1 && state.folder.back() == '/') state.folder.pop_back();
  }
  SetTempFilePrefix(kTempFilePrefix);
  // The order matters: the call hands over the variable that receives the engine's buffer size,
  // and only then can it be lowered. A size of 512 becomes 260, while 200 stays 200.
  SetTempFileNameCallback(&MakeTempFileName, &g_nameBufferSize);
  g_nameBufferSize = std::min(g_nameBufferSize, kTempNameBufferCap);
  DeleteLeftovers(path);
}

std::u16string JournalFolder() {
  JournalState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return plat::text::PathFromNative(state.folder);
}

int MakeTempFileName(char* path) {
  if (!path) return 0;
  const std::string original(path);
  const size_t slash = original.rfind('/');
  if (slash == std::string::npos) return 0;
  std::string folder;
  {
    JournalState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The folder is copied and the lock given up here, because GetStorageCardId takes the same
    // mutex and would deadlock.
    folder = state.folder;
  }
  if (folder.empty()) return 0;
  // The hash starts from the card's identity and takes in each byte up to and including the last
  // slash, rotating left by four bits after each. For /d/x off any card it starts at 1: '/' gives
  // 0x2E0, 'd' gives 0x2840, '/' gives 0x286F0, so the name becomes x-286F0. The file name itself
  // is not hashed, as it stays readable in the result.
  uint32_t hash = GetStorageCardId(original);
  for (size_t i = 0; i <= slash; ++i) {
    // The casts sign-extend bytes above 0x7F: 0xC3 enters as 0xFFFFFFC3. Changing this would
    // change the names for folders with non-ASCII letters, and journals already on disk would no
    // longer be found.
    hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(original[i])));
    hash = (hash >> 28) | (hash << 4);
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "-%X", hash);
  const std::string renamed = folder + "/" + original.substr(slash + 1) + hex;
  // The engine's buffer holds the name and its NUL; a name that does not fit stays the engine's.
  if (renamed.size() + 1 > g_nameBufferSize) return 0;
  std::memcpy(path, renamed.c_str(), renamed.size() + 1);
  return 1;
}

uint32_t GetStorageCardId(std::string_view utf8Path) {
  const std::u16string root = CardRootOf(plat::text::PathFromNative(utf8Path));
  if (root.empty()) return 1;
  // WMPInfo.xml takes precedence, and the library's own OVInfo.xml is read only when that one
  // yields no identity.
  std::optional<Guid> guid = ReadDeviceInfo(root + u"/WMPInfo.xml");
  if (!guid) guid = ReadDeviceInfo(root + u"/OVInfo.xml");
  if (guid) return XorOfWords(*guid);
  JournalState& state = State();
  // The lock is held across the search, the making and the writing, so two threads asking about a
  // new card agree on one identity. The write's result is ignored because the map already holds
  // the answer.
  std::lock_guard<std::mutex> guard(state.lock);
  auto made = state.madeUp.find(root);
  if (made == state.madeUp.end()) {
    made = state.madeUp.emplace(root, NewGuid()).first;
    WriteDeviceInfo(root + u"/OVInfo.xml", made->second);
  }
  return XorOfWords(made->second);
}

std::optional<Guid> ReadDeviceInfo(std::u16string_view file) {
  files::File in = files::CreateFile(file, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  uint64_t size = 0;
  if (!in || !files::GetFileSize(in, &size) || size < 2 || size > kDeviceInfoMaxBytes) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t have = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full. Getting none
  // before that, as when the file shrank, counts as failure.
  while (have < bytes.size()) {
    size_t got = 0;
    if (!files::ReadFile(in, bytes.data() + have, bytes.size() - have, &got) || got == 0) return std::nullopt;
    have += got;
  }
  if (static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xFE) return std::nullopt;
  // An odd last byte is dropped: a file of 9 bytes gives 3 characters after the mark.
  std::u16string text((bytes.size() - 2) / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] =
        static_cast<char16_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) | static_cast<uint8_t>(bytes[3 + 2 * i]) << 8);
  const size_t at = text.find(u"DeviceID");
  if (at == std::u16string::npos) return std::nullopt;
  // Skips the eight letters of the attribute's name. Only its first occurrence is tried, and no
  // space is accepted around the equals sign.
  const std::u16string_view rest = std::u16string_view(text).substr(at + 8);
  // Two braces, 32 hexadecimal digits and four hyphens.
  constexpr size_t kBracedLength = 38;
  if (rest.size() < 2 + kBracedLength || rest[0] != u'=' || rest[1] != u'"' || rest[2] != u'{') return std::nullopt;
  return plat::text::ParseGuid(rest.substr(2, kBracedLength));
}

bool WriteDeviceInfo(std::u16string_view file, const Guid& guid) {
  // ReadDeviceInfo must be able to read this back, so DeviceID has to be followed directly by the
  // equals sign and the quote.
  const std::u16string text =
      u"<DeviceInfo>\r\n    <Orvanto DeviceID=\"" + plat::text::ToString(guid) + u"\"/>\r\n</DeviceInfo>\r\n";
  const std::string bytes = "\xFF\xFE" + plat::text::Utf16ToLittleEndianBytes(text);
  return files::WriteFileAtomically(file, bytes.data(), bytes.size());
}

void SetStorageCardRootsForTest(std::optional<std::vector<std::u16string>> roots) {
  JournalState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.testCardRoots = std::move(roots);
  state.madeUp.clear();
}

}  // namespace orv
