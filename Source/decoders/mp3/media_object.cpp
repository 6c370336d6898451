/*
 * Turns a pushed MP3 byte stream into 16-bit PCM, with an mpg123 feed handle behind an interface
 * in the style of a DirectX Media Object. The pipe sets the output type, wraps each input block in
 * a counted buffer for the object, and pulls samples back in buffers it creates. The object's
 * input type must be set before the pipe opens, because streaming starts only once both types are
 * known. Input and output meet only in the mpg123 handle: feeding queues bytes, and decoding
 * happens on the pull.
 */
#include "decoders/mp3/media_object.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orv {
namespace {

// Input moves in blocks of this size; output in blocks of eight MPEG-1 stereo frames.
constexpr std::uint32_t kInputSize = 16384;
// 36864 bytes: 1152 samples times 4 bytes for a 16-bit stereo pair, times 8. It divides evenly by
// mono and stereo sample frames, so ProcessOutput trims nothing from it.
constexpr std::uint32_t kOutputSize = 8 * 1152 * 4;

// Bytes are written one at a time, low byte first, so neither the host's byte order nor the
// alignment of p matters. Bits above the low 16 are dropped.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t Get32(const std::uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

// The size test stands before the read of the format tag, so an empty or short block is turned
// down without reading past its end.
bool IsMp3Type(const MediaType& t) {
  return t.majorType == kMediaMajorAudio && t.subtype == kMediaSubtypeMp3 && t.formatType == kFormatWaveFormatEx &&
         t.format.size() >= kWaveFormatExSize && Get16(t.format.data()) == 0x55;
}

}  // namespace

void MoInitMediaType(MediaType* type, std::uint32_t formatBytes) { type->format.assign(formatBytes, 0); }
void MoFreeMediaType(MediaType* type) { type->format.clear(); }

// Fills the format block only; the caller sets the major type, subtype and format type. For 2
// channels, 44100 Hz and 16 bits, align is 2 * 16 / 8 = 4 and the byte rate 44100 * 4 = 176400.
void WritePcmFormat(MediaType* type, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  MoInitMediaType(type, kWaveFormatExSize);
  std::uint8_t* f = type->format.data();
  const std::uint32_t align = channels * bits / 8u;
  Put16(f, 1);
  Put16(f + 2, channels);
  Put32(f + 4, rate);
  Put32(f + 8, rate * align);
  Put16(f + 12, align);
  Put16(f + 14, bits);
  Put16(f + 16, 0);
}

// On false the three outputs are left untouched. Major type and subtype are not looked at here, so
// SetOutputType tests them itself.
bool ReadPcmFormat(const MediaType& type, std::uint16_t* channels, std::uint32_t* rate, std::uint16_t* bits) {
  if (type.formatType != kFormatWaveFormatEx || type.format.size() < kWaveFormatExSize) return false;
  const std::uint8_t* f = type.format.data();
  if (Get16(f) != 1) return false;
  *channels = static_cast<std::uint16_t>(Get16(f + 2));
  *rate = Get32(f + 4);
  *bits = static_cast<std::uint16_t>(Get16(f + 14));
  return true;
}

// ---- MediaBuffer ----------------------------------------------------------------------------------------

MediaBuffer::~MediaBuffer() {
  // A buffer that merely wraps the caller's memory leaves it alone; that memory must outlive the
  // last reference.
  if (owns_) delete[] data_;
}

