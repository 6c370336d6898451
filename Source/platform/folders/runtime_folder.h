#pragma once
// Where files that mean something only while processes run (window sockets, locks, the volatile state
// store) are kept.
#include <string>
#include <string_view>

namespace plat::folders {

// The folder of the user's own (mode 0700) named `name`. It lies in $XDG_RUNTIME_DIR when that is a folder
// the effective user owns, may write and enter, and nobody else may write (made when missing inside such a
// folder, as the sound server's client would make it); else in <home>/.cache, home
// being $HOME when the effective user owns it, else theirs from the password database. So processes
// started alike always meet there, also under su and sudo. Made when missing; a native path, empty when
// neither place will do.
std::string PrivateRuntimeFolder(std::string_view name);

// As PrivateRuntimeFolder, for what must never reach a disk (rewritten every second for as long as the
// player plays): in the runtime folder only when that is memory (tmpfs), else in the user's own folder
// "orvanto-<uid>" (mode 0700) of /dev/shm, checked as the runtime folder is. Empty when neither will do.
std::string PrivateMemoryFolder(std::string_view name);
// Tests: the shared-memory folder in place of /dev/shm; empty restores it.
void SetSharedMemoryRootForTest(std::string root);

}  // namespace plat::folders
