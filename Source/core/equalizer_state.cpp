// The equalizer values of the core: applying them, automatic presets and the equalizer commands.
#include <algorithm>
#include <atomic>

#include "core/core_strings.h"
#include "core/equalizer.h"
#include "core/player_core.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/text/case.h"

namespace orv {
namespace {

// Written here, read by the decode thread: a single aligned word.
std::atomic<uint32_t> g_decoderDoesEq{0};

constexpr char16_t kEqfFilter[] = u"Equalizer Settings (*.EQF)";

void LiveEqCallback(void* context, uint32_t on, uint8_t preamp, const uint8_t* bands) {
  static_cast<PlayerCore*>(context)->SetEqAll(on, preamp, bands);
}

}  // namespace

void PlayerCore::ClearDecoderDoesEqualizer() { g_decoderDoesEq.store(0, std::memory_order_relaxed); }

uint32_t PlayerCore::DecoderDoesEqualizer() { return g_decoderDoesEq.load(std::memory_order_relaxed); }

int32_t PlayerCore::GetEqValue(int32_t code) const {
  if (code >= 0 && code <= 9) return eqBands[static_cast<size_t>(code)];
  switch (code) {
    case EQ_PREAMP: return eqPreamp;
    case EQ_ENABLED: return static_cast<int32_t>(eqEnabled);
    case EQ_AUTOLOAD: return eqAutoLoad;
    case EQ_HAS_NAME: return eqName.empty() ? 0 : 1;
    default: return 0;
  }
}

std::u16string& PlayerCore::GetAutoLoadKey(std::u16string& out, const std::u16string& path) const {
  uint32_t attributes = plat::files::GetFileAttributes(path);
  const bool isFile =
      attributes != plat::files::INVALID_FILE_ATTRIBUTES && !(attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
  size_t slash = path.find_last_of(u'/');
  out = isFile && slash != std::u16string::npos ? path.substr(slash + 1) : path;
  return out;
}

void PlayerCore::ApplyEqualizer() {
  const int32_t disabled = settings_.wmaEqDisabled;
  uint32_t decoderDoes = 0;
  if (disabled == 0) {
    uint8_t bytes[11];
    std::copy(eqBands.begin(), eqBands.end(), bytes);
    bytes[10] = eqPreamp;
    int32_t answer = 0;
    if (modules_->DecoderEqSet(eqEnabled ? 1 : 2, bytes, &answer)) decoderDoes = static_cast<uint32_t>(answer);
  }
  // A decoder that was not asked does not equalize: the core's filter must run for it.
  g_decoderDoesEq.store(decoderDoes, std::memory_order_relaxed);
  if (decoderDoes) return;
  if (disabled != 1) SetupEqualizer(static_cast<int32_t>(eqEnabled), eqBands.data(), eqPreamp);
}

// The three values that follow a preset into the settings.
void PlayerCore::TakePreset(uint8_t preamp, const uint8_t* bands, const std::u16string& name) {
  std::copy_n(bands, eqBands.size(), eqBands.begin());
  eqPreamp = preamp;
  eqName = name;
}

bool PlayerCore::TakeFromLibrary(const EqfLibrary* library, const char16_t* name, const std::u16string& shownName) {
  uint8_t preamp = 0;
  uint8_t bands[kEqBandCount];
  if (!library || !GetEqPresetValues(*library, name, &preamp, bands)) return false;
  TakePreset(preamp, bands, shownName);
  return true;
}

int SaveCurrentAsPreset(EqfLibrary& library, std::u16string_view name) {
  if (name.empty()) return 0;
  const PlayerCore* core = library.owner ? static_cast<const PlayerCore*>(library.owner) : PeekPlayerCore();
  if (!core) return 0;
  uint8_t bands[kEqBandCount];
  for (int i = 0; i < kEqBandCount; ++i) bands[i] = static_cast<uint8_t>(core->GetEqValue(i));
  AddEqPreset(library, name, static_cast<uint8_t>(core->GetEqValue(EQ_PREAMP)), bands);
  library.lastName.assign(name);
  return 1;
}

void PlayerCore::StoreEqSettings() {
  settings_.preampEnabled = static_cast<int32_t>(eqEnabled);
  settings_.SetPreampValue(eqPreamp);
  settings_.SetEqValues(std::span<const uint8_t, 10>(eqBands));
  size_t n = std::min<size_t>(eqName.size(), 31);
  std::copy_n(eqName.begin(), n, settings_.eqName);
  settings_.eqName[n] = 0;
  settings_.autoLoadEqEnabled = eqAutoLoad;
}

void PlayerCore::AutoLoadEqualizer(const std::u16string& path) {
  GetAutoLoadKey(eqAutoLoadKey, path);

  auto follow = [&] {
    // The band, preamp and name settings follow; the on and auto-load words stay as they are.
    const int32_t enabled = settings_.preampEnabled;
    const int32_t autoLoad = settings_.autoLoadEqEnabled;
    StoreEqSettings();
    settings_.preampEnabled = enabled;
    settings_.autoLoadEqEnabled = autoLoad;
    if (skinView) skinView->UpdateEqualizer();
  };

  if (eqAutoLoad) {
    const std::u16string defaultName = CoreText(kStrEqDefault);
    if (TakeFromLibrary(eqAutoLoadPresets.get(), eqAutoLoadKey.c_str(), CoreText(kStrEqAuto)) ||
        TakeFromLibrary(eqPresets.get(), defaultName.c_str(), defaultName))
      follow();
  }

  uint8_t bytes[11];
  std::copy(eqBands.begin(), eqBands.end(), bytes);
  bytes[10] = eqPreamp;
  uint32_t size = sizeof bytes;
  if (modules_->SendRequest(CoreRequest::EqValues, bytes, sizeof bytes, bytes, &size) >= 0) {
    TakePreset(bytes[10], bytes, CoreText(kStrEqCustom));
    follow();
  }

  uint32_t on = eqEnabled;
  size = sizeof on;
  if (modules_->SendRequest(CoreRequest::EqEnabled, &on, sizeof on, &on, &size) >= 0) eqEnabled = on;

  ApplyEqualizer();
}

void PlayerCore::CyclePreset(bool next) {
  if (!eqPresets) return;
  const int32_t count = EqPresetCount(*eqPresets);
  if (count <= 0) return;
  int32_t index = -1;
  if (eqEnabled && !eqName.empty()) {
    for (int32_t i = 0; i < count; ++i) {
      std::u16string name;
      if (GetEqPresetName(*eqPresets, i, &name) && plat::text::EqualsNoCase(name, eqName)) {
        index = i;
        break;
      }
    }
  }
  int32_t taken;
  if (index < 0)
    taken = next ? 0 : count - 1;
  else
    taken = next ? (index + 1) % count : (index + count - 1) % count;
  std::u16string name;
  GetEqPresetName(*eqPresets, taken, &name);
  if (TakeFromLibrary(eqPresets.get(), name.c_str(), name)) eqEnabled = 1;
}

void PlayerCore::SetEqValue(int32_t code, int32_t value) {
  if (shutDown_) return;
  bool apply = false;
  const std::u16string custom = CoreText(kStrEqCustom);

  if (code >= 0 && code <= 9) {
    eqBands[static_cast<size_t>(code)] = static_cast<uint8_t>(value);
    eqName = custom;
    // Dragging a band slider recomputes the filter only once the stylus is lifted.
    apply = plat::device::IsSmartphone() || !mainWindowLink_->IsStylusDown();
  } else {
    switch (code) {
      case EQ_ENABLED:
        eqEnabled = static_cast<uint32_t>(value);
        apply = true;
        break;
      case EQ_PREAMP:
        eqPreamp = static_cast<uint8_t>(value);
        eqName = custom;
        apply = true;
        break;
      case EQ_AUTOLOAD: eqAutoLoad = static_cast<uint8_t>(value); break;
      case EQ_RESET:
        eqBands.fill(31);
        eqPreamp = 31;
        eqName = CoreText(kStrEqNeutral);
        apply = true;
        break;
      case EQ_DIALOG: {
        if (!eqDialogs_) break;
        uint32_t on = eqEnabled;
        uint8_t preamp = eqPreamp;
        std::array<uint8_t, 10> bands = eqBands;
        if (eqDialogs_->ShowEqualizerDialog(&on, &preamp, bands.data(), &LiveEqCallback, this) == 1) {
          eqEnabled = on;
          TakePreset(preamp, bands.data(), custom);
          apply = true;
        }
        break;
      }
      case EQ_LOAD:
        switch (value) {
          case EQCMD_PRESETS:
          case EQCMD_AUTOLOAD: {
            EqfLibrary* library = value == EQCMD_PRESETS ? eqPresets.get() : eqAutoLoadPresets.get();
            if (!library || !eqDialogs_) break;
            mainWindowLink_->SetMainWindowMode(0x82);
            std::optional<std::u16string> name = eqDialogs_->ShowPresetsDialog(*library);
            mainWindowLink_->SetMainWindowMode(1);
            if (name && TakeFromLibrary(library, name->c_str(), *name)) apply = true;
            break;
          }
          case EQCMD_DEFAULT: {
            const std::u16string name = CoreText(kStrEqDefault);
            if (TakeFromLibrary(eqPresets.get(), name.c_str(), name)) apply = true;
            break;
          }
          case EQCMD_FILE:
            if (eqDialogs_) {
              if (auto file = eqDialogs_->ShowOpenFileDialog(CoreText(kStrLoadEqf), kEqfFilter)) {
                EqfLibrary imported;
                ReadEqfLibrary(imported, *file);
                if (TakeFromLibrary(&imported, nullptr, custom)) apply = true;
              }
            }
            break;
          case EQCMD_NEXT:
          case EQCMD_PREVIOUS:
            CyclePreset(value == EQCMD_NEXT);
            apply = true;
            break;
          default: break;
        }
        break;
      case EQ_SAVE:
        switch (value) {
          case EQCMD_PRESETS:
            if (eqPresets && eqDialogs_) {
              mainWindowLink_->SetMainWindowMode(0x82);
              std::optional<std::u16string> name = eqDialogs_->ShowAddPresetDialog(*eqPresets, u"");
              mainWindowLink_->SetMainWindowMode(1);
              if (name && !name->empty()) eqName = *name;
            }
            break;
          case EQCMD_AUTOLOAD:
            if (eqAutoLoadPresets && eqDialogs_) {
              std::optional<std::u16string> name = eqDialogs_->ShowAddPresetDialog(*eqAutoLoadPresets, eqAutoLoadKey);
              eqName = name ? *name : std::u16string();
            }
            break;
          case EQCMD_DEFAULT:
            if (eqPresets) {
              AddEqPreset(*eqPresets, CoreText(kStrEqDefault), eqPreamp, eqBands.data());
              eqName = CoreText(kStrEqDefault);
            }
            break;
          case EQCMD_FILE:
            if (!eqDialogs_) break;
            if (auto file = eqDialogs_->ShowSaveFileDialog(CoreText(kStrSaveEqf), kEqfFilter)) {
              EqfLibrary exported;
              AddEqPreset(exported, u"Entry1", eqPreamp, eqBands.data());
              WriteEqfLibrary(exported, *file);
            }
            break;
          default: break;
        }
        break;
      default: break;
    }
  }

  StoreEqSettings();
  if (skinView) skinView->UpdateEqualizer();
  int32_t query = 112;
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
  if (apply && (state & kStatePlaying)) ApplyEqualizer();
}

void PlayerCore::SetEqAll(uint32_t on, uint8_t preamp, const uint8_t* bands) {
  for (int32_t i = 0; i < 10; ++i) SetEqValue(i, bands[i]);
  SetEqValue(EQ_PREAMP, preamp);
  SetEqValue(EQ_ENABLED, static_cast<int32_t>(on));
}

}  // namespace orv
