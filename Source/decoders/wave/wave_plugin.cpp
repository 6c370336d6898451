/*
 * Makes codecs from plug-in modules available to the WAVE decoder. LoadPluginCodecs scans a
 * folder, asks each module for its descriptors and keeps one prototype per usable descriptor in a
 * list shared by the whole file. PluginCodecFactory then hands out a clone of the first prototype
 * that supports a format tag, and the clone forwards each codec call to the descriptor's function
 * slots. Loading must therefore come before the factory is asked, and FreePluginCodecs empties the
 * list again.
 */
#include "decoders/wave/wave_plugin.h"

#include <vector>

#include "platform/folders/folders.h"
#include "platform/modules/modules.h"

namespace orv {
namespace {

namespace mods = plat::modules;

// Built on first use. Its order is load order, which decides the winner when two plug-ins support
// the same tag.
std::vector<std::unique_ptr<WavePluginCodec>>& Prototypes() {
  static std::vector<std::unique_ptr<WavePluginCodec>> list;
  return list;
}

}  // namespace

WavePluginCodec::WavePluginCodec(std::u16string path, WavePluginDescriptor* descriptor)
    : path_(std::move(path)),
      descriptor_(descriptor) {
  // Each object loads the module for itself and frees it in its destructor, apart from the load
  // made during the scan.
  if (!path_.empty()) module_ = mods::LoadLibrary(path_);
}

WavePluginCodec::~WavePluginCodec() {
  // The release function is code inside the module, so it has to run before the module is freed.
  if (descriptor_ && descriptor_->release) descriptor_->release(descriptor_);
  if (module_) mods::FreeLibrary(static_cast<mods::Module>(module_));
}

// The clone loads the module again by path but points at the same descriptor as its prototype.
std::unique_ptr<WavePluginCodec> WavePluginCodec::Clone() const {
  return std::make_unique<WavePluginCodec>(path_, descriptor_);
}

bool WavePluginCodec::Supports(std::uint16_t formatTag) const {
  return descriptor_ && descriptor_->supportsTag && descriptor_->supportsTag(descriptor_, formatTag) != 0;
}

// A plug-in may leave a slot empty; that operation then fails as it would without a descriptor.
std::uint32_t WavePluginCodec::AcceptFormat(const WAVEFORMATEX* in) {
  return descriptor_ && descriptor_->acceptFormat ? descriptor_->acceptFormat(descriptor_, in) : kCodecInvalid;
}

std::uint32_t WavePluginCodec::Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
  return descriptor_ && descriptor_->open ? descriptor_->open(descriptor_, in, out) : kCodecInvalid;
}

std::uint32_t WavePluginCodec::OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) {
  return descriptor_ && descriptor_->outputSize ? descriptor_->outputSize(descriptor_, inBytes, outBytes)
                                                : kCodecInvalid;
}

std::uint32_t WavePluginCodec::PrepareHeader(ACMSTREAMHEADER* header) {
  return descriptor_ && descriptor_->prepareHeader ? descriptor_->prepareHeader(descriptor_, header) : kCodecInvalid;
}

std::uint32_t WavePluginCodec::UnprepareHeader(ACMSTREAMHEADER* header) {
  return descriptor_ && descriptor_->unprepareHeader ? descriptor_->unprepareHeader(descriptor_, header)
                                                     : kCodecInvalid;
}

std::uint32_t WavePluginCodec::Convert(ACMSTREAMHEADER* header) {
  return descriptor_ && descriptor_->convert ? descriptor_->convert(descriptor_, header) : kCodecInvalid;
}

const char16_t* WavePluginCodec::Name() {
  return descriptor_ && descriptor_->name ? descriptor_->name(descriptor_) : nullptr;
}

const char16_t* WavePluginCodec::Describe(std::int32_t index, std::uint32_t* formatTag) {
  return descriptor_ && descriptor_->describe ? descriptor_->describe(descriptor_, index, formatTag) : nullptr;
}

void LoadPluginCodecs(std::u16string_view folder) {
  const std::u16string where = folder.empty() ? plat::folders::ProgramFolder() : std::u16string(folder);
  for (const std::u16string& path : mods::FindModules(where, u"wav_*.so")) {
    mods::Module module = mods::LoadLibrary(path);
    if (!module) continue;
    if (auto get = reinterpret_cast<WavePluginFn>(mods::GetProcAddress(module, kWavePluginExport))) {
      // A plug-in that never answers null stops being asked after this many.
      constexpr std::int32_t kMaxDescriptors = 256;
      for (std::int32_t index = 0; index < kMaxDescriptors; ++index) {
        WavePluginDescriptor* descriptor = get(index);
        if (!descriptor) break;
        // A descriptor of another version is passed over, and the later indexes are still asked;
        // only null ends the loop early.
        if (descriptor->version != kWavePluginVersion) continue;
        Prototypes().push_back(std::make_unique<WavePluginCodec>(path, descriptor));
      }
    }
    // Drops just the scan's own load. Prototypes made above hold theirs, so this must come after
    // they are built.
    mods::FreeLibrary(module);
  }
}

void FreePluginCodecs() { Prototypes().clear(); }

std::size_t PluginCodecCount() { return Prototypes().size(); }

// Returns null when no plug-in takes the tag. The caller owns the clone, and the prototype stays
// in the list for later streams.
std::unique_ptr<WaveCodec> PluginCodecFactory(std::uint16_t formatTag) {
  for (const auto& prototype : Prototypes()) {
    if (prototype->Supports(formatTag)) return prototype->Clone();
  }
  return nullptr;
}

}  // namespace orv
