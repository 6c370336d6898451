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

// How long a transfer may receive nothing before it fails (60 s; tests make it shorter).
void SetDownloadStallTimeout(std::chrono::milliseconds timeout);

}  // namespace gen_suite
