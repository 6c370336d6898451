/*
 * Keeps one last-error number per thread, ERROR_SUCCESS until something is stored.
 */
#include "platform/base/errors.h"

namespace plat::base {

namespace {
thread_local uint32_t lastError = ERROR_SUCCESS;
}  // namespace

uint32_t GetLastError() { return lastError; }

void SetLastError(uint32_t error) { lastError = error; }

}  // namespace plat::base
