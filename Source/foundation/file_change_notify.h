#pragma once
// The player's file-change notifications: registrations go to the shell's notifications; on the shells
// that do not report the player's own renames, creations and deletions, those are posted by the player
// itself in the same record, which receivers free alike with FreeFileChangeNotify.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/shell/file_notify.h"

namespace orv {

// The player's own records carry this flag (besides SHCNF_PATH).
inline constexpr uint32_t kOwnFileChangeFlag = 0x08000000;

// The shell's result: nonzero on success.
int32_t RegisterFileChangeNotify(plat::ui::HWND window, const plat::shell::SHCHANGENOTIFYENTRY* entry);
int32_t UnregisterFileChangeNotify(plat::ui::HWND window);
// Every receiver frees the record it got once.
void FreeFileChangeNotify(plat::shell::FILECHANGENOTIFY* notify);
// The player changed a file itself: event SHCNE_RENAMEITEM (path and newPath), SHCNE_CREATE or
// SHCNE_DELETE (path only). Answers 0.
int32_t PostOwnFileChangeNotify(uint32_t event, std::u16string_view path, std::u16string_view newPath = {});
// Tests: own records posted and not yet freed by every receiver.
size_t LiveOwnFileChangeRecords();

}  // namespace orv
