#pragma once
// The device the player believes it runs on: platform, screen size, OS version, screen resolution, the
// shell's task bar, the OEM text and the hardware buttons' keys. Read once from ORVANTO_DEVICE, e.g.
// "pocketpc:240x320" (the default), "smartphone:176x220", "pocketpc:480x640,os=5.2,dpi=192,taskbar=52".
// Tests switch it with ScopedProfile.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::device {

enum class Platform { PocketPC, Smartphone };

struct Profile {
  Platform platform = Platform::PocketPC;
  int width = 240;  // screen size at rotation 0
  int height = 320;
  int osMajor = 5;
  int osMinor = 2;
  int dpi = 96;     // both directions
  int taskbar = 0;  // height of the shell's task bar at the top of the screen; the work area starts below
  std::string oem = "Linux";
  // Virtual keys of hardware buttons 1, 2, ...; a 0 ends the table.
  std::array<uint8_t, 10> buttonKeys = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5};
  friend bool operator==(const Profile&, const Profile&) = default;
};

struct ParseResult {
  Profile profile;    // the default profile when parsing failed
  std::string error;  // empty on success, else one line saying what is wrong
  bool ok() const { return error.empty(); }
};

// Parses "platform:WIDTHxHEIGHT[,os=MAJOR[.MINOR]][,dpi=N][,taskbar=N][,oem=TEXT][,keys=HEX/HEX/...]"
// (case-insensitive, options in any order). keys lists the virtual keys of hardware buttons 1-10 in hex
// (01-FE); taskbar is at most half the screen's shorter side; oem is at most 127 characters.
ParseResult ParseProfile(std::string_view text);

// Parses ORVANTO_DEVICE now; unset or empty gives the default profile. An error names the variable.
ParseResult ProfileFromEnvironment();

// The current profile. The first call reads ORVANTO_DEVICE (a malformed value is reported once on
// standard error and the default is used). Safe from any thread.
Profile CurrentProfile();

// Replaces the current profile (rotation back to 0). Returns the previous profile.
Profile SetProfile(const Profile& profile);

// Screen rotation in degrees (0, 90, 180, 270); 90 and 270 swap the screen's width and height.
// Returns false (and changes nothing) for other angles. The window layer announces the change.
bool SetRotation(int degrees);
int Rotation();

// Sets a profile for the lifetime of the object and restores the previous profile and rotation.
class ScopedProfile {
 public:
  explicit ScopedProfile(const Profile& profile);
  ~ScopedProfile();
  ScopedProfile(const ScopedProfile&) = delete;
  ScopedProfile& operator=(const ScopedProfile&) = delete;

 private:
  Profile previous_;
  int previousRotation_;
};

bool IsSmartphone();
// The platform type text: u"PocketPC" or u"SmartPhone".
std::u16string_view PlatformType();
int ScreenWidth();   // after rotation
int ScreenHeight();  // after rotation
int OsVersionMajor();
int OsVersionMinor();
int Dpi();

int TaskBarHeight();
// The virtual key of hardware button n (from 1), 0 when the device has no such button.
uint8_t HardwareButtonKey(int button);

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
// The screen (after rotation) and the sizes of the system's parts, grown with the dpi from those of a
// 96-dpi device (border 1, scroll bar 13, caption 24, icon 32, small icon 16); 0 for any other index.
int GetSystemMetrics(int index);

}  // namespace plat::device
