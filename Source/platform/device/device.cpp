#include "platform/device/device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace plat::device {
namespace {

constexpr int kMinSide = 16, kMaxSide = 4096;
constexpr int kMinDpi = 32, kMaxDpi = 960;
constexpr int kMaxOsPart = 99;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal digits only; nullopt for empty text, other characters or a value above `max`.
std::optional<int> ParseNumber(std::string_view s, int max) {
  if (s.empty()) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > max) return std::nullopt;
  }
  return static_cast<int>(v);
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

constexpr size_t kMaxOem = 127;

// "C1/C2/86": one to ten hex key codes from 01 to FE.
std::string ParseKeys(std::string_view text, std::array<uint8_t, 10>& keys) {
  std::array<uint8_t, 10> parsed{};
  size_t count = 0;
  for (std::string_view rest = text;;) {
    const size_t slash = rest.find('/');
    const std::string_view item = Trim(rest.substr(0, slash));
    int v = 0;
    bool ok = !item.empty() && item.size() <= 2;
    for (char c : item) {
      const char l = Lower(c);
      const int digit = l >= '0' && l <= '9' ? l - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
      ok = ok && digit >= 0;
      v = v * 16 + digit;
    }
    if (!ok || v < 1 || v > 0xFE || count == parsed.size()) {
      return "keys=" + std::string(text) + " is not one to ten key codes such as C1/C2/86";
    }
    parsed[count++] = static_cast<uint8_t>(v);
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  keys = parsed;
  return {};
}

// Empty on success.
std::string ParseInto(std::string_view text, Profile& p) {
  text = Trim(text);
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return "expected PLATFORM:WIDTHxHEIGHT, e.g. pocketpc:240x320";
  const std::string_view platform = text.substr(0, colon);
  if (EqualsNoCase(platform, "pocketpc")) {
    p.platform = Platform::PocketPC;
  } else if (EqualsNoCase(platform, "smartphone")) {
    p.platform = Platform::Smartphone;
  } else {
    return "unknown platform " + Quote(platform) + " (expected pocketpc or smartphone)";
  }

  std::string_view rest = text.substr(colon + 1);
  const size_t comma = rest.find(',');
  const std::string_view size = Trim(rest.substr(0, comma));
  rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  const size_t x = size.find_first_of("xX");
  if (x == std::string_view::npos) return "expected WIDTHxHEIGHT after " + Quote(platform) + ", got " + Quote(size);
  const auto w = ParseNumber(size.substr(0, x), kMaxSide);
  const auto h = ParseNumber(size.substr(x + 1), kMaxSide);
  if (!w || !h || *w < kMinSide || *h < kMinSide) {
    return "screen size " + Quote(size) + " is not two whole numbers from " + std::to_string(kMinSide) + " to " +
           std::to_string(kMaxSide);
  }
  p.width = *w;
  p.height = *h;

  bool haveOs = false, haveDpi = false, haveTaskbar = false, haveOem = false, haveKeys = false;
  while (comma != std::string_view::npos) {
    const size_t next = rest.find(',');
    const std::string_view option = Trim(rest.substr(0, next));
    const size_t eq = option.find('=');
    const std::string_view key = Trim(option.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : Trim(option.substr(eq + 1));
    if (eq != std::string_view::npos && EqualsNoCase(key, "os")) {
      if (haveOs) return "os= given twice";
      haveOs = true;
      const size_t dot = value.find('.');
      const auto major = ParseNumber(value.substr(0, dot), kMaxOsPart);
      const auto minor =
          dot == std::string_view::npos ? std::optional<int>(0) : ParseNumber(value.substr(dot + 1), kMaxOsPart);
      if (!major || !minor || *major < 1) return "os=" + std::string(value) + " is not a version such as 5.2";
      p.osMajor = *major;
      p.osMinor = *minor;
    } else if (eq != std::string_view::npos && EqualsNoCase(key, "dpi")) {
      if (haveDpi) return "dpi= given twice";
      haveDpi = true;
      const auto dpi = ParseNumber(value, kMaxDpi);
      if (!dpi || *dpi < kMinDpi) {
        return "dpi=" + std::string(value) + " is not a whole number from " + std::to_string(kMinDpi) + " to " +
               std::to_string(kMaxDpi);
      }
      p.dpi = *dpi;
    } else if (eq != std::string_view::npos && EqualsNoCase(key, "taskbar")) {
      if (haveTaskbar) return "taskbar= given twice";
      haveTaskbar = true;
      const auto height = ParseNumber(value, std::min(p.width, p.height) / 2);
      if (!height) return "taskbar=" + std::string(value) + " is not a height from 0 to half the screen";
      p.taskbar = *height;
    } else if (eq != std::string_view::npos && EqualsNoCase(key, "oem")) {
      if (haveOem) return "oem= given twice";
      haveOem = true;
      if (value.size() > kMaxOem) return "oem= is longer than " + std::to_string(kMaxOem) + " characters";
      p.oem = std::string(value);
    } else if (eq != std::string_view::npos && EqualsNoCase(key, "keys")) {
      if (haveKeys) return "keys= given twice";
      haveKeys = true;
      if (std::string err = ParseKeys(value, p.buttonKeys); !err.empty()) return err;
    } else {
      return "unknown option " + Quote(option) + " (expected os=, dpi=, taskbar=, oem= or keys=)";
    }
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return {};
}

struct State {
  std::mutex mutex;
  bool loaded = false;
  Profile profile;
  int rotation = 0;
  std::string error;
};

State& GetState() {
  static State state;
  return state;
}

// Caller holds the mutex.
void LoadLocked(State& s) {
  if (s.loaded) return;
  s.loaded = true;
  ParseResult r = ProfileFromEnvironment();
  s.profile = r.profile;
  s.error = r.error;
  if (!r.ok()) std::fprintf(stderr, "orvanto: %s\n", r.error.c_str());
}

struct Snapshot {
  Profile profile;
  int rotation;
};

Snapshot Take() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  LoadLocked(s);
  return {s.profile, s.rotation};
}

}  // namespace

ParseResult ParseProfile(std::string_view text) {
  ParseResult r;
  Profile p;
  r.error = ParseInto(text, p);
  if (r.ok()) r.profile = p;
  return r;
}

ParseResult ProfileFromEnvironment() {
  const char* value = std::getenv("ORVANTO_DEVICE");
  if (!value || !*value) return {};
  ParseResult r = ParseProfile(value);
  if (!r.ok()) r.error = "ORVANTO_DEVICE=" + Quote(value) + ": " + r.error + "; using pocketpc:240x320";
  return r;
}

Profile CurrentProfile() { return Take().profile; }

Profile SetProfile(const Profile& profile) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  LoadLocked(s);
  const Profile previous = s.profile;
  s.profile = profile;
  s.rotation = 0;
  return previous;
}

