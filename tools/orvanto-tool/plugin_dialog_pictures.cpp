// The general plug-ins' settings dialogs for render-dialog: "media-search", "media-filter" and "podcasts",
// over a sample item that names the tags, with the settings of the data folder's registry.
#include "plugin_dialog_pictures.h"

#include <cstring>

#include "controls/dialog_pictures.h"
#include "gen_suite/host.h"
#include "gen_suite/media_filter.h"
#include "gen_suite/media_search.h"
#include "gen_suite/podcast_handler.h"
#include "metadata/media_item.h"
#include "platform/registry/registry.h"

namespace tool {

namespace {

namespace reg = plat::registry;

std::int32_t PluginKeyHost(std::uint32_t id, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (id != orv::HOSTMSG_GET_PLUGIN_KEY || !out || outSize != sizeof(void*)) return orv::kHostMsgFailed;
  reg::HKEY key{};
  reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
  void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
  std::memcpy(out, &word, sizeof word);
  return 0;
}

// Runs the dialog over an item of a song, as the first playlist entry would give it.
template <typename Run>
void WithSample(Run run) {
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = PluginKeyHost;
  gen_suite::LoadText(100);  // the suite's resources are registered at their first use
  orv::MediaItem* item = orv::CreateMemoryMediaItem();
  item->SetString(orv::TAG_ARTIST, u"The Examples");
  item->SetString(orv::TAG_ALBUM, u"Live");
  item->SetString(orv::TAG_TITLE, u"First Song");
  item->SetString(orv::TAG_GENRE, u"Rock");
  run(item);
  item->Release();
  gen_suite::Record(gen_suite::kBrowserRecord).hostCall = nullptr;
}

}  // namespace

void AddPluginDialogPictures() {
  orv::AddDialogPicture("media-search", [] {
    WithSample([](orv::MediaItem* item) {
      gen_suite::MediaSearchInit();
      gen_suite::RunMediaSearchDialog(nullptr, item);
    });
  });
  orv::AddDialogPicture("media-filter", [] {
    WithSample([](orv::MediaItem* item) {
      gen_suite::MediaFilterInit();
      gen_suite::RunMediaFilterDialog(nullptr, item);
    });
  });
  orv::AddDialogPicture("podcasts", [] { WithSample([](orv::MediaItem*) { gen_suite::PodcastHandlerConfig(nullptr); }); });
}

}  // namespace tool
