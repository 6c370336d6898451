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
};

// Adds a command to the table that main() dispatches on; used from a static initialiser.
bool Register(const Command& command);

// Prints "orvanto-tool: " + message to standard error and returns the failure exit status.
int Fail(std::string_view message);

}  // namespace tool
