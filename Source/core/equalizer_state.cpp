/*
 * Keeps one working copy of the equalizer's values and moves it between the settings, the preset
 * libraries, the dialogs, the request handlers and the filter. SetValue and the load commands
 * change that copy and tell through their result whether the filter is out of date, leaving the
 * call of Apply to the caller; AutoLoad applies by itself. Apply offers the values to the decoder
 * first and falls back to the core's filter bank. WritePresets has to run before ReleasePresets,
 * because a released library is skipped when writing.
 */
#include "core/equalizer_state.h"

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

}  // namespace

// The parameter is moved from first, so settings_ binds through links_, which is declared before
// it and therefore already built. The settings pointer must not be null.
EqualizerState::EqualizerState(EqualizerLinks links) : links_(std::move(links)), settings_(*links_.settings) {
  values_.enabled = static_cast<uint32_t>(settings_.preampEnabled);
  std::copy(std::begin(settings_.eqValues), std::end(settings_.eqValues), values_.bands.begin());
  values_.name = settings_.eqName;
  values_.preamp = static_cast<uint8_t>(settings_.preampValue2);
  values_.autoLoad = static_cast<uint8_t>(settings_.autoLoadEqEnabled);
  presets_ = std::make_unique<EqfLibrary>();
  // The library points back at this object, which is how SaveCurrentAsPreset finds the values to
  // store.
  presets_->owner = this;
  autoLoadPresets_ = std::make_unique<EqfLibrary>();
  autoLoadPresets_->owner = this;
}

// A static function, so that the dialog can hold it as a plain pointer; context is the object that
// SetValue passed along with it. The values go on to takeLive and are not written to values_ here.
void EqualizerState::LiveCallback(void* context, uint32_t on, uint8_t preamp, const uint8_t* bands) {
  auto* self = static_cast<EqualizerState*>(context);
  if (self->links_.takeLive) self->links_.takeLive(on, preamp, bands);
}

// Relaxed order is enough here and in the reader below: the word stands alone and announces no
// other data.
void EqualizerState::ClearDecoderDoesEqualizer() { g_decoderDoesEq.store(0, std::memory_order_relaxed); }

uint32_t EqualizerState::DecoderDoesEqualizer() { return g_decoderDoesEq.load(std::memory_order_relaxed); }

// An unknown code gives 0, which a caller cannot tell from a real value of 0.
int32_t EqualizerState::GetValue(int32_t code) const {
  if (code >= 0 && code <= 9) return values_.bands[static_cast<size_t>(code)];
  switch (code) {
    case EQ_PREAMP: return values_.preamp;
    case EQ_ENABLED: return static_cast<int32_t>(values_.enabled);
    case EQ_AUTOLOAD: return values_.autoLoad;
    case EQ_HAS_NAME: return values_.name.empty() ? 0 : 1;
    default: return 0;
  }
}