HRESULT MediaBuffer::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_FAIL;
  if (iid == kIID_IUnknown || iid == kIID_IMediaBuffer) {
    AddRef();
    *out = this;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t MediaBuffer::Release() {
  // The count is kept in a local because no member may be read once the object has deleted itself.
  const std::uint32_t n = refs_.Drop();
  if (n == 0) delete this;
  return n;
}

// Marks how many bytes are valid and moves no memory. A length above the capacity is refused and
// the old one stays.
HRESULT MediaBuffer::SetLength(std::uint32_t length) {
  if (!data_ || length > max_) return E_FAIL;
  length_ = length;
  return S_OK;
}

HRESULT MediaBuffer::GetMaxLength(std::uint32_t* out) {
  if (!out) return E_POINTER;
  *out = max_;
  return S_OK;
}

HRESULT MediaBuffer::GetBufferAndLength(std::uint8_t** data, std::uint32_t* length) {
  // Either pointer may be null, but not both: ProcessOutput asks for the data alone.
  if (!data && !length) return E_POINTER;
  if (data) *data = data_;
  if (length) *length = length_;
  return S_OK;
}

// Has three modes: copy with data duplicates it, copy with null data gives a zeroed block, and no
// copy wraps the caller's memory. The caller ends its use of the result with Release.
HRESULT CreateMediaBuffer(const void* data, std::uint32_t size, bool copy, MediaBuffer** out) {
  if (size == 0 || !out) return E_FAIL;
  *out = nullptr;
  if (!copy && !data) return E_FAIL;
  auto* b = new (std::nothrow) MediaBuffer();
  if (!b) return E_OUTOFMEMORY;
  if (copy) {
    b->data_ = new (std::nothrow) std::uint8_t[size];
    if (!b->data_) {
      b->Release();
      return E_OUTOFMEMORY;
    }
    b->owns_ = true;
    if (data) {
      std::memcpy(b->data_, data, size);
    } else {
      std::memset(b->data_, 0, size);
    }
  } else {
    b->data_ = static_cast<std::uint8_t*>(const_cast<void*>(data));
  }
  b->max_ = size;
  // A new buffer counts as full, which suits input; Pull resets the length to 0 before decoding
  // into one.
  b->length_ = size;
  std::uint32_t max = 0;
  if (Failed(b->GetMaxLength(&max)) || max != size) {
    b->Release();
    return E_FAIL;
  }
  *out = b;
  return S_OK;
}

// ---- Mp3MediaObject --------------------------------------------------------------------------------------

struct Mp3MediaObject::Impl {
  mpg123_handle* handle = nullptr;
  // Records only that an MP3 type was accepted; the type itself is not kept.
  bool inputSet = false;
  bool outputSet = false;
  // True while a feed is open on the handle, so that each open is matched by one close.
  bool streaming = false;
  PcmFormat output;
};

Mp3MediaObject::Mp3MediaObject(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Mp3MediaObject::~Mp3MediaObject() {
  if (impl_->streaming) mpg123_close(impl_->handle);
  mpg123_delete(impl_->handle);
}

std::shared_ptr<Mp3MediaObject> Mp3MediaObject::Create() {
  auto impl = std::make_unique<Impl>();
  int error = MPG123_OK;
  impl->handle = mpg123_new(nullptr, &error);
  if (!impl->handle) return nullptr;
  // Quiet, and no give-up on junk: the stream analysis already found frames in this stream.
  if (mpg123_param(impl->handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
      mpg123_param(impl->handle, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK) {
    // Impl has no destructor that frees the handle, and no Mp3MediaObject owns it yet, so it must
    // be deleted by hand.
    mpg123_delete(impl->handle);
    return nullptr;
  }
  return std::shared_ptr<Mp3MediaObject>(new Mp3MediaObject(std::move(impl)));
}

HRESULT Mp3MediaObject::GetStreamCount(std::uint32_t* inputs, std::uint32_t* outputs) {
  if (!inputs || !outputs) return E_POINTER;
  *inputs = *outputs = 1;
  return S_OK;
}

HRESULT Mp3MediaObject::GetInputType(std::uint32_t stream, std::uint32_t index, MediaType* out) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (index != 0) return DMO_E_NO_MORE_ITEMS;
  if (out) *out = MediaType{};  // major type and subtype left open: any MPEG audio
  return S_OK;
}

HRESULT Mp3MediaObject::SetInputType(std::uint32_t stream, const MediaType* type, std::uint32_t) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!type || !IsMp3Type(*type)) return DMO_E_INVALIDTYPE;
  impl_->inputSet = true;
  return S_OK;
}

// The offered type has an empty format block: the caller must add rate, channels and bits before
// passing it to SetOutputType.
HRESULT Mp3MediaObject::GetOutputType(std::uint32_t stream, std::uint32_t index, MediaType* out) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!impl_->inputSet) return DMO_E_TYPE_NOT_SET;
  if (index != 0) return DMO_E_NO_MORE_ITEMS;
  if (out) {
    *out = MediaType{};
    out->majorType = kMediaMajorAudio;
    out->subtype = kMediaSubtypePcm;
  }
  return S_OK;
}

