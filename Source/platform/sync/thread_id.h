#pragma once
#include <cstdint>

namespace plat::sync {

// Identifies a thread for as long as the process runs: ids are never reused, and 0 and 0xFFFFFFFF are
// never handed out (they mean "no thread").
using ThreadId = uint32_t;

ThreadId GetCurrentThreadId();

}  // namespace plat::sync
