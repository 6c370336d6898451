// orvanto-rescomp MODULE FUNCTION INPUT OUTPUT.cpp: compiles a module's resource text into a C++ source
// that registers it (see resource_compiler.h). Faults are printed as "INPUT:LINE: what" and fail the build.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/rescomp/resource_compiler.h"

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
  // Written aside and renamed, so a failed run never leaves half a source for the next build.
  const std::string temporary = std::string(argv[4]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[4]) != 0) {
    std::fprintf(stderr, "%s: cannot be renamed into place\n", argv[4]);
    return 1;
  }
  return 0;
}
