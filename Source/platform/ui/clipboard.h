#pragma once
// The clipboard's text. While the SDL presenter shows the screen it is the desktop's clipboard (so text
// moves between the player and other programs); headless it is kept in this process.
#include <string>
#include <string_view>

namespace plat::ui {

// Replaces the clipboard's content with `text`. False when the desktop refused it.
bool SetClipboardText(std::u16string_view text);
// The clipboard's text, empty when it holds none.
std::u16string GetClipboardText();
bool HasClipboardText();

}  // namespace plat::ui
