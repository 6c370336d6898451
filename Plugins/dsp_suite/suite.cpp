/*
 * Holds the table of module records that a player walks through GetDspModule, and the text,
 * registry and gain helpers the effects share. The records stay in static storage, and their
 * descriptions point into g_names, which GetDspModule fills when index 0 is asked for. A settings
 * helper opens and closes its registry key within the call, so no handle outlives it and calls
 * need no particular order.
 */
#include "dsp_suite/suite.h"

#include <cmath>
#include <mutex>

#include "dsp_suite/modules.h"
#include "platform/controls/message_box.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"

namespace dsp_suite {

namespace {

namespace reg = plat::registry;
namespace ctl = plat::controls;

constexpr std::string_view kResourceModule = "dsp_suite";
constexpr std::uint32_t kAboutCaption = 15;
constexpr std::uint32_t kNothingToConfigure = 16;
constexpr std::uint32_t kEchoCaption = 17;

// The flag goes above bit 15, so the version has to fit in the low 16 bits.
constexpr std::uintptr_t WithDialog(std::uint32_t version) { return version | (orv::DSP_FLAG_DIALOG << 16); }

const char16_t kEmpty[] = u"";
// Owns the characters the descriptions point to. A filled name is not assigned again, because that
// could leave a player with a dangling pointer.
std::u16string g_names[kModuleCount];
std::mutex g_namesLock;

// Row positions must agree with ModuleIndex and kNameIds, so a row cannot be moved on its own.
// Pitch, Chorus and Surround share dialog 103 and differ by their dialog procedures. Echo has a
// config entry and no dialog. IsChainer also recognises another Multi-DSP by this table's dialog
// id and name.
orv::DspModule g_records[kModuleCount] = {
    {.versionAndFlags = WithDialog(orv::DSP_MODULE_VERSION),
     .description = kEmpty,
     .about = [](orv::HWND w) { ShowAbout(w, 13); },
     .init = BassBoostInit,
     .quit = BoostFiltersQuit,
     .maxOutput = SameSampleCount,
     .modifySamples = BassBoostModifySamples,
     .dialogId = 101,
     .dialogProc = BassBoostDlgProc},
    {.versionAndFlags = WithDialog(orv::DSP_MODULE_VERSION),
     .description = kEmpty,
     .about = [](orv::HWND w) { ShowAbout(w, 14); },
     .init = FiltersInit,
     .quit = BoostFiltersQuit,
     .maxOutput = SameSampleCount,
     .modifySamples = FiltersModifySamples,
     .userData = &Boost().q,
     .dialogId = 102,
     .dialogProc = FiltersDlgProc},
    {.description = kEmpty,
     .config = EchoConfig,
     .about = [](orv::HWND w) { ShowAbout(w, 18); },
     .init = EchoInit,
     .quit = [] { SameSampleCount(0); },
     .maxOutput = SameSampleCount,
     .modifySamples = EchoModifySamples},
    {.versionAndFlags = WithDialog(orv::DSP_MODULE_VERSION),
     .description = kEmpty,
     .about = [](orv::HWND w) { ShowAbout(w, 20); },
     .init = PitchInit,
     .quit = PitchQuit,
     .maxOutput = PitchMaxOutput,
     .modifySamples = PitchModifySamples,
     .dialogId = 103,
     .dialogProc = PitchDlgProc},
    {.versionAndFlags = WithDialog(orv::DSP_MODULE_VERSION),
     .description = kEmpty,
     .about = [](orv::HWND w) { ShowAbout(w, 22); },
     .init = StereoInit,
     .quit = StereoQuit,
     .maxOutput = SameSampleCount,
     .modifySamples = StereoModifySamples,
     .dialogId = 105,
     .dialogProc = StereoDlgProc},
    {.versionAndFlags = WithDialog(orv::DSP_MODULE_VERSION),
     .description = kEmpty,
     .about = [](orv::HWND w) { ShowAbout(w, 34); },
     .init = ChorusInit,
     .quit = ChorusQuit,
     .maxOutput = SameSampleCount,
     .modifySamples = ChorusModifySamples,
     .dialogId = 103,
     .dialogProc = ChorusDlgProc},
    {.versionAndFlags = WithDialog(orv::DSP_MODULE_VERSION),
     .description = kEmpty,
     .about = [](orv::HWND w) { ShowAbout(w, 37); },
     .init = MultiDspInit,
     .quit = MultiDspQuit,
     .maxOutput = MultiDspMaxOutput,
     .modifySamples = MultiDspModifySamples,
     .dialogId = 104,
     .dialogProc = MultiDspDlgProc},
    {.versionAndFlags = WithDialog(orv::DSP_MODULE_VERSION),
     .description = kEmpty,
     .about = [](orv::HWND w) { ShowAbout(w, 30); },
     .init = SurroundInit,
     .quit = SurroundQuit,
     .maxOutput = SameSampleCount,
     .modifySamples = SurroundModifySamples,
     .dialogId = 103,
     .dialogProc = SurroundDlgProc},
};

// Names follow the records' order, not the string ids': Chorus is record 5 and string 47.
constexpr std::uint32_t kNameIds[kModuleCount] = {40, 41, 42, 43, 44, 47, 46, 45};

// The prefix ends in a separator, so the key comes without one.
std::u16string KeyPath(const char16_t* key) { return std::u16string(u"Software\\Quillora\\Orvanto\\Plugins\\") + key; }

}  // namespace

// Unlike GetDspModule this does not check the range; pass a ModuleIndex below kModuleCount.
orv::DspModule& Record(std::int32_t index) { return g_records[index]; }

// Callers count up from 0 until they get null: 0 to 7 give records, 8 or a negative index gives
// null. MultiDspInit relies on that null to end its loop over a library.
orv::DspModule* GetDspModule(orv::ModuleInstance, std::int32_t index) {
  RegisterResources();
  // Multi-DSP's init can load this very library and come back in here, so nobody may hold this
  // non-recursive lock while running a module's init.
  std::lock_guard<std::mutex> lock(g_namesLock);
  // A name that came back empty is tried again the next time index 0 is asked for.
  if (index == 0)
    for (std::int32_t i = 0; i < kModuleCount; ++i)
      if (g_names[i].empty()) g_names[i] = Text(kNameIds[i]);
  // Done on every call, since filling a name can move its characters and leave the earlier pointer
  // stale.
  for (std::int32_t i = 0; i < kModuleCount; ++i) g_records[i].description = g_names[i].c_str();
  return index >= 0 && index < kModuleCount ? &g_records[index] : nullptr;
}

// GetDspModule calls this with g_namesLock held, so it must not take that lock.
std::u16string Text(std::uint32_t id) {
  RegisterResources();
  const auto text = plat::resources::LoadString(kResourceModule, id);
  return text ? std::u16string(*text) : std::u16string();
}

std::int32_t ReadSetting(const char16_t* key, const char16_t* name, std::int32_t fallback) {
  reg::HKEY handle{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, KeyPath(key).c_str(), &handle) != reg::ERROR_SUCCESS) return fallback;
  reg::DWORD type = 0, value = 0, size = sizeof value;
  // The size goes in as the room available and comes back as the stored length. A value of another
  // type or length counts as missing, so a number stored as text gives the fallback.
  const bool read = reg::RegQueryValueEx(handle, name, &type, &value, &size) == reg::ERROR_SUCCESS &&
                    type == reg::REG_DWORD && size == sizeof value;
  reg::RegCloseKey(handle);
  return read ? static_cast<std::int32_t>(value) : fallback;
}

