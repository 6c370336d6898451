/*
 * Builds a decoder record that points at its own reader copy, then reads tags through it into an
 * in-memory item. ReadUsableTags filters the result; ReadTagsWithDecoder makes a copy for a single
 * call.
 */
#include "core/tag_reading.h"

#include "core/media_item_ref.h"
#include "core/output/output_writers.h"
#include "metadata/tag_readers.h"

namespace orv {

DecoderCopy::DecoderCopy(const DecModule& decoder, const ReaderRecord* reader) : decoder_(decoder) {
  if (!reader) reader = decoder.reader;
  if (reader) {
    reader_ = *reader;
    reader_.openFlags = READER_OPEN_QUICK;
    hasReader_ = true;
    if (reader_.init) reader_.init(&reader_);
  }
  // Reader() gives null until hasReader_ is set, so this comes after the block above. The pointer
  // leads into this object, which therefore must not be copied.
  decoder_.reader = Reader();
  decoder_.output = NullWriterRecord();
}

DecoderCopy::~DecoderCopy() {
  if (hasReader_ && reader_.quit) reader_.quit(&reader_);
}

HRESULT ReadTagsWithCopy(MediaItem* item, const std::u16string& path, DecoderCopy& copy) {
  if (!item || path.empty()) return E_FAIL;
  ComPtr<MemoryMediaItem> memory = AsMemoryItem(item);
  if (!memory) return E_FAIL;
  // ReadFileTags is given no path, so the item must carry it beforehand.
  memory->Reset(path.c_str());
  return orv::ReadFileTags(item, &copy.Decoder());
}

MediaItemRef ReadUsableTags(const std::u16string& path, DecoderCopy& copy) {
  MediaItemRef item = CreateEmptyMediaItem();
  if (!item || Failed(ReadTagsWithCopy(item.get(), path, copy))) return {};
  // A read can succeed and still leave no values or a failure mark; both count as no tags.
  int32_t count = 0, failed = 0;
  if (Failed(item->GetCount(&count)) || count == 0) return {};
  if (ItemGetInt(*item.get(), TAG_READ_FAILED, 0, &failed) && failed != 0) return {};
  return item;
}

HRESULT ReadTagsWithDecoder(MediaItem* item, const std::u16string& path, const DecModule* decoder,
                            const ReaderRecord* reader) {
  if (!item || path.empty() || !decoder) return E_FAIL;
  DecoderCopy copy(*decoder, reader);
  return ReadTagsWithCopy(item, path, copy);
}

}  // namespace orv
