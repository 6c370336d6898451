#pragma once
// Values printed one to a line.
#include <string>
#include <string_view>

namespace tool {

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
