// orvanto-tool art FILE OUT.png [--size WxH]: the album art the album-art plug-in (gen_suite.so) gives
// for FILE through the real core: "id=" and its artwork id on standard output, the picture (fitted into
// WxH) as a PNG. The library's row of FILE is used when the data folder's library holds one, else the
// file's own tags. Exits non-zero when FILE has no art.
#include <cstdio>
#include <cstring>
#include <string>

#include "bitmap_image.h"
#include "command.h"
#include "core_session.h"
#include "folder_scan.h"
#include "input_paths.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/artwork_provider.h"
#include "pluginapi/host_messages.h"

namespace {

namespace gdi = plat::gdi;

template <class T>
T* CreateObject(orv::PlayerCore& core, orv::IID iid) {
  void* object = nullptr;
  core.HandleHostMessage(orv::HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &object, orv::kHostMsgPointerSize);
  return static_cast<T*>(object);
}

bool ParseSize(const char* text, std::int32_t* width, std::int32_t* height) {
  int w = 0, h = 0;
  char end = 0;
  if (std::sscanf(text, "%dx%d%c", &w, &h, &end) != 2 || w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
  *width = w;
  *height = h;
  return true;
}

int RunArt(std::span<char*> args) {
  std::int32_t width = 0, height = 0;
  if (args.size() == 4 && !std::strcmp(args[2], "--size")) {
    if (!ParseSize(args[3], &width, &height)) return tool::Fail("--size takes WxH (1 to 4096 each)");
  } else if (args.size() != 2) {
    return tool::Fail("art takes FILE OUT.png [--size WxH]");
  }
  std::u16string path;
  std::string error;
  if (!tool::ResolveLocalFile(args[0], &path, &error)) return tool::Fail(error);
  const std::u16string out = plat::text::Utf8ToUtf16(args[1]);

  tool::CoreSession session;
  orv::PlayerCore& core = session.core();
  tool::WaitForLibrary(core);
  orv::MediaItemRef item = core.GetLibraryItem(path);
  if (!item) item = core.ReadTrackItem(path);
  if (!item) return tool::Fail("cannot read the tags of " + std::string(args[0]));

  auto* provider = CreateObject<orv::ArtworkProvider>(core, orv::kIID_ArtworkProvider);
  auto* source = CreateObject<orv::ArtworkImageSource>(core, orv::kIID_ArtworkImageSource);
  int status = 0;
  orv::Bstr id = nullptr;
  gdi::HBITMAP bitmap = nullptr;
  if (!provider || !source) {
    status = tool::Fail("the album-art plug-in does not answer (is gen_suite.so beside the program?)");
  } else if (orv::Failed(provider->GetArtworkId(item.get(), &id))) {
    status = tool::Fail(std::string(args[0]) + " has no album art");
  } else if (orv::Failed(source->GetItemImage(item.get(), 0, width, height, &bitmap))) {
    status = tool::Fail("the album art of " + std::string(args[0]) + " does not decode");
  } else if (!gdi::WritePng(out, tool::ReadBitmap(bitmap), &error)) {
    status = tool::Fail(error);
  } else {
    std::printf("id=%s\n", plat::text::Utf16ToUtf8(id).c_str());
  }
  if (bitmap) gdi::DeleteObject(bitmap);
  plat::text::SysFreeString(id);
  if (source) source->Release();
  if (provider) provider->Release();
  return status;
}

const bool registered = tool::Register(
    {"art", "FILE OUT.png [--size WxH]", "the album art the album-art plug-in gives for FILE, and its artwork id",
     &RunArt});

}  // namespace
