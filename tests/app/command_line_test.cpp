#include <gtest/gtest.h>

#include <cstring>

#include "app/command_line.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"

namespace {

using orv::CommandLineRequest;
using Kind = CommandLineRequest::Kind;

std::string Join(const std::vector<std::string>& args, const std::string& cwd) {
  std::u16string line;
  std::string error;
  if (!orv::JoinArguments(args, cwd, &line, &error)) return "error: " + error;
  return plat::text::Utf16ToUtf8(line);
}

TEST(AppCommandLine, ArgumentsJoinIntoTheHandedOverText) {
  TestDir dir;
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
}

TEST(AppCommandLine, TextsParseInThePlayersOrder) {
  struct Case {
    std::u16string text;
    Kind kind;
    std::optional<int32_t> volume;
    std::u16string rest;
    std::vector<uint32_t> commands;
  } cases[] = {
      {u"", Kind::Open, std::nullopt, u"", {}},
      {u"/wakeup", Kind::WakeUp, std::nullopt, u"", {}},
      {u"/SILENT", Kind::Silent, std::nullopt, u"", {}},
      {u"/SILENT /x", Kind::Open, std::nullopt, u"/SILENT /x", {}},
      {u"/ENQUEUE /m/a.mp3", Kind::Enqueue, std::nullopt, u"/m/a.mp3", {}},
      {u"/VOLUME=128 /m/a.mp3", Kind::Open, 128, u"/m/a.mp3", {}},
      {u"/VOLUME=7 /ENQUEUE x", Kind::Enqueue, 7, u"x", {}},
      {u"/VOLUME=7x /SILENT", Kind::Silent, 7, u"", {}},
      {u"/VOLUME=9", Kind::Open, 9, u"", {}},
      {u"/COMMAND 1 5", Kind::Command, std::nullopt, u"", {1, 5}},
      {u"/COMMAND 1 2 3 4 5 6", Kind::Command, std::nullopt, u"", {1, 2, 3, 4, 5}},
      {u"/COMMAND", Kind::Command, std::nullopt, u"", {}},
      {u"/m/song.mp3", Kind::Open, std::nullopt, u"/m/song.mp3", {}},
  };
  for (const Case& c : cases) {
    const CommandLineRequest r = orv::ParseCommandLine(c.text);
    const std::string name = plat::text::Utf16ToUtf8(c.text);
    EXPECT_EQ(r.kind, c.kind) << name;
    EXPECT_EQ(r.volume, c.volume) << name;
    if (c.kind == Kind::Open || c.kind == Kind::Enqueue) {
      EXPECT_EQ(r.text, c.rest) << name;
    }
    EXPECT_EQ(r.commands, c.commands) << name;
  }
}

TEST(AppCommandLine, OpenTextLosesBlanksAndQuotes) {
  EXPECT_EQ(orv::TrimOpenText(u" \t\r\n\"/m/a b.mp3\""), u"/m/a b.mp3");
  EXPECT_EQ(orv::TrimOpenText(u"\"/m/a.mp3"), u"/m/a.mp3");
  EXPECT_EQ(orv::TrimOpenText(u"  "), u"");
}

TEST(AppCommandLine, CopyDataIsNeverReadPastItsSize) {
  // "ab" with no terminator, then bytes the sender did not give.
  const char16_t bytes[] = {u'a', u'b', u'c', 0};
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
  int32_t word;
  std::memcpy(&word, bytes, 4);
  EXPECT_EQ(*view.Word(), word);
  EXPECT_EQ(orv::CopyDataView{}.Text(), u"");
}

}  // namespace
