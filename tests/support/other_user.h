#pragma once
// What another local user can do: plant files, links and folders of theirs. Only root can make a file
// another user's, so these tests need root (as CI runs them); elsewhere they are skipped, except under
// CI (ORVANTO_REQUIRE_XVFB), where a test that could not run fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace other_user {

inline constexpr uid_t kUid = 54321;

}  // namespace other_user

#define ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER()                                                      \
  do {                                                                                                  \
    if (::geteuid() != 0) {                                                                             \
      if (std::getenv("ORVANTO_REQUIRE_XVFB") != nullptr) FAIL() << "needs root to plant another user's files"; \
      GTEST_SKIP() << "needs root to plant another user's files";                                       \
    }                                                                                                   \
  } while (0)
