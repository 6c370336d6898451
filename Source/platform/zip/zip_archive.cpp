/*
 * Reads and writes zip archives by handing minizip a table of file callbacks built on POSIX
 * descriptors. A reader or writer object holds a minizip handle as an untyped pointer and passes
 * its calls on; minizip in turn calls back into the file functions with the record that opening
 * made. Reading selects a member, opens it, reads until 0 and closes it; writing adds a member,
 * writes its data, closes it and finally closes the archive. Results are mostly minizip's own
 * codes, handed through unchanged.
 */
#include "platform/zip/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files/files.h"
#include "platform/text/utf.h"

namespace plat::zip {

namespace {

// One open file. Files opened for reading go through a read-ahead buffer; files opened for writing
// pass every call straight through.
struct FileRecord {
  int fd = -1;
  // The errno of the latest failed call. Successes do not clear it, so it stays set until the
  // record is closed.
  int lastError = 0;
  bool passThrough = false;
  unsigned char buffer[kReadBufferSize];
  // Bytes of the buffer that hold data; `position` never passes it. The descriptor's offset sits
  // at the end of these bytes, ahead of what minizip has consumed. Both stay 0 in pass-through
  // records, so seek and tell need no separate case.
  std::size_t filled = 0;
  std::size_t position = 0;  // next unread byte of the buffer
};

voidpf OpenFile(voidpf, const void* name, int mode) {
  int flags;
  // Tested first because minizip opens archives for reading with the EXISTING bit set as well; the
  // next branch would then ask for write access and fail on a read-only file.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    flags = O_RDONLY;
  } else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
    flags = O_RDWR;
  } else if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else {
    return nullptr;
  }
  int fd = plat::files::OpenNoWait(static_cast<const char*>(name), flags, 0644);
  if (fd < 0) return nullptr;
  auto* record = new (std::nothrow) FileRecord;
  if (!record) {
    ::close(fd);
    return nullptr;
  }
  record->fd = fd;
  record->passThrough = flags != O_RDONLY;
  return record;
}

ssize_t RawRead(FileRecord* f, void* buf, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(f->fd, buf, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) f->lastError = errno;
  return n;
}

// A count below `size` means end of file or an error; only TestError tells them apart.
uLong ReadFile(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<FileRecord*>(stream);
  if (f->passThrough) {
    ssize_t n = RawRead(f, buf, size);
    return n < 0 ? 0 : static_cast<uLong>(n);
  }
  auto* out = static_cast<unsigned char*>(buf);
  uLong done = 0;
  while (done < size) {
    if (f->position == f->filled) {
      // Emptied before the read, so a failed or final read leaves no stale bytes to be served or
      // counted by TellFile.
      f->position = f->filled = 0;
      ssize_t n = RawRead(f, f->buffer, sizeof f->buffer);
      if (n <= 0) break;
      f->filled = static_cast<std::size_t>(n);
    }
    std::size_t take = std::min<std::size_t>(size - done, f->filled - f->position);
    std::memcpy(out + done, f->buffer + f->position, take);
    f->position += take;
    done += static_cast<uLong>(take);
  }
  return done;
}

// Loops over partial writes, so a short count means failure. A write that takes nothing without an
// errno is recorded as a full disk.
uLong WriteFile(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* f = static_cast<FileRecord*>(stream);
  if (!f->passThrough) return 0;
  const auto* in = static_cast<const unsigned char*>(buf);
  uLong done = 0;
  while (done < size) {
    ssize_t n = ::write(f->fd, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f->lastError = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<uLong>(n);
  }
  return done;
}

// The position minizip sees is the descriptor's offset less the unread bytes: at offset 1000 with
// 1000 filled and 300 consumed, it is 1000 - 700 = 300.
ZPOS64_T TellFile(voidpf, voidpf stream) {
  auto* f = static_cast<FileRecord*>(stream);
  off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  if (at < 0) {
    f->lastError = errno;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(at) - (f->filled - f->position);
}

long SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<FileRecord*>(stream);
  int whence;
  off_t move = static_cast<off_t>(offset);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      whence = SEEK_CUR;
      // Within the buffered bytes only the read position moves.
      if (offset <= f->filled - f->position) {
        f->position += static_cast<std::size_t>(offset);
        return 0;
      }
      // The descriptor is already ahead by the unread bytes. With offset 1000 and 700 unread,
      // moving on by 900 becomes 200 and lands on 1200, which is 300 + 900.
      move -= static_cast<off_t>(f->filled - f->position);
      break;
    case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
    default: return -1;
  }
  f->filled = f->position = 0;
  if (::lseek(f->fd, move, whence) < 0) {
    f->lastError = errno;
    return -1;
  }
  return 0;
}

// The record is freed even when closing fails, so the stream must not be used again either way.
int CloseFile(voidpf, voidpf stream) {
  auto* f = static_cast<FileRecord*>(stream);
  int result = f->fd >= 0 && ::close(f->fd) == 0 ? 0 : -1;
  delete f;
  return result;
}

int TestError(voidpf, voidpf stream) { return static_cast<FileRecord*>(stream)->lastError; }

// The opaque pointer stays null, which is why the callbacks ignore their first parameter. Minizip
// copies the table, so callers may pass a local one.
zlib_filefunc64_def FileFunctions() {
  zlib_filefunc64_def def{};
  def.zopen64_file = OpenFile;
  def.zread_file = ReadFile;
  def.zwrite_file = WriteFile;
  def.ztell64_file = TellFile;
  def.zseek64_file = SeekFile;
  def.zclose_file = CloseFile;
  def.zerror_file = TestError;
  return def;
}

