#pragma once
// Codecs from plug-in libraries: prototypes loaded at the decoder's init, cloned for each play.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "decoders/wave/wave_codec.h"
#include "pluginapi/wave_codec_plugin.h"

namespace orv {

class WavePluginCodec final : public WaveCodec {
 public:
  // Takes its own reference on the library at `path` (none when path is empty).
  WavePluginCodec(std::u16string path, WavePluginDescriptor* descriptor);
  ~WavePluginCodec() override;
  WavePluginCodec(const WavePluginCodec&) = delete;
  WavePluginCodec& operator=(const WavePluginCodec&) = delete;

  // A new wrapper of the same library and descriptor with its own library reference.
  std::unique_ptr<WavePluginCodec> Clone() const;
  bool Supports(std::uint16_t formatTag) const;
  const std::u16string& Path() const { return path_; }

  std::uint32_t AcceptFormat(const WAVEFORMATEX* in) override;
  std::uint32_t Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override;
  std::uint32_t OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) override;
  std::uint32_t PrepareHeader(ACMSTREAMHEADER* header) override;
  std::uint32_t UnprepareHeader(ACMSTREAMHEADER* header) override;
  std::uint32_t Convert(ACMSTREAMHEADER* header) override;
  const char16_t* Name() override;
  const char16_t* Describe(std::int32_t index, std::uint32_t* formatTag) override;

 private:
  void* module_ = nullptr;  // plat::modules::Module
  std::u16string path_;
  WavePluginDescriptor* descriptor_;
};

// Loads every wav_*.so of `folder` (the program folder by default) and appends a prototype for each
// version-2 descriptor. Libraries that do not load or give no such descriptor are skipped.
void LoadPluginCodecs(std::u16string_view folder = {});
// Deletes every prototype.
void FreePluginCodecs();
std::size_t PluginCodecCount();

// A clone of the first prototype (in load order) that supports the tag; null when none does.
std::unique_ptr<WaveCodec> PluginCodecFactory(std::uint16_t formatTag);

}  // namespace orv
