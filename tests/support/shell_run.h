#pragma once
// Runs a shell command line and keeps what it printed (standard output and error together).
#include <cstdio>
#include <string>

struct Shell {
  int status = -1;  // as pclose gives it
  std::string out;
};

inline Shell RunShell(const std::string& command) {
  Shell run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
  run.status = pclose(pipe);
  return run;
}
