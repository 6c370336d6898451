/*
 * The last-error value belongs to a thread: a new one starts at ERROR_SUCCESS despite its
 * starter's error, and what it sets stays its own.
 */
#include <gtest/gtest.h>

#include "sync_test_support.h"

namespace platform_sync_last_error_test {

using namespace plat::sync;
using plat::ERROR_ALREADY_EXISTS;
using plat::ERROR_FILE_NOT_FOUND;
using plat::ERROR_SUCCESS;
using sync_test::kGenerousMs;

TEST(SyncLastError, EachThreadHasItsOwn) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  Thread thread;
  thread.Start([](StopToken) -> uint32_t {
    const uint32_t atStart = GetLastError();
    SetLastError(ERROR_ALREADY_EXISTS);
    return atStart == ERROR_SUCCESS && GetLastError() == ERROR_ALREADY_EXISTS;
  });
  ASSERT_TRUE(thread.Join(kGenerousMs));
  EXPECT_EQ(thread.ExitCode(), 1u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Keeps this error from reaching later tests on the same thread.
  SetLastError(ERROR_SUCCESS);
}

}  // namespace platform_sync_last_error_test
