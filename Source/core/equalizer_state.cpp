// The equalizer values of the core: applying them, automatic presets and the equalizer commands.
#include <algorithm>
#include <atomic>

#include "core/core_strings.h"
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
  const bool isFile = attributes != plat::files::INVALID_FILE_ATTRIBUTES &&
                      !(attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
  size_t slash = path.find_last_of(u'/');
  out = isFile && slash != std::u16string::npos ? path.substr(slash + 1) : path;
  return out;
}

void PlayerCore::ApplyEqualizer() {
  EqValues values;
  values.bands = eqBands;
  values.preamp = eqPreamp;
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
  if (disabled != 1 && equalizer_) equalizer_->Setup(eqEnabled != 0, values);
}

// The three values that follow a preset into the settings.
void PlayerCore::TakePreset(const EqValues& values, const std::u16string& name) {
  eqBands = values.bands;
  eqPreamp = values.preamp;
  eqName = name;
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
    std::optional<EqValues> found;
    std::u16string name;
    if (eqAutoLoadPresets && (found = eqAutoLoadPresets->Find(eqAutoLoadKey))) {
      name = CoreText(kStrEqAuto);
    } else if (eqPresets && (found = eqPresets->Find(CoreText(kStrEqDefault)))) {
      name = CoreText(kStrEqDefault);
    }
    if (found) {
      TakePreset(*found, name);
      follow();
    }
  }

  uint8_t bytes[11];
  std::copy(eqBands.begin(), eqBands.end(), bytes);
  bytes[10] = eqPreamp;
  uint32_t size = sizeof bytes;
  if (modules_->SendRequest(CoreRequest::EqValues, bytes, sizeof bytes, bytes, &size) >= 0) {
    EqValues values;
    std::copy_n(bytes, 10, values.bands.begin());
    values.preamp = bytes[10];
    TakePreset(values, CoreText(kStrEqCustom));
    follow();
  }

  uint32_t on = eqEnabled;
  size = sizeof on;
  if (modules_->SendRequest(CoreRequest::EqEnabled, &on, sizeof on, &on, &size) >= 0) eqEnabled = on;

  ApplyEqualizer();
}

void PlayerCore::CyclePreset(bool next) {
  if (!eqPresets) return;
  const int32_t count = eqPresets->Count();
  if (count <= 0) return;
  int32_t index = -1;
  if (eqEnabled && !eqName.empty()) {
    for (int32_t i = 0; i < count; ++i) {
      if (plat::text::EqualsNoCase(eqPresets->Name(i), eqName)) {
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
  std::u16string name = eqPresets->Name(taken);
  if (auto values = eqPresets->Find(name)) {
    TakePreset(*values, name);
    eqEnabled = 1;
  }
}

void PlayerCore::SetEqValue(int32_t code, int32_t value) {
  if (shutDown_) return;
  bool apply = false;
  const std::u16string custom = CoreText(kStrEqCustom);
  auto current = [&] {
    EqValues v;
    v.bands = eqBands;
    v.preamp = eqPreamp;
    return v;
  };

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
      case EQ_AUTOLOAD:
        eqAutoLoad = static_cast<uint8_t>(value);
        break;
      case EQ_RESET:
        eqBands.fill(31);
        eqPreamp = 31;
        eqName = CoreText(kStrEqNeutral);
        apply = true;
        break;
      case EQ_DIALOG: {
        if (!equalizer_) break;
        uint32_t on = eqEnabled;
        EqValues values = current();
        if (equalizer_->ShowEqualizerDialog(&on, &values, &LiveEqCallback, this) == 1) {
          eqEnabled = on;
          TakePreset(values, custom);
          apply = true;
        }
        break;
      }
      case EQ_LOAD:
        switch (value) {
          case EQCMD_PRESETS:
          case EQCMD_AUTOLOAD: {
            CoreEqfLibrary* library = value == EQCMD_PRESETS ? eqPresets.get() : eqAutoLoadPresets.get();
            if (!library || !equalizer_) break;
            mainWindowLink_->SetMainWindowMode(0x82);
            std::optional<std::u16string> name = equalizer_->ShowPresetsDialog(*library);
            mainWindowLink_->SetMainWindowMode(1);
            if (name) {
              if (auto values = library->Find(*name)) {
                TakePreset(*values, *name);
                apply = true;
              }
            }
            break;
          }
          case EQCMD_DEFAULT:
            if (eqPresets) {
              if (auto values = eqPresets->Find(CoreText(kStrEqDefault))) {
                TakePreset(*values, CoreText(kStrEqDefault));
                apply = true;
              }
            }
            break;
          case EQCMD_FILE:
            if (equalizer_) {
              if (auto file = equalizer_->ShowOpenFileDialog(CoreText(kStrLoadEqf), kEqfFilter)) {
                if (auto values = equalizer_->ReadFirstPreset(*file)) {
                  TakePreset(*values, custom);
                  apply = true;
                }
              }
            }
            break;
          case EQCMD_NEXT:
          case EQCMD_PREVIOUS:
            CyclePreset(value == EQCMD_NEXT);
            apply = true;
            break;
          default:
            break;
        }
        break;
      case EQ_SAVE:
        if (!equalizer_) break;
        switch (value) {
          case EQCMD_PRESETS:
            if (eqPresets) {
              mainWindowLink_->SetMainWindowMode(0x82);
              std::optional<std::u16string> name = equalizer_->ShowAddPresetDialog(*eqPresets, u"", current());
              mainWindowLink_->SetMainWindowMode(1);
              if (name && !name->empty()) eqName = *name;
            }
            break;
          case EQCMD_AUTOLOAD:
            if (eqAutoLoadPresets) {
              std::optional<std::u16string> name =
                  equalizer_->ShowAddPresetDialog(*eqAutoLoadPresets, eqAutoLoadKey, current());
              eqName = name ? *name : std::u16string();
            }
            break;
          case EQCMD_DEFAULT:
            if (eqPresets) {
              eqPresets->Add(CoreText(kStrEqDefault), current());
              eqName = CoreText(kStrEqDefault);
            }
            break;
          case EQCMD_FILE:
            if (auto file = equalizer_->ShowSaveFileDialog(CoreText(kStrSaveEqf), kEqfFilter))
              equalizer_->WriteSinglePreset(*file, current());
            break;
          default:
            break;
        }
        break;
      default:
        break;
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
