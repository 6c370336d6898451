#pragma once
// Values printed one to a line.
#include <cstdio>
#include <string>
#include <string_view>

#include "command.h"

namespace tool {

// Writes a command's whole output to standard output: 0, or the failure's exit status.
inline int WriteOut(std::string_view out) {
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
    return Fail("cannot write to standard output");
  return 0;
}

// A backslash, a line feed and a carriage return become \\, \n and \r.
inline std::string OneLine(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tool
