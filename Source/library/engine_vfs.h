#pragma once
// The two engine services the library needs beyond SQLite's public interface, built as a file-system
// layer ("VFS") over SQLite's default one:
// - a prefix for the names of the engine's own temporary files;
// - a callback that may rename every rollback journal and temporary file before it is created.
// Journal names are mapped the same way when a file is opened, tested for and deleted, so a hot
// journal left by a crash is found again and rolled back.
#include <cstdint>
#include <string>

namespace orv {

// Rewrites the UTF-8 path in place (zero-terminated, within the size the engine stored in the word
// given to SetTempFileNameCallback); nonzero when it did.
using TempFileNameCallback = int (*)(char* path);

void SetTempFilePrefix(const char* prefix);
// Null removes the callback. The engine stores its buffer size in *bufferSize now; the caller may
// lower it afterwards.
void SetTempFileNameCallback(TempFileNameCallback callback, uint32_t* bufferSize);

// The name of the layer to open library databases with (registered on first use).
const char* LibraryVfsName();

// The name the engine gives a file it opens as `path`: the callback's name for journals, else `path`.
std::string MappedEngineFileName(const std::string& path);

// Tests: while set, every write to a file of the layer fails as on a full disk (SQLITE_FULL).
void SetWritesFailForTest(bool fail);

}  // namespace orv
