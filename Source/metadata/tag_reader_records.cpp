// Reader records over a stream or a local file, for callers (the harness, tests, benchmarks) that read
// tags without the player's input readers.
#include <cstring>

#include "metadata/tag_readers.h"
#include "platform/files/files.h"

namespace orv {
namespace {

// Holds the reference that MakeStreamReader adds; the record's deleter gives it back. The stream
// may be null, in which case opening fails.
struct StreamState {
  Stream* stream = nullptr;
};

struct FileState {
  plat::files::File file;
};

// These casts are unchecked. They hold because each factory below pairs its state type with
// callbacks that use only the matching accessor.
StreamState* S(ReaderRecord* r) { return static_cast<StreamState*>(r->instance); }
FileState* F(ReaderRecord* r) { return static_cast<FileState*>(r->instance); }

std::int32_t StreamOpen(ReaderRecord* r, const char16_t*) {
  // Closing leaves the stream where it stands, so opening rewinds it; a record opened a second
  // time starts at the first byte again.
  return S(r)->stream && Succeeded(S(r)->stream->Seek(0, kSeekSet, nullptr)) ? 0 : -1;
}
// The stream belongs to the record and not to one open, so nothing is released here and the record
// can be reopened.
void StreamClose(ReaderRecord*) {}
// Answers whole blocks, not bytes. With size 4, count 3 and 10 bytes left it answers 2; the last
// two bytes are consumed but not counted.
std::int32_t StreamRead(ReaderRecord* r, void* buffer, std::int32_t size, std::int32_t count) {
  if (size <= 0 || count <= 0) return 0;
  std::int32_t blocks = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (; blocks < count; ++blocks) {
    std::uint32_t got = 0;
    S(r)->stream->Read(out + static_cast<std::size_t>(blocks) * size, static_cast<std::uint32_t>(size), &got);
    if (got != static_cast<std::uint32_t>(size)) break;
  }
  return blocks;
}
// The origin goes through unchanged, so readers and streams must share one numbering of origins; 0
// is the start.
std::int32_t StreamSeekTo(ReaderRecord* r, std::int32_t origin, std::int64_t offset) {
  return Succeeded(S(r)->stream->Seek(offset, static_cast<std::uint32_t>(origin), nullptr)) ? 0 : -1;
}
std::int64_t StreamLength(ReaderRecord* r) {
  StreamStat st;
  return Succeeded(S(r)->stream->Stat(&st, 0)) ? static_cast<std::int64_t>(st.size) : -1;
}
std::int64_t StreamPosition(ReaderRecord* r) {
  std::uint64_t pos = 0;
  return Succeeded(S(r)->stream->Seek(0, kSeekCur, &pos)) ? static_cast<std::int64_t>(pos) : -1;
}
std::int32_t CanSeek(ReaderRecord*) { return 1; }

std::int32_t FileOpen(ReaderRecord* r, const char16_t* path) {
  F(r)->file = plat::files::CreateFile(path ? path : u"", plat::files::GENERIC_READ, plat::files::FILE_SHARE_READ,
                                       plat::files::OPEN_EXISTING);
  return F(r)->file ? 0 : -1;
}
void FileClose(ReaderRecord* r) { F(r)->file = plat::files::File(); }
// Gathers short reads until the request is full or the file ends, then divides down to whole
// blocks: 10 bytes read for blocks of 4 give 2.
std::int32_t FileRead(ReaderRecord* r, void* buffer, std::int32_t size, std::int32_t count) {
  if (size <= 0 || count <= 0 || !F(r)->file) return 0;
  const std::size_t want = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  std::size_t total = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (total < want) {
    std::size_t got = 0;
    // A successful read of zero bytes is the end of the file; without that test the loop would
    // never finish.
    if (!plat::files::ReadFile(F(r)->file, out + total, want - total, &got) || got == 0) break;
    total += got;
  }
  return static_cast<std::int32_t>(total / static_cast<std::size_t>(size));
}
std::int32_t FileSeek(ReaderRecord* r, std::int32_t origin, std::int64_t offset) {
  return plat::files::SetFilePointer(F(r)->file, offset, static_cast<std::uint32_t>(origin)) ? 0 : -1;
}
std::int64_t FileLength(ReaderRecord* r) {
  std::uint64_t size = 0;
  return plat::files::GetFileSize(F(r)->file, &size) ? static_cast<std::int64_t>(size) : -1;
}
std::int64_t FilePosition(ReaderRecord* r) {
  std::uint64_t pos = 0;
  // A move by 0 from the current place changes nothing and reports the position.
  return plat::files::SetFilePointer(F(r)->file, 0, plat::files::FILE_CURRENT, &pos) ? static_cast<std::int64_t>(pos)
                                                                                     : -1;
}
// Keeps what lies between the last slash of either kind and the last dot: "a/b.c.mp3" gives "b.c".
// A null path gives an empty title.
void TitleFromName(ReaderRecord*, const char16_t* path, char16_t* out) {
  std::u16string_view p = path ? path : u"";
  const std::size_t slash = p.find_last_of(u"/\\");
  if (slash != p.npos) p.remove_prefix(slash + 1);
  const std::size_t dot = p.rfind(u'.');
  // A dot in first place is no extension mark, so ".mp3" stays whole instead of becoming empty.
  if (dot != p.npos && dot > 0) p = p.substr(0, dot);
  // `out` carries no size: it must have room for 260 characters, 259 and the closing zero.
  p = p.substr(0, 259);
  std::memcpy(out, p.data(), p.size() * 2);
  out[p.size()] = 0;
}

ReaderRecord* NewRecord() {
  auto* r = new ReaderRecord{};
  r->versionAndCaps = 1;
  r->canSeek = &CanSeek;
  r->getTitle = &TitleFromName;
  return r;
}

}  // namespace

std::unique_ptr<ReaderRecord, void (*)(ReaderRecord*)> MakeStreamReader(Stream* stream) {
  ReaderRecord* r = NewRecord();
  auto* state = new StreamState{stream};
  if (stream) stream->AddRef();
  r->instance = state;
  r->open = &StreamOpen;
  r->close = &StreamClose;
  r->read = &StreamRead;
  r->seek = &StreamSeekTo;
  r->getLength = &StreamLength;
  r->getPosition = &StreamPosition;
  // The state is reachable only through the record, so the stream is released first, then the
  // state is deleted, and the record goes last.
  return {r, [](ReaderRecord* rec) {
            auto* st = S(rec);
            if (st->stream) st->stream->Release();
            delete st;
            delete rec;
          }};
}

std::unique_ptr<ReaderRecord, void (*)(ReaderRecord*)> MakeFileReader() {
  ReaderRecord* r = NewRecord();
  r->instance = new FileState;
  r->open = &FileOpen;
  r->close = &FileClose;
  r->read = &FileRead;
  r->seek = &FileSeek;
  r->getLength = &FileLength;
  r->getPosition = &FilePosition;
  return {r, [](ReaderRecord* rec) {
            delete F(rec);
            delete rec;
          }};
}

}  // namespace orv
