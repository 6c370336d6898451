/*
 * Exercises the resource compiler both in process, through rescomp::Compile, and as the
 * orvanto-rescomp program run by a shell command. The in-process tests hand over a resource text
 * with a file name and then examine the filled Resources or the error string. Accepted texts are
 * checked down to the bytes of the templates, rejected ones by a message that starts with the file
 * name and line. The file name also decides where data files are looked up, so tests with data
 * write real files into the temporary folder first. One of those goes on to pass the compiled
 * result to EmitCpp and searches the generated source.
 */
#include "tools/rescomp/resource_compiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "test_paths.h"

namespace rescomp_resource_compiler_test {

namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. After a failed compile the caller therefore still gets a Resources, which is why the tests
// assert the sizes before they index into it.
rescomp::Resources CompileOk(const std::string& text) {
  rescomp::Resources r;
  std::string error;
  EXPECT_TRUE(rescomp::Compile(text, "test.rc", &r, &error)) << error;
  return r;
}

// Reads four bytes, lowest first. The cast on the top byte matters: a uint8_t is promoted to int,
// and a value such as 0x90 shifted left by 24 would not fit a signed 32-bit int.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(ResourceCompiler, ClassicTemplateMatchesHandMadeBytes) {
  const rescomp::Resources r = CompileOk(
      "# a comment\n"
      "dialog 7 \"Hi\"\n"
      "  style WS_POPUP | WS_CAPTION\n"
      "  rect 1 2 30 40\n"
      "  font 8 \"S\"\n"
      "  control BUTTON 1 \"OK\" 3 4 20 10 style WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON\n"
      "end\n");
  ASSERT_EQ(r.dialogs.size(), 1u);
  EXPECT_EQ(r.dialogs[0].id, 7u);
  // WS_POPUP 0x80000000, WS_CAPTION 0x00C00000 and DS_SETFONT 0x40 make 0x80C00040, stored lowest
  // byte first. The fixed part takes 18 bytes, menu and class 4, the title 6 and the font 6, so
  // the control would start at 34 and two bytes of padding move it to 36.
  const std::vector<uint8_t> expected = {
      0x40, 0x00, 0xC0, 0x80,                          // style, DS_SETFONT added for the font
      0x00, 0x00, 0x00, 0x00,                          // extended style
      0x01, 0x00,                                      // one control
      0x01, 0x00, 0x02, 0x00, 0x1E, 0x00, 0x28, 0x00,  // x y cx cy
      0x00, 0x00,                                      // no menu
      0x00, 0x00,                                      // the default class
      'H',  0,    'i',  0,    0,    0,                 // title
      0x08, 0x00, 'S',  0,    0,    0,                 // point size, face
      0x00, 0x00,                                      // to a 4-byte boundary
      0x01, 0x00, 0x01, 0x50,                          // control style
      0x00, 0x00, 0x00, 0x00,                          // control extended style
      0x03, 0x00, 0x04, 0x00, 0x14, 0x00, 0x0A, 0x00,  // x y cx cy
      0x01, 0x00,                                      // id
      0xFF, 0xFF, 0x80, 0x00,                          // the BUTTON atom
      'O',  0,    'K',  0,    0,    0,                 // text
      0x00, 0x00,                                      // no creation data
  };
  EXPECT_EQ(r.dialogs[0].bytes, expected);
}

