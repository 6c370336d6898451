#pragma once
// The update service's reply: a short script of text commands carried out in the plug-in folder. Every
// file command works through the folder's descriptor on plain names (no separators, never "", "." or
// ".."), follows no link, never replaces a file and never touches the player's own programs or platform
// library; it runs only for a reply whose last line, "SIGNATURE" and 128 hexadecimal digits, is an
// Ed25519 signature of every byte before that line by the configured public key. A downloaded file is
// kept only when its own detached signature verifies against that key too.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginapi/update_checker.h"

namespace gen_suite {

// A check's outcome beyond those the Plugins page names: DOWNLOAD commands met, none carried out.
inline constexpr std::uint32_t kUpdateCheckNoneDownloaded = 5;

// Ed25519 sizes (libsodium's crypto_sign).
inline constexpr std::size_t kUpdateKeyBytes = 32;
inline constexpr std::size_t kUpdateSignatureBytes = 64;

// No download grows past this: the file is written into the program folder before its signature is read.
inline constexpr std::uint64_t kUpdateDownloadLimit = 32u << 20;

// What a script reaches outside its folder. Tests and the fuzzer put their own in place.
class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // A message box over the check's owner with the caption "Update"; answers IDYES, IDNO or IDOK.
  virtual int Ask(const std::u16string& text, std::uint32_t flags) = 0;
  // Hands the body of `url` to `sink` piece by piece (a false answer stops the transfer). True when
  // the whole body arrived.
  virtual bool Fetch(const std::u16string& url, const std::function<bool(const void*, std::size_t)>& sink) = 0;
  // Remembers a retired file for deletion at the next start.
  virtual void AddPendingRemoval(const std::u16string& path) = 0;
};

// The body split into lines at CR and LF (empty lines gone; the text ends at a NUL byte), each read in
// the system code page, with three empty lines after them.
std::vector<std::u16string> SplitReplyLines(std::string_view body);

// A line equal to the upper-case keyword, letters in any case.
bool IsUpdateKeyword(std::u16string_view line, std::u16string_view keyword);

// A script name made plain: "\", "/", ":", "?", "*" and "%" become "_", cut to 200 characters. Empty
// for a name that would still mean the folder or its parent ("", ".", "..").
std::u16string SafeUpdateName(std::u16string_view name);

// The public key of 64 hexadecimal digits; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> ParseUpdatePublicKey(std::u16string_view text);

// When the reply's last line is "SIGNATURE " and 128 hexadecimal digits (line breaks may follow) that
// verify as a signature of every byte before that line, those bytes: the script without its signature,
// so that a command at its end never takes the signature for an argument. Never without a key.
std::optional<std::string_view> SignedUpdateScript(std::string_view body,
                                                   const std::optional<std::vector<std::uint8_t>>& key);

struct UpdateScriptRun {
  std::u16string folder;  // the plug-in folder's path, without a trailing '/'
  int folderFd = -1;      // a descriptor of that folder (O_DIRECTORY)
  bool writable = false;  // false: every command that changes a file fails
  bool replySigned = false;  // false: likewise
  std::optional<std::vector<std::uint8_t>> publicKey;  // none: no download is kept
  std::uint64_t downloadLimit = kUpdateDownloadLimit;  // bytes; a longer download fails
  UpdateHost* host = nullptr;
};

// Runs lines[first...] and answers the check's outcome (0, 1, 3 or 5).
std::uint32_t RunUpdateScript(const std::vector<std::u16string>& lines, std::size_t first, const UpdateScriptRun& run);

}  // namespace gen_suite
