// links: app
// Bytes as the program's arguments (NUL-separated): joined into the command line, then run through the
// command-line steps and the open step's trimming as a running player reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[i]);
  }
  std::u16string line;
  std::string error;
  if (!orv::JoinArguments(args, "/nonexistent/start", &line, &error)) return 0;
  const orv::CommandLineRequest request = orv::ParseCommandLine(line);
  if (request.commands.size() > 5) __builtin_trap();
  (void)orv::TrimOpenText(request.text);
  return 0;
}
