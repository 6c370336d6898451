/*
 * Picks the command named by the first argument and runs it with the arguments after that name.
 * Commands enter the table through Register during static initialisation, before main looks them
 * up; the command's return value becomes the exit code.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "command.h"
#include "library/library_factory.h"
#include "platform/debug/debug.h"
#include "platform/registry/registry.h"

namespace tool {
namespace {
// A local static is built on first use, so Register works whichever file's initialisers run first.
// The map's order also sorts the help.
std::map<std::string, Command>& Table() {
  static std::map<std::string, Command> table;
  return table;
}

void PrintHelp(FILE* out) {
  std::fprintf(out, "usage: orvanto-tool COMMAND [ARGS...]\n\n");
  std::fprintf(out, "Drives one part of the player without a window.\n\n");
  if (Table().empty()) {
    std::fprintf(out, "No commands are available in this build.\n");
    return;
  }
  std::fprintf(out, "commands:\n");
  for (const auto& [name, c] : Table()) {
    std::string head = name + " " + c.usage;
    std::fprintf(out, "  %-32s %s\n", head.c_str(), c.summary);
  }
}
}  // namespace

bool Register(const Command& command) {
  Table()[command.name] = command;
  return true;
}

int Fail(std::string_view message) {
  std::fprintf(stderr, "orvanto-tool: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}
}  // namespace tool

int main(int argc, char** argv) {
  // Missing arguments print the help to stderr and exit with 2; asking for it uses stdout and 0.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    tool::PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  auto it = tool::Table().find(argv[1]);
  if (it == tool::Table().end())
    return tool::Fail(std::string("unknown command '") + argv[1] + "' (see orvanto-tool --help)");
  // These switches must be set before the command runs and touches settings or libraries.
  if (it->second.readOnly) {
    plat::registry::KeepWritesInMemory();
    plat::debug::WriteNoLogFile();
    orv::OpenLibrariesReadOnly();
  }
  return it->second.run(std::span<char*>(argv + 2, static_cast<size_t>(argc - 2)));
}
