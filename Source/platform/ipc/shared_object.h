#pragma once
// Internal to the ipc service: per-user names and the liveness rule that named events and message queues
// share.
//
// Every handle to a named object holds a shared flock() on the object's descriptor. Whoever finds it can
// take an exclusive lock knows that no live process holds a handle: the object is stale (its last user
// closed it or died) and is replaced by a new one, just as the kernel would have destroyed it. Creating,
// opening and closing run under one per-user creation lock, so those checks never race.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::ipc::detail {

enum class Kind { Event, Queue };

// The data folder a name belongs to: 16 hex digits of its canonical path. Players (and their plug-ins)
// with different data folders never meet through names, sockets or queues.
std::string DataFolderScope();

// "/orvanto-<uid>-<scope>-ev-<escaped>" (or "-mq-"): bytes of the UTF-8 name outside [A-Za-z0-9.-] become
// "_XX", so distinct names never meet and the result holds no '/'. Empty when the name is empty or the
// result would be longer than a POSIX object name may be.
std::string PosixName(Kind kind, std::u16string_view name);

// Windows-style code for an errno value from shm_open, mq_open and friends.
std::uint32_t ErrorFromErrno(int err);

// Held while an object is created, opened or closed. Bounded: a process that stopped (not died) inside
// the short section makes others fail with ERROR_TIMEOUT rather than hang.
class CreationLock {
 public:
  CreationLock();
  ~CreationLock();
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;
  std::uint32_t error() const { return error_; }

 private:
  int fd_ = -1;
  std::uint32_t error_ = 0;
};

// 0 when the descriptor belongs to this user, else ERROR_ACCESS_DENIED (another user squatting the name).
std::uint32_t CheckOwner(int fd);
// True when no other handle holds the object (an exclusive lock was granted and is held now).
bool NoOtherHolder(int fd);
// Takes the shared handle lock; 0 or an error code.
std::uint32_t HoldShared(int fd);

}  // namespace plat::ipc::detail
