/*
 * Moves a file by rename or by copy and delete, and moves the library's database on top of that.
 * MoveFileWithProgress leaves the work to a thread and polls the atomic byte count it shares with
 * it. MoveDatabase waits for the library to be idle, then keeps the lock while it closes the
 * connection, moves the file or adopts one already at the target, and reopens. If that fails, it
 * goes back to the old path.
 */
#include "library/library_move.h"

#include <sqlite3.h>

#include "library/library_database.h"
#include "platform/files/files.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"

namespace orv {
namespace {

namespace files = plat::files;

constexpr uint32_t kPollMs = 500;
constexpr uint32_t kWorkerWaitMs = 10000;

std::atomic<bool> g_volumesDiffer{false};

bool IsFile(std::u16string_view path) {
  const uint32_t attributes = files::GetFileAttributes(path);
  return attributes != files::INVALID_FILE_ATTRIBUTES && !(attributes & files::FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool IsSameVolume(std::u16string_view a, std::u16string_view b) {
  return !g_volumesDiffer.load() && files::IsSameVolume(a, b);
}

bool CopyFileKeepingTime(std::u16string_view from, std::u16string_view to, bool failIfExists,
                         std::atomic<uint64_t>* copied) {
  return files::CopyFile(from, to, failIfExists, copied);
}

bool MoveFileThread(FileMoveRequest& request) {
  if (IsSameVolume(request.from, request.to)) return files::MoveFile(request.from, request.to);
  if (!CopyFileKeepingTime(request.from, request.to, request.failIfExists, &request.copied)) return false;
  files::DeleteFile(request.from);
  return true;
}

int32_t MoveProgressPercent(uint64_t copied, uint64_t size, int32_t start, int32_t span) {
  if (size == 0 || copied > size) return -1;
  // The product is taken in 128 bits and rounded down: 50 of 200 bytes with start 10 and span 70
  // gives 10 + 17 = 27.
  const auto part = static_cast<unsigned __int128>(copied) * static_cast<uint32_t>(span) / size;
  return start + static_cast<int32_t>(part);
}

int32_t MoveFileWithProgress(std::u16string_view from, std::u16string_view to, FileMoveCallback callback, void* context,
                             int32_t start, int32_t span) {
  files::FindData source;
  if (!files::GetFileAttributesEx(from, &source)) return 0;
  auto report = [&](int32_t code) {
    if (callback) callback(code, context);
  };
  // The thread works on this request and on the flag below by reference, so the function must not
  // return before the thread has ended.
  FileMoveRequest request;
  request.from = from;
  request.to = to;
  std::atomic<bool> moved{false};
  plat::sync::Thread mover;
  if (!mover.Start([&](plat::sync::StopToken) {
        moved.store(MoveFileThread(request));
        return 0u;
      }))
    return 0;
  // Each timeout of the wait is one progress report. A move done within the first interval reports
  // only the end value.
  while (plat::sync::WaitForSingleObject(mover, kPollMs) != plat::sync::WAIT_OBJECT_0) {
    const int32_t percent = MoveProgressPercent(request.copied.load(), source.size, start, span);
    if (percent >= 0) report(percent);
  }
  mover.Join();
  report(start + span);
  return moved.load() ? 1 : 0;
}

void SetVolumesDifferForTest(bool differ) { g_volumesDiffer.store(differ); }

// The move runs under the library lock, so every other user waits until the database is open again.
int32_t LibraryDatabase::MoveDatabase(std::u16string_view newPath, MoveCallback callback, void* context) {
  if (newPath.empty()) return 0;
  // Without a callback each question is answered with 0, so a file at the target is not adopted.
  auto report = [&](int32_t code) { return callback ? callback(code, context) : 0; };
  report(0);
  // The group worker's deferred work is let finish first; one that keeps the library gives up the move.
  for (uint32_t waited = 0;; waited += kPollMs) {
    // The first test avoids taking the lock in vain; the second is needed because work may have
    // begun in between. Leaving the loop keeps the lock, which is held until the Unlock near the
    // end.
    if (!IsBusy()) {
      Lock();
      if (!IsBusy()) break;
      Unlock();
    }
    // Reached after 20 waits of 500 ms; the lock is not held here, so returning is enough.
    if (waited >= kWorkerWaitMs) return 0;
    plat::sync::Sleep(kPollMs);
  }

  const std::u16string target(newPath);
  const std::u16string old = path_;
  int32_t result = 0;
  if (plat::text::EqualsNoCase(target, old)) {
    // Already there.
  } else if (Database()) {
    bool useExisting = false, deleteOld = false;
    // Negative codes are questions: a nonzero answer to -1 opens the library found at the target,
    // and one to -2 deletes the old file afterwards.
    if (IsFile(target) && report(-1) != 0) {
      useExisting = true;
      deleteOld = report(-2) != 0;
    }
    report(5);
    const uint32_t remembered = state_.load();
    SetFlags(0, ~(LIBSTATE_CLOSED | LIBSTATE_WORKER_OWNS));
    report(10);
    FlushGroups(true);
    // A transaction that is still open (a blob stream, a group worker that has yet to run) keeps the
    // connection: nothing moves and nothing is reopened.
    SqliteDatabase* db = Database();
    // The null test comes first because the others use the connection. SQLite's autocommit is off
    // inside a transaction, which also catches one the nesting count does not know of.
    const bool inTransaction = !db || db->Nesting() > 0 || !sqlite3_get_autocommit(db->Handle());
    if (!inTransaction) {
      // Statements go before the connection, since SQLite does not fully close one that still has
      // prepared statements.
      ReleaseStatements();
      database_->Close();
      StoreState(LIBSTATE_CLOSED);
      Notify(EVT_LIBRARY_CLOSED, u"", nullptr);
      if (useExisting) {
        result = 1;
      } else {
        // Start 10 and span 70 carry the progress from 10 to 80, where the next report continues.
        result = MoveFileWithProgress(old, target, callback, context, 10, 70);
        // The fallback replaces a file the user chose to overwrite.
        if (!result && CopyFileKeepingTime(old, target, false, nullptr)) {
          files::DeleteFile(old);
          result = 1;
        }
      }
      report(80);
      // The path changes only on success, so after a failed move the Open below returns to the old
      // file.
      if (result) path_ = target;
      if (useExisting) {
        // Compared after the reopen: a changed count rejects the target even when a database is
        // open.
        const uint32_t keptBefore = keptAside_.load();
        needsReopenWork_ = true;
        database_.reset();
        Reopen();
        if (!Database() || keptAside_.load() != keptBefore) {
          // The library found there could not be opened as it is: the current one stays in use.
          path_ = old;
          result = 0;
          Reopen();
        } else if (deleteOld) {
          // The old file is deleted only here, once the adopted library is open.
          files::DeleteFile(old);
        }
      } else if (!Open()) {
        needsReopenWork_ = true;
      }
    } else {
      report(80);
    }
    report(90);
    // Brings back the earlier flags except those for failure, closing and worker ownership, which
    // belonged to the old connection.
    const uint32_t restore = remembered & ~(LIBSTATE_FAILED | LIBSTATE_CLOSED | LIBSTATE_WORKER_OWNS);
    if (restore) SetFlags(restore, restore);
  } else {
    // With no database open no file is moved: the path is switched, and success means that a
    // database opens there.
    StoreState(LIBSTATE_CLOSED);
    path_ = target;
    report(10);
    Reopen();
    report(80);
    result = Database() ? 1 : 0;
    report(90);
  }
  Unlock();
  // Sent after the lock is released, and after a failed move too, so only the return value tells
  // the outcome.
  report(100);
  return result;
}

}  // namespace orv
