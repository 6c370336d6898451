#pragma once
// The search text the browser shares with the media search (the value "smatch"), the browse dialog's
// inline search box and the full-screen search dialog.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/types.h"

namespace gen_suite {

using plat::ui::HWND;

inline constexpr int kSearchBoxId = 1006;
inline constexpr std::size_t kSearchTextChars = 260;

// The last search text: read from "smatch" at first, then the text last set (stored in "smatch" only
// when `store`).
std::u16string SearchText();
void SetSearchText(std::u16string text, bool store);
// Forgets the text kept, so that the next use reads "smatch" again (at the plug-in's start).
void ReloadSearchText();

// Shows the box with the stored text all selected and the soft keyboard up, or hides it (the focus
// moving on) and lowers the keyboard; the dialog lays itself out again either way.
void ShowSearchBox(HWND dialog, bool show);

// The search dialog over the owner, asking with the prompt: the text entered (now the search text), or
// nothing when cancelled.
std::optional<std::u16string> RunSearchDialog(HWND owner, const std::u16string& prompt);

}  // namespace gen_suite
