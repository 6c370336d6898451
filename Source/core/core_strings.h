/*
 * Names the ids of the core's texts and declares the lookup that turns an id into its text. The
 * ids are keys into the table in core_strings.cpp, so a new one needs a row there too, or CoreText
 * finds nothing for it.
 */
#pragma once
// The core's texts from the program's string table.
#include <cstdint>
#include <string>

namespace orv {

inline constexpr uint32_t kStrEqAuto = 116;
inline constexpr uint32_t kStrEqCustom = 117;
inline constexpr uint32_t kStrEqNeutral = 118;
inline constexpr uint32_t kStrEqOff = 119;
inline constexpr uint32_t kStrHttpConnecting = 224;  // "%c": the spinner
inline constexpr uint32_t kStrHttpServerFull = 225;
inline constexpr uint32_t kStrHttpConnectionFailed = 226;
inline constexpr uint32_t kStrHttpBuffering = 227;
inline constexpr uint32_t kStrHttpBufferingPercent = 228;  // "%d": percent buffered
inline constexpr uint32_t kStrLoadEqf = 297;
inline constexpr uint32_t kStrSaveEqf = 298;
inline constexpr uint32_t kStrWelcome = 302;
inline constexpr uint32_t kStrDspDisabled = 303;
// Reads "Off" like kStrEqOff but has its own id, so either text can change alone.
inline constexpr uint32_t kStrDspOff = 304;
inline constexpr uint32_t kStrAllSupportedTypes = 312;
inline constexpr uint32_t kStrPlaylistFiles = 313;
inline constexpr uint32_t kStrM3uPlaylist = 314;
inline constexpr uint32_t kStrM3u8Playlist = 315;
inline constexpr uint32_t kStrOsplPlaylist = 316;
inline constexpr uint32_t kStrPlsPlaylist = 317;
inline constexpr uint32_t kStrAsxPlaylist = 318;
inline constexpr uint32_t kStrLstPlaylist = 319;
inline constexpr uint32_t kStrPltPlaylist = 320;
inline constexpr uint32_t kStrAllFiles = 321;
inline constexpr uint32_t kStrUnknownTitle = 322;
inline constexpr uint32_t kStrLibraryCaption = 323;
// Ends with an opening quote and kStrLibraryResetQuestion begins with the closing one: the folder
// goes between the two, and neither is a full sentence alone.
inline constexpr uint32_t kStrLibraryCannotOpen = 324;
inline constexpr uint32_t kStrLibraryResetQuestion = 325;
inline constexpr uint32_t kStrOpenFiles = 365;
inline constexpr uint32_t kStrActionN = 1346;  // a plug-in command without menu text
inline constexpr uint32_t kStrEqDefault = 40053;

// Returns a string of the caller's own, which stays valid after the call.
std::u16string CoreText(uint32_t id);

}  // namespace orv
