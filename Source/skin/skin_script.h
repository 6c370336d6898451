#pragma once
// The skin script reader: runs a line-oriented skin script of a package against a Skin. A faulty line is
// skipped and the rest still loads.
#include <functional>
#include <string>
#include <string_view>

namespace orv {

class Skin;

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

}  // namespace orv
