#pragma once
// The control table's handlers and the skin menus: their reach into the view.
#include <cstdint>
#include <string_view>

#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/ui/types.h"
#include "skin/skin_view.h"

namespace orv {

class SkinElement;

struct SkinBinding {
  using Handler = LRESULT (*)(SkinView& view, SkinElement* element, UINT message, WPARAM wParam);
  struct Row {
    std::u16string_view name;
    Handler handler;
  };

  static PlayerCore* Core(SkinView& view) { return view.core_; }
  static Settings& SettingsOf(SkinView& view) { return view.settings(); }
  static void SetOnOff(SkinView& view, Skin* skin, std::u16string_view name, bool on) { view.SetOnOff(skin, name, on); }
  static HWND Window(SkinView& view) { return view.Window(); }
};

// The skin menus (skin_menus.cpp), each opened at the tapped control: MENU, SEEKMENU, EQPRESETS, the
// EQUALIZER menu, and CUSTOMMENU_n (kind 100 + n) that only the plug-ins fill.
LRESULT RunMainMenu(SkinView& view, SkinElement* element, UINT message, WPARAM wParam);
LRESULT RunSeekMenu(SkinView& view, SkinElement* element, UINT message, WPARAM wParam);
LRESULT RunEqPresetsMenu(SkinView& view, SkinElement* element, UINT message, WPARAM wParam);
LRESULT RunEqualizerMenu(SkinView& view, SkinElement* element, UINT message, WPARAM wParam);
void RunCustomMenu(SkinView& view, SkinElement* element, int32_t n);

}  // namespace orv
