#pragma once
// The whole synchronisation and threads service, and the per-thread last error it reports through.
#include "platform/base/errors.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/interlocked.h"
#include "platform/sync/thread.h"
#include "platform/sync/thread_id.h"
#include "platform/sync/waitable.h"

namespace plat::sync {

using plat::GetLastError;
using plat::SetLastError;

}  // namespace plat::sync
