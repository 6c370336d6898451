/*
 * Turns skin members held in memory into files: a deflated zip, loose files, or C++ source with a
 * package's bytes as an array. The zip and the text writer both fill a ".tmp" file beside the
 * target and rename it only once it is closed, so a failed write leaves an earlier target as it
 * was. Failures are reported through one helper and come back as false.
 */
#include "package.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace skingen {
namespace {

// Returns false in every case, so callers can report and fail in one expression, as in `!error ||
// Fail(...)`.
bool Fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "skingen: %s %s\n", what.c_str(), path.c_str());
  return false;
}

bool WriteText(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    // The inner block ends the stream's life, which flushes and closes the file before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size()))) return Fail("cannot write", temp);
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  return !error || Fail("cannot rename into", path);
}

}  // namespace

bool WriteZip(const std::string& path, const std::vector<Member>& members) {
  const std::string temp = path + ".tmp";
  zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
  if (!zip) return Fail("cannot create", temp);
  bool ok = true;
  for (const Member& m : members) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2026;
    // Months count from 0, so the date is 1 January 2026.
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    // After a first failure `ok` short-circuits the remaining calls, though the loop runs on.
    ok =
        ok && zipOpenNewFileInZip(zip, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, m.data.data(), static_cast<unsigned>(m.data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  // zipClose stands before `ok` so that it runs even after a failure; the handle must be released
  // before the file is removed or renamed.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok) {
    std::filesystem::remove(temp);
    return Fail("cannot write", temp);
  }
  std::error_code error;
  std::filesystem::rename(temp, path, error);
  return !error || Fail("cannot rename into", path);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read", path);
  // Replaces what the vector held; an empty file gives an empty vector and true.
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteBuiltInSource(const std::string& path, const std::vector<uint8_t>& package) {
  std::string text =
      "// Made by orvanto-skingen from its own drawing code; rebuilt with the `skins` target.\n"
      "#include \"skin/builtin_skin.h\"\n\n"
      "#include \"platform/resources/resources.h\"\n\n"
      "namespace orv {\nnamespace {\n\nconstexpr std::uint8_t kPackage[] = {";
  char hex[8];
  for (size_t i = 0; i < package.size(); ++i) {
    if (i % 20 == 0) text += "\n   ";
    // Bytes are written in decimal: 80 becomes " 80,". The longest, " 255,", takes six chars with
    // its terminator.
    std::snprintf(hex, sizeof hex, " %u,", package[i]);
    text += hex;
  }
  text +=
      "\n};\n\n}  // namespace\n\n"
      "std::span<const std::uint8_t> BuiltInSkinPackage() { return kPackage; }\n\n"
      "void RegisterBuiltInSkin() {\n"
      "  static const bool registered = plat::resources::RegisterResource(plat::resources::kProgram, "
      "kBuiltInSkinType,\n"
      "                                                                   kBuiltInSkinId, kPackage);\n"
      "  (void)registered;\n}\n\n}  // namespace orv\n";
  return WriteText(path, text);
}

bool WriteFiles(const std::string& folder, const std::vector<Member>& members) {
  std::error_code error;
  // The return value is false for an existing folder too, so it cannot serve as a failure test.
  std::filesystem::create_directories(folder, error);
  for (const Member& m : members) {
    if (!WriteText(folder + "/" + m.name, std::string(m.data.begin(), m.data.end()))) return false;
  }
  return true;
}

}  // namespace skingen
