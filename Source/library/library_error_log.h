#pragma once
// The library's error log (the setting logfileLocation): UTF-16 little-endian text that begins with
// the byte-order mark, one entry per engine error. The player, the Today item and the harness may
// append to one file at once: each entry goes out whole in one append.
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "platform/time/time.h"

namespace orv {

class LibraryErrorLog {
 public:
  // Nothing for an empty path. Closes a log already open, then opens the file, creating it when
  // missing; a new file gets the byte-order mark, an existing one is appended to.
  void Open(std::u16string_view path);
  bool IsOpen();
  // Writes one entry stamped with the local time now. A log that cannot be written drops it.
  void Write(int code, std::u16string_view message, std::u16string_view text);

 private:
  std::mutex lock_;
  plat::files::File file_;
};

// One entry's text: "yyyy-mm-dd hh:mm:ss Error <code>: ", the message, and on the next line the
// statement text or file name; each ends with CR LF unless it ends with a line feed already.
std::u16string FormatLogEntry(const plat::time::SystemTime& when, int code, std::u16string_view message,
                              std::u16string_view text);

}  // namespace orv