HRESULT Mp3MediaObject::SetOutputType(std::uint32_t stream, const MediaType* type, std::uint32_t) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!type || type->majorType != kMediaMajorAudio || type->subtype != kMediaSubtypePcm) return DMO_E_INVALIDTYPE;
  std::uint16_t channels = 0, bits = 0;
  std::uint32_t rate = 0;
  // Accepts, for example, 44100 Hz stereo at 16 bits, and refuses 24 bits or 96000 Hz.
  if (!ReadPcmFormat(*type, &channels, &rate, &bits) || bits != 16 || channels < 1 || channels > 2 || rate < 8000 ||
      rate > 48000) {
    return DMO_E_INVALIDTYPE;
  }
  // Clears mpg123's list of allowed formats so that the one added next is the only one. Otherwise
  // the decoder could deliver a format other than the one agreed.
  mpg123_format_none(impl_->handle);
  if (mpg123_format(impl_->handle, static_cast<long>(rate), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                    MPG123_ENC_SIGNED_16) != MPG123_OK) {
    return DMO_E_INVALIDTYPE;
  }
  impl_->output = {channels, rate};
  impl_->outputSet = true;
  return S_OK;
}

HRESULT Mp3MediaObject::GetInputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* lookahead,
                                         std::uint32_t* alignment) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!size || !lookahead || !alignment) return E_POINTER;
  *size = kInputSize;
  *lookahead = 0;
  *alignment = 1;
  return S_OK;
}

HRESULT Mp3MediaObject::GetOutputSizeInfo(std::uint32_t stream, std::uint32_t* size, std::uint32_t* alignment) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!size || !alignment) return E_POINTER;
  *size = kOutputSize;
  *alignment = 1;
  return S_OK;
}

HRESULT Mp3MediaObject::GetInputStreamInfo(std::uint32_t stream, std::uint32_t* flags) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!flags) return E_POINTER;
  *flags = 0;
  return S_OK;
}

HRESULT Mp3MediaObject::GetOutputStreamInfo(std::uint32_t stream, std::uint32_t* flags) {
  return GetInputStreamInfo(stream, flags);
}

// A repeated call while streaming returns S_OK and leaves the open feed, with its queued bytes, as
// it is.
HRESULT Mp3MediaObject::AllocateStreamingResources() {
  if (!impl_->inputSet || !impl_->outputSet) return DMO_E_TYPE_NOT_SET;
  if (impl_->streaming) return S_OK;
  if (mpg123_open_feed(impl_->handle) != MPG123_OK) return E_FAIL;
  impl_->streaming = true;
  return S_OK;
}

// May be called repeatedly. Both types stay set, so AllocateStreamingResources can start again
// without new negotiation.
HRESULT Mp3MediaObject::FreeStreamingResources() {
  if (impl_->streaming) mpg123_close(impl_->handle);
  impl_->streaming = false;
  return S_OK;
}

HRESULT Mp3MediaObject::ProcessInput(std::uint32_t stream, MediaBuffer* buffer, std::uint32_t, std::int64_t,
                                     std::int64_t) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!buffer) return E_POINTER;
  if (!impl_->streaming) return DMO_E_TYPE_NOT_SET;
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  if (Failed(buffer->GetBufferAndLength(&data, &length))) return E_FAIL;
  if (length == 0) return S_OK;
  // mpg123 copies the bytes into its own queue, so the caller may release the buffer on return.
  // Nothing is decoded yet.
  return mpg123_feed(impl_->handle, data, length) == MPG123_OK ? S_OK : E_FAIL;
}

// S_OK means the buffer holds samples, S_FALSE that more input is needed, and a failure code that
// decoding broke.
HRESULT Mp3MediaObject::ProcessOutput(std::uint32_t, MediaBuffer* buffer) {
  if (!buffer) return E_POINTER;
  if (!impl_->streaming) return DMO_E_TYPE_NOT_SET;
  std::uint8_t* data = nullptr;
  std::uint32_t max = 0;
  if (Failed(buffer->GetBufferAndLength(&data, nullptr)) || Failed(buffer->GetMaxLength(&max))) return E_FAIL;
  // Whole sample frames only.
  const std::uint32_t frame = 2u * impl_->output.channels;
  // Streaming requires an output type, so channels is 1 or 2 and frame is never zero. With stereo,
  // a capacity of 4098 bytes is cut to 4096.
  max -= max % frame;
  std::size_t done = 0;
  int r = MPG123_OK;
  // A format notice carries no samples; the next call does.
  for (int tries = 0; tries < 4; ++tries) {
    r = mpg123_read(impl_->handle, data, max, &done);
    if (r != MPG123_NEW_FORMAT || done != 0) break;
  }
  done = std::min<std::size_t>(done, max);
  buffer->SetLength(static_cast<std::uint32_t>(done));
  // Samples take precedence over the status: a read that yields bytes and also asks for more input
  // is S_OK, and a later empty read reports S_FALSE.
  if (done > 0) return S_OK;
  if (r == MPG123_NEED_MORE || r == MPG123_DONE || r == MPG123_OK || r == MPG123_NEW_FORMAT) return S_FALSE;
  return E_FAIL;
}

