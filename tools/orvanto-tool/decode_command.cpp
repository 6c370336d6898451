// orvanto-tool decode INPUT OUT.wav: plays INPUT through the player core, headless, with the output
// writer writing into OUT.wav; returns when the stream has ended.
#include <cstdlib>
#include <filesystem>

#include "command.h"
#include "core_session.h"
#include "input_paths.h"

namespace {

int RunDecode(std::span<char*> args) {
  if (args.size() != 2) return tool::Fail("decode takes INPUT and OUT.wav");
  const std::string input = args[0];
  std::u16string path;
  std::string error;
  if (!tool::ResolveInput(input, &path, &error)) return tool::Fail(error);

  std::error_code ec;
  const std::filesystem::path out = std::filesystem::absolute(args[1], ec);
  if (ec || out.filename().empty()) return tool::Fail(std::string("cannot write ") + args[1]);
  std::filesystem::remove(out, ec);
  // The output writer's device is this file.
  ::setenv("ORVANTO_AUDIO", ("file:" + out.string()).c_str(), 1);

  int32_t reason = -1;
  {
    tool::CoreSession session;
    if (!session.Open({path}, &error)) return tool::Fail(error);
    session.core().Play(0);
    session.PumpUntilEnd();
    reason = session.LastEndReason();
  }
  if (reason != 0) return tool::Fail("cannot decode " + input + ": the decoder failed");
  if (!std::filesystem::is_regular_file(out, ec)) return tool::Fail("cannot write " + out.string());
  return 0;
}

const bool registered =
    tool::Register({"decode", "INPUT OUT.wav", "plays INPUT through the player core into a WAV file", &RunDecode});

}  // namespace
