#pragma once
// Subcommands of the harness register themselves here; each runs one subsystem without a window.
#include <span>
#include <string_view>

namespace tool {

struct Command {
  const char* name;
  const char* usage;    // arguments, e.g. "INPUT OUT.wav"
  const char* summary;  // one line
  int (*run)(std::span<char*> args);
  // Leaves every file of the data folder as it was (kReadOnly): the registry's writes stay in memory,
  // the library is opened read-only and messages reach no log file (standard error with ORVANTO_DEBUG).
  bool readOnly = false;
};
inline constexpr bool kReadOnly = true;

// Adds a command to the table that main() dispatches on; used from a static initialiser.
bool Register(const Command& command);

// Prints "orvanto-tool: " + message to standard error and returns the failure exit status.
int Fail(std::string_view message);

}  // namespace tool
