#pragma once
// Moving a file with progress reports, for the move of the library database: a rename within one
// file system, else a copy in 64 KB blocks on a thread of its own while the caller hears how far it
// got. A copy is written beside the target and renamed into place, and the source goes only once the
// copy is whole, so a failed move loses nothing.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// callback(code, context): progress in percent; its answer is not used here.
using FileMoveCallback = int32_t (*)(int32_t code, void* context);

// Whether a rename can move a file from a to b.
bool IsSameVolume(std::u16string_view a, std::u16string_view b);

// Copies with the source's last-write time; `copied` (may be null) grows with every block written.
// With failIfExists an existing target fails the copy; otherwise it is replaced whole or left as it was.
bool CopyFileKeepingTime(std::u16string_view from, std::u16string_view to, bool failIfExists,
                         std::atomic<uint64_t>* copied);

struct FileMoveRequest {
  std::u16string from, to;
  bool failIfExists = true;
  std::atomic<uint64_t> copied{0};
};
// The work of the move thread: a rename on one volume, else a copy and, when it is whole, deleting
// the source (a source that cannot be deleted stays beside the whole copy). True on success.
bool MoveFileThread(FileMoveRequest& request);

// The percentage reported for `copied` of `size` bytes: start + copied * span / size, computed wide
// enough for any file; -1 (nothing to report) for an empty source or a target grown past it.
int32_t MoveProgressPercent(uint64_t copied, uint64_t size, int32_t start, int32_t span);

// Runs MoveFileThread on a new thread and, every 500 ms until it ends, reports the progress; at the
// end reports start + span. 0 when from does not exist or the move failed, else 1.
int32_t MoveFileWithProgress(std::u16string_view from, std::u16string_view to, FileMoveCallback callback, void* context,
                             int32_t start, int32_t span);

// Tests: every pair of paths counts as two volumes, so that a move copies.
void SetVolumesDifferForTest(bool differ);

}  // namespace orv
