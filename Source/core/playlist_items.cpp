// Media items for the playlist: the library's row of a path, an item read from the file's tags (and
// stored in the library), and a file's tags read without the library.
#include "core/decoder_host.h"
#include "core/file_reader.h"
#include "core/player_core.h"
#include "core/tag_reading.h"
#include "metadata/media_collection.h"

namespace orv {

MediaItemRef PlayerCore::GetLibraryItem(const std::u16string& path) {
  if (path.empty() || !library_) return {};
  return library_->OpenDatabaseItem(path);
}

MediaItemRef PlayerCore::ReadTrackItem(const std::u16string& path) {
  if (path.empty()) return {};
  MediaItemRef item = CreateEmptyMediaItem();
  ComPtr<MemoryMediaItem> memory = AsMemoryItem(item.get());
  if (!memory) return {};
  if (library_) {
    // The row's values in a new item of the caller's own, without opening the file.
    if (MediaItemRef row = library_->OpenDatabaseItem(path); row && Succeeded(memory->CopyFrom(row.get()))) {
      return item;
    }
  }

  DecModule* decoder = nullptr;
  ReaderRecord* reader = nullptr;
  OutModule* writer = nullptr;
  PrepareDecoder(path.c_str(), &decoder, &reader, &writer);
  if (!decoder || !reader) return {};
  int32_t count = 0;
  if (Failed(ReadTagsWithDecoder(item.get(), path, decoder, reader)) || Failed(item->GetCount(&count)) || count < 1)
    return {};
  int32_t readFailed = 0;
  if (!ItemGetInt(*item.get(), TAG_READ_FAILED, 0, &readFailed) || readFailed == 0) {
    DeriveArtistTags(item);
    if (library_) library_->StoreItem(item);
  }
  return item;
}

HRESULT PlayerCore::ReadFileTags(MediaItem* item, const std::u16string& path) {
  const HRESULT result = ReadTagsWithDecoder(item, path, &DefaultDecoderModule, &FileReaderRecord);
  if (Succeeded(result)) item->SetGuid(TAG_MEDIACLASS_PRIMARY_ID, &kIID_MediaCollection);
  return result;
}

}  // namespace orv
