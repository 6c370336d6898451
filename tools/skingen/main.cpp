// orvanto-skingen OUTPUT-FOLDER BUILTIN-SOURCE [PICTURE-FOLDER]
// Draws the default skin for each of its screen sizes and writes the packages into OUTPUT-FOLDER (the
// program folder), the C++ source holding the built-in 240 x 320 package, and, when asked, every member
// as a file for looking at.
#include <cstdio>
#include <string>

#include "design.h"
#include "package.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: orvanto-skingen OUTPUT-FOLDER BUILTIN-SOURCE [PICTURE-FOLDER]\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const skingen::Variant& v : skingen::kVariants) {
    const std::vector<skingen::Member> members = skingen::BuildDefaultSkin(v.width, v.height);
    for (const skingen::Member& m : members) {
      if (m.data.empty()) {
        std::fprintf(stderr, "skingen: %s could not be made\n", m.name.c_str());
        return 1;
      }
    }
    const std::string path = folder + "/" + v.fileName;
    if (!skingen::WriteZip(path, members)) return 1;
    if (argc == 4 &&
        !skingen::WriteFiles(std::string(argv[3]) + "/" + std::to_string(v.width) + "x" + std::to_string(v.height),
                             members)) {
      return 1;
    }
  }
  std::vector<uint8_t> builtIn;
  if (!skingen::ReadFile(folder + "/" + skingen::kVariants[0].fileName, &builtIn)) return 1;
  return skingen::WriteBuiltInSource(argv[2], builtIn) ? 0 : 1;
}
