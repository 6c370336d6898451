#pragma once
// The output writers decoders hand their PCM to. The waveOut writer owns the wave-out device: a ring
// of 64 KB blocks, a clock that survives pause and flush, volume and balance, fallback formats for a
// device that refuses the request, and gapless playback (the next track's start is blended into the
// last one's queued tail). The device stays open across tracks of one format.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/audio/wave_out.h"
#include "platform/sync/critical_section.h"

namespace orv {

class Settings;

// Converts PCM of the requested format in place to the device's, where the device has fewer channels
// (stereo to mono), fewer bits (to 16 or to unsigned 8) or a lower rate (frames dropped); returns the
// converted length.
size_t ConvertToDeviceFormat(const plat::audio::WaveFormat& requested, const plat::audio::WaveFormat& device,
                             uint8_t* data, size_t length);

// What the writer asks of the player.
struct WaveOutHost {
  // HOSTMSG_OUTPUT_QUERY with the writer's buffers; the answer is ignored. The device handle goes as
  // a pointer-sized value.
  std::function<int32_t(const void* in, uint32_t inSize, void* out, uint32_t outSize)> outputQuery;
  // PlayerCore::ResolveDeviceVolume: the device's volume 0..255, or -666.
  std::function<int32_t()> resolveDeviceVolume;
};

class WaveOutWriter {
 public:
  static constexpr uint32_t kBlockSize = 65536;

  WaveOutWriter(Settings& settings, WaveOutHost host);
  ~WaveOutWriter();
  WaveOutWriter(const WaveOutWriter&) = delete;
  WaveOutWriter& operator=(const WaveOutWriter&) = delete;

  void SetHost(WaveOutHost host);
  void Init();
  // Closes for good.
  void Quit();
  // Bytes of buffer, or -1.
  int32_t Open(int32_t rate, int32_t channels, int32_t bits);
  void Close() { Close(false); }
  // Blocks until there is room (or the writer is paused).
  int32_t Write(const uint8_t* data, int32_t length);
  int32_t CanWrite();
  int32_t IsPlaying();
  // -1 when a resume finds no device that takes the audio (as Open's -1).
  int32_t Pause(int32_t pause);
  // The last resume found no device (one closed while paused could not be opened again).
  bool ResumeFailed();
  void SetVolume(int32_t volume);
  void SetPan(int32_t pan);
  void Flush(int32_t ms);
  int32_t GetOutputTime();
  int32_t GetWrittenTime();
  // 1 while audio still plays after waiting up to ms (-1: no limit, 0: only look); 0 when all has
  // played, the device then closed.
  int32_t Drain(int32_t ms);
  // Drops what is still queued and closes the device, kept or not: the tail of an ended track that
  // plays out stops at once.
  void StopTail() { Close(true); }
  // After an audio-device change: reopens keeping the unplayed audio. Non-zero on success.
  int32_t Reopen();
  // Ends the hardware delay of a first write under way, and skips any until the next open: the decoder
  // that writes is being stopped. Close, flush, quit and pause do the same.
  void CutHardwareDelay();

  // For tests: the open device, and the formats in use.
  plat::audio::HWAVEOUT DeviceForTest() const { return device_; }
  const plat::audio::WaveFormat& DeviceFormat() const { return deviceFormat_; }
  const plat::audio::WaveFormat& RequestedFormat() const { return requestedFormat_; }
  int32_t Volume() const { return volume_; }
  int32_t Pan() const { return pan_; }

 private:
  struct Block {
    plat::audio::WaveHeader header;
    plat::audio::HWAVEOUT preparedWith = nullptr;
    bool queued = false;
  };
  struct Recent {
    uint8_t* data;
    uint32_t length;
  };

