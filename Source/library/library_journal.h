#pragma once
// Where the library database's rollback journals and the engine's own temporary files go: one folder
// in the data folder, which outlives a reboot, so that a journal left by a crash is there to be rolled
// back at the next start. Their names keep databases of different folders and different storage cards
// apart; a card is told by the device identity in an identity file in its root folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/guid.h"

namespace orv {

inline constexpr char kTempFilePrefix[] = "qloraov_";
// The most bytes, with the terminating NUL, that a renamed journal or temporary file name may take.
inline constexpr uint32_t kTempNameBufferCap = 260;
// An identity file is a few hundred bytes; a larger one is not read.
inline constexpr uint64_t kDeviceInfoMaxBytes = 64 * 1024;

// The journal folder of the data folder.
std::u16string DefaultJournalFolder();

// Installs the engine's temporary-file prefix and name callback with `folder` (created when missing)
// as the place of the renamed files, caps the name buffer at kTempNameBufferCap, and deletes the
// temporary files an earlier run left in the folder.
void InstallJournalHooks(std::u16string_view folder);
// The folder the callback renames into; empty before InstallJournalHooks.
std::u16string JournalFolder();

// The engine's callback: rewrites the zero-terminated UTF-8 path in place, as the journal folder, the
// file's name, "-" and a hash of the card and the folder in hexadecimal. Nonzero when it did; a path
// without a folder, or a new name that would not fit the engine's buffer, keeps the engine's name.
int MakeTempFileName(char* path);

// The identity of the storage card holding the path (the XOR of the four words of its DeviceID); 1 for
// a path that is not on a card.
uint32_t GetStorageCardId(std::string_view utf8Path);

// The DeviceID of an identity file: UTF-16 little-endian text with its byte-order mark, holding
// DeviceID="{...}" in the braced GUID form. Nothing for anything else, or for a file over the cap.
std::optional<plat::text::Guid> ReadDeviceInfo(std::u16string_view file);
// Writes the library's own identity file; false when the card could not take it.
bool WriteDeviceInfo(std::u16string_view file, const plat::text::Guid& guid);

// Tests: the folders taken for mounted storage cards in place of the removable media the system
// reports; nothing restores the system's answer. Forgets the identities made up so far.
void SetStorageCardRootsForTest(std::optional<std::vector<std::u16string>> roots);

}  // namespace orv
