#pragma once
// vis_suite: the library header, the module lookup over the three groups (album art, FX, classic), the
// library's texts and the host's services its modules share.
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "pluginapi/records.h"

namespace vis_suite {

// The module name the library's resources are registered under.
inline constexpr char kModuleName[] = "vis_suite";
inline constexpr std::int32_t kModuleCount = 11;

orv::VisLibraryHeader* Library();
// The record of a flat index (0-10), or null past the end.
orv::VisModule* GetVisModule(std::int32_t index);
// Group-relative lookups; null past the group's end.
orv::VisModule* GetAlbumArtVisModule(std::int32_t index);
orv::VisModule* GetFxVisModule(std::int32_t index);
orv::VisModule* GetClassicVisModule(std::int32_t index);

// A text of the library's string table (empty when missing).
std::u16string LoadText(std::uint32_t id);

// Through the record's own host call; kHostMsgFailed without one.
std::int32_t HostCall(const orv::VisModule& module, std::uint32_t id, void* in, std::uint32_t inSize, void* out,
                      std::uint32_t outSize);

// The album art's values in the library's plug-in key (through HOSTMSG_GET_PLUGIN_KEY). A missing or
// unreadable number writes the default and answers it; without a host call every value reads as its
// default and nothing is written.
std::uint32_t GetPluginDword(const orv::VisModule& module, const char16_t* name, std::uint32_t defaultValue);
void SetPluginDword(const orv::VisModule& module, const char16_t* name, std::uint32_t value);
// A text value; empty when missing or unreadable.
std::u16string GetPluginString(const orv::VisModule& module, const char16_t* name);

// The default album picture a large screen takes: the program folder's hi-DPI picture copied to the data
// folder's default_album.jpg (written aside and renamed into place) when that has none yet.
void InstallHiDpiDefaultPicture(int screenWidth, int screenHeight);
// The places the default album picture is read from, in order.
std::u16string DataDefaultPicture();
std::u16string ProgramDefaultPicture(const char16_t* extension);

// The library is going away: frees what it keeps across activations, locally only (the player that
// made its readers may be gone already).
void DetachLibrary();

}  // namespace vis_suite
