#pragma once
// The end of a decode thread, whether it ended on its own or is asked to: it stops cooperatively and is
// waited for, never killed.
#include <memory>

#include "platform/sync/thread.h"

namespace orv {

inline void StopAndJoin(std::unique_ptr<plat::sync::Thread>& thread) {
  if (!thread) return;
  thread->RequestStop();
  thread->Join(plat::sync::INFINITE);
  thread.reset();
}

}  // namespace orv
