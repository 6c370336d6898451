#pragma once
// The skin script reader: runs a line-oriented skin script of a package against a Skin. A faulty line is
// skipped and the rest still loads.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace orv {

// The largest position, size or source point a skin script line may give; larger values are held to it.
inline constexpr int32_t kMaxSkinCoordinate = 32767;
// How many panel scripts one skin (with all its panels) loads at most.
inline constexpr int kMaxSkinPanelLoads = 64;

class Skin;
class SkinElement;
class SkinRegion;
struct SkinElementDescription;

// Runs `scriptName` of `packagePath` against `skin`. A package without that script loads as a classic
// skin through "wszscript.txt" (program folder) or the built-in classic-skin script. True once the script
// text was read, whatever lines failed.
bool RunSkinScript(Skin* skin, const std::u16string& packagePath, const std::u16string& scriptName);

// The progress hook: receives "Skin Loading ... N" per line and "Done." at the end. Null restores the
// default, which does nothing.
void SetSkinScriptProgressHook(std::function<void(std::u16string_view)> hook);

// The failures of the last run on this thread, one line each ("<reason>, line N.  Continue processing
// script?"), for the tools that report them with the file.
const std::u16string& LastSkinScriptMessages();

// ---- The reader's parts, for the converter of skin definitions and the tests ----------------------------

// One run of the reader.
struct SkinScriptContext {
  // The longest text `message`, `keyword` and `packagePath` hold.
  static constexpr size_t kMaxText = 259;
  std::u16string message;  // why the last failing line failed
  std::u16string keyword;  // the first token of the line being handled
  std::u16string packagePath;
  Skin* skin = nullptr;
  // The run is the built-in classic-skin script over a classic archive.
  bool classicScript = false;
  // Set when the panel a line made could not run its script (the reason is in `message`).
  bool panelRefused = false;
  // Makes the element of a parsed line; null means the element factory. The skin takes what it answers.
  std::function<SkinElement*(Skin*, const SkinElementDescription&)> makeElement;
};

// Handles one line (comment already cut); false when it failed, with the reason in `message`.
bool DispatchSkinScriptLine(SkinScriptContext* context, std::u16string_view line);

// Splits `text` at runs of `separators` into at most *count fields (*count gets the number read). A field
// of `width` characters or more is cut to width - 1 and the answer is false; with a context its message
// then says so for the keyword.
bool SplitSkinTokens(SkinScriptContext* context, std::vector<std::u16string>* fields, std::u16string_view text,
                     size_t* count, size_t width, std::u16string_view separators);

// Hexadecimal RRGGBB (optionally after '#') as a COLORREF, recoloured when the settings say so; black for
// text that is not hexadecimal; 0xFFFFFFFF (no colour) for -1, FFFFFFFF and an empty text.
uint32_t ParseSkinColour(std::u16string_view text);

// "RECT[l;t;r;b]" or "POLY[x1;y1;...]". False with the reason in `message`; a RECT is stored even then.
bool ParseSkinRegion(SkinScriptContext* context, std::u16string_view token, SkinRegion* region);

// Calls `line` for every non-empty line of `text` with its comment (from the first apostrophe) cut,
// numbered from 1.
void ForEachSkinScriptLine(std::u16string_view text, const std::function<void(int, std::u16string_view)>& line);

// Feeds the lines of a script's text to `handle` as a run does: numbered from 1 (empty lines are not
// counted), each cut at its first apostrophe, with the progress text before each and "Done." at the end.
// A failing line's message gets ", line N.  Continue processing script?" and joins LastSkinScriptMessages
// (`scriptName` names it there when the run is nested in another).
void RunSkinScriptLines(SkinScriptContext* context, std::u16string_view text, std::u16string_view scriptName,
                        const std::function<bool(SkinScriptContext*, std::u16string_view)>& handle);

// Makes the element through the context's maker (else the factory) and adds it to the skin's current group.
void AddSkinElement(SkinScriptContext* context, const SkinElementDescription& description);

// The settings' hue and saturation shift; true when skin colours are to be adjusted.
bool GetSkinColourAdjustment(int* hue, int* saturation);

// The 1 x 1 bitmap that stands in for an image that cannot be decoded.
plat::gdi::HBITMAP MakeSkinStandInBitmap(plat::ui::HWND window);

// Registers the built-in texts (TEXT 142, the classic-skin script; TEXT 143, its composition table) for
// the program module; safe to call more than once.
void RegisterSkinScriptResources();

}  // namespace orv
