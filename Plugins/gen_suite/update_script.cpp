/*
 * Runs an update script, a list of lines where a command's name stands on one line and its
 * arguments on the following ones, against a single plug-in folder. SignedUpdateScript checks the
 * signature over the reply's raw bytes, SplitReplyLines turns text into lines, and RunUpdateScript
 * hands those to a ScriptRunner that steps through them. Changing a file needs a writable folder,
 * a signed reply and a name that passes both SafeUpdateName and IsPlayerFile; a download also
 * needs a public key and a signature of its own. The first command that fails ends the run with an
 * error, and what earlier commands changed stays changed.
 */
#include "gen_suite/update_script.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "foundation/base/crc32.h"
#include "gen_suite/plugin_settings.h"
#include "platform/controls/message_box.h"
#include "platform/debug/debug.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"

namespace gen_suite {

namespace {

namespace mb = plat::controls;
using plat::text::Utf16ToUtf8;

// Limit in UTF-16 units for texts shown or logged, for download addresses and for file names; Cut
// drops the rest without an error.
constexpr std::size_t kTextChars = 200;
// Retired files longer than this could not be read back from the pending-removal list.
constexpr std::size_t kPendingPathChars = kPluginStringChars;
// How many numbered names Deprecate tries before it gives up.
constexpr std::int64_t kRetireTries = 10000;
// The trailing space is part of the keyword, so the hex digits start right after these ten
// characters.
constexpr std::string_view kSignatureKeyword = "SIGNATURE ";

// Whatever a reply says, these stay: without them the player does not start (or cannot be mended).
bool IsPlayerFile(std::u16string_view name) {
  // Just the incoming name is folded to lower case, and just for ASCII letters, so the names in
  // this list must stay lower case. "Orvanto-Tool" matches; "orvanto2" does not, because the
  // lengths differ.
  for (const std::u16string_view own : {u"orvanto", u"orvanto-tool", u"orvanto-today", u"liborvanto-platform.so"}) {
    if (name.size() != own.size()) continue;
    if (std::equal(name.begin(), name.end(), own.begin(),
                   [](char16_t a, char16_t b) { return (a >= u'A' && a <= u'Z' ? a + 32 : a) == b; }))
      return true;
  }
  return false;
}

std::u16string Cut(std::u16string_view text) { return std::u16string(text.substr(0, kTextChars)); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'; }

// A count line read as a decimal number: leading blanks, a sign, digits; nothing numeric reads as 0.
std::int64_t ParseCount(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  // The running value stops at 2147483648, one above the 32-bit maximum, so long digit strings
  // cannot overflow and the minimum is still reachable. "-2147483648" comes out exactly,
  // "9999999999" is clamped to 2147483647, and "12abc" gives 12.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - u'0'), std::numeric_limits<std::int32_t>::max() + 1LL);
  value = negative ? -value : value;
  return std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
}

// "CRC=" (any case) and a hexadecimal number, as "%X" reads it (blanks, an optional "0x", low 32 bits).
bool ParseCrcLine(std::u16string_view line, std::uint32_t* value) {
  if (line.size() < 4 || !IsUpdateKeyword(line.substr(0, 4), u"CRC=")) return false;
  std::u16string_view rest = line.substr(4);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  // The prefix is dropped only when something follows it. "CRC=0x" therefore reads its "0" as a
  // digit and yields 0, while "CRC=0xg" has no digits left and fails.
  if (rest.size() > 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')) rest.remove_prefix(2);
  std::uint32_t result = 0;
  std::size_t digits = 0;
  for (char16_t c : rest) {
    std::uint32_t digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else break;
    // Each digit shifts the earlier ones up by four bits, so beyond eight digits the oldest fall
    // out: "123456789" gives 0x23456789.
    result = (result << 4) | digit;
    ++digits;
  }
  *value = result;
  return digits > 0;
}

// Never replaces `to`. File systems without RENAME_NOREPLACE get a hard link, which never replaces either.
bool RenameNoReplace(int folder, const std::string& from, const std::string& to) {
  if (renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean that the kernel or file system lacks the flag. Any other, such as
  // EEXIST, is final, and errno stays as it was because Deprecate reads it to choose between
  // trying another name and giving up.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // For a moment the file has both names. Once the link exists the new name is in place, so the
  // result no longer depends on removing the old one.
  if (linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  unlinkat(folder, from.c_str(), 0);
  return true;
}

// Loops because write may accept just part of the data. An interrupted call is repeated, and a
// return of 0 counts as failure so the loop cannot spin forever.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Checks a detached Ed25519 signature over the whole file. The lengths are tested first because
// libsodium takes bare pointers and reads fixed sizes from them. Mapping the file ignores the
// descriptor's offset, so Download can call this straight after writing without seeking back.
bool SignatureVerifies(int fd, const std::string& signature, const std::vector<std::uint8_t>& key) {
  if (signature.size() != kUpdateSignatureBytes || key.size() != kUpdateKeyBytes) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
  // mmap refuses a length of 0, so an empty file is verified as an empty message, with a valid
  // pointer standing in for its data.
  if (size == 0) {
    static const unsigned char kNothing = 0;
    return crypto_sign_verify_detached(sig, &kNothing, 0, key.data()) == 0;
  }
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (bytes == MAP_FAILED) return false;
  const bool ok = crypto_sign_verify_detached(sig, static_cast<const unsigned char*>(bytes), size, key.data()) == 0;
  munmap(bytes, size);
  return ok;
}

// Walks the lines once from a starting index. It keeps references to the lines and the run
// settings, so both must outlive it, and what it remembers about retired files lasts for this one
// run.
class ScriptRunner {
 public:
  ScriptRunner(const std::vector<std::u16string>& lines, std::size_t at, const UpdateScriptRun& run)
      : lines_(lines), at_(at), run_(run) {}

  std::uint32_t Run() {
    while (!failed_ && at_ < lines_.size()) {
      if (!Step()) break;
    }
    // Failure outranks the download counts: a script that installed one file and then failed still
    // reports an error.
    if (failed_) return orv::UPDATE_CHECK_ERROR;
    if (downloadsMet_ == 0) return orv::UPDATE_CHECK_NOTHING_NEW;
    return downloadsDone_ > 0 ? orv::UPDATE_CHECK_INSTALLED_RESTART : kUpdateCheckNoneDownloaded;
  }

 private:
  // A missing argument line at the very end reads as empty.
  std::u16string Next() { return at_ < lines_.size() ? lines_[at_++] : std::u16string(); }

  // False when the script ends here.
  bool Step() {
    const std::u16string keyword = Next();
    struct Command {
      const char16_t* name;
      int arguments;
    };
    static constexpr Command kCommands[] = {{u"DONE", 0},     {u"NONE", 0},       {u"PROMPT", 1},
                                            {u"SKIPPROMPT", 3}, {u"MESSAGE", 1},    {u"EXECUTE", 1},
                                            {u"RENAME", 2},   {u"VERIFY", 4},     {u"DEPRECATE", 1},
                                            {u"UNDEPRECATE", 1}, {u"DOWNLOAD", 2}};
    const Command* command = nullptr;
    for (const Command& c : kCommands)
      if (IsUpdateKeyword(keyword, c.name)) command = &c;
    if (!command) {
      --skip_;
      return true;
    }
    // Arguments are taken even for a command about to be skipped; otherwise its argument lines
    // would be read as commands.
    std::u16string args[4];
    for (int i = 0; i < command->arguments; ++i) args[i] = Next();
    const std::u16string_view name = command->name;
    // Counted before the skip test, so a script whose downloads were all skipped reports that none
    // were downloaded rather than that nothing is new.
    if (name == u"DOWNLOAD") ++downloadsMet_;
    // Skips count commands, not lines. With a count of 2, a MESSAGE and its text and a RENAME and
    // its two names are passed over, five lines in all.
    if (skip_ != 0) {
      --skip_;
      return true;
    }
    if (name == u"DONE" || name == u"NONE") return false;
    if (name == u"PROMPT") {
      // Any answer but Yes counts as failure and stops the script with an error, whereas
      // SKIPPROMPT turns the answer into a skip count.
      failed_ = run_.host->Ask(Cut(args[0]), mb::MB_YESNO | mb::MB_SETFOREGROUND) != mb::IDYES;
    } else if (name == u"SKIPPROMPT") {
      const bool yes = run_.host->Ask(Cut(args[0]), mb::MB_YESNO | mb::MB_SETFOREGROUND) == mb::IDYES;
      skip_ = ParseCount(yes ? args[1] : args[2]);
    } else if (name == u"MESSAGE") {
      run_.host->Ask(Cut(args[0]), mb::MB_OK | mb::MB_SETFOREGROUND);
    } else if (name == u"EXECUTE") {
      // Commands from the network are never run.
      plat::debug::OutputDebugString(u"Update: not running " + Cut(args[0]));
    } else if (name == u"RENAME") {
      failed_ = !Rename(SafeUpdateName(args[0]), SafeUpdateName(args[1]));
    } else if (name == u"VERIFY") {
      // The third argument is the skip count for a match, the fourth for anything else, including
      // a missing file or an unreadable checksum line. A count of 0 carries on with the next
      // command.
      skip_ = ParseCount(Verify(SafeUpdateName(args[0]), args[1]) ? args[2] : args[3]);
    } else if (name == u"DEPRECATE") {
      failed_ = !Deprecate(SafeUpdateName(args[0]));
    } else if (name == u"UNDEPRECATE") {
      failed_ = !Undeprecate(SafeUpdateName(args[0]));
    } else if (name == u"DOWNLOAD") {
      failed_ = !Download(Cut(args[0]), SafeUpdateName(args[1]));
      if (!failed_) ++downloadsDone_;
    }
    return true;
  }

  std::u16string PathOf(const std::u16string& name) const { return run_.folder + u"/" + name; }
  // The shared gate for RENAME, DEPRECATE, UNDEPRECATE and DOWNLOAD. An empty name is how
  // SafeUpdateName reports one it rejects, so it must be refused here. VERIFY does not pass
  // through it, since it just reads.
  bool CanChange(const std::u16string& name) const {
    return run_.writable && run_.replySigned && run_.folderFd >= 0 && !name.empty() && !IsPlayerFile(name);
  }

  bool Rename(const std::u16string& from, const std::u16string& to) {
    return CanChange(from) && CanChange(to) && RenameNoReplace(run_.folderFd, Utf16ToUtf8(from), Utf16ToUtf8(to));
  }

  bool Verify(const std::u16string& name, const std::u16string& checksumLine) const {
    std::uint32_t expected = 0;
    if (name.empty() || run_.folderFd < 0 || !ParseCrcLine(checksumLine, &expected)) return false;
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps the open from
    // hanging on a FIFO, which the regular-file test then turns away.
    const int fd = openat(run_.folderFd, Utf16ToUtf8(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::uint32_t crc = 0;
    std::uint8_t buffer[1024];
    while (read) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Only a clean end of file keeps the result valid; a read error makes the check fail even
        // if the partial checksum happens to match.
        read = n == 0;
        break;
      }
      orv::Crc32Update(crc, buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return read && crc == expected;
  }

  // Moves the file aside under a numbered name and hands that path to the host for later removal.
  // "a.so" becomes "xremoveme_a.so0", or "xremoveme_a.so1" if the first is taken. The path length
  // is tested before each rename, as the counter can add digits.
  bool Deprecate(const std::u16string& name) {
    if (!CanChange(name)) return false;
    const std::string from = Utf16ToUtf8(name);
    for (std::int64_t counter = 0; counter < kRetireTries; ++counter) {
      const std::u16string retired = u"xremoveme_" + name + plat::text::Utf8ToUtf16(std::to_string(counter));
      if (PathOf(retired).size() > kPendingPathChars) return false;
      if (RenameNoReplace(run_.folderFd, from, Utf16ToUtf8(retired))) {
        // Retiring the same name again, after a download has filled it, overwrites this entry, so
        // UNDEPRECATE brings back the later file.
        retired_[PathOf(name)] = retired;
        run_.host->AddPendingRemoval(PathOf(retired));
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  bool Undeprecate(const std::u16string& name) {
    if (!CanChange(name)) return false;
    const auto found = retired_.find(PathOf(name));
    // A name not retired during this run has nothing to restore, and that counts as success.
    if (found == retired_.end()) return true;
    // Fails if a file now holds the original name, for example one downloaded since; the retired
    // entry is then kept.
    if (!RenameNoReplace(run_.folderFd, Utf16ToUtf8(found->second), Utf16ToUtf8(name)))
      return false;
    retired_.erase(found);
    return true;
  }

  // Fetches into a temporary file in the same folder, checks its signature, then renames it, so
  // the final name appears only with complete, verified content. An existing target is refused
  // before any transfer, and the rename at the end refuses one that turned up meanwhile.
  bool Download(const std::u16string& url, const std::u16string& name) {
    if (!CanChange(name) || !run_.publicKey) return false;
    const int folder = run_.folderFd;
    const std::string target = Utf16ToUtf8(name);
    struct stat st {};
    if (fstatat(folder, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    // A hidden name with no plug-in suffix: no loader picks up a file still being written.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      std::uint8_t random[8];
      randombytes_buf(random, sizeof random);
      char hex[sizeof random * 2 + 1];
      sodium_bin2hex(hex, sizeof hex, random, sizeof random);
      temp = std::string(".xupdate-") + hex + ".part";
      // O_EXCL makes a name collision fail with EEXIST, which leads to a new random name. Read
      // access is needed as well as write because SignatureVerifies maps this descriptor for
      // reading.
      fd = openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    std::uint64_t written = 0;
    bool ok = run_.host->Fetch(url, [&](const void* data, std::size_t size) {
      // Bytes are counted before they are written, so the chunk that would pass the limit is
      // refused whole.
      written += size;
      return written <= run_.downloadLimit && WriteAll(fd, data, size);
    });
    std::string signature;
    ok = ok && run_.host->Fetch(url + u".sig", [&signature](const void* data, std::size_t size) {
      // Refuses anything longer than a signature while it arrives; a shorter one is caught by the
      // length test in SignatureVerifies.
      if (signature.size() + size > kUpdateSignatureBytes) return false;
      signature.append(static_cast<const char*>(data), size);
      return true;
    });
    // The data is flushed to disk before the rename, so that a crash should not leave the final
    // name on a half-written file.
    ok = ok && fsync(fd) == 0 && SignatureVerifies(fd, signature, *run_.publicKey);
    close(fd);
    if (!ok) plat::debug::OutputDebugString(u"Update: " + url + u" is not kept (transfer or signature failed)");
    ok = ok && RenameNoReplace(folder, temp, target);
    if (!ok) unlinkat(folder, temp.c_str(), 0);
    return ok;
  }

  const std::vector<std::u16string>& lines_;
  std::size_t at_;
  const UpdateScriptRun& run_;
  // Commands still to be passed over; set by SKIPPROMPT and VERIFY.
  std::int64_t skip_ = 0;
  bool failed_ = false;
  std::uint32_t downloadsMet_ = 0, downloadsDone_ = 0;
  std::map<std::u16string, std::u16string> retired_;  // full path -> the name it was retired to
};

}  // namespace

// Cuts the body at its first NUL and drops empty lines, so "\r\n" acts as one break. Three empty
// lines are added at the end: "DONE\r\n" gives "DONE" and three blanks, and an empty body gives
// just the blanks.
std::vector<std::u16string> SplitReplyLines(std::string_view body) {
  body = body.substr(0, body.find('\0'));
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = body.size();
    if (end > start)
      lines.push_back(plat::text::DecodeCodePage(plat::text::kAnsiCodePage, body.substr(start, end - start)).text);
    start = end + 1;
  }
  lines.resize(lines.size() + 3);
  return lines;
}

// Compares whole lines and folds only `line`, so `keyword` must be given in upper case.
bool IsUpdateKeyword(std::u16string_view line, std::u16string_view keyword) {
  if (line.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char16_t c = line[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != keyword[i]) return false;
  }
  return true;
}

// Reduces a script's name to a single path component, or to an empty string if it is unusable.
// Separators become underscores, so "../a" turns into ".._a" and cannot leave the folder.
std::u16string SafeUpdateName(std::u16string_view name) {
  std::u16string safe = Cut(name);
  for (char16_t& c : safe)
    if (c == u'\\' || c == u'/' || c == u':' || c == u'?' || c == u'*' || c == u'%') c = u'_';
  if (safe == u"." || safe == u".." || safe.find(u'\0') != std::u16string::npos) safe.clear();
  // The names of partial downloads are the updater's own: a script must not make or take one.
  if (safe.starts_with(u".xupdate-")) safe.clear();
  return safe;
}

std::optional<std::vector<std::uint8_t>> ParseUpdatePublicKey(std::u16string_view text) {
  if (text.size() != kUpdateKeyBytes * 2) return std::nullopt;
  std::vector<std::uint8_t> key(kUpdateKeyBytes);
  const std::string hex = Utf16ToUtf8(text);
  std::size_t written = 0;
  // With no characters to ignore and no end pointer, libsodium rejects the text at the first
  // character that is not a hex digit.
  if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &written, nullptr) != 0 ||
      written != kUpdateKeyBytes)
    return std::nullopt;
  return key;
}

// Returns the part of the body before its last non-empty line when that line holds a valid
// signature over exactly those bytes. The result is a view into `body`, which must outlive it. For
// "DONE\n" followed by the signature line, the signed text is "DONE\n", line break included; line
// breaks after the signature are not covered.
std::optional<std::string_view> SignedUpdateScript(std::string_view body,
                                                   const std::optional<std::vector<std::uint8_t>>& key) {
  if (!key || key->size() != kUpdateKeyBytes || sodium_init() < 0) return std::nullopt;
  const std::size_t last = body.find_last_not_of("\r\n");
  if (last == std::string_view::npos) return std::nullopt;
  const std::size_t lineStart = body.find_last_of("\r\n", last) + 1;  // npos + 1 is 0
  const std::string_view line = body.substr(lineStart, last + 1 - lineStart);
  if (line.size() != kSignatureKeyword.size() + kUpdateSignatureBytes * 2 ||
      !IsUpdateKeyword(std::u16string(line.begin(), line.begin() + kSignatureKeyword.size()), u"SIGNATURE "))
    return std::nullopt;
  const std::string_view hex = line.substr(kSignatureKeyword.size());
  unsigned char signature[kUpdateSignatureBytes];
  std::size_t written = 0;
  if (sodium_hex2bin(signature, sizeof signature, hex.data(), hex.size(), nullptr, &written, nullptr) != 0 ||
      written != sizeof signature ||
      crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(body.data()), lineStart,
                                  key->data()) != 0)
    return std::nullopt;
  return body.substr(0, lineStart);
}

std::uint32_t RunUpdateScript(const std::vector<std::u16string>& lines, std::size_t first, const UpdateScriptRun& run) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure. It has to come before the random names and signature checks of a download.
  if (sodium_init() < 0) return orv::UPDATE_CHECK_ERROR;
  return ScriptRunner(lines, first, run).Run();
}

}  // namespace gen_suite
