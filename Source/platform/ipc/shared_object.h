#pragma once
// Internal to the ipc service: per-user names and the liveness rule that named events and message queues
// share.
//
// Every handle to a named object holds a shared flock() on the object's descriptor. Whoever finds it can
// take an exclusive lock knows that no live process holds a handle: the object is stale (its last user
// closed it or died) and is replaced by a new one, just as the kernel would have destroyed it. Creating,
// opening and closing run under one per-user creation lock, so those checks never race.
#include <cstdint>
#include <functional>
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

// Held while an object is created, opened or closed; it lies in the user's own runtime folder. Bounded: a process that stopped (not died) inside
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

// Every predictable name can be taken first by another local user. Such a name is moved aside: the user's
// object goes by a random name instead, recorded in the user's own runtime folder, where every process
// of the user finds it. Called with the creation lock held.
//
// The name `name` (a PosixName) goes by now: the recorded one, else itself.
std::string ResolveName(const std::string& name);
// Whether an object found at a name (fd, or -1 and the errno of the failed open) is another user's.
bool HeldByAnotherUser(int fd, int open_errno);

// How one kind of object is opened (with `create`, only a new one: O_CREAT | O_EXCL), closed and removed.
struct ObjectCalls {
  std::function<int(const char* name, bool create)> open;
  std::function<void(int fd)> close;
  std::function<void(const char* name)> unlink;
};
// With the creation lock held: the descriptor of the user's object `name` (a PosixName), a live one
// (*existed) or else a new one, which replaces one left by processes that are gone; *used gets the name
// it goes by. -1 with errno set when it can be neither opened nor made.
int OpenOrCreate(std::string name, const ObjectCalls& calls, std::string* used, bool* existed);

// Removes the user's shared-memory objects that no live process holds and that were last changed a while
// ago (a process that died or never closed them), with the records that name them. Called with the
// creation lock held.
void RemoveStaleObjects();

// 0 when the descriptor belongs to this user, else ERROR_ACCESS_DENIED (another user squatting the name).
std::uint32_t CheckOwner(int fd);
// True when no other handle holds the object (an exclusive lock was granted and is held now).
bool NoOtherHolder(int fd);
// Takes the shared handle lock; 0 or an error code.
std::uint32_t HoldShared(int fd);

}  // namespace plat::ipc::detail
