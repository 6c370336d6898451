// links: decoders
// Damaged ASF files through the WMA decoder kit: open, header, content description, decode and a seek.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoders/wma/wma_kit.h"

namespace {

// Runs one input through the kit's whole life without copying it. Bytes lends the fuzzer's buffer
// to the kit, which gets it back as the user pointer of the Read and Size callbacks. After a
// successful Init and Open, the header and description are fetched once and at most 64 packets are
// decoded.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
};

std::uint32_t Read(void* user, std::int64_t offset, std::uint32_t size, const std::uint8_t** out) {
  const auto* b = static_cast<const Bytes*>(user);
  // At or past the end nothing is lent and `*out` stays as it was. Near the end the count is cut:
  // with 10 bytes, offset 8 and size 4 give 2.
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= b->size) return 0;
  *out = b->data + offset;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, b->size - static_cast<std::uint64_t>(offset)));
}

std::int64_t Size(void* user) { return static_cast<std::int64_t>(static_cast<const Bytes*>(user)->size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes{data, size};
  std::atomic<std::uint32_t> abort{0};
  orv::wmakit::Kit kit;
  orv::wmakit::Source source{Read, Size, &bytes, true, &abort};
  if (kit.Init(source) != orv::wmakit::kOk || kit.Open() != orv::wmakit::kOk) return 0;
  orv::wmakit::HeaderInfo info;
  orv::wmakit::ContentDescription description;
  kit.GetHeaderInfo(&info);
  kit.GetContentDescription(&description);
  std::vector<std::int16_t> pcm(4096 * 2);
  for (int packet = 0; packet < 64; ++packet) {
    if (packet == 32) kit.Seek(info.durationMs / 2);
    const std::uint32_t r = kit.DecodePacket();
    if (r == orv::wmakit::kEndOfData) break;
    // `r` does not change in here, so it is GetPcm running dry that ends the loop; a packet that
    // failed skips it and the next one is tried.
    while (r == orv::wmakit::kOk && kit.GetPcm(pcm.data(), 4096) > 0) {
    }
  }
  kit.EndedShort();
  return 0;
}
