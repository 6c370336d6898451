#pragma once
// The player's command line: the program's arguments joined into the one text that a running player is
// handed, and the steps that text goes through in the player (a second start's hand-over, and the
// first start's own command line).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Leading switches stay words ("/SILENT", "/WAKEUP", "/ENQUEUE", "/VOLUME=N", "/COMMAND n..."); the
// paths after them are made absolute against `cwd`, and several become one '*' list (a folder as "**",
// its whole tree). False with the reason for a path holding '*', which the list cannot carry.
bool JoinArguments(const std::vector<std::string>& args, const std::string& cwd, std::u16string* commandLine,
                   std::string* error);

// What a command-line text asks for: leading switches in any order ("/VOLUME=N", "/WAKEUP", "/SILENT",
// "/ENQUEUE", "/COMMAND n..."), each a word of its own, then the paths. Only those names are switches: a
// path begins with '/' too.
struct CommandLineRequest {
  std::optional<int32_t> volume;
  bool wakeUp = false;
  bool silent = false;
  bool enqueue = false;
  bool command = false;
  std::vector<uint32_t> commands;  // 0 to 5 button actions after "/COMMAND"
  std::u16string text;             // what to open or enqueue; empty leaves the playlist alone
  // Neither shown nor brought forward.
  bool Quiet() const { return wakeUp || silent; }
};
CommandLineRequest ParseCommandLine(std::u16string_view text);

// A text for WMU_OPEN: leading blanks and one pair of enclosing quotes gone.
std::u16string TrimOpenText(std::u16string_view text);

// WM_COPYDATA's bytes as the main window reads them: never past cbData.
struct CopyDataView {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // The text up to its first NUL or the end of the bytes (an odd last byte is dropped).
  std::u16string Text() const;
  // The first 32-bit word; nothing when fewer than 4 bytes came.
  std::optional<int32_t> Word() const;
};

}  // namespace orv
