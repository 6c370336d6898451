#pragma once
// The browser's settings sheet ("Reposition Items", "General", "Subscriptions", "Gestures") and the
// binders that tie its option rows to the values of the plug-in key.
#include <cstdint>
#include <string>

#include "controls/option_tree.h"
#include "platform/ui/types.h"

namespace gen_suite {

// The library's own settings word: the reset-positions request of the General page, 0 until its row is
// ticked and applied.
struct PluginSettings {
  std::int32_t resetPositions = 0;
};
PluginSettings* GetPluginSettings();

// A number of the plug-in key shown as a check: on while it is non-zero; a tick stores 1, no tick 0.
class DwordBinder : public orv::OptionItem {
 public:
  DwordBinder(const char16_t* name, std::uint32_t defaultValue) : name_(name), default_(defaultValue) {}
  bool IsChecked() override;
  void SetChecked(bool on) override;

 protected:
  const char16_t* name_;
  std::uint32_t default_;
};

// The same number behind a group of radios: each radio is on while it holds the radio's value, and the
// one on stores its value.
class DwordRadioBinder final : public DwordBinder {
 public:
  using DwordBinder::DwordBinder;
  bool IsCheckedAt(std::int32_t value) override;
  void SetCheckedAt(std::int32_t value, bool on) override;
};

// Bits of DownloadPreconditions: on while any of the mask's bits is set; written by clearing them all and
// setting them all when on.
class ConditionBinder final : public orv::OptionItem {
 public:
  explicit ConditionBinder(std::uint32_t mask) : mask_(mask) {}
  bool IsChecked() override;
  void SetChecked(bool on) override;

 private:
  std::uint32_t mask_;
};

// The bandwidth saver: on while DownloadMaxKbps is 256 or less; a change writes 256 (on) or 2048 (off), a
// rate the user set otherwise stays while the row keeps its state.
class BandwidthSaverBinder final : public orv::OptionItem {
 public:
  bool IsChecked() override;
  void SetChecked(bool on) override;
};

inline constexpr std::uint32_t kDownloadPreconditionsDefault = 0x18C;
inline constexpr std::uint32_t kOnBatteryMask = 0x100;
inline constexpr std::uint32_t kDownloadMaxKbpsDefault = 256;

// The podcast download folder the Subscriptions page shows and sets; both null while no feed manager
// answers (the folder line then stays empty and nothing is stored).
struct FeedFolderCalls {
  std::u16string (*get)() = nullptr;
  // Stores the folder and has the manager take up the podcast settings just applied.
  void (*set)(const std::u16string& folder) = nullptr;
};
FeedFolderCalls& FeedFolder();

// Runs the sheet over the owner, modally, starting on the given page; writes the start list's positions
// and acts on the reset request when it closes.
void ShowBrowserSettings(plat::ui::HWND owner, std::uint32_t startPage = 0);

// The pages' controls.
inline constexpr int kSettingsTreeId = 1007;
inline constexpr int kFolderEditId = 1008;
inline constexpr int kFolderButtonId = 1009;

}  // namespace gen_suite
