/*
 * Loads a small shared object, looks up a function and a variable in it, maps their addresses back
 * to its file and frees it, then tries the loader on the program itself, on files that cannot load
 * and on a folder of copies. Loaded modules belong to the process, so a test that loads kModule
 * also frees it. Failures leave a code in GetLastError and a text in LastErrorText, which are
 * checked before the next loader call can replace them.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/modules/modules.h"
#include "support/fifo_watch.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace platform_modules_test {

using namespace plat::modules;
using plat::GetLastError;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

namespace {
const std::string kModule = std::string(ORVANTO_BIN_DIR) + "/test_module.so";
// Code of the program itself (the platform's own functions live in its shared library).
int ProgramCode() { return 1; }
}

TEST(Modules, LoadLookUpNameAndFree) {
  Module m = LoadLibrary(Utf8ToUtf16(kModule));
  ASSERT_NE(m, nullptr) << LastErrorText();
  EXPECT_EQ(LastErrorText(), "");

  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "orvanto_test_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto* value = static_cast<int*>(GetProcAddress(m, "orvanto_test_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 7);

  // equivalent() compares the files themselves, so another spelling of the same path passes.
  EXPECT_TRUE(std::filesystem::equivalent(Utf16ToUtf8(GetModuleFileName(m)), kModule));
  EXPECT_TRUE(std::filesystem::equivalent(Utf16ToUtf8(GetModulePathFromAddress(value)), kModule));
  EXPECT_TRUE(
      std::filesystem::equivalent(Utf16ToUtf8(GetModulePathFromAddress(reinterpret_cast<void*>(answer))), kModule));

  EXPECT_EQ(GetProcAddress(m, "no_such_symbol"), nullptr);
  EXPECT_EQ(GetLastError(), plat::ERROR_PROC_NOT_FOUND);
  EXPECT_NE(LastErrorText().find("no_such_symbol"), std::string::npos) << LastErrorText();

  // The pointers answer and value lead into the module's mapping and must not be used after this.
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_HANDLE);
}

// A look-up by path finds a module only while it is loaded, and never loads or keeps one itself.
TEST(Modules, TheLoadedModuleOfAPath) {
  // Holds only if no earlier test in this process left kModule loaded.
  EXPECT_EQ(GetLoadedModule(Utf8ToUtf16(kModule)), nullptr);
  Module m = LoadLibrary(Utf8ToUtf16(kModule));
  ASSERT_NE(m, nullptr) << LastErrorText();
  EXPECT_EQ(GetLoadedModule(Utf8ToUtf16(kModule)), m);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(GetLoadedModule(Utf8ToUtf16(kModule)), nullptr);
  EXPECT_EQ(GetLoadedModule(u""), nullptr);
}

TEST(Modules, ProgramItself) {
  // Static, so that its address lies in the program's own image; a local on the stack would belong
  // to no module file.
  static int here = 0;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(Utf16ToUtf8(GetModuleFileName(nullptr)), exe);
  EXPECT_EQ(Utf16ToUtf8(GetModulePathFromAddress(&here)), exe);
  EXPECT_EQ(Utf16ToUtf8(GetModulePathFromAddress(reinterpret_cast<void*>(&ProgramCode))), exe);
  EXPECT_EQ(GetModulePathFromAddress(nullptr), u"");
}

TEST(Modules, MissingOrBrokenFilesGiveTheLoaderText) {
  TestDir dir;
  EXPECT_EQ(LoadLibrary(dir.u("dec_missing.so")), nullptr);
  EXPECT_EQ(GetLastError(), plat::ERROR_MOD_NOT_FOUND);
  EXPECT_NE(LastErrorText().find("dec_missing.so"), std::string::npos) << LastErrorText();

  // This file exists but gives the same code as the missing one, so only the text can tell the two
  // apart.
  WriteText(dir / "dec_bad.so", "not an ELF file");
  EXPECT_EQ(LoadLibrary(dir.u("dec_bad.so")), nullptr);
  EXPECT_EQ(GetLastError(), plat::ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(LastErrorText().empty());

  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_HANDLE);

  // Only regular files load or are looked up: a FIFO without a writer would hold the loader for good.
  ASSERT_EQ(::mkfifo((dir / "dec_fifo.so").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "dec_folder.so");
  // The link's own name looks harmless, so the file type has to be judged on what it leads to,
  // here the FIFO.
  std::filesystem::create_symlink(dir / "dec_fifo.so", dir / "dec_link.so");
  for (const char* name : {"dec_fifo.so", "dec_folder.so", "dec_link.so"}) {
    FifoWatch watch(dir / "dec_fifo.so");
    EXPECT_EQ(LoadLibrary(dir.u(name)), nullptr) << name;
    EXPECT_EQ(GetLastError(), plat::ERROR_MOD_NOT_FOUND) << name;
    EXPECT_NE(LastErrorText().find("not a regular file"), std::string::npos) << LastErrorText();
    EXPECT_EQ(GetLoadedModule(dir.u(name)), nullptr) << name;
    EXPECT_TRUE(watch.Returned()) << name << ": the loader opened the FIFO";
  }
}

TEST(Modules, EnumeratesMatchingFilesInNameOrder) {
  TestDir dir;
  // The first three match dec_*.so, DEC_MP3.SO only because case is ignored; dsp_eq.so fails on
  // the prefix and dec_notes.txt on the ending.
  for (const char* n : {"dec_wma.so", "dec_aac.so", "DEC_MP3.SO", "dsp_eq.so", "dec_notes.txt"})
    std::filesystem::copy_file(kModule, dir / n);
  // Matches the pattern by name, yet must stay out of the result because it is a folder.
  std::filesystem::create_directory(dir / "dec_folder.so");

  const auto found = FindModules(dir.u() + u"/", u"dec_*.so");
  // Upper-case letters sort first by code unit ('D' is 0x44, 'd' is 0x64); an order that ignored
  // case would put dec_aac.so ahead of DEC_MP3.SO.
  EXPECT_EQ(found, (std::vector<std::u16string>{dir.u("DEC_MP3.SO"), dir.u("dec_aac.so"), dir.u("dec_wma.so")}));
  // Every one of them loads.
  for (const auto& path : found) {
    Module m = LoadLibrary(path);
    ASSERT_NE(m, nullptr) << LastErrorText();
    EXPECT_NE(GetProcAddress(m, "orvanto_test_answer"), nullptr);
    FreeLibrary(m);
  }
  EXPECT_TRUE(FindModules(dir.u(), u"gen_*.so").empty());
  // A folder that does not exist gives an empty list, just as one without matches does.
  EXPECT_TRUE(FindModules(dir.u("missing"), u"dec_*.so").empty());
}

}  // namespace platform_modules_test
