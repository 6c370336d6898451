#pragma once
// How the suite reaches the player: only through the hostCall word of its records. The media browser's
// record (index 0) also serves the library-wide settings.
#include <cstdint>
#include <string>

#include "pluginapi/host_messages.h"
#include "pluginapi/media_library.h"
#include "pluginapi/records.h"

namespace gen_suite {

inline constexpr std::uint32_t kRecordCount = 14;
inline constexpr std::uint32_t kBrowserRecord = 0;

// The record of an index (0-13); the host fills its main-window, instance and hostCall words.
orv::GenModule& Record(std::uint32_t index);

// Through the media browser's record; kHostMsgFailed when the host has not filled it in.
std::int32_t HostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);

// Through the given record's own hostCall word; kHostMsgFailed when the host has not filled it in.
std::int32_t HostCallOf(std::uint32_t record, std::uint32_t id, void* in, std::uint32_t inSize, void* out,
                        std::uint32_t outSize);

// Registers a request handler with the player through `call`, or removes it; the host's answer.
std::int32_t AddRequestHandler(orv::HostCallFn call, orv::HostHandlerFn handler);
std::int32_t RemoveRequestHandler(orv::HostCallFn call, orv::HostHandlerFn handler);

// The library as HOSTMSG_GET_LIBRARY answers it: one reference the caller releases, or null.
orv::MediaLibrary* GetLibrary();

// A text of the suite's string table (empty when missing).
std::u16string LoadText(std::uint32_t id);
// Answers EVT_MENU_TEXT: the string-table text into the host's buffer of outBytes bytes (not characters),
// cut to fit with its terminator. False when not even the terminator fits.
bool PutMenuText(std::uint32_t textId, void* out, std::uint32_t outBytes);

// A message box over the owner with a text of the string table and the caption "Quillora" (string 100).
void SuiteMessageBox(orv::HWND owner, std::uint32_t textId);

// The module name the suite's resources are registered under.
inline constexpr char kModuleName[] = "gen_suite";

}  // namespace gen_suite
