/*
 * Checks both ends of passing a command line to the player as one text: JoinArguments builds the
 * text from separate arguments and a working folder, and ParseCommandLine splits such a text into
 * switches, volume, command numbers and the remaining path. TrimOpenText and CopyDataView are
 * checked on their own, for the blanks and quotes around a path and for the byte limits of a
 * received block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/command_line.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"

namespace app_command_line_test {

namespace {

using orv::CommandLineRequest;

// Folds success and failure into one UTF-8 string, so that a table row can expect either; a failed
// join reads "error: " and the message.
std::string Join(const std::vector<std::string>& args, const std::string& cwd) {
  std::u16string line;
  std::string error;
  if (!orv::JoinArguments(args, cwd, &line, &error)) return "error: " + error;
  return plat::text::Utf16ToUtf8(line);
}

TEST(AppCommandLine, ArgumentsJoinIntoTheHandedOverText) {
  TestDir dir;
  // The folder has to exist: in a list, each path gets a '*' and a folder a second one, so "a.mp3"
  // with "music" ends in "**" plus the folder's path. A single path gets no star.
  std::filesystem::create_directories(dir / "music");
  const std::string d = dir.path();
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"a.mp3"}, d + "/a.mp3"},
      {{"/abs/x y.ogg"}, "/abs/x y.ogg"},
      {{"sub/../b.mp3"}, d + "/b.mp3"},
      {{"a.mp3", "/b.mp3"}, "*" + d + "/a.mp3*/b.mp3"},
      {{"music/"}, d + "/music"},
      {{"a.mp3", "music"}, "*" + d + "/a.mp3**" + d + "/music"},
      {{"http://host/s.mp3"}, "http://host/s.mp3"},
      {{"/silent"}, "/silent"},
      {{"/ENQUEUE", "a.mp3"}, "/ENQUEUE " + d + "/a.mp3"},
      {{"/VOLUME=128", "a.mp3"}, "/VOLUME=128 " + d + "/a.mp3"},
      {{"/COMMAND", "2", "19"}, "/COMMAND 2 19"},
      // A word that is not one of the switches is a path.
      {{"/VOLUME=loud"}, "/VOLUME=loud"},
      {{"a*b.mp3"}, "error: a path with '*' cannot be handed to the player: a*b.mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.args, d), c.expected) << c.expected;

  // A name that is not UTF-8 keeps its bytes.
  std::u16string line;
  std::string error;
  // Join is bypassed because its result is converted to UTF-8, which cannot hold the lone byte E9;
  // the UTF-16 texts are compared instead.
  ASSERT_TRUE(orv::JoinArguments({"/ENQUEUE", "caf\xe9.mp3"}, d, &line, &error));
  EXPECT_EQ(line, u"/ENQUEUE " + plat::text::PathFromNative(d + "/caf\xe9.mp3"));
}

