/*
 * Supplies the platform's side of the engine's import table: adapters give the file layer and the
 * message box the signatures EngineImports asks for, while the wave-out functions go in directly.
 * A file handle is a pointer to a heap-allocated files::File, which lives from PlatformCreateFile
 * until PlatformCloseHandle deletes it. The constant table keeps the originals, and a mutable copy
 * is what a host changes.
 */
#include "platform/media/media_player_control.h"

#include "platform/controls/message_box.h"
#include "platform/files/files.h"

namespace plat::media {
namespace {

files::File* AsFile(EngineFile file) { return static_cast<files::File*>(file); }

EngineFile PlatformCreateFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t creation,
                              uint32_t attributes) {
  if (!path) return kInvalidFile;
  files::File file = files::CreateFile(path, access, share, creation, attributes);
  if (!file) return kInvalidFile;
  return new files::File(std::move(file));
}

bool PlatformCloseHandle(EngineFile file) {
  // A failed open yields kInvalidFile, which is not null, so both values are tested before the
  // pointer is used.
  if (!file || file == kInvalidFile) return false;
  delete AsFile(file);
  return true;
}

uint32_t PlatformGetFileSize(EngineFile file, uint32_t* high) {
  uint64_t size = 0;
  if (!file || file == kInvalidFile || !files::GetFileSize(*AsFile(file), &size)) return 0xFFFFFFFFu;
  // A size of 5368709120 bytes gives high 1 and low 1073741824; on failure `high` is left
  // untouched.
  if (high) *high = static_cast<uint32_t>(size >> 32);
  return static_cast<uint32_t>(size);
}

bool PlatformReadFile(EngineFile file, void* buffer, uint32_t count, uint32_t* read) {
  size_t got = 0;
  bool ok = file && file != kInvalidFile && files::ReadFile(*AsFile(file), buffer, count, &got);
  if (read) *read = static_cast<uint32_t>(got);
  return ok;
}

uint32_t PlatformSetFilePointer(EngineFile file, int32_t distance, int32_t* high, uint32_t method) {
  if (!file || file == kInvalidFile) return 0xFFFFFFFFu;
  // The low half is cast to unsigned so that its sign bit cannot spread over the high half: high 1
  // with distance -2147483648 means 6442450944. Without `high`, the distance keeps its sign and
  // can move back.
  int64_t move = high ? (static_cast<int64_t>(*high) << 32) | static_cast<uint32_t>(distance) : distance;
  uint64_t position = 0;
  if (!files::SetFilePointer(*AsFile(file), move, method, &position)) return 0xFFFFFFFFu;
  if (high) *high = static_cast<int32_t>(position >> 32);
  return static_cast<uint32_t>(position);
}

uint32_t PlatformGetFileAttributes(const char16_t* path) {
  return path ? files::GetFileAttributes(path) : files::INVALID_FILE_ATTRIBUTES;
}

int32_t PlatformMessageBox(ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t flags) {
  return controls::MessageBox(owner, text, caption, flags);
}

// Entries match the members of EngineImports by position, so both orders must change together;
// swapping waveOutPause and waveOutRestart would still compile.
const EngineImports kPlatformImports{
    audio::waveOutOpen,     audio::waveOutGetVolume,     audio::waveOutSetVolume,
    audio::waveOutClose,    audio::waveOutPrepareHeader, audio::waveOutUnprepareHeader,
    audio::waveOutWrite,    audio::waveOutPause,         audio::waveOutRestart,
    audio::waveOutReset,    audio::waveOutGetPosition,   PlatformCreateFile,
    PlatformCloseHandle,    PlatformGetFileSize,         PlatformReadFile,
    PlatformSetFilePointer, PlatformGetFileAttributes,   PlatformMessageBox,
};

}  // namespace

const EngineImports& GetPlatformEngineImports() { return kPlatformImports; }

EngineImports& GetEngineImports() {
  // Copied once, on the first call, so replaced entries stay replaced.
  static EngineImports imports = kPlatformImports;
  return imports;
}

}  // namespace plat::media
