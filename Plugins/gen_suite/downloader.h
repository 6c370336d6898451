#pragma once
// The downloader plug-in: it offers other plug-ins DownloadManager queues (HOSTREQ_CREATE_OBJECT) and
// follows what the player plays, so a queue can hold back while a stream plays.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pluginapi/download_manager.h"

namespace gen_suite {

inline constexpr std::uint32_t kDownloaderRecord = 10;

std::int32_t DownloaderInit();
void DownloaderQuit();
std::int32_t DownloaderOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                 std::uint32_t* outSize);

// A new queue with its settings loaded; *out holds the caller's one reference. E_OUTOFMEMORY when none
// could be made.
orv::HRESULT CreateDownloadManager(orv::DownloadManager** out);

// For a queue of podcast episodes: asked, without the queue's lock, about an existing file of a new job's
// name that notes no download origin; true when that file is known to hold another download, and the job
// then takes the next free name. Without a check such a file counts as the job's own and the job is
// refused as already there. False when `queue` is not one of this plug-in's queues.
using UnknownFileCheck = std::function<bool(std::uintptr_t userData, const std::string& name)>;
bool SetUnknownFileCheck(orv::DownloadManager* queue, UnknownFileCheck check);

// ---- File names (native paths) -----------------------------------------------------------------------

// Longest name of one folder entry.
inline constexpr std::size_t kMaxNameBytes = 255;

// The destination as it is written: its last name cut to kMaxNameBytes (the extension kept).
std::string DownloadFinalName(const std::string& path);
// Where the data goes until it is complete: the destination + ".download", cut likewise.
std::string DownloadPartialName(const std::string& path);
// The destination's n-th alternative (n >= 2): "name[n].ext", cut likewise.
std::string DownloadNumberedName(const std::string& path, int n);

// Gives the complete partial file its final name without replacing anything: the destination's n-th
// name from `first` on (1: the destination, n: its alternative [n]) up to [1000], leaving out the names
// `held` says another download holds. The name it got, or nullopt when it could not be moved (the partial
// file is then still where it was, if it exists).
std::optional<std::string> MoveDownloadIntoPlace(const std::string& partial, const std::string& path, int first = 1,
                                                 const std::function<bool(const std::string&)>& held = {});

// A transfer that receives less than minBytes in any window of this length fails and the queue goes on
// (4 KiB in 60 s; tests make the window shorter).
void SetDownloadSpeedRule(std::chrono::milliseconds window, std::uint64_t minBytes);

}  // namespace gen_suite
