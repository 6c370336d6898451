// links: gen_suite_code metadata
// A stored thumbnail as the library would hand it back: the first byte is the header blob's length, the
// next that many bytes are the header, the rest the pixel blob. The loader makes a DIB only from a record
// that agrees with itself and with the bits, and never reads or writes past either blob.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gen_suite/thumbnail_maker.h"
#include "metadata/media_item.h"
#include "platform/gdi/gdi.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/media_library.h"

namespace {

using orv::HRESULT;

// A library of one service item; everything else fails.
class OneItemLibrary final : public orv::MediaLibrary {
 public:
  orv::MediaItem* item = nullptr;
  HRESULT QueryInterface(const orv::IID&, void**) override { return orv::E_NOINTERFACE; }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  HRESULT GetStatus(orv::LibraryStatus*) override { return orv::E_FAIL; }
  HRESULT HasSource(const char16_t*) override { return orv::E_FAIL; }
  HRESULT OpenItem(const char16_t*, std::int32_t, std::int32_t, orv::MediaItem**) override { return orv::E_FAIL; }
  HRESULT CommitItem(orv::MediaItem*) override { return orv::E_FAIL; }
  HRESULT DeleteSource(const char16_t*) override { return orv::E_FAIL; }
  HRESULT OpenServiceItem(const char16_t*, orv::MediaItem** out, std::int32_t* created) override {
    *created = 0;
    item->AddRef();
    *out = item;
    return orv::S_OK;
  }
  HRESULT DeleteServiceItem(const char16_t*) override { return orv::E_FAIL; }
  HRESULT CreateItem(orv::MediaItem**) override { return orv::E_FAIL; }
  HRESULT QueryValues(orv::MediaItem*, orv::ValueList**) override { return orv::E_FAIL; }
  HRESULT QueryItems(orv::MediaItem*, orv::MediaCollection**) override { return orv::E_FAIL; }
  HRESULT Subscribe(std::int32_t, std::uint32_t, orv::LibraryEventProc, void*) override { return orv::E_FAIL; }
  HRESULT Unsubscribe(std::int32_t, std::uint32_t, orv::LibraryEventProc, void*) override { return orv::E_FAIL; }
  HRESULT DeleteServicePrefix(const char16_t*) override { return orv::E_FAIL; }
};

OneItemLibrary g_library;

std::int32_t Host(std::uint32_t id, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (id != orv::HOSTMSG_GET_LIBRARY || outSize != sizeof(void*)) return orv::kHostMsgFailed;
  orv::MediaLibrary* library = &g_library;
  std::memcpy(out, &library, sizeof library);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t headerSize = std::min<std::size_t>(data[0], size - 1);
  const std::uint8_t* header = data + 1;
  const std::uint8_t* bits = header + headerSize;
  const std::size_t bitsSize = size - 1 - headerSize;

  orv::MediaItem* item = orv::CreateMemoryMediaItem();
  if (headerSize) item->SetBlob(gen_suite::TAG_THUMB_HEADER, header, static_cast<std::uint32_t>(headerSize));
  if (bitsSize) item->SetBlob(gen_suite::TAG_THUMB_BITS, bits, static_cast<std::uint32_t>(bitsSize));
  g_library.item = item;
  orv::ThumbnailMaker* maker = gen_suite::NewThumbnailMaker(Host);
  plat::gdi::HBITMAP out = nullptr;
  if (maker->LoadThumbnail(u"k", &out) == orv::S_OK) {
    const auto format = gen_suite::ParseThumbnailRecord({header, headerSize}, bitsSize);
    plat::gdi::DIBSECTION d;
    if (!format || plat::gdi::GetObject(out, sizeof d, &d) != static_cast<int>(sizeof d) ||
        d.dsBmih.biSizeImage != bitsSize || std::memcmp(d.dsBm.bmBits, bits, bitsSize) != 0)
      __builtin_trap();
    plat::gdi::DeleteObject(out);
  } else if (out) {
    __builtin_trap();
  }
  maker->Release();
  item->Release();
  return 0;
}
