#pragma once
// The library file's SQL: the four scripts compiled into the program as "TEXT" resources, the custom
// functions and the WNOCASE collation every connection gets.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

inline constexpr uint32_t kScriptCreateSchema = 107;
inline constexpr uint32_t kScriptDropSchema = 108;
inline constexpr uint32_t kScriptStagingTables = 109;
inline constexpr uint32_t kScriptUpgrade27 = 184;

inline constexpr int32_t kSchemaVersion = 28;
inline constexpr int32_t kConfigVersion = 8;

// The script's text from the program's resources; nullopt when it is missing.
std::optional<std::string_view> LibraryScript(uint32_t id);

// Receives the rows the engine hands to blobremoved (blob id, bytes, size, CRC).
using BlobRemovedHandler = void (*)(void* context, int64_t blobId, const void* bytes, int size, int64_t bsize,
                                    int64_t crc);

// WNOCASE and the six functions; false when the engine refused one.
bool RegisterLibrarySqlFunctions(sqlite3* db, BlobRemovedHandler blobRemoved, void* context);

// The collation's comparison (lengths in bytes), shared with the tests.
int CompareWnocase(const void* a, int aBytes, const void* b, int bBytes);
// The same order for UTF-8 text: the sign CompareWnocase gives the texts' UTF-16 forms.
int CompareWnocaseUtf8(std::string_view a, std::string_view b);

// The key of a text in str_data's hash column (32-bit FNV-1a over the UTF-16 units): equal texts have
// equal keys, so the narrow hash index finds a stored text without keeping a second copy of it.
int32_t StringDataHash(std::u16string_view text);

}  // namespace orv
