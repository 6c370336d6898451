#pragma once
// Runs `orvanto-tool` with a private data folder (and cache folder), the way the tests of whole runs call it.
#include <cstdio>
#include <string>

#include "support/test_dir.h"
#include "test_paths.h"

struct ToolRun {
  int status = -1;  // as pclose gives it
  std::string out, err;
};

// `args` go to the shell as they stand; `audio` is the ORVANTO_AUDIO setting and `wrapper` a command
// put before the tool's path.
inline ToolRun RunTool(const TestDir& dir, const std::string& args, const std::string& audio = "null",
                       const std::string& wrapper = "") {
  const std::string err = dir / "stderr.txt";
  const std::string command = "ORVANTO_HOME='" + dir.path() + "' XDG_CONFIG_HOME='" + dir.path() +
                              "/config' XDG_CACHE_HOME='" + dir.path() + "/cache' ORVANTO_AUDIO='" + audio + "' " + wrapper +
                              "'" ORVANTO_BIN_DIR "/orvanto-tool' " + args + " 2>'" + err + "'";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
  run.status = pclose(pipe);
  run.err = ReadText(err);
  return run;
}
