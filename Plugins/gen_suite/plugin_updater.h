#pragma once
// The plug-in updater (record 9): it answers the host's object factory with the update checker the
// Plugins page runs, and at start deletes the files an earlier check retired. Its folder is the program
// folder, where the player finds its plug-ins.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gen_suite/update_script.h"
#include "pluginapi/records.h"
#include "pluginapi/update_checker.h"

namespace gen_suite {

// No update service runs for the player: any server of the reply documents may stand behind `updateUrl`.
inline constexpr char16_t kDefaultUpdateUrl[] = u"http://localhost/services/update/";
inline constexpr char16_t kUpdateUrlValue[] = u"updateUrl";
// 64 hexadecimal digits of the Ed25519 key whose signatures downloads must carry; none keeps no download.
inline constexpr char16_t kUpdatePublicKeyValue[] = u"updatePublicKey";

// With one reference.
orv::UpdateChecker* CreateUpdateChecker();

// The text's UTF-8 bytes, each escaped as "%xx" except ASCII letters, digits and ". / : _ ?".
std::u16string UrlEncodeUtf8(std::u16string_view text);

// What one check may take from the network: each download's bytes, and the time all its transfers
// together wait (the user's answers to the reply's boxes do not count). Tests make them small.
struct UpdateLimits {
  std::uint64_t downloadBytes = kUpdateDownloadLimit;
  std::chrono::milliseconds transferTime{120000};
};
void SetUpdateLimits(const UpdateLimits& limits);

// The path ends the pending-removal list ("UpdateRemove%d": the list ends at the first value that is
// missing, empty or unreadable) unless the list holds it already.
void AddPendingRemoval(const std::u16string& path);
// Deletes the listed files that are retired files ("xremoveme_...") directly inside `folder`, and the list.
void ProcessPendingRemovals(const std::u16string& folder);

struct FetchOutcome {
  bool anyByte = false;
  bool completed = false;  // the whole body arrived
};
// Through a player reader of the updater's record: the body of `url` (posted with `post` unless empty,
// one byte per character) handed to `sink` piece by piece; a false answer stops the transfer, and so
// does the end of `limit`.
FetchOutcome HttpFetch(const std::u16string& url, std::u16string_view post,
                       const std::function<bool(const void*, std::size_t)>& sink, std::chrono::milliseconds limit);

// The record's entries.
std::int32_t PluginUpdaterInit();
void PluginUpdaterQuit();
void PluginUpdaterAbout(orv::HWND owner);
std::int32_t PluginUpdaterOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                    std::uint32_t* outSize);

}  // namespace gen_suite
