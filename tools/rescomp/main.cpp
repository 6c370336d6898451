// orvanto-rescomp MODULE FUNCTION INPUT OUTPUT.cpp: compiles a module's resource text into a C++ source
// that registers it (see resource_compiler.h). Faults are printed as "INPUT:LINE: what" and fail the build.
// OUTPUT.cpp.d lists the files the source was made from, so that the build remakes it when a data file
// changes.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/rescomp/resource_compiler.h"

namespace {

// Written aside and renamed, so a failed run never leaves half a file for the next build.
bool WriteReplacing(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot be renamed into place\n", path.c_str());
    return false;
  }
  return true;
}

// A path as a make-style dependency list writes it.
std::string Escaped(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: orvanto-rescomp MODULE FUNCTION INPUT OUTPUT.cpp\n");
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[3]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  rescomp::Resources resources;
  std::string error;
  if (!rescomp::Compile(text.str(), argv[3], &resources, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string source = rescomp::EmitCpp(resources, argv[1], argv[2]);
  std::string depends = Escaped(argv[4]) + ": " + Escaped(argv[3]);
  for (const std::string& file : resources.files) depends += " " + Escaped(file);
  return WriteReplacing(std::string(argv[4]) + ".d", depends + "\n") && WriteReplacing(argv[4], source) ? 0 : 1;
}