HRESULT Mp3MediaObject::Flush() {
  if (!impl_->streaming) return S_OK;
  // Closing and reopening the feed discards queued bytes and decoder state, so data from before a
  // jump cannot mix with what follows. The chosen output format stays in the handle.
  mpg123_close(impl_->handle);
  if (mpg123_open_feed(impl_->handle) != MPG123_OK) {
    // No feed is open now, so the flag must drop; ProcessInput and ProcessOutput then refuse work.
    impl_->streaming = false;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT Mp3MediaObject::Discontinuity(std::uint32_t stream) {
  if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
  return S_OK;
}

// ---- MediaObjectPipe ----------------------------------------------------------------------------------------

HRESULT MediaObjectPipe::Open(std::shared_ptr<Mp3MediaObject> object, const PcmFormat& format) {
  // An earlier object is let go first. If a later step fails, the pipe stays closed, since object_
  // is assigned only near the end.
  Close();
  if (!object) return E_FAIL;
  MediaType type;
  type.majorType = kMediaMajorAudio;
  type.subtype = kMediaSubtypePcm;
  type.formatType = kFormatWaveFormatEx;
  WritePcmFormat(&type, format.channels, format.sampleRate, 16);
  if (Failed(object->SetOutputType(0, &type, 0))) return E_FAIL;
  if (Failed(object->GetInputSizeInfo(0, &inputSize_, &lookahead_, &inputAlignment_)) ||
      Failed(object->GetOutputSizeInfo(0, &outputSize_, &outputAlignment_)) || inputSize_ == 0 || outputSize_ == 0) {
    return E_FAIL;
  }
  object->GetOutputStreamInfo(0, &outputFlags_);
  object->GetInputStreamInfo(0, &inputFlags_);
  if (Failed(object->AllocateStreamingResources())) return E_FAIL;
  // Stored only after streaming has started, so a non-null object_ tells Feed and Pull that the
  // pipe is open.
  object_ = std::move(object);
  format_ = format;
  discontinuitySent_ = false;
  return S_OK;
}

HRESULT MediaObjectPipe::Feed(const std::uint8_t* bytes, std::uint32_t n) {
  if (!object_) return E_FAIL;
  // An empty block marks the end of input. It is accepted once, and a second one fails until Flush
  // or Open clears the flag.
  if (n == 0) {
    if (discontinuitySent_) return E_FAIL;
    discontinuitySent_ = true;
    return object_->Discontinuity(0);
  }
  MediaBuffer* buffer = nullptr;
  if (Failed(CreateMediaBuffer(bytes, n, true, &buffer))) return E_FAIL;
  const HRESULT r = object_->ProcessInput(0, buffer, 0, 0, 0);
  // Drops the pipe's own reference whether or not the object took the data.
  buffer->Release();
  return r;
}

// On S_OK and S_FALSE alike the caller receives a buffer and must release it; with S_FALSE its
// length is 0. On failure the output stays null.
HRESULT MediaObjectPipe::Pull(MediaBuffer** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object_) return E_FAIL;
  MediaBuffer* buffer = nullptr;
  if (Failed(CreateMediaBuffer(nullptr, outputSize_, true, &buffer))) return E_FAIL;
  buffer->SetLength(0);
  const HRESULT r = object_->ProcessOutput(0, buffer);
  if (Failed(r)) {
    buffer->Release();
    return r;
  }
  *out = buffer;
  return r;
}

HRESULT MediaObjectPipe::Flush() {
  // Lets the end of input be signalled again after a jump to another position.
  discontinuitySent_ = false;
  return object_ ? object_->Flush() : E_FAIL;
}

void MediaObjectPipe::Close() {
  if (!object_) return;
  object_->Discontinuity(0);
  // The object is shared, so its feed is closed explicitly here instead of waiting for the last
  // owner to let go.
  object_->FreeStreamingResources();
  object_.reset();
}

}  // namespace orv
