/*
 * Lets the loaders read a picture from memory or from a Stream through the BMP reader's callback
 * table, where the handle is simply the source's own address, so opening allocates nothing,
 * closing does nothing and the caller must keep the source alive.
 */
#include "skin/image_sources.h"

#include <algorithm>
#include <cstring>

namespace orv {

uint32_t MemoryGetData(void* buffer, uint32_t count, void* source) {
  auto& m = *static_cast<MemoryImageSource*>(source);
  // The inner minimum stops the unsigned subtraction from wrapping: position 12 in 10 bytes leaves
  // 0.
  const uint32_t n = std::min(count, m.size - std::min(m.position, m.size));
  // An empty source may have a null base, so nothing is copied for 0 bytes.
  if (n) std::memcpy(buffer, m.base + m.position, n);
  m.position += n;
  return n;
}

uint32_t MemorySeekTo(MemoryImageSource& source, int64_t offset, uint32_t origin) {
  const int64_t from = origin == 1 ? int64_t{source.position} : origin == 2 ? int64_t{source.size} : 0;
  // The sum is 64-bit and clamped: 20 forward from 90 in 100 bytes stops at 100.
  source.position = static_cast<uint32_t>(std::clamp<int64_t>(from + offset, 0, source.size));
  return source.position;
}

namespace {

DibHandle OpenSame(const void* source) { return source ? reinterpret_cast<DibHandle>(source) : kDibInvalidHandle; }
void CloseNothing(DibHandle) {}

int MemoryRead(DibHandle handle, void* buffer, uint32_t count, uint32_t* read, void*) {
  const uint32_t n = MemoryGetData(buffer, count, reinterpret_cast<void*>(handle));
  if (read) *read = n;
  // The end of the data is still success, with *read short or 0.
  return 1;
}
uint32_t MemorySeek(DibHandle handle, int32_t distance, int32_t*, uint32_t origin) {
  return MemorySeekTo(*reinterpret_cast<MemoryImageSource*>(handle), distance, origin);
}

int StreamRead(DibHandle handle, void* buffer, uint32_t count, uint32_t* read, void*) {
  uint32_t n = 0;
  const HRESULT hr = reinterpret_cast<Stream*>(handle)->Read(buffer, count, &n);
  if (read) *read = Failed(hr) ? 0 : n;
  return Failed(hr) ? 0 : 1;
}
uint32_t StreamSeek(DibHandle handle, int32_t distance, int32_t*, uint32_t origin) {
  uint64_t position = 0;
  if (Failed(reinterpret_cast<Stream*>(handle)->Seek(distance, origin, &position))) return kDibSeekFailed;
  return static_cast<uint32_t>(position);
}

constexpr DibSourceCallbacks kMemorySource{OpenSame, MemoryRead, MemorySeek, CloseNothing};
constexpr DibSourceCallbacks kStreamSource{OpenSame, StreamRead, StreamSeek, CloseNothing};

}  // namespace

const DibSourceCallbacks& MemoryDibSource() { return kMemorySource; }
const DibSourceCallbacks& StreamDibSource() { return kStreamSource; }

}  // namespace orv
