// orvanto-tool decode INPUT OUT.wav [--dsp LIBRARY,INDEX]: plays INPUT through the player core, headless,
// with the effect module INDEX of LIBRARY (beside the program) for this run only, and with the output
// writer writing into a temporary file beside OUT.wav, renamed into place when the stream has ended:
// a failed decode leaves an existing OUT.wav as it was, except that a network stream that broke off
// keeps the audio that arrived (and the decode still fails).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "command.h"
#include "core_session.h"
#include "foundation/settings.h"
#include "input_paths.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "running_player.h"

namespace {

// The bytes of the WAV file's "data" chunk, or -1 when the file holds none.
std::int64_t WavDataBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[12];
  if (!in.read(head, sizeof head) || std::string(head, 4) != "RIFF" || std::string(head + 8, 4) != "WAVE") return -1;
  unsigned char chunk[8];
  while (in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
    const std::uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<std::uint32_t>(chunk[7]) << 24;
    if (std::string(reinterpret_cast<char*>(chunk), 4) == "data") return size;
    in.seekg(size + (size & 1), std::ios::cur);
  }
  return -1;
}

// Removes the temporary output on every path that does not rename it into place.
struct TempFile {
  std::filesystem::path path;
  bool kept = false;
  ~TempFile() {
    if (kept || path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// Writes the finished file into OUT when OUT is a device or a FIFO (/dev/null, a pipe to another program):
// such a thing is written into, never replaced by a rename. Empty, or why it could not be written.
std::string WriteInto(const std::filesystem::path& file, const std::filesystem::path& out) {
  std::ifstream in(file, std::ios::binary);
  // Not waiting in the open: a FIFO that nobody reads is an error, not a hang.
  const int fd = ::open(out.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENXIO ? "nobody reads from it" : std::strerror(errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char buffer[65536];
  std::string error;
  while (error.empty() && in.read(buffer, sizeof buffer).gcount() > 0) {
    for (std::streamsize done = 0; done < in.gcount();) {
      const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(in.gcount() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? std::strerror(errno) : "it takes no more";
        break;
      }
      done += n;
    }
  }
  ::close(fd);
  return error;
}

// "dsp_suite.so,4": a library file name beside the program and a module index.
bool ParseDsp(std::string_view text, std::u16string* file, std::int32_t* index) {
  const std::size_t comma = text.rfind(',');
  if (comma == std::string_view::npos || comma == 0 || text.substr(0, comma).find('/') != std::string_view::npos)
    return false;
  const std::string_view digits = text.substr(comma + 1);
  if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  *file = plat::text::Utf8ToUtf16(text.substr(0, comma));
  *index = std::stoi(std::string(digits));
  return true;
}

int RunDecode(std::span<char*> args) {
  std::u16string dspFile;
  std::int32_t dspIndex = -1;
  if (args.size() == 4 && std::string_view(args[2]) == "--dsp") {
    if (!ParseDsp(args[3], &dspFile, &dspIndex))
      return tool::Fail("decode: --dsp takes LIBRARY,INDEX (a library beside the program and a module number)");
    args = args.first(2);
  }
  if (args.size() != 2) return tool::Fail("decode takes INPUT and OUT.wav");
  const std::string input = args[0];
  const std::string target = args[1];
  std::u16string path;
  std::string error;
  if (!tool::ResolveInput(input, &path, &error)) return tool::Fail(error);

  std::error_code ec;
  const std::filesystem::path out = std::filesystem::absolute(target, ec).lexically_normal();
  if (ec || out.filename().empty()) return tool::Fail("cannot write " + target);
  struct stat outStat {};
  bool intoDevice = false;
  if (::stat(out.c_str(), &outStat) == 0) {
    intoDevice = !S_ISREG(outStat.st_mode) && !S_ISDIR(outStat.st_mode);
    if (S_ISDIR(outStat.st_mode)) return tool::Fail("cannot write " + target + ": it is a folder");
    struct stat inStat {};
    if (!tool::IsUrl(input) && ::stat(std::filesystem::absolute(input, ec).c_str(), &inStat) == 0 &&
        inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino)
      return tool::Fail("cannot write " + target + ": it is the input");
  }

  // A unique name beside OUT, so the rename stays on one file system; for a device, in the private temp folder.
  std::string pattern = (intoDevice ? plat::text::PathToNative(plat::folders::TempFolder()) + "/decode" : out.string()) +
                        ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return tool::Fail("cannot write " + target + ": cannot create a file beside it");
  ::close(fd);
  TempFile temp{pattern};
  // The output writer's device is this file.
  ::setenv("ORVANTO_AUDIO", ("file:" + temp.path.string()).c_str(), 1);

  int32_t reason = -1;
  int32_t lengthMs = 0;
  {
    tool::KeepOffRunningPlayersLibrary();
    tool::CoreSession session;
    if (dspIndex >= 0) {
      // For this run only: the fields change, nothing is written.
      orv::Settings& settings = orv::GetSettings();
      std::fill(std::begin(settings.DSPPluginFile), std::end(settings.DSPPluginFile), u'\0');
      std::copy_n(dspFile.begin(), std::min(dspFile.size(), std::size(settings.DSPPluginFile) - 1),
                  settings.DSPPluginFile);
      settings.DSPPluginIndex = dspIndex;
      settings.SetDspEnabled(true);
      std::int32_t on = 0;
      if (!session.core().GetDspChain()->GetSelectedDsp(&on))
        return tool::Fail("decode: no effect module " + plat::text::Utf16ToUtf8(dspFile) + "," + std::to_string(dspIndex) + " beside the program");
    }
    if (!session.Open({path}, &error)) return tool::Fail(error);
    // A decode is the stream as it is, not as loud as the player was last set (never saved from here).
    session.core().SetVolume(255);
    session.core().SetPan(0);
    session.core().Play(0);
    // The length the stream claims, while it plays: the core forgets it at the end.
    lengthMs = session.core().GetLength();
    session.PumpUntilEnd();
    reason = session.LastEndReason();
  }
  const std::int64_t dataBytes = WavDataBytes(temp.path);
  if (reason != 0 && tool::IsUrl(input) && dataBytes > 0) {
    if (intoDevice) {
      if (const std::string why = WriteInto(temp.path, out); !why.empty())
        return tool::Fail("cannot write " + target + ": " + why);
    } else {
      std::filesystem::rename(temp.path, out, ec);
    }
    if (ec) return tool::Fail("cannot write " + target + ": " + ec.message());
    temp.kept = !intoDevice;
    return tool::Fail("cannot decode " + input + " to its end: the stream broke off; " + target +
                      " holds the audio that arrived");
  }
  if (reason != 0) return tool::Fail("cannot decode " + input + ": the decoder failed");
  if (dataBytes < 0) return tool::Fail("cannot decode " + input + ": the decoder wrote no audio");
  // A stream that claims a length but yields no sample is damaged, not silent.
  if (lengthMs > 0 && dataBytes == 0)
    return tool::Fail("cannot decode " + input + ": the stream claims " + std::to_string(lengthMs) +
                      " ms but yielded no audio");
  if (intoDevice) {
    const std::string why = WriteInto(temp.path, out);
    return why.empty() ? 0 : tool::Fail("cannot write " + target + ": " + why);
  }
  std::filesystem::rename(temp.path, out, ec);
  if (ec) return tool::Fail("cannot write " + target + ": " + ec.message());
  temp.kept = true;
  return 0;
}

const bool registered =
    tool::Register({"decode", "INPUT OUT.wav [--dsp LIBRARY,INDEX]",
                     "plays INPUT through the player core into a WAV file, with an effect module for this run", &RunDecode});

}  // namespace