// The extended form puts a version word, a 0xFFFF signature and a help id first, then the extended
// style at 8 and the style at 12, the reverse of the classic order. The control id is 32 bits wide
// here, and 70000 is chosen because it would not fit the 16-bit id of a classic template.
TEST(ResourceCompiler, ExtendedTemplateKeepsStyleAtOffsetTwelve) {
  const rescomp::Resources r = CompileOk(
      "dialogex 9 \"Page\"\n"
      "  style 0x90C80000\n"
      "  exstyle 0x10000\n"
      "  rect 0 0 100 100\n"
      "  control \"msctls_trackbar32\" 70000 \"\" 0 0 10 10 style 0x50010000\n"
      "end\n");
  ASSERT_EQ(r.dialogs.size(), 1u);
  const std::vector<uint8_t>& b = r.dialogs[0].bytes;
  EXPECT_EQ(b[0] | b[1] << 8, 1);
  EXPECT_EQ(b[2] | b[3] << 8, 0xFFFF);
  EXPECT_EQ(U32At(b, 8), 0x10000u);
  EXPECT_EQ(U32At(b, 12), 0x90C80000u);
  // Title after count, rectangle, empty menu and class: offset 26 + 2 + 2.
  EXPECT_EQ(b[30], 'P');
  // The control: help id, extended style, style, rectangle, then a 32-bit id.
  size_t at = 30 + 5 * 2;
  while (at % 4) ++at;
  // The title is four letters and a terminator, so it ends at 30 + 10 = 40, already a multiple of
  // 4. The control's style is then at 48, its id at 60 and its class name at 64.
  EXPECT_EQ(U32At(b, at + 8), 0x50010000u);
  EXPECT_EQ(U32At(b, at + 20), 70000u);
  EXPECT_EQ(b[at + 24], 'm');
}

TEST(ResourceCompiler, MenusMenuBarsAndStrings) {
  const rescomp::Resources r = CompileOk(
      "string 209 \"Men\\u00FC \\\"x\\\"\"\n"
      "menu 137\n"
      "  item 1 \"Done\"\n"
      "  popup \"Menu\"\n"
      "    item 1000 \"Enabled\" checked\n"
      "    separator\n"
      "    item 2 \"Cancel\" grayed\n"
      "  end\n"
      "end\n"
      "menubar 4802 menu 137\n"
      "  button 1 string 201\n"
      "  button 2 string 209 popup 0\n"
      "end\n");
  ASSERT_EQ(r.strings.size(), 1u);
  EXPECT_EQ(r.strings[0].text, u"Men\u00FC \"x\"");
  ASSERT_EQ(r.menus.size(), 1u);
  const auto& items = r.menus[0].items;
  ASSERT_EQ(items.size(), 5u);
  struct Want {
    uint16_t flags;
    uint16_t id;
  };
  // Items are stored flat, a popup followed directly by its children. 0x80 marks the last entry of
  // a level: the popup closes the outer level with 0x10 | 0x80 = 0x90, and the grayed Cancel
  // closes the inner one with 0x01 | 0x80 = 0x81. Popups and separators have id 0.
  const Want want[] = {{0x00, 1}, {0x90, 0}, {0x08, 1000}, {0x800, 0}, {0x81, 2}};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].flags, want[i].flags) << i;
    EXPECT_EQ(items[i].id, want[i].id) << i;
  }
  ASSERT_EQ(r.menuBars.size(), 1u);
  const std::vector<uint8_t>& bar = r.menuBars[0].bytes;
  // A header of 4 bytes and 14 bytes for each button. The bar names string 201, which this text
  // does not declare, and the compile is still expected to succeed.
  ASSERT_EQ(bar.size(), 4u + 2 * 14);
  EXPECT_EQ(bar[0] | bar[1] << 8, 137);
  EXPECT_EQ(bar[2], 2);
  EXPECT_EQ(bar[4 + 14 + 2], 2);    // the second button's command
  EXPECT_EQ(bar[4 + 14 + 8], 209);  // its string
  EXPECT_EQ(bar[4 + 14 + 12], 0);   // its popup
}