  void Close(bool force);
  int32_t OpenTrack(int32_t rate, int32_t channels, int32_t bits);
  // A new track or device: its first write waits the hardware delay again.
  void ArmHardwareDelay();
  void WaitHardwareDelay(int32_t ms);
  int32_t ServiceBlocks(bool force);
  void Service(bool force) { ServiceBlocks(force); }
  void QueueBlock(Block& block);
  void ApplyVolume();
  void ResetClock();
  void FreeBuffers();
  int64_t BufferedMs();
  int64_t DevicePositionFrames();
  int32_t WrittenTime();
  int32_t OutputTime();
  int64_t ReserveBytes();
  size_t Blend(const uint8_t* data, size_t length, bool* blended);
  bool DeviceAccepts(uint32_t device, const plat::audio::WaveFormat& format);
  int32_t OpenDevice(int32_t rate, int32_t channels, int32_t bits);
  void PauseDevice(bool pause);
  void Restart();
  void QueryHandle();

  Settings& settings_;
  WaveOutHost host_;
  plat::sync::CriticalSection lock_;

  plat::audio::HWAVEOUT device_ = nullptr;
  uint32_t blockSize_ = kBlockSize;
  uint32_t blockCount_ = 0;
  uint8_t* memory_ = nullptr;
  std::vector<Block> blocks_;
  std::deque<Recent> recent_;  // newest first
  std::vector<uint8_t> converted_;
  uint32_t currentBlock_ = 0;  // 1 + index, 0 when every block is in flight
  uint32_t frameSize_ = 0;
  int64_t room_ = 0;
  int64_t queuedBytes_ = 0;
  bool lowFlag_ = false;
  int32_t volume_ = 255;
  int32_t pan_ = 0;
  // The record is packed to its 18 bytes; aligned here so its fields can be read in place.
  alignas(4) plat::audio::WaveFormat deviceFormat_;
  alignas(4) plat::audio::WaveFormat requestedFormat_;

  int64_t baseMs_ = 0;
  int64_t writtenFrames_ = 0;
  int64_t playedBaseFrames_ = 0;
  int64_t lastDevicePosition_ = 0;
  uint32_t lastQueueTick_ = 0;
  uint32_t pausedElapsed_ = 0;
  uint32_t stallTick_ = 0;
  int64_t stallRoom_ = -1;
  bool paused_ = false;
  bool resumeFailed_ = false;
  uint32_t pausedPosition_ = 0;

  bool holdUntilFull_ = false;
  bool holdFirstWrite_ = false;
  // The hardware delay waits with the lock let go; a cut ends it. Counted opens tell the write whether
  // the device it paused is still the one in use.
  std::mutex delayMutex_;
  std::condition_variable delayWake_;
  bool delayCut_ = false;
  uint32_t opens_ = 0;

  int32_t paddingMs_ = 4000;
  int32_t adjustmentAtOpen_ = 0;
  // What the ring was sized for: a kept device is reused only while that still holds.
  bool gaplessAtOpen_ = false;
  int32_t audioBufferAtOpen_ = 0;
  int64_t overlapTotal_ = 0;
  int64_t overlapLeft_ = 0;
  int64_t overlapStartFrame_ = 0;
  bool blendStarted_ = false;
};

// Writer for decoder copies that only read tags: takes everything, plays nothing.
struct NullWriter {
  static void Init();
  static int32_t Open(int32_t, int32_t, int32_t) { return 0x100000; }
  static int32_t Write(const uint8_t*, int32_t length) { return length; }
  static int32_t CanWrite() { return 0x100000; }
  static int32_t Zero() { return 0; }  // isPlaying, pause, getOutputTime, getWrittenTime
};

// Measures decoding speed: takes everything at once and reports the time spent against the audio's
// duration when closed.
class ProfileWriter {
 public:
  explicit ProfileWriter(std::function<void(const char16_t* text)> report) : report_(std::move(report)) {}
  static void Init();
  int32_t Open(int32_t rate, int32_t channels, int32_t bits);
  int32_t Write(const uint8_t* data, int32_t length);
  int32_t CanWrite() const { return 2 * bytesPerSecond_; }
  int32_t GetTime() const;
  void Close();

 private:
  std::function<void(const char16_t*)> report_;
  int32_t bytesPerSecond_ = 0;
  uint32_t startTick_ = 0;
  int64_t bytes_ = 0;
  bool active_ = false;
};

}  // namespace orv
