// The null and WAV-file backends, and software volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/audio/backend.h"
#include "platform/debug/debug.h"

namespace plat::audio::detail {

namespace {

class NullBackend : public Backend {
 public:
  bool Immediate() const override { return true; }
  bool WantsVolume() const override { return false; }
  uint32_t DeviceCount() override { return 1; }
  MMRESULT Open(uint32_t, const WaveFormat&, bool) override { return MMSYSERR_NOERROR; }
  void Close() override {}
};

void Put16(std::FILE* f, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

// Writes a WAV file beside the target under a temporary name; the header's sizes are fixed and the
// file renamed into place when the device closes, so a reader never sees a half-written file. The
// kernel is asked to start writing the samples out while the stream still plays, so that the sync
// before the rename has only the last part to wait for.
class FileBackend : public Backend {
 public:
  explicit FileBackend(std::string path) : path_(std::move(path)) {}
  ~FileBackend() override { Abandon(); }
  bool Immediate() const override { return true; }
  bool WantsVolume() const override { return true; }
  uint32_t DeviceCount() override { return 1; }

  MMRESULT Open(uint32_t, const WaveFormat& format, bool query) override {
    if (query) return MMSYSERR_NOERROR;
    // The file is renamed into place at the end: a device or FIFO there would be replaced.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      debug::DebugPrintf("audio: cannot write %s: not a regular file (a pipe, socket, device or folder)\r\n",
                         path_.c_str());
      return MMSYSERR_ERROR;
    }
    format_ = format;
    temp_ = path_ + ".XXXXXX";
    int fd = mkstemp(temp_.data());
    if (fd < 0) {
      debug::DebugPrintf("audio: cannot create a file beside %s: %s\r\n", path_.c_str(), std::strerror(errno));
      temp_.clear();
      return MMSYSERR_ERROR;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      Abandon();
      return MMSYSERR_ERROR;
    }
    buffer_ = std::make_unique<char[]>(kBufferBytes);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
    startedOut_ = 0;
    WriteHeader();
    return std::ferror(file_) ? (Abandon(), MMSYSERR_ERROR) : MMSYSERR_NOERROR;
  }

  void Consume(const uint8_t* data, size_t size) override {
    if (!file_ || failed_) return;
    if (std::fwrite(data, 1, size, file_) != size) {
      debug::DebugPrintf("audio: writing %s failed: %s\r\n", temp_.c_str(), std::strerror(errno));
      failed_ = true;
    }
    dataBytes_ += size;
    StartWriteOut();
  }

  void Close() override {
    if (!file_) return;
    if (dataBytes_ & 1) std::fputc(0, file_);
    std::fseek(file_, 0, SEEK_SET);
    WriteHeader();
    bool ok = !failed_ && std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0) {
      debug::DebugPrintf("audio: could not write %s: %s\r\n", path_.c_str(), std::strerror(errno));
      std::remove(temp_.c_str());
    }
    temp_.clear();
  }

 private:
  bool IsFloat() const { return format_.formatTag == WAVE_FORMAT_IEEE_FLOAT; }

  void WriteHeader() {
    uint32_t fmtSize = IsFloat() ? 18 : 16;
    uint32_t factSize = IsFloat() ? 12 : 0;
    uint32_t data = dataBytes_ > 0xFFFFFFF0u - 64 ? 0xFFFFFFF0u - 64 : uint32_t(dataBytes_);
    uint32_t riff = 4 + (8 + fmtSize) + factSize + 8 + data + (data & 1);
    std::fwrite("RIFF", 1, 4, file_);
    Put32(file_, riff);
    std::fwrite("WAVEfmt ", 1, 8, file_);
    Put32(file_, fmtSize);
    Put16(file_, format_.formatTag);
    Put16(file_, format_.channels);
    Put32(file_, format_.samplesPerSec);
    Put32(file_, format_.samplesPerSec * format_.blockAlign);
    Put16(file_, format_.blockAlign);
    Put16(file_, format_.bitsPerSample);
    if (IsFloat()) {
      Put16(file_, 0);
      std::fwrite("fact", 1, 4, file_);
      Put32(file_, 4);
      Put32(file_, data / format_.blockAlign);
    }
    std::fwrite("data", 1, 4, file_);
    Put32(file_, data);
  }

  // Only a hint: where the file system cannot take it, the sync at the end writes everything.
  void StartWriteOut() {
    const off_t handed = ::lseek(fileno(file_), 0, SEEK_CUR);
    if (handed < 0 || handed - startedOut_ < kWriteOutStep) return;
    ::sync_file_range(fileno(file_), startedOut_, handed - startedOut_, SYNC_FILE_RANGE_WRITE);
    startedOut_ = handed;
  }

  void Abandon() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) std::remove(temp_.c_str());
    temp_.clear();
  }

  std::string path_;
  std::string temp_;
  static constexpr size_t kBufferBytes = 256 * 1024;
  static constexpr off_t kWriteOutStep = 4 * 1024 * 1024;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  off_t startedOut_ = 0;  // the bytes the kernel was asked to write out so far
  WaveFormat format_;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
};

int32_t ScaleInt(int64_t sample, uint32_t volume) { return int32_t(sample * volume / 0xFFFF); }

}  // namespace

std::unique_ptr<Backend> MakeNullBackend() { return std::make_unique<NullBackend>(); }
std::unique_ptr<Backend> MakeFileBackend(const std::string& path) { return std::make_unique<FileBackend>(path); }

void ApplyVolume(const WaveFormat& format, uint8_t* data, size_t size, uint32_t left, uint32_t right,
                 size_t startByte) {
  if (left >= 0xFFFF && right >= 0xFFFF) return;
  size_t bytes = format.bitsPerSample / 8;
  if (bytes == 0 || format.channels == 0) return;
  size_t skip = (bytes - startByte % bytes) % bytes;  // a sample cut by the previous block stays as is
  for (size_t p = skip; p + bytes <= size; p += bytes) {
    uint64_t index = (startByte + p) / bytes;
    uint32_t v = (format.channels > 1 && index % format.channels % 2 == 1) ? right : left;
    uint8_t* s = data + p;
    if (format.formatTag == WAVE_FORMAT_IEEE_FLOAT) {
      float f;
      std::memcpy(&f, s, 4);
      f = f * float(v) / 65535.0f;
      std::memcpy(s, &f, 4);
    } else if (bytes == 1) {
      s[0] = uint8_t(ScaleInt(int(s[0]) - 128, v) + 128);
    } else if (bytes == 2) {
      int16_t x = int16_t(s[0] | s[1] << 8);
      uint16_t y = uint16_t(ScaleInt(x, v));
      s[0] = uint8_t(y), s[1] = uint8_t(y >> 8);
    } else if (bytes == 3) {
      int32_t x = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
      uint32_t y = uint32_t(ScaleInt(x, v));
      s[0] = uint8_t(y), s[1] = uint8_t(y >> 8), s[2] = uint8_t(y >> 16);
    } else {
      int32_t x = int32_t(uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24);
      uint32_t y = uint32_t(ScaleInt(x, v));
      s[0] = uint8_t(y), s[1] = uint8_t(y >> 8), s[2] = uint8_t(y >> 16), s[3] = uint8_t(y >> 24);
    }
  }
}

}  // namespace plat::audio::detail
