#pragma once
// The update inventory: the player and every loaded plug-in module described in one XML text, which the
// Plugins page hands to an updater plug-in's checker for the maker's update service.
#include <string>
#include <string_view>

namespace orv {

// The service's namespace for the update element; the service recognises its documents by it.
inline constexpr char16_t kUpdateInventoryNamespace[] = u"http://www.quillora.com/orvanto/update";

// The document from the current module lists: the device, the player, then one plugin element per
// general, decoder (from a library), effect and visualization module.
std::u16string BuildUpdateInventory();

// Text as the inventory holds it: '&', '<' and '>' as entities; characters that XML 1.0 forbids (most
// controls, unpaired surrogates, U+FFFE and U+FFFF) are left out so that the document stays well-formed.
std::u16string EscapeInventoryText(std::u16string_view text);

// The file version of the loaded library at `path` ("major.minor.build.revision"), "0" without one.
std::u16string LibraryFileVersion(std::u16string_view path);

}  // namespace orv