// A directory, a missing file or a stream address has no plain file's attributes and keeps its
// whole text. An existing "/Music/a.mp3" gives "a.mp3", so the preset still matches after the file
// moves to another folder.
std::u16string& EqualizerState::GetAutoLoadKey(std::u16string& out, const std::u16string& path) const {
  uint32_t attributes = plat::files::GetFileAttributes(path);
  const bool isFile =
      attributes != plat::files::INVALID_FILE_ATTRIBUTES && !(attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
  size_t slash = path.find_last_of(u'/');
  out = isFile && slash != std::u16string::npos ? path.substr(slash + 1) : path;
  return out;
}

// The wmaEqDisabled setting picks the route: 0 asks the decoder and falls back to the core's
// filter, 1 sets up neither, and other values skip the decoder and set up the core's filter.
void EqualizerState::Apply() {
  const int32_t disabled = settings_.wmaEqDisabled;
  uint32_t decoderDoes = 0;
  if (disabled == 0) {
    // The decoder takes eleven bytes: the ten bands in order, then the preamp. Its answer counts
    // only when the call itself succeeds.
    uint8_t bytes[11];
    std::copy(values_.bands.begin(), values_.bands.end(), bytes);
    bytes[10] = values_.preamp;
    int32_t answer = 0;
    if (links_.modules->DecoderEqSet(values_.enabled ? 1 : 2, bytes, &answer))
      decoderDoes = static_cast<uint32_t>(answer);
  }
  // A decoder that was not asked does not equalize: the core's filter must run for it.
  g_decoderDoesEq.store(decoderDoes, std::memory_order_relaxed);
  // Setting up the core's bank also clears its filter history, so it is left alone while the
  // decoder equalizes.
  if (decoderDoes) return;
  if (disabled != 1) SetupEqualizer(static_cast<int32_t>(values_.enabled), values_.bands.data(), values_.preamp);
}

// The three values that follow a preset into the settings.
void EqualizerState::TakePreset(uint8_t preamp, const uint8_t* bands, const std::u16string& name) {
  // The bands pointer must lead to ten bytes. The on and auto-load words are not part of a preset
  // and stay as they were, and nothing is clamped here.
  std::copy_n(bands, values_.bands.size(), values_.bands.begin());
  values_.preamp = preamp;
  values_.name = name;
}

// The preset is read into locals first, so a missing library or name leaves the current values
// untouched.
bool EqualizerState::TakeFromLibrary(const EqfLibrary* library, const char16_t* name, const std::u16string& shownName) {
  uint8_t preamp = 0;
  uint8_t bands[kEqBandCount];
  if (!library || !GetEqPresetValues(*library, name, &preamp, bands)) return false;
  TakePreset(preamp, bands, shownName);
  return true;
}

// Reads the values from the library's owner, or from the running core when the library has none.
// The result is 0 for an empty name or when neither exists, and 1 once the preset is added.
int SaveCurrentAsPreset(EqfLibrary& library, std::u16string_view name) {
  if (name.empty()) return 0;
  const EqualizerState* equalizer = static_cast<const EqualizerState*>(library.owner);
  if (!equalizer) {
    const PlayerCore* core = PeekPlayerCore();
    if (!core) return 0;
    equalizer = &core->Equalizer();
  }
  uint8_t bands[kEqBandCount];
  for (int i = 0; i < kEqBandCount; ++i) bands[i] = static_cast<uint8_t>(equalizer->GetValue(i));
  AddEqPreset(library, name, static_cast<uint8_t>(equalizer->GetValue(EQ_PREAMP)), bands);
  library.lastName.assign(name);
  return 1;
}

void EqualizerState::StoreSettings() {
  settings_.preampEnabled = static_cast<int32_t>(values_.enabled);
  settings_.SetPreampValue(values_.preamp);
  settings_.SetEqValues(std::span<const uint8_t, 10>(values_.bands));
  // The settings hold the name as a fixed array: at most 31 units and the closing NUL, so a name
  // of 40 units keeps its first 31.
  size_t n = std::min<size_t>(values_.name.size(), 31);
  std::copy_n(values_.name.begin(), n, settings_.eqName);
  settings_.eqName[n] = 0;
  settings_.autoLoadEqEnabled = values_.autoLoad;
}

// Both libraries are null after ReleasePresets; reading and writing then do nothing.
void EqualizerState::ReadPresets(const std::u16string& userFile, const std::u16string& autoFile) {
  if (presets_) ReadEqfLibrary(*presets_, userFile);
  if (autoLoadPresets_) ReadEqfLibrary(*autoLoadPresets_, autoFile);
}

void EqualizerState::WritePresets(const std::u16string& userFile, const std::u16string& autoFile) {
  if (presets_) WriteEqfLibrary(*presets_, userFile);
  if (autoLoadPresets_) WriteEqfLibrary(*autoLoadPresets_, autoFile);
}

void EqualizerState::ReleasePresets() {
  presets_.reset();
  autoLoadPresets_.reset();
}

// Later sources override earlier ones: first the file's preset or the default, then the values a
// handler returns, then its on word. The key is updated even with auto-load off, because the save
// command offers it as the preset name.
void EqualizerState::AutoLoad(const std::u16string& path) {
  GetAutoLoadKey(values_.autoLoadKey, path);

  auto follow = [&] {
    // The band, preamp and name settings follow; the on and auto-load words stay as they are.
    const int32_t enabled = settings_.preampEnabled;
    const int32_t autoLoad = settings_.autoLoadEqEnabled;
    // StoreSettings writes every equalizer setting, hence the two words are put aside before it
    // and restored after.
    StoreSettings();
    settings_.preampEnabled = enabled;
    settings_.autoLoadEqEnabled = autoLoad;
    if (links_.showChanged) links_.showChanged();
  };

  if (values_.autoLoad) {
    const std::u16string defaultName = CoreText(kStrEqDefault);
    // The second lookup runs only if the first finds nothing. When both fail, the values of the
    // previous file stay in force.
    if (TakeFromLibrary(autoLoadPresets_.get(), values_.autoLoadKey.c_str(), CoreText(kStrEqAuto)) ||
        TakeFromLibrary(presets_.get(), defaultName.c_str(), defaultName))
      follow();
  }

  // One buffer carries the question and the answer, so a handler sees the present values and may
  // replace them. A negative result means the values are kept.
  uint8_t bytes[11];
  std::copy(values_.bands.begin(), values_.bands.end(), bytes);
  bytes[10] = values_.preamp;
  uint32_t size = sizeof bytes;
  if (links_.modules->SendRequest(CoreRequest::EqValues, bytes, sizeof bytes, bytes, &size) >= 0) {
    TakePreset(bytes[10], bytes, CoreText(kStrEqCustom));
    follow();
  }

  // The answer changes the working copy only; the stored setting keeps the user's choice.
  uint32_t on = values_.enabled;
  size = sizeof on;
  if (links_.modules->SendRequest(CoreRequest::EqEnabled, &on, sizeof on, &on, &size) >= 0) values_.enabled = on;

  Apply();
}

// Finds the current preset by its shown name, ignoring case. With the equalizer off or no match,
// next begins at the first preset and previous at the last. Taking a preset also switches the
// equalizer on.
void EqualizerState::CyclePreset(bool next) {
  if (!presets_) return;
  const int32_t count = EqPresetCount(*presets_);
  if (count <= 0) return;
  int32_t index = -1;
  if (values_.enabled && !values_.name.empty()) {
    for (int32_t i = 0; i < count; ++i) {
      std::u16string name;
      if (GetEqPresetName(*presets_, i, &name) && plat::text::EqualsNoCase(name, values_.name)) {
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
  GetEqPresetName(*presets_, taken, &name);
  if (TakeFromLibrary(presets_.get(), name.c_str(), name)) values_.enabled = 1;
}

// The clamped slider serves the bands and the preamp; the on and auto-load words and the commands
// use the raw value.
bool EqualizerState::SetValue(int32_t code, int32_t value) {
  // Sliders, plug-ins and settings files all land here: a value outside the slider's range stays out.
  const auto slider = static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 63));
  const std::u16string custom = CoreText(kStrEqCustom);
  if (code >= 0 && code <= 9) {
    values_.bands[static_cast<size_t>(code)] = slider;
    values_.name = custom;
    // Dragging a band slider recomputes the filter only once the stylus is lifted.
    return plat::device::IsSmartphone() || !links_.mainWindow->IsStylusDown();
  }
  CoreEqDialogs* dialogs = links_.dialogs.get();
  switch (code) {
    case EQ_ENABLED: values_.enabled = static_cast<uint32_t>(value); return true;
    case EQ_PREAMP:
      values_.preamp = slider;
      values_.name = custom;
      return true;
    // Auto-load matters at the next start of playback, so the filter needs no new set-up.
    case EQ_AUTOLOAD: values_.autoLoad = static_cast<uint8_t>(value); return false;
    case EQ_RESET:
      values_.bands.fill(31);
      values_.preamp = 31;
      values_.name = CoreText(kStrEqNeutral);
      return true;
    case EQ_DIALOG: {
      if (!dialogs) return false;
      // The dialog edits copies: a result other than 1 leaves the values as they were before it
      // opened.
      uint32_t on = values_.enabled;
      uint8_t preamp = values_.preamp;
      std::array<uint8_t, 10> bands = values_.bands;
      if (dialogs->ShowEqualizerDialog(&on, &preamp, bands.data(), &LiveCallback, this) != 1) return false;
      values_.enabled = on;
      TakePreset(preamp, bands.data(), custom);
      return true;
    }
    case EQ_LOAD: return RunLoadCommand(value);
    case EQ_SAVE: RunSaveCommand(value); return false;
    default: return false;
  }
}

bool EqualizerState::RunLoadCommand(int32_t command) {
  CoreEqDialogs* dialogs = links_.dialogs.get();
  switch (command) {
    case EQCMD_PRESETS:
    case EQCMD_AUTOLOAD: {
      EqfLibrary* library = command == EQCMD_PRESETS ? presets_.get() : autoLoadPresets_.get();
      if (!library || !dialogs) return false;
      links_.mainWindow->SetMainWindowMode(0x82);
      std::optional<std::u16string> name = dialogs->ShowPresetsDialog(*library);
      // The mode goes back before the answer is looked at, so a cancelled dialog restores it too.
      links_.mainWindow->SetMainWindowMode(1);
      return name && TakeFromLibrary(library, name->c_str(), *name);
    }
    case EQCMD_DEFAULT: {
      const std::u16string name = CoreText(kStrEqDefault);
      return TakeFromLibrary(presets_.get(), name.c_str(), name);
    }
    case EQCMD_FILE: {
      if (!dialogs) return false;
      auto file = dialogs->ShowOpenFileDialog(CoreText(kStrLoadEqf), kEqfFilter);
      if (!file) return false;
      // A temporary library: its first preset is copied into the values, and the user's own
      // presets do not change.
      EqfLibrary imported;
      ReadEqfLibrary(imported, *file);
      return TakeFromLibrary(&imported, nullptr, CoreText(kStrEqCustom));
    }
    case EQCMD_NEXT:
    case EQCMD_PREVIOUS: CyclePreset(command == EQCMD_NEXT); return true;
    default: return false;
  }
}

void EqualizerState::RunSaveCommand(int32_t command) {
  CoreEqDialogs* dialogs = links_.dialogs.get();
  switch (command) {
    case EQCMD_PRESETS:
      if (presets_ && dialogs) {
        links_.mainWindow->SetMainWindowMode(0x82);
        std::optional<std::u16string> name = dialogs->ShowAddPresetDialog(*presets_, u"");
        links_.mainWindow->SetMainWindowMode(1);
        // A cancelled dialog or an empty name keeps the name shown so far.
        if (name && !name->empty()) values_.name = *name;
      }
      break;
    case EQCMD_AUTOLOAD:
      if (autoLoadPresets_ && dialogs) {
        // The dialog starts from the key that AutoLoad looks up for this file. Cancelling clears
        // the shown name, after which EQ_HAS_NAME reads 0.
        std::optional<std::u16string> name = dialogs->ShowAddPresetDialog(*autoLoadPresets_, values_.autoLoadKey);
        values_.name = name ? *name : std::u16string();
      }
      break;
    case EQCMD_DEFAULT:
      if (presets_) {
        // This changes the library in memory; the presets file follows with WritePresets.
        AddEqPreset(*presets_, CoreText(kStrEqDefault), values_.preamp, values_.bands.data());
        values_.name = CoreText(kStrEqDefault);
      }
      break;
    case EQCMD_FILE:
      if (!dialogs) break;
      if (auto file = dialogs->ShowSaveFileDialog(CoreText(kStrSaveEqf), kEqfFilter)) {
        EqfLibrary exported;
        AddEqPreset(exported, u"Entry1", values_.preamp, values_.bands.data());
        WriteEqfLibrary(exported, *file);
      }
      break;
    default: break;
  }
}

}  // namespace orv