// Switches: W wake up, S silent, E enqueue, C command.
TEST(AppCommandLine, TextsParseAsLeadingSwitchesThenPaths) {
  // Digits after /VOLUME= count up to the first other character, so "7x" gives 7, while "loud" has
  // none and the word stays a path. /COMMAND takes at most five numbers and stops at the first
  // word that is not one.
  struct Case {
    std::u16string text;
    std::string switches;
    std::optional<int32_t> volume;
    std::u16string rest;
    std::vector<uint32_t> commands;
  } cases[] = {
      {u"", "", std::nullopt, u"", {}},
      {u"/wakeup", "W", std::nullopt, u"", {}},
      {u"/SILENT", "S", std::nullopt, u"", {}},
      {u"/SILENT /x", "S", std::nullopt, u"/x", {}},
      {u"/ENQUEUE /m/a.mp3", "E", std::nullopt, u"/m/a.mp3", {}},
      {u"/VOLUME=128 /m/a.mp3", "", 128, u"/m/a.mp3", {}},
      {u"/VOLUME=7 /ENQUEUE x", "E", 7, u"x", {}},
      {u"/VOLUME=7x /SILENT", "S", 7, u"", {}},
      {u"/VOLUME=9", "", 9, u"", {}},
      {u"/VOLUME=loud", "", std::nullopt, u"/VOLUME=loud", {}},
      {u"/COMMAND 1 5", "C", std::nullopt, u"", {1, 5}},
      {u"/COMMAND 1 2 3 4 5 6", "C", std::nullopt, u"", {1, 2, 3, 4, 5}},
      {u"/COMMAND", "C", std::nullopt, u"", {}},
      {u"/COMMAND 4 /m/5.mp3", "C", std::nullopt, u"/m/5.mp3", {4}},
      {u"/m/song.mp3", "", std::nullopt, u"/m/song.mp3", {}},
      // Switches alone, in any order, name nothing to open.
      {u"/ENQUEUE", "E", std::nullopt, u"", {}},
      {u"/SILENT /WAKEUP", "WS", std::nullopt, u"", {}},
      {u"/WAKEUP /ENQUEUE", "WE", std::nullopt, u"", {}},
      {u"/VOLUME=5 /ENQUEUE", "E", 5, u"", {}},
      {u"/ENQUEUE /SILENT", "SE", std::nullopt, u"", {}},
      {u"/ENQUEUE /SILENT /m/a.mp3", "SE", std::nullopt, u"/m/a.mp3", {}},
      {u"/silent /VOLUME=3 /enqueue /m/a.mp3", "SE", 3, u"/m/a.mp3", {}},
      // Only the switches' own names are switches.
      {u"/ENQUEUE /SILENTLY.mp3", "E", std::nullopt, u"/SILENTLY.mp3", {}},
      {u"/SILENT/a.mp3", "", std::nullopt, u"/SILENT/a.mp3", {}},
  };
  for (const Case& c : cases) {
    const CommandLineRequest r = orv::ParseCommandLine(c.text);
    const std::string name = plat::text::Utf16ToUtf8(c.text);
    // Letters are added in the fixed order W, S, E, C, so "/ENQUEUE /SILENT" must be expected as
    // "SE".
    std::string switches;
    if (r.wakeUp) switches += 'W';
    if (r.silent) switches += 'S';
    if (r.enqueue) switches += 'E';
    if (r.command) switches += 'C';
    EXPECT_EQ(switches, c.switches) << name;
    EXPECT_EQ(r.volume, c.volume) << name;
    EXPECT_EQ(r.text, c.rest) << name;
    EXPECT_EQ(r.commands, c.commands) << name;
  }
}

TEST(AppCommandLine, OpenTextLosesBlanksAndQuotes) {
  // Blanks inside the path stay, and an opening quote goes even without its closing one.
  EXPECT_EQ(orv::TrimOpenText(u" \t\r\n\"/m/a b.mp3\""), u"/m/a b.mp3");
  EXPECT_EQ(orv::TrimOpenText(u"\"/m/a.mp3"), u"/m/a.mp3");
  EXPECT_EQ(orv::TrimOpenText(u"  "), u"");
}

TEST(AppCommandLine, CopyDataIsNeverReadPastItsSize) {
  // "ab" with no terminator, then bytes the sender did not give.
  const char16_t bytes[] = {u'a', u'b', u'c', 0};
  // The size counts bytes: 4 bytes are two char16_t units, which leaves 'c' outside the view.
  orv::CopyDataView view{reinterpret_cast<const uint8_t*>(bytes), 4};
  EXPECT_EQ(view.Text(), u"ab");
  view.size = 5;  // an odd last byte is dropped
  EXPECT_EQ(view.Text(), u"ab");
  view.size = 8;
  EXPECT_EQ(view.Text(), u"abc");
  view.size = 3;
  EXPECT_FALSE(view.Word());
  view.size = 4;
  ASSERT_TRUE(view.Word());
  // Copied rather than cast, since an array of char16_t need not be aligned for an int32_t.
  int32_t word;
  std::memcpy(&word, bytes, 4);
  EXPECT_EQ(*view.Word(), word);
  EXPECT_EQ(orv::CopyDataView{}.Text(), u"");
}

}  // namespace

}  // namespace app_command_line_test
