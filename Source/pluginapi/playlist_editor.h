#pragma once
// The playlist editor a companion plug-in may offer the media browser: HOSTMSG_CREATE_OBJECT with
// kIID_PlaylistEditor answers a reference-counted object with these operations, in this slot order. The
// caller owns the reference it receives. Texts it answers are system strings (pluginapi/system_string.h)
// that the caller frees with SysFreeString.
#include <cstdint>

#include "pluginapi/media_objects.h"

namespace orv {

// {7943267D-E101-49B1-8478-3CB198AE2ABE}
inline constexpr IID kIID_PlaylistEditor = {
    0x7943267D, 0xE101, 0x49B1, {0x84, 0x78, 0x3C, 0xB1, 0x98, 0xAE, 0x2A, 0xBE}};

// The row a label is asked for.
enum PlaylistEditorLabel : std::int32_t {
  PLAYLIST_EDITOR_NEW_SMART = 1,   // a new smart playlist
  PLAYLIST_EDITOR_EDIT_SMART = 2,  // the shown smart playlist
  PLAYLIST_EDITOR_EDIT_PLAIN = 3,  // the shown playlist of any other kind
};

class PlaylistEditor : public Unknown {
 public:
  // The row's label for `kind` in *label (a new system string the caller frees); a failure or a null
  // label means the editor has no such row.
  virtual HRESULT GetLabel(std::int32_t kind, Bstr* label) = 0;
  // Lets the user make a smart playlist with windows owned by `owner`; on success *path is the new file
  // (a new system string the caller frees).
  virtual HRESULT CreateSmartPlaylist(void* owner, Bstr* path) = 0;
  // Lets the user edit the smart playlist at `path`; *changed is non-zero when its file changed.
  virtual HRESULT EditSmartPlaylist(void* owner, const char16_t* path, std::int32_t* changed) = 0;
  // Lets the user edit the playlist the collection holds; *changed is non-zero when it changed.
  virtual HRESULT EditPlaylist(void* owner, MediaCollection* items, std::int32_t* changed) = 0;

 protected:
  ~PlaylistEditor() = default;
};

}  // namespace orv
