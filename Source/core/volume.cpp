// Volume, balance and mute: the core keeps the user's volume and hands it to the current decoder, which
// passes it to its writer and so to the audio device. Everything runs on the user-interface thread.
#include <algorithm>

#include "core/neighbours/skin_view.h"
#include "core/player_core.h"
#include "platform/audio/wave_out.h"
#include "platform/device/device.h"
#include "platform/registry/registry.h"

namespace orv {
namespace {

// Remote query codes of HOSTREQ_QUERY_CHANGED.
constexpr int32_t kQueryVolume = 110;
constexpr int32_t kQueryMute = 131;
constexpr int32_t kQueryBalance = 140;

// Volumes a device reports when it cannot tell: every such answer is as good as none.
bool IsPlaceholderVolume(uint32_t volume) {
  return volume == 0xFFFFFFFFu || volume == 0xFFFF0000u || volume == 0x0000FFFFu;
}

// The stored system volume, -1 when the value is missing; false when the key does not open.
bool ReadStoredSystemVolume(uint32_t* volume) {
  plat::registry::HKEY key{};
  if (plat::registry::RegOpenKeyEx(plat::registry::HKEY_CURRENT_USER, u"ControlPanel\\Volume", &key) !=
      plat::ERROR_SUCCESS)
    return false;
  uint32_t value = 0;
  uint32_t type = 0;
  uint32_t size = sizeof value;
  if (plat::registry::RegQueryValueEx(key, u"Volume", &type, &value, &size) != plat::ERROR_SUCCESS ||
      type != plat::registry::REG_DWORD || size != sizeof value)
    value = 0xFFFFFFFFu;
  plat::registry::RegCloseKey(key);
  *volume = value;
  return true;
}

}  // namespace

void PlayerCore::NotifyQueryChanged(int32_t query) {
  modules_->SendRequest(CoreRequest::QueryChanged, &query, sizeof query, nullptr, nullptr);
}

int32_t PlayerCore::GetDeviceVolume() {
  namespace audio = plat::audio;
  // The probe asks the mapper for the volume it would play at; the format is the smallest one, with
  // the derived fields left 0 as the device's own probe leaves them.
  audio::WaveFormat probe{};
  probe.formatTag = audio::WAVE_FORMAT_PCM;
  probe.channels = 1;
  probe.samplesPerSec = 11025;
  probe.bitsPerSample = 8;
  audio::HWAVEOUT probeDevice = nullptr;
  uint32_t volume = 0xFFFFFFFFu;
  if (audio::waveOutOpen(&probeDevice, audio::WAVE_MAPPER, &probe, 0, 0, audio::CALLBACK_NULL) !=
          audio::MMSYSERR_NOERROR ||
      audio::waveOutGetVolume(probeDevice, &volume) != audio::MMSYSERR_NOERROR)
    volume = 0xFFFFFFFFu;

  uint32_t device0 = 0;
  if (audio::waveOutGetVolume(nullptr, &device0) != audio::MMSYSERR_NOERROR && !ReadStoredSystemVolume(&device0))
    device0 = static_cast<uint32_t>(volume_) << 8;
  const int major = plat::device::OsVersionMajor();
  if (IsPlaceholderVolume(volume) && (major > 3 || (major == 3 && plat::device::PlatformType() != u"PocketPC")))
    volume = device0;
  if (probeDevice) audio::waveOutClose(probeDevice);
  if (major >= 4 && !settings_.useSystemVolume) volume = static_cast<uint32_t>(settings_.ourVolume) << 8;
  return static_cast<int32_t>(std::max(volume & 0xFFFF, volume >> 16) >> 8);
}

int32_t PlayerCore::ResolveDeviceVolume() {
  const int32_t device = GetDeviceVolume();
  return device == volume_ ? kVolumeFromDevice : device;
}

void PlayerCore::SetVolume(int32_t volume) {
  if (shutDown_) return;
  if (volume == kVolumeFromDevice) {
    if (muted_) return;
    volume = GetDeviceVolume();
  }
  volume_ = std::clamp(volume, 0, 255);
  DecModule* decoder = CurrentDecoder();
  if (decoder && decoder->setVolume) decoder->setVolume(muted_ ? 0 : volume_);
  settings_.ourVolume = volume_;
  if (skinView_) skinView_->UpdateVolume();
  NotifyQueryChanged(kQueryVolume);
}

void PlayerCore::SetPan(int32_t pan) {
  if (shutDown_) return;
  if (pan == kVolumeFromDevice) pan = settings_.panning;
  settings_.panning = std::clamp(pan, -128, 128);
  DecModule* decoder = CurrentDecoder();
  if (decoder && decoder->setPan) decoder->setPan(settings_.panning);
  NotifyQueryChanged(kQueryBalance);
}

void PlayerCore::SetMute(bool on) {
  if (shutDown_) return;
  muted_ = on ? 1 : 0;
  SetVolume(volume_);
  if (skinView_) skinView_->UpdateMute();
  NotifyQueryChanged(kQueryMute);
}

}  // namespace orv
