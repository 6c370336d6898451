/*
 * Serves the host's requests for artwork objects and marks the artwork id cache as stale when the
 * library changes. Init registers the request handler, the started event adds the library
 * subscriptions, and quit takes both back. A valid request builds a new object and passes it on
 * through HandOut, which leaves the caller with its only outside reference.
 */
#include "gen_suite/album_art.h"

#include <cstring>
#include <string>

#include "gen_suite/host.h"
#include "gen_suite/records.h"
#include "gen_suite/thumbnail_maker.h"
#include "pluginapi/host_requests.h"

namespace gen_suite {

namespace {

constexpr std::uint32_t kAlbumArtRecord = 7;
constexpr char16_t kGuardName[] = u"OrvantoArtworkPlugin";
constexpr std::uint32_t kProbeBit = 0x8000;

// Both directions name the same callback and null context, so that Unsubscribe finds what
// Subscribe added. Without a library it does nothing.
void Subscribe(bool on) {
  orv::MediaLibrary* library = GetLibrary();
  if (!library) return;
  for (std::int32_t event : {orv::EVT_LIBRARY_ITEM_REMOVED, orv::EVT_LIBRARY_SOURCES_INVALIDATED}) {
    if (on) library->Subscribe(event, 0, AlbumArtOnLibraryEvent, nullptr);
    else library->Unsubscribe(event, 0, AlbumArtOnLibraryEvent, nullptr);
  }
  library->Release();
}

// The new object handed out through its own interface, so the caller holds the one reference.
template <class T>
std::int32_t HandOut(T* object, const orv::IID& iid, void* out) {
  // A null object fails before anything is written to out.
  if (!object) return orv::E_FAIL;
  void* answer = nullptr;
  // If the interface is refused, the Release below drops the last reference and the object goes
  // away.
  const orv::HRESULT hr = object->QueryInterface(iid, &answer);
  object->Release();  // the factory's reference; the caller's is the one QueryInterface added
  std::memcpy(out, &answer, sizeof answer);
  return hr;
}

}  // namespace

void AlbumArtAbout(orv::HWND owner) { SuiteMessageBox(owner, 101); }

std::int32_t AlbumArtInit() {
  if (IsGuardTaken(kGuardName)) return 1;
  // Without a host there is nowhere to register, and init still reports success.
  if (!Record(kAlbumArtRecord).hostCall) return 0;
  return AddRequestHandler(HostCall, AlbumArtOnRequest);
}

void AlbumArtQuit() {
  // The same test as in init: where init stopped at the guard, nothing was registered and nothing
  // is undone.
  if (IsGuardTaken(kGuardName)) return;
  RemoveRequestHandler(HostCall, AlbumArtOnRequest);
  Subscribe(false);
}

std::int32_t AlbumArtOnNotify(std::uint32_t event, void*, std::uint32_t, void*, std::uint32_t) {
  if (event == orv::EVT_STARTED) Subscribe(true);
  return -1;
}

void AlbumArtOnLibraryEvent(std::int32_t event, void*, const char16_t* text, const void*) {
  if (event != orv::EVT_LIBRARY_ITEM_REMOVED && event != orv::EVT_LIBRARY_SOURCES_INVALIDATED) return;
  static const std::u16string ownRows = std::u16string(orv::kServiceItemPrefix) + kArtworkIdPrefix;
  // Removing one of the cache's own rows would otherwise count as a library change and make the
  // providers flush again. An event without text does count.
  if (text && std::u16string_view(text).starts_with(ownRows)) return;
  ArtworkIdGeneration().fetch_add(1);
}

std::int32_t AlbumArtOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  // A probe only asks whether a code is supported: 0x8000 alone or with the create code gives 0,
  // and no object is made.
  if (code & kProbeBit) {
    const std::uint32_t probed = code & ~kProbeBit;
    return probed == 0 || probed == orv::HOSTREQ_CREATE_OBJECT ? 0 : orv::E_FAIL;
  }
  if (code != orv::HOSTREQ_CREATE_OBJECT) return orv::E_FAIL;
  if (!in || inSize != sizeof(orv::IID) || !out || !outSize || *outSize != orv::kHostMsgPointerSize)
    return orv::E_FAIL;
  orv::IID iid;
  // Copied out because a void pointer promises no alignment.
  std::memcpy(&iid, in, sizeof iid);
  if (iid == orv::kIID_ArtworkProvider) return HandOut(CreateArtworkProvider(), iid, out);
  if (iid == orv::kIID_ThumbnailMaker) return HandOut(NewThumbnailMaker(Record(kBrowserRecord).hostCall), iid, out);
  if (iid == orv::kIID_ArtworkImageSource) {
    orv::ThumbnailMaker* maker = NewThumbnailMaker(Record(kBrowserRecord).hostCall);
    orv::ArtworkProvider* provider = CreateArtworkProvider();
    // The source holds its own references, so both of ours are dropped below whether or not it was
    // made. If either part is missing, the source is null and HandOut fails.
    orv::ArtworkImageSource* source = maker && provider ? CreateArtworkImageSource(provider, maker) : nullptr;
    if (maker) maker->Release();
    if (provider) provider->Release();
    return HandOut(source, iid, out);
  }
  return orv::E_FAIL;
}

}  // namespace gen_suite