void WriteSetting(const char16_t* key, const char16_t* name, std::int32_t value) {
  reg::HKEY handle{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, KeyPath(key).c_str(), &handle) != reg::ERROR_SUCCESS) return;
  // Negative values survive the trip: -100 is stored as 0xFFFFFF9C and the cast in ReadSetting
  // turns it back.
  const auto word = static_cast<reg::DWORD>(value);
  reg::RegSetValueEx(handle, name, reg::REG_DWORD, &word, sizeof word);
  reg::RegCloseKey(handle);
}

std::u16string ReadTextSetting(const char16_t* key, const char16_t* name) {
  reg::HKEY handle{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, KeyPath(key).c_str(), &handle) != reg::ERROR_SUCCESS) return {};
  std::u16string text;
  reg::DWORD type = 0, size = 0;
  // The size first, so that a long value is read whole.
  if (reg::RegQueryValueEx(handle, name, &type, nullptr, &size) == reg::ERROR_SUCCESS && type == reg::REG_SZ &&
      size >= sizeof(char16_t)) {
    // The size is in bytes: four characters and their terminator take 10 bytes, hence 5 units
    // here, and the loop below trims them to 4.
    text.resize(size / sizeof(char16_t));
    // If the value grew since the first query, this one fails, and the zero makes the result empty
    // instead of a run of null characters.
    if (reg::RegQueryValueEx(handle, name, &type, text.data(), &size) != reg::ERROR_SUCCESS) size = 0;
    text.resize(size / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0') text.pop_back();
  }
  reg::RegCloseKey(handle);
  return text;
}

void WriteTextSetting(const char16_t* key, const char16_t* name, const std::u16string& value) {
  reg::HKEY handle{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, KeyPath(key).c_str(), &handle) != reg::ERROR_SUCCESS) return;
  // The + 1 stores the terminator too. An empty text therefore takes 2 bytes and still passes the
  // size test in ReadTextSetting.
  reg::RegSetValueEx(handle, name, reg::REG_SZ, value.c_str(),
                     static_cast<reg::DWORD>((value.size() + 1) * sizeof(char16_t)));
  reg::RegCloseKey(handle);
}

std::int32_t SameSampleCount(std::int32_t frames) { return frames; }

// Falls from 255 at amount 0 to 170 at amount 255, cutting off fractions: 128 gives about 208.04,
// so 208.
std::int32_t MakeupGain(std::int32_t amount) {
  // The nudge keeps whole results whole (255 x 2/3 is 170, not 169.99...).
  return static_cast<std::int32_t>(255.0 * std::pow(10.0, amount * std::log10(2.0 / 3.0) / 255.0) + 1e-9);
}

void ShowAbout(orv::HWND owner, std::uint32_t id) {
  // The temporary strings live until the end of this statement, thus until the box has closed.
  ctl::MessageBox(owner, Text(id).c_str(), Text(kAboutCaption).c_str(), ctl::MB_OK | ctl::MB_SETFOREGROUND);
}

void EchoConfig(orv::HWND owner) {
  ctl::MessageBox(owner, Text(kNothingToConfigure).c_str(), Text(kEchoCaption).c_str(),
                  ctl::MB_OK | ctl::MB_SETFOREGROUND);
}

}  // namespace dsp_suite
