#pragma once
// What a save of a playlist writes, and how saves nobody asked for report that they failed.
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// The file Playlist::Save writes for `path`: the path itself when its extension names a playlist format,
// else the path with ".m3u" appended.
std::u16string PlaylistFileWritten(std::u16string_view path);

// Saves nobody asked for (a playlist file kept in step, current.dat) are never failed silently: every
// failure is logged, and the first of a file's failures since its last good save is handed to the
// notifier, on the thread that saved, with the system's error number. One notifier for the process;
// null (the start) tells nobody beyond the log.
using BackgroundSaveNotifier = void (*)(const std::u16string& file, uint32_t error);
void SetBackgroundSaveNotifier(BackgroundSaveNotifier notifier);
// Records the outcome of a background save of `file`; `error` is read only for a failure.
void ReportBackgroundSave(std::u16string_view file, bool saved, uint32_t error);

}  // namespace orv
