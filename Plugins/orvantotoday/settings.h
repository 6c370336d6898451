#pragma once
// The item's settings (DWORDs under HKCU "Software\Quillora\Orvanto\Today"), its options dialog and its
// self-registration as a Today item.
#include <cstdint>
#include <string_view>

#include "platform/ui/types.h"

namespace today {

inline constexpr char16_t kSettingsKey[] = u"Software\\Quillora\\Orvanto\\Today";
inline constexpr char16_t kShowTitle[] = u"ShowTitle";
inline constexpr char16_t kShowSeek[] = u"ShowSeek";
inline constexpr char16_t kShowButtons[] = u"ShowButtons";
inline constexpr char16_t kAdjustColors[] = u"AdjustColors";
inline constexpr char16_t kHueAdj[] = u"HueAdj";
inline constexpr char16_t kSatAdj[] = u"SatAdj";

inline constexpr char16_t kItemKeyName[] = u"Orvanto";
inline constexpr char16_t kRunningEventName[] = u"OrvantoTodayPluginRunningEvent";
// The library's resources are registered under its base name.
inline constexpr std::string_view kModule = "orvantotoday";

int32_t ReadTodaySetting(const char16_t* name, int32_t fallback);
void WriteTodaySetting(const char16_t* name, int32_t value);
void EnsureTodaySettings();

// The dialog's control ids.
inline constexpr int kIdHeading = 444;
inline constexpr int kIdShowButtons = 1000;
inline constexpr int kIdShowSeek = 1001;
inline constexpr int kIdShowTitle = 1002;
inline constexpr int kIdAdjustColors = 1029;
inline constexpr int kIdPreview = 1035;
inline constexpr int kIdSaturation = 1043;
inline constexpr int kIdHue = 1044;
inline constexpr int kIdReset = 1065;

intptr_t OptionsDialogProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                           plat::ui::LPARAM lParam);

// The self-registration: the item's key under the Today items and the player's installation entry.
int32_t RegisterItem();
// Removes the key; when an item window lives somewhere, the Today screens are told to let the library go.
int32_t UnregisterItem();

}  // namespace today