unzFile Unz(void* h) { return static_cast<unzFile>(h); }
zipFile Zip(void* h) { return static_cast<zipFile>(h); }

}  // namespace

std::unique_ptr<Archive> Archive::Open(std::u16string_view path) {
  std::string native = text::PathToNative(path);
  zlib_filefunc64_def def = FileFunctions();
  unzFile handle = unzOpen2_64(native.c_str(), &def);
  if (!handle) return nullptr;
  return std::unique_ptr<Archive>(new Archive(handle));
}

Archive::~Archive() { unzClose(Unz(handle_)); }

int Archive::MemberCount(std::uint64_t* count) {
  unz_global_info64 info{};
  int err = unzGetGlobalInfo64(Unz(handle_), &info);
  *count = err == UNZ_OK ? info.number_entry : 0;
  return err;
}

int Archive::GoToFirst() { return unzGoToFirstFile(Unz(handle_)); }
int Archive::GoToNext() { return unzGoToNextFile(Unz(handle_)); }

// Minizip takes 1 for case-sensitive and 2 for not; 0 would mean the platform's default. A match
// becomes the current member.
int Archive::Locate(std::string_view name, bool caseSensitive) {
  std::string z(name);
  return unzLocateFile(Unz(handle_), z.c_str(), caseSensitive ? 1 : 2);
}

// `position` is written even on failure, so check the result before giving it to SetPosition.
int Archive::GetPosition(MemberPosition* position) {
  unz64_file_pos pos{};
  int err = unzGetFilePos64(Unz(handle_), &pos);
  position->directoryOffset = pos.pos_in_zip_directory;
  position->memberNumber = pos.num_of_file;
  return err;
}

int Archive::SetPosition(const MemberPosition& position) {
  unz64_file_pos pos{position.directoryOffset, position.memberNumber};
  return unzGoToFilePos64(Unz(handle_), &pos);
}

// Asks twice: first for the name's length, then for the name itself. `out` is untouched unless
// both succeed.
int Archive::CurrentInfo(MemberInfo* out) {
  unz_file_info64 info{};
  int err = unzGetCurrentFileInfo64(Unz(handle_), &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (err != UNZ_OK) return err;
  // Names are at most 65535 bytes (a 16-bit length in the directory).
  std::string name(info.size_filename, '\0');
  err = unzGetCurrentFileInfo64(Unz(handle_), &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                0);
  if (err != UNZ_OK) return err;
  out->name = std::move(name);
  out->flag = static_cast<std::uint16_t>(info.flag);
  out->method = static_cast<std::uint16_t>(info.compression_method);
  out->crc = static_cast<std::uint32_t>(info.crc);
  out->compressedSize = info.compressed_size;
  out->uncompressedSize = info.uncompressed_size;
  out->dosDate = static_cast<std::uint32_t>(info.dosDate);
  return UNZ_OK;
}

int Archive::OpenMember() { return unzOpenCurrentFilePassword(Unz(handle_), nullptr); }
int Archive::ReadMember(void* buffer, unsigned count) { return unzReadCurrentFile(Unz(handle_), buffer, count); }
// Returns UNZ_CRCERROR when the member was read to its end and its checksum does not match, so the
// result matters even after good reads.
int Archive::CloseMember() { return unzCloseCurrentFile(Unz(handle_)); }

// An existing file at `path` is truncated as soon as this opens it.
std::unique_ptr<ArchiveWriter> ArchiveWriter::Create(std::u16string_view path) {
  std::string native = text::PathToNative(path);
  zlib_filefunc64_def def = FileFunctions();
  zipFile handle = zipOpen2_64(native.c_str(), APPEND_STATUS_CREATE, nullptr, &def);
  if (!handle) return nullptr;
  return std::unique_ptr<ArchiveWriter>(new ArchiveWriter(handle));
}

// Finishes an archive that was not closed explicitly, but the result is lost; call Close to learn
// of a failure.
ArchiveWriter::~ArchiveWriter() {
  if (handle_) zipClose(Zip(handle_), nullptr);
}

int ArchiveWriter::AddMember(std::string_view name, std::uint32_t dosDate) {
  std::string z(name);
  zip_fileinfo info{};
  info.dosDate = dosDate;
  // The cast matters where char is signed: byte 0xC3 would read as -61 and pass for ASCII. Only
  // names with such bytes get the UTF-8 flag.
  bool ascii = std::all_of(z.begin(), z.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Negative window bits give raw deflate without a zlib header, as zip members need. The last 0
  // asks for no zip64 sizes, so a member must stay below 4 GiB.
  return zipOpenNewFileInZip4_64(Zip(handle_), z.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                 ascii ? 0 : kFlagUtf8, 0);
}

int ArchiveWriter::Write(const void* data, unsigned count) { return zipWriteInFileInZip(Zip(handle_), data, count); }
int ArchiveWriter::CloseMember() { return zipCloseFileInZip(Zip(handle_)); }

int ArchiveWriter::Close() {
  int err = zipClose(Zip(handle_), nullptr);
  // Cleared even on error, since zipClose has released the handle and the destructor would
  // otherwise close it twice.
  handle_ = nullptr;
  return err;
}

}  // namespace plat::zip
