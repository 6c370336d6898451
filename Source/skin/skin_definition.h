#pragma once
// The converter of media-player skin definitions (".skn"): a text in sections with bitmaps beside it,
// read line by line into the same Skin a script builds, its controls mapped onto the player's names.
// Images come only from the definition's own folder; magenta marks their transparent pixels.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/types.h"
#include "skin/skin_element.h"
#include "skin/skin_script.h"

namespace orv {

// One run of the converter. The base's `packagePath` names the definition, `skin` is null in
// information mode, and `message` says why the last failing line failed.
struct SkinDefinitionContext : SkinScriptContext {
  // Bitmap name (lower-cased) to cache id; a name gets the next id the first time it is asked for.
  std::map<std::u16string, int32_t> bitmapIds;
  // Added to every source point taken from the bitmap of that id.
  std::map<int32_t, POINT> bitmapOrigins;
  std::u16string section;
  // The folder of the definition read (after a redirect, the redirected file's): images come from here.
  std::u16string folder;
  std::u16string backgroundFile;
  bool hasBackground = false;
  bool done = false;
  bool infoOnly = false;
  bool hasDimensions = false;
  int32_t designWidth = 0;
  int32_t designHeight = 0;
  bool oldVersion = false;
  bool sawHeader = false;
  // The last id handed out for bitmaps and fonts.
  int32_t counter = 0;

  // The id of a bitmap name, given out on first use.
  int32_t BitmapId(std::u16string_view name);
};

// The largest coordinate or size a definition may give; colours lie in 0..255.
inline constexpr int32_t kMaxDefinitionNumber = 32767;
// A track bar's strip (w x (h + thumb height)) holds at most this many pixels: 8 MB at 16 bits.
inline constexpr int64_t kMaxDefinitionStripPixels = int64_t{1} << 22;
// A Buttons line gives at most this many (bitmap, point) pairs: a count button holds 11 states.
inline constexpr size_t kMaxDefinitionPairs = 20;

// Reads the definition named by the context's `packagePath` (or the file a one-line "N#path" text names)
// and feeds its lines to ConvertSkinDefinition. True once the text was read, whatever lines failed.
bool RunSkinDefinition(SkinDefinitionContext* context);
// One line; false when it failed, with the reason in the context's `message`.
bool ConvertSkinDefinition(SkinDefinitionContext* context, std::u16string_view line);
// Builds `skin` from the definition at `path`.
bool LoadSkinDefinition(Skin* skin, const std::u16string& path);

// What a definition says of itself without making a skin: the group is its file name (no two definitions
// are variants of one group), the size the Description's dimensions (1 x 1 when none), the platform the
// device's own, the preview the Background bitmap's file. False for a path without a folder or a
// definition that cannot be read.
struct SkinDefinitionInfo {
  std::u16string group;
  int32_t width = 1;
  int32_t height = 1;
  std::u16string platform;
  std::u16string preview;
};
bool ReadSkinDefinitionInfo(const std::u16string& path, SkinDefinitionInfo* info);

// The elements over the Background: each makes a RECT region (x, y, x + w, y + h), the up image being
// the Background at (x, y).
void AddDefinitionButton(SkinDefinitionContext* context, std::u16string_view name, int32_t x, int32_t y, int32_t w,
                         int32_t h, int32_t bitmap, int32_t dx, int32_t dy);
// `ids` and `points` hold the on-up and on-down images.
void AddDefinitionOnOff(SkinDefinitionContext* context, std::u16string_view name, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t bitmap, int32_t dx, int32_t dy, const std::vector<int32_t>& ids,
                        const std::vector<POINT>& points);
// points.size() / 2 + 1 states (at most 11); false (nothing made) for more.
bool AddDefinitionCountButton(SkinDefinitionContext* context, std::u16string_view name, int32_t x, int32_t y, int32_t w,
                              int32_t h, int32_t firstBitmap, int32_t bitmap, int32_t dx, int32_t dy,
                              const std::vector<int32_t>& ids, const std::vector<POINT>& points);

// Makes the 1-bit mask in which the pixels of RGB(255, 0, 255) are transparent (1) and turns those pixels
// black in the bitmap; an existing *mask is OR-ed into the new one and deleted. False (nothing changed)
// when the bitmap cannot be read.
bool BuildMaskFromColour(plat::gdi::HBITMAP* bitmap, plat::gdi::HBITMAP* mask);

}  // namespace orv
