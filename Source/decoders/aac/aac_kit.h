#pragma once
// The AAC codec kit: a small decoder object over FAAD2 with the record the decoder exchanges with it.
// The program fills the input, the kit decodes one frame a call into two output blocks (the second
// one used only when spectral band replication doubles the output rate).
#include <cstdint>
#include <memory>
#include <vector>

namespace orv::aac {

inline constexpr std::uint32_t kAacInputCapacity = 1536;
inline constexpr std::uint32_t kAacOutputBlock = 8192;  // two halves, one per output block
inline constexpr std::uint32_t kAacFrameLength = 1024;

// Results of Decode.
inline constexpr std::int32_t kKitOk = 0;
inline constexpr std::int32_t kKitNoOutput = 1;   // the frame gave nothing (skipped or unusable)
inline constexpr std::int32_t kKitNeedInput = 2;  // the frame at the input is not complete yet
inline constexpr std::int32_t kKitLostSync = 30;  // no ADTS frame starts at the input
inline constexpr std::int32_t kKitInitFailed = -2;

struct AacCodecRecord {
  std::uint8_t* input = nullptr;  // set by the program
  std::uint32_t inputValid = 0;
  std::uint32_t inputCapacity = 0;
  std::int16_t* output1 = nullptr;  // 16-bit interleaved PCM
  std::int16_t* output2 = nullptr;
  std::uint32_t upsampling = 1;  // 2: each frame fills both output blocks
  std::uint32_t desiredChannels = 2;
  std::uint32_t inputUsed = 0;
  std::uint32_t remainderBits = 0;
  std::uint32_t sampleRate = 0;  // of the output
  std::uint32_t bitRate = 0;     // bits per second
  std::uint32_t channels = 0;
  std::uint32_t frameLength = 0;  // samples per channel of one output block
};

// An ADTS frame header starts with 0xFF and a byte whose high four bits are all set.
inline bool IsAdtsSync(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0; }
// Where an ADTS sync word lies in data[from, valid), looking while the position is below valid - 32;
// -1 when there is none.
std::int64_t FindAdtsSync(const std::uint8_t* data, std::uint32_t from, std::uint32_t valid);

class AacKitDecoder {
 public:
  // Null when memory is short.
  static std::unique_ptr<AacKitDecoder> Create();
  ~AacKitDecoder();
  AacKitDecoder(const AacKitDecoder&) = delete;
  AacKitDecoder& operator=(const AacKitDecoder&) = delete;

  AacCodecRecord& record() { return record_; }
  // The first call initialises the kit and configures it from an audio specific configuration in the
  // input (0 without decoding), or, when the input holds none, decodes the first ADTS frame. Later
  // calls decode one frame.
  std::int32_t Decode();
  // Back to the creation state with the same buffers; the input's content stays, valid and used are 0.
  void Restart();
  // A raw ADTS stream: the input never holds a configuration, whatever its bytes look like.
  void SetAdtsOnly(bool adtsOnly) { adtsOnly_ = adtsOnly; }
  // For a seek in a stream configured from a configuration: the decoder starts afresh from it, as at the
  // stream's start, so what follows the seek never depends on how far decoding had got (the noise
  // substitution's generator, the frames seen). False, changing nothing, when that cannot be done.
  bool RestartDecoding();

 private:
  AacKitDecoder() = default;
  std::int32_t Initialise();
  std::int32_t Configure();
  std::int32_t DecodeFrame();
  std::int32_t StartAdts();
  void ResetBuffer();

  void* handle_ = nullptr;
  bool firstCall_ = true;
  bool started_ = false;  // the kit knows the stream's format
  bool adtsOnly_ = false;
  bool rawFrames_ = false;  // configured from a configuration: each input is one whole frame
  std::unique_ptr<std::uint8_t[]> input_;
  std::unique_ptr<std::int16_t[]> output_;
  AacCodecRecord record_;
  std::uint64_t frames_ = 0;
  std::uint64_t frameBytes_ = 0;
  std::uint32_t coreRate_ = 0;
  std::vector<std::uint8_t> configuration_;  // the audio specific configuration the kit was set up with
};

}  // namespace orv::aac