TEST(ResourceCompiler, FaultsNameTheLine) {
  struct Case {
    const char* text;
    const char* start;
  };
  const Case cases[] = {
      {"dialog 1 \"A\"\n  rect 0 0 10\nend\n", "x.rc:2: expected the height"},
      {"dialog 1 \"A\"\n  rect 0 0 1 1\n  style WS_NOPE\nend\n", "x.rc:3: unknown style name 'WS_NOPE'"},
      {"dialog 1 \"A\"\n  rect 0 0 1 1\n", "x.rc:3: the dialog 1 opened on line 1 has no 'end'"},
      {"dialog 1 \"A\nend\n", "x.rc:1: the text has no closing quote"},
      {"string 1 \"a\"\nstring 1 \"b\"\n", "x.rc:2: a second string 1"},
      {"menu 5\n  popup \"P\"\n  end\nend\n", "x.rc:3: the popup is empty"},
      {"dialog 1 \"A\"\n  control WIDGET 1 \"\" 0 0 1 1\nend\n", "x.rc:2: unknown class 'WIDGET'"},
      {"\n\nfrobnicate\n", "x.rc:3: unknown statement 'frobnicate'"},
      {"dialog 1 \"A\"\nend\n", "x.rc:2: the dialog has no 'rect'"},
      {"data TEXT 1 \"no-such-file.txt\"\n", "x.rc:1: the data file 'no-such-file.txt' cannot be read"},
      {"data TEXT 1\n", "x.rc:1: expected the file (a quoted text)"},
      {"data TE\\XT 1 \"a\"\n", "x.rc:1: bad resource type 'TE\\XT'"},
  };
  for (const Case& c : cases) {
    rescomp::Resources r;
    std::string error;
    EXPECT_FALSE(rescomp::Compile(c.text, "x.rc", &r, &error)) << c.text;
    // rfind with position 0 can match only at the very start, so this is a prefix test; wording
    // after the listed part is free to change.
    EXPECT_EQ(error.rfind(c.start, 0), 0u) << error;
  }
}

