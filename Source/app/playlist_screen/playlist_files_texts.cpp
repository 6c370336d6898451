/*
 * Looks up the texts of the playlist entry dialogs and the playlist-file operations, registering
 * the module that holds a text before each lookup, so callers need no preparation.
 */
#include "app/playlist_screen/playlist_files_texts.h"

#include "core/core_resources.h"
#include "core/core_strings.h"
#include "platform/resources/resources.h"

namespace orv {

// The product's name is the core's text.
constexpr uint32_t kStrProduct = 2;

std::u16string PlaylistFilesText(uint32_t id) {
  RegisterPlaylistFilesResources();
  const auto text = plat::resources::LoadString(kPlaylistFilesModule, id);
  return text ? std::u16string(*text) : std::u16string();
}

std::u16string ProductName() {
  RegisterCoreResources();
  return CoreText(kStrProduct);
}

}  // namespace orv
