#pragma once
// Reading a file's tags into an in-memory item through private copies of a decoder record and a
// reader record, so that a decoder that is playing is never disturbed.
#include <string>

#include "core/media_item_ref.h"
#include "metadata/media_item.h"
#include "pluginapi/records.h"

namespace orv {

// A private copy of a decoder record that reads through a private, initialised copy of a reader record
// opened quick (READER_OPEN_QUICK) and writes to the null writer. The reader copy is quit at the end.
class DecoderCopy {
 public:
  // reader null: the decoder's own reader word.
  DecoderCopy(const DecModule& decoder, const ReaderRecord* reader);
  ~DecoderCopy();
  DecoderCopy(const DecoderCopy&) = delete;
  DecoderCopy& operator=(const DecoderCopy&) = delete;

  DecModule& Decoder() { return decoder_; }
  // Null when the decoder has no reader.
  ReaderRecord* Reader() { return hasReader_ ? &reader_ : nullptr; }

 private:
  ReaderRecord reader_{};
  bool hasReader_ = false;
  DecModule decoder_;
};

// Resets `item` (an in-memory item) to `path` and fills it through `copy`. 0, or E_FAIL without item
// or path, for an item that is not in memory, or when the tag read failed.
HRESULT ReadTagsWithCopy(MediaItem* item, const std::u16string& path, DecoderCopy& copy);

// The same through copies of `decoder` and `reader` (null: the decoder's own reader word) made for
// this read; E_FAIL also without decoder.
HRESULT ReadTagsWithDecoder(MediaItem* item, const std::u16string& path, const DecModule* decoder,
                            const ReaderRecord* reader = nullptr);

// The file's tags in a new in-memory item through `copy`; null when the read failed, gave nothing, or
// marked the item TAG_READ_FAILED. Touches no shared state of the core: any thread may call it.
MediaItemRef ReadUsableTags(const std::u16string& path, DecoderCopy& copy);

// One file's tag read, split so that the read itself may run on another thread: the copies are made
// on the interface thread (PlayerCore::PrepareTagRead), Run reads on any thread, and the item is stored
// on the interface thread (PlayerCore::StoreTagRead). Destroy it where it was made.
struct TagRead {
  TagRead(std::u16string file, const DecModule& decoder, const ReaderRecord* reader)
      : path(std::move(file)),
        copy(decoder, reader) {}
  void Run() { item = ReadUsableTags(path, copy); }

  std::u16string path;
  DecoderCopy copy;
  MediaItemRef item;  // after Run: the tags, or null
};

}  // namespace orv