// Data files are read beside the resource text and registered byte for byte, under a named or a
// numbered type.
TEST(ResourceCompiler, DataFilesKeepTheirBytes) {
  const std::string folder = ::testing::TempDir() + "/rescomp-data";
  std::filesystem::create_directories(folder + "/texts");
  // The explicit length keeps the embedded zero, at which a plain C string would stop: 10 bytes up
  // to the line feed, 3 for the byte order mark, 3 for "two", the zero, and 5 for "three" make 22.
  // The file is written in binary mode so that no line ending is translated.
  const std::string bytes("line one\r\n\xEF\xBB\xBFtwo\0three", 22);
  {
    std::FILE* f = std::fopen((folder + "/texts/a.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::fclose(std::fopen((folder + "/empty.bin").c_str(), "wb"));
  }
  rescomp::Resources r;
  std::string error;
  ASSERT_TRUE(
      rescomp::Compile("data TEXT 142 \"texts/a.txt\"\ndata 10 7 \"empty.bin\"\n", folder + "/m.rc", &r, &error))
      << error;
  ASSERT_EQ(r.data.size(), 2u);
  EXPECT_EQ(r.data[0].typeName, "TEXT");
  EXPECT_EQ(r.data[0].id, 142u);
  EXPECT_EQ(std::string(r.data[0].bytes.begin(), r.data[0].bytes.end()), bytes);
  // A numbered type leaves typeName empty and sets typeNumber, so the two kinds can be told apart
  // by the name.
  EXPECT_EQ(r.data[1].typeName, "");
  EXPECT_EQ(r.data[1].typeNumber, 10u);
  EXPECT_TRUE(r.data[1].bytes.empty());
  // Files are listed in the order of their statements, with the folder of the resource text put in
  // front.
  EXPECT_EQ(r.files, (std::vector<std::string>{folder + "/texts/a.txt", folder + "/empty.bin"}));

  const std::string source = rescomp::EmitCpp(r, "orvanto", "orv::Register");
  EXPECT_NE(source.find("RegisterResource(kModule, \"TEXT\", 142u, std::span<const std::uint8_t>(kData0))"),
            std::string::npos)
      << source;
  // An empty file gets an empty span instead of a kData array, since C++ has no arrays of length
  // zero.
  EXPECT_NE(source.find("RegisterResource(kModule, 10u, 7u, std::span<const std::uint8_t>())"), std::string::npos);

  // A duplicate is judged by type and id alone; the two statements name different files and still
  // clash.
  EXPECT_FALSE(
      rescomp::Compile("data TEXT 1 \"texts/a.txt\"\ndata TEXT 1 \"empty.bin\"\n", folder + "/m.rc", &r, &error));
  EXPECT_EQ(error, folder + "/m.rc:2: a second data TEXT 1");
}

// A module's file version: two words, major.minor then build.revision; one per module.
TEST(ResourceCompiler, VersionIsTwoLittleEndianWords) {
  rescomp::Resources r;
  std::string error;
  ASSERT_TRUE(rescomp::Compile("version 1 2 3 0x104\n", "m.rc", &r, &error)) << error;
  ASSERT_EQ(r.data.size(), 1u);
  EXPECT_EQ(r.data[0].typeNumber, rescomp::kVersionType);
  EXPECT_EQ(r.data[0].id, 1u);
  // Within each 32-bit value the second number is the low half, so it comes first in memory: 1.2
  // is 0x00010002, giving 2, 0, 1, 0, and 3.0x104 is 0x00030104, giving 4, 1, 3, 0.
  EXPECT_EQ(r.data[0].bytes, (std::vector<uint8_t>{2, 0, 1, 0, 0x04, 0x01, 3, 0}));
  for (const auto& [text, fault] : std::initializer_list<std::pair<const char*, const char*>>{
           {"version 1 2 3\n", "m.rc:1:"},
           {"version 1 2 3 65536\n", "m.rc:1: a version part above 65535"},
           {"version 1 2 3 4\nversion 1 2 3 5\n", "m.rc:2: a second version"}}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(rescomp::Compile(text, "m.rc", &r, &error));
    EXPECT_EQ(error.rfind(fault, 0), 0u) << error;
  }
}

}  // namespace

namespace {

// The build runs the compiler as a program: a fault fails it with the file and line.
TEST(ResourceCompilerProgram, BadTextFailsNamingTheLine) {
  const std::string folder = ::testing::TempDir();
  const std::string input = folder + "/bad.rc", output = folder + "/bad_resources.cpp", log = folder + "/bad.log";
  {
    std::FILE* f = std::fopen(input.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("string 1 \"ok\"\ndialog 2 \"D\"\n  rect 0 0 1\nend\n", f);
    std::fclose(f);
  }
  // Removes the output of an earlier run; otherwise the final check could find a stale file and
  // fail although the program wrote nothing.
  std::remove(output.c_str());
  const std::string command =
      std::string(ORVANTO_BIN_DIR) + "/orvanto-rescomp orvanto orv::Register " + input + " " + output + " 2>" + log;
  EXPECT_NE(std::system(command.c_str()), 0);
  std::FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  // fgets keeps the line feed, so the expected text ends with one. Only the first line of the
  // redirected stderr is compared.
  EXPECT_EQ(std::string(line), input + ":3: expected the height (a number)\n");
  EXPECT_FALSE(std::filesystem::exists(output)) << "no source is left behind";
}

// The program lists the data files it read, so that the build remakes the source when one changes.
TEST(ResourceCompilerProgram, WritesTheFilesItReadAsDependencies) {
  const std::string folder = ::testing::TempDir() + "/rescomp-dep";
  std::filesystem::create_directories(folder);
  const std::string input = folder + "/skin.rc", output = folder + "/skin_resources.cpp";
  std::FILE* f = std::fopen(input.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("data TEXT 143 \"table.txt\"\n", f);
  std::fclose(f);
  f = std::fopen((folder + "/table.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  const std::string command =
      std::string(ORVANTO_BIN_DIR) + "/orvanto-rescomp orvanto orv::Register " + input + " " + output;
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The dependency file is named after the output with .d added and holds a make-style rule: the
  // generated source, a colon, then the resource text and the data files it pulled in.
  f = std::fopen((output + ".d").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(line), output + ": " + input + " " + folder + "/table.txt\n");
  EXPECT_TRUE(std::filesystem::exists(output));
}

}  // namespace

}  // namespace rescomp_resource_compiler_test