bool SetRotation(int degrees) {
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return false;
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  LoadLocked(s);
  s.rotation = degrees;
  return true;
}

int Rotation() { return Take().rotation; }

ScopedProfile::ScopedProfile(const Profile& profile) : previousRotation_(Rotation()) {
  previous_ = SetProfile(profile);
}

ScopedProfile::~ScopedProfile() {
  SetProfile(previous_);
  SetRotation(previousRotation_);
}

bool IsSmartphone() { return CurrentProfile().platform == Platform::Smartphone; }

std::u16string_view PlatformType() { return IsSmartphone() ? u"SmartPhone" : u"PocketPC"; }

int ScreenWidth() {
  const Snapshot s = Take();
  return s.rotation % 180 ? s.profile.height : s.profile.width;
}

int ScreenHeight() {
  const Snapshot s = Take();
  return s.rotation % 180 ? s.profile.width : s.profile.height;
}

int OsVersionMajor() { return CurrentProfile().osMajor; }
int OsVersionMinor() { return CurrentProfile().osMinor; }
int Dpi() { return CurrentProfile().dpi; }

int TaskBarHeight() { return CurrentProfile().taskbar; }

uint8_t HardwareButtonKey(int button) {
  const Profile p = CurrentProfile();
  return button >= 1 && static_cast<size_t>(button) <= p.buttonKeys.size() ? p.buttonKeys[button - 1] : 0;
}

namespace {
// A size of a 96-dpi device at the current resolution.
int Scaled(int size96) { return (size96 * Dpi() + 48) / 96; }
}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return ScreenWidth();
    case SM_CYSCREEN: return ScreenHeight();
    case SM_CXBORDER:
    case SM_CYBORDER: return std::max(1, Dpi() / 96);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return Scaled(13);
    case SM_CYCAPTION: return Scaled(24);
    case SM_CXICON:
    case SM_CYICON: return Scaled(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return Scaled(16);
    default: return 0;
  }
}

}  // namespace plat::device
