/*
 * Keeps the core's texts in a constant table and looks them up by id. A static registrar hands the
 * table to the platform's resource store under the program's module, and CoreText reads it back
 * from there. The registrar runs during static initialization, so a static object in another
 * source file must not count on CoreText having the texts yet.
 */
#include "core/core_strings.h"

#include <iterator>

#include "platform/resources/resources.h"

namespace orv {
namespace {

// Texts with a percent sign are printf-style formats, so their callers must pass matching
// arguments: "Buffering (%d%%)" with 42 gives "Buffering (42%)".
constexpr plat::resources::StringEntry kStrings[] = {
    {kStrEqAuto, u"Auto"},
    {kStrEqCustom, u"Custom"},
    {kStrEqNeutral, u"Neutral"},
    {kStrEqOff, u"Off"},
    {kStrHttpConnecting, u"Connecting...%c"},
    {kStrHttpServerFull, u"Server Full"},
    {kStrHttpConnectionFailed, u"Connection Failed"},
    {kStrHttpBuffering, u"Buffering..."},
    {kStrHttpBufferingPercent, u"Buffering (%d%%)"},
    {kStrLoadEqf, u"Load EQF..."},
    {kStrSaveEqf, u"Save EQF..."},
    {kStrWelcome, u"Welcome To Orvanto"},
    {kStrDspDisabled, u"Disabled"},
    {kStrDspOff, u"Off"},
    {kStrAllSupportedTypes, u"All supported types"},
    {kStrPlaylistFiles, u"Playlist files"},
    {kStrM3uPlaylist, u"M3U Playlist"},
    {kStrM3u8Playlist, u"M3U8 Playlist"},
    {kStrOsplPlaylist, u"OSPL Playlist"},
    {kStrPlsPlaylist, u"PLS Playlist"},
    {kStrAsxPlaylist, u"ASX Playlist"},
    {kStrLstPlaylist, u"LST Playlist"},
    {kStrPltPlaylist, u"PLT Playlist"},
    {kStrAllFiles, u"All files (*.*)"},
    {kStrUnknownTitle, u"Unknown Artist - Untitled"},
    {kStrLibraryCaption, u"Library"},
    {kStrLibraryCannotOpen, u"The library cannot be opened in \""},
    {kStrLibraryResetQuestion,
     u"\" and will remain unavailable until the folder comes back. Would you like to reset the library "
     u"location to the Orvanto install folder?"},
    {kStrOpenFiles, u"Open file(s)"},
    {kStrActionN, u"Action %d"},
    {kStrEqDefault, u"Default"},
};

const plat::resources::StringTableRegistrar kRegistrar(plat::resources::kProgram, kStrings);

}  // namespace

std::u16string CoreText(uint32_t id) {
  // An id that is not found gives an empty string, not an error.
  auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string();
}

}  // namespace orv
