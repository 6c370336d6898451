#include "platform/debug/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"

namespace plat::debug {

namespace {

constexpr size_t kDefaultLimit = 1024 * 1024;

std::mutex sinkMutex;
size_t logLimit = kDefaultLimit;
bool noLogFile = false;
bool toldNotAFile = false;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that end the authority part of a URL, or the URL itself in running text.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' ||
         c == '<' || c == '>' || c == '\0';
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the debug output never fails its caller
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Writing debug output never changes the caller's last error.
class KeepLastError {
 public:
  KeepLastError() : saved_(GetLastError()) {}
  ~KeepLastError() { SetLastError(saved_); }

 private:
  uint32_t saved_;
};

void Emit(std::string_view utf8) {
  KeepLastError keep;
  std::string msg = RedactCredentials(utf8);
  // The device's "\r\n" line ends read better as plain "\n" in a Linux log.
  std::string clean;
  clean.reserve(msg.size());
  for (size_t i = 0; i < msg.size(); ++i)
    if (!(msg[i] == '\r' && i + 1 < msg.size() && msg[i + 1] == '\n')) clean += msg[i];
  // Each message is a line of its own, as a debug viewer shows it.
  if (!clean.empty() && clean.back() != '\n') clean += '\n';

  std::lock_guard lock(sinkMutex);
  if (std::getenv("ORVANTO_DEBUG")) {
    WriteAll(STDERR_FILENO, clean);
    return;
  }
  if (noLogFile) return;
  const std::string log = text::PathToNative(folders::DataFolder()) + "/orvanto.log";
  struct stat st;
  if (::stat(log.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) + clean.size() > logLimit && st.st_size > 0)
    ::rename(log.c_str(), (log + ".1").c_str());
  // Never waits in the open: a FIFO planted there would hold every thread that logs.
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0600);
  struct stat held {};
  if (fd >= 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)) {
    WriteAll(fd, clean);
    ::close(fd);
    return;
  }
  if (fd >= 0) ::close(fd);
  if ((fd >= 0 || errno == ENXIO) && !toldNotAFile) {
    toldNotAFile = true;
    WriteAll(STDERR_FILENO, "cannot write the log " + log + ": not a regular file (a pipe, socket or device); "
                            "messages go to standard error\n");
  }
  if (fd >= 0 || errno == ENXIO) WriteAll(STDERR_FILENO, clean);
}

}  // namespace

std::string RedactCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  size_t pos = 0;
  while ((pos = text.find("://", pos)) != std::string_view::npos) {
    // A scheme is a letter followed by letters, digits, '+', '-' or '.'.
    size_t start = pos;
    while (start > 0 && IsSchemeChar(text[start - 1])) --start;
    while (start < pos && !IsLetter(text[start])) ++start;
    const size_t authority = pos + 3;
    pos = authority;
    if (start == authority - 3) continue;
    size_t end = authority;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    const std::string_view auth = text.substr(authority, end - authority);
    const size_t at = auth.rfind('@');
    if (at == std::string_view::npos) continue;
    const size_t colon = auth.find(':');
    if (colon == std::string_view::npos || colon > at) continue;
    out.append(text.substr(copied, authority + colon + 1 - copied));
    out += "***";
    copied = authority + at;
    pos = end;
  }
  out.append(text.substr(copied));
  return out;
}

void OutputDebugString(std::string_view utf8) { Emit(utf8); }

void OutputDebugString(std::u16string_view message) { Emit(text::Utf16ToUtf8(message)); }

void DebugPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    Emit(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  va_end(args);
}

void WriteNoLogFile() {
  std::lock_guard lock(sinkMutex);
  noLogFile = true;
}

void SetLogLimit(size_t bytes) {
  std::lock_guard lock(sinkMutex);
  logLimit = bytes ? bytes : kDefaultLimit;
}

}  // namespace plat::debug
