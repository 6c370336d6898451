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

// What a command-line text asks for, in the order the player runs it.
struct CommandLineRequest {
  std::optional<int32_t> volume;  // "/VOLUME=N " in front
  enum class Kind { Nothing, WakeUp, Silent, Enqueue, Command, Open } kind = Kind::Nothing;
  std::u16string text;             // Enqueue and Open: what to open
  std::vector<uint32_t> commands;  // Command: 1 to 5 button actions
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
