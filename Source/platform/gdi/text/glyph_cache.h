#pragma once
// The process-wide cache of rendered glyphs, keyed by face, em, rotation, antialiasing and character.
#include <memory>
#include <vector>

#include "platform/gdi/text/face.h"

namespace plat::gdi::text {

using GlyphPtr = std::shared_ptr<const Glyph>;

struct GlyphKey {
  FaceId face = kBoxFace;
  int em = 0;
  int rotation = 0;  // -1: the advance only
  bool antialiased = true;
  char32_t codePoint = 0;
};

// glyphs[i] becomes the glyph of keys[i]; glyphs not cached are rendered and added.
void LookupGlyphs(const std::vector<GlyphKey>& keys, std::vector<GlyphPtr>& glyphs);

}  // namespace plat::gdi::text
