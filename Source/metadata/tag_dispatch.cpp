// One source's tags into an in-memory item: the decoder's own reading, the container readers its answer
// names, then the values every item gets (file-name title, file values, media type, collection).
#include <atomic>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "metadata/tag_readers.h"
#include "platform/files/files.h"

namespace orv {
namespace {

void SetIndexedGuid(MediaItem* item, TagId tag, std::uint32_t index) {
  Guid g{};
  MediaIndexToGuid(tag, index, &g);
  item->SetGuid(tag, &g);
}

bool HasTag(MediaItem* item, TagId tag) {
  std::int32_t pos = -1;
  return Succeeded(item->IndexOfTag(tag, &pos)) && pos >= 0;
}

bool CanFillFileTags(const ReaderRecord* reader) {
  return reader && static_cast<std::int16_t>(ReaderVersion(*reader)) >= 2 && reader->readTags;
}

std::atomic<ContainerReader> riffReader{nullptr};

// RIFF INFO tags are read by the WAVE decoder, which installs its reader when it is registered.
std::int32_t ReadRiffTags(ReaderRecord* reader, const char16_t* source, MediaItem* item) {
  ContainerReader read = riffReader.load();
  return read ? read(reader, source, item) : 1;
}

struct FormatReader {
  std::uint32_t bit;
  ContainerReader read;
};
// The order in which they run: a value both write ends as the later one's.
constexpr FormatReader kReaders[] = {
    {TAGFMT_APE, &ReadApeTag},    {TAGFMT_ASF, &ReadAsfTags}, {TAGFMT_VORBIS, &ReadOggTags},
    {TAGFMT_RIFF, &ReadRiffTags}, {TAGFMT_MP4, &ReadMp4Tags}, {TAGFMT_ID3, &ReadMp3Tags},
};

}  // namespace

void SetRiffTagReader(ContainerReader read) { riffReader.store(read); }

HRESULT ReadFileTags(MediaItem* item, const DecModule* decoder) {
  if (!decoder || !item) return E_FAIL;
  ReaderRecord* reader = decoder->reader;
  Bstr raw = nullptr;
  item->GetSource(&raw);
  plat::text::BstrPtr owned(raw);
  const std::u16string source(plat::text::BstrView(raw));

  if (!decoder->readMetadata) {
    if (source.empty() || !CanFillFileTags(reader)) return E_FAIL;
    reader->readTags(reader, source.c_str(), item);
    SetIndexedGuid(item, TAG_MEDIATYPE, kMediaTypeAudio);
    SetIndexedGuid(item, TAG_MEDIASUBTYPE, 0);
    return S_OK;
  }
  if (source.empty()) return E_FAIL;

  // A share that cannot be reached is never opened: a read there would only wait.
  const bool network = IsNetworkPath(source);
  const bool unreachable = network && plat::files::GetFileAttributes(source) == plat::files::INVALID_FILE_ATTRIBUTES;
  std::int32_t code = E_FAIL;
  if (!unreachable) code = decoder->readMetadata(reader, source.c_str(), item);

  if (IsTagReadCode(static_cast<std::uint32_t>(code))) {
    const std::uint32_t formats = static_cast<std::uint32_t>(code) & 0x3F;
    for (const FormatReader& r : kReaders) {
      if (!(formats & r.bit)) continue;
      // The last reader that did not fail decides; a failure leaves the answer as it was.
      const std::int32_t result = r.read(reader, source.c_str(), item);
      if (result >= 0) code = result;
    }
  }

  if (code < 0) {
    item->SetInt(TAG_READ_FAILED, 1);
  } else if (reader && reader->getTitle) {
    std::vector<char16_t> title(4096, u'\0');
    reader->getTitle(reader, source.c_str(), title.data());
    title.back() = 0;
    if (title[0] && !HasTag(item, TAG_DISPLAY_TITLE)) item->SetString(TAG_DISPLAY_TITLE, title.data());
  }
  if ((code >= 0 || (reader && (ReaderCaps(*reader) & 1))) && CanFillFileTags(reader))
    reader->readTags(reader, source.c_str(), item);

  const bool hasType = HasTag(item, TAG_MEDIATYPE), hasSubtype = HasTag(item, TAG_MEDIASUBTYPE);
  if (!hasType || !hasSubtype) {
    Guid type{}, subtype{};
    MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeUnknown, &type);
    MediaIndexToGuid(TAG_MEDIASUBTYPE, 0, &subtype);
    if (!decoder->getMediaType || !decoder->getMediaType(source.c_str(), &type, &subtype)) {
      MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypeAudio, &type);
      MediaIndexToGuid(TAG_MEDIASUBTYPE, 0, &subtype);
    }
    if (!hasType) item->SetGuid(TAG_MEDIATYPE, &type);
    if (!hasSubtype) item->SetGuid(TAG_MEDIASUBTYPE, &subtype);
  }
  SetIndexedGuid(item, TAG_COLLECTION, source[0] == u'/' ? (network ? 2 : 1) : 3);
  return S_OK;
}

}  // namespace orv
