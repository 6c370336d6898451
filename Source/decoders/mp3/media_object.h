#pragma once
// The MP3 decoder's media object: compressed MPEG audio in, 16-bit PCM out, in the shape of a streaming
// media object (types to negotiate, size hints, input and output buffers, flush and discontinuity).
// libmpg123 in feed mode does the decoding. Also the reference-counted media buffer both sides hand
// around, and the pipe through which the decode thread drives the object.
#include <cstdint>
#include <memory>
#include <vector>

#include "metadata/com.h"

namespace orv {

inline constexpr IID kIID_IMediaBuffer = {0x59EFF8B9, 0x938C, 0x4A26, {0x82, 0xF2, 0x95, 0xCB, 0x84, 0xCD, 0xC8, 0x37}};

inline constexpr Guid kMediaMajorAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kMediaSubtypeMp3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kMediaSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kFormatWaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid kGuidNull = {};

// Sizes of the wave format records in the media types (packed, as they are stored).
inline constexpr std::uint32_t kWaveFormatExSize = 18;
inline constexpr std::uint32_t kMpegLayer3FormatSize = 30;

// 16-bit PCM as the object produces it.
struct PcmFormat {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
};

struct MediaType {
  Guid majorType{};
  Guid subtype{};
  Guid formatType{};
  std::vector<std::uint8_t> format;  // the format record's bytes (little-endian fields)
};
// Gives the type an n-byte zeroed format block.
void MoInitMediaType(MediaType* type, std::uint32_t formatBytes);
void MoFreeMediaType(MediaType* type);
// Fills an 18-byte PCM format record; and reads its fields back.
void WritePcmFormat(MediaType* type, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
// False unless the type holds a PCM (tag 1) wave format record.
bool ReadPcmFormat(const MediaType& type, std::uint16_t* channels, std::uint32_t* rate, std::uint16_t* bits);

class MediaBuffer final : public Unknown {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override;
  std::uint32_t AddRef() override { return refs_.Add(); }
  std::uint32_t Release() override;

  // E_FAIL without data or above the maximum.
  HRESULT SetLength(std::uint32_t length);
  HRESULT GetMaxLength(std::uint32_t* out);
  // Either pointer may be null, not both.
  HRESULT GetBufferAndLength(std::uint8_t** data, std::uint32_t* length);

 private:
  friend HRESULT CreateMediaBuffer(const void*, std::uint32_t, bool, MediaBuffer**);
  MediaBuffer() = default;
  ~MediaBuffer();
  RefCount refs_;
  std::uint8_t* data_ = nullptr;
  std::uint32_t max_ = 0;
  std::uint32_t length_ = 0;
  bool owns_ = false;
};

// With copy: a new block of `size` bytes filled from data (zeros when null), length size. Without:
// wraps the caller's data, which must outlive the buffer. E_FAIL for size 0, a null out, or no data to
// wrap; E_OUTOFMEMORY when the block cannot be had.
HRESULT CreateMediaBuffer(const void* data, std::uint32_t size, bool copy, MediaBuffer** out);

class Mp3MediaObject {
 public:
  // Null when the decoding library cannot make a decoder.
  static std::shared_ptr<Mp3MediaObject> Create();
  ~Mp3MediaObject();
  Mp3MediaObject(const Mp3MediaObject&) = delete;
  Mp3MediaObject& operator=(const Mp3MediaObject&) = delete;

  HRESULT GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs);
  // One input type (audio, no subtype chosen) and one output type (PCM, no format block).
  HRESULT GetInputType(std::uint32_t stream, std::uint32_t index, MediaType* out);
  HRESULT SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags);
  HRESULT GetOutputType(std::uint32_t stream, std::uint32_t index, MediaType* out);
  // Any 16-bit PCM layout of one or two channels: the object converts the stream to it.
  HRESULT SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t flags);
  HRESULT GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* lookahead,
                           std::uint32_t* alignment);
  HRESULT GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment);
  HRESULT GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags);
  HRESULT GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags);
  HRESULT AllocateStreamingResources();
  HRESULT FreeStreamingResources();
  // The buffer's bytes, taken over as they are.
  HRESULT ProcessInput(std::uint32_t stream, MediaBuffer* buffer, std::uint32_t flags, std::int64_t time,
                       std::int64_t length);
  // S_OK with PCM in the buffer, S_FALSE when the input so far gives no more, E_FAIL on a decoder error.
  HRESULT ProcessOutput(std::uint32_t flags, MediaBuffer* buffer);
  // Drops all input and output held (a seek follows).
  HRESULT Flush();
  // The input ends here; what is held still comes out.
  HRESULT Discontinuity(std::uint32_t stream);

 private:
  struct Impl;
  explicit Mp3MediaObject(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The decode thread's view of the media object.
class MediaObjectPipe {
 public:
  MediaObjectPipe() = default;
  ~MediaObjectPipe() { Close(); }
  MediaObjectPipe(const MediaObjectPipe&) = delete;
  MediaObjectPipe& operator=(const MediaObjectPipe&) = delete;

  // Sets the object's output to `format` and readies it for streaming.
  HRESULT Open(std::shared_ptr<Mp3MediaObject> object, const PcmFormat& format);
  // n = 0 marks the end of the input (once; a second empty feed is E_FAIL).
  HRESULT Feed(const std::uint8_t* bytes, std::uint32_t n);
  // A new buffer with the next PCM (S_OK or S_FALSE), or a failure with *out null.
  HRESULT Pull(MediaBuffer** out);
  HRESULT Flush();
  void Close();

  std::uint32_t InputSize() const { return inputSize_; }

 private:
  std::shared_ptr<Mp3MediaObject> object_;
  std::uint32_t inputSize_ = 0, outputSize_ = 0;
  std::uint32_t inputAlignment_ = 0, outputAlignment_ = 0, lookahead_ = 0;
  std::uint32_t inputFlags_ = 0, outputFlags_ = 0;
  PcmFormat format_;
  bool discontinuitySent_ = false;
};

}  // namespace orv
