#include "core/tag_reading.h"

#include "core/media_item_ref.h"
#include "core/output/output_writers.h"
#include "metadata/tag_readers.h"

namespace orv {

HRESULT ReadTagsWithDecoder(MediaItem* item, const std::u16string& path, const DecModule* decoder,
                            const ReaderRecord* reader) {
  if (!item || path.empty() || !decoder) return E_FAIL;
  ComPtr<MemoryMediaItem> memory = AsMemoryItem(item);
  if (!memory) return E_FAIL;
  memory->Reset(path.c_str());

  if (!reader) reader = decoder->reader;
  ReaderRecord readerCopy{};
  if (reader) {
    readerCopy = *reader;
    readerCopy.openFlags = READER_OPEN_QUICK;
    if (readerCopy.init) readerCopy.init(&readerCopy);
  }
  DecModule decoderCopy = *decoder;
  decoderCopy.reader = reader ? &readerCopy : nullptr;
  decoderCopy.output = NullWriterRecord();
  const HRESULT result = orv::ReadFileTags(item, &decoderCopy);
  if (reader && readerCopy.quit) readerCopy.quit(&readerCopy);
  return result;
}

}  // namespace orv
