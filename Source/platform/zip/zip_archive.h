#pragma once
// Zip archives through minizip: reading members one by one and writing a new archive. Archives are
// read through our own file functions with a small read-ahead buffer. Answers are minizip's (0 = done,
// negative = an error; kEndOfList after the last member).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat::zip {

inline constexpr int kOk = 0;
inline constexpr int kEndOfList = -100;
inline constexpr int kErrno = -1;
inline constexpr int kParamError = -102;
inline constexpr int kBadZipFile = -103;
inline constexpr int kInternalError = -104;
inline constexpr int kCrcError = -105;

inline constexpr int kMethodStored = 0;
inline constexpr int kMethodDeflated = 8;
// General-purpose flag bit 11: the name is UTF-8.
inline constexpr std::uint16_t kFlagUtf8 = 0x800;

// Bytes the buffered reader fetches from the file at once.
inline constexpr std::size_t kReadBufferSize = 4000;

struct MemberInfo {
  std::string name;  // as stored (bytes)
  std::uint16_t flag = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t dosDate = 0;  // MS-DOS date in the high 16 bits, time in the low 16
};

// Where the walk stands, to come back to it.
struct MemberPosition {
  std::uint64_t directoryOffset = 0;
  std::uint64_t memberNumber = 0;
};

class Archive {
 public:
  // Null when the file cannot be opened or holds no readable central directory.
  static std::unique_ptr<Archive> Open(std::u16string_view path);
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  int MemberCount(std::uint64_t* count);
  int GoToFirst();
  int GoToNext();
  // minizip's comparison: case-sensitive, or ASCII case-insensitive.
  int Locate(std::string_view name, bool caseSensitive);
  int GetPosition(MemberPosition* position);
  int SetPosition(const MemberPosition& position);
  // Information on the current member, its whole name included.
  int CurrentInfo(MemberInfo* info);

  int OpenMember();
  // Bytes read (0 at the member's end) or a negative error.
  int ReadMember(void* buffer, unsigned count);
  // kCrcError when the whole member was read and its CRC does not match.
  int CloseMember();

 private:
  explicit Archive(void* handle) : handle_(handle) {}
  void* handle_;
};

class ArchiveWriter {
 public:
  // A new archive at path (an existing file is replaced); null when it cannot be made.
  static std::unique_ptr<ArchiveWriter> Create(std::u16string_view path);
  ~ArchiveWriter();  // closes the archive when Close was not called
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // A member compressed with deflate at the default level; a name that is not ASCII is marked UTF-8.
  int AddMember(std::string_view name, std::uint32_t dosDate);
  int Write(const void* data, unsigned count);
  int CloseMember();
  // Writes the central directory and closes the file.
  int Close();

 private:
  explicit ArchiveWriter(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace plat::zip
