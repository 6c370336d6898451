// links: playlist
// A skin's PLEDIT.TXT as the skin reads a text file (byte-order mark, else code page 1252), loaded into
// the playlist's colour scheme as a skin change loads it: the font name stays terminated within its
// buffer, the font size is the one given, and every row's colours can be chosen afterwards.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/text_file.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "playlist/color_scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The colour settings' registry store lives in the private temporary folder.
  static const bool home =
      setenv("ORVANTO_HOME", plat::text::PathToNative(plat::folders::TempFolder()).c_str(), 1) == 0;
  (void)home;
  const std::optional<std::u16string> text = orv::DecodeTextBuffer(reinterpret_cast<const char*>(data), size, 1252);
  if (!text) return 0;
  const std::u16string_view lines(*text);
  orv::LoadPlaylistColorScheme(nullptr, nullptr, -12);
  orv::LoadPlaylistColorScheme(nullptr, &lines, -12);
  const orv::PlaylistColorScheme& scheme = orv::GetPlaylistColorScheme();
  if (scheme.fontSize != -12 || scheme.font[std::size(scheme.font) - 1] != u'\0') abort();
  for (std::uint32_t state : {0u, orv::ODS_SELECTED, orv::ODS_FOCUS, orv::ODS_SELECTED | orv::ODS_FOCUS})
    (void)orv::GetPlaylistRowColors(1, state);
  return 0;
}
