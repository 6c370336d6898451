/*
 * Formats an engine error as a time-stamped UTF-16 entry and appends it to a file. One mutex
 * guards the file handle, so opening, asking and writing take turns. Until an Open has succeeded,
 * Write returns before it formats anything.
 */
#include "library/library_error_log.h"

#include "platform/text/format.h"
#include "platform/text/utf16_bytes.h"

namespace orv {
namespace {

constexpr char kByteOrderMark[] = "\xFF\xFE";

}  // namespace

std::u16string FormatLogEntry(const plat::time::SystemTime& when, int code, std::u16string_view message,
                              std::u16string_view text) {
  std::u16string entry = plat::text::Format(u"%d-%02d-%02d %02d:%02d:%02d Error %d: ", when.year, when.month, when.day,
                                            when.hour, when.minute, when.second, code);
  for (std::u16string_view part : {message, text}) {
    entry += part;
    // An empty part still gets its line break, so an entry with an empty message keeps the text on
    // its second line.
    if (part.empty() || part.back() != u'\n') entry += u"\r\n";
  }
  return entry;
}

void LibraryErrorLog::Open(std::u16string_view path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> guard(lock_);
  file_ = plat::files::OpenForAppend(path);
  if (file_) plat::files::AppendRecord(file_, kByteOrderMark, {});
}

bool LibraryErrorLog::IsOpen() {
  std::lock_guard<std::mutex> guard(lock_);
  return file_.IsValid();
}

void LibraryErrorLog::Write(int code, std::u16string_view message, std::u16string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!file_) return;
  const std::string bytes =
      plat::text::Utf16ToLittleEndianBytes(FormatLogEntry(plat::time::GetLocalTime(), code, message, text));
  // Still under the lock, so an Open on another thread cannot replace the handle during the
  // append.
  plat::files::AppendRecord(file_, kByteOrderMark, bytes);
}

}  // namespace orv
