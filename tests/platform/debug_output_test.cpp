#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/debug/debug.h"
#include "support/test_dir.h"

namespace platform_debug_output_test {

using namespace plat::debug;

namespace {

// Points the data folder at a scratch folder and sends output to the log file.
class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = ::getenv("ORVANTO_HOME");
    const char* debug = ::getenv("ORVANTO_DEBUG");
    savedHome = home ? std::optional<std::string>(home) : std::nullopt;
    savedDebug = debug ? std::optional<std::string>(debug) : std::nullopt;
    ::setenv("ORVANTO_HOME", dir.path().c_str(), 1);
    ::unsetenv("ORVANTO_DEBUG");
  }
  void TearDown() override {
    SetLogLimit(0);
    Restore("ORVANTO_HOME", savedHome);
    Restore("ORVANTO_DEBUG", savedDebug);
  }
  static void Restore(const char* name, const std::optional<std::string>& v) {
    if (v)
      ::setenv(name, v->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::string Log() const { return ReadText(dir / "orvanto.log"); }

  TestDir dir;
  std::optional<std::string> savedHome, savedDebug;
};

}  // namespace

TEST(DebugRedaction, PasswordsInUrls) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://user:secret@host/a", "http://user:***@host/a"},
      {"Opening ftp://me:p%40ss@example.org:21/x.mp3 now", "Opening ftp://me:***@example.org:21/x.mp3 now"},
      {"mms://a:b@h rtsp://c:d@h2/", "mms://a:***@h rtsp://c:***@h2/"},
      {"svn+ssh://u:pw@host", "svn+ssh://u:***@host"},
      {"(https://u:p@ss@host?q=1)", "(https://u:***@host?q=1)"},  // '@' in the password
      {"\"http://u:@host\"", "\"http://u:***@host\""},
      {"http://user@host/", "http://user@host/"},          // no password
      {"http://host:8080/a@b", "http://host:8080/a@b"},    // '@' only in the path
      {"http://host/p?u=a:b@c", "http://host/p?u=a:b@c"},  // '@' only in the query
      {"://x:y@z", "://x:y@z"},                            // no scheme
      {"no url here", "no url here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactCredentials(c.in), c.out) << c.in;
}

TEST_F(DebugLog, AppendsToLogFileRedacted) {
  plat::SetLastError(plat::ERROR_FILE_NOT_FOUND);
  OutputDebugString(u"NullOutInit\r\n");
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);  // the caller's error survives
  OutputDebugString(std::string_view("Opening http://bob:hunter2@radio.example/stream\n"));
  DebugPrintf("Exception %X at %X [%s]\n", 0xC0000005u, 0x1234u, "ok");
  EXPECT_EQ(Log(), "NullOutInit\nOpening http://bob:***@radio.example/stream\nException C0000005 at 1234 [ok]\n");
}

TEST_F(DebugLog, GoesToStandardErrorWhenAsked) {
  ::setenv("ORVANTO_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  OutputDebugString(u"FMC EVENT http://a:b@c\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "FMC EVENT http://a:***@c\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "orvanto.log"));
}

TEST_F(DebugLog, RotatesWhenFull) {
  SetLogLimit(100);
  const std::string line(40, 'a');
  for (int i = 0; i < 3; ++i) OutputDebugString(line + char('0' + i) + "\n");  // 42 bytes each
  EXPECT_EQ(ReadText(dir / "orvanto.log.1"), line + "0\n" + line + "1\n");
  EXPECT_EQ(Log(), line + "2\n");
  for (int i = 3; i < 5; ++i) OutputDebugString(line + char('0' + i) + "\n");
  EXPECT_EQ(ReadText(dir / "orvanto.log.1"), line + "2\n" + line + "3\n");
  EXPECT_EQ(Log(), line + "4\n");
}

TEST_F(DebugLog, ThreadsNeverInterleaveWithinAMessage) {
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) DebugPrintf("thread %d line %d %s\n", t, i, std::string(50, 'a' + t).c_str());
    });
  for (auto& th : threads) th.join();

  std::istringstream in(Log());
  std::string line;
  std::vector<int> next(kThreads, 0);
  int count = 0;
  while (std::getline(in, line)) {
    int t = -1, i = -1;
    char tail[64] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail), 3) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[t]++);  // each thread's lines in order, none lost
    EXPECT_EQ(std::string(tail), std::string(50, 'a' + t));
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace platform_debug_output_test
